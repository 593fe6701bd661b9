// A map controller interface with only its pure operations given (nothing
// happens, zero answers); tests derive what they need to observe.
#pragma once

#include <memory>

#include "app/map/basemap/vmap/VMapbaseInterface.h"

class BareMapbase : public IVMapbaseInterface {
public:
    void SetNaviStatus(CNaviStatus const&) override {}
    void UpdateAnimalEndStatus(CMapStatus&, CMapStatus&, int) override {}
    int IsNaviMode() override { return 0; }
    int SetScreenShotParam(navi_engine_map::_NE_Map_ScreenShot_Param_t const&) override { return 0; }
    int GetScreenShotImage(navi_engine_map::_NE_Map_ScreenShot_Image_t&) override { return 0; }
    int GetAnimationType() override { return 0; }
    void StartRecordTime(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    int GetIntervalTime(navi_engine_map::_NE_Map_FunctionId_Enum) override { return 0; }
    void RemoveTimerId(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    void StopAllAnimation() override {}
    float GetDpiScale() const override { return 1.0f; }
    void InitRenderEngine(_tavmo_vi::eRender_Engine_Type, void*, int, int) override {}
    void OnResize(int, int) override {}
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override { return nullptr; }
};
