#include "app/map/searchengine/MissionManager.h"

#include <cstring>
#include <utility>

#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

CSearchBuffer::CSearchBuffer(const CSearchBuffer& o) { *this = o; }

CSearchBuffer& CSearchBuffer::operator=(const CSearchBuffer& o) {
    if (this == &o) return *this;
    Release();
    if (!o.m_data || o.m_size == 0) return *this;
    char* block = static_cast<char*>(VALLOC(o.m_size));
    if (!block) return *this;
    std::memset(block, 0, o.m_size);
    std::memcpy(block, o.m_data, o.m_used);
    m_data = block;
    m_size = o.m_size;
    m_used = o.m_used;
    return *this;
}

CSearchBuffer::CSearchBuffer(CSearchBuffer&& o) noexcept { *this = std::move(o); }

CSearchBuffer& CSearchBuffer::operator=(CSearchBuffer&& o) noexcept {
    if (this == &o) return *this;
    Release();
    m_data = o.m_data;
    m_size = o.m_size;
    m_used = o.m_used;
    o.m_data = nullptr;
    o.m_size = o.m_used = 0;
    return *this;
}

char* CSearchBuffer::Reserved(unsigned int n, unsigned int extra) {
    if (n == 0) return nullptr;
    if (m_size - m_used >= n) return m_data + m_used;
    const unsigned long long want = static_cast<unsigned long long>(m_used) + n + extra;
    if (want > 0xFFFFFFFFull) return nullptr;
    char* block = static_cast<char*>(VALLOC(static_cast<size_t>(want)));
    if (!block) return nullptr;
    std::memset(block, 0, static_cast<size_t>(want));
    if (m_used) std::memcpy(block, m_data, m_used);
    VFREE(m_data);
    m_data = block;
    m_size = static_cast<unsigned int>(want);
    return m_data + m_used;
}

int CSearchBuffer::SetData(const char* src, int n) {
    if (!src || n <= 0) return 0;
    Release();
    const size_t size = static_cast<size_t>(n) + 1024;
    char* block = static_cast<char*>(VALLOC(size));
    if (!block) return 0;
    std::memset(block, 0, size);
    std::memcpy(block, src, static_cast<size_t>(n));
    m_data = block;
    m_size = static_cast<unsigned int>(size);
    m_used = static_cast<unsigned int>(n);
    return 1;
}

char* CSearchBuffer::Allocate(unsigned int n) {
    if (m_size < n) {
        Release();
        char* block = static_cast<char*>(VALLOC(n));
        if (!block) return nullptr;
        std::memset(block, 0, n);
        m_data = block;
        m_size = n;
    }
    m_used = 0;
    return m_data;
}

void CSearchBuffer::Release() {
    VFREE(m_data);
    m_data = nullptr;
    m_size = m_used = 0;
}

CMissionManager::CMissionManager() { m_mutex.Create(nullptr, 1); }

CMissionManager::~CMissionManager() {
    {
        _tavmo_vi::CVMutexLock hold(m_mutex);
        m_entries.RemoveAll();
        m_cacheCount = 0;
    }
}

int CMissionManager::SetMaxCacheSize(int n) {
    if (n < 0) return 0;
    _tavmo_vi::CVMutexLock hold(m_mutex);
    m_limit = n;
    return 1;
}

int CMissionManager::Add(const CVString& key, int id, const CVBundle& request) {
    if (key.IsEmpty()) return 0;
    StorageUnit unit;
    unit.key = key;
    unit.id = id;
    unit.request = request;
    _tavmo_vi::CVMutexLock hold(m_mutex);
    return m_entries.Add(unit) >= 0 ? 1 : 0;
}

int CMissionManager::Add(int id, const char* data, int length, int cacheFlag) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(id);
    if (i < 0) return 0;
    StorageUnit& unit = m_entries[i];
    unit.body.Release();
    unit.body.SetData(data, length);
    // Any non-zero flag makes a cache entry, counted once.
    unit.cache = cacheFlag != 0 ? 1 : 0;
    unit.time = V_GetTimeSecs();
    if (unit.cache) ++m_cacheCount;
    SiftStragegy();
    return 1;
}

int CMissionManager::IsExist(int id) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    return IndexOf(id) >= 0 ? 1 : 0;
}

int CMissionManager::IsExist(const CVString& key) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    return IndexOf(key) >= 0 ? 1 : 0;
}

int CMissionManager::IsExistCache(int id) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    for (const StorageUnit& unit : m_entries) {
        if (unit.id == id && unit.cache == 1 && unit.body.GetUsed() > 0) return 1;
    }
    return 0;
}

int CMissionManager::IsExistCache(const CVString& key) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    for (const StorageUnit& unit : m_entries) {
        if (unit.cache == 1 && unit.body.GetUsed() > 0 && unit.key.Compare(key) == 0) return 1;
    }
    return 0;
}

int CMissionManager::GetValue(int id, CVBundle& request) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(id);
    if (i < 0) return 0;
    request = m_entries[i].request;
    return 1;
}

int CMissionManager::GetValue(int id, char*& data, int& length) {
    data = nullptr;
    length = 0;
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(id);
    if (i < 0) return 0;
    const CSearchBuffer& body = m_entries[i].body;
    int answer = 1;
    if (body.GetUsed() > 0) {
        data = static_cast<char*>(VALLOC(body.GetUsed()));
        if (data) {
            std::memcpy(data, body.GetData(), body.GetUsed());
            length = static_cast<int>(body.GetUsed());
        } else {
            answer = 0;
        }
    }
    if (m_entries[i].cache == 0) RemoveAt(i);
    return answer;
}

int CMissionManager::GetValue(const CVString& key, int& id) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(key);
    if (i < 0) return 0;
    id = m_entries[i].id;
    return 1;
}

int CMissionManager::UpdateValue(int id, const CVBundle& request) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(id);
    if (i < 0) return 0;
    m_entries[i].request = request;
    m_entries[i].time = V_GetTimeSecs();
    return 1;
}

int CMissionManager::Remove(int id) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(id);
    if (i < 0) return 0;
    RemoveAt(i);
    return 1;
}

int CMissionManager::Remove(const CVString& key) {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    const int i = IndexOf(key);
    if (i < 0) return 0;
    RemoveAt(i);
    return 1;
}

int CMissionManager::RemoveAll() {
    _tavmo_vi::CVMutexLock hold(m_mutex);
    m_entries.RemoveAll();
    m_cacheCount = 0;
    return 1;
}

int CMissionManager::IndexOf(int id) const {
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i].id == id) return i;
    }
    return -1;
}

int CMissionManager::IndexOf(const CVString& key) const {
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i].key.Compare(key) == 0) return i;
    }
    return -1;
}

void CMissionManager::RemoveAt(int index) {
    if (m_entries[index].cache == 1) --m_cacheCount;
    m_entries.RemoveAt(index);
}

void CMissionManager::SiftStragegy() {
    const unsigned int now = V_GetTimeSecs();
    int candidate = -1;
    unsigned int candidateAge = 0;
    for (int i = 0; i < m_entries.GetSize();) {
        const StorageUnit& unit = m_entries[i];
        const unsigned int age = now - unit.time;
        if (unit.cache != 0) {
            if (candidate < 0 || age > candidateAge) {
                candidate = i;
                candidateAge = age;
            }
        } else if (unit.time != 0 && age > kPlainLifeSecs) {
            m_entries.RemoveAt(i);
            continue;
        }
        ++i;
    }
    if (candidate >= 0 && m_cacheCount > m_limit) {
        m_entries.RemoveAt(candidate);
        --m_cacheCount;
    }
}

}  // namespace _tavmo_framework
