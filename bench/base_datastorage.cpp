// The key/value store over 10,000 keys of 100-byte values. SQLite flavour
// (Flush every 100 writes) beside raw prepared statements running the same
// insert, delete of the older rows and select in the same transactions (a
// commit and a new begin every 100 writes). File flavour beside the grid file
// cache alone on the same records. Writes cycle over the keys; reads copy the
// value into a new buffer from CVMem on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/datastorage/GridFileCache.h"
#include "app/base/datastorage/VDataStorage.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridFileCache;
using _tavmo_framework::CVDataStorage;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVString;

namespace {

const int kKeys = 10000;
const int kFlushEvery = 100;
const unsigned kValueBytes = 100;
const int kFileBytes = 64 * 1024 * 1024;

std::string Dir(const char* name) {
    std::string d = "/tmp/vi_bench_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

std::vector<unsigned char> Value(unsigned seed) {
    std::vector<unsigned char> v(kValueBytes);
    for (unsigned i = 0; i < kValueBytes; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 7) >> 3);
    return v;
}

const std::vector<CVString>& Keys() {
    static std::vector<CVString> keys = [] {
        std::vector<CVString> k;
        for (int i = 0; i < kKeys; ++i) k.emplace_back(("key_" + std::to_string(i)).c_str());
        return k;
    }();
    return keys;
}

class Store {
public:
    Store(const char* flavour, const char* name) : m_dir(Dir(name)) {
        m_store.Instance(CVString(flavour));
        m_store.Open(CVString((m_dir + "/").c_str()), CVString("s"), CVString("fifo"), 0, 20480, kFileBytes);
    }
    ~Store() {
        m_store.Close();
        std::filesystem::remove_all(m_dir);
    }
    CVDataStorage& operator*() { return m_store; }

private:
    std::string m_dir;
    CVDataStorage m_store;
};

// The same table and statements, driven directly.
class RawSqlite {
public:
    RawSqlite() : m_dir(Dir("raw")) {
        sqlite3_open16(CVString((m_dir + "/s.sdb").c_str()).GetCStr(), &m_db);
        sqlite3_exec(m_db,
                     "PRAGMA auto_vacuum = 1; CREATE TABLE \"s\" ( id INTEGER PRIMARY KEY AUTOINCREMENT,key "
                     "varchar(64), value blob ); CREATE INDEX \"s_idx_key\" ON \"s\"( key ); begin transaction",
                     nullptr, nullptr, nullptr);
        Prepare("INSERT INTO \"s\" ( key, value )VALUES( ?, ? )", &m_insert);
        Prepare("DELETE FROM \"s\" WHERE key = ?1 AND id < (SELECT max(id) FROM \"s\" WHERE key = ?1)", &m_delete);
        Prepare("SELECT value FROM \"s\" WHERE key = ? ORDER BY id DESC LIMIT 1", &m_select);
    }
    ~RawSqlite() {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_delete);
        sqlite3_finalize(m_select);
        sqlite3_exec(m_db, "commit transaction", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        std::filesystem::remove_all(m_dir);
    }
    void Set(const CVString& key, const unsigned char* bytes, int length) {
        sqlite3_bind_text16(m_insert, 1, key.GetCStr(), key.GetLength() * 2, SQLITE_TRANSIENT);
        sqlite3_bind_blob(m_insert, 2, bytes, length, SQLITE_TRANSIENT);
        if (sqlite3_step(m_insert) == SQLITE_DONE) {
            sqlite3_bind_text16(m_delete, 1, key.GetCStr(), key.GetLength() * 2, SQLITE_TRANSIENT);
            sqlite3_step(m_delete);
            sqlite3_reset(m_delete);
        }
        sqlite3_reset(m_insert);
    }
    unsigned char* Get(const CVString& key, unsigned& length) {
        sqlite3_bind_text16(m_select, 1, key.GetCStr(), key.GetLength() * 2, SQLITE_TRANSIENT);
        unsigned char* out = nullptr;
        length = 0;
        if (sqlite3_step(m_select) == SQLITE_ROW) {
            const int n = sqlite3_column_bytes(m_select, 0);
            out = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(n)));
            std::memcpy(out, sqlite3_column_blob(m_select, 0), static_cast<size_t>(n));
            length = static_cast<unsigned>(n);
        }
        sqlite3_reset(m_select);
        return out;
    }
    void Commit() {
        sqlite3_exec(m_db, "commit transaction", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "begin transaction", nullptr, nullptr, nullptr);
    }

private:
    void Prepare(const char* sql, sqlite3_stmt** stmt) { sqlite3_prepare_v2(m_db, sql, -1, stmt, nullptr); }

    std::string m_dir;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

template <class Fill>
void FillAll(Fill fill) {
    for (int i = 0; i < kKeys; ++i) fill(i, Value(static_cast<unsigned>(i)));
}

// Reads keys in a scattered order; read(key, out, length) hands out a buffer.
template <class Read>
void ReadLoop(benchmark::State& state, Read read) {
    unsigned i = 0;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned length = 0;
        read(Keys()[(i++ * 7919u) % kKeys], out, length);
        benchmark::DoNotOptimize(static_cast<const unsigned char*>(out));
        CVMem::Deallocate(out);
    }
}

void BM_SqliteSet_Ours(benchmark::State& state) {
    Store s("sqlite", "sqlite_set");
    const auto v = Value(1);
    int i = 0;
    for (auto _ : state) {
        (*s).SetKey(Keys()[i % kKeys], v.data(), kValueBytes);
        if (++i % kFlushEvery == 0) (*s).Flush();
    }
}

void BM_SqliteSet_Peer(benchmark::State& state) {
    RawSqlite raw;
    const auto v = Value(1);
    int i = 0;
    for (auto _ : state) {
        raw.Set(Keys()[i % kKeys], v.data(), kValueBytes);
        if (++i % kFlushEvery == 0) raw.Commit();
    }
}

void BM_SqliteGet_Ours(benchmark::State& state) {
    Store s("sqlite", "sqlite_get");
    FillAll([&](int i, const std::vector<unsigned char>& v) { (*s).SetKey(Keys()[i], v.data(), kValueBytes); });
    (*s).Flush();
    ReadLoop(state, [&](const CVString& k, unsigned char*& out, unsigned& length) { (*s).GetKey(k, out, length); });
}

void BM_SqliteGet_Peer(benchmark::State& state) {
    RawSqlite raw;
    FillAll([&](int i, const std::vector<unsigned char>& v) { raw.Set(Keys()[i], v.data(), kValueBytes); });
    raw.Commit();
    ReadLoop(state, [&](const CVString& k, unsigned char*& out, unsigned& length) { out = raw.Get(k, length); });
}

class FileCache {
public:
    FileCache() : m_dir(Dir("filecache")) {
        m_cache.Init(CVString((m_dir + "/s.idx").c_str()), CVString((m_dir + "/s.dat").c_str()), 20480, kFileBytes);
    }
    ~FileCache() {
        m_cache.Uninit();
        std::filesystem::remove_all(m_dir);
    }
    CGridFileCache& operator*() { return m_cache; }

private:
    std::string m_dir;
    CGridFileCache m_cache;
};

void BM_FileSet_Ours(benchmark::State& state) {
    Store s("file", "file_set");
    const auto v = Value(1);
    int i = 0;
    for (auto _ : state) (*s).SetKey(Keys()[i++ % kKeys], v.data(), kValueBytes);
}

void BM_FileSet_Peer(benchmark::State& state) {
    FileCache c;
    const auto v = Value(1);
    int i = 0;
    for (auto _ : state) (*c).AddGridMemData(Keys()[i++ % kKeys], v.data(), kValueBytes);
}

void BM_FileGet_Ours(benchmark::State& state) {
    Store s("file", "file_get");
    FillAll([&](int i, const std::vector<unsigned char>& v) { (*s).SetKey(Keys()[i], v.data(), kValueBytes); });
    ReadLoop(state, [&](const CVString& k, unsigned char*& out, unsigned& length) { (*s).GetKey(k, out, length); });
}

void BM_FileGet_Peer(benchmark::State& state) {
    FileCache c;
    FillAll([&](int i, const std::vector<unsigned char>& v) { (*c).AddGridMemData(Keys()[i], v.data(), kValueBytes); });
    ReadLoop(state, [&](const CVString& k, unsigned char*& out, unsigned& length) {
        (*c).AskForGridMemData(k, out, length);
    });
}

}  // namespace

BENCHMARK(BM_SqliteSet_Ours);
BENCHMARK(BM_SqliteSet_Peer);
BENCHMARK(BM_SqliteGet_Ours);
BENCHMARK(BM_SqliteGet_Peer);
BENCHMARK(BM_FileSet_Ours);
BENCHMARK(BM_FileSet_Peer);
BENCHMARK(BM_FileGet_Ours);
BENCHMARK(BM_FileGet_Peer);
