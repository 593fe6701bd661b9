// CPanoramaDataFactory: the common part of the two panorama request
// factories. It owns one HTTP client that carries one GET at a time,
// collects the reply body (growing geometrically up to a cap), checks and
// decodes framed replies, guards the data replies write with its data lock
// and delivers outcomes through the configuration's callback.
//
// A reply counts only while its request id is the one awaited: sending sets
// it, the end of the request and SetRouteResult forget it, and
// SetRouteResult cancels the running request as well. A reply whose HTTP
// status is not 200, a redirect or a failure event ends the request with
// outcome 1; a body past the cap ends it with outcome 3.
//
// Settings (class-wide, any thread): the body caps of route and image
// replies and the pause after a failed route request.
//
// Threads: requests, SetRouteResult and Uninit from the owner's thread;
// events on the client's socket thread. Lock order: the owner's locks (the
// component's "RouteInfoLock") before the data lock; the data lock is never
// held while the client is called or an outcome is delivered.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/map/protocol/proto/rephead.pb.h"
#include "app/map/protocol/walk_pano_message.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/panodata/walk_panorama_data_if.h"
#include "vi/com/http/VHttpClient.h"

namespace walk_navi {

using _tavmo_vi::vi_map::tag_MessageExtParam;

class CPanoramaDataFactory : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    // maxBody: the cap setting this factory's replies are held to.
    explicit CPanoramaDataFactory(const std::atomic<unsigned>* maxBody);
    ~CPanoramaDataFactory() override;
    CPanoramaDataFactory(const CPanoramaDataFactory&) = delete;
    CPanoramaDataFactory& operator=(const CPanoramaDataFactory&) = delete;

    int Update(void* client, unsigned event, void* data, unsigned length, const tag_MessageExtParam& ext) override;
    virtual void Init(const CPDConfig* config);
    virtual void Uninit();
    virtual void SetRouteResult(CRoute* route);

    // How a reply handler ended: not the awaited request (nothing changed),
    // handled quietly, or handled with out to deliver.
    enum Handled : int { kStale = 0, kQuiet = 1, kDeliver = 2 };
    // The awaited request's reply with status 200.
    virtual int HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                                  _NE_RoutePanoData_Result_t& out);
    // The awaited request failed: outcome 1.
    virtual int HandleDataFail(char* data, unsigned length, const tag_MessageExtParam& ext,
                               _NE_RoutePanoData_Result_t& out);
    // The awaited request's body passed the cap: outcome 3.
    virtual int HandleDataOversize(const tag_MessageExtParam& ext, _NE_RoutePanoData_Result_t& out);

    void LockData() { m_dataLock.Lock(); }
    void UnlockData() { m_dataLock.Unlock(); }
    int IsBusy() const { return m_busy.load(); }
    void SendOutPanoMessage(const _NE_RoutePanoData_Result_t& result);
    // 1 when data is a framed reply whose digest matches and whose parts all
    // decode: "Result" into the result message (reset first), the others into
    // the panorama message (the last one kept).
    int ChangeStrToPBData(char* data, int length);
    void releaseReceivedMessageBuffer();

    // Settings.
    static void SetMaxRouteReplyBytes(unsigned bytes) { s_maxRouteBytes.store(bytes); }
    static void SetMaxImageReplyBytes(unsigned bytes) { s_maxImageBytes.store(bytes); }
    static void SetRouteRetryPauseMs(unsigned ms) { s_routeRetryPauseMs.store(ms); }
    static unsigned GetRouteRetryPauseMs() { return s_routeRetryPauseMs.load(); }

protected:
    // Sets the busy flag unless it is set: true when this caller got it.
    bool TakeBusy();
    // Sends url as the awaited request id; false (busy flag cleared, nothing
    // awaited) when the client refused it.
    bool Send(CVString& url, uint32_t requestId, int gzip);
    // Under the data lock: whether id is still awaited; forgets it when so.
    bool TakeAwaited(uint32_t id);
    // Ends the running request and forgets it (not under the data lock).
    void CancelRunning();
    // The statistics entries as "&key=value" pairs (values URL-encoded).
    void AppendStatistics(CVString& params) const;
    // params += "&" (unless empty) + key + "=" + the URL-encoded value.
    static void AppendParam(CVString& params, const char* key, const CVString& value);
    static void AppendParam(CVString& params, const char* key, int value);
    // A GCJ-02 position in whole "zq09mc" metres: "x,y".
    static CVString MercatorText(const _NE_Pos_t& pos);
    // The client service's address, "phpui2/?", params, "&sign=" and the
    // signature: false without a host or a signing key.
    static bool MakeServiceUrl(const CVString& params, CVString& url);
    // "sc", "ec" and "c" (the route's start city, the last leg's end city,
    // 0 without legs, the start city again) and "rp_format".
    static void AppendCities(CVString& params, const CRoute& route);

    static std::atomic<unsigned> s_maxRouteBytes;
    static std::atomic<unsigned> s_maxImageBytes;
    static std::atomic<unsigned> s_routeRetryPauseMs;

    std::atomic<int> m_busy{0};
    // Socket thread only.
    char* m_reply = nullptr;  // CVMem block of m_replyCapacity bytes
    unsigned m_replyLength = 0;
    unsigned m_replyCapacity = 0;
    bool m_replyOversize = false;
    // Under the data lock.
    CRoute* m_route = nullptr;
    _tavmo_vi::vi_map::CVHttpClient m_client;
    const CPDConfig* m_config = nullptr;
    CNMutex m_dataLock;  // taken after the owner's locks; nothing called out while held
    // Socket thread only (and the destructor).
    nano_Result m_result;
    _WalkPano m_pano;

private:
    bool Append(const void* data, unsigned length);
    void EndRequest(unsigned event, void* data, unsigned length, const tag_MessageExtParam& ext);

    const std::atomic<unsigned>* m_maxBody;
    // Bit 32 set while the low 32 bits are the awaited request id.
    std::atomic<uint64_t> m_awaited{0};
    bool m_initialised = false;
};

}  // namespace walk_navi
