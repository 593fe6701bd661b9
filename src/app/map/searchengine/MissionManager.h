// The search engine's result store. CSearchBuffer is a growable byte buffer
// (CVMem blocks) holding one reply; CMissionManager keeps one entry per
// request handed to the HTTP engine: its cache key, id, request bundle and,
// once arrived, the reply. A cache entry stays and answers later identical
// requests; a plain entry is consumed by its first reading and otherwise
// expires 30 s after its reply. Cache entries beyond the limit are evicted,
// the one stored or used longest ago first. Times are V_GetTimeSecs seconds;
// ages are unsigned 32-bit differences.
//
// Threads: CSearchBuffer one thread at a time per object. CMissionManager
// any thread: every public operation holds its recursive mutex for its whole
// run; copies it hands out belong to the caller.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

class CSearchBuffer {
public:
    CSearchBuffer() = default;
    ~CSearchBuffer() { Release(); }
    // An independent copy of the used bytes with the same size and used
    // count (empty when the block cannot be had).
    CSearchBuffer(const CSearchBuffer& o);
    CSearchBuffer& operator=(const CSearchBuffer& o);
    CSearchBuffer(CSearchBuffer&& o) noexcept;
    CSearchBuffer& operator=(CSearchBuffer&& o) noexcept;

    char* GetData() const { return m_data; }
    unsigned int GetSize() const { return m_size; }
    unsigned int GetUsed() const { return m_used; }

    // Room for n more bytes after the used ones; their address (used is not
    // changed). A growth takes used + n + extra zero-filled bytes. Null for
    // n 0 or when memory runs out (the block then unchanged).
    char* Reserved(unsigned int n, unsigned int extra);
    // Replaces the contents with a copy of n bytes in a block of n + 1024
    // zero-filled bytes; 0 for no source, n <= 0 or no memory.
    int SetData(const char* src, int n);
    // At least n bytes of capacity (a new zero-filled block of n when
    // smaller; on failure the buffer is left empty and null returned), used
    // set to 0; the block.
    char* Allocate(unsigned int n);
    void Release();

private:
    char* m_data = nullptr;
    unsigned int m_size = 0;
    unsigned int m_used = 0;
};

class CMissionManager {
public:
    struct StorageUnit {
        CVString key;
        int id = 0;
        CVBundle request;
        CSearchBuffer body;
        int cache = 0;
        // Seconds when the reply was stored or last answered a GET; 0 while pending.
        unsigned int time = 0;
    };

    // Seconds after its reply at which a plain entry expires (older ones go).
    static constexpr unsigned int kPlainLifeSecs = 30;

    CMissionManager();
    ~CMissionManager();
    CMissionManager(const CMissionManager&) = delete;
    CMissionManager& operator=(const CMissionManager&) = delete;

    // Every operation answers 1 for success or found, 0 otherwise.
    int SetMaxCacheSize(int n);
    // A pending entry; 0 for an empty key or when the list cannot grow.
    int Add(const CVString& key, int id, const CVBundle& request);
    // Stores the reply of id's entry (a copy; the entry stays bodiless when
    // the copy fails), its cache flag and now; then sifts.
    int Add(int id, const char* data, int length, int cacheFlag);
    int IsExist(int id);
    int IsExist(const CVString& key);
    // An entry with a body and the cache flag.
    int IsExistCache(int id);
    int IsExistCache(const CVString& key);
    int GetValue(int id, CVBundle& request);
    // A CVMem copy of the body (the caller frees it with CVMem::Deallocate;
    // null and 0 for an empty body); a plain or pending entry is removed.
    int GetValue(int id, char*& data, int& length);
    int GetValue(const CVString& key, int& id);
    // Replaces the request bundle and renews the entry's time.
    int UpdateValue(int id, const CVBundle& request);
    int Remove(int id);
    int Remove(const CVString& key);
    int RemoveAll();

private:
    // Mutex held.
    int IndexOf(int id) const;
    int IndexOf(const CVString& key) const;
    void RemoveAt(int index);
    // Drops plain entries older than kPlainLifeSecs and, beyond the limit,
    // the oldest cache entry. Mutex held.
    void SiftStragegy();

    int m_limit = 0;
    int m_cacheCount = 0;
    _tavmo_vi::CVArray<StorageUnit> m_entries;
    // Guards the fields above.
    _tavmo_vi::CVMutex m_mutex;
};

}  // namespace _tavmo_framework
