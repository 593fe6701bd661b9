// CGridDataCache: byte values under string keys in a fixed number of memory
// slots with least-recently-used replacement, optionally written through to
// a CGridFileCache (its file layer), from which values that left memory are
// reloaded. Keys are at most 31 UTF-16 units; longer ones are refused.
// A second set of operations addresses values by three grid numbers
// (tagGirdCatchData), whose key is "/%d_%d_%d".
//
// Writing a key that memory holds replaces the value there; with the
// write-through flag the file layer stores it first, and when it refuses
// memory drops the key, so memory never disagrees with the file.
//
// Buffers handed out are the caller's, released with CVMem::Deallocate.
//
// Threads: any thread. One re-entrant mutex guards everything; it is taken
// before the file layer's mutex, never after. AskForGridMemData and
// AddGridMemData run under the caller's hold of that mutex (Lock/Unlock).
#pragma once

#include "GridFileCache.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// The value a memory slot carries.
struct tagMemIndex {
    unsigned short szKey[32];  // zero-terminated, at most 31 units
    int nReserved;
    unsigned char* pData;      // owned by the slot, or null
    unsigned int nLength;
};

// A value addressed by three grid numbers.
struct tagGirdCatchData {
    int nGrid1;
    int nGrid2;
    int nGrid3;
    unsigned char* pData;
    unsigned int nLength;
};

class CGridDataCache {
public:
    CGridDataCache();
    virtual ~CGridDataCache();
    CGridDataCache(const CGridDataCache&) = delete;
    CGridDataCache& operator=(const CGridDataCache&) = delete;

    // slots < 0 or fileEntries < 0 fail; fewer than 2 slots become 2. With
    // fileEntries and fileBytes both positive a file layer is opened at the
    // two paths (a file layer that fails to open leaves a memory-only cache).
    int InitGridDataCache(const CVString& indexPath, const CVString& dataPath, int slots, int fileEntries,
                          int fileBytes);
    void UnInitGridDataCache();
    // Empties memory and recreates the file layer; its result, else 1.
    int CleanGridData();

    int AddToGridDataCache(const CVString& key, const unsigned char* bytes, unsigned int length, int writeThrough);
    // A new copy of the value and its length, or null (length 0).
    unsigned char* AskForGridDataCache(const CVString& key, unsigned int& length);
    int IsExistGridDataCache(const CVString& key);
    void RemoveAtGridData(const CVString& key, int writeThrough);
    // Appends the file layer's keys in key order, then the keys only memory
    // holds, most recent first; 1 when any key was appended, else 0.
    int GetGridKey(CVArray<CVString>& keys);
    // Length of the file layer's index / data file; 0 without one.
    long long GetCacheSize();
    long long GetGridSize();
    int Flush();
    // Whether a file layer is open.
    int HasFileLayer();

    // Memory only, under the caller's hold of the lock. The slot holding
    // key, made most recent, or null.
    tagMemIndex* AskForGridMemData(const CVString& key);
    // Puts the value in the most recent slot (replacing the key's value or
    // the least recently used one) and takes over index.pData; 0 (the caller
    // keeps the buffer) when not initialised or the key is unusable.
    int AddGridMemData(const CVString& key, tagMemIndex& index);
    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

    static CVString FormatGridDataLocalPath(const tagGirdCatchData& grid);
    // Fills each element's data (a new copy) and length, or null and 0.
    void AskForGridDataCache(CVArray<tagGirdCatchData>& grids);
    // 1, or the last file-layer result; 0 when not initialised.
    int AddToGridDataCache(CVArray<tagGirdCatchData>& grids, int writeThrough);
    void RemoveAtGridData(const tagGirdCatchData& grid, int writeThrough);

private:
    struct tagMemSlot {
        tagMemIndex index;
        tagMemSlot* pPrev;
        tagMemSlot* pNext;
    };

    void ReleaseSlots();
    void LinkInOrder();
    void Unlink(tagMemSlot* slot);
    void LinkAtHead(tagMemSlot* slot);
    void LinkAtTail(tagMemSlot* slot);
    void EmptySlot(tagMemSlot* slot);
    bool DropFromMemory(const CVString& key);
    unsigned char* ReadLocked(const CVString& key, unsigned int& length);

    CVMapStringToPtr m_keyMap;  // key -> tagMemSlot*
    tagMemSlot* m_pSlots = nullptr;
    int m_nCapacity = 0;
    tagMemSlot* m_pHead = nullptr;  // most recently used
    tagMemSlot* m_pTail = nullptr;
    CGridFileCache* m_pFileCache = nullptr;
    _tavmo_vi::CVMutex m_mutex;  // re-entrant; before the file layer's mutex
    bool m_bReady = false;
};

}  // namespace _tavmo_framework
