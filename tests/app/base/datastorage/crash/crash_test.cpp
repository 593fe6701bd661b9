// Process death at any instant: a writer child stores, overwrites and
// removes records in a loop, reports every call before and after on a pipe,
// and is killed with SIGKILL after a random 0-300 ms. Reopening must never
// reset the cache, every acknowledged key must hold its last acknowledged
// value (the key in flight: old or new; in a tight pair a key the writer
// saw evicted, or one the store in flight may have evicted, may be gone,
// never wrong), and gridcheck.py must find every
// block free or in exactly one record. In batches, the calls of the batch
// in flight show all old or all new.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/base/datastorage/GridFileCache.h"
#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/base/datastorage/grid_test_support.h"
#include "support/vitest/spawn.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridFileBatch;
using _tavmo_framework::CGridFileCache;
using _tavmo_vi::CVString;
using gridtest::Value;

namespace {

constexpr int kEntries = 64;
constexpr int kMaxValue = 20 * 1024;

// The pair's shape: 48 keys in 2 MiB (room for every value), or, in the
// tight shape, 4 keys in 12 blocks, where a value of up to 11 blocks often
// finds room only in the blocks of the record it replaces.
struct Shape {
    int keys;
    int bytes;
};
constexpr Shape kRoomy{48, 2 * 1024 * 1024};
constexpr Shape kTight{4, 12 * 2048};
constexpr int kRuns = 100;
constexpr int kReportFd = 3;

std::string KeyName(int k) {
    char name[16];
    std::snprintf(name, sizeof(name), "key%02d", k);
    return name;
}

void Report(const char* line) {
    const size_t n = std::strlen(line);
    if (write(kReportFd, line, n) != static_cast<ssize_t>(n)) _exit(4);
}

// A stored value: its seed and length (length 0: no value).
struct Held {
    unsigned seed = 0;
    unsigned length = 0;
    bool operator==(const Held& o) const { return seed == o.seed && length == o.length; }
};

}  // namespace

// The writer child: "B S key seed length" / "A S key seed length result held"
// (held: a bit per key still stored, tight pairs only) around
// a store, "B R key" / "A R key" around a removal. In batches: "T", then
// "S key seed length" / "R key" before each call of the batch, "C result"
// after its commit.
int RunCrashChild(const char* base, unsigned seed, bool batches, bool tight) {
    const Shape shape = tight ? kTight : kRoomy;
    const int keys = shape.keys;
    CGridFileCache cache;
    const std::string b(base);
    if (!cache.Init(CVString((b + ".idx").c_str()), CVString((b + ".dat").c_str()), kEntries, shape.bytes)) {
        Report("F\n");
        return 3;
    }
    Report("R\n");
    std::mt19937 rng(seed);
    char line[96];
    // One call, a store (8 in 10) or a removal of a random key, its line
    // reported first ("B " before it when single); the store's result.
    const auto call = [&](unsigned i, const char* before) {
        const int key = static_cast<int>(rng() % keys);
        const CVString name(KeyName(key).c_str());
        if (rng() % 10 >= 8) {
            std::snprintf(line, sizeof(line), "%sR %d\n", before, key);
            Report(line);
            cache.RemoveAtGridData(name);
            if (*before) {
                std::snprintf(line, sizeof(line), "A R %d\n", key);
                Report(line);
            }
            return 1;
        }
        const unsigned valueSeed = seed * 100000u + i;
        const unsigned length = 1 + rng() % kMaxValue;
        const std::string value = Value(valueSeed, length);
        std::snprintf(line, sizeof(line), "%sS %d %u %u\n", before, key, valueSeed, length);
        Report(line);
        const int r = cache.AddGridMemData(name, gridtest::Bytes(value), length);
        if (*before) {
            // The keys still held: a store in a tight pair evicts others.
            unsigned held = 0;
            for (int k = 0; tight && k < keys; ++k) {
                if (cache.IsExistGridDataCache(CVString(KeyName(k).c_str()))) held |= 1u << k;
            }
            std::snprintf(line, sizeof(line), "A S %d %u %u %d %u\n", key, valueSeed, length, r, held);
            Report(line);
        }
        return r;
    };
    for (unsigned i = 1;;) {
        if (!batches) {
            call(i++, "B ");
            continue;
        }
        CGridFileBatch batch;
        Report("T\n");
        bool refused = false;
        for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) refused = call(i++, "") != 1 || refused;
        Report(batch.Commit() && !refused ? "C 1\n" : "C 0\n");
    }
}

namespace {

// One pair of files crashed and reopened run after run; lanes run side by
// side on their own pairs (the wait before each kill dominates).
class Lane {
public:
    Lane(int lane, int runs, bool batches, bool tight)
        : m_lane(lane), m_runs(runs), m_batches(batches), m_tight(tight), m_rng(20240611u + lane) {}

    // Empty when every run held; else what broke.
    std::string Run() {
        for (int run = 0; run < m_runs; ++run) {
            const int delay = static_cast<int>(m_rng() % 301);
            std::string error = Crash(static_cast<unsigned>(m_lane * 1000 + run + 1), delay);
            if (!error.empty()) {
                return "lane " + std::to_string(m_lane) + " run " + std::to_string(run) + " (delay " +
                       std::to_string(delay) + " ms): " + error;
            }
        }
        return std::string();
    }
    long Calls() const { return m_calls; }

private:
    std::string Base() const { return m_dir / "crash"; }

    // Starts the child; the read end of its report pipe.
    pid_t Spawn(unsigned seed, int* readFd) {
        std::vector<std::pair<std::string, std::string>> vars = {{"GRIDCRASH_CHILD", Base()},
                                                                 {"GRIDCRASH_SEED", std::to_string(seed)}};
        if (m_batches) vars.push_back({"GRIDCRASH_BATCH", "1"});
        if (m_tight) vars.push_back({"GRIDCRASH_TIGHT", "1"});
        return vitest::SpawnSelf("gridcrash_child", kReportFd, vars, readFd);
    }

    // Reads the child's reports until it is killed delayMs after it became
    // ready, then until the pipe closes.
    static std::string Collect(pid_t pid, int fd, int delayMs) {
        using Clock = std::chrono::steady_clock;
        std::string text;
        bool killed = false, ready = false;
        // A child that never becomes ready is killed too (it reports no "R").
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        char buf[65536];
        for (;;) {
            int wait = 1000;
            if (!killed) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    kill(pid, SIGKILL);
                    killed = true;
                } else {
                    wait = static_cast<int>(left.count());
                }
            }
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            if (!ready && text.rfind("R\n", 0) == 0) {
                ready = true;
                deadline = Clock::now() + std::chrono::milliseconds(delayMs);
            }
            if (text.rfind("F\n", 0) == 0) break;
        }
        if (!killed) kill(pid, SIGKILL);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        return text;
    }

    std::string Crash(unsigned seed, int delay) {
        int fd = -1;
        const pid_t pid = Spawn(seed, &fd);
        if (pid <= 0) return "no child";
        const std::string text = Collect(pid, fd, delay);
        if (text.rfind("R\n", 0) != 0) return "child did not open the cache: " + text.substr(0, 100);

        // The acknowledged state, and the call in flight when it died
        // (writes of a line to a pipe are atomic: no line is cut).
        std::istringstream in(text);
        std::string tag, op;
        bool inFlight = false;
        int flightKey = -1;
        Held flightValue;
        // The batch in flight: its calls in order (length 0: a removal).
        bool inBatch = false;
        std::vector<std::pair<int, Held>> batch;
        while (in >> tag) {
            if (tag == "R" && !inBatch) continue;
            if (tag == "T") {
                inBatch = true;
                batch.clear();
                continue;
            }
            if (inBatch) {
                int key = -1, result = 1;
                Held h;
                if (tag == "C") {
                    in >> result;
                    if (result != 1) return "batch refused";
                    for (const auto& [k, v] : batch) {
                        if (v.length) m_expected[k] = v;
                        else m_expected.erase(k);
                    }
                    m_calls += static_cast<long>(batch.size());
                    inBatch = false;
                    continue;
                }
                in >> key;
                if (tag == "S") in >> h.seed >> h.length;
                batch.push_back({key, h});
                continue;
            }
            int key = -1, result = 1;
            Held h;
            in >> op >> key;
            if (op == "S") in >> h.seed >> h.length;
            unsigned held = 0;
            if (tag == "A" && op == "S") in >> result >> held;
            if (tag == "B") {
                inFlight = true;
                flightKey = key;
                flightValue = h;
                continue;
            }
            inFlight = false;
            ++m_calls;
            if (result != 1) return "store of key " + std::to_string(key) + " refused";
            if (op == "S") m_expected[key] = h;
            else m_expected.erase(key);
            for (int k = 0; m_tight && op == "S" && k < Keys(); ++k) {
                if (!(held & (1u << k))) m_expected.erase(k);
            }
        }

        const int keys = Keys();
        CGridFileCache cache;
        if (!cache.Init(CVString((Base() + ".idx").c_str()), CVString((Base() + ".dat").c_str()), kEntries,
                        m_tight ? kTight.bytes : kRoomy.bytes)) {
            return "reopening failed";
        }
        std::map<int, std::string> read;
        for (int k = 0; k < keys; ++k) {
            unsigned char* buffer = nullptr;
            unsigned int length = 0;
            if (cache.AskForGridMemData(CVString(KeyName(k).c_str()), buffer, length)) {
                read[k].assign(reinterpret_cast<char*>(buffer), length);
                CVMem::Deallocate(buffer);
            }
        }
        if (inBatch) {
            // All old or all new.
            std::map<int, Held> after = m_expected;
            for (const auto& [k, v] : batch) {
                if (v.length) after[k] = v;
                else after.erase(k);
            }
            const auto holds = [&](const std::map<int, Held>& state) {
                for (int k = 0; k < keys; ++k) {
                    auto it = state.find(k);
                    auto got = read.find(k);
                    if (it == state.end() ? got != read.end()
                                          : got == read.end() || got->second != Value(it->second.seed, it->second.length)) {
                        return false;
                    }
                }
                return true;
            };
            if (holds(after)) {
                m_expected = after;
            } else if (!holds(m_expected)) {
                return "the batch in flight (" + std::to_string(batch.size()) + " calls) left neither state";
            }
        }
        for (int k = 0; k < keys; ++k) {
            const auto got = read.find(k);
            const std::string value = got == read.end() ? std::string() : got->second;
            const unsigned int length = static_cast<unsigned int>(value.size());
            auto it = m_expected.find(k);
            const Held before = it == m_expected.end() ? Held() : it->second;
            const auto matches = [&](const Held& h) {
                return h.length == 0 ? length == 0 : value == Value(h.seed, h.length);
            };
            if (inFlight && k == flightKey) {
                // Old or new; the new state of a removal is no value.
                if (matches(before)) continue;
                if (!matches(flightValue)) return "key " + std::to_string(k) + " in flight holds neither value";
                if (flightValue.length) m_expected[k] = flightValue;
                else m_expected.erase(k);
                continue;
            }
            if (m_tight && inFlight && flightValue.length && length == 0) {
                // Evicted by the store in flight.
                m_expected.erase(k);
                continue;
            }
            if (!matches(before)) {
                return "key " + std::to_string(k) + " expected " + std::to_string(before.seed) + "/" +
                       std::to_string(before.length) + ", read " + std::to_string(length) + " bytes";
            }
        }
        if (cache.GetGridKeyCount() != static_cast<int>(m_expected.size())) return "extra keys";
        cache.Uninit();
        int status = -1;
        const std::string out = gridtest::GridCheck(Base(), &status, kEntries);
        if (status != 0) return "gridcheck: " + out;
        return std::string();
    }

    int Keys() const { return m_tight ? kTight.keys : kRoomy.keys; }

    const int m_lane;
    const int m_runs;
    const bool m_batches;
    const bool m_tight;
    std::mt19937 m_rng;
    TempDir m_dir;
    std::map<int, Held> m_expected;
    long m_calls = 0;
};

// Lanes of runs side by side; the acknowledged calls of all.
long RunLanes(int runs, bool batches, bool tight = false) {
    constexpr int kLanes = 4;
    gridtest::EngineLines lines;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<std::string> errors(kLanes);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLanes; ++i) lanes.push_back(std::make_unique<Lane>(i, runs / kLanes, batches, tight));
    for (int i = 0; i < kLanes; ++i) threads.emplace_back([&, i] { errors[i] = lanes[i]->Run(); });
    for (std::thread& t : threads) t.join();
    long calls = 0;
    for (int i = 0; i < kLanes; ++i) {
        EXPECT_EQ(errors[i], "");
        calls += lanes[i]->Calls();
    }
    // Reopening never reset a pair.
    EXPECT_FALSE(gridtest::EngineLines::Has(lines.Take(), "resetFileCache"));
    return calls;
}

TEST(GridCrash, KilledWriterLosesNoAcknowledgedRecord) {
    const long calls = RunLanes(kRuns, false);
    // The writers got far enough to matter.
    EXPECT_GT(calls, kRuns * 5);
    RecordProperty("acknowledged_calls", static_cast<int>(calls));
}

// A tight pair: stores often replace a key in its own blocks, whose
// removal and new record commit together.
TEST(GridCrash, KilledWriterInATightFileLosesNoAcknowledgedRecord) {
    constexpr int kTightRuns = 40;
    const long calls = RunLanes(kTightRuns, false, true);
    EXPECT_GT(calls, kTightRuns * 5);
    RecordProperty("acknowledged_calls", static_cast<int>(calls));
}

// Batches of 1-8 calls, one commit each.
TEST(GridCrash, KilledBatchWriterLeavesEachBatchWholeOrAbsent) {
    constexpr int kBatchRuns = 20;
    const long calls = RunLanes(kBatchRuns, true);
    EXPECT_GT(calls, kBatchRuns * 5);
    RecordProperty("acknowledged_calls", static_cast<int>(calls));
}

}  // namespace
