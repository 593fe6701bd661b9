// The indoor layer's life, requests, pool and loader, and its host queries.
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"

#include <algorithm>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

tagQuadrangle QuadOf(const CMapStatus& s) {
    const CVPoint* g = s.geoBound;
    return tagQuadrangle{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
}

}  // namespace

CGridIndoorLayer::CGridIndoorLayer() {
    m_focusLock.Create("indoor_focus", 1);
    m_poolLock.Create("indoor_pool", 1);
    m_bShow.store(1);
    m_sceneMode = static_cast<EMAPSCENE>(kScene);
    m_strTag = CVString(kTag);
    for (CGridIndoorData& d : indoorData) d.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&indoorData[0], &indoorData[1], &indoorData[2]);
    stencilAlphaStart.store(V_GetTickCount());
    stencilObj = VNew<CIndoorStencilLayerDrawObj>(1, __FILE__, __LINE__);
    if (stencilObj) {
        stencilObj->m_fOrder = 65535.0f;
        stencilObj->m_pLayer = this;
    }
    assembleObj = VNew<CIndoorAssembleDrawObj>(1, __FILE__, __LINE__);
    if (assembleObj) assembleObj->m_nGroupKey = -1;
    animMgr = VNew<CIndoorAnimationMgr>(1, __FILE__, __LINE__);
    raiseAnim = VNew<CRaiseIndoorAnimation>(1, __FILE__, __LINE__);
    switchAnim = VNew<CSwitchFloorIndoorAnimation>(1, __FILE__, __LINE__);
    throwAnim = VNew<CThrow2FaceAnimation>(1, __FILE__, __LINE__);
    if (animMgr) {
        animMgr->AddAnimation(raiseAnim);
        animMgr->AddAnimation(switchAnim);
        animMgr->AddAnimation(throwAnim);
    }
    frameObjects.reserve(64);
}

CGridIndoorLayer::~CGridIndoorLayer() {
    // The animations drop their containers first: the pool below destroys
    // what it lists whatever the counts.
    if (raiseAnim) raiseAnim->ClearFrame(raiseAnim->frame);
    if (switchAnim) {
        switchAnim->ClearFrame(switchAnim->oldFrame);
        switchAnim->ClearFrame(switchAnim->newFrame);
    }
    // Buffers and pool go before the draw objects they hold.
    for (CGridIndoorData& d : indoorData) d.Release();
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolLock);
        for (int i = 0; i < gridPool.GetSize(); ++i) doomed.Add(gridPool[i]);
        for (int i = 0; i < m_orphans.GetSize(); ++i) doomed.Add(m_orphans[i]);
        gridPool.RemoveAll();
        m_orphans.RemoveAll();
    }
    DestroyAll(doomed);
    ResetFrame();
    if (raiseAnim) VDelete(raiseAnim);
    if (switchAnim) VDelete(switchAnim);
    if (throwAnim) VDelete(throwAnim);
    if (animMgr) VDelete(animMgr);
    VDelete(stencilObj);
    VDelete(assembleObj);
}

VHRESULT CGridIndoorLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVBasemapIndoorLayerInterface*>(this);
    return V_S_OK;
}

void CGridIndoorLayer::DestroyAll(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed) {
    for (int i = 0; i < doomed.GetSize(); ++i)
        if (doomed[i]) VDelete(doomed[i]);
    doomed.RemoveAll();
}

// ------------------------------------------------------------------- pool

void CGridIndoorLayer::SweepOrphans(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed) {
    for (int i = m_orphans.GetSize() - 1; i >= 0; --i) {
        if (m_orphans[i] && m_orphans[i]->GetRef() != 0) continue;
        if (m_orphans[i] && doomed.Add(m_orphans[i]) < 0) continue;
        m_orphans.RemoveAt(i);
    }
}

void CGridIndoorLayer::DropReference(GridDrawLayerMan* container) {
    if (!container) return;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolLock);
        container->DecreaseRef();
        if (container->GetRef() == 0) SweepOrphans(doomed);
    }
    DestroyAll(doomed);
}

int CGridIndoorLayer::AddGridDataToPool(GridDrawLayerMan* container) {
    if (!container) return 0;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolLock);
        container->IncreaseRef();  // the reference of the buffer it goes to
        if (!gridPool.InsertAt(0, container)) {
            // Unpooled, it goes with its buffer's reference.
            if (m_orphans.Add(container) < 0) CVLog::Log(kLogError, "CGridIndoorLayer: pool out of memory");
        }
        while (static_cast<unsigned>(gridPool.GetSize()) > poolCapacity) {
            GridDrawLayerMan* tail = gridPool[gridPool.GetSize() - 1];
            if (!tail || tail->GetRef() != 0 || doomed.Add(tail) < 0) break;
            gridPool.RemoveAt(gridPool.GetSize() - 1);
        }
    }
    DestroyAll(doomed);
    return 1;
}

int CGridIndoorLayer::GetGridDataFromPool(CGridIndoorData* data, int) {
    if (!data) return 0;
    int count = 0;
    // The ids left missing, in order; collected instead of removed one by
    // one, which would move every later id at each hit.
    CVArray<CZVDBID> left;
    CVMutexLock lock(m_poolLock);
    for (int i = 0; i < data->missingIds.GetSize(); ++i) {
        const CZVDBID& id = data->missingIds[i];
        int hit = -1;
        for (int k = 0; k < gridPool.GetSize() && hit < 0; ++k)
            if (gridPool[k] && gridPool[k]->m_id == id) hit = k;
        if (hit < 0) {
            left.Add(id);
            continue;
        }
        GridDrawLayerMan* man = gridPool[hit];
        man->IncreaseRef();
        count += data->AttachData(man);
        gridPool.RemoveAt(hit);
        gridPool.InsertAt(0, man);
    }
    if (count > 0) data->missingIds = left;
    return count;
}

int CGridIndoorLayer::GetBlockFromPool(CGridIndoorData* data, CZVDBID* id) {
    if (!data || !id) return 0;
    CVMutexLock lock(m_poolLock);
    for (int k = 0; k < gridPool.GetSize(); ++k) {
        GridDrawLayerMan* man = gridPool[k];
        if (!man || !(man->m_id == *id)) continue;
        man->IncreaseRef();
        data->AttachData(man);
        gridPool.RemoveAt(k);
        gridPool.InsertAt(0, man);
        return 1;
    }
    return 0;
}

int CGridIndoorLayer::LoadMapData(CGridIndoorData* data, CMapStatus&, int max) {
    IVMapDataengineInterface* engine = Engine();
    if (!engine || !data) return 0;
    {
        CVMutexLock lock(m_poolLock);
        if (static_cast<unsigned>(gridPool.GetSize()) > poolCapacity) {
            // Unreferenced containers go to the tail, where the eviction looks.
            GridDrawLayerMan** first = gridPool.GetData();
            std::stable_sort(first, first + gridPool.GetSize(), [](GridDrawLayerMan* a, GridDrawLayerMan* b) {
                return (a ? a->GetRef() : 0) > (b ? b->GetRef() : 0);
            });
        }
    }
    int count = 0;
    CVArray<CVString, CVString&> keys;
    while (data->missingIds.GetSize() > 0) {
        CZVDBID id = data->missingIds[0];
        CVString key;
        id.GetMapCID(key);
        bool handled = false;
        for (int k = 0; k < keys.GetSize() && !handled; ++k) handled = keys[k] == key;
        if (handled) {
            data->missingIds.RemoveAt(0);
            continue;
        }
        keys.Add(key);
        id.m_nQueryType = queryType;
        CZVDBEntiySet* set = engine->GetBacks(static_cast<EZVDEQueryType>(queryType), &id, 1, nullptr);
        if (set && set->GetData().GetSize() > 0) {
            CZVDBEntiySet fresh;
            fresh.SetLevel(set->GetLevel());
            fresh.MixBound(set->GetBound());
            int attached = 0;
            for (int e = 0; e < set->GetData().GetSize(); ++e) {
                CZVDBEntiy* entity = set->GetData()[e];
                if (!entity || data->IsExists(&entity->GetID()) || GetBlockFromPool(data, &entity->GetID())) continue;
                if (fresh.Attach(entity)) ++attached;
            }
            if (attached > 0) data->AddData(&fresh, static_cast<EMAPSTYLEMODE>(mapStyle), 0);
        }
        // The set stays the engine's (its indoor result set, reused by the next call).
        data->missingIds.RemoveAt(0);
        if (++count >= max) break;
    }
    return count;
}

int CGridIndoorLayer::PoolSize() {
    CVMutexLock lock(m_poolLock);
    return gridPool.GetSize();
}

CVArray<GridDrawLayerMan*, GridDrawLayerMan*> CGridIndoorLayer::PoolSnapshot() {
    CVMutexLock lock(m_poolLock);
    return gridPool;
}

int CGridIndoorLayer::OrphanCount() {
    CVMutexLock lock(m_poolLock);
    return m_orphans.GetSize();
}

// ---------------------------------------------------------------- request

void CGridIndoorLayer::ApplyClear() {
    if (!m_clearPending.exchange(0, std::memory_order_acq_rel)) return;
    m_dataControl.CancelSwap();
    m_handedOver.clear();
    m_handedOverAny = false;
    for (EDATACONTROLTYPE t : {DATA_READY, DATA_BUILDING})
        if (auto* d = static_cast<CGridIndoorData*>(m_dataControl.GetBufferData(t))) d->Release();
}

int CGridIndoorLayer::Req(CMapStatus& status) {
    if (!Engine()) return 0;
    ApplyClear();
    // What the request needs of the shown buffer, read while the GL thread
    // cannot switch it.
    bool shown = false, shownHasBuildings = false;
    int shownMissing = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* s = static_cast<CGridIndoorData*>(m_dataControl.GetBufferData(DATA_SHOWN))) {
            shown = true;
            shownHasBuildings = IsExistEffictiveID(s) != 0;
            shownMissing = s->missingIds.GetSize();
        }
    }
    const int code = IsNeedLoad(status);
    const int level = RoundLevel(status.level);
    if (level <= 16) {
        SetNeedLoadState(0);
        ClearFocus();
        return 0;
    }
    if (level == 17) ClearFocus();
    if (code == LOAD_UPDATE || code == LOAD_RESTED) {
        Load(status, code);
        return 1;
    }
    if (code == LOAD_SWAP_PENDING) {
        if (shown && !shownHasBuildings) return 0;
        Load(status, code);
        return 1;
    }
    if (shown && shownMissing == 0) return 0;
    return Load(status, code);
}

int CGridIndoorLayer::Load(CMapStatus& status, int code) {
    SetNeedLoadState(0);
    auto* building = static_cast<CGridIndoorData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!building) return 0;
    building->Release();
    tagQuadrangle quad = QuadOf(status);
    if (!Engine()->GetIDSet(static_cast<EZVDEQueryType>(queryType), static_cast<unsigned short>(RoundLevel(status.level)),
                            &quad, building->missingIds, 0, nullptr, 0, nullptr)) {
        building->Release();
        if (!m_idSetFailed) CVLog::Log(kLogWarn, "CGridIndoorLayer: no indoor ids for the view");
        m_idSetFailed = true;
        return 0;
    }
    m_idSetFailed = false;
    int count = GetGridDataFromPool(building, 0);
    if (building->missingIds.GetSize() > 0) {
        count += LoadMapData(building, status, kTilesPerRequest);
    } else if (code != LOAD_UPDATE && code != LOAD_RESTED) {
        HandOver(*building);
        return count;
    }
    // A view without any building lets the focus go too (not only a view
    // with tiles whose borders miss the centre).
    if (count > 0 || building->buildings.GetSize() == 0) AcquireFocusBaseIndoorMapID(building->buildings, status);
    UpdateMapControlLimit(building, status);
    // Compared with the buffer handed over last rather than the shown one:
    // the shown one may not have been switched yet, and ids without tiles
    // would queue continuations for ever.
    const int missing = building->missingIds.GetSize();
    if (missing > 0 && (!m_handedOverAny || m_handedOverMissing != missing)) {
        SetNeedLoadState(1);
        Continue(0);
    }
    HandOver(*building);
    return count;
}

void CGridIndoorLayer::HandOver(CGridIndoorData& building) {
    // The periodic requests of a resting view find the same tiles again:
    // handing them over would ask a frame every time for nothing new.
    bool same = m_handedOverAny && building.missingIds.GetSize() == m_handedOverMissing &&
                building.tiles.GetSize() == static_cast<int>(m_handedOver.size());
    for (int i = 0; same && i < building.tiles.GetSize(); ++i) same = building.tiles[i] == m_handedOver[i];
    if (same) return;
    m_handedOverAny = true;
    m_handedOverMissing = building.missingIds.GetSize();
    m_handedOver.assign(building.tiles.GetData(), building.tiles.GetData() + building.tiles.GetSize());
    m_dataControl.SwapBuffers();
}

void CGridIndoorLayer::ClearLayer() {
    // Buffers belong to the run loop (building) and the GL thread (shown):
    // the next request releases the ready and building ones.
    m_clearPending.store(1, std::memory_order_release);
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolLock);
        for (int i = 0; i < gridPool.GetSize(); ++i) {
            GridDrawLayerMan* man = gridPool[i];
            if (!man) continue;
            // A container a buffer references goes with its last reference.
            if ((man->GetRef() == 0 ? doomed.Add(man) : m_orphans.Add(man)) < 0)
                CVLog::Log(kLogError, "CGridIndoorLayer::ClearLayer: out of memory");
        }
        gridPool.RemoveAll();
    }
    DestroyAll(doomed);
    {
        CVMutexLock lock(m_focusLock);
        focusBid = CVString();
    }
    m_stopThrow.store(1, std::memory_order_release);
    Updata();
}

// ---------------------------------------------------------------- queries

int CGridIndoorLayer::IsBaseIndoorMapMode() {
    CVMutexLock lock(m_focusLock);
    return focusBid.IsEmpty() ? 0 : 1;
}

CVString CGridIndoorLayer::GetFocusIndoorBid() {
    CVMutexLock lock(m_focusLock);
    return focusBid;
}

void CGridIndoorLayer::GetCurrentBidAndFloor(CVString& bid, CVString& floor) {
    CVMutexLock lock(m_focusLock);
    bid = focusBid;
    floor = currentFloor;
}

int CGridIndoorLayer::GetFocusedBaseIndoorMapInfo(CVBundle& bundle) {
    IVMapDataengineInterface* engine = Engine();
    if (!engine) return 0;
    const CVString uid("uid");
    const CVString* asked = bundle.ContainsKey(uid) ? bundle.GetString(uid) : nullptr;
    CVString remembered = asked ? *asked : GetFocusIndoorBid();
    // Asked with no lock of the layer held.
    if (engine->OnCommand(static_cast<EZVDBAction>(kCmdGetFloor), &remembered, nullptr) == -1) return 0;
    CVString focused;
    CVArray<CVString> floors;
    bool hasFocus;
    {
        // The focused building and its floor names in one hold, so that the
        // list belongs to the building named beside it.
        CVMutexLock lock(m_focusLock);
        focused = focusBid;
        hasFocus = !focusBid.IsEmpty();
        if (hasFocus)
            for (int i = 0; i < focusDes.m_arrFloorNames.GetSize(); ++i) floors.Add(focusDes.m_arrFloorNames[i]);
    }
    bundle.SetString(CVString("focusindoorid"), focused);
    bundle.SetString(CVString("curfloor"), remembered);
    if (hasFocus) bundle.SetStringArray(CVString("floorlist"), floors);
    return 1;
}

}  // namespace _tavmo_framework

VHRESULT IVBasemapIndoorFactory::CreateInstance(const CVString& iid, void** out) {
    auto* layer = VNew<_tavmo_framework::CGridIndoorLayer>(1, __FILE__, __LINE__);
    if (!layer) return V_E_NOTIMPL;
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != V_S_OK) {
        VDelete(layer);
        if (out) *out = nullptr;
    }
    return st;
}
