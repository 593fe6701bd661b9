#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"

#include <mutex>

#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

std::mutex g_pathMutex;
CVString g_dbPath;  // the database folder, as first set

// Rows of a complete database: 23 programs and the sources digest.
constexpr int kCompleteRows = 24;

void FreeRecord(stShaderBinaryData* record) {
    if (record == nullptr) return;
    CVMem::Deallocate(record->bytes);
    VDelete(record);
}

}  // namespace

ShaderCacheHelper::ShaderCacheHelper() { m_mutex.Create("cache_shader_methodLock"); }

ShaderCacheHelper::~ShaderCacheHelper() = default;

void ShaderCacheHelper::SetStrDbPath(const CVString& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    if (g_dbPath.IsEmpty()) g_dbPath = path;
}

CVString ShaderCacheHelper::GetStrDbPath() {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_dbPath;
}

CVString ShaderCacheHelper::NormalisedFolder(const CVString& path) {
    CVString folder = path;
    if (folder.IsEmpty()) return folder;
    folder.Replace('\\', '/');
    if (folder.GetAt(folder.GetLength() - 1) != '/') folder += '/';
    return folder;
}

int ShaderCacheHelper::Clear(const CVString& path) {
    if (path.IsEmpty()) return 0;
    CVString dir = NormalisedFolder(path);
    dir += "shader/";
    if (!CVFile::IsDirectoryExist(dir)) return 0;
    for (const char* name : {"shaderdb.sdb", "vkshader.dat"}) {
        CVString file = dir;
        file += name;
        if (CVFile::IsFileExist(file)) CVFile::Remove(file);
    }
    return 1;
}

GLShaderCacheHelper* GLShaderCacheHelper::GetInstance() {
    static std::once_flag s_onceFlag;
    static GLShaderCacheHelper* instance = nullptr;
    std::call_once(s_onceFlag, [] {
        instance = new GLShaderCacheHelper();  // never destroyed: workers may use it at exit
        instance->Init();
        if (instance->GetShaderStatus() == kStatusUnusable) instance->RemoveDB();
    });
    return instance;
}

GLShaderCacheHelper::~GLShaderCacheHelper() { DeleteMap(); }

void GLShaderCacheHelper::Init() {
    if (GetStrDbPath().IsEmpty()) {
        m_status = kStatusUnusable;
        return;
    }
    if (m_binaries.GetCount() == kCompleteRows) {
        m_status = kStatusReady;
        return;
    }
    // Reading the database belongs to the binary cache's store; without it the
    // status stays "not initialised" and nothing on disk is touched.
}

void GLShaderCacheHelper::SetShaderBinary(const char* key, stShaderBinaryData* record) {
    if (key == nullptr) return;
    CVString name(key);
    void* previous = nullptr;
    if (m_binaries.Lookup(name, previous) && previous != record) {
        FreeRecord(static_cast<stShaderBinaryData*>(previous));
    }
    m_binaries.SetAt(name, record);
}

stShaderBinaryData GLShaderCacheHelper::GetShaderBinary(const char* key) const {
    void* found = nullptr;
    if (key == nullptr || !m_binaries.Lookup(CVString(key), found) || found == nullptr) return stShaderBinaryData{};
    return *static_cast<stShaderBinaryData*>(found);
}

bool GLShaderCacheHelper::RemoveDB() {
    m_mutex.Lock();
    const bool removed = Clear(GetStrDbPath()) == 1;
    m_mutex.Unlock();
    return removed;
}

void GLShaderCacheHelper::DeleteMap() {
    POSITION pos = m_binaries.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_binaries.GetNextAssoc(pos, key, value);
        FreeRecord(static_cast<stShaderBinaryData*>(value));
    }
    m_binaries.RemoveAll();
}

}  // namespace _tavmo_vi
