#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/map/basemap/common/XmlPopView.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

CLableMasker CPOIData::m_LoaderMask;
CIntervePOIManager CPOIData::m_intervePOIManager;
CVMapStringToString CPOIData::m_arrExtraLabel{10};
int CPOIData::m_isOpenStreet = 0;
int CPOIData::m_bPausePOI = 0;
int CPOIData::m_bHaveInitLoaderMask = 0;

namespace {

using namespace poilayer;

// Layout names come from tile data: style-pack keys only, never paths.
bool SafeLayoutName(const CVString& name) {
    const int n = name.GetLength();
    for (int i = 0; i < n; ++i) {
        const unsigned short c = name.GetAt(i);
        if (c == '/' || c == '\\') return false;
        if (c == '.' && i + 1 < n && name.GetAt(i + 1) == '.') return false;
    }
    return true;
}

const CVString& DefaultText() {
    static const CVString text("@Default@");
    return text;
}

}  // namespace

CPOIData::CPOIData() = default;

CPOIData::~CPOIData() { Release(); }

void CPOIData::AddMarkRefs(const sPOIMark& mark) {
    if (m_pOwnerLayer == nullptr) return;
    const CVString* keys[5] = {&mark.textKey, &mark.iconKey, &mark.tagIconKey, &mark.tagTextKey, &mark.extraIconKey};
    for (const CVString* key : keys)
        if (!key->IsEmpty()) m_pOwnerLayer->AddTextrueToGroup(*key, nullptr, nullptr, kScene0);
}

void CPOIData::ReleaseMarkRefs(sPOIMark& mark, bool empty) {
    CVString* keys[5] = {&mark.textKey, &mark.iconKey, &mark.tagIconKey, &mark.tagTextKey, &mark.extraIconKey};
    for (CVString* key : keys) {
        if (key->IsEmpty()) continue;
        if (m_pOwnerLayer != nullptr) m_pOwnerLayer->ReleaseTextrueFromGroup(*key);
        if (empty) key->Empty();
    }
}

void CPOIData::ReleasePOI(CVMapStringToPtr& map) {
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        auto* mark = static_cast<sPOIMark*>(value);
        if (mark == nullptr) continue;
        ReleaseMarkRefs(*mark, false);
        _tavmo_vi::VDelete(mark);
    }
    map.RemoveAll();
}

void CPOIData::Release() {
    m_fLevel = 0.0f;
    m_fChangeLevel = 0.0f;
    m_fRotation = 0.0f;
    m_fOverlooking = 0.0f;
    m_bNoInherit = 0;
    m_bLevelChanged = 1;
    ReleaseArcs(m_mapArcShown);
    ReleaseArcs(m_mapArcMissed);
    ReleasePOI(m_mapPoiShown);
    ReleasePOI(m_mapPoiDefeated);
    m_status.xOffset = 0.0f;
    m_status.yOffset = 0.0f;
    m_status.level = 0.0f;
    m_status.rotation = 0.0f;
    m_status.overlooking = 0.0f;
    m_status.centerX = 0.0;
    m_status.centerY = 0.0;
    for (CVPoint& p : m_status.geoBound) p = CVPoint(0, 0);
    m_status.screenRect.SetRectEmpty();
    for (sAOIMark* aoi : m_vecAoiMark) _tavmo_vi::VDelete(aoi);
    std::vector<sAOIMark*>().swap(m_vecAoiMark);
    m_setAoiKey.clear();
    ReleaseArcs(m_mapArcHidden);
    m_mapArcShownPos.RemoveAll();
    ReleaseTried();
    if (m_notes) m_notes->byLabel.clear();
}

int CPOIData::PkDefeat(CLableMasker*, const CVString& key, int) {
    if (m_nSwitchState == 0) return 0;
    void* value = nullptr;
    if (!m_mapPoiShown.Lookup(key, value) || value == nullptr) return 0;
    auto* mark = static_cast<sPOIMark*>(value);
    mark->alpha = 0.0f;
    mark->flags = (mark->flags & ~static_cast<unsigned int>(sPOIMark::FLAG_PLACED)) | sPOIMark::FLAG_DEFEATED;
    ReleaseMarkRefs(*mark, true);
    m_mapPoiShown.RemoveKey(key);
    void* old = nullptr;
    if (m_mapPoiDefeated.Lookup(key, old) && old != nullptr && old != mark) {
        // A fading mark of the same key gives way to the newly defeated one.
        auto* stale = static_cast<sPOIMark*>(old);
        ReleaseMarkRefs(*stale, false);
        _tavmo_vi::VDelete(stale);
    }
    if (!m_mapPoiDefeated.SetAt(key, mark)) {
        m_mapPoiDefeated.RemoveKey(key);
        _tavmo_vi::VDelete(mark);
    }
    return 1;
}

void CPOIData::CopyPOIData(CPOIData* previous) {
    if (previous == nullptr) return;
    POSITION pos = previous->m_mapPoiShown.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        previous->m_mapPoiShown.GetNextAssoc(pos, key, value);
        if (value == nullptr) continue;
        sPOIMark* copy = VNEW(sPOIMark);
        if (copy == nullptr) continue;
        *copy = *static_cast<sPOIMark*>(value);
        void* old = nullptr;
        if (m_mapPoiShown.Lookup(key, old) && old != nullptr) {
            auto* replaced = static_cast<sPOIMark*>(old);
            ReleaseMarkRefs(*replaced, false);
            _tavmo_vi::VDelete(replaced);
        }
        if (!m_mapPoiShown.SetAt(key, copy)) {
            m_mapPoiShown.RemoveKey(key);
            _tavmo_vi::VDelete(copy);
            continue;
        }
        AddMarkRefs(*copy);
    }
}

bool CPOIData::ScaleAt(const _VPointF2& point, const CMapStatus& status, float& k) const {
    std::shared_ptr<_tavmo_vi::RenderCamera> keep;
    const _tavmo_vi::RenderCamera* camera = CameraFor(m_pOwnerLayer, keep);
    if (camera == nullptr) return false;
    const _VPoint at{static_cast<int>(point.x), static_cast<int>(point.y)};
    k = camera->get2DScale(at, status.overlooking) * camera->getDpiScale();
    return true;
}

void CPOIData::AdjustPOICenter(_VPointF2& point, _EIconAlignType align, const ImageTextrueRes* icon, float k) {
    if (icon == nullptr) return;
    const float hw = static_cast<float>(icon->width >> 1) * k;
    const float hh = static_cast<float>(icon->height >> 1) * k;
    switch (static_cast<int>(align)) {
        case 1: point.y += hh; break;
        case 2: point.y -= hh; break;
        case 4: point.x += hw; point.y -= hh; break;
        case 5: point.x += hw; point.y += hh; break;
        case 6: point.x -= hw; point.y += hh; break;
        case 7: point.x -= hw; point.y -= hh; break;
        default: break;
    }
}

CPOIData::MaskShape CPOIData::ShapeOf(const sPOIMark& mark) {
    MaskShape shape;
    CControlUI* popup = mark.popupView ? mark.popupView->GetRoot() : nullptr;
    if (popup != nullptr && popup->getVisibility() == kPopVisible) shape.popup = popup;
    shape.textPos = static_cast<unsigned int>(mark.textPos);
    shape.iconAlign = mark.iconAlign;
    shape.iconMargin = mark.iconMargin;
    shape.textMargin = mark.textMargin;
    return shape;
}

[[gnu::always_inline]] inline void CPOIData::BoxOf(float k, const _VPointF2& anchor, const _VPointF2* points, unsigned int count,
                     unsigned short margin, MaskBox& box) {
    float minX = points[0].x, minY = points[0].y, maxX = points[0].x, maxY = points[0].y;
    for (unsigned int i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxX = std::max(maxX, points[i].x);
        maxY = std::max(maxY, points[i].y);
    }
    int left = static_cast<int>(std::ceil(minX));
    int top = static_cast<int>(std::ceil(minY));
    int right = static_cast<int>(maxX);
    int bottom = static_cast<int>(maxY);
    const int grow = std::max(0, static_cast<int>(static_cast<float>(margin) * k - 2.0f * k));
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    box.rect = CVRect(left - grow + shift, top - grow + shift, right + grow + shift, bottom + grow + shift);
    box.anchorX = static_cast<int>(anchor.x) + shift;
    box.anchorY = static_cast<int>(anchor.y) + shift;
}

[[gnu::always_inline]] inline void CPOIData::MaskRules(unsigned int priority, int mayEvict, int keptView, CMapPoiOwner*& owner,
                         unsigned int& flags) {
    flags = mayEvict ? 0u : static_cast<unsigned int>(CLableMasker::MASK_STRICT);
    if (keptView && m_bLevelChanged == 0) flags |= CLableMasker::MASK_SKIP_NO_MARGIN;
    owner = nullptr;
    if (priority >= kOwnedRank && m_bRankTest) {
        owner = this;
        flags = 0;
    }
}

[[gnu::always_inline]] inline int CPOIData::Reserve(const MaskBox& box, sPOIMark* mark, unsigned int styleId, const CVString& key, int mayEvict,
                      unsigned int priority, int keptView) {
    const CVRect& r = box.rect;
    mark->maskWidth = r.right - r.left + 1;
    mark->maskHeight = r.bottom - r.top + 1;
    mark->maskOffsetX = static_cast<short>((r.left + r.right) / 2 - box.anchorX);
    mark->maskOffsetY = static_cast<short>((r.top + r.bottom) / 2 - box.anchorY);
    CMapPoiOwner* owner = nullptr;
    unsigned int flags = 0;
    MaskRules(priority, mayEvict, keptView, owner, flags);
    return m_LoaderMask.Emplace(key, r, priority, keptView ? 0 : 1, owner, flags, styleId);
}

bool CPOIData::MaskBoxOf(const CMapStatus& status, _VPointF2& point, const MaskShape& shape,
                         const ImageTextrueRes* icon, const ImageTextrueRes* text, const ImageTextrueRes* tagIcon,
                         const ImageTextrueRes* tagText, MaskBox& box) const {
    if (icon == nullptr && text == nullptr) return false;
    float k = 0.0f;
    if (!ScaleAt(point, status, k)) return false;
    // The scale is taken at whole pixels: a box whose first point stays in
    // that pixel reuses it.
    const int scaledX = static_cast<int>(point.x);
    const int scaledY = static_cast<int>(point.y);
    AdjustPOICenter(point, shape.iconAlign, icon, k);
    const float x = point.x;
    const float y = point.y;

    _VPointF2 pts[6] = {{x, y}, {x, y}, {x, y}, {x, y}, {x, y}, {x, y}};
    if (const CControlUI* popup = shape.popup) {
        const tagRECT& pos = popup->GetPos();
        pts[0] = {x + static_cast<float>(pos.left) * k, y - static_cast<float>(pos.bottom) * k};
        pts[1] = {pts[0].x + static_cast<float>(popup->GetWidth()) * k,
                  pts[0].y - static_cast<float>(popup->GetHeight()) * k};
    }

    const float iconW = icon ? static_cast<float>(icon->width) * k : 0.0f;
    const float iconH = icon ? static_cast<float>(icon->height) * k : 0.0f;
    const float textW = text ? static_cast<float>(text->width) * k : 0.0f;
    const float textH = text ? static_cast<float>(text->height) * k : 0.0f;
    const float tagW = (tagIcon ? static_cast<float>(tagIcon->width) * k : 0.0f) +
                       (tagText ? static_cast<float>(tagText->width) * k : 0.0f);
    const float tagH = static_cast<float>(std::max(tagIcon ? tagIcon->height : 0u, tagText ? tagText->height : 0u)) * k;
    const float blockW = std::max(textW, tagW);
    const float blockH = textH + tagH;
    const unsigned int textPos = shape.textPos;
    const float gap = (textPos == 0 || textPos == 2) ? iconH * 0.5f : iconW * 0.5f;

    float left = x - iconW * 0.5f;
    float top = y - iconH * 0.5f;
    if (textPos > 100) {
        switch (textPos) {
            case 101: case 105: left = x; top = y - iconH; break;
            case 102: case 106: left = x - iconW; top = y - iconH; break;
            case 103: case 107: left = x - iconW; top = y; break;
            case 104: case 108: left = x; top = y; break;
            default: return false;
        }
    }
    pts[2] = {left, top};
    pts[3] = {left + iconW, top + iconH};

    auto boxed = [&](unsigned int count, unsigned short margin) {
        float kBox = k;
        if ((static_cast<int>(pts[0].x) != scaledX || static_cast<int>(pts[0].y) != scaledY) &&
            !ScaleAt(pts[0], status, kBox))
            return false;
        BoxOf(kBox, point, pts, count, margin, box);
        return true;
    };
    if (icon == nullptr) {
        const float l = x - blockW * 0.5f;
        const float t = y - textH * 0.5f;
        pts[2] = {l, t};
        pts[3] = {l + blockW, t + textH + tagH};
        return boxed(4, shape.textMargin);
    }
    if (text == nullptr || textPos == 4) return boxed(4, shape.iconMargin);
    float bl = 0.0f, bt = 0.0f;
    switch (textPos) {
        case 0: bl = x - blockW * 0.5f; bt = y + gap; break;
        case 1: bl = x + gap; bt = y - blockH * 0.5f; break;
        case 2: bl = x - blockW * 0.5f; bt = y - gap - blockH; break;
        case 3: bl = x - blockW - gap; bt = y - blockH * 0.5f; break;
        default: return false;  // 5, corners with a text, unknown values
    }
    pts[4] = {bl, bt};
    pts[5] = {bl + blockW, bt + blockH};
    return boxed(6, shape.textMargin);
}

int CPOIData::POIMask(CMapStatus& status, _VPointF2& point, sPOIMark* mark, ImageTextrueRes* icon,
                      ImageTextrueRes* text, ImageTextrueRes* tagIcon, ImageTextrueRes* tagText, const CVString& key,
                      int needsTest, unsigned int styleId) {
    if (mark == nullptr) return 0;
    MaskBox box;
    if (!MaskBoxOf(status, point, ShapeOf(*mark), icon, text, tagIcon, tagText, box)) return 0;
    return Reserve(box, mark, styleId, key, 1, mark->rank, needsTest ? 0 : 1);
}

int CPOIData::Admitted(const MaskBox& box, unsigned int styleId, unsigned int priority) {
    CMapPoiOwner* owner = nullptr;
    unsigned int flags = 0;
    MaskRules(priority, 1, 0, owner, flags);
    return m_LoaderMask.Admits(box.rect, priority, 1, owner, flags, styleId);
}

int CPOIData::BuildPOIMarkXmlPopup(sPOIMark* mark, const CZVDBGeoMPointLable* label) {
    if (mark == nullptr || label == nullptr || label->m_pPopViewTemplete == nullptr) return 0;
    const CZVDBPopViewTemplete& tpl = *label->m_pPopViewTemplete;
    if (tpl.m_strTempleteName.IsEmpty() || m_pOwnerLayer == nullptr) return 0;
    IVStyleInterface* style = m_pOwnerLayer->GetStyle();
    if (style == nullptr) return 0;
    if (!SafeLayoutName(tpl.m_strTempleteName)) {
        CVLog::Log(kLogError, "POI popup: layout name refused");
        mark->popupView.reset();
        return 0;
    }
    CXmlPopView* made = VNEW(CXmlPopView);
    if (made == nullptr) return 0;
    std::shared_ptr<CXmlPopView> view(made, [](CXmlPopView* v) { _tavmo_vi::VDelete(v); });
    mark->popupView = view;
    if (!view->buildPopViewByTemplete(style, tpl.m_strPopViewId, tpl.m_strTempleteName, kScene0)) return 0;
    return SetPOIMarkXmlPopup(mark, label);
}

int CPOIData::SetPOIMarkXmlPopup(sPOIMark* mark, const CZVDBGeoMPointLable* label) {
    if (mark == nullptr || !mark->popupView || label == nullptr || label->m_pPopViewTemplete == nullptr) return 0;
    CXmlPopView& view = *mark->popupView;
    const CZVDBPopViewTemplete& tpl = *label->m_pPopViewTemplete;
    const CVString& byDefault = DefaultText();
    for (int i = 0; i < tpl.m_arrViews.GetSize(); ++i) {
        const CZVDBPopView& o = tpl.m_arrViews[i];
        CControlUI* control = view.findViewByName(o.m_strName);
        if (control == nullptr) continue;
        if (o.m_strText.Compare(byDefault) != 0) control->SetText(o.m_strText);
        if (o.m_strForeImage.Compare(byDefault) != 0) control->SetForeImage(o.m_strForeImage);
        if (o.m_strClickAction.Compare(byDefault) != 0) control->SetClickAction(o.m_strClickAction);
        if (o.m_nVisibility != -1) control->setVisibility(o.m_nVisibility);
        if (o.m_nInterceptClick != -1) control->SetInterceptClick(o.m_nInterceptClick);
    }
    IVStyleInterface* style = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
    view.EstimatePos(m_pOwnerLayer, mark, style, kScene0);
    return 1;
}

void CPOIData::CalculateAOI(CZVDBGeoMPointLable* label, CMapStatus& status, EMAPSTYLE) {
    if (label == nullptr) return;
    AOI_Key_t key;
    key.uidHigh = label->m_nUidHigh;
    key.uidLow = label->m_nUidLow;
    key.x = label->m_nX;
    key.y = label->m_nY;
    if (m_setAoiKey.count(key) != 0) return;
    sAOIMark* aoi = VNEW(sAOIMark);
    if (aoi == nullptr) return;
    aoi->uidHigh = label->m_nUidHigh;
    aoi->uidLow = label->m_nUidLow;
    aoi->styleId = label->m_nStyle;
    aoi->x = static_cast<float>(label->m_nX);
    aoi->y = static_cast<float>(label->m_nY);
    aoi->baseOpacity = static_cast<float>(label->m_nAoiOpacity) / 255.0f;
    aoi->opacityFactor = label->m_fAoiParamA;
    aoi->name = label->m_strName;
    aoi->styleLevel = RoundHalfAway(status.level);
    aoi->madeForLevel = static_cast<int>(label->m_nAoiValue);
    aoi->fontSize = label->m_fAoiValue;
    aoi->sizeFactor = label->m_fAoiParamB;
    m_vecAoiMark.push_back(aoi);
    m_setAoiKey.insert(key);
}

void SetNaviRoutesImpl(const CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*>& routes,
                       const CVArray<unsigned int, unsigned int>& ids, float width) {
    // The masker owns what it is given: copies of the caller's polylines.
    NaviRouteOverlap::Routes copies;
    for (int i = 0; i < routes.GetSize(); ++i) {
        const CVArray<_VPointF3, _VPointF3&>* route = routes[i];
        NaviRouteOverlap::Route* copy = VNEW(NaviRouteOverlap::Route);
        if (copy == nullptr) {
            CVLog::Log(kLogError, "POI masker: no memory for a navigation route");
            continue;
        }
        if (route != nullptr) {
            copy->SetSize(route->GetSize());
            for (int j = 0; j < route->GetSize() && j < copy->GetSize(); ++j) (*copy)[j] = (*route)[j];
        }
        if (copies.Add(copy) < 0) _tavmo_vi::VDelete(copy);
    }
    NaviRouteOverlap::Ids routeIds;
    for (int i = 0; i < ids.GetSize(); ++i) routeIds.Add(ids[i]);
    CPOIData::m_LoaderMask.SetNaviRoutes(copies, routeIds, width);
}

void SetSceneStylelistImpl(std::vector<unsigned int>& excluded, std::vector<unsigned int>& allowed) {
    CVArray<unsigned int> hidden;
    CVArray<unsigned int> exclusive;
    for (unsigned int id : excluded) hidden.Add(id);
    for (unsigned int id : allowed) exclusive.Add(id);
    CPOIData::m_LoaderMask.SetSceneStylelistImpl(hidden, exclusive);
}

}  // namespace _tavmo_framework
