#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/voice/src/pcm/android/walk_voice_pcm.h"
#include "vi/vos/VMem.h"

namespace {

// A FIFO standing in for the device node, with its read end open.
class PcmPipe : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/pcmXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = m_dir + "/dsp";
        ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0);
        m_reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(m_reader, 0);
        pcm_OpenDeviceAt(&m_device, m_path.c_str(), (m_dir + "/mixer").c_str());
        ASSERT_EQ(pcm_IsOpen(m_device), 1);
    }
    void TearDown() override {
        pcm_FreeDevice(&m_device);
        if (m_reader >= 0) close(m_reader);
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    walk_voice::CVoiceData* Data() { return static_cast<walk_voice::CVoiceData*>(m_device); }

    std::string m_dir, m_path;
    int m_reader = -1;
    void* m_device = nullptr;
};

}  // namespace

TEST_F(PcmPipe, PlayWritesEveryWholeFrameInChunks) {
    std::vector<unsigned char> pcm(10001);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> got;
    std::thread reader([&] {
        unsigned char buf[8192];
        for (int i = 0; i < 400 && got.size() < 10000; ++i) {
            const ssize_t n = read(m_reader, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(pcm_Play(m_device, pcm.data(), static_cast<unsigned>(pcm.size())), 1);
    reader.join();
    // 16-bit frames: the odd last byte is no frame.
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin()));
    EXPECT_EQ(pcm_Play(m_device, nullptr, 10), 1);
    EXPECT_EQ(pcm_Play(m_device, pcm.data(), 0), 1);
}

TEST_F(PcmPipe, PlayAnswersZeroWhenTheReaderGoesOrStopsReading) {
    std::vector<unsigned char> pcm(200000, 0x55);
    // A reader that never reads: the pipe fills, the device never becomes
    // writable again and Play gives up.
    Data()->selectTimeoutMs = 10;
    Data()->maxTimeouts = 3;
    EXPECT_EQ(pcm_Play(m_device, pcm.data(), static_cast<unsigned>(pcm.size())), 0);
    // The reader closes: the write fails (no SIGPIPE ends the process).
    close(m_reader);
    m_reader = -1;
    EXPECT_EQ(pcm_Play(m_device, pcm.data(), 4096), 0);
}

TEST(Pcm, ClosedOrMissingDevicesAndTheVolumeWord) {
    EXPECT_EQ(pcm_Play(nullptr, nullptr, 0), 0);
    EXPECT_EQ(pcm_IsOpen(nullptr), 0);
    EXPECT_EQ(pcm_CloseDevice(nullptr), 0);
    EXPECT_EQ(pcm_GetVolume(nullptr, 0), 0);
    pcm_SetVolume(nullptr, 0, 1);
    EXPECT_EQ(pcm_SubmitFrame(nullptr), 1);

    const long blocks = CVMem::LiveBlocks();
    void* device = nullptr;
    pcm_OpenDeviceAt(&device, "/nonexistent/dsp", nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(pcm_IsOpen(device), 0);
    unsigned char pcm[4] = {};
    EXPECT_EQ(pcm_Play(device, pcm, 4), 0);
    EXPECT_EQ(pcm_GetVolume(device, 0), 0);
    // A set handle is kept as it is.
    void* before = device;
    pcm_OpenDevice(&device, 0);
    EXPECT_EQ(device, before);
    pcm_FreeDevice(&device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);

    const struct {
        unsigned word;
        unsigned short channel, value;
        unsigned want;
    } cases[] = {
        {0x3264, 1, 40, 0x2864}, {0x3264, 0, 40, 0x3228}, {0x3264, 2, 40, 0x3264}, {0x3264, 0, 0x1FF, 0x32FF},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm_VolumeWordWith(c.word, c.channel, c.value), c.want) << c.channel;
    EXPECT_EQ(pcm_VolumeOfWord(0x3264, 0), 0x64);
    EXPECT_EQ(pcm_VolumeOfWord(0x3264, 1), 0x32);
    EXPECT_EQ(pcm_VolumeOfWord(0x3264, 2), 0);
}
