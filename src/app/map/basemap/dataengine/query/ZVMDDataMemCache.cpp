#include "app/map/basemap/dataengine/query/ZVMDDataMemCache.h"

#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

CZVMDDataMemCache::CZVMDDataMemCache() { m_lock.Create(nullptr); }

CZVMDDataMemCache::~CZVMDDataMemCache() { Release(); }

void CZVMDDataMemCache::Free(void* p) {
    Record* r = static_cast<Record*>(p);
    if (!r) return;
    CVMem::Deallocate(r->data);
    CVMem::Deallocate(r);
}

int CZVMDDataMemCache::SetMemCache(const CVString& key, const char* data, int length) {
    if (!data || length <= 0) return 0;
    char* copy = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(length), __FILE__, __LINE__));
    Record* r = static_cast<Record*>(CVMem::Allocate(sizeof(Record), __FILE__, __LINE__));
    if (!copy || !r) {
        CVMem::Deallocate(copy);
        CVMem::Deallocate(r);
        return 0;
    }
    std::memcpy(copy, data, static_cast<size_t>(length));
    r->data = copy;
    r->length = length;
    CVMutexLock lock(m_lock);
    void* old = nullptr;
    if (m_records.Lookup(key, old)) {
        Free(old);
        m_records.RemoveKey(key);
    }
    if (m_records.GetCount() >= kCapacity) {
        POSITION pos = m_records.GetStartPosition();
        CVString first;
        void* value = nullptr;
        m_records.GetNextAssoc(pos, first, value);
        Free(value);
        m_records.RemoveKey(first);
    }
    if (!m_records.SetAt(key, r)) {
        Free(r);
        return 0;
    }
    return 1;
}

int CZVMDDataMemCache::GetMemCache(const CVString& key, char*& data, int& length) {
    data = nullptr;
    length = 0;
    CVMutexLock lock(m_lock);
    void* value = nullptr;
    if (!m_records.Lookup(key, value) || !value) return 0;
    const Record* r = static_cast<const Record*>(value);
    char* copy = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(r->length), __FILE__, __LINE__));
    if (!copy) return 0;
    std::memcpy(copy, r->data, static_cast<size_t>(r->length));
    data = copy;
    length = r->length;
    return 1;
}

int CZVMDDataMemCache::RemoveMemCache(const CVString& key) {
    CVMutexLock lock(m_lock);
    void* value = nullptr;
    if (m_records.Lookup(key, value)) {
        Free(value);
        m_records.RemoveKey(key);
    }
    return 1;
}

int CZVMDDataMemCache::IsExist(const CVString& key) {
    CVMutexLock lock(m_lock);
    return m_records.HasKey(key) ? 1 : 0;
}

int CZVMDDataMemCache::GetCount() {
    CVMutexLock lock(m_lock);
    return m_records.GetCount();
}

void CZVMDDataMemCache::Release() {
    CVMutexLock lock(m_lock);
    POSITION pos = m_records.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        m_records.GetNextAssoc(pos, key, value);
        Free(value);
    }
    m_records.RemoveAll();
}

}  // namespace _tavmo_framework
