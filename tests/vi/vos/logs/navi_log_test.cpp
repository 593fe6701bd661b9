// vi_navi::CVLog and vi_navi::CStatistic.
#include <gtest/gtest.h>
#include <ndkshim/log_capture.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTime.h"

using _tavmo_vi::CVString;
using _tavmo_vi::vi_navi::CStatistic;
using NaviLog = _tavmo_vi::vi_navi::CVLog;
namespace vn = _tavmo_vi::vi_navi;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<ndkshim::LogLine> VLogLines() {
    std::vector<ndkshim::LogLine> out;
    for (auto& l : ndkshim::TakeLogLines()) {
        if (l.tag == "VLog") out.push_back(l);
    }
    return out;
}

// "[YYYY:MM:DD][hh:mm:ss]\t" at the start of s.
bool HasStamp(const std::string& s) {
    static const char kShape[] = "[####:##:##][##:##:##]\t";
    if (s.size() < sizeof(kShape) - 1) return false;
    for (size_t i = 0; i + 1 < sizeof(kShape); ++i) {
        if (kShape[i] == '#' ? !isdigit(static_cast<unsigned char>(s[i])) : s[i] != kShape[i]) return false;
    }
    return true;
}
constexpr size_t kStampLen = 23;

void PrintF(NaviLog::ELOGPRIORITY p, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    NaviLog::Print(p, format, ap);
    va_end(ap);
}

class NaviLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vi_navilog_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        path_ = dir_ + "/navi.log";
        NaviLog::UnInitFilePath();
        NaviLog::SetOpenLog(0);
        NaviLog::SetMaxFileSize(NaviLog::kDefaultMaxFileBytes);
        ndkshim::ClearLogLines();
    }
    void TearDown() override {
        NaviLog::UnInitFilePath();
        NaviLog::SetOpenLog(0);
        NaviLog::SetMaxFileSize(NaviLog::kDefaultMaxFileBytes);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void OpenLog() {
        NaviLog::SetOpenLog(1);
        ASSERT_EQ(NaviLog::InitFilePath(CVString(path_.c_str())), 1);
    }

    std::string dir_;
    std::string path_;
};

TEST_F(NaviLogTest, SwitchedOffWritesNothing) {
    ASSERT_EQ(NaviLog::InitFilePath(CVString(path_.c_str())), 1);
    NaviLog::Log(NaviLog::LOG_ERROR, "off %d\n", 1);
    PrintF(NaviLog::LOG_ERROR, "off\n");
    NaviLog::UnInitFilePath();
    EXPECT_TRUE(VLogLines().empty());
    EXPECT_EQ(ReadAll(path_), "");
}

TEST_F(NaviLogTest, LogWritesOnlyPriorityFourAndAboveInTheFileFormat) {
    OpenLog();
    NaviLog::Log(NaviLog::LOG_WARN, "warn %d\n", 3);
    NaviLog::Log(NaviLog::LOG_ERROR, "error %d\n", 4);
    NaviLog::UnInitFilePath();

    std::string file = ReadAll(path_);
    EXPECT_TRUE(HasStamp(file)) << file;
    EXPECT_EQ(file.substr(kStampLen), "[E]\terror 4\n");
    auto lines = VLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, 6);
    EXPECT_EQ(lines[0].text, "error 4\n");
}

TEST_F(NaviLogTest, StampIsTheLocalDateAndTime) {
    OpenLog();
    _tavmo_vi::CVTestClock::Freeze();
    _tavmo_vi::tagVTime now;
    VTime_GetCurrentTime(&now);
    NaviLog::Log(NaviLog::LOG_ERROR, "x\n");
    _tavmo_vi::CVTestClock::Reset();
    NaviLog::UnInitFilePath();
    char expected[64];
    snprintf(expected, sizeof(expected), "[%04d:%02d:%02d][%02d:%02d:%02d]\t[E]\tx\n", int(now.year), int(now.month),
             int(now.day), int(now.hour), int(now.minute), int(now.second));
    EXPECT_EQ(ReadAll(path_), expected);
}

TEST_F(NaviLogTest, PrintTagsEachPriorityAndLeavesOthersUntagged) {
    OpenLog();
    struct Case {
        int priority;
        const char* fileTag;
        int android;  // 0: no Android line
    } cases[] = {{0, "[V]\t", 2}, {1, "[D]\t", 3}, {2, "[I]\t", 4}, {3, "[W]\t", 5}, {4, "[E]\t", 6}, {7, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        ndkshim::ClearLogLines();
        long long before = std::filesystem::file_size(path_);
        PrintF(static_cast<NaviLog::ELOGPRIORITY>(c.priority), "p=%d\n", c.priority);
        std::string tail = ReadAll(path_).substr(static_cast<size_t>(before));
        EXPECT_TRUE(HasStamp(tail)) << tail;
        EXPECT_EQ(tail.substr(kStampLen), std::string(c.fileTag) + "p=" + std::to_string(c.priority) + "\n");
        auto lines = VLogLines();
        if (c.android == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].priority, c.android);
        }
    }
}

TEST_F(NaviLogTest, FormatWithoutKnownConversionsIsWrittenLiterally) {
    NaviLog::SetOpenLog(1);
    NaviLog::Log(NaviLog::LOG_ERROR, "%u%% done\n", 5u);
    NaviLog::Log(NaviLog::LOG_ERROR, "%u of %d\n", 5u, 6);
    NaviLog::Log(NaviLog::LOG_ERROR, "%02d:%-4s|%ld|%.1f\n", 7, "ab", 9L, 0.25);  // d with width counts as d
    NaviLog::Log(NaviLog::LOG_ERROR, "100%% sure\n");
    auto lines = VLogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "%u%% done\n");
    EXPECT_EQ(lines[1].text, "5 of 6\n");
    EXPECT_EQ(lines[2].text, "07:ab  |9|0.2\n");
    EXPECT_EQ(lines[3].text, "100%% sure\n");
}

TEST_F(NaviLogTest, FormatsOfTwoThousandFortyEightCharactersAreRefused) {
    NaviLog::SetOpenLog(1);
    std::string ok(2047, 'a'), tooLong(2048, 'b');
    // Formats made at run time on purpose: called through a pointer, which
    // carries no format check.
    void (*const logFormat)(NaviLog::ELOGPRIORITY, const char*, ...) = &NaviLog::Log;
    logFormat(NaviLog::LOG_ERROR, ok.c_str());
    logFormat(NaviLog::LOG_ERROR, tooLong.c_str());
    CVString wideOk(ok.c_str()), wideLong(tooLong.c_str());
    NaviLog::Log(NaviLog::LOG_ERROR, &wideOk);
    NaviLog::Log(NaviLog::LOG_ERROR, &wideLong);
    logFormat(NaviLog::LOG_ERROR, "");
    NaviLog::Log(NaviLog::LOG_ERROR, static_cast<const char*>(nullptr));
    auto lines = VLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, ok);
    EXPECT_EQ(lines[1].text, ok);
}

TEST_F(NaviLogTest, LongExpandedTextsAndWideFormatsArriveWhole) {
    NaviLog::SetOpenLog(1);
    std::string big(6000, 'z');
    NaviLog::Log(NaviLog::LOG_ERROR, "[%s]", big.c_str());
    CVString wide(u"id=%d \u00e9");
    NaviLog::Log(NaviLog::LOG_ERROR, &wide, 42);
    auto lines = VLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[" + big + "]");
    EXPECT_EQ(lines[1].text, "id=42 \xc3\xa9");
}

TEST_F(NaviLogTest, SecondFileIsRefusedAndAnExistingFileIsContinued) {
    {
        std::ofstream out(path_);
        out << "old\n";
    }
    OpenLog();
    EXPECT_EQ(NaviLog::InitFilePath(CVString((dir_ + "/other.log").c_str())), 0);
    NaviLog::Log(NaviLog::LOG_ERROR, "new\n");
    EXPECT_EQ(NaviLog::UnInitFilePath(), 1);
    std::string file = ReadAll(path_);
    EXPECT_EQ(file.substr(0, 4), "old\n");
    EXPECT_EQ(file.substr(file.size() - 4), "new\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/other.log"));
    EXPECT_EQ(NaviLog::InitFilePath(CVString((dir_ + "/missing/dir/x.log").c_str())), 0);
}

TEST_F(NaviLogTest, FilePastItsCapIsRotated) {
    OpenLog();
    NaviLog::SetMaxFileSize(300);
    for (int i = 0; i < 20; ++i) NaviLog::Log(NaviLog::LOG_ERROR, "line %02d ................\n", i);
    NaviLog::UnInitFilePath();
    EXPECT_LE(std::filesystem::file_size(path_), 300u);
    ASSERT_TRUE(std::filesystem::exists(path_ + ".1"));
    EXPECT_LE(std::filesystem::file_size(path_ + ".1"), 300u);
    // The two files hold the latest lines in order, ending with the last one.
    std::string both = ReadAll(path_ + ".1") + ReadAll(path_);
    std::vector<int> numbers;
    for (size_t at = both.find("line "); at != std::string::npos; at = both.find("line ", at + 1)) {
        ASSERT_TRUE(isdigit(static_cast<unsigned char>(both[at + 5]))) << both;
        numbers.push_back(std::stoi(both.substr(at + 5, 2)));
    }
    ASSERT_GE(numbers.size(), 2u) << both;
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    EXPECT_EQ(numbers.back(), 19);
}

TEST_F(NaviLogTest, ConcurrentLinesStayWhole) {
    OpenLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) NaviLog::Log(NaviLog::LOG_ERROR, "thread %d line %d\n", t, i);
        });
    }
    for (auto& th : threads) th.join();
    NaviLog::UnInitFilePath();
    std::string file = ReadAll(path_);
    size_t count = 0, start = 0;
    while (start < file.size()) {
        size_t nl = file.find('\n', start);
        ASSERT_NE(nl, std::string::npos);
        std::string one = file.substr(start, nl - start);
        EXPECT_TRUE(HasStamp(one) && one.compare(kStampLen, 11, "[E]\tthread ") == 0 &&
                    one.find(" line ") != std::string::npos)
            << one;
        ++count;
        start = nl + 1;
    }
    EXPECT_EQ(count, 800u);
}

class StatisticTest : public ::testing::Test {
protected:
    void TearDown() override {
        CStatistic::pAddStatisticVIntCB = nullptr;
        CStatistic::pAddStatisticVDoubleCB = nullptr;
        CStatistic::pAddStatisticVStringCB = nullptr;
    }
};

TEST_F(StatisticTest, RegisteredCallbacksReceiveWhatIsReported) {
    std::vector<std::string> got;
    CStatistic::pAddStatisticVIntCB = [&](vn::_Navi_CoreStatistic_ID_Type id, const int& v) {
        got.push_back("int " + std::to_string(id) + " " + std::to_string(v));
    };
    CStatistic::pAddStatisticVDoubleCB = [&](vn::_Navi_CoreStatistic_ID_Type id, const double& v) {
        got.push_back("double " + std::to_string(id) + " " + std::to_string(v));
    };
    CStatistic::pAddStatisticVStringCB = [&](vn::_Navi_CoreStatistic_ID_Type id, const CVString& s, const int& v) {
        std::string text;
        for (int i = 0; i < s.GetLength(); ++i) text += static_cast<char>(s.GetAt(i));
        got.push_back("string " + std::to_string(id) + " " + text + " " + std::to_string(v));
    };
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_CURL_REQUEST, 1);
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_MAP_FPS, 58.5);
    CStatistic::AddCoreStatistic(static_cast<vn::_Navi_CoreStatistic_ID_Type>(36), CVString("route"), 1);
    EXPECT_EQ(got, (std::vector<std::string>{"int 17 1", "double 7 58.500000", "string 36 route 1"}));
}

TEST_F(StatisticTest, AReportReachesOnlyTheCallbackOfItsKindWhileItIsSet) {
    std::vector<int> got;
    CStatistic::pAddStatisticVIntCB = [&](vn::_Navi_CoreStatistic_ID_Type id, const int& v) {
        got.push_back(static_cast<int>(id) * 100 + v);
    };
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_CURL_DONE, 1);
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_MAP_FRAME_MS, 16.0);
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_LABEL_JAM, CVString("jam"), 1);
    EXPECT_EQ(got, std::vector<int>{static_cast<int>(vn::NAVI_STAT_CURL_DONE) * 100 + 1});

    CStatistic::pAddStatisticVIntCB = nullptr;
    CStatistic::AddCoreStatistic(vn::NAVI_STAT_CURL_DONE, 2);
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
