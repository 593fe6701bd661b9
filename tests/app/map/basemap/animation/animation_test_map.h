// A map controller for the animation tests: answers a control mode and
// records its redraw requests; every other operation does nothing.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/vmap/VMapbaseInterface.h"

class AnimationTestMap final : public IVMapbaseInterface {
public:
    explicit AnimationTestMap(int m = 1) : mode(m) {}
    int GetMapControlMode() override { return mode; }
    int Update(unsigned int msg, unsigned int a1, int a2) override {
        updates.push_back({msg, a1, a2});
        return 0;
    }
    void SetNaviStatus(CNaviStatus const&) override {}
    void UpdateAnimalEndStatus(CMapStatus&, CMapStatus&, int) override {}
    int IsNaviMode() override { return navi; }
    CMapStatus GetMapStatus(int) override { return current; }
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
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override { return camera; }
    float GetZoomToBoundF(CVRect, CVRect) override { return fitLevel; }

    struct Rec {
        unsigned msg, a1;
        int a2;
    };
    int mode;
    std::vector<Rec> updates;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera;
    float fitLevel = 20.0f;
    int navi = 0;
    CMapStatus current;
};
