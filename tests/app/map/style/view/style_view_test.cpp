// A map view holding the real style component on a stylegen root: the five
// base images of map.rs become textures and frames draw without the texture
// check failing.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../style_root.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/style/VStyle.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitorVI.h"

using styletest::Cv;

namespace {

constexpr int kSize = 256;

// Monitor records as "type:action".
class Records : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int type, int, long long, const CVString& action, const CVBundle*) override {
        std::lock_guard<std::mutex> l(lock);
        records.push_back(std::to_string(type) + ":" + vitest::Utf8(action));
        return 1;
    }
    int Count(const std::string& r) {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (const std::string& x : records) n += x == r;
        return n;
    }
    std::mutex lock;
    std::vector<std::string> records;
};

// Colour of a level background as the head stores it: red in the low byte.
constexpr unsigned kLevel3 = 0xFF336699u;

TEST(StyleView, ViewDrawsWithTheRealStyleComponent) {
    styletest::StyleRoot root;
    std::vector<std::string> images;
    const char* names[] = {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"};
    for (int i = 0; i < 5; ++i) {
        host::Image image;
        image.width = image.height = 8;
        image.rgba.assign(8 * 8 * 4, static_cast<uint8_t>(40 * (i + 1)));
        ASSERT_TRUE(host::WritePng(root.dir / names[i], image));
        images.push_back(std::string(names[i]) + "=" + (root.dir / names[i]));
    }
    images.push_back("map.dat=" + (root.dir / "mode_1/map.dat"));
    styletest::Pack(root.dir / "mode_1/map.rs", images);
    styletest::Sty(root.dir / "mode_1/map.sty",
                   styletest::LineScene(1, 100, 0xFF0000FFu,
                                        "{\"background\": 4278190335, \"level_background\": [4278190335, "
                                        "4278190335, " + std::to_string(kLevel3) + "]}"));

    // The real style first: the fakes' row for it is then refused.
    CVComServer::InitComServer();
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(CVStyle::kClassId), &IVStyleFactory::CreateInstance));
    mapfakes::Register();
    CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !sched->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    static Records& records = *new Records();  // the monitor keeps its observers
    CMonitorVI::GetInstance()->AttachMonitorObserver(&records);
    host::GlSurface surface;
    std::string error;
    ASSERT_TRUE(surface.Create(kSize, kSize, &error)) << error;

    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &out));
    auto* view = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    IVStyleInterface* style = view->GetStyle();
    ASSERT_NE(style, nullptr);
    ASSERT_NE(dynamic_cast<CVStyle*>(style), nullptr) << "the view holds the real component, not a fake";

    CVBundle b;
    CVBundle size;
    size.SetInt(CVString("cx"), kSize);
    size.SetInt(CVString("cy"), kSize);
    b.SetBundle(CVString("viewsize"), size);
    b.SetString(CVString("stylerespath"), root.Root());
    b.SetString(CVString("idrdataroot"), root.Indoor());
    ASSERT_EQ(1, view->Init(b));
    view->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(view->GetRenderEngine());
    for (int i = 0; i < 1000 && !style->IsStyleInited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, style->IsStyleInited());

    view->OnResume();
    view->Draw();  // the process's first frame only clears
    view->Draw();
    EXPECT_EQ(0, records.Count("2280:mapcontrol_chktexture"));
    for (int i = 0; i < CVMapControl::kBaseTextureCount; ++i) EXPECT_TRUE(view->BaseTexture(i)) << i;

    const tagCOLOR4F c = style->GetBackGroundColorByLevel(static_cast<EMAPSCENE>(0), 3);
    EXPECT_NEAR(c.r, 0x99 / 255.0f, 1e-6);
    EXPECT_NEAR(c.g, 0x66 / 255.0f, 1e-6);
    EXPECT_NEAR(c.b, 0x33 / 255.0f, 1e-6);
    EXPECT_NEAR(c.a, 1.0f, 1e-6);

    view->Release();
    sched->WorkerQueue()->WaitAllTaskFinish();
    CVStyleManager::Manager()->GetTaskQueue().WaitAllTaskFinish();
}

}  // namespace
