#include "app/walk/logic/src/guidance/walk_navi_operation_api.h"

#include <mutex>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/logic/src/guidance/walk_navi_operation_data.h"
#include "app/walk/guidance/trackrecord/walk_track_record_upload.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VStartupDefaults.h"

namespace walk_navi {
namespace {

CNaviGuidanceControl* Ctl(void* h) { return static_cast<CNaviGuidanceControl*>(h); }

// The texts of the last finished walk record; a leaf lock.
std::mutex g_walkRecordLock;
CVString gWalkRecordRpTime;
CVString gWalkRecordKeyContent;

void KeptTexts(CVString& rpTime, CVString& keyContent) {
    std::lock_guard<std::mutex> hold(g_walkRecordLock);
    rpTime = gWalkRecordRpTime;
    keyContent = gWalkRecordKeyContent;
}

std::string Utf8(const CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int written = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

}  // namespace

int NL_Guidance_StartWalkRecord(void* h, CVString name) {
    if (!h) return 0;
    {
        std::lock_guard<std::mutex> hold(g_walkRecordLock);
        gWalkRecordKeyContent.Empty();
        gWalkRecordRpTime.Empty();
    }
    return Ctl(h)->StartWalkRecord(name);
}

int NL_Guidance_StopWalkRecord(void* h) {
    if (!h) return 0;
    CVString sign, des, serverTime;
    Ctl(h)->GetOperationPrivateSignDes(sign, des);
    Ctl(h)->GetRoutePlanServerTime(serverTime);
    {
        std::lock_guard<std::mutex> hold(g_walkRecordLock);
        gWalkRecordKeyContent = des;
        gWalkRecordRpTime = serverTime;
    }
    return Ctl(h)->StopWalkRecord();
}

void NL_Guidance_GetUploadRecordParamString(void* h, CVString& url, CVString& recordPath, CVString& text) {
    if (!h) return;
    CVBundle b;
    Ctl(h)->GetUploadRecordParamBundle(b);
    CNaviUtility::UploadRecordBundleToString(b, text);
    CTrackRecordUpload::GetUploadUrl(url);
    if (const CVString* path = b.GetString(CVString("recordPath"))) recordPath = *path;
}

int NL_Guidance_GetOperationDataSignDes(void* h, CVBundle& b, CVString& sign, CVString& des) {
    return h ? Ctl(h)->GetOperationDataSignDes(b, sign, des) : 0;
}

int NL_Guidance_GetNormalWalkSignDes(void* h, CVBundle& b, CVString& sign, CVString& des) {
    return h ? Ctl(h)->GetOperationDataSignDes(b, sign, des) : 0;
}

int NL_Guidance_UploadWalkNavIntegral(void* h, IVIntegralInterface* component, CVString& text, CVBundle& b) {
    if (!h || !component) return 0;
    return Ctl(h)->UploadWalkNavIntegral(component, text, b);
}

int NL_GetOperationDataSignDes(const CVBundle& b, CVString& sign, CVString& des) {
    CVBundle copy(b);
    CVString rpTime, keyContent;
    KeptTexts(rpTime, keyContent);
    copy.SetString(CVString("rptime"), rpTime);
    copy.SetString(CVString("keycontent"), keyContent);
    const std::string key = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_OPERATION_DES_KEY);
    return SignOperationBundle(copy, key, sign, des);
}

int NL_UploadOperationIntegral(IVIntegralInterface* component, unsigned, const CVString& userKey, const CVBundle& b,
                               unsigned& reqid) {
    if (!component) return 0;
    CVString url;
    if (!GetOperationServiceBase(url)) return 0;
    CVBundle copy(b);
    CVString rpTime, keyContent;
    KeptTexts(rpTime, keyContent);
    copy.SetString(CVString("keycontent"), keyContent);
    copy.SetString(CVString("rptime"), rpTime);
    if (!copy.ContainsKey(CVString("zquss")) && !userKey.IsEmpty()) copy.SetString(CVString("zquss"), userKey);
    reqid = NextOperationRequestId();
    CVString id;
    id.Format("%u", reqid);
    copy.SetString(CVString("reqid"), id);
    url += "navi/save";
    return component->PostIntegralData(copy, url);
}

int NL_DesAndBase64EncodeWithDefaultKey(const CVString& text, CVString& out) {
    return CNaviUtility::DesAndBase64EncodeWithDefaultKey(text, out);
}

int NL_GetSignDes(const CVString& text, const CVString& key, const CVString& desKey, CVString& sign, CVString& des) {
    const std::string token = Utf8(key), cipherKey = Utf8(desKey);
    return CNaviUtility::GetSignDes(text, token.c_str(), cipherKey.c_str(), sign, des);
}

}  // namespace walk_navi
