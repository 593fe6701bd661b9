#include "app/map/basemap/datacfg/ZVDCCfgFile.h"

#include <atomic>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

std::atomic<CZVDCCfgFile::RenameHook> g_renameHook{nullptr};

// Frees a CVMem block at scope end.
struct TextBlock {
    char* p = nullptr;
    ~TextBlock() { CVMem::Deallocate(p); }
};

// Deletes a JSON tree at scope end.
struct JsonTree {
    cJSON* p = nullptr;
    ~JsonTree() { cJSON_Delete(p); }
};

}  // namespace

CZVDCCfgFile::CZVDCCfgFile(const char* name, bool utf8) : m_name(name), m_utf8(utf8) { m_mutex.Create(name, 1); }

CZVDCCfgFile::~CZVDCCfgFile() = default;

CVString CZVDCCfgFile::GetDirectory() {
    CVMutexLock lock(m_mutex);
    return m_directory;
}

CVString CZVDCCfgFile::LocalPath() {
    CVMutexLock lock(m_mutex);
    CVString path = m_directory;
    path += m_name;
    path += ".cfg";
    return path;
}

CVString CZVDCCfgFile::ServerPath() {
    CVString path = LocalPath();
    path += "_svc";
    return path;
}

int CZVDCCfgFile::Init(const CVString& directory) {
    CVMutexLock lock(m_mutex);
    Clear();
    m_directory = directory;
    return LoadLocked();
}

int CZVDCCfgFile::LoadLocked() {
    EReadResult result = kReadMissing;
    JsonTree root;
    root.p = ReadJson(LocalPath(), m_utf8, result);
    if (result == kReadMissing) return 1;
    if (!root.p || !Accept(root.p)) return 0;
    Load(root.p);
    return 1;
}

int CZVDCCfgFile::Update() {
    CVMutexLock lock(m_mutex);
    CVString server = ServerPath();
    EReadResult result = kReadMissing;
    JsonTree root;
    root.p = ReadJson(server, m_utf8, result);
    if (result == kReadMissing) return 1;
    bool drop = false;
    if (!root.p || !AcceptCopy(root.p, drop)) {
        if (drop) CVFile::Remove(server);
        return 0;
    }
    // The copy replaces the local file in one step: a failed rename leaves
    // the local list on disk as it is in memory.
    if (!Replace(server, LocalPath())) return 0;
    Clear();
    LoadLocked();
    return 1;
}

CZVDCCfgFile::EReadResult CZVDCCfgFile::ReadText(const CVString& path, char*& text, unsigned& length) {
    text = nullptr;
    length = 0;
    CVFile file;
    if (!file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return kReadMissing;
    long long size = file.GetLength();
    if (size < 0) return kReadFailed;
    if (size < 2) {
        file.Close();
        CVFile::Remove(path);
        return kReadShort;
    }
    if (size > static_cast<long long>(kMaxBytes)) return kReadTooLarge;
    unsigned n = static_cast<unsigned>(size);
    char* block = static_cast<char*>(CVMem::Allocate(n + 1u, __FILE__, __LINE__));
    if (!block) return kReadFailed;
    if (file.Read(block, n) != n) {
        CVMem::Deallocate(block);
        return kReadFailed;
    }
    block[n] = '\0';
    text = block;
    length = n;
    return kReadDone;
}

cJSON* CZVDCCfgFile::ParseUtf8(const char* text, unsigned length) {
    if (!text || length == 0 || length > kMaxBytes) return nullptr;
    int outLen = 0;
    TextBlock converted;
    converted.p = CVCMMap::Utf8ToAnsic(text, static_cast<int>(length), outLen);
    if (!converted.p) return nullptr;
    return cJSON_Parse(converted.p);
}

cJSON* CZVDCCfgFile::ReadJson(const CVString& path, bool utf8, EReadResult& result) {
    TextBlock text;
    unsigned length = 0;
    result = ReadText(path, text.p, length);
    if (result != kReadDone) return nullptr;
    return utf8 ? ParseUtf8(text.p, length) : cJSON_Parse(text.p);
}

int CZVDCCfgFile::WriteText(const CVString& path, const char* data, unsigned length) {
    if (path.IsEmpty() || (!data && length)) return 0;
    CVString tmp = path;
    tmp += ".tmp";
    CVFile file;
    if (!file.Open(tmp, CVFile::modeCreate | CVFile::modeBinary)) return 0;
    bool ok = (length == 0 || file.Write(data, length) == length) && file.Flush();
    file.Close();
    if (ok && Replace(tmp, path)) return 1;
    CVFile::Remove(tmp);
    return 0;
}

bool CZVDCCfgFile::Replace(const CVString& from, const CVString& to) {
    RenameHook hook = g_renameHook.load(std::memory_order_acquire);
    if (hook) return hook(from, to);
    return VReplaceFileDurably(from, to);
}

void CZVDCCfgFile::SetRenameHook(RenameHook hook) { g_renameHook.store(hook, std::memory_order_release); }

bool ZVDCJsonInt(cJSON* o, const char* key, int& out) {
    cJSON* v = cJSON_GetObjectItem(o, key);
    if (!cJSON_IsNumber(v)) return false;
    out = v->valueint;
    return true;
}

bool ZVDCJsonText(cJSON* o, const char* key, CVString& out) {
    cJSON* v = cJSON_GetObjectItem(o, key);
    if (!cJSON_IsString(v) || !v->valuestring) return false;
    out = CVString(v->valuestring);
    return true;
}

}  // namespace _tavmo_framework
