// The engine's own traffic block format over blocks written by trafficgen.py
// ("block"): packed states added to the arcs' styles, refused blocks that
// leave the entity empty, the refresh record, arc merging, copies and the
// bound check of ParserShapeData.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMPEntity.h"
#include "support/vitest/journal.h"
#include "support/vitest/log_observer.h"
#include "traffic_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;

namespace {

std::string Block(traffictest::TempDir const& dir, std::string const& scene) {
    traffictest::WriteAll(dir.Path() + "block.json", scene);
    return traffictest::TrafficGen(dir.Path(), "block --scene '" + dir.Path() + "block.json'");
}

// n two-point arcs of one group (style 16) that do not continue each other.
std::string Apart(int n) {
    std::string arcs;
    for (int i = 0; i < n; ++i) {
        if (i) arcs += ",";
        arcs += "[[" + std::to_string(100 * i) + ",0],[" + std::to_string(100 * i + 10) + ",50]]";
    }
    return "[{\"style\":16,\"arcs\":[" + arcs + "]}]";
}

std::string Scene(std::string const& fields, std::string const& groups, std::string const& states) {
    return "{" + fields + (fields.empty() ? "" : ",") + "\"bound\":[0,0,1000,1000],\"words\":[7,8,9],\"elements\":[{\"groups\":" +
           groups + ",\"states\":" + states + "}]}";
}

bool Empty(CZVIDDataTMPEntity const& e) {
    return e.m_arrElements.GetSize() == 0 && e.m_nW0 == 0 && e.m_nW6 == 0 && e.m_rcBound == CVRect() &&
           e.m_mapStamps.GetCount() == 0;
}

std::vector<uint32_t> Styles(CZVIDDataTMPEntity const& e) {
    std::vector<uint32_t> out;
    for (int i = 0; i < e.m_arrElements.GetSize(); ++i)
        for (int k = 0; k < e.m_arrElements[i]->m_arrArcs.GetSize(); ++k)
            out.push_back(e.m_arrElements[i]->m_arrArcs[k]->m_nStyle);
    return out;
}

class RefreshLog : public vitest::LogObserver {
public:
    int AddLog(int type, int level, long long, const CVString& action, const _tavmo_vi::CVBundle* b) override {
        if (type == CZVIDDataTMPEntity::kMonitorType && action == CVString("traffic_refresh") && b)
            seen.Add(std::to_string(level) + (b->ContainsKey(CVString("ReadShape")) ? " ReadShape" : "") +
                     (b->ContainsKey(CVString("ReadState")) ? " ReadState" : ""));
        return 1;
    }
    vitest::Journal<std::string> seen;
};

class TrafficBlock : public ::testing::Test {
protected:
    void SetUp() override { m_live = _tavmo_vi::CVMem::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), m_live); }

    // ReadShape then ReadState of the same block; the two answers.
    std::pair<int, int> Read(CZVIDDataTMPEntity& e, std::string const& b) {
        int pos = 0;
        int const shape = e.ReadShape(b.data(), static_cast<int>(b.size()), pos);
        int const state = shape == 0 ? e.ReadState(b.data(), static_cast<int>(b.size()), pos) : -2;
        return {shape, state};
    }

    traffictest::TempDir m_dir;
    long m_live = 0;
};

TEST_F(TrafficBlock, PackedStatesAddToTheArcStylesFromTheHighBitsDown) {
    struct {
        int bits;
        int arcs;
        const char* states;
        std::vector<uint32_t> styles;
    } const cases[] = {
        // Arcs 0-3 from the first byte (bits 7-6 first), arc 4 from bits 7-6 of the second.
        {2, 5, "[1,2,3,0,2]", {17, 18, 19, 16, 18}},
        // High nibble, low nibble, then the high nibble of the second byte.
        {4, 3, "[5,10,3]", {21, 26, 19}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bits);
        std::string const b = Block(m_dir, Scene("\"bits\":" + std::to_string(c.bits), Apart(c.arcs), c.states));
        CZVIDDataTMPEntity e;
        ASSERT_EQ(Read(e, b), std::make_pair(0, 0));
        EXPECT_EQ(Styles(e), c.styles);
        EXPECT_EQ(e.m_nBits, c.bits);
        EXPECT_EQ(e.m_nW0, 7u);
        EXPECT_EQ(e.m_nW6, 8u);
        EXPECT_EQ(e.m_nW10, 9u);
        EXPECT_EQ(e.m_arrElements[0]->m_nArcCount, c.arcs);
    }
}

TEST_F(TrafficBlock, BrokenBlocksAreRefusedAndLeaveTheEntityEmpty) {
    std::string const five = Apart(5);
    // Three groups of 32767, 32767 and 2 (or 3) arcs of one byte each: the
    // counts are checked before any arc is read.
    auto many = [](int last) {
        std::string g = "[";
        for (int n : {32767, 32767, last}) {
            if (g.size() > 1) g += ",";
            g += "{\"style\":1,\"arcs\":[";
            for (int i = 0; i < n; ++i) g += i ? ",[[0,0],[1,1]]" : "[[0,0],[1,1]]";
            g += "]}";
        }
        return g + "]";
    };
    struct {
        const char* name;
        std::string block;
        bool shapeFails;
    } const cases[] = {
        {"layout 1", Block(m_dir, Scene("\"layout\":1", five, "[0,0,0,0,0]")), true},
        {"format 14", Block(m_dir, Scene("\"format\":14", five, "[0,0,0,0,0]")), true},
        {"65,536 arcs", Block(m_dir, Scene("", many(2), "[]")), true},
        {"65,537 arcs", Block(m_dir, Scene("", many(3), "[]")), true},
        {"state section of another element count", Block(m_dir, Scene("\"extra_states\":1", five, "[1,1,1,1,1]")),
         false},
        {"state part one byte short", Block(m_dir, Scene("\"cut_states\":1", five, "[1,1,1,1,1]")), false},
        {"state count unlike the arcs", Block(m_dir, Scene("", five, "[1,1,1,1]")), false},
        {"bits 3", Block(m_dir, Scene("\"bits\":3", five, "[1,1,1,1,1]")), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CZVIDDataTMPEntity e;
        std::pair<int, int> const got = Read(e, c.block);
        if (c.shapeFails) {
            EXPECT_EQ(got.first, -1);
        } else {
            EXPECT_EQ(got, std::make_pair(0, -1));
        }
        EXPECT_TRUE(Empty(e));
    }
    // Every cut of a good block is refused without a read past the cut (ASan).
    std::string const good = Block(m_dir, Scene("", five, "[1,2,3,0,2]"));
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CZVIDDataTMPEntity e;
        std::string const part = good.substr(0, cut);
        std::pair<int, int> const got = Read(e, part);
        EXPECT_EQ(got.first, -1) << cut;
        EXPECT_TRUE(Empty(e)) << cut;
    }
}

TEST_F(TrafficBlock, ARefreshOf0Becomes30WithOneRecordPerRead) {
    RefreshLog log;
    _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(&log);
    std::string const b = Block(m_dir, Scene("\"refresh\":0", Apart(2), "[1,1]"));
    CZVIDDataTMPEntity e;
    EXPECT_EQ(Read(e, b), std::make_pair(0, 0));
    EXPECT_EQ(e.m_nRefresh, 30);
    _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(nullptr);
    EXPECT_EQ(log.seen.Take(), (std::vector<std::string>{"1 ReadShape", "2 ReadState"}));
    CZVIDDataTMPEntity f;
    Read(f, Block(m_dir, Scene("\"refresh\":45", Apart(2), "[1,1]")));
    EXPECT_EQ(f.m_nRefresh, 45);
}

TEST_F(TrafficBlock, ChainedArcsOfOneStyleMergeIntoOne) {
    // The second ends where the first starts, the third starts where the first
    // ends: the chain is second, first, third; the fourth has another style.
    std::string const groups =
        R"([{"style":5,"arcs":[[[10,10],[15,12],[20,20]],[[0,0],[10,10]],[[20,20],[25,20],[28,30],[30,30]]]},
            {"style":6,"arcs":[[[30,30],[40,40]]]}])";
    for (int precision : {0, 1}) {
        SCOPED_TRACE(precision);
        std::string const b = Block(m_dir, Scene("\"precision\":" + std::to_string(precision), groups, "[0,0,0,0]"));
        CZVIDDataTMPEntity e;
        ASSERT_EQ(Read(e, b), std::make_pair(0, 0));
        e.MergerLine();
        CZVIDDataTMPElement const& el = *e.m_arrElements[0];
        ASSERT_EQ(el.m_arrMerged.GetSize(), 1);
        CZVDBGeoBArc const& m = *el.m_arrMerged[0];
        ASSERT_EQ(m.GetCount(), 3 + 2 + 4 - 2);
        EXPECT_EQ(m.m_nStyle, 5u);
        int const xs[] = {0, 10, 15, 20, 25, 28, 30};
        int const ys[] = {0, 10, 12, 20, 20, 30, 30};
        for (int i = 0; i < 7; ++i) {
            if (precision) {
                ASSERT_NE(m.GetDataF(), nullptr);
                EXPECT_FLOAT_EQ(m.GetDataF()[i].x, xs[i] * 0.1f) << i;
                EXPECT_FLOAT_EQ(m.GetDataF()[i].y, ys[i] * 0.1f) << i;
            } else {
                ASSERT_NE(m.GetData(), nullptr);
                EXPECT_EQ(m.GetData()[i].x, xs[i]) << i;
                EXPECT_EQ(m.GetData()[i].y, ys[i]) << i;
            }
        }
        // The other style stays alone in the arc list.
        ASSERT_EQ(el.m_arrArcs.GetSize(), 1);
        EXPECT_EQ(el.m_arrArcs[0]->m_nStyle, 6u);
    }
}

TEST_F(TrafficBlock, CopiesOwnTheirArcsAndStartWithoutStamps) {
    std::string const b =
        Block(m_dir, Scene("\"cities\":[[5,100],[-1,7]],\"refresh\":60", Apart(3), "[1,2,3]"));
    CZVIDDataTMPEntity e;
    ASSERT_EQ(Read(e, b), std::make_pair(0, 0));
    EXPECT_EQ(e.m_mapStamps.GetCount(), 2);
    unsigned long stamp = 0;
    EXPECT_TRUE(e.m_mapStamps.Lookup(0xFFFFFFFFul, stamp));  // city code 0xFFFF: the key of -1
    EXPECT_EQ(stamp, 7u);
    CZVIDDataTMPEntity copy(e);
    EXPECT_EQ(Styles(copy), Styles(e));
    EXPECT_EQ(copy.m_rcBound, e.m_rcBound);
    EXPECT_EQ(copy.m_nW0, 7u);
    EXPECT_EQ(copy.m_nRefresh, 0);
    EXPECT_EQ(copy.m_mapStamps.GetCount(), 0);
    ASSERT_EQ(copy.m_arrElements.GetSize(), 1);
    EXPECT_NE(copy.m_arrElements[0]->m_arrArcs[0], e.m_arrElements[0]->m_arrArcs[0]);
    e.Release();
    EXPECT_EQ(Styles(copy), (std::vector<uint32_t>{17, 18, 19}));
    CZVIDDataTMPEntity assigned;
    assigned = copy;
    EXPECT_EQ(Styles(assigned), Styles(copy));
}

TEST_F(TrafficBlock, AnOlderCityStampExpiresTheData) {
    CZVIDDataTMPEntity newer, older;
    ASSERT_EQ(Read(newer, Block(m_dir, Scene("\"cities\":[[4321,200]]", Apart(1), "[0]"))), std::make_pair(0, 0));
    ASSERT_EQ(Read(older, Block(m_dir, Scene("\"cities\":[[4321,150]]", Apart(1), "[0]"))), std::make_pair(0, 0));
    EXPECT_EQ(older.IsDataExpired(), 1);
    EXPECT_EQ(newer.IsDataExpired(), 0);
}

TEST_F(TrafficBlock, ParserShapeDataChecksTheBound) {
    std::string const b = Block(m_dir, Scene("", Apart(2), "[0,0]"));
    CZVIDDataTMP store;
    CZVDBID id;
    id.m_rcBound = CVRect(0, 1000, 1000, 0);
    CZVIDDataTMPEntity e;
    EXPECT_EQ(store.ParserShapeData(&id, b.data(), static_cast<int>(b.size()), &e), 1);
    EXPECT_EQ(e.m_arrElements.GetSize(), 1);
    id.m_rcBound = CVRect(0, 1000, 999, 0);
    EXPECT_EQ(store.ParserShapeData(&id, b.data(), static_cast<int>(b.size()), &e), 0);
    EXPECT_TRUE(Empty(e));
    EXPECT_EQ(store.ParserShapeData(nullptr, b.data(), static_cast<int>(b.size()), &e), 0);
    EXPECT_EQ(store.ParserShapeData(&id, b.data(), 0, &e), 0);
}

}  // namespace
