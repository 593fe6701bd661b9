// Road names carried from the previous layout: a plain copy of the shown
// names, names that left the layout but stay on screen as missed (fading),
// and reading directions kept while a flat view only moves.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

}  // namespace

void CPOIData::TakeTextRef(sArcMark& copy) {
    // A key whose texture left the group holds nothing in the copy.
    if (copy.textKey.IsEmpty()) return;
    if (m_pOwnerLayer == nullptr || m_pOwnerLayer->AddTextrueToGroup(copy.textKey, nullptr, nullptr, kScene0) == nullptr)
        copy.textKey.Empty();
}

void CPOIData::CopyArcData(CPOIData* previous) {
    if (previous == nullptr) return;
    POSITION pos = previous->m_mapArcShown.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        previous->m_mapArcShown.GetNextAssoc(pos, key, value);
        if (value == nullptr) continue;
        sArcMark* copy = VNEW(sArcMark);
        if (copy == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory to copy a road name");
            continue;
        }
        *copy = *static_cast<sArcMark*>(value);
        TakeTextRef(*copy);
        StoreArc(m_mapArcShown, key, copy);
    }
}

void CPOIData::CalculateMissARC(CPOIData* previous, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
    if (!camera || previous == nullptr) return;
    if (std::fabs(previous->m_fLevel - status.level) >= kMissLevels) return;

    auto keep = [this](const CVString& key, const sArcMark& from) {
        if (sArcMark* mine = FindArc(m_mapArcMissed, key)) {
            mine->alpha = std::min(mine->alpha.load(), from.alpha.load());
            return;
        }
        sArcMark* copy = VNEW(sArcMark);
        if (copy == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory for a missed road name");
            return;
        }
        *copy = from;
        copy->flags = (copy->flags & ~(sArcMark::FLAG_PLACED | sArcMark::FLAG_STALE)) | sArcMark::FLAG_VIEW_KEPT |
                      sArcMark::FLAG_MISSED;
        TakeTextRef(*copy);
        StoreArc(m_mapArcMissed, key, copy);
    };

    // Keys are read in place: only this layout's maps change meanwhile.
    POSITION pos = previous->m_mapArcShown.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        const CVString& key = previous->m_mapArcShown.GetNextAssoc(pos, value);
        if (value == nullptr || FindArc(m_mapArcShown, key) != nullptr) continue;
        const sArcMark& mark = *static_cast<const sArcMark*>(value);
        float sx = 0.0f, sy = 0.0f;
        if (!ProjectToScreen(*camera, static_cast<float>(mark.anchorX - status.centerX),
                                  static_cast<float>(mark.anchorY - status.centerY), 0.0f, sx, sy))
            continue;
        if (!status.screenRect.PtInRect(RoundHalfAway(sx), RoundHalfAway(sy))) continue;
        keep(key, mark);
    }

    pos = previous->m_mapArcMissed.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        const CVString& key = previous->m_mapArcMissed.GetNextAssoc(pos, value);
        if (value == nullptr) continue;
        const sArcMark& mark = *static_cast<const sArcMark*>(value);
        if (mark.alpha < kFaded || FindArc(m_mapArcShown, key) != nullptr) continue;
        keep(key, mark);
    }
}

void CPOIData::InheritArcTextDirection(CPOIData* previous) {
    if (previous == nullptr) return;
    if (std::fabs(m_fRotation - previous->m_fRotation) > kSameAngle ||
        std::fabs(m_fOverlooking - previous->m_fOverlooking) > kSameAngle || std::fabs(m_fOverlooking) > kSameAngle)
        return;
    POSITION pos = m_mapArcShown.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        const CVString& key = m_mapArcShown.GetNextAssoc(pos, value);
        const sArcMark* before = FindArc(previous->m_mapArcShown, key);
        if (value == nullptr || before == nullptr) continue;
        static_cast<sArcMark*>(value)->flags |= before->flags & sArcMark::FLAG_DIRECTION;
    }
}

}  // namespace _tavmo_framework
