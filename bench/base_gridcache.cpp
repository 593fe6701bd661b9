// The grid file cache (E = 1000 entries, 64 MiB) against raw SQLite on the
// same records: one table "key TEXT PRIMARY KEY, value BLOB", INSERT OR
// REPLACE in autocommit, WAL with synchronous NORMAL (like the cache, safe
// against process death, not against power loss). Writes cycle over 1000
// keys; reads copy the value into a new buffer on both sides. Arg: record
// bytes. Also Init of a full 20,480-entry pair of 1 KiB records after a clean
// and after an unclean stop (no peer).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/datastorage/GridFileCache.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridFileCache;
using _tavmo_vi::CVString;

namespace {

const int kEntries = 1000;
const int kBytes = 64 * 1024 * 1024;
const int kKeys = 1000;

std::string Dir(const char* name) {
    std::string d = "/tmp/vi_bench_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

std::vector<unsigned char> Record(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 7) >> 3);
    return v;
}

std::vector<CVString> Keys(int count) {
    std::vector<CVString> keys;
    for (int i = 0; i < count; ++i) keys.emplace_back(("grid_" + std::to_string(i)).c_str());
    return keys;
}

class Ours {
public:
    Ours(const char* name, int entries, int bytes) : m_dir(Dir(name)) {
        m_cache.Init(CVString((m_dir + "/c.idx").c_str()), CVString((m_dir + "/c.dat").c_str()), entries, bytes);
    }
    ~Ours() {
        m_cache.Uninit();
        std::filesystem::remove_all(m_dir);
    }
    CGridFileCache& Cache() { return m_cache; }
    const std::string& DirPath() const { return m_dir; }

private:
    std::string m_dir;
    CGridFileCache m_cache;
};

class Peer {
public:
    explicit Peer(const char* name) : m_dir(Dir(name)) {
        sqlite3_open((m_dir + "/p.db").c_str(), &m_db);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE t (key TEXT PRIMARY KEY, value BLOB)");
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO t (key, value) VALUES (?, ?)", -1, &m_insert, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT value FROM t WHERE key = ?", -1, &m_select, nullptr);
    }
    ~Peer() {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
        std::filesystem::remove_all(m_dir);
    }
    void Exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    bool Put(const CVString& key, const unsigned char* bytes, int n) {
        sqlite3_bind_text16(m_insert, 1, static_cast<const unsigned short*>(key), key.GetLength() * 2, SQLITE_STATIC);
        sqlite3_bind_blob(m_insert, 2, bytes, n, SQLITE_STATIC);
        const bool ok = sqlite3_step(m_insert) == SQLITE_DONE;
        sqlite3_reset(m_insert);
        return ok;
    }
    unsigned char* Get(const CVString& key, int& n) {
        unsigned char* out = nullptr;
        n = 0;
        sqlite3_bind_text16(m_select, 1, static_cast<const unsigned short*>(key), key.GetLength() * 2, SQLITE_STATIC);
        if (sqlite3_step(m_select) == SQLITE_ROW) {
            n = sqlite3_column_bytes(m_select, 0);
            out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
            std::memcpy(out, sqlite3_column_blob(m_select, 0), static_cast<size_t>(n));
        }
        sqlite3_reset(m_select);
        return out;
    }

private:
    std::string m_dir;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

void BM_GridWrite_Ours(benchmark::State& state) {
    Ours ours("gw_ours", kEntries, kBytes);
    const auto keys = Keys(kKeys);
    const auto value = Record(static_cast<size_t>(state.range(0)), 1);
    size_t i = 0;
    for (auto _ : state) {
        if (!ours.Cache().AddGridMemData(keys[i % kKeys], value.data(), static_cast<unsigned>(value.size()))) {
            state.SkipWithError("store failed");
            break;
        }
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

void BM_GridWrite_Peer(benchmark::State& state) {
    Peer peer("gw_peer");
    const auto keys = Keys(kKeys);
    const auto value = Record(static_cast<size_t>(state.range(0)), 1);
    size_t i = 0;
    for (auto _ : state) {
        if (!peer.Put(keys[i % kKeys], value.data(), static_cast<int>(value.size()))) {
            state.SkipWithError("insert failed");
            break;
        }
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

// Keys read in a scattered order over the filled set.
size_t ReadIndex(size_t i, int count) { return (i * 7919) % static_cast<size_t>(count); }

// Records that fit the data file: the filled set of a read run.
int FilledKeys(int64_t bytes) {
    const int64_t blocks = (bytes + 2107) / 2036;
    return static_cast<int>(std::min<int64_t>(kKeys, (kBytes / 2048) / blocks));
}

void BM_GridRead_Ours(benchmark::State& state) {
    Ours ours("gr_ours", kEntries, kBytes);
    const int count = FilledKeys(state.range(0));
    const auto keys = Keys(count);
    const auto value = Record(static_cast<size_t>(state.range(0)), 2);
    for (const CVString& k : keys) ours.Cache().AddGridMemData(k, value.data(), static_cast<unsigned>(value.size()));
    size_t i = 0;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned int n = 0;
        if (!ours.Cache().AskForGridMemData(keys[ReadIndex(i, count)], out, n)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(out[n - 1]);
        CVMem::Deallocate(out);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

void BM_GridRead_Peer(benchmark::State& state) {
    Peer peer("gr_peer");
    const int count = FilledKeys(state.range(0));
    const auto keys = Keys(count);
    const auto value = Record(static_cast<size_t>(state.range(0)), 2);
    for (const CVString& k : keys) peer.Put(k, value.data(), static_cast<int>(value.size()));
    size_t i = 0;
    for (auto _ : state) {
        int n = 0;
        unsigned char* out = peer.Get(keys[ReadIndex(i, count)], n);
        if (!out) {
            state.SkipWithError("select failed");
            break;
        }
        benchmark::DoNotOptimize(out[n - 1]);
        std::free(out);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

// Init of a full pair of 20,480 records of 1 KiB; arg 1: after an unclean
// stop (the journal marked empty, as a killed process leaves it).
void BM_GridInit(benchmark::State& state) {
    const int entries = 20480;
    std::string dir;
    {
        Ours full("gi", entries, 64 * 1024 * 1024);
        const auto value = Record(1024, 3);
        for (const CVString& k : Keys(entries)) {
            full.Cache().AddGridMemData(k, value.data(), static_cast<unsigned>(value.size()));
        }
        full.Cache().Uninit();
        dir = Dir("gi_copy");
        for (const char* f : {"c.idxv2", "c.datv2", "c.idxv2.jnl"}) {
            std::filesystem::copy_file(full.DirPath() + "/" + f, dir + "/" + f);
        }
    }
    const std::string journal = dir + "/c.idxv2.jnl";
    const std::string clean = [&] {
        std::string bytes(static_cast<size_t>(std::filesystem::file_size(journal)), '\0');
        FILE* f = std::fopen(journal.c_str(), "rb");
        if (f) {
            bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
            std::fclose(f);
        }
        return bytes;
    }();
    const bool unclean = state.range(0) != 0;
    for (auto _ : state) {
        FILE* f = std::fopen(journal.c_str(), "wb");
        std::string bytes = clean;
        if (unclean) std::memset(&bytes[4], 0, 4);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        CGridFileCache cache;
        const auto start = std::chrono::steady_clock::now();
        const int ok = cache.Init(CVString((dir + "/c.idx").c_str()), CVString((dir + "/c.dat").c_str()), entries,
                                  64 * 1024 * 1024);
        const auto end = std::chrono::steady_clock::now();
        if (!ok || cache.GetGridKeyCount() != entries) {
            state.SkipWithError("init failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        cache.Uninit();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_GridWrite_Ours)->Arg(1024)->Arg(65536);
BENCHMARK(BM_GridWrite_Peer)->Arg(1024)->Arg(65536);
BENCHMARK(BM_GridRead_Ours)->Arg(1024)->Arg(65536);
BENCHMARK(BM_GridRead_Peer)->Arg(1024)->Arg(65536);
BENCHMARK(BM_GridInit)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
