#include <cstring>
#include <thread>

#include "support/walkengine/engine_fixture.h"
#include "vi/vos/VMem.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVMem;
using StoreEngine = EngineTest;

_NE_OutMessage_t SyncResult(int opera) {
    _NE_OutMessage_t m{};
    m.type = NE_OutMessage_SyncCallResult;
    m.content.words[0] = opera;
    return m;
}

_NE_OutMessage_t PlaySound(const char* ascii) {
    _NE_OutMessage_t m{};
    m.type = NE_OutMessage_PlaySound;
    unsigned n = static_cast<unsigned>(std::strlen(ascii)) + 1;
    m.content.playSound.text = static_cast<unsigned short*>(NMalloc(n * 2, __FILE__, __LINE__));
    for (unsigned i = 0; i < n; ++i) m.content.playSound.text[i] = static_cast<unsigned char>(ascii[i]);
    m.content.playSound.textLength = n;
    return m;
}

bool AllZero(const _NE_OutMessage_t& m) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&m);
    for (size_t i = 0; i < sizeof(m); ++i)
        if (p[i]) return false;
    return true;
}

TEST_F(StoreEngine, CallbackRunsOnTheAppendingThreadWithNoEngineLockHeld) {
    _NE_OutMessage_t m = SyncResult(2);
    ASSERT_EQ(m_peer->Append(m), 1);
    std::thread other([&] {
        _NE_OutMessage_t o = SyncResult(3);
        m_peer->Append(o);
    });
    std::thread::id otherId = other.get_id();
    other.join();

    std::vector<RecordingSink::Call> calls = m_sink.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].userData, &m_sink);
    EXPECT_EQ(calls[0].id, m.id);
    EXPECT_EQ(calls[0].type, NE_OutMessage_SyncCallResult);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[1].thread, otherId);
    for (const RecordingSink::Call& c : calls) {
        EXPECT_TRUE(c.mutexesFree);
        EXPECT_EQ(c.fetched, 1) << "fetched from inside the callback";
    }
    EXPECT_EQ(calls[1].copy.content.words[0], 3);
    EXPECT_EQ(calls[1].id, calls[0].id + 1);
    EXPECT_EQ(m_peer->StoredCount(), 0);
    EXPECT_EQ(m_sink.Json(), "{\"id\":" + std::to_string(calls[0].id) + ",\"type\":1,\"fetch\":1}\n{\"id\":" +
                                 std::to_string(calls[1].id) + ",\"type\":1,\"fetch\":1}\n");
}

TEST_F(StoreEngine, FetchRemovesOnlyItsOwnRecordAndAnUnknownIdLeavesOutputAlone) {
    m_sink.SetFetch(false);
    _NE_OutMessage_t a = SyncResult(1);
    _NE_OutMessage_t b = SyncResult(2);
    _NE_OutMessage_t c = SyncResult(3);
    m_peer->Append(a);
    m_peer->Append(b);
    m_peer->Append(c);

    _NE_OutMessage_t out;
    std::memset(&out, 0xAB, sizeof(out));
    _NE_OutMessage_t untouched = out;
    EXPECT_EQ(m_engine->GetMessageContent(c.id + 100, out), 2);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);

    EXPECT_EQ(m_engine->GetMessageContent(b.id, out), 1);
    EXPECT_EQ(out.content.words[0], 2);
    EXPECT_EQ(m_engine->GetMessageContent(b.id, out), 2);
    EXPECT_EQ(m_engine->GetMessageContent(c.id, out), 1);
    EXPECT_EQ(out.content.words[0], 3);
    EXPECT_EQ(m_engine->GetMessageContent(a.id, out), 1);
    EXPECT_EQ(out.content.words[0], 1);
    EXPECT_EQ(m_peer->StoredCount(), 0);
}

TEST_F(StoreEngine, IdsWrapToZeroAfterTheLastOne) {
    m_sink.SetFetch(false);
    m_peer->SetNextMessageId(4294967293u);
    unsigned ids[3];
    for (unsigned& id : ids) {
        _NE_OutMessage_t m = SyncResult(1);
        m_peer->Append(m);
        id = m.id;
    }
    EXPECT_EQ(ids[0], 4294967293u);
    EXPECT_EQ(ids[1], 4294967294u);
    EXPECT_EQ(ids[2], 0u);
}

TEST_F(StoreEngine, AStoreNobodyFetchesKeepsTheNewestThousand) {
    m_sink.SetFetch(false);
    long before = CVMem::LiveBlocksFrom(__FILE__);
    unsigned first = 0;
    const int total = CNaviEngineControl::kMaxStoredMessages + 5;
    for (int i = 0; i < total; ++i) {
        _NE_OutMessage_t m = PlaySound("go");
        m_peer->Append(m);
        if (i == 0) first = m.id;
    }
    EXPECT_EQ(m_peer->StoredCount(), CNaviEngineControl::kMaxStoredMessages);
    if (CVMem::KeepsLiveTable()) {  // blocks by file need the live-block table
        EXPECT_EQ(CVMem::LiveBlocksFrom(__FILE__) - before, CNaviEngineControl::kMaxStoredMessages)
            << "the texts of the released oldest records are freed";
    }
    _NE_OutMessage_t out{};
    EXPECT_EQ(m_engine->GetMessageContent(first + 4, out), 2);
    EXPECT_EQ(m_engine->GetMessageContent(first + 5, out), 1);
    CNaviEngineGuidanceIF::ReleaseMessageContent(out);
}

TEST(ReleaseMessageContent, FreesWhatEachTypeOwnsAndZeroFills) {
    long before = CVMem::LiveBlocks();

    _NE_OutMessage_t speak = PlaySound("left");
    CNaviEngineGuidanceIF::ReleaseMessageContent(speak);
    EXPECT_TRUE(AllZero(speak));

    _NE_OutMessage_t route{};
    route.type = NE_OutMessage_MapRefresh;
    route.content.mapRefresh.refreshKind = 1;
    route.content.mapRefresh.points = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t) * 3, __FILE__, __LINE__));
    route.content.mapRefresh.pointCount = 3;
    route.content.mapRefresh.arPoints = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t), __FILE__, __LINE__));
    route.content.mapRefresh.unverified = static_cast<_NE_Route_DataSeparation_t*>(
        NMalloc(sizeof(_NE_Route_DataSeparation_t), __FILE__, __LINE__));
    route.content.mapRefresh.indoorPoints = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t), __FILE__, __LINE__));
    CNaviEngineGuidanceIF::ReleaseMessageContent(route);
    EXPECT_TRUE(AllZero(route));
    EXPECT_EQ(CVMem::LiveBlocks(), before);

    // A vehicle refresh owns nothing: its pointers are not freed.
    _NE_Pos_t notOwned[2] = {};
    _NE_OutMessage_t vehicle{};
    vehicle.type = NE_OutMessage_MapRefresh;
    vehicle.content.mapRefresh.refreshKind = 4;
    vehicle.content.mapRefresh.points = notOwned;
    CNaviEngineGuidanceIF::ReleaseMessageContent(vehicle);
    EXPECT_TRUE(AllZero(vehicle));

    _NE_OutMessage_t silent{};
    silent.type = NE_OutMessage_PlaySound;  // null text
    CNaviEngineGuidanceIF::ReleaseMessageContent(silent);
    EXPECT_TRUE(AllZero(silent));
    _NE_OutMessage_t sync = SyncResult(4);
    CNaviEngineGuidanceIF::ReleaseMessageContent(sync);
    EXPECT_TRUE(AllZero(sync));
}

TEST(MatchRouteInfoMessage, CarriesStatusMercatorPointAndDistanceOnly) {
    _NE_OutMessage_t msg;
    std::memset(&msg, 0x5A, sizeof(msg));
    const _NE_Pos_t p = {116.40387, 39.91488};
    CNaviEngineGenerateMessageImpl::GenerateMatchRouteInfoMessage(7, 4, p, 12, msg);
    double x = 0;
    double y = 0;
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", p.x, p.y, x, y), 1);
    _NE_OutMessage_t expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.id = 7;
    expected.type = NE_OutMessage_MatchRouteInfo;
    expected.content.matchRouteInfo.status = 4;
    expected.content.matchRouteInfo.x = x;
    expected.content.matchRouteInfo.y = y;
    expected.content.matchRouteInfo.routeDist = 12;
    EXPECT_EQ(std::memcmp(&msg, &expected, sizeof(msg)), 0) << "every other byte zero";
    EXPECT_GT(x, 1.0e7) << "Mercator metres";
}

TEST_F(StoreEngine, MatchRouteInfoIsSentOnlyNearTheRouteStart) {
    _Match_Result_t r{};
    r.status = 4;
    r.pos.matchedPos = {116.4, 39.9};
    const struct {
        unsigned dist;
        bool sent;
    } cases[] = {{0, true}, {49, true}, {50, false}, {400, false}};
    for (const auto& c : cases) {
        size_t before = m_sink.Calls().size();
        r.pos.routeDistance = c.dist;
        CNaviEngineControl::GenerateMatchRouteInfoMessage(m_peer->Engine(), r);
        std::vector<RecordingSink::Call> calls = m_sink.Calls();
        ASSERT_EQ(calls.size(), before + (c.sent ? 1 : 0)) << c.dist;
        if (c.sent) {
            EXPECT_EQ(calls.back().type, 17);
            EXPECT_EQ(calls.back().copy.content.matchRouteInfo.routeDist, c.dist);
            EXPECT_EQ(calls.back().copy.content.matchRouteInfo.status, 4);
        }
    }
    CNaviEngineControl::GenerateMatchRouteInfoMessage(nullptr, r);
}

}  // namespace
}  // namespace walk_navi
