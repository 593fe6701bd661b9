#include "app/map/favrite/VFavDBAdapter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/map/favrite/VFavFiles.h"
#include "app/map/favrite/VFavrite.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VDatabase.h"

namespace _tavmo_framework {

namespace {

using _tavmo_vi::CVDatabase;
using _tavmo_vi::CVResultSet;
using _tavmo_vi::CVStatement;

std::atomic<CVDBAdapter::StepHook> g_hook{nullptr};

void ReachStep(int step) {
    if (CVDBAdapter::StepHook hook = g_hook.load()) hook(step);
}

std::string FileOf(const CVString& dir, const CVString& name, const char* suffix) {
    return CVFavFiles::Utf8(dir) + CVFavFiles::Utf8(name) + suffix + ".sdb";
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void RemoveWithJournal(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
}

bool Rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

void SyncDir(const CVString& dir) {
    const int fd = ::open(CVFavFiles::Utf8(dir).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool Run(CVDatabase& db, const CVString& sql) {
    CVStatement st;
    return st.CompileSQL(db, sql) == 0 && st.ExecUpdate();
}

// Row count and MD5 over every (key, value) pair of table in order.
struct Summary {
    long long rows = -1;
    unsigned char digest[16] = {};
    bool operator==(const Summary& o) const { return rows == o.rows && std::memcmp(digest, o.digest, 16) == 0; }
};

Summary Summarise(CVDatabase& db, const CVString& table, const char* order) {
    Summary out;
    CVStatement st;
    if (st.CompileSQL(db, "SELECT key, value FROM " + table + " ORDER BY " + order) != 0) return out;
    _tavmo_vi::MD5 md5;
    _tavmo_vi::MD5_CTX ctx;
    md5.MD5Init(&ctx);
    CVResultSet rows;
    st.ExecQuery(rows);
    long long n = 0;
    std::vector<unsigned char> buf;
    while (rows.Next()) {
        CVString key;
        rows.GetStringValue(0, key);
        const unsigned int keyUnits = static_cast<unsigned int>(key.GetLength());
        md5.MD5Update(&ctx, reinterpret_cast<const unsigned char*>(&keyUnits), sizeof keyUnits);
        for (int i = 0; i < key.GetLength(); ++i) {
            const unsigned short u = key[i];
            md5.MD5Update(&ctx, reinterpret_cast<const unsigned char*>(&u), sizeof u);
        }
        int size = 0;
        rows.GetBlobValue(1, nullptr, size);
        buf.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
        int capacity = size;
        if (size > 0) rows.GetBlobValue(1, buf.data(), capacity);
        if (capacity != size) return Summary{};
        const unsigned int length = static_cast<unsigned int>(size);
        md5.MD5Update(&ctx, reinterpret_cast<const unsigned char*>(&length), sizeof length);
        if (size > 0) md5.MD5Update(&ctx, buf.data(), length);
        ++n;
    }
    rows.Close();
    md5.MD5Final(out.digest, &ctx);
    out.rows = n;
    return out;
}

bool IntegrityOk(CVDatabase& db) {
    CVStatement st;
    if (st.CompileSQL(db, CVString("PRAGMA integrity_check")) != 0) return false;
    CVResultSet rows;
    st.ExecQuery(rows);
    CVString answer;
    if (rows.Next()) rows.GetStringValue(0, answer);
    rows.Close();
    return answer == CVString("ok");
}

// The file opens, passes integrity_check, has the table with an id column
// and, when want is given, the same rows.
bool PassesChecks(const std::string& path, const CVString& name, const Summary* want) {
    CVDatabase db;
    bool ok = db.Open(CVString(path.c_str())) == 0 && IntegrityOk(db) && db.IsTableExists(name) &&
              db.IsColExists(name, CVString("id"));
    if (ok && want) ok = Summarise(db, CVDatabase::QuoteIdentifier(name), "id") == *want;
    db.Close();
    return ok;
}

// SQLite attaches only a database of the main one's text encoding: the
// pragma that gives the new file the old one's (from a fixed list).
CVString EncodingPragma(const std::string& path) {
    CVDatabase db;
    CVString encoding;
    CVStatement st;
    if (db.Open(CVString(path.c_str())) == 0 && st.CompileSQL(db, CVString("PRAGMA encoding")) == 0) {
        CVResultSet rows;
        st.ExecQuery(rows);
        if (rows.Next()) rows.GetStringValue(0, encoding);
        rows.Close();
    }
    st.Close();
    db.Close();
    const char* known[] = {"UTF-8", "UTF-16le", "UTF-16be"};
    for (const char* k : known) {
        if (encoding == CVString(k)) return CVString("PRAGMA encoding = '") + CVString(k) + CVString("'");
    }
    return CVString();
}

}  // namespace

void CVDBAdapter::SetStepHook(StepHook hook) { g_hook = hook; }

CVDBAdapter::CVDBAdapter() {
    m_mutex.Create(nullptr, 1);
    ResetRunningState();
}

CVDBAdapter::~CVDBAdapter() {
    // The owner has waited already; a worker never outlives its adapter.
    Join();
    ResetRunningState();
}

void CVDBAdapter::Init(const CVString& path, const CVString& name, const CVString& /*mode*/, int /*a*/, int /*b*/,
                       int /*c*/, CVFavrite* component) {
    {
        CVMutexLock lock(m_mutex);
        m_path = path;
        m_name = name;
        m_pComponent = component;
    }
    Repair(path, name);
}

void CVDBAdapter::TransferData() {
    CVMutexLock lock(m_mutex);
    if (m_path.IsEmpty() || m_name.IsEmpty() || !m_pComponent || m_running) return;
    m_running = 1;
    m_finishRequest = 0;
    // A thread that ended is reaped by CreateThread.
    if (!m_thread.CreateThread(&DBAdapterThreadProc, this, 0)) m_running = 0;
}

int CVDBAdapter::IsRunning() {
    CVMutexLock lock(m_mutex);
    return m_running && m_thread.GetHandle() ? 1 : 0;
}

void CVDBAdapter::KillThread() {
    {
        CVMutexLock lock(m_mutex);
        m_finishRequest = 1;
    }
    ReachStep(kKillRequested);
}

void CVDBAdapter::ResetRunningState() {
    CVMutexLock lock(m_mutex);
    m_running = 0;
    m_finishRequest = 0;
}

void CVDBAdapter::Join() { m_thread.Join(); }

unsigned int CVDBAdapter::DBAdapterThreadProc(void* adapter) {
    CVThread::SetName("Quvex-favdb");
    auto* self = static_cast<CVDBAdapter*>(adapter);
    if (!self) return 0;
    CVFavrite* component = nullptr;
    {
        CVMutexLock lock(self->m_mutex);
        component = self->m_pComponent;
    }
    // The move is one pass: a finish request cannot shorten it, and it ends
    // with the swap done or the old file as it was.
    const unsigned int moved = component && component->MoveToCurrentLayout() == 1 ? 1 : 0;
    self->ResetRunningState();
    return moved;
}

void CVDBAdapter::Repair(const CVString& dir, const CVString& name) {
    const std::string current = FileOf(dir, name, "");
    const std::string backup = FileOf(dir, name, "_bak");
    RemoveWithJournal(FileOf(dir, name, "_new"));
    if (!Exists(backup)) return;
    if (Exists(current) && PassesChecks(current, name, nullptr)) {
        RemoveWithJournal(backup);
        return;
    }
    // The backup is the old file as it was before the swap: it comes back.
    RemoveWithJournal(current);
    std::error_code ec;
    if (Exists(backup + "-journal")) std::filesystem::rename(backup + "-journal", current + "-journal", ec);
    Rename(backup, current);
    SyncDir(dir);
}

int CVDBAdapter::IsOldLayout(const CVString& dir, const CVString& name) {
    const std::string current = FileOf(dir, name, "");
    if (!Exists(current)) return 0;
    CVDatabase db;
    const bool old = db.Open(CVString(current.c_str())) == 0 && db.IsTableExists(name) &&
                     !db.IsColExists(name, CVString("id"));
    db.Close();
    return old ? 1 : 0;
}

int CVDBAdapter::Migrate(const CVString& dir, const CVString& name) {
    const std::string current = FileOf(dir, name, "");
    const std::string fresh = FileOf(dir, name, "_new");
    const std::string backup = FileOf(dir, name, "_bak");
    const CVString table = CVDatabase::QuoteIdentifier(name);
    RemoveWithJournal(fresh);

    const CVString encoding = EncodingPragma(current);
    Summary want;
    bool copied = false;
    {
        CVDatabase db;
        copied = !encoding.IsEmpty() && db.Open(CVString(fresh.c_str())) == 0 && Run(db, encoding) &&
                 Run(db, CVString("PRAGMA auto_vacuum = 1")) &&
                 Run(db, "CREATE TABLE " + table +
                             " ( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob )") &&
                 Run(db, "CREATE INDEX " + CVDatabase::QuoteIdentifier(name + "_idx_key") + " ON " + table +
                             "( key )");
        if (copied) {
            CVStatement attach;
            copied = attach.CompileSQL(db, CVString("ATTACH DATABASE ? AS old")) == 0 &&
                     attach.Bind(1, CVString(current.c_str())) == 0 && attach.ExecUpdate();
            attach.Close();
        }
        if (copied) {
            want = Summarise(db, "old." + table, "rowid");
            copied = want.rows >= 0 && db.TransactionBegin() == 0;
            if (copied) {
                copied = Run(db, "INSERT INTO main." + table + " (key, value) SELECT key, value FROM old." + table +
                                     " ORDER BY rowid");
                copied = copied ? db.TransactionCommit() == 0 : (db.TransactionRollback(), false);
            }
            copied = copied && Summarise(db, "main." + table, "id") == want;
            Run(db, CVString("DETACH DATABASE old"));
        }
        if (db.Close() != 0) copied = false;
    }
    if (!copied || Exists(fresh + "-journal")) {
        RemoveWithJournal(fresh);
        return 0;
    }
    ReachStep(kCopied);
    if (Exists(current + "-journal") || !Rename(current, backup)) {
        RemoveWithJournal(fresh);
        return 0;
    }
    SyncDir(dir);
    ReachStep(kCurrentMoved);
    if (!Rename(fresh, current)) {
        Rename(backup, current);
        RemoveWithJournal(fresh);
        SyncDir(dir);
        return 0;
    }
    SyncDir(dir);
    ReachStep(kNewMoved);
    if (!PassesChecks(current, name, &want)) {
        RemoveWithJournal(current);
        Rename(backup, current);
        SyncDir(dir);
        return 0;
    }
    ReachStep(kBeforeBackupRemoved);
    RemoveWithJournal(backup);
    SyncDir(dir);
    return 1;
}

}  // namespace _tavmo_framework
