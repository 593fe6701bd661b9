#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/download/HttpDownloader.h"

using namespace _tavmo_framework;
using _tavmo_vi::ImagePixelFormat;
using _tavmo_vi::VImage;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

// PNG bytes of w x h pixels of 3 (RGB) or 4 (RGBA) channels.
std::string EncodePng(int w, int h, int channels, const std::vector<uint8_t>& px) {
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, &out[0], &size, 0, px.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

struct Seen {
    std::string who;
    std::string url;
    bool ok;
    std::shared_ptr<VImage> image;
};

class Log {
public:
    void Add(Seen s) {
        std::lock_guard<std::mutex> lk(mu_);
        seen_.push_back(std::move(s));
    }
    std::vector<Seen> All() {
        std::lock_guard<std::mutex> lk(mu_);
        return seen_;
    }
    size_t Count() { return All().size(); }

private:
    std::mutex mu_;
    std::vector<Seen> seen_;
};

class Watcher : public IHttpDownloadFinishNotify {
public:
    Watcher(const char* name, Log& log) : name_(name), log_(log) {}
    ~Watcher() { HttpDownloader::GetInstance()->RemoveObserver(this); }
    void OnHttpDownloadFinished(const CVString& url, HttpDownloadType, std::shared_ptr<IHttpDownloadData> d) override {
        auto* img = dynamic_cast<CHttpDownloadImageData*>(d.get());
        log_.Add({name_, Utf8(url), true, img ? img->m_image : nullptr});
    }
    void OnHttpDownloadError(const CVString& url, HttpDownloadType) override {
        log_.Add({name_, Utf8(url), false, {}});
    }
    static std::string Utf8(const CVString& s) {
        std::string out;
        CVString copy = s;
        for (int i = 0; i < copy.GetLength(); ++i) out += static_cast<char>(copy.GetBuffer()[i]);
        return out;
    }

private:
    std::string name_;
    Log& log_;
};

class HttpDownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }
    static void Fetch(IHttpDownloadFinishNotify* o, const std::string& url) {
        HttpDownloader::GetInstance()->Request(o, HTTP_DOWNLOAD_IMAGE, CVString(url.c_str()));
    }
};

TEST_F(HttpDownloaderTest, OneDownloadPerUrlReachesEveryObserverInOrder) {
    const int w = 300, h = 260;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    std::mt19937 rng(7);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    const std::string png = EncodePng(w, h, 4, px);
    ASSERT_GT(png.size(), 300000u);
    vitest::HttpServer server;
    std::atomic<int> hits{0};
    server.Route("/big.png", [&](const vitest::HttpRequest&) {
        ++hits;
        vitest::HttpReply r = vitest::MakeReply(200, png);
        r.delayMs = 150;  // the second observer asks while it runs
        return r;
    });
    Log log;
    Watcher first("first", log), second("second", log);
    Fetch(&first, server.Url("/big.png"));
    Fetch(&second, server.Url("/big.png"));
    Fetch(&first, server.Url("/big.png"));
    ASSERT_TRUE(vitest::WaitFor([&] { return log.Count() >= 2; }));
    vitest::WaitFor([] { return false; }, 200);
    auto all = log.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].who, "first");
    EXPECT_EQ(all[1].who, "second");
    for (const Seen& s : all) {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.image);
        EXPECT_EQ(s.image->GetWidth(), static_cast<unsigned>(w));
        EXPECT_EQ(s.image->GetHeight(), static_cast<unsigned>(h));
    }
    EXPECT_EQ(all[0].image, all[1].image);
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(HttpDownloaderTest, RgbImageArrivesAsRgb565AndOtherBytesReachNobody) {
    const int w = 4, h = 2;
    // Colours exact in 5-6-5: (r, g, b) and the 16-bit value expected.
    struct Probe {
        uint8_t r, g, b;
        uint16_t v;
    } probes[] = {{0xF8, 0x00, 0x00, 0xF800}, {0x00, 0xFC, 0x00, 0x07E0}, {0x00, 0x00, 0xF8, 0x001F},
                  {0x08, 0x04, 0x08, 0x0821}, {0xFF, 0xFF, 0xFF, 0xFFFF}, {0, 0, 0, 0},
                  {0x80, 0x80, 0x80, 0x8410}, {0x10, 0x20, 0x30, 0x1106}};
    std::vector<uint8_t> px;
    for (const Probe& p : probes) px.insert(px.end(), {p.r, p.g, p.b});
    const std::string png = EncodePng(w, h, 3, px);
    vitest::HttpServer server;
    server.Route("/rgb.png", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, png); });
    server.Route("/text", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, "not an image at all"); });
    Log log;
    Watcher o("o", log);
    Fetch(&o, server.Url("/text"));
    Fetch(&o, server.Url("/rgb.png"));
    ASSERT_TRUE(vitest::WaitFor([&] { return log.Count() >= 1; }));
    vitest::WaitFor([] { return false; }, 300);
    auto all = log.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].url, server.Url("/rgb.png"));
    ASSERT_TRUE(all[0].image);
    const VImage& img = *all[0].image;
    ASSERT_EQ(img.GetFormat(), ImagePixelFormat::RGB565);
    const uint16_t* p16 = reinterpret_cast<const uint16_t*>(img.GetPixels());
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(p16[i], probes[i].v) << "pixel " << i;
}

TEST_F(HttpDownloaderTest, SixthUrlWaitsForAFreeClient) {
    const std::string png = EncodePng(1, 1, 4, {1, 2, 3, 255});
    std::mutex mu;
    std::condition_variable cv;
    int permits = 0;
    std::vector<std::string> arrivals;
    Log log;
    Watcher o("o", log);
    vitest::HttpServer server;
    server.Route("/slow", [&](const vitest::HttpRequest& q) {
        std::unique_lock<std::mutex> lk(mu);
        arrivals.push_back(q.target);
        cv.wait(lk, [&] { return permits > 0; });
        --permits;
        return vitest::MakeReply(200, png);
    });
    auto arrived = [&](const std::string& target) {
        std::lock_guard<std::mutex> lk(mu);
        return std::find(arrivals.begin(), arrivals.end(), target) != arrivals.end();
    };
    auto release = [&](int n) {
        {
            std::lock_guard<std::mutex> lk(mu);
            permits += n;
        }
        cv.notify_all();
    };
    auto target = [](int i) { return "/slow?n=" + std::to_string(i); };
    for (int i = 0; i < 6; ++i) Fetch(&o, server.Url(target(i)));
    ASSERT_TRUE(vitest::WaitFor(
        [&] {
            for (int i = 0; i < 5; ++i)
                if (!arrived(target(i))) return false;
            return true;
        },
        3000));
    vitest::WaitFor([] { return false; }, 150);
    EXPECT_FALSE(arrived(target(5)));
    release(1);
    EXPECT_TRUE(vitest::WaitFor([&] { return arrived(target(5)); }, 20000));
    release(100);
    ASSERT_TRUE(vitest::WaitFor([&] { return log.Count() >= 6; }, 20000));
    std::set<std::string> told;
    for (const Seen& s : log.All()) told.insert(s.url);
    EXPECT_EQ(told.size(), 6u);
}

TEST_F(HttpDownloaderTest, RefusedConnectionReachesObserversAsError) {
    int closedPort = 0;
    {
        vitest::HttpServer gone;
        closedPort = gone.port();
    }
    Log log;
    Watcher a("a", log), b("b", log);
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/refused.png";
    Fetch(&a, url);
    Fetch(&b, url);
    ASSERT_TRUE(vitest::WaitFor([&] { return log.Count() >= 2; }, 15000));
    auto all = log.All();
    EXPECT_EQ(all[0].who, "a");
    EXPECT_EQ(all[1].who, "b");
    for (const Seen& s : all) EXPECT_FALSE(s.ok);
}

}  // namespace
