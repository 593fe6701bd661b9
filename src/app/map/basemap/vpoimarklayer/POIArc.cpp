// Road names of the POI layout: positions tried from the middle of the road
// outwards, glyphs laid along the polyline on both sides of the anchor, the
// reading direction, and the glyphs' screen boxes in the label masker.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

constexpr double kDegrees = 57.29577951308232;
// Fold limit of a glyph chain: 30 degrees between the two neighbours.
constexpr float kFold = 0.5235988f;

// A screen coordinate truncated to int, as the camera's integer projections
// make it.
int ScreenInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

// a + b as two's complement words add: far corners of huge points wrap.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

long long RoundHalfAwayD(double v) { return static_cast<long long>(v < 0.0 ? v - 0.5 : v + 0.5); }

// Angle of (dx, dy) in [0, 2 pi) by the acos form; 0 for a zero vector.
double SegmentAngle(float dx, float dy) {
    const float s = std::sqrt(dx * dx + dy * dy);
    if (s <= 0.0f) return 0.0;
    double a = std::acos(std::max(-1.0, std::min(1.0, static_cast<double>(dx / s))));
    if (dy < 0.0f) a = 2.0 * kPi - a;
    return a;
}

// Smallest angle between two directions given in degrees, truncated.
int AngleGap(float a, float b) {
    const int d = std::abs(static_cast<int>(a - b)) % 360;
    return std::min(d, 360 - d);
}

bool AllLatin(const CVString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) > 0xFF) return false;
    return true;
}

// The name of a merged road label: its stored units up to the first zero, at
// most the field's 22.
CVString RoadName(const CZVDBGeoMArcLable& label) {
    int n = 0;
    while (n < kRoadNameMaxLength && label.m_szName[n] != 0) ++n;
    CVString name;
    if (n > 0) name = CVString(label.m_szName, n);
    return name;
}

// The rank of a position for the scene attribute: its override when above
// 0, else the label's default rank.
int PositionRank(const RoadLabPos& pos, int sceneAttr, int defaultRank) {
    for (const Scene_attr& a : pos.scenes) {
        if (a.sceneType != sceneAttr) continue;
        if (static_cast<int>(a.rank) > 0) return static_cast<int>(a.rank);
        break;
    }
    return defaultRank;
}

// Screen points of glyphs [from, to) of mark into out[0 ..), as the camera's
// world2ScreenEx gives them; false when one does not project. With boxes,
// each point p goes there instead as the box (p.x + low, p.y + low, p.x +
// high, p.y + high).
bool GlyphsScreen(const sArcMark& mark, const CMapStatus& status, const _tavmo_vi::RenderCamera& camera, int from,
                  int to, _VPoint* out, CVRect* boxes = nullptr, int low = 0, int high = 0) {
    const double ox = status.centerX - mark.anchorX, oy = status.centerY - mark.anchorY;
    const _VPointF3* glyphs = &mark.glyphPos[0];
    for (int i = from; i < to; ++i) {
        const _VPointF3& g = glyphs[i];
        float sx = 0.0f, sy = 0.0f;
        if (!ProjectToScreen(camera, static_cast<float>(static_cast<double>(g.x) - ox),
                             static_cast<float>(static_cast<double>(g.y) - oy), static_cast<float>(g.z), sx, sy))
            return false;
        const _VPoint p{ScreenInt(sx), ScreenInt(sy)};
        if (boxes != nullptr) {
            boxes[i - from] = CVRect(WrapAdd(p.x, low), WrapAdd(p.y, low), WrapAdd(p.x, high), WrapAdd(p.y, high));
        } else {
            out[i - from] = p;
        }
    }
    return true;
}

// Every glyph of mark runs near an axis direction (its boxes merge into one).
bool AxialGlyphs(const sArcMark& mark) {
    const int n = mark.glyphAngle.GetSize();
    int i = 0;
    for (; i < n; ++i) {
        // Angles of either sign: taken into [0, 360) first (fmod is exact,
        // and leaves an angle within a turn as it is).
        float a = mark.glyphAngle[i];
        if (!(std::fabs(a) < 360.0f)) a = std::fmod(a, 360.0f);
        if (a < 0.0f) a += 360.0f;
        if (!(a < 15.0f || std::fabs(a - 90.0f) < 15.0f || std::fabs(a - 180.0f) < 15.0f ||
              std::fabs(a - 270.0f) < 15.0f || 360.0f - a < 15.0f))
            return false;
    }
    return true;
}

// The masking rules of a road-name mark: ArcMask's inflation and flags.
void ArcRules(int mayDisplace, unsigned int priority, int viewKept, int zoomChange, int& margin, unsigned int& flags) {
    flags = RuleFlags(priority >= CPOIData::kOwnedRank, mayDisplace != 0, viewKept != 0, zoomChange == 0);
    margin = viewKept == 0 ? 1 : 0;
}

}  // namespace

void CPOIData::ReleaseArcs(CVMapStringToPtr& map) {
    // The names' text keys go back in map order, a batch under one hold of
    // the group lock; a mark is kept only once its key was given.
    constexpr int kBatch = 32;
    static const ImageEntryRef kNoRef;
    sArcMark* batch[kBatch];
    const CVString* given[kBatch];
    const ImageEntryRef* refs[kBatch];
    int marks = 0;
    int count = 0;
    auto giveBack = [&] {
        if (m_pOwnerLayer != nullptr && count > 0) m_pOwnerLayer->ReleaseTextruesFromGroup(given, refs, count);
        for (int i = 0; i < marks; ++i) KeepArc(batch[i]);
        marks = 0;
        count = 0;
    };
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        map.GetNextAssoc(pos, value);
        auto* mark = static_cast<sArcMark*>(value);
        if (mark == nullptr) continue;
        if (!mark->textKey.IsEmpty()) {
            given[count] = &mark->textKey;
            refs[count++] = &kNoRef;
        }
        batch[marks++] = mark;
        if (marks == kBatch) giveBack();
    }
    giveBack();
    // The next layout refills it with much the same keys.
    map.Clear();
}

void CPOIData::StoreArc(CVMapStringToPtr& map, const CVString& key, sArcMark* mark) {
    StoreArc(map, key, CVMapStringToPtr::Hash(key), mark);
}

void CPOIData::StoreArc(CVMapStringToPtr& map, const CVString& key, size_t hash, sArcMark* mark) {
    void* old = nullptr;
    if (map.Lookup(key, hash, old) && old != nullptr && old != mark) {
        auto* stale = static_cast<sArcMark*>(old);
        if (!stale->textKey.IsEmpty() && m_pOwnerLayer != nullptr) m_pOwnerLayer->ReleaseTextrueFromGroup(stale->textKey);
        _tavmo_vi::VDelete(stale);
    }
    if (map.SetAt(key, hash, mark)) return;
    CVLog::Log(kLogError, "POI layout: no memory to store a road name");
    map.RemoveKey(key);
    if (!mark->textKey.IsEmpty() && m_pOwnerLayer != nullptr) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
    _tavmo_vi::VDelete(mark);
}

ArcPlace CPOIData::ArcPlaceOf(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, float x,
                              float y) const {
    float sx = 0.0f, sy = 0.0f;
    if (!ProjectToScreen(camera, static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY), 0.0f,
                         sx, sy))
        return ArcPlace::kOutside;
    // ScreenInMaskBound with the camera at hand (a flat view scales every point by 1).
    const _VPointF2 at{static_cast<float>(static_cast<int>(sx)), static_cast<float>(static_cast<int>(sy))};
    if (!(_tavmo_vi::RenderCamera::isFlatAngle(status.overlooking) || ScaleWith(camera, status, at)) ||
        !InLayoutArea(status, at))
        return ArcPlace::kOutside;
    return ScreenInWinBound(status, sx, sy) != 0 ? ArcPlace::kInView : ArcPlace::kInArea;
}

void CPOIData::CalculateArc(CPOIData* previous, CZVDBEntiy* entity, CMapStatus& status, EMAPSTYLE style, int pass) {
    if (entity == nullptr) return;
    CZVDBGeoLayer* layer = nullptr;
    if (!entity->GetLabel(ZVDB_LAYER_MERGED_ARC_LABEL, layer) || layer == nullptr) return;
    const LayoutCamera camera(m_pOwnerLayer);
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    if (sets.GetSize() == 0) return;
    for (int i = 0; i < sets.GetSize(); ++i) {
        CZVDBGeoObjSet* set = sets[i];
        if (set == nullptr) continue;
        const unsigned int styleId = set->GetStyle();
        for (size_t k = 0; k < set->GetData().size(); ++k) {
            std::shared_ptr<CZVDBGeoObj> held = set->GetData()[k];
            auto* label = dynamic_cast<CZVDBGeoMArcLable*>(held.get());
            if (label == nullptr) continue;
            label->m_nStyle = styleId;
            CalculateArcNew(previous, label, status, style, pass);
        }
    }
    CalculateMissARC(previous, status);
}

inline const CPOIData::KeyFilter* CPOIData::CarriedKeys(const CPOIData* previous) {
    if (m_frame == nullptr || previous == nullptr || previous == this || previous != m_frame->previous) return nullptr;
    if (!m_frame->carriedMade) {
        m_frame->carried.AddKeys(previous->m_mapArcShown);
        m_frame->carried.AddKeys(previous->m_mapArcHidden);
        m_frame->carriedMade = true;
    }
    return &m_frame->carried;
}

void CPOIData::CalculateArcNew(CPOIData* previous, CZVDBGeoObj* object, CMapStatus& status, EMAPSTYLE style,
                               int pass) {
    if (object == nullptr) return;
    // Nearly always exactly of the class.
    auto* label = typeid(*object) == typeid(CZVDBGeoMArcLable) ? static_cast<CZVDBGeoMArcLable*>(object)
                                                               : dynamic_cast<CZVDBGeoMArcLable*>(object);
    if (label == nullptr) return;
    if (label->m_szName[0] == 0 || label->m_nCount == 0 || label->m_pData == nullptr) return;  // no name
    const int level = RoundHalfAway(status.level);
    CPOIData* before = m_frame != nullptr ? m_frame->previous : previous;
    // Take-overs happen once a layout: the checks are made here first.
    if (before != nullptr && before != this) {
        if (pass != 0 && m_mapArcTried.IsEmpty() && !before->m_mapArcTried.IsEmpty()) TakeTried(before);
        if (before->m_arcKeys && (!m_arcKeys || m_arcKeys->byLabel.empty())) TakeArcKeys(before);
    }
    if (pass != 0 ? NotedUnfit(*label, status, level) : NotedCarriesNothing(previous, *label, status, style, level))
        return;
    WalkArc(previous, before, label, status, style, pass, level);
}

// The pass's road-name font for a style at a level, looked up again only
// when either differs from the last label's.
[[gnu::always_inline]] inline void* CPOIData::PassArcFont(uint32_t style, int level) {
    if (!m_pass->arcFontKnown || m_pass->arcFontStyle != style || m_pass->arcFontLevel != level) {
        m_pass->arcFont = Style(style, static_cast<unsigned int>(std::max(0, level)), MAPDIS_FONT, m_pass->scene);
        m_pass->arcFontStyle = style;
        m_pass->arcFontLevel = level;
        m_pass->arcFontKnown = true;
    }
    return m_pass->arcFont;
}

// Apart from CalculateArcNew, whose labels mostly end before the walk.
[[gnu::noinline]] void CPOIData::WalkArc(CPOIData* previous, CPOIData* before, CZVDBGeoMArcLable* label,
                                         CMapStatus& status, EMAPSTYLE style, int pass, int level) {
    auto* points = reinterpret_cast<_VPointF3*>(label->m_pData);
    const unsigned int count = label->m_nCount;
    const int n = label->m_arrPos.GetSize();
    const int m = n / 2;
    std::shared_ptr<_tavmo_vi::RenderCamera> keepCamera;
    const bool inLoop = m_frame != nullptr && m_frame->camera != nullptr;  // the pass's camera serves
    const _tavmo_vi::RenderCamera* camera = inLoop ? m_frame->camera : CameraFor(m_pOwnerLayer, keepCamera);
    if (camera == nullptr) return;  // no position projects
    // k from 1: m, m - 1, m + 1, m - 2, ...
    auto indexOf = [m](int k) { return (k & 1) == 0 ? m - (k >> 1) : m + (k >> 1); };
    // Where the inheriting pass of this SetData found the positions: it
    // notes them, the creating pass reads them (and so does the inheriting
    // pass, for those NotedCarriesNothing noted before it).
    FrameMemo::RoadNote* roadNote = nullptr;
    bool noted = false;  // roadNote holds what the inheriting pass found
    if (m_frame != nullptr && m_frame->road < m_frame->roadNotes.size() && (pass == 0 || m_frame->notesHold)) {
        roadNote = &m_frame->roadNotes[m_frame->road];
        noted = pass != 0;
    }
    uint64_t* places = roadNote != nullptr && n <= FrameMemo::kNotedPositions ? &roadNote->places : nullptr;
    const bool placesKnown = places != nullptr && noted;
    auto known = [&](int index) { return static_cast<int>((*places >> (2 * index)) & 3u); };
    auto note = [&](int index, ArcPlace place) {
        if (places != nullptr && !placesKnown) *places |= static_cast<uint64_t>(place) << (2 * index);
    };
    auto placeAt = [&](int index) {
        if (places != nullptr && known(index) != 0) return static_cast<ArcPlace>(known(index));
        const RoadLabPos& p = label->m_arrPos[index];
        const ArcPlace place = ArcPlaceOf(*camera, status, p.x, p.y);
        if (place == ArcPlace::kOutside) note(index, place);
        return place;
    };
    // A label wholly outside the laid-out area (about a quarter of them) leaves here.
    int first = 1;
    ArcPlace firstPlace = ArcPlace::kOutside;
    for (; first <= n && firstPlace == ArcPlace::kOutside; ++first) firstPlace = placeAt(indexOf(first));
    if (firstPlace == ArcPlace::kOutside) {
        // The creating pass of this SetData finds it so again while the view stands.
        if (pass == 0 && m_frame != nullptr && m_frame->road < m_frame->roadOutside.size())
            m_frame->roadOutside[m_frame->road] = 1;
        return;
    }
    --first;

    // What the label's positions share is worked out once one of them lies
    // within the laid-out area.
    bool ready = false;
    EMAPSCENE scene = kScene0;
    tagMapDisFontStyle* font = nullptr;
    static const CVString styleKey;  // handed to CanInherit, which does not read it
    const KeyFilter* carried = nullptr;  // in the inheriting pass
    int sceneAttr = 0;

    sArcMark* work = nullptr;
    // Made once for the label's positions when first needed.
    uint64_t line = 0;
    bool lineKnown = false;
    std::unique_ptr<ArcKeys> scratch;  // made only when there is no memory for the memo
    ArcKeys* keys = nullptr;
    // Whether the label's name is shown already, asked when a store needs it
    // (only this loop adds the label's key meanwhile, and then sets it).
    bool shownAlready = false;
    bool shownKnown = false;
    auto nameShown = [&] {
        if (!shownKnown) {
            shownAlready = m_mapArcShownPos.HasKey(keys->labelKey, keys->labelHash);
            shownKnown = true;
        }
        return shownAlready;
    };
    for (int k = first; k <= n; ++k) {
        const int index = indexOf(k);
        const RoadLabPos& p = label->m_arrPos[index];
        const ArcPlace place = k == first ? firstPlace : placeAt(index);
        if (place == ArcPlace::kOutside) continue;
        const bool inView = place == ArcPlace::kInView;
        note(index, place);
        if (!ready) {
            // The inheriting pass's own note holds the keys NotedCarriesNothing made.
            if (roadNote != nullptr && roadNote->keys != nullptr) {
                keys = roadNote->keys;
            } else {
                keys = KeysOf(*label, style, scratch);
                // Kept in the memo: they stay where they are over the passes.
                if (roadNote != nullptr && !noted && keys != scratch.get()) roadNote->keys = keys;
            }
            if (keys == nullptr) return;  // no memory
            const CVString& name = keys->name;
            if (m_arrExtraLabel.GetCount() != 0) {
                CVString shown;
                if (m_arrExtraLabel.Lookup(name, shown)) return;
            }
            if (m_pass != nullptr) {
                // The pass's scene, and its road labels share their set's style.
                scene = m_pass->scene;
                sceneAttr = m_pass->sceneAttr;
                font = static_cast<tagMapDisFontStyle*>(PassArcFont(label->m_nStyle, level));
            } else {
                scene = LayoutScene();
                font = static_cast<tagMapDisFontStyle*>(
                    Style(label->m_nStyle, static_cast<unsigned int>(std::max(0, level)), MAPDIS_FONT, scene));
                IVStyleInterface* styleIf = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
                sceneAttr = styleIf != nullptr ? styleIf->GetMapSceneAttr() : 0;
            }
            if (font == nullptr) return;
            if (pass == 0) {
                carried = CarriedKeys(previous);
            }
            ready = true;
        }
        const CVString& name = keys->name;
        const CVString& labelKey = keys->labelKey;
        const ArcKeys::Position& at = keys->At(index, static_cast<int>(p.x), static_cast<int>(p.y));
        const CVString& posKey = at.key;
        const size_t posHash = at.hash;  // for every map asked below

        if (pass != 0) {
            if (sArcMark* hidden = FindArc(m_mapArcHidden, posKey, posHash)) {
                if (inView && !nameShown()) {
                    m_mapArcHidden.RemoveKey(posKey);
                    StoreArc(m_mapArcShown, posKey, posHash, hidden);
                    m_mapArcShownPos.SetAt(labelKey, keys->labelHash, posKey);
                    shownAlready = true;
                }
                continue;
            }
            if (!lineKnown) {
                line = keys->Digest(points, count);
                lineKnown = true;
            }
            // The label's note that the name does not fit here stands for the
            // failed record of the same inputs (and counts as meeting it); a
            // position shown or missed is passed over alike.
            const ArcKeys::Position::Unfit& unfit = at.unfit;
            if (unfit.known && unfit.SameFit(ArcFit::Of(line, status, font->nSize, p.x, p.y, p.z))) {
                ++m_triedRound.met;
                continue;
            }
            if (HasKey(m_mapArcShown, posKey, posHash) || HasKey(m_mapArcMissed, posKey, posHash)) continue;
            auto noteUnfit = [&] {
                at.unfit.known = true;
                static_cast<ArcFit&>(at.unfit) =
                    ArcFit::Of(line, status, work->fontSize, work->anchorX, work->anchorY, work->anchorZ);
            };
            if (work == nullptr) work = SpareArc();
            if (work == nullptr) {
                CVLog::Log(kLogError, "POI layout: no memory for a road name");
                continue;
            }
            // What a remembered outcome is made from first: a position where
            // the name does not fit needs nothing more.
            work->fontSize = font->nSize;
            work->anchorX = p.x;
            work->anchorY = p.y;
            work->anchorZ = p.z;
            TriedArc* own = nullptr;
            const Tried tried = ReuseTried(before, posKey, posHash, *work, status, line, &own);
            if (tried == Tried::kFailed) {
                noteUnfit();
                // A record of this layout's already holds the outcome for these inputs.
                if (own != nullptr) {
                    m_triedRound.Meet(*own);
                } else {
                    RememberTried(posKey, posHash, *work, status, line, true);
                }
                continue;
            }
            // A box the masker refused before, refused again, settles it before
            // the name's text, direction and texture key are made for PlaceArc.
            if (tried == Tried::kLent && own->refusedBox >= 0 && m_pOwnerLayer != nullptr && !name.IsEmpty()) {
                work->rank = PositionRank(p, sceneAttr, label->m_nRank);
                std::shared_ptr<_tavmo_vi::RenderCamera> fetched;
                if (RefusedArcBox(work, status, HeldCamera(m_pOwnerLayer, fetched),
                                  static_cast<unsigned int>(work->rank), 0, m_bLevelChanged,
                                  own->refusedBox) >= 0) {
                    GiveBackTried(*own, *work);
                    m_triedRound.Meet(*own);
                    continue;
                }
            }
            // Arrays lent by this layout's record go back to it unless the name is placed.
            auto giveBack = [&] {
                if (tried == Tried::kLent) GiveBackTried(*own, *work);
            };
            work->flags = 0;
            work->text = name;
            if (work->text.GetLength() != name.GetLength()) {  // no memory for the copy
                giveBack();
                continue;
            }
            work->isLatin = keys->latin ? 1 : 0;
            work->rank = PositionRank(p, sceneAttr, label->m_nRank);
            work->level = status.level;
            work->styleId = label->m_nStyle;
            work->alpha = inView ? 0.0f : 1.0f;
            const int glyphs = tried == Tried::kNone ? ArcGlyphs(work, points, count, status, 1) : 1;
            if (glyphs != 1) {
                // Out of memory is no answer: only a name that does not fit is remembered.
                if (glyphs == 0) {
                    noteUnfit();
                    RememberTried(posKey, posHash, *work, status, line, true);
                }
                continue;
            }
            if (!CalculateArcTextDirection(work, status)) {
                giveBack();
                continue;
            }
            work->textKey = keys->TextKey(*font);
            int refusedBox = tried == Tried::kLent ? own->refusedBox : -1;
            if (!PlaceArc(status, work, font, scene, &refusedBox)) {
                if (tried == Tried::kLent) {
                    // The record holds these very glyphs and inputs: only its box changes.
                    giveBack();
                    if (m_triedRound.Meet(*own)) own->refusedBox = refusedBox;
                } else if (TriedArc* kept = RememberTried(posKey, posHash, *work, status, line, false)) {
                    kept->refusedBox = refusedBox;
                }
                continue;
            }
            KeepPlaced(posKey, posHash, *work, status, line, tried == Tried::kLent ? own : nullptr);
            work->isSimpleText = _tavmo_vi::vi_map::CTextRenderer::isSimpleText(work->text) ? 1 : 0;
            work->centreX = static_cast<float>(status.centerX);
            work->centreY = static_cast<float>(status.centerY);
            if (inView && !nameShown()) {
                StoreArc(m_mapArcShown, posKey, posHash, work);
                m_mapArcShownPos.SetAt(labelKey, keys->labelHash, posKey);
                shownAlready = true;
            } else {
                StoreArc(m_mapArcHidden, posKey, posHash, work);
            }
            work = nullptr;
            continue;
        }

        if (previous == nullptr) continue;
        // A key previous holds in neither map carries nothing over.
        if (carried != nullptr && !carried->MayHold(posHash)) continue;
        if (HasKey(m_mapArcShown, posKey, posHash) || HasKey(m_mapArcHidden, posKey, posHash)) continue;
        const sArcMark* old = FindArc(previous->m_mapArcHidden, posKey, posHash);
        if (old == nullptr) old = FindArc(previous->m_mapArcShown, posKey, posHash);
        if (old == nullptr || !CanInherit(old, label->m_nStyle, status.level, styleKey)) continue;
        if (work == nullptr) work = CopyTarget();
        if (work == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory for a road name");
            continue;
        }
        *work = *old;
        bool stays = std::fabs(previous->m_fRotation - m_fRotation) <= kSameAngle &&
                     std::fabs(previous->m_fOverlooking - m_fOverlooking) <= kSameAngle;
        if (stays && std::fabs(m_fOverlooking) > kSameAngle) {
            std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
            float ox = 0.0f, oy = 0.0f, cx = 0.0f, cy = 0.0f;
            stays = camera &&
                    ProjectToScreen(*camera, static_cast<float>(work->centreX - status.centerX),
                                         static_cast<float>(work->centreY - status.centerY), 0.0f, ox, oy) &&
                    ProjectToScreen(*camera, 0.0f, 0.0f, 0.0f, cx, cy) && std::fabs(oy - cy) <= kKeepViewRows;
        }
        if (stays) {
            work->flags |= sArcMark::FLAG_VIEW_KEPT | sArcMark::FLAG_PLACED;
        } else {
            work->flags &= ~sArcMark::FLAG_VIEW_KEPT;
            if (!CalculateArcTextDirection(work, status)) continue;
        }
        // The copy holds no reference yet: AddARC takes one for its key.
        if (!AddARC(status, work, label, font, posKey, scene, 0)) continue;
        if ((work->flags & sArcMark::FLAG_VIEW_KEPT) == 0) {
            work->centreX = static_cast<float>(status.centerX);
            work->centreY = static_cast<float>(status.centerY);
        }
        if (inView && !nameShown() && HasKey(previous->m_mapArcShown, posKey, posHash)) {
            StoreArc(m_mapArcShown, posKey, posHash, work);
            m_mapArcShownPos.SetAt(labelKey, keys->labelHash, posKey);
            shownAlready = true;
        } else {
            StoreArc(m_mapArcHidden, posKey, posHash, work);
        }
        work = nullptr;
    }
    if (work == nullptr) return;
    if (m_pass != nullptr && !m_pass->spareArc) {
        m_pass->spareArc.reset(work);
    } else {
        _tavmo_vi::VDelete(work);
    }
}

// Kept apart from the walk: most labels of a creating pass end here, and
// the walk's set-up is what they would pay for.
[[gnu::noinline]] bool CPOIData::NotedUnfit(const CZVDBGeoMArcLable& label, const CMapStatus& status, int level) {
    // What the walk reads for the label: the pass's camera and area test, the
    // label's note with every position met and its keys, the pass's font.
    if (m_frame == nullptr || !m_frame->notesHold || m_frame->camera == nullptr ||
        m_frame->road >= m_frame->roadNotes.size())
        return false;
    const FrameMemo::RoadNote& note = m_frame->roadNotes[m_frame->road];
    const int n = label.m_arrPos.GetSize();
    if (n > FrameMemo::kNotedPositions || note.keys == nullptr || m_arrExtraLabel.GetCount() != 0 ||
        m_pass == nullptr)
        return false;
    const tagMapDisFontStyle* font = nullptr;  // looked up where the walk would
    ArcKeys& keys = *note.keys;
    const uint64_t places = note.places;
    const int m = n / 2;
    uint64_t line = 0;
    bool lineKnown = false;
    size_t unfit = 0;
    // In the walk's order: m, m - 1, m + 1, m - 2, ...
    for (int k = 1; k <= n; ++k) {
        const int index = (k & 1) == 0 ? m - (k >> 1) : m + (k >> 1);
        const auto place = static_cast<ArcPlace>((places >> (2 * index)) & 3u);
        if (place == ArcPlace::kNotMet) return false;
        if (place == ArcPlace::kOutside) continue;
        // A position the label's keys hold no note of unfit for (At's slot
        // keeps the note when it is made again) is the walk's.
        const size_t slot = static_cast<size_t>(index);
        if (slot >= keys.positions.size() || !keys.positions[slot].unfit.known) return false;
        if (font == nullptr) {
            font = static_cast<const tagMapDisFontStyle*>(PassArcFont(label.m_nStyle, level));
            if (font == nullptr) return false;
        }
        const RoadLabPos& p = label.m_arrPos[index];
        const ArcKeys::Position& at = keys.At(index, static_cast<int>(p.x), static_cast<int>(p.y));
        if (!at.unfit.known || FindArc(m_mapArcHidden, at.key, at.hash) != nullptr) return false;
        if (!lineKnown) {
            line = keys.Digest(reinterpret_cast<const _VPointF3*>(label.m_pData), label.m_nCount);
            lineKnown = true;
        }
        if (!at.unfit.SameFit(ArcFit::Of(line, status, font->nSize, p.x, p.y, p.z))) return false;
        ++unfit;
    }
    // Each position counts as meeting its failed record, as in the walk.
    m_triedRound.met += unfit;
    return true;
}

[[gnu::noinline]] bool CPOIData::NotedCarriesNothing(CPOIData* previous, const CZVDBGeoMArcLable& label,
                                                     const CMapStatus& status, EMAPSTYLE style, int level) {
    if (m_frame == nullptr || m_frame->camera == nullptr || m_frame->road >= m_frame->roadNotes.size() ||
        m_pass == nullptr)
        return false;
    FrameMemo::RoadNote& note = m_frame->roadNotes[m_frame->road];
    const int n = label.m_arrPos.GetSize();
    if (n > FrameMemo::kNotedPositions) return false;
    const _tavmo_vi::RenderCamera& camera = *m_frame->camera;
    const int m = n / 2;
    ArcKeys* keys = nullptr;
    const KeyFilter* carried = nullptr;
    // In the walk's order: m, m - 1, m + 1, m - 2, ... Notes written before
    // the walk takes over are the ones it writes again.
    for (int k = 1; k <= n; ++k) {
        const int index = (k & 1) == 0 ? m - (k >> 1) : m + (k >> 1);
        const RoadLabPos& p = label.m_arrPos[index];
        const ArcPlace place = ArcPlaceOf(camera, status, p.x, p.y);
        note.places |= static_cast<uint64_t>(place) << (2 * index);
        if (place == ArcPlace::kOutside) continue;
        if (keys == nullptr) {
            // What the walk works out at the label's first position in the area.
            std::unique_ptr<ArcKeys> scratch;
            keys = KeysOf(label, style, scratch);
            if (keys == nullptr || keys == scratch.get()) return false;
            note.keys = keys;
            if (m_arrExtraLabel.GetCount() != 0) return false;
            if (PassArcFont(label.m_nStyle, level) == nullptr) return false;
            carried = CarriedKeys(previous);
            if (previous != nullptr && carried == nullptr) return false;
        }
        if (previous == nullptr) continue;
        const ArcKeys::Position& at = keys->At(index, static_cast<int>(p.x), static_cast<int>(p.y));
        if (carried->MayHold(at.hash)) return false;
    }
    // Wholly outside: the creating pass of this SetData finds it so again while the view stands.
    if (keys == nullptr && m_frame->road < m_frame->roadOutside.size()) m_frame->roadOutside[m_frame->road] = 1;
    return true;
}

sArcMark* CPOIData::SpareArc() {
    if (m_pass != nullptr && m_pass->spareArc) return m_pass->spareArc.release();
    return VNEW(sArcMark);
}

CPOIData::KeptArcs::~KeptArcs() {
    for (sArcMark* mark : marks) _tavmo_vi::VDelete(mark);
}

void CPOIData::KeepArc(sArcMark* mark) {
    if (mark == nullptr) return;
    if (m_keptArcs.marks.size() < kKeptArcs) {
        try {
            m_keptArcs.marks.push_back(mark);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    _tavmo_vi::VDelete(mark);
}

sArcMark* CPOIData::CopyTarget() {
    if (m_keptArcs.marks.empty()) return SpareArc();
    sArcMark* mark = m_keptArcs.marks.back();
    m_keptArcs.marks.pop_back();
    return mark;
}

const CPOIData::ArcKeys::Position& CPOIData::ArcKeys::Make(int index, int x, int y) {
    Position* slot = &spare;  // when the list cannot grow
    if (index >= 0 && static_cast<size_t>(index) >= positions.size()) {
        try {
            positions.resize(static_cast<size_t>(index) + 1);
        } catch (const std::bad_alloc&) {
        }
    }
    if (index >= 0 && static_cast<size_t>(index) < positions.size()) slot = &positions[static_cast<size_t>(index)];
    Position& at = *slot;
    if (at.made && at.x == x && at.y == y) return at;
    at.key.GetBuffer(labelKey.GetLength() + 24);  // room for the anchor
    at.key = labelKey;
    KeyText anchor;
    anchor.Int(x).Text("_").Int(y);
    anchor.AppendTo(at.key);
    at.hash = CVMapStringToPtr::Hash(at.key);
    at.x = x;
    at.y = y;
    // A key cut short by a failed allocation serves this layout only.
    at.made = !labelKey.IsEmpty() && at.key.GetLength() == labelKey.GetLength() + anchor.Length();
    return at;
}

void CPOIData::TakeArcKeys(CPOIData* previous) {
    if (previous != nullptr && previous != this) poilayer::TakeMemo(m_arcKeys, previous->m_arcKeys);
}

CPOIData::ArcKeys* CPOIData::KeysOf(const CZVDBGeoMArcLable& label, EMAPSTYLE style,
                                    std::unique_ptr<ArcKeys>& scratch) {
    if (!m_arcKeys) m_arcKeys.reset(new (std::nothrow) ArcKeyMemo);
    ArcKeys* keys = nullptr;
    if (m_arcKeys) {
        try {
            keys = &m_arcKeys->byLabel[label];
        } catch (const std::bad_alloc&) {
            keys = nullptr;
        }
        if (keys != nullptr) m_arcKeys->Meet(*keys);
    }
    if (keys == nullptr) {
        if (!scratch) scratch.reset(new (std::nothrow) ArcKeys);
        keys = scratch.get();
        if (keys == nullptr) return nullptr;
    }
    if (keys->styleId == label.m_nStyle && keys->mapStyle == static_cast<int>(style) &&
        SameRoadName(keys->units, label.m_szName) && !keys->labelKey.IsEmpty())
        return keys;
    keys->styleId = label.m_nStyle;
    keys->mapStyle = static_cast<int>(style);
    std::memcpy(keys->units, label.m_szName, sizeof(keys->units));
    keys->name = RoadName(label);
    KeyText head;
    head.Int(static_cast<int>(label.m_nStyle)).Text("_").Int(static_cast<int>(style));
    keys->labelKey.Empty();
    keys->labelKey.GetBuffer(head.Length() + keys->name.GetLength());  // one block for the whole key
    head.AppendTo(keys->labelKey);
    keys->labelKey += keys->name;
    keys->labelHash = CVMapStringToString::Hash(keys->labelKey);
    keys->latin = AllLatin(keys->name);
    keys->positions.clear();
    keys->spare.made = false;  // made from the old name
    keys->spare.unfit.known = false;
    keys->font.made = false;
    int units = 0;
    while (units < kRoadNameMaxLength && label.m_szName[units] != 0) ++units;
    // Keys cut short by a failed allocation serve this layout only.
    if (keys->name.GetLength() != units || keys->labelKey.GetLength() != head.Length() + units) {
        keys->mapStyle = -1;
        keys->positions.clear();
    }
    return keys;
}

const CVString& CPOIData::ArcKeys::TextKey(const tagMapDisFontStyle& style) {
    if (font.made && font.kind == style.nKind && font.size == style.nSize && font.weight == style.nWeight &&
        font.haloWidth == style.nHaloWidth && font.text == style.clrText && font.halo == style.clrHalo &&
        font.background == style.clrBackground)
        return font.key;
    font.kind = style.nKind;
    font.size = style.nSize;
    font.weight = style.nWeight;
    font.haloWidth = style.nHaloWidth;
    font.text = style.clrText;
    font.halo = style.clrHalo;
    font.background = style.clrBackground;
    const KeyText head = FontHead(style);
    font.key = FontKeyOf(head, static_cast<const unsigned short*>(name));
    // A key cut short by a failed allocation is made again next time.
    font.made = font.key.GetLength() == head.Length() + name.GetLength();
    return font.key;
}

static_assert(sizeof(_VPointF3) == 3 * sizeof(float), "lines are compared bit for bit");

uint64_t CPOIData::ArcKeys::Redigest(const _VPointF3* points, unsigned count) {
    lineDigest = LineDigest(points, count);
    lineMade = false;
    try {
        line.assign(points, points + count);
        lineMade = true;
    } catch (const std::bad_alloc&) {
        line.clear();
    }
    return lineDigest;
}

uint64_t LineDigest(const _VPointF3* points, unsigned count) {
    // Two steps a point: x and y in one word, z in the other. Each step maps
    // distinct states to distinct states, so one changed coordinate always
    // changes the digest.
    uint64_t h = 0xcbf29ce484222325ULL ^ count;
    for (unsigned i = 0; points != nullptr && i < count; ++i) {
        uint32_t x = 0, y = 0, z = 0;
        std::memcpy(&x, &points[i].x, sizeof(x));
        std::memcpy(&y, &points[i].y, sizeof(y));
        std::memcpy(&z, &points[i].z, sizeof(z));
        h = (h ^ (x | (static_cast<uint64_t>(y) << 32))) * 0x100000001b3ULL;
        h = (h ^ z) * 0x100000001b3ULL;
    }
    return h;
}

void CPOIData::ReleaseTried() {
    POSITION pos = m_mapArcTried.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_mapArcTried.GetNextAssoc(pos, key, value);
        _tavmo_vi::VDelete(static_cast<TriedArc*>(value));
    }
    m_mapArcTried.RemoveAll();
    m_triedRound.met = 0;
}

CPOIData::TriedArc* CPOIData::RememberTried(const CVString& posKey, size_t hash, sArcMark& mark,
                                            const CMapStatus& status, uint64_t line, bool failed) {
    if (!failed && mark.glyphPos.GetSize() == 0) return nullptr;
    const ArcFit fit = ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ);
    bool found = false;
    TriedArc* tried = TriedAt(posKey, hash, found);
    if (tried == nullptr) return nullptr;
    if (found) {
        if (!m_triedRound.Meet(*tried)) return nullptr;  // the first layout of a position in a layout stands
        // A record taken over that still holds this outcome for these inputs stays as it is.
        if (tried->failed == failed && tried->SameFit(fit) &&
            (failed || (tried->glyphPos.GetSize() == mark.glyphPos.GetSize() &&
                        std::equal(&mark.glyphPos[0], &mark.glyphPos[0] + mark.glyphPos.GetSize(), &tried->glyphPos[0],
                                   [](const _VPointF3& a, const _VPointF3& b) {
                                       return a.x == b.x && a.y == b.y && a.z == b.z;
                                   }) &&
                        tried->glyphAngle.GetSize() == mark.glyphAngle.GetSize() &&
                        std::equal(&mark.glyphAngle[0], &mark.glyphAngle[0] + mark.glyphAngle.GetSize(),
                                   &tried->glyphAngle[0]))))
            return tried;
    } else {
        m_triedRound.Meet(*tried);
    }
    static_cast<ArcFit&>(*tried) = fit;
    tried->failed = failed;
    tried->glyphPos.RemoveAll();
    tried->glyphAngle.RemoveAll();
    if (!failed) {
        tried->glyphPos = std::move(mark.glyphPos);
        tried->glyphAngle = std::move(mark.glyphAngle);
        mark.glyphPos.RemoveAll();
        mark.glyphAngle.RemoveAll();
    }
    return tried;
}

void CPOIData::TakeTried(CPOIData* previous) {
    if (previous == nullptr || previous == this || previous->m_mapArcTried.IsEmpty() || !m_mapArcTried.IsEmpty())
        return;
    m_mapArcTried.Swap(previous->m_mapArcTried);
    m_triedRound = previous->m_triedRound;  // the records' count goes with them
    m_triedRound.Next(static_cast<size_t>(m_mapArcTried.GetCount()), [this](unsigned int last) {
        POSITION pos = m_mapArcTried.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            m_mapArcTried.GetNextAssoc(pos, key, value);
            auto* tried = static_cast<TriedArc*>(value);
            if (tried != nullptr && tried->stamp == last) continue;
            _tavmo_vi::VDelete(tried);
            m_mapArcTried.RemoveKey(key);
        }
    });
}

CPOIData::Tried CPOIData::ReuseTried(CPOIData* previous, const CVString& posKey, size_t hash, sArcMark& mark,
                                     const CMapStatus& status, uint64_t line, TriedArc** own) {
    void* value = nullptr;
    if (own != nullptr) *own = nullptr;
    if (m_mapArcTried.Lookup(posKey, hash, value) && value != nullptr) {
        if (own != nullptr) *own = static_cast<TriedArc*>(value);
    } else {
        // Records previous kept while this layout already held its own.
        if (previous == nullptr || previous == this || previous->m_mapArcTried.IsEmpty() ||
            !previous->m_mapArcTried.Lookup(posKey, hash, value) || value == nullptr)
            return Tried::kNone;
    }
    const TriedArc& tried = *static_cast<const TriedArc*>(value);
    // The position key holds the style, the name and the rounded anchor.
    if (!tried.SameFit(ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ)))
        return Tried::kNone;
    if (tried.failed) return Tried::kFailed;
    if (own != nullptr && *own != nullptr) {
        // This layout's record lends its arrays; mark's go to it meanwhile.
        mark.glyphPos.Swap((*own)->glyphPos);
        mark.glyphAngle.Swap((*own)->glyphAngle);
        return Tried::kLent;
    }
    mark.glyphPos = tried.glyphPos;
    mark.glyphAngle = tried.glyphAngle;
    return mark.glyphPos.GetSize() == tried.glyphPos.GetSize() &&
                   mark.glyphAngle.GetSize() == tried.glyphAngle.GetSize()
               ? Tried::kGlyphs
               : Tried::kNone;
}

void CPOIData::GiveBackTried(TriedArc& own, sArcMark& mark) {
    own.glyphPos.Swap(mark.glyphPos);
    own.glyphAngle.Swap(mark.glyphAngle);
}

void CPOIData::KeepPlaced(const CVString& posKey, size_t hash, const sArcMark& mark, const CMapStatus& status,
                          uint64_t line, TriedArc* lent) {
    TriedArc* tried = lent;
    if (tried == nullptr) {
        bool found = false;
        tried = TriedAt(posKey, hash, found);
        if (tried == nullptr) return;
        if (found && tried->stamp == m_triedRound.stamp) return;  // the first layout of a position in a layout stands
        static_cast<ArcFit&>(*tried) =
            ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ);
        tried->failed = false;
    }
    // A lent record holds the mark's old arrays meanwhile: it gets the placed glyphs back.
    m_triedRound.Meet(*tried);
    tried->refusedBox = -1;
    tried->glyphPos = mark.glyphPos;
    tried->glyphAngle = mark.glyphAngle;
    if (tried->glyphPos.GetSize() != mark.glyphPos.GetSize() ||
        tried->glyphAngle.GetSize() != mark.glyphAngle.GetSize())
        ForgetTried(posKey, hash);  // no memory for the copy
}

CPOIData::TriedArc* CPOIData::TriedAt(const CVString& posKey, size_t hash, bool& found) {
    void* value = nullptr;
    found = m_mapArcTried.Lookup(posKey, hash, value) && value != nullptr;
    if (found) return static_cast<TriedArc*>(value);
    TriedArc* tried = VNEW(TriedArc);
    if (tried == nullptr) return nullptr;
    if (!m_mapArcTried.SetAt(posKey, hash, tried)) {
        _tavmo_vi::VDelete(tried);
        return nullptr;
    }
    return tried;
}

void CPOIData::ForgetTried(const CVString& posKey, size_t hash) {
    void* value = nullptr;
    if (m_mapArcTried.IsEmpty() || !m_mapArcTried.Lookup(posKey, hash, value)) return;
    _tavmo_vi::VDelete(static_cast<TriedArc*>(value));
    m_mapArcTried.RemoveKey(posKey);
}

namespace {

// The glyph arrays sized ahead of ArcCoorTextrue, whose own sizing then
// cannot fail: its 0 is left meaning "does not fit".
bool Sized(sArcMark* mark, int glyphs) {
    return glyphs <= 0 || (mark->glyphPos.SetSize(glyphs) && mark->glyphAngle.SetSize(glyphs));
}

}  // namespace

int CPOIData::CalculateArcCoorTexture(sArcMark* mark, _VPointF3* points, unsigned count, CMapStatus& status,
                                      int wideTurns) {
    if (ArcGlyphs(mark, points, count, status, wideTurns) != 1) return 0;
    return CalculateArcTextDirection(mark, status) != 0 ? 1 : 0;
}

int CPOIData::ArcGlyphs(sArcMark* mark, _VPointF3* points, unsigned count, const CMapStatus& status,
                        int wideTurns) {
    if (mark == nullptr || points == nullptr || count == 0) return 0;
    const int n = mark->text.GetLength();
    if (n <= 0) return 0;
    const double scale = std::pow(2.0, 18.0 - static_cast<double>(status.level));
    float textLength = static_cast<float>(n * mark->fontSize) * static_cast<float>(scale);
    if (mark->isLatin) textLength *= 0.62f;
    unsigned int at = count;
    for (unsigned int i = 0; i < count; ++i) {
        if (std::fabs(static_cast<double>(mark->anchorX - points[i].x)) <= 0.0001 &&
            std::fabs(static_cast<double>(mark->anchorY - points[i].y)) <= 0.0001) {
            at = i;
            break;
        }
    }
    if (at == count) return 0;
    const float epsilon = 0.5f / static_cast<float>(scale / status.dpiScale);
    const float advance = static_cast<float>((textLength / static_cast<float>(n)) * 1.05);

    // The line's points, then the backward glyphs while the forward ones are
    // laid in mark's own arrays (kept from name to name).
    const size_t lineBytes = static_cast<size_t>(count) * sizeof(_VDPoint3);
    const size_t nb = static_cast<size_t>(n / 2);
    const size_t bytes = lineBytes + nb * (sizeof(_VPointF3) + sizeof(float));
    if (bytes > UINT_MAX) return -1;
    _tavmo_vi::CZVDBBuffer* buffer = _tavmo_vi::CZVDBBuffer::GetTLSSharedBuffer();
    if (buffer == nullptr) return -1;
    auto* scratch = static_cast<_VDPoint3*>(buffer->Allocate(static_cast<unsigned>(bytes), false));
    if (scratch == nullptr) return -1;
    auto* backPos = reinterpret_cast<_VPointF3*>(reinterpret_cast<unsigned char*>(scratch) + lineBytes);
    auto* backAngle = reinterpret_cast<float*>(backPos + nb);

    // Backward half: from the anchor towards the start.
    int kept = 0;
    for (int i = static_cast<int>(at); i >= 0; --i) scratch[kept++] = {points[i].x, points[i].y, points[i].z};
    kept = UniquePoint(scratch, kept, epsilon);
    if (kept < 2) return 0;
    const float backOffset = (n % 2 == 1) ? 0.0f : -advance / 2.0f;
    if (!Sized(mark, n / 2)) return -1;
    if (!ArcCoorTextrue(mark, scratch, static_cast<unsigned>(kept), n / 2, advance, backOffset, wideTurns)) return 0;
    if (mark->glyphPos.GetSize() == 0 || mark->glyphAngle.GetSize() == 0) return 0;
    // Measured walking backwards: reversed, and turned round.
    for (size_t i = 0; i < nb; ++i) {
        backPos[i] = mark->glyphPos[static_cast<int>(nb - 1 - i)];
        backAngle[i] = mark->glyphAngle[static_cast<int>(nb - 1 - i)] + 180.0f;
    }

    // Forward half: from the anchor towards the end.
    if (count - at <= 1) return 0;
    kept = 0;
    for (unsigned int i = at; i < count; ++i) scratch[kept++] = {points[i].x, points[i].y, points[i].z};
    kept = UniquePoint(scratch, kept, epsilon);
    if (kept < 2) return 0;
    const float foreOffset = (n % 2 == 1) ? -advance : -advance / 2.0f;
    if (!Sized(mark, n - n / 2)) return -1;
    if (!ArcCoorTextrue(mark, scratch, static_cast<unsigned>(kept), n - n / 2, advance, foreOffset, wideTurns))
        return 0;

    if (AngleGap(backAngle[0], mark->glyphAngle[0]) > 165)
        for (size_t i = 0; i < nb; ++i) backAngle[i] += 180.0f;
    const int nf = mark->glyphPos.GetSize();
    const int total = static_cast<int>(nb) + nf;
    // The angles in name order: the backward ones, then the forward ones.
    const int back = static_cast<int>(nb);
    auto angleAt = [&](int j) { return j < back ? backAngle[j] : mark->glyphAngle[j - back]; };
    for (int j = 0; j + 1 < total; ++j)
        if (AngleGap(angleAt(j + 1), angleAt(j)) > 64) return 0;
    // The angles are all set anew below (there are two glyphs at least).
    if (!mark->glyphPos.SetSize(total) || !mark->glyphAngle.SetSize(total)) return -1;
    std::memmove(&mark->glyphPos[back], &mark->glyphPos[0], static_cast<size_t>(nf) * sizeof(_VPointF3));
    std::copy(backPos, backPos + nb, &mark->glyphPos[0]);
    for (int j = 0; j < total; ++j) mark->glyphPos[j].z = mark->anchorZ;

    _VPointF3* P = &mark->glyphPos[0];
    auto unit = [](float x, float y, float& ux, float& uy) {
        const float len = std::sqrt(x * x + y * y);
        if (len > 0.0f) {
            ux = x / len;
            uy = y / len;
        } else {
            ux = x;
            uy = y;
        }
    };
    if (total > 2) {
        for (int k = 1; k + 1 < total; ++k) {
            float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
            unit(P[k - 1].x - P[k].x, P[k - 1].y - P[k].y, ax, ay);
            unit(P[k + 1].x - P[k].x, P[k + 1].y - P[k].y, bx, by);
            const float dot = std::max(-1.0f, std::min(1.0f, ax * bx + ay * by));
            if (std::acos(dot) < kFold) return 0;
        }
    }
    if (total > 1) {
        float ux = 0.0f, uy = 0.0f;
        unit(P[0].x - P[1].x, P[0].y - P[1].y, ux, uy);
        const float e0x = P[0].x + advance * ux, e0y = P[0].y + advance * uy;
        unit(P[total - 1].x - P[total - 2].x, P[total - 1].y - P[total - 2].y, ux, uy);
        const float e1x = P[total - 1].x + advance * ux, e1y = P[total - 1].y + advance * uy;
        // The way out of glyph j is the way into glyph j + 1: one atan2 a glyph.
        double a0 = std::atan2(static_cast<double>(P[0].y - e0y), static_cast<double>(P[0].x - e0x));
        for (int j = 0; j < total; ++j) {
            const float nx = j == total - 1 ? e1x : P[j + 1].x, ny = j == total - 1 ? e1y : P[j + 1].y;
            const double a1 = std::atan2(static_cast<double>(ny - P[j].y), static_cast<double>(nx - P[j].x));
            double a = a0 + (a1 - a0) * 0.5;
            if (std::fabs(a1 - a0) > kPi) a += kPi;
            mark->glyphAngle[j] = static_cast<float>(a * kDegrees);
            a0 = a1;
        }
    }
    return 1;
}

int CPOIData::ArcCoorTextrue(sArcMark* mark, _VDPoint3* P, unsigned count, int g, float advance, float offset,
                             int wideTurns) {
    if (P == nullptr || count <= 1 || mark == nullptr) return 0;
    if (g <= 0) {
        g = 0;
        mark->glyphPos.RemoveAll();
        mark->glyphAngle.RemoveAll();
    } else if (!mark->glyphPos.SetSize(g) || !mark->glyphAngle.SetSize(g)) {
        return 0;
    }
    float dx = static_cast<float>(P[1].x - P[0].x);
    float dy = static_cast<float>(P[1].y - P[0].y);
    float s = std::sqrt(dx * dx + dy * dy);
    if (s < 1e-5f) return 0;
    const double last = mark->level < 13.5f ? advance * 0.5 : static_cast<double>(advance);

    int placed = 0;
    double segStart = 0.0;   // cumulative length at the segment's start
    double segEnd = s;
    double sx = 0.0, sy = 0.0;  // segment start relative to P[0]
    double ux = dx / s, uy = dy / s;
    float degrees = static_cast<float>(SegmentAngle(dx, dy) * kDegrees);
    auto placeOnSegment = [&]() {
        while (placed < g) {
            const double d = offset + static_cast<double>(placed + 1) * advance;
            const double end = segEnd + (placed == g - 1 ? last : 0.0);
            if (RoundHalfAwayD(d) > RoundHalfAwayD(end)) break;
            const double along = d - segStart;
            mark->glyphPos[placed] = {static_cast<float>(sx + ux * along), static_cast<float>(sy + uy * along), 0.0f};
            mark->glyphAngle[placed] = degrees;
            ++placed;
        }
    };
    placeOnSegment();
    if (placed == g) return 1;

    const float lowTurn = wideTurns ? 2.3561945f : 2.7488935f;
    const float highTurn = wideTurns ? 3.92699099f : 3.53429174f;
    // Turns refuse from level 10 on, up to the line's end; below it the
    // walk ends with the last glyph.
    const bool turnsRefuse = mark->level >= 10.0f;
    for (unsigned int k = 1; k + 1 < count; ++k) {
        dx = static_cast<float>(P[k + 1].x - P[k].x);
        dy = static_cast<float>(P[k + 1].y - P[k].y);
        double alpha = 0.0;  // the direction of the segment from P[k], when turns refuse
        if (turnsRefuse) {
            const double beta =
                SegmentAngle(static_cast<float>(P[k - 1].x - P[k].x), static_cast<float>(P[k - 1].y - P[k].y));
            alpha = SegmentAngle(dx, dy);
            const double turn = std::fabs(alpha - beta);
            if (turn < lowTurn || turn > highTurn) return 0;
        }
        if (placed == g) {
            if (!turnsRefuse) return 1;
            continue;
        }
        s = std::sqrt(dx * dx + dy * dy);
        segStart = segEnd;
        segEnd += s;
        if (s <= 0.0f) continue;
        sx = P[k].x - P[0].x;
        sy = P[k].y - P[0].y;
        ux = dx / s;
        uy = dy / s;
        degrees = static_cast<float>((turnsRefuse ? alpha : SegmentAngle(dx, dy)) * kDegrees);
        placeOnSegment();
    }
    return placed == g ? 1 : 0;
}

int CPOIData::UniquePoint(_VDPoint3* points, int count, float epsilon) {
    if (points == nullptr || count <= 1) return count;
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        const _VDPoint3& last = points[kept - 1];
        if (std::fabs(static_cast<float>(points[i].x - last.x)) <= epsilon &&
            std::fabs(static_cast<float>(points[i].y - last.y)) <= epsilon)
            continue;
        points[kept++] = points[i];
    }
    return kept;
}

int CPOIData::UniquePoint(_VPointF3* points, int count, float epsilon) {
    if (points == nullptr || count <= 1) return count;
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        const _VPointF3& last = points[kept - 1];
        if (std::fabs(points[i].x - last.x) <= epsilon && std::fabs(points[i].y - last.y) <= epsilon) continue;
        points[kept++] = points[i];
    }
    return kept;
}

int CPOIData::CalculateArcTextDirection(sArcMark* mark, CMapStatus& status) {
    if (mark == nullptr) return 0;
    const int n = mark->glyphPos.GetSize();
    if (n < 2) return 1;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
    if (!camera) return 0;
    auto project = [&](const _VPointF3& g, float& sx, float& sy) {
        const float x = static_cast<float>(static_cast<int>(static_cast<double>(mark->anchorX) + g.x - status.centerX));
        const float y = static_cast<float>(static_cast<int>(static_cast<double>(mark->anchorY) + g.y - status.centerY));
        return ProjectToScreen(*camera, x, y, 0.0f, sx, sy);
    };
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!project(mark->glyphPos[0], x0, y0) || !project(mark->glyphPos[n - 1], x1, y1)) return 0;
    const int dx = static_cast<int>(x1 - x0);
    const int dy = static_cast<int>(y1 - y0);
    const int h = (mark->flags & sArcMark::FLAG_STACKED) ? 2 : 0;
    const float t = (mark->flags & sArcMark::FLAG_FORWARD) ? 0.0f : 2.0f;
    bool nearlyVertical = false;
    if (std::abs(dx) < std::abs(dy) + h) {
        if (!mark->isLatin) {
            mark->flags = (mark->flags | sArcMark::FLAG_STACKED) & ~sArcMark::FLAG_ALONG;
            if (y1 >= y0 + t) {
                mark->flags |= sArcMark::FLAG_FORWARD;
            } else {
                mark->flags &= ~sArcMark::FLAG_FORWARD;
            }
            return 1;
        }
        mark->flags = (mark->flags & ~sArcMark::FLAG_STACKED) | sArcMark::FLAG_ALONG;
        nearlyVertical = y1 != y0 && x0 > x1 && std::fabs((x1 - x0) / (y1 - y0)) < 0.08f;
    } else {
        mark->flags = (mark->flags & ~sArcMark::FLAG_STACKED) | sArcMark::FLAG_ALONG;
    }
    if (x1 >= x0 + t || nearlyVertical) {
        mark->flags |= sArcMark::FLAG_FORWARD;
    } else {
        mark->flags &= ~sArcMark::FLAG_FORWARD;
    }
    return 1;
}

int CPOIData::CanInherit(const sArcMark* previous, unsigned int styleId, float level, const CVString&) {
    if (previous == nullptr || previous->styleId != styleId) return 0;
    return std::fabs(static_cast<double>(previous->level) - static_cast<double>(level)) < 0.3 ? 1 : 0;
}

int CPOIData::AddARC(CMapStatus& status, sArcMark* mark, CZVDBGeoMArcLable*, tagMapDisFontStyle* font,
                     const CVString&, EMAPSCENE scene, int) {
    return PlaceArc(status, mark, font, scene, nullptr);
}

int CPOIData::PlaceArc(CMapStatus& status, sArcMark* mark, tagMapDisFontStyle* font, EMAPSCENE scene,
                       int* refusedBox) {
    if (mark == nullptr || font == nullptr || mark->text.IsEmpty() || m_pOwnerLayer == nullptr) return 0;
    const int viewKept = (mark->flags & 3) == 3 ? 1 : 0;
    const unsigned int priority = static_cast<unsigned int>(mark->rank);
    std::shared_ptr<_tavmo_vi::RenderCamera> fetched;  // when no layout scope holds the camera
    const std::shared_ptr<_tavmo_vi::RenderCamera>& camera = HeldCamera(m_pOwnerLayer, fetched);
    // A box the masker refused before, refused again, settles it: the masker
    // would refuse the whole mark. The boxes need no texture, so none is taken.
    if (refusedBox != nullptr && *refusedBox >= 0 &&
        RefusedArcBox(mark, status, camera, priority, viewKept, m_bLevelChanged, *refusedBox) >= 0) {
        mark->textKey.Empty();
        return 0;
    }
    ImageTextrueRes* res = nullptr;
    if (mark->textKey.IsEmpty()) {
        const CVString key = FontKey(*font, static_cast<const unsigned short*>(mark->text));
        res = m_pOwnerLayer->AddTextrueToGroup(key, font, &mark->text, scene);
        if (res != nullptr) mark->textKey = key;
    } else {
        res = m_pOwnerLayer->AddTextrueToGroup(mark->textKey, font, &mark->text, scene);
        // A copied key that could not be referenced holds nothing.
        if (res == nullptr) mark->textKey.Empty();
    }
    if (res == nullptr) return 0;
    if (ArcMask(mark, status, camera, 0, 1, priority, viewKept, m_bLevelChanged)) {
        mark->flags = (mark->flags & ~(sArcMark::FLAG_STALE | sArcMark::FLAG_MISSED)) | sArcMark::FLAG_PLACED;
        return 1;
    }
    if (refusedBox != nullptr)
        *refusedBox = RefusedArcBox(mark, status, camera, priority, viewKept, m_bLevelChanged, -1);
    m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
    mark->textKey.Empty();
    return 0;
}

namespace {

// The screen boxes of mark's glyphs as the masker takes them, moved by shift,
// into out (room for one a glyph); how many, 0 when a glyph does not project.
// merged: the glyphs run along the axes of a flat view and share one box.
// axial is AxialGlyphs(mark) when known, -1 when not.
int GlyphBoxes(const sArcMark& mark, const CMapStatus& status, const _tavmo_vi::RenderCamera& camera, int axial,
               int shift, CVRect* out, bool& merged) {
    merged = false;
    const int n = mark.glyphPos.GetSize();
    // A name's glyphs fit the local buffers; longer glyph lists go to the heap.
    _VPoint local[32];
    _VPoint localCentres[32];
    std::vector<_VPoint> heap;
    if (n > 32) heap.resize(2 * static_cast<size_t>(n));
    _VPoint* pts = n > 32 ? heap.data() : local;
    const int fs = mark.fontSize;
    const bool flat = std::fabs(status.overlooking) <= 1e-6f;
    if (flat && axial < 0) axial = AxialGlyphs(mark) ? 1 : 0;
    // A box a glyph on a flat view when the glyphs do not run along the axes.
    if (flat && axial == 0)
        return GlyphsScreen(mark, status, camera, 0, n, nullptr, out, shift - fs, shift + fs) ? n : 0;
    // The camera's world2ScreenEx, without a call per glyph.
    if (!GlyphsScreen(mark, status, camera, 0, n, pts)) return 0;
    if (flat) {
        CVRect box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
        for (int i = 1; i < n; ++i) {
            const _VPoint& p = pts[i];
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
        }
        out[0] = CVRect(box.left - fs + shift, box.top - fs + shift, box.right + fs + shift, box.bottom + fs + shift);
        merged = true;
        return 1;
    }
    const float s = std::max(1.0f, std::max(camera.get2DScale(pts[0], status.overlooking),
                                            camera.get2DScale(pts[n - 1], status.overlooking))) *
                    camera.getDpiScale();
    const int r = static_cast<int>(static_cast<float>(fs) * s);
    const float step = static_cast<float>(fs) * s;
    _VPoint* centres = n > 32 ? heap.data() + n : localCentres;
    std::copy(pts, pts + n, centres);
    const int m = n / 2;
    for (int k = m - 1; k >= 0; --k) {
        const double t = std::atan2(static_cast<double>(pts[k + 1].y - pts[k].y), static_cast<double>(pts[k + 1].x - pts[k].x));
        centres[k].x = static_cast<int>(centres[k + 1].x - std::cos(t) * step);
        centres[k].y = static_cast<int>(centres[k + 1].y - std::sin(t) * step);
    }
    for (int k = m + 1; k < n; ++k) {
        const double t = std::atan2(static_cast<double>(pts[k].y - pts[k - 1].y), static_cast<double>(pts[k].x - pts[k - 1].x));
        centres[k].x = static_cast<int>(centres[k - 1].x + std::cos(t) * step);
        centres[k].y = static_cast<int>(centres[k - 1].y + std::sin(t) * step);
    }
    for (int i = 0; i < n; ++i)
        out[i] = CVRect(centres[i].x - r + shift, centres[i].y - r + shift, centres[i].x + r + shift,
                        centres[i].y + r + shift);
    return n;
}

// mark's boxes (GlyphBoxes) moved by shift as the whole of rects; false, with
// rects as it may be, when there are none.
bool ArcBoxes(const sArcMark* mark, const CMapStatus& status, const _tavmo_vi::RenderCamera* camera, int shift,
              CVArray<CVRect>& rects) {
    if (mark == nullptr || camera == nullptr) return false;
    const int n = mark->glyphPos.GetSize();
    if (n == 0 || mark->glyphAngle.GetSize() == 0) return false;
    // Glyphs along the axes of a flat view share one box; else a box a glyph.
    const int axial = std::fabs(status.overlooking) <= 1e-6f ? (AxialGlyphs(*mark) ? 1 : 0) : -1;
    if (!rects.SetSize(axial == 1 ? 1 : n)) return false;
    bool merged = false;
    return GlyphBoxes(*mark, status, *camera, axial, shift, &rects[0], merged) != 0;
}

}  // namespace

int CPOIData::ArcMask(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                      unsigned int maskStyleId, int mayDisplace, unsigned int priority, int viewKept, int zoomChange) {
    if (mark == nullptr) return 0;
    // Kept for the thread's next name: the masker copies the boxes it keeps.
    static thread_local CVArray<CVRect> rects;
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    if (!ArcBoxes(mark, status, camera.get(), shift, rects)) return 0;
    int margin = 0;
    unsigned int flags = 0;
    ArcRules(mayDisplace, priority, viewKept, zoomChange, margin, flags);
    static const CVString kNoKey;
    return m_LoaderMask.Emplace(kNoKey, rects, priority, margin, nullptr, flags, maskStyleId);
}

int CPOIData::RefusedArcBox(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                            unsigned int priority, int viewKept, int zoomChange, int box) {
    if (mark == nullptr || !camera) return -1;
    const int n = mark->glyphPos.GetSize();
    if (n == 0 || mark->glyphAngle.GetSize() == 0) return -1;
    int margin = 0;
    unsigned int flags = 0;
    ArcRules(1, priority, viewKept, zoomChange, margin, flags);
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    // rect: already moved by the masker's offset.
    auto refuses = [&](const CVRect& rect) {
        return m_LoaderMask.Admits(rect, priority, margin, nullptr, flags, 0) == 0;
    };
    // A glyph's own box on a flat map when the glyphs do not run along the axes.
    const bool flat = std::fabs(status.overlooking) <= 1e-6f;
    const int axial = flat ? (AxialGlyphs(*mark) ? 1 : 0) : -1;
    if (box >= 0 && box < n && axial == 0) {
        _VPoint p;
        if (!GlyphsScreen(*mark, status, *camera, box, box + 1, &p)) return -1;
        const int fs = mark->fontSize;
        return refuses(CVRect(p.x - fs + shift, p.y - fs + shift, p.x + fs + shift, p.y + fs + shift)) ? box : -1;
    }
    CVRect local[32];
    std::vector<CVRect> heap;
    if (n > 32) heap.resize(static_cast<size_t>(n));
    CVRect* boxes = n > 32 ? heap.data() : local;
    bool merged = false;
    const int count = GlyphBoxes(*mark, status, *camera, axial, shift, boxes, merged);
    if (count == 0) return -1;
    if (box >= 0) return box < count && refuses(boxes[box]) ? box : -1;
    for (int i = 0; i < count; ++i)
        if (refuses(boxes[i])) return i;
    return -1;
}

int CPOIData::CalculateArcBound(sArcMark* mark, CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera,
                                CVArray<CVRect>& rects) {
    rects.RemoveAll();
    if (ArcBoxes(mark, status, camera.get(), 0, rects)) return 1;
    rects.RemoveAll();
    return 0;
}

}  // namespace _tavmo_framework
