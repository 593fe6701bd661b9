// Raw PCM output on the OSS device nodes ("/dev/dsp" and "/dev/mixer").
// Nothing in the engine plays through them; they are exported for hosts
// that do. The OSS requests are compiled only with KIT_WITH_OSS; without it
// the device is a plain writable file (a pipe in tests) and the volume
// requests answer 0.
//
// A handle is a CVoiceData. pcm_Play answers 1 when every frame was
// written and 0 on any failure.
//
// Threads: one thread per handle.
#pragma once

#include <cstdint>

namespace walk_voice {

// The common 18-byte wave format header (packed).
#pragma pack(push, 1)
struct _VC_WaveFormat_t {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(_VC_WaveFormat_t) == 18, "the wave format header");

struct CVoiceData {
    int fd = -1;
    _VC_WaveFormat_t format{};
    unsigned char frame[4096] = {};
    // Device nodes, and how long pcm_Play waits for the device: each wait is
    // selectTimeoutMs, followed by a 20 ms pause; after maxTimeouts waits in
    // a row it gives up.
    char dspPath[256] = "/dev/dsp";
    char mixerPath[256] = "/dev/mixer";
    int selectTimeoutMs = 1000;
    int maxTimeouts = 10;
};

}  // namespace walk_voice

// Opens the default device nodes into *device when *device is null (nothing
// happens otherwise). The record is configured for 16-bit mono at 16 kHz;
// its descriptor stays -1 when the open or a request fails.
void pcm_OpenDevice(void** device, unsigned short unused);
// As pcm_OpenDevice with other device nodes (null keeps a default).
void pcm_OpenDeviceAt(void** device, const char* dspPath, const char* mixerPath);
int pcm_IsOpen(void* device);
// Syncs and closes: 1, or 0 for a null or closed handle. The record stays.
int pcm_CloseDevice(void* device);
// Closes when open, frees the record and nulls *device.
void pcm_FreeDevice(void** device);
int pcm_SubmitFrame(void* device);
// 1 when all of bytes were written (or there was nothing to write), 0 for a
// null or closed handle, an unusable format, a device error, a short write
// or a device that never became writable.
int pcm_Play(void* device, void* data, unsigned bytes);
unsigned short pcm_GetVolume(void* device, unsigned short channel);
void pcm_SetVolume(void* device, unsigned short channel, unsigned short value);
void pcm_Pause(void* device);
void pcm_Resume(void* device);
void pcm_Cancel(void* device);

// The mixer's volume word with channel 0 (low byte) or 1 (second byte) set
// to value's low byte; word unchanged for other channels.
unsigned pcm_VolumeWordWith(unsigned word, unsigned short channel, unsigned short value);
// The volume of channel 0 or 1 in word; 0 for other channels.
unsigned short pcm_VolumeOfWord(unsigned word, unsigned short channel);
