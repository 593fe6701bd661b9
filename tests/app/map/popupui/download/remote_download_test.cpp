// Remote popup images through the real download queue and a loopback HTTP(S)
// server: an https image over verified TLS, one request however many frames ask, the image present from the
// first frame after the download, a missing image asked again only after
// its back-off, and a layer destroyed while its download runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/comserver/VComServer.h"
#include "app/map/popupui/ControlUI.h"
#include "app/map/popupui/PopHttpDownloadFinishNotify.h"
#include "host/Image.h"
#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;

namespace {

std::string PngBytes(int w, int h) {
    host::Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(static_cast<size_t>(w) * h * 4, 0xC0);
    const std::string path = "/tmp/popupui_remote_" + std::to_string(::getpid()) + ".png";
    if (!host::WritePng(path, image)) return std::string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buf[4096];
    for (size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) bytes.append(buf, n);
    if (f != nullptr) std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

class RemoteDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }
    void SetUp() override {
        notify = CPopHttpDownloadFinishNotify::GetInstance();
        notify->Reset();
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_POPUP_IMAGE_HOSTS, "127.0.0.1"));
        png = PngBytes(6, 5);
        ASSERT_FALSE(png.empty());
    }
    void TearDown() override {
        notify->Reset();
        notify->SetClock(nullptr);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_POPUP_IMAGE_HOSTS);
    }

    CPopHttpDownloadFinishNotify* notify = nullptr;
    std::string png;
};

TEST_F(RemoteDownload, OneRequestAndPresentFromTheFirstFrameAfterTheDownload) {
    vitest::HttpServer server;
    std::atomic<int> hits{0};
    std::atomic<bool> release{false};
    server.Route("/a.png", [&](const vitest::HttpRequest&) {
        ++hits;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return vitest::MakeReply(200, png, "Content-Type: image/png\r\n");
    });
    IVBasemaplayerInterface layer;
    CControlUI c;
    c.SetAttribute("bkimage", server.Url("/a.png").c_str());
    for (int frame = 0; frame < 100; ++frame) {
        c.DoPaint(&layer, nullptr, nullptr);
        EXPECT_EQ(c.GetImageTextrueRes(&layer, c.GetBkImage()), nullptr);
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 1; }));
    release = true;
    ImageTextrueRes* res = nullptr;
    ASSERT_TRUE(vitest::WaitFor([&] { return (res = notify->getImageTextrueRes(c.GetBkImage().name, &layer)) != nullptr; }));
    EXPECT_EQ(c.GetImageTextrueRes(&layer, c.GetBkImage()), res);
    EXPECT_EQ(res->width, 6u);
    EXPECT_EQ(res->height, 5u);
    for (int frame = 0; frame < 10; ++frame) c.DoPaint(&layer, nullptr, nullptr);
    EXPECT_EQ(hits.load(), 1);
}

// The usual case: an https image from an allowed host, its certificate
// checked against the test authority.
TEST_F(RemoteDownload, HttpsImageArrivesOverVerifiedTls) {
    static vitest::TestPki pki;
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_POPUP_IMAGE_HOSTS, "localhost"));
    _tavmo_vi::vi_map::CVHttpClient::SetCAFile(pki.CaFile().c_str());
    vitest::HttpServer server(&pki.Localhost());
    std::atomic<int> hits{0};
    server.Route("/a.png", [&](const vitest::HttpRequest&) {
        ++hits;
        return vitest::MakeReply(200, png, "Content-Type: image/png\r\n");
    });
    IVBasemaplayerInterface layer;
    CControlUI c;
    const std::string url = server.Url("/a.png", "localhost");
    ASSERT_EQ(url.rfind("https://localhost:", 0), 0u);
    c.SetAttribute("bkimage", url.c_str());
    c.DoPaint(&layer, nullptr, nullptr);
    ImageTextrueRes* res = nullptr;
    ASSERT_TRUE(vitest::WaitFor([&] { return (res = notify->getImageTextrueRes(c.GetBkImage().name, &layer)) != nullptr; }));
    EXPECT_EQ(c.GetImageTextrueRes(&layer, c.GetBkImage()), res);
    EXPECT_EQ(res->width, 6u);
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(server.sni(), "localhost");
}

TEST_F(RemoteDownload, MissingImageAskedAgainOnlyAfterTheBackoff) {
    std::atomic<long long> now{0};
    notify->SetClock([&] { return now.load(); });
    vitest::HttpServer server;
    std::atomic<int> hits{0};
    server.Route("/missing.png", [&](const vitest::HttpRequest&) {
        ++hits;
        return vitest::MakeReply(404, "no");
    });
    const CVString url(server.Url("/missing.png").c_str());
    IVBasemaplayerInterface layer;
    notify->setLayer(&layer);
    ASSERT_TRUE(notify->RequestImage(url));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 1; }));
    // The queue reports nothing for a reply that is no image: the URL stays
    // in flight until its time-out, then waits out its back-off.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(notify->RequestImage(url));
    now = CPopHttpDownloadFinishNotify::kInFlightTimeoutMs;
    EXPECT_FALSE(notify->RequestImage(url));
    EXPECT_EQ(notify->RetryAt(url), now + 1000);
    now += 999;
    EXPECT_FALSE(notify->RequestImage(url));
    EXPECT_EQ(hits.load(), 1);
    now += 1;
    EXPECT_TRUE(notify->RequestImage(url));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 2; }));
    EXPECT_EQ(notify->getImageTextrueRes(url, &layer), nullptr);
}

TEST_F(RemoteDownload, LayerDestroyedWhileItsDownloadRuns) {
    vitest::HttpServer server;
    std::atomic<int> hits{0};
    std::atomic<bool> release{false};
    server.Route("/slow.png", [&](const vitest::HttpRequest&) {
        ++hits;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return vitest::MakeReply(200, png, "Content-Type: image/png\r\n");
    });
    const CVString url(server.Url("/slow.png").c_str());
    auto* layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
    notify->setLayer(layer);
    ASSERT_TRUE(notify->RequestImage(url));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits.load() == 1; }));
    _tavmo_vi::VDelete(layer);
    release = true;
    // The finished download finds no layer: nothing is stored, nothing freed is touched.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    IVBasemaplayerInterface other;
    EXPECT_EQ(notify->getImageTextrueRes(url, &other), nullptr);
}

}  // namespace
