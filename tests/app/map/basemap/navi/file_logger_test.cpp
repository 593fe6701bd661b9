// FileLogger: levels and letters, the line stamp, recreation after deletion,
// clear, the size cap and the storage root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/FileLogger.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// A stamped line "[YYYY-MM-DD hh:mm:ss.mmm][L]text": its letter and text.
struct Stamped {
    char letter = 0;
    std::string text;
};
bool ParseLine(const std::string& line, Stamped* out = nullptr) {
    static const char kShape[] = "[####-##-## ##:##:##.###][";
    const size_t n = sizeof(kShape) - 1;
    if (line.size() < n + 2) return false;
    for (size_t i = 0; i < n; ++i) {
        if (kShape[i] == '#' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != kShape[i]) return false;
    }
    if (std::string("AVDIWECN").find(line[n]) == std::string::npos || line[n + 1] != ']') return false;
    if (out != nullptr) {
        out->letter = line[n];
        out->text = line.substr(n + 2);
    }
    return true;
}

// "thread <digit> line <number>"
bool IsThreadLine(const std::string& text) {
    if (text.compare(0, 7, "thread ") != 0 || text.size() < 15 || !isdigit(static_cast<unsigned char>(text[7])) ||
        text.compare(8, 6, " line ") != 0) {
        return false;
    }
    for (size_t i = 14; i < text.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vi_filelogger_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        FileLogger::setStorageRoot(root_);
    }
    void TearDown() override {
        FileLogger::setStorageRoot("");
        _tavmo_vi::CVTestClock::Reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

    std::string root_;
};

TEST_F(FileLoggerTest, WarningLoggerWritesStampedLinesUnderTheMapLogDirectory) {
    FileLogger logger("NaviEngineLog/Map/logger.log", FileLogger::LEVEL_WARNING, true, false);
    EXPECT_EQ(logger.level(), FileLogger::LEVEL_WARNING);
    EXPECT_FALSE(fs::exists(Path("NaviEngineLog/Map/logger.log")));  // no file before the first line

    logger.log(FileLogger::LEVEL_INFO, "[%s:%d]: not written\n", "fn", 1);
    logger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: clear res cache\n", "ClearResCache", 42);
    EXPECT_EQ(logger.filePath(), Path("NaviEngineLog/Map/logger.log"));

    auto lines = Lines(ReadAll(Path("NaviEngineLog/Map/logger.log")));
    ASSERT_EQ(lines.size(), 1u);
    Stamped st;
    ASSERT_TRUE(ParseLine(lines[0], &st)) << lines[0];
    EXPECT_EQ(st.letter, 'W');
    EXPECT_EQ(st.text, "[ClearResCache:42]: clear res cache");
}

TEST_F(FileLoggerTest, StampIsLocalTimeWithMilliseconds) {
    FileLogger logger("NaviEngineLog/Map/stamp.log", FileLogger::LEVEL_ALL, true, false);
    _tavmo_vi::CVTestClock::Freeze();
    unsigned s = 0, ms = 0;
    V_GetTimeMilliSecs(s, ms);
    _tavmo_vi::CVTestClock::Advance((1000 + 7 - ms) % 1000);  // at .007
    V_GetTimeMilliSecs(s, ms);
    logger.log(FileLogger::LEVEL_ERROR, "x\n");
    time_t t = static_cast<time_t>(s);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char expected[64];
    snprintf(expected, sizeof(expected), "[%04d-%02d-%02d %02d:%02d:%02d.007][E]x\n", tmv.tm_year + 1900,
             tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    EXPECT_EQ(ReadAll(Path("NaviEngineLog/Map/stamp.log")), expected);
}

TEST_F(FileLoggerTest, EachLoggerLevelWritesItsLevelAndAbove) {
    for (int loggerLevel = 0; loggerLevel <= 7; ++loggerLevel) {
        SCOPED_TRACE(loggerLevel);
        std::string rel = "NaviEngineLog/Map/level" + std::to_string(loggerLevel) + ".log";
        FileLogger logger(rel, static_cast<FileLogger::Level>(loggerLevel), true, false);
        for (int l = 0; l <= 7; ++l) logger.log(static_cast<FileLogger::Level>(l), "level %d\n", l);
        std::string letters;
        for (const auto& line : Lines(ReadAll(Path(rel)))) {
            Stamped st;
            ASSERT_TRUE(ParseLine(line, &st)) << line;
            letters += st.letter;
        }
        EXPECT_EQ(letters, std::string("AVDIWECN").substr(static_cast<size_t>(loggerLevel)));
    }
}

TEST_F(FileLoggerTest, FileDeletedFromOutsideIsRecreatedWithItsDirectory) {
    FileLogger logger("NaviEngineLog/Map/label.log", FileLogger::LEVEL_ALL, true, false);
    logger.log(FileLogger::LEVEL_INFO, "one\n");
    fs::remove_all(Path("NaviEngineLog"));
    logger.log(FileLogger::LEVEL_INFO, "two\n");
    auto lines = Lines(ReadAll(Path("NaviEngineLog/Map/label.log")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[I]two"), std::string::npos);
}

TEST_F(FileLoggerTest, ClearLeavesOnlyTheNextLine) {
    FileLogger logger("NaviEngineLog/Map/d-routestyle.log", FileLogger::LEVEL_ALL, true, false);
    for (int i = 0; i < 5; ++i) logger.log(FileLogger::LEVEL_INFO, "old %d\n", i);
    logger.clear();
    EXPECT_FALSE(fs::exists(Path("NaviEngineLog/Map/d-routestyle.log")));
    logger.log(FileLogger::LEVEL_WARNING, "fresh\n");
    auto lines = Lines(ReadAll(Path("NaviEngineLog/Map/d-routestyle.log")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[W]fresh"), std::string::npos);
}

TEST_F(FileLoggerTest, FilePastItsCapIsRotatedNotGrown) {
    FileLogger logger("NaviEngineLog/Map/im.log", FileLogger::LEVEL_ALL, true, false);
    logger.setMaxFileSize(400);
    for (int i = 0; i < 50; ++i) logger.log(FileLogger::LEVEL_INFO, "line %02d ..........\n", i);
    std::string current = Path("NaviEngineLog/Map/im.log");
    EXPECT_LE(fs::file_size(current), 400u);
    ASSERT_TRUE(fs::exists(current + ".1"));
    EXPECT_LE(fs::file_size(current + ".1"), 400u);
    // The rotated file and the current one hold consecutive lines ending with the last.
    std::vector<int> numbers;
    for (const auto& line : Lines(ReadAll(current + ".1") + ReadAll(current))) {
        Stamped st;
        ASSERT_TRUE(ParseLine(line, &st)) << line;
        numbers.push_back(std::stoi(st.text.substr(5, 2)));
    }
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    EXPECT_EQ(numbers.back(), 49);
    EXPECT_GT(numbers.size(), 8u);  // more than one file can hold
}

TEST_F(FileLoggerTest, LinesWaitForAStorageRootAndFollowItsChanges) {
    FileLogger::setStorageRoot("");
    FileLogger logger("NaviEngineLog/Map/mg.log", FileLogger::LEVEL_ALL, true, false);
    logger.log(FileLogger::LEVEL_ERROR, "lost\n");
    EXPECT_EQ(logger.filePath(), "");

    FileLogger::setStorageRoot(root_ + "/");  // a trailing "/" is not doubled
    logger.log(FileLogger::LEVEL_ERROR, "kept\n");
    EXPECT_EQ(logger.filePath(), Path("NaviEngineLog/Map/mg.log"));
    FileLogger::setStorageRoot(root_ + "/second");
    logger.log(FileLogger::LEVEL_ERROR, "moved\n");
    EXPECT_EQ(Lines(ReadAll(Path("NaviEngineLog/Map/mg.log"))).size(), 1u);
    EXPECT_EQ(Lines(ReadAll(Path("second/NaviEngineLog/Map/mg.log"))).size(), 1u);
}

TEST_F(FileLoggerTest, PathsThatLeaveTheRootAreRefused) {
    for (const char* rel : {"../escape.log", "NaviEngineLog/../../escape.log", "/tmp/abs.log", "", "dir/"}) {
        SCOPED_TRACE(rel);
        FileLogger logger(rel, FileLogger::LEVEL_ALL, true, false);
        logger.log(FileLogger::LEVEL_ERROR, "x\n");
        EXPECT_EQ(logger.filePath(), "");
    }
    EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "escape.log"));
    // A name that only looks like a parent reference is fine.
    FileLogger dots("NaviEngineLog/Map/..hidden.log", FileLogger::LEVEL_ALL, true, false);
    dots.log(FileLogger::LEVEL_ERROR, "x\n");
    EXPECT_TRUE(fs::exists(Path("NaviEngineLog/Map/..hidden.log")));
}

TEST_F(FileLoggerTest, ConsoleCopyCarriesTheSameLine) {
    FileLogger logger("NaviEngineLog/Map/console.log", FileLogger::LEVEL_ALL, true, false);
    testing::internal::CaptureStdout();
    logger.log(FileLogger::LEVEL_ERROR, "quiet\n");
    logger.setLogConsole(true);
    logger.log(FileLogger::LEVEL_ERROR, "loud %d\n", 1);
    std::string out = testing::internal::GetCapturedStdout();
    auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ParseLine(lines[0])) << out;
    EXPECT_NE(lines[0].find("[E]loud 1"), std::string::npos);
    auto fileLines = Lines(ReadAll(Path("NaviEngineLog/Map/console.log")));
    ASSERT_EQ(fileLines.size(), 2u);
    EXPECT_EQ(fileLines[1], lines[0]);
}

TEST_F(FileLoggerTest, LoggerWithoutImplementationDoesNothing) {
    _tavmo_vi::CVMem::SetFailAfter(1);
    FileLogger logger("NaviEngineLog/Map/oom.log", FileLogger::LEVEL_ALL, true, false);
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(logger.level(), FileLogger::LEVEL_NONE);
    logger.setLevel(FileLogger::LEVEL_ALL);
    logger.log(FileLogger::LEVEL_CRITICAL, "x\n");
    logger.clear();
    EXPECT_EQ(logger.level(), FileLogger::LEVEL_NONE);
    EXPECT_FALSE(fs::exists(Path("NaviEngineLog/Map/oom.log")));
}

TEST_F(FileLoggerTest, LongLinesAreWrittenWhole) {
    FileLogger logger("NaviEngineLog/Map/long.log", FileLogger::LEVEL_ALL, true, false);
    std::string big(10000, 'x');
    logger.log(FileLogger::LEVEL_INFO, "%s|\n", big.c_str());
    auto lines = Lines(ReadAll(Path("NaviEngineLog/Map/long.log")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(big + "|"), std::string::npos);
}

TEST_F(FileLoggerTest, LinesOfManyThreadsNeverInterleave) {
    {
        FileLogger logger("NaviEngineLog/Map/threads.log", FileLogger::LEVEL_ALL, false, false);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < 250; ++i) logger.log(FileLogger::LEVEL_DEBUG, "thread %d line %d\n", t, i);
            });
        }
        for (auto& th : threads) th.join();
    }  // the destructor closes (and so flushes) the file
    auto lines = Lines(ReadAll(Path("NaviEngineLog/Map/threads.log")));
    EXPECT_EQ(lines.size(), 1000u);
    for (const auto& line : lines) {
        Stamped st;
        ASSERT_TRUE(ParseLine(line, &st)) << line;
        EXPECT_TRUE(IsThreadLine(st.text)) << line;
    }
}

TEST(FileLoggerPaths, BaseAndDirectoryNames) {
    struct Case {
        const char* path;
        const char* base;
        const char* dir;
    } cases[] = {
        {"NaviEngineLog/Map/logger.log", "logger.log", "NaviEngineLog/Map"},
        {"logger.log", "logger.log", "/"},
        {"/root.log", "root.log", ""},
        {"dir/", "", "dir"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileLogger::filebasename(c.path), c.base) << c.path;
        EXPECT_EQ(FileLogger::filedirname(c.path), c.dir) << c.path;
    }
}

TEST(FileLoggerPaths, OpenFlagIsKeptButDoesNotGateWriting) {
    EXPECT_FALSE(FileLogger::open());
    FileLogger::setOpen(true);
    EXPECT_TRUE(FileLogger::open());
    FileLogger::setOpen(false);
    EXPECT_FALSE(FileLogger::open());
}

}  // namespace
