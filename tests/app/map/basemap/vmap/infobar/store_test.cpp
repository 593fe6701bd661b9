// The info-bar store against the local data service: signed block requests,
// replies filed and read back as block entities, the back-off after an error
// reply, what a reply may not store, outdated and broken records, bad frames.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"
#include "bar_support.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using bartest::MakeReply;

namespace {

// The block of (1000, 1000) at 18 and its eastern neighbour.
constexpr char kKeyA[] = "1188256000000";
constexpr char kKeyB[] = "1188256000001";
constexpr char kBarInfoHex[] = "0a0c0a0022003a0546696e616c";

std::string StoreKey(const CZVDBID& id) {
    CVString key;
    id.GetBarRID(key);
    return vitest::Narrow(key);
}

CZVDBID BlockAt(int x, int y) {
    CVRect rect(x, y + 1, x + 1, y);
    CZVDBBarIDArray ids;
    CCZVDEBARID_Query(18, &rect, ids, 0, 0);
    return ids.GetSize() ? ids[0] : CZVDBID();
}

std::string TwoBlockReply(const std::string& version = "7") {
    return std::string("{\"version\":") + (version.empty() ? "null" : "\"" + version + "\"") +
           ",\"blocks\":[{\"key\":\"" + kKeyA + "\",\"uids\":[\"u1\"]},{\"key\":\"" + kKeyB +
           "\"}],\"pois\":[{\"uid\":\"u1\",\"surfaces\":[[[1,2],[3,4],[5,6]],[[0,0],[10,0],[10,10],[0,10],[0,0]]],"
           "\"priority\":5,\"max\":19,\"min\":16,\"barinfo\":\"" +
           kBarInfoHex + "\",\"search\":\"near\",\"focus\":2}]}";
}

class BarStoreTest : public bartest::BarStoreSuite {
protected:
    void TearDown() override {
        CVTestClock::Reset();
        bartest::BarStoreSuite::TearDown();
    }
    // Marks ids as the request in flight (what Request does before sending).
    void InFlight(std::vector<CZVDBID> ids) {
        std::vector<CZVDBID*> at;
        for (CZVDBID& id : ids) at.push_back(&id);
        m_store->MarkInFlight(at.data(), static_cast<int>(at.size()));
    }
    bool Stored(const std::string& key) { return m_store->GetStorage()->IsExist(CVString(key.c_str())) != 0; }
    int BarPosts() {
        int n = 0;
        vitest::WaitFor([&] { return (n += m_bus->BarCount()) > 0; });
        return n;
    }
};

long FixedRandom() { return 100 + 180 * 7; }  // 100 s after the modulo

}  // namespace

TEST_F(BarStoreTest, SignedRequestThenBlockWithItsRecord) {
    WriteFileBytes(m_dir / "BarReply.bin", MakeReply(TwoBlockReply()));
    StartService();
    auto* engine = VNEW(CZVDEDataBar);
    engine->AddRef();
    const CVString dir((m_dir.path() + "/bar/").c_str());
    ASSERT_EQ(1, engine->Init(dir, dir, dir, dir, m_cfg, &m_buffer, 1, 1, 2, 2000, 1 << 24));
    // Two blocks, the western one holding the centre.
    tagQuadrangle q{100, 900, 1500, 900, 1500, 10, 100, 10};
    CZVDEDataBar::IDArray ids;
    ASSERT_EQ(1, engine->GetIDSet(18, &q, ids, 1, nullptr));
    ASSERT_EQ(2, ids.GetSize());
    EXPECT_EQ(kKeyA, StoreKey(ids[0]));
    ASSERT_GE(BarPosts(), 1);

    const std::vector<std::string> lines = Logged("getBarinfo");
    ASSERT_EQ(1u, lines.size());
    const std::string query = bartest::Python(
        "import json,sys\nprint(json.loads(sys.stdin.read())['query'])", lines[0]);
    const std::string quoted = bartest::Python(
        "import sys\nfrom urllib.parse import quote\nprint(quote(sys.stdin.read(), safe=''))",
        std::string(kKeyA) + "," + kKeyB);
    const std::string head = "qt=bar&action=getBarinfo&block_ids=" + quoted + "&version=7&pversion=2&rp_format=pb&";
    ASSERT_EQ(0u, query.rfind(head, 0)) << query;
    const size_t sign = query.rfind("&sign=");
    ASSERT_NE(std::string::npos, sign);
    const std::string mac = bartest::Python(
        "import sys,hmac,hashlib\nk,t=sys.stdin.read().split()\n"
        "print(hmac.new(bytes.fromhex(k),bytes.fromhex(t),hashlib.sha256).hexdigest())",
        bartest::Hex(bartest::kSignKey) + " " + bartest::Hex(query.substr(0, sign)));
    EXPECT_EQ(mac, query.substr(sign + 6));

    CZVDBBarBlockArray blocks;
    void* out = &blocks;
    ASSERT_EQ(1, engine->OnCommand(static_cast<EZVDBAction>(1303), &ids, &out));
    ASSERT_EQ(2, blocks.GetSize());
    const CZVDBBarBlockEntity& a = *blocks[0];
    EXPECT_EQ(kKeyA, StoreKey(a.m_id));
    ASSERT_EQ(1, a.m_arrPois.GetSize());
    const CZVDBBarPoiInfo& poi = *a.m_arrPois[0];
    EXPECT_EQ("u1", vitest::Narrow(poi.m_strUid));
    EXPECT_EQ(16, poi.m_nMinLevel);
    EXPECT_EQ(19, poi.m_nMaxLevel);
    EXPECT_EQ(5, poi.m_nPriority);
    EXPECT_EQ(2, poi.m_nFocusFlag);
    EXPECT_EQ("near", vitest::Narrow(poi.m_strSearchBound));
    ASSERT_EQ(2, poi.m_arrSurfaces.GetSize());
    EXPECT_EQ(3, poi.m_arrSurfaces[0].GetSize());
    EXPECT_EQ(5, poi.m_arrSurfaces[1].GetSize());
    EXPECT_EQ(10.0, poi.m_arrSurfaces[1][2].x);
    ASSERT_GT(poi.m_nBarInfoSize, 0);
    EXPECT_EQ(kBarInfoHex,
              bartest::Hex(std::string(reinterpret_cast<const char*>(poi.m_pBarInfo), poi.m_nBarInfoSize)));
    // The empty block is a block too.
    EXPECT_EQ(0, blocks[1]->m_arrPois.GetSize());
    EXPECT_EQ(1, engine->IsExisted(ids));
    for (int i = 0; i < blocks.GetSize(); ++i) VDelete(blocks[i]);
    engine->Release();
}

TEST_F(BarStoreTest, ErrorReplyStoresNothingAndHoldsRequestsBack) {
    WriteFileBytes(m_dir / "BarReply.bin", MakeReply("{\"error\":1,\"version\":\"7\",\"blocks\":[{\"key\":\"" +
                                                     std::string(kKeyA) + "\"}]}"));
    StartService();
    OpenStore();
    m_store->SetRandomSource(&FixedRandom);
    CVTestClock::Freeze();
    CZVDBID id = BlockAt(1000, 1000);
    CZVDBID* ids[] = {&id};
    ASSERT_EQ(1, m_store->Request(ids, 1));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->BackoffEnd() != 0; }));
    EXPECT_EQ(V_GetTimeSecs() + 100, m_store->BackoffEnd());
    EXPECT_EQ(0, m_store->IsExisted(&id));
    EXPECT_EQ(0, m_store->GetStorage()->GetCount());
    ASSERT_TRUE(vitest::WaitFor([&] { return !m_store->IsInFlight(&id); }));
    CVTestClock::Advance(99 * 1000);
    EXPECT_EQ(0, m_store->Request(ids, 1));
    CVTestClock::Advance(1000);
    EXPECT_EQ(1, m_store->Request(ids, 1));
    EXPECT_TRUE(vitest::WaitFor([&] { return Logged("getBarinfo").size() == 2; }));
}

TEST_F(BarStoreTest, ReplyStoresOnlyRequestedBlocksAndListedRecords) {
    OpenStore();
    const CZVDBID a = BlockAt(1000, 1000);
    InFlight({a});
    // kKeyB was not asked for; "stray" is listed by no stored block; the
    // record without uid is refused.
    const std::string reply = MakeReply(std::string("{\"version\":\"7\",\"blocks\":[{\"key\":\"") + kKeyA +
                                        "\",\"uids\":[\"u1\"]},{\"key\":\"" + kKeyB +
                                        "\",\"uids\":[\"u2\"]}],\"pois\":[{\"uid\":\"u1\",\"priority\":1},"
                                        "{\"uid\":\"u2\"},{\"uid\":\"stray\"},{\"priority\":3}]}");
    int error = 0;
    ASSERT_EQ(0, m_store->RstParse(reply.data(), static_cast<int>(reply.size()), error));
    EXPECT_TRUE(Stored(kKeyA));
    EXPECT_TRUE(Stored("UID_u1"));
    EXPECT_FALSE(Stored(kKeyB));
    EXPECT_FALSE(Stored("UID_u2"));
    EXPECT_FALSE(Stored("UID_stray"));
    EXPECT_EQ(2, m_store->GetStorage()->GetCount());
    EXPECT_EQ(1, BarPosts());

    // A reply without a version stores no block.
    m_store->GetStorage()->Clear();
    const std::string bare = MakeReply(TwoBlockReply(""));
    ASSERT_EQ(0, m_store->RstParse(bare.data(), static_cast<int>(bare.size()), error));
    EXPECT_EQ(0, m_store->GetStorage()->GetCount());
}

TEST_F(BarStoreTest, OutdatedAndBrokenBlocksAreRemovedAndAskedAgain) {
    StartService();
    OpenStore();
    CZVDBID a = BlockAt(1000, 1000);
    InFlight({a});
    const std::string old = MakeReply(std::string("{\"version\":\"5\",\"blocks\":[{\"key\":\"") + kKeyA + "\"}]}");
    int error = 0;
    ASSERT_EQ(0, m_store->RstParse(old.data(), static_cast<int>(old.size()), error));
    ASSERT_TRUE(Stored(kKeyA));
    EXPECT_EQ(0, m_store->IsExisted(&a));
    EXPECT_EQ(5, a.m_nVersion);
    EXPECT_TRUE(Stored(kKeyA)) << "IsExisted keeps an outdated block";
    EXPECT_EQ(nullptr, m_store->Query(&a));
    EXPECT_FALSE(Stored(kKeyA));
    m_store->GetPackage().Release();
    CZVDBID* ids[] = {&a};
    ASSERT_EQ(1, m_store->Request(ids, 1));
    EXPECT_TRUE(vitest::WaitFor([&] { return Logged(std::string("block_ids=") + kKeyA).size() == 1; }));

    // A 12-byte record, and one whose head declares another length.
    for (const std::string& record : {std::string(12, '\0'), std::string("\x07\0\0\0\x02\0\0\0\x09\0\0\0\0\0\0\0x", 17)}) {
        ASSERT_EQ(1, m_store->GetStorage()->SetKey(CVString(kKeyA),
                                                   reinterpret_cast<const unsigned char*>(record.data()),
                                                   static_cast<unsigned>(record.size())));
        EXPECT_EQ(0, m_store->IsExisted(&a));
        EXPECT_FALSE(Stored(kKeyA));
        ASSERT_EQ(1, m_store->GetStorage()->SetKey(CVString(kKeyA),
                                                   reinterpret_cast<const unsigned char*>(record.data()),
                                                   static_cast<unsigned>(record.size())));
        EXPECT_EQ(nullptr, m_store->Query(&a));
        EXPECT_FALSE(Stored(kKeyA));
    }
}

TEST_F(BarStoreTest, BlockWithoutItsRecordIsDropped) {
    OpenStore();
    CZVDBID a = BlockAt(1000, 1000);
    InFlight({a});
    const std::string reply =
        MakeReply(std::string("{\"version\":\"9\",\"blocks\":[{\"key\":\"") + kKeyA + "\",\"uids\":[\"gone\"]}]}");
    int error = 0;
    ASSERT_EQ(0, m_store->RstParse(reply.data(), static_cast<int>(reply.size()), error));
    EXPECT_EQ(1, m_store->IsExisted(&a));
    EXPECT_EQ(nullptr, m_store->Query(&a));
    EXPECT_FALSE(Stored(kKeyA));
}

TEST_F(BarStoreTest, BadFramesStoreNothing) {
    OpenStore();
    InFlight({BlockAt(1000, 1000)});
    const std::string good = TwoBlockReply();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string whole = MakeReply(good);
    const Case cases[] = {
        {"flipped payload byte", MakeReply(good, "--flip 20")},
        {"cut reply", whole.substr(0, whole.size() - 7)},
        {"undecodable Bar", MakeReply(good, "--bar-bytes 0aff")},
        {"head only", whole.substr(0, 4)},
    };
    const long live = CVMem::LiveBlocks();
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(-1, m_store->RstParse(c.bytes.data(), static_cast<int>(c.bytes.size()), error)) << c.name;
        EXPECT_EQ(0, m_store->GetStorage()->GetCount()) << c.name;
        EXPECT_EQ(live, CVMem::LiveBlocks()) << c.name;
    }
    int error = 0;
    EXPECT_EQ(0, m_store->RstParse(whole.data(), static_cast<int>(whole.size()), error));
    EXPECT_EQ(2, m_store->GetStorage()->GetCount());
}

TEST_F(BarStoreTest, UrlNamesTheHundredNearestOfOneHundredFiftyIds) {
    StartService();
    OpenStore();
    // 150 blocks in a row; the caller lists them nearest last.
    CVRect row(0, 1023, 150 * 1024 - 1, 0);
    CZVDBBarIDArray found;
    ASSERT_EQ(1, CCZVDEBARID_Query(18, &row, found, 0, 0));
    ASSERT_EQ(150, found.GetSize());
    std::vector<CZVDBID*> ids;
    for (int i = 0; i < found.GetSize(); ++i) ids.push_back(&found[i]);
    ASSERT_EQ(1, m_store->Request(ids.data(), static_cast<int>(ids.size())));
    ASSERT_TRUE(vitest::WaitFor([&] { return Logged("getBarinfo").size() == 1; }));
    const std::string keys = bartest::Python(
        "import json,sys\nfrom urllib.parse import parse_qs\n"
        "q=parse_qs(json.loads(sys.stdin.read())['query'])\nprint(q['block_ids'][0])",
        Logged("getBarinfo")[0]);
    std::string expected;
    for (int i = 149; i >= 50; --i) expected += (expected.empty() ? "" : ",") + StoreKey(found[i]);
    EXPECT_EQ(expected, keys);
}

TEST_F(BarStoreTest, LoadingThreadsBesideRepliesAndGuideAnswers) {
    WriteFileBytes(m_dir / "BarReply.bin", MakeReply(TwoBlockReply()));
    WriteFileBytes(m_dir / "IndoorSupport.json", "{\"bid\":\"A\",\"is_support\":\"1\",\"name\":\"G\"}");
    StartService();
    OpenStore();
    std::atomic<bool> stop{false};
    // Requests again whenever the last reply has ended, and reads the blocks.
    std::thread loader([&] {
        CZVDBID a = BlockAt(1000, 1000), b = BlockAt(2000, 1000);
        CZVDBID* ids[] = {&a, &b};
        while (!stop.load()) {
            m_store->Request(ids, 2);
            if (CZVDBBarBlockEntity* block = m_store->Query(&a)) VDelete(block);
            m_store->IsExisted(&b);
            // A pause a pass, so the reply threads get the store's locks on
            // a loaded machine (the locks are not fair).
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Focuses two buildings in turn (each switch asks its guide) and takes the bar.
    std::thread indoor([&] {
        CZVDEIndoorBarDes des[2];
        des[0].m_strBuildingId = CVString("A");
        des[1].m_strBuildingId = CVString("B");
        for (int i = 0; !stop.load(); ++i) {
            m_store->RequestIndoorGuide(&des[i & 1]);
            CZVDBBarBlockArray blocks;
            void* out = &blocks;
            m_store->RequestIndoorBarInfo(nullptr, &out);
            for (int k = 0; k < blocks.GetSize(); ++k) VDelete(blocks[k]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool answered = vitest::WaitFor(
        [&] { return Logged("getBarinfo").size() >= 5 && Logged("qt=indoor_support").size() >= 5; }, 60000);
    stop.store(true);
    loader.join();
    indoor.join();
    EXPECT_TRUE(answered);
}

TEST_F(BarStoreTest, ANewReplyReplacesARecordReadBefore) {
    OpenStore();
    CZVDBID a = BlockAt(1000, 1000);
    for (int priority : {1, 9}) {
        InFlight({a});
        const std::string reply = MakeReply(std::string("{\"version\":\"7\",\"blocks\":[{\"key\":\"") + kKeyA +
                                            "\",\"uids\":[\"u1\"]}],\"pois\":[{\"uid\":\"u1\",\"priority\":" +
                                            std::to_string(priority) + "}]}");
        int error = 0;
        ASSERT_EQ(0, m_store->RstParse(reply.data(), static_cast<int>(reply.size()), error));
        CZVDBBarBlockEntity* block = m_store->Query(&a);
        ASSERT_NE(nullptr, block);
        ASSERT_EQ(1, block->m_arrPois.GetSize());
        EXPECT_EQ(priority, block->m_arrPois[0]->m_nPriority) << "not the cached record of the last reply";
        VDelete(block);
    }
}

TEST_F(BarStoreTest, FailuresOfTheCurrentRequestFreeItsIds) {
    OpenStore();
    struct Case {
        unsigned event;
        bool current;
        bool stillInFlight;
    };
    namespace vm = _tavmo_vi::vi_map;
    const Case cases[] = {{vm::HTTP_EVENT_FAILED, true, false},      {vm::HTTP_EVENT_SEND_ERROR, true, false},
                          {vm::HTTP_EVENT_BAD_REPLY, true, false},   {vm::HTTP_EVENT_FAIL_COUNT, true, false},
                          {vm::HTTP_EVENT_RECV_TIMEOUT, true, false}, {vm::HTTP_EVENT_FAILED, false, true},
                          {vm::HTTP_EVENT_CANCELLED, true, true},    {vm::HTTP_EVENT_CONNECTED, true, true}};
    CZVDBID a = BlockAt(1000, 1000);
    for (const Case& c : cases) {
        CZVDBID* ids[] = {&a};
        const unsigned serial = m_store->MarkInFlight(ids, 1);
        const vm::tag_MessageExtParam ext{0, CZVDEBarDataTMP::kRequestType, c.current ? serial : serial + 7};
        EXPECT_EQ(1, m_store->Update(nullptr, c.event, nullptr, 0, ext));
        EXPECT_EQ(c.stillInFlight, m_store->IsInFlight(&a) != 0) << c.event << " " << c.current;
    }
}
