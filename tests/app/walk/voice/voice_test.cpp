#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/voice/src/walk_voice_control.h"
#include "support/walk/speech_recorder.h"
#include "vi/vos/VMem.h"

using namespace walk_voice;
using walk_navi::_NE_Maneuver_Kind_Enum;
using walk_navi::_NE_PlaySound_Type_Enum;
using Clock = std::chrono::steady_clock;

namespace {

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Waits until the process has at most n threads.
bool ThreadsBackTo(int n) {
    for (int i = 0; i < 500; ++i) {
        if (ThreadCount() <= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const unsigned short* P(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }

// A started voice with short timings; the recorder hears it.
class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_threads = ThreadCount();
        m_blocks = CVMem::LiveBlocks();
        m_voice = static_cast<CVoiceControl*>(CVoiceIF::Create("/res"));
        ASSERT_NE(m_voice, nullptr);
        m_voice->SetTimings(200, 2000);
        m_voice->SetMute(0);
        m_voice->SetSpeakLanguage(VS_Language_Default);
        m_voice->SetSpeakRole(VS_Role_Default);
        m_voice->SetSpeakSpeed(VS_Speed_Default);
        m_voice->SetVolume(VS_Volume_Default);
        ASSERT_EQ(m_voice->Start(), 1);
        m_voice->SetSpeakMode(VC_Mode_TTS);
    }
    void TearDown() override {
        m_rec.ReleaseSpeech();
        if (m_voice) m_voice->Stop();
        // The thread frees the voice, its player and every text, then ends.
        EXPECT_TRUE(ThreadsBackTo(m_threads));
        for (int i = 0; i < 200 && CVMem::LiveBlocks() != m_blocks; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(CVMem::LiveBlocks(), m_blocks);
        // The recorder's lock orders the thread's last callback before the
        // recorder goes.
        m_rec.Snapshot();
    }
    int Say(const std::string& text, unsigned units, int vibrate = 0, int level = 0, unsigned stamp = 0) {
        m_texts.push_back(U(text));
        return m_voice->Speak(level, stamp, P(m_texts.back()), units, vibrate, static_cast<_NE_PlaySound_Type_Enum>(5),
                              static_cast<_NE_Maneuver_Kind_Enum>(7));
    }

    walktest::SpeechRecorder m_rec;
    CVoiceControl* m_voice = nullptr;
    std::vector<std::u16string> m_texts;
    int m_threads = 0;
    long m_blocks = 0;
};

}  // namespace

TEST_F(VoiceTest, SpeakTimeFollowsLengthAndEmptyPromptsAreRefused) {
    EXPECT_EQ(m_voice->Speak(0, 0, nullptr, 4, 0, {}, {}), 1);
    EXPECT_EQ(Say("abc", 0), 1);
    // Seven, three and one code units: the text is cut at length, the zero
    // is the queue's own.
    ASSERT_EQ(Say("abcdefg", 7), 0);
    ASSERT_EQ(Say("xyzzy", 3), 0);
    ASSERT_EQ(Say("q", 1), 0);
    std::vector<walktest::Heard> h = m_rec.WaitFor(3);
    ASSERT_EQ(h.size(), 3u);
    const struct {
        const char* text;
        unsigned ms;
    } want[] = {{"abcdefg", 3000}, {"xyz", 1000}, {"q", 1000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h[i].kind, "tts");
        EXPECT_EQ(h[i].text, want[i].text);
        EXPECT_EQ(h[i].info.speakTime, want[i].ms) << want[i].text;
    }
}

TEST_F(VoiceTest, PromptsQueuedDuringOneFollowInOrderWithoutWaiting) {
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("first", 6), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    for (const char* t : {"one", "two", "three"}) ASSERT_EQ(Say(t, static_cast<unsigned>(std::string(t).size() + 1)), 0);
    EXPECT_EQ(m_voice->QueuedCount(), 3);
    const Clock::time_point released = Clock::now();
    m_rec.ReleaseSpeech();
    std::vector<walktest::Heard> h = m_rec.WaitFor(4);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[1].text, "one");
    EXPECT_EQ(h[2].text, "two");
    EXPECT_EQ(h[3].text, "three");
    // The thread goes on at once: far below its 2 s idle wait.
    EXPECT_LT(h[3].at - released, std::chrono::milliseconds(1000));
}

// The prompt being spoken counts as unspoken until the host has had it.
TEST_F(VoiceTest, UnspokenCountsThePromptInHandUntilItWasSpoken) {
    EXPECT_EQ(m_voice->UnspokenCount(), 0);
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("speaking", 9), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    ASSERT_EQ(Say("next", 5), 0);
    EXPECT_EQ(m_voice->QueuedCount(), 1);
    EXPECT_EQ(m_voice->UnspokenCount(), 2) << "the one in hand and the queued one";
    m_rec.ReleaseSpeech();
    ASSERT_EQ(m_rec.WaitFor(2).size(), 2u);
    int left = m_voice->UnspokenCount();
    for (int i = 0; i < 2000 && left != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = m_voice->UnspokenCount();
    }
    EXPECT_EQ(left, 0);
}

TEST_F(VoiceTest, VibrationComesFirstThenThePauseThenTheTextWithItsDetails) {
    ASSERT_EQ(Say("turn", 3, 1, 1000, 1234), 0);
    std::vector<walktest::Heard> h = m_rec.WaitFor(2);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].kind, "vibrate");
    EXPECT_EQ(h[1].kind, "tts");
    EXPECT_GE(h[1].at - h[0].at, std::chrono::milliseconds(200));
    const walk_navi::_NE_PlaySoundInfo_t& i = h[1].info;
    EXPECT_EQ(i.vibrate, 1);
    EXPECT_EQ(i.soundLevel, 1000);
    EXPECT_EQ(i.timeStamp, 1234u);
    EXPECT_EQ(i.speakTime, 1000u);
    EXPECT_EQ(static_cast<int>(i.soundType), 5);
    EXPECT_EQ(static_cast<int>(i.maneuverKind), 7);
}

TEST_F(VoiceTest, StopDropsQueuedPromptsAndTheThreadFreesTheVoice) {
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("speaking", 9), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    ASSERT_EQ(Say("queued1", 8), 0);
    ASSERT_EQ(Say("queued2", 8), 0);
    m_voice->Stop();
    m_voice = nullptr;
    m_rec.ReleaseSpeech();
    EXPECT_TRUE(ThreadsBackTo(m_threads));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<walktest::Heard> h = m_rec.Snapshot();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "speaking");
}

TEST_F(VoiceTest, ClearDropsTheQueueButFinishesThePromptBeingSpoken) {
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("speaking", 9), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    ASSERT_EQ(Say("gone1", 6), 0);
    ASSERT_EQ(Say("gone2", 6), 0);
    m_voice->Clear();
    EXPECT_EQ(m_voice->QueuedCount(), 0);
    m_rec.ReleaseSpeech();
    ASSERT_EQ(Say("after", 6), 0);
    std::vector<walktest::Heard> h = m_rec.WaitFor(2);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].text, "speaking");
    EXPECT_EQ(h[1].text, "after");
}

TEST_F(VoiceTest, OversizedOrUnallocatablePromptsAreRefusedAndTheQueueIsUnchanged) {
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("busy", 5), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    EXPECT_EQ(m_voice->Speak(0, 0, P(m_texts[0]), CVoiceControl::kMaxLength + 1, 0, {}, {}), 2);
    CVMem::SetFailAfter(1);
    const int failed = Say("nomem", 6);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(m_voice->QueuedCount(), 0);
}

TEST(Voice, UnstartedVoicesAreFreedByReleaseOrStop) {
    const long blocks = CVMem::LiveBlocks();
    CVoiceIF* a = CVoiceIF::Create(nullptr);
    ASSERT_NE(a, nullptr);
    const unsigned short text[] = {'h', 'i', 0};
    EXPECT_EQ(a->Speak(0, 0, text, 3, 0, {}, {}), 0);  // queued, never spoken
    CVoiceIF::Release(a);
    CVoiceIF* b = CVoiceIF::Create("/res");
    ASSERT_NE(b, nullptr);
    b->Stop();
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST_F(VoiceTest, ALongQueueIsSpokenWholeAndInOrder) {
    m_rec.HoldSpeech();
    ASSERT_EQ(Say("first", 6), 0);
    ASSERT_EQ(m_rec.WaitFor(1).size(), 1u);
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const std::string t = "p" + std::to_string(i);
        ASSERT_EQ(Say(t, static_cast<unsigned>(t.size())), 0);
    }
    m_rec.ReleaseSpeech();
    std::vector<walktest::Heard> h = m_rec.WaitFor(n + 1);
    ASSERT_EQ(h.size(), static_cast<size_t>(n + 1));
    for (int i = 0; i < n; ++i) EXPECT_EQ(h[static_cast<size_t>(i + 1)].text, "p" + std::to_string(i));
    EXPECT_EQ(m_voice->QueuedCount(), 0);
}
