// A map controller for the animation tests: answers a control mode and
// records its redraw requests; every other operation does nothing.
#pragma once

#include <memory>
#include <vector>

#include "support/mapfakes/bare_mapbase.h"

class AnimationTestMap final : public BareMapbase {
public:
    explicit AnimationTestMap(int m = 1) : mode(m) {}
    int GetMapControlMode() override { return mode; }
    int Update(unsigned int msg, unsigned int a1, int a2) override {
        updates.push_back({msg, a1, a2});
        return 0;
    }
    int IsNaviMode() override { return navi; }
    CMapStatus GetMapStatus(int) override { return current; }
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
