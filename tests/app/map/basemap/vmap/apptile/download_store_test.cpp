// URL tiles through the download store against a loopback server: the first
// requests, the stored replies and their RGB565 decode, the queue rules,
// backoff and pause on a test clock, bad replies and templates, and cleaning
// or releasing while 20 downloads are under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/apptile/ZVDEDataSDKTile.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "host/Image.h"
#include "support/vitest/command.h"
#include "support/vitest/http_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVMsg;

namespace {

namespace vm = _tavmo_vi::vi_map;

// Replies wait here until opened (each connection has its own thread).
class Gate {
public:
    void Hold() {
        std::lock_guard<std::mutex> lk(m_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lk(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait_for(lk, std::chrono::seconds(30), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

struct Hit {
    std::string path;
    long long at;  // V_GetTickCountLL when the server saw it
};

// The file store, forwarded, counting its flushes. Registered under the file
// store's class id before the base services.
class FlushCountingStore final : public IVDataStorageInterface {
public:
    explicit FlushCountingStore(IVDataStorageInterface* inner) : m_inner(inner) {}
    int Release() override {
        m_inner->Release();
        _tavmo_vi::VDelete(this);
        return 0;
    }
    int Open(const CVString& d, const CVString& n, const CVString& m, int a, int b, int c) override {
        return m_inner->Open(d, n, m, a, b, c);
    }
    int SetKey(const CVString& key, const unsigned char* bytes, unsigned int length) override {
        return m_inner->SetKey(key, bytes, length);
    }
    int GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) override {
        return m_inner->GetKey(key, bytes, length);
    }
    int IsExist(const CVString& key) override { return m_inner->IsExist(key); }
    int Remove(const CVString& key) override { return m_inner->Remove(key); }
    int Clear() override { return m_inner->Clear(); }
    long long GetLength() override { return m_inner->GetLength(); }
    int GetCount() override { return m_inner->GetCount(); }
    int Flush() override {
        s_flushes.fetch_add(1);
        return m_inner->Flush();
    }
    static VHRESULT Create(const CVString& iid, void** out) {
        void* inner = nullptr;
        const VHRESULT st = IVDataStorageFactory::CreateInstance(iid, &inner);
        if (st != _tavmo_vi::V_S_OK || !inner) return st;
        *out = static_cast<IVDataStorageInterface*>(
            _tavmo_vi::VNew<FlushCountingStore>(1, __FILE__, __LINE__, static_cast<IVDataStorageInterface*>(inner)));
        return _tavmo_vi::V_S_OK;
    }
    static inline std::atomic<int> s_flushes{0};

private:
    IVDataStorageInterface* m_inner;
};

class StoreMessages : public vm::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289 && a1 == 2081 && a2 == 0) ++tiles;
        if (id == 65289 && a1 == 7778) ++marks;
        return 0;
    }
    std::atomic<int> tiles{0};
    std::atomic<int> marks{0};
};

// 256 x 256 opaque tile whose colours follow its column and row.
host::Image TileImage(int x, int y) {
    host::Image im;
    im.width = im.height = 256;
    im.rgba.resize(256 * 256 * 4);
    for (int py = 0; py < 256; ++py) {
        for (int px = 0; px < 256; ++px) {
            uint8_t* p = &im.rgba[static_cast<size_t>((py * 256 + px) * 4)];
            p[0] = static_cast<uint8_t>(px + 17 * x);
            p[1] = static_cast<uint8_t>(py + 29 * y);
            p[2] = static_cast<uint8_t>((px ^ py) + 3 * x);
            p[3] = static_cast<uint8_t>(px < 8 ? 128 : 255);
        }
    }
    return im;
}

std::string PngBytes(const host::Image& im, const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".png";
    EXPECT_TRUE(host::WritePng(path, im));
    return ReadFileBytes(path);
}

std::string Script() {
    return std::string(std::getenv("VI_SOURCE_DIR")) + "/tests/app/map/basemap/vmap/apptile/tilegrid.py";
}

std::string TilePath(int z, int x, int y) {
    return "/t/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}

CZVDBID Tile18(int col, int row) {
    CVRect rect(col * 256, row * 256 + 256, col * 256 + 256, row * 256);
    CVArray<CZVDBID> ids;
    CZVDSTID_Query(18, &rect, ids, 0);
    return ids[0];
}

class AppTileDownloads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kDataStorageFileClassId), &FlushCountingStore::Create);
        RegisterBaseServices();
        vm::CVHttpClient::StartSocketProc();
        vm::CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(CVMsg::GlobalInit());
    }

    void SetUp() override {
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
        // Messages of earlier tests are delivered before counting starts.
        Settle();
        m_bus.tiles.store(0);
        CVLogCapture::Clear();
        m_server = std::make_unique<vitest::HttpServer>();
        m_root = m_temp.path() + "/tmp";
    }
    void TearDown() override {
        m_gate.Open();
        m_engine.Release();
        m_server.reset();
        CVMsg::DetachAllMsgsObserver(&m_bus);
        CVTestClock::Reset();
    }

    std::string Template() const { return m_server->Url("/t/{z}/{x}/{y}.png?key=S3CRET"); }

    // path answers with body (status), through the gate; every hit recorded.
    void Serve(const std::string& path, std::string body, int status = 200) {
        auto shared = std::make_shared<std::string>(std::move(body));
        m_server->Route(path, [this, shared, status, path](const vitest::HttpRequest&) {
            {
                std::lock_guard<std::mutex> lk(m_hitLock);
                m_hits.push_back({path, V_GetTickCountLL()});
            }
            m_gate.Pass();
            vitest::HttpReply r = vitest::MakeReply(status, "");
            r.head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(shared->size()) +
                     "\r\n\r\n";
            r.body = shared;
            return r;
        });
    }
    void Start(int storeMax = 8 << 20) {
        ASSERT_EQ(1, m_engine.Init(CVString(m_root.c_str()), CVString(Template().c_str()), 1, storeMax));
    }
    CZVDSTDataTMP& Store() { return m_engine.GetDataSet().GetStore(); }
    std::vector<Hit> Hits() {
        std::lock_guard<std::mutex> lk(m_hitLock);
        return m_hits;
    }
    int HitsOf(const std::string& path) {
        int n = 0;
        for (const Hit& h : Hits()) n += h.path == path;
        return n;
    }
    bool Stored(const CZVDBID& id) { return Store().IsExisted(&id) == 1; }
    // Every message posted before has been delivered.
    void Settle() {
        const int before = m_bus.marks.load();
        CVMsg::PostMessage(65289, 7778, 0, nullptr);
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.marks.load() > before; }));
    }
    // Queues ids straight into the store.
    void Ask(std::vector<CZVDBID>& ids) {
        std::vector<CZVDBID*> p;
        for (CZVDBID& id : ids) p.push_back(&id);
        Store().Request(p.data(), static_cast<int>(p.size()));
    }
    // count tiles of row 0 answering status, asked on a frozen clock.
    void AskFailing(int count, int status) {
        CVTestClock::Freeze();
        std::vector<CZVDBID> ids;
        for (int x = 0; x < count; ++x) {
            Serve(TilePath(18, x, 0), "no", status);
            ids.push_back(Tile18(x, 0));
        }
        Start();
        Ask(ids);
    }
    static std::vector<std::string> Cells(const std::vector<CZVDBID>& ids) {
        std::vector<std::string> out;
        for (const CZVDBID& id : ids) out.push_back(std::to_string(id.m_nCol) + "," + std::to_string(id.m_nRow));
        return out;
    }

    TempDir m_temp;
    std::string m_root;
    std::unique_ptr<vitest::HttpServer> m_server;
    Gate m_gate;
    std::mutex m_hitLock;
    std::vector<Hit> m_hits;
    StoreMessages m_bus;
    CZVDEDataSDKTile m_engine;
};

// ---------------------------------------------------------------- whole road

TEST_F(AppTileDownloads, AViewFetchesEveryMissingTileAndQueryGivesItsRgb565) {
    const int cols = 6, rows = 5, n = cols * rows;
    std::map<std::string, host::Image> images;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            images[TilePath(18, x, y)] = TileImage(x, y);
            Serve(TilePath(18, x, y), PngBytes(images[TilePath(18, x, y)], m_temp.path(), std::to_string(x * 10 + y)));
        }
    }
    m_gate.Hold();
    Start();
    tagQuadrangle view{0, 0, 0, rows * 256, cols * 256, rows * 256, cols * 256, 0};
    CVArray<CZVDBID> out;
    ASSERT_EQ(1, m_engine.GetIDSet(18, &view, out, 1));
    ASSERT_EQ(n, out.GetSize());
    // The 20 clients take the queue's head (the farthest tile, handed over
    // first) and the 19 nearest ones.
    ASSERT_TRUE(vitest::WaitFor([&] { return Hits().size() >= 20; }, 20000)) << Hits().size();
    std::set<std::string> first, expected;
    for (const Hit& h : Hits()) first.insert(h.path);
    expected.insert(TilePath(18, out[n - 1].m_nCol, out[n - 1].m_nRow));
    for (int i = 0; i < 19; ++i) expected.insert(TilePath(18, out[i].m_nCol, out[i].m_nRow));
    EXPECT_EQ(expected, first);
    m_gate.Open();
    std::vector<CZVDBID> all;
    for (int i = 0; i < n; ++i) all.push_back(out[i]);
    ASSERT_TRUE(vitest::WaitFor([&] {
        return std::all_of(all.begin(), all.end(), [&](const CZVDBID& id) { return Stored(id); });
    }, 30000));
    EXPECT_EQ(static_cast<size_t>(n), Hits().size());

    // The python reference's RGB565 of two tiles.
    for (int k : {0, n - 1}) {
        const CZVDBID& id = out[k];
        CZVDBEntiySet* set = nullptr;
        ASSERT_EQ(1, m_engine.GetBacks(&out[k], 1, set));
        CZVDBEntiy* e = set->GetData()[0];
        auto* geo = dynamic_cast<CZVDBGeoImage*>(e->GetData()[0]->GetData()[0]->GetData()[0].get());
        ASSERT_NE(nullptr, geo);
        std::shared_ptr<_tavmo_vi::VImage> image = geo->GetImage();
        ASSERT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image->GetFormat());
        ASSERT_EQ(256u, image->GetWidth());
        const host::Image& src = images[TilePath(18, id.m_nCol, id.m_nRow)];
        const std::string raw = m_temp.path() + "/raw.rgba", ref = m_temp.path() + "/ref.565";
        WriteFileBytes(raw, std::string(src.rgba.begin(), src.rgba.end()));
        int status = -1;
        RunCommand("python3 '" + Script() + "' rgb565 '" + raw + "' 256 256 '" + ref + "'", &status);
        ASSERT_EQ(0, status);
        const std::string want = ReadFileBytes(ref);
        ASSERT_EQ(256u * 256u * 2u, want.size());
        EXPECT_EQ(0, std::memcmp(want.data(), image->GetPixels(), want.size())) << k;
    }

    // One message per stored tile, and the template's secret in no line.
    m_engine.Release();
    Settle();
    EXPECT_EQ(n, m_bus.tiles.load());
    for (const CVLogRecord& r : CVLogCapture::Records()) EXPECT_EQ(std::string::npos, r.text.find("S3CRET")) << r.text;
    EXPECT_TRUE(CVLogCapture::Contains("request url tile success: request url = http://127.0.0.1:"));

    // The store's files carry the name of the template's digest.
    int status = -1;
    std::string name = RunCommand("python3 '" + Script() + "' storename '" + Template() + "'", &status);
    name.erase(name.find_last_not_of("\n") + 1);
    EXPECT_EQ(name, vitest::Narrow(CZVDSTDataTMP::StoreName(CVString(Template().c_str()))));
    std::vector<std::string> files;
    if (DIR* d = opendir(m_root.c_str())) {
        while (dirent* ent = readdir(d)) files.push_back(ent->d_name);
        closedir(d);
    }
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.rfind(name, 0) == 0; }))
        << name;
}

TEST_F(AppTileDownloads, AJpegTileDecodesToRgb565) {
    // A flat 256 x 256 picture of (200, 100, 50) through cjpeg.
    const std::string ppm = m_temp.path() + "/flat.ppm", jpg = m_temp.path() + "/flat.jpg";
    std::string pixels;
    for (int i = 0; i < 256 * 256; ++i) pixels += std::string("\xC8\x64\x32", 3);
    WriteFileBytes(ppm, "P6\n256 256\n255\n" + pixels);
    int status = -1;
    RunCommand("cjpeg -quality 95 '" + ppm + "' > '" + jpg + "'", &status);
    ASSERT_EQ(0, status);
    Serve(TilePath(18, 7, 2), ReadFileBytes(jpg));
    Start();
    std::vector<CZVDBID> one{Tile18(7, 2)};
    Ask(one);
    ASSERT_TRUE(vitest::WaitFor([&] { return Stored(one[0]); }, 20000));
    CZVDBEntiy* e = Store().Query(&one[0]);
    ASSERT_NE(nullptr, e);
    auto* geo = dynamic_cast<CZVDBGeoImage*>(e->GetData()[0]->GetData()[0]->GetData()[0].get());
    ASSERT_NE(nullptr, geo);
    const _tavmo_vi::VImage& image = *geo->GetImage();
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image.GetFormat());
    EXPECT_EQ(256u, image.GetWidth());
    EXPECT_EQ(256u, image.GetHeight());
    uint16_t v = 0;
    std::memcpy(&v, image.GetPixels() + 2 * (128 * 256 + 128), 2);
    EXPECT_NEAR(200 >> 3, v >> 11, 1);
    EXPECT_NEAR(100 >> 2, (v >> 5) & 63, 2);
    EXPECT_NEAR(50 >> 3, v & 31, 1);
    _tavmo_vi::VDelete(e);
}

TEST_F(AppTileDownloads, UrlsAndKeysFollowTheTemplate) {
    Start();
    CZVDBID id;
    id.m_cReqLevel = 10;
    id.m_nCol = -3;
    id.m_nRow = 5;
    CVString url, key;
    ASSERT_EQ(1, Store().GetTileUrlString(id, url));
    EXPECT_EQ(m_server->Url("/t/10/-3/5.png?key=S3CRET"), vitest::Narrow(url));
    Store().GetTileCacheID(id, key);
    EXPECT_EQ("sdktile_10_-3_5", vitest::Narrow(key));
    EXPECT_EQ(m_server->Url("/t/{z}/{x}/{y}.png"), vitest::Narrow(CZVDSTDataTMP::LogUrl(CVString(Template().c_str()))));
}

TEST_F(AppTileDownloads, TheStoreIsFlushedAtMostOnceASecondAndAtRelease) {
    CVTestClock::Freeze();
    std::vector<CZVDBID> ids;
    for (int x = 0; x < 12; ++x) {
        Serve(TilePath(18, x, 0), PngBytes(TileImage(x, 0), m_temp.path(), "f" + std::to_string(x)));
        ids.push_back(Tile18(x, 0));
    }
    Start();
    const int before = FlushCountingStore::s_flushes.load();
    std::vector<CZVDBID> first(ids.begin(), ids.begin() + 10), last(ids.begin() + 10, ids.end());
    Ask(first);
    ASSERT_TRUE(vitest::WaitFor([&] {
        return std::all_of(first.begin(), first.end(), [&](const CZVDBID& id) { return Stored(id); });
    }, 20000));
    Store().Pump();
    EXPECT_EQ(before, FlushCountingStore::s_flushes.load());  // within the second of the last flush
    CVTestClock::Advance(1000);
    Store().Pump();
    Store().Pump();
    EXPECT_EQ(before + 1, FlushCountingStore::s_flushes.load());
    Ask(last);
    ASSERT_TRUE(vitest::WaitFor([&] { return Stored(last[0]) && Stored(last[1]); }, 20000));
    // Release flushes what came since.
    m_engine.Release();
    EXPECT_EQ(before + 2, FlushCountingStore::s_flushes.load());

    // Flushing after every stored tile, for comparison.
    for (int x = 0; x < 3; ++x) Serve(TilePath(18, x, 1), PngBytes(TileImage(x, 1), m_temp.path(), "g"));
    Start();
    Store().SetFlushInterval(0);
    const int again = FlushCountingStore::s_flushes.load();
    std::vector<CZVDBID> row1{Tile18(0, 1), Tile18(1, 1), Tile18(2, 1)};
    Ask(row1);
    ASSERT_TRUE(vitest::WaitFor([&] { return FlushCountingStore::s_flushes.load() >= again + 3; }, 20000));
}

// ---------------------------------------------------------------- queue

// 20 tiles held at the server keep every client busy: later tiles only queue.
class AppTileQueue : public AppTileDownloads {
protected:
    void SetUp() override {
        AppTileDownloads::SetUp();
        for (int x = 0; x < 200; ++x) Serve(TilePath(18, x, 0), "held");
        m_gate.Hold();
        Start();
        for (int x = 0; x < 20; ++x) m_busy.push_back(Tile18(x, 0));
        Ask(m_busy);
        ASSERT_TRUE(vitest::WaitFor([&] { return Hits().size() >= 20; }, 20000));
        ASSERT_TRUE(Store().GetQueue().empty());
    }
    void Queue(int x) {
        std::vector<CZVDBID> one{Tile18(x, 0)};
        Ask(one);
    }
    std::vector<CZVDBID> m_busy;
};

TEST_F(AppTileQueue, NewTilesGoBehindTheHeadAndReAskedOnesMoveUpToIt) {
    for (int x = 21; x <= 26; ++x) Queue(x);
    EXPECT_EQ((std::vector<std::string>{"21,0", "26,0", "25,0", "24,0", "23,0", "22,0"}), Cells(Store().GetQueue()));
    Queue(22);  // index 5 moves to 1
    EXPECT_EQ((std::vector<std::string>{"21,0", "22,0", "26,0", "25,0", "24,0", "23,0"}), Cells(Store().GetQueue()));
    Queue(21);  // index 0 stays
    Queue(22);  // index 1 stays
    EXPECT_EQ((std::vector<std::string>{"21,0", "22,0", "26,0", "25,0", "24,0", "23,0"}), Cells(Store().GetQueue()));
    Queue(3);  // being downloaded: not queued
    EXPECT_EQ(6u, Store().GetQueue().size());
}

TEST_F(AppTileQueue, The81stTileDropsIndex80) {
    for (int x = 21; x < 21 + 80; ++x) Queue(x);
    std::vector<CZVDBID> q = Store().GetQueue();
    ASSERT_EQ(80u, q.size());
    const std::string last = Cells(q).back();
    Queue(150);
    q = Store().GetQueue();
    ASSERT_EQ(80u, q.size());
    const std::vector<std::string> cells = Cells(q);
    EXPECT_EQ("150,0", cells[1]);
    EXPECT_EQ(0, std::count(cells.begin(), cells.end(), last));
}

TEST_F(AppTileQueue, CancelsAndOldRequestNumbersChangeNothing) {
    Queue(30);
    CZVDSTDataTMPClient* c = Store().GetClients()[0];
    const unsigned number = c->GetRequestNumber();
    ASSERT_EQ(1, c->IsBusy());
    vm::tag_MessageExtParam current{vm::EN_HTTP_GET, 2001, number};
    vm::tag_MessageExtParam old{vm::EN_HTTP_GET, 2001, number - 1};
    vm::tag_MessageExtParam other{vm::EN_HTTP_GET, 14, number};
    EXPECT_EQ(1, c->Update(nullptr, vm::HTTP_EVENT_CANCELLED, nullptr, 0, current));
    EXPECT_EQ(0, c->Update(nullptr, vm::HTTP_EVENT_FAILED, nullptr, 0, old));
    EXPECT_EQ(0, c->Update(nullptr, vm::HTTP_EVENT_FAILED, nullptr, 0, other));
    EXPECT_EQ(1, c->IsBusy());
    EXPECT_EQ(0, Store().GetFailureCount());
    EXPECT_EQ((std::vector<std::string>{"30,0"}), Cells(Store().GetQueue()));
    // An allocation failure ends the client's request: a failed download,
    // retried later, so the client does not stay busy for good.
    CVTestClock::Freeze();
    EXPECT_EQ(1, c->Update(nullptr, vm::HTTP_EVENT_NO_MEMORY, nullptr, 0, current));
    EXPECT_EQ(1, Store().GetFailureCount());
    EXPECT_EQ(1, c->IsBusy());  // waiting to try again
}

// ---------------------------------------------------------------- backoff

TEST_F(AppTileDownloads, AFailingTileIsRetriedWithGrowingGapsThenQueuedLast) {
    CVTestClock::Freeze();
    const std::string path = TilePath(18, 0, 0);
    Serve(path, "busy", 500);
    Start();
    std::vector<CZVDBID> one{Tile18(0, 0)};
    Ask(one);
    const long long waits[] = {250, 500, 1000, 2000};
    for (int k = 1; k <= 5; ++k) {
        ASSERT_TRUE(vitest::WaitFor([&] { return HitsOf(path) >= k && Store().GetFailureCount() >= k; }, 20000))
            << k;
        if (k == 5) break;
        // Just before the wait is over nothing goes out.
        CVTestClock::Advance(waits[k - 1] - 1);
        Store().Request();
        EXPECT_FALSE(vitest::WaitFor([&] { return HitsOf(path) > k; }, 200)) << k;
        CVTestClock::Advance(1);
        Store().Request();
    }
    std::vector<Hit> hits = Hits();
    ASSERT_EQ(5u, hits.size());
    for (int k = 1; k < 5; ++k) EXPECT_GE(hits[k].at - hits[k - 1].at, waits[k - 1]) << k;
    EXPECT_EQ((std::vector<std::string>{"0,0"}), Cells(Store().GetQueue()));
    EXPECT_TRUE(Store().IsPaused());  // five failures in a row
    EXPECT_TRUE(CVLogCapture::Contains("get url tile failed -> tile server error: (zoom_x_y) = 18_0_0"));
}

TEST_F(AppTileDownloads, WithEveryPathFailingStartsPause) {
    AskFailing(25, 503);
    ASSERT_TRUE(vitest::WaitFor([&] { return Store().GetFailureCount() >= 20; }, 20000));
    EXPECT_TRUE(Store().IsPaused());
    EXPECT_EQ(20u, Hits().size());
    // Retries wait for the pause, however many are due.
    CVTestClock::Advance(9000);
    Store().Request();
    EXPECT_FALSE(vitest::WaitFor([&] { return Hits().size() > 20; }, 300));
    for (int x = 0; x < 25; ++x) EXPECT_LE(HitsOf(TilePath(18, x, 0)), 5) << x;
}

TEST_F(AppTileDownloads, ASuccessEndsThePauseAndTheCountOfFailures) {
    AskFailing(5, 500);
    ASSERT_TRUE(vitest::WaitFor([&] { return Store().GetFailureCount() >= 5; }, 20000));
    EXPECT_TRUE(Store().IsPaused());
    // Tile 0 recovers; the four others fail again after it.
    Serve(TilePath(18, 0, 0), PngBytes(TileImage(0, 0), m_temp.path(), "ok"), 200);
    CVTestClock::Advance(10001);
    Store().Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return Stored(Tile18(0, 0)); }, 20000));
    ASSERT_TRUE(vitest::WaitFor([&] { return Hits().size() >= 10u; }, 20000));
    // Counted on from 5 the failures could never drop below 5 again.
    EXPECT_TRUE(vitest::WaitFor([&] { return Store().GetFailureCount() <= 4; }, 20000)) << Store().GetFailureCount();
    EXPECT_TRUE(vitest::WaitFor([&] { return !Store().IsPaused(); }, 20000));
}

// ---------------------------------------------------------------- bad input

TEST_F(AppTileDownloads, BadRepliesAreNotKept) {
    CVTestClock::Freeze();
    // A PNG head announcing 20,000 x 20,000, then nothing of the picture.
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {20000u, 20000u}) {
        for (int s = 24; s >= 0; s -= 8) huge += static_cast<char>((v >> s) & 0xFF);
    }
    huge += std::string("\x08\x06\0\0\0", 5) + std::string(64, '\0');
    struct Case {
        int x;
        std::string body;
        bool stored;  // kept by the download, before any query
    };
    // A whole picture wider than 1,024 pixels.
    host::Image wide;
    wide.width = 1100;
    wide.height = 4;
    wide.rgba.assign(1100 * 4 * 4, 0x7F);
    const Case cases[] = {{1, huge, true},
                          {2, "<html>not a tile</html>", true},
                          {3, std::string(10 << 20, 'z'), false},
                          {4, PngBytes(wide, m_temp.path(), "wide"), true}};
    for (const Case& c : cases) Serve(TilePath(18, c.x, 0), c.body);
    Start();
    for (const Case& c : cases) {
        std::vector<CZVDBID> one{Tile18(c.x, 0)};
        Ask(one);
    }
    ASSERT_TRUE(vitest::WaitFor(
        [&] { return CVLogCapture::Contains("get url tile failed -> reply too large: (zoom_x_y) = 18_3_0"); }, 30000));
    for (const Case& c : cases) {
        if (!c.stored) continue;
        ASSERT_TRUE(vitest::WaitFor([&] { return Stored(Tile18(c.x, 0)); }, 20000)) << c.x;
        const CZVDBID id = Tile18(c.x, 0);
        EXPECT_EQ(nullptr, Store().Query(&id)) << c.x;
        EXPECT_FALSE(Stored(id)) << c.x;  // removed at the first query
    }
    EXPECT_FALSE(Stored(Tile18(3, 0)));
    EXPECT_TRUE(CVLogCapture::Contains("get url tile failed -> reply too large: (zoom_x_y) = 18_3_0"));
    EXPECT_TRUE(CVLogCapture::Contains("read url tile data failed: (zoom_x_y) = 18_1_0"));
}

TEST_F(AppTileDownloads, TemplatesNeedTheirPlaceholdersAndASafeScheme) {
    struct Case {
        const char* url;
        bool usable;
    };
    const Case cases[] = {
        {"https://tiles.example/{z}/{x}/{y}.png?key=k", true},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", true},
        {"http://localhost/{x}_{y}_{z}", true},
        {"http://[::1]:9/{z}/{x}/{y}", true},
        {"https://tiles.example/{x}/{y}.png", false},
        {"https://tiles.example/{z}/{y}.png", false},
        {"file:///tmp/{z}/{x}/{y}.png", false},
        {"http://tiles.example/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1.example/{z}/{x}/{y}.png", false},
        {"http://user@127.0.0.1/{z}/{x}/{y}.png", false},
        {"ftp://127.0.0.1/{z}/{x}/{y}.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.usable, CZVDSTDataTMP::IsUsableTemplate(CVString(c.url))) << c.url;
    }
    EXPECT_EQ(0, m_engine.Init(CVString(m_root.c_str()), CVString("file:///tmp/{z}/{x}/{y}.png"), 1, 0));
    EXPECT_EQ(0, m_engine.Init(CVString(m_root.c_str()), CVString("http://example.com/{z}/{x}/{y}"), 1, 0));
    EXPECT_EQ(0, m_engine.Init(CVString(), CVString(Template().c_str()), 1, 0));
    EXPECT_EQ(1, m_engine.Init(CVString(m_root.c_str()), CVString(Template().c_str()), 1, 0));
}

// ---------------------------------------------------------------- cleaning and release

TEST_F(AppTileDownloads, CleaningAndReleasingAmid20DownloadsLeaveTheStoreEmpty) {
    for (int round = 0; round < 2; ++round) {
        std::vector<CZVDBID> ids;
        for (int x = 0; x < 30; ++x) {
            Serve(TilePath(18, x, round), PngBytes(TileImage(x, round), m_temp.path(), "r" + std::to_string(x)));
            ids.push_back(Tile18(x, round));
        }
        m_gate.Hold();
        Start();
        Ask(ids);
        ASSERT_TRUE(vitest::WaitFor([&] { return Hits().size() >= static_cast<size_t>(20 * (round + 1)); }, 20000));
        m_engine.OnCommand(ZVDST_ACTION_CLEAN, nullptr, nullptr);
        if (round == 0) {
            // The 20 replies arrive after the clean and are not kept.
            CVLogCapture::Clear();
            m_gate.Open();
            ASSERT_TRUE(vitest::WaitFor([&] {
                int n = 0;
                for (const CVLogRecord& r : CVLogCapture::Records())
                    n += r.text.find("get url tile data and parse success") != std::string::npos;
                return n >= 20;
            }, 20000));
            EXPECT_EQ(0, Store().GetStoredCount());
            m_engine.Release();
        } else {
            // Released with every reply still held.
            m_engine.Release();
            m_gate.Open();
        }
        EXPECT_EQ(0, Store().GetStoredCount()) << round;
        for (const CZVDBID& id : ids) EXPECT_FALSE(Stored(id)) << round;
    }
}

}  // namespace
