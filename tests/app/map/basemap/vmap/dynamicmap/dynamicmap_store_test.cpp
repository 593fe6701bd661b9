#include <algorithm>

#include "dynamicmap_world.h"

using namespace dmap_world;

namespace {

class DMapStore : public DMapTest {
protected:
    void AddBlock(const char* name, std::initializer_list<sDMapPoiMarkData*> marks) {
        CDMapMarkArray* arr = VNEW(CDMapMarkArray);
        for (sDMapPoiMarkData* m : marks) arr->Add(m);
        store->SetBlockMarks(CVString(name), arr);
    }
    std::vector<std::string> UserUids() {
        std::vector<std::string> v;
        for (int i = 0; i < store->m_arrUser.GetSize(); ++i) v.push_back(Utf8(store->m_arrUser[i]->m_strUid));
        return v;
    }
    static std::vector<std::string> Uids(const std::vector<sDMapPoiMarkData*>& marks) {
        std::vector<std::string> v;
        for (const sDMapPoiMarkData* m : marks) v.push_back(Utf8(m->m_strUid));
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(DMapStore, EmptyKeyGivesNamedDefaultAndStyledUserMarks) {
    AddBlock("b1", {Mark(3, "a1"), Mark(4, "a2")});
    AddBlock("b2", {Mark(0, "b1")});
    store->m_arrDefault.Add(Mark(2, "d1"));
    for (int type : {9, 24, 25, 28}) {
        std::string uid = "u" + std::to_string(type);
        store->m_arrUser.Add(Mark(type, uid.c_str()));
    }
    sDMapRankStyle style;
    style.m_nStyleId = 5;
    CDynamicDataManager::SetRankStyle(2, style);
    // 24 has no rank style (key 4) and is left out; 25 takes the built-in style.
    EXPECT_EQ(Uids(All()), (std::vector<std::string>{"a1", "a2", "b1", "d1", "u25", "u28", "u9"}));
    const sDMapPoiMarkData* m25 = store->m_arrUser[2];
    EXPECT_EQ(m25->m_nStyleId, 71386);
    EXPECT_EQ(m25->m_nRank, 210000);
    EXPECT_EQ(m25->m_nTagStyleId, 60492);
    EXPECT_EQ(m25->m_byFromLevel, 3);
    EXPECT_EQ(m25->m_byToLevel, 23);
    EXPECT_EQ(store->m_arrUser[0]->m_nStyleId, 5);
}

TEST_F(DMapStore, KeyOfOneMarkGivesItsWholeBlockAndOnlyTypes0And5Elsewhere) {
    AddBlock("b1", {Mark(0, "x0"), Mark(3, "x3"), Mark(5, "x5")});
    AddBlock("b2", {Mark(3, "k"), Mark(4, "y4")});
    EXPECT_EQ(Uids(All("k")), (std::vector<std::string>{"k", "x0", "x5", "y4"}));
    EXPECT_EQ(Uids(All("b1")), (std::vector<std::string>{"x0", "x3", "x5"}));
}

TEST_F(DMapStore, RemovalKindsRemoveExactlyTheirTypes) {
    struct Case {
        int kind;
        std::vector<std::string> left;
        int result;
    };
    const std::vector<std::string> all = {"9", "10", "11", "12", "24", "25", "26", "28"};
    const Case cases[] = {
        {2, {"11", "12", "24", "25", "26", "28"}, 1}, {3, {"9", "10", "24", "25", "26", "28"}, 1},
        {4, {"24", "25", "26", "28"}, 1},             {7, {"9", "10", "11", "12", "25", "26", "28"}, 1},
        {8, {"9", "10", "11", "12", "24", "26", "28"}, 1}, {9, {"9", "10", "11", "12", "24", "25", "28"}, 1},
        {5, all, 1}, {6, all, 1}, {0, all, 0}, {-1, all, 0}, {10, all, 0}, {1, all, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        store->Release();
        for (const std::string& t : all) store->m_arrUser.Add(Mark(std::stoi(t), t.c_str()));
        store->m_arrDefault.Add(Mark(0, "d"));
        store->AddCollectMark(Mark(13, "c"));
        EXPECT_EQ(store->RemoveData(c.kind, CVString()), c.result);
        EXPECT_EQ(UserUids(), c.left);
        EXPECT_EQ(store->m_arrDefault.GetSize(), c.kind == 5 ? 0 : 1);
        EXPECT_EQ(store->m_arrCollect.GetSize(), c.kind == 6 ? 0 : 1);
        store->RemoveData(6, CVString());
    }
}

TEST_F(DMapStore, RemovalByKeyTakesTheBlockItsGeometryAndTheFirstDefaultMark) {
    AddBlock("b1", {Mark(0, "m")});
    CDMapGeoLayerArray* layers = VNEW(CDMapGeoLayerArray);
    layers->Add(VNEW(CZVDBGeoLayer));
    store->SetBlockGeoLayers(CVString("b1"), layers);
    store->m_arrDefault.Add(Mark(0, "dup", "first"));
    store->m_arrDefault.Add(Mark(0, "dup", "second"));
    EXPECT_EQ(store->RemoveData(1, CVString("b1")), 1);
    EXPECT_EQ(store->m_mapMarks.GetCount(), 0);
    EXPECT_EQ(store->m_mapGeoLayers.GetCount(), 0);
    EXPECT_EQ(store->RemoveData(1, CVString("dup")), 1);
    ASSERT_EQ(store->m_arrDefault.GetSize(), 1);
    EXPECT_EQ(Utf8(store->m_arrDefault[0]->m_strName), "second");
    EXPECT_EQ(store->RemoveData(1, CVString("none")), 0);
}

TEST_F(DMapStore, CollectHandOverWithAndWithoutRankStyles) {
    store->AddCollectMark(Mark(13, "c"));
    sDMapCollectData* cluster = NewCluster();
    cluster->m_pMark = Mark(13, "rep");
    cluster->m_arrMarks.Add(Mark(13, "member"));
    CDMapMarkArray marks;
    CDMapClusterArray clusters;
    marks.Add(store->m_arrCollect[0]);
    clusters.Add(cluster);
    store->SetCollectData(marks, clusters, 0);
    CDMapMarkArray outMarks;
    CDMapClusterArray outClusters;
    int changed = -1;
    store->GetCollectData(outMarks, outClusters, changed);
    EXPECT_EQ(outMarks.GetSize(), 0);  // no rank style 1
    ASSERT_EQ(outClusters.GetSize(), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(cluster->m_pMark->m_nType, 27);
    EXPECT_EQ(cluster->m_pMark->m_nStyleId, 71441);
    sDMapRankStyle style;
    style.m_nRank = 9;
    CDynamicDataManager::SetRankStyle(1, style);
    outClusters.RemoveAll();
    store->GetCollectData(outMarks, outClusters, changed);
    ASSERT_EQ(outMarks.GetSize(), 1);
    EXPECT_EQ(outMarks[0]->m_nRank, 9);
}

}  // namespace
