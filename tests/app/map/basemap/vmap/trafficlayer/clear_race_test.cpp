// Clearing and recycling on the run loop while the GL thread takes and
// touches the shown draw objects, frame after frame (run under ASan and TSan).
#include <atomic>
#include <thread>

#include "trafficlayer_support.h"
#include "app/map/basemap/vmap/traffic/TrafficLayer.h"
#include "support/mapfakes/bare_mapbase.h"

using namespace trafficset;
using trafficlayer::StatusOf;

class TrafficLayerRace : public TrafficSet {};

TEST_F(TrafficLayerRace, ClearWhileTheGlThreadDrawsFiveHundredFrames) {
    BareMapbase map;
    void* out = nullptr;
    ASSERT_EQ(0, IVTrafficFactory::CreateInstance(CVString(CTrafficLayer::kInterfaceId), &out));
    auto* layer = static_cast<CTrafficLayer*>(static_cast<IVTrafficlayerInterface*>(out));
    layer->SetDataEngine(m_engine);
    layer->SetMapControl(&map);
    const tagQuadrangle q = View(0, 0, 8000, 8000);
    CMapStatus s = StatusOf(q, 15.0f);
    // The view's replies filed first, so every request builds containers.
    const int done = Set().Completions();
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, IdSet(q, ids));
    ASSERT_TRUE(WaitDone(done + 1));
    ASSERT_EQ(1, IdSet(q, ids));

    std::atomic<int> frames{0}, rounds{0};
    std::atomic<long> touched{0};
    std::thread gl([&] {
        CMapStatus g = s;
        CVArray<CDrawObj*, CDrawObj*> objs;
        for (int f = 0; f < 500; ++f) {
            // Never more than five frames ahead of the run loop's rounds.
            while (rounds.load(std::memory_order_acquire) * 5 < f) std::this_thread::yield();
            objs.RemoveAll();
            layer->GetDrawObjs(objs, g, static_cast<DRAW_TYPE>(0));
            long n = 0;
            for (int i = 0; i < objs.GetSize(); ++i) n += objs[i]->m_nGroupKey + (objs[i]->m_bDeferred ? 1 : 0);
            touched.fetch_add(n, std::memory_order_relaxed);
            frames.store(f + 1, std::memory_order_release);
        }
    });
    // The run loop: load, recycle, clear, until the GL thread is through.
    for (int n = 0; frames.load(std::memory_order_acquire) < 500; ++n) {
        CMapStatus r = s;
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(r);
        if (n % 3 == 1) layer->RecycleMemory(0);
        if (n % 2 == 1) layer->ClearLayer();
        rounds.store(n + 1, std::memory_order_release);
    }
    gl.join();
    EXPECT_GE(rounds.load(), 99);
    // What the frames touched depends on the interleaving; it is kept so
    // the reads are not optimised away.
    RecordProperty("touched", static_cast<int>(touched.load()));
    layer->SetMapControl(nullptr);
    layer->Release();
}
