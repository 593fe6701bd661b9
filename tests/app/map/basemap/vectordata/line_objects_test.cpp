// Line-shaped geo objects read from a tilegen unit (road gradients, bridge
// piers, route animations, isolation lines) and from the traffic fixture
// (traffic status); 3D arcs and street vectors as model classes; copies
// and pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"

namespace vd_lineobjects {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

struct Pt {
    float x, y, z;
};

void ExpectPoints(const std::vector<Pt>& got, const std::vector<Pt>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].z, want[i].z) << what << " point " << i;
    }
}

std::vector<Pt> PointsOf(const _VPointF3* p, unsigned n) {
    std::vector<Pt> out;
    for (unsigned i = 0; p && i < n; ++i) out.push_back({p[i].x, p[i].y, p[i].z});
    return out;
}

std::vector<Pt> PointsOf(const std::vector<_VPointF3>& v) { return PointsOf(v.data(), unsigned(v.size())); }

// Layers of the line-object unit, in scene order.
enum Layer : unsigned { kGradients = 0, kPiers = 1, kAnimations = 2, kIsolation = 3 };

class LineObjects : public ::testing::Test {
protected:
    void SetUp() override {
        m_live = CVMem::LiveBlocks();
        m_bytes = LoadUnit("line_objects.bin");
        Manifest manifest("line_objects");
        const cJSON* b = Manifest::Get(manifest.Root(), "bound");
        ASSERT_EQ(cJSON_GetArraySize(b), 4);
        m_ctx.SetBound(CVRect(cJSON_GetArrayItem(b, 0)->valueint, cJSON_GetArrayItem(b, 1)->valueint,
                              cJSON_GetArrayItem(b, 2)->valueint, cJSON_GetArrayItem(b, 3)->valueint));
        ASSERT_EQ(m_ctx.ParseBlockUnit(m_bytes.data(), static_cast<int>(m_bytes.size())), 1);
    }
    void TearDown() override {
        m_ctx.Release();
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }

    CZVMDPBContex& At(Layer layer, unsigned obj) {
        m_ctx.SetLayer(layer);
        m_ctx.SetObjSet(0);
        m_ctx.SetObj(obj);
        return m_ctx;
    }

    long m_live = 0;
    std::string m_bytes;
    CZVMDPBContex m_ctx;
};

TEST_F(LineObjects, RoadGradientOutlinesHeightsAndFailures) {
    struct Case {
        const char* name;
        unsigned obj;
        int result;
        std::vector<Pt> want;
        int pointHeights;
    } cases[] = {
        {"open outline closes", 0, 1, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}, 0},
        {"closed outline stays", 1, 1, {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, 0},
        {"three axis values", 2, 0, {}, 0},
        {"one gradient value", 3, 0, {}, 0},
        {"five heights on three points", 4, 1, {{0, 0, 1}, {10, 0, 2}, {10, 10, -0.01f}, {0, 0, 1}}, 1},
        {"three heights", 5, 1, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}, 0},
        {"one height for all", 6, 1, {{0, 0, 1.5f}, {10, 0, 1.5f}, {10, 10, 1.5f}, {0, 0, 1.5f}}, 0},
    };
    for (const Case& c : cases) {
        CZVDBGeoRoadGradient g;
        EXPECT_EQ(g.Read(At(kGradients, c.obj)), c.result) << c.name;
        ExpectPoints(PointsOf(g.GetDataF(), g.GetCount()), c.want, c.name);
        EXPECT_EQ(g.GetLengthF(), 12u * c.want.size()) << c.name;
        EXPECT_EQ(g.m_bPointHeights, c.pointHeights) << c.name;
    }

    CZVDBGeoRoadGradient g;
    EXPECT_EQ(g.GetObjType(), 20);
    ASSERT_EQ(g.Read(At(kGradients, 0)), 1);
    EXPECT_EQ(g.m_cViewMask, 448 & 0xFF);
    EXPECT_FLOAT_EQ(g.m_fAxisX0, 0.01f);
    EXPECT_FLOAT_EQ(g.m_fAxisY0, 0.02f);
    EXPECT_FLOAT_EQ(g.m_fAxisX1, 0.03f);
    EXPECT_FLOAT_EQ(g.m_fAxisY1, -0.04f);
    EXPECT_EQ(g.m_nGradientValue0, 5u);
    EXPECT_EQ(g.m_nGradientValue1, 6u);
    EXPECT_EQ(g.GetMemSize(), g.CZVDBGeoObj::GetMemSize() + (sizeof(g) - sizeof(CZVDBGeoObj)) + 48);
    EXPECT_EQ(g.Rare(16, nullptr), 0);

    CZVDBGeoRoadGradient copy(g);
    EXPECT_NE(copy.GetDataF(), g.GetDataF());
    EXPECT_EQ(copy.m_cViewMask, g.m_cViewMask);
    g.Release();
    EXPECT_EQ(g.GetDataF(), nullptr);
    ExpectPoints(PointsOf(copy.GetDataF(), copy.GetCount()), cases[0].want, "copy");
    // A failed read leaves the object empty.
    CZVDBGeoRoadGradient assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetCount(), 4);
    EXPECT_EQ(assigned.Read(At(kGradients, 2)), 0);
    EXPECT_EQ(assigned.GetDataF(), nullptr);
    EXPECT_EQ(assigned.GetCount(), 0);
}

TEST_F(LineObjects, BridgePiers) {
    CZVDBGeoBridgePier pier;
    EXPECT_EQ(pier.GetObjType(), 24);
    ASSERT_EQ(pier.Read(At(kPiers, 0)), 1);
    EXPECT_FLOAT_EQ(pier.m_fZ, -0.03f);
    EXPECT_FLOAT_EQ(pier.m_fRadius, 1.5f);
    EXPECT_FLOAT_EQ(pier.m_fX, 10.0f);
    EXPECT_FLOAT_EQ(pier.m_fY, 20.5f);
    EXPECT_EQ(pier.m_cViewMask, 384 & 0xFF);
    CZVDBGeoBridgePier copy(pier);
    EXPECT_FLOAT_EQ(copy.m_fRadius, 1.5f);
    EXPECT_EQ(copy.m_cViewMask, 0x80);

    // An empty pier reads at the origin, whatever the object held before.
    ASSERT_EQ(pier.Read(At(kPiers, 1)), 1);
    EXPECT_FLOAT_EQ(pier.m_fX, 0);
    EXPECT_FLOAT_EQ(pier.m_fY, 0);
    EXPECT_FLOAT_EQ(pier.m_fZ, 0);
    EXPECT_FLOAT_EQ(pier.m_fRadius, 0);
    EXPECT_EQ(pier.Read("x", 1, 0), 0);
}

TEST_F(LineObjects, RouteAnimationPathTriples) {
    CZVDBGeoRouteAnimation a;
    EXPECT_EQ(a.GetObjType(), 28);
    ASSERT_EQ(a.Read(At(kAnimations, 0)), 1);
    // Precision 50: f = 0.5; origin (1000, 2000) added; heights are not summed.
    EXPECT_FLOAT_EQ(a.m_fX, 1002.5f);
    EXPECT_FLOAT_EQ(a.m_fY, 2003.0f);
    ExpectPoints(PointsOf(a.m_vecPath), {{1000.5f, 2000.5f, 2.5f}, {1001, 2001, 2.5f}}, "path");
    EXPECT_EQ(a.m_cAnimKind, 1);
    EXPECT_EQ(a.m_nDuration, 3000);
    EXPECT_EQ(a.m_nRotateMode, 2);
    EXPECT_EQ(a.m_nFlipMode, 1);
    EXPECT_EQ(a.m_cViewMask, 240);
    EXPECT_EQ(a.GetViewMaskBySceneType(4), 3);
    EXPECT_EQ(a.GetMemSize(), a.CZVDBGeoObj::GetMemSize() + (sizeof(a) - sizeof(CZVDBGeoObj)) + 24);

    CZVDBGeoRouteAnimation copy(a);
    ASSERT_NE(copy.GetSceneAttr(), nullptr);
    EXPECT_EQ(copy.GetViewMaskBySceneType(4), 3);
    EXPECT_EQ(copy.m_vecPath.size(), 2u);

    ASSERT_EQ(a.Read(At(kAnimations, 1)), 1);  // no path, no scenes
    EXPECT_TRUE(a.m_vecPath.empty());
    EXPECT_EQ(a.GetSceneAttr(), nullptr);
    EXPECT_EQ(a.m_nDuration, 0);
    copy = a;
    EXPECT_TRUE(copy.m_vecPath.empty());
    EXPECT_EQ(copy.GetSceneAttr(), nullptr);
}

TEST_F(LineObjects, IsolationLines) {
    struct Case {
        const char* name;
        unsigned obj;
        int result;
        std::vector<Pt> want;
        int value7, value8;
    } cases[] = {
        // Precision 50: points and heights times 0.5.
        {"one height for all", 0, 1, {{0, 0, 50}, {2, 0, 50}, {2, 150, 50}}, -1, 4},
        {"no heights", 1, 0, {}, -1, -1},
        {"a height per point", 2, 1, {{0, 0, 0.5f}, {2, 0, 1}, {2, 2, -1.5f}}, 0, -1},
        {"no packed values", 3, 0, {}, -1, -1},
    };
    for (const Case& c : cases) {
        CZVDBIsolationLine line;
        EXPECT_EQ(line.Read(At(kIsolation, c.obj)), c.result) << c.name;
        ExpectPoints(PointsOf(line.m_vecPoints), c.want, c.name);
        EXPECT_EQ(line.m_nLineValue7, c.value7) << c.name;
        EXPECT_EQ(line.m_nLineValue8, c.value8) << c.name;
    }

    CZVDBIsolationLine line;
    EXPECT_EQ(line.GetObjType(), 30);
    ASSERT_EQ(line.Read(At(kIsolation, 0)), 1);
    EXPECT_EQ(line.m_nWidth, 125);
    EXPECT_EQ(line.m_nHeight, 500);  // 500.5 truncated
    EXPECT_EQ(line.m_cViewMask, 192);

    int count = -1;
    unsigned* values = CZVDBIsolationLine::ParsePoints(*At(kIsolation, 0).GetIsolationLineMessage(), count);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(values[5], 600u);  // +300 in sign-in-bit-0 form, two bytes wide
    CVMem::Deallocate(values);
    EXPECT_EQ(CZVDBIsolationLine::ParsePoints(*At(kIsolation, 3).GetIsolationLineMessage(), count), nullptr);
    EXPECT_EQ(count, 0);

    // Copies keep the base part: view mask and scene attributes.
    pb_vevedu_vectordata_SceneMessage scene{};
    scene.scene_type = 6;
    scene.view_mask = 0x11;
    CZVDBSceneMsgArray scenes;
    scenes.Add(scene);
    ASSERT_EQ(line.SetSceneAttr(&scenes), 1);
    CZVDBIsolationLine copy(line);
    EXPECT_EQ(copy.m_cViewMask, 192);
    EXPECT_EQ(copy.GetViewMaskBySceneType(6), 0x11);
    EXPECT_EQ(copy.m_vecPoints.size(), 3u);
    CZVDBIsolationLine assigned;
    assigned = line;
    EXPECT_EQ(assigned.GetViewMaskBySceneType(6), 0x11);
    EXPECT_EQ(assigned.m_nWidth, 125);
    // A new read keeps the scenes of the base part.
    ASSERT_EQ(line.Read(At(kIsolation, 2)), 1);
    EXPECT_EQ(line.GetViewMaskBySceneType(6), 0x11);
}

TEST(TrafficStatus, SegmentsReplaceOnEveryRead) {
    std::string unit = LoadUnit("traffic.bin");
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseTrafficBlockUnit(unit.data(), static_cast<int>(unit.size())), 1);
    CZVDBGeoTrafficLineStatus s;
    EXPECT_EQ(s.GetObjType(), 0xFFFF);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(s.ReadTraffic(ctx), 1);
        ASSERT_EQ(s.m_arrEndPercent.GetSize(), 2) << "pass " << pass;
        ASSERT_EQ(s.m_arrStatus.GetSize(), 2) << "pass " << pass;
        EXPECT_EQ(s.m_arrEndPercent[0], 40);
        EXPECT_EQ(s.m_arrEndPercent[1], 100);
        EXPECT_EQ(s.m_arrStatus[0], 1);
        EXPECT_EQ(s.m_arrStatus[1], 3);
    }
    CZVDBGeoTrafficLineStatus copy(s);
    EXPECT_EQ(copy.m_arrStatus.GetSize(), 2);
    ctx.SetObj(1);
    ASSERT_EQ(s.ReadTraffic(ctx), 1);
    ASSERT_EQ(s.m_arrStatus.GetSize(), 1);
    EXPECT_EQ(s.m_arrStatus[0], -1);
    ctx.SetObj(9);  // no such object: no segments
    ASSERT_EQ(s.ReadTraffic(ctx), 1);
    EXPECT_EQ(s.m_arrEndPercent.GetSize(), 0);
    for (int scene : {0, 1, 7}) EXPECT_EQ(s.GetViewMaskBySceneType(scene), 0) << scene;
    EXPECT_EQ(s.GetMemSize(), 0u);
    EXPECT_EQ(s.Read(ctx), 0);
    EXPECT_EQ(s.Rare(16, nullptr), 0);
}

_VPointS3* MakePoints(const std::vector<_VPointS3>& pts) {
    auto* p = static_cast<_VPointS3*>(CVMem::Allocate(sizeof(_VPointS3) * pts.size(), __FILE__, __LINE__));
    for (size_t i = 0; i < pts.size(); ++i) p[i] = pts[i];
    return p;
}

TEST(Arc3D, ThinsCopiesAndReleases) {
    CZVDBGeoBArc3D arc;
    EXPECT_EQ(arc.GetObjType(), 12);
    EXPECT_EQ(arc.Rare(16, nullptr), 0);  // no points
    // Five nearly collinear points thin to the two ends.
    arc.m_pData = MakePoints({{0, 0, 1}, {10, 1, 2}, {20, -1, 3}, {30, 1, 4}, {40, -1, 5}});
    arc.m_nCount = 5;
    arc.m_nLength = 30;
    arc.m_cViewMask = 0x0F;
    CZVDBGeoBArc3D copy(arc);
    CZVDBBuffer scratch;
    EXPECT_EQ(arc.Rare(16, &scratch), 1);
    EXPECT_EQ(arc.GetCount(), 2);
    EXPECT_EQ(arc.GetLength(), 12u);
    EXPECT_EQ(arc.GetData()[1].x, 40);
    EXPECT_EQ(arc.GetData()[1].z, 5);
    ASSERT_EQ(copy.GetCount(), 5);
    EXPECT_EQ(copy.GetData()[1].x, 10);
    EXPECT_EQ(copy.m_cViewMask, 0x0F);
    EXPECT_EQ(copy.GetMemSize(), copy.CZVDBGeoObj::GetMemSize() + (sizeof(copy) - sizeof(CZVDBGeoObj)) + 30);

    CZVDBGeoBArc3D assigned;
    assigned = copy;
    EXPECT_NE(assigned.GetData(), copy.GetData());
    EXPECT_EQ(assigned.Init(), 1);
    EXPECT_EQ(assigned.GetData(), nullptr);
    EXPECT_EQ(assigned.GetLength(), 0u);
    EXPECT_EQ(assigned.GetCount(), 0);
    EXPECT_EQ(copy.GetData()[4].x, 40);
}

TEST(StreetVector, DefaultsCopiesAndRelease) {
    CZVDBStreetVector v;
    EXPECT_EQ(v.GetObjType(), 14);
    EXPECT_EQ(v.m_nId, -1);
    EXPECT_FLOAT_EQ(v.m_fValue, -1.0f);
    EXPECT_EQ(v.Read("abc", 3, 0), -1);
    EXPECT_EQ(v.GetMemSize(), v.CZVDBGeoObj::GetMemSize());

    v.m_nId = 5;
    v.m_abyData[45] = 0xAB;
    v.m_fValue = 2.5f;
    v.m_label.m_nValue1 = 8;
    v.m_str0 = "zero";
    v.m_str3 = "three";
    const std::string line("\x00\x02\x00\x00\x07\x07\x02\x02", 8);  // two 16-bit points
    ASSERT_EQ(v.m_arc.Parser(line.data(), unsigned(line.size()), 0), 8);

    CZVDBStreetVector copy(v);
    EXPECT_EQ(copy.m_nId, 5);
    EXPECT_EQ(copy.m_abyData[45], 0xAB);
    EXPECT_FLOAT_EQ(copy.m_fValue, 2.5f);
    EXPECT_EQ(copy.m_label.m_nValue1, 8);
    EXPECT_EQ(copy.m_str3.Compare(CVString("three")), 0);
    ASSERT_EQ(copy.m_arc.GetCount(), 2);
    EXPECT_NE(copy.m_arc.GetData(), v.m_arc.GetData());

    EXPECT_EQ(v.Init(), 1);
    EXPECT_EQ(v.m_nId, -1);
    EXPECT_EQ(v.m_abyData[45], 0);
    EXPECT_FLOAT_EQ(v.m_fValue, -1.0f);
    EXPECT_TRUE(v.m_str0.IsEmpty());
    EXPECT_EQ(v.m_str3.Compare(CVString("three")), 0);  // only the first text is emptied
    EXPECT_EQ(v.m_arc.GetData(), nullptr);
    EXPECT_EQ(v.m_label.m_nValue1, 0);

    CZVDBStreetVector assigned;
    assigned = copy;
    EXPECT_EQ(assigned.m_arc.GetCount(), 2);
    EXPECT_EQ(assigned.m_arc.GetData()[1].x, 8);
}

TEST(LinePools, ObjectsComeFromTheirPools) {
    auto check = [](auto* make, auto* pool, const char* name) {
        ZVDBPoolStats before = pool->GetStats();
        auto* obj = make();
        ASSERT_NE(obj, nullptr) << name;
        EXPECT_EQ(pool->GetStats().inUse, before.inUse + 1) << name;
        std::shared_ptr<CZVDBGeoObj> shared(obj);
        shared.reset();
        EXPECT_EQ(pool->GetStats().inUse, before.inUse) << name;
    };
    check(+[] { return new CZVDBGeoBArc3D; }, ZVDBMemoryPool<CZVDBGeoBArc3D>::GetInstance(), "3D arc");
    check(+[] { return new CZVDBGeoRoadGradient; }, ZVDBMemoryPool<CZVDBGeoRoadGradient>::GetInstance(), "gradient");
    check(+[] { return new CZVDBGeoBridgePier; }, ZVDBMemoryPool<CZVDBGeoBridgePier>::GetInstance(), "pier");
    check(+[] { return new CZVDBGeoRouteAnimation; }, ZVDBMemoryPool<CZVDBGeoRouteAnimation>::GetInstance(),
          "animation");
    check(+[] { return new CZVDBIsolationLine; }, ZVDBMemoryPool<CZVDBIsolationLine>::GetInstance(), "isolation");
    check(+[] { return new CZVDBGeoTrafficLineStatus; }, ZVDBMemoryPool<CZVDBGeoTrafficLineStatus>::GetInstance(),
          "traffic status");
    check(+[] { return new CZVDBStreetVector; }, ZVDBMemoryPool<CZVDBStreetVector>::GetInstance(), "street vector");
}

}  // namespace

}  // namespace vd_lineobjects
