#include "app/base/datastorage/VDataStorage.h"

#include <climits>
#include <cstring>

#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVDatabase;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVResultSet;
using _tavmo_vi::CVStatement;

namespace {

const int kMaxSlots = 20480;
const int kMaxFileBytes = 2147483647;
const int kCommitAfterPending = 4;
const int kMaxOwnKeyUnits = 31;

// Runs one statement without rows; 1 when it ran to its end.
int ExecSql(CVDatabase& db, const CVString& sql) {
    CVStatement stmt;
    if (stmt.CompileSQL(db, sql) != 0) return 0;
    return stmt.ExecUpdate() ? 1 : 0;
}

// A store name becomes a file name: no separators, no parent steps.
bool IsFileNameAllowed(const CVString& name) { return name.Find('/') < 0 && name.Find("..") < 0; }

bool MakeDirectory(const CVString& dir) { return CVFile::IsDirectoryExist(dir) || CVFile::CreateDirectory(dir); }

void RemoveIfPresent(const CVString& path, bool& ok) {
    if (CVFile::IsFileExist(path) && !CVFile::Remove(path)) ok = false;
}

}  // namespace

VHRESULT IVDataStorageFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out) return _tavmo_vi::V_E_NOTIMPL;
    const char* flavour = nullptr;
    if (iid == kDataStorageFileInterfaceId) flavour = "file";
    if (iid == kDataStorageSqliteInterfaceId) flavour = "sqlite";
    if (!flavour) return _tavmo_vi::V_E_NOTIMPL;
    CVDataStorage* store = VNEW(CVDataStorage);
    if (!store) return _tavmo_vi::V_E_NOTIMPL;
    store->Instance(CVString(flavour));
    const VHRESULT r = store->QueryInterface(iid, out);
    if (r != _tavmo_vi::V_S_OK) {
        _tavmo_vi::VDelete(store);
        *out = nullptr;
    }
    return r;
}

CVDataStorage::CVDataStorage() = default;

CVDataStorage::~CVDataStorage() { Close(); }

int CVDataStorage::Instance(const CVString& flavour) {
    if (flavour == "file") {
        m_flavour = kFileFlavour;
    } else if (flavour == "sqlite") {
        m_flavour = kSqliteFlavour;
    } else {
        return 0;
    }
    return 1;
}

const CVString* CVDataStorage::KeyId(const CVString& key, CVString& spare) {
    if (key.IsEmpty()) return nullptr;
    if (key.GetLength() <= kMaxOwnKeyUnits) return &key;
    return GetUID(key, spare) ? &spare : nullptr;
}

int CVDataStorage::GetUID(const CVString& key, CVString& uid) {
    const int units = key.GetLength();
    if (units < 1) return 0;
    if (units <= kMaxOwnKeyUnits) {
        uid = key;
        return 1;
    }
    const unsigned int size = static_cast<unsigned int>(units) * 2;
    unsigned char* bytes = static_cast<unsigned char*>(VALLOC(size));
    if (!bytes) return 0;
    const unsigned short* text = key.GetCStr();
    for (int i = 0; i < units; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    unsigned char hex[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(hex, bytes, size);
    VFREE(bytes);
    unsigned short packed[17];
    for (int i = 0; i < 16; ++i) {
        packed[i] = static_cast<unsigned short>(hex[2 * i] | (hex[2 * i + 1] << 8));
    }
    packed[16] = 0;
    uid = CVString(packed, 16);
    return 1;
}

bool CVDataStorage::IsTableNameAllowed(const CVString& name) {
    if (name.IsEmpty()) return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const unsigned short c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

VHRESULT CVDataStorage::QueryInterface(const CVString& iid, void** out) {
    if (!out) return _tavmo_vi::V_E_NOTIMPL;
    if (iid != kDataStorageFileInterfaceId && iid != kDataStorageSqliteInterfaceId) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVDataStorageInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CVDataStorage::AddRef() { return ++m_refs; }

int CVDataStorage::Release() {
    int refs = m_refs.load();
    do {
        if (refs <= 0) return 0;
    } while (!m_refs.compare_exchange_weak(refs, refs - 1));
    if (refs - 1 == 0) _tavmo_vi::VDelete(this);
    return refs - 1;
}

int CVDataStorage::Open(const CVString& dir, const CVString& name, const CVString& mode, int memSlots,
                        int fileEntries, int fileBytes) {
    return Open(dir, name, name, mode, memSlots, fileEntries, fileBytes);
}

int CVDataStorage::Open() {
    const CVString dir = m_lastDir, name = m_lastName, mode = m_lastMode;
    return Open(dir, name, mode, m_lastMemSlots, m_lastFileEntries, m_lastFileBytes);
}

int CVDataStorage::Open(const CVString& dir, const CVString& name, const CVString& table, const CVString& mode,
                        int memSlots, int fileEntries, int fileBytes) {
    // Copies first: the arguments may be the remembered ones.
    const CVString d = dir, n = name, t = table;
    m_lastDir = dir;
    m_lastName = name;
    m_lastMode = mode;
    m_lastMemSlots = memSlots;
    m_lastFileEntries = fileEntries;
    m_lastFileBytes = fileBytes;
    Close();
    if (mode != "fifo" || m_flavour == kNoFlavour) return 0;
    if (memSlots > kMaxSlots || fileEntries > kMaxSlots) return 0;
    if (memSlots < 0) memSlots = kMaxSlots;
    if (fileEntries < 0) fileEntries = kMaxSlots;
    if (fileBytes < 0) fileBytes = kMaxFileBytes;
    if (IsFile()) return OpenFile(d, n, memSlots, fileEntries, fileBytes);
    return OpenSqlite(d, n, t, memSlots, fileEntries, fileBytes);
}

int CVDataStorage::OpenFile(const CVString& dir, const CVString& name, int memSlots, int fileEntries, int fileBytes) {
    const bool files = !dir.IsEmpty() && !name.IsEmpty() && fileEntries != 0 && fileBytes != 0;
    if (files) {
        if (!IsFileNameAllowed(name) || !MakeDirectory(dir)) return 0;
    } else if (memSlots == 0) {
        return 0;
    }
    m_pFileCache = VNEW(CGridDataCache);
    if (!m_pFileCache) return 0;
    int ok;
    if (files) {
        m_basePath = dir + name;
        ok = m_pFileCache->InitGridDataCache(m_basePath + ".idx", m_basePath + ".dat", memSlots, fileEntries,
                                             fileBytes) &&
             m_pFileCache->HasFileLayer();
    } else {
        m_basePath.Empty();
        ok = m_pFileCache->InitGridDataCache(CVString(), CVString(), memSlots, 0, 0);
    }
    if (!ok) {
        Close();
        return 0;
    }
    return 1;
}

int CVDataStorage::OpenSqlite(const CVString& dir, const CVString& name, const CVString& table, int memSlots,
                              int fileEntries, int fileBytes) {
    const bool wantDb = !dir.IsEmpty() && !name.IsEmpty() && fileEntries != 0 && fileBytes != 0;
    if (wantDb) {
        if (!IsFileNameAllowed(name) || !IsTableNameAllowed(table) || !MakeDirectory(dir)) return 0;
    } else if (memSlots == 0) {
        return 0;
    }
    if (memSlots != 0) {
        m_pMemCache = VNEW(CGridDataCache);
        if (!m_pMemCache || !m_pMemCache->InitGridDataCache(CVString(), CVString(), memSlots, 0, 0)) {
            Close();
            return 0;
        }
    }
    if (!wantDb) return 1;
    m_basePath = dir + name + ".sdb";
    m_table = table;
    m_quoted = CVDatabase::QuoteIdentifier(table);
    m_pDatabase = VNEW(CVDatabase);
    if (!m_pDatabase || m_pDatabase->Open(m_basePath) != 0) {
        Close();
        return 0;
    }
    if (!m_pDatabase->IsTableExists(m_table) && !CreateTable()) {
        Close();
        return 0;
    }
    m_pDatabase->TransactionBegin();
    return 1;
}

int CVDataStorage::CreateTable() {
    CVDatabase& db = *m_pDatabase;
    return ExecSql(db, CVString("PRAGMA auto_vacuum = 1;")) &&
           ExecSql(db, "CREATE TABLE " + m_quoted + " ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob )") &&
           ExecSql(db, "CREATE INDEX " + CVDatabase::QuoteIdentifier(m_table + "_idx_key") + " ON " + m_quoted +
                           "( key )");
}

int CVDataStorage::DropTable() {
    FinalizeStatements();
    const int dropped = ExecSql(*m_pDatabase, "DROP TABLE IF EXISTS " + m_quoted);
    ExecSql(*m_pDatabase, "DROP INDEX IF EXISTS " + CVDatabase::QuoteIdentifier(m_table + "_idx_key"));
    return dropped;
}

int CVDataStorage::Commit() {
    m_pending = 0;
    const int rc = m_pDatabase->TransactionCommit();
    m_pDatabase->TransactionBegin();
    return rc == 0 ? 1 : 0;
}

void CVDataStorage::CommitIfBusy() {
    if (m_pending > kCommitAfterPending) Commit();
}

CVStatement* CVDataStorage::Prepared(int which) {
    if (!m_pDatabase) return nullptr;
    if (m_statements[which]) return m_statements[which];
    CVString sql;
    switch (which) {
        case kInsert: sql = "INSERT INTO " + m_quoted + " ( key, value )VALUES( ?, ? )"; break;
        // Keeps only the newest row of the key.
        case kDeleteKey:
            sql = "DELETE FROM " + m_quoted + " WHERE key = ?1 AND id < (SELECT max(id) FROM " + m_quoted +
                  " WHERE key = ?1)";
            break;
        case kSelectValue: sql = "SELECT value FROM " + m_quoted + " WHERE key = ? ORDER BY rowid DESC LIMIT 1"; break;
        case kSelectKey: sql = "SELECT key FROM " + m_quoted + " WHERE key = ? LIMIT 1"; break;
        default: sql = "UPDATE " + m_quoted + " SET value = ? WHERE key = ?"; break;
    }
    CVStatement* stmt = VNEW(CVStatement);
    if (!stmt) return nullptr;
    if (stmt->CompileSQL(*m_pDatabase, sql) != 0) {
        _tavmo_vi::VDelete(stmt);
        return nullptr;
    }
    m_statements[which] = stmt;
    return stmt;
}

void CVDataStorage::FinalizeStatements() {
    for (auto& stmt : m_statements) {
        if (stmt) _tavmo_vi::VDelete(stmt);
        stmt = nullptr;
    }
}

int CVDataStorage::Close() {
    int ok = 1;
    if (m_pFileCache) {
        m_pFileCache->UnInitGridDataCache();
        _tavmo_vi::VDelete(m_pFileCache);
        m_pFileCache = nullptr;
    }
    if (m_pDatabase) {
        FinalizeStatements();
        // Nothing pending: the commit of an empty transaction may fail unseen.
        if (m_pDatabase->TransactionCommit() != 0 && m_pending != 0) ok = 0;
        m_pDatabase->Close();
        _tavmo_vi::VDelete(m_pDatabase);
        m_pDatabase = nullptr;
    }
    if (m_pMemCache) {
        m_pMemCache->UnInitGridDataCache();
        _tavmo_vi::VDelete(m_pMemCache);
        m_pMemCache = nullptr;
    }
    m_pending = 0;
    m_basePath.Empty();
    m_table.Empty();
    m_quoted.Empty();
    return ok;
}

int CVDataStorage::SetKey(const CVString& key, int value) {
    return SetKey(key, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}
int CVDataStorage::SetKey(const CVString& key, unsigned int value) {
    return SetKey(key, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}
int CVDataStorage::SetKey(const CVString& key, unsigned short value) {
    return SetKey(key, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}
int CVDataStorage::SetKey(const CVString& key, float value) {
    return SetKey(key, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}
int CVDataStorage::SetKey(const CVString& key, double value) {
    return SetKey(key, reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}
int CVDataStorage::SetKey(const CVString& key, const CVString& value) {
    if (value.IsEmpty()) return 0;
    return SetKey(key, reinterpret_cast<const unsigned char*>(value.GetCStr()),
                  static_cast<unsigned int>(value.GetLength()) * 2);
}

int CVDataStorage::SetKey(const CVString& key, const unsigned char* bytes, unsigned int length) {
    if (key.IsEmpty() || !bytes || length < 1 || length > static_cast<unsigned int>(INT_MAX)) return 0;
    CVString digest;
    const CVString* id = KeyId(key, digest);
    if (!id) return 0;
    const CVString& uid = *id;
    if (IsFile()) {
        const int r = m_pFileCache ? m_pFileCache->AddToGridDataCache(uid, bytes, length, 1) : 0;
        ++m_pending;
        return r;
    }
    int stored = m_pMemCache ? m_pMemCache->AddToGridDataCache(uid, bytes, length, 1) : 0;
    CVStatement* insert = Prepared(kInsert);
    if (insert && insert->Bind(1, uid) == 0 && insert->Bind(2, bytes, static_cast<int>(length)) == 0 &&
        insert->ExecUpdate()) {
        // The new row is in: older rows of the key go.
        CVStatement* older = Prepared(kDeleteKey);
        if (older && older->Bind(1, uid) == 0) older->ExecUpdate();
        ++m_pending;
        stored = 1;
    }
    return stored;
}

unsigned char* CVDataStorage::ReadRow(const CVString& uid, unsigned int& length) {
    length = 0;
    CVStatement* select = Prepared(kSelectValue);
    if (!select || select->Bind(1, uid) != 0) return nullptr;
    CVResultSet rows;
    select->ExecQuery(rows);
    unsigned char* buffer = nullptr;
    if (rows.Next()) {
        int size = 0;
        rows.GetBlobValue(0, nullptr, size);
        if (size > 0) {
            buffer = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(size)));
            int capacity = size;
            if (buffer) rows.GetBlobValue(0, buffer, capacity);
            if (buffer && capacity == size) {
                length = static_cast<unsigned int>(size);
            } else {
                VFREE(buffer);
                buffer = nullptr;
            }
        }
    }
    rows.Close();
    return buffer;
}

int CVDataStorage::GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) {
    bytes = nullptr;
    length = 0;
    CVString digest;
    const CVString* id = KeyId(key, digest);
    if (!id) return 0;
    const CVString& uid = *id;
    if (IsFile()) {
        if (!m_pFileCache) return 0;
        bytes = m_pFileCache->AskForGridDataCache(uid, length);
        if (bytes && m_pending > kCommitAfterPending) Flush();
    } else {
        if (m_pMemCache) bytes = m_pMemCache->AskForGridDataCache(uid, length);
        if (!bytes && m_pDatabase) {
            bytes = ReadRow(uid, length);
            if (bytes) CommitIfBusy();
        }
    }
    if (!bytes) length = 0;
    return bytes ? 1 : 0;
}

template <class T>
int CVDataStorage::GetFixed(const CVString& key, T& out) {
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    if (!GetKey(key, bytes, length)) return 0;
    const bool fits = length == sizeof(T);
    if (fits) std::memcpy(&out, bytes, sizeof(T));
    CVMem::Deallocate(bytes);
    return fits ? 1 : 0;
}

int CVDataStorage::GetKey(const CVString& key, int& out) { return GetFixed(key, out); }
int CVDataStorage::GetKey(const CVString& key, unsigned int& out) { return GetFixed(key, out); }
int CVDataStorage::GetKey(const CVString& key, unsigned short& out) { return GetFixed(key, out); }
int CVDataStorage::GetKey(const CVString& key, float& out) { return GetFixed(key, out); }
int CVDataStorage::GetKey(const CVString& key, double& out) { return GetFixed(key, out); }

int CVDataStorage::GetKey(const CVString& key, CVString& out) {
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    if (!GetKey(key, bytes, length)) return 0;
    int ok = 0;
    if (length % 2 == 0) {
        const int units = static_cast<int>(length / 2);
        unsigned short* text = static_cast<unsigned short*>(VALLOC((static_cast<size_t>(units) + 1) * 2));
        if (text) {
            std::memcpy(text, bytes, length);
            text[units] = 0;  // read as a zero-terminated string
            out = CVString(text);
            VFREE(text);
            ok = 1;
        }
    }
    CVMem::Deallocate(bytes);
    return ok;
}

int CVDataStorage::ListRows(CVArray<CVString>& keys, const char* order, int offset, int count) {
    if (!m_pDatabase) return 0;
    CVString sql = "SELECT key FROM " + m_quoted + " order by rowid " + order;
    if (count >= 0) {
        CVString page;
        page.Format(" LIMIT %d OFFSET %d ", count, offset);
        sql += page;
    }
    CVStatement stmt;
    if (stmt.CompileSQL(*m_pDatabase, sql) != 0) return 0;
    CVResultSet rows;
    stmt.ExecQuery(rows);
    int read = 0;
    while (rows.Next()) {
        CVString key;
        rows.GetStringValue(0, key);
        keys.Add(key);
        ++read;
    }
    rows.Close();
    return read;
}

int CVDataStorage::GetAll(CVArray<CVString>& keys) {
    if (keys.GetSize() != 0) return 0;
    if (IsFile()) return m_pFileCache ? m_pFileCache->GetGridKey(keys) : 0;
    const int rows = ListRows(keys, "asc", 0, -1);
    if (rows == 0) return m_pMemCache ? m_pMemCache->GetGridKey(keys) : 0;
    if (m_pMemCache) {
        CVMapStringToPtr listed;
        for (int i = 0; i < keys.GetSize(); ++i) listed.SetAt(keys[i], nullptr);
        CVArray<CVString> memKeys;
        m_pMemCache->GetGridKey(memKeys);
        for (int i = 0; i < memKeys.GetSize(); ++i) {
            void* seen = nullptr;
            if (!listed.Lookup(memKeys[i], seen)) keys.Add(memKeys[i]);
        }
    }
    return 1;
}

int CVDataStorage::IsExist(const CVString& key) {
    CVString digest;
    const CVString* id = KeyId(key, digest);
    if (!id) return 0;
    const CVString& uid = *id;
    if (IsFile()) return m_pFileCache ? m_pFileCache->IsExistGridDataCache(uid) : 0;
    if (m_pMemCache && m_pMemCache->IsExistGridDataCache(uid)) return 1;
    CVStatement* select = Prepared(kSelectKey);
    if (!select || select->Bind(1, uid) != 0) return 0;
    CVResultSet rows;
    select->ExecQuery(rows);
    const int found = rows.Next() ? 1 : 0;
    rows.Close();
    return found;
}

int CVDataStorage::IsRowExist(const CVString& column) {
    if (!m_pDatabase || column.IsEmpty()) return 0;
    return m_pDatabase->IsColExists(m_table, column) ? 1 : 0;
}

int CVDataStorage::Remove(const CVString& key) {
    CVString uid;
    if (!GetUID(key, uid) || !IsExist(key)) return 0;
    if (IsFile()) {
        m_pFileCache->RemoveAtGridData(uid, 1);
        ++m_pending;
        return 1;
    }
    int removed = 0;
    if (m_pMemCache && m_pMemCache->IsExistGridDataCache(uid)) {
        m_pMemCache->RemoveAtGridData(uid, 1);
        removed = 1;
    }
    if (m_pDatabase) {
        CVStatement stmt;
        if (stmt.CompileSQL(*m_pDatabase, "DELETE FROM " + m_quoted + " WHERE key = ? ") == 0 &&
            stmt.Bind(1, uid) == 0 && stmt.ExecUpdate()) {
            ++m_pending;
            removed = 1;
        }
    }
    return removed;
}

int CVDataStorage::Clear() {
    if (IsFile()) {
        m_pending = 0;
        return m_pFileCache ? m_pFileCache->CleanGridData() : 0;
    }
    const int emptied = m_pMemCache ? m_pMemCache->CleanGridData() : 0;
    if (!m_pDatabase) return emptied;
    const int dropped = DropTable();
    m_pending = 0;
    m_pDatabase->TransactionCommit();
    if (!CreateTable()) {
        Close();
        return 0;
    }
    m_pDatabase->TransactionBegin();
    return dropped || emptied ? 1 : 0;
}

int CVDataStorage::Delete() {
    if (IsFile()) {
        const CVString base = m_basePath;
        Close();
        if (base.IsEmpty()) return 0;
        bool ok = CVFile::Remove(base + ".idxv2");
        ok = CVFile::Remove(base + ".datv2") && ok;
        RemoveIfPresent(base + ".idxv2.jnl", ok);
        return ok ? 1 : 0;
    }
    const int emptied = m_pMemCache ? m_pMemCache->CleanGridData() : 0;
    if (!m_pDatabase) return emptied;
    const int dropped = DropTable();
    Commit();
    return dropped || emptied ? 1 : 0;
}

long long CVDataStorage::GetLength() {
    if (IsFile()) return m_pFileCache ? m_pFileCache->GetGridSize() : 0;
    if (!m_pDatabase) return 0;
    const long long length = CVFile::GetFileLength(m_basePath);
    return length > 0 ? length : 0;
}

int CVDataStorage::GetCount() {
    if (IsFile()) {
        if (!m_pFileCache) return 0;
        CVArray<CVString> keys;
        m_pFileCache->GetGridKey(keys);
        return keys.GetSize();
    }
    if (!m_pDatabase) return 0;
    CVStatement stmt;
    if (stmt.CompileSQL(*m_pDatabase, "SELECT count(*) FROM " + m_quoted) != 0) return 0;
    CVResultSet rows;
    stmt.ExecQuery(rows);
    const int count = rows.Next() ? rows.GetIntValue(0) : 0;
    rows.Close();
    return count;
}

int CVDataStorage::GetAllByAsc(CVArray<CVString>& keys, int offset, int count) {
    if (offset < 0 || count < 0) return IsFile() ? keys.GetSize() : 0;
    if (!IsFile()) return ListRows(keys, "asc", offset, count);
    CVArray<CVString> all;
    if (m_pFileCache) m_pFileCache->GetGridKey(all);
    for (int i = all.GetSize() - 1 - offset, taken = 0; i >= 0 && taken < count; --i, ++taken) keys.Add(all[i]);
    return keys.GetSize();
}

int CVDataStorage::GetAllByDsc(CVArray<CVString>& keys, int offset, int count) {
    if (offset < 0 || count < 0) return IsFile() ? keys.GetSize() : 0;
    if (!IsFile()) return ListRows(keys, "desc", offset, count);
    CVArray<CVString> all;
    if (m_pFileCache) m_pFileCache->GetGridKey(all);
    const long long end = static_cast<long long>(offset) + count;
    for (int i = offset; i < all.GetSize() && i < end; ++i) keys.Add(all[i]);
    return keys.GetSize();
}

int CVDataStorage::Flush() {
    if (IsFile()) {
        if (!m_pFileCache) return 0;
        m_pending = 0;
        m_pFileCache->Flush();
        return 1;
    }
    if (!m_pDatabase) return m_pMemCache ? 1 : 0;
    return Commit();
}

int CVDataStorage::Modify(const CVString& key, const unsigned char* bytes, unsigned int length) {
    if (key.IsEmpty() || !bytes || length < 1 || length > static_cast<unsigned int>(INT_MAX)) return 0;
    if (IsFile()) {
        // The cache replaces the value in one write: never a moment without it.
        ++m_pending;
        return SetKey(key, bytes, length);
    }
    CVString uid;
    if (!m_pDatabase || !GetUID(key, uid) || !IsExist(key)) return 0;
    CVStatement* update = Prepared(kUpdate);
    if (!update || update->Bind(1, bytes, static_cast<int>(length)) != 0 || update->Bind(2, uid) != 0 ||
        !update->ExecUpdate()) {
        return 0;
    }
    ++m_pending;
    if (m_pMemCache && m_pMemCache->IsExistGridDataCache(uid)) m_pMemCache->AddToGridDataCache(uid, bytes, length, 1);
    return 1;
}

}  // namespace _tavmo_framework
