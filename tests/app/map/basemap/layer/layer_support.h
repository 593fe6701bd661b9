// A controller that records its redraw requests and a layer that records its
// data requests.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

class RecordingControl : public CVMapControl {
public:
    int Update(unsigned int msg, unsigned int arg1, int arg2) override {
        std::lock_guard<std::mutex> l(lock);
        updates.push_back({msg, arg1, arg2});
        return 0;
    }
    using CVMapControl::Update;
    int CountUpdates(unsigned int msg, unsigned int arg1) {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (auto& u : updates) n += (u.msg == msg && u.arg1 == arg1) ? 1 : 0;
        return n;
    }
    struct Rec {
        unsigned int msg, arg1;
        int arg2;
    };
    std::mutex lock;
    std::vector<Rec> updates;
};

class TestLayer : public CBaseLayer {
public:
    struct Call {
        int state;
        long long tick;
    };
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back({GetNeedLoadState(), V_GetTickCountLL()});
        SetNeedLoadState(LOAD_NONE);
        return 1;
    }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
    CLayerUpdateStatistic& Statistic() { return m_updateStatistic; }
    std::mutex lock;
    std::vector<Call> calls;
};

inline RecordingControl* NewControl() {
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return _tavmo_vi::VNew<RecordingControl>(1, __FILE__, __LINE__);
}

inline void DropControl(RecordingControl* c) {
    CVMapControl::RemoveMapControl(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

// Runs fn on the map run loop and waits for it.
template <class F>
void OnLoop(CVMapControl* c, F fn) {
    std::promise<void> done;
    c->Invoke([&] { fn(); done.set_value(); }, "test");
    done.get_future().wait();
}
