// SQL names through the database wrapper. Input: UTF-16LE units, the table
// name; the column name is the same units reversed. A name the wrapper
// refuses never compiles; a table made under any accepted name is found by
// that exact name, holds what was put in and drops by it; and the sentinel
// table and its row are untouched whatever the names were.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/vos/VDatabase.h"

using namespace _tavmo_vi;

namespace {

bool Run(CVDatabase& db, const CVString& sql) {
    CVStatement stmt;
    return db.CompileStatement(sql, stmt) == 0 && stmt.ExecUpdate();
}

int QueryInt(CVDatabase& db, const CVString& sql) {
    CVStatement stmt;
    FUZZ_CHECK(db.CompileStatement(sql, stmt) == 0);
    CVResultSet rs;
    stmt.ExecQuery(rs);
    FUZZ_CHECK(rs.Next());
    return rs.GetIntValue(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    std::vector<unsigned short> units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<unsigned short>(data[i] | (data[i + 1] << 8)));
    const CVString name(units.data(), static_cast<int>(units.size()));
    std::reverse(units.begin(), units.end());
    const CVString column(units.data(), static_cast<int>(units.size()));

    CVDatabase db;
    FUZZ_CHECK(db.Open(CVString(":memory:")) == 0);
    FUZZ_CHECK(Run(db, CVString("create table keep (n integer)")));
    FUZZ_CHECK(Run(db, CVString("insert into keep values (7)")));

    const bool valid = CVDatabase::IsValidName(name) && CVDatabase::IsValidName(column);
    const CVString table = CVDatabase::QuoteIdentifier(name);
    CVStatement create;
    int rc = db.CompileStatement(
        CVString("create table ") + table + CVString(" (") + CVDatabase::QuoteIdentifier(column) + CVString(" text)"),
        create);
    if (!valid) {
        FUZZ_CHECK(rc == CVDatabase::kBadText && create.GetHandle() == nullptr);
        FUZZ_CHECK(!db.IsTableExists(name));
    } else if (rc == 0 && create.ExecUpdate()) {
        create.Close();
        FUZZ_CHECK(db.IsTableExists(name));
        FUZZ_CHECK(db.IsColExists(name, column));
        CVStatement insert;
        FUZZ_CHECK(db.CompileStatement(CVString("insert into ") + table + CVString(" values (?)"), insert) == 0);
        FUZZ_CHECK(insert.Bind(1, name) == 0 && insert.ExecUpdate());
        insert.Close();
        FUZZ_CHECK(QueryInt(db, CVString("select count(*) from ") + table) == 1);
        FUZZ_CHECK(Run(db, CVString("drop table ") + table));
        FUZZ_CHECK(!db.IsTableExists(name));
    }
    FUZZ_CHECK(QueryInt(db, CVString("select count(*) from sqlite_master")) == 1);
    FUZZ_CHECK(QueryInt(db, CVString("select count(*) from keep")) == 1);
    FUZZ_CHECK(QueryInt(db, CVString("select n from keep")) == 7);
    return 0;
}
