#include "app/walk/guidance/util/walk_naviengine_utility.h"

#include <pb_decode.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/com/util/crypt/VDes.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace walk_navi {
namespace {

// Code page 0: the system's 8-bit text (UTF-8 here).
const unsigned kCodePage = 0;

// text as 8-bit in a zero-filled NMalloc block extra bytes longer than the
// text; null on failure. length receives the converted bytes.
char* ToNarrow(const CVString& text, int extra, int& length) {
    length = 0;
    const unsigned short* units = text;
    int needed = CVCMMap::WideCharToMultiByte(kCodePage, units, text.GetLength(), nullptr, 0);
    if (needed < 0 || needed > INT_MAX - extra - 1) return nullptr;
    char* buf = static_cast<char*>(NMalloc(static_cast<unsigned>(needed + extra), __FILE__, __LINE__));
    if (!buf) return nullptr;
    if (needed > 0 && CVCMMap::WideCharToMultiByte(kCodePage, units, text.GetLength(), buf, needed + extra) != needed) {
        NFree(buf);
        return nullptr;
    }
    length = needed;
    return buf;
}

// 32 lower-case hex digits of the MD5 of len bytes; empty for len 0.
std::string Md5Hex(const char* data, unsigned len) {
    unsigned char digest[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(digest, reinterpret_cast<const unsigned char*>(data), len);
    return std::string(reinterpret_cast<char*>(digest));
}

CVString NumberText(const CVBundle& b, const char* key) {
    CVString text;
    if (b.GetType(CVString(key)) == CVBundle::kNumber) text.Format("%d", b.GetInt(CVString(key)));
    return text;
}

}  // namespace

void CNaviUtility::ChangeLocationType(_NE_Locatin_Kind_Enum kind, int& out) {
    switch (static_cast<int>(kind)) {
    case 1: out = 1; break;
    case 2: out = 3; break;
    case 8: out = 2; break;
    default: out = 0; break;
    }
}

void CNaviUtility::ChangeLocationScene(_NE_Location_Scene_Enum scene, int& out) { out = static_cast<int>(scene) == 1 ? 1 : 0; }

void CNaviUtility::ChangeWalkKindInsertDirectGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out) {
    int w = static_cast<int>(walk);
    out = static_cast<_NE_Maneuver_Kind_Enum>(w == 16 ? 69 : w == 18 ? 71 : 2);
}

void CNaviUtility::ChangeWalkKindGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out) {
    static const int kManeuver[20] = {0, 34, 35, 37, 38, 39, 56, 56, 65, 36, 66, 34, 35, 67, 68, 0, 70, 70, 72, 72};
    int w = static_cast<int>(walk);
    out = static_cast<_NE_Maneuver_Kind_Enum>(w >= 0 && w < 20 ? kManeuver[w] : 0);
}

void CNaviUtility::ChangeNoNeedGuideWalkKindGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out) {
    int m = 0;
    switch (static_cast<int>(walk)) {
    case 8: m = 65; break;
    case 9: m = 36; break;
    case 10: m = 66; break;
    case 13: m = 67; break;
    case 14: m = 68; break;
    default: break;
    }
    out = static_cast<_NE_Maneuver_Kind_Enum>(m);
}

void CNaviUtility::ChangeIndoorGuideCode(_NE_ConnectedPoiType_Enum type, _NE_Maneuver_Kind_Enum& out) {
    switch (static_cast<int>(type)) {
    case 0: return;
    case 1: out = static_cast<_NE_Maneuver_Kind_Enum>(59); return;
    case 2: out = static_cast<_NE_Maneuver_Kind_Enum>(61); return;
    case 3: out = static_cast<_NE_Maneuver_Kind_Enum>(60); return;
    case 4: out = static_cast<_NE_Maneuver_Kind_Enum>(62); return;
    default: out = static_cast<_NE_Maneuver_Kind_Enum>(0); return;
    }
}

void CNaviUtility::ChangeGuideCode(const _RP_Turn_Kind_Enum& turn, const _RP_Walk_Kind_Enum& walk, int isRing,
                                   _NE_Maneuver_Kind_Enum& out) {
    if (isRing) {
        out = static_cast<_NE_Maneuver_Kind_Enum>(36);
        return;
    }
    if (static_cast<int>(walk) != 0) {
        ChangeWalkKindGuideCode(walk, out);
        return;
    }
    int t = static_cast<int>(turn);
    int m = 0;
    if (t >= 1 && t <= 31) m = t + 1;
    else if (t >= 32 && t <= 47) m = t + 8;
    out = static_cast<_NE_Maneuver_Kind_Enum>(m);
}

int CNaviUtility::IsNeedShowIconWalkKind(_RP_Walk_Kind_Enum walk) {
    int w = static_cast<int>(walk);
    return (w >= 1 && w <= 10) || w == 13 || w == 14 ? 1 : 0;
}

int CNaviUtility::IsWalkKind(_RP_Walk_Kind_Enum walk) {
    int w = static_cast<int>(walk);
    return (w >= 1 && w <= 7) || w == 11 || w == 12 || (w >= 16 && w <= 19) ? 1 : 0;
}

int CNaviUtility::IsNoNeedGuideWalkKind(_RP_Walk_Kind_Enum walk) {
    int w = static_cast<int>(walk);
    return w == 8 || w == 9 || w == 10 || w == 13 || w == 14 ? 1 : 0;
}

int CNaviUtility::IsTurnBeforeWalkKind(_RP_Walk_Kind_Enum walk) {
    int w = static_cast<int>(walk);
    return w == 11 || w == 12 || w == 16 || w == 18 ? 1 : 0;
}

int CNaviUtility::IsNeedRoadNameWalkKind(_RP_Walk_Kind_Enum walk) { return static_cast<int>(walk) == 17 ? 1 : 0; }

int CNaviUtility::IsNextStepHasWalkKind(_RP_Walk_Kind_Enum walk) {
    int w = static_cast<int>(walk);
    return w == 7 || w == 11 || w == 12 ? 1 : 0;
}

int CNaviUtility::IsPassRoad(_NE_Maneuver_Kind_Enum maneuver) {
    int m = static_cast<int>(maneuver);
    return m == 6 || m == 7 || (m >= 11 && m <= 28) ? 1 : 0;
}

void CNaviUtility::AdjustDist(int d, int* out) {
    if (!out) return;
    if (d >= 0 && d <= 99) {
        *out = d / 5 * 5;
    } else if (d >= 100 && d <= 999) {
        *out = d / 10 * 10;
    } else {
        // Negative distances land here too; the sum is taken in 64 bits.
        *out = static_cast<int>((static_cast<long long>(d) + 50) / 100 * 100);
    }
}

void CNaviUtility::AdjustTime(int s, int* out) {
    if (!out) return;
    int h = s / 3600;
    *out = h < 24 ? h * 3600 + (s - h * 3600) / 60 * 60 : h * 3600;
}

void CNaviUtility::GenDistStr(int m, CVString& out) {
    if (m > 1000) {
        out.Format("%d.%d", m / 1000, (m % 1000) / 100);
        out += u"公里";
    } else if (m == 1000) {
        out = u"1公里";
    } else {
        out.Format("%d", m);
        out += u"米";
    }
}

int CNaviUtility::SplitString(const char* text, CNaviAStringArray& out, char separator) {
    out.RemoveAll();
    if (!text) return 1;
    CNaviAString all(text);
    int n = all.GetLength();
    int i = 0;
    while (i < n) {
        int at = all.Find(separator, i);
        CNaviAString piece;
        if (at < 0) {
            all.Mid(i, n - i, piece);
            out.SetAtGrow(out.GetSize(), piece);
            break;
        }
        all.Mid(i, at - i, piece);
        if (piece.IsEmpty()) piece = "null";
        out.SetAtGrow(out.GetSize(), piece);
        i = at + 1;
    }
    return 1;
}

cJSON* CNaviUtility::cJSON_GetFirstChild(cJSON* item) { return ::cJSON_GetFirstChild(item); }

cJSON* CNaviUtility::cJSON_GetNext(cJSON* item) { return ::cJSON_GetNext(item); }

int CNaviUtility::SerializeMessageFromBuffer(void* message, const void* fields, void* buffer, int length) {
    if (!message || !fields || !buffer || length < 1) return 0;
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, static_cast<const pb_msgdesc_t*>(fields), message) ? 1 : 0;
}

void CNaviUtility::ClonePanoImage(const _NE_PanoramaImage_t& from, _NE_PanoramaImage_t& to) {
    if (&from == &to) return;
    NFree(to.bytes);
    to.bytes = nullptr;
    to.category = from.category;
    to.length = 0;
    if (from.length == 0 || !from.bytes) return;
    char* copy = static_cast<char*>(NMalloc(from.length, __FILE__, __LINE__));
    if (!copy) return;
    std::memcpy(copy, from.bytes, from.length);
    to.bytes = copy;
    to.length = from.length;
}

void CNaviUtility::ReleasePanoImage(_NE_PanoramaImage_t& image) {
    if (!image.bytes || image.length == 0) return;
    NFree(image.bytes);
    image.bytes = nullptr;
    image.length = 0;
    image.category = 0;
}

int CNaviUtility::GetStoragePath(CVString& out) {
    out.Empty();
    CVString root;
    if (!_tavmo_vi::vi_map::CVUtilsAppInfo::GetSdcardPath(root) || root.IsEmpty()) return 0;
    out = root;
    out += "/TavmoMap/";
    out += "zwnavi/";
    return 1;
}

int CNaviUtility::CheckData(const char* data, int length, const CVString& digestText) {
    if (!data || length < 1) return 0;
    CVString digest(Md5Hex(data, static_cast<unsigned>(length)).c_str());
    return digest.Compare(digestText) == 0 ? 1 : 0;
}

int CNaviUtility::MD5Encrypt(const CVString& text, CVString& out) {
    out.Empty();
    if (text.IsEmpty()) return 0;
    int length = 0;
    char* narrow = ToNarrow(text, 1, length);
    if (!narrow) return 0;
    std::string digest = Md5Hex(narrow, static_cast<unsigned>(std::strlen(narrow)));
    NFree(narrow);
    if (digest.size() != 32) return 0;
    out = digest.c_str();
    return 1;
}

void CNaviUtility::GenerateUploadRecordSign(const CVString& cityId, const CVString& tripStartTime,
                                            const CVString& tripType, CVString& out) {
    out.Empty();
    std::string salt = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_RECORD_SALT);
    if (salt.empty()) {
        CVLog::Log(_tavmo_vi::kLogWarn, "walk upload: no record salt set, uploadSign left empty");
        return;
    }
    CVString text("cityId=");
    text += cityId;
    text += "&tripStartTime=";
    text += tripStartTime;
    text += "&tripType=";
    text += tripType;
    text += "&";
    text += salt.c_str();
    MD5Encrypt(text, out);
}

void CNaviUtility::UploadRecordFields(const CVBundle& record, const CVString& cuid, const CVString& appVersion,
                                     _tavmo_vi::CVArray<CVString>& names, _tavmo_vi::CVArray<CVString>& values) {
    CVString cityId = NumberText(record, "cityId");
    CVString tripStartTime = NumberText(record, "tripStartTime");
    CVString tripType = record.GetStringOr(CVString("tripType"), CVString("unknow"));
    CVString sign;
    GenerateUploadRecordSign(cityId, tripStartTime, tripType, sign);

    names.RemoveAll();
    values.RemoveAll();
    auto add = [&](const char* key, const CVString& value) {
        names.Add(CVString(key));
        values.Add(value);
    };
    add("cuid", cuid);
    add("appVersion", appVersion);
    add("sessionId", record.GetStringOr(CVString("sessionId")));
    add("cityId", cityId);
    add("tripStartTime", tripStartTime);
    add("tripDistance", NumberText(record, "tripDistance"));
    add("avgSpeed", NumberText(record, "avgSpeed"));
    add("seInfo", record.GetStringOr(CVString("seInfo")));
    if (const CVString* idf = record.GetString(CVString("idfArr"))) add("idfArr", *idf);
    add("tripType", tripType);
    add("os", CVString("android"));
    add("uploadSign", sign);
}

void CNaviUtility::UploadRecordBundleToString(const CVBundle& record, CVString& out) {
    _tavmo_vi::CVArray<CVString> names, values;
    UploadRecordFields(record, record.GetStringOr(CVString("cuid")), record.GetStringOr(CVString("appVersion")), names,
                       values);
    out.Empty();
    for (int i = 0; i < names.GetSize(); ++i) {
        if (i > 0) out += "&";
        out += names[i];
        out += "=";
        out += CVCMMap::UrlEncode(values[i]);
    }
}

int CNaviUtility::DesEncode(char*& out, const char* data, int length, const char* key, int encrypt) {
    if (!data || !key || length <= 0 || length > INT_MAX - 16) return -1;
    char* block = NNew<char>(length + 9, __FILE__, __LINE__);
    out = block;
    if (!block) return 0;
    char keyBytes[8] = {};
    std::memcpy(keyBytes, key, strnlen(key, sizeof keyBytes));
    _tavmo_vi::DesSubKey subKeys;
    _tavmo_vi::Des_SetKey(keyBytes, subKeys);
    int blocks = (length - 1) / 8 + 1;
    for (int b = 0; b < blocks; ++b) {
        char in[8] = {};
        int take = length - 8 * b < 8 ? length - 8 * b : 8;
        std::memcpy(in, data + 8 * b, static_cast<size_t>(take));
        _tavmo_vi::Des_Run(block + 8 * b, in, subKeys, encrypt != 0);
    }
    return blocks * 8;
}

int CNaviUtility::DesAndBase64Encode(char** out, const char* data, int length, const char* key) {
    if (!out || !data || length <= 0) return 0;
    char* cipher = nullptr;
    int n = DesEncode(cipher, data, length, key, 1);
    if (!cipher || n <= 0) {
        NDelete(cipher);
        return 0;
    }
    char* text = n <= (INT_MAX - 1) / 4 ? NNew<char>(4 * n + 1, __FILE__, __LINE__) : nullptr;
    if (text) ::encode(text, cipher, n, 0);
    NDelete(cipher);
    if (!text) return 0;
    *out = text;
    return 1;
}

int CNaviUtility::DesAndBase64EncodeWithDefaultKey(const CVString& text, CVString& out) {
    int length = 0;
    char* narrow = ToNarrow(text, 8, length);
    if (!narrow) return 0;
    std::string key = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_DES_KEY);
    char* b64 = nullptr;
    int ok = DesAndBase64Encode(&b64, narrow, length, key.c_str());
    NFree(narrow);
    if (!ok) return 0;
    out = b64;
    NDelete(b64);
    return 1;
}

int CNaviUtility::GetSignDes(const CVString& text, const char* token, const char* key, CVString& sign,
                             CVString& cipher) {
    CVString signed_text(text);
    signed_text += "&token=";
    signed_text += token ? token : "";
    int length = 0;
    char* narrow = ToNarrow(signed_text, 1, length);
    if (!narrow) return 0;
    std::string digest = Md5Hex(narrow, static_cast<unsigned>(std::strlen(narrow)));
    NFree(narrow);
    if (digest.size() != 32) return 0;
    sign = digest.c_str();

    narrow = ToNarrow(text, 8, length);
    if (!narrow) return 0;
    char* b64 = nullptr;
    int ok = DesAndBase64Encode(&b64, narrow, length, key);
    NFree(narrow);
    if (!ok) return 0;
    cipher = b64;
    NDelete(b64);
    return 1;
}

}  // namespace walk_navi
