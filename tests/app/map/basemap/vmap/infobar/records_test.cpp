// Info-bar records: shared POI records between blocks, the POI cache's
// recency order, and records read from encoded messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"
#include "bar_support.h"

using namespace _tavmo_framework;

namespace {

CZVDBBarPoiInfo* NewRecord(const char* uid) {
    auto* poi = VNEW(CZVDBBarPoiInfo);
    poi->m_strUid = CVString(uid);
    return poi;
}

// The encoded Bar_Poiinfo of a protobuf text.
std::string PoiBytes(const std::string& text) {
    ::TempDir dir;
    WriteFileBytes(dir / "in", text);
    const std::string proto = bartest::Source() + "/src/app/map/protocol/proto";
    return vitest::CommandOutput("protoc --encode=Bar.Poiinfo -I " + bartest::Quote(proto) + " bar.proto < " +
                                 bartest::Quote(dir / "in"));
}

}  // namespace

TEST(BarRecords, BlocksShareRecordsAndReleaseTheirOwn) {
    const long live = CVMem::LiveBlocks();
    {
        CZVDBBarPoiInfo* poi = NewRecord("u");
        CZVDBBarBlockEntity a;
        a.AddPoiInfo(poi);
        a.AddPoiInfo(nullptr);
        EXPECT_EQ(1, poi->RefCount());
        CZVDBBarBlockEntity b(a);
        EXPECT_EQ(2, poi->RefCount());
        b.Clear();
        EXPECT_EQ(1, poi->RefCount());
        b = a;
        CZVDBBarBlockEntity& same = b;
        b = same;
        EXPECT_EQ(2, poi->RefCount());
    }
    EXPECT_EQ(live, CVMem::LiveBlocks()) << "the last holder destroyed the record";
}

TEST(BarRecords, PoiCacheKeepsFiveMostRecent) {
    CZVDEBarPoiCache cache;
    std::vector<CZVDBBarPoiInfo*> made;
    for (const char* uid : {"a", "b", "c", "d", "e"}) {
        made.push_back(NewRecord(uid)->AddRef());
        cache.Put(CVString(uid), made.back());
    }
    EXPECT_EQ(made[0], cache.Get(CVString("a")));  // now the newest
    made.push_back(NewRecord("f")->AddRef());
    cache.Put(CVString("f"), made.back());
    EXPECT_EQ(5, cache.Size());
    EXPECT_EQ(nullptr, cache.Get(CVString("b")));
    EXPECT_EQ(1, made[1]->RefCount());
    EXPECT_EQ(2, made[0]->RefCount());
    cache.Clear();
    for (CZVDBBarPoiInfo* p : made) p->Release();
}

TEST(BarRecords, ReadFillsOrRefuses) {
    struct Case {
        const char* text;
        int ok;
        int priority, maxLevel, minLevel, focus, surfaces, barBytes;
        const char* search;
    };
    const Case cases[] = {
        {"uid: \"u\"", 1, 0, 0, 0, 0, 0, 0, ""},
        {"uid: \"u\" value3: 4 value4: 19 value5: 16 value8: 3 text7: \"s\" data: \"xyz\" "
         "surface { point { x: 1 y: 2 } } surface { point { x: 3 y: 4 } point { x: 5 y: 6 } }",
         1, 4, 19, 16, 3, 2, 3, "s"},
        {"value3: 4", 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = PoiBytes(c.text);
        CZVDBBarPoiInfo* poi = NewRecord("");
        poi->AddRef();
        ASSERT_EQ(c.ok, poi->Read(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()))) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.priority, poi->m_nPriority);
            EXPECT_EQ(c.maxLevel, poi->m_nMaxLevel);
            EXPECT_EQ(c.minLevel, poi->m_nMinLevel);
            EXPECT_EQ(c.focus, poi->m_nFocusFlag);
            EXPECT_EQ(c.surfaces, poi->m_arrSurfaces.GetSize());
            EXPECT_EQ(c.barBytes, poi->m_nBarInfoSize);
            EXPECT_EQ(c.barBytes == 0, poi->m_pBarInfo == nullptr);
            EXPECT_EQ(c.search, vitest::Narrow(poi->m_strSearchBound));
        }
        poi->Release();
    }
    CZVDBBarPoiInfo probe;
    EXPECT_EQ(0, probe.Read(nullptr, 0));
}
