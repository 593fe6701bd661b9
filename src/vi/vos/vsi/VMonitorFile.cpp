// CVMonitor's files: the current file, encoding, rotation, deletion when
// switched off, and the upload of chosen files.
#include <android/log.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

int ekeyIdx = 0;

namespace {

std::atomic<const CVMonitor::HttpService*> g_httpService{nullptr};

const char kErrTag[] = "MonitorFile";

std::string Narrow(const CVString& s) {
    if (s.IsEmpty()) return std::string();
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

CVString Widen(const std::string& s) { return CVCMMap::Utf8ToUnicode(s.c_str(), static_cast<int>(s.size())); }

// The monitor key as kKeyLength bytes; false when the setting is malformed.
bool MonitorKey(unsigned char key[CVMonitor::kKeyLength]) {
    std::string k = CVStartupDefaults::GetKey(VSK_MONITOR_KEY);
    if (k.size() != CVMonitor::kKeyLength) return false;
    memcpy(key, k.data(), CVMonitor::kKeyLength);
    return true;
}

// Prefix of a rotated encoded file: 8 key characters from a generator of
// our own (s_mutexLock held).
std::string RandomPrefix(const unsigned char* key) {
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, CVMonitor::kKeyLength - 1);
    std::string out(8, '0');
    for (char& c : out) c = static_cast<char>(key[pick(gen)]);
    return out;
}

std::string LocalStampPrefix() {
    tagVTime t;
    VTime_GetCurrentTime(&t);
    char buf[32];
    snprintf(buf, sizeof(buf), "%04u%02u%02u%02u%02u%02u", static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
             static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
             static_cast<unsigned>(t.second));
    return buf;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void RemoveLogged(const std::string& path) {
    if (remove(path.c_str()) != 0 && errno != ENOENT) {
        __android_log_print(ANDROID_LOG_WARN, kErrTag, "remove failed (%d)", errno);
    }
}

}  // namespace

void CVMonitor::FillKeyStream(unsigned char* stream, const unsigned char* key) {
    for (int i = 0; i < kKeyStream + kKeyCycle; ++i) {
        int at = i % kKeyCycle;
        stream[i] = at == kKeyLength ? 0 : key[at];
    }
}

int CVMonitor::EncodeWithStream(unsigned char* data, size_t len, int pos, const unsigned char* stream) {
    if (pos < 0 || pos >= kKeyCycle) pos = 0;
    if (data == nullptr || len == 0) return pos;
    // Runs of kKeyStream bytes start at the same key position, so the key
    // read for one run always begins at stream + pos.
    typedef unsigned char Vec __attribute__((vector_size(16)));
    const unsigned char* k = stream + pos;
    size_t at = 0;
    while (at < len) {
        size_t n = len - at < static_cast<size_t>(kKeyStream) ? len - at : static_cast<size_t>(kKeyStream);
        unsigned char* d = data + at;
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            Vec a0, a1, b0, b1;
            memcpy(&a0, d + i, 16);
            memcpy(&a1, d + i + 16, 16);
            memcpy(&b0, k + i, 16);
            memcpy(&b1, k + i + 16, 16);
            a0 ^= b0;
            a1 ^= b1;
            memcpy(d + i, &a0, 16);
            memcpy(d + i + 16, &a1, 16);
        }
        for (; i < n; ++i) d[i] ^= k[i];
        at += n;
    }
    return static_cast<int>((static_cast<size_t>(pos) + len) % kKeyCycle);
}

int CVMonitor::EncodeBytes(unsigned char* data, size_t len, int pos, const unsigned char* key) {
    if (pos < 0 || pos >= kKeyCycle) pos = 0;
    if (data == nullptr || len == 0) return pos;
    unsigned char stream[kKeyStream + kKeyCycle];
    FillKeyStream(stream, key);
    return EncodeWithStream(data, len, pos, stream);
}

const unsigned char* CVMonitor::KeyStreamLocked() {
    unsigned int version = CVStartupDefaults::GetKeyVersion(VSK_MONITOR_KEY);
    if (m_nKeyState == 0 || version != m_nKeyVersion) {
        // The version is read first: a key set meanwhile rebuilds next time.
        unsigned char key[kKeyLength];
        m_nKeyState = MonitorKey(key) ? 1 : -1;
        if (m_nKeyState > 0) FillKeyStream(m_keyStream, key);
        memset(key, 0, sizeof(key));
        m_nKeyVersion = version;
    }
    return m_nKeyState > 0 ? m_keyStream : nullptr;
}

bool CVMonitor::ParseRotatedName(const char* name, uint64_t& stamp) {
    if (name == nullptr) return false;
    const char* mark = strstr(name, ".dat-");
    if (mark == nullptr || mark == name) return false;
    const char* digits = mark + 5;
    if (*digits == '\0') return false;
    uint64_t v = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (v > (UINT64_C(0x7fffffffffffffff) - static_cast<uint64_t>(*p - '0')) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (strchr(name, '/') != nullptr) return false;
    stamp = v;
    return true;
}

uint64_t CVMonitor::StampOf(unsigned int secs, unsigned int ms) {
    if (static_cast<long long>(secs) < kStampEpochSecs) return 0;
    return static_cast<uint64_t>(static_cast<long long>(secs) - kStampEpochSecs) * 1000u + ms;
}

void CVMonitor::SetHttpService(const HttpService* service) { g_httpService.store(service, std::memory_order_release); }
const CVMonitor::HttpService* CVMonitor::GetHttpService() { return g_httpService.load(std::memory_order_acquire); }

std::string CVMonitor::CurrentNameLocked() const {
    return m_strDirectory + (m_nEncode.load(std::memory_order_relaxed) ? kEncodedFileName : kPlainFileName);
}

bool CVMonitor::IsMonitorFileName(const std::string& name) const {
    uint64_t stamp = 0;
    return name == kPlainFileName || name == kEncodedFileName || ParseRotatedName(name.c_str(), stamp);
}

void CVMonitor::CloseCurrentLocked() {
    if (m_pCurFile != nullptr) {
        if (fclose(m_pCurFile) != 0) __android_log_print(ANDROID_LOG_WARN, kErrTag, "close failed (%d)", errno);
        m_pCurFile = nullptr;
    }
}

void CVMonitor::OpenCurrentLocked() {
    CloseCurrentLocked();
    m_nCurFileSize = 0;
    if (m_strDirectory.empty()) return;
    std::string path = CurrentNameLocked();
    m_pCurFile = fopen(path.c_str(), "a+");
    if (m_pCurFile == nullptr) {
        __android_log_print(ANDROID_LOG_WARN, kErrTag, "open failed (%d)", errno);
        return;
    }
    struct stat st;
    if (fstat(fileno(m_pCurFile), &st) == 0) m_nCurFileSize = static_cast<unsigned int>(st.st_size);
    if (m_nEncode.load(std::memory_order_relaxed)) ekeyIdx = static_cast<int>(m_nCurFileSize % kKeyCycle);
}

void CVMonitor::InsertRotatedLocked(const CVString& path, uint64_t stamp) {
    CVMonitorFile_T entry{path, stamp};
    bool placed = false;
    POSITION pos = m_rotatedFiles.GetHeadPosition();
    while (pos != nullptr && !placed) {
        POSITION at = pos;
        if (m_rotatedFiles.GetNext(pos).stamp <= stamp) {
            m_rotatedFiles.InsertBefore(at, entry);
            placed = true;
        }
    }
    if (!placed) m_rotatedFiles.AddTail(entry);
    while (m_rotatedFiles.GetCount() > kMaxRotatedFiles) {
        CVMonitorFile_T oldest = m_rotatedFiles.RemoveTail();
        RemoveLogged(Narrow(oldest.path));
    }
}

void CVMonitor::ScanDirectoryLocked() {
    m_rotatedFiles.RemoveAll();
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    uint64_t now = StampOf(secs, ms);
    CVArray<CVString> names;
    CVFile::GetDir(Widen(m_strDirectory), CVString(), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        std::string name = Narrow(names[i]);
        uint64_t stamp = 0;
        if (!ParseRotatedName(name.c_str(), stamp)) continue;
        std::string path = m_strDirectory + name;
        if (stamp > now) {
            RemoveLogged(path);
            continue;
        }
        InsertRotatedLocked(Widen(path), stamp);
    }
}

void CVMonitor::RotateLocked() {
    CloseCurrentLocked();
    std::string current = CurrentNameLocked();
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    uint64_t stamp = StampOf(secs, ms);
    std::string prefix;
    unsigned char key[kKeyLength];
    if (m_nEncode.load(std::memory_order_relaxed) && MonitorKey(key)) {
        prefix = RandomPrefix(key);
    } else {
        prefix = LocalStampPrefix();
    }
    // Never replace an earlier rotated file of the same name.
    std::string target;
    for (;;) {
        target = m_strDirectory + prefix + ".dat-" + std::to_string(static_cast<unsigned long long>(stamp));
        if (!PathExists(target)) break;
        ++stamp;
    }
    if (rename(current.c_str(), target.c_str()) != 0) {
        // The file stays current and is rotated with a later block.
        __android_log_print(ANDROID_LOG_WARN, kErrTag, "rename failed (%d)", errno);
        OpenCurrentLocked();
        return;
    }
    InsertRotatedLocked(Widen(target), stamp);
    OpenCurrentLocked();
    m_nCurFileSize = 0;
    ekeyIdx = 0;
}

void CVMonitor::SetInit(const CVString& directory, vi_map::CVHttpClient* client) {
    CVMonitor* m = GetInstance();
    if (m == nullptr || directory.IsEmpty()) return;
    CVString dir(directory);
    dir.Replace('\\', '/');
    if (dir.GetAt(dir.GetLength() - 1) != '/') dir += "/";
    if (!CVFile::IsDirectoryExist(dir)) CVFile::CreateDirectory(dir);
    std::string bytes = Narrow(dir);

    vi_map::CVHttpClient* oldClient = nullptr;
    LockMonitor();
    if (!bytes.empty() && bytes != m->m_strDirectory) {
        m->CloseCurrentLocked();
        m->m_strDirectory = bytes;
    }
    if (!m->m_strDirectory.empty()) {
        m->ScanDirectoryLocked();
        m->OpenCurrentLocked();
    }
    if (client != nullptr && client != m->m_pHttpClient) {
        oldClient = m->m_pHttpClient;
        m->m_pHttpClient = client;
    }
    m->m_nInitialised.store(1, std::memory_order_release);
    UnlockMonitor();

    // The client is set up outside s_mutexLock (see the lock order).
    const HttpService* svc = g_httpService.load(std::memory_order_acquire);
    if (svc != nullptr && client != nullptr) {
        if (oldClient != nullptr) svc->detach(oldClient, m);
        svc->init(client, 3, 204800);
        svc->attach(client, m);
    }
}

void CVMonitor::ReleaseHttpClient(vi_map::CVHttpClient* client) {
    CVMonitor* m = Existing();
    if (m == nullptr || client == nullptr) return;
    LockMonitor();
    bool mine = m->m_pHttpClient == client;
    if (mine) m->m_pHttpClient = nullptr;
    UnlockMonitor();
    const HttpService* svc = g_httpService.load(std::memory_order_acquire);
    if (mine && svc != nullptr) svc->detach(client, m);
}

void CVMonitor::WriteFileBlock(char* block, int length) {
    {
        std::lock_guard<std::mutex> lk(m_observerLock);
        if (m_blockObserver) m_blockObserver(block, length);
    }
    if (length <= 0) return;
    LockMonitor();
    if (m_pCurFile != nullptr) {
        const unsigned char* stream = m_nEncode.load(std::memory_order_relaxed) != 0 ? KeyStreamLocked() : nullptr;
        bool encode = stream != nullptr;
        if (encode) {
            ekeyIdx = EncodeWithStream(reinterpret_cast<unsigned char*>(block), static_cast<size_t>(length), ekeyIdx,
                                       stream);
        }
        size_t written = fwrite(block, 1, static_cast<size_t>(length), m_pCurFile);
        int flushed = fflush(m_pCurFile);
        m_nCurFileSize += static_cast<unsigned int>(written);
        if (written != static_cast<size_t>(length) || flushed != 0) {
            __android_log_print(ANDROID_LOG_WARN, kErrTag, "write failed (%d)", errno);
            clearerr(m_pCurFile);
            // The key position follows the bytes that reached the file.
            if (encode) ekeyIdx = static_cast<int>(m_nCurFileSize % kKeyCycle);
        }
        if (m_nCurFileSize > kRotateBytes) RotateLocked();
    }
    UnlockMonitor();
}

void CVMonitor::SetEnable(int enable) {
    CVMonitor* m = Existing();
    if (m == nullptr) return;
    LockMonitor();
    int enabled = m->m_nEnabled.load(std::memory_order_relaxed);
    if (enabled != 0 && enable == 0) {
        m->m_nEnabled.store(0, std::memory_order_relaxed);
        m->CloseCurrentLocked();
        m->m_nCurFileSize = 0;
        if (!m->m_strDirectory.empty()) {
            CVArray<CVString> names;
            CVFile::GetDir(Widen(m->m_strDirectory), CVString(), names);
            for (int i = 0; i < names.GetSize(); ++i) {
                std::string name = Narrow(names[i]);
                if (m->IsMonitorFileName(name)) RemoveLogged(m->m_strDirectory + name);
            }
        }
        m->m_rotatedFiles.RemoveAll();
    } else if (enabled == 0 && enable == 1) {
        m->m_nEnabled.store(1, std::memory_order_relaxed);
        if (!m->m_strDirectory.empty()) {
            if (m->m_pCurFile == nullptr) m->OpenCurrentLocked();
            m->m_nPriority.store(MONITOR_REPORT, std::memory_order_relaxed);
            m->m_nOutputType.store(OUTPUT_CALLBACK_AND_FILES, std::memory_order_relaxed);
        }
    }
    UnlockMonitor();
}

void CVMonitor::SetEncode(int encode) {
    CVMonitor* m = Existing();
    if (m == nullptr) return;
    LockMonitor();
    int value = encode != 0 ? 1 : 0;
    if (value != m->m_nEncode.load(std::memory_order_relaxed)) {
        bool wasOpen = m->m_pCurFile != nullptr;
        m->CloseCurrentLocked();
        m->m_nEncode.store(value, std::memory_order_relaxed);
        ekeyIdx = 0;
        if (wasOpen) m->OpenCurrentLocked();
    }
    UnlockMonitor();
}

int CVMonitor::IsEncode() {
    CVMonitor* m = Existing();
    if (m == nullptr) return 1;
    LockMonitor();
    int v = m->m_nEncode.load(std::memory_order_relaxed);
    UnlockMonitor();
    return v;
}

void CVMonitor::SetNetAttr(const CVString& cuid, const CVString& url) {
    CVMonitor* m = Existing();
    if (m == nullptr) return;
    LockMonitor();
    m->m_strCuid = cuid;
    m->m_strUploadUrl = url;
    UnlockMonitor();
}

void CVMonitor::UploadFiles(CVArray<CVString>& paths) {
    CVMonitor* m = Existing();
    if (m == nullptr || paths.GetSize() == 0) return;
    CVString first;
    LockMonitor();
    // Files that went away since they were queued are dropped; a path
    // already queued is not queued twice.
    for (int i = m->m_pendingUploads.GetSize() - 1; i >= 0; --i) {
        if (!CVFile::IsFileExist(m->m_pendingUploads[i])) m->m_pendingUploads.RemoveAt(i);
    }
    for (int i = 0; i < paths.GetSize(); ++i) {
        if (!CVFile::IsFileExist(paths[i])) continue;
        bool queued = false;
        for (int j = 0; j < m->m_pendingUploads.GetSize() && !queued; ++j) {
            queued = m->m_pendingUploads[j] == paths[i];
        }
        if (!queued) m->m_pendingUploads.Add(paths[i]);
    }
    if (m->m_pendingUploads.GetSize() > 0) first = m->m_pendingUploads[0];
    UnlockMonitor();
    if (!first.IsEmpty()) SendFile(first);
}

void CVMonitor::SendFile(CVString& path, bool afterReply) {
    CVMonitor* m = Existing();
    const HttpService* svc = g_httpService.load(std::memory_order_acquire);
    if (m == nullptr || svc == nullptr || path.IsEmpty() || !CVFile::IsFileExist(path)) return;
    LockMonitor();
    vi_map::CVHttpClient* client = m->m_pHttpClient;
    // A post being started may already have been answered (its reply handled
    // on the HTTP thread before postFile returned): its starter sends again.
    bool starting = m->m_bSending != 0;
    if (starting) m->m_bSendAgain = 1;
    UnlockMonitor();
    if (client == nullptr || starting || (!afterReply && svc->isBusy(client))) return;

    LockMonitor();
    if (m->m_bSending != 0 || m->m_pHttpClient != client) {
        if (m->m_bSending != 0) m->m_bSendAgain = 1;
        UnlockMonitor();
        return;
    }
    m->m_bSending = 1;
    unsigned int id = ++m->m_nLastRequestId;
    CVString url(m->m_strUploadUrl);
    url += "?qt=monitor&cuid=";
    url += CVCMMap::UrlEncode(m->m_strCuid);
    CVString reqId;
    reqId.Format("&reqID=%d", static_cast<int>(id));
    url += reqId;
    UnlockMonitor();

    CVString part("upload");
    CVString type("application/octet-stream");
    CVString file(path);
    svc->postFile(client, url, id, part, file, type);

    CVString again;
    LockMonitor();
    m->m_bSending = 0;
    if (m->m_bSendAgain != 0) {
        m->m_bSendAgain = 0;
        if (m->m_pendingUploads.GetSize() > 0) again = m->m_pendingUploads[0];
    }
    UnlockMonitor();
    // Still busy with this post: the send that came meanwhile is dropped, as
    // any send while a post runs.
    if (!again.IsEmpty()) SendFile(again);
}

int CVMonitor::Update(void* client, unsigned int event, void* data, unsigned int len,
                      const vi_map::tag_MessageExtParam& ext) {
    (void)data;
    (void)len;
    const HttpService* svc = g_httpService.load(std::memory_order_acquire);
    LockMonitor();
    bool mine = client != nullptr && client == m_pHttpClient;
    bool current = mine && ext.requestId == m_nLastRequestId;
    UnlockMonitor();
    if (!mine || !current) return 0;
    if (event != vi_map::HTTP_EVENT_COMPLETE || svc == nullptr ||
        svc->resStatus(static_cast<vi_map::CVHttpClient*>(client)) != 200) {
        return 1;  // the file stays first in the pending list
    }
    CVString next;
    LockMonitor();
    if (m_pendingUploads.GetSize() > 0) m_pendingUploads.RemoveAt(0);
    if (m_pendingUploads.GetSize() > 0) next = m_pendingUploads[0];
    UnlockMonitor();
    if (!next.IsEmpty()) SendFile(next, true);
    return 1;
}

std::string CVMonitor::CurrentFilePath() {
    CVMonitor* m = Existing();
    if (m == nullptr) return std::string();
    LockMonitor();
    std::string out = m->m_pCurFile != nullptr ? m->CurrentNameLocked() : std::string();
    UnlockMonitor();
    return out;
}

std::vector<std::string> CVMonitor::RotatedFiles() {
    std::vector<std::string> out;
    CVMonitor* m = Existing();
    if (m == nullptr) return out;
    LockMonitor();
    for (POSITION pos = m->m_rotatedFiles.GetHeadPosition(); pos != nullptr;) {
        out.push_back(Narrow(m->m_rotatedFiles.GetNext(pos).path));
    }
    UnlockMonitor();
    return out;
}

std::vector<std::string> CVMonitor::PendingUploads() {
    std::vector<std::string> out;
    CVMonitor* m = Existing();
    if (m == nullptr) return out;
    LockMonitor();
    for (int i = 0; i < m->m_pendingUploads.GetSize(); ++i) out.push_back(Narrow(m->m_pendingUploads[i]));
    UnlockMonitor();
    return out;
}

CVMonitorFileTask::CVMonitorFileTask(char* block, int length)
    : CVTask(std::string()), m_pBlock(block), m_nLength(length) {}

CVMonitorFileTask::~CVMonitorFileTask() { CVMem::Deallocate(m_pBlock); }

void CVMonitorFileTask::Main() {
    CVMonitor* m = CVMonitor::s_monitor;
    if (m != nullptr && m_pBlock != nullptr) m->WriteFileBlock(m_pBlock, m_nLength);
}

}  // namespace _tavmo_vi
