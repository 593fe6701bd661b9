// SQLite through CVDatabase / CVStatement / CVResultSet against raw prepared
// statements on the same connection (UTF-16 file, as sqlite3_open16 makes it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vi/vos/VDatabase.h"

using namespace _tavmo_vi;

namespace {

const int kRows = 10000;

// A fresh database file with kRows rows, removed when the benchmark ends.
class Fixture {
public:
    explicit Fixture(const char* name) {
        m_path = "/tmp/vi_bench_" + std::to_string(getpid()) + "_" + name + ".db";
        std::remove(m_path.c_str());
        m_db.Open(CVString(m_path.c_str()));
        Exec("create table t (id integer primary key, name text, value real)");
        Exec("begin");
        sqlite3_stmt* ins = Prepare("insert into t values (?, ?, ?)");
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(ins, 1, i);
            std::string name = "road segment " + std::to_string(i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 3, i * 0.25);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        Exec("commit");
    }
    ~Fixture() {
        m_db.Close();
        std::remove(m_path.c_str());
    }
    void Exec(const char* sql) { sqlite3_exec(m_db.GetHandle(), sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db.GetHandle(), sql, -1, &st, nullptr);
        return st;
    }
    CVDatabase& Db() { return m_db; }

private:
    std::string m_path;
    CVDatabase m_db;
};

const char kSelect[] = "select value, name from t where id = ?";

// One row by key; arg 0: autocommit, 1: inside a transaction.
void BM_SqlitePointSelect_Ours(benchmark::State& state) {
    Fixture f("select_ours");
    if (state.range(0)) f.Db().TransactionBegin();
    CVStatement st;
    f.Db().CompileStatement(CVString(kSelect), st);
    int id = 0;
    double sum = 0;
    for (auto _ : state) {
        st.Bind(1, id);
        CVResultSet rs;
        st.ExecQuery(rs);
        if (rs.Next()) {
            sum += rs.GetDoubleValue(0);
            CVString name;
            rs.GetStringValue(1, name);
            benchmark::DoNotOptimize(name.GetLength());
        }
        rs.Close();
        id = (id + 7919) % kRows;
    }
    benchmark::DoNotOptimize(sum);
    if (state.range(0)) f.Db().TransactionCommit();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_SqlitePointSelect_Peer(benchmark::State& state) {
    Fixture f("select_peer");
    if (state.range(0)) f.Exec("begin");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare16_v2(f.Db().GetHandle(), static_cast<const unsigned short*>(CVString(kSelect)), -1, &st, nullptr);
    int id = 0;
    double sum = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_double(st, 0);
            const void* text = sqlite3_column_text16(st, 1);
            int bytes = sqlite3_column_bytes16(st, 1);
            std::u16string name(static_cast<const char16_t*>(text), static_cast<size_t>(bytes / 2));
            benchmark::DoNotOptimize(name.size());
        }
        sqlite3_reset(st);
        id = (id + 7919) % kRows;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    if (state.range(0)) f.Exec("commit");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SqlitePointSelect_Ours)->Arg(0)->Arg(1);
BENCHMARK(BM_SqlitePointSelect_Peer)->Arg(0)->Arg(1);

const char kInsert[] = "insert into t (name, value) values (?, ?)";
const int kBatch = 1000;

// kBatch inserts with a text and a number in one transaction.
void BM_SqliteInsertBatch_Ours(benchmark::State& state) {
    Fixture f("insert_ours");
    CVStatement st;
    f.Db().CompileStatement(CVString(kInsert), st);
    CVString name("pedestrian bridge over the river");
    for (auto _ : state) {
        f.Db().TransactionBegin();
        for (int i = 0; i < kBatch; ++i) {
            st.Bind(1, name);
            st.Bind(2, i * 0.5);
            st.ExecUpdate();
        }
        f.Db().TransactionCommit();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
void BM_SqliteInsertBatch_Peer(benchmark::State& state) {
    Fixture f("insert_peer");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare16_v2(f.Db().GetHandle(), static_cast<const unsigned short*>(CVString(kInsert)), -1, &st, nullptr);
    CVString name("pedestrian bridge over the river");
    for (auto _ : state) {
        f.Exec("begin transaction");
        for (int i = 0; i < kBatch; ++i) {
            sqlite3_bind_text16(st, 1, static_cast<const unsigned short*>(name), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, i * 0.5);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        f.Exec("commit transaction");
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_SqliteInsertBatch_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertBatch_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
