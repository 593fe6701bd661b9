#include "app/base/datastorage/VDataStorageCommonDB.h"

#include "app/base/datastorage/VDataStorage.h"
#include "vi/vos/VDatabase.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVDatabase;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::CVResultSet;
using _tavmo_vi::CVStatement;

namespace {

const unsigned int kCopyChunk = 20480;

const char* TypeWord(int type) {
    switch (type) {
        case kDBColumnText: return "TEXT";
        case kDBColumnInteger: return "INTEGER";
        case kDBColumnReal: return "REAL";
        default: return nullptr;
    }
}

bool IsNameAllowed(const CVString& name) { return CVDataStorage::IsTableNameAllowed(name); }

CVString Quote(const CVString& name) { return CVDatabase::QuoteIdentifier(name); }

int FindColumn(const CVDBTable_t& table, const CVString& name) {
    for (int i = 0; i < table.columns.GetSize(); ++i) {
        if (table.columns[i].name == name) return i;
    }
    return -1;
}

// Copies in chunks; false (target removed) when a read or write falls short.
bool CopyFile(const CVString& from, const CVString& to) {
    CVFile in, out;
    if (!in.Open(from, CVFile::modeRead | CVFile::modeBinary)) return false;
    if (!out.Open(to, CVFile::modeCreate | CVFile::modeBinary)) return false;
    const long long length = in.GetLength();
    unsigned char* buffer = static_cast<unsigned char*>(VALLOC(kCopyChunk));
    bool ok = buffer != nullptr;
    long long copied = 0;
    while (ok) {
        const unsigned int n = in.Read(buffer, kCopyChunk);
        if (n == 0) break;
        if (out.Write(buffer, n) != n) ok = false;
        copied += n;
    }
    VFREE(buffer);
    ok = ok && copied == length && out.Flush();
    out.Close();
    if (!ok) CVFile::Remove(to);
    return ok;
}

void RemoveFile(const CVString& path) {
    if (CVFile::IsFileExist(path)) CVFile::Remove(path);
}

// Binds one bundle value as its column's type; false for a value of the wrong kind.
bool BindValue(CVStatement& stmt, int index, int type, const CVBundle& record, const CVString& key) {
    switch (type) {
        case kDBColumnText: {
            const CVString* s = record.GetString(key);
            return s && stmt.Bind(index, *s) == 0;
        }
        case kDBColumnInteger:
            return record.GetType(key) == CVBundle::kNumber && stmt.Bind(index, record.GetInt(key)) == 0;
        case kDBColumnReal:
            return record.GetType(key) == CVBundle::kNumber && stmt.Bind(index, record.GetDouble(key)) == 0;
        default: return stmt.BindNull(index) == 0;
    }
}

}  // namespace

void CVCondition::BindText(const CVString& v) {
    Value value;
    value.type = kDBColumnText;
    value.text = v;
    m_values.Add(value);
}

void CVCondition::BindInt(int v) {
    Value value;
    value.type = kDBColumnInteger;
    value.integer = v;
    m_values.Add(value);
}

void CVCondition::BindDouble(double v) {
    Value value;
    value.type = kDBColumnReal;
    value.real = v;
    m_values.Add(value);
}

CVString CVCondition::GetClause() const {
    CVString clause;
    if (!text1.IsEmpty() && flag1) clause += CVString(" WHERE ") + text1;
    if (!text2.IsEmpty() && flag2) clause += CVString(" ") + text2;
    if (!text3.IsEmpty() && flag3) clause += CVString(" ") + text3;
    return clause;
}

bool CVCondition::BindValues(CVStatement& stmt, int first) const {
    for (int i = 0; i < m_values.GetSize(); ++i) {
        const Value& v = m_values[i];
        int r = 1;
        if (v.type == kDBColumnText) r = stmt.Bind(first + i, v.text);
        if (v.type == kDBColumnInteger) r = stmt.Bind(first + i, v.integer);
        if (v.type == kDBColumnReal) r = stmt.Bind(first + i, v.real);
        if (r != 0) return false;
    }
    return true;
}

VHRESULT IVDataStorageCommonDBFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kDataStorageCommonDBInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CVDataStorageCommonDB* db = VNEW(CVDataStorageCommonDB);
    if (!db) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT r = db->QueryInterface(iid, out);
    if (r != _tavmo_vi::V_S_OK) {
        _tavmo_vi::VDelete(db);
        *out = nullptr;
    }
    return r;
}

CVDataStorageCommonDB::CVDataStorageCommonDB() { m_mutex.Create(nullptr, 1); }

CVDataStorageCommonDB::~CVDataStorageCommonDB() {
    CVMutexLock lock(m_mutex);
    CloseDatabase();
}

VHRESULT CVDataStorageCommonDB::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kDataStorageCommonDBInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVDataStorageCommonDBInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CVDataStorageCommonDB::AddRef() { return ++m_refs; }

int CVDataStorageCommonDB::Release() {
    int refs = m_refs.load();
    do {
        if (refs <= 0) return 0;
    } while (!m_refs.compare_exchange_weak(refs, refs - 1));
    if (refs - 1 == 0) _tavmo_vi::VDelete(this);
    return refs - 1;
}

void CVDataStorageCommonDB::CloseDatabase() {
    if (!m_pDatabase) return;
    m_pDatabase->Close();
    _tavmo_vi::VDelete(m_pDatabase);
    m_pDatabase = nullptr;
}

int CVDataStorageCommonDB::OpenPlain() {
    m_pDatabase = VNEW(CVDatabase);
    if (!m_pDatabase) return 0;
    if (m_pDatabase->Open(m_path, 1) != 0) {
        CloseDatabase();
        return 0;
    }
    return 1;
}

int CVDataStorageCommonDB::CheckIntegrity(CVDatabase& db) {
    CVStatement stmt;
    if (db.CompileStatement(CVString("PRAGMA integrity_check"), stmt) != 0) return 0;
    CVResultSet rows;
    stmt.ExecQuery(rows);
    if (!rows.Next()) return 0;
    CVString answer;
    rows.GetStringValue(0, answer);
    rows.Close();
    return answer.CompareNoCase("ok") == 0 ? 1 : 0;
}

int CVDataStorageCommonDB::Open(const CVString& dirIn, const CVString& name, int restore, int backup) {
    CVMutexLock lock(m_mutex);
    if (dirIn.IsEmpty() || name.IsEmpty() || m_pDatabase) return 0;
    if (name.Find('/') >= 0 || name.Find("..") >= 0) return 0;
    CVString dir = dirIn;
    dir.Replace('\\', '/');
    if (dir[dir.GetLength() - 1] != '/') dir += "/";
    if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return 0;
    m_path = dir + name + ".db";
    if (!restore && !backup) return OpenPlain();

    // The copy is taken once the check passed (a hot journal has been played
    // back by then) and before any write, so it is the file as it was found.
    const CVString temp = m_path + ".temp";
    const bool existed = CVFile::IsFileExist(m_path);
    if (OpenPlain() && CheckIntegrity(*m_pDatabase)) {
        if (backup && existed) {
            RemoveFile(temp);
            const long long length = CVFile::GetFileLength(m_path);
            // It replaces the backup only when it is whole and sound.
            CVDatabase copy;
            const bool sound = CopyFile(m_path, temp) && CVFile::GetFileLength(temp) == length &&
                               copy.Open(temp) == 0 && CheckIntegrity(copy);
            copy.Close();
            if (!sound || !CVFile::Rename(temp, m_path + ".bak")) RemoveFile(temp);
        }
        return 1;
    }
    RemoveFile(temp);
    if (!restore) {
        CloseDatabase();
        return 0;
    }
    return Restore(dir, name);
}

int CVDataStorageCommonDB::Restore(const CVString& dir, const CVString& name) {
    CloseDatabase();
    // A hot journal of the damaged file must not be played onto the backup.
    RemoveFile(m_path + "-journal");
    RemoveFile(m_path + "-wal");
    RemoveFile(m_path + "-shm");
    const CVString bak = m_path + ".bak";
    const CVString damaged = m_path + ".damaged";
    // The damaged file stays, as ".damaged", until the backup's copy is in
    // place; the copy is made beside the file and renamed over it.
    if (CVFile::IsFileExist(m_path) && !CVFile::Rename(m_path, damaged)) return 0;
    bool restored = false;
    if (CVFile::IsFileExist(bak)) {
        const CVString temp = m_path + ".temp";
        restored = CopyFile(bak, temp) && CVFile::Rename(temp, m_path);
        if (restored) RemoveFile(damaged);
        else RemoveFile(temp);
    }
    const CVString line = CVString(restored ? "DB-TryBackup succ : " : "DB-TryBackup fail : ") + name;
    _tavmo_vi::CVMonitor::AddLog(_tavmo_vi::CVMonitor::MONITOR_REPORT, "Engine", &line);
    return Open(dir, name, 0, 0);
}

bool CVDataStorageCommonDB::IsUsable(const CVDBTable_t& table) const {
    if (!m_pDatabase || !IsNameAllowed(table.name) || table.columns.IsEmpty()) return false;
    for (int i = 0; i < table.columns.GetSize(); ++i) {
        const CVString& column = table.columns[i].name;
        if (!column.IsEmpty() && !IsNameAllowed(column)) return false;
    }
    return true;
}

int CVDataStorageCommonDB::Execute(const CVString& sql) {
    if (!m_pDatabase) return 0;
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(sql, stmt) != 0) return 0;
    return stmt.ExecUpdate() ? 1 : 0;
}

int CVDataStorageCommonDB::IsTableExists(const CVDBTable_t& table) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    return m_pDatabase->IsTableExists(table.name) ? 1 : 0;
}

int CVDataStorageCommonDB::CreateTable(const CVDBTable_t& table) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table) || m_pDatabase->IsTableExists(table.name)) return 0;
    CVString columns;
    for (int i = 0; i < table.columns.GetSize(); ++i) {
        const CVDBColumn_t& c = table.columns[i];
        if (c.name.IsEmpty()) continue;
        if (!columns.IsEmpty()) columns += ",";
        columns += Quote(c.name) + " ";
        if (TypeWord(c.type)) columns += TypeWord(c.type);
    }
    if (columns.IsEmpty()) return 0;
    return Execute(CVString("CREATE TABLE ") + Quote(table.name) + "('_ID' INTEGER PRIMARY KEY AUTOINCREMENT, " +
                   columns + ")");
}

int CVDataStorageCommonDB::AddColumnsIfNotExist(const CVDBTable_t& table) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    if (m_pDatabase->TransactionBegin() != 0) return 0;
    for (int i = 0; i < table.columns.GetSize(); ++i) {
        const CVDBColumn_t& c = table.columns[i];
        if (!c.name.IsEmpty() && m_pDatabase->IsColExists(table.name, c.name)) continue;
        if (c.name.IsEmpty() || !TypeWord(c.type) ||
            !Execute(CVString("ALTER TABLE ") + Quote(table.name) + " ADD COLUMN " + Quote(c.name) + " " +
                     TypeWord(c.type))) {
            m_pDatabase->TransactionRollback();
            return 0;
        }
    }
    return m_pDatabase->TransactionCommit() == 0 ? 1 : 0;
}

int CVDataStorageCommonDB::DelTable(const CVString& name) {
    CVMutexLock lock(m_mutex);
    if (!IsNameAllowed(name)) return 0;
    return Execute(CVString("DROP TABLE ") + Quote(name));
}

int CVDataStorageCommonDB::AddRecord(const CVDBTable_t& table, const CVBundle& record) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    CVString sql = CVString("INSERT INTO ") + Quote(table.name) + " VALUES ( NULL, ";
    for (int i = 0; i < table.columns.GetSize(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(sql, stmt) != 0) return 0;
    for (int i = 0; i < table.columns.GetSize(); ++i) {
        const CVDBColumn_t& c = table.columns[i];
        const bool present = !c.name.IsEmpty() && record.ContainsKey(c.name);
        if (present ? !BindValue(stmt, i + 1, c.type, record, c.name) : stmt.BindNull(i + 1) != 0) return 0;
    }
    return stmt.ExecUpdate() ? 1 : 0;
}

int CVDataStorageCommonDB::DelRecord(const CVDBTable_t& table, const CVCondition& condition) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table) || condition.GetClause().IsEmpty()) return 0;
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(CVString("DELETE FROM ") + Quote(table.name) + condition.GetClause(), stmt) !=
            0 ||
        !condition.BindValues(stmt, 1)) {
        return 0;
    }
    return stmt.ExecUpdate() ? 1 : 0;
}

int CVDataStorageCommonDB::DelAllRecords(const CVDBTable_t& table) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    return Execute(CVString("DELETE FROM ") + Quote(table.name));
}

int CVDataStorageCommonDB::UpdateRecord(const CVDBTable_t& table, const CVBundle& record,
                                        const CVCondition& condition, int byId) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table) || condition.GetClause().IsEmpty()) return 0;
    CVArray<CVString> keys;
    record.GetKeys(keys);
    if (keys.IsEmpty()) return 0;
    CVString sql = CVString("UPDATE ") + Quote(table.name) + " SET ";
    for (int i = 0; i < keys.GetSize(); ++i) {
        if (FindColumn(table, keys[i]) < 0) return 0;
        if (i > 0) sql += ", ";
        sql += Quote(keys[i]) + " = ?";
    }
    if (byId) {
        sql += CVString(" WHERE \"_ID\" in (SELECT \"_ID\" FROM ") + Quote(table.name) + condition.GetClause() + ")";
    } else {
        sql += condition.GetClause();
    }
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(sql, stmt) != 0) return 0;
    for (int i = 0; i < keys.GetSize(); ++i) {
        const int type = table.columns[FindColumn(table, keys[i])].type;
        if (!BindValue(stmt, i + 1, type, record, keys[i])) return 0;
    }
    if (!condition.BindValues(stmt, keys.GetSize() + 1)) return 0;
    return stmt.ExecUpdate() ? 1 : 0;
}

int CVDataStorageCommonDB::ReadRows(_tavmo_vi::CVDatabase& db, const CVArray<CVDBColumn_t>& columns,
                                    const CVString& sql, const CVCondition* condition, int first, bool exact,
                                    CVArray<CVBundle>& out) {
    CVStatement stmt;
    if (db.CompileStatement(sql, stmt) != 0) return 0;
    if (condition && !condition->BindValues(stmt, 1)) return 0;
    CVResultSet rows;
    stmt.ExecQuery(rows);
    CVArray<CVBundle> records;
    while (rows.Next()) {
        const int available = rows.GetColumnCount() - first;
        if (exact && available != columns.GetSize()) return 0;
        const int n = available < columns.GetSize() ? available : columns.GetSize();
        CVBundle record;
        for (int i = 0; i < n; ++i) {
            const CVDBColumn_t& c = columns[i];
            if (c.type == kDBColumnInteger) record.SetInt(c.name, rows.GetIntValue(first + i));
            if (c.type == kDBColumnReal) record.SetDouble(c.name, rows.GetDoubleValue(first + i));
            if (c.type == kDBColumnText) {
                CVString text;
                rows.GetStringValue(first + i, text);
                record.SetString(c.name, text);
            }
        }
        records.Add(record);
    }
    for (int i = 0; i < records.GetSize(); ++i) out.Add(records[i]);
    return 1;
}

int CVDataStorageCommonDB::GetRecord(const CVDBTable_t& table, CVArray<CVBundle>& out, const CVCondition& condition) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    const CVString sql = CVString("select * FROM ") + Quote(table.name) + condition.GetClause();
    return ReadRows(*m_pDatabase, table.columns, sql, &condition, 1, true, out);
}

int CVDataStorageCommonDB::GetFieldRecord(const CVDBTable_t& table, const CVArray<CVString>& names,
                                          CVArray<CVBundle>& out, const CVCondition& condition) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table) || names.IsEmpty()) return 0;
    CVArray<CVDBColumn_t> columns;
    CVString list;
    for (int i = 0; i < names.GetSize(); ++i) {
        const int at = FindColumn(table, names[i]);
        if (names[i].IsEmpty() || at < 0) return 0;
        columns.Add(table.columns[at]);
        if (i > 0) list += ",";
        list += Quote(names[i]);
    }
    const CVString sql = CVString("select ") + list + " FROM " + Quote(table.name) + condition.GetClause();
    return ReadRows(*m_pDatabase, columns, sql, &condition, 0, true, out);
}

int CVDataStorageCommonDB::GetMaxId(const CVDBTable_t& table) {
    CVMutexLock lock(m_mutex);
    if (!m_pDatabase || !IsNameAllowed(table.name)) return 0;
    return FirstInt(CVString("SELECT MAX(\"_ID\") FROM ") + Quote(table.name), nullptr);
}

int CVDataStorageCommonDB::GetCount(const CVDBTable_t& table, const CVCondition& condition) {
    CVMutexLock lock(m_mutex);
    if (!IsUsable(table)) return 0;
    return FirstInt(CVString("SELECT COUNT(\"_ID\") FROM ") + Quote(table.name) + condition.GetClause(), &condition);
}

int CVDataStorageCommonDB::FirstInt(const CVString& sql, const CVCondition* condition) {
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(sql, stmt) != 0) return 0;
    if (condition && !condition->BindValues(stmt, 1)) return 0;
    CVResultSet rows;
    stmt.ExecQuery(rows);
    if (!rows.Next()) return 0;
    const int value = rows.GetIntValue(0);
    rows.Close();
    return value;
}

int CVDataStorageCommonDB::ReloadFromBackup(const CVDBTable_t& table, int clear) {
    CVMutexLock lock(m_mutex);
    if (m_path.IsEmpty() || !IsUsable(table)) return 0;
    CVArray<CVBundle> records;
    const CVString bak = m_path + ".bak";
    if (CVFile::IsFileExist(bak)) {
        CVDatabase backup;
        if (backup.Open(bak) == 0 && backup.IsTableExists(table.name)) {
            ReadRows(backup, table.columns, CVString("SELECT * FROM ") + Quote(table.name), nullptr, 1, false,
                     records);
        }
        backup.Close();
    }
    if (records.IsEmpty() && !clear) return 0;
    if (m_pDatabase->TransactionBegin() != 0) return 0;
    bool ok = DelAllRecords(table) == 1;
    for (int i = 0; ok && i < records.GetSize(); ++i) ok = AddRecord(table, records[i]) == 1;
    if (!ok) {
        m_pDatabase->TransactionRollback();
        return 0;
    }
    return m_pDatabase->TransactionCommit() == 0 ? 1 : 0;
}

int CVDataStorageCommonDB::Transaction(IVDataTransaction* unit) {
    if (!unit) return 0;
    CVMutexLock lock(m_mutex);
    if (!m_pDatabase || m_pDatabase->TransactionBegin() != 0) return 0;
    const int result = unit->Run();
    if (result) {
        if (m_pDatabase->TransactionCommit() != 0) {
            m_pDatabase->TransactionRollback();
            return 0;
        }
    } else {
        m_pDatabase->TransactionRollback();
    }
    return result;
}

int CVDataStorageCommonDB::ExecuteVacuum() {
    CVMutexLock lock(m_mutex);
    return Execute(CVString("VACUUM"));
}

}  // namespace _tavmo_framework
