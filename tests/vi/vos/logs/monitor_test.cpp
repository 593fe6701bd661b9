// CVMonitor: threshold, filters, outputs, line formats, line buffer, durations.
#include <gtest/gtest.h>
#include <ndkshim/log_capture.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/text.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

using vitest::Narrow;

struct Received {
    std::string tag;
    std::string line;
    int flag;
};

struct Sink {
    std::mutex lock;
    std::vector<Received> lines;

    static void Callback(void* data, CVString& tag, CVString& line, int flag) {
        Sink* self = static_cast<Sink*>(data);
        std::lock_guard<std::mutex> lk(self->lock);
        self->lines.push_back({Narrow(tag), Narrow(line), flag});
    }
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> lk(lock);
        std::vector<Received> out;
        out.swap(lines);
        return out;
    }
};

std::string Tid() { return std::to_string(static_cast<unsigned long>(pthread_self())); }

void SetFilters(const std::vector<const char*>& filters, int mode) {
    CVArray<CVString> list;
    for (const char* f : filters) list.Add(CVString(f));
    CVMonitor::SetLogFilter(list, mode);
}

// The instance lives for the whole process: every test starts from the same
// settings (callback output only, threshold 1, no filters).
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CVMonitor::GetInstance(), nullptr);
        CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
        CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
        SetFilters({}, 1);
        CVMonitor::SetLogCallBack(&Sink::Callback, &sink_);
        CVMonitor::SetLogBufAttr(307200, 5);
        _tavmo_vi::CVTestClock::Reset();
    }
    void TearDown() override {
        CVMonitor::SetLogCallBack(nullptr, nullptr);
        CVMonitor::SetFileBlockObserver(nullptr);
        SetFilters({}, 1);
        _tavmo_vi::CVTestClock::Reset();
    }

    // Freezes the wall clock at a millisecond value of ms; returns the seconds.
    unsigned FreezeAtMillis(unsigned ms) {
        _tavmo_vi::CVTestClock::Freeze();
        unsigned s = 0, m = 0;
        V_GetTimeMilliSecs(s, m);
        _tavmo_vi::CVTestClock::Advance(static_cast<long long>((ms + 1000 - m) % 1000));
        V_GetTimeMilliSecs(s, m);
        EXPECT_EQ(m, ms);
        return s;
    }

    Sink sink_;
};

TEST_F(MonitorTest, CallbackLineHasLetterClockThreadTagAndText) {
    unsigned secs = FreezeAtMillis(3);
    CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "HttpNet", "HttpNet, CVHttpClient::RequestGet id_%d", 7);
    auto got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, "HttpNet");
    // The milliseconds are not zero-padded.
    EXPECT_EQ(got[0].line,
              "[W][" + std::to_string(secs) + ".3][" + Tid() + "][HttpNet][HttpNet, CVHttpClient::RequestGet id_7]");
    EXPECT_EQ(got[0].flag, 0);

    CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES | CVMonitor::OUTPUT_CALLBACK_FLAG);
    CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "HttpNet", "x");
    got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flag, 1);
}

TEST_F(MonitorTest, FiltersKeepOrDropMatchingLinesByTextOrTag) {
    struct Case {
        int mode;
        const char* tag;
        const char* text;
        bool passes;
    } cases[] = {
        {1, "HttpNet", "CVHttpClient::RequestGet", true},  // "net" in the tag, any case
        {1, "Engine", "draw", false},
        {1, "Engine", "network up", true},  // in the text
        {0, "HttpNet", "CVHttpClient::RequestGet", false},
        {0, "Engine", "draw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + "/" + c.text + " mode " + std::to_string(c.mode));
        SetFilters({"net"}, c.mode);
        CVMonitor::AddLog(CVMonitor::MONITOR_INFO, c.tag, "%s", c.text);
        EXPECT_EQ(sink_.Take().size(), c.passes ? 1u : 0u);
    }
}

TEST_F(MonitorTest, OnlyTheFirstSixteenFiltersAreStoredAndEachKeepsThirtyOneBytes) {
    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i) names.push_back("flt" + std::to_string(100 + i));
    std::string longFilter(40, 'q');
    names[0] = longFilter;
    std::vector<const char*> ptrs;
    for (auto& n : names) ptrs.push_back(n.c_str());
    SetFilters(ptrs, 1);

    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "has flt115");  // slot 15
    EXPECT_EQ(sink_.Take().size(), 1u);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "has flt116");  // 17th: not stored
    EXPECT_EQ(sink_.Take().size(), 0u);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "%s", std::string(31, 'q').c_str());
    EXPECT_EQ(sink_.Take().size(), 1u);

    SetFilters({}, 1);  // an empty list clears the filters
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "anything");
    EXPECT_EQ(sink_.Take().size(), 1u);
}

TEST_F(MonitorTest, ThresholdDropsLowerPriorities) {
    const CVMonitor::EMONITORPRIORITY all[] = {CVMonitor::MONITOR_VERBOSE, CVMonitor::MONITOR_DEBUG,
                                               CVMonitor::MONITOR_INFO,    CVMonitor::MONITOR_WARN,
                                               CVMonitor::MONITOR_ERROR,   CVMonitor::MONITOR_REPORT};
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_REPORT);
    EXPECT_EQ(CVMonitor::GetPriority(), 6);
    for (auto p : all) CVMonitor::AddLog(p, "Engine", "p%d", static_cast<int>(p));
    auto got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line.substr(0, 3), "[R]");

    CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
    for (auto p : all) CVMonitor::AddLog(p, "Engine", "p%d", static_cast<int>(p));
    got = sink_.Take();
    ASSERT_EQ(got.size(), 6u);
    std::string letters;
    for (auto& r : got) letters += r.line[1];
    EXPECT_EQ(letters, "VDIWER");
}

TEST_F(MonitorTest, EmptyOrNullTagAndTextAreIgnored) {
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "", "text");
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, nullptr, "text");
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", static_cast<const CVString*>(nullptr));
    CVString empty;
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", &empty);
    EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(MonitorTest, CallbackWithoutDataIsNotCalled) {
    CVMonitor::SetLogCallBack(&Sink::Callback, nullptr);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "text");
    EXPECT_TRUE(sink_.Take().empty());
}

// A callback held inside a call: unsetting it returns only after the call
// ends, so the caller may free the data at once; unsetting it from inside the
// callback itself returns at once.
struct HeldCallback {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    bool unsetInside = false;
    int calls = 0;

    static void Callback(void* data, CVString&, CVString&, int) {
        HeldCallback* self = static_cast<HeldCallback*>(data);
        std::unique_lock<std::mutex> lk(self->lock);
        ++self->calls;
        if (self->unsetInside) {
            lk.unlock();
            CVMonitor::SetLogCallBack(nullptr, nullptr);
            return;
        }
        self->entered = true;
        self->changed.notify_all();
        self->changed.wait(lk, [&] { return self->release; });
    }
};

TEST_F(MonitorTest, UnsettingTheCallbackWaitsForACallInFlight) {
    HeldCallback held;
    CVMonitor::SetLogCallBack(&HeldCallback::Callback, &held);
    std::thread logger([] { CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "held"); });
    {
        std::unique_lock<std::mutex> lk(held.lock);
        held.changed.wait(lk, [&] { return held.entered; });
    }
    std::atomic<bool> unset{false};
    std::thread setter([&] {
        CVMonitor::SetLogCallBack(nullptr, nullptr);
        unset = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unset.load()) << "returned while the old callback still ran";
    {
        std::lock_guard<std::mutex> lk(held.lock);
        held.release = true;
    }
    held.changed.notify_all();
    setter.join();
    logger.join();
    EXPECT_TRUE(unset.load());
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "after");
    EXPECT_EQ(held.calls, 1);

    HeldCallback inside;
    inside.unsetInside = true;
    CVMonitor::SetLogCallBack(&HeldCallback::Callback, &inside);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "unsets itself");
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "not delivered");
    EXPECT_EQ(inside.calls, 1);
}

TEST_F(MonitorTest, WideTextAndLongTextsArriveWhole) {
    CVString wide(u"Base \u00e9t\u00e9 %d");  // a percent sign in a wide text is not expanded
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Base", &wide);
    std::string longText(5000, 'a');
    longText += "END";
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Base", "%s", longText.c_str());
    auto got = sink_.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].line.find("][Base][Base "), std::string::npos);
    EXPECT_NE(got[0].line.find(" %d]"), std::string::npos);
    EXPECT_NE(got[1].line.find(longText + "]"), std::string::npos);
}

TEST_F(MonitorTest, AndroidOutputUsesThePriorityTagAndLevel) {
    ndkshim::ClearLogLines();
    CVMonitor::SetOutputType(CVMonitor::OUTPUT_ANDROID_LOG);
    unsigned secs = FreezeAtMillis(42);
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "boom");
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "report");
    auto lines = ndkshim::TakeLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, 6);
    EXPECT_EQ(lines[0].tag, "ERROR");
    EXPECT_EQ(lines[0].text, "[E][" + std::to_string(secs) + ".42][" + Tid() + "][Engine][boom]\n");
    EXPECT_EQ(lines[1].priority, 4);
    EXPECT_EQ(lines[1].tag, "INFO");
    EXPECT_TRUE(sink_.Take().empty());  // bit 1 clear: no callback
}

TEST_F(MonitorTest, UrlsAreLoggedWithoutUserInfoQueryValuesOrFragment) {
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Engine",
                      "HttpNet, CVHttpClient::BuildHttpRequest https://bob:pw@api.example.com:8443/v1/tile?qt=vtile&"
                      "token=SECRET#frag then http://h/p?a");
    auto got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].line.find("BuildHttpRequest https://api.example.com:8443/v1/tile?qt=*&token=* then http://h/p?*]"),
              std::string::npos)
        << got[0].line;
    EXPECT_EQ(got[0].line.find("SECRET"), std::string::npos);
    EXPECT_EQ(got[0].line.find("pw"), std::string::npos);
    EXPECT_EQ(got[0].line.find("frag"), std::string::npos);
}

TEST_F(MonitorTest, DurationIsLoggedOnlyForTheTagItStartedWith) {
    _tavmo_vi::CVTestClock::Freeze();
    CVString key;
    EXPECT_EQ(CVMonitor::MonitorLogStart(key, "Engine"), 1);
    _tavmo_vi::CVTestClock::Advance(250);
    EXPECT_EQ(CVMonitor::MonitorLogEnd(key, "Other"), 0);  // mark kept
    EXPECT_TRUE(sink_.Take().empty());
    EXPECT_EQ(CVMonitor::MonitorLogEnd(key, "Engine"), 1);
    EXPECT_EQ(CVMonitor::MonitorLogEnd(key, "Engine"), 0);  // mark removed
    auto got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line.substr(0, 3), "[D]");
    EXPECT_NE(got[0].line.find("][Engine][cost : 250]"), std::string::npos) << got[0].line;

    CVString named("draw frame");
    EXPECT_EQ(CVMonitor::MonitorLogStart(named, "Map"), 1);
    _tavmo_vi::CVTestClock::Advance(40);
    EXPECT_EQ(CVMonitor::MonitorLogStart(named, "Map"), 1);  // replaces the mark
    _tavmo_vi::CVTestClock::Advance(5);
    EXPECT_EQ(CVMonitor::MonitorLogEnd(named, "Map"), 1);
    got = sink_.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].line.find("][Map][draw frame : 5]"), std::string::npos) << got[0].line;
    EXPECT_EQ(CVMonitor::MonitorLogStart(named, nullptr), 0);
}

// Line buffer: blocks reach the file side once SetInit has run.
class MonitorBufferTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        char tmpl[] = "/tmp/vi_monitor_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        CVMonitor::SetInit(CVString((dir_ + "\\mon").c_str()), nullptr);
        CVMonitor::SetFileBlockObserver([this](const char* block, int length) {
            std::lock_guard<std::mutex> lk(blockLock_);
            blocks_.emplace_back(block, static_cast<size_t>(length));
        });
        Flush();
    }
    void TearDown() override {
        MonitorTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Hands whatever is buffered to the file queue and waits for it.
    void Flush() {
        CVMonitor::SetLogBufAttr(0, 5);
        CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "flush", "flush");
        CVMonitor::WaitFileQueueIdle();
        CVMonitor::SetLogBufAttr(307200, 5);
        std::lock_guard<std::mutex> lk(blockLock_);
        blocks_.clear();
    }
    std::vector<std::string> Blocks() {
        CVMonitor::WaitFileQueueIdle();
        std::lock_guard<std::mutex> lk(blockLock_);
        return blocks_;
    }

    std::string dir_;
    std::mutex blockLock_;
    std::vector<std::string> blocks_;
};

TEST_F(MonitorBufferTest, SetInitCreatesTheDirectoryWithForwardSlashes) {
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/mon"));
}

TEST_F(MonitorBufferTest, ReportLinesUseTheShortFormInTheFiles) {
    unsigned secs = FreezeAtMillis(7);
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "tile %d", 12);
    CVMonitor::SetLogBufAttr(0, 5);  // the next line flushes the buffer
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Engine", "loaded");
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    std::string s = std::to_string(secs);
    EXPECT_EQ(blocks[0], "[" + s + ".7][Engine][tile 12]\n[I][" + s + ".7][" + Tid() + "][Engine][loaded]\n");
}

TEST_F(MonitorBufferTest, BufferIsHandedOverWhenItsTimeLimitHasPassed) {
    _tavmo_vi::CVTestClock::Freeze();
    CVMonitor::SetLogBufAttr(307200, 5);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "first");
    _tavmo_vi::CVTestClock::Advance(5000);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "second");  // 5 s: not yet past the limit
    EXPECT_TRUE(Blocks().empty());
    _tavmo_vi::CVTestClock::Advance(1000);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "third");
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NE(blocks[0].find("[first]\n"), std::string::npos);
    EXPECT_NE(blocks[0].find("[third]\n"), std::string::npos);
}

TEST_F(MonitorBufferTest, BufferIsHandedOverWhenItPassesItsSizeLimit) {
    CVMonitor::SetLogBufAttr(100, 3600);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "%s", std::string(40, 'a').c_str());
    EXPECT_TRUE(Blocks().empty());
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "T", "%s", std::string(40, 'b').c_str());
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_GT(blocks[0].size(), 100u);
    EXPECT_EQ(std::count(blocks[0].begin(), blocks[0].end(), '\n'), 2);
}

TEST_F(MonitorBufferTest, ConcurrentWritersAndFilterChangesLoseNoLine) {
    CVMonitor::SetLogCallBack(nullptr, nullptr);
    CVMonitor::SetLogBufAttr(4096, 3600);
    const int kThreads = 4, kLines = 300;
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop.load()) {
            SetFilters({"keep", "also"}, 1);
            SetFilters({"keep"}, 1);
        }
    });
    SetFilters({"keep"}, 1);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "W", "keep %d-%d", t, i);
                CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "W", "drop %d-%d", t, i);
            }
        });
    }
    for (auto& w : writers) w.join();
    stop = true;
    changer.join();
    SetFilters({}, 1);
    CVMonitor::SetLogBufAttr(0, 5);
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "W", "keep last");
    std::string all;
    for (auto& b : Blocks()) all += b;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kThreads * kLines + 1);
    EXPECT_EQ(all.find("drop"), std::string::npos);
}

}  // namespace
