// Tiles the application supplies: answered in the layer data callback (data
// source 0) or pushed after an asynchronous request (2). A C++ callback
// stands in the bridge's place.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/apptile/ZVDEDataSDKTile.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "support/vitest/journal.h"
#include "support/vitest/wait.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVMsg;

namespace {

struct Asked {
    int x, y, zoom, sync, type;
    unsigned long layer;
};

// The application: what the next answer holds, and every request seen.
struct HostSide {
    std::mutex lock;
    std::vector<Asked> asked;
    int result = 1;
    long long length = kSDKTileBlockBytes;  // -1: no block
    unsigned char fill = 0x40;
};
HostSide g_host;

int HostAnswer(CVBundle& request, unsigned long layer, void*& type) {
    std::lock_guard<std::mutex> lk(g_host.lock);
    g_host.asked.push_back({request.GetInt(CVString("x")), request.GetInt(CVString("y")),
                            request.GetInt(CVString("zoom")), request.GetInt(CVString("isSync")),
                            type ? *static_cast<int*>(type) : 0, layer});
    if (request.GetInt(CVString("isSync")) == 1 && g_host.length >= 0) {
        const size_t n = static_cast<size_t>(g_host.length);
        void* block = _tavmo_vi::CVMem::Allocate(n ? n : 1, __FILE__, __LINE__);
        std::memset(block, g_host.fill, n ? n : 1);
        request.SetHandle(CVString("imagedata"), block);
        request.SetLong(CVString("imagedata_len"), g_host.length);
    }
    return g_host.result;
}

// A pushed tile of the application's: a block of `length` bytes, or none.
CVBundle Push(int x, int y, int zoom, long long length, unsigned char fill = 0x22) {
    CVBundle b;
    b.SetInt(CVString("x"), x);
    b.SetInt(CVString("y"), y);
    b.SetInt(CVString("zoom"), zoom);
    if (length >= 0) {
        void* block = _tavmo_vi::CVMem::Allocate(static_cast<size_t>(length ? length : 1), __FILE__, __LINE__);
        std::memset(block, fill, static_cast<size_t>(length ? length : 1));
        b.SetHandle(CVString("imagedata"), block);
        b.SetLong(CVString("imagedata_len"), length);
    }
    return b;
}

// Blocks of the application's answers and of the engine's tiles still alive.
long TileBlocks() {
    return _tavmo_vi::CVMem::LiveBlocksFrom("apptile/app_sources_test.cpp") +
           _tavmo_vi::CVMem::LiveBlocksFrom("apptile/ZVDSTTile.cpp") +
           _tavmo_vi::CVMem::LiveBlocksFrom("apptile/ZVDSTDataSet.cpp");
}

class TileMessages : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289 && a1 == 2081 && a2 == 0) ++count;
        if (id == 65289 && a1 == 7777) ++marks;
        return 0;
    }
    std::atomic<int> count{0};
    std::atomic<int> marks{0};
};

class AppTileSources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CVMsg::GlobalInit());
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
        // Messages of earlier tests are delivered before counting starts.
        Settle();
        m_bus.count.store(0);
        CVTestClock::Freeze();
        CVLogCapture::Clear();
        std::lock_guard<std::mutex> lk(g_host.lock);
        g_host.asked.clear();
        g_host.result = 1;
        g_host.length = kSDKTileBlockBytes;
    }
    void TearDown() override {
        CVMsg::DetachAllMsgsObserver(&m_bus);
        CVTestClock::Reset();
    }

    void Start(int datasource) {
        m_engine.SetDataCallBackFunc(&HostAnswer);
        m_engine.SetTileLayerID(0x5150);
        ASSERT_EQ(1, m_engine.Init(CVString(), CVString(), datasource, 0));
    }
    // The tiles of level 18 over [256 * x0, 256 * x1) x [0, 256).
    static CZVDBID Tile(int col) {
        CVRect rect(col * 256, 256, col * 256 + 256, 0);
        CVArray<CZVDBID> ids;
        CZVDSTID_Query(18, &rect, ids, 0);
        return ids[0];
    }
    // The entity of one tile, or null.
    CZVDBEntiy* Backs(int col) {
        CZVDBID id = Tile(col);
        CZVDBEntiySet* set = nullptr;
        if (!m_engine.GetBacks(&id, 1, set) || !set || set->GetData().GetSize() != 1) return nullptr;
        return set->GetData()[0];
    }
    std::vector<Asked> AskedSoFar() {
        std::lock_guard<std::mutex> lk(g_host.lock);
        return g_host.asked;
    }
    // Every message posted so far has been delivered.
    void Settle() {
        const int before = m_bus.marks.load();
        CVMsg::PostMessage(65289, 7777, 0, nullptr);
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.marks.load() > before; }));
    }

    CZVDEDataSDKTile m_engine;
    TileMessages m_bus;
};

// The pixels of a tile entity's single image.
std::shared_ptr<_tavmo_vi::VImage> ImageOf(CZVDBEntiy* e) {
    if (!e || e->GetData().GetSize() != 1) return nullptr;
    CZVDBGeoLayer* layer = e->GetData()[0];
    if (!layer || layer->m_nType != 9 || layer->GetData().GetSize() != 1) return nullptr;
    CZVDBGeoObjSet* set = layer->GetData()[0];
    if (!set || set->GetType() != 9 || set->GetData().size() != 1) return nullptr;
    auto* image = dynamic_cast<CZVDBGeoImage*>(set->GetData()[0].get());
    if (!image || image->m_nParamA != 0 || image->m_nParamB != 0) return nullptr;
    return image->GetImage();
}

}  // namespace

TEST_F(AppTileSources, ASyncAnswerOfAWholeBlockGivesAnImageEntity) {
    Start(0);
    CZVDBEntiy* e = Backs(0);
    ASSERT_NE(nullptr, e);
    std::shared_ptr<_tavmo_vi::VImage> image = ImageOf(e);
    ASSERT_TRUE(image);
    EXPECT_EQ(256u, image->GetWidth());
    EXPECT_EQ(256u, image->GetHeight());
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGBA32, image->GetFormat());
    EXPECT_TRUE(image->HasPremultipliedAlpha());
    EXPECT_EQ(0x40, image->GetPixels()[kSDKTileBlockBytes - 1]);
    EXPECT_TRUE(CVLogCapture::Contains("get sync tile data begin: (zoom_x_y) = 18_0_0"));
    EXPECT_TRUE(CVLogCapture::Contains("get sync tile data success: (zoom_x_y) = 18_0_0"));
    std::vector<Asked> asked = AskedSoFar();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(1, asked[0].sync);
    EXPECT_EQ(89077, asked[0].type);
    EXPECT_EQ(0x5150ul, asked[0].layer);
    EXPECT_EQ(18, asked[0].zoom);
    // The copy is the entity's: the application's block is gone.
    image.reset();
    m_engine.Release();
    EXPECT_EQ(0, TileBlocks());
}

TEST_F(AppTileSources, SyncAnswersThatAreShortOrMissingFailAndFreeTheBlock) {
    struct Case {
        int result;
        long long length;
        bool failedLine;
    };
    const Case cases[] = {{1, 1000, true}, {1, kSDKTileBlockBytes - 1, true}, {1, -1, true}, {0, 1000, false},
                          {0, -1, false}};
    for (const Case& c : cases) {
        CVLogCapture::Clear();
        {
            std::lock_guard<std::mutex> lk(g_host.lock);
            g_host.result = c.result;
            g_host.length = c.length;
        }
        Start(0);
        EXPECT_EQ(nullptr, Backs(0)) << c.length;
        EXPECT_EQ(c.failedLine, CVLogCapture::Contains("get sync tile data failed: (zoom_x_y) = 18_0_0")) << c.length;
        m_engine.Release();
        EXPECT_EQ(0, TileBlocks()) << c.length;
    }
}

TEST_F(AppTileSources, AnAsyncTileIsAskedOnceAndShownAfterItsPush) {
    Start(2);
    EXPECT_EQ(nullptr, Backs(3));
    EXPECT_EQ(nullptr, Backs(3));
    EXPECT_EQ(nullptr, Backs(4));  // the open request blocks others
    std::vector<Asked> asked = AskedSoFar();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(0, asked[0].sync);
    EXPECT_EQ(3, asked[0].x);
    CVBundle push = Push(3, 0, 18, kSDKTileBlockBytes);
    m_engine.SetSDKTileData(push);
    EXPECT_FALSE(push.ContainsKey(CVString("imagedata")));
    Settle();
    EXPECT_EQ(1, m_bus.count.load());
    CZVDBEntiy* e = Backs(3);
    ASSERT_NE(nullptr, e);
    std::shared_ptr<_tavmo_vi::VImage> image = ImageOf(e);
    ASSERT_TRUE(image);
    EXPECT_EQ(0x22, image->GetPixels()[100]);
    EXPECT_TRUE(e->GetID() == Tile(3));
    // The next missing tile is asked now.
    EXPECT_EQ(nullptr, Backs(4));
    EXPECT_EQ(2u, AskedSoFar().size());
}

TEST_F(AppTileSources, APushForAnotherTileIsDroppedAndTheRequestStaysOpen) {
    Start(2);
    EXPECT_EQ(nullptr, Backs(3));
    CVBundle wrong = Push(9, 0, 18, kSDKTileBlockBytes);
    m_engine.SetSDKTileData(wrong);
    EXPECT_TRUE(CVLogCapture::Contains("get async tile data dropped, not the open request: (zoom_x_y) = 18_9_0"));
    EXPECT_EQ(nullptr, Backs(3));
    EXPECT_EQ(nullptr, Backs(9));
    EXPECT_EQ(1u, AskedSoFar().size());
    CVBundle right = Push(3, 0, 18, kSDKTileBlockBytes);
    m_engine.SetSDKTileData(right);
    EXPECT_NE(nullptr, Backs(3));
    m_engine.Release();
    m_engine.GetDataSet().Init(CVString(), 2, CVString(), 0, 1, 2, 2000, 0);  // drops the pushed tiles
    EXPECT_EQ(0, TileBlocks());
}

TEST_F(AppTileSources, ARequestUnansweredFor5SecondsLetsTheNextTileBeAsked) {
    Start(2);
    EXPECT_EQ(nullptr, Backs(3));
    CVTestClock::Advance(4999);
    EXPECT_EQ(nullptr, Backs(4));
    EXPECT_EQ(1u, AskedSoFar().size());
    CVTestClock::Advance(1);
    EXPECT_EQ(nullptr, Backs(4));
    std::vector<Asked> asked = AskedSoFar();
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ(4, asked[1].x);
    // A late push of the closed request is not kept.
    CVBundle late = Push(3, 0, 18, kSDKTileBlockBytes);
    m_engine.SetSDKTileData(late);
    EXPECT_EQ(nullptr, Backs(3));
}

TEST_F(AppTileSources, AnEmptyPushIsNotCachedAndTheTileIsAskedAgain) {
    Start(2);
    EXPECT_EQ(nullptr, Backs(5));
    for (long long length : {-1LL, 1000LL}) {
        CVBundle empty = Push(5, 0, 18, length);
        m_engine.SetSDKTileData(empty);
        EXPECT_TRUE(CVLogCapture::Contains("get async tile data failed: (zoom_x_y) = 18_5_0"));
        EXPECT_EQ(nullptr, Backs(5));
    }
    std::vector<Asked> asked = AskedSoFar();
    ASSERT_EQ(3u, asked.size());
    for (const Asked& a : asked) EXPECT_EQ(5, a.x);
    Settle();
    EXPECT_EQ(2, m_bus.count.load());
    m_engine.Release();
    EXPECT_EQ(0, TileBlocks());
}

TEST_F(AppTileSources, CoarserTilesThatAreThereCoverTheMissingOnes) {
    Start(2);
    CVRect rect(0, 512, 512, 0);
    CVArray<CZVDBID> coarse, missing, out;
    ASSERT_EQ(1, CZVDSTID_Query(17, &rect, coarse, 0));
    ASSERT_EQ(1, coarse.GetSize());
    CZVDBEntiySet* set = nullptr;
    EXPECT_EQ(0, m_engine.GetBacks(&coarse[0], 1, set));  // asked
    CVBundle push = Push(0, 0, 17, kSDKTileBlockBytes);
    m_engine.SetSDKTileData(push);
    ASSERT_EQ(1, CZVDSTID_Query(18, &rect, missing, 0));
    ASSERT_EQ(4, missing.GetSize());
    tagQuadrangle view{0, 0, 0, 512, 512, 512, 512, 0};
    ASSERT_EQ(1, m_engine.GetIDTab(18, &view, missing, out));
    // One level up covers all four; nothing of level 16 or 15 is there.
    ASSERT_EQ(1, out.GetSize());
    EXPECT_EQ(17, out[0].m_cReqLevel);
    EXPECT_EQ(0, out[0].m_nCol);
    EXPECT_EQ(0, out[0].m_nRow);
    CVArray<CZVDBID> none;
    EXPECT_EQ(1, m_engine.GetIDTab(18, &view, none, out));
    EXPECT_EQ(0, out.GetSize());
    EXPECT_EQ(0, m_engine.GetIDTab(18, nullptr, missing, out));
}
