#include "vi/vos/VDebugHelper.h"

#include "vi/vos/VDatabase.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

// Scoped holders of the helper's locks.
class MutexHold {
public:
    explicit MutexHold(CVMutex& m) : m_(m) { m_.Lock(); }
    ~MutexHold() { m_.Unlock(); }

private:
    CVMutex& m_;
};

class SpinHold {
public:
    explicit SpinHold(CVSpinLock& s) : s_(s) { s_.Lock(); }
    ~SpinHold() { s_.Unlock(); }

private:
    CVSpinLock& s_;
};

const unsigned short kBlank = ' ';

// Every blank-separated word of key occurs in url; an empty key, or one that
// ends with a blank, never matches.
bool KeyMatches(const CVString& key, const CVString& url) {
    int n = key.GetLength();
    if (n == 0 || key.GetAt(n - 1) == kBlank) return false;
    int start = 0;
    while (start < n) {
        int end = key.Find(kBlank, start);
        if (end < 0) end = n;
        if (end > start && url.Find(key.Mid(start, end - start)) < 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

CVDebugHelper* CVDebugHelper::GetInstance() {
    static CVDebugHelper instance;
    return &instance;
}

CVDebugHelper::CVDebugHelper()
    : m_nMode(0), m_bInit(0), m_overrides(10), m_tableName("tb_test_addr"), m_pDatabase(nullptr), m_callbacks(10) {
    m_pDatabase = VNew<CVDatabase>(1, __FILE__, __LINE__);
    m_mapLock.Create("debughelper_hash_lock");
    m_dbLock.Create(nullptr, 1);
    m_callbackLock.Create(nullptr, 1);
}

CVDebugHelper::~CVDebugHelper() {
    if (m_nMode != 0 && m_pDatabase != nullptr) m_pDatabase->Close();
    VDelete(m_pDatabase);
    m_pDatabase = nullptr;
    ClearOverrides();
    POSITION pos = m_callbacks.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_callbacks.GetNextAssoc(pos, key, value);
        delete static_cast<CVDebugHelperCallBack*>(value);
    }
    m_callbacks.RemoveAll();
}

CVString CVDebugHelper::Table() const { return CVDatabase::QuoteIdentifier(m_tableName); }

void CVDebugHelper::ClearOverrides() {
    SpinHold hold(m_mapLock);
    m_overrides.RemoveAll();
}

bool CVDebugHelper::ExecSql(const CVString& sql) {
    CVStatement stmt;
    if (m_pDatabase->CompileStatement(sql, stmt) != 0) return false;
    return stmt.ExecUpdate();
}

int CVDebugHelper::Init(const CVString& directory, int& modeOn) {
    MutexHold hold(m_dbLock);
    if (m_bInit || directory.IsEmpty()) {
        modeOn = m_nMode;
        return 0;
    }
    CVString dir(directory);
    dir.Replace('\\', '/');
    if (dir.GetAt(dir.GetLength() - 1) != '/') dir += '/';
    if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return 0;
    m_dbPath = dir + CVString("dh.sdb");

    // The mode never comes back by itself: overrides from an earlier run are
    // dropped with their file, and the mode stays off until it is entered.
    if (CVFile::IsFileExist(m_dbPath)) CVFile::Remove(m_dbPath);
    m_nMode = 0;
    m_bInit = 1;
    modeOn = 0;
    return 1;
}

bool CVDebugHelper::IsEngineeringMode() { return m_nMode != 0; }

int CVDebugHelper::EnterEngineeringMode() {
    if (!m_bInit || m_pDatabase == nullptr) return 0;
    if (m_nMode != 0) return 1;
    ClearOverrides();
    MutexHold hold(m_dbLock);
    if (m_nMode != 0) return 1;
    if (m_pDatabase->Open(m_dbPath) != 0) return 0;
    bool ok;
    if (m_pDatabase->IsTableExists(m_tableName)) {
        ok = ExecSql(CVString("DELETE FROM ") + Table());
    } else {
        ok = ExecSql(CVString("PRAGMA auto_vacuum = 1;")) &&
             ExecSql(CVString("CREATE TABLE ") + Table() +
                     CVString(" (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `key` varchar(30), `value` varchar(255))")) &&
             ExecSql(CVString("CREATE INDEX ") + CVDatabase::QuoteIdentifier(m_tableName + CVString("_idx_key")) +
                     CVString(" ON ") + Table() + CVString(" (`key`)"));
    }
    if (!ok) {
        m_pDatabase->Close();
        return 0;
    }
    m_nMode = 1;
    return 1;
}

int CVDebugHelper::QuitEngineeringMode() {
    if (!m_bInit) return 0;
    if (m_nMode != 0) {
        ClearOverrides();
        MutexHold hold(m_dbLock);
        if (m_nMode != 0) {
            ExecSql(CVString("DROP TABLE ") + Table());
            int rc = m_pDatabase->Close();
            m_nMode = 0;
            if (rc == 0) CVFile::Remove(m_dbPath);
        }
    }
    MutexHold hold(m_callbackLock);
    POSITION pos = m_callbacks.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_callbacks.GetNextAssoc(pos, key, value);
        CVDebugHelperCallBack* cb = static_cast<CVDebugHelperCallBack*>(value);
        if (cb != nullptr && *cb) (*cb)(kEventRemoved);
    }
    return 1;
}

void CVDebugHelper::AddAllowedHost(const CVString& host) {
    CVString h(host);
    h.Trim();
    if (h.IsEmpty()) return;
    SpinHold hold(m_mapLock);
    if (!IsHostAllowedLocked(h)) m_allowedHosts.Add(h);
}

void CVDebugHelper::ClearAllowedHosts() {
    SpinHold hold(m_mapLock);
    m_allowedHosts.RemoveAll();
}

// An entry allows the host itself, with any port when it names no port.
bool CVDebugHelper::IsHostAllowedLocked(const CVString& host) const {
    if (host.IsEmpty()) return false;
    for (int i = 0; i < m_allowedHosts.GetSize(); ++i) {
        const CVString& allowed = m_allowedHosts[i];
        if (host.CompareNoCase(allowed) == 0) return true;
        int n = allowed.GetLength();
        if (host.GetLength() > n && host.GetAt(n) == ':' && host.Left(n).CompareNoCase(allowed) == 0) return true;
    }
    return false;
}

CVString CVDebugHelper::HostOf(const CVString& address) {
    CVString a(address);
    while (a.GetLength() > 0 && a.GetAt(a.GetLength() - 1) == '?') a = a.Left(a.GetLength() - 1);
    int slashes = a.Find(CVString("//"));
    CVString h = slashes < 0 ? a : a.Mid(slashes + 2);
    int slash = h.Find('/');
    return slash < 0 ? h : h.Left(slash);
}

int CVDebugHelper::SetTestAddress(const CVString& key, const CVString& address) {
    if (m_nMode == 0 || key.IsEmpty()) return 0;
    CVString addr(address);
    addr.Trim();
    if (addr.IsEmpty()) return 0;
    {
        SpinHold hold(m_mapLock);
        if (!IsHostAllowedLocked(HostOf(addr))) return 0;
    }
    {
        MutexHold hold(m_dbLock);
        if (m_nMode == 0) return 0;
        CVStatement select;
        if (m_pDatabase->CompileStatement(CVString("SELECT `key`, `value` FROM ") + Table() + CVString(" WHERE key = ? "),
                                          select) != 0 ||
            select.Bind(1, key) != 0)
            return 0;
        CVResultSet rows;
        select.ExecQuery(rows);
        bool found = rows.Next();
        CVString stored;
        if (found) rows.GetStringValue(1, stored);
        rows.Close();
        select.Close();
        if (found && stored.Compare(addr) == 0) return 1;  // unchanged: no event

        CVStatement write;
        if (found) {
            if (m_pDatabase->CompileStatement(
                    CVString("UPDATE ") + Table() + CVString(" SET key = ?, value = ? WHERE key = ?"), write) != 0 ||
                write.Bind(1, key) != 0 || write.Bind(2, addr) != 0 || write.Bind(3, key) != 0)
                return 0;
        } else {
            if (m_pDatabase->CompileStatement(
                    CVString("INSERT INTO ") + Table() + CVString(" (`key`, `value`) VALUES (?, ?)"), write) != 0 ||
                write.Bind(1, key) != 0 || write.Bind(2, addr) != 0)
                return 0;
        }
        if (!write.ExecUpdate()) return 0;
        SpinHold mapHold(m_mapLock);
        m_overrides.SetAt(key, addr);
    }
    Notify(key, kEventSet);
    return 1;
}

int CVDebugHelper::DelTestAddress(const CVString& key) {
    if (m_nMode == 0) return 0;
    MutexHold hold(m_dbLock);
    if (m_nMode == 0) return 0;
    CVString old;
    {
        SpinHold mapHold(m_mapLock);
        if (!m_overrides.Lookup(key, old)) return 0;
    }
    CVStatement del;
    if (m_pDatabase->CompileStatement(CVString("DELETE FROM ") + Table() + CVString(" WHERE `key` = ?"), del) != 0 ||
        del.Bind(1, key) != 0 || !del.ExecUpdate())
        return 0;
    {
        SpinHold mapHold(m_mapLock);
        m_overrides.RemoveKey(key);
    }
    Notify(key, kEventRemoved);
    return 1;
}

bool CVDebugHelper::GetTestAddress(const CVString& key, CVString& address) {
    SpinHold hold(m_mapLock);
    return m_overrides.Lookup(key, address);
}

bool CVDebugHelper::GetTestAddress(CVMapStringToString& map) {
    SpinHold hold(m_mapLock);
    POSITION pos = m_overrides.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        CVString value;
        m_overrides.GetNextAssoc(pos, key, value);
        map.SetAt(key, value);
    }
    return m_nMode != 0 && m_overrides.GetCount() > 0;
}

void CVDebugHelper::SetCallBack(const CVString& key, CVDebugHelperCallBack* callback) {
    if (key.IsEmpty() || callback == nullptr) return;
    MutexHold hold(m_callbackLock);
    void* old = nullptr;
    if (m_callbacks.Lookup(key, old) && old != callback) delete static_cast<CVDebugHelperCallBack*>(old);
    m_callbacks.SetAt(key, callback);
}

void CVDebugHelper::Notify(const CVString& key, int event) {
    CVDebugHelperCallBack cb;
    {
        MutexHold hold(m_callbackLock);
        void* value = nullptr;
        if (!m_callbacks.Lookup(key, value) || value == nullptr) return;
        cb = *static_cast<CVDebugHelperCallBack*>(value);
    }
    if (cb) cb(event);
}

bool CVDebugHelper::PreSetUrl(const CVString& url, CVString& newUrl, CVString& newHost) {
    if (m_nMode == 0) return false;
    CVString address;
    bool found = false;
    {
        SpinHold hold(m_mapLock);
        POSITION pos = m_overrides.GetStartPosition();
        while (pos != nullptr && !found) {
            CVString key;
            CVString value;
            m_overrides.GetNextAssoc(pos, key, value);
            if (KeyMatches(key, url) && IsHostAllowedLocked(HostOf(value))) {
                address = value;
                found = true;
            }
        }
    }
    if (!found) return false;

    CVString a(address);
    while (a.GetLength() > 0 && a.GetAt(a.GetLength() - 1) == '?') a = a.Left(a.GetLength() - 1);
    CVString result(a);
    const CVString slashes("//");
    int s = url.Find(slashes) + 2;  // just after the scheme's "//"; 1 when there is none
    CVString h;
    int as = a.Find(slashes);
    if (as < 0) {
        result = url.Left(s) + a;
        h = a;
    } else {
        h = a.Mid(as + 2);
    }
    int slash = h.Find('/');
    CVString host;
    if (slash >= 0) {
        host = h.Left(slash);
    } else {
        host = h;
        result += '/';
    }
    int q = url.Find('?', s);
    if (q >= 0) result += url.Mid(q);
    newUrl = result;
    newHost = host;
    return true;
}

}  // namespace _tavmo_vi
