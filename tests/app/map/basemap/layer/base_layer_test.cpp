// Load decisions of the layer base: rested-view reloads, explicit updates,
// hidden layers, the update statistic and the vertex-data group.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layer_support.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace {

CMapStatus Moved(int i) {
    CMapStatus s;
    s.level = 15;
    s.centerX = 1000 + i;
    return s;
}

TestLayer* NewLayer(RecordingControl* ctl, unsigned int type, unsigned int interval) {
    TestLayer* l = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    l->AddRef();
    l->SetMapControl(ctl);
    l->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(type), interval);
    return l;
}

TEST(BaseLayer, RestedViewLoadsOnceAfterTheLastRequest) {
    RecordingControl* ctl = NewControl();
    TestLayer* layer = NewLayer(ctl, 4, 500);
    long long lastReq = 0;
    for (int i = 0; i < 5; ++i) {
        lastReq = V_GetTickCountLL();
        ctl->SetLastReqTick(lastReq);
        OnLoop(ctl, [&] {
            CMapStatus s = Moved(i);
            EXPECT_EQ(0, layer->IsNeedLoad(s));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 100 && layer->Calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto calls = layer->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(CBaseLayer::LOAD_RESTED, calls[0].state);
    EXPECT_GE(calls[0].tick - lastReq, 500);
    EXPECT_LT(calls[0].tick - lastReq, 2000);
    layer->Release();
    DropControl(ctl);
}

TEST(BaseLayer, LaterUpdataSupersedesEarlierOne) {
    RecordingControl* ctl = NewControl();
    TestLayer* layer = NewLayer(ctl, 2, 0);
    OnLoop(ctl, [&] {
        layer->Updata();
        layer->Updata();
    });
    OnLoop(ctl, [] {});
    auto calls = layer->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(CBaseLayer::LOAD_UPDATE, calls[0].state);
    layer->Release();
    DropControl(ctl);
}

TEST(BaseLayer, HiddenLayerPostsNothing) {
    RecordingControl* ctl = NewControl();
    TestLayer* layer = NewLayer(ctl, 2 | 4 | 8, 10);
    layer->Show(0);
    OnLoop(ctl, [&] {
        CMapStatus s = Moved(1);
        EXPECT_EQ(0, layer->IsNeedLoad(s));
        EXPECT_EQ(0, layer->IsNeedLoadPrejudge(s));
        layer->Updata();
        layer->Continue(0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OnLoop(ctl, [] {});
    EXPECT_TRUE(layer->Calls().empty());
    layer->Release();
    DropControl(ctl);
}

TEST(BaseLayer, StatesAndPendingSwaps) {
    RecordingControl* ctl = NewControl();
    TestLayer* layer = NewLayer(ctl, 2, 0);
    OnLoop(ctl, [&] {
        CMapStatus s = Moved(1);
        EXPECT_EQ(CBaseLayer::LOAD_CHANGED, layer->IsNeedLoad(s));
        layer->SetNeedLoadState(0);
        layer->DataControl().SwapBuffers();
        CMapStatus t = Moved(2);
        EXPECT_EQ(CBaseLayer::LOAD_SWAP_PENDING, layer->IsNeedLoad(t));
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        EXPECT_EQ(CBaseLayer::LOAD_UPDATE, layer->IsNeedLoad(t));
        layer->DataControl().CancelSwap();
        layer->SetNeedLoadState(CBaseLayer::LOAD_RESTED);
        CMapStatus u = Moved(3);
        EXPECT_EQ(CBaseLayer::LOAD_RESTED, layer->IsNeedLoad(u));
    });
    void* out = nullptr;
    EXPECT_EQ(V_E_NOTIMPL, layer->QueryInterface(CVString("anything"), &out));
    layer->Release();
    DropControl(ctl);
}

// Host threads change the update policy and ask for updates (in the
// background, where Updata only marks the state) while the run loop decides
// frame after frame.
TEST(BaseLayer, HostThreadsChangeThePolicyWhileTheLoopDecides) {
    RecordingControl* ctl = NewControl();
    TestLayer* layer = NewLayer(ctl, 2, 1000);
    ctl->SetBackgroundForTest(1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 2; ++h) {
        hosts.emplace_back([&, h] {
            const unsigned int types[] = {2, 6, 10, 4};
            for (int i = 0; !stop.load(); ++i) {
                layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(types[(i + h) % 4]), 1000 + i % 50);
                layer->Updata();
                std::this_thread::yield();
            }
        });
    }
    for (int frame = 0; frame < 200; ++frame) {
        OnLoop(ctl, [&] {
            CMapStatus s = Moved(frame);
            const int state = layer->IsNeedLoad(s);
            EXPECT_TRUE(state == 0 || state == 1 || state == 2 || state == 4) << state;
            layer->IsNeedLoadPrejudge(s);
            layer->Req(s, frame % 3 == 0);
            EXPECT_GE(layer->GetUpdateInterval(), 1000u);
        });
    }
    stop.store(true);
    for (auto& t : hosts) t.join();
    ctl->SetBackgroundForTest(0);
    layer->Release();
    DropControl(ctl);
}

// Cutting a layer from its controller waits for the calls in progress, so the
// controller can go at once; later calls find none.
TEST(BaseLayer, CutLinkLetsTheControllerGoWhileALoaderRuns) {
    for (int round = 0; round < 20; ++round) {
        RecordingControl* ctl = NewControl();
        TestLayer* layer = NewLayer(ctl, 2 | 8, 5);
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::thread loader([&] {
            while (!stop.load()) {
                layer->DataControl().SwapBuffers();
                layer->Continue(1);
                calls++;
                std::this_thread::yield();
            }
        });
        while (calls.load() < 5) std::this_thread::yield();
        layer->SetMapControl(nullptr);
        DropControl(ctl);
        const int after = calls.load();
        while (calls.load() < after + 5) std::this_thread::yield();
        stop.store(true);
        loader.join();
        EXPECT_EQ(nullptr, layer->GetMapControl());
        EXPECT_EQ(0, layer->Invoke([] {}, "late"));
        layer->Release();
    }
}

class Recorder : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int type, int, long long, const CVString& action, const CVBundle* params) override {
        char buf[64] = {0};
        CVCMMap::UnicodeToUtf8(action, buf, sizeof buf);
        actions.push_back(std::to_string(type) + " " + buf);
        if (params) totals.push_back(params->GetInt(CVString("totalCount")));
        return 1;
    }
    std::vector<std::string> actions;
    std::vector<int> totals;
};

TEST(LayerUpdateStatistic, ReportsALayerThatKeepsUpdating) {
    Recorder rec;
    CMonitorVI::GetInstance()->AttachMonitorObserver(&rec);
    TestLayer* layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetTag(CVString("busy"));
    CVTestClock::Freeze();
    CLayerUpdateStatistic& st = layer->Statistic();
    for (int second = 0; second < 4; ++second) {
        for (int i = 0; i < 7; ++i) st.IncrementUpdate(layer);
        CVTestClock::Advance(1000);
    }
    EXPECT_TRUE(rec.actions.empty());
    st.IncrementUpdate(layer);
    ASSERT_EQ(1u, rec.actions.size());
    EXPECT_EQ("2220 layer_keepupdate", rec.actions[0]);
    EXPECT_EQ(28, rec.totals[0]);
    // Six a second never report.
    for (int second = 0; second < 6; ++second) {
        for (int i = 0; i < 6; ++i) st.IncrementUpdate(layer);
        CVTestClock::Advance(1000);
    }
    EXPECT_EQ(1u, rec.actions.size());
    CVTestClock::Reset();
    CMonitorVI::GetInstance()->AttachMonitorObserver(nullptr);
    layer->Release();
}

class Vertices : public CVertexDataBase {
public:
    explicit Vertices(int* deaths) : m_deaths(deaths) {}
    ~Vertices() override { ++*m_deaths; }
    int* m_deaths;
};

TEST(LayerGroups, VertexDataIsSharedByKeyAndPurgedAtZero) {
    int deaths = 0;
    TestLayer* layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    CVString key("road-7");
    CVertexDataBase* first = layer->AddVertexData(key, new Vertices(&deaths));
    ASSERT_NE(nullptr, first);
    CVertexDataBase* second = layer->AddVertexData(key, new Vertices(&deaths));
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, deaths);  // the duplicate was deleted
    EXPECT_EQ(2, first->m_nRefCount);
    EXPECT_EQ(nullptr, layer->AddVertexData(CVString(), new Vertices(&deaths)));
    EXPECT_EQ(2, deaths);
    EXPECT_EQ(first, layer->RetainVertexData(key));
    for (int i = 0; i < 4; ++i) layer->ReleaseVertexData(key);
    EXPECT_EQ(0, first->m_nRefCount);
    ASSERT_NE(nullptr, layer->AddVertexData(CVString("road-8"), new Vertices(&deaths)));
    // The purge frees data at zero though the image group is empty; data
    // still held stays.
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(CVString("icon")));
    layer->ReleaseImageRes();
    EXPECT_EQ(3, deaths);
    EXPECT_EQ(nullptr, layer->RetainVertexData(key));
    EXPECT_EQ(0, layer->IsVBOBufferSizeValid(7, 64, __FILE__, __LINE__));
    const long live = CVMem::LiveBlocks();
    layer->Release();  // destruction deletes whatever is left
    EXPECT_EQ(4, deaths);
    EXPECT_LT(CVMem::LiveBlocks(), live);
}

TEST(LayerGroups, TextureFormatsAndSizes) {
    struct {
        int pixel;
        _tavmo_vi::TextureFormat tex;
    } cases[] = {{1, _tavmo_vi::eTextureFormatL8},       {2, _tavmo_vi::eTextureFormatLA88},
                 {3, _tavmo_vi::eTextureFormatRGBA8888}, {4, _tavmo_vi::eTextureFormatRGBA8888},
                 {5, _tavmo_vi::eTextureFormatRGBA4444}, {6, _tavmo_vi::eTextureFormatRGBA5551},
                 {7, _tavmo_vi::eTextureFormatRGB565},   {0, _tavmo_vi::eTextureFormatRGBA8888},
                 {99, _tavmo_vi::eTextureFormatRGBA8888}};
    for (auto& c : cases)
        EXPECT_EQ(c.tex, ImageHelper::ConvertImageFormat(static_cast<_tavmo_vi::ImagePixelFormat>(c.pixel)))
            << c.pixel;
    ImageTextrueRes e;
    ImageHelper::FillImageTextrueRes(100, 33, false, &e);
    EXPECT_EQ(128u, e.textureWidth);
    EXPECT_EQ(64u, e.textureHeight);
    ImageHelper::FillImageTextrueRes(100, 33, true, &e);
    EXPECT_EQ(100u, e.textureWidth);
    ImageHelper::FillImageTextrueRes(1, 1, true, nullptr);
}

// The layout's thread asks whether sizes it read are still the keys' (with
// the lock, and from a log of moves it keeps) while the GL thread makes a
// key again at other sizes and the swap purges.
TEST(LayerGroups, KeptSizesAreAskedWhileEntriesComeAndGo) {
    TestLayer* layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    auto image = [](unsigned side) {
        auto i = std::make_shared<_tavmo_vi::VImage>();
        i->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, side, side);
        return i;
    };
    const CVString moving("moving"), held("held");
    ASSERT_NE(nullptr, layer->AddImageToGroup(held, image(5)));
    std::atomic<bool> done{false};
    std::thread layout([&] {
        const CVString* keys[] = {&held, &moving};
        unsigned int sizes[4];
        size_t hashes[2];
        unsigned int epoch = 0;
        bool sized = false;
        CBaseLayer::ImageSizeMoves moves;
        for (unsigned int turn = 0; !done.load(); ++turn) {
            if (sized && (turn % 2 == 0 ? layer->ImageSizesKept(&epoch, hashes, 2)
                                        : layer->ImageSizesKept(moves, &epoch, hashes, 2)))
                continue;
            epoch = layer->ImageSizeEpoch();
            sized = layer->ImageSizes(keys, 2, sizes, hashes);
            if (sized) {
                EXPECT_EQ(5u, sizes[0]);
                EXPECT_TRUE(sizes[2] == 2u || sizes[2] == 3u) << sizes[2];
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_NE(nullptr, layer->AddImageToGroup(moving, image(2 + i % 2)));
        layer->ReleaseTextrueFromGroup(moving);
        layer->TrimImageRes();
    }
    done.store(true);
    layout.join();
    layer->ReleaseTextrueFromGroup(held);
    layer->Release();
}

}  // namespace
