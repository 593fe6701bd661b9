// Requests for the look and the layer switches from several host threads
// while the run loop applies them: the view ends in the last requested look,
// and every shared value is read and written under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/mapfakes/familyfakes.h"
#include "vi/vos/VMsg.h"

using namespace familyfakes;

namespace {

void Flush() {
    std::promise<void> done;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { done.set_value(); }, "test_flush");
    done.get_future().wait();
}

}  // namespace

TEST(LookRace, ConcurrentRequestsEndInTheLastRequestedLook) {
    Register();
    CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &out));
    auto* c = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    CVBundle init, view;
    view.SetInt(CVString("cx"), 64);
    view.SetInt(CVString("cy"), 64);
    init.SetBundle(CVString("viewsize"), view);
    ASSERT_EQ(1, c->Init(init));
    const unsigned long item = c->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("item"));
    ASSERT_NE(0u, item);
    Flush();
    L().style.Take();
    L().data.Take();

    std::atomic<int> readers{1};
    std::thread reader([&] {
        while (readers.load()) {
            EXPECT_GE(c->GetMapTheme(), 0);
            EXPECT_GE(c->GetMapSence(), 0);
            c->GetAppliedTheme();
            c->GetPreSatelliteMode();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([c, t, item] {
            for (int i = 0; i < 200; ++i) {
                CVBundle url;
                url.SetString(CVString("map_url"), CVString(i % 2 ? "a" : "b"));
                c->SetMapTheme(1 + (i + t) % 5, url);
                c->SetMapSence(static_cast<EMAPSCENE>((i * 3 + t) % 4));
                c->SetStyleMode(static_cast<EMAPSTYLEMODE>(1 + i % 11));
                c->ShowSatelliteMap(i % 2, 0);
                c->SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(i % 8));
                CVBundle b;
                b.SetHandle(CVString("itemaddr"), reinterpret_cast<void*>(item));
                c->AddItemData(b);
            }
        });
    }
    for (auto& w : writers) w.join();
    CVBundle last;
    last.SetString(CVString("map_url"), CVString("z"));
    c->SetMapTheme(7, static_cast<EMAPSCENE>(3), last);
    Flush();
    readers = 0;
    reader.join();
    EXPECT_EQ(7, c->GetAppliedTheme());
    EXPECT_EQ(3, c->GetAppliedScene());
    auto themes = Matching(L().style.Take(), "SetTheme");
    ASSERT_FALSE(themes.empty());
    EXPECT_EQ("SetTheme(7)", themes.back().what);
    for (const Call& call : themes) EXPECT_EQ("Map-runloop", call.thread);
    auto urls = Matching(L().data.Take(), "1101");
    ASSERT_FALSE(urls.empty());
    EXPECT_EQ("1101:z", urls.back().what);
    while (c->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}
