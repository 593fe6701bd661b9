// Images of marks downloaded over HTTP from a loopback server: once per URL,
// handed to the next frame, refused URLs never asked for, a bounded number
// of URLs, failures not retried within a minute, late downloads after the
// layer is gone reaching nothing.
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "../dynamicmap/dynamicmap_layer_fixture.h"
#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"

namespace dmlayer {
namespace {

std::string SolidPng(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0x80);
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, &out[0], &size, 0, px.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

class DMapDownload : public DynamicLayerTest {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }
    // Real downloads need a running clock: with it stopped, a request an
    // earlier case left behind never times out and holds the downloader's
    // client and the request queue. The retry case stops it itself.
    void SetUp() override {
        DynamicLayerTest::SetUp();
        _tavmo_vi::CVTestClock::Unfreeze();
    }
    int Count(unsigned message, unsigned arg) {
        std::lock_guard<std::mutex> g(ctl.lock);
        return static_cast<int>(std::count(ctl.updates.begin(), ctl.updates.end(), std::make_pair(message, arg)));
    }
    bool InGroup(const std::string& url) {
        const CVString key(url.c_str());
        ImageTextrueRes* res = layer->AddTextrueToGroup(key, nullptr, nullptr, layer->GetSceneMode());
        if (res) layer->ReleaseTextrueFromGroup(key);
        return res != nullptr;
    }
};

TEST(DMapImageUrl, OnlyHttpsOrLoopbackHttp) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://img.example/a.png", true},   {"HTTPS://img.example/a.png", true},
        {"http://127.0.0.1:8080/a.png", true}, {"http://localhost/a.png", true},
        {"http://[::1]:9/a", true},            {"http://example.invalid/x.png", false},
        {"http://127.0.0.1.evil/a", false},    {"ftp://127.0.0.1/a", false},
        {"https://", false},                   {"", false},
        {"https://a b/c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CDynamicMapLayer::IsAllowedImageUrl(CVString(c.url)), c.allowed) << c.url;
}

TEST_F(DMapDownload, AnImageIsFetchedOnceAndReachesTheNextFrame) {
    const std::string png = SolidPng(16, 16);
    ASSERT_FALSE(png.empty());
    std::atomic<int> hits{0};  // outlives the server's threads
    vitest::HttpServer server;
    server.Route("/a.png", [&](const vitest::HttpRequest&) {
        ++hits;
        return vitest::MakeReply(200, png);
    });
    const std::string url = server.Url("/a.png");
    Icon(7);
    sDMapPoiMarkData* m = Mark(0, 0, 7, "u1");
    m->m_strImageUrl = CVString(url.c_str());
    m->m_bFlag20Low = 1;
    Cycle();
    ASSERT_TRUE(vitest::WaitFor([&] { return Count(39, 1) == 1; }));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_FALSE(InGroup(url));  // handed over, not yet applied
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_TRUE(InGroup(url));
    Cycle();
    EXPECT_EQ(layer->DownloadImage(CVString(url.c_str())), 0);
    CVBundle out;
    CVPoint pt(0, 0);
    ASSERT_EQ(layer->GetNearlyObjID(out, pt, 0), 1);
    const CVArray<CVBundle>* items = out.GetBundleArray("dataset");
    ASSERT_TRUE(items && items->GetSize() == 1);
    EXPECT_TRUE((*items)[0].GetBool("poi_hide_red_dot"));
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(DMapDownload, FailuresAreNotRetriedWithinAMinuteAndUrlsAreBounded) {
    _tavmo_vi::CVTestClock::Freeze();  // the retry interval counted exactly
    std::atomic<int> hits{0};  // outlives the server's threads
    vitest::HttpServer server;
    server.Route("/missing.png", [&](const vitest::HttpRequest&) {
        ++hits;
        return vitest::MakeReply(404, "no");
    });
    const CVString missing(server.Url("/missing.png").c_str());
    EXPECT_EQ(layer->DownloadImage(missing), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 1; }));
    EXPECT_EQ(layer->DownloadImage(missing), 0);
    _tavmo_vi::CVTestClock::Advance(CDynamicMapLayer::kRetryMs - 1);
    EXPECT_EQ(layer->DownloadImage(missing), 0);
    _tavmo_vi::CVTestClock::Advance(1);
    // Asked for again (the queue may still hold the first request: one GET per URL at a time).
    EXPECT_EQ(layer->DownloadImage(missing), 1);
    EXPECT_EQ(layer->DownloadImage(CVString("http://example.invalid/x.png")), 0);
    // The bound, with the requests counted instead of sent.
    static std::atomic<int> sent;
    sent = 0;
    CDynamicMapLayer::SetImageRequest([](IHttpDownloadFinishNotify*, const CVString&) { ++sent; });
    int asked = 0;
    for (int i = 0; i < 300; ++i)
        asked += layer->DownloadImage(CVString(("https://img.example/n" + std::to_string(i)).c_str()));
    CDynamicMapLayer::SetImageRequest(nullptr);
    EXPECT_EQ(asked, static_cast<int>(CDynamicMapLayer::kMaxImageUrls) - 1);  // the first URL holds one place
    EXPECT_EQ(sent.load(), asked);
}

TEST_F(DMapDownload, BadItemsAreIgnored) {
    const CVString url("https://img.example/a.png");
    auto item = [](std::shared_ptr<_tavmo_vi::VImage> image) {
        auto d = std::make_shared<CHttpDownloadImageData>();
        d->m_image = std::move(image);
        return d;
    };
    // Not asked for, then asked for: too large, empty, null item.
    layer->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, item(Plain(8, 8)));
    {
        // A loopback port nothing listens on: the URL is asked for, the request fails.
        CVString local("http://127.0.0.1:1/a.png");
        layer->DownloadImage(local);
        layer->OnHttpDownloadFinished(local, HTTP_DOWNLOAD_IMAGE, item(Plain(CDynamicMapLayer::kMaxImageSide + 1, 1)));
        layer->OnHttpDownloadFinished(local, HTTP_DOWNLOAD_IMAGE, item(nullptr));
        layer->OnHttpDownloadFinished(local, HTTP_DOWNLOAD_IMAGE, nullptr);
        layer->Draw(status, DRAW_TYPE(0));
        EXPECT_FALSE(InGroup("http://127.0.0.1:1/a.png"));
    }
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_FALSE(InGroup("https://img.example/a.png"));
    EXPECT_EQ(Count(39, 1), 0);
}

TEST_F(DMapDownload, ALateDownloadAfterDestructionReachesNothing) {
    std::atomic<int> hits{0};  // both outlive the server's threads
    const std::string png = SolidPng(4, 4);
    vitest::HttpServer server;
    server.Route("/slow.png", [&](const vitest::HttpRequest&) {
        ++hits;
        vitest::HttpReply r = vitest::MakeReply(200, png);
        r.delayMs = 200;
        return r;
    });
    layer->DownloadImage(CVString(server.Url("/slow.png").c_str()));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 1; }));
    layer->SetMapControl(nullptr);
    layer->Release();
    layer = nullptr;
    // A new layer's download of a later URL ends after the first reply.
    void* out = nullptr;
    ASSERT_EQ(IVDynamicMapLayerFactory::CreateInstance(CVString(CDynamicMapLayer::kInterfaceId), &out), 0);
    layer = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(out));
    layer->SetMapControl(&ctl);
    layer->SetRenderEngine(engine);
    const CVString after(server.Url("/slow.png?2").c_str());
    layer->DownloadImage(after);
    ASSERT_TRUE(vitest::WaitFor([&] { return Count(39, 1) >= 1; }));
}

}  // namespace
}  // namespace dmlayer
