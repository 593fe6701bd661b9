#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "temp_dir.h"
#include "vi/vos/VDatabase.h"

using namespace _tavmo_vi;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "test.db";
        ASSERT_EQ(0, db_.Open(CVString(path_.c_str())));
    }

    bool Exec(const char* sql) {
        CVStatement stmt;
        if (db_.CompileStatement(CVString(sql), stmt) != 0) return false;
        return stmt.ExecUpdate();
    }

    TempDir dir_;
    std::string path_;
    CVDatabase db_;
};

TEST_F(DatabaseTest, ThreeRowQueryCountsThreeAndNextRestartsAfterTheEnd) {
    ASSERT_TRUE(Exec("create table t (n integer, s text)"));
    CVStatement insert;
    ASSERT_EQ(0, db_.CompileStatement(CVString("insert into t values (?, ?)"), insert));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(0, insert.Bind(1, i * 10));
        ASSERT_EQ(0, insert.Bind(2, CVString("row")));
        ASSERT_TRUE(insert.ExecUpdate());  // reset after each run, values stay bound
    }
    insert.Close();

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select n, s from t order by n"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    EXPECT_EQ(3, rs.GetRowCount());
    EXPECT_EQ(2, rs.GetColumnCount());
    int sum = 0;
    int trues = 0;
    while (rs.Next()) {
        ++trues;
        sum += rs.GetIntValue(0);
    }
    EXPECT_EQ(3, trues);
    EXPECT_EQ(60, sum);
    // The end rewound the statement: the rows start again.
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(10, rs.GetIntValue(0));
    EXPECT_EQ(2, rs.GetRowCount());  // counts from the cursor on, then rewinds
    EXPECT_EQ(3, rs.GetRowCount());
}

// Counts its calls: how many times a query really ran over its rows.
void CountCalls(sqlite3_context* ctx, int, sqlite3_value** args) {
    ++*static_cast<int*>(sqlite3_user_data(ctx));
    sqlite3_result_value(ctx, args[0]);
}

TEST_F(DatabaseTest, QueryRunsOnceAndStandsBeforeItsFirstRow) {
    int calls = 0;
    ASSERT_EQ(SQLITE_OK, sqlite3_create_function(db_.GetHandle(), "counted", 1, SQLITE_UTF8, &calls, CountCalls,
                                                 nullptr, nullptr));
    ASSERT_TRUE(Exec("create table t (n integer, s text, b blob)"));
    ASSERT_TRUE(Exec("insert into t values (10, 'ten', x'0102'), (20, 'twenty', x'03')"));
    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select counted(n), s, b from t where n >= ?"), query));

    // A point read: one pass over the matching row.
    ASSERT_EQ(0, query.Bind(1, 20));
    {
        CVResultSet rs;
        query.ExecQuery(rs);
        ASSERT_TRUE(rs.Next());
        EXPECT_EQ(20, rs.GetIntValue(0));
        EXPECT_FALSE(rs.Next());
    }
    EXPECT_EQ(1, calls);

    // Before the first Next the values are those of a rewound statement.
    calls = 0;
    ASSERT_EQ(0, query.Bind(1, 0));
    CVResultSet rs;
    query.ExecQuery(rs);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(0, rs.GetIntValue(0));
    EXPECT_EQ(0.0, rs.GetDoubleValue(0));
    CVString text("unchanged");
    rs.GetStringValue(1, text);
    EXPECT_TRUE(text.IsEmpty());
    int size = 99;
    rs.GetBlobValue(2, nullptr, size);
    EXPECT_EQ(0, size);

    // The count, then a loop that reads every row from the first.
    EXPECT_EQ(2, rs.GetRowCount());
    int sum = 0, rows = 0;
    while (rs.Next()) {
        sum += rs.GetIntValue(0);
        ++rows;
    }
    EXPECT_EQ(2, rows);
    EXPECT_EQ(30, sum);

    // Binding again after a query left unread rewinds it: the new value counts.
    query.ExecQuery(rs);
    ASSERT_EQ(0, query.Bind(1, 15));
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(20, rs.GetIntValue(0));
    rs.GetStringValue(1, text);
    EXPECT_TRUE(text == "twenty");
    EXPECT_FALSE(rs.Next());

    // Closing a result set that never moved rewinds the statement, so the
    // database can be closed cleanly afterwards.
    query.ExecQuery(rs);
    EXPECT_EQ(0, rs.Close());
    EXPECT_FALSE(sqlite3_stmt_busy(query.GetHandle()));
}

TEST_F(DatabaseTest, QueryWithoutRowsOrEmptySqlLeavesEverythingDetached) {
    ASSERT_TRUE(Exec("create table t (n integer)"));
    CVStatement empty;
    EXPECT_EQ(0, db_.CompileStatement(CVString(""), empty));
    EXPECT_EQ(nullptr, empty.GetHandle());
    EXPECT_FALSE(empty.ExecUpdate());

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select n from t"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    EXPECT_EQ(0, rs.GetRowCount());
    EXPECT_FALSE(rs.Next());
    EXPECT_EQ(0, rs.GetIntValue(0));
    EXPECT_EQ(0.0, rs.GetDoubleValue(0));
    CVString out("unchanged");
    rs.GetStringValue(0, out);
    EXPECT_TRUE(out == "unchanged");
    EXPECT_EQ(0, rs.Close());

    CVStatement bad;
    EXPECT_NE(0, db_.CompileStatement(CVString("selec nonsense"), bad));
    EXPECT_EQ(nullptr, bad.GetHandle());
    EXPECT_FALSE(bad.ExecUpdate());
}

TEST_F(DatabaseTest, CjkTextRoundTripsThroughABoundParameterAndTheCliReadsIt) {
    ASSERT_TRUE(Exec("create table t (s text, d real)"));
    const CVString text(u"北京市 海淀区 \U0001F600 end");
    CVStatement insert;
    ASSERT_EQ(0, db_.CompileStatement(CVString("insert into t values (?, ?)"), insert));
    ASSERT_EQ(0, insert.Bind(1, text));
    ASSERT_EQ(0, insert.Bind(2, 2.5));
    ASSERT_TRUE(insert.ExecUpdate());
    insert.Close();

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select s, d from t"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    ASSERT_TRUE(rs.Next());
    CVString back;
    rs.GetStringValue(0, back);
    EXPECT_EQ(0, back.Compare(text));
    EXPECT_DOUBLE_EQ(2.5, rs.GetDoubleValue(1));
    rs.Close();
    query.Close();
    ASSERT_EQ(0, db_.Close());

    int status = 0;
    std::string out = RunCommand("sqlite3 '" + path_ + "' 'select s, d from t'", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("北京市 海淀区 \xF0\x9F\x98\x80 end|2.5\n", out);
}

TEST_F(DatabaseTest, TableNameWithQuoteAndSemicolonIsOnePlainName) {
    ASSERT_TRUE(Exec("create table keep (n integer)"));
    const CVString name("x\"; drop table keep; --'");
    const CVString column("c'ol\"");
    CVStatement create;
    ASSERT_EQ(0, db_.CompileStatement(CVString("create table ") + CVDatabase::QuoteIdentifier(name) + CVString(" (") +
                                          CVDatabase::QuoteIdentifier(column) + CVString(" text)"),
                                      create));
    ASSERT_TRUE(create.ExecUpdate());
    create.Close();

    CVStatement insert;
    ASSERT_EQ(0, db_.CompileStatement(CVString("insert into ") + CVDatabase::QuoteIdentifier(name) +
                                          CVString(" values (?)"),
                                      insert));
    ASSERT_EQ(0, insert.Bind(1, CVString("v'); drop table keep; --")));
    ASSERT_TRUE(insert.ExecUpdate());
    insert.Close();

    EXPECT_TRUE(db_.IsTableExists(name));
    EXPECT_TRUE(db_.IsTableExists(CVString("keep")));
    EXPECT_FALSE(db_.IsTableExists(CVString("x")));
    EXPECT_TRUE(db_.IsColExists(name, column));
    EXPECT_FALSE(db_.IsColExists(name, CVString("C'OL\"")));  // case-sensitive

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select * from ") + CVDatabase::QuoteIdentifier(name), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    EXPECT_EQ(1, rs.GetRowCount());
    ASSERT_TRUE(rs.Next());
    CVString v;
    rs.GetStringValue(0, v);
    EXPECT_TRUE(v == "v'); drop table keep; --");
}

// Names SQLite would read changed: a lone surrogate swallows the closing quote
// (the rest of the text becomes SQL), U+FFFE/U+FFFF/NUL are stored altered.
TEST_F(DatabaseTest, NamesSqliteWouldReadChangedAreRefusedAndNothingElseChanges) {
    ASSERT_TRUE(Exec("create table keep (n integer)"));
    ASSERT_TRUE(Exec("insert into keep values (7)"));
    const unsigned short kBad[][3] = {{'x', 0xD800, 0}, {'x', 0xDC00, 'y'}, {0xDBFF, 'a', 0},
                                      {'x', 0xFFFE, 0}, {'x', 0xFFFF, 0},   {'x', 0, 'y'}};
    const CVString column("(a)--");
    for (const auto& units : kBad) {
        const CVString name(units, 3);
        EXPECT_FALSE(CVDatabase::IsValidName(name)) << units[1];
        CVStatement create;
        EXPECT_EQ(CVDatabase::kBadText,
                  db_.CompileStatement(CVString("create table ") + CVDatabase::QuoteIdentifier(name) + CVString(" (") +
                                           CVDatabase::QuoteIdentifier(column) + CVString(" text)"),
                                       create))
            << units[1];
        EXPECT_EQ(nullptr, create.GetHandle());
        EXPECT_FALSE(create.ExecUpdate());
        EXPECT_FALSE(db_.IsTableExists(name));
        EXPECT_FALSE(db_.IsColExists(name, column));
        EXPECT_FALSE(db_.IsColExists(CVString("keep"), name));
    }

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select group_concat(name) from sqlite_master"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    ASSERT_TRUE(rs.Next());
    CVString tables;
    rs.GetStringValue(0, tables);
    EXPECT_TRUE(tables == "keep");
    rs.Close();
    ASSERT_EQ(0, db_.CompileStatement(CVString("select n from keep"), query));
    query.ExecQuery(rs);
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(7, rs.GetIntValue(0));

    const char16_t* good[] = {u"plain", u"\U0001F600 pair", u"北京 \"q\" 'x'", u"\uFFFD\uFEFF"};
    for (const char16_t* g : good) EXPECT_TRUE(CVDatabase::IsValidName(CVString(g)));
}

TEST_F(DatabaseTest, TableWithTheEmptyNameIsFoundByIt) {
    ASSERT_TRUE(Exec("create table \"\" (n integer)"));
    EXPECT_TRUE(db_.IsTableExists(CVString()));
    EXPECT_TRUE(db_.IsColExists(CVString(), CVString("n")));
}

TEST_F(DatabaseTest, BoundTextKeepsALeadingByteOrderMarkAndTheUnitAfterALoneSurrogate) {
    ASSERT_TRUE(Exec("create table t (s text)"));
    const unsigned short kMarked[] = {0xFEFF, 'a', 'b'};
    const unsigned short kLone[] = {'a', 0xD800, 'b'};
    const unsigned short kLoneRead[] = {'a', 0xFFFD, 'b'};
    const struct {
        CVString in, out;
    } cases[] = {{CVString(kMarked, 3), CVString(kMarked, 3)}, {CVString(kLone, 3), CVString(kLoneRead, 3)}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Exec("delete from t"));
        CVStatement insert;
        ASSERT_EQ(0, db_.CompileStatement(CVString("insert into t values (?)"), insert));
        ASSERT_EQ(0, insert.Bind(1, c.in));
        ASSERT_TRUE(insert.ExecUpdate());
        CVStatement query;
        ASSERT_EQ(0, db_.CompileStatement(CVString("select s from t"), query));
        CVResultSet rs;
        query.ExecQuery(rs);
        ASSERT_TRUE(rs.Next());
        CVString back;
        rs.GetStringValue(0, back);
        EXPECT_EQ(0, back.Compare(c.out)) << c.in[1];
    }
    ASSERT_TRUE(Exec("drop table t"));

    const CVString marked(kMarked, 3);
    CVStatement create;
    ASSERT_EQ(0, db_.CompileStatement(CVString("create table ") + CVDatabase::QuoteIdentifier(marked) +
                                          CVString(" (n integer)"),
                                      create));
    ASSERT_TRUE(create.ExecUpdate());
    EXPECT_TRUE(db_.IsTableExists(marked));
    EXPECT_FALSE(db_.IsTableExists(CVString("ab")));
}

TEST_F(DatabaseTest, ColumnProbeIsCaseSensitive) {
    ASSERT_TRUE(Exec("create table t (Name text, age integer)"));
    EXPECT_TRUE(db_.IsColExists(CVString("t"), CVString("Name")));
    EXPECT_TRUE(db_.IsColExists(CVString("t"), CVString("age")));
    EXPECT_FALSE(db_.IsColExists(CVString("t"), CVString("name")));
    EXPECT_FALSE(db_.IsColExists(CVString("missing"), CVString("age")));
}

TEST_F(DatabaseTest, BlobReadReportsSizeAndCopiesOnlyWhenItFits) {
    ASSERT_TRUE(Exec("create table t (b blob)"));
    const unsigned char blob[5] = {1, 0, 2, 0, 3};
    CVStatement insert;
    ASSERT_EQ(0, db_.CompileStatement(CVString("insert into t values (?)"), insert));
    ASSERT_EQ(0, insert.Bind(1, blob, 5));
    ASSERT_TRUE(insert.ExecUpdate());
    insert.Close();

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select b from t"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    ASSERT_TRUE(rs.Next());

    int size = 0;
    rs.GetBlobValue(0, nullptr, size);
    EXPECT_EQ(5, size);

    unsigned char buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    size = 4;  // one byte short
    rs.GetBlobValue(0, buf, size);
    EXPECT_EQ(5, size);
    EXPECT_EQ(9, buf[0]);

    size = 8;
    rs.GetBlobValue(0, buf, size);
    EXPECT_EQ(5, size);
    EXPECT_EQ(0, memcmp(buf, blob, 5));
    EXPECT_EQ(9, buf[5]);
}

TEST_F(DatabaseTest, StringWithoutBufferAndNullDataBindSqlNull) {
    ASSERT_TRUE(Exec("create table t (s text, b blob)"));
    CVStatement insert;
    ASSERT_EQ(0, db_.CompileStatement(CVString("insert into t values (?, ?)"), insert));
    CVString none;
    ASSERT_EQ(0, insert.Bind(1, none));
    ASSERT_EQ(0, insert.Bind(2, nullptr, 3));
    ASSERT_TRUE(insert.ExecUpdate());
    insert.Close();

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select s is null, b is null from t"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(1, rs.GetIntValue(0));
    EXPECT_EQ(1, rs.GetIntValue(1));
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(Exec("create table t (n integer)"));
    ASSERT_EQ(0, db_.TransactionBegin());
    ASSERT_TRUE(Exec("insert into t values (1)"));
    ASSERT_EQ(0, db_.TransactionCommit());
    ASSERT_EQ(0, db_.TransactionBegin());
    ASSERT_TRUE(Exec("insert into t values (2)"));
    ASSERT_EQ(0, db_.TransactionRollback());

    CVStatement query;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select n from t"), query));
    CVResultSet rs;
    query.ExecQuery(rs);
    EXPECT_EQ(1, rs.GetRowCount());
}

TEST_F(DatabaseTest, SecondOpenKeepsTheFirstConnection) {
    ASSERT_TRUE(Exec("create table first_db (n integer)"));
    EXPECT_EQ(0, db_.Open(CVString((dir_ / "other.db").c_str())));
    EXPECT_TRUE(db_.IsTableExists(CVString("first_db")));
}

TEST_F(DatabaseTest, RecompilingAStatementFinalisesTheOldOne) {
    CVStatement stmt;
    ASSERT_EQ(0, db_.CompileStatement(CVString("select 1"), stmt));
    ASSERT_EQ(0, db_.CompileStatement(CVString("select 2"), stmt));
    EXPECT_EQ(stmt.GetHandle(), sqlite3_next_stmt(db_.GetHandle(), nullptr));
    EXPECT_EQ(nullptr, sqlite3_next_stmt(db_.GetHandle(), stmt.GetHandle()));
    EXPECT_EQ(0, stmt.Close());
    EXPECT_EQ(0, db_.Close());  // nothing left unfinalised
}

TEST(Database, CloseCodesAndFailedOpenLeavesItClosed) {
    TempDir dir;
    CVDatabase db;
    EXPECT_EQ(CVDatabase::kNotOpen, db.Close());
    CVStatement stmt;
    EXPECT_EQ(CVDatabase::kNotCompiled, stmt.Close());
    EXPECT_EQ(CVDatabase::kNotOpen, db.CompileStatement(CVString("select 1"), stmt));

    EXPECT_NE(0, db.Open(CVString((dir / "missing/dir/x.db").c_str())));
    EXPECT_EQ(nullptr, db.GetHandle());
    // A later open is a real open, not a no-op on a broken handle.
    ASSERT_EQ(0, db.Open(CVString((dir / "x.db").c_str()), 1));
    EXPECT_EQ(0, db.CompileStatement(CVString("create table t (n integer)"), stmt));
    EXPECT_TRUE(stmt.ExecUpdate());
    EXPECT_EQ(0, stmt.Close());
    EXPECT_EQ(CVDatabase::kNotCompiled, stmt.Close());
    EXPECT_EQ(0, db.Close());
    EXPECT_EQ(CVDatabase::kNotOpen, db.Close());
}

}  // namespace
