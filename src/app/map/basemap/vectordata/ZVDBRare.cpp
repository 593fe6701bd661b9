// Thinning of a tile for the level it is drawn at: objects without the
// level's view-mask bit go, the rest have their geometry simplified when the
// data level is finer than the drawn one. In place (removed entries stay as
// empty pointers) or into a new entity that shares what it does not thin.
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kFallbackLevelBase = 12;  // F - 12: the bit of level 19
constexpr int kFallbackFromLevel = 20;

unsigned char MaskBit(int shift) { return static_cast<unsigned char>((1u << (static_cast<unsigned>(shift) & 31u)) & 0xFFu); }

}  // namespace

bool CZVDBEntiy::IsRareExempt(int t) { return t == 4 || t == 7 || t == 9 || t == 15 || t == 20 || t == 31; }

unsigned char CZVDBEntiy::RareMask(int reqLevel, int firstLevel) { return MaskBit(firstLevel - reqLevel + 7); }

int CZVDBEntiy::RareFactor(int reqLevel, int dataLevel) {
    if (reqLevel > dataLevel) return 0;
    const int d = dataLevel - reqLevel;
    return d >= 30 ? (1 << 30) : (1 << d);
}

unsigned char CZVDBEntiy::EffectiveRareMask() {
    const int L = m_id.m_cReqLevel, F = m_id.m_cGroupFirstLevel;
    const int scene = static_cast<int>(m_id.m_nSceneType);
    unsigned char mask = RareMask(L, F);
    if (L < kFallbackFromLevel) return mask;
    for (int l = m_arrLayers.GetSize() - 1; l >= 0; --l) {
        CZVDBGeoLayer* layer = m_arrLayers[l];
        if (!layer) continue;
        for (int s = layer->GetSize() - 1; s >= 0; --s) {
            CZVDBGeoObjSet* set = layer->m_arrObjSets[s];
            if (!set) continue;
            for (auto it = set->m_vecObjs.rbegin(); it != set->m_vecObjs.rend(); ++it) {
                if (*it && ((*it)->GetViewMaskBySceneType(scene) & mask)) return mask;
            }
        }
    }
    return MaskBit(F - kFallbackLevelBase);
}

// ---- in place

int CZVDBGeoObjSet::Rare(unsigned char mask, int, int factor, CZVDBBuffer* buffer, int sceneType) {
    for (auto& obj : m_vecObjs) {
        if (!obj || CZVDBEntiy::IsRareExempt(obj->GetObjType())) continue;
        if (obj->GetViewMaskBySceneType(sceneType) & mask) {
            if (factor > 1) obj->Rare(factor, buffer);
        } else {
            obj.reset();
        }
    }
    return 1;
}

int CZVDBGeoLayer::Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType) {
    for (int i = m_arrObjSets.GetSize() - 1; i >= 0; --i) {
        if (m_arrObjSets[i]) m_arrObjSets[i]->Rare(mask, levelDiff, factor, buffer, sceneType);
    }
    return 1;
}

int CZVDBEntiy::Rare(CZVDBBuffer* buffer) {
    if (!buffer) return 0;
    const unsigned char mask = EffectiveRareMask();
    const int L = m_id.m_cReqLevel, F = m_id.m_cGroupFirstLevel;
    const int factor = RareFactor(L, m_id.m_cDataLevel);
    const int scene = static_cast<int>(m_id.m_nSceneType);
    for (int i = m_arrLayers.GetSize() - 1; i >= 0; --i) {
        if (m_arrLayers[i]) m_arrLayers[i]->Rare(mask, L - F, factor, buffer, scene);
    }
    return 1;
}

// ---- copying

int CZVDBGeoObjSet::Rare(unsigned char mask, int, int factor, CZVDBBuffer* buffer, int sceneType,
                         CZVDBGeoObjSet*& out) {
    CZVDBGeoObjSet* copy = VNEW(CZVDBGeoObjSet);
    if (!copy) return 0;
    copy->m_nType = m_nType;
    copy->m_nStyle = m_nStyle;
    copy->m_vecObjs.reserve(m_vecObjs.size());
    for (const auto& obj : m_vecObjs) {
        if (!obj) continue;
        if (CZVDBEntiy::IsRareExempt(obj->GetObjType())) {
            copy->m_vecObjs.push_back(obj);
            continue;
        }
        if (!(obj->GetViewMaskBySceneType(sceneType) & mask)) continue;
        if (factor < 2) {
            copy->m_vecObjs.push_back(obj);
            continue;
        }
        std::shared_ptr<CZVDBGeoObj> thin =
            CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(obj->GetObjType()), obj);
        if (!thin) thin = CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(m_nType), obj);
        if (!thin) {
            VDelete(copy);
            return 0;
        }
        thin->Rare(factor, buffer);
        copy->m_vecObjs.push_back(std::move(thin));
    }
    out = copy;
    return 1;
}

int CZVDBGeoLayer::Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType,
                        CZVDBGeoLayer*& out) {
    CZVDBGeoLayer* copy = VNEW(CZVDBGeoLayer);
    if (!copy) return 0;
    copy->m_nType = m_nType;
    copy->m_nDrawOrder = m_nDrawOrder;
    copy->m_nBorder = m_nBorder;
    copy->m_nLayerExt = m_nLayerExt;
    copy->m_nDrawFlag = m_nDrawFlag;
    for (int i = m_arrObjSets.GetSize() - 1; i >= 0; --i) {
        if (!m_arrObjSets[i]) continue;
        CZVDBGeoObjSet* set = nullptr;
        if (!m_arrObjSets[i]->Rare(mask, levelDiff, factor, buffer, sceneType, set)) {
            VDelete(copy);
            return 0;
        }
        if (!copy->Add(set)) {
            VDelete(set);
            VDelete(copy);
            return 0;
        }
    }
    out = copy;
    return 1;
}

int CZVDBEntiy::Rare(EZVDBLayerGroupType group, CZVDBBuffer* buffer, CZVDBEntiy*& out) {
    if (!buffer) return 0;
    const unsigned char mask = EffectiveRareMask();
    const int L = m_id.m_cReqLevel, F = m_id.m_cGroupFirstLevel;
    const int factor = RareFactor(L, m_id.m_cDataLevel);
    const int scene = static_cast<int>(m_id.m_nSceneType);
    bool (*role)(int) = nullptr;
    switch (group) {
        case ZVDB_GROUP_BACKS: role = ZVDBIsBackLayer; break;
        case ZVDB_GROUP_ROADS: role = ZVDBIsRoadLayer; break;
        case ZVDB_GROUP_LABELS: role = ZVDBIsLabelLayer; break;
        default: return 0;
    }
    CVArray<CZVDBGeoLayer*> selected;  // as GetBacks / GetRoads / GetLabel, but failing on a full heap
    for (int i = 0; i < m_arrLayers.GetSize(); ++i) {
        CZVDBGeoLayer* l = m_arrLayers[i];
        if (l && role(l->m_nType) && selected.Add(l) < 0) return 0;
    }
    CZVDBEntiy* result = VNEW(CZVDBEntiy);
    if (!result) return 0;
    result->m_bNoData = m_bNoData;
    if (group == ZVDB_GROUP_ROADS) {
        CZVDBGeoLayer* placeholder = VNEW(CZVDBGeoLayer);
        if (!placeholder) {
            VDelete(result);
            return 0;
        }
        placeholder->m_nType = ZVDB_LAYER_IMAGE;
        if (result->m_arrLayers.Add(placeholder) < 0) {
            VDelete(placeholder);
            VDelete(result);
            return 0;
        }
    }
    for (int i = selected.GetSize() - 1; i >= 0; --i) {
        CZVDBGeoLayer* layer = nullptr;
        if (!selected[i]->Rare(mask, L - F, factor, buffer, scene, layer)) {
            VDelete(result);
            return 0;
        }
        if (result->m_arrLayers.Add(layer) < 0) {
            VDelete(layer);
            VDelete(result);
            return 0;
        }
    }
    out = result;
    return 1;
}

}  // namespace _tavmo_framework
