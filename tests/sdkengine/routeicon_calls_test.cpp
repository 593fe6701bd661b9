// A real route icon layer asking the host through the bridge: a reply's
// "statcb": true reaches the host once per new incident.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "host/GlSurface.h"
#include "jni/NABaseMap.h"
#include "layer_support.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace sdktest {
namespace {

constexpr int kSide = 512;
constexpr double kX = 1000000.0, kY = 500000.0;

class StatusOnly : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    CMapStatus status;
};

std::string At(int dx) {
    return "\"x\":" + std::to_string(static_cast<long long>((kX + dx) * 100)) +
           ",\"y\":" + std::to_string(static_cast<long long>(kY * 100)) + ",\"z\":0";
}

class RouteIconHostTest : public LayerBridgeTest {
protected:
    void SetUp() override {
        LayerBridgeTest::SetUp();
        static host::GlSurface* surface = nullptr;
        if (!surface) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kSide, kSide, &error)) << error;
        }
        carnavitest::IconStyles::WriteImage("bridge_inc.png", 200);
        for (int id : {200, 201, 202}) styles.Add(id, "bridge_inc.png");
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVRouteIconLayerFactory::CreateInstance(CVString(CRouteIconLayer::kInterfaceId), &out));
        layer = dynamic_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(layer, nullptr);
        layer->SetTag(CVString("routeicon"));
        layer->AddRef();  // one for the view's list, one for the test
        view->AddLayerReq(layer, CVString(), 0);
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSide, kSide);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&styles);
        layer->SetDataCallBackFunc(&tavmo_map::jni::JNI_ReqLayerData);
        layer->SetCollisionControl(&cc, 5);
        status.level = 18.0f;
        status.centerX = kX;
        status.centerY = kY;
        status.screenRect = CVRect(0, 0, kSide, kSide);
        status.naviStatus.words[1] = 1;
        map.status = status;
        layer->SetMapControl(&map);
        calls = New("com/tavmo/sdktest/HostCalls");
        provider = New("com/tavmo/sdktest/Recorders$Provider");
        SetListeners(calls, provider);
    }
    void TearDown() override {
        SetListeners(nullptr, nullptr);
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
        LayerBridgeTest::TearDown();
    }
    void SetListeners(jobject hostCalls, jobject dataProvider) {
        env->CallStaticVoidMethod(
            baseMap,
            Static("setHostCallbackListener",
                   "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$HostCallbackListener;)V"),
            hostCalls);
        env->CallStaticVoidMethod(
            baseMap,
            Static("setLayerDataProvider", "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$LayerDataProvider;)V"),
            dataProvider);
    }
    // One label pass answered with the JSON text.
    int Pass(const std::string& json) {
        jobject answer = New("android/os/Bundle");
        Put(answer, "putString", "Ljava/lang/String;", "jsonstr", Str(json.c_str()));
        env->CallVoidMethod(provider,
                            env->GetMethodID(env->GetObjectClass(provider), "answer", "(Landroid/os/Bundle;)V"), answer);
        masker.Clear();
        const int r = layer->CaluateMask(status, &masker, 1);
        int flag = 0;
        CVMutexLock lock(layer->DataControl().Mutex());
        layer->DataControl().GetShowData(status, flag);
        return r;
    }
    std::vector<std::string> Seen() {
        auto* seen = static_cast<jobjectArray>(
            env->CallObjectMethod(calls, env->GetMethodID(env->GetObjectClass(calls), "take", "()[Ljava/lang/String;")));
        std::vector<std::string> out;
        for (jsize i = 0; seen && i < env->GetArrayLength(seen); ++i)
            out.push_back(Utf(static_cast<jstring>(env->GetObjectArrayElement(seen, i))));
        return out;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    carnavitest::IconStyles styles;
    _tavmo_framework::CollisionControl cc;
    CLableMasker masker;
    StatusOnly map;
    CMapStatus status;
    CRouteIconLayer* layer = nullptr;
    jobject calls = nullptr;
    jobject provider = nullptr;
};

TEST_F(RouteIconHostTest, StatCallbackReachesTheHostOncePerNewIncident) {
    const std::string re = "\"re\":[{\"d\":500,\"s\":200,\"or\":1,\"l\":1,\"idl\":3," + At(-100) +
                           "},{\"d\":120,\"s\":201,\"or\":1,\"l\":1,\"idl\":9," + At(0) + "}]";
    ASSERT_EQ(1, Pass("{\"statcb\":true," + re + "}"));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"routeicon,statcb,3,null", "routeicon,statcb,9,null"}));
    ASSERT_EQ(1, Pass("{\"statcb\":true," + re + "}"));
    EXPECT_EQ(Seen(), std::vector<std::string>{}) << "inherited icons are not new";
    // A number under "statcb" is never called.
    layer->ClearLayer();
    layer->Draw(status, static_cast<DRAW_TYPE>(1));
    ASSERT_EQ(1, Pass("{\"statcb\":12345," + re + "}"));
    EXPECT_EQ(Seen(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sdktest
