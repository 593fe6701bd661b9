#include "app/map/mapsearch/MapSearchEngine.h"

#include <new>

namespace _tavmo_framework {
namespace {

const char kFacadeIid[] = "tavmo_map_mapsearch_engine_control";

}  // namespace

CMapSearchEngine::CMapSearchEngine() { m_mutex.Create(nullptr, 1); }

CMapSearchEngine::~CMapSearchEngine() {
    if (m_online) m_online->Release();
    if (m_offline) m_offline->Release();
}

VHRESULT CMapSearchEngine::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == CVString(kFacadeIid))) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IMapSearchInterface*>(this);
    return V_S_OK;
}

int CMapSearchEngine::AddRef() { return ++m_ref; }

int CMapSearchEngine::Release() {
    const int n = --m_ref;
    if (n == 0) delete this;
    return n;
}

void CMapSearchEngine::SetPath(const CVString& path) {
    m_mutex.Lock();
    m_path = path;
    m_mutex.Unlock();
}

CVString CMapSearchEngine::GetPath() {
    m_mutex.Lock();
    CVString p(m_path);
    m_mutex.Unlock();
    return p;
}

int CMapSearchEngine::CreateOnline() {
    if (m_online) return 1;
    const CVString clsid("tavmo_map_search_engine_0");
    CVComServer::ComRegist(clsid, IVSearchEngineFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(clsid, CVString("tavmo_map_search_engine_control"), &out) != V_S_OK || !out)
        return 0;
    m_online = static_cast<CSearchEngineInterface*>(out);
    return 1;
}

int CMapSearchEngine::Init(const CVString& path, int cacheCount) {
    SetPath(path);
    m_cacheCount = cacheCount;
    if (!CreateOnline()) return 0;
    return m_online->Init(cacheCount);
}

int CMapSearchEngine::Init(CVBundle& config) {
    if (const CVString* folder = config.GetString(CVString("datafolder"))) SetPath(*folder);
    m_cacheCount = 100;
    const CVString key("cachecnt");
    if (config.ContainsKey(key)) m_cacheCount = config.GetInt(key);
    if (!CreateOnline()) return 0;
    return m_online->Init(config);
}

int CMapSearchEngine::RequestData(unsigned char* data, int length) {
    return m_online && m_online->RequestData(data, length) == V_S_OK ? 1 : 0;
}

int CMapSearchEngine::RequestOffline(const CVBundle& request, int& id) {
    if (!m_offline) {
        const CVString path = GetPath();
        const CVString clsid("tavmo_map_offline_search_engine_0");
        CVComServer::ComRegist(clsid, IOfflineSearchEngineFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(clsid, CVString("tavmo_map_offline_search_engine_control"), &out) !=
                V_S_OK ||
            !out)
            return 0;
        m_offline = static_cast<IOfflineSearchInterface*>(out);
        if (!m_offline->Init(path, m_cacheCount, request)) {
            m_offline->Release();
            m_offline = nullptr;
            return 0;
        }
    }
    return m_offline->Request(request, id);
}

int CMapSearchEngine::Request(const CVBundle& request, int& id) {
    if (request.ContainsKey(CVString("OFFLINE_SEARCH"))) return RequestOffline(request, id);
    return m_online && m_online->Request(request, id) == V_S_OK ? 1 : 0;
}

int CMapSearchEngine::GetResult(int id, void** out, int& length, int type) {
    if (id < 0) return m_offline ? m_offline->GetResult(id, out, length, type) : 0;
    if (id == 0 || !m_online) return 0;
    return m_online->GetResult(id, out, length, static_cast<EN_EXPECT_DATA_TYPE>(type == 1 ? 1 : 0)) == V_S_OK;
}

int CMapSearchEngine::GetResult(int id, CVBundle& result) {
    if (id < 0) return m_offline ? m_offline->GetResult(id, result) : 0;
    if (id == 0 || !m_online) return 0;
    return m_online->GetResult(id, result) == V_S_OK ? 1 : 0;
}

int CMapSearchEngine::CancelRequest(int id) {
    if (id < 0) return m_offline ? m_offline->CancelRequest(id) : 0;
    if (id == 0 || !m_online) return 0;
    return m_online->CancelRequest(id) == V_S_OK ? 1 : 0;
}

int CMapSearchEngine::OnOffSearchEngine(const CVString& name, int on) {
    return m_offline ? m_offline->OnOffSearchEngine(name, on) : 1;
}

int CMapSearchEngine::ClearCache() { return m_offline ? m_offline->ClearCache() : 1; }

VHRESULT IMapSearchFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || !(iid == CVString(kFacadeIid))) return V_E_NOTIMPL;
    auto* facade = new (std::nothrow) CMapSearchEngine();
    if (!facade) return V_E_NOTIMPL;
    const VHRESULT r = facade->QueryInterface(iid, out);
    if (r != V_S_OK) {
        delete facade;
        *out = nullptr;
    }
    return r;
}

VHRESULT IOfflineSearchEngineFactory::CreateInstance(const CVString&, void**) { return V_E_NOTIMPL; }

int RegisterSearchServices() {
    return CVComServer::ComRegist(CVString(kMapSearchClassId), IMapSearchFactory::CreateInstance) == V_S_OK ? 1 : 0;
}

}  // namespace _tavmo_framework
