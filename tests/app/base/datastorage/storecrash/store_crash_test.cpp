// Process death while the store writes: a child writes keys 0..4999 (each
// value made from its number), reporting "A i" once the write returned (file
// flavour) or "F i" once a Flush after key i returned (SQLite flavour, one
// every 50 writes), and is killed with SIGKILL 0-30 ms after it starts. The
// next child goes on from the first key not yet acknowledged. After every
// kill each acknowledged key reads its value, no key reads a torn value, and
// an SQLite file passes its integrity check.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "app/base/datastorage/VDataStorage.h"
#include "app/base/datastorage/grid_test_support.h"
#include "vi/vos/VDatabase.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_vi::CVString;

namespace {

constexpr int kKeys = 5000;
constexpr int kFlushEvery = 50;
constexpr int kRuns = 100;
constexpr int kReportFd = 3;

CVString KeyOf(int i) { return CVString(("key" + std::to_string(i)).c_str()); }
std::string ValueOf(int i) { return gridtest::Value(static_cast<uint32_t>(i) + 1, 1 + static_cast<size_t>(i) % 200); }

bool OpenStore(CVDataStorage& store, const std::string& dir, const char* flavour) {
    store.Instance(CVString(flavour));
    return store.Open(CVString((dir + "/").c_str()), CVString("c"), CVString("fifo"), 0, 20480, 64 * 1024 * 1024) == 1;
}

void Report(const std::string& line) {
    if (write(kReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
}

}  // namespace

int RunStoreCrashChild(const char* dir, const char* flavour, int first) {
    CVDataStorage store;
    if (!OpenStore(store, dir, flavour)) return 3;
    const bool sqlite = std::strcmp(flavour, "sqlite") == 0;
    Report("R\n");
    for (int i = first; i < kKeys; ++i) {
        const std::string v = ValueOf(i);
        if (store.SetKey(KeyOf(i), gridtest::Bytes(v), static_cast<unsigned>(v.size())) != 1) return 5;
        if (!sqlite) Report("A " + std::to_string(i) + "\n");
        if (sqlite && (i + 1) % kFlushEvery == 0 && store.Flush() == 1) Report("F " + std::to_string(i) + "\n");
    }
    if (sqlite && store.Flush() == 1) Report("F " + std::to_string(kKeys - 1) + "\n");
    for (;;) pause();
}

namespace {

// One flavour's store crashed and reopened run after run; the two flavours
// run side by side (the child starts and the waits dominate).
class Lane {
public:
    explicit Lane(const char* flavour) : m_flavour(flavour) {}

    // Empty when every run held; else what broke.
    std::string Run() {
        std::mt19937 rng(20261215u);
        int acked = -1;
        for (int run = 0; run < kRuns && acked < kKeys - 1; ++run) {
            const int delay = static_cast<int>(rng() % 31);
            const int last = Crash(acked + 1, delay);
            // The keys this run acknowledged and those it may have had in flight.
            std::string error = last < acked ? std::string("went back") : Check(acked + 1, last + kFlushEvery + 1, last);
            if (!error.empty()) return std::string(m_flavour) + " run " + std::to_string(run) + ": " + error;
            acked = last;
        }
        const std::string error = Check(0, kKeys - 1, acked);
        return error.empty() ? error : std::string(m_flavour) + " at the end: " + error;
    }

private:
    const char* GetParam() const { return m_flavour; }

    // Runs one child from first and kills it delayMs after it is ready; the
    // highest key it acknowledged, or first - 1.
    int Crash(int first, int delayMs) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return first - 1;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], kReportFd);
            setenv("STORECRASH_DIR", tmp.path().c_str(), 1);
            setenv("STORECRASH_FLAVOUR", GetParam(), 1);
            setenv("STORECRASH_FIRST", std::to_string(first).c_str(), 1);
            execl("/proc/self/exe", "storecrash_child", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string text;
        bool ready = false, killed = false;
        auto deadline = std::chrono::steady_clock::now();
        char buf[65536];
        for (;;) {
            int wait = 1000;
            if (ready && !killed) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    kill(pid, SIGKILL);
                    killed = true;
                } else {
                    wait = static_cast<int>(left);
                }
            }
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) {
                if (!killed) {
                    kill(pid, SIGKILL);
                    killed = true;
                }
                continue;
            }
            const ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            if (!ready && text.find("R\n") != std::string::npos) {
                ready = true;
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            }
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        int last = first - 1;
        size_t at = 0;
        while ((at = text.find('\n', at)) != std::string::npos) {
            const size_t start = text.rfind('\n', at - 1);
            const std::string line = text.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
            if (line.size() > 2 && (line[0] == 'A' || line[0] == 'F')) last = std::max(last, std::stoi(line.substr(2)));
            ++at;
        }
        return last;
    }

    // Keys from..to: each held value is whole; those up to acked are held.
    std::string Check(int from, int to, int acked) {
        CVDataStorage store;
        if (!OpenStore(store, tmp.path(), GetParam())) return "reopen failed";
        for (int i = from; i <= to && i < kKeys; ++i) {
            unsigned char* bytes = nullptr;
            unsigned int length = 0;
            const int found = store.GetKey(KeyOf(i), bytes, length);
            const std::string got = found ? std::string(reinterpret_cast<char*>(bytes), length) : std::string();
            _tavmo_vi::CVMem::Deallocate(bytes);
            if (found && got != ValueOf(i)) return "key " + std::to_string(i) + " torn";
            if (!found && i <= acked) return "key " + std::to_string(i) + " lost";
        }
        store.Close();
        if (std::strcmp(GetParam(), "sqlite") == 0) {
            _tavmo_vi::CVDatabase db;
            db.Open(CVString((tmp.path() + "/c.sdb").c_str()));
            _tavmo_vi::CVStatement stmt;
            _tavmo_vi::CVResultSet rows;
            CVString answer;
            if (stmt.CompileSQL(db, CVString("PRAGMA integrity_check")) == 0) {
                stmt.ExecQuery(rows);
                if (rows.Next()) rows.GetStringValue(0, answer);
                rows.Close();
            }
            stmt.Close();
            db.Close();
            if (answer != "ok") return "integrity check: " + std::string(answer.IsEmpty() ? "no answer" : "not ok");
        }
        return std::string();
    }

    const char* m_flavour;
    TempDir tmp;
};

TEST(StoreCrash, AcknowledgedKeysSurviveAKillAndNoneIsTorn) {
    Lane file("file"), sqlite("sqlite");
    std::string fileError, sqliteError;
    std::thread other([&] { sqliteError = sqlite.Run(); });
    fileError = file.Run();
    other.join();
    EXPECT_EQ(fileError, "");
    EXPECT_EQ(sqliteError, "");
}

}  // namespace
