// Process death of the record manager: a child adds records, saving every
// 500 and telling the parent, and is killed with SIGKILL at a random moment.
// After each kill a restarted manager must hold every record up to the last
// completed save, in its restored list (its tmp file) or in a listed data
// file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogCache.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/spawn.h"
#include "support/vitest/zlib_text.h"

using namespace _tavmo_framework;
using logtest::Utf8;
using logtest::Wide;

namespace {

constexpr int kManagerRuns = 50;
constexpr int kRecords = 10000;
constexpr int kSaveEvery = 500;
constexpr int kManagerReportFd = 3;

CVCommonMemCacheEngine* PrepareCache() {
    CVComServer::InitComServer();
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    cache->AddRef();
    CVBundle head;
    for (const char* key : {"pd", "os", "sv", "ov", "ver", "cuid"}) head.SetString(CVString(key), CVString("v"));
    for (const char* key : {"sw", "sh", "mb"}) head.SetInt(CVString(key), 1);
    head.SetString(CVString("channel"), CVString("store"));
    cache->SetKey(CVString("logstatistics"), head);
    return cache;
}

// The actions of every record in one list text.
void CollectActions(const std::string& text, std::set<std::string>& out) {
    CVBundle data;
    if (!data.InitWithString(Wide(text))) return;
    const CVArray<CVBundle>* log = data.GetBundleArray(CVString("log"));
    for (int i = 0; log && i < log->GetSize(); ++i) out.insert(Utf8((*log)[i].GetStringOr(CVString("act"))));
}

// The text of a data file (one zlib block); empty when it does not inflate.
std::string Inflate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vitest::InflateAll(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Reads from fd into out until it holds count lines; false after two
// minutes without them or when the writer is gone.
bool ReadLines(int fd, size_t count, std::string& out) {
    while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < count) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) return false;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

std::string Action(unsigned run, int i) { return std::to_string(run) + "-" + std::to_string(i); }

}  // namespace

// The manager child: adds records of its run, saves every 500 and reports
// "0\n" once ready and "<i>\n" once the save of records up to i is done.
int RunManagerChild(const char* dir, unsigned run) {
    IVCommonMemCacheInterface* cache = PrepareCache();
    CLogLevel table;
    table.Init();
    CLogManager manager;
    if (!manager.Init(Wide(dir), &table, cache)) return 3;
    if (write(kManagerReportFd, "0\n", 2) != 2) return 4;  // ready
    CVBundle params;
    params.SetString(CVString("pad"), CVString("padding of a usage record"));
    for (int i = 1; i <= kRecords; ++i) {
        manager.AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1000, CVString("1"), Wide(Action(run, i)), &params, 0);
        if (i % kSaveEvery == 0) {
            manager.Save();
            const std::string line = std::to_string(i) + "\n";
            if (write(kManagerReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        }
    }
    for (;;) pause();
}

namespace {

TEST(LogManagerKill, SavedRecordsSurviveAKill) {
    logtest::TempDir root;
    const std::string dir = root.Path();
    IVCommonMemCacheInterface* cache = PrepareCache();
    std::mt19937 rng(20261215u);
    std::vector<int> saved(kManagerRuns + 1, 0);
    size_t restoredMax = 0;
    std::set<std::string> seenFiles, filed;
    for (unsigned run = 1; run <= kManagerRuns; ++run) {
        int fd = -1;
        const pid_t pid = vitest::SpawnSelf("logcrash_manager", kManagerReportFd,
                                            {{"LOGCRASH_MANAGER", dir}, {"LOGCRASH_SEED", std::to_string(run)}}, &fd);
        ASSERT_GT(pid, 0);
        // Waits on the child's reports, not on the clock: ready first, and in
        // every fifth run the first save, so some kills always follow a save
        // however slow the machine. The bound only catches a hung child.
        std::string reports;
        const size_t wanted = run % 5 == 0 ? 2 : 1;
        ASSERT_TRUE(ReadLines(fd, wanted, reports)) << "run " << run;
        usleep(static_cast<useconds_t>(rng() % 500) * 1000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0) reports.append(buf, static_cast<size_t>(n));
        close(fd);
        std::istringstream lines(reports);
        std::string line;
        while (std::getline(lines, line)) saved[run] = std::stoi(line);

        // The restart: restore, then read what it holds through the outside reader.
        {
            CLogLevel table;
            table.Init();
            CLogManager manager;
            ASSERT_EQ(manager.Init(Wide(dir), &table, cache), 1);
            restoredMax = std::max(restoredMax, static_cast<size_t>(manager.GetRecordCount(1)));
            manager.Save();
        }
        // Data files never change once written: each is read once.
        for (const char* sub : {"lt/", "tm/"}) {
            CLogCache listing;
            listing.Init(Wide(dir + sub));
            CVArray<CVString> paths;
            listing.GetExistFiles(paths);
            for (int i = 0; i < paths.GetSize(); ++i) {
                const std::string path = Utf8(paths[i]);
                if (!seenFiles.insert(path).second) continue;
                const std::string text = Inflate(path);
                ASSERT_FALSE(text.empty()) << path;
                CollectActions(text, filed);
            }
        }
        std::set<std::string> present = filed;
        {
            CLogCache tmp;
            tmp.Init(Wide(dir + "lt/"));
            CVArray<CVString> texts;
            int needChange = 0;
            tmp.LoadTmpFile(texts, needChange, 1);
            for (int i = 0; i < texts.GetSize(); ++i) CollectActions(Utf8(texts[i]), present);
        }
        for (unsigned r = 1; r <= run; ++r) {
            for (int i = 1; i <= saved[r]; ++i) {
                ASSERT_TRUE(present.count(Action(r, i))) << "run " << run << ": record " << Action(r, i) << " lost";
            }
        }
    }
    int savedRuns = 0;
    for (int s : saved) savedRuns += s > 0;
    EXPECT_GT(savedRuns, 0);
    EXPECT_GT(restoredMax, 0u);
    cache->Release();
}

}  // namespace
