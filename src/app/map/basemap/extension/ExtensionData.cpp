#include "app/map/basemap/extension/ExtensionData.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/map/basemap/extension/ExtensionLayer.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVLog;
using _tavmo_vi::tagLineStyle;
using _tavmo_vi::tagSurfaceStyle;
using namespace _tavmo_vi::vi_map;

int RoundLevel(float level) {
    if (!std::isfinite(level)) return 0;
    return static_cast<int>(std::lround(std::min(std::max(level, -64.0f), 64.0f)));
}

namespace {

constexpr int kGeoPoint = 1;
constexpr int kGeoLine = 2;
constexpr int kGeoSurface = 3;

// A value as a 32-bit word: integers wrap, so colour words keep their top byte.
int Word(const CVBundle& b, const char* key, int fallback) {
    const CVString k(key);
    if (!b.ContainsKey(k)) return fallback;
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(b.GetLong(k))));
}

// A JSON number's integer value as a 32-bit word (0 for anything else).
int JsonWord(const cJSON* item) {
    if (!cJSON_IsNumber(item)) return 0;
    const double d = item->valuedouble;
    if (!(d > -9.2e18 && d < 9.2e18)) return item->valueint;
    return static_cast<int>(static_cast<uint32_t>(static_cast<long long>(d)));
}

// The text as UTF-8; false for a lone surrogate or a text too long.
bool ToUtf8(const CVString& text, std::string& out) {
    const int n = text.GetLength();
    if (n < 0 || n > CExtensionData::kMaxTextLength) return false;
    const unsigned short* p = text;
    for (int i = 0; i < n; ++i) {
        const unsigned short c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    out.clear();
    if (n == 0) return true;
    const int need = CVCMMap::WideCharToMultiByte(CVCMMap::kCodePageUtf8, p, n, nullptr, 0);
    if (need <= 0) return false;
    out.resize(static_cast<size_t>(need));
    return CVCMMap::WideCharToMultiByte(CVCMMap::kCodePageUtf8, p, n, &out[0], need) == need;
}

// Drops consecutive equal points of every part (from index first on).
void RemoveDuplicates(CComplexPt& geo, int first) {
    for (int p = 0; p < geo.GetPartSize(); ++p) {
        CVArray<_VPoint>* part = geo.GetPart(p);
        if (!part) continue;
        for (int i = first; i + 1 < part->GetSize();) {
            if ((*part)[i].x == (*part)[i + 1].x && (*part)[i].y == (*part)[i + 1].y)
                part->RemoveAt(i + 1);
            else
                ++i;
        }
    }
}

// The first level entry of attr holding level l, or null.
const tag_DiffLevel* LevelEntry(const Attribute& attr, int l) {
    for (int i = 0; i < attr.m_levelStyles.GetSize(); ++i) {
        const tag_DiffLevel& d = attr.m_levelStyles[i];
        if (l >= d.minLevel && l <= d.maxLevel) return &d;
    }
    return nullptr;
}

// Empties a strip array but keeps its storage: the next build of the strip
// writes into memory it already has instead of fresh pages.
template <typename T, typename A>
void Truncate(CVArray<T, A>& array) {
    array.RemoveAt(0, array.GetSize());
}

bool IsLine(const CGeoElement3D& e) { return e.m_geoPt3D.GetType() == kGeoLine; }
bool IsSurface(const CGeoElement3D& e) { return e.m_geoPt3D.GetType() == kGeoSurface; }

// The points of part relative to its first point.
void Relative(const CVArray<_VPoint3>& part, CVArray<_VPoint3>& out) {
    out.SetSize(part.GetSize());
    for (int i = 0; i < part.GetSize(); ++i)
        out[i] = _VPoint3{part[i].x - part[0].x, part[i].y - part[0].y, part[i].z - part[0].z};
}

float Zoom(const CMapStatus& status) { return std::pow(2.0f, 18.0f - status.level); }

// The zoom divided by the density of the view.
float AdaptedZoom(float zoom, const CMapStatus& status) {
    return status.dpiScale > 0.0f ? zoom / status.dpiScale : zoom;
}

}  // namespace

cJSON* ParseBundleText(const CVString& text) {
    std::string utf8;
    if (!ToUtf8(text, utf8)) return nullptr;
    return cJSON_Parse(utf8.c_str(), 1);
}

CExtensionData::CExtensionData() {
    m_arrLineVertex.SetSize(0, 1024);
    m_arrLineIndex.SetSize(0, 1024);
    m_arrBorderVertex.SetSize(0, 1024);
    m_arrBorderIndex.SetSize(0, 1024);
    m_arrTexCoord.SetSize(0, 1024);
    m_arrScreenPoint.SetSize(0, 1024);
    m_pDashLine = _tavmo_vi::VNew<CDashLine>(1, __FILE__, __LINE__);
}

CExtensionData::~CExtensionData() {
    if (m_pDashLine) {
        m_pDashLine->Clear();
        _tavmo_vi::VDelete(m_pDashLine);
        m_pDashLine = nullptr;
    }
    Release();
}

void CExtensionData::Init(CBaseLayer* layer) {
    m_pOwnerLayer = layer;
    m_pExtLayer = dynamic_cast<CExtensionLayer*>(layer);
    m_traffic.SetBaseLayer(layer);
    if (m_pDashLine) m_pDashLine->SetLayer(layer);
}

int CExtensionData::SetData(CVBundle& bundle, CMapStatus& status) {
    m_source.m_elements.RemoveAll();
    m_marks.clear();
    m_pointMoves.clear();
    m_trackMoves.clear();
    bool ok = true;
    if (bundle.ContainsKey(CVString("render_json"))) {
        const CVString* text = bundle.GetString(CVString("render_json"));
        ok = text && ReadJson(*text);
    } else if (bundle.ContainsKey(CVString("traffic"))) {
        const CVString* text = bundle.GetString(CVString("traffic"));
        ok = text && ReadTraffic(*text);
    } else {
        ReadNative(bundle);
    }
    if (!ok) {
        m_source.m_elements.RemoveAll();
        m_marks.clear();
        ReleaseMoves();
        CVLog::Log(_tavmo_vi::kLogError, "extension: a bundle text was refused, the data shown stay");
        return 0;
    }
    for (int i = 0; i < m_source.m_elements.GetSize(); ++i)
        if (m_source.m_elements[i].m_geoPt.GetType() == kGeoPoint) PutGeoPointToExtPoi(m_source.m_elements[i], status);
    // The track display is set before the lines are built: a line keeps the
    // path its track marks follow only when the track shows.
    const bool track = !m_trackMoves.empty();
    if (m_pExtLayer)
        m_pExtLayer->WithRouteAnimation([track](RouteAnimationManager& a) {
            a.EnableTrack(false);
            if (!track) return;
            a.EnableTrack(true);
            a.SetAnimationEnd(false);
        });
    CalculateGeoElement(status);
    CalculateRoute(status);
    return 1;
}

bool CExtensionData::ReadTraffic(const CVString& text) {
    cJSON* root = ParseBundleText(text);
    if (!root) return false;
    m_traffic.Release();
    m_traffic.ParserTrafficJSONData(root);
    cJSON_Delete(root);
    return true;
}

bool CExtensionData::ReadJson(const CVString& text) {
    cJSON* root = ParseBundleText(text);
    if (!root) return false;
    const cJSON* dataset = cJSON_GetObjectItem(root, "dataset");
    bool ok = cJSON_IsObject(root) && cJSON_IsArray(dataset);
    for (const cJSON* item = ok ? cJSON_GetFirstChild(dataset) : nullptr; item && ok; item = cJSON_GetNext(item))
        ok = cJSON_IsObject(item);
    if (!ok) {
        cJSON_Delete(root);
        return false;
    }
    m_nIndoor = cJSON_GetObjectItem(root, "indoor") ? 1 : 0;
    if (const cJSON* need = cJSON_GetObjectItem(root, "isNeedRouteAnimate"); need && m_pExtLayer) {
        m_pExtLayer->WithRouteAnimation([root, need](RouteAnimationManager& a) {
            const int on = JsonWord(need);
            a.SetNeedAnimate(on);
            if (!on) return;
            ParallelAnimation& p = a.GetAnimation();
            const cJSON* v = cJSON_GetObjectItem(root, "delayTime");
            if (!v) return;
            p.AddDelayTime(static_cast<unsigned int>(JsonWord(v)));
            if (!(v = cJSON_GetObjectItem(root, "durationTime"))) return;
            p.AddDurationTime(JsonWord(v));
            if (!(v = cJSON_GetObjectItem(root, "startValue"))) return;
            p.AddStartValue(static_cast<float>(v->valuedouble));
            if (!(v = cJSON_GetObjectItem(root, "endValue"))) return;
            p.AddEndValue(static_cast<float>(v->valuedouble));
            if (!(v = cJSON_GetObjectItem(root, "easingCurve"))) return;
            p.AddEasingCurve(JsonWord(v));
        });
    }
    m_nReset = 0;
    CVArray<CGeoElement> read;
    for (const cJSON* item = cJSON_GetFirstChild(dataset); item; item = cJSON_GetNext(item)) {
        CVBundle element;
        element.InitWithJsonObject(item);
        ReadElement(element, true, item, read);
    }
    m_source.m_elements.Swap(read);
    if (const cJSON* car = cJSON_GetObjectItem(root, "mcar"); cJSON_IsObject(car)) {
        const cJSON* id = cJSON_GetObjectItem(car, "id");
        const double d = cJSON_IsNumber(id) ? id->valuedouble : 0.0;
        m_carId = d >= 0.0 && d < 1.8e19 ? static_cast<uint64_t>(d)
                  : d < 0.0 && d > -9.2e18 ? static_cast<uint64_t>(static_cast<long long>(d))
                                            : 0;
        m_nCarStatus = JsonWord(cJSON_GetObjectItem(car, "status"));
    }
    cJSON_Delete(root);
    return true;
}

void CExtensionData::ReadNative(CVBundle& bundle) {
    const CVArray<CVBundle>* dataset = bundle.GetBundleArray(CVString("dataset"));
    m_nIndoor = bundle.ContainsKey(CVString("indoor")) ? 1 : 0;
    m_nReset = 0;
    if (dataset) {
        if (m_pExtLayer) {
            m_pExtLayer->WithRouteAnimation([&bundle](RouteAnimationManager& a) {
                const int on = Word(bundle, "isNeedRouteAnimate", 0);
                a.SetNeedAnimate(on);
                if (!on) return;
                ParallelAnimation& p = a.GetAnimation();
                p.AddDelayTime(static_cast<unsigned int>(Word(bundle, "delayTime", 0)));
                p.AddDurationTime(Word(bundle, "durationTime", 0));
                p.AddStartValue(bundle.GetFloat(CVString("startValue")));
                p.AddEndValue(bundle.GetFloat(CVString("endValue")));
                p.AddEasingCurve(Word(bundle, "easingCurve", 0));
            });
        }
        CVArray<CGeoElement> read;
        for (int i = 0; i < dataset->GetSize(); ++i) ReadElement((*dataset)[i], false, nullptr, read);
        m_source.m_elements.Swap(read);
    }
    if (const CVBundle* car = bundle.GetBundle(CVString("mcar"))) {
        m_carId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(car->GetHandle(CVString("id"))));
        m_nCarStatus = Word(*car, "status", 0);
    }
}

void CExtensionData::ReadElement(const CVBundle& item, bool json, const cJSON* object, CVArray<CGeoElement>& out) {
    if (object) {
        if (const cJSON* move = cJSON_GetObjectItem(object, "pointMove"); cJSON_IsObject(move))
            GetJsonPointMovePara(move);
        if (const cJSON* move = cJSON_GetObjectItem(object, "trackMove"); cJSON_IsObject(move))
            GetJsonTrackMovePara(move);
    } else if (!json) {
        if (const CVBundle* move = item.GetBundle(CVString("pointMove"))) GetBundlePointMovePara(move);
        if (const CVBundle* move = item.GetBundle(CVString("trackMove"))) GetBundleTrackMovePara(move);
    }
    CGeoElement e;
    CComplexPt& geo = e.m_geoPt;
    if (const CVString* text = item.GetString(CVString("geo"))) {
        CComplexPt::JsonToComplexPt(*text, geo);
    } else if (const CVArray<double>* path = item.GetDoubleArray(CVString("path"))) {
        CComplexPt::DoubleArrToComplexPt(*path, geo);
    } else if (const CVBundle* sgeo = item.GetBundle(CVString("sgeo"))) {
        CComplexPt::SGeoToComplexPt(*sgeo, geo);
    }
    Attribute& a = e.m_attr;
    a.m_nDirection = Word(item, "dir", json ? -1 : 0);
    a.m_nIn = Word(item, "in", 0);
    a.m_nType = Word(item, "ty", 0);
    a.m_nCancelSmooth = Word(item, "cancelSmooth", 0);
    a.m_nCancelDataReduction = Word(item, "cancelDataReduction", 0);
    a.m_nDash = Word(item, "dash", 0);
    if (!item.ContainsKey(CVString("dash"))) a.m_nDashStyle = 0;
    if (item.ContainsKey(CVString("nst"))) {
        a.m_nNormalStyle = Word(item, "nst", 0);
        a.m_nWidth = a.m_nColor = a.m_nSideColor = a.m_nDash = a.m_nSmooth = 0;
    } else {
        a.m_nNormalStyle = 0;
        if (const CVBundle* style = item.GetBundle(CVString("style"))) {
            a.m_nWidth = Word(*style, "width", 10);
            a.m_nColor = Word(*style, "color", 0);
            a.m_nSideColor = Word(*style, "scolor", 0);
            a.m_nDashStyle = Word(*style, "dashsty", 0);
            a.m_nArrow = Word(*style, "arrow", 0);
            a.m_nSmooth = Word(*style, "smooth", 0);
        }
    }
    a.m_nFocusStyle = Word(item, "fst", 0);
    a.m_nCli = Word(item, "cli", 1);
    a.m_strText = item.GetStringOr(CVString("tx"));
    a.m_strUserData = item.GetStringOr(CVString("ud"));
    a.m_nOf = Word(item, "of", 0);
    if (const CVBundle* extra = item.GetBundle(CVString("extparam"))) a.m_extParam = *extra;
    a.m_nAlign = Word(item, "align", 0);
    a.m_nDash = Word(item, "dash", 0);
    if (const CVArray<CVBundle>* levels = item.GetBundleArray(CVString("difflevel"))) {
        for (int i = 0; i < levels->GetSize(); ++i) {
            const CVBundle& l = (*levels)[i];
            tag_DiffLevel d;
            d.maxLevel = Word(l, "maxl", 0);
            d.minLevel = Word(l, "minl", 0);
            d.sideColor = Word(l, "scolor", 0);
            d.normalStyle = Word(l, "nst", json ? 0 : -1);
            d.focusStyle = Word(l, "fst", json ? 0 : -1);
            d.color = Word(l, "color", a.m_nColor);
            d.width = Word(l, "width", a.m_nWidth);
            d.arrow = Word(l, "arrow", a.m_nArrow);
            a.m_levelStyles.Add(d);
        }
    }
    if (geo.GetType() == kGeoLine) {
        RemoveDuplicates(geo, a.m_nType == 32 || a.m_nType == 33 ? 1 : 0);
        if (geo.GetPointCount() <= 1) return;
    }
    out.Add(e);
}

void CExtensionData::PutGeoPointToExtPoi(CGeoElement& element, CMapStatus& status) {
    const Attribute& a = element.m_attr;
    if (a.m_nNormalStyle == 37) return;
    const int level = RoundLevel(status.level);
    for (int p = 0; p < element.m_geoPt.GetPartSize(); ++p) {
        const CVArray<_VPoint>* part = element.m_geoPt.GetPart(p);
        for (int i = 0; part && i < part->GetSize(); ++i) m_marks.push_back(MakePointMark(a, (*part)[i], level));
    }
}

std::shared_ptr<CPoiMarkObj> CExtensionData::MakePointMark(const Attribute& a, const _VPoint& at, int level) {
    auto mark = std::make_shared<CPoiMarkObj>(VNew<CPoiMarkObjResHandlerExt>(1, __FILE__, __LINE__));
    mark->Init(_VDPoint{0.0, 0.0}, m_pOwnerLayer, 18, 0.0f);
    mark->textPos = POIPOS_RIGHT;
    mark->iconScale = 1.0f;
    mark->x = static_cast<double>(static_cast<float>(at.x) / 100.0f);
    mark->y = static_cast<double>(static_cast<float>(at.y) / 100.0f);
    mark->level = level;
    mark->extraKey = a.m_strUserData;
    mark->text = a.m_strText;
    mark->markType = a.m_nType;
    mark->ownerFlag1 = a.m_nCli != 0 ? 1 : 0;
    mark->styleId = a.m_nNormalStyle;
    mark->iconAlign = static_cast<_EIconAlignType>(a.m_nAlign);
    mark->minLevel = 0;
    mark->maxLevel = a.m_nType == 1 || a.m_nType == 2 || a.m_nType == 1240 ? 22 : 16;
    if (!m_pOwnerLayer || !mark->resHandler) return mark;
    // A key is kept only with the reference the layer gave for it.
    const EMAPSCENE scene = static_cast<EMAPSCENE>(0);
    const unsigned id = static_cast<unsigned>(a.m_nNormalStyle);
    auto* icon = static_cast<tagMapDisIconStyle*>(mark->resHandler->GetMapStyle(id, 0, MAPDIS_ICON, m_pOwnerLayer));
    if (icon && !icon->strImage.IsEmpty() && mark->iconKey.IsEmpty() &&
        m_pOwnerLayer->AddTextrueToGroup(icon->strImage, icon, nullptr, scene)) {
        mark->iconKey = icon->strImage;
    }
    tagMapDisStyle* font = mark->resHandler->GetMapStyle(id, 0, MAPDIS_FONT, m_pOwnerLayer);
    if (font && !a.m_strText.IsEmpty()) {
        CVString key = a.m_strText;
        CVString where;
        where.Format("x = %ld, y = %ld", static_cast<long>(at.x), static_cast<long>(at.y));
        key += where;
        if (m_pOwnerLayer->AddTextrueToGroup(key, font, &a.m_strText, scene)) mark->textKey = key;
    }
    return mark;
}

void CExtensionData::DrawMarks(CMapStatus& status) {
    if (m_marks.empty()) return;
    CPoiMarkBatch::Scope batch(m_markBatch, m_pOwnerLayer);
    for (const std::shared_ptr<CPoiMarkObj>& mark : m_marks) mark->Draw(status, static_cast<DRAW_TYPE>(0));
}

void CExtensionData::CalculateGeoElement(CMapStatus& status) {
    SmoothData(status);
    CalculateDrawObj(status);
}

void CExtensionData::CalculateRoute(CMapStatus& status) { m_traffic.CalculateRoute(status); }

void CExtensionData::DrawTraffic(CMapStatus& status, DRAW_TYPE type) { m_traffic.Draw(status, type); }

void CExtensionData::ReleaseTexturesOf(const CGeoElement3D& element, bool icons) {
    if (!m_pOwnerLayer) return;
    const CVString* names[2] = {&element.m_attr.m_strText, &element.m_attr.m_strText2};
    if (icons) {
        names[0] = &element.m_strNormalIconKey;
        names[1] = &element.m_strFocusIconKey;
    }
    for (const CVString* name : names)
        if (!name->IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(*name);
}

void CExtensionData::SmoothData(CMapStatus& status) {
    const int l = RoundLevel(status.level);
    m_nSmoothLevel = l;
    CVArray<CGeoElement3D>& computed = m_computed.m_elements;
    for (int i = 0; i < computed.GetSize(); ++i) {
        CGeoElement3D& c = computed[i];
        if (IsLine(c) || IsSurface(c)) {
            ReleaseTexturesOf(c, false);
            c.m_attr.m_strText.Empty();
            c.m_attr.m_strText2.Empty();
        }
        c.m_geoPt3D.Clean();
    }
    const CVArray<CGeoElement>& source = m_source.m_elements;
    if (!computed.SetSize(source.GetSize())) {
        CVLog::Log(_tavmo_vi::kLogError, "extension: no memory for %d elements", source.GetSize());
        computed.RemoveAll();
        return;
    }
    int bezierKind = 1;
    bool smooth = true;
    for (int i = 0; i < source.GetSize(); ++i) {
        const CGeoElement& s = source[i];
        CGeoElement3D& c = computed[i];
        const int geoType = s.m_geoPt.GetType();
        if (geoType != kGeoLine && geoType != kGeoSurface) {
            c = s;
            continue;
        }
        const int ty = s.m_attr.m_nType;
        const int keepFirst = (ty == 32 || ty == 33) ? 1 : 0;
        if (keepFirst) bezierKind = 0;
        if (s.m_attr.m_nCancelSmooth) smooth = false;
        if (s.m_attr.m_nCancelDataReduction) {
            c = s;
        } else if (ty == 3100 || ty == 3200) {
            c.m_attr = s.m_attr;
            if (ty != 3100 || l > 16 || !smooth_dp(s.m_geoPt, l + 3, c.m_geoPt3D, keepFirst)) c.m_geoPt3D = s.m_geoPt;
        } else {
            const int level = m_nIndoor ? l : std::min(l, 18);
            if (smooth_dp(s.m_geoPt, level, c.m_geoPt3D, keepFirst)) c.m_attr = s.m_attr;
        }
    }
    IVStyleInterface* style = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    for (int i = 0; style && i < computed.GetSize(); ++i) {
        CGeoElement3D& c = computed[i];
        if (c.m_geoPt3D.GetType() != kGeoPoint) continue;
        struct {
            int id;
            CVString* key;
        } icons[2] = {{c.m_attr.m_nNormalStyle, &c.m_strNormalIconKey}, {c.m_attr.m_nFocusStyle, &c.m_strFocusIconKey}};
        for (auto& icon : icons) {
            auto* ps = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(icon.id));
            if (!ps || ps->strImage.IsEmpty() || !icon.key->IsEmpty()) continue;
            if (m_pOwnerLayer->AddTextrueToGroup(ps->strImage, ps, nullptr, static_cast<EMAPSCENE>(0)))
                *icon.key = ps->strImage;
        }
    }
    if (smooth) BezierSoomthLine(status, bezierKind);
}

void CExtensionData::BezierSoomthLine(CMapStatus& status, int bezierKind) {
    CVArray<CGeoElement3D>& computed = m_computed.m_elements;
    if (computed.GetSize() == 0) return;
    // One set per part of the lines taking part, in element order.
    CVArray<CVArray<_VPointF3>*> in;
    CVArray<CVArray<_VPoint3>*> parts;
    CVArray<int> owner;
    for (int i = 0; i < computed.GetSize(); ++i) {
        CGeoElement3D& c = computed[i];
        if (!IsLine(c) || c.m_attr.m_nType == 32) continue;
        for (int p = 0; p < c.m_geoPt3D.GetPartSize(); ++p) {
            CVArray<_VPoint3>* part = c.m_geoPt3D.GetPart(p);
            auto* set = _tavmo_vi::VNew<CVArray<_VPointF3>>(1, __FILE__, __LINE__);
            if (!set) break;
            set->SetSize(part->GetSize());
            for (int k = 0; k < part->GetSize(); ++k)
                (*set)[k] = _VPointF3{static_cast<float>((*part)[k].x), static_cast<float>((*part)[k].y),
                                      static_cast<float>((*part)[k].z)};
            in.Add(set);
            parts.Add(part);
            owner.Add(i);
        }
    }
    const float zoom = AdaptedZoom(std::pow(2.0f, 18.0f - static_cast<float>(RoundLevel(status.level))), status);
    const float f = std::min(2.0f, zoom > 0.0f ? 1.0f / zoom : 2.0f);
    CVArray<CVArray<_VPointF3>*> out;
    const int ok = in.GetSize() > 0 && (bezierKind == 1 ? BezierSmooth(in, out, f) : BezierSmoothEx(in, out, f));
    for (int s = 0; ok && s < parts.GetSize() && s < out.GetSize(); ++s) {
        const Attribute& a = computed[owner[s]].m_attr;
        if ((a.m_nDash == 1 && a.m_nDashStyle == 1) || !out[s]) continue;
        CVArray<_VPoint3>& part = *parts[s];
        CVArray<_VPoint3> smoothed;
        if (!smoothed.SetSize(out[s]->GetSize())) continue;
        for (int k = 0; k < out[s]->GetSize(); ++k) {
            const _VPointF3& q = (*out[s])[k];
            smoothed[k] = _VPoint3{static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)),
                                   static_cast<int>(std::lround(q.z))};
        }
        part.Swap(smoothed);
    }
    for (int i = 0; i < in.GetSize(); ++i) _tavmo_vi::VDelete(in[i]);
    for (int i = 0; i < out.GetSize(); ++i)
        if (out[i]) _tavmo_vi::VDelete(out[i]);
}

void CExtensionData::DestroyDrawObjects() {
    for (int i = 0; i < m_arrLineObj.GetSize(); ++i) _tavmo_vi::VDelete(m_arrLineObj[i]);
    m_arrLineObj.RemoveAll();
    for (int i = 0; i < m_arrSurfaceObj.GetSize(); ++i) _tavmo_vi::VDelete(m_arrSurfaceObj[i]);
    m_arrSurfaceObj.RemoveAll();
}

void CExtensionData::CalculateDrawObj(CMapStatus& status) {
    m_nNewData = 0;
    m_work[2].x = m_work[2].y = 0.0;
    EmptyGeometry();

    auto* line = _tavmo_vi::VNew<ExtLineDrawObj>(1, __FILE__, __LINE__);
    if (!line) {
        CVLog::Log(_tavmo_vi::kLogError, "extension: no memory for the line object");
        return;
    }
    line->SetBaseLayer(m_pOwnerLayer);
    m_arrLineObj.Add(line);
    m_fRouteWidth = m_fTextureLength = m_fSpare = 0.0f;

    const float zoom = Zoom(status);
    const float adapted = AdaptedZoom(zoom, status);
    const int l = RoundLevel(status.level);
    CVArray<CGeoElement3D>& computed = m_computed.m_elements;
    IVStyleInterface* style = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;

    CVArray<int> widths;
    CVArray<double> distances;
    CVArray<_VPointF3> shape;
    double total = 0.0;
    if (style) {
        distances.Add(0.0);
        for (int i = 0; i < computed.GetSize(); ++i) {
            const CGeoElement3D& c = computed[i];
            if (!IsLine(c)) continue;
            const auto* ls = c.m_attr.m_nNormalStyle
                                 ? static_cast<const tagLineStyle*>(style->GetLineDrawParam(c.m_attr.m_nNormalStyle))
                                 : nullptr;
            if (c.m_attr.m_nNormalStyle == 0)
                widths.Add(c.m_attr.m_nWidth);
            else if (ls)
                widths.Add(ls->nWeight);
            if (c.m_attr.m_nNormalStyle != 0 && !ls) continue;
            for (int p = 0; p < c.m_geoPt3D.GetPartSize(); ++p) {
                const CVArray<_VPoint3>& part = *c.m_geoPt3D.GetPart(p);
                if (part.GetSize() <= 2) continue;
                for (int k = 0; k < part.GetSize(); ++k) {
                    if (k > 0)
                        total += std::hypot(static_cast<double>(part[k].x) - part[k - 1].x,
                                            static_cast<double>(part[k].y) - part[k - 1].y);
                    shape.Add(_VPointF3{static_cast<float>(part[k].x), static_cast<float>(part[k].y),
                                        static_cast<float>(part[k].z)});
                }
            }
            distances.Add(total);
        }
    }
    const bool track =
        m_pExtLayer && m_pExtLayer->WithRouteAnimation([](RouteAnimationManager& a) { return a.IsEnableTrack(); });
    if (track) line->SetShapePoint(shape, 20.0f * adapted);

    int p = 0, connect = 1, afterDash = 1, newLine = 1, mode = 0;
    for (int i = 0; i < computed.GetSize(); ++i) {
        CGeoElement3D& c = computed[i];
        Attribute& a = c.m_attr;
        if (const tag_DiffLevel* d = LevelEntry(a, l)) {
            if (d->normalStyle != 0 && d->normalStyle != -1) a.m_nNormalStyle = d->normalStyle;
            if (d->focusStyle != 0 && d->focusStyle != -1) a.m_nFocusStyle = d->focusStyle;
            a.m_nArrow = d->arrow;
            a.m_nColor = d->color;
            a.m_nWidth = d->width;
        }
        if (IsLine(c)) {
            if (p > 0 && p < widths.GetSize() && widths[p] != widths[p - 1]) connect = 0;
            if (a.m_nDash == 1 && a.m_nDashStyle == 1 && p < distances.GetSize()) {
                line->SetDashLineData(status, c, afterDash, distances[p], total);
                connect = 0;
                afterDash = 1;
            } else if (a.m_nType == 32) {
                line->CalculateLine(c, zoom);
                afterDash = 0;
            } else {
                if (connect == 0 || i == 0) newLine = 1;
                if (p < distances.GetSize())
                    line->CalculateConnectLine(c, zoom, newLine, mode, connect, static_cast<float>(distances[p]));
                connect = 1;
                afterDash = 0;
            }
            ++p;
        } else if (IsSurface(c)) {
            if (a.m_levelStyles.GetSize() > 0 && a.m_levelStyles[0].sideColor != 0)
                CalculateCurrentSurface(c, zoom, status);
            else
                CalculateSurface(c, zoom);
        }
    }
    line->CalculateAll(mode, static_cast<float>(total));
    line->GenerateDash();
    CopyLineStrip(mode);
}

void CExtensionData::CopyLineStrip(int dashMode) {
    ExtLineDrawObj* line = m_arrLineObj.GetSize() > 0 ? m_arrLineObj[0] : nullptr;
    if (!line) return;
    if (dashMode == 1) {
        m_arrLineVertex.RemoveAll();
        m_arrLineIndex.RemoveAll();
        m_arrTexCoord.RemoveAll();
        m_arrLineKey.RemoveAll();
        m_fRouteWidth = line->GetLineWidth();
        m_fTextureLength = line->GetTextureLen();
        CVArray<_VPoint3> polyline;
        polyline.Copy(line->GetLineArray());
        if (polyline.GetSize() >= 2)
            CreatePolyLineTextrueRepeatListS(m_arrLineVertex, m_arrTexCoord, m_arrLineIndex, &polyline[0],
                                             static_cast<unsigned>(polyline.GetSize()), 2.0f * m_fRouteWidth,
                                             m_fRouteWidth);
        return;
    }
    const ExtStripBuilder& strips = line->Strips();
    if (strips.TotalVertices() <= 2 || strips.TotalIndices() <= 2 || line->Keys().GetSize() < 1) return;
    if (strips.TotalVertices() > kMaxBatchVertices) {
        CVLog::Log(_tavmo_vi::kLogWarn, "extension: the line strip is too large to copy (%d vertices)",
                   strips.TotalVertices());
        return;
    }
    int texCoords = 0;
    for (const auto& batch : strips.Batches()) texCoords += batch.arrays.texCoords.GetSize();
    if (texCoords < 1) return;
    // Sized once, then written in place (growing element by element copied
    // the strip over and over).
    int vertices = 0, indices = 0;
    for (const auto& batch : strips.Batches()) {
        vertices += batch.arrays.vertices.GetSize();
        indices += batch.arrays.indices.GetSize();
    }
    Truncate(m_arrLineVertex);
    Truncate(m_arrLineIndex);
    Truncate(m_arrTexCoord);
    if (!m_arrLineVertex.SetSize(vertices) || !m_arrTexCoord.SetSize(texCoords) ||
        (indices > 0 && !m_arrLineIndex.SetSize(indices))) {
        m_arrLineVertex.RemoveAll();
        m_arrLineIndex.RemoveAll();
        m_arrTexCoord.RemoveAll();
        CVLog::Log(_tavmo_vi::kLogError, "extension: no memory for the line strip copy");
        return;
    }
    _VPointF3* vertex = m_arrLineVertex.GetData();
    float* tex = m_arrTexCoord.GetData();
    unsigned short* index = m_arrLineIndex.GetData();
    int base = 0;
    for (const auto& batch : strips.Batches()) {
        const ExtStripArrays& s = batch.arrays;
        const int nv = s.vertices.GetSize(), nt = s.texCoords.GetSize(), ni = s.indices.GetSize();
        if (nv > 0) std::copy(s.vertices.GetData(), s.vertices.GetData() + nv, vertex);
        if (nt > 0) std::copy(s.texCoords.GetData(), s.texCoords.GetData() + nt, tex);
        for (int i = 0; i < ni; ++i) index[i] = static_cast<unsigned short>(s.indices[i] + base);
        vertex += nv;
        tex += nt;
        index += ni;
        base += nv;
    }
    m_arrLineKey.Copy(line->Keys());
}

void CExtensionData::CalculateSurface(CGeoElement3D& element, float zoom) { SurfaceWithColour(element, zoom, nullptr); }

void CExtensionData::CalculateCurrentSurface(CGeoElement3D& element, float zoom, CMapStatus& status) {
    const tag_DiffLevel* d = LevelEntry(element.m_attr, RoundLevel(status.level));
    const uint32_t fill = d ? static_cast<uint32_t>(d->sideColor) : 0u;
    SurfaceWithColour(element, zoom, d ? &fill : nullptr);
}

void CExtensionData::SurfaceWithColour(CGeoElement3D& element, float zoom, const uint32_t* fill) {
    if (!IsSurface(element)) return;
    const Attribute& a = element.m_attr;
    IVStyleInterface* style = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    uint32_t colour = 0;
    tagLineStyle own{};
    tagLineStyle* border = nullptr;
    if (a.m_nNormalStyle != 0) {
        const auto* ss = style ? static_cast<const tagSurfaceStyle*>(style->GetSurfaceDrawParam(a.m_nNormalStyle)) : nullptr;
        if (!ss) return;
        colour = ss->clrFill;
        border = static_cast<tagLineStyle*>(style->GetLineDrawParam(ss->nSrcId));
    } else {
        colour = static_cast<uint32_t>(a.m_nSideColor);
        own.clrLine = static_cast<uint32_t>(a.m_nColor);
        own.nWeight = a.m_nWidth;
        own.nDashStyle = 0;
        border = &own;
    }
    if (fill) colour = *fill;
    for (int p = 0; p < element.m_geoPt3D.GetPartSize(); ++p) {
        const CVArray<_VPoint3>& part = *element.m_geoPt3D.GetPart(p);
        if (part.GetSize() < 2) continue;
        CVArray<_VPoint3> rel;
        Relative(part, rel);
        const int before = m_arrFillIndex.GetSize();
        ZGLCreatePolySurfaceListLong(m_arrFillVertex, m_arrFillIndex, &rel[1], static_cast<unsigned>(rel.GetSize() - 1),
                                     0, 1.0f);
        const int added = m_arrFillIndex.GetSize() - before;
        if (added > 0) {
            auto* obj = _tavmo_vi::VNew<CSurfaceDrawObj>(1, __FILE__, __LINE__);
            if (obj) {
                obj->Init(_VDPoint{static_cast<double>(part[0].x), static_cast<double>(part[0].y)}, m_pOwnerLayer, 18,
                          0.0f);
                tagSurfaceDrawKey key;
                key.nColor = colour;
                key.nIndexOffset = before;
                key.nIndexCount = added;
                obj->SetData(m_arrFillVertex, m_arrFillIndex, key);
                m_arrSurfaceObj.Add(obj);
            }
        }
        // Each part's triangles go to its own object.
        m_arrFillVertex.RemoveAll();
        m_arrFillIndex.RemoveAll();
        m_arrFillFirst.Add(part[0]);
        m_arrSurfaceType.Add(a.m_nType);
    }
    CalculateSurfaceBorder(element, zoom, border);
}

void CExtensionData::CalculateSurfaceBorder(CGeoElement3D& element, float zoom, tagLineStyle* style) {
    if (!IsSurface(element) || !style || !m_pOwnerLayer) return;
    Attribute& a = element.m_attr;
    const float w = static_cast<float>(style->nWeight) * zoom;
    tagExtBorderKey key;
    SplitColour(style->clrLine, key.color);
    key.nElementId = a.m_nIn;
    const int textureStyle = LineTextureStyleId(*style);
    CComplexPt3D& geo = element.m_geoPt3D;
    if (textureStyle == 0) {
        for (int p = 0; p < geo.GetPartSize(); ++p) {
            CVArray<_VPoint3>& part = *geo.GetPart(p);
            if (part.GetSize() < 2) continue;
            const int before = m_arrBorderIndex.GetSize();
            ZGLCreatePolyLineCropFixedList(m_arrBorderVertex, m_arrTexCoord, m_arrBorderIndex, &part[1],
                                           static_cast<unsigned>(part.GetSize() - 1), style->clrLine, w, 1);
            if (m_arrBorderIndex.GetSize() > before) {
                key.nFirstIndex = before;
                key.nIndexCount = m_arrBorderIndex.GetSize() - before;
                m_arrBorderKey.Add(key);
                m_arrBorderFirst.Add(part[0]);
            }
        }
        return;
    }
    IVStyleInterface* styles = m_pOwnerLayer->GetStyle();
    if (!styles) return;
    auto* first = static_cast<tagMapDisIconStyle*>(styles->GetPointDrawParam(textureStyle));
    auto* second = static_cast<tagMapDisIconStyle*>(styles->GetPointDrawParam(textureStyle));
    ImageTextrueRes* res = nullptr;
    if (first) res = m_pOwnerLayer->AddTextrueToGroup(first->strImage, first, nullptr, static_cast<EMAPSCENE>(0));
    if (second && !m_pOwnerLayer->AddTextrueToGroup(second->strImage, second, nullptr, static_cast<EMAPSCENE>(0)))
        second = nullptr;
    if (!res) {
        if (second) m_pOwnerLayer->ReleaseTextrueFromGroup(second->strImage);
        return;
    }
    a.m_strText = first->strImage;
    if (second) a.m_strText2 = second->strImage;
    const float textureLength = static_cast<float>(res->height) * zoom;
    m_fTextureLength = textureLength;
    key.strTexture = a.m_strText;
    key.strTexture2 = a.m_strText2;
    for (int p = 0; p < geo.GetPartSize(); ++p) {
        CVArray<_VPoint3>& part = *geo.GetPart(p);
        if (part.GetSize() < 2) continue;
        const int n = m_arrRoutePolyline.GetSize();
        const bool joins = p > 0 && n > 0 && m_arrRoutePolyline[n - 1].x == part[0].x &&
                           m_arrRoutePolyline[n - 1].y == part[0].y;
        for (int k = joins ? 1 : 0; k < part.GetSize(); ++k) m_arrRoutePolyline.Add(part[k]);
        const int before = m_arrBorderIndex.GetSize();
        CreatePolyLineTextrueFixedListS(m_arrBorderVertex, m_arrTexCoord, m_arrBorderIndex, &part[1],
                                        static_cast<unsigned>(part.GetSize() - 1), textureLength, w);
        if (m_arrBorderIndex.GetSize() > before) {
            key.nFirstIndex = before;
            key.nIndexCount = m_arrBorderIndex.GetSize() - before;
            m_arrBorderKey.Add(key);
            m_arrBorderFirst.Add(part[0]);
        }
    }
}

void CExtensionData::RebuildFrom(const CExtensionData& other, CMapStatus& status) {
    if (&other == this) return;
    m_source.m_elements.RemoveAll();
    for (int i = 0; i < other.m_source.m_elements.GetSize(); ++i) m_source.m_elements.Add(other.m_source.m_elements[i]);
    m_carId = other.m_carId;
    m_nCarStatus = other.m_nCarStatus;
    m_nIndoor = other.m_nIndoor;
    m_marks = other.m_marks;  // the marks of the same bundle, shared
    m_pointMoves = other.m_pointMoves;  // the same records, stepped by whichever buffer is shown
    m_trackMoves = other.m_trackMoves;
    CalculateGeoElement(status);
    if (m_traffic.CopySrcData(other.m_traffic)) CalculateRoute(status);
}

void CExtensionData::Release() {
    CVArray<CGeoElement3D>& computed = m_computed.m_elements;
    for (int i = 0; i < computed.GetSize(); ++i) {
        const CGeoElement3D& c = computed[i];
        if (c.m_geoPt3D.GetType() == kGeoPoint)
            ReleaseTexturesOf(c, true);
        else if (IsLine(c) || IsSurface(c))
            ReleaseTexturesOf(c, false);
    }
    m_source.m_elements.RemoveAll();
    m_computed.Clear();
    Truncate(m_arrLineVertex);
    Truncate(m_arrLineIndex);
    m_arrLineKey.RemoveAll();
    Truncate(m_arrTexCoord);
    EmptyGeometry();
    m_fRouteWidth = m_fTextureLength = m_fSpare = 0.0f;
    m_nNewData = 0;
    m_traffic.Release();
    // The marks give back their icon and text references when the last
    // buffer holding them lets go.
    m_marks.clear();
    ReleaseMoves();
}

void CExtensionData::ReleaseMoves() {
    for (const std::shared_ptr<PointMoveAnimationPara>& move : m_pointMoves) move->StopAnimation();
    m_pointMoves.clear();
    m_trackMoves.clear();
}

namespace {

// A JSON number's integer value; false for anything else.
bool JsonInt(const cJSON* object, const char* key, int& out) {
    const cJSON* v = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsNumber(v)) return false;
    out = JsonWord(v);
    return true;
}

}  // namespace

void CExtensionData::KeepPointMove(std::shared_ptr<PointMoveAnimationPara> move) {
    move->GenerateLengthAndAngle();
    move->GeneratePOIMark(m_pOwnerLayer);
    move->StartAnimation();
    m_pointMoves.push_back(std::move(move));
}

void CExtensionData::GetJsonPointMovePara(const cJSON* item) {
    int style = 0, duration = 0, easing = 0;
    const cJSON* points = cJSON_GetObjectItem(item, "pointArray");
    if (!JsonInt(item, "pointStyle", style) || !JsonInt(item, "duration", duration) ||
        !JsonInt(item, "easingCurve", easing) || !cJSON_IsArray(points))
        return;
    const int n = cJSON_GetArraySize(points);
    if (n % 3 != 0 || n / 3 > kMaxMovePoints) {
        CVLog::Log(_tavmo_vi::kLogWarn, "extension: a point move of %d values is refused", n);
        return;
    }
    auto move = std::make_shared<PointMoveAnimationPara>();
    move->pointStyle = style;
    move->duration = duration;
    move->easingCurve = easing;
    move->path.reserve(static_cast<size_t>(n / 3));
    double v[3] = {0.0, 0.0, 0.0};
    int k = 0;
    for (const cJSON* p = cJSON_GetFirstChild(points); p; p = cJSON_GetNext(p)) {
        if (!cJSON_IsNumber(p) || !std::isfinite(p->valuedouble)) {
            CVLog::Log(_tavmo_vi::kLogWarn, "extension: a point move with a value that is no number is refused");
            return;
        }
        v[k++] = p->valuedouble;
        if (k == 3) {
            move->path.push_back(_VDPoint3{v[0], v[1], v[2]});
            k = 0;
        }
    }
    KeepPointMove(std::move(move));
}

void CExtensionData::GetBundlePointMovePara(const CVBundle* item) {
    if (!item) return;
    const CVArray<double>* points = item->GetDoubleArray(CVString("pointArray"));
    if (!points) return;
    const int n = points->GetSize();
    if (n % 3 != 0 || n / 3 > kMaxMovePoints) {
        CVLog::Log(_tavmo_vi::kLogWarn, "extension: a point move of %d values is refused", n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite((*points)[i])) {
            CVLog::Log(_tavmo_vi::kLogWarn, "extension: a point move with a value that is no number is refused");
            return;
        }
    }
    auto move = std::make_shared<PointMoveAnimationPara>();
    move->pointStyle = Word(*item, "pointStyle", 0);
    move->duration = Word(*item, "duration", 0);
    move->easingCurve = Word(*item, "easingCurve", 0);
    move->path.reserve(static_cast<size_t>(n / 3));
    for (int i = 0; i + 2 < n; i += 3) move->path.push_back(_VDPoint3{(*points)[i], (*points)[i + 1], (*points)[i + 2]});
    KeepPointMove(std::move(move));
}

void CExtensionData::GetJsonTrackMovePara(const cJSON* item) {
    int style = 0;
    if (!JsonInt(item, "pointStyle", style)) return;
    auto move = std::make_shared<TrackMoveAnimationPara>();
    move->pointStyle = style;
    move->GeneratePOIMark(m_pOwnerLayer);
    m_trackMoves.push_back(std::move(move));
}

void CExtensionData::GetBundleTrackMovePara(const CVBundle* item) {
    if (!item) return;
    auto move = std::make_shared<TrackMoveAnimationPara>();
    move->pointStyle = Word(*item, "pointStyle", 0);
    move->GeneratePOIMark(m_pOwnerLayer);
    m_trackMoves.push_back(std::move(move));
}

void CExtensionData::EmptyGeometry() {
    m_arrScreenPoint.RemoveAll();
    m_arrBorderVertex.RemoveAll();
    m_arrBorderIndex.RemoveAll();
    m_arrBorderFirst.RemoveAll();
    m_arrBorderKey.RemoveAll();
    m_arrFillVertex.RemoveAll();
    m_arrFillIndex.RemoveAll();
    m_arrFillFirst.RemoveAll();
    m_arrSurfaceType.RemoveAll();
    m_arrRoutePolyline.RemoveAll();
    m_arrSectionEnd.RemoveAll();
    m_arrSectionWidth.RemoveAll();
    if (m_pDashLine) m_pDashLine->Clear();
    DestroyDrawObjects();
}

}  // namespace _tavmo_framework
