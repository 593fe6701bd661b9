// The map search facade "tavmo_map_mapsearch_engine_0" that the host's
// search calls reach: it owns the online search engine (created at the
// first Init) and forwards requests, results and cancellations to it by
// id (positive ids online, negative ids offline, 0 none). Requests marked
// "OFFLINE_SEARCH" go to the offline engine, which this build does not
// carry: its factory refuses, so they answer 0 and send nothing.
//
// Operations answer 1 for success, 0 for failure.
//
// Threads: any caller thread; the mutex guards the data path only; the
// online engine's own rules hold for what is forwarded.
#pragma once

#include <atomic>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

class IMapSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int Init(const CVString&, int) { return 0; }
    virtual int Init(CVBundle&) { return 0; }
    virtual int RequestData(unsigned char*, int) { return 0; }
    virtual void UpdatePath(const CVString&) {}
    virtual int Request(const CVBundle&, int&) { return 0; }
    virtual int GetResult(int, void**, int&, int) { return 0; }
    virtual int GetResult(int, CVBundle&) { return 0; }
    virtual int CancelRequest(int) { return 0; }
    virtual int OnOffSearchEngine(const CVString&, int) { return 0; }
    virtual int ClearCache() { return 0; }
    virtual ~IMapSearchInterface() = default;
};

// The offline engine's interface as the facade uses it.
class IOfflineSearchInterface : public IVInterface {
public:
    virtual int Init(const CVString& path, int cacheCount, const CVBundle& request) = 0;
    virtual int Request(const CVBundle& request, int& id) = 0;
    virtual int GetResult(int id, void** out, int& length, int type) = 0;
    virtual int GetResult(int id, CVBundle& result) = 0;
    virtual int CancelRequest(int id) = 0;
    virtual int OnOffSearchEngine(const CVString& name, int on) = 0;
    virtual int ClearCache() = 0;
    virtual ~IOfflineSearchInterface() = default;
};

class CMapSearchEngine final : public IMapSearchInterface {
public:
    CMapSearchEngine();
    ~CMapSearchEngine() override;
    CMapSearchEngine(const CMapSearchEngine&) = delete;
    CMapSearchEngine& operator=(const CMapSearchEngine&) = delete;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(const CVString& path, int cacheCount) override;
    int Init(CVBundle& config) override;
    int RequestData(unsigned char* data, int length) override;
    void UpdatePath(const CVString& path) override { SetPath(path); }
    int Request(const CVBundle& request, int& id) override;
    int GetResult(int id, void** out, int& length, int type) override;
    int GetResult(int id, CVBundle& result) override;
    int CancelRequest(int id) override;
    int OnOffSearchEngine(const CVString& name, int on) override;
    int ClearCache() override;

    void SetPath(const CVString& path);
    CVString GetPath();
    int GetCacheCount() const { return m_cacheCount; }

private:
    int CreateOnline();
    int RequestOffline(const CVBundle& request, int& id);

    std::atomic<int> m_ref{0};
    CSearchEngineInterface* m_online = nullptr;
    IOfflineSearchInterface* m_offline = nullptr;
    CVString m_path;  // guarded by m_mutex
    int m_cacheCount = 0;
    _tavmo_vi::CVMutex m_mutex;
};

struct IMapSearchFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

// The facade's class id, under which the engine start-up registers
// IMapSearchFactory.
inline constexpr char kMapSearchClassId[] = "tavmo_map_mapsearch_engine_0";

// The start-up's registration of the search component (next to the base
// services'): 1 when the registry took the factory, 0 when that class id
// already had one (the first factory stays).
int RegisterSearchServices();

// Refuses every creation: this build carries no offline search.
struct IOfflineSearchEngineFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
