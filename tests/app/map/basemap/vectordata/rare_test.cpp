// Thinning for a drawn level: level mask and factor, removal in place,
// exempt types, the level-20 fallback and the copying form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "unit_writer.h"
#include "vi/vos/VMem.h"

namespace vd_rare {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

// A geo object that records the factor of every thinning.
class Recorder : public CZVDBGeoObj {
public:
    Recorder(uint16_t type, uint8_t mask) {
        SetObjType(type);
        m_cViewMask = mask;
    }
    int Rare(int factor, CZVDBBuffer*) override {
        factors.push_back(factor);
        return 1;
    }
    std::vector<int> factors;
};

std::shared_ptr<Recorder> Rec(uint16_t type, uint8_t mask) { return std::make_shared<Recorder>(type, mask); }

void SetLevels(CZVDBEntiy& e, int first, int data, int req, int scene = 0) {
    e.GetID().m_cGroupFirstLevel = static_cast<int8_t>(first);
    e.GetID().m_cDataLevel = static_cast<int8_t>(data);
    e.GetID().m_cReqLevel = static_cast<int8_t>(req);
    e.GetID().m_nSceneType = static_cast<uint32_t>(scene);
}

// An entity with one layer of one set holding objs.
CZVDBGeoObjSet* OneSet(CZVDBEntiy& e, int layerType, int setType, const std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
    CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
    layer->m_nType = layerType;
    CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
    set->Init(static_cast<EZVDBGeoObjType>(setType));
    for (const auto& o : objs) set->Add(o);
    layer->Add(set);
    e.Add(layer);
    return set;
}

TEST(Rare, MaskAndFactor) {
    struct Case {
        int first, data, req;
        unsigned mask;
        int factor;
    };
    const Case cases[] = {{16, 18, 16, 0x80, 4}, {16, 18, 17, 0x40, 2}, {16, 18, 18, 0x20, 1},
                          {16, 18, 19, 0x10, 0}, {16, 18, 23, 0x01, 0}, {16, 16, 24, 0x00, 0},
                          {16, 18, 15, 0x00, 8}, {14, 14, 22, 0x00, 0}, {10, 30, 0, 0x00, 1 << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.data << "/" << c.req);
        EXPECT_EQ(CZVDBEntiy::RareMask(c.req, c.first), c.mask);
        EXPECT_EQ(CZVDBEntiy::RareFactor(c.req, c.data), c.factor);
    }
}

TEST(Rare, InPlaceRemovesThinsAndSparesExemptTypes) {
    struct Case {
        int req;
        bool keptLow, keptHigh;  // the 0x7F and the 0xC0 object
        std::vector<int> factors;  // thinning of each kept one
    };
    // F 16, D 18: L 16 gives M 0x80, T 4; L 17 0x40, 2; L 18 0x20, 1; L 19 0x10, 0.
    const Case cases[] = {{16, false, true, {4}}, {17, true, true, {2}}, {18, true, false, {}}, {19, true, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.req);
        CZVDBEntiy e;
        SetLevels(e, 16, 18, c.req);
        auto low = Rec(17, 0x7F), high = Rec(17, 0xC0);
        std::vector<std::shared_ptr<CZVDBGeoObj>> objs = {low, high};
        std::vector<std::shared_ptr<Recorder>> exempt;
        for (uint16_t t : {4, 7, 9, 15, 20, 31}) {
            exempt.push_back(Rec(t, 0));
            objs.push_back(exempt.back());
        }
        CZVDBGeoObjSet* set = OneSet(e, 17, 17, objs);
        CZVDBBuffer buffer;
        ASSERT_EQ(e.Rare(&buffer), 1);
        auto& out = set->GetData();
        ASSERT_EQ(out.size(), objs.size());  // removed entries stay, empty
        EXPECT_EQ(bool(out[0]), c.keptLow);
        EXPECT_EQ(bool(out[1]), c.keptHigh);
        if (c.keptLow) {
            EXPECT_EQ(low->factors, c.factors);
        }
        if (c.keptHigh) {
            EXPECT_EQ(high->factors, c.factors);
        }
        for (size_t i = 0; i < exempt.size(); ++i) {
            EXPECT_EQ(out[i + 2], exempt[i]);
            EXPECT_TRUE(exempt[i]->factors.empty());
        }
        EXPECT_GT(e.GetMemSize(), 4u);  // sizes skip the empty entries
        EXPECT_EQ(e.Rare(nullptr), 0);
    }
}

TEST(Rare, LevelTwentyFallback) {
    struct Case {
        int first, req;
        uint8_t keptMask;  // an object with this bit stays
    };
    // F 16, L 24: M 0 at first, then 0x10 (level 19); F 14, L 22: 0x04.
    const Case cases[] = {{16, 24, 0x10}, {14, 22, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.req);
        CZVDBEntiy e;
        SetLevels(e, c.first, c.first, c.req);
        CZVDBGeoObjSet* set = OneSet(e, 17, 17, {Rec(17, c.keptMask), Rec(17, uint8_t(~c.keptMask))});
        CZVDBBuffer buffer;
        e.Rare(&buffer);
        EXPECT_TRUE(set->GetData()[0]);
        EXPECT_FALSE(set->GetData()[1]);
    }
    // F 10, L 20: the replacement mask is 0; every non-exempt object goes.
    CZVDBEntiy e;
    SetLevels(e, 10, 10, 20);
    CZVDBGeoObjSet* set = OneSet(e, 17, 17, {Rec(17, 0xFF), Rec(4, 0), Rec(17, 0x01)});
    CZVDBBuffer buffer;
    e.Rare(&buffer);
    EXPECT_FALSE(set->GetData()[0]);
    EXPECT_TRUE(set->GetData()[1]);
    EXPECT_FALSE(set->GetData()[2]);

    // A level-20 request whose own bit some object carries keeps its mask.
    CZVDBEntiy f;
    SetLevels(f, 16, 16, 20);  // M = bit 3
    CZVDBGeoObjSet* fs = OneSet(f, 17, 17, {Rec(17, 0x08), Rec(17, 0x10)});
    f.Rare(&buffer);
    EXPECT_TRUE(fs->GetData()[0]);
    EXPECT_FALSE(fs->GetData()[1]);
}

TEST(Rare, SceneOverridesDecide) {
    CZVDBEntiy e;
    SetLevels(e, 16, 16, 16, 2);
    auto o = Rec(17, 0x00);
    CZVDBSceneMsgArray scenes;
    pb_vevedu_vectordata_SceneMessage m{};
    m.scene_type = 2;
    m.view_mask = 0x80;
    scenes.Add(m);
    o->SetSceneAttr(&scenes);
    CZVDBGeoObjSet* set = OneSet(e, 17, 17, {o, Rec(17, 0x80)});
    CZVDBBuffer buffer;
    e.Rare(&buffer);
    EXPECT_TRUE(set->GetData()[0]);
    EXPECT_TRUE(set->GetData()[1]);
}

// Single-texture lines (thinnable, with a factory class) read from a unit.
std::vector<std::shared_ptr<CZVDBGeoObj>> TextureLines(CZVMDPBContex& ctx, std::string& unit) {
    tw::Pb line;
    line.U(1, 0xC0).Packed(2, {0, 0, 20, 2, 20, 1, 20, 3, 20, 0, 20, 2});
    unit = tw::Unit({tw::Layer(19, {tw::Set(1, {tw::Pb().Msg(12, line)})})});
    EXPECT_EQ(ctx.ParseBlockUnit(unit.data(), static_cast<int>(unit.size())), 1);
    std::vector<std::shared_ptr<CZVDBGeoObj>> out;
    for (int i = 0; i < 2; ++i) {
        auto o = CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_SINGLE_TEXTURE);
        EXPECT_EQ(o->Read(ctx), 1);
        out.push_back(o);
    }
    return out;
}

TEST(Rare, CopyingFormSelectsReversesSharesAndCopies) {
    CZVDBEntiy e;
    e.m_bNoData = 1;
    SetLevels(e, 16, 18, 16);
    auto road = Rec(4, 0);
    OneSet(e, 4, 4, {road});
    OneSet(e, 7, 7, {Rec(7, 0)});
    CZVMDPBContex ctx;
    std::string unit;
    auto lines = TextureLines(ctx, unit);
    CZVDBGeoObjSet* twelve = OneSet(e, 12, 19, {lines[0], Rec(17, 0x01), lines[1]});
    const unsigned before = static_cast<CZVDBGeoBArc*>(lines[0].get())->GetCount();
    CZVDBBuffer buffer;

    CZVDBEntiy* roads = nullptr;
    ASSERT_EQ(e.Rare(ZVDB_GROUP_ROADS, &buffer, roads), 1);
    ASSERT_TRUE(roads);
    ASSERT_EQ(roads->GetSize(), 3);
    EXPECT_EQ(roads->GetData()[0]->m_nType, 9);
    EXPECT_EQ(roads->GetData()[0]->GetSize(), 0);
    EXPECT_EQ(roads->GetData()[1]->m_nType, 12);
    EXPECT_EQ(roads->GetData()[2]->m_nType, 4);
    EXPECT_EQ(roads->m_bNoData, 1);
    EXPECT_EQ(roads->GetID().m_cReqLevel, CZVDBID().m_cReqLevel);
    // The exempt road is shared; the lines are thinned copies; the hidden one is out.
    EXPECT_EQ(roads->GetData()[2]->GetData()[0]->GetData()[0], road);
    auto& copied = roads->GetData()[1]->GetData()[0]->GetData();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(copied[0], lines[0]);
    EXPECT_LE(static_cast<CZVDBGeoBArc*>(copied[0].get())->GetCount(), before);
    EXPECT_EQ(static_cast<CZVDBGeoBArc*>(lines[0].get())->GetCount(), before);  // source untouched
    EXPECT_EQ(twelve->GetData().size(), 3u);
    VDelete(roads);

    // At the data level nothing is copied: kept objects are shared.
    SetLevels(e, 16, 16, 16);
    CZVDBEntiy* backs = nullptr;
    ASSERT_EQ(e.Rare(ZVDB_GROUP_BACKS, &buffer, backs), 1);
    ASSERT_EQ(backs->GetSize(), 3);
    EXPECT_EQ(backs->GetData()[0]->m_nType, 12);
    EXPECT_EQ(backs->GetData()[2]->m_nType, 4);
    EXPECT_EQ(backs->GetData()[0]->GetData()[0]->GetData()[0], lines[0]);
    VDelete(backs);

    CZVDBEntiy* none = nullptr;
    EXPECT_EQ(e.Rare(static_cast<EZVDBLayerGroupType>(1004), &buffer, none), 0);
    EXPECT_EQ(e.Rare(ZVDB_GROUP_ROADS, nullptr, none), 0);
    ASSERT_EQ(e.Rare(ZVDB_GROUP_LABELS, &buffer, none), 1);
    EXPECT_EQ(none->GetSize(), 0);
    VDelete(none);
}

TEST(Rare, CopyingFormFailsWhole) {
    // An object to thin whose copy cannot be made fails the operation.
    CZVDBEntiy e;
    SetLevels(e, 16, 18, 16);
    OneSet(e, 4, 4, {Rec(4, 0)});
    OneSet(e, 12, 17, {Rec(17, 0x80)});
    CZVDBBuffer buffer;
    CZVDBEntiy* out = nullptr;
    const long live = CVMem::LiveBlocks();
    EXPECT_EQ(e.Rare(ZVDB_GROUP_ROADS, &buffer, out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), live);

    // Failed allocations at every depth: 0 and nothing left behind.
    CZVDBEntiy g;
    SetLevels(g, 16, 16, 16);
    OneSet(g, 4, 4, {Rec(4, 0)});
    OneSet(g, 12, 12, {Rec(12, 0x80)});
    const long liveG = CVMem::LiveBlocks();
    for (long fail = 1; fail <= 6; ++fail) {
        CVMem::SetFailAfter(fail);
        CZVDBEntiy* r = nullptr;
        const int ok = g.Rare(ZVDB_GROUP_ROADS, &buffer, r);
        CVMem::SetFailAfter(0);
        if (ok) {
            EXPECT_EQ(r->GetSize(), 3);
            VDelete(r);
        } else {
            EXPECT_EQ(r, nullptr);
        }
        EXPECT_EQ(CVMem::LiveBlocks(), liveG) << fail;
    }
}

}  // namespace

}  // namespace vd_rare
