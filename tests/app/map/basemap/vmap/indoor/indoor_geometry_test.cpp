// The indoor geometry without a GL view: the border strip builder against
// golden arrays, the tile-edge test, the base object's identity and the
// composite that draws a list of indoor objects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"

using namespace _tavmo_framework;

namespace indoorgeom {

using Points = std::vector<_VPointF3>;
using XY = std::vector<std::pair<float, float>>;

struct Strip {
    _tavmo_vi::vi_map::VertexArray v;
    _tavmo_vi::vi_map::IndexArray i;
    _tavmo_vi::vi_map::FloatArray t;
    XY Vertices() const {
        XY out;
        for (int k = 0; k < v.GetSize(); ++k) out.emplace_back(v[k].x, v[k].y);
        return out;
    }
    std::vector<int> Indices() const {
        std::vector<int> out;
        for (int k = 0; k < i.GetSize(); ++k) out.push_back(i[k]);
        return out;
    }
    XY Tex() const {
        XY out;
        for (int k = 0; k + 1 < t.GetSize(); k += 2) out.emplace_back(t[k], t[k + 1]);
        return out;
    }
};

Strip Build(Points p, float w, int caps) {
    Strip s;
    CreatePolyLineCropPointsF(&s.v, &s.i, &s.t, p.data(), static_cast<unsigned>(p.size()), w, caps);
    return s;
}

void ExpectNear(const XY& got, const XY& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].first, want[k].first, 1e-5) << what << " #" << k;
        EXPECT_NEAR(got[k].second, want[k].second, 1e-5) << what << " #" << k;
    }
}

TEST(IndoorStrip, GoldenArrays) {
    const struct {
        const char* name;
        Points points;
        float w;
        int caps;
        XY vertices;
        std::vector<int> indices;
        XY tex;
    } cases[] = {
        {"two points, caps",
         {{0, 0, 0}, {2, 0, 0}},
         1.0f,
         1,
         {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}, {2, -1}, {2, 1}, {3, -1}, {3, 1}},
         {1, 0, 2, 1, 2, 3, 3, 2, 4, 3, 4, 5, 5, 4, 6, 5, 6, 7},
         {{0, 1}, {1, 1}, {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}, {0, 1}, {1, 1}}},
        {"two points, no caps",
         {{0, 0, 0}, {2, 0, 0}},
         1.0f,
         0,
         {{0, -1}, {0, 1}, {2, -1}, {2, 1}},
         {1, 0, 2, 1, 2, 3},
         {{0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}}},
        {"straight line: mitre pair, right side first",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
         1.0f,
         0,
         {{0, -1}, {0, 1}, {1, -1}, {1, 1}, {2, -1}, {2, 1}},
         {1, 0, 2, 1, 2, 3, 3, 2, 4, 3, 4, 5},
         {{0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}}},
        {"doubling back: split join, two pairs",
         {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}},
         1.0f,
         0,
         {{0, -1}, {0, 1}, {2, -1}, {2, 1}, {2, 1}, {2, -1}, {0, 1}, {0, -1}},
         {1, 0, 2, 1, 2, 3, 3, 2, 4, 3, 4, 5, 5, 4, 6, 5, 6, 7},
         {{0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {1, 0.5f}}},
    };
    for (const auto& c : cases) {
        const Strip s = Build(c.points, c.w, c.caps);
        ExpectNear(s.Vertices(), c.vertices, c.name);
        EXPECT_EQ(s.Indices(), c.indices) << c.name;
        ExpectNear(s.Tex(), c.tex, c.name);
    }
}

TEST(IndoorStrip, RightAngleMitreReachesTheOuterCorner) {
    // Up the x axis, then left turn up: the outer (right) corner is (11, -1).
    const Strip s = Build({{0, 0, 5}, {10, 0, 5}, {10, 10, 5}}, 1.0f, 0);
    ASSERT_EQ(s.v.GetSize(), 6);
    EXPECT_NEAR(s.v[2].x, 11.0f, 1e-4);
    EXPECT_NEAR(s.v[2].y, -1.0f, 1e-4);
    EXPECT_NEAR(s.v[3].x, 9.0f, 1e-4);
    EXPECT_NEAR(s.v[3].y, 1.0f, 1e-4);
    for (int k = 0; k < s.v.GetSize(); ++k) EXPECT_EQ(s.v[k].z, 5.0f);
}

TEST(IndoorStrip, ZeroLengthSegmentsStayFinite) {
    const Points cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{3, 3, 0}, {3, 3, 0}, {3, 3, 0}, {3, 3, 0}},
    };
    for (const Points& p : cases) {
        const Strip s = Build(p, 2.0f, 1);
        ASSERT_GT(s.v.GetSize(), 0);
        for (int k = 0; k < s.v.GetSize(); ++k) {
            EXPECT_TRUE(std::isfinite(s.v[k].x) && std::isfinite(s.v[k].y)) << p.size() << " points, vertex " << k;
        }
        for (int k = 0; k < s.i.GetSize(); ++k) EXPECT_LT(s.i[k], s.v.GetSize());
    }
    // The pair of a zero-length first segment collapses onto its point.
    const Strip s = Build({{4, 4, 0}, {4, 4, 0}}, 2.0f, 0);
    ASSERT_EQ(s.v.GetSize(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(s.v[k].x, 4.0f);
}

TEST(IndoorStrip, RefusesWhatItCannotBuild) {
    Strip s;
    _VPointF3 p[2] = {{0, 0, 0}, {1, 0, 0}};
    CreatePolyLineCropPointsF(&s.v, &s.i, &s.t, nullptr, 2, 1.0f, 1);
    CreatePolyLineCropPointsF(&s.v, &s.i, &s.t, p, 1, 1.0f, 1);
    CreatePolyLineCropPointsF(nullptr, &s.i, &s.t, p, 2, 1.0f, 1);
    CreatePolyLineCropPointsF(&s.v, nullptr, &s.t, p, 2, 1.0f, 1);
    CreatePolyLineCropPointsF(&s.v, &s.i, nullptr, p, 2, 1.0f, 1);
    EXPECT_EQ(s.v.GetSize() + s.i.GetSize() + s.t.GetSize(), 0);
    // A strip that would number vertices past 16 bits is not appended.
    s.v.SetSize(65530);
    CreatePolyLineCropPointsF(&s.v, &s.i, &s.t, p, 2, 1.0f, 1);
    EXPECT_EQ(s.v.GetSize(), 65530);
    EXPECT_EQ(s.i.GetSize(), 0);
}

TEST(IndoorStrip, IndicesFollowVerticesAlreadyPresent) {
    Strip s = Build({{0, 0, 0}, {2, 0, 0}}, 1.0f, 0);
    CreatePolyLineCropPointsF(&s.v, &s.i, &s.t, std::vector<_VPointF3>{{5, 0, 0}, {7, 0, 0}}.data(), 2, 1.0f, 0);
    EXPECT_EQ(s.Indices(), (std::vector<int>{1, 0, 2, 1, 2, 3, 5, 4, 6, 5, 6, 7}));
}

TEST(IndoorGridEdge, CasesOfTheTileBorder) {
    const struct {
        _VPointF3 a, b;
        int want;
    } cases[] = {
        {{0, 5, 0}, {0, 900, 0}, 1},      {{0, 5, 0}, {3, 900, 0}, 0},       {{10, 1024, 0}, {700, 1024, 0}, 1},
        {{10, 512, 0}, {700, 512, 0}, 0}, {{1024, 0, 7}, {1024, 300, 0}, 1}, {{10, 0, 0}, {20, 0, 0}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(IsGridEdge(c.a, c.b, 1024), c.want) << c.a.x << "," << c.a.y;
}

// Records the order in which it is drawn.
class Recorder : public CIndoorDrawObj {
public:
    Recorder(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    void Draw(CMapStatus&, DRAW_TYPE) override { m_log.push_back(m_id); }

private:
    std::vector<int>& m_log;
    int m_id;
};

TEST(IndoorDrawObjBase, NewObjectHasNoIdentityAndInitClearsIt) {
    std::vector<int> log;
    Recorder obj(log, 0);
    EXPECT_EQ(obj.GetFloorNo(), CIndoorDrawObj::kNoFloor);
    EXPECT_TRUE(obj.GetBuildingID().IsEmpty());
    EXPECT_EQ(obj.drawLayerMan, nullptr);
    EXPECT_EQ(obj.IsValid(), 0);
    EXPECT_EQ(obj.IsUnderGroundExterior(), 0);
    EXPECT_EQ(obj.showMode, 0);
    EXPECT_EQ(obj.m_nGroupKey, -1);
    GridDrawLayerMan* man = reinterpret_cast<GridDrawLayerMan*>(&log);
    obj.SetBuildingID(CVString("b1"));
    obj.SetFloorNo(-2);
    obj.SetDrawLayerMan(man);
    obj.SetUnderGroundExterior(1);
    obj.SetFocusID(CVString("b1"));
    obj.SetShowMode(1);
    EXPECT_EQ(obj.GetFloorNo(), -2);
    EXPECT_TRUE(obj.GetBuildingID() == CVString("b1"));
    obj.Init();
    EXPECT_EQ(obj.GetFloorNo(), CIndoorDrawObj::kNoFloor);
    EXPECT_TRUE(obj.GetBuildingID().IsEmpty());
    EXPECT_EQ(obj.drawLayerMan, nullptr);
    EXPECT_EQ(obj.IsUnderGroundExterior(), 1);  // Init leaves the frame fields and the flag
    EXPECT_TRUE(obj.focusId == CVString("b1"));
}

TEST(IndoorAssemble, DrawsMembersInOrderSkippingNulls) {
    std::vector<int> log;
    Recorder a(log, 1), b(log, 2);
    CMapStatus status;
    CIndoorAssembleDrawObj empty;
    empty.Draw(status, DRAW_TYPE());
    EXPECT_TRUE(log.empty());
    CIndoorAssembleDrawObj all;
    all.members.Add(&b);
    all.members.Add(nullptr);
    all.members.Add(&a);
    all.Draw(status, DRAW_TYPE());
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(all.m_nGroupKey, -1);
}

TEST(IndoorLevel, ShowModeRoundsHalvesAwayFromZero) {
    const struct {
        int mode;
        float level;
        bool shown;
    } cases[] = {{1, 17.49f, false}, {1, 17.5f, true}, {1, 18.0f, true},
                 {1, 17.0f, false},  {0, 3.0f, true},  {1, -0.5f, false}};
    for (const auto& c : cases) EXPECT_EQ(indoor::LevelShown(c.mode, c.level), c.shown) << c.mode << " " << c.level;
}

}  // namespace indoorgeom
