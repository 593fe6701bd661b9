#include "app/map/basemap/drawobj/GridDrawLayerMan.h"

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

GridDrawObj::~GridDrawObj() { ReleaseData(); }

void GridDrawObj::FormatImageKey(CVString& key, const CZVDBID& id, int n) {
    if (id.m_nIdKind == kTileKind) {
        key.Format("%d_%d_%d_%d_", static_cast<int>(id.m_cDataLevel), static_cast<int>(kTileKind), id.m_nCol,
                   id.m_nRow);
        key += id.m_strSubMapID;
    } else {
        const CVRect& b = id.m_rcBound;
        key.Format("%d_%d_%d_%d_%d_%d", static_cast<int>(id.m_cDataLevel), id.m_nIdKind, b.left, b.right, b.top,
                   b.bottom);
    }
    // One key per tile would draw every image as the first.
    if (n > 0) key.AppendFormat("#%d", n);
}

void GridDrawObj::CalculateGridImage(CZVDBID* id, CZVDBGeoLayer* layer, unsigned int) {
    if (!id || !layer) return;
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        if (!sets[s]) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : sets[s]->m_vecObjs) {
            auto* geo = dynamic_cast<CZVDBGeoImage*>(obj.get());
            if (!geo) continue;
            std::shared_ptr<_tavmo_vi::VImage> image = geo->GetImage();
            if (!image) continue;
            tagGridImage* record = VNew<tagGridImage>(1, __FILE__, __LINE__);
            if (!record) continue;
            record->sX = geo->m_nParamA;
            record->sY = geo->m_nParamB;
            record->pImage = image;
            FormatImageKey(record->strKey, *id, m_arrImages.GetSize());
            record->bInGroup = m_pLayer && m_pLayer->AddImageToGroup(record->strKey, image) != nullptr;
            if (m_arrImages.Add(record) < 0) {
                if (record->bInGroup) m_pLayer->ReleaseTextrueFromGroup(record->strKey);
                VDelete(record);
            }
        }
    }
}

void GridDrawObj::ReleaseData() {
    for (int i = 0; i < m_arrImages.GetSize(); ++i) {
        tagGridImage* record = m_arrImages[i];
        if (!record) continue;
        if (record->bInGroup && m_pLayer) m_pLayer->ReleaseTextrueFromGroup(record->strKey);
        record->pImage.reset();
        VDelete(record);
    }
    m_arrImages.RemoveAll();
}

GridDrawLayerMan* BuildImageTileContainer(CZVDBEntiy* entity, CBaseLayer* owner, int& depth) {
    if (!entity) return nullptr;
    CVArray<CZVDBGeoLayer*> layers;
    entity->GetBacks(layers);
    if (layers.GetSize() == 0 && entity->m_bNoData == 0) return nullptr;
    if (layers.GetSize() > depth) depth = layers.GetSize();
    auto* container = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    if (!container) return nullptr;
    container->m_id = entity->m_id;
    container->m_bEmpty = entity->m_bNoData;
    container->m_fAlpha = 1.0f;
    for (int g = 0; g < layers.GetSize(); ++g) {
        CZVDBGeoLayer* geo = layers[g];
        if (!geo) continue;
        auto* obj = VNew<GridDrawObj>(1, __FILE__, __LINE__);
        if (!obj) continue;
        obj->m_pLayer = owner;
        obj->m_nType = geo->m_nType;
        container->m_arrGridDrawObjs.Add(obj);
        if (obj->m_nType == GridDrawObj::kImageLayer)
            obj->CalculateGridImage(&container->m_id, geo, static_cast<unsigned>(container->m_id.m_cDataLevel));
    }
    return container;
}

void AttachPooledContainers(CVArray<GridDrawLayerMan*>& pool, CVArray<CZVDBID>& ids,
                            const std::function<void(GridDrawLayerMan*, int)>& attach) {
    for (int i = 0; i < ids.GetSize();) {
        int hit = -1;
        for (int p = 0; p < pool.GetSize() && hit < 0; ++p)
            if (pool[p] && pool[p]->m_id == ids[i]) hit = p;
        if (hit < 0) {
            ++i;
            continue;
        }
        GridDrawLayerMan* container = pool[hit];
        container->IncreaseRef();
        attach(container, i);
        pool.RemoveAt(hit);
        pool.InsertAt(0, container);
    }
}

void PoolContainer(CVArray<GridDrawLayerMan*>& pool, GridDrawLayerMan* container, long long limit) {
    if (!container) return;
    container->IncreaseRef();
    pool.InsertAt(0, container);
    while (pool.GetSize() > limit) {
        GridDrawLayerMan* last = pool[pool.GetSize() - 1];
        if (!last || last->GetRef() > 0) break;
        VDelete(last);
        pool.RemoveAt(pool.GetSize() - 1);
    }
}

GridDrawLayerMan::~GridDrawLayerMan() { ReleaseData(); }

void GridDrawLayerMan::ReleaseData() {
    for (int i = 0; i < m_arrGridDrawObjs.GetSize(); ++i) VDelete(m_arrGridDrawObjs[i]);
    m_arrGridDrawObjs.RemoveAll();
    for (int i = 0; i < m_arrDrawObjs.GetSize(); ++i) VDelete(m_arrDrawObjs[i]);
    m_arrDrawObjs.RemoveAll();
    if (m_pIndoorBuilding) {
        m_pIndoorBuilding->Release();
        m_pIndoorBuilding = nullptr;
    }
}

}  // namespace _tavmo_framework
