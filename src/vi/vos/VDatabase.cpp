#include "vi/vos/VDatabase.h"

#include <sqlite3.h>

#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

// ---------------------------------------------------------------- CVDatabase

CVDatabase::CVDatabase() : m_pDb(nullptr) {}

CVDatabase::~CVDatabase() { Close(); }

int CVDatabase::Open(const CVString& path) {
    if (m_pDb != nullptr) return SQLITE_OK;
    sqlite3* db = nullptr;
    int rc = sqlite3_open16(static_cast<const unsigned short*>(path), &db);
    if (rc != SQLITE_OK) {
        // A failed open leaves the database closed, so a later Open retries.
        if (db != nullptr) sqlite3_close(db);
        return rc;
    }
    m_pDb = db;
    return rc;
}

int CVDatabase::Open(const CVString& path, int serialized) {
    if (m_pDb != nullptr) return SQLITE_OK;
    if (serialized != 0) sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    return Open(path);
}

int CVDatabase::Close() {
    if (m_pDb == nullptr) return kNotOpen;
    int rc = sqlite3_close(m_pDb);
    m_pDb = nullptr;
    return rc;
}

int CVDatabase::Exec(const char* sql) {
    if (m_pDb == nullptr) return kNotOpen;
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr);
}

int CVDatabase::TransactionBegin() { return Exec("begin transaction"); }
int CVDatabase::TransactionCommit() { return Exec("commit transaction"); }
int CVDatabase::TransactionRollback() { return Exec("rollback transaction"); }

bool CVDatabase::IsThreadSafe() { return sqlite3_threadsafe() != 0; }

int CVDatabase::CompileStatement(const CVString& sql, CVStatement& statement) {
    if (sql.GetLength() < 1) return 0;
    return statement.CompileSQL(*this, sql);
}

bool CVDatabase::IsTableExists(const CVString& name) {
    if (!IsValidName(name)) return false;
    CVStatement stmt;
    stmt.CompileSQL(*this, CVString("select [sql] from sqlite_master where [type] = 'table' and name = ?"));
    // An empty name still binds as text ("" is a valid table name), never NULL.
    if (stmt.Bind(1, name.IsEmpty() ? CVString("") : name) != SQLITE_OK) return false;
    CVResultSet rs;
    stmt.ExecQuery(rs);
    return rs.GetRowCount() > 0;
}

bool CVDatabase::IsColExists(const CVString& table, const CVString& column) {
    if (!IsValidName(table) || !IsValidName(column)) return false;
    CVStatement stmt;
    stmt.CompileSQL(*this, CVString("PRAGMA table_info(") + QuoteIdentifier(table) + CVString(")"));
    CVResultSet rs;
    stmt.ExecQuery(rs);
    if (rs.GetRowCount() <= 0) return false;
    while (rs.Next()) {
        CVString name;
        rs.GetStringValue(1, name);
        if (name.Compare(column) == 0) {
            rs.Close();
            return true;
        }
    }
    return false;
}

namespace {

// Well-formed UTF-16 without NUL, U+FFFE or U+FFFF: SQLite reads any other
// text changed (a lone surrogate can swallow the next character).
bool IsCleanText(const unsigned short* p, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned short c = p[i];
        if (c == 0 || c == 0xFFFE || c == 0xFFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CVDatabase::IsValidName(const CVString& name) { return IsCleanText(name, name.GetLength()); }

// A refused name keeps its bad units, so CompileSQL refuses every text made from it.
CVString CVDatabase::QuoteIdentifier(const CVString& name) {
    CVString quoted("\"");
    const unsigned short* p = name;
    for (int i = 0; i < name.GetLength(); ++i) {
        if (p[i] == '"') quoted += static_cast<unsigned short>('"');
        quoted += p[i];
    }
    quoted += static_cast<unsigned short>('"');
    return quoted;
}

// --------------------------------------------------------------- CVStatement

CVStatement::CVStatement() : m_pStmt(nullptr), m_bRowPending(false) {}

void CVStatement::DropPendingRow() {
    if (!m_bRowPending) return;
    m_bRowPending = false;
    sqlite3_reset(m_pStmt);
}

CVStatement::~CVStatement() { Close(); }

int CVStatement::CompileSQL(const CVDatabase& database, const CVString& sql) {
    // A handle held before would leak: finalise it first.
    Close();
    if (database.GetHandle() == nullptr) return CVDatabase::kNotOpen;
    const unsigned short* text = sql;
    if (!IsCleanText(text, sql.GetLength())) return CVDatabase::kBadText;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare16_v2(database.GetHandle(), text, sql.GetLength() * 2, &stmt, nullptr);
    m_pStmt = stmt;
    return rc;
}

int CVStatement::BindNull(int index) {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    DropPendingRow();
    return sqlite3_bind_null(m_pStmt, index);
}

int CVStatement::Bind(int index, const CVString& text) {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    DropPendingRow();
    const unsigned short* buf = const_cast<CVString&>(text).GetBuffer(0);
    if (buf == nullptr) return BindNull(index);
    // Plain text (no NUL, no surrogate, no U+FFFE/U+FFFF, no leading
    // U+FEFF) reads back unchanged from UTF-16: bound as it is.
    const int units = text.GetLength();
    bool plain = units > 0 && buf[0] != 0xFEFF;
    for (int i = 0; plain && i < units; ++i) {
        const unsigned short c = buf[i];
        plain = c != 0 && (c < 0xD800 || c > 0xDFFF) && c < 0xFFFE;
    }
    if (plain) return sqlite3_bind_text16(m_pStmt, index, buf, units * 2, SQLITE_TRANSIENT);
    // Else as UTF-8: SQLite drops a leading U+FEFF from UTF-16 text.
    int need = CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    char small[256];
    char* utf8 =
        need < static_cast<int>(sizeof(small)) ? small : static_cast<char*>(VALLOC(static_cast<size_t>(need) + 1));
    if (utf8 == nullptr) return SQLITE_NOMEM;
    int len = static_cast<int>(strnlen(utf8, static_cast<size_t>(CVCMMap::UnicodeToUtf8(text, utf8, need + 1))));
    int rc = sqlite3_bind_text(m_pStmt, index, utf8, len, SQLITE_TRANSIENT);
    if (utf8 != small) CVMem::Deallocate(utf8);
    return rc;
}

int CVStatement::Bind(int index, int value) {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    DropPendingRow();
    return sqlite3_bind_int(m_pStmt, index, value);
}

int CVStatement::Bind(int index, double value) {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    DropPendingRow();
    return sqlite3_bind_double(m_pStmt, index, value);
}

int CVStatement::Bind(int index, const void* data, int size) {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    DropPendingRow();
    if (data == nullptr) return BindNull(index);
    if (size < 0) return SQLITE_MISUSE;
    return sqlite3_bind_blob(m_pStmt, index, data, size, SQLITE_TRANSIENT);
}

bool CVStatement::ExecUpdate() {
    if (m_pStmt == nullptr) return false;
    DropPendingRow();
    if (sqlite3_step(m_pStmt) != SQLITE_DONE) return false;
    sqlite3_reset(m_pStmt);
    return true;
}

void CVStatement::ExecQuery(CVResultSet& resultSet) {
    if (m_pStmt == nullptr) return;
    DropPendingRow();
    if (sqlite3_step(m_pStmt) == SQLITE_ROW) {
        // The row stays: the first Next hands it out instead of a second run.
        m_bRowPending = true;
        resultSet.m_pStatement = this;
    } else {
        // Leave the statement ready to run again.
        sqlite3_reset(m_pStmt);
    }
}

int CVStatement::Close() {
    if (m_pStmt == nullptr) return CVDatabase::kNotCompiled;
    int rc = sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
    m_bRowPending = false;
    return rc;
}

// --------------------------------------------------------------- CVResultSet

CVResultSet::CVResultSet() : m_pStatement(nullptr) {}

CVResultSet::~CVResultSet() { Close(); }

static sqlite3_stmt* Handle(const CVStatement* s) { return s != nullptr ? s->GetHandle() : nullptr; }

sqlite3_stmt* CVResultSet::RowHandle() const {
    return m_pStatement != nullptr && !m_pStatement->m_bRowPending ? m_pStatement->GetHandle() : nullptr;
}

bool CVResultSet::Next() const {
    sqlite3_stmt* h = Handle(m_pStatement);
    if (h == nullptr) return false;
    if (m_pStatement->m_bRowPending) {
        m_pStatement->m_bRowPending = false;
        return true;
    }
    int rc = sqlite3_step(h);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) sqlite3_reset(h);
    return false;
}

int CVResultSet::GetRowCount() const {
    sqlite3_stmt* h = Handle(m_pStatement);
    if (h == nullptr) return 0;
    int count = 0;
    while (Next()) ++count;
    sqlite3_reset(h);
    return count;
}

int CVResultSet::GetColumnCount() const {
    sqlite3_stmt* h = Handle(m_pStatement);
    return h != nullptr ? sqlite3_column_count(h) : 0;
}

int CVResultSet::GetIntValue(int column) const {
    sqlite3_stmt* h = RowHandle();
    return h != nullptr ? sqlite3_column_int(h, column) : 0;
}

double CVResultSet::GetDoubleValue(int column) const {
    sqlite3_stmt* h = RowHandle();
    return h != nullptr ? sqlite3_column_double(h, column) : 0.0;
}

void CVResultSet::GetStringValue(int column, CVString& out) const {
    if (Handle(m_pStatement) == nullptr) return;
    sqlite3_stmt* h = RowHandle();
    if (h == nullptr) {  // before the first row: a NULL value
        out = CVString();
        return;
    }
    const void* text = sqlite3_column_text16(h, column);
    int bytes = sqlite3_column_bytes16(h, column);
    if (text == nullptr || bytes <= 0) {
        out = CVString();
        return;
    }
    // Straight into out's buffer (kept when large enough): no temporary.
    const int units = bytes / 2;
    unsigned short* buf = out.GetBufferSetLength(units);
    if (buf == nullptr) {
        out = CVString();
        return;
    }
    std::memcpy(buf, text, static_cast<size_t>(units) * sizeof(unsigned short));
}

void CVResultSet::GetBlobValue(int column, void* buffer, int& size) const {
    if (Handle(m_pStatement) == nullptr) return;
    sqlite3_stmt* h = RowHandle();
    if (h == nullptr) {  // before the first row: no bytes
        size = 0;
        return;
    }
    const void* blob = sqlite3_column_blob(h, column);
    int n = sqlite3_column_bytes(h, column);
    if (buffer == nullptr || n > size) {
        size = n;
        return;
    }
    if (n > 0 && blob != nullptr) std::memcpy(buffer, blob, static_cast<size_t>(n));
    size = n;
}

int CVResultSet::Close() {
    sqlite3_stmt* h = Handle(m_pStatement);
    if (m_pStatement == nullptr) return 0;
    m_pStatement->m_bRowPending = false;
    m_pStatement = nullptr;
    return h != nullptr ? sqlite3_reset(h) : 0;
}

}  // namespace _tavmo_vi
