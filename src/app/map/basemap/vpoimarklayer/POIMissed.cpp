// Marks of the previous layout that stay as fading marks: placed marks whose
// labels left the data, and defeated or missed marks still fading.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

constexpr unsigned int kCarried = sPOIMark::FLAG_MISSED | sPOIMark::FLAG_VIEW_KEPT;

bool OnScreen(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, const sPOIMark& mark) {
    float sx = 0.0f, sy = 0.0f;
    const float dx = static_cast<float>(static_cast<double>(mark.position.x) - status.centerX);
    const float dy = static_cast<float>(static_cast<double>(mark.position.y) - status.centerY);
    if (!ProjectToScreen(camera, dx, dy, 0.0f, sx, sy)) return false;
    return status.screenRect.PtInRect(RoundHalfAway(sx), RoundHalfAway(sy));
}

}  // namespace

void CPOIData::CalculateMissPOI(CPOIData* previous, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
    if (!camera || previous == nullptr || std::fabs(previous->m_fLevel - status.level) >= kMissLevels) return;

    // Lowers the alpha of a mark this layout already fades; true when it did.
    auto fadeExisting = [this](const CVString& key, size_t hash, const sPOIMark& from) {
        void* value = nullptr;
        if (!m_mapPoiDefeated.Lookup(key, hash, value) || value == nullptr) return false;
        auto* mine = static_cast<sPOIMark*>(value);
        mine->alpha = std::min(mine->alpha.load(), from.alpha.load());
        return true;
    };
    auto carry = [this](const CVString& key, size_t hash, const sPOIMark& from, bool faded) {
        sPOIMark* copy = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__, from);
        if (copy == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory for a fading mark");
            return;
        }
        copy->flags = kCarried;
        copy->keyHash = hash;
        if (faded)
            for (sMarkText* k :
                 {&copy->textKey, &copy->iconKey, &copy->tagIconKey, &copy->tagTextKey, &copy->extraIconKey})
                k->Empty();
        if (!m_mapPoiDefeated.SetAt(key, hash, copy)) {
            _tavmo_vi::VDelete(copy);
            return;
        }
        AddMarkRefs(*copy);
    };

    // The previous layout's keys are read in place (its maps stay as they
    // are meanwhile); their hashes were kept in the marks as they were stored.
    auto hashOf = [](const CVString& key, const sPOIMark& mark) {
        const size_t hash = mark.keyHash != 0 ? mark.keyHash : CVMapStringToPtr::Hash(key);
        assert(hash == CVMapStringToPtr::Hash(key));
        return hash;
    };
    POSITION pos = previous->m_mapPoiShown.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        const CVString& key = previous->m_mapPoiShown.GetNextAssoc(pos, value);
        if (value == nullptr) continue;
        const sPOIMark& mark = *static_cast<const sPOIMark*>(value);
        const size_t hash = hashOf(key, mark);
        if (m_mapPoiShown.HasKey(key, hash) || !OnScreen(*camera, status, mark)) continue;
        if (!fadeExisting(key, hash, mark)) carry(key, hash, mark, false);
    }

    pos = previous->m_mapPoiDefeated.GetStartPosition();
    while (pos != nullptr) {
        void* value = nullptr;
        const CVString& key = previous->m_mapPoiDefeated.GetNextAssoc(pos, value);
        if (value == nullptr) continue;
        const sPOIMark& mark = *static_cast<const sPOIMark*>(value);
        if (mark.alpha <= kFaded && (mark.flags & sPOIMark::FLAG_MISSED) != 0) continue;
        if (!OnScreen(*camera, status, mark)) continue;
        const size_t hash = hashOf(key, mark);
        if (m_mapPoiShown.HasKey(key, hash)) continue;
        if (!fadeExisting(key, hash, mark)) carry(key, hash, mark, mark.alpha < kFaded);
    }
}

}  // namespace _tavmo_framework
