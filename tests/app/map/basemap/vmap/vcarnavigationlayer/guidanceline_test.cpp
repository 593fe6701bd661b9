// The guidance line of the car navigation layer's data buffer (the reply's
// "guidanceline" taken over, its band geometry, refused inputs) and the band
// builder of the car-to-start line.
#include <cmath>
#include <string>
#include <vector>

#include "app/map/style/StyleExtension.h"
#include "carnavi_fixture.h"
#include "icon_styles.h"
#include "line_styles.h"

using namespace carnavitest;
using namespace _tavmo_vi;

namespace {

// Point styles of icon_styles plus line styles.
using GuidanceStyles = WithLineStyles<IconStyles>;

// "geo" of one line part through the points (world units; stored x 100).
std::string Geo(const std::vector<std::pair<long long, long long>>& points) {
    std::string j = "{\"type\":2,\"parts\":[[";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) j += ",";
        j += std::to_string(points[i].first * 100) + "," + std::to_string(points[i].second * 100);
    }
    return j + "]]}";
}

CVBundle GuidanceReply(const std::string& geo, int nst, int fst = 0, bool withGeo = true) {
    CVBundle line;
    if (withGeo) line.SetString(CVString("geo"), CVString(geo.c_str()));
    line.SetInt(CVString("ty"), 3);
    line.SetInt(CVString("of"), 4);
    line.SetInt(CVString("nst"), nst);
    line.SetInt(CVString("fst"), fst);
    CVBundle reply;
    reply.SetBundle(CVString("guidanceline"), line);
    return reply;
}

class Guidance : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        styles.Line(700, 0x80FF4020u, 4, 0);  // r 0x20, g 0x40, b 0xFF, a 0x80
        layer->AttachSytleMan(&styles);
    }
    // The shown buffer after one request answered with reply.
    CZCarNavigationData* Fill(const CVBundle& reply) {
        EXPECT_EQ(1, Load(reply));
        DrawAt(18.0f, 3);
        return layer->ShownData();
    }
    static void ExpectBandIndices(const CZCarNavigationData& d) {
        EXPECT_EQ(2 * d.guidanceVertices.GetSize(), d.guidanceTexCoords.GetSize());
        for (int i = 0; i < d.guidanceIndices.GetSize(); ++i)
            ASSERT_LT(static_cast<int>(d.guidanceIndices[i]), d.guidanceVertices.GetSize()) << i;
    }
    GuidanceStyles styles;
};

TEST_F(Guidance, AnUntexturedLineStartsAtTheMapCentre) {
    // The view stands at (1000000, 500000); "geo" starts 5000 units east.
    CZCarNavigationData* d = Fill(GuidanceReply(Geo({{1005000, 500000}, {1010000, 500000}, {1010000, 505000}}), 700));
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1, d->guidanceDataset.m_elements.GetSize());
    const Attribute& a = d->guidanceDataset.m_elements[0].m_attr;
    EXPECT_EQ(3, a.m_nType);
    EXPECT_EQ(4, a.m_nOf);
    EXPECT_EQ(700, a.m_nNormalStyle);
    ASSERT_GE(d->guidanceVertices.GetSize(), 2);
    EXPECT_FLOAT_EQ(1000000.0f, d->guidanceVertices[0].x);
    EXPECT_FLOAT_EQ(500000.0f, d->guidanceVertices[0].y);
    ExpectBandIndices(*d);
    ASSERT_EQ(1, d->guidanceDrawKeys.GetSize());
    const tagDrawKey& k = d->guidanceDrawKeys[0];
    EXPECT_FLOAT_EQ(0x20 / 255.0f, k.fRed);
    EXPECT_FLOAT_EQ(0x40 / 255.0f, k.fGreen);
    EXPECT_FLOAT_EQ(1.0f, k.fBlue);
    EXPECT_FLOAT_EQ(0x80 / 255.0f, k.fAlpha);
    EXPECT_TRUE(k.strTexKey.IsEmpty());
    EXPECT_EQ(0, k.nFirstVertex);
    EXPECT_EQ(d->guidanceIndices.GetSize(), k.nVertexCount);
    EXPECT_GT(k.nVertexCount, 0);
}

TEST_F(Guidance, RefusedOrMissingLinesLeaveNoGeometry) {
    std::vector<std::pair<long long, long long>> many;
    for (int i = 0; i <= CZCarNavigationData::kMaxGuidancePoints; ++i) many.push_back({1000000 + i, 500000 + (i % 2)});
    std::vector<std::pair<long long, long long>> most(many.begin(), many.end() - 1);
    const struct {
        const char* name;
        CVBundle reply;
        int elements;
        int geometry;  // -1: either
    } rows[] = {
        {"no guidanceline", CVBundle(), 0, 0},
        {"no geo", GuidanceReply("", 700, 0, false), 0, 0},
        {"geo not JSON", GuidanceReply("{not json", 700), 0, 0},
        {"one point", GuidanceReply(Geo({{1005000, 500000}}), 700), 1, 0},
        {"16385 points", GuidanceReply(Geo(many), 700), 0, 0},
        {"unknown line style", GuidanceReply(Geo({{1005000, 500000}, {1010000, 500000}}), 999), 1, 0},
        {"16384 points", GuidanceReply(Geo(most), 700), 1, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A good line first: the refused one must not keep it.
        Fill(GuidanceReply(Geo({{1005000, 500000}, {1010000, 500000}}), 700));
        CZCarNavigationData* d = Fill(r.reply);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(r.elements, d->guidanceDataset.m_elements.GetSize());
        if (r.geometry >= 0) EXPECT_EQ(r.geometry == 1, d->guidanceVertices.GetSize() >= 2);
        if (r.geometry == 0) EXPECT_EQ(0, d->guidanceIndices.GetSize());
        ExpectBandIndices(*d);
    }
}

TEST_F(Guidance, ATexturedLineTakesBothTexturesAndOneCommonBand) {
    IconStyles::WriteImage("gl_t1.png", 200);
    IconStyles::WriteImage("gl_t2.png", 100);
    styles.Add(601, "gl_t1.png");
    styles.Add(602, "gl_t2.png");
    styles.Line(701, 0xFF00FF00u, 6, 601);
    styles.Line(702, 0xFF0000FFu, 6, 602);
    CZCarNavigationData* d =
        Fill(GuidanceReply(Geo({{1005000, 500000}, {1010000, 500000}, {1010000, 505000}}), 701, 702));
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1, d->guidanceDrawKeys.GetSize());
    const tagDrawKey& k = d->guidanceDrawKeys[0];
    EXPECT_EQ(0, k.strTexKey.Compare(CVString("gl_t1.png")));
    EXPECT_EQ(0, k.strTexKey2.Compare(CVString("gl_t2.png")));
    EXPECT_EQ(12 * 3 - 18, k.nVertexCount);
    EXPECT_EQ(0, d->guidanceDataset.m_elements[0].m_strNormalIconKey.Compare(CVString("gl_t1.png")));
    EXPECT_EQ(0, d->guidanceDataset.m_elements[0].m_strFocusIconKey.Compare(CVString("gl_t2.png")));
    // The textured band keeps "geo"'s own first point.
    ASSERT_GE(d->guidanceVertices.GetSize(), 2);
    EXPECT_FLOAT_EQ(1005000.0f, d->guidanceVertices[0].x);
    ExpectBandIndices(*d);

    // Without the second line style the element has no draw key.
    CZCarNavigationData* e = Fill(GuidanceReply(Geo({{1005000, 500000}, {1010000, 500000}}), 701, 703));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->guidanceDrawKeys.GetSize());
    EXPECT_EQ(0, e->guidanceVertices.GetSize());
}

TEST(CarToStartBand, BuildsTwoPairsAndTwoTriangles) {
    using Verts = CVArray<_VPointF3, _VPointF3&>;
    const _VPointF3 line[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 100.0f, 2.0f}};
    {
        Verts v;
        CVArray<float, float> t;
        CVArray<unsigned short, unsigned short> i;
        CZCarNavigationLayer::CreateCarToStartPointPolyLineTextrueFixedListSF(v, t, i, line, 2, 50.0f, 12.0f);
        ASSERT_EQ(5, v.GetSize());
        ASSERT_EQ(10, t.GetSize());
        ASSERT_EQ(6, i.GetSize());
        // The lone leading vertex, then first - n, first + n, second - n, second + n; n = (-6, 0).
        const float want[5][3] = {{0, 0, 1}, {6, 0, 1}, {-6, 0, 1}, {6, 100, 2}, {-6, 100, 2}};
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(want[k][0], v[k].x, 0.01f) << k;
            EXPECT_NEAR(want[k][1], v[k].y, 0.01f) << k;
            EXPECT_FLOAT_EQ(want[k][2], v[k].z) << k;
        }
        const float tex[10] = {0, 0, 0, 0, 1, 0, 0, 2, 1, 2};
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(tex[k], t[k], 0.01f) << k;
        const unsigned short idx[6] = {2, 1, 3, 2, 3, 4};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(idx[k], i[k]) << k;
    }
    // Counts other than 2, no points, and a second band on filled arrays.
    const struct {
        const _VPointF3* points;
        unsigned count;
        int prefilled;
        int vertices;
    } rows[] = {{line, 1, 0, 0}, {line, 3, 0, 0}, {nullptr, 2, 0, 0}, {line, 2, 3, 7}};
    for (const auto& r : rows) {
        Verts v;
        CVArray<float, float> t;
        CVArray<unsigned short, unsigned short> i;
        for (int k = 0; k < r.prefilled; ++k) {
            v.Add(const_cast<_VPointF3&>(line[0]));
            t.Add(0.0f);
            t.Add(0.0f);
        }
        CZCarNavigationLayer::CreateCarToStartPointPolyLineTextrueFixedListSF(v, t, i, r.points, r.count, 50.0f, 12.0f);
        EXPECT_EQ(r.vertices, v.GetSize()) << r.count;
        EXPECT_EQ(2 * r.vertices, t.GetSize()) << r.count;
        for (int k = 0; k < i.GetSize(); ++k) EXPECT_LT(static_cast<int>(i[k]), v.GetSize());
    }
    // A zero-length line gives finite coordinates.
    Verts v;
    CVArray<float, float> t;
    CVArray<unsigned short, unsigned short> i;
    const _VPointF3 still[2] = {{5.0f, 5.0f, 0.0f}, {5.0f, 5.0f, 0.0f}};
    CZCarNavigationLayer::CreateCarToStartPointPolyLineTextrueFixedListSF(v, t, i, still, 2, 50.0f, 12.0f);
    ASSERT_EQ(5, v.GetSize());
    for (int k = 0; k < v.GetSize(); ++k) EXPECT_TRUE(std::isfinite(v[k].x) && std::isfinite(v[k].y)) << k;
}

}  // namespace
