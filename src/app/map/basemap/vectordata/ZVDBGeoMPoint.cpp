#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVPbPoiLabelArray;
using _tavmo_vi::CVPbViewArray;

namespace {

const char kDefaultText[] = "@Default@";

// Zero-terminated UTF-8 of a text slot, null when absent.
const char* TextOf(const pb_callback_t& slot) { return static_cast<const char*>(slot.arg); }

// The slot's text when present and non-empty.
bool NonEmptyText(const pb_callback_t& slot, CVString& out) {
    const char* s = TextOf(slot);
    if (!s || !*s) return false;
    out = CVCMMap::Utf8ToUnicode(s);
    return true;
}

int32_t TruncToInt32(double v) {
    if (!(v > static_cast<double>(INT32_MIN) - 1.0)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX) + 1.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t ReadLE32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

float FloatBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof(f));
    return f;
}

}  // namespace

// ---- pop views ----

CZVDBPopView::CZVDBPopView()
    : m_strName(kDefaultText), m_strText(kDefaultText), m_strForeImage(kDefaultText), m_strClickAction(kDefaultText) {}

CZVDBPopViewTemplete::CZVDBPopViewTemplete(const CZVDBPopViewTemplete& o)
    : m_strPopViewId(o.m_strPopViewId), m_strTempleteName(o.m_strTempleteName), m_arrViews(o.m_arrViews) {}

CZVDBPopViewTemplete& CZVDBPopViewTemplete::operator=(const CZVDBPopViewTemplete& o) {
    if (this == &o) return *this;
    m_strPopViewId = o.m_strPopViewId;
    m_strTempleteName = o.m_strTempleteName;
    Release();
    m_arrViews.Copy(o.m_arrViews);
    return *this;
}

CZVDBPopViewTemplete::~CZVDBPopViewTemplete() { Release(); }

void CZVDBPopViewTemplete::Release() { m_arrViews.RemoveAll(); }

// ---- point ----

CZVDBGeoMPoint::CZVDBGeoMPoint() { SetObjType(2); }

CZVDBGeoMPoint::CZVDBGeoMPoint(const CZVDBGeoMPoint& o) : CZVDBGeoObj(o), m_nX(o.m_nX), m_nY(o.m_nY) {}

CZVDBGeoMPoint& CZVDBGeoMPoint::operator=(const CZVDBGeoMPoint& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    m_nX = o.m_nX;
    m_nY = o.m_nY;
    return *this;
}

CZVDBGeoMPoint::~CZVDBGeoMPoint() { Release(); }

void CZVDBGeoMPoint::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
    m_nX = 0;
    m_nY = 0;
}

int CZVDBGeoMPoint::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoMPoint::GetMemSize() { return CZVDBGeoObj::GetMemSize() + 8; }

int CZVDBGeoMPoint::Read(char const* data, unsigned len, unsigned) {
    Release();
    if (!data || len < 9) return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    m_cViewMask = b[0];
    m_nX = ReadLE32(b + 1);
    m_nY = ReadLE32(b + 5);
    return 9;
}

int CZVDBGeoMPoint::Read(CZVMDPBContex& ctx, const pb_vevedu_vectordata_PoiMessage& msg) {
    Release();
    m_cViewMask = static_cast<uint8_t>(msg.style_id);
    if (msg.scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg.scene.arg));
    // In double: a float sum loses whole map units at world coordinates.
    unsigned precision = ctx.GetPrecision();
    double factor = precision ? precision * 0.01 : 0.01;
    CVRect bound = ctx.GetBound();
    m_nX = TruncToInt32(static_cast<double>(msg.x) * factor + static_cast<double>(bound.left));
    m_nY = TruncToInt32(static_cast<double>(msg.y) * factor + static_cast<double>(bound.bottom));
    return 1;
}

// ---- guide point ----

CZVDBGeoBPointAngle::CZVDBGeoBPointAngle() { SetObjType(17); }

size_t CZVDBGeoBPointAngle::GetMemSize() { return CZVDBGeoObj::GetMemSize() + 20; }

void CZVDBGeoBPointAngle::Release() {
    m_fX = 0;
    m_fY = 0;
    m_nGuideValue = 0;
    m_fAngle = 0;
    m_nLevelMask = 0xFFFF;
}

int CZVDBGeoBPointAngle::Init() {
    Release();
    return 1;
}

int CZVDBGeoBPointAngle::Read(char const*, unsigned, unsigned) { return 0; }

int CZVDBGeoBPointAngle::Read(CZVMDPBContex& ctx) {
    unsigned precision = ctx.GetPrecision();
    float f = precision ? static_cast<float>(precision * 0.01) : 0.01f;
    const pb_vevedu_vectordata_GuideLineMessage* g = ctx.GetGuideLine();
    Release();
    m_fX = static_cast<float>(g->point.x) * f;
    m_fY = static_cast<float>(g->point.y) * f;
    m_nGuideValue = g->value2;
    if (g->has_level_mask) m_nLevelMask = g->level_mask;
    if (g->has_angle) {
        int32_t v = static_cast<int32_t>(g->angle);
        double a = (v >> 1) * 0.01;
        m_fAngle = static_cast<float>((v & 1) ? -a : a);
    }
    return 1;
}

// ---- POI label ----

CZVDBGeoMPointLable::CZVDBGeoMPointLable() { SetObjType(3); }

CZVDBGeoMPointLable::CZVDBGeoMPointLable(const CZVDBGeoMPointLable& o) : CZVDBGeoMPoint(o) { CopyFrom(o); }

CZVDBGeoMPointLable& CZVDBGeoMPointLable::operator=(const CZVDBGeoMPointLable& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoMPoint::operator=(o);
    CopyFrom(o);
    return *this;
}

void CZVDBGeoMPointLable::CopyFrom(const CZVDBGeoMPointLable& o) {
    m_nStyle = o.m_nStyle;
    m_nUidHigh = o.m_nUidHigh;
    m_nUidLow = o.m_nUidLow;
    m_nRank = o.m_nRank;
    m_cTextPos = o.m_cTextPos;
    m_cTextPosAlt = o.m_cTextPosAlt;
    m_nPoiValue10 = o.m_nPoiValue10;
    m_strName = o.m_strName;
    m_cNoMask = o.m_cNoMask;
    m_bAoi = o.m_bAoi;
    m_nAoiValue = o.m_nAoiValue;
    m_fAoiValue = o.m_fAoiValue;
    m_fAoiParamA = o.m_fAoiParamA;
    m_nAoiOpacity = o.m_nAoiOpacity;
    m_fAoiParamB = o.m_fAoiParamB;
    m_arrTags.Copy(o.m_arrTags);
    m_bUgc = o.m_bUgc;
    m_nIntervene = o.m_nIntervene;
    m_nPoiValue25 = o.m_nPoiValue25;
    m_nPoiValue27 = o.m_nPoiValue27;
    m_nPoiValue29 = o.m_nPoiValue29;
    if (o.m_pSceneAttrs) {
        m_pSceneAttrs = VNEW(CVArray<PoiScene_attr>);
        if (m_pSceneAttrs) m_pSceneAttrs->Copy(*o.m_pSceneAttrs);
    }
    if (o.m_pPopViewTemplete) {
        m_pPopViewTemplete = VNEW(CZVDBPopViewTemplete);
        if (m_pPopViewTemplete) *m_pPopViewTemplete = *o.m_pPopViewTemplete;
    }
}

CZVDBGeoMPointLable::~CZVDBGeoMPointLable() { Release(); }

void CZVDBGeoMPointLable::Release() {
    CZVDBGeoMPoint::Release();
    m_nStyle = 0;
    m_nUidHigh = 0;
    m_nUidLow = 0;
    m_nRank = 0;
    m_cTextPos = 255;
    m_cTextPosAlt = 255;
    m_nPoiValue10 = 1;
    m_strName.Empty();
    m_cNoMask = 0;
    m_bAoi = 0;
    m_nAoiValue = 0;
    m_fAoiValue = 0;
    m_fAoiParamA = 0;
    m_nAoiOpacity = 0;
    m_fAoiParamB = 0;
    m_arrTags.RemoveAll();
    m_bUgc = 0;
    m_nIntervene = 0;
    m_nPoiValue25 = 0;
    m_nPoiValue27 = 0;
    m_nPoiValue29 = 0;
    VDelete(m_pSceneAttrs);
    m_pSceneAttrs = nullptr;
    VDelete(m_pPopViewTemplete);
    m_pPopViewTemplete = nullptr;
}

int CZVDBGeoMPointLable::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoMPointLable::GetMemSize() {
    return CZVDBGeoMPoint::GetMemSize() + 108 + 16 * static_cast<size_t>(m_arrTags.GetSize()) +
           2 * static_cast<size_t>(m_strName.GetLength());
}

int CZVDBGeoMPointLable::Read(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_GeoObjectMessage* obj = ctx.GetObj();
    if (obj->which_member == pb_vevedu_vectordata_GeoObjectMessage_poi_tag) return Read(ctx, obj->poi);
    if (obj->which_member == pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag) {
        int r = Read(ctx, obj->ugc_poi);
        m_bUgc = 1;
        return r;
    }
    Release();
    return 0;
}

int CZVDBGeoMPointLable::Read(CZVMDPBContex& ctx, const pb_vevedu_vectordata_PoiMessage& msg) {
    Release();
    CZVDBGeoMPoint::Read(ctx, msg);
    m_nUidHigh = static_cast<uint32_t>(msg.uid >> 32);
    m_nUidLow = static_cast<uint32_t>(msg.uid);
    m_nRank = static_cast<uint16_t>(msg.rank);
    m_cTextPos = static_cast<uint8_t>(msg.text_pos);
    if (msg.has_alt_text_pos) m_cTextPosAlt = static_cast<uint8_t>(msg.alt_text_pos);
    if (msg.has_flag && msg.flag == 1) m_nPoiValue10 = 0;
    if (msg.has_collision) m_cNoMask = static_cast<uint8_t>(msg.collision);

    m_bAoi = msg.has_aoi_value18 ? 1 : 0;
    m_nAoiValue = msg.aoi_value17;
    m_fAoiValue = static_cast<float>(msg.aoi_value18);
    m_fAoiParamA = FloatBits(msg.value20);
    m_nAoiOpacity = msg.aoi_alpha;
    m_fAoiParamB = FloatBits(msg.value21);
    m_nIntervene = msg.value24;
    m_nPoiValue25 = msg.value25;
    m_nPoiValue27 = msg.value27;
    m_nPoiValue29 = msg.value29;

    if (const CVPbPoiLabelArray* labels = static_cast<const CVPbPoiLabelArray*>(msg.label.arg)) {
        for (int i = 0; i < labels->GetSize(); ++i) {
            const pb_vevedu_vectordata_PoiLabelMessage& l = (*labels)[i];
            PoiTagMessage tag;
            tag.style = l.style_id;
            NonEmptyText(l.text, tag.text);
            tag.sceneType = l.scene_type;
            m_arrTags.Add(tag);
        }
    }
    if (msg.has_feed_info) setPopViewTemplete(msg.feed_info);

    if (!NonEmptyText(msg.name, m_strName) && msg.has_name_index) {
        char* text = nullptr;
        if (ctx.GetName(msg.name_index, text) && text) m_strName = CVCMMap::Utf8ToUnicode(text);
    }
    return 1;
}

int CZVDBGeoMPointLable::SetSceneAttr(CZVDBSceneMsgArray* scenes) {
    VDelete(m_pSceneAttrs);
    m_pSceneAttrs = VNEW(CVArray<PoiScene_attr>);
    if (!m_pSceneAttrs) return 0;
    if (!scenes) return 1;
    for (int i = 0; i < scenes->GetSize(); ++i) {
        const pb_vevedu_vectordata_SceneMessage& m = (*scenes)[i];
        PoiScene_attr a;
        a.sceneType = m.scene_type;
        a.rank = static_cast<int32_t>(m.rank);
        a.viewMask = m.view_mask;
        a.hasTextPos = m.has_text_pos ? 1 : 0;
        a.textPos = m.text_pos;
        a.style = m.style_id;
        a.tagStyle = m.label.style_id;
        a.extraStyle = m.label.second_style;
        a.streetExtraStyle = m.label.second_style_street;
        a.extraKind = m.label.second_kind;
        a.streetExtraValue = m.label.second_value_street;
        NonEmptyText(m.label.text, a.tagText);
        if (m_pSceneAttrs->Add(a) < 0) return 0;
    }
    return 1;
}

int CZVDBGeoMPointLable::GetRankbySceneType(int sceneType) const {
    if (m_pSceneAttrs) {
        for (int i = 0; i < m_pSceneAttrs->GetSize(); ++i) {
            const PoiScene_attr& a = (*m_pSceneAttrs)[i];
            if (a.sceneType != sceneType) continue;
            if (a.rank != -1) return a.rank;
            break;
        }
    }
    return m_nRank;
}

uint8_t CZVDBGeoMPointLable::GetViewMaskBySceneType(int sceneType) {
    if (m_pSceneAttrs) {
        for (int i = 0; i < m_pSceneAttrs->GetSize(); ++i) {
            const PoiScene_attr& a = (*m_pSceneAttrs)[i];
            if (a.sceneType == sceneType) return static_cast<uint8_t>(a.viewMask & 0xFF);
        }
    }
    return m_cViewMask;
}

int CZVDBGeoMPointLable::GetUID(unsigned& high, unsigned& low) const {
    high = m_nUidHigh;
    low = m_nUidLow;
    return 1;
}

void CZVDBGeoMPointLable::setPopViewTemplete(const pb_vevedu_vectordata_FeedInfo& feed) {
    VDelete(m_pPopViewTemplete);
    m_pPopViewTemplete = nullptr;
    const CVPbViewArray* views = static_cast<const CVPbViewArray*>(feed.view.arg);
    if (!views || views->GetSize() <= 0) return;
    CZVDBPopViewTemplete* t = VNEW(CZVDBPopViewTemplete);
    if (!t) return;
    NonEmptyText(feed.id, t->m_strPopViewId);
    NonEmptyText(feed.layout, t->m_strTempleteName);
    if (!t->m_arrViews.SetSize(views->GetSize())) {
        VDelete(t);
        return;
    }
    for (int i = 0; i < views->GetSize(); ++i) {
        const pb_vevedu_vectordata_View& v = (*views)[i];
        CZVDBPopView& p = t->m_arrViews[i];
        NonEmptyText(v.name, p.m_strName);
        NonEmptyText(v.text, p.m_strText);
        NonEmptyText(v.image, p.m_strForeImage);
        NonEmptyText(v.action, p.m_strClickAction);
        if (v.has_visibility) p.m_nVisibility = static_cast<int32_t>(v.visibility);
        if (v.has_intercept_click) p.m_nInterceptClick = static_cast<int32_t>(v.intercept_click);
    }
    m_pPopViewTemplete = t;
}

// ---- event label ----

namespace {

const cJSON* TypedItem(const cJSON* obj, const char* key, bool wantString) {
    const cJSON* it = cJSON_GetObjectItem(obj, key);
    if (!it) return nullptr;
    if (wantString) return cJSON_IsString(it) && it->valuestring ? it : nullptr;
    return cJSON_IsNumber(it) ? it : nullptr;
}

// The leading decimal integer of a text of at most 31 characters (atoi
// rules, clamped to the int range); false when the text is longer.
bool LeadingInt(const char* s, size_t n, int& out) {
    if (n > 31) return false;
    char buf[32];
    std::memcpy(buf, s, n);
    buf[n] = 0;
    long long v = std::strtoll(buf, nullptr, 10);
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// A decimal number to the nearest int, halves away from zero; false when it
// is not finite or outside the int range.
bool RoundedInt(const char* s, int& out) {
    double r = std::round(std::strtod(s, nullptr));
    if (!std::isfinite(r) || r < INT_MIN || r > INT_MAX) return false;
    out = static_cast<int>(r);
    return true;
}

}  // namespace

CZVDBGeoMEventLable::CZVDBGeoMEventLable() { SetObjType(10); }

CZVDBGeoMEventLable::CZVDBGeoMEventLable(const CZVDBGeoMEventLable& o)
    : CZVDBGeoObj(o),
      m_nCityCode(o.m_nCityCode),
      m_nTime(o.m_nTime),
      m_strTitle(o.m_strTitle),
      m_strDes(o.m_strDes),
      m_nX(o.m_nX),
      m_nY(o.m_nY),
      m_nType(o.m_nType),
      m_nStyle(o.m_nStyle),
      m_nStartTime(o.m_nStartTime),
      m_nEndTime(o.m_nEndTime) {
    std::memcpy(m_szId, o.m_szId, sizeof(m_szId));
    SetPoints(o.m_pPoints, o.m_nPointCount);
}

CZVDBGeoMEventLable& CZVDBGeoMEventLable::operator=(const CZVDBGeoMEventLable& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    m_nCityCode = o.m_nCityCode;
    m_nTime = o.m_nTime;
    m_strTitle = o.m_strTitle;
    m_strDes = o.m_strDes;
    m_nX = o.m_nX;
    m_nY = o.m_nY;
    m_nType = o.m_nType;
    m_nStyle = o.m_nStyle;
    m_nStartTime = o.m_nStartTime;
    m_nEndTime = o.m_nEndTime;
    std::memcpy(m_szId, o.m_szId, sizeof(m_szId));
    SetPoints(o.m_pPoints, o.m_nPointCount);
    return *this;
}

CZVDBGeoMEventLable::~CZVDBGeoMEventLable() { Release(); }

void CZVDBGeoMEventLable::ClearEvent() {
    m_strTitle.Empty();
    m_strDes.Empty();
    m_nX = 0;
    m_nY = 0;
    SetPoints(nullptr, 0);
    m_nType = -1;
    m_nStyle = 0;
    m_nStartTime = 0;
    m_nEndTime = 0;
    std::memset(m_szId, 0, sizeof(m_szId));
}

void CZVDBGeoMEventLable::Release() {
    ClearEvent();
    m_nCityCode = 0;
    m_nTime = 0;
}

int CZVDBGeoMEventLable::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoMEventLable::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + 88 + 4 * static_cast<size_t>(m_nPointCount) +
           2 * static_cast<size_t>(m_strTitle.GetLength() + m_strDes.GetLength());
}

int CZVDBGeoMEventLable::SetPoints(const _VPoint* points, unsigned count) {
    if (m_pPoints) CVMem::Deallocate(m_pPoints);
    m_pPoints = nullptr;
    m_nPointCount = 0;
    if (!points || count == 0) return 1;
    if (count > kMaxPoints) return 0;
    m_pPoints = static_cast<_VPoint*>(CVMem::Allocate(sizeof(_VPoint) * count, __FILE__, __LINE__));
    if (!m_pPoints) return 0;
    std::memcpy(m_pPoints, points, sizeof(_VPoint) * count);
    m_nPointCount = static_cast<uint16_t>(count);
    return 1;
}

int CZVDBGeoMEventLable::Read(cJSON* item, int& err) {
    ClearEvent();
    auto refuse = [&](int code) {
        ClearEvent();
        err = code;
        return -1;
    };
    if (!item || !cJSON_IsObject(item)) return refuse(3);

    const cJSON* title = TypedItem(item, "title", true);
    if (!title) return refuse(3);
    m_strTitle = CVCMMap::Utf8ToUnicode(title->valuestring);
    const cJSON* des = TypedItem(item, "des", true);
    if (!des) return refuse(3);
    m_strDes = CVCMMap::Utf8ToUnicode(des->valuestring);

    // "geo": kind|x,y for a point event (kind 1); other kinds keep (0, 0).
    const cJSON* geo = TypedItem(item, "geo", true);
    if (!geo) return refuse(3);
    const char* g = geo->valuestring;
    const char* bar = std::strchr(g, '|');
    int kind = 0;
    if (!bar || !LeadingInt(g, static_cast<size_t>(bar - g), kind)) return refuse(3);
    if (kind == 1) {
        const char* comma = std::strchr(bar + 1, ',');
        if (!comma || comma - (bar + 1) > 31) return refuse(3);
        char xText[32];
        std::memcpy(xText, bar + 1, static_cast<size_t>(comma - (bar + 1)));
        xText[comma - (bar + 1)] = 0;
        if (!RoundedInt(xText, m_nX) || !RoundedInt(comma + 1, m_nY)) return refuse(3);
    }

    // "type" is a string item; its leading decimal value counts.
    const cJSON* type = TypedItem(item, "type", true);
    if (!type) return refuse(3);
    m_nType = type->valueint;
    const cJSON* style = TypedItem(item, "style", false);
    if (!style) return refuse(3);
    m_nStyle = style->valueint;
    const cJSON* start = TypedItem(item, "starttime", false);
    if (!start) return refuse(3);
    m_nStartTime = start->valueint;
    const cJSON* end = TypedItem(item, "endtime", false);
    if (!end) return refuse(3);
    m_nEndTime = end->valueint;

    if (!MakeId(err)) return refuse(err);
    return 0;
}

int CZVDBGeoMEventLable::MakeId(int& err) {
    CVString text;
    text.Format("%d,%d,%d,%d,%d,%d,%d", m_nX, m_nY, static_cast<int>(m_nPointCount), m_nType, m_nStyle,
                m_nStartTime, m_nEndTime);
    text += m_strTitle;
    text += m_strDes;
    std::vector<unsigned char> bytes(2 * static_cast<size_t>(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned short u = text.GetAt(i);
        bytes[2 * static_cast<size_t>(i)] = static_cast<unsigned char>(u & 0xFF);
        bytes[2 * static_cast<size_t>(i) + 1] = static_cast<unsigned char>(u >> 8);
    }
    unsigned char digest[33] = {};
    if (!bytes.empty()) {
        _tavmo_vi::MD5 md5;
        md5.MD5Check(digest, bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    if (std::strlen(reinterpret_cast<char*>(digest)) != 32) {
        err = 102;
        return 0;
    }
    // "<city>_" and as much of the digest as fits in 31 characters.
    char prefix[16];
    int n = std::snprintf(prefix, sizeof(prefix), "%d_", m_nCityCode);
    if (n <= 0 || n >= static_cast<int>(sizeof(prefix))) {
        err = 102;
        return 0;
    }
    std::memset(m_szId, 0, sizeof(m_szId));
    std::memcpy(m_szId, prefix, static_cast<size_t>(n));
    std::memcpy(m_szId + n, digest, sizeof(m_szId) - 1 - static_cast<size_t>(n));
    return 1;
}

// ---- street point label ----

CZVDBStreetPointLable::CZVDBStreetPointLable() { SetObjType(15); }

void CZVDBStreetPointLable::Release() {
    m_nValue0 = 0;
    m_nValue1 = 0;
    m_nValue2 = 0;
}

int CZVDBStreetPointLable::Init() {
    Release();
    return 1;
}

}  // namespace _tavmo_framework
