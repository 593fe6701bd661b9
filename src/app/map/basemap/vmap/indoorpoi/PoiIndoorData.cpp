#include "app/map/basemap/vmap/indoorpoi/PoiIndoorData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/map/basemap/common/IntervePOIManager.h"
#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kDefaultScene = 7;
constexpr float kPi = 3.1415927f;

int RoundHalfAway(double v) { return v < 0.0 ? static_cast<int>(v - 0.5) : static_cast<int>(v + 0.5); }

bool Near(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 1e-6; }

// The text rectangle's top left for a side (screen y grows downward).
_VPointF2 TextCorner(int side, const _VPointF2& a, float tw, float th, float gap) {
    switch (side) {
        case INDOOR_POS_BELOW: return {a.x - tw / 2.0f, a.y + gap};
        case INDOOR_POS_RIGHT: return {a.x + gap, a.y - th / 2.0f};
        case INDOOR_POS_ABOVE: return {a.x - tw / 2.0f, a.y - th - gap};
        default: return {a.x - tw - gap, a.y - th / 2.0f};
    }
}

}  // namespace

CPOIIndoorData::CPOIIndoorData() = default;

CPOIIndoorData::~CPOIIndoorData() { Release(); }

_tavmo_vi::RenderCamera* CPOIIndoorData::Camera() const {
    if (!m_pOwnerLayer) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pOwnerLayer->GetRenderEngine();
    // The controller keeps the engine and its camera for the view's life.
    return engine ? engine->m_camera.get() : nullptr;
}

int CPOIIndoorData::Scene() const {
    return m_pOwnerLayer ? static_cast<int>(m_pOwnerLayer->GetSceneMode()) : kDefaultScene;
}

CVString CPOIIndoorData::KeyOf(int x, int y, unsigned int first, unsigned int second, int style,
                               const CVString& text) {
    // Integers written as "%.6f" end in ".000000": written without printf.
    char head[96];
    char* at = head;
    auto put = [&at](long long v) {
        char digits[24];
        int n = 0;
        const bool negative = v < 0;
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *at++ = '-';
        while (n > 0) *at++ = digits[--n];
    };
    auto text6 = [&at](const char* t) {
        while (*t) *at++ = *t++;
    };
    put(x);
    text6(".000000_");
    put(y);
    text6(".000000_");
    put(static_cast<int>(second));
    *at++ = '_';
    put(static_cast<int>(first));
    put(style);
    *at++ = '_';
    *at = '\0';
    CVString key(head);
    key += text;
    return key;
}

int CPOIIndoorData::FloorOf(CZVDBEntiy& entity) {
    const CVString& name = entity.GetID().m_strFloor;
    for (int i = 0; i < entity.GetIndoorBuildingCount(); ++i) {
        CZVDBIndoorBuilding* b = entity.GetIndoorBuilding(i);
        if (!b) continue;
        const int n = b->GetFloorNumber(name);
        if (n != INT_MAX) return n;
    }
    if (name.IsEmpty()) return 0;
    int i = 0, sign = 1;
    if (name[0] == 'F' || name[0] == 'f') i = 1;
    else if (name[0] == 'B' || name[0] == 'b') i = 1, sign = -1;
    long v = 0;
    bool digits = false;
    for (; i < name.GetLength() && name[i] >= '0' && name[i] <= '9' && v < 10000; ++i) {
        v = v * 10 + (name[i] - '0');
        digits = true;
    }
    return digits && i == name.GetLength() ? sign * static_cast<int>(v) : 0;
}

void CPOIIndoorData::FreeMark(sIndoorPoiMark* mark) {
    if (!mark) return;
    if (m_pOwnerLayer) {
        if (!mark->textKey.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
        if (!mark->iconKey.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->iconKey);
    }
    _tavmo_vi::VDelete(mark);
}

void CPOIIndoorData::Release() {
    m_fLevel = 0.0f;
    m_bLevelChanged = 1;
    POSITION pos = m_marks.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        m_marks.GetNextAssoc(pos, key, value);
        FreeMark(static_cast<sIndoorPoiMark*>(value));
    }
    m_marks.RemoveAll();
}

int CPOIIndoorData::PkDefeat(CLableMasker*, const CVString& key, int) {
    if (m_nSwitchState == SWITCH_SHOWN) return 0;
    void* value = nullptr;
    if (!m_marks.Lookup(key, value) || !value) return 0;
    FreeMark(static_cast<sIndoorPoiMark*>(value));
    m_marks.RemoveKey(key);
    return 1;
}

void CPOIIndoorData::SetData(CPOIIndoorData* previous, CZVDBEntiySet* set, const CMapStatus& status, int style,
                             EZVDELabelType type, CLableMasker* masker, const CVString& focusBid) {
    if (!set || !masker || !m_pOwnerLayer || !Camera()) return;
    if (type != ZVDE_LABEL_ALL) return;
    // The far band of a tilted view takes no labels: a copy of the status with its top moved down.
    CMapStatus view = status;
    const double height = static_cast<double>(status.screenRect.bottom - status.screenRect.top);
    view.screenRect.top = static_cast<int>(
        (1.0 - std::cos(static_cast<double>(kPi) * static_cast<double>(status.overlooking) / 180.0)) * height * 0.5);
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    if (previous) {
        for (int i = 0; i < entities.GetSize(); ++i)
            if (entities[i]) CalculatePOI(previous, entities[i], view, style, masker, 0, focusBid);
    }
    for (int i = 0; i < entities.GetSize(); ++i)
        if (entities[i]) CalculatePOI(nullptr, entities[i], view, style, masker, 1, focusBid);
}

void CPOIIndoorData::CalculatePOI(CPOIIndoorData* previous, CZVDBEntiy* entity, const CMapStatus& status, int style,
                                  CLableMasker* masker, int computeNew, const CVString& focusBid) {
    _tavmo_vi::RenderCamera* camera = Camera();
    IVStyleInterface* styles = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    if (!entity || !camera || !masker) return;
    const int L = RoundLevel(status.level);
    CZVDBGeoLayer* layer = nullptr;
    if (!entity->GetLabel(ZVDB_LAYER_POINT_LABEL, layer) || !layer) return;
    const CZVDBID& id = entity->GetID();
    const int floor = FloorOf(*entity);
    const float z = (!id.m_strBuildingID.IsEmpty() && id.m_strBuildingID == focusBid && floor > 1)
                        ? static_cast<float>(floor - 1) * kFloorHeight
                        : 0.0f;
    const int M = static_cast<int>(masker->m_nOffset);
    CVRect view = status.screenRect;
    view.right += M;
    view.bottom += M;
    const int scene = Scene();
    // The font key's style part, made once per font style of the entity.
    const tagMapDisFontStyle* fontOfPrefix = nullptr;
    CVString fontPrefix;
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        if (!sets[s]) continue;
        for (const auto& object : sets[s]->GetData()) {
            auto* label = dynamic_cast<CZVDBGeoMPointLable*>(object.get());
            if (!label) continue;
            float sx = 0.0f, sy = 0.0f;
            if (!camera->world2Screen(static_cast<float>(label->m_nX - status.centerX),
                                      static_cast<float>(label->m_nY - status.centerY), z, sx, sy))
                continue;
            const _VPointF2 anchor{sx, sy};
            const _VPoint P{RoundHalfAway(sx), RoundHalfAway(sy)};
            const float k = camera->get2DScale(P, status.overlooking);
            if (RoundHalfAway((static_cast<double>(k) - 0.5) * 10.0) <= 0) continue;
            if (!view.PtInRect(P.x + M / 2, P.y + M / 2)) continue;

            unsigned int first = 0, second = 0;
            label->GetUID(first, second);
            // What the intervened-POI manager may rewrite.
            sPOIMark probe;
            probe.styleId = label->m_nStyle;
            probe.level = static_cast<unsigned char>(L);
            probe.position = _VPoint3{label->m_nX, label->m_nY, 0};
            probe.uid0 = first;
            probe.uid1 = second;
            probe.rank = label->m_nRank;
            probe.text = label->m_strName;
            int suppress = 0;
            CPOIData::m_intervePOIManager.GetIntervePOIData(&probe, suppress);
            if (suppress) continue;

            auto* mark = _tavmo_vi::VNew<sIndoorPoiMark>(1, __FILE__, __LINE__);
            if (!mark) continue;
            mark->styleId = probe.styleId;
            mark->x = probe.position.x;
            mark->y = probe.position.y;
            mark->uid0 = probe.uid0;
            mark->uid1 = probe.uid1;
            mark->rank = static_cast<int>(probe.rank & 0xFFFFu);
            mark->text = probe.text.Get();
            mark->floor = static_cast<short>(floor);
            mark->buildingId = id.m_strBuildingID;
            mark->level = static_cast<unsigned char>(L);
            const CVString key = KeyOf(label->m_nX, label->m_nY, first, second, style, label->m_strName);
            void* held = nullptr;
            if (m_marks.Lookup(key, held)) {
                _tavmo_vi::VDelete(mark);
                continue;
            }
            sIndoorPoiMark* old = nullptr;
            void* oldValue = nullptr;
            if (previous && previous->m_marks.Lookup(key, oldValue)) old = static_cast<sIndoorPoiMark*>(oldValue);
            if (old) {
                bool same = Near(m_fRotation, previous->m_fRotation) && Near(m_fOverlooking, previous->m_fOverlooking);
                if (same && !Near(m_fOverlooking, 0.0f)) {
                    float oy = 0.0f, ox = 0.0f, cy = 0.0f, cx = 0.0f;
                    const bool a = camera->world2Screen(static_cast<float>(old->savedCentre.x - status.centerX),
                                                        static_cast<float>(old->savedCentre.y - status.centerY), z,
                                                        ox, oy);
                    const bool b = camera->world2Screen(0.0f, 0.0f, z, cx, cy);
                    same = a && b && std::fabs(oy - cy) <= 150.0f;
                }
                tagMapDisIconStyle* icon =
                    styles ? static_cast<tagMapDisIconStyle*>(styles->GetResParam(
                                 mark->styleId, static_cast<unsigned>(L), MAPDIS_ICON, static_cast<EMAPSCENE>(scene)))
                           : nullptr;
                const CVString iconName = icon ? icon->strImage : CVString();
                if (same && iconName == old->iconKey && old->styleId == mark->styleId) {
                    *mark = *old;
                    ImageTextrueRes* iconRes =
                        mark->iconKey.IsEmpty()
                            ? nullptr
                            : m_pOwnerLayer->AddTextrueToGroup(mark->iconKey, nullptr, nullptr,
                                                               static_cast<EMAPSCENE>(scene));
                    if (!iconRes) mark->iconKey.Empty();
                    ImageTextrueRes* textRes =
                        (mark->text.IsEmpty() || mark->textKey.IsEmpty())
                            ? nullptr
                            : m_pOwnerLayer->AddTextrueToGroup(mark->textKey, nullptr, nullptr,
                                                               static_cast<EMAPSCENE>(scene));
                    if (!textRes) mark->textKey.Empty();
                    int pos = mark->textPos;
                    if (POIMask(mark, anchor, pos, iconRes, textRes, status, masker, key,
                                static_cast<unsigned>(mark->rank), 1)) {
                        mark->textPos = pos;
                        if (!m_marks.SetAt(key, mark)) FreeMark(mark);
                    } else {
                        FreeMark(mark);
                    }
                    continue;
                }
                mark->textPos = old->textPos;
            } else {
                mark->textPos = label->m_cTextPos;
            }
            if (!computeNew) {
                _tavmo_vi::VDelete(mark);
                continue;
            }
            if (mark->textPos < 0 || mark->textPos > INDOOR_POS_AUTO) mark->textPos = INDOOR_POS_AUTO;

            ImageTextrueRes* iconRes = nullptr;
            ImageTextrueRes* textRes = nullptr;
            auto* iconStyle = styles ? static_cast<tagMapDisIconStyle*>(styles->GetResParam(
                                           mark->styleId, static_cast<unsigned>(L), MAPDIS_ICON,
                                           static_cast<EMAPSCENE>(kDefaultScene)))
                                     : nullptr;
            if (iconStyle && iconStyle->bNinePatch) {
                // Adaptive icons are drawn by no one here: they reserve nothing.
                _tavmo_vi::VDelete(mark);
                continue;
            }
            if (iconStyle && !iconStyle->strImage.IsEmpty()) {
                iconRes = m_pOwnerLayer->AddTextrueToGroup(iconStyle->strImage, iconStyle, nullptr,
                                                           static_cast<EMAPSCENE>(kDefaultScene));
                if (iconRes) mark->iconKey = iconStyle->strImage;
            }
            if (!mark->text.IsEmpty()) {
                auto* font = styles ? static_cast<tagMapDisFontStyle*>(styles->GetResParam(
                                          mark->styleId, static_cast<unsigned>(L), MAPDIS_FONT,
                                          static_cast<EMAPSCENE>(kDefaultScene)))
                                    : nullptr;
                if (font) {
                    if (font != fontOfPrefix) {
                        fontOfPrefix = font;
                        fontPrefix = font->GetKey(static_cast<const unsigned short*>(nullptr));
                    }
                    CVString textKey = fontPrefix;
                    textKey += mark->text;
                    textRes = m_pOwnerLayer->AddTextrueToGroup(textKey, font, &mark->text,
                                                               static_cast<EMAPSCENE>(kDefaultScene));
                    if (textRes) mark->textKey = textKey;
                }
            }
            int pos = mark->textPos;
            if (POIMask(mark, anchor, pos, iconRes, textRes, status, masker, key, static_cast<unsigned>(mark->rank),
                        0)) {
                mark->textPos = pos;
                mark->savedCentre = _VPointF2{static_cast<float>(status.centerX), static_cast<float>(status.centerY)};
                if (!m_marks.SetAt(key, mark)) FreeMark(mark);
            } else {
                FreeMark(mark);
            }
        }
    }
}

int CPOIIndoorData::POIMask(sIndoorPoiMark* mark, const _VPointF2& anchor, int& textPos, const ImageTextrueRes* icon,
                            const ImageTextrueRes* text, const CMapStatus& status, CLableMasker* masker,
                            const CVString& key, unsigned int rank, int keep) {
    _tavmo_vi::RenderCamera* camera = Camera();
    if ((!icon && !text) || !masker || !camera) return 0;
    const _VPoint at{static_cast<int>(anchor.x), static_cast<int>(anchor.y)};
    const float k = camera->get2DScale(at, status.overlooking) * camera->getDpiScale();
    const float W = icon ? static_cast<float>(icon->width) * k : 0.0f;
    const float H = icon ? static_cast<float>(icon->height) * k : 0.0f;
    const float TW = text ? static_cast<float>(text->width) * k : 0.0f;
    const float TH = text ? static_cast<float>(text->height) * k : 0.0f;
    if (!icon) {
        const _VPointF2 pts[2] = {{anchor.x - TW / 2.0f, anchor.y - TH / 2.0f}, {anchor.x + TW / 2.0f, anchor.y + TH / 2.0f}};
        return Mask(mark, anchor, pts, 2, masker, key, rank, keep);
    }
    const float G = 1.3f * static_cast<float>(std::max(icon->width, icon->height) / 2u);
    const _VPointF2 i0{anchor.x - W / 2.0f, anchor.y - H / 2.0f};
    const _VPointF2 i1{i0.x + W, i0.y + H};
    if (!text || textPos == INDOOR_POS_NONE) {
        const _VPointF2 pts[2] = {i0, i1};
        return Mask(mark, anchor, pts, 2, masker, key, rank, keep);
    }
    auto tryside = [&](int side, int flag) {
        const _VPointF2 t0 = TextCorner(side, anchor, TW, TH, G);
        const _VPointF2 pts[4] = {i0, i1, t0, {t0.x + TW, t0.y + TH}};
        return Mask(mark, anchor, pts, 4, masker, key, rank, flag);
    };
    if (textPos >= INDOOR_POS_BELOW && textPos <= INDOOR_POS_LEFT) {
        if (tryside(textPos, keep)) return 1;
        if (keep || m_bLevelChanged == 0) return 0;
    } else if (textPos != INDOOR_POS_AUTO) {
        return 0;
    }
    static const int kOrder[4] = {INDOOR_POS_BELOW, INDOOR_POS_ABOVE, INDOOR_POS_RIGHT, INDOOR_POS_LEFT};
    for (int side : kOrder) {
        if (tryside(side, 0)) {
            textPos = side;
            return 1;
        }
    }
    return 0;
}

int CPOIIndoorData::Mask(sIndoorPoiMark* mark, const _VPointF2& anchor, const _VPointF2* points, int count,
                         CLableMasker* masker, const CVString& key, unsigned int rank, int keep) {
    if (!points || !masker) return 0;
    CVRect r(static_cast<int>(std::ceil(points[0].x)), static_cast<int>(std::ceil(points[0].y)),
             static_cast<int>(points[0].x), static_cast<int>(points[0].y));
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(points[i].x), y = static_cast<int>(points[i].y);
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
    if (mark) {
        mark->maskOffsetX = static_cast<short>((r.left + r.right) / 2 - static_cast<int>(anchor.x));
        mark->maskOffsetY = static_cast<short>((r.top + r.bottom) / 2 - static_cast<int>(anchor.y));
    }
    const int half = static_cast<int>(masker->m_nOffset / 2u);
    r.left += half;
    r.right += half;
    r.top += half;
    r.bottom += half;
    if (mark) {
        mark->maskWidth = r.right - r.left + 1;
        mark->maskHeight = r.bottom - r.top + 1;
    }
    return masker->Emplace(key, r, rank, keep ? 0 : 1, this, 0, 0);
}

}  // namespace _tavmo_framework
