#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"

#include <EGL/egl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "vi/com/render/opengl_es/gl_render_shader.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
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

std::string Ascii(const CVString& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += static_cast<char>(text.GetAt(i) & 0x7F);
    return out;
}

CVString Sql(const char* a, const char* b = "", const char* c = "", const char* d = "", const char* e = "") {
    CVString sql(a);
    sql += b;
    sql += c;
    sql += d;
    sql += e;
    return sql;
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

CVString ShaderCacheHelper::DatabasePath() {
    CVString folder = NormalisedFolder(GetStrDbPath());
    if (folder.IsEmpty()) return folder;
    folder += "shader/shaderdb.sdb";
    return folder;
}

bool ShaderCacheHelper::GetShaderMD5(int& length, unsigned char* out) const {
    if (out == nullptr) return false;
    MD5 md5;
    MD5_CTX ctx;
    md5.MD5Init(&ctx);
    for (int type = 0; type < kShaderTypeCount; ++type) {
        for (int kind : {1, 0}) {
            const char* source = GetShaderValue(type, kind);
            md5.MD5Update(&ctx, reinterpret_cast<const unsigned char*>(source),
                          static_cast<unsigned int>(strlen(source)));
        }
    }
    unsigned char digest[16];
    md5.MD5Final(digest, &ctx);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<unsigned char>(kHex[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<unsigned char>(kHex[digest[i] & 15]);
    }
    out[32] = 0;
    length = 33;
    return true;
}

bool ShaderCacheHelper::OpenDatabase() {
    CVString dir = NormalisedFolder(GetStrDbPath());
    if (dir.IsEmpty()) return false;
    dir += "shader/";
    if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return false;
    const CVString path = DatabasePath();
    if (!CVFile::IsFileExist(path)) {
        CVFile file;
        if (!file.Open(path, CVFile::modeCreate | CVFile::modeReadWrite | CVFile::modeBinary)) return false;
        file.Close();
    }
    if (m_database.Open(path) == 0) return true;
    m_database.Close();  // a failed open keeps its handle
    return false;
}

GLShaderCacheHelper* GLShaderCacheHelper::GetInstance() {
    static std::once_flag s_onceFlag;
    static GLShaderCacheHelper* instance = nullptr;
    std::call_once(s_onceFlag, [] {
        instance = new GLShaderCacheHelper();  // never destroyed: workers may use it at exit
        instance->Init();
        const int status = instance->GetShaderStatus();
        if (status == kStatusUnusable) instance->RemoveDB();
        if (status == kStatusNoTable) vi_map::CVMsg::AttachMsgObserver(kMapStableMessage, instance);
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
    if (!OpenDatabase()) {
        m_status = m_binaries.GetCount() == kCompleteRows ? kStatusReady : kStatusUnusable;
        return;
    }
    if (!m_database.IsTableExists(CVString(kTableName))) {
        m_status = kStatusNoTable;
    } else {
        m_status = LoadDatabase();
        if (m_status != kStatusReady) DeleteMap();
    }
    m_database.Close();
}

int GLShaderCacheHelper::LoadDatabase() {
    CVStatement statement;
    if (m_database.CompileStatement(Sql("SELECT `key`, `value`, `format` FROM ", kTableName), statement) != 0) {
        return kStatusUnusable;
    }
    CVResultSet rows;
    statement.ExecQuery(rows);
    unsigned char digest[33] = {};
    int digestLength = 0;
    const bool haveDigest = GetShaderMD5(digestLength, digest);
    while (rows.Next()) {
        CVString key;
        rows.GetStringValue(0, key);
        int size = 0;
        rows.GetBlobValue(1, nullptr, size);
        const int format = rows.GetIntValue(2);
        if (size < 1) return kStatusUnusable;
        void* bytes = CVMem::Allocate(static_cast<size_t>(size), __FILE__, __LINE__);
        if (bytes == nullptr) return kStatusUnusable;
        int read = size;
        rows.GetBlobValue(1, bytes, read);
        const std::string name = Ascii(key);
        if (name == kDigestKey) {
            // The stored text up to its first zero must equal the digest.
            const bool same = haveDigest && read == size &&
                              strnlen(static_cast<const char*>(bytes), static_cast<size_t>(size)) == 32 &&
                              memcmp(bytes, digest, 32) == 0;
            if (!same) {
                CVMem::Deallocate(bytes);
                return kStatusUnusable;
            }
        }
        auto* record = VNew<stShaderBinaryData>(1, __FILE__, __LINE__);
        if (record == nullptr) {
            CVMem::Deallocate(bytes);
            return kStatusUnusable;
        }
        record->length = read;
        record->format = static_cast<GLenum>(format);
        record->bytes = bytes;
        SetShaderBinary(name.c_str(), record);
    }
    return m_binaries.GetCount() == kCompleteRows ? kStatusReady : kStatusUnusable;
}

int GLShaderCacheHelper::Update(void*, unsigned int id, unsigned int argument1, int) {
    if (id != kMapStableMessage || argument1 != kMapStableArgument) return 0;
    bool expected = false;
    if (!m_started.compare_exchange_strong(expected, true)) return 0;
    m_generating = true;
    m_queue.Init(1, false);
    m_queue.PushTask(std::make_shared<ShaderWriteTask>(this, &m_queue), nullptr);
    vi_map::CVMsg::DetachMsgObserver(kMapStableMessage, this);
    return 1;
}

void ShaderWriteTask::Main() {
    m_cache->GenAndSavBinary();
    m_cache->m_generating = false;
    // The queue served this task only; Exit from its own worker lets the
    // worker end once this task returns.
    m_queue->Exit();
}

bool GLShaderCacheHelper::CompileBinaryPrograms() {
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,    8,               EGL_DEPTH_SIZE,      16,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0 || config == nullptr) {
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return false;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        eglDestroyContext(display, context);
        return false;
    }
    bool ok = eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
    for (int type = 0; ok && type < kShaderTypeCount; ++type) ok = GLRenderShaderCache::CompileBinaryProgramCache(type);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
    eglReleaseThread();
    // No eglTerminate: the default display is shared with the host's surface.
    return ok;
}

void GLShaderCacheHelper::GenAndSavBinary() {
    DeleteMap();
    if (!CompileBinaryPrograms() || m_binaries.GetCount() != kShaderTypeCount) return;
    auto* digest = VNew<stShaderBinaryData>(1, __FILE__, __LINE__);
    void* text = CVMem::Allocate(33, __FILE__, __LINE__);
    int length = 0;
    if (digest == nullptr || text == nullptr ||
        (memset(text, 0, 33), !GetShaderMD5(length, static_cast<unsigned char*>(text)))) {
        CVMem::Deallocate(text);
        VDelete(digest);
        return;
    }
    digest->length = length;
    digest->format = 0;
    digest->bytes = text;
    SetShaderBinary(kDigestKey, digest);
    if (!OpenDatabase()) return;

    bool ok = m_database.TransactionBegin() == 0;
    CVStatement statement;
    ok = ok && m_database.CompileStatement(Sql("CREATE TABLE ", kTableName, " (`id` INTEGER PRIMARY ",
                                               "KEY AUTOINCREMENT, `key` varchar(30), `value` blob , `format` INTEGER(30))"),
                                           statement) == 0 &&
         statement.ExecUpdate();
    statement.Close();
    ok = ok && m_database.CompileStatement(
                   Sql("CREATE INDEX ", kTableName, "_idx_key", " ON ", (std::string(kTableName) + "( key )").c_str()),
                   statement) == 0 &&
         statement.ExecUpdate();
    statement.Close();
    if (ok) ok = m_database.CompileStatement(Sql("INSERT INTO ", kTableName, " (`key`, `value` ,`format`) VALUES (?, ? ,?)"),
                                             statement) == 0;
    POSITION pos = m_binaries.GetStartPosition();
    while (ok && pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_binaries.GetNextAssoc(pos, key, value);
        const auto* record = static_cast<const stShaderBinaryData*>(value);
        ok = record != nullptr && statement.Bind(1, key) == 0 && statement.Bind(2, record->bytes, record->length) == 0 &&
             statement.Bind(3, static_cast<int>(record->format)) == 0 && statement.ExecUpdate();
    }
    statement.Close();
    if (ok) {
        ok = m_database.TransactionCommit() == 0;
    } else {
        m_database.TransactionRollback();
    }
    m_database.Close();
    if (!ok) {
        CVLog::LogTag(4, "VLog", "shader binary cache: writing the database failed");
        RemoveDB();
    }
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
