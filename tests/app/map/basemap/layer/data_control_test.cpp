// The hand-over of layer data between loader and drawer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "layer_support.h"

namespace {

class Data : public CBaseLayerData {
public:
    void Release() override { value = 0; }
    void BegineSwitch(void* shown, CMapStatus&) override { previous = shown; }
    int value = 0;
    void* previous = nullptr;
};

TEST(DataControl, BuffersRotateThroughSwapAndSwitch) {
    Data a, b, c;
    CDataControl dc;
    dc.InitDataControl(&a, &b, &c);
    CMapStatus st;
    int wait = 1;
    EXPECT_EQ(&a, dc.GetShowData(st, wait));
    EXPECT_EQ(0, wait);
    EXPECT_EQ(nullptr, dc.GetBufferData(static_cast<EDATACONTROLTYPE>(3)));

    // Two swaps without a switch: the second load is ready, the first builds.
    dc.SwapBuffers();
    dc.SwapBuffers();
    EXPECT_EQ(&b, dc.GetBufferData(DATA_READY));
    EXPECT_EQ(&c, dc.GetBufferData(DATA_BUILDING));
    dc.SwapBuffers();
    EXPECT_EQ(&c, dc.GetBufferData(DATA_READY));

    wait = 0;
    EXPECT_EQ(&c, dc.GetShowData(st, wait));
    EXPECT_EQ(0, wait);
    EXPECT_EQ(&a, c.previous);
    EXPECT_EQ(CBaseLayerData::SWITCH_SHOWN, c.m_nSwitchState);
    EXPECT_EQ(CBaseLayerData::SWITCH_OUT, a.m_nSwitchState);
    EXPECT_EQ(CBaseLayerData::SWITCH_NEVER, b.m_nSwitchState);

    // A cancelled swap keeps the old view.
    dc.SwapBuffers();
    dc.CancelSwap();
    EXPECT_EQ(&c, dc.GetShowData(st, wait));
}

TEST(DataControl, TwoBufferModeOnlyMarksTheSwitch) {
    Data a, b;
    CDataControl dc;
    dc.InitDataControl(&a, &b, nullptr);
    dc.SwapBuffers();
    EXPECT_EQ(&b, dc.GetBufferData(DATA_READY));
    CMapStatus st;
    int wait = 0;
    EXPECT_EQ(&b, dc.GetShowData(st, wait));
    EXPECT_EQ(&a, dc.GetBufferData(DATA_READY));
}

TEST(DataControl, BusyLockNeverBlocksTheDrawer) {
    RecordingControl* ctl = NewControl();
    Data a, b;
    CDataControl dc;
    dc.InitDataControl(&a, &b, nullptr);
    dc.SetMapControl(ctl);
    dc.SwapBuffers();
    EXPECT_EQ(1, ctl->CountUpdates(39, 1000));

    std::atomic<bool> held{false}, done{false};
    std::thread loader([&] {
        CVMutexLock lock(dc.Mutex());
        held = true;
        while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    CMapStatus st;
    int wait = 0;
    EXPECT_EQ(&a, dc.GetShowData(st, wait));
    EXPECT_EQ(1, wait);
    EXPECT_EQ(1, ctl->CountUpdates(39, 102));
    done = true;
    loader.join();
    EXPECT_EQ(&b, dc.GetShowData(st, wait));
    DropControl(ctl);
}

TEST(DataControl, DrawerNeverSeesTheBuildingBuffer) {
    Data bufs[3];
    CDataControl dc;
    dc.InitDataControl(&bufs[0], &bufs[1], &bufs[2]);
    std::atomic<bool> stop{false};
    std::atomic<Data*> building{nullptr};
    std::atomic<int> badSeen{0};
    std::atomic<long long> calls{0}, slow{0};

    std::thread drawer([&] {
        CMapStatus st;
        while (!stop.load()) {
            int wait = 0;
            auto t0 = std::chrono::steady_clock::now();
            void* shown = dc.GetShowData(st, wait);
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                          .count();
            ++calls;
            if (us >= 1000) ++slow;  // only a preempted call may take this long
            if (shown == building.load()) ++badSeen;
        }
    });
    // At least 10000 swaps, and on until the drawer has called often (a busy
    // machine may start it late).
    for (int i = 0; i < 10000 || calls.load() < 2000; ++i) {
        auto* b = static_cast<Data*>(dc.GetBufferData(DATA_BUILDING));
        building = b;
        b->Release();
        dc.CancelSwap();
        b->value = i + 1;
        building = nullptr;
        dc.SwapBuffers();
    }
    stop = true;
    drawer.join();
    EXPECT_EQ(0, badSeen.load());
    EXPECT_LE(slow.load() * 100, calls.load()) << "drawer waited";
}

}  // namespace
