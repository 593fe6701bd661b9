// The satellite-image store over the real file store: streamed replies
// stored tile by tile, decoding to RGB565, the request batches of 100 keys,
// failures, cancels, empty units and the default image, hostile replies and
// stored bytes. The HTTP engine is a recording fake; the test plays its
// callbacks exactly as the engine delivers a streamed reply.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "sat_fakes.h"
#include "support/vitest/engine_lines.h"
#include "vi/vos/VMsg.h"

#ifdef SAT_WATCH_ALLOCS
#include <sanitizer/allocator_interface.h>
namespace {
void SatOnFree(const volatile void*) {}
const bool g_satHooked = __sanitizer_install_malloc_and_free_hooks(&sattest::LargestBlock::OnMalloc, &SatOnFree) != 0;
}  // namespace
bool sattest::LargestBlock::Watching() { return g_satHooked; }
#else
bool sattest::LargestBlock::Watching() { return false; }
#endif

using namespace _tavmo_framework;
using sattest::CountingStore;
using sattest::FakeEngine;

namespace {

std::vector<std::string> KeysOf(const std::string& url) {
    std::vector<std::string> keys;
    const size_t at = url.find("&c=");
    if (at == std::string::npos) return keys;
    std::string list = url.substr(at + 3);
    list = list.substr(0, list.find('&'));
    std::stringstream in(list);
    std::string k;
    while (std::getline(in, k, ',')) keys.push_back(k);
    return keys;
}

std::string DomKey(const CZVDBID& id) {
    CVString k;
    id.GetDOMCID(k);
    return sattest::Narrow(k);
}

uint16_t Pack565(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// The tile's image geo object of an entity made by Query.
std::shared_ptr<_tavmo_vi::VImage> EntityImage(CZVDBEntiy* e) {
    if (!e || e->GetSize() != 3) return nullptr;
    CVArray<CZVDBGeoLayer*>& layers = e->GetData();
    if (layers[0]->m_nType != 9 || layers[1]->m_nType != 4 || layers[2]->m_nType != 4) return nullptr;
    if (layers[1]->GetSize() != 0 || layers[2]->GetSize() != 0 || layers[0]->GetSize() != 1) return nullptr;
    CZVDBGeoObjSet* set = layers[0]->GetData()[0];
    if (set->m_vecObjs.size() != 1) return nullptr;
    auto* image = dynamic_cast<CZVDBGeoImage*>(set->m_vecObjs[0].get());
    return image ? image->GetImage() : nullptr;
}

uint16_t Pixel565(const _tavmo_vi::VImage& image, int x, int y) {
    uint16_t v = 0;
    std::memcpy(&v, image.GetPixels() + (size_t(y) * image.GetWidth() + size_t(x)) * 2, 2);
    return v;
}

// libjpeg's own RGB decode of the bytes.
std::vector<unsigned char> JpegRgb(const std::string& bytes, unsigned& w, unsigned& h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    w = cinfo.output_width;
    h = cinfo.output_height;
    std::vector<unsigned char> out(size_t(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* row = out.data() + size_t(cinfo.output_scanline) * w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

class SatelliteStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sattest::RegisterFakes(); }
    static void TearDownTestSuite() { sattest::ForgetHost(); }

    void SetUp() override {
        CountingStore::Reset();
        m_tmp = std::make_unique<CZVDDDataTMP>();
        m_engine = FakeEngine::s_live;
        ASSERT_NE(nullptr, m_engine);
        m_buffer.Init(64);
        ASSERT_EQ(1, m_tmp->Init(CVString((m_dir.Path() + "dom/").c_str()), CVString(), &m_cfg, &m_buffer, &m_cache,
                                 2, 2000, 0x7FFFFFFF));
    }
    void TearDown() override { m_tmp.reset(); }

    // n tiles of level 20 from the origin eastwards, rows of 10.
    std::vector<CZVDBID> Tiles(int n, int rowOffset = 0) {
        std::vector<CZVDBID> out;
        const CVRect view(0, 128 * (rowOffset + (n + 9) / 10), 1280, 128 * rowOffset);
        CVArray<CZVDBID> ids;
        CZVDDID_Query(20, &view, ids, 0);
        for (int i = 0; i < n && i < ids.GetSize(); ++i) out.push_back(ids[i]);
        return out;
    }
    int Request(std::vector<CZVDBID>& ids) {
        std::vector<CZVDBID*> ptrs;
        for (CZVDBID& id : ids) ptrs.push_back(&id);
        return m_tmp->Request(ptrs.data(), int(ptrs.size()));
    }
    // The ids of the request in flight in unit order.
    std::vector<CZVDBID> InFlight() {
        _tavmo_vi::CVMutexLock lock(m_tmp->RequestLock());
        std::vector<CZVDBID> out;
        for (int i = 0; i < m_tmp->Package().GetSize(); ++i) out.push_back(m_tmp->Package()[i]);
        return out;
    }
    // The store's answer: 1 for an event of the request in flight.
    int Event(unsigned event, int id, const std::string& bytes = std::string()) {
        CHttpReqProtocol record;
        record.m_nReqTag = 15;
        if (!bytes.empty()) record.SetReqResult(const_cast<char*>(bytes.data()), int(bytes.size()));
        return m_tmp->Update(event, record, id);
    }
    // The reply in pieces of size bytes, then the end of the transfer;
    // after each piece check(bytes so far).
    template <class F>
    void Stream(const std::string& reply, size_t size, int id, F check) {
        for (size_t at = 0; at < reply.size(); at += size) {
            EXPECT_EQ(1, Event(HTTP_CB_PIECE, id, reply.substr(at, size)));
            check(std::min(reply.size(), at + size));
        }
        // Ignored (0) when the last piece made the store ask for the rest.
        Event(HTTP_CB_DONE, id);
    }
    void Stream(const std::string& reply, size_t size, int id) {
        Stream(reply, size, id, [](size_t) {});
    }
    int LastId() {
        const auto sent = m_engine->Sent();
        return sent.empty() ? 0 : sent.back().id;
    }

    sattest::TempDir m_dir;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVDDCache m_cache;
    std::unique_ptr<CZVDDDataTMP> m_tmp;
    FakeEngine* m_engine = nullptr;
    sattest::Bus m_bus;
};

}  // namespace

TEST_F(SatelliteStore, StreamedReplyStoresEachTileOnceWhenItsLastByteArrivesAndDecodesToRgb565) {
    const std::string png = sattest::Tile(m_dir.Path(), "a.png", "--kind png --color 200,100,50");
    const std::string jpeg = sattest::Tile(m_dir.Path(), "b.jpg", "--kind jpeg --color 30,160,220/90,20,140");
    const std::string rgba = sattest::Tile(m_dir.Path(), "c.png", "--kind png --color 10,250,120 --alpha 255");
    vitest::CommandOutput(sattest::Tool("dataservice/domgen.py") + "reply --tiles '" + m_dir.Path() + "a.png','" +
                          m_dir.Path() + "b.jpg','" + m_dir.Path() + "c.png' --out '" + m_dir.Path() + "r.bin'");
    const std::string reply = sattest::ReadAll(m_dir.Path() + "r.bin");
    ASSERT_EQ(sattest::Reply({png, jpeg, rgba}), reply);

    std::vector<CZVDBID> ids = Tiles(3);
    ASSERT_EQ(1, Request(ids));
    const auto sent = m_engine->Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].url.find("/starpic/?type=rawsate"));
    EXPECT_NE(std::string::npos, sent[0].url.find("&qt=getgrids&l=19&c=2_0,1_0,0_0"));
    const CHttpReqProtocol record = m_engine->LastRecord();
    EXPECT_EQ(1, record.m_nReqType);
    EXPECT_EQ(15, record.m_nReqTag);
    EXPECT_EQ(1, record.m_bStreamResult);
    EXPECT_EQ(0, record.m_bUseGzip);
    EXPECT_EQ(1, record.m_bKeepAlive);
    EXPECT_EQ(10000, record.m_nTimeOut);

    const std::vector<CZVDBID> units = InFlight();
    ASSERT_EQ(3u, units.size());
    // Where each unit's last byte lies in the reply.
    const size_t ends[3] = {32 + png.size(), 32 + png.size() + jpeg.size(), reply.size()};
    std::vector<size_t> storedAt(3, 0);
    Stream(reply, 100, sent[0].id, [&](size_t got) {
        for (int u = 0; u < 3; ++u)
            if (!storedAt[size_t(u)] && m_tmp->IsExisted(&units[size_t(u)])) storedAt[size_t(u)] = got;
    });
    for (int u = 0; u < 3; ++u) {
        SCOPED_TRACE(u);
        EXPECT_GE(storedAt[size_t(u)], ends[u]);
        EXPECT_LT(storedAt[size_t(u)], ends[u] + 100);
        EXPECT_EQ(1, CountingStore::Writes()[DomKey(units[size_t(u)])]);
    }
    EXPECT_EQ(3u, CountingStore::Writes().size());
    EXPECT_GE(m_bus.CountAfterFlush(), 1);

    CZVDBEntiy* e = m_tmp->Query(&units[0]);
    std::shared_ptr<_tavmo_vi::VImage> image = EntityImage(e);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image->GetFormat());
    EXPECT_EQ(256u, image->GetWidth());
    EXPECT_EQ(256u, image->GetHeight());
    EXPECT_EQ(Pack565(200, 100, 50), Pixel565(*image, 10, 10));
    EXPECT_TRUE(e->GetID().IsEDOMRID(&units[0]));
    VDelete(e);

    e = m_tmp->Query(&units[2]);
    image = EntityImage(e);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image->GetFormat());
    EXPECT_EQ(Pack565(10, 250, 120), Pixel565(*image, 200, 30));
    VDelete(e);

    e = m_tmp->Query(&units[1]);
    image = EntityImage(e);
    ASSERT_NE(nullptr, image);
    unsigned w = 0, h = 0;
    const std::vector<unsigned char> want = JpegRgb(jpeg, w, h);
    ASSERT_EQ(256u, w);
    ASSERT_EQ(w, image->GetWidth());
    ASSERT_EQ(h, image->GetHeight());
    int worst = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned char* p = &want[(size_t(y) * w + x) * 3];
            const uint16_t got = Pixel565(*image, int(x), int(y));
            worst = std::max({worst, std::abs(int(got >> 11) - (p[0] >> 3)), std::abs(int((got >> 5) & 63) - (p[1] >> 2)),
                              std::abs(int(got & 31) - (p[2] >> 3))});
        }
    EXPECT_LE(worst, 1);
    VDelete(e);
}

TEST_F(SatelliteStore, TwoHundredFiftyTilesGoOutAsHundredHundredAndFiftyKeys) {
    std::vector<CZVDBID> ids = Tiles(250);
    ASSERT_EQ(250u, ids.size());
    ASSERT_EQ(1, Request(ids));
    std::set<std::string> asked;
    const size_t expected[3] = {100, 100, 50};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto sent = m_engine->Sent();
        ASSERT_EQ(size_t(round + 1), sent.size());
        const std::vector<std::string> keys = KeysOf(sent.back().url);
        EXPECT_EQ(expected[round], keys.size());
        for (const std::string& k : keys) EXPECT_TRUE(asked.insert(k).second) << k;
        const std::vector<CZVDBID> flight = InFlight();
        ASSERT_EQ(size_t(250 - 100 * round), flight.size());
        std::vector<std::string> units(keys.size(), "tile");
        Stream(sattest::Reply(units), 4096, sent.back().id);
    }
    EXPECT_EQ(250u, asked.size());
    EXPECT_EQ(3u, m_engine->Sent().size());
    EXPECT_EQ(250u, CountingStore::Writes().size());
    EXPECT_TRUE(m_engine->Cancelled().size() == 1);  // the first Request cancelled the empty slot only
}

TEST_F(SatelliteStore, FailureForgetsTheRequestAndASecondRequestCancelsTheFirst) {
    std::vector<CZVDBID> first = Tiles(3);
    ASSERT_EQ(1, Request(first));
    EXPECT_EQ(0, Request(first));  // all in flight already
    ASSERT_EQ(1u, m_engine->Sent().size());
    EXPECT_EQ(1, Event(HTTP_CB_NET_FAILED, LastId()));
    ASSERT_EQ(1, Request(first));  // asked again after the failure
    ASSERT_EQ(2u, m_engine->Sent().size());
    const int firstId = LastId();

    std::vector<CZVDBID> second = Tiles(2, 5);
    ASSERT_EQ(1, Request(second));
    ASSERT_EQ(3u, m_engine->Sent().size());
    const std::vector<int> cancelled = m_engine->Cancelled();
    EXPECT_EQ(firstId, cancelled.back());
    // Late pieces of the first request are ignored.
    CHttpReqProtocol late;
    late.m_nReqTag = 15;
    const std::string old = sattest::Reply({"aaa", "bbb", "ccc"});
    late.SetReqResult(const_cast<char*>(old.data()), int(old.size()));
    EXPECT_EQ(0, m_tmp->Update(HTTP_CB_PIECE, late, firstId));
    // Another requester's callbacks too.
    late.m_nReqTag = 14;
    EXPECT_EQ(0, m_tmp->Update(HTTP_CB_PIECE, late, LastId()));
    EXPECT_TRUE(CountingStore::Writes().empty());
    Stream(sattest::Reply({"one", "two"}), 5, LastId());
    EXPECT_EQ(2u, CountingStore::Writes().size());
    for (CZVDBID& id : second) EXPECT_EQ(1, m_tmp->IsExisted(&id));
    for (CZVDBID& id : first) EXPECT_EQ(0, m_tmp->IsExisted(&id));
}

TEST_F(SatelliteStore, ZeroUnitsForgetTheRequestAndEmptyUnitsStoreTheDefaultImageOnlyWhenOneIsAttached) {
    std::vector<CZVDBID> ids = Tiles(2);
    ASSERT_EQ(1, Request(ids));
    Stream(sattest::Reply({}), 100, LastId());
    EXPECT_EQ(1u, m_engine->Sent().size());  // not asked again in a loop
    ASSERT_EQ(1, Request(ids));              // but the next Request asks
    ASSERT_EQ(2u, m_engine->Sent().size());

    Stream(sattest::Reply({"", ""}), 100, LastId());
    EXPECT_TRUE(CountingStore::Writes().empty());
    EXPECT_EQ(0, m_bus.CountAfterFlush());

    const std::string picture = sattest::Tile(m_dir.Path(), "d.png", "--kind png --color 1,2,3 --size 16,16");
    unsigned char* block = static_cast<unsigned char*>(_tavmo_vi::CVMem::Allocate(picture.size(), __FILE__, __LINE__));
    std::memcpy(block, picture.data(), picture.size());
    tagZVDEImageArg arg{block, int(picture.size())};
    ASSERT_EQ(1, m_cfg.OnCommand(EZVDBAction(111), &arg, nullptr));
    std::vector<CZVDBID> more = Tiles(2, 3);
    ASSERT_EQ(1, Request(more));
    Stream(sattest::Reply({"", "x"}), 100, LastId());
    const std::vector<CZVDBID> units = InFlight();
    EXPECT_EQ(1, CountingStore::Writes()[DomKey(units[0])]);
    CZVDBEntiy* e = m_tmp->Query(&units[0]);
    std::shared_ptr<_tavmo_vi::VImage> image = EntityImage(e);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(16u, image->GetWidth());
    EXPECT_EQ(Pack565(1, 2, 3), Pixel565(*image, 3, 3));
    VDelete(e);
}

TEST_F(SatelliteStore, HostileRepliesStoreNothingAndHostileStoredBytesAreRemovedWithTheirLogLine) {
    struct Head {
        const char* name;
        size_t at;
        int32_t value;
    };
    const Head heads[] = {{"nFlagSize -1", 0, -1},
                          {"nFlagSize 0x7FFFFFF0", 0, 0x7FFFFFF0},
                          {"an offset past the body", 8, 5000},
                          {"more units than ids", 4, 9}};
    int row = 0;
    for (const Head& h : heads) {
        SCOPED_TRACE(h.name);
        std::vector<CZVDBID> ids = Tiles(2, 10 + 2 * row++);
        ASSERT_EQ(1, Request(ids));
        std::string reply = sattest::Reply({"abcdef", "ghijkl"});
        sattest::PutInt(reply, h.at, h.value);
        Stream(reply, 7, LastId());
        EXPECT_TRUE(CountingStore::Writes().empty());
    }
    EXPECT_EQ(0, m_bus.CountAfterFlush());

    // A unit above 1 MiB is not stored; one of 1 MiB is.
    std::vector<CZVDBID> large = Tiles(2, 20);
    ASSERT_EQ(1, Request(large));
    Stream(sattest::Reply({std::string((1 << 20) + 1, 'L'), std::string(1 << 20, 'M')}), 65536, LastId());
    const std::vector<CZVDBID> largeUnits = InFlight();
    EXPECT_EQ(0, m_tmp->IsExisted(&largeUnits[0]));
    EXPECT_EQ(1, m_tmp->IsExisted(&largeUnits[1]));

    std::string bigPng = sattest::Tile(m_dir.Path(), "e.png", "--kind png --color 5,5,5 --size 8,8");
    sattest::PutInt(bigPng, 16, int32_t(0xFFFF0000));  // IHDR 65535 x 65535 (big-endian)
    sattest::PutInt(bigPng, 20, int32_t(0xFFFF0000));
    std::string bigJpeg = sattest::Tile(m_dir.Path(), "f.jpg", "--kind jpeg --color 5,5,5 --size 8,8");
    for (size_t i = 2; i + 8 < bigJpeg.size(); ++i)
        if (uint8_t(bigJpeg[i]) == 0xFF && uint8_t(bigJpeg[i + 1]) == 0xC0) {
            bigJpeg[i + 5] = bigJpeg[i + 6] = bigJpeg[i + 7] = bigJpeg[i + 8] = char(0xFF);
            break;
        }
    const std::string good = sattest::Tile(m_dir.Path(), "g.png", "--kind png --color 5,5,5");
    const std::string cut = good.substr(0, good.size() / 2);
    const std::string junk(300, 'j');
    const std::string units[] = {bigPng, bigJpeg, cut, junk};
    std::vector<CZVDBID> ids = Tiles(4, 30);
    ASSERT_EQ(1, Request(ids));
    Stream(sattest::Reply({units[0], units[1], units[2], units[3]}), 100, LastId());
    const std::vector<CZVDBID> flight = InFlight();
    ASSERT_EQ(4u, flight.size());
    vitest::EngineLines lines;
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE(u);
        ASSERT_EQ(1, m_tmp->IsExisted(&flight[size_t(u)]));
        sattest::LargestBlock largest;
        EXPECT_EQ(nullptr, m_tmp->Query(&flight[size_t(u)]));
        if (sattest::LargestBlock::Watching()) {
            EXPECT_LE(largest.Bytes(), size_t(1) << 20);
        }
        EXPECT_EQ(0, m_tmp->IsExisted(&flight[size_t(u)]));
        EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(),
                                             "Dom Image Decode Error. BID = " + DomKey(flight[size_t(u)])));
    }
}

TEST_F(SatelliteStore, CommandsCleanSizeAndSaveAndTheDestructorRemovesItsCallback) {
    std::vector<CZVDBID> ids = Tiles(2);
    ASSERT_EQ(1, Request(ids));
    Stream(sattest::Reply({std::string(500, 'a'), std::string(500, 'b')}), 300, LastId());
    EXPECT_EQ(1, m_tmp->OnCommand(502, nullptr, nullptr));
    EXPECT_GT(m_tmp->OnCommand(500, nullptr, nullptr), 0);
    // A clean empties the store and forgets the request: the same ids go out again.
    const std::string old = m_dir.Path() + "old/";
    vitest::CommandOutput("mkdir -p '" + old + "' && touch '" + old + "DMTempidx.tmp' '" + old + "DMTempdat.tmp'");
    EXPECT_EQ(0, m_tmp->OnCommand(499, nullptr, nullptr));
    m_tmp = std::make_unique<CZVDDDataTMP>();
    m_engine = FakeEngine::s_live;
    ASSERT_EQ(1, m_tmp->Init(CVString((m_dir.Path() + "dom/").c_str()), CVString(old.c_str()), &m_cfg, &m_buffer,
                             &m_cache, 2, 2000, 0x7FFFFFFF));
    EXPECT_EQ(1, m_tmp->IsExisted(&ids[0]));
    EXPECT_EQ(1, m_tmp->OnCommand(501, nullptr, nullptr));
    EXPECT_EQ(0, m_tmp->IsExisted(&ids[0]));
    EXPECT_NE(0, system(("test -e '" + old + "DMTempdat.tmp'").c_str()));
    EXPECT_NE(0, system(("test -e '" + old + "DMTempidx.tmp'").c_str()));

    FakeEngine* engine = m_engine;
    engine->AddRef();
    ASSERT_EQ(static_cast<Delegate*>(m_tmp.get()), engine->Callback());
    m_tmp.reset();
    EXPECT_EQ(nullptr, engine->Callback());
    EXPECT_EQ(1, engine->Removed());
    engine->Release();
}

TEST_F(SatelliteStore, WithoutAnEngineRequestAnswersZeroAndInitAnswersTheStoragesOpen) {
    m_tmp.reset();
    FakeEngine::s_none = true;
    CZVDDDataTMP bare;
    FakeEngine::s_none = false;
    ASSERT_EQ(1, bare.Init(CVString((m_dir.Path() + "bare/").c_str()), CVString(), &m_cfg, &m_buffer, &m_cache, 2,
                           2000, 0x7FFFFFFF));
    std::vector<CZVDBID> ids = Tiles(2);
    std::vector<CZVDBID*> ptrs = {&ids[0], &ids[1]};
    EXPECT_EQ(0, bare.Request(ptrs.data(), 2));
    CountingStore::s_failOpen = true;
    CZVDDDataTMP closed;
    EXPECT_EQ(0, closed.Init(CVString((m_dir.Path() + "closed/").c_str()), CVString(), &m_cfg, &m_buffer, &m_cache, 2,
                             2000, 0x7FFFFFFF));
    CountingStore::s_failOpen = false;
    EXPECT_EQ(0, closed.Init(CVString(), CVString(), &m_cfg, &m_buffer, &m_cache, 2, 2000, 0));
    EXPECT_EQ(0, closed.Init(CVString("x/"), CVString(), nullptr, &m_buffer, &m_cache, 2, 2000, 0));
}
