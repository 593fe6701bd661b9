// Panorama images against the local walking service: route image requests,
// panorama-id requests, the keys the image factory answers from and the
// replies it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "pano_fixture.h"
#include "support/vitest/http_server.h"
#include "support/vitest/pano_frame.h"
#include "vi/vos/VMem.h"

using namespace panotest;

namespace {

class PanoImage : public PanoService {
protected:
    void SetUp() override {
        PanoService::SetUp();
        route = ServiceRoute();
        ASSERT_TRUE(route);
        jpeg = ReadFile(JpegPath());
        ASSERT_GT(jpeg.size(), 100u);
        ASSERT_NE(std::string::npos, jpeg.find('\0'));
        outcomes.Attach(config);
        pano.Init(&config);
        pano.SetRouteResult(route.get());
    }
    void TearDown() override {
        CNaviUtility::ReleasePanoImage(image);
        pano.Uninit();
    }
    int Ask(unsigned key) { return pano.GetPanoImageData(key, 10.0f, 0.0f, 60.0f, 256, 128, 80, image); }
    std::string Held() const { return std::string(image.bytes ? image.bytes : "", image.length); }

    std::unique_ptr<CRoute> route;
    std::string jpeg;
    CPDConfig config;
    Outcomes outcomes;
    CRoutePanoramaData pano;
    _NE_PanoramaImage_t image{};
};

}  // namespace

TEST_F(PanoImage, RouteImageIsFetchedThenHeldUnderItsKey) {
    EXPECT_EQ(7, pano.GetPanoImageData(300, 359.9f, -10.5f, 60.7f, 512, 256, 80, image));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 3, route->GetID() & 0xFFu, 300}));
    EXPECT_EQ(1, pano.GetPanoImageData(300, 0.0f, 0.0f, 0.0f, 1, 1, 1, image));
    EXPECT_EQ(0, image.category);
    EXPECT_TRUE(Held() == jpeg) << "the decoded length is kept, zero bytes and all";

    std::vector<cJSON*> sent = s_service->Requests("walkpano");
    ASSERT_EQ(1u, sent.size());
    const cJSON* j = sent[0];
    EXPECT_EQ("1", walkroute::Field(j, "params.type"));
    EXPECT_EQ("359", walkroute::Field(j, "params.heading"));
    EXPECT_EQ("-10", walkroute::Field(j, "params.pitch"));
    EXPECT_EQ("60", walkroute::Field(j, "params.fovy"));
    EXPECT_EQ("512", walkroute::Field(j, "params.width"));
    EXPECT_EQ("{\"dlinks\":[\"205_1\"]}", walkroute::Field(j, "params.link_info"));
    EXPECT_EQ("ok", walkroute::Field(j, "sign"));
    EXPECT_EQ("true", walkroute::Field(j, "gzip"));
    // pano_pos lies on the link 300 m along the route.
    const CRPLink* link = nullptr;
    ASSERT_TRUE(route->GetLinkByAddDist(300, &link));
    _NE_Pos_t first{};
    link->GetShapePointByIdx(0, first);
    std::string pos = walkroute::Field(j, "params.pano_pos");
    double x = 0, y = 0;
    ASSERT_EQ(2, std::sscanf(pos.c_str(), "%lf,%lf", &x, &y)) << pos;
    _NE_Pos_t at{};
    ASSERT_EQ(1, coordtrans("zq09mc", "gcj02ll", x, y, at.x, at.y));
    EXPECT_NEAR(300.0 - link->GetAddDist(), CGeoMath::Geo_EarthDistance(first, at), 2.0);
    for (cJSON* k : sent) cJSON_Delete(k);
}

TEST_F(PanoImage, PanoIdImageIsTheServedImage) {
    EXPECT_EQ(7, pano.GetPanoImageDataWithPanoid(CVString("pano-206_2-1"), 500, 45.8f, 3.2f, 256, 128, 70, image));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 3, route->GetID() & 0xFFu, 500}));
    EXPECT_EQ(1, Ask(500));
    EXPECT_EQ(3, image.category);
    EXPECT_TRUE(Held() == jpeg);
    std::vector<cJSON*> sent = s_service->Requests("pr3d");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/", walkroute::Field(sent[0], "path"));
    EXPECT_EQ("75", walkroute::Field(sent[0], "params.fovy"));
    EXPECT_EQ("pano-206_2-1", walkroute::Field(sent[0], "params.panoid"));
    EXPECT_EQ("45", walkroute::Field(sent[0], "params.heading"));
    EXPECT_EQ("none", walkroute::Field(sent[0], "sign"));
    EXPECT_EQ("false", walkroute::Field(sent[0], "gzip"));
    for (cJSON* k : sent) cJSON_Delete(k);
}

TEST_F(PanoImage, KeysAnswerPendingHeldAndNoImage) {
    s_service->Switch("delay=500");
    EXPECT_EQ(7, Ask(100));
    EXPECT_EQ(7, Ask(100));  // pending: nothing sent again
    EXPECT_EQ(2, Ask(120));  // the factory is busy with 100
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(1, s_service->Count("walkpano"));
    EXPECT_EQ(1, Ask(100));
    // A key whose reply said "no image" answers 2 and sends nothing; the
    // held image stays.
    s_service->Switch("reset=1&image=none");
    EXPECT_EQ(7, Ask(200));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{2, 3, route->GetID() & 0xFFu, 200}));
    EXPECT_EQ(2, Ask(200));
    EXPECT_EQ(2, s_service->Count("walkpano"));
    EXPECT_EQ(1, Ask(100));
    EXPECT_TRUE(Held() == jpeg);
    // Key 0 after a new route is a new request, not an empty image.
    pano.SetRouteResult(route.get());
    s_service->Switch("reset=1");
    EXPECT_EQ(7, Ask(0));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(1, Ask(0));
    EXPECT_TRUE(Held() == jpeg);
    // Keys past 24 bits are refused.
    EXPECT_EQ(2, Ask(1u << 24));
}

TEST_F(PanoImage, KeyPastTheRouteAsksForTheLastLink) {
    EXPECT_EQ(7, Ask(5000));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    std::vector<cJSON*> sent = s_service->Requests("walkpano");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("{\"dlinks\":[\"207_0\"]}", walkroute::Field(sent[0], "params.link_info"));
    for (cJSON* k : sent) cJSON_Delete(k);
}

TEST_F(PanoImage, AReplyAfterANewRouteIsDroppedEvenWithTheSameLowBits) {
    // Routes whose ids share their low 8 bits: the reply of the first must
    // not become the second's image.
    std::unique_ptr<CRoute> same;
    for (int i = 0; i < 1100 && !same; ++i) {
        CRoute probe;
        if (((probe.GetID() + 1) & 0xFFu) == (route->GetID() & 0xFFu) && probe.GetID() + 1 != route->GetID())
            same = ServiceRoute();
    }
    ASSERT_TRUE(same);
    ASSERT_EQ(route->GetID() & 0xFFu, same->GetID() & 0xFFu);
    s_service->Switch("delay=600");
    EXPECT_EQ(7, Ask(150));
    pano.SetRouteResult(same.get());
    _NE_RoutePanoData_Result_t r{};
    EXPECT_FALSE(outcomes.Next(r, 1500));
    s_service->Switch("reset=1&image=none");
    EXPECT_EQ(7, Ask(150));  // not held: asked again for the new route
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(2, r.status);
    pano.SetRouteResult(nullptr);
}

TEST_F(PanoImage, RefusedRepliesKeepNothing) {
    struct Case {
        const char* sw;
        bool panoId;
        int status;
    } cases[] = {
        {"status=500", false, 1}, {"status=500", true, 1},  {"body=html", true, 3}, {"body=html", false, 3},
        {"error=9", false, 3},    {"digest=bad", false, 3}, {"body=cut", false, 3},
    };
    unsigned key = 10;
    for (const Case& c : cases) {
        s_service->Switch(std::string("reset=1&") + c.sw);
        ++key;
        const int asked =
            c.panoId ? pano.GetPanoImageDataWithPanoid(CVString("p"), key, 0, 0, 8, 8, 8, image) : Ask(key);
        EXPECT_EQ(7, asked) << c.sw;
        _NE_RoutePanoData_Result_t r{};
        ASSERT_TRUE(outcomes.Next(r)) << c.sw;
        EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{c.status, 3, route->GetID() & 0xFFu, key})) << c.sw;
        // Not held, not pending: the next question is a new request.
        s_service->Switch("reset=1");
        EXPECT_EQ(7, Ask(key)) << c.sw;
        ASSERT_TRUE(outcomes.Next(r));
        EXPECT_EQ(0, r.status) << c.sw;
    }
}

TEST_F(PanoImage, OversizeBodyEndsWithThreeWithinTheCap) {
    CPanoramaDataFactory::SetMaxImageReplyBytes(64 * 1024);
    s_service->Switch("oversize=3000000");
    const long long before = _tavmo_vi::CVMem::LiveBytes();
    std::atomic<bool> done{false};
    std::atomic<long long> peak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            long long now = _tavmo_vi::CVMem::LiveBytes();
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(7, Ask(42));
    _NE_RoutePanoData_Result_t r{};
    const bool delivered = outcomes.Next(r);
    done.store(true);
    sampler.join();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{3, 3, route->GetID() & 0xFFu, 42}));
    EXPECT_LT(peak.load() - before, 1024 * 1024) << "the 3 MB body was never held";
    s_service->Switch("reset=1");
    EXPECT_EQ(7, Ask(42));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
}

TEST_F(PanoImage, ABodyOfManyPiecesIsCheckedWhole) {
    // 600 KB arrive as several pieces; one changed byte anywhere in the
    // payload, or a head digest for other bytes, refuses the reply.
    const std::string big = "\xff\xd8\xff" + vitest::PatternBytes(600 * 1024, 3);
    const std::string good = vitest::FramedPanoImage(big);
    const size_t payloadAt = 4 + ((size_t(uint8_t(good[2])) << 8) | uint8_t(good[3]));
    ASSERT_LT(payloadAt, 200u);
    struct Case {
        const char* what;
        size_t flip;  // offset of a changed byte; 0: none
        int status;
    } cases[] = {
        {"whole", 0, 0},
        {"first payload byte", payloadAt, 3},
        {"a byte past the first piece", payloadAt + 150 * 1024, 3},
        {"last byte", good.size() - 1, 3},
        {"head digest", 7, 3},
    };
    std::string body;
    std::mutex bodyLock;
    vitest::HttpServer server;
    server.Route("/phpui2/", [&](const vitest::HttpRequest&) {
        std::lock_guard<std::mutex> lock(bodyLock);
        return vitest::MakeReply(200, body);
    });
    unsigned key = 60;
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(bodyLock);
            body = good;
            if (c.flip) body[c.flip] = static_cast<char>(body[c.flip] ^ 0x21);
        }
        ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, server.Url("").c_str()));
        EXPECT_EQ(7, Ask(++key)) << c.what;
        _NE_RoutePanoData_Result_t r{};
        ASSERT_TRUE(outcomes.Next(r)) << c.what;
        EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{c.status, 3, route->GetID() & 0xFFu, key})) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(1, Ask(key));
            EXPECT_TRUE(Held() == big) << c.what;
        }
    }
}

TEST_F(PanoImage, AReplyCancelledMidBodyLeavesNothingForTheNext) {
    // The first reply stops after part of its body and holds the connection;
    // a new route cancels it; the next request gets the whole image.
    const std::string big = "\xff\xd8\xff" + vitest::PatternBytes(600 * 1024, 5);
    const std::string good = vitest::FramedPanoImage(big);
    std::atomic<int> asked{0};
    vitest::HttpServer server;
    server.Route("/phpui2/", [&](const vitest::HttpRequest&) {
        vitest::HttpReply r = vitest::MakeReply(200, good);
        if (asked.fetch_add(1) == 0) r.bodyLen = 200 * 1024;
        return r;
    });
    ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, server.Url("").c_str()));
    const long long before = _tavmo_vi::CVMem::LiveBytes();
    EXPECT_EQ(7, Ask(70));
    // Part of the body has reached the factory.
    ASSERT_TRUE(vitest::WaitFor([&] { return _tavmo_vi::CVMem::LiveBytes() - before >= 150 * 1024; }));
    pano.SetRouteResult(route.get());
    EXPECT_EQ(7, Ask(71));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 3, route->GetID() & 0xFFu, 71}));
    EXPECT_EQ(1, Ask(71));
    EXPECT_TRUE(Held() == big);
    EXPECT_EQ(2, asked.load());
}
