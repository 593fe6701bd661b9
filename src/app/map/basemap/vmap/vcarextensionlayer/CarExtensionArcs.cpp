// Parking arcs (composed labels and the older texture bubble) and the
// fast-arrival icon of the car extension data.
#include <cmath>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

namespace {

const CVString kNearest("最近");
const CVString kRecommended("推荐");

int NightBrand(int brand) {
    switch (brand) {
        case 558: return 561;
        case 564: return 565;
        case 567: return 568;
        case 569: return 570;
        case 573: return 574;
        case 579: return 580;
        case 581: return 582;
        default: return brand;
    }
}

int TagStyle(const PKGArcDrawInfo& arc) {
    if (!arc.hasTag) return 566;
    if (arc.tag == kNearest) return 1038;
    if (arc.tag == kRecommended) return 1039;
    return 566;
}

tagMapDisIconStyle* NamedPointStyle(IVStyleInterface* style, int id) {
    auto* s = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(id));
    return s && !s->strImage.IsEmpty() ? s : nullptr;
}

}  // namespace

CVString CCarExtensionData::SourceKey(const CMapStatus& status, const PKGArcSourceInfo& source) {
    CVString key = source.name;
    key.AppendFormat("_%d_%d_%d", status.naviStatus.styleIndex(), source.x, source.y);
    return key;
}

int CCarExtensionData::LabelStyle(int iconType, int styleIndex) {
    return m_labelStyles[iconType + 10 * styleIndex];  // an absent key is inserted with 0
}

tagMapDisFontStyle* CCarExtensionData::OpenStatusFont(int key) {
    auto it = m_openStatusFonts.find(key);
    if (it != m_openStatusFonts.end()) return &it->second;
    // An unknown status: a font of the open-status size in the all-zero
    // (transparent) colour. All zero, its kind would read as an icon style.
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 26;
    font.nStyle = 3;
    return &m_openStatusFonts.emplace(key, font).first->second;
}

bool CCarExtensionData::HasArc(const CVString& key) const {
    for (const auto& a : m_arcs)
        if (a.first == key) return true;
    return false;
}

// Layer, controller and render engine present, no animation that forbids a
// placement running, and a collision control.
bool CCarExtensionData::ArcGuards() {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer || !layer->GetRenderEngine()) return false;
    {
        CMapControlLink::Pin map = layer->PinMapControl();
        if (!map) return false;
        if (map->GetUnNaviAnimStatus() || map->GetDragMapAnimStatus()) return false;
    }
    return layer->GetCollisionControl() != nullptr;
}

void CCarExtensionData::ParsePKGArcInfo(CMapStatus& status, const CVBundle* info, PKGArcSources& sources,
                                        CGeoElement& element) {
    if (!info) return;
    PKGArcSourceInfo s;
    if (const CVArray<_VPoint>* part = element.m_geoPt.GetPart(0)) {
        if (part->GetSize() > 0) {
            s.x = (*part)[0].x / 100;
            s.y = (*part)[0].y / 100;
        }
    }
    CreateFastArrivalLabel(status, info, element);
    const int night = status.naviStatus.styleIndex() != 0 ? 1 : 0;
    s.name = info->GetStringOr(CVString("pkgarcname"));
    s.dataSource = info->GetInt(CVString("pkgdatasource"));
    s.cost = info->GetStringOr(CVString("pkgarccost"));
    s.business = info->GetStringOr(CVString("pkgbusiness"));
    s.brand = info->GetInt(CVString("pkgbrandid"));
    if (status.naviStatus.styleIndex() != 0) s.brand = NightBrand(s.brand);
    const CVString tag = info->GetStringOr(CVString("pkgarctag"));
    if (tag.GetLength() > 0) {
        s.tag = tag;
        s.hasTag = 1;
    }
    const int open = info->GetInt(CVString("pkgopenstatus"));
    s.nameFont = &m_nameFont[night];
    s.costFont = &m_costFont[night];
    s.tagFont = &m_tagFont[night];
    s.businessFont = OpenStatusFont(night ? open + 10 : open);
    s.index = element.m_attr.m_nIn;
    s.styleId = element.m_attr.m_nNormalStyle;
    s.secondClass = s.styleId == 547 ? 1 : 0;
    sources.emplace_back(SourceKey(status, s), s);
}

void CCarExtensionData::FillArc(CMapStatus& status, const PKGArcSourceInfo& s, PKGArcDrawInfo& arc) const {
    arc.styleId = s.styleId;
    arc.icon1Style = 3;
    arc.icon2Style = s.brand;
    arc.nameFont = s.nameFont;
    arc.name = s.name;
    arc.costFont = s.costFont;
    arc.cost = s.cost;
    if (s.hasTag) {
        arc.tagFont = s.tagFont;
        arc.tag = s.tag;
    }
    arc.businessFont = s.businessFont;
    arc.business = s.business;
    arc.x = s.x;
    arc.y = s.y;
    arc.level = status.level;
    arc.index = s.index;
    arc.hasTag = s.hasTag;
    arc.iconType = s.secondClass ? kPkgIconSecondClass : kPkgIconOrdinary;
    arc.icon3Style = TagStyle(arc);
}

CLabel* CCarExtensionData::CreatePKGLabel(PKGArcDrawInfo& arc) {
    CLabel* label = VNew<CLabel>(1, __FILE__, __LINE__, m_pOwnerLayer, kLabelTypeDefault,
                                 static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!label) return nullptr;
    bool ok = label->AddIconContent(arc.icon2Style, 1) && label->AddColumnSpacing(6, 1, 1) &&
              label->AddTextContent(arc.nameFont, arc.name, 1) && label->AddRowSpacing(5, 1) &&
              label->AddTextContent(arc.costFont, arc.cost, 2);
    if (ok && arc.hasTag) ok = label->AddColumnSpacing(6, 2, 1) && label->AddIconContent(arc.icon3Style, 2);
    ok = ok && label->AddRowSpacing(5, 2);
    if (ok && !arc.business.IsEmpty()) ok = label->AddTextContent(arc.businessFont, arc.business, 3);
    if (!ok) {
        VDelete(label);
        return nullptr;
    }
    return label;
}

int CCarExtensionData::RelocatePKGLabel(CLabel* label, int styleIndex, ENUM_NAVI_PKG_ICON_TYPE type,
                                        LabelDirection direction, _VPoint3 position) {
    if (!label) return 0;
    const int style = LabelStyle(type, styleIndex);
    if (style == 0 || !label->SetLabelStyle(style, direction)) return 0;
    label->SetShowPos(position);
    return 1;
}

int CCarExtensionData::CollisionTest(CMapStatus& status, CVRect& rect, LabelDirection) {
    CBaseLayer* layer = m_pOwnerLayer;
    CollisionControl* cc = layer ? layer->GetCollisionControl() : nullptr;
    if (!cc) return 0;
    if (!cc->AllInDisplayBound(rect, status)) return 0;
    if (cc->IntersectingWithCar(status, rect, layer->GetRenderEngine())) return 0;
    return cc->CheckMask(status, rect, layer->GetCollisionOwner(), 1, 1) ? 1 : 0;
}

int CCarExtensionData::PutPKGArcNew(CMapStatus& status, PKGArcSourceInfo& source) {
    if (!ArcGuards()) return 0;
    CBaseLayer* layer = m_pOwnerLayer;
    CollisionControl* cc = layer->GetCollisionControl();
    const CVString key = SourceKey(status, source);
    if (HasArc(key)) return 0;
    PKGArcDrawInfo arc;
    FillArc(status, source, arc);
    CLabel* label = CreatePKGLabel(arc);
    if (!label) return 0;
    const int styleIndex = status.naviStatus.styleIndex();
    const _VPoint3 position{arc.x * 100, arc.y * 100, 0};
    CVRect rects[4];
    LabelDirection dirs[4];
    int count = 0;
    for (int d = kLabelDirLeftTop; d <= kLabelDirRightBottom; ++d) {
        const auto dir = static_cast<LabelDirection>(d);
        if (!RelocatePKGLabel(label, styleIndex, arc.iconType, dir, position)) continue;
        CVRect r = label->GetRect(status);
        if (r.IsRectNull() || !CollisionTest(status, r, dir)) continue;
        rects[count] = r;
        dirs[count++] = dir;
    }
    const VVector<int> order = cc->ArrangeCheckMaskOrder(status, rects, count, layer->GetRenderEngine());
    for (int i : order) {
        if (i < 0 || i >= count) continue;
        if (RelocatePKGLabel(label, styleIndex, arc.iconType, dirs[i], position) &&
            cc->ForceMask(rects[i], layer->GetCollisionOwner(), 1)) {
            arc.direction = dirs[i];
            m_arcs.emplace_back(key, arc);
            m_arcLabels.emplace_back(key, label);
            return 1;
        }
    }
    VDelete(label);
    return 0;
}

int CCarExtensionData::InheritPKGArcNew(CMapStatus& status, CVString& key, PKGArcDrawInfo& arc, CLabel* shownLabel) {
    if (!shownLabel || !ArcGuards()) return 0;
    CBaseLayer* layer = m_pOwnerLayer;
    if (std::fabs(status.level - arc.level) > 0.25f) return 0;
    float sx = 0, sy = 0;
    if (!ProjectOnScreen(status, arc.x, arc.y, sx, sy)) return 0;
    CLabel* label = CreatePKGLabel(arc);
    if (!label) return 0;
    const _VPoint3 position{arc.x * 100, arc.y * 100, 0};
    if (RelocatePKGLabel(label, status.naviStatus.styleIndex(), arc.iconType, arc.direction, position)) {
        CVRect r = label->GetRect(status);
        if (!r.IsRectNull() && CollisionTest(status, r, arc.direction) &&
            layer->GetCollisionControl()->ForceMask(r, layer->GetCollisionOwner(), 1)) {
            m_arcLabels.emplace_back(key, label);
            return 1;
        }
    }
    VDelete(label);
    return 0;
}

void CCarExtensionData::InheritPass(CMapStatus& status, const PKGArcList& shown, const PKGLabelList& labels,
                                    const PKGArcSources& sources, bool secondClass) {
    for (const auto& s : shown) {
        if ((s.second.styleId == 547) != secondClass) continue;
        bool present = false;
        for (const auto& src : sources) present = present || src.first == s.first;
        if (!present || m_arcs.size() >= static_cast<size_t>(kMaxArcs) || HasArc(s.first)) continue;
        CLabel* label = nullptr;
        for (const auto& l : labels)
            if (l.first == s.first) {
                label = l.second;
                break;
            }
        CVString key = s.first;
        PKGArcDrawInfo arc = s.second;
        if (InheritPKGArcNew(status, key, arc, label)) m_arcs.emplace_back(key, arc);
    }
}

void CCarExtensionData::PlacePass(CMapStatus& status, PKGArcSources& sources, bool secondClass) {
    for (auto& src : sources) {
        if (m_arcs.size() >= static_cast<size_t>(kMaxArcs)) return;
        if ((src.second.styleId == 547) != secondClass) continue;
        PutPKGArcNew(status, src.second);
    }
}

void CCarExtensionData::SelectArcs(CMapStatus& status, const PKGArcList& shownArcs, const PKGLabelList& shownLabels,
                                   PKGArcSources& sources) {
    const PKGArcList arcs = shownArcs;
    const PKGLabelList labels = shownLabels;
    ReleaseArcs();
    InheritPass(status, arcs, labels, sources, false);
    PlacePass(status, sources, false);
    InheritPass(status, arcs, labels, sources, true);
    PlacePass(status, sources, true);
}

// The older bubble: its textures, their entries and the keys they went under.
struct CCarExtensionData::BubbleTextures {
    CVString keys[6];  // bubble, brand, 578, name, cost, tag
    ImageTextrueRes* res[6] = {};
    int bubbleStyle = 576;
    int brandStyle = 0;
};

bool CCarExtensionData::AddBubbleTextures(CMapStatus& status, const PKGArcDrawInfo& arc, BubbleTextures& out) {
    CBaseLayer* layer = m_pOwnerLayer;
    IVStyleInterface* style = layer->GetStyle();
    if (!style) return false;
    const int styleIndex = status.naviStatus.styleIndex();
    out.bubbleStyle = styleIndex == 0 ? 576 : 577;
    int added = 0;
    auto fail = [&] {
        for (int i = 0; i < added; ++i) GiveBack(out.keys[i]);
        for (auto& k : out.keys) k = CVString();
        return false;
    };
    auto addIcon = [&](int id) {
        tagMapDisIconStyle* s = NamedPointStyle(style, id);
        if (!s) return false;
        ImageTextrueRes* r = layer->AddTextrueToGroup(s->strImage, s, nullptr, static_cast<EMAPSCENE>(0));
        if (!r) return false;
        out.keys[added] = s->strImage;
        out.res[added++] = r;
        return true;
    };
    auto addText = [&](const CVString& text, tagMapDisFontStyle* font) {
        if (!font) return false;
        CVString key = text;
        key.AppendFormat("_%d_%d", styleIndex, static_cast<int>(font->nSize));
        ImageTextrueRes* r = layer->AddTextrueToGroup(key, font, &text, static_cast<EMAPSCENE>(0));
        if (!r) return false;
        out.keys[added] = key;
        out.res[added++] = r;
        return true;
    };
    if (!addIcon(out.bubbleStyle)) return fail();
    out.brandStyle = NamedPointStyle(style, arc.icon2Style) ? arc.icon2Style : 575;
    if (!addIcon(out.brandStyle) || !addIcon(578)) return fail();
    if (!addText(arc.name, arc.nameFont) || !addText(arc.cost, arc.costFont)) return fail();
    if (arc.hasTag && !addText(arc.tag, arc.tagFont)) return fail();
    return true;
}

// The four candidate rectangles of the older bubble around (sx, sy), sized
// from its textures.
void CCarExtensionData::BubbleRects(const CMapStatus& status, const PKGArcDrawInfo& arc, const BubbleTextures& t,
                                    float sx, float sy, CVRect* out) const {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pOwnerLayer->GetRenderEngine();
    const float f = engine && engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
    float h = (static_cast<float>(t.res[3]->height) + static_cast<float>(t.res[4]->height) + 50.0f) * f;
    float second = static_cast<float>(t.res[4]->width);
    if (arc.hasTag) second += static_cast<float>(t.res[5]->width) + 6.0f + 6.0f;
    const float first = static_cast<float>(t.res[1]->width) + 6.0f + static_cast<float>(t.res[3]->width);
    float w = ((first > second ? first : second) + 24.0f + 13.0f) * f;
    if (status.dpiScale < 1.48f) {
        w *= 0.9f;
        h *= 0.9f;
    }
    const float offset = (arc.styleId == 547 ? 10.0f : 45.0f) * f;
    auto r = [](float l, float tp, float rr, float b) {
        return CVRect(static_cast<int>(l), static_cast<int>(tp), static_cast<int>(rr), static_cast<int>(b));
    };
    out[0] = r(sx, sy - h - offset, sx + w, sy - offset);
    out[1] = r(sx - w, sy - h - offset, sx, sy - offset);
    out[2] = r(sx - w, sy - offset, sx, sy + h - offset);
    out[3] = r(sx, sy - offset, sx + w, sy + h - offset);
}

// Places the bubble of arc at one of the directions given (in the control's
// order, n = 0 before n = 1); the arc takes the textures on success.
static int PlaceBubble(CMapStatus& status, CBaseLayer* layer, const CVRect* rects, const int* dirs, int count,
                       int& chosen) {
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    CVRect kept[4];
    int keptDirs[4];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!cc->AllInDisplayBound(rects[i], status) || cc->IntersectingWithCar(status, rects[i], engine)) continue;
        kept[n] = rects[i];
        keptDirs[n++] = dirs[i];
    }
    const VVector<int> order = cc->ArrangeCheckMaskOrder(status, kept, n, engine);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i : order) {
            if (i < 0 || i >= n) continue;
            if (cc->Mask(status, kept[i], layer->GetCollisionOwner(), 1, pass)) {
                chosen = keptDirs[i];
                return 1;
            }
        }
    }
    return 0;
}

int CCarExtensionData::PutPKGArc(CMapStatus& status, PKGArcSourceInfo& source) {
    if (!ArcGuards()) return 0;
    const CVString key = SourceKey(status, source);
    if (HasArc(key)) return 0;
    PKGArcDrawInfo arc;
    FillArc(status, source, arc);
    float sx = 0, sy = 0;
    if (!ProjectOnScreen(status, arc.x, arc.y, sx, sy)) return 0;
    BubbleTextures t;
    if (!AddBubbleTextures(status, arc, t)) return 0;
    CVRect rects[4];
    BubbleRects(status, arc, t, sx, sy, rects);
    const int dirs[4] = {0, 1, 2, 3};
    int chosen = 0;
    if (!PlaceBubble(status, m_pOwnerLayer, rects, dirs, 4, chosen)) {
        for (const CVString& k : t.keys) GiveBack(k);
        return 0;
    }
    arc.icon1Key = t.keys[0];
    arc.icon1Style = t.bubbleStyle;
    arc.icon2Key = t.keys[1];
    arc.icon2Style = t.brandStyle;
    arc.icon3Key = t.keys[2];
    arc.icon3Style = 578;
    arc.nameKey = t.keys[3];
    arc.costKey = t.keys[4];
    arc.tagKey = t.keys[5];
    arc.direction = static_cast<LabelDirection>(chosen);
    m_arcs.emplace_back(key, arc);
    return 1;
}

int CCarExtensionData::InheritPKGArc(CMapStatus& status, PKGArcDrawInfo& shown) {
    if (!ArcGuards()) return 0;
    if (std::fabs(status.level - shown.level) > 0.25f) return 0;
    float sx = 0, sy = 0;
    if (!ProjectOnScreen(status, shown.x, shown.y, sx, sy)) return 0;
    PKGArcDrawInfo arc = shown;
    BubbleTextures t;
    if (!AddBubbleTextures(status, arc, t)) return 0;
    CVRect rects[4];
    BubbleRects(status, arc, t, sx, sy, rects);
    const int d = arc.direction >= 0 && arc.direction <= 3 ? static_cast<int>(arc.direction) : 0;
    int chosen = d;
    if (!PlaceBubble(status, m_pOwnerLayer, &rects[d], &d, 1, chosen)) {
        for (const CVString& k : t.keys) GiveBack(k);
        return 0;
    }
    arc.icon1Key = t.keys[0];
    arc.icon1Style = t.bubbleStyle;
    arc.icon2Key = t.keys[1];
    arc.icon2Style = t.brandStyle;
    arc.icon3Key = t.keys[2];
    arc.nameKey = t.keys[3];
    arc.costKey = t.keys[4];
    arc.tagKey = t.keys[5];
    PKGArcSourceInfo place;
    place.name = arc.name;
    place.x = arc.x;
    place.y = arc.y;
    m_arcs.emplace_back(SourceKey(status, place), arc);
    return 1;
}

void CCarExtensionData::CreateFastArrivalLabel(CMapStatus& status, const CVBundle* info, CGeoElement& element) {
    const int mode = status.naviStatus.naviState();
    if (mode != 0 && mode != 2 && mode != 5) return;
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer || !info) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    CollisionControl* cc = layer->GetCollisionControl();
    if (!engine || !cc) return;
    const CVString* tag = info->GetString(CVString("pkgarctag"));
    if (!tag || tag->IsEmpty()) return;
    const CVArray<_VPoint>* part = element.m_geoPt.GetPart(0);
    if (!part || part->GetSize() == 0) return;
    const int x = (*part)[0].x / 100, y = (*part)[0].y / 100;
    float sx = 0, sy = 0;
    if (!ProjectOnScreen(status, x, y, sx, sy)) return;
    sx = static_cast<float>(static_cast<int>(sx));
    sy = static_cast<float>(static_cast<int>(sy));
    const float f = engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
    auto r = [](float l, float t, float rr, float b) {
        return CVRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(rr), static_cast<int>(b));
    };
    const CVRect rects[2] = {r(sx + 25, sy - 23 * f - 40 * f, sx + 25 + 80 * f, sy - 23 * f),
                             r(sx - 25 - 80 * f, sy - 23 * f - 40 * f, sx - 25, sy - 23 * f)};
    const VVector<int> order = cc->ArrangeCheckMaskOrder(status, rects, 2, engine);
    const int side = order.empty() || order[0] != 1 ? 0 : 1;
    const int kind = *tag == kNearest ? 1 : *tag == kRecommended ? 2 : 0;
    static const int kStyles[3][2] = {{534, 533}, {1057, 1056}, {1059, 1058}};
    const int styleId = kStyles[kind][side];
    IVStyleInterface* style = layer->GetStyle();
    if (!style) return;
    tagMapDisIconStyle* s = NamedPointStyle(style, styleId);
    if (!s || !layer->AddTextrueToGroup(s->strImage, s, nullptr, static_cast<EMAPSCENE>(0))) return;
    GiveBack(m_fastArrival.textureKey);  // an overwritten record gives back its key
    m_fastArrival.textureKey = s->strImage;
    m_fastArrival.styleId = styleId;
    m_fastArrival.x = x;
    m_fastArrival.y = y;
    m_fastArrival.elementIndex = element.m_attr.m_nIn;
    m_fastArrival.side = side;
}

}  // namespace _tavmo_framework
