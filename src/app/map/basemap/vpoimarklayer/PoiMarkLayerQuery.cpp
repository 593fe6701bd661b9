// What the POI mark layer shows, asked from outside: the screen rectangles of
// placed marks, re-masking while zooming out, taps, rectangle and street-view
// queries, and the road names of a navigation screenshot.
#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

constexpr unsigned int kTapMessage = 65289;
constexpr unsigned int kTapArg = 111;
constexpr int kMaxRoadNames = 5;

// Road-name category of label style ids, one row per category.
const int kRoadCategories[5][22] = {
    {2563, 2565, 2570, 2572, 2577, 2579, 2584, 2586, 2591, 2593},
    {2634, 2637, 2640, 2643, 2646, 2649, 2652, 2655, 2658, 2661},
    {2635, 2638, 2641, 2644, 2647, 2650, 2653, 2656, 2659, 2662},
    {2636, 2639, 2642, 2645, 2648, 2651, 2654, 2657, 2660, 2663, 2561, 2568, 2575, 2582, 2589},
    {2560, 2567, 2574, 2581, 2588, 2564, 2566, 2571, 2573, 2578, 2580, 2585, 2587, 2592, 2594},
};

// Labels that lose against stronger ones enter the hidden map.
class CPoiOwner : public CMapPoiOwner {
public:
    explicit CPoiOwner(CVMapStringToInt* hidden) : m_hidden(hidden) {}
    int PkDefeat(CLableMasker*, const CVString& key, int) override {
        m_hidden->SetAt(key, 1);
        return 1;
    }

private:
    CVMapStringToInt* m_hidden;
};

bool Inside(const CVRect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

void Grow(CVRect& r, int by) {
    r.left -= by;
    r.top -= by;
    r.right += by;
    r.bottom += by;
}

}  // namespace

bool CPoiMarkLayer::Project(const CMapStatus& kept, double x, double y, int& sx, int& sy) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return false;
    float fx = 0.0f, fy = 0.0f;
    if (!ProjectToScreen(*engine->m_camera, static_cast<float>(x - kept.centerX), static_cast<float>(y - kept.centerY),
                                        0.0f, fx, fy))
        return false;
    sx = static_cast<int>(fx);
    sy = static_cast<int>(fy);
    return true;
}

// ---- rectangles

int CPoiMarkLayer::GetPOIScreenRect(sPOIMark* mark, CVRect& iconRect, CVRect& textRect) {
    if (!mark) return 0;
    ImageTextrueRes* text = mark->textKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->textKey);
    ImageTextrueRes* icon = mark->iconKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->iconKey);
    if (!text && !icon) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    const CMapStatus& kept = GetKeptStatus();
    int x = 0, y = 0;
    if (!Project(kept, mark->position.x, mark->position.y, x, y)) return 0;
    const float k = engine->m_camera->get2DScale(_VPoint{x, y}, kept.overlooking) * engine->m_camera->getDpiScale();
    const int textMargin = static_cast<int>(mark->textMargin * k);
    CVPoint offset(0, 0);
    AdjustPOICenter(offset, mark->iconAlign, icon, k);
    x += offset.x;
    y -= offset.y;

    auto centred = [&](int w, int h) { return CVRect(x - (w >> 1), y - (h >> 1), x + (w >> 1), y + (h >> 1)); };
    if (!icon) {
        textRect = centred(static_cast<int>(text->width * k), static_cast<int>(text->height * k));
        Grow(textRect, textMargin);
        return 1;
    }

    unsigned int w = icon->width, h = icon->height;
    bool plate = false;
    auto* style = m_pStyle ? static_cast<tagMapDisIconStyle*>(
                                 m_pStyle->GetResParam(mark->styleId, mark->level, MAPDIS_ICON, GetSceneMode()))
                           : nullptr;
    if (style && style->bNinePatch && text) {
        w = text->width + icon->width + static_cast<int8_t>(style->nNine1) - static_cast<int8_t>(style->nNine2);
        h = text->height + icon->height + static_cast<int8_t>(style->nNine3) - static_cast<int8_t>(style->nNine4);
        plate = true;
    }
    const int half = static_cast<int>(std::max(w, h) >> 1);
    const int W = static_cast<int>(w * k), H = static_cast<int>(h * k);
    int left = x - (W >> 1), top = y - (H >> 1);
    const int pos = static_cast<int>(mark->textPos);
    if (pos > 100) {
        const int hw = W / 2, hh = H / 2;
        switch (pos) {
            case 101: case 105: left += hw; top -= hh; break;
            case 102: case 106: left -= hw; top -= hh; break;
            case 103: case 107: left -= hw; top += hh; break;
            case 104: case 108: left += hw; top += hh; break;
            default:
                iconRect.left = left;
                iconRect.top = top;
                return 0;
        }
    }
    iconRect = CVRect(left, top, left + W, top + H);
    const int iconMargin = static_cast<int>(mark->iconMargin * k);
    Grow(iconRect, iconMargin != 0 ? iconMargin : textMargin);
    if (!text || plate) return 1;

    const int gap = static_cast<int>(half * k);
    const int tw = static_cast<int>(text->width * k), th = static_cast<int>(text->height * k);
    CVRect r = centred(tw, th);
    switch (pos) {
        case 0: r.top = y + gap; r.bottom = r.top + th; break;
        case 1: r.left = x + gap; r.right = r.left + tw; break;
        case 2: r.bottom = y - gap; r.top = r.bottom - th; break;
        case 3: r.right = x - gap; r.left = r.right - tw; break;
        case 4: break;
        default: return 0;
    }
    Grow(r, textMargin);
    textRect = r;
    return 1;
}

void CPoiMarkLayer::MaskCurrentPOI(CMapStatus& status, CPOIData* data) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!data || !engine || !engine->m_camera) return;  // without a camera nothing is hidden
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = engine->m_camera;
    auto* masker = _tavmo_vi::VNew<CLableMasker>(1, __FILE__, __LINE__);
    if (!masker) return;
    masker->m_nOffset = 0;
    masker->m_fFactor = camera->getProjectionScale();
    CPoiOwner owner(&m_mapMaskedPoi);
    int hidden = 0;

    EachValue<sPOIMark>(data->m_mapPoiShown, [&](const CVString& key, sPOIMark& m) {
        sPOIMark* mark = &m;
        if (m_mapMaskedPoi.Lookup(key, hidden)) return;
        double wx = mark->position.x;
        if (wx < kWrapWest && status.centerX > kWrapEast)
            wx += kWorldWidth;
        else if (wx > kWrapEast && status.centerX < kWrapWest)
            wx -= kWorldWidth;
        float sx = 0.0f, sy = 0.0f;
        if (!ProjectToScreen(*camera, static_cast<float>(wx - status.centerX),
                                  static_cast<float>(mark->position.y - status.centerY), 0.0f, sx, sy)) {
            m_mapMaskedPoi.SetAt(key, 1);
            return;
        }
        const double cx = static_cast<double>(sx) + mark->maskOffsetX;
        const double cy = static_cast<double>(sy) + mark->maskOffsetY;
        const CVRect r(static_cast<int>(cx - mark->maskWidth * 0.5), static_cast<int>(cy - mark->maskHeight * 0.5),
                       static_cast<int>(cx + mark->maskWidth * 0.5), static_cast<int>(cy + mark->maskHeight * 0.5));
        if (!masker->Emplace(key, r, mark->rank, 1, &owner, 0, 0)) m_mapMaskedPoi.SetAt(key, 1);
    });
    EachValue<sArcMark>(data->m_mapArcShown, [&](const CVString& key, sArcMark& mark) {
        CVArray<CVRect> rects;
        if (m_mapMaskedPoi.Lookup(key, hidden)) return;
        if (!CPOIData::CalculateArcBound(&mark, status, camera, rects) ||
            !masker->Emplace(key, rects, static_cast<unsigned>(mark.rank), 1, &owner, 0, 0))
            m_mapMaskedPoi.SetAt(key, 1);
    });
    masker->Clear();
    _tavmo_vi::VDelete(masker);
}

int CPoiMarkLayer::GetAOIBound(sAOIMark* mark, std::vector<_VDPoint>& points) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!mark || !engine || !engine->m_camera) return 0;
    int w = 0, h = 0;
    _tavmo_vi::vi_map::CTextRenderer::estimateSize(static_cast<unsigned char>(mark->fontSize), mark->name, w, h);
    const double L = mark->madeForLevel;
    const double c = std::pow(0.5 * mark->sizeFactor, GetKeptStatus().level - L) * std::pow(2.0, 18.0 - L) *
                     engine->m_camera->getDpiScale();
    const double x0 = mark->x - w * c / 2, x1 = mark->x + w * c / 2;
    const double y0 = mark->y - h * c / 2, y1 = mark->y + h * c / 2;
    points.push_back({x0, y0});
    points.push_back({x0, y1});
    points.push_back({x1, y1});
    points.push_back({x1, y0});
    points.push_back({x0, y0});
    return 1;
}

// ---- queries

bool CPoiMarkLayer::BuildItem(CVBundle& item, unsigned int uid0, unsigned int uid1, int x, int y,
                              const CVString& name, CVString& idText) {
    idText.Empty();
    if (uid0 != 0 || uid1 != 0) {
        char text[32] = {0};
        if (_tavmo_vi::FcryptUidCodec_encode(text, sizeof(text), uid0, uid1) < 0) return false;
        idText = CVString(text);
    }
    item.SetInt(CVString("ty"), 17);
    item.SetString(CVString("ud"), idText);
    item.SetString(CVString("tx"), name);
    CVString geo;
    if (CComplexPt::ComplexPtToJson(CComplexPt(x, y), geo) && !geo.IsEmpty()) item.SetString(CVString("geo"), geo);
    return true;
}

int CPoiMarkLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int distance) {
    if (!IsClickable() || !IsShown() || !GetRenderEngine()) return 0;
    CVBundle item;
    CVString idText;
    int message = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        CPOIData* shown = ShownLocked();
        if (!shown) return 0;
        const CMapStatus& kept = GetKeptStatus();
        int px = 0, py = 0;
        if (!Project(kept, point.x, point.y, px, py)) return 0;

        bool hit = false;
        if (sPOIMark* mark = MarkAt(shown, px, py)) {
            if (!mark->clickable) return 0;
            if (!BuildItem(item, mark->uid0, mark->uid1, mark->position.x, mark->position.y, mark->text, idText))
                return 0;
            message = static_cast<int>(mark->tapMessage);
            hit = true;
        }
        if (!hit) {
            _VDPoint p{static_cast<double>(point.x), static_cast<double>(point.y)};
            for (sAOIMark* aoi : shown->GetAllAoiMark()) {
                std::vector<_VDPoint> outline;
                if (!GetAOIBound(aoi, outline)) continue;
                if (!CZVMTClipper::IsPointInPolygonD(&p, outline.data(), static_cast<int>(outline.size()))) continue;
                if (!BuildItem(item, aoi->uidHigh, aoi->uidLow, static_cast<int>(aoi->x), static_cast<int>(aoi->y),
                               aoi->name, idText))
                    return 0;
                hit = true;
                break;
            }
        }
        if (!hit) return 0;
    }
    // Outside the lock: the focus, the bundle and the bus.
    if (!idText.IsEmpty()) CModelDrawObj::SetFocusUid(idText);
    item.SetInt(CVString("dis"), static_cast<int>(distance));
    result.Clear();
    CVArray<CVBundle> set;
    set.Add(item);
    result.SetBundleArray(CVString("dataset"), set);
    if (message > 0) _tavmo_vi::vi_map::CVMsg::PostMessage(kTapMessage, kTapArg, message);
    return 1;
}

int CPoiMarkLayer::GetPoiMarkData(CVBundle& result, CVRect& geoRect) {
    if (!IsShown() || !GetRenderEngine()) return 0;
    CVArray<CVBundle> items;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        CPOIData* shown = ShownLocked();
        if (!shown) return 0;
        const CMapStatus& kept = GetKeptStatus();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!Project(kept, geoRect.left, geoRect.top, x0, y0) || !Project(kept, geoRect.right, geoRect.bottom, x1, y1))
            return 0;
        const CVRect screen(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        POSITION pos = shown->m_mapPoiShown.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            shown->m_mapPoiShown.GetNextAssoc(pos, key, value);
            auto* mark = static_cast<sPOIMark*>(value);
            if (!mark) continue;
            int sx = 0, sy = 0;
            if (!Project(kept, mark->position.x, mark->position.y, sx, sy)) {
                result.Clear();
                return 0;
            }
            if (!Inside(screen, sx, sy)) continue;
            CVBundle item;
            CVString idText;
            if (BuildItem(item, mark->uid0, mark->uid1, mark->position.x, mark->position.y, mark->text, idText))
                items.Add(item);
        }
    }
    result.Clear();
    result.SetBundleArray(CVString("dataset"), items);
    return 1;
}

CPoiMarkLayer::ShownLayout CPoiMarkLayer::GetShownLayout() {
    ShownLayout r;
    r.layouts = m_nLayoutsShown.load(std::memory_order_relaxed);
    r.restPending = m_bChangeLaterPosted.load() != 0;
    CVMutexLock lock(m_dataControl.Mutex());
    if (CPOIData* shown = ShownLocked()) {
        r.pois = shown->m_mapPoiShown.GetCount();
        r.roadNames = shown->m_mapArcShown.GetCount();
    }
    return r;
}

std::vector<sPlacedLabel> CPoiMarkLayer::GetPlacedLabels() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return {};
    CVMutexLock lock(m_dataControl.Mutex());
    CPOIData* shown = ShownLocked();
    return shown ? shown->PlacedLabels(GetKeptStatus(), engine->m_camera) : std::vector<sPlacedLabel>();
}

int CPoiMarkLayer::GetStreetPoiMessage(CVString& kind, CVString& uid, CVPoint& point) {
    if (!IsClickable() || !IsShown() || !GetRenderEngine()) return 0;
    CVMutexLock lock(m_dataControl.Mutex());
    CPOIData* shown = ShownLocked();
    if (!shown) return 0;
    int px = 0, py = 0;
    if (!Project(GetKeptStatus(), point.x, point.y, px, py)) return 0;
    sPOIMark* mark = MarkAt(shown, px, py);
    if (!mark) return 0;
    CVString k;
    if (mark->streetKind == 1)
        k = CVString("finepic");
    else if (mark->streetKind == 2)
        k = CVString("inter");
    else
        return 0;
    if (mark->uid0 != 0 || mark->uid1 != 0) {
        char text[32] = {0};
        if (_tavmo_vi::FcryptUidCodec_encode(text, sizeof(text), mark->uid0, mark->uid1) < 0) return 0;
        uid = CVString(text);
    }
    kind = k;
    return 1;
}

sPOIMark* CPoiMarkLayer::MarkAt(CPOIData* shown, int px, int py) {
    POSITION pos = shown->m_mapPoiShown.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        shown->m_mapPoiShown.GetNextAssoc(pos, key, value);
        auto* mark = static_cast<sPOIMark*>(value);
        CVRect iconRect, textRect;
        if (!mark || !GetPOIScreenRect(mark, iconRect, textRect)) continue;
        if (Inside(textRect, px, py) || Inside(iconRect, px, py)) return mark;
    }
    return nullptr;
}

// ---- screenshot road names

int CPoiMarkLayer::InitRoadHashMap() {
    m_arrRoadHashMap = _tavmo_vi::VNew<CVMapULongToULong>(1, __FILE__, __LINE__);
    if (!m_arrRoadHashMap) return 0;
    m_arrRoadHashMap->InitHashTable(10);
    for (int c = 0; c < 5; ++c)
        for (int id : kRoadCategories[c])
            if (id != 0) m_arrRoadHashMap->SetAt(static_cast<unsigned long>(id), static_cast<unsigned long>(c + 1));
    return m_arrRoadHashMap->GetCount();
}

int CPoiMarkLayer::GetBaseRoadName(const CMapStatus& status,
                                   navi_engine_map::_NE_Map_ScreenShot_ImageData_t& data) {
    using navi_engine_map::_NE_Map_BaseRoad_Name_t;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::vector<_NE_Map_BaseRoad_Name_t> candidates;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        CPOIData* shown = ShownLocked();
        if (!shown) return 0;
        const float cx = static_cast<float>(static_cast<int>(status.centerX));
        const float cy = static_cast<float>(static_cast<int>(status.centerY));
        POSITION pos = shown->m_mapArcShown.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            shown->m_mapArcShown.GetNextAssoc(pos, key, value);
            auto* mark = static_cast<sArcMark*>(value);
            if (!mark) continue;
            if (mark->auxKind == -1 &&
                (!m_pStyle || !m_pStyle->GetResParam(mark->styleId, static_cast<unsigned int>(status.level),
                                                     MAPDIS_FONT, static_cast<EMAPSCENE>(17))))
                continue;
            const int n = mark->glyphPos.GetSize();
            if (mark->text.IsEmpty() || n == 0 || n != mark->glyphAngle.GetSize()) continue;
            if (!engine || !engine->m_camera) continue;
            const _VPointF3& last = mark->glyphPos[n - 1];
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!ProjectToScreen(*engine->m_camera, mark->anchorX - cx, mark->anchorY - cy, 0.0f, x0, y0) ||
                !ProjectToScreen(*engine->m_camera, static_cast<float>(static_cast<int>(last.x)) + mark->anchorX - cx,
                                                static_cast<float>(static_cast<int>(last.y)) + mark->anchorY - cy,
                                                0.0f, x1, y1))
                continue;
            _NE_Map_BaseRoad_Name_t road;
            unsigned long category = 0;
            if (m_arrRoadHashMap && m_arrRoadHashMap->Lookup(mark->styleId, category))
                road.category = static_cast<unsigned int>(category);
            road.name = mark->text;
            for (int i = 0; i < n; ++i) road.angles.Add(mark->glyphAngle[i]);
            bool reverse;
            if (std::abs(static_cast<int>(x1 - x0)) > std::abs(static_cast<int>(y1 - y0)))
                reverse = x0 > x1;
            else
                reverse = y0 > y1;
            for (int j = 0; j < n; ++j) {
                const _VPointF3& p = mark->glyphPos[reverse ? n - 1 - j : j];
                _VPoint q{static_cast<int>(p.x + mark->anchorX), static_cast<int>(p.y + mark->anchorY)};
                road.points.Add(q);
            }
            candidates.push_back(road);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const _NE_Map_BaseRoad_Name_t& a, const _NE_Map_BaseRoad_Name_t& b) {
                         return a.category < b.category;
                     });
    const int gleft = status.geoBound[0].x, gbottom = status.geoBound[0].y;
    const int gtop = status.geoBound[1].y, gright = status.geoBound[2].x;
    int added = 0;
    for (_NE_Map_BaseRoad_Name_t& road : candidates) {
        if (added >= kMaxRoadNames) break;
        bool inside = true;
        for (int i = 0; i < road.points.GetSize() && inside; ++i) {
            const _VPoint& p = road.points[i];
            inside = p.x >= gleft && p.x <= gright && p.y >= gbottom && p.y <= gtop;
        }
        if (!inside) continue;
        data.roadNames.Add(road);
        ++added;
    }
    return 1;
}

}  // namespace _tavmo_framework
