// Process death at any instant: a writer child appends tmp records and
// writes data files in a loop and is killed with SIGKILL after a random
// 0-150 ms. After each kill the tmp file is absent or complete, no part file
// is listed, and every listed data file inflates; the states are checked by
// the outside reader (logfiles.py) in one run at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "app/base/logstatistics/LogCache.h"
#include "app/base/logstatistics/log_files_support.h"
#include "support/vitest/spawn.h"

using _tavmo_framework::CLogCache;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;
using logtest::Utf8;
using logtest::Wide;

namespace {

constexpr int kRuns = 50;
constexpr int kReportFd = 3;
const char kTextPattern[] = "(rec|list) [0-9]+ [0-9]+ x*";

std::string Text(const char* kind, unsigned seed, unsigned i, unsigned pad) {
    return std::string(kind) + " " + std::to_string(seed) + " " + std::to_string(i) + " " + std::string(pad, 'x');
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

}  // namespace

// The writer child: "R" once its cache is ready, then writes until killed.
int RunLogWriterChild(const char* dir, unsigned seed) {
    CLogCache cache;
    if (!cache.Init(Wide(dir))) return 3;
    if (write(kReportFd, "R\n", 2) != 2) return 4;
    std::mt19937 rng(seed);
    for (unsigned i = 1;; ++i) {
        const unsigned pad = rng() % 20000;
        if (rng() % 4 == 0) {
            CVString path;
            cache.WriteRecordToFile(Wide(Text("list", seed, i, pad)), path);
        } else {
            cache.WriteRecordToTmpFile(Wide(Text("rec", seed, i, pad)));
        }
    }
}

namespace {

pid_t Spawn(const std::string& dir, unsigned seed, int* readFd) {
    return vitest::SpawnSelf("logcrash_child", kReportFd, {{"LOGCRASH_CHILD", dir}, {"LOGCRASH_SEED", std::to_string(seed)}},
                             readFd);
}

// Waits for the child's "R", lets it write for delayMs and kills it. False
// when it never became ready.
bool KillAfter(pid_t pid, int fd, int delayMs) {
    char buf[8];
    pollfd p = {fd, POLLIN, 0};
    const bool ready = poll(&p, 1, 20000) > 0 && read(fd, buf, sizeof(buf)) > 0;
    if (ready) usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    return ready;
}

TEST(LogFilesKill, FilesSurviveAKillAtAnyInstant) {
    logtest::TempDir root;
    const std::string dir = root.Path() + "lt/";
    const std::string states = root.Path() + "states/";
    ASSERT_EQ(mkdir(states.c_str(), 0700), 0);
    std::mt19937 rng(20261215u);
    int dataFiles = 0, tmpFiles = 0;
    for (int run = 0; run < kRuns; ++run) {
        int fd = -1;
        const pid_t pid = Spawn(dir, static_cast<unsigned>(run + 1), &fd);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(KillAfter(pid, fd, static_cast<int>(rng() % 151))) << "run " << run;

        // What a restarted process sees, kept for the reader.
        CLogCache cache;
        ASSERT_EQ(cache.Init(Wide(dir)), 1);
        CVArray<CVString> listed;
        cache.GetExistFiles(listed);
        char name[16];
        std::snprintf(name, sizeof(name), "run%02d/", run);
        const std::string state = states + name;
        ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
        for (int i = 0; i < listed.GetSize(); ++i) {
            const std::string path = Utf8(listed[i]);
            ASSERT_EQ(path.find(".part"), std::string::npos) << path;
            ASSERT_TRUE(CopyFile(path, state + path.substr(dir.size()))) << path;
        }
        if (CopyFile(dir + "crashlog.tmp", state + "crashlog.tmp")) ++tmpFiles;
        dataFiles += listed.GetSize();
    }
    int code = -1;
    EXPECT_EQ(logtest::LogFiles(std::string("check '") + kTextPattern + "' " + states, &code), "ok\n");
    EXPECT_EQ(code, 0);
    EXPECT_GT(dataFiles, 0);
    EXPECT_GT(tmpFiles, 0);
}

}  // namespace
