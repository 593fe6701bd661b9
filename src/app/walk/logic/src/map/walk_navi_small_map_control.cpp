#include "app/walk/logic/src/map/walk_navi_small_map_control.h"

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/logic/src/map/walk_navi_map_api.h"

namespace walk_navi {

CVNaviLogicSmallMapControl* CVNaviLogicSmallMapControl::m_pclSmall = nullptr;

CVMutex& CVNaviLogicSmallMapControl::SmallLock() {
    static CVMutex* lock = NewClassLock();
    return *lock;
}

CVNaviLogicSmallMapControl* CVNaviLogicSmallMapControl::GetInstance() {
    CVMutexLock l(SmallLock());
    if (!m_pclSmall) {
        m_pclSmall = NNew<CVNaviLogicSmallMapControl>(1, __FILE__, __LINE__);
        if (!m_pclSmall) return nullptr;
    }
    ++m_pclSmall->m_refCount;
    return m_pclSmall;
}

int CVNaviLogicSmallMapControl::Release() {
    {
        CVMutexLock l(SmallLock());
        const int left = --m_refCount;
        if (left > 0) return left;
        if (m_pclSmall == this) m_pclSmall = nullptr;
    }
    NDelete(this);
    return 0;
}

int CVNaviLogicSmallMapControl::Init(const _NLM_Config_t& config) {
    RemoveAllLayers();
    {
        CVMutexLock l(SmallLock());
        m_config = config;
    }
    m_mapController.store(config.mapController);
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->SetDrawHouseHeightEnable(0);
    const EEXTENSIONUPDATATYPE none = static_cast<EEXTENSIONUPDATATYPE>(0);
    CreateLayer(c, kSlotNaviRoute, kInsertNavigation, 2, "walknaviroute", &GetNaviRouteDataCallbackForSmallMap, none,
                0);
    CreateLayer(c, kSlotIndoorRoute, kAdd, 0, "walkindoorroute", &CVNaviLogicMapControl::GetIndoorRouteDataCallback,
                none, 0);
    CreateLayer(c, kSlotNaviNode, kAdd, 0, "navinode", &GetNaviNodeDataCallbackForSmallMap, none, 0);
    c->ShowLayers(6, 0);
    c->ShowLayers(7, 0);
    c->SetWalkSmallMode(1);
    return 1;
}

void CVNaviLogicSmallMapControl::PrepareToRelease() {
    {
        CVMutexLock l(SmallLock());
        m_config.user = nullptr;
    }
    if (IVMapbaseInterface* c = Controller()) {
        c->ShowLayers(6, 1);
        c->ShowLayers(7, 1);
        c->SetWalkSmallMode(0);
    }
}

int CVNaviLogicSmallMapControl::GetNaviRouteDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra) {
    return CallSmallGetter([&](const _NLM_Config_t& c) {
        return c.showNavi ? c.showNavi(c.user, NLG_ShowGuideData_SmallRoute, out, arg, extra) : -1;
    });
}

int CVNaviLogicSmallMapControl::GetNaviNodeDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra) {
    return CallSmallGetter([&](const _NLM_Config_t& c) {
        return c.showNavi ? c.showNavi(c.user, NLG_ShowGuideData_NaviNode, out, arg, extra) : -1;
    });
}

int CVNaviLogicSmallMapControl::GetGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra) {
    return CallSmallGetter(
        [&](const _NLM_Config_t& c) { return c.guideLine ? c.guideLine(c.user, out, arg, extra) : -1; });
}

int CVNaviLogicSmallMapControl::GetStartIndoorDoorGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg,
                                                                                    void*& extra) {
    return CallSmallGetter([&](const _NLM_Config_t& c) {
        return c.startDoorGuideLine ? c.startDoorGuideLine(c.user, out, arg, extra) : -1;
    });
}

int CVNaviLogicSmallMapControl::GetDestIndoorDoorGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg,
                                                                                   void*& extra) {
    return CallSmallGetter([&](const _NLM_Config_t& c) {
        return c.destDoorGuideLine ? c.destDoorGuideLine(c.user, out, arg, extra) : -1;
    });
}

// Flat API -----------------------------------------------------------------

int NL_SmallMap_Create(void** out) {
    if (!out) return -1;
    CVNaviLogicSmallMapControl* c = CVNaviLogicSmallMapControl::GetInstance();
    if (!c) return 4;
    *out = static_cast<CVNaviLogicMapControl*>(c);
    return 0;
}

namespace {

CVNaviLogicMapControl* Small(void* h) { return static_cast<CVNaviLogicMapControl*>(h); }

}  // namespace

int NL_SmallMap_Release(void* h) {
    if (!h) return 2;
    return Small(h)->Release() == 0 ? 0 : 3;
}

int NL_SmallMap_Init(void* h, const _NLM_Config_t& config) {
    if (!h) return 2;
    if (!Small(h)->Init(config)) return 3;
    Small(h)->OnResume();
    return 0;
}

int NL_SmallMap_Locate(void* h, const _NE_Pos_t& gcj) { return NL_Map_Locate(h, gcj); }

int NL_SmallMap_SetRotateAngleAnimation(void* h, _NE_Map_Rotate_Type_Enum type, int angle) {
    return NL_Map_SetRotateAngleAnimation(h, type, angle);
}

}  // namespace walk_navi
