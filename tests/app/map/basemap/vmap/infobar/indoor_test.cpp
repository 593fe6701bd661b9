// The indoor bar: the focused building's guide request (once, its id
// encoded), the guide answer, and the bar the store builds (floor entries,
// guide entry, JSON extra) as protoc and python read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"
#include "bar_support.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_framework;

namespace {

class IndoorBarTest : public bartest::BarStoreSuite {
protected:
    void SetUp() override {
        bartest::BarStoreSuite::SetUp();
        m_des.m_strBuildingId = CVString("b 1&x");
        m_des.m_strFloor = CVString("F1");
        for (const char* f : {"B1", "F1", "F2"}) {
            CVString name(f);
            m_des.m_arrFloorNames.Add(name);
        }
        CZVDBIndoorBound outline;
        for (float v : {0.f, 100.f}) {
            _VPointF2 p{v, v};
            outline.m_arrPoints.Add(p);
        }
        m_des.m_arrOutlines.Add(outline);
        m_des.m_strBuildingName = CVCMMap::Utf8ToUnicode("Mall \"One\" \xc3\xa9");
    }
    // The indoor bar of 1305 (one block, one record), as bytes.
    std::string IndoorBar(const CZVDBBarPoiInfo** record = nullptr) {
        CZVDBBarBlockArray blocks;
        void* out = &blocks;
        EXPECT_EQ(0, m_store->RequestIndoorBarInfo(nullptr, &out));
        EXPECT_EQ(1, blocks.GetSize());
        if (blocks.GetSize() != 1) return "";
        std::string bytes;
        if (blocks[0]->m_arrPois.GetSize() == 1) {
            const CZVDBBarPoiInfo* poi = blocks[0]->m_arrPois[0];
            bytes.assign(reinterpret_cast<const char*>(poi->m_pBarInfo), poi->m_nBarInfoSize);
            if (record) *record = poi;
            EXPECT_EQ(18, poi->m_nMinLevel);
            EXPECT_EQ(23, poi->m_nMaxLevel);
            EXPECT_EQ(100000, poi->m_nPriority);
            EXPECT_EQ(1, poi->m_arrSurfaces.GetSize());
        }
        EXPECT_TRUE(blocks[0]->m_id.m_rcBound.IsRectNull());
        for (int i = 0; i < blocks.GetSize(); ++i) VDelete(blocks[i]);
        return bytes;
    }
    std::string DecodeRaw(const std::string& bytes) {
        ::TempDir dir;
        WriteFileBytes(dir / "bar", bytes);
        return vitest::CommandOutput("protoc --decode_raw < " + bartest::Quote(dir / "bar"));
    }
    // The extra JSON's members as python reads them.
    std::string Extra(const std::string& bytes) {
        ::TempDir dir;
        WriteFileBytes(dir / "bar", bytes);
        const std::string proto = bartest::Source() + "/src/app/map/protocol/proto";
        const std::string text = vitest::CommandOutput("protoc --decode=PoiBarinfo -I " + bartest::Quote(proto) +
                                                       " bar.proto < " + bartest::Quote(dir / "bar"));
        return bartest::Python(
            "import sys, json, codecs\n"
            "for l in sys.stdin:\n"
            "    l = l.strip()\n"
            "    if l.startswith('extra: '):\n"
            "        d = json.loads(codecs.escape_decode(l[8:-1])[0].decode('utf-8'))\n"
            "        print(list(d.keys()), d['name'], d['indoor_search'], d['buildingId'], d['tag'])\n",
            text);
    }
    CZVDEIndoorBarDes m_des;
};

}  // namespace

TEST_F(IndoorBarTest, GuideAskedOnceThenBarWithFloorsAndGuide) {
    WriteFileBytes(m_dir / "IndoorSupport.json",
                   "{\"bid\":\"b 1&x\",\"is_support\":\"1\",\"icon_url\":\"http://icons/g.png\",\"name\":\"Guide\","
                   "\"action_type\":\"web\",\"action\":\"http://guide/x\",\"mpoi_type\":\"mall\",\"type\":\"shop\"}");
    StartService();
    OpenStore();
    // No building yet: 1305 appends nothing.
    CZVDBBarBlockArray none;
    void* out = &none;
    m_store->RequestIndoorBarInfo(nullptr, &out);
    EXPECT_EQ(0, none.GetSize());

    ASSERT_EQ(1, m_store->RequestIndoorGuide(&m_des));
    ASSERT_EQ(1, m_store->RequestIndoorGuide(&m_des));
    int posts = 0;
    ASSERT_TRUE(vitest::WaitFor([&] { return (posts += m_bus->BarCount()) > 0; }));
    EXPECT_EQ(1, posts);
    const std::vector<std::string> asked = Logged("qt=indoor_support");
    ASSERT_EQ(1u, asked.size());
    EXPECT_NE(std::string::npos, asked[0].find("bid=b%201%26x")) << asked[0];
    EXPECT_EQ(1, m_store->RequestIndoorGuide(&m_des));
    EXPECT_EQ(1u, Logged("qt=indoor_support").size());

    const CZVDBBarPoiInfo* record = nullptr;
    const std::string bar = IndoorBar(&record);
    ASSERT_FALSE(bar.empty());
    const std::string raw = DecodeRaw(bar);
    const size_t f2 = raw.find("4: \"F2\""), f1 = raw.find("4: \"F1\""), b1 = raw.find("4: \"B1\"");
    ASSERT_TRUE(f2 != std::string::npos && f1 != std::string::npos && b1 != std::string::npos) << raw;
    EXPECT_TRUE(f2 < f1 && f1 < b1) << raw;
    const size_t selected = raw.find("7: 1");
    EXPECT_TRUE(selected > f1 && selected < b1) << raw;
    EXPECT_EQ(raw.rfind("7: 1"), selected) << raw;
    EXPECT_NE(std::string::npos, raw.find("engine://indoor/switchfloor?floor=F1&bid=b%201%26x")) << raw;
    // One guide entry (field 2) with the service's texts.
    EXPECT_NE(std::string::npos, raw.find("2 {"));
    EXPECT_EQ(raw.find("2 {"), raw.rfind("2 {"));
    EXPECT_NE(std::string::npos, raw.find("http://icons/g.png"));
    EXPECT_NE(std::string::npos, raw.find("4: \"indoor\""));
    EXPECT_EQ("['tag', 'buildingId', 'indoor_search', 'name', 'type'] Mall \"One\" \xc3\xa9 1 b 1&x mall",
              Extra(bar));

    // An answer for another building changes nothing; the pooled bar stays.
    const std::string other = "{\"bid\":\"other\",\"is_support\":\"0\",\"type\":\"x\"}";
    EXPECT_EQ(0, m_store->RstIndoorGuideParse(other.data(), static_cast<int>(other.size())));
    EXPECT_EQ(0, m_bus->BarCount());
    const CZVDBBarPoiInfo* again = nullptr;
    EXPECT_EQ(bar, IndoorBar(&again));
    EXPECT_EQ(record, again);
}

TEST_F(IndoorBarTest, FailedGuideBuildsBarWithoutGuide) {
    OpenStore();  // no service: the guide URL cannot be built
    ASSERT_EQ(1, m_store->RequestIndoorGuide(&m_des));
    const std::string bar = IndoorBar();
    const std::string raw = DecodeRaw(bar);
    EXPECT_EQ(std::string::npos, raw.find("2 {")) << raw;
    EXPECT_NE(std::string::npos, Extra(bar).find(" 0 b 1&x"));
    // A null description forgets the building.
    EXPECT_EQ(0, m_store->RequestIndoorGuide(nullptr));
    CZVDBBarBlockArray none;
    void* out = &none;
    m_store->RequestIndoorBarInfo(nullptr, &out);
    EXPECT_EQ(0, none.GetSize());
}

TEST_F(IndoorBarTest, PoolKeepsThirtyNewestAndReplacesByUid) {
    OpenStore();
    std::vector<CZVDBBarPoiInfo*> made;
    for (int i = 0; i < 31; ++i) {
        auto* poi = VNEW(CZVDBBarPoiInfo);
        poi->m_strUid.Format("b%d", i);
        poi->AddRef();
        made.push_back(poi);
        m_store->AddBarInfoToPool(poi);
    }
    EXPECT_EQ(30, m_store->PoolSize());
    EXPECT_EQ(1, made[0]->RefCount()) << "the oldest was released";
    EXPECT_EQ(nullptr, m_store->GetBarInfoFromPool(CVString("b0")));
    auto* twin = VNEW(CZVDBBarPoiInfo);
    twin->m_strUid = CVString("b5");
    m_store->AddBarInfoToPool(twin);
    EXPECT_EQ(1, made[5]->RefCount());
    CZVDBBarPoiInfo* got = m_store->GetBarInfoFromPool(CVString("b5"));
    EXPECT_EQ(twin, got);
    got->Release();
    m_store->ClearPool();
    for (CZVDBBarPoiInfo* p : made) {
        EXPECT_EQ(1, p->RefCount());
        p->Release();
    }
}
