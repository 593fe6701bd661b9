// Thin object layer over SQLite's UTF-16 interface: one connection
// (CVDatabase), one compiled statement (CVStatement) and a cursor over its rows
// (CVResultSet). Results are SQLite's codes, plus kNotOpen, kNotCompiled and
// kBadText.
// No locking, no caching, no logging.
//
// Values always travel as bound parameters. A table or column name that has to
// appear in SQL text goes through QuoteIdentifier, never spliced raw.
//
// Threads: one thread at a time per object (a connection and its statements).
#pragma once

#include "vi/vos/VString.h"

struct sqlite3;
struct sqlite3_stmt;

namespace _tavmo_vi {

class CVStatement;

class CVDatabase {
public:
    // kBadText: a statement holding NUL, U+FFFE, U+FFFF or a lone surrogate,
    // refused before SQLite sees it.
    enum { kNotOpen = 1001, kNotCompiled = 1002, kBadText = 1003 };

    CVDatabase();
    virtual ~CVDatabase();

    // 0 and nothing done when a connection is already held; else the code of
    // sqlite3_open16 (the handle is kept even on an error, Close releases it).
    int Open(const CVString& path);
    // serialized non-zero: ask SQLite for its serialized threading mode first
    // (honoured only before SQLite initialises).
    int Open(const CVString& path, int serialized);
    // kNotOpen when closed; else sqlite3_close's code (the handle is dropped).
    int Close();

    int TransactionBegin();
    int TransactionCommit();
    int TransactionRollback();

    bool IsThreadSafe();

    // 0 and nothing compiled for an empty text; else CVStatement::CompileSQL.
    int CompileStatement(const CVString& sql, CVStatement& statement);

    // false for a name IsValidName refuses.
    bool IsTableExists(const CVString& name);
    // Column names compare case-sensitively; false for a refused name.
    bool IsColExists(const CVString& table, const CVString& column);

    // false for a name holding NUL, U+FFFE, U+FFFF or a lone surrogate: such a
    // name is never made into SQL.
    static bool IsValidName(const CVString& name);
    // name as an SQL identifier: wrapped in double quotes, inner quotes doubled.
    // A name IsValidName refuses gives a text CompileSQL refuses (kBadText).
    static CVString QuoteIdentifier(const CVString& name);

    sqlite3* GetHandle() const { return m_pDb; }

private:
    CVDatabase(const CVDatabase&) = delete;
    CVDatabase& operator=(const CVDatabase&) = delete;
    int Exec(const char* sql);

    sqlite3* m_pDb;
};

class CVResultSet;

class CVStatement {
public:
    CVStatement();
    virtual ~CVStatement();

    // Compiles the first statement of sql (the rest is ignored). A text that
    // does not compile leaves no handle. A handle held before is finalised.
    // kBadText, nothing compiled, for text IsValidName would refuse.
    int CompileSQL(const CVDatabase& database, const CVString& sql);

    // Parameters are numbered from 1.
    int BindNull(int index);
    // A string without a buffer binds NULL. Text binds up to its first NUL,
    // as stored (a leading U+FEFF stays); a lone surrogate becomes U+FFFD.
    int Bind(int index, const CVString& text);
    int Bind(int index, int value);
    int Bind(int index, double value);
    // Null data binds NULL.
    int Bind(int index, const void* data, int size);

    // One step; true when it reports done (the statement is then reset, the
    // bound values stay).
    bool ExecUpdate();
    // Runs the query once; on a row resultSet is attached and stands before
    // that first row (its first Next moves onto it without running the query
    // again). Binding, running or compiling again first rewinds the statement.
    void ExecQuery(CVResultSet& resultSet);

    // kNotCompiled when nothing is compiled; else sqlite3_finalize's code.
    int Close();

    sqlite3_stmt* GetHandle() const { return m_pStmt; }

private:
    CVStatement(const CVStatement&) = delete;
    CVStatement& operator=(const CVStatement&) = delete;

    // Rewinds a statement whose first row is still held for a result set.
    void DropPendingRow();

    friend class CVResultSet;
    sqlite3_stmt* m_pStmt;
    bool m_bRowPending;  // stepped onto its first row, not yet handed out by Next
};

class CVResultSet {
public:
    CVResultSet();
    virtual ~CVResultSet();

    // true with a current row; at the end the statement is rewound (a further
    // Next starts the rows again).
    bool Next() const;
    // Rows from the cursor on; leaves the statement rewound.
    int GetRowCount() const;
    int GetColumnCount() const;
    // Columns are numbered from 0.
    int GetIntValue(int column) const;
    double GetDoubleValue(int column) const;
    // A NULL column gives the empty string.
    void GetStringValue(int column, CVString& out) const;
    // size in: capacity, out: the value's byte count. Copies only when the
    // buffer is given and large enough.
    void GetBlobValue(int column, void* buffer, int& size) const;

    // 0 when detached; else rewinds the statement, detaches and gives the code.
    int Close();

private:
    friend class CVStatement;
    CVResultSet(const CVResultSet&) = delete;
    CVResultSet& operator=(const CVResultSet&) = delete;
    // The statement while it stands on a row Next has reached; null before
    // the first Next, so the values read as those of a rewound statement.
    sqlite3_stmt* RowHandle() const;

    CVStatement* m_pStatement;
};

}  // namespace _tavmo_vi
