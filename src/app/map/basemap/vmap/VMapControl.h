// CVMapControl: the map controller behind each map view. This part holds its
// component shape, the process-wide list of controllers, the view status with
// its limits and navigation words, the task group and Invoke, and the state
// the layers read through accessors.
// Threads: any thread; status, limits and navigation words under their own
// locks, counts and layer-read state atomic; closures run on "Map-runloop".
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VList.h"
#include "vi/vos/VTempl.h"

class CVMapControl : public IVMapbaseInterface, public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr const char* kClassId = "tavmo_map_vmap_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vmap_control";

    // The process-wide first controller, built on first use (no reference
    // added); null when the allocation fails. Runs under the registry lock
    // when reached through the factory.
    static CVMapControl* GetInstance();
    // Takes c out of the list and queues its destruction on a scheduler worker.
    static void RemoveMapControl(CVMapControl* c);
    // Whether c is a live, listed controller.
    static bool IsMapControlListed(CVMapControl* c);

    // Component
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // Status and limits
    CMapStatus GetMapStatus(int atEnd) override;
    void SetMapStatusLimits(MapStatusLimits& limits) override;
    MapStatusLimits GetMapStatusLimits() override;
    void SetMapStatusLimitsLevel(int minLevel, int maxLevel) override;
    void GetMapStatusLimitsLevel(int& minLevel, int& maxLevel) override;
    // Resets the limits for the current control mode.
    void UpdateMapControlLimited();
    // Clamps s by this controller's limits and its own tilt spring.
    void LimitMapStatus(CMapStatus& s, int boundByView);
    // Lowers the request-throttle level; never raises it.
    void SetNaviLimitLevel(NaviLimitLevel::Level level);
    int GetNaviLimitLevel() const { return m_naviLimitLevel.load(std::memory_order_acquire); }
    void SetControlModeValue(int mode) { m_controlMode.store(mode, std::memory_order_release); }
    int GetMapControlMode() override { return m_controlMode.load(std::memory_order_acquire); }
    // Replaces the current status (a copy).
    void SetCurrentStatus(const CMapStatus& s);

    // Navigation words
    void SetNaviStatus(const CNaviStatus& status) override;
    CNaviStatus GetNaviStatus() const;
    int IsNaviMode() override;

    // Posts onto the map run loop in this controller's task group; dropped
    // when there is no group, it is closed, or the scheduler is not ready.
    void Invoke(std::function<void()> const&& task, std::string const& name);
    void Invoke(long long delay, std::function<void()> const&& task, std::string const& name);
    CVTaskGroup* GetTaskGroup() const { return m_pTaskGroup; }

    // State the layers read
    int GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
    void SetLoadState(int s) { m_loadState.store(s, std::memory_order_release); }
    long long GetLastReqTick() const { return m_lastReqTick.load(std::memory_order_acquire); }
    void SetLastReqTick(long long t) { m_lastReqTick.store(t, std::memory_order_release); }
    int IsBackground() const { return m_bBackground.load(std::memory_order_acquire); }
    // Makes the next frame request the layers' data again.
    void SetNeedLoad(int need);
    int GetNeedLoad() const { return m_needLoad.load(std::memory_order_acquire); }
    int IsDuplicate() const { return m_bIsDup; }

    void OnBackground() override { m_bBackground.store(1, std::memory_order_release); }
    void OnForeground() override { m_bBackground.store(0, std::memory_order_release); }

    // Operations of the interface that other parts of the controller fill.
    void UpdateAnimalEndStatus(CMapStatus&, CMapStatus&, int) override {}
    int SetScreenShotParam(navi_engine_map::_NE_Map_ScreenShot_Param_t const&) override { return 0; }
    int GetScreenShotImage(navi_engine_map::_NE_Map_ScreenShot_Image_t&) override { return 0; }
    int GetAnimationType() override { return 0; }
    void StartRecordTime(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    int GetIntervalTime(navi_engine_map::_NE_Map_FunctionId_Enum) override { return 0; }
    void RemoveTimerId(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    void StopAllAnimation() override {}
    float GetDpiScale() const override { return m_fDpiScale; }
    void SetDpiScale(float scale) override { m_fDpiScale = scale; }
    void InitRenderEngine(_tavmo_vi::eRender_Engine_Type, void*, int, int) override {}
    void OnResize(int, int) override {}
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override { return nullptr; }

    // Message-bus observer.
    int Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) override;
    using IVMapbaseInterface::Update;

    // Built by GetInstance and CreateDuplicate; destroyed through
    // RemoveMapControl.
    CVMapControl();
    virtual ~CVMapControl();

protected:
    // Puts this controller at the tail of the list (end of Init).
    void AddToMapList();

private:
    std::atomic<int> m_nRef{0};
    int m_bIsDup = 0;
    float m_fDpiScale = 1.0f;
    CVTaskGroup* m_pTaskGroup = nullptr;

    CVMutex m_statusLock;
    CMapStatus m_status;
    CVMutex m_limitsLock;
    MapStatusLimits m_limits;
    MapTiltSpring m_spring;
    bool m_bLandscape = false;
    CVMutex m_naviLock;
    CNaviStatus m_naviStatus;

    std::atomic<int> m_controlMode{0};
    std::atomic<int> m_naviLimitLevel{2};
    std::atomic<int> m_loadState{0};
    std::atomic<long long> m_lastReqTick{0};
    std::atomic<int> m_bBackground{0};
    std::atomic<int> m_needLoad{0};

    static CVMapControl* m_pMapControl;
    static CVList<CVMapControl*, CVMapControl*>* m_pMapList;
    static CVMutex m_mapListMutex;
};

// The factory registered under "tavmo_map_vmap_0": answers
// "tavmo_map_vmap_control" with the first controller.
struct IVMapbaseFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
