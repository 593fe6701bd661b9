// Road names of the POI layout: positions tried from the middle of the road
// outwards, each placed through the label masker.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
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

}  // namespace

void CPOIData::ReleaseArcs(CVMapStringToPtr& map) {
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        map.GetNextAssoc(pos, value);
        auto* mark = static_cast<sArcMark*>(value);
        if (mark == nullptr) continue;
        if (!mark->textKey.IsEmpty() && m_pOwnerLayer != nullptr) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
        _tavmo_vi::VDelete(mark);
    }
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

void CPOIData::CalculateArcNew(CPOIData* previous, CZVDBGeoObj* object, CMapStatus& status, EMAPSTYLE style,
                               int pass) {
    if (object == nullptr) return;
    auto* label = dynamic_cast<CZVDBGeoMArcLable*>(object);
    if (label == nullptr) return;
    if (label->m_szName[0] == 0 || label->m_nCount == 0 || label->m_pData == nullptr) return;  // no name
    const int level = RoundHalfAway(status.level);
    CPOIData* before = m_frame != nullptr ? m_frame->previous : previous;
    // Take-overs happen once a layout: the checks are made here first.
    if (before != nullptr && before != this) {
        if (before->m_arcKeys && (!m_arcKeys || m_arcKeys->byLabel.empty())) TakeArcKeys(before);
    }
    WalkArc(previous, label, status, style, pass, level);
}

void CPOIData::WalkArc(CPOIData* previous, CZVDBGeoMArcLable* label, CMapStatus& status, EMAPSTYLE style, int pass,
                       int level) {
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
    auto placeAt = [&](int index) {
        const RoadLabPos& p = label->m_arrPos[index];
        return ArcPlaceOf(*camera, status, p.x, p.y);
    };
    // A label wholly outside the laid-out area (about a quarter of them) leaves here.
    int first = 1;
    ArcPlace firstPlace = ArcPlace::kOutside;
    for (; first <= n && firstPlace == ArcPlace::kOutside; ++first) firstPlace = placeAt(indexOf(first));
    if (firstPlace == ArcPlace::kOutside) return;
    --first;

    // What the label's positions share is worked out once one of them lies
    // within the laid-out area.
    bool ready = false;
    EMAPSCENE scene = kScene0;
    tagMapDisFontStyle* font = nullptr;
    static const CVString styleKey;  // handed to CanInherit, which does not read it
    int sceneAttr = 0;

    sArcMark* work = nullptr;
    uint64_t line = 0;  // the line's digest, made when first needed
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
        if (!ready) {
            keys = KeysOf(*label, style, scratch);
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
            } else {
                scene = LayoutScene();
                IVStyleInterface* styleIf = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
                sceneAttr = styleIf != nullptr ? styleIf->GetMapSceneAttr() : 0;
            }
            font = static_cast<tagMapDisFontStyle*>(
                Style(label->m_nStyle, static_cast<unsigned int>(std::max(0, level)), MAPDIS_FONT, scene));
            if (font == nullptr) return;
            ready = true;
        }
        const CVString& name = keys->name;
        const CVString& labelKey = keys->labelKey;
        const ArcKeys::Position& at = keys->At(index, static_cast<int>(p.x), static_cast<int>(p.y));
        const CVString& posKey = at.key;
        const size_t posHash = at.hash;  // for every map asked below
        // Stores mark under the position's key: shown (the label's name
        // then shows there) or hidden.
        auto store = [&](sArcMark* mark, bool show) {
            StoreArc(show ? m_mapArcShown : m_mapArcHidden, posKey, posHash, mark);
            if (!show) return;
            m_mapArcShownPos.SetAt(labelKey, keys->labelHash, posKey);
            shownAlready = true;
        };

        if (pass != 0) {
            if (sArcMark* hidden = FindArc(m_mapArcHidden, posKey, posHash)) {
                if (inView && !nameShown()) {
                    m_mapArcHidden.RemoveKey(posKey);
                    store(hidden, true);
                }
                continue;
            }
            if (HasKey(m_mapArcShown, posKey, posHash) || HasKey(m_mapArcMissed, posKey, posHash)) continue;
            if (!lineKnown) {
                line = LineDigest(points, count);
                lineKnown = true;
            }
            ArcKeys::Position::Tried& tried = at.tried;
            const bool known = tried.Holds(line, status, font->nSize, p);
            if (known && tried.failed) continue;  // the name does not fit here
            if (work == nullptr) work = VNEW(sArcMark);
            if (work == nullptr) {
                CVLog::Log(kLogError, "POI layout: no memory for a road name");
                continue;
            }
            work->flags = 0;
            work->fontSize = font->nSize;
            work->anchorX = p.x;
            work->anchorY = p.y;
            work->anchorZ = p.z;
            work->rank = PositionRank(p, sceneAttr, label->m_nRank);
            // The glyphs kept go to the mark while it is tried, and back
            // unless it is placed.
            if (known) {
                work->glyphPos.Swap(tried.glyphPos);
                work->glyphAngle.Swap(tried.glyphAngle);
            }
            auto keepTried = [&](int box) {
                tried.Note(line, status, font->nSize, p);
                tried.failed = false;
                tried.refusedBox = box;
                tried.glyphPos.Swap(work->glyphPos);
                tried.glyphAngle.Swap(work->glyphAngle);
            };
            if (known && tried.refusedBox >= 0 &&
                RefusedArcBox(work, status, CameraOf(m_pOwnerLayer), static_cast<unsigned int>(work->rank),
                              0, m_bLevelChanged, tried.refusedBox) >= 0) {
                keepTried(tried.refusedBox);
                continue;
            }
            work->text = name;
            if (work->text.GetLength() != name.GetLength()) {  // no memory for the copy
                tried.known = false;
                continue;
            }
            work->isLatin = keys->latin ? 1 : 0;
            work->level = status.level;
            work->styleId = label->m_nStyle;
            work->alpha = inView ? 0.0f : 1.0f;
            const int glyphs = known ? 1 : ArcGlyphs(work, points, count, status, 1);
            if (glyphs == 0) {
                tried.Note(line, status, font->nSize, p);
                tried.failed = true;
            }
            if (glyphs != 1 || !CalculateArcTextDirection(work, status)) {
                if (glyphs != 0) tried.known = false;
                continue;
            }
            work->textKey = keys->TextKey(*font);
            int refusedBox = -1;
            if (!PlaceArc(status, work, font, scene, &refusedBox)) {
                keepTried(refusedBox);
                continue;
            }
            tried.known = false;
            work->isSimpleText = _tavmo_vi::vi_map::CTextRenderer::isSimpleText(work->text) ? 1 : 0;
            work->centreX = static_cast<float>(status.centerX);
            work->centreY = static_cast<float>(status.centerY);
            store(work, inView && !nameShown());
            work = nullptr;
            continue;
        }

        if (previous == nullptr) continue;
        if (HasKey(m_mapArcShown, posKey, posHash) || HasKey(m_mapArcHidden, posKey, posHash)) continue;
        const sArcMark* old = FindArc(previous->m_mapArcHidden, posKey, posHash);
        if (old == nullptr) old = FindArc(previous->m_mapArcShown, posKey, posHash);
        if (old == nullptr || !CanInherit(old, label->m_nStyle, status.level, styleKey)) continue;
        if (work == nullptr) work = VNEW(sArcMark);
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
        store(work, inView && !nameShown() && HasKey(previous->m_mapArcShown, posKey, posHash));
        work = nullptr;
    }
    _tavmo_vi::VDelete(work);
}

int CPOIData::CanInherit(const sArcMark* previous, unsigned int styleId, float level, const CVString&) {
    if (previous == nullptr || previous->styleId != styleId) return 0;
    return std::fabs(static_cast<double>(previous->level) - static_cast<double>(level)) < 0.3 ? 1 : 0;
}

int CPOIData::AddARC(CMapStatus& status, sArcMark* mark, CZVDBGeoMArcLable*, tagMapDisFontStyle* font,
                     const CVString&, EMAPSCENE scene, int) {
    return PlaceArc(status, mark, font, scene);
}

int CPOIData::PlaceArc(CMapStatus& status, sArcMark* mark, tagMapDisFontStyle* font, EMAPSCENE scene,
                       int* refusedBox) {
    if (mark == nullptr || font == nullptr || mark->text.IsEmpty() || m_pOwnerLayer == nullptr) return 0;
    const int viewKept = (mark->flags & 3) == 3 ? 1 : 0;
    const unsigned int priority = static_cast<unsigned int>(mark->rank);
    const std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
    ImageTextrueRes* res = nullptr;
    if (mark->textKey.IsEmpty()) {
        const CVString key = font->GetKey(static_cast<const unsigned short*>(mark->text));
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

}  // namespace _tavmo_framework
