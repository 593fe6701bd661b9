// CZVDSTDataTMPClient: one download client of the app tile store.
#include <cstring>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

namespace vm = _tavmo_vi::vi_map;

namespace {

// A receive buffer up to this size is kept for the next reply.
constexpr unsigned kKeptReceiveBytes = 1u << 20;

bool SameTileOf(const CZVDBID& a, const CZVDBID& b) {
    return a.m_cReqLevel == b.m_cReqLevel && a.m_nCol == b.m_nCol && a.m_nRow == b.m_nRow;
}

}  // namespace

CZVDSTDataTMPClient::CZVDSTDataTMPClient() {
    m_recvLock.Create(nullptr);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK &&
        pool) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_client = m_pool->GetHttpClient();
    }
}

CZVDSTDataTMPClient::~CZVDSTDataTMPClient() {
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
        m_client = nullptr;
    }
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
}

int CZVDSTDataTMPClient::Init(const CVString& url, IVDataStorageInterface* /*store*/, CVMutex* /*storeLock*/,
                              CZVDSTDataTMP* owner) {
    // Replies reach the store through the owner (KeepReply), under its lock.
    m_url = url;
    m_owner = owner;
    if (m_client) {
        m_client->SetSupportRange(m_rangeFlag, kRangeChunk);
        m_client->SetKeepAlive(1);
        m_client->AttachHttpEventObserver(this);
        m_client->SetRequestType(kRequestType);
        m_client->SetTimeOut(kTimeOutMs);
        m_client->SetUseGzip(0);
    }
    m_requestNumber.store(0);
    m_busy.store(0);
    return 1;
}

int CZVDSTDataTMPClient::GetTileUrlString(CVString& url) const { return CZVDSTDataTMP::TileUrl(m_url, m_tile, url); }

int CZVDSTDataTMPClient::GetTileCacheID(CVString& key) const {
    key.Format("sdktile_%d_%d_%d", static_cast<int>(m_tile.m_cReqLevel), m_tile.m_nCol, m_tile.m_nRow);
    return 1;
}

void CZVDSTDataTMPClient::ResetReceive() {
    CVMutexLock lock(m_recvLock);
    // The storage of a usual reply stays for the next one.
    if (m_recv.GetSize() > kKeptReceiveBytes)
        m_recv.Init(1024);
    else
        m_recv.Allocate(0, false);
    m_received = 0;
    m_overCap = false;
}

int CZVDSTDataTMPClient::Request(const CZVDBID& tile) {
    if (!m_client || !SameTileOf(m_tile, tile)) return 0;
    CVString url;
    if (!GetTileUrlString(url)) return 0;
    ResetReceive();
    // Ends whatever the client still holds of its last request.
    if (m_client->IsBusy()) m_client->CancelRequest();
    const unsigned number = m_requestNumber.load() + 1;
    m_requestNumber.store(number);
    if (!m_client->RequestGet(url, number, 1, 1)) return 0;
    CZVDSTPrintUrlLog("request url tile success: request url = ", url);
    return 1;
}

int CZVDSTDataTMPClient::Update(void* client, unsigned int event, void* data, unsigned int length,
                                const vm::tag_MessageExtParam& ext) {
    if (ext.requestType != kRequestType || ext.requestId != m_requestNumber.load() || !m_busy.load()) return 0;
    const int z = m_tile.m_cReqLevel, x = m_tile.m_nCol, y = m_tile.m_nRow;
    switch (event) {
        case vm::HTTP_EVENT_DATA:
            RstProc(event, data, length, ext.requestId, client);
            return 1;
        case vm::HTTP_EVENT_COMPLETE: {
            // A gzip reply carries its decoded body here.
            if (data && length > 0) RstProc(vm::HTTP_EVENT_DATA, data, length, ext.requestId, client);
            const int status = m_client ? m_client->GetResStatus() : 0;
            bool over = false;
            {
                CVMutexLock lock(m_recvLock);
                over = m_overCap;
            }
            if (over) {
                CZVDSTPrintTileLog("get url tile failed -> reply too large: ", z, x, y);
                Finish(ZVDST_DOWNLOAD_FAILED);
            } else if (status < 200 || status > 299) {
                CZVDSTPrintTileLog("get url tile failed -> tile server error: ", z, x, y);
                Finish(ZVDST_DOWNLOAD_FAILED);
            } else {
                // The owner's writer stores the reply.
                std::string body;
                {
                    CVMutexLock lock(m_recvLock);
                    if (m_recv.GetData() && m_recv.GetUsed() > 0)
                        body.assign(static_cast<const char*>(m_recv.GetData()), m_recv.GetUsed());
                }
                int handed = 0;
                RstParse(std::move(body), handed);
                if (!handed) Finish(ZVDST_DOWNLOAD_SUCCEEDED);
            }
            return 1;
        }
        case vm::HTTP_EVENT_RANGE_REFUSED: {
            m_rangeFlag = 0;
            Resumed();
            return 1;
        }
        case vm::HTTP_EVENT_CANCELLED:
            return 1;
        case vm::HTTP_EVENT_CHUNK_MISMATCH:
            CZVDSTPrintTileLog("get url tile failed -> tile server error: ", z, x, y);
            Finish(ZVDST_DOWNLOAD_FAILED);
            return 1;
        default:
            // Every other end of the request (network errors, time-outs, no
            // memory, a redirect) is a failed download: the client must not
            // stay busy.
            if (vm::IsHttpEventTerminal(event)) {
                CZVDSTPrintTileLog("get url tile failed -> network error: ", z, x, y);
                Finish(ZVDST_DOWNLOAD_FAILED);
            }
            return 1;
    }
}

int CZVDSTDataTMPClient::RstProc(unsigned /*event*/, const void* data, unsigned length, unsigned requestId,
                                 void* /*client*/) {
    CVMutexLock lock(m_recvLock);
    if (requestId != m_requestNumber.load()) return -1;
    if (!data || length == 0 || m_overCap) return 0;
    if (static_cast<unsigned long long>(m_recv.GetUsed()) + length > kSDKTileMaxReplyBytes) {
        m_overCap = true;  // the rest of this reply is not kept
        m_recv.Init(1024);
        return 0;
    }
    void* room = m_recv.GetBytes(length, 1024);
    if (!room) return -1;
    std::memcpy(room, data, length);
    m_recv.AddUsed(length);
    m_received += length;
    return 0;
}

int CZVDSTDataTMPClient::RstParse(const void* data, unsigned length, int& handed) {
    return RstParse(data && length ? std::string(static_cast<const char*>(data), length) : std::string(), handed);
}

int CZVDSTDataTMPClient::RstParse(std::string&& body, int& handed) {
    handed = 0;
    if (m_owner) handed = m_owner->HandReply(this, std::move(body));
    return 0;
}

int CZVDSTDataTMPClient::Resumed() {
    if (!m_client) return 0;
    m_client->SetSupportRange(m_rangeFlag, kRangeChunk);
    ResetReceive();
    const int started = m_client->RepeatLastReq(0, 0) ? 1 : 0;
    if (!started) Finish(ZVDST_DOWNLOAD_FAILED);
    return started;
}

void CZVDSTDataTMPClient::Finish(EZVDSTDownloadState state) {
    if (m_owner) m_owner->DownloadComplete(state, this);
}

}  // namespace _tavmo_framework
