#include "app/base/httpclientpool/VHttpClientPool.h"

#include <mutex>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::V_E_NOINTERFACE;
using _tavmo_vi::V_E_NOTIMPL;
using _tavmo_vi::V_S_OK;
using _tavmo_vi::vi_map::CVHttpClient;

const char* const kHttpClientPoolClassId = "tavmo_base_httpclientpool_0";
const char* const kHttpClientPoolInterfaceId = "tavmo_base_httpclientpool_control";

namespace {

std::mutex s_instanceLock;  // guards m_pHttpClientPool and the last Release
CVHttpClientPool* m_pHttpClientPool = nullptr;
std::atomic<int> g_UseCnt{0};  // clients lent across pools; feeds a log line only
std::atomic<int> s_maxLent{CVHttpClientPool::kDefaultMaxLent};

}  // namespace

VHRESULT IVHttpClientPoolInterface::QueryInterface(const CVString&, void**) { return V_E_NOINTERFACE; }

VHRESULT IVHttpClientPoolFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(kHttpClientPoolInterfaceId)) return V_E_NOTIMPL;
    CVHttpClientPool* pool = CVHttpClientPool::GetInstanceAddRef();
    if (!pool) return V_E_NOTIMPL;
    *out = static_cast<IVHttpClientPoolInterface*>(pool);
    return V_S_OK;
}

CVHttpClientPool* CVHttpClientPool::GetInstance() {
    std::lock_guard<std::mutex> lk(s_instanceLock);
    if (!m_pHttpClientPool) m_pHttpClientPool = VNEW(CVHttpClientPool);
    return m_pHttpClientPool;
}

CVHttpClientPool* CVHttpClientPool::GetInstanceAddRef() {
    std::lock_guard<std::mutex> lk(s_instanceLock);
    if (!m_pHttpClientPool) m_pHttpClientPool = VNEW(CVHttpClientPool);
    if (m_pHttpClientPool) m_pHttpClientPool->AddRef();
    return m_pHttpClientPool;
}

void CVHttpClientPool::SetMaxLent(int n) {
    if (n >= 1) s_maxLent.store(n);
}

int CVHttpClientPool::GetMaxLent() { return s_maxLent.load(); }

CVHttpClientPool::CVHttpClientPool() {
    m_mutex.Create("HttpClientPool_Mutex", 1);
    InitHttpPool();
}

CVHttpClientPool::~CVHttpClientPool() { UnInitHttpPool(); }

VHRESULT CVHttpClientPool::QueryInterface(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (iid != CVString(kHttpClientPoolInterfaceId)) return V_E_NOINTERFACE;
    *out = static_cast<IVHttpClientPoolInterface*>(this);
    AddRef();
    return V_S_OK;
}

int CVHttpClientPool::AddRef() { return ++m_nRef; }

int CVHttpClientPool::Release() {
    {
        // The factory adds its reference under this lock, so once the count
        // reaches 0 here nobody can take the pool any more.
        std::lock_guard<std::mutex> lk(s_instanceLock);
        int left = --m_nRef;
        if (left > 0) return left;
        if (m_pHttpClientPool == this) m_pHttpClientPool = nullptr;
    }
    _tavmo_vi::VDelete(this);
    return 0;
}

CVHttpClient* CVHttpClientPool::NewClient() {
    CVHttpClient* c = VNEW(CVHttpClient);
    if (c) c->Init(3, kRangeSize);
    return c;
}

int CVHttpClientPool::Grow(int n) {
    int base = m_arrHttpClientPool.GetSize();
    if (!m_arrHttpClientPool.SetSize(base + n)) return 0;
    for (int i = base; i < base + n; ++i) {
        m_arrHttpClientPool[i].client = NewClient();  // null when out of memory: skipped when lending
        m_arrHttpClientPool[i].inUse = 0;
    }
    return 1;
}

int CVHttpClientPool::Find(CVHttpClient* client, int inUse) {
    for (int i = 0; i < m_arrHttpClientPool.GetSize(); ++i)
        if (m_arrHttpClientPool[i].client == client && m_arrHttpClientPool[i].inUse == inUse) return i;
    return -1;
}

int CVHttpClientPool::InitHttpPool() {
    _tavmo_vi::CVMutexLock lk(m_mutex);
    return Grow(kInitialClients);
}

int CVHttpClientPool::UnInitHttpPool() {
    _tavmo_vi::CVArray<tagHttpClientItem> items;
    {
        _tavmo_vi::CVMutexLock lk(m_mutex);
        items = m_arrHttpClientPool;
        m_arrHttpClientPool.RemoveAll();
        m_nLent = 0;
    }
    for (int i = 0; i < items.GetSize(); ++i) {
        if (!items[i].client) continue;
        items[i].client->UnInit();
        _tavmo_vi::VDelete(items[i].client);
    }
    return 1;
}

int CVHttpClientPool::GetPoolSize() {
    _tavmo_vi::CVMutexLock lk(m_mutex);
    return m_arrHttpClientPool.GetSize();
}

int CVHttpClientPool::GetLentCount() {
    _tavmo_vi::CVMutexLock lk(m_mutex);
    return m_nLent;
}

CVHttpClient* CVHttpClientPool::GetHttpClient() {
    _tavmo_vi::CVMutexLock lk(m_mutex);
    const int limit = GetMaxLent();
    if (m_nLent >= limit) {
        if (!m_bLimitLogged)
            CVLog::Log(kLogWarn, "CVHttpClientPool: %d clients lent, the limit: none lent until one comes back", limit);
        m_bLimitLogged = true;
        return nullptr;
    }
    int found = -1;
    for (int i = 0; i < m_arrHttpClientPool.GetSize() && found < 0; ++i)
        if (!m_arrHttpClientPool[i].inUse && m_arrHttpClientPool[i].client) found = i;
    if (found < 0) {
        int base = m_arrHttpClientPool.GetSize();
        if (!Grow(kGrowBy)) return nullptr;
        for (int i = base; i < m_arrHttpClientPool.GetSize() && found < 0; ++i)
            if (m_arrHttpClientPool[i].client) found = i;
        if (found < 0) return nullptr;
    }
    tagHttpClientItem& it = m_arrHttpClientPool[found];
    it.inUse = 1;
    ++m_nLent;
    ++g_UseCnt;
    return it.client;
}

int CVHttpClientPool::ReleaseHttpClient(CVHttpClient* client) {
    if (!client) return 0;
    {
        // Only a lent client comes back, and only once: a second return
        // finds it being reset or free.
        _tavmo_vi::CVMutexLock lk(m_mutex);
        int found = Find(client, 1);
        if (found < 0) return 0;
        m_arrHttpClientPool[found].inUse = 2;
        int used = --g_UseCnt;
        CVLog::Log(kLogInfo, " m_arrHttpClientPool.GetSize = %d, g_UseCnt = %d", m_arrHttpClientPool.GetSize(), used);
    }
    client->StopRequest();
    client->SetSupportRange(1, kRangeSize);
    client->SetUseMMProxy(0);
    client->SetUseMMProxyDefault(0);
    client->SetUseGzip(0);
    client->SetKeepAlive(0);
    client->SetTimeOut(10000);
    client->DetachHttpEventObserver(nullptr);
    client->SetNeedDetailErrMSG(0);
    client->m_bRangeInUrl = 0;
    client->ClearRequestHeader();
    client->ClearPostData();
    client->ClearPostParam();
    CVString empty;
    client->SetHostName(empty);  // ignored by the client for an empty name
    client->ClearHostName();
    _tavmo_vi::CVMutexLock lk(m_mutex);
    int found = Find(client, 2);
    if (found < 0) return 1;  // the pool was emptied meanwhile
    // Moved to the end of the list (no allocation): clients never lent are lent first.
    const int last = m_arrHttpClientPool.GetSize() - 1;
    for (int i = found; i < last; ++i) m_arrHttpClientPool[i] = m_arrHttpClientPool[i + 1];
    m_arrHttpClientPool[last].client = client;
    m_arrHttpClientPool[last].inUse = 0;
    --m_nLent;
    m_bLimitLogged = false;
    return 1;
}

}  // namespace _tavmo_framework
