#include "app/walk/voice/src/pcm/android/walk_voice_pcm.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#if defined(KIT_WITH_OSS)
#include <linux/soundcard.h>
#endif

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VLog.h"

using walk_voice::CVoiceData;

namespace {

void CopyPath(char (&to)[256], const char* from) {
    if (!from) return;
    std::memset(to, 0, sizeof to);
    std::strncpy(to, from, sizeof to - 1);
}

bool Configure(CVoiceData& d) {
#if defined(KIT_WITH_OSS)
    int channels = d.format.channels;
    int sampleFormat = d.format.bitsPerSample == 8 ? AFMT_U8 : AFMT_S16_LE;
    int rate = static_cast<int>(d.format.samplesPerSec);
    return ioctl(d.fd, SNDCTL_DSP_CHANNELS, &channels) != -1 && ioctl(d.fd, SNDCTL_DSP_SETFMT, &sampleFormat) != -1 &&
           ioctl(d.fd, SNDCTL_DSP_SPEED, &rate) != -1;
#else
    (void)d;
    return true;
#endif
}

// Reads the mixer's volume word: false when the mixer cannot be read.
bool ReadVolume(const CVoiceData& d, int flags, int& fd, unsigned& word) {
#if defined(KIT_WITH_OSS)
    fd = open(d.mixerPath, flags);
    if (fd < 0) return false;
    int v = 0;
    if (ioctl(fd, SOUND_MIXER_READ_VOLUME, &v) == -1) {
        close(fd);
        fd = -1;
        return false;
    }
    word = static_cast<unsigned>(v);
    return true;
#else
    (void)d;
    (void)flags;
    fd = -1;
    word = 0;
    return false;
#endif
}

void SleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

// write() that turns a closed reader into EPIPE without a SIGPIPE for the
// process: the signal is blocked on this thread and a pending one consumed.
ssize_t WriteNoSigpipe(int fd, const void* buf, size_t n) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t w = write(fd, buf, n);
    if (w < 0 && errno == EPIPE) {
        const int saved = errno;
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
        errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return w;
}

}  // namespace

void pcm_OpenDevice(void** device, unsigned short) { pcm_OpenDeviceAt(device, nullptr, nullptr); }

void pcm_OpenDeviceAt(void** device, const char* dspPath, const char* mixerPath) {
    if (!device || *device) return;
    auto* d = walk_navi::NNew<CVoiceData>(1, __FILE__, __LINE__);
    if (!d) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "pcm_OpenDevice Fail.");
        return;
    }
    CopyPath(d->dspPath, dspPath);
    CopyPath(d->mixerPath, mixerPath);
    d->format.formatTag = 1;  // PCM
    d->format.channels = 1;
    d->format.samplesPerSec = 16000;
    d->format.bitsPerSample = 16;
    d->format.blockAlign = 2;
    d->format.avgBytesPerSec = 32000;
    d->fd = open(d->dspPath, O_WRONLY | O_CLOEXEC);
    if (d->fd >= 0 && !Configure(*d)) {
        close(d->fd);
        d->fd = -1;
    }
    *device = d;
}

int pcm_IsOpen(void* device) { return device && static_cast<CVoiceData*>(device)->fd != -1 ? 1 : 0; }

int pcm_CloseDevice(void* device) {
    if (!pcm_IsOpen(device)) return 0;
    auto* d = static_cast<CVoiceData*>(device);
#if defined(KIT_WITH_OSS)
    ioctl(d->fd, SNDCTL_DSP_SYNC, 0);
#endif
    close(d->fd);
    d->fd = -1;
    return 1;
}

void pcm_FreeDevice(void** device) {
    if (!device || !*device) return;
    pcm_CloseDevice(*device);
    walk_navi::NDelete(static_cast<CVoiceData*>(*device));
    *device = nullptr;
}

int pcm_SubmitFrame(void*) { return 1; }

int pcm_Play(void* device, void* data, unsigned bytes) {
    if (!pcm_IsOpen(device)) return 0;
    if (!data || bytes == 0) return 1;
    auto* d = static_cast<CVoiceData*>(device);
    const unsigned frameSize = d->format.bitsPerSample / 8u;
    if (frameSize == 0 || frameSize > sizeof d->frame) return 0;
    const unsigned chunkFrames = sizeof d->frame / frameSize;
    unsigned remaining = bytes / frameSize;
    const unsigned char* next = static_cast<const unsigned char*>(data);
    int timeouts = 0;
    while (remaining > 0) {
        if (d->fd >= FD_SETSIZE) return 0;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(d->fd, &set);
        timeval wait{d->selectTimeoutMs / 1000, (d->selectTimeoutMs % 1000) * 1000};
        const int ready = select(d->fd + 1, nullptr, &set, nullptr, &wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "pcm_play error.");
            return 0;
        }
        if (ready == 0) {
            if (++timeouts >= d->maxTimeouts) {
                _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "pcm_play error.");
                return 0;
            }
            SleepMs(20);
            continue;
        }
        timeouts = 0;
        const unsigned frames = remaining < chunkFrames ? remaining : chunkFrames;
        const size_t n = static_cast<size_t>(frames) * frameSize;
        std::memcpy(d->frame, next, n);
        const ssize_t written = WriteNoSigpipe(d->fd, d->frame, n);
        if (written != static_cast<ssize_t>(n)) {
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "pcm_play error.");
            return 0;
        }
        next += n;
        remaining -= frames;
    }
    return 1;
}

unsigned pcm_VolumeWordWith(unsigned word, unsigned short channel, unsigned short value) {
    const unsigned v = value & 0xFFu;
    if (channel == 0) return (word & ~0xFFu) | v;
    if (channel == 1) return (word & ~0xFF00u) | (v << 8);
    return word;
}

unsigned short pcm_VolumeOfWord(unsigned word, unsigned short channel) {
    if (channel == 0) return static_cast<unsigned short>(word & 0xFFu);
    if (channel == 1) return static_cast<unsigned short>((word >> 8) & 0xFFu);
    return 0;
}

unsigned short pcm_GetVolume(void* device, unsigned short channel) {
    if (!pcm_IsOpen(device)) return 0;
    int fd = -1;
    unsigned word = 0;
    if (!ReadVolume(*static_cast<CVoiceData*>(device), O_RDONLY | O_CLOEXEC, fd, word)) return 0;
    close(fd);
    return pcm_VolumeOfWord(word, channel);
}

void pcm_SetVolume(void* device, unsigned short channel, unsigned short value) {
    if (!pcm_IsOpen(device) || channel > 1) return;
    int fd = -1;
    unsigned word = 0;
    if (!ReadVolume(*static_cast<CVoiceData*>(device), O_RDWR | O_CLOEXEC, fd, word)) return;
#if defined(KIT_WITH_OSS)
    int v = static_cast<int>(pcm_VolumeWordWith(word, channel, value));
    ioctl(fd, SOUND_MIXER_WRITE_VOLUME, &v);
#else
    (void)value;
#endif
    close(fd);
}

void pcm_Pause(void*) {}
void pcm_Resume(void*) {}
void pcm_Cancel(void*) {}
