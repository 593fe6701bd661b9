// The walk-end operation data of the guidance control and its signatures.
#include "app/walk/logic/src/guidance/walk_navi_operation_data.h"

#include <atomic>
#include <climits>
#include <cmath>

#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/guidance/trackrecord/walk_count_def.h"
#include "app/walk/panodata/PanoDataEngine.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUrlUtility.h"

namespace walk_navi {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVLog;
using _tavmo_vi::CVStartupDefaults;

namespace {

std::atomic<unsigned> g_nextRequestId{4096};

// The private DES key: the template with its second and seventh characters
// replaced by the fifth-last and third-last of the server time. false
// without a template or with a server time under 5 characters.
bool PrivateDesKey(const CVString& serverTime, std::string& key) {
    key = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_PRIVATE_DES_TEMPLATE);
    const int n = serverTime.GetLength();
    if (key.size() != 8 || n < 5) return false;
    const unsigned short* units = serverTime;
    const unsigned short a = units[n - 5], b = units[n - 3];
    if (a < 0x21 || a > 0x7E || b < 0x21 || b > 0x7E) return false;
    key[1] = static_cast<char>(a);
    key[6] = static_cast<char>(b);
    return true;
}

CVString Decimal(long long v) {
    CVString s;
    s.Format("%lld", v);
    return s;
}

CVString PointText(double x, double y) {
    CVString s;
    s.Format("%f,%f", static_cast<double>(static_cast<float>(x)), static_cast<double>(static_cast<float>(y)));
    return s;
}

// The weight: 60 on network status 2, else 100; halved without a card;
// x 0.8 for rt 1; x the cheat weight; each step truncated. A weight that is
// not a finite number counts as 1.
int Weight(int netStatus, int rt, int card, float cheat) {
    int w = netStatus == 2 ? 60 : 100;
    if (card == 0) w /= 2;
    if (rt == 1) w = static_cast<int>(w * 0.8);
    double v = w * static_cast<double>(std::isfinite(cheat) ? cheat : 1.0f);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int GetOperationServiceBase(CVString& out) {
    out.Empty();
    if (_tavmo_vi::vi_map::CVHttpClient::IsNewDomainEnable()) {
        CVString client = CWalkServiceHosts::GetHost(CWalkServiceHosts::kNewer);
        if (client.IsEmpty()) return 0;
        out = client;
        out += "/opn/zt/";
        return 1;
    }
    std::string base = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_OPERATION_BASE);
    if (base.empty()) return 0;
    if (!CWalkServiceHosts::IsValidBase(base.c_str())) {
        CVLog::Log(_tavmo_vi::kLogWarn, "walk operation: the operation base is not a usable address");
        return 0;
    }
    out = base.c_str();
    out += "/";
    return 1;
}

int SignOperationBundle(const CVBundle& b, const std::string& desKey, CVString& sign, CVString& des) {
    const std::string token = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_APP_KEY);
    if (token.empty() || desKey.empty()) return 0;
    CVString text;
    _tavmo_vi::CVUrlUtility::STDUri(b, text, 1);
    if (text.IsEmpty()) return 0;
    CVString s, d;
    if (!CNaviUtility::GetSignDes(text, token.c_str(), desKey.c_str(), s, d)) return 0;
    sign = s;
    des = CVCMMap::UrlEncode(d);
    return 1;
}

unsigned NextOperationRequestId() {
    unsigned current = g_nextRequestId.load();
    for (;;) {
        const unsigned id = current > 65534 ? 4096 : current;
        if (g_nextRequestId.compare_exchange_weak(current, id + 1)) return id;
    }
}

long CNaviGuidanceControl::GetDurationTime() {
    const unsigned elapsed = V_GetTickCount() - _tavmo_framework::CVPanoDataEngine::GetRoutePlanClientTime();
    return static_cast<long>(elapsed / 1000);
}

void CNaviGuidanceControl::GetRoutePlanServerTime(CVString& out) {
    CNLocked l(m_routeMutex);
    out = m_route.info.serverTime;
}

unsigned CNaviGuidanceControl::GetNormalWalkAddDist() {
    if (!m_engine) return 0;
    const int metres = m_engine->GetWalkDist();
    return metres > 0 ? static_cast<unsigned>(metres) : 0;
}

int CNaviGuidanceControl::AddOperationData(CVBundle& b) {
    if (!m_engine) return 0;
    CVString serverTime;
    GetRoutePlanServerTime(serverTime);
    _NE_PhoneConfig_t phone;
    {
        CNLocked l(m_opsLock);
        phone = m_phoneConfig;
    }
    phone.name[sizeof(phone.name) - 1] = 0;
    const unsigned meter = GetNormalWalkAddDist();
    _NE_WalkCount_Log_t log{};
    m_engine->GetWalkLogData(log);

    b.SetString(CVString("rptime"), serverTime);
    b.SetString(CVString("durtime"), Decimal(GetDurationTime()));
    b.SetString(CVString("meter"), Decimal(meter));
    b.SetString(CVString("rt"), Decimal(phone.first));
    b.SetString(CVString("card"), Decimal(phone.second));
    b.SetString(CVString("wgt"), Decimal(Weight(m_netStatus.load(), phone.first, phone.second, m_cheatWeight.load())));
    b.SetString(CVString("os"), CVString(phone.name));
    b.SetString(CVString("sp"), PointText(log.startX, log.startY));
    b.SetString(CVString("ep"), PointText(log.endX, log.endY));
    if (meter <= 29) {
        CVString speed;
        speed.Format("%f", static_cast<double>(log.speed));
        b.SetString(CVString("open"), Decimal(log.recordFlag));
        b.SetString(CVString("onroute"), Decimal(log.onRouteFlag));
        b.SetString(CVString("speed"), speed);
        b.SetString(CVString("rctime"), Decimal(log.recordStartTime));
    }
    const int sys = GetNaviSysStatus();
    b.SetString(CVString("bguide"), CVString(sys == 1 || sys == 2 ? "1" : "0"));
    return 1;
}

int CNaviGuidanceControl::GetNormalWalkPrivateSignDes(CVBundle& b, CVString& sign, CVString& des) {
    if (!m_engine) return 0;
    CVString serverTime;
    GetRoutePlanServerTime(serverTime);
    std::string key;
    if (!PrivateDesKey(serverTime, key)) return 0;
    return SignOperationBundle(b, key, sign, des);
}

int CNaviGuidanceControl::GetOperationPrivateSignDes(CVString& sign, CVString& des) {
    CVBundle b;
    if (!AddOperationData(b)) return 0;
    return GetNormalWalkPrivateSignDes(b, sign, des);
}

int CNaviGuidanceControl::GetOperationDataSignDes(CVBundle& b, CVString& sign, CVString& des) {
    CVString privateSign, privateDes;
    if (!GetOperationPrivateSignDes(privateSign, privateDes)) return 0;
    CVBundle signedBundle(b);
    signedBundle.SetString(CVString("keycontent"), privateDes);
    const std::string key = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_OPERATION_DES_KEY);
    if (!SignOperationBundle(signedBundle, key, sign, des)) return 0;
    b = signedBundle;
    return 1;
}

int CNaviGuidanceControl::UploadWalkNavIntegral(IVIntegralInterface* component, CVString&, CVBundle& b) {
    if (!component) return 0;
    CVString url;
    if (!GetOperationServiceBase(url)) return 0;
    CVString privateSign, privateDes;
    if (!GetOperationPrivateSignDes(privateSign, privateDes)) return 0;
    b.SetString(CVString("keycontent"), privateDes);
    AddOperationData(b);
    url += "interfaces/ksf/save";
    return component->PostIntegralData(b, url);
}

int CNaviGuidanceControl::StartWalkRecord(const CVString& name) {
    if (!m_engine) return 0;
    _NE_Pos_t start, dest;
    {
        CNLocked l(m_routeMutex);
        start = m_startPos;
        dest = m_destPos;
    }
    return m_engine->StartWalkRecord(name, start, dest);
}

int CNaviGuidanceControl::StopWalkRecord() {
    if (!m_engine) return 0;
    PostBaseEngineNaviType(static_cast<_NE_NaviType_Enum>(GetNaviType()), 0);
    return m_engine->StopWalkRecord();
}

}  // namespace walk_navi
