// The style-miss diagnostic at exit: torn down before its logger and the
// loops, so a report still pending when the process ends uploads nothing.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "exit_support.h"

namespace exittest {
namespace {

// Files in dir ("." and ".." aside); -1 when it cannot be read.
int FilesIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

// The product's own order, in a program linked with it.
TEST(DiagOrderTest, PendingStyleMissReportAtExitUploadsNothing) {
    if (InChild()) GTEST_SKIP() << "a parent test";
    char dir[] = "/tmp/exit_diag_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = std::string(dir) + "/";
    const ChildEnd end = RunChild({EXIT_DIAG_CHILD, root});
    ExpectCleanEnd(end);
    EXPECT_NE(end.out.find("report pending"), std::string::npos) << end.out;
    EXPECT_LE(FilesIn(root + "NaviEngineLog/uf"), 0);
    EXPECT_EQ(FilesIn(root + "NaviEngineLog/Map"), 1);  // the log stays where it was written
    std::system((std::string("rm -rf '") + dir + "'").c_str());
}

TEST(DiagOrderTest, DiagnosticGoesBeforeItsLoggerAndTheLoopsLast) {
    if (InChild()) GTEST_SKIP() << "a parent test";
    const ChildEnd end = RunChild({EXIT_HARNESS, PRODUCT_LIBRARY});
    ExpectCleanEnd(end);
    std::vector<std::string> objects;  // by registration index
    for (const std::string& r : end.Tagged("reg")) {
        const size_t space = r.find(' '), bar = r.find(" | ");
        const size_t index = static_cast<size_t>(std::atoi(r.substr(0, space).c_str()));
        if (objects.size() <= index) objects.resize(index + 1);
        objects[index] = r.substr(space + 1, bar - space - 1);
    }
    std::vector<std::string> torn;  // in the order of teardown
    for (const std::string& r : end.Tagged("run")) {
        const size_t index = static_cast<size_t>(std::atoi(r.c_str()));
        if (index < objects.size()) torn.push_back(objects[index]);
    }
    const char* const kOrder[] = {"TextureResCache::_diag", "g_DiagStyleLogger", "_tavmo_vi::ProbDiag::_eventLoop",
                                  "_tavmo_vi::DrawFPSController::_eventloop"};
    long last = -1;
    for (const char* name : kOrder) {
        const auto at = std::find(torn.begin(), torn.end(), name);
        ASSERT_NE(at, torn.end()) << name << "\n" << end.out;
        EXPECT_GT(at - torn.begin(), last) << name;
        last = at - torn.begin();
    }
}

}  // namespace
}  // namespace exittest
