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

std::mutex s_instanceLock;  // guards m_pHttpClientPool
CVHttpClientPool* m_pHttpClientPool = nullptr;
std::atomic<int> g_UseCnt{0};  // feeds a log line only

}  // namespace

VHRESULT IVHttpClientPoolInterface::QueryInterface(const CVString&, void**) { return V_E_NOINTERFACE; }

VHRESULT IVHttpClientPoolFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(kHttpClientPoolInterfaceId)) return V_E_NOTIMPL;
    CVHttpClientPool* pool = CVHttpClientPool::GetInstance();
    if (!pool) return V_E_NOTIMPL;
    return pool->QueryInterface(iid, out);
}

CVHttpClientPool* CVHttpClientPool::GetInstance() {
    std::lock_guard<std::mutex> lk(s_instanceLock);
    if (!m_pHttpClientPool) m_pHttpClientPool = VNEW(CVHttpClientPool);
    return m_pHttpClientPool;
}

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
    std::lock_guard<std::mutex> lk(s_instanceLock);
    int left = --m_nRef;
    if (left > 0) return left;
    if (m_pHttpClientPool == this) m_pHttpClientPool = nullptr;
    _tavmo_vi::VDelete(this);
    return 0;
}

CVHttpClient* CVHttpClientPool::NewClient() {
    CVHttpClient* c = VNEW(CVHttpClient);
    if (c) c->Init(3, kRangeSize);
    return c;
}

int CVHttpClientPool::InitHttpPool() {
    _tavmo_vi::CVMutexLock lk(m_mutex);
    int base = m_arrHttpClientPool.GetSize();
    if (!m_arrHttpClientPool.SetSize(base + kInitialClients)) return 1;
    for (int i = base; i < base + kInitialClients; ++i) {
        m_arrHttpClientPool[i].client = NewClient();
        m_arrHttpClientPool[i].inUse = 0;
    }
    return 1;
}

int CVHttpClientPool::UnInitHttpPool() {
    _tavmo_vi::CVArray<tagHttpClientItem> items;
    {
        _tavmo_vi::CVMutexLock lk(m_mutex);
        items = m_arrHttpClientPool;
        m_arrHttpClientPool.RemoveAll();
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

CVHttpClient* CVHttpClientPool::GetHttpClient() {
    ++g_UseCnt;
    _tavmo_vi::CVMutexLock lk(m_mutex);
    for (int i = 0; i < m_arrHttpClientPool.GetSize(); ++i) {
        tagHttpClientItem& it = m_arrHttpClientPool[i];
        if (!it.inUse && it.client) {
            it.inUse = 1;
            return it.client;
        }
    }
    int base = m_arrHttpClientPool.GetSize();
    if (!m_arrHttpClientPool.SetSize(base + kGrowBy)) return nullptr;
    for (int i = base; i < base + kGrowBy; ++i) {
        m_arrHttpClientPool[i].client = NewClient();
        m_arrHttpClientPool[i].inUse = 0;
    }
    tagHttpClientItem& first = m_arrHttpClientPool[base];
    if (!first.client) return nullptr;
    first.inUse = 1;
    return first.client;
}

int CVHttpClientPool::ReleaseHttpClient(CVHttpClient* client) {
    if (!client) return 0;
    int used = --g_UseCnt;
    {
        _tavmo_vi::CVMutexLock lk(m_mutex);
        _tavmo_vi::CVLog::Log(4, " m_arrHttpClientPool.GetSize = %d, g_UseCnt = %d", m_arrHttpClientPool.GetSize(),
                              used);
        int found = -1;
        for (int i = 0; i < m_arrHttpClientPool.GetSize(); ++i)
            if (m_arrHttpClientPool[i].client == client) {
                found = i;
                break;
            }
        if (found < 0) return 0;
        m_arrHttpClientPool.RemoveAt(found);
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
    client->ClearRequestHeader();
    client->ClearPostData();
    client->ClearPostParam();
    CVString empty;
    client->SetHostName(empty);  // ignored by the client for an empty name
    client->ClearHostName();
    _tavmo_vi::CVMutexLock lk(m_mutex);
    tagHttpClientItem item;
    item.client = client;
    item.inUse = 0;
    m_arrHttpClientPool.Add(item);
    return 1;
}

}  // namespace _tavmo_framework
