// CZVMDDataMemCache: the online store's memory fallback. Units whose
// writing to the key/value store failed are kept here byte for byte, under
// their store key, up to kCapacity records; a new key over the capacity
// first drops the record the map's iteration yields first.
//
// Locks: one mutex of its own, taken last (after the store's locks);
// nothing is called out while it is held.
// Threads: any thread.
#pragma once

#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVMDDataMemCache {
public:
    enum : int { kCapacity = 100 };

    CZVMDDataMemCache();
    ~CZVMDDataMemCache();
    CZVMDDataMemCache(const CZVMDDataMemCache&) = delete;
    CZVMDDataMemCache& operator=(const CZVMDDataMemCache&) = delete;

    // Keeps a copy of length bytes under key, replacing its record. 1, or 0
    // when the copy cannot be had or the bytes are null/empty.
    int SetMemCache(const CVString& key, const char* data, int length);
    // A fresh copy (released with CVMem::Deallocate) and its length: 1; null
    // and 0 when the key is absent: 0.
    int GetMemCache(const CVString& key, char*& data, int& length);
    // Frees the key's record. 1.
    int RemoveMemCache(const CVString& key);
    // 1 when the key has a record, else 0.
    int IsExist(const CVString& key);
    // Frees every record.
    void Release();
    int GetCount();

private:
    struct Record {
        char* data;
        int length;
    };
    static void Free(void* record);

    CVMapStringToPtr m_records{10};
    CVMutex m_lock;
};

}  // namespace _tavmo_framework
