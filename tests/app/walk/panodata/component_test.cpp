// The panorama data component: creation and references, the query distance
// of route-info items, the bundles it fills, its bus messages and the host's
// image buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/panodata/PanoDataEngine.h"
#include "pano_fixture.h"

using namespace panotest;
using _tavmo_framework::CVPanoDataEngine;
using _tavmo_framework::IVPanoDataFactory;
using _tavmo_framework::IVPanoDataInterface;
using _tavmo_vi::CVBundle;
using _tavmo_vi::vi_map::CVMsg;

namespace {

struct BusMessage {
    unsigned id;
    unsigned arg1;
};

class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    BusRecorder() {
        CVMsg::AttachMsgObserver(600, this);
        CVMsg::AttachMsgObserver(601, this);
    }
    ~BusRecorder() override {
        CVMsg::DetachMsgObserver(600, this);
        CVMsg::DetachMsgObserver(601, this);
    }
    int Update(void*, unsigned id, unsigned arg1, int) override {
        seen.Add({id, arg1});
        return 0;
    }
    // The next message within ms.
    bool Next(BusMessage& out, int ms = 15000) {
        if (!vitest::WaitFor([&] { return seen.Copy().size() > taken; }, ms)) return false;
        out = seen.Copy()[taken++];
        return true;
    }
    vitest::Journal<BusMessage> seen;
    size_t taken = 0;
};

IVPanoDataInterface* Create() {
    void* out = nullptr;
    if (IVPanoDataFactory::CreateInstance(CVString(_tavmo_framework::kPanoDataInterfaceId), &out) != 0) return nullptr;
    return static_cast<IVPanoDataInterface*>(out);
}

std::string FirstAskedLink(const walkroute::WalkService& service, size_t index) {
    std::vector<cJSON*> sent = service.Requests("walkpano");
    std::string info = index < sent.size() ? walkroute::Field(sent[index], "params.link_info") : "";
    for (cJSON* j : sent) cJSON_Delete(j);
    // {"dlinks":["s0l5",...]}
    size_t a = info.find("[\"");
    size_t b = info.find('"', a + 2);
    return a == std::string::npos || b == std::string::npos ? "" : info.substr(a + 2, b - a - 2);
}

class PanoComponent : public PanoService {
protected:
    void SetUp() override {
        PanoService::SetUp();
        engine = Create();
        ASSERT_NE(nullptr, engine);
        CVBundle none;
        ASSERT_EQ(1, engine->Init(none));
    }
    void TearDown() override {
        if (engine) {
            EXPECT_EQ(0, engine->Release());
        }
    }
    int SetPlan(const std::string& bytes) {
        std::string copy = bytes;
        return engine->SetRoute(copy.empty() ? nullptr : &copy[0], static_cast<int>(copy.size()));
    }
    static std::string Plan(const char* name) { return ReadFile(std::string(PANO_DATA_DIR) + "/" + name + ".bin"); }

    IVPanoDataInterface* engine = nullptr;
    BusRecorder bus;
};

}  // namespace

TEST(PanoComponentFactory, InterfacesAndReferences) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVPanoDataFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              IVPanoDataFactory::CreateInstance(CVString(_tavmo_framework::kPanoDataInterfaceId), nullptr));
    IVPanoDataInterface* engine = Create();
    ASSERT_NE(nullptr, engine);
    void* again = nullptr;
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), engine->QueryInterface(CVString("tavmo_map_other"), &again));
    EXPECT_EQ(0, engine->QueryInterface(CVString(_tavmo_framework::kPanoDataInterfaceId), &again));
    EXPECT_EQ(engine, again);
    EXPECT_EQ(1, engine->Release());  // two references: kept
    CVBundle none;
    EXPECT_EQ(1, engine->Init(none));
    EXPECT_EQ(0, engine->Release());
    // The base interface's own answers.
    struct Bare : IVPanoDataInterface {
    } bare;
    EXPECT_EQ(static_cast<VHRESULT>(0x80004002), bare.QueryInterface(CVString("x"), &again));
    // Registered by class id, the registry hands it out.
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(_tavmo_framework::kPanoDataClassId), &IVPanoDataFactory::CreateInstance);
    void* viaRegistry = nullptr;
    ASSERT_EQ(0, CVComServer::ComCreateInstance(CVString(_tavmo_framework::kPanoDataClassId),
                                                CVString(_tavmo_framework::kPanoDataInterfaceId), &viaRegistry));
    EXPECT_EQ(0, static_cast<IVPanoDataInterface*>(viaRegistry)->Release());
}

TEST(PanoComponentFactory, InitDistances) {
    struct Case {
        int buffer, info;
        int wantBuffer, wantInfo;
    } cases[] = {{0, 0, 20, 30}, {35, 45, 35, 45}, {0, 12, 20, 12}};
    for (const Case& c : cases) {
        IVPanoDataInterface* engine = Create();
        ASSERT_NE(nullptr, engine);
        CVBundle b;
        if (c.buffer || c.info) {
            b.SetInt(CVString("panobufferdist"), c.buffer);
            b.SetInt(CVString("routeinfopanodist"), c.info);
        }
        EXPECT_EQ(1, engine->Init(b));
        const CPDConfig& config = static_cast<CVPanoDataEngine*>(engine)->GetConfig();
        EXPECT_EQ(c.wantBuffer, config.panoBufferDist);
        EXPECT_EQ(c.wantInfo, config.routeInfoPanoDist);
        EXPECT_EQ(0, engine->Release());
    }
}

TEST(PanoComponentFactory, ResultCallBackPostsBusMessages) {
    CVMsg::GlobalInit();
    BusRecorder bus;
    CVPanoDataEngine::RequestPanoDataCallBack(nullptr, {3, 2, 1, 0});
    CVPanoDataEngine::RequestPanoDataCallBack(nullptr, {0, 3, 1, 5});  // images post nothing
    CVPanoDataEngine::RequestPanoDataCallBack(nullptr, {0, 1, 1, 0});
    BusMessage m{};
    ASSERT_TRUE(bus.Next(m));
    EXPECT_EQ(601u, m.id);
    EXPECT_EQ(1u, m.arg1);
    ASSERT_TRUE(bus.Next(m));
    EXPECT_EQ(600u, m.id);
    EXPECT_EQ(0u, m.arg1);
    EXPECT_FALSE(bus.Next(m, 200));
}

TEST_F(PanoComponent, BadPlansLeaveNoRoute) {
    CVBundle out;
    EXPECT_EQ(0, SetPlan(""));
    EXPECT_EQ(0, SetPlan("\x0a\x05garbage"));
    const unsigned before = CVPanoDataEngine::GetRoutePlanClientTime();
    EXPECT_EQ(0, SetPlan(std::string(3, '\xff')));
    EXPECT_GE(CVPanoDataEngine::GetRoutePlanClientTime(), before);
    EXPECT_EQ(0, engine->GetPanoIDData(0, out));
    EXPECT_EQ(0, engine->GetPanoRouteData(826100, 5420000, 100, out));
    unsigned length = 0;
    _NE_PanoImageCategory_t category{};
    EXPECT_EQ(0, engine->GetPanoImageData(0, 0, 0, 0, 1, 1, 1, length, nullptr, category));
    // A good plan, then a bad one: the route is gone.
    ASSERT_EQ(1, SetPlan(Plan("items_short")));
    EXPECT_EQ(0, SetPlan("\x0a\x05garbage"));
    EXPECT_EQ(0, engine->GetPanoIDData(0, out));
    EXPECT_EQ(0, s_service->Count("walkpano"));
}

TEST_F(PanoComponent, ItemsAskAtTheirQueryDistance) {
    struct Case {
        const char* plan;
        unsigned index;
        const char* firstLink;  // the link 20 m before the query distance
    } cases[] = {
        {"items_short", 0, "s0l5"},  // item 0 ends at 100 m: 70
        {"items_short", 2, "s1l8"},  // 200..220 m: not before 200
        {"items_long", 2, "s2l5"},   // 200..300 m: 270
    };
    size_t asked = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(1, SetPlan(Plan(c.plan))) << c.plan;
        CVBundle out;
        EXPECT_EQ(0, engine->GetPanoIDData(c.index, out)) << c.plan;
        BusMessage m{};
        ASSERT_TRUE(bus.Next(m)) << c.plan;
        EXPECT_EQ(600u, m.id);
        EXPECT_EQ(0u, m.arg1);
        EXPECT_EQ(c.firstLink, FirstAskedLink(*s_service, asked++)) << c.plan << " item " << c.index;
    }
    CVBundle out;
    EXPECT_EQ(0, engine->GetPanoIDData(3, out));  // past the items: nothing posted
    BusMessage m{};
    EXPECT_FALSE(bus.Next(m, 300));
}

TEST_F(PanoComponent, LinkWithoutPanoramaPostsAFailure) {
    ASSERT_EQ(1, SetPlan(Plan("no_pano")));
    CVBundle out;
    EXPECT_EQ(0, engine->GetPanoIDData(0, out));
    BusMessage m{};
    ASSERT_TRUE(bus.Next(m));
    EXPECT_EQ(600u, m.id);
    EXPECT_EQ(1u, m.arg1);
    EXPECT_EQ(0, s_service->Count("walkpano"));
}

TEST_F(PanoComponent, BundlesOfIdsAndRoutePoints) {
    ASSERT_EQ(1, SetPlan(s_service->Get("/route?a=Start&b=End")));
    CVBundle out;
    EXPECT_EQ(0, engine->GetPanoIDData(0, out));
    BusMessage m{};
    ASSERT_TRUE(bus.Next(m));
    EXPECT_EQ(0u, m.arg1);
    ASSERT_EQ(1, engine->GetPanoIDData(0, out));
    ASSERT_NE(nullptr, out.GetString(CVString("panoid")));
    // Item 0 ends about 804 m along: the query at 774 m finds the node at 772 m.
    EXPECT_EQ("pano-206_2-11", Utf8(*out.GetString(CVString("panoid"))));
    EXPECT_FLOAT_EQ(0.0f, out.GetFloat(CVString("elevation")));
    EXPECT_FLOAT_EQ(120.0f, out.GetFloat(CVString("fieldAngle")));
    EXPECT_GE(out.GetFloat(CVString("heading")), 0.0f);

    // Route points near the start (zq09mc in, hundredths out).
    std::unique_ptr<CRoute> route = ServiceRoute();
    ASSERT_TRUE(route);
    _NE_Pos_t start{};
    const CRPLink* first = nullptr;
    ASSERT_TRUE(route->GetLinkByAddDist(10, &first));
    first->GetShapePointByIdx(0, start);
    double x = 0, y = 0;
    coordtrans("gcj02ll", "zq09mc", start.x, start.y, x, y);
    EXPECT_EQ(0, engine->GetPanoRouteData(x, y, 200, out));
    ASSERT_TRUE(bus.Next(m));
    EXPECT_EQ(601u, m.id);
    EXPECT_EQ(0u, m.arg1);
    ASSERT_EQ(1, engine->GetPanoRouteData(x, y, 200, out));
    const int count = out.GetInt(CVString("count"));
    const CVArray<double>* coor = out.GetDoubleArray(CVString("coor"));
    ASSERT_NE(nullptr, coor);
    ASSERT_GT(count, 0);
    ASSERT_EQ(2 * count, coor->GetSize());
    EXPECT_NEAR(x * 100, (*coor)[0], 100.0);
    EXPECT_NEAR(y * 100, (*coor)[1], 100.0);
}

TEST_F(PanoComponent, HostBufferGetsBytesOnlyWhenTheyFit) {
    ASSERT_EQ(1, SetPlan(s_service->Get("/route?a=Start&b=End")));
    const std::string jpeg = ReadFile(JpegPath());
    unsigned length = 0;
    _NE_PanoImageCategory_t category{};
    EXPECT_EQ(0, engine->GetPanoImageData(300, 0, 0, 60, 64, 64, 80, length, nullptr, category));
    ASSERT_TRUE(vitest::WaitFor([&] {
        length = 0;
        return engine->GetPanoImageData(300, 0, 0, 60, 64, 64, 80, length, nullptr, category) == 1;
    }));
    EXPECT_EQ(jpeg.size(), length);
    EXPECT_EQ(0, category);
    std::string buffer(jpeg.size() - 1, 'x');
    length = static_cast<unsigned>(buffer.size());
    EXPECT_EQ(0, engine->GetPanoImageData(300, 0, 0, 60, 64, 64, 80, length, &buffer[0], category));
    EXPECT_EQ(jpeg.size(), length);
    EXPECT_EQ(std::string(jpeg.size() - 1, 'x'), buffer) << "a short buffer is left alone";
    buffer.assign(jpeg.size() + 10, 'x');
    length = static_cast<unsigned>(buffer.size());
    EXPECT_EQ(1, engine->GetPanoImageData(300, 0, 0, 60, 64, 64, 80, length, &buffer[0], category));
    EXPECT_EQ(jpeg.size(), length);
    EXPECT_TRUE(buffer.substr(0, jpeg.size()) == jpeg);
}
