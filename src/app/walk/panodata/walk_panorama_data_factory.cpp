#include "app/walk/panodata/walk_panorama_data_factory.h"

#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VUrlUtility.h"

namespace walk_navi {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVMem;
using _tavmo_vi::vi_map::CVHttpClient;

std::atomic<unsigned> CPanoramaDataFactory::s_maxRouteBytes{1u << 20};
std::atomic<unsigned> CPanoramaDataFactory::s_maxImageBytes{4u << 20};
std::atomic<unsigned> CPanoramaDataFactory::s_routeRetryPauseMs{10000};

namespace {

constexpr uint64_t kAwaiting = 1ull << 32;
constexpr unsigned kFirstBlock = 16384;

bool IsFailureEvent(unsigned event) {
    switch (event) {
        case 1004:
        case 1005:
        case 1006:
        case 1007:
        case 1010:
        case 1011:
        case 1012:
        case 1013:
        case 1014:
        case 1015:
        case 1016:
        case 1018:
        case 1019:
        case 1120:
            return true;
        default:
            return false;
    }
}

}  // namespace

CPanoramaDataFactory::CPanoramaDataFactory(const std::atomic<unsigned>* maxBody) : m_maxBody(maxBody) {
    std::memset(&m_result, 0, sizeof m_result);
    std::memset(&m_pano, 0, sizeof m_pano);
    CVString name;
    name.Format("CPanoramaDataFactory_%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    m_dataLock.Create(name.GetBuffer());
}

CPanoramaDataFactory::~CPanoramaDataFactory() {
    if (m_initialised) CPanoramaDataFactory::Uninit();
    releaseReceivedMessageBuffer();
    _tavmo_vi::nanopb_release_walk_pano(&m_pano);
}

void CPanoramaDataFactory::Init(const CPDConfig* config) {
    m_config = config;
    if (m_initialised) return;
    m_client.Init(1, 204800);
    m_client.SetRequestType(300);
    m_client.SetKeepAlive(1);
    m_client.SetUseGzip(1);
    m_client.SetUseMMProxy(0);
    m_client.AttachHttpEventObserver(this);
    m_client.SetTimeOut(60000);
    m_initialised = true;
}

void CPanoramaDataFactory::Uninit() {
    if (!m_initialised) return;
    m_awaited.store(0);
    m_client.StopRequest();
    m_client.DetachHttpEventObserver(this);
    m_client.UnInit();
    m_busy.store(0);
    releaseReceivedMessageBuffer();
    _tavmo_vi::nanopb_release_walk_pano(&m_pano);
    m_initialised = false;
}

void CPanoramaDataFactory::SetRouteResult(CRoute* route) {
    LockData();
    m_route = route;
    m_awaited.store(0);
    UnlockData();
    CancelRunning();
}

void CPanoramaDataFactory::CancelRunning() {
    m_awaited.store(0);
    if (m_initialised) m_client.CancelRequest();  // waits for an Update running elsewhere
    m_busy.store(0);
}

bool CPanoramaDataFactory::TakeBusy() {
    int expected = 0;
    return m_busy.compare_exchange_strong(expected, 1);
}

bool CPanoramaDataFactory::Send(CVString& url, uint32_t requestId, int gzip) {
    if (!m_initialised) {
        m_busy.store(0);
        return false;
    }
    m_client.SetUseGzip(gzip);
    // A request cancelled mid-body (a new route) leaves its bytes here: the
    // next reply starts from nothing. No earlier request's Update can append
    // now (cancelling waits for a running one; later ones are not awaited).
    releaseReceivedMessageBuffer();
    m_awaited.store(kAwaiting | requestId);
    if (!m_client.RequestGet(url, requestId, 1, 1)) {
        m_awaited.store(0);
        m_busy.store(0);
        return false;
    }
    return true;
}

bool CPanoramaDataFactory::TakeAwaited(uint32_t id) {
    uint64_t want = kAwaiting | id;
    return m_awaited.compare_exchange_strong(want, 0);
}

int CPanoramaDataFactory::HandleDataSuccess(char*, unsigned, const tag_MessageExtParam&, _NE_RoutePanoData_Result_t&) {
    return kQuiet;
}

int CPanoramaDataFactory::HandleDataFail(char*, unsigned, const tag_MessageExtParam&, _NE_RoutePanoData_Result_t&) {
    return kQuiet;
}

int CPanoramaDataFactory::HandleDataOversize(const tag_MessageExtParam&, _NE_RoutePanoData_Result_t&) { return kQuiet; }

void CPanoramaDataFactory::SendOutPanoMessage(const _NE_RoutePanoData_Result_t& result) {
    const CPDConfig* config = m_config;
    if (!config || !config->user || !config->callback) return;
    config->callback(config->user, result);
}

int CPanoramaDataFactory::ChangeStrToPBData(char* data, int length) {
    if (!data || length < 4) return 0;
    std::memset(&m_result, 0, sizeof m_result);
    // The unwrap checks the head length, the digest and every part's bounds.
    return _tavmo_vi::nanopb_unwrap_walk_pano(data, length, &m_pano, &m_result) ? 1 : 0;
}

void CPanoramaDataFactory::releaseReceivedMessageBuffer() {
    if (m_reply) CVMem::Deallocate(m_reply);
    m_reply = nullptr;
    m_replyLength = 0;
    m_replyCapacity = 0;
    m_replyOversize = false;
}

void CPanoramaDataFactory::AppendStatistics(CVString& params) const {
    if (!m_config) return;
    const _NE_Net_StatisticsTable_t& table = m_config->statistics;
    unsigned count = table.count < 32 ? table.count : 32;
    for (unsigned i = 0; i < count; ++i) {
        unsigned short key[17] = {}, value[65] = {};
        std::memcpy(key, table.entries[i].key, sizeof table.entries[i].key);
        std::memcpy(value, table.entries[i].value, sizeof table.entries[i].value);
        params += "&";
        params += CVString(key);
        params += "=";
        params += CVCMMap::UrlEncode(CVString(value));
    }
}

void CPanoramaDataFactory::AppendParam(CVString& params, const char* key, const CVString& value) {
    if (!params.IsEmpty()) params += "&";
    params += key;
    params += "=";
    params += CVCMMap::UrlEncode(value);
}

void CPanoramaDataFactory::AppendParam(CVString& params, const char* key, int value) {
    CVString text;
    text.Format("%d", value);
    AppendParam(params, key, text);
}

CVString CPanoramaDataFactory::MercatorText(const _NE_Pos_t& pos) {
    double x = pos.x, y = pos.y;
    coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, x, y);
    CVString text;
    text.Format("%d,%d", static_cast<int>(x), static_cast<int>(y));
    return text;
}

bool CPanoramaDataFactory::MakeServiceUrl(const CVString& params, CVString& url) {
    const bool newer = CVHttpClient::IsNewDomainEnable() != 0;
    CVString host = CWalkServiceHosts::GetHost(newer ? CWalkServiceHosts::kNewer : CWalkServiceHosts::kClassic);
    if (host.IsEmpty()) return false;
    CVString signature;
    if (!_tavmo_vi::CVUrlUtility::Sign(params, signature, CVString()) || signature.IsEmpty()) return false;
    url = host;
    url += newer ? "/client/" : "/";
    url += "phpui2/?";
    url += params;
    url += "&sign=";
    url += signature;
    return true;
}

void CPanoramaDataFactory::AppendCities(CVString& params, const CRoute& route) {
    const int start = route.GetStartNode().cityId;
    int end = 0;
    const int legs = route.GetLegSize();
    if (legs > 0 && route[legs - 1]) end = route[legs - 1]->GetEndNode().cityId;
    AppendParam(params, "sc", start);
    AppendParam(params, "ec", end);
    AppendParam(params, "c", start);
    AppendParam(params, "rp_format", CVString("pb"));
}

bool CPanoramaDataFactory::Append(const void* data, unsigned length) {
    const unsigned cap = m_maxBody ? m_maxBody->load() : 0;
    if (m_replyOversize) return false;
    if (length > cap || m_replyLength > cap - length) {
        releaseReceivedMessageBuffer();
        m_replyOversize = true;
        return false;
    }
    const unsigned need = m_replyLength + length;
    if (need > m_replyCapacity) {
        unsigned grown = m_replyCapacity ? m_replyCapacity : kFirstBlock;
        // A known length within the cap sizes the first block exactly.
        const int64_t total = m_replyCapacity ? -1 : m_client.GetResContentTotalSize();
        if (total >= static_cast<int64_t>(need) && total <= static_cast<int64_t>(cap))
            grown = static_cast<unsigned>(total);
        while (grown < need) grown = grown > cap / 2 ? cap : grown * 2;
        char* block = static_cast<char*>(CVMem::Allocate(grown, __FILE__, __LINE__));
        if (!block) {
            // The bytes so far are dropped; the reply fails its checks.
            releaseReceivedMessageBuffer();
            return false;
        }
        if (m_replyLength) std::memcpy(block, m_reply, m_replyLength);
        if (m_reply) CVMem::Deallocate(m_reply);
        m_reply = block;
        m_replyCapacity = grown;
    }
    std::memcpy(m_reply + m_replyLength, data, length);
    m_replyLength = need;
    return true;
}

int CPanoramaDataFactory::Update(void*, unsigned event, void* data, unsigned length, const tag_MessageExtParam& ext) {
    const uint64_t awaited = m_awaited.load();
    if (!(awaited & kAwaiting) || static_cast<uint32_t>(awaited) != ext.requestId) return 1;  // not ours (any more)
    if (event == 1002) {
        if (length > 0 && data) Append(data, length);
        return 1;
    }
    if (event == 1003 || IsFailureEvent(event)) EndRequest(event, data, length, ext);
    return 1;
}

void CPanoramaDataFactory::EndRequest(unsigned event, void* data, unsigned length, const tag_MessageExtParam& ext) {
    _NE_RoutePanoData_Result_t out{};
    int handled = kStale;
    if (event != 1003) {
        handled = HandleDataFail(static_cast<char*>(data), length, ext, out);
    } else if (m_client.GetResStatus() != 200) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk pano: reply status %d", m_client.GetResStatus());
        handled = HandleDataFail(nullptr, 0, ext, out);
    } else {
        char* body = m_reply;
        unsigned bodyLength = m_replyLength;
        const unsigned cap = m_maxBody ? m_maxBody->load() : 0;
        if (m_client.IsHttpResponseUseGzip()) {
            body = static_cast<char*>(data);
            bodyLength = data ? length : 0;
            if (bodyLength > cap) m_replyOversize = true;
        } else {
            const int64_t total = m_client.GetResContentTotalSize();
            if (total >= 0 && static_cast<uint64_t>(total) < bodyLength) bodyLength = static_cast<unsigned>(total);
        }
        handled = m_replyOversize ? HandleDataOversize(ext, out) : HandleDataSuccess(body, bodyLength, ext, out);
    }
    // The request is ended before the factory takes new ones, so that the
    // end of this one can never cancel the next.
    if (event == 1003) m_client.CancelRequest();
    releaseReceivedMessageBuffer();
    if (handled == kStale) return;
    m_busy.store(0);
    if (handled == kDeliver) SendOutPanoMessage(out);
}

}  // namespace walk_navi
