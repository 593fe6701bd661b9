// Process death while the store writes. Each flavour runs in a lane: this
// program started again with STORECRASH_LANE set, a single thread that forks
// a writer child 100 times. A writer opens the store and goes on from the
// first write not yet acknowledged; write n puts a value made from n under
// key n % 5000, so once all 5,000 keys are written they are replaced. It
// reports "A n" once write n returned (file flavour) or "F n" once a Flush
// after write n returned (SQLite flavour, one every 50 writes), and is killed
// with SIGKILL at a random point: once it has acknowledged a random number of
// times (0-100 writes, or 0-2 flushes), 0-5 ms later. After every kill the lane
// reopens the store: each key reads the value of its last acknowledged write,
// or of the next write when that one may have landed unacknowledged, never
// anything else; an SQLite file passes its integrity check. The lane answers
// "ok" or what broke on descriptor 3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/base/datastorage/VDataStorage.h"
#include "app/base/datastorage/grid_test_support.h"
#include "support/vitest/spawn.h"
#include "vi/vos/VDatabase.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_vi::CVString;

namespace {

constexpr int kKeys = 5000;
constexpr int kFlushEvery = 50;
constexpr int kRuns = 100;
constexpr int kReportFd = 3;
// Writes after the last acknowledged one that may have landed.
constexpr int kMayHaveLanded = kFlushEvery + 1;

CVString KeyOf(int key) { return CVString(("key" + std::to_string(key)).c_str()); }
std::string ValueOf(int write) {
    return gridtest::Value(static_cast<uint32_t>(write) + 1, 1 + static_cast<size_t>(write % kKeys) % 200);
}

// The file flavour keeps every key, and a replaced key's new record beside
// its old one, without evicting: each value takes one 2048-byte block.
constexpr int kFileEntries = kKeys + 1000;
constexpr int kFileBytes = (kKeys + 1000) * 2048;

bool OpenStore(CVDataStorage& store, const std::string& dir, const char* flavour) {
    store.Instance(CVString(flavour));
    return store.Open(CVString((dir + "/").c_str()), CVString("c"), CVString("fifo"), 0, kFileEntries, kFileBytes) == 1;
}

void Report(const std::string& line) {
    if (write(kReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
}

// The writer child: never returns unless the store fails.
int RunWriter(const std::string& dir, const char* flavour, int first) {
    CVDataStorage store;
    if (!OpenStore(store, dir, flavour)) return 3;
    const bool sqlite = std::strcmp(flavour, "sqlite") == 0;
    Report("R\n");
    for (int n = first; n < kKeys * kRuns; ++n) {
        const std::string v = ValueOf(n);
        if (store.SetKey(KeyOf(n % kKeys), gridtest::Bytes(v), static_cast<unsigned>(v.size())) != 1) return 5;
        if (!sqlite) Report("A " + std::to_string(n) + "\n");
        if (sqlite && (n + 1) % kFlushEvery == 0 && store.Flush() == 1) Report("F " + std::to_string(n) + "\n");
    }
    for (;;) pause();
}

// One flavour's store crashed and reopened run after run.
class Lane {
public:
    explicit Lane(const char* flavour) : m_flavour(flavour), m_sqlite(std::strcmp(flavour, "sqlite") == 0) {}

    // Empty when every run held; else what broke.
    std::string Run() {
        if (m_tmp.path().empty()) return "no scratch directory";
        std::mt19937 rng(20261215u);
        int acked = -1;
        for (int run = 0; run < kRuns; ++run) {
            // At a random point: after some acknowledgements, whatever the
            // machine's speed, and a little later.
            const int reports = static_cast<int>(rng() % (m_sqlite ? 3 : 101));
            const int delay = static_cast<int>(rng() % 6);
            std::string error;
            const int last = Crash(acked + 1, reports, delay, error);
            if (error.empty() && last < acked) error = "went back";
            // The writes this run acknowledged and those it may have had in flight.
            if (error.empty()) error = Check(acked + 1, last + kMayHaveLanded, last);
            if (!error.empty()) {
                return std::string(m_flavour) + " run " + std::to_string(run) + " (" + std::to_string(reports) +
                       " reports, then " + std::to_string(delay) + " ms): " + error;
            }
            acked = last;
        }
        const std::string error = Check(0, kKeys - 1, acked);
        return error.empty() ? error : std::string(m_flavour) + " at the end: " + error;
    }

private:
    // Forks a writer from first and kills it delayMs after it is ready and
    // has acknowledged `reports` times; the highest write it acknowledged, or
    // first - 1.
    int Crash(int first, int reports, int delayMs, std::string& error) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error = "no pipe";
            return first - 1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // The lane has one thread, so its copy may run on.
            close(fds[0]);
            if (dup2(fds[1], kReportFd) < 0) _exit(126);
            _exit(RunWriter(m_tmp.path(), m_flavour, first));
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            error = "no fork";
            return first - 1;
        }
        std::string text;
        bool ready = false, armed = false, killed = false;
        int seen = 0;
        auto deadline = std::chrono::steady_clock::now();
        char buf[65536];
        for (;;) {
            int wait = 1000;
            if (armed && !killed) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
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
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            if (!ready && text.find("R\n") != std::string::npos) ready = true;
            seen += static_cast<int>(std::count(buf, buf + n, '\n'));
            if (ready && !armed && seen - 1 >= reports) {
                armed = true;
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            }
        }
        close(fds[0]);
        if (!killed) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            error = "the writer stopped by itself (status " + std::to_string(status) + ")";
        }
        int last = first - 1;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const char kind = text[start];
            if (end - start > 2 && (kind == 'A' || kind == 'F')) last = std::max(last, std::atoi(&text[start + 2]));
        }
        return last;
    }

    // The keys of writes from..to (every key once they span them all), each
    // against the writes that may have landed when acked is the last
    // acknowledged one.
    std::string Check(int from, int to, int acked) {
        CVDataStorage store;
        if (!OpenStore(store, m_tmp.path(), m_flavour)) return "reopen failed";
        if (to - from + 1 >= kKeys) {
            from = 0;
            to = kKeys - 1;
        }
        for (int n = from; n <= to; ++n) {
            const std::string error = CheckKey(store, n % kKeys, acked);
            if (!error.empty()) return error;
        }
        store.Close();
        if (m_sqlite) {
            _tavmo_vi::CVDatabase db;
            db.Open(CVString((m_tmp.path() + "/c.sdb").c_str()));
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

    static std::string CheckKey(CVDataStorage& store, int key, int acked) {
        // The key's last acknowledged write (-1: none) and the one after it.
        const int held = acked >= key ? acked - (acked - key) % kKeys : -1;
        const int next = held >= 0 ? held + kKeys : key;
        unsigned char* bytes = nullptr;
        unsigned int length = 0;
        const int found = store.GetKey(KeyOf(key), bytes, length);
        const std::string got = found ? std::string(reinterpret_cast<char*>(bytes), length) : std::string();
        _tavmo_vi::CVMem::Deallocate(bytes);
        const std::string name = "key " + std::to_string(key);
        if (!found) return held >= 0 ? name + " lost" : std::string();
        if (held >= 0 && got == ValueOf(held)) return std::string();
        if (next <= acked + kMayHaveLanded && got == ValueOf(next)) return std::string();
        return name + " torn or stale";
    }

    const char* m_flavour;
    bool m_sqlite;
    TempDir m_tmp;
};

// This program started as one flavour's lane.
class LaneProcess {
public:
    explicit LaneProcess(const char* flavour) {
        m_pid = vitest::SpawnSelf("storecrash_lane", kReportFd, {{"STORECRASH_LANE", flavour}}, &m_fd);
    }
    LaneProcess(const LaneProcess&) = delete;
    LaneProcess& operator=(const LaneProcess&) = delete;
    ~LaneProcess() {
        if (m_fd >= 0) close(m_fd);
    }

    // "ok", or what broke; waits for the lane's end.
    std::string Finish() {
        if (m_fd < 0) return "the lane did not start";
        std::string text;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        close(m_fd);
        m_fd = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (lane status " + std::to_string(status) + ")";
        return text;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

TEST(StoreCrash, AcknowledgedKeysSurviveAKillAndNoneIsTorn) {
    LaneProcess file("file"), sqlite("sqlite");
    EXPECT_EQ(file.Finish(), "ok");
    EXPECT_EQ(sqlite.Finish(), "ok");
}

}  // namespace

int RunStoreCrashLane(const char* flavour) {
    if (std::strcmp(flavour, "file") != 0 && std::strcmp(flavour, "sqlite") != 0) return 2;
    std::string answer;
    {
        Lane lane(flavour);
        answer = lane.Run();
    }
    if (answer.empty()) answer = "ok";
    return write(kReportFd, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 4;
}
