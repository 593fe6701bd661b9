// The program-binary cache: the map the shader cache loads programs from, the
// database "shader/shaderdb.sdb" under the folder the map controller sets,
// and the generator that fills it. The process has one GLShaderCacheHelper
// (GetInstance), made on first use and never destroyed.
//
// Start (Init): a database whose 24 rows match the digest of the current
// sources fills the map (status 0); a file without table waits for the
// map-settled message 39 with argument 2 (status 1), on which one worker
// compiles the 23 programs in a private EGL context and writes the database
// for the next start; anything else (no folder, stale or broken data) is
// status 2 and the cache files are removed.
//
// Threads: the map has no lock; it is filled by Init before readers exist,
// and by the worker only in a process whose status is 1, where the GL thread
// never reads it. RemoveDB takes the cache's mutex.
#pragma once

#include <atomic>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/vos/VDatabase.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"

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
    // The MD5 of every vertex then fragment source, type 0 to 22, as 32
    // lower-case hex digits and a zero in out (33 bytes, zero-filled by the
    // caller); true with length 33 when the digest has 32 digits.
    bool GetShaderMD5(int& length, unsigned char* out) const;
    // D/"shader/"/"shaderdb.sdb" ("" without folder).
    static CVString DatabasePath();

    static constexpr const char* kTableName = "db_cache_shader";
    static constexpr const char* kDigestKey = "shaderMd5";
    static constexpr unsigned kMapStableMessage = 39;
    static constexpr unsigned kMapStableArgument = 2;

protected:
    // The folder with slashes only and one trailing slash ("" when empty).
    static CVString NormalisedFolder(const CVString& path);
    // Makes D/shader/, creates the database file when missing and opens it.
    bool OpenDatabase();

    CVMutex m_mutex;                  // serialises the removal of the cache files
    CVMapStringToPtr m_binaries{10};  // key -> stShaderBinaryData*
    CVDatabase m_database;            // Init on the first GL thread, then the worker
    CVTaskQueue m_queue;              // one worker, for the write task only
    std::atomic<int> m_status{kStatusNotInitialised};
};

class GLShaderCacheHelper : public ShaderCacheHelper, public vi_map::CVMsgObserver {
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

    // Compiles the 23 programs into the map in a private EGL context with a
    // 1x1 pbuffer (worker thread); true when all succeeded.
    bool CompileBinaryPrograms();
    // Compiles the programs and writes the database; a failed write removes
    // the cache files. The status is not changed.
    virtual void GenAndSavBinary();
    // Message 39 with argument 2, the first time: queues the write task,
    // detaches from message 39 and answers handled (1). Otherwise 0.
    int Update(void* data, unsigned int id, unsigned int argument1, int argument2) override;

    // Whether the write task was queued and has not finished.
    bool IsGenerating() const { return m_generating.load(); }
    // Test seam: sets the status (e.g. ready once the map is filled).
    void SetShaderStatusForTesting(int status) { m_status = status; }

private:
    friend class ShaderWriteTask;
    GLShaderCacheHelper() = default;
    ~GLShaderCacheHelper() override;
    void Init();
    // Reads every row into the map; the status that results.
    int LoadDatabase();

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_generating{false};
};

// Generates and saves the binaries once, then ends its queue.
class ShaderWriteTask : public CVTask {
public:
    ShaderWriteTask(GLShaderCacheHelper* cache, CVTaskQueue* queue) : m_cache(cache), m_queue(queue) {}
    void Main() override;

private:
    GLShaderCacheHelper* m_cache;
    CVTaskQueue* m_queue;
};

}  // namespace _tavmo_vi
