// Route styles of the car navigation layer (table key per mode, night and
// selection; node marks) and the vertex buffers of a route's stretch: pair
// layout, band width, texture v with its snapping, and the reach ahead.
#include <vector>

#include "carnavi_fixture.h"

using namespace carnavitest;
using namespace _tavmo_framework;

namespace {

CMapStatus StyleStatus(int mode, int night, int fullView = 0, float level = 18.0f) {
    CMapStatus s;
    s.naviStatus.words[1] = mode;
    s.naviStatus.words[6] = night;
    s.naviStatus.words[3] = fullView;
    s.level = level;
    return s;
}

// A straight route along x with vertices at the distances, all of style.
RouteData StraightRoute(const std::vector<float>& distances, int style) {
    RouteData r;
    for (float d : distances) {
        r.shapes.push_back({d, 0.0f, 0.0f});
        r.normals.push_back({0.0f, 1.0f, 0.0f});
        r.styles.push_back(style);
        r.distances.push_back(d);
    }
    return r;
}

float TexV(const RouteData& r, int pair) {
    return static_cast<const float*>(r.texCoordBuffer->getBufferData())[pair * 4 + 1];
}

}  // namespace

TEST_F(CarNavi, RouteStylesFollowModeNightAndSelection) {
    const struct {
        int mode, night, selected, key, style, drawn;
    } rows[] = {
        {1, 0, 1, 1011, 598, 599}, {1, 0, 0, 1000, 611, 615}, {1, 1, 1, 1111, 598, 633},
        {1, 1, 0, 1100, 598, 634}, {2, 0, 1, 2011, 651, 652}, {2, 0, 0, 2000, 651, 651},
        {5, 0, 1, 5011, 600, 601}, {5, 0, 0, 5000, 600, 600}, {5, 1, 1, 5011, 598, 942},
        {2, 0, 0, 2000, 803, 803}, {2, 0, 1, 2011, 660, 660}, {0, 0, 1, 11, 598, 598},
        {3, 0, 0, 3000, 598, 598}, {1, 0, 1, 1011, 4242, 4242},
    };
    for (const auto& r : rows) {
        const CMapStatus s = StyleStatus(r.mode, r.night);
        const int key = CZCarNavigationLayer::RouteTableKey(s, r.selected);
        EXPECT_EQ(r.key, key) << r.mode << "/" << r.night << "/" << r.selected;
        EXPECT_EQ(r.drawn, layer->MapRouteStyle(key, r.style)) << key << ": " << r.style;
    }
    for (int bad : {-5, 2000000000}) EXPECT_EQ(0, CZCarNavigationLayer::RouteTableKey(StyleStatus(bad, 0), 0));
    const std::vector<std::pair<int, int>> nodes = {{659, 658}, {610, 609}, {1019, 1019}, {1020, 1020}, {777, 777}};
    for (const auto& n : nodes) EXPECT_EQ(n.second, layer->MapNodeStyle(n.first)) << n.first;
    EXPECT_EQ(777, layer->MapNodeStyle(777)) << "a lookup adds no entry that loses the mark";
}

TEST_F(CarNavi, RouteBuffersHoldReversedPairsAndSnapV) {
    const struct {
        int style;
        int fullView;
        float v1, v2;  // v at vertices 1 and 2 (texture length 8 x half width)
        float halfWidth;
    } rows[] = {
        {598, 0, 3.37f, 6.87f, 15.0f},
        {660, 0, 3.5f, 7.0f, 15.0f},
        {598, 1, 4.37f, 8.745f, 12.0f},  // 420 / 96 = 4.375, snapped; then + 4.375
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.style) + " full view " + std::to_string(row.fullView));
        RouteData r = StraightRoute({0.0f, 420.0f, 840.0f}, row.style);
        ASSERT_EQ(1, layer->BuildRouteBuffers(StyleStatus(1, 0, row.fullView), r, 0, 2));
        EXPECT_EQ(0, r.bufferFirst);
        EXPECT_EQ(2, r.bufferLast);
        EXPECT_EQ(0, r.passedIndex);
        ASSERT_EQ(4u * 2 * 12, r.positionBuffer->getBufferLength());
        ASSERT_EQ(4u * 2 * 8, r.texCoordBuffer->getBufferLength());
        // Far end first: pair 0 is vertex 2, pair 1 vertex 1, pairs 2 and 3 vertex 0.
        EXPECT_NEAR(row.v2, TexV(r, 0), 1e-4);
        EXPECT_NEAR(row.v1, TexV(r, 1), 1e-4);
        EXPECT_EQ(0.0f, TexV(r, 2));
        EXPECT_EQ(0.0f, TexV(r, 3));
        const float* p = static_cast<const float*>(r.positionBuffer->getBufferData());
        EXPECT_FLOAT_EQ(840.0f, p[0]);
        EXPECT_FLOAT_EQ(-row.halfWidth, p[1]) << "right edge first";
        EXPECT_FLOAT_EQ(row.halfWidth, p[4]);
        const float* t = static_cast<const float*>(r.texCoordBuffer->getBufferData());
        EXPECT_FLOAT_EQ(0.9375f, t[0]);
        EXPECT_FLOAT_EQ(0.0625f, t[2]);
        EXPECT_EQ(std::vector<int>(8, row.style), std::vector<int>(r.bufferStyles.begin(), r.bufferStyles.end()));
    }
}

TEST_F(CarNavi, RouteBuffersReachHalfTheStretchAheadAndScaleWithTheLevel) {
    std::vector<float> d;
    for (int i = 0; i < 40; ++i) d.push_back(10.0f * i);
    RouteData r = StraightRoute(d, 598);
    ASSERT_EQ(1, layer->BuildRouteBuffers(StyleStatus(1, 0, 0, 16.0f), r, 4, 9));
    EXPECT_EQ(12, r.bufferLast) << "9 + 3 (half of 6)";
    EXPECT_EQ(16.0f, r.bufferLevel);
    const float* p = static_cast<const float*>(r.positionBuffer->getBufferData());
    EXPECT_FLOAT_EQ(60.0f, p[4]) << "15 px at 4 world units per pixel";
    ASSERT_EQ(1, layer->BuildRouteBuffers(StyleStatus(1, 0), r, 30, 38));
    EXPECT_EQ(39, r.bufferLast) << "not past the last vertex";
    RouteData bad = StraightRoute(d, 598);
    bad.normals.pop_back();
    for (const auto& stretch : std::vector<std::pair<int, int>>{{-1, 3}, {5, 5}, {3, 40}})
        EXPECT_EQ(0, layer->BuildRouteBuffers(StyleStatus(1, 0), r, stretch.first, stretch.second));
    EXPECT_EQ(0, layer->BuildRouteBuffers(StyleStatus(1, 0), bad, 0, 3));
}
