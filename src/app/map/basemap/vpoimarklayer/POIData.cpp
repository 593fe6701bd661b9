#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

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
std::atomic<int> CPOIData::m_bPausePOI{0};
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

// The scale k at a screen point: 1 on a flat view, times the density.
inline float ScaleOf(const _tavmo_vi::RenderCamera& camera, const _VPointF2& point, float angle, bool flat) {
    const float s =
        flat ? 1.0f : camera.get2DScale(_VPoint{static_cast<int>(point.x), static_cast<int>(point.y)}, angle);
    return s * camera.getDpiScale();
}

// The growth of a box by margin at the scale k.
inline int GrowOf(unsigned short margin, float k) {
    return std::max(0, static_cast<int>(static_cast<float>(margin) * k - 2.0f * k));
}

// The move of a point to the centre of icon aligned by align at the scale k.
void AlignShift(_EIconAlignType align, const ImageTextrueRes* icon, float k, float shift[2]) {
    shift[0] = shift[1] = 0.0f;
    if (icon == nullptr) return;
    const float hw = static_cast<float>(icon->width >> 1) * k;
    const float hh = static_cast<float>(icon->height >> 1) * k;
    switch (static_cast<int>(align)) {
        case 1: shift[1] = hh; break;
        case 2: shift[1] = -hh; break;
        case 4: shift[0] = hw; shift[1] = -hh; break;
        case 5: shift[0] = hw; shift[1] = hh; break;
        case 6: shift[0] = -hw; shift[1] = hh; break;
        case 7: shift[0] = -hw; shift[1] = -hh; break;
        default: break;
    }
}

// lanes = {a, b, c, d}.
inline void StoreLanes(float lanes[4], float a, float b, float c, float d) {
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = c;
    lanes[3] = d;
}

}  // namespace

CPOIData::CPOIData() = default;

CPOIData::~CPOIData() { Release(); }

void CPOIData::AddMarkRefs(const sPOIMark& mark) {
    if (m_pOwnerLayer == nullptr) return;
    const sMarkText* keys[5] = {&mark.textKey, &mark.iconKey, &mark.tagIconKey, &mark.tagTextKey, &mark.extraIconKey};
    for (const sMarkText* key : keys)
        if (!key->IsEmpty()) m_pOwnerLayer->AddTextrueToGroup(*key, nullptr, nullptr, kScene0);
}

namespace {

// The non-empty keys of mark and their entries, in the order text, icon, tag
// icon, tag text, extra icon; how many.
inline int HeldKeys(const sPOIMark& mark, const CVString** given, const ImageEntryRef** refs) {
    int count = 0;
    auto take = [&](const sMarkText& key) {
        if (key.IsEmpty()) return;
        given[count] = &key.Get();
        refs[count++] = &key.Entry();
    };
    take(mark.textKey);
    take(mark.iconKey);
    take(mark.tagIconKey);
    take(mark.tagTextKey);
    take(mark.extraIconKey);
    return count;
}

}  // namespace

void CPOIData::ReleaseMarkRefs(sPOIMark& mark, bool empty) {
    // Given back under one hold of the group lock, in this order.
    const CVString* given[5];
    const ImageEntryRef* refs[5];
    const int count = HeldKeys(mark, given, refs);
    if (m_pOwnerLayer != nullptr) m_pOwnerLayer->ReleaseTextruesFromGroup(given, refs, count);
    if (!empty) return;
    sMarkText* keys[5] = {&mark.textKey, &mark.iconKey, &mark.tagIconKey, &mark.tagTextKey, &mark.extraIconKey};
    for (sMarkText* key : keys) key->Empty();
}

void CPOIData::ReleasePOI(CVMapStringToPtr& map) {
    EachValue<sPOIMark>(map, [this](const CVString&, sPOIMark& mark) {
        ReleaseMarkRefs(mark, false);
        _tavmo_vi::VDelete(&mark);
    });
    // The next layout refills it with much the same keys.
    map.Clear();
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
    m_mapArcShownPos.Clear();
    if (m_notes) {
        m_notes->byLabel.clear();
    }
    if (m_arcKeys) {
        m_arcKeys->byLabel.clear();
        m_arcKeys->met = 0;
    }
}

int CPOIData::PkDefeat(CLableMasker*, const CVString& key, int) {
    if (m_nSwitchState == 0) return 0;
    const size_t hash = CVMapStringToPtr::Hash(key);
    void* value = nullptr;
    if (!m_mapPoiShown.Lookup(key, hash, value) || value == nullptr) return 0;
    auto* mark = static_cast<sPOIMark*>(value);
    mark->alpha = 0.0f;
    mark->flags = (mark->flags & ~static_cast<unsigned int>(sPOIMark::FLAG_PLACED)) | sPOIMark::FLAG_DEFEATED;
    mark->keyHash = hash;
    ReleaseMarkRefs(*mark, true);
    m_mapPoiShown.RemoveKey(key);
    void* old = nullptr;
    if (m_mapPoiDefeated.Lookup(key, hash, old) && old != nullptr && old != mark) {
        // A fading mark of the same key gives way to the newly defeated one.
        auto* stale = static_cast<sPOIMark*>(old);
        ReleaseMarkRefs(*stale, false);
        _tavmo_vi::VDelete(stale);
    }
    if (!m_mapPoiDefeated.SetAt(key, hash, mark)) {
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
        copy->keyHash = CVMapStringToPtr::Hash(key);
        void* old = nullptr;
        if (m_mapPoiShown.Lookup(key, copy->keyHash, old) && old != nullptr) {
            auto* replaced = static_cast<sPOIMark*>(old);
            ReleaseMarkRefs(*replaced, false);
            _tavmo_vi::VDelete(replaced);
        }
        if (!m_mapPoiShown.SetAt(key, copy->keyHash, copy)) {
            m_mapPoiShown.RemoveKey(key);
            _tavmo_vi::VDelete(copy);
            continue;
        }
        AddMarkRefs(*copy);
    }
}

void CPOIData::AdjustPOICenter(_VPointF2& point, _EIconAlignType align, const ImageTextrueRes* icon, float k) {
    float shift[2];
    AlignShift(align, icon, k, shift);
    point.x += shift[0];
    point.y += shift[1];
}

CPOIData::MaskShape CPOIData::ShapeOf(const sPOIMark& mark) {
    MaskShape shape;
    shape.textPos = static_cast<unsigned int>(mark.textPos);
    shape.iconAlign = mark.iconAlign;
    shape.iconMargin = mark.iconMargin;
    shape.textMargin = mark.textMargin;
    CControlUI* popup = mark.popupView ? mark.popupView->GetRoot() : nullptr;
    if (popup != nullptr && popup->getVisibility() == kPopVisible) shape.popup = popup;
    return shape;
}

void CPOIData::BoxOf(const MaskOffsets& o, const PopupCorners* popup, const _VPointF2& at, int grow, MaskBox& box) {
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    int edge[4];
    float lo[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float hi[2] = {-lo[0], -lo[1]};
    for (int i = 0; i < 4; ++i) {
        const float c = i % 2 == 0 ? at.x : at.y;
        const float first = popup ? (c + popup->lanes[0][i]) + popup->lanes[1][i] : c;
        const float near = (c + o.near[0][i]) + o.near[1][i];
        const float far = (near + o.far[0][i]) + o.far[1][i];
        lo[i % 2] = std::min({lo[i % 2], first, near, far});
        hi[i % 2] = std::max({hi[i % 2], first, near, far});
    }
    edge[0] = static_cast<int>(std::ceil(lo[0])) - grow + shift;
    edge[1] = static_cast<int>(std::ceil(lo[1])) - grow + shift;
    edge[2] = static_cast<int>(hi[0]) + grow + shift;
    edge[3] = static_cast<int>(hi[1]) + grow + shift;
    box.rect = CVRect(edge[0], edge[1], edge[2], edge[3]);
    box.anchorX = static_cast<int>(at.x) + shift;
    box.anchorY = static_cast<int>(at.y) + shift;
}

void CPOIData::MaskRules(unsigned int priority, int mayEvict, int keptView, CMapPoiOwner*& owner, unsigned int& flags) {
    const bool owned = priority >= kOwnedRank && m_bRankTest;
    owner = owned ? this : nullptr;
    flags = RuleFlags(owned, mayEvict != 0, keptView != 0, m_bLevelChanged == 0);
}

int CPOIData::Reserve(const MaskBox& box, sPOIMark* mark, unsigned int styleId, const CVString& key, int mayEvict,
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

void CPOIData::OffsetsOf(float k, const MaskShape& shape, const ImageTextrueRes* icon, const ImageTextrueRes* text,
                         const ImageTextrueRes* tagIcon, const ImageTextrueRes* tagText, MaskOffsets& o,
                         PopupCorners* popup) {
    o.refused = true;
    o.margin = 0;
    o.grow = 0;
    AlignShift(shape.iconAlign, icon, k, o.shift);
    if (icon == nullptr && text == nullptr) return;
    if (shape.popup != nullptr && popup != nullptr) {
        // Its bottom-left corner is offset from the point; y grows downwards.
        const tagRECT& pos = shape.popup->GetPos();
        const float x = static_cast<float>(pos.left) * k;
        const float y = -(static_cast<float>(pos.bottom) * k);
        const float w = static_cast<float>(shape.popup->GetWidth()) * k;
        const float h = -(static_cast<float>(shape.popup->GetHeight()) * k);
        StoreLanes(popup->lanes[0], x, y, x, y);
        StoreLanes(popup->lanes[1], 0.0f, 0.0f, w, h);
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

    // The first box: the icon, or the text block without an icon.
    float left = -(iconW * 0.5f);
    float top = -(iconH * 0.5f);
    if (textPos > 100) {
        switch (textPos) {
            case 101: case 105: left = 0.0f; top = -iconH; break;
            case 102: case 106: left = -iconW; top = -iconH; break;
            case 103: case 107: left = -iconW; top = 0.0f; break;
            case 104: case 108: left = 0.0f; top = 0.0f; break;
            default: return;
        }
    }
    float width = iconW, height = iconH, below = 0.0f;  // below: a tag row under the text
    o.margin = shape.iconMargin;
    if (icon == nullptr) {
        left = -(blockW * 0.5f);
        top = -(textH * 0.5f);
        width = blockW;
        height = textH;
        below = tagH;
        o.margin = shape.textMargin;
    }
    // The text block beside the icon: (P + a) + b, else the first box again.
    float ax = left, ay = top, bx = 0.0f, by = 0.0f, bw = width, bh = height, tail = below;
    if (icon != nullptr && text != nullptr && textPos != 4) {
        switch (textPos) {
            case 0: ax = -(blockW * 0.5f); ay = gap; break;
            case 1: ax = gap; ay = -(blockH * 0.5f); break;
            case 2: ax = -(blockW * 0.5f); ay = -gap; by = -blockH; break;
            case 3: ax = -blockW; bx = -gap; ay = -(blockH * 0.5f); break;
            default: return;  // 5, corners with a text, unknown values
        }
        bw = blockW;
        bh = blockH;
        o.margin = shape.textMargin;
    }
    StoreLanes(o.near[0], left, top, ax, ay);
    StoreLanes(o.near[1], 0.0f, 0.0f, bx, by);
    StoreLanes(o.far[0], width, height, bw, bh);
    StoreLanes(o.far[1], 0.0f, below, 0.0f, tail);
    o.grow = GrowOf(o.margin, k);
    o.refused = false;
}

bool CPOIData::PlaceBox(const MaskOffsets& o, const PopupCorners* popup, const _tavmo_vi::RenderCamera& camera,
                        bool flat, float angle, _VPointF2& point, MaskBox& box) {
    const _VPointF2 at{point.x + o.shift[0], point.y + o.shift[1]};
    int grow = o.grow;
    if (!flat && !o.refused) {
        // The scale is taken at whole pixels: a box whose first corner leaves
        // the point's pixel grows at the scale of its own.
        const _VPointF2 first = popup ? _VPointF2{at.x + popup->lanes[0][0], at.y + popup->lanes[0][1]} : at;
        if (static_cast<int>(first.x) != static_cast<int>(point.x) ||
            static_cast<int>(first.y) != static_cast<int>(point.y))
            grow = GrowOf(o.margin, ScaleOf(camera, first, angle, false));
    }
    point = at;
    if (o.refused) return false;
    BoxOf(o, popup, at, grow, box);
    return true;
}

bool CPOIData::MaskBoxOf(const CMapStatus& status, _VPointF2& point, const MaskShape& shape,
                         const ImageTextrueRes* icon, const ImageTextrueRes* text, const ImageTextrueRes* tagIcon,
                         const ImageTextrueRes* tagText, MaskBox& box) const {
    if (icon == nullptr && text == nullptr) return false;
    std::shared_ptr<_tavmo_vi::RenderCamera> hold;
    const _tavmo_vi::RenderCamera* camera = CameraFor(m_pOwnerLayer, hold);
    if (camera == nullptr) return false;
    const float angle = status.overlooking;
    const bool flat = _tavmo_vi::RenderCamera::isFlatAngle(angle);
    MaskOffsets offsets;
    PopupCorners popup;
    OffsetsOf(ScaleOf(*camera, point, angle, flat), shape, icon, text, tagIcon, tagText, offsets, &popup);
    return PlaceBox(offsets, shape.popup != nullptr ? &popup : nullptr, *camera, flat, angle, point, box);
}

int CPOIData::POIMask(CMapStatus& status, _VPointF2& point, sPOIMark* mark, ImageTextrueRes* icon,
                      ImageTextrueRes* text, ImageTextrueRes* tagIcon, ImageTextrueRes* tagText, const CVString& key,
                      int needsTest, unsigned int styleId) {
    if (mark == nullptr) return 0;
    MaskBox box;
    if (!MaskBoxOf(status, point, ShapeOf(*mark), icon, text, tagIcon, tagText, box)) return 0;
    return Reserve(box, mark, styleId, key, 1, mark->rank, needsTest ? 0 : 1);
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

std::vector<sPlacedLabel> CPOIData::PlacedLabels(const CMapStatus& status,
                                                const std::shared_ptr<_tavmo_vi::RenderCamera>& camera) const {
    std::vector<sPlacedLabel> out;
    if (!camera) return out;
    auto project = [&](double x, double y, float& sx, float& sy) {
        return ProjectToScreen(*camera, static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY),
                                    0.0f, sx, sy);
    };
    auto byKey = [&](size_t from) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                  [](const sPlacedLabel& a, const sPlacedLabel& b) { return a.key.Compare(b.key) < 0; });
    };
    EachValue<const sPOIMark>(m_mapPoiShown, [&](const CVString& key, const sPOIMark& mark) {
        float sx = 0.0f, sy = 0.0f;
        if (!project(mark.position.x, mark.position.y, sx, sy)) return;
        sPlacedLabel l;
        l.key = key;
        const float cx = sx + mark.maskOffsetX, cy = sy + mark.maskOffsetY;
        l.left = cx - mark.maskWidth * 0.5f;
        l.right = cx + mark.maskWidth * 0.5f;
        l.top = cy - mark.maskHeight * 0.5f;
        l.bottom = cy + mark.maskHeight * 0.5f;
        out.push_back(l);
    });
    byKey(0);
    const size_t roads = out.size();
    EachValue<sArcMark>(m_mapArcShown, [&](const CVString& key, sArcMark& mark) {
        CVArray<CVRect> rects;
        CMapStatus at = status;
        if (!CalculateArcBound(&mark, at, camera, rects) || rects.GetSize() == 0) return;
        sPlacedLabel l;
        l.kind = sPlacedLabel::ROAD;
        l.key = key;
        l.left = l.top = std::numeric_limits<float>::max();
        l.right = l.bottom = -std::numeric_limits<float>::max();
        for (int i = 0; i < rects.GetSize(); ++i) {
            l.left = std::min(l.left, static_cast<float>(rects[i].left));
            l.top = std::min(l.top, static_cast<float>(rects[i].top));
            l.right = std::max(l.right, static_cast<float>(rects[i].right));
            l.bottom = std::max(l.bottom, static_cast<float>(rects[i].bottom));
        }
        out.push_back(l);
    });
    byKey(roads);
    const size_t areas = out.size();
    for (const sAOIMark* mark : m_vecAoiMark) {
        float sx = 0.0f, sy = 0.0f;
        if (!mark || !project(mark->x, mark->y, sx, sy)) continue;
        sPlacedLabel l;
        l.kind = sPlacedLabel::AREA;
        char id[48];
        std::snprintf(id, sizeof id, "%u_%u_", mark->uidHigh, mark->uidLow);
        l.key = CVString(id);
        l.key += mark->name;
        l.left = l.right = sx;
        l.top = l.bottom = sy;
        out.push_back(l);
    }
    byKey(areas);
    return out;
}

}  // namespace _tavmo_framework
