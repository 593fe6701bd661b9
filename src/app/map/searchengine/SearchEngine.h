// The online search engine "tavmo_map_search_engine_0": turns request
// bundles into signed GET or POST requests through the HTTP engine, checks
// framed protocol-buffer replies, keeps every reply in its result cache and
// announces each end on the bus (2008 for protocol-buffer requests, 2000 for
// the others; the data pointer carries the request id). Identical GETs are
// answered from a cache entry without a transfer.
//
// Refused, nothing sent: a "domain" that is not https (http only on a
// loopback host), a signed request while no signing key is set, and a
// "b_signnew" request while no token key is set, and a request whose
// parameter names are not plain (letters, digits, "-_.~") or whose unencoded
// ("b_encode" false) values hold "&", "#", "?", spaces or control
// characters. Logs name the host, the
// path and "qt" only. Replies of "pbs" requests are deciphered under the
// setting VSK_SEARCH_PBS_KEY (empty: as they come) before their check;
// POST form fields go out URL-encoded.
//
// Threads: Request, GetResult and CancelRequest on any caller thread,
// Update on the HTTP engine's event thread. m_sendLock is held from the HTTP
// engine's Request until the pending entry exists, and by Update around its
// lookup, so no event outruns its entry; nothing calls out under it.
#pragma once

#include <atomic>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpengine/VHttpEngine.h"
#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "app/map/protocol/component/VProtocol.h"
#include "app/map/searchengine/MissionManager.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CSearchEngine final : public CSearchEngineInterface, public Delegate {
public:
    CSearchEngine();
    ~CSearchEngine() override;
    CSearchEngine(const CSearchEngine&) = delete;
    CSearchEngine& operator=(const CSearchEngine&) = delete;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    // 1 when the three services are held and the cache sized, else 0.
    int Init(int cacheCount) override;
    int Init(CVBundle& config) override;
    // Decodes the two-integer message and sets the signing salt from it.
    VHRESULT RequestData(unsigned char* data, int length) override;
    VHRESULT Request(const CVBundle& request, int& id) override;
    VHRESULT GetResult(int id, void** out, int& length, EN_EXPECT_DATA_TYPE type) override;
    VHRESULT GetResult(int id, CVBundle& result) override;
    VHRESULT CancelRequest(int id) override;
    int Update(unsigned int event, CHttpReqProtocol& record, int id) override;

    // The failure number of an error under a business id; kind 1 for the
    // service's error value, 2 for every other failure.
    static int GenerateErrorNO(int error, int businessId, int kind);

private:
    int ConnectServices();
    void ReleaseServices();
    // 1 with the cache key and the full URL; 0 when the request must not go.
    int GetUrl(const CVString& domain, CVBundle* uriParam, const CVBundle* queryParam, const CVBundle* ext,
               CVString& key, CVString& url);
    int ReqGet(const CVBundle& request, int& id);
    int ReqPost(const CVBundle& request, int& id);
    // Hands the record over and adds the pending entry under m_sendLock.
    int Send(CHttpReqProtocol& record, const CVString& key, const CVBundle& copy, int& id);
    int CheckPbData(char* body, int length, int id, unsigned int msgId, int& resultType, CHttpReqProtocol& record,
                    int businessId);
    void PostFailure(unsigned int msgId, int first, int second, int id, const CHttpReqProtocol& record,
                     int businessId, int kind);
    void SendCacheAnswer(int id, unsigned int msgId, int resultType);

    std::atomic<int> m_ref{0};
    IVProtocolInterface* m_protocol = nullptr;
    IVHttpEngineInterface* m_http = nullptr;
    IVCommonMemCacheInterface* m_params = nullptr;
    CMissionManager m_cache;
    _tavmo_vi::CVMutex m_sendLock;
};

}  // namespace _tavmo_framework
