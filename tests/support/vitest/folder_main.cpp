// The main of a test program that holds the suites of several folders under
// tests/. "--vi_folder=<folder>" (relative to tests/) runs only the tests
// written in that folder, so each folder stays one CTest entry with its own
// report; a --gtest_filter given too narrows that choice further.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GoogleTest's filter syntax: patterns with '*' and '?' separated by ':',
// an optional '-' starting the negative patterns.
bool GlobMatches(const char* pattern, const char* end, const char* text) {
    if (pattern == end) return *text == '\0';
    if (*pattern == '*') return GlobMatches(pattern + 1, end, text) || (*text != '\0' && GlobMatches(pattern, end, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && GlobMatches(pattern + 1, end, text + 1);
}

bool AnyPatternMatches(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t stop = patterns.find(':', start);
        if (stop == std::string::npos) stop = patterns.size();
        if (GlobMatches(patterns.data() + start, patterns.data() + stop, name.c_str())) return true;
        start = stop + 1;
    }
    return false;
}

bool FilterSelects(const std::string& filter, const std::string& name) {
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (!(positive.empty() ? true : AnyPatternMatches(positive, name))) return false;
    return negative.empty() || !AnyPatternMatches(negative, name);
}

// The file's folder ends with "tests/<folder>" (the path may be absolute or
// relative to the build tree).
bool WrittenIn(const char* file, const std::string& folder) {
    if (file == nullptr) return false;
    std::string dir(file);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    const std::string tail = "tests/" + folder;
    if (dir.size() < tail.size() || dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0) return false;
    return dir.size() == tail.size() || dir[dir.size() - tail.size() - 1] == '/';
}

std::string TakeFolderArgument(int* argc, char** argv) {
    static const char kFlag[] = "--vi_folder=";
    std::string folder;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            folder = argv[i] + sizeof kFlag - 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return folder;
}

// The filter of the folder's tests: whole suites where every test of a
// suite is the folder's, single tests otherwise.
std::string FolderFilter(const std::string& folder, const std::string& userFilter) {
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        std::vector<std::string> chosen;
        bool whole = true;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(suite.name()) + "." + info.name();
            if (WrittenIn(info.file(), folder) && FilterSelects(userFilter, name)) {
                chosen.push_back(name);
            } else {
                whole = false;
            }
        }
        if (whole && !chosen.empty()) chosen.assign(1, std::string(suite.name()) + ".*");
        for (const std::string& name : chosen) {
            if (!filter.empty()) filter += ':';
            filter += name;
        }
    }
    // A folder with nothing chosen runs nothing (not everything).
    return filter.empty() ? std::string("-*") : filter;
}

// "xml:<dir>/" (from --gtest_output or GTEST_OUTPUT) becomes
// "xml:<dir>/test_<folder>.xml": the folders of one program run at the same
// time and would otherwise share one report name.
std::string FolderOutput(int argc, char** argv, const std::string& folder) {
    std::string output;
    if (const char* env = std::getenv("GTEST_OUTPUT")) output = env;
    static const char kFlag[] = "--gtest_output=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) output = argv[i] + sizeof kFlag - 1;
    }
    if (output.size() <= 4 || output.compare(0, 4, "xml:") != 0 || output.back() != '/') return std::string();
    std::string name = "test_" + folder;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return output + name + ".xml";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = TakeFolderArgument(&argc, argv);
    // The report's name is set before GoogleTest reads its flags (it opens
    // its report printer then).
    std::vector<char*> args(argv, argv + argc);
    std::string outputFlag;
    if (!folder.empty()) {
        const std::string output = FolderOutput(argc, argv, folder);
        if (!output.empty()) {
            outputFlag = "--gtest_output=" + output;
            args.push_back(&outputFlag[0]);
        }
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    testing::InitGoogleMock(&count, args.data());
    if (!folder.empty()) GTEST_FLAG_SET(filter, FolderFilter(folder, GTEST_FLAG_GET(filter)));
    return RUN_ALL_TESTS();
}
