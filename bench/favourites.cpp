// The favourites store.
// - Add: 1,000 Adds into a fresh database, each committed before it answers,
//   beside a bare sqlite3 loop of INSERT + COMMIT on the same table. Budget:
//   at least 0.8x the peer's speed (at most 1.25x its time).
// - Relations: GetRelations("p", 20) over 10,000 keys beside SELECT key ...
//   GLOB 'p*' ORDER BY rowid DESC LIMIT 20. Budget: at most 3x the peer.
// - Migrate: moving a 10,000-row table of the old layout. Budget: under 1 s.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/base/datastorage/VDataStorage.h"
#include "app/map/favrite/VFavDBAdapter.h"
#include "app/map/favrite/VFavrite.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_framework::CVDBAdapter;
using _tavmo_framework::CVFavrite;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

const char kValue[] = "{\"Fav_Sync\":{\"nid\":1,\"uspoiname\":\"a place\"},\"Fav_Type\":1}";

std::string Dir(const char* name) {
    std::string d = "/tmp/vi_bench_fav_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// A component on its own SQLite store, loaded on dir/fav.sdb.
CVFavrite* Loaded(const std::string& dir) {
    auto* store = _tavmo_vi::VNew<CVDataStorage>(1, __FILE__, __LINE__);
    store->Instance(CVString("sqlite"));
    store->AddRef();
    auto* fav = _tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__, store);
    fav->AddRef();
    fav->Load(CVString((dir + "/").c_str()), CVString("fav"), CVString("fifo"), 0, 2000, 1);
    return fav;
}

// rows rows of key "p<i>" (or "q<i>" for odd i) into table fav of path.
void Fill(const std::string& path, int rows, bool oldLayout) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 oldLayout ? "CREATE TABLE fav (key varchar(64), value blob); begin"
                           : "CREATE TABLE fav ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob ); "
                             "CREATE INDEX fav_idx_key ON fav( key ); begin",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO fav (key, value) VALUES (?, ?)", -1, &st, nullptr);
    const CVString value(kValue);
    for (int i = 0; i < rows; ++i) {
        const std::string key = (i % 2 ? "q" : "p") + std::to_string(i);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 2, value.GetCStr(), value.GetLength() * 2, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void Add_Ours(benchmark::State& state) {
    const CVBundle proto = [] {
        CVBundle b;
        b.InitWithString(CVString(kValue));
        return b;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = Dir("add");
        CVFavrite* fav = Loaded(dir);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            CVString key(("p" + std::to_string(i)).c_str());
            CVBundle v = proto;
            fav->Add(key, v);
        }
        state.PauseTiming();
        fav->Release();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(Add_Ours)->Unit(benchmark::kMillisecond);

void Add_Peer(benchmark::State& state) {
    const CVString value(kValue);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = Dir("addpeer");
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/fav.sdb").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA auto_vacuum = 1; CREATE TABLE fav ( id INTEGER PRIMARY KEY AUTOINCREMENT,key "
                     "varchar(64), value blob ); CREATE INDEX fav_idx_key ON fav( key ); begin",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO fav (key, value) VALUES (?, ?)", -1, &st, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            const std::string key = "p" + std::to_string(i);
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, 2, value.GetCStr(), value.GetLength() * 2, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
            sqlite3_exec(db, "commit; begin", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(Add_Peer)->Unit(benchmark::kMillisecond);

void Relations_Ours(benchmark::State& state) {
    const std::string dir = Dir("rel");
    Fill(dir + "/fav.sdb", 10000, false);
    CVFavrite* fav = Loaded(dir);
    CVString prefix("p");
    CVArray<CVString> keys;
    for (auto _ : state) benchmark::DoNotOptimize(fav->GetRelations(prefix, keys, 20));
    fav->Release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(Relations_Ours)->Unit(benchmark::kMicrosecond);

void Relations_Peer(benchmark::State& state) {
    const std::string dir = Dir("relpeer");
    Fill(dir + "/fav.sdb", 10000, false);
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/fav.sdb").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM fav WHERE key GLOB 'p*' ORDER BY rowid DESC LIMIT 20", -1, &st, nullptr);
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) n += sqlite3_column_bytes(st, 0) > 0;
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
}
BENCHMARK(Relations_Peer)->Unit(benchmark::kMicrosecond);

void Migrate(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = Dir("mig");
        Fill(dir + "/fav.sdb", 10000, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CVDBAdapter::Migrate(CVString((dir + "/").c_str()), CVString("fav")));
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(Migrate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
