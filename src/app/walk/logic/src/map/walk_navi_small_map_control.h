// CVNaviLogicSmallMapControl: the small map beside the AR camera view. A
// walk map control with its own instance and lock, three layers (route,
// indoor route, navigation nodes; the other layer types name no layer),
// building heights off, the controller's built-in layers 6 and 7 hidden and
// the controller in its small walking mode.
//
// Lock: m_smallLock (class-wide) guards the instance, its reference count
// and the stored configuration, and is held while a route or node getter
// runs (then the guidance route mutex). Never taken together with the walk
// map control's lock.
//
// Threads: any thread; data callbacks on the map's run-loop thread.
#pragma once

#include "app/walk/logic/src/map/walk_navi_map_control.h"

namespace walk_navi {

class CVNaviLogicSmallMapControl : public CVNaviLogicMapControl {
public:
    static CVNaviLogicSmallMapControl* GetInstance();
    int Release() override;
    int Init(const _NLM_Config_t& config) override;
    // Shows layers 6 and 7 again, leaves the small mode and stops the data.
    void PrepareToRelease() override;

    static int GetNaviRouteDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra);
    static int GetNaviNodeDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra);
    static int GetGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra);
    static int GetStartIndoorDoorGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra);
    static int GetDestIndoorDoorGuideLineDataCallbackForSmallMap(CVBundle& out, unsigned long arg, void*& extra);

    CVNaviLogicSmallMapControl() = default;
    ~CVNaviLogicSmallMapControl() override = default;

private:
    template <class Call>
    static int CallSmallGetter(Call call) {
        return CallGetterOf(SmallLock(), m_pclSmall, call);
    }
    static CVMutex& SmallLock();
    static CVNaviLogicSmallMapControl* m_pclSmall;  // under SmallLock()
};

// The small map's flat API. Create: -1 null out, 4 no instance, else 0.
// Release: 2 null handle, 3 while references remain, 0 when it went.
// Init: 2 null handle, 3 when Init failed, else 0 (resumed).
int NL_SmallMap_Create(void** out);
int NL_SmallMap_Release(void* h);
int NL_SmallMap_Init(void* h, const _NLM_Config_t& config);
int NL_SmallMap_Locate(void* h, const _NE_Pos_t& gcj);
int NL_SmallMap_SetRotateAngleAnimation(void* h, _NE_Map_Rotate_Type_Enum type, int angle);

}  // namespace walk_navi
