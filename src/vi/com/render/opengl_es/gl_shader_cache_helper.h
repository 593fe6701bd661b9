// The program-binary map that the shader cache loads programs from, with the
// cache's status and the removal of its files. The process has one
// GLShaderCacheHelper (GetInstance), made on first use and never destroyed.
//
// The database that fills the map at start and the generator that writes it
// are not part of this build: until they are, the status stays "not
// initialised" (-1) whenever a folder is set, and programs compile from sources.
//
// Threads: the map has no lock; it is filled before readers exist (or by tests
// on the GL thread). RemoveDB takes the cache's mutex.
#pragma once

#include <atomic>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

// One stored program binary. Records are VNew blocks of one; the bytes come
// from CVMem and belong to the map.
struct stShaderBinaryData {
    int length = 0;
    GLenum format = 0;
    void* bytes = nullptr;
};

class ShaderCacheHelper {
public:
    // Status values.
    static constexpr int kStatusNotInitialised = -1;
    static constexpr int kStatusReady = 0;
    static constexpr int kStatusNoTable = 1;
    static constexpr int kStatusUnusable = 2;

    ShaderCacheHelper();
    virtual ~ShaderCacheHelper();

    // Sets the database folder only while it is still empty; the first caller wins.
    static void SetStrDbPath(const CVString& path);
    static CVString GetStrDbPath();
    // 0 for an empty path or without "shader/" in it; otherwise deletes
    // "shaderdb.sdb" and "vkshader.dat" there (when present) and returns 1.
    static int Clear(const CVString& path);

    int GetShaderStatus() const { return m_status.load(); }

protected:
    // The folder with slashes only and one trailing slash ("" when empty).
    static CVString NormalisedFolder(const CVString& path);

    CVMutex m_mutex;                  // serialises the removal of the cache files
    CVMapStringToPtr m_binaries{10};  // key -> stShaderBinaryData*
    std::atomic<int> m_status{kStatusNotInitialised};
};

class GLShaderCacheHelper : public ShaderCacheHelper {
public:
    static GLShaderCacheHelper* GetInstance();

    // Stores the record (a VNew block of one, bytes from CVMem) under the key;
    // an earlier record of the key is freed.
    void SetShaderBinary(const char* key, stShaderBinaryData* record);
    // A copy of the record (the bytes stay the map's), or zeros when absent.
    stShaderBinaryData GetShaderBinary(const char* key) const;
    // Under the mutex, Clear of the folder; true when it returned 1.
    bool RemoveDB();
    // Frees every record and empties the map.
    void DeleteMap();
    int GetBinaryCount() const { return m_binaries.GetCount(); }

    // Test seam: sets the status (e.g. ready once the map is filled).
    void SetShaderStatusForTesting(int status) { m_status = status; }

private:
    GLShaderCacheHelper() = default;
    ~GLShaderCacheHelper() override;
    void Init();
};

}  // namespace _tavmo_vi
