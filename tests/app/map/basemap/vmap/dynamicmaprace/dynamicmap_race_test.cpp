// The dynamic map layer under four threads: the run loop lays marks and
// clusters out 300 times over a moving view (some marks without names or
// styles, new host data now and then, geometry rebuilt on level changes), a
// GL thread draws geometry and marks and collects the buildings, a host
// thread taps and moves the focus, the taps and frames kept apart as the
// controller's draw lock keeps them, and a download thread asks for images,
// finishes them and sends the layer to the background. Run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../dynamicmap/dynamicmap_layer_world.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"

using namespace dmlayer;

namespace dynamicmaprace {

TEST(DynamicMapRace, LayoutsFramesAndTapsRunTogether) {
    auto engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1024, 768);
    ASSERT_TRUE(engine);
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
    MarkStyle style;
    Controller ctl;
    HostData host;
    void* out = nullptr;
    ASSERT_EQ(IVDynamicMapLayerFactory::CreateInstance(CVString(CDynamicMapLayer::kInterfaceId), &out), 0);
    auto* layer = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(out));
    ASSERT_NE(layer, nullptr);
    layer->SetRenderEngine(engine);
    layer->AttachSytleMan(&style);
    layer->SetMapControl(&ctl);
    layer->SetClickable(1);
    layer->SetDataCallBackFunc(&HostData::Callback);
    layer->m_pCallBackUserData = &host;
    sDMapRankStyle collect;
    collect.m_nStyleId = 62033;
    collect.m_nFromTo = (3 << 16) | 23;
    CDynamicDataManager::SetRankStyle(1, collect);
    for (unsigned id : {7u, 62033u, 71441u, 71353u}) layer->AddImageToGroup(style.IconKey(id), Plain(24, 24));
    CVArray<CVBundle> users;
    for (int i = 0; i < 40; ++i) {
        const std::string name = i % 7 == 0 ? "" : "R" + std::to_string(i);
        layer->AddImageToGroup(style.TextKey(name), Plain(60, 20));
        const unsigned id = i % 5 == 0 ? kBareStyle : 7u;
        users.Add(UserMark(i % 4 == 0 ? 13 : 28, ("u" + std::to_string(i)).c_str(), (i % 8) * 120 - 420,
                           (i / 8) * 120 - 240, id, name.c_str()));
    }
    CVBundle data;
    data.SetBundleArray("usermap_data", users);
    for (int type : {7, 8}) {
        CZVDBGeoLayer* geo = VNEW(CZVDBGeoLayer);
        geo->m_nType = type;
        if (type == 7)
            geo->Add(ZVDB_OBJ_REGION, 0, std::make_shared<CZVDBGeoBLocalRegino2D>());
        else
            geo->Add(ZVDB_OBJ_REGION3D, 0, std::make_shared<CZVDBGeoHuse3D>());
        layer->Manager().m_arrGeoLayers.Add(geo);
    }
    CDynamicMapLayer::SetImageRequest([](IHttpDownloadFinishNotify*, const CVString&) {});

    std::mutex drawLock;
    std::atomic<bool> done{false};
    std::atomic<int> frames{0}, taps{0}, images{0};
    std::thread runLoop([&] {
        CLableMasker masker;
        for (int i = 0; i < 300; ++i) {
            if (i % 50 == 0) {
                host.Set(data);
                layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            }
            CMapStatus s;
            s.level = 18.0f + static_cast<float>(i % 3) * 0.1f;
            s.centerX = (i % 10) * 3.0;
            s.screenRect = CVRect(0, 0, 1024, 768);
            const int corners[4][2] = {{-512, 384}, {512, 384}, {512, -384}, {-512, -384}};
            for (int k = 0; k < 4; ++k) s.geoBound[k] = CVPoint(corners[k][0], corners[k][1]);
            masker.Clear();
            layer->CaluateMask(s, &masker, 1);
            layer->SubmitMask();
            // Wait for the other threads to have run at least once.
            while (i == 299 && (frames.load() == 0 || taps.load() == 0 || images.load() == 0))
                std::this_thread::yield();
        }
        done.store(true);
    });
    std::thread gl([&] {
        CMapStatus s;
        s.level = 18.0f;
        while (!done.load()) {
            std::lock_guard<std::mutex> g(drawLock);
            layer->Draw(s, DRAW_TYPE(1));
            layer->Draw(s, DRAW_TYPE(0));
            CVArray<CDrawObj*, CDrawObj*> buildings;
            layer->GetDrawObjs(buildings, s, DRAW_TYPE(0));
            frames.fetch_add(1);
        }
    });
    std::thread tapper([&] {
        int i = 0;
        while (!done.load()) {
            {
                std::lock_guard<std::mutex> g(drawLock);
                CVBundle result;
                CVPoint pt((i % 8) * 120 - 420, ((i / 8) % 5) * 120 - 240);
                layer->GetNearlyObjID(result, pt, 0);
            }
            CVBundle focus;
            focus.SetString("uid", CVString(("u" + std::to_string(i % 40)).c_str()));
            layer->SetFocus(0, 0, focus);
            ++i;
            taps.fetch_add(1);
        }
    });
    std::thread downloads([&] {
        for (int i = 0; !done.load(); ++i) {
            const CVString url(("https://img.example/" + std::to_string(i % 300)).c_str());
            if (layer->DownloadImage(url)) {
                auto item = std::make_shared<CHttpDownloadImageData>();
                item->m_image = Plain(8, 8);
                layer->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, item);
                images.fetch_add(1);
            }
            if (i % 10 == 0) layer->OnBackGround();
            if (i >= 300) std::this_thread::yield();
        }
    });
    runLoop.join();
    gl.join();
    tapper.join();
    downloads.join();
    CDynamicMapLayer::SetImageRequest(nullptr);
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(taps.load(), 0);
    layer->SetMapControl(nullptr);
    layer->Release();
    CDynamicDataManager::ClearRankStyles();
}

}  // namespace dynamicmaprace
