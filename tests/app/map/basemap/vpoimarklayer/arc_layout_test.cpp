// Road names along roads: glyph layout, turn limits, reading direction,
// instances in the masker, carry-over between layouts, names along screen
// polylines, and the layout frame that merges all labels by rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "app/map/style/StyleInterface.h"
#include "poi_test_kit.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CPOIData;
using _tavmo_framework::CZVDBEntiy;
using _tavmo_framework::CZVDBEntiySet;
using _tavmo_framework::CZVDBGeoLayer;
using _tavmo_framework::CZVDBGeoMArcLable;
using _tavmo_framework::CZVDBGeoMPointLable;
using _tavmo_framework::CZVDBGeoObj;
using _tavmo_framework::RoadLabPos;
using _tavmo_framework::sArcMark;
using _tavmo_framework::sPOIMark;

namespace {

const EMAPSTYLE kStyle = static_cast<EMAPSTYLE>(1);
constexpr int kView = 512;
constexpr unsigned kRoadStyle = 20;
const char16_t kHan3[] = u"\u4e2d\u5c71\u8def";  // three non-Latin glyphs

// Style 10: a 40 x 40 icon with a font; style 20: the road-name font.
class ArcStyle : public poitest::StubStyle {
public:
    ArcStyle() {
        icon.strImage = CVString("poi");
        font.nKind = MAPDIS_FONT;
        font.nSize = 12;
        road.nKind = MAPDIS_FONT;
        road.nSize = 10;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == 10 && kind == MAPDIS_ICON) return &icon;
        if (id == 10 && kind == MAPDIS_FONT) return &font;
        if (id == kRoadStyle && kind == MAPDIS_FONT) return otherRoad != nullptr ? otherRoad : &road;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;
    tagMapDisFontStyle road;
    tagMapDisFontStyle* otherRoad = nullptr;  // given for the road style instead of road
};

using ArcLayer = poitest::GroupLayer;

// A merged road label: its line in map units and the indexes of its label
// positions on it.
std::shared_ptr<CZVDBGeoObj> Road(const std::u16string& name, const std::vector<_VPointF3>& line,
                                  const std::vector<int>& at, int rank = 100, unsigned style = kRoadStyle) {
    auto* label = new CZVDBGeoMArcLable;
    for (size_t i = 0; i < name.size() && i < 22; ++i) label->m_szName[i] = static_cast<unsigned short>(name[i]);
    label->m_nCount = static_cast<uint16_t>(line.size());
    label->m_nLengthF = static_cast<uint32_t>(line.size() * 12);
    label->m_pData = static_cast<float*>(VALLOC(line.size() * sizeof(_VPointF3)));
    std::memcpy(label->m_pData, line.data(), line.size() * sizeof(_VPointF3));
    label->m_nStyle = style;
    label->m_nRank = rank;
    for (int i : at) {
        RoadLabPos p;
        p.x = line[static_cast<size_t>(i)].x;
        p.y = line[static_cast<size_t>(i)].y;
        p.z = line[static_cast<size_t>(i)].z;
        p.index = i;
        label->m_arrPos.Add(p);
    }
    return std::shared_ptr<CZVDBGeoObj>(label);
}

// A straight east-west line through (x0 .. x1) at y with a point every step.
std::vector<_VPointF3> Line(float x0, float x1, float y, float step) {
    std::vector<_VPointF3> line;
    for (float x = x0; x <= x1 + 0.001f; x += step) line.push_back({x, y, 0.0f});
    return line;
}

class ArcLayout : public ::testing::Test {
protected:
    void SetUp() override {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        layer = VNEW(ArcLayer);
        ASSERT_NE(layer, nullptr);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        for (CPOIData*& d : data) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = 256;
        CPOIData::m_intervePOIManager.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
        status.screenRect = CVRect(0, 0, kView, kView);
        Level(18.0f);
    }
    void TearDown() override {
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
        EXPECT_EQ(layer->Held(), std::vector<std::string>());
        for (CPOIData* d : data) _tavmo_vi::VDelete(d);
        _tavmo_vi::VDelete(layer);
        engine.reset();
    }

    // The camera and the status at a level (the camera scale follows it).
    void Level(float level, float tilt = 0.0f, float rotation = 0.0f) {
        status.level = level;
        status.overlooking = tilt;
        status.rotation = rotation;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, tilt, rotation,
                                          std::pow(2.0f, level - 18.0f), false);
    }
    // Moves the status centre so that world (x, y) projects at screen (sx, sy).
    void Aim(double x, double y, int sx, int sy) {
        double wx = 0.0, wy = 0.0;
        ASSERT_TRUE(engine->m_camera->screen2World(sx, sy, wx, wy));
        status.centerX = x - wx;
        status.centerY = y - wy;
    }
    // Lays the roads' names out into the fixture's layout i % 2 with the view
    // on (x, 1000), previous handed on; answers that layout.
    CPOIData* LayNames(size_t i, CPOIData* previous, const std::vector<std::shared_ptr<CZVDBGeoObj>>& roads,
                       double x = 1000, EMAPSTYLE mapStyle = kStyle) {
        CPOIData* d = data[i % 2];
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        Aim(x, 1000, 256, 256);
        for (const auto& road : roads) d->CalculateArcNew(previous, road.get(), status, mapStyle, 1);
        return d;
    }
    bool Screen(double x, double y, float& sx, float& sy) {
        return engine->m_camera->world2Screen(static_cast<float>(x - status.centerX),
                                              static_cast<float>(y - status.centerY), 0.0f, sx, sy);
    }
    // A mark as the create pass fills it before its glyph layout.
    sArcMark Mark(const std::u16string& text, float x, float y, int fontSize = 10) {
        sArcMark mark;
        mark.text = CVString(text.c_str());
        mark.fontSize = fontSize;
        mark.anchorX = x;
        mark.anchorY = y;
        mark.level = status.level;
        mark.styleId = kRoadStyle;
        bool latin = true;
        for (char16_t c : text) latin = latin && c <= 0xFF;
        mark.isLatin = latin ? 1 : 0;
        return mark;
    }
    int Glyphs(sArcMark& mark, std::vector<_VPointF3> line) {
        return data[0]->CalculateArcCoorTexture(&mark, line.data(), static_cast<unsigned>(line.size()), status, 1);
    }
    static std::vector<std::string> Keys(const CVMapStringToPtr& map) {
        std::vector<std::string> keys;
        POSITION pos = map.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            map.GetNextAssoc(pos, key, value);
            keys.push_back(vitest::Utf8(key));
        }
        return keys;
    }
    static sArcMark* At(const CVMapStringToPtr& map, const std::string& key) {
        void* value = nullptr;
        return map.Lookup(CVString(key.c_str()), value) ? static_cast<sArcMark*>(value) : nullptr;
    }

    ArcStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    ArcLayer* layer = nullptr;
    CPOIData* data[2] = {nullptr, nullptr};
    CMapStatus status;
};

// ---------------------------------------------------------------- glyphs

TEST_F(ArcLayout, GlyphsSitAroundTheAnchorOneAdvanceApart) {
    Level(16.0f);  // 4 map units per pixel
    Aim(0, 0, 256, 256);
    struct Case {
        std::u16string text;
        std::vector<float> at;  // glyph x in advances from the anchor
        float advance;          // map units
    } cases[] = {
        {kHan3, {-1.0f, 0.0f, 1.0f}, 10 * 4 * 1.05f},
        {u"Abc", {-1.0f, 0.0f, 1.0f}, 10 * 4 * 0.62f * 1.05f},
        {u"\u4e2d\u5c71", {-0.5f, 0.5f}, 10 * 4 * 1.05f},
        {u"Ab", {-0.5f, 0.5f}, 10 * 4 * 0.62f * 1.05f},
        {u"\u4e2d\u5c71\u8def\u53e3", {-1.5f, -0.5f, 0.5f, 1.5f}, 10 * 4 * 1.05f},
    };
    for (const Case& c : cases) {
        sArcMark mark = Mark(c.text, 0.0f, 0.0f);
        ASSERT_EQ(Glyphs(mark, Line(-800, 800, 0, 400)), 1) << vitest::Utf8(mark.text);
        ASSERT_EQ(mark.glyphPos.GetSize(), static_cast<int>(c.at.size()));
        ASSERT_EQ(mark.glyphAngle.GetSize(), static_cast<int>(c.at.size()));
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_NEAR(mark.glyphPos[static_cast<int>(i)].x, c.at[i] * c.advance, 0.01) << vitest::Utf8(mark.text) << " " << i;
            EXPECT_NEAR(mark.glyphPos[static_cast<int>(i)].y, 0.0f, 0.01);
            EXPECT_NEAR(std::fmod(mark.glyphAngle[static_cast<int>(i)] + 360.0f, 360.0f), 0.0f, 0.01);
        }
        EXPECT_EQ(mark.flags & sArcMark::FLAG_DIRECTION, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    }
}

TEST_F(ArcLayout, OneGlyphOrAnAnchorOffTheLineIsNeverPlaced) {
    Level(16.0f);
    Aim(0, 0, 256, 256);
    sArcMark one = Mark(u"\u4e2d", 0.0f, 0.0f);
    EXPECT_EQ(Glyphs(one, Line(-800, 800, 0, 400)), 0);
    sArcMark off = Mark(kHan3, 1.0f, 0.0f);  // between two points
    EXPECT_EQ(Glyphs(off, Line(-800, 800, 0, 400)), 0);
    sArcMark end = Mark(kHan3, 800.0f, 0.0f);  // nothing ahead of the anchor
    EXPECT_EQ(Glyphs(end, Line(-800, 800, 0, 400)), 0);
    sArcMark near = Mark(kHan3, 0.00005f, 0.0f);  // within 0.0001 of a point
    EXPECT_EQ(Glyphs(near, Line(-800, 800, 0, 400)), 1);
}

TEST(ArcUniquePoint, KeepsPointsThatMoveMoreThanEpsilonFromTheLastKept) {
    std::vector<_VDPoint3> pts = {{0, 0, 0}, {0.4, 0.4, 0}, {0.6, 0, 0}, {0.9, 0.5, 0}, {0.9, 1.2, 0}, {0.9, 1.2, 0}};
    EXPECT_EQ(CPOIData::UniquePoint(pts.data(), static_cast<int>(pts.size()), 0.5f), 3);
    EXPECT_DOUBLE_EQ(pts[1].x, 0.6);  // 0.4 stayed within 0.5 of the first point
    EXPECT_DOUBLE_EQ(pts[2].y, 1.2);  // 0.9,0.5 stayed within 0.5 of 0.6,0
    std::vector<_VPointF3> f = {{0, 0, 0}, {0, 0.5f, 0}, {0, 0.51f, 0}};
    EXPECT_EQ(CPOIData::UniquePoint(f.data(), 3, 0.5f), 2);
    EXPECT_EQ(CPOIData::UniquePoint(static_cast<_VDPoint3*>(nullptr), 4, 0.5f), 4);
    EXPECT_EQ(CPOIData::UniquePoint(pts.data(), 1, 0.5f), 1);
}

// A remembered layout stands only while its line's digest does: any changed
// coordinate, a swap of coordinates or points, or a changed count changes it.
TEST(ArcLineDigest, ChangesWithEveryCoordinateOfTheLine) {
    using _tavmo_framework::LineDigest;
    const std::vector<_VPointF3> line = {{100.0f, 200.0f, 0.0f}, {150.5f, 260.25f, 0.0f}, {-30.0f, 410.0f, 2.0f}};
    const uint64_t base = LineDigest(line.data(), 3);
    EXPECT_EQ(LineDigest(line.data(), 3), base);
    const struct {
        const char* name;
        std::function<void(std::vector<_VPointF3>&)> change;
    } cases[] = {
        {"first x", [](std::vector<_VPointF3>& l) { l[0].x = std::nextafter(l[0].x, 1e9f); }},
        {"middle y", [](std::vector<_VPointF3>& l) { l[1].y = std::nextafter(l[1].y, -1e9f); }},
        {"last z", [](std::vector<_VPointF3>& l) { l[2].z = 0.0f; }},
        {"z of a flat point", [](std::vector<_VPointF3>& l) { l[1].z = 1.0f; }},
        {"x and y swapped", [](std::vector<_VPointF3>& l) { std::swap(l[0].x, l[0].y); }},
        {"y and z swapped", [](std::vector<_VPointF3>& l) { std::swap(l[2].y, l[2].z); }},
        {"points swapped", [](std::vector<_VPointF3>& l) { std::swap(l[0], l[1]); }},
        {"sign of zero", [](std::vector<_VPointF3>& l) { l[0].z = -0.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<_VPointF3> changed = line;
        c.change(changed);
        EXPECT_NE(LineDigest(changed.data(), 3), base);
    }
    EXPECT_NE(LineDigest(line.data(), 2), base);
    EXPECT_NE(LineDigest(nullptr, 0), base);
}

// ---------------------------------------------------------------- turns

// Anchor at 0,0; 300 units east, then 20000 units at the given heading;
// 20000 units west behind the anchor.
std::vector<_VPointF3> Bend(float degrees) {
    const double r = degrees * 3.14159265358979 / 180.0;
    return {{-20000, 0, 0}, {0, 0, 0}, {300, 0, 0},
            {static_cast<float>(300 + 20000 * std::cos(r)), static_cast<float>(20000 * std::sin(r)), 0}};
}

TEST_F(ArcLayout, BendsInsideTheNameRejectFromLevelTenOn) {
    struct Case {
        float level;
        float bend;
        int placed;
    } cases[] = {
        {12.0f, 60.0f, 0},  // a 60 degree turn passes neither window
        {9.9f, 60.0f, 1},   // below level 10 turns pass; glyph angles 60 apart
        {9.9f, 65.0f, 0},   // neighbouring glyph angles 65 apart
        {12.0f, 20.0f, 1},  // within the 22.5 / 45 degree window
    };
    for (const Case& c : cases) {
        Level(c.level);
        Aim(0, 0, 256, 256);
        sArcMark mark = Mark(kHan3, 0.0f, 0.0f);
        EXPECT_EQ(Glyphs(mark, Bend(c.bend)), c.placed) << c.level << " " << c.bend;
    }
}

// A name that reaches past a bend of its line still has the rest of the
// line's bends tested from level 10 on; one that fits before the first bend
// does not, nor any below level 10.
TEST_F(ArcLayout, BendsAheadOfANameLaidPastABendRejectFromLevelTenOn) {
    struct Case {
        float level;
        float first;    // length of the line's first segment ahead of the anchor
        float heading;  // of the last segment, degrees from east
        int placed;
    } cases[] = {
        {12.0f, 100.0f, 60.0f, 0},   // the name passes 100 east: the far bend refuses
        {12.0f, 100.0f, 20.0f, 1},   // a bend within the window
        {12.0f, 4000.0f, 60.0f, 1},  // the name fits on the first segment
        {9.9f, 100.0f, 60.0f, 1},    // below level 10 bends pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.first << " " << c.heading);
        Level(c.level);
        Aim(0, 0, 256, 256);
        const double r = c.heading * 3.14159265358979 / 180.0;
        const std::vector<_VPointF3> line = {
            {-40000, 0, 0}, {0, 0, 0}, {c.first, 0, 0}, {20000, 0, 0}, {30000, 0, 0},
            {static_cast<float>(30000 + 20000 * std::cos(r)), static_cast<float>(20000 * std::sin(r)), 0}};
        sArcMark mark = Mark(kHan3, 0.0f, 0.0f);
        EXPECT_EQ(Glyphs(mark, line), c.placed);
    }
}

// Along a curve each glyph turns to the bisector of the ways to its two
// neighbours (the end glyphs to the way to their one neighbour).
TEST_F(ArcLayout, GlyphsTurnToTheBisectorOfTheWaysToTheirNeighbours) {
    Level(9.9f);
    Aim(0, 0, 256, 256);
    // An arc of radius 60000 bending left, a point every 3 degrees, the
    // anchor at its top.
    const double radius = 60000.0, degree = 3.14159265358979 / 180.0;
    for (double bend : {1.0, -1.0}) {
        SCOPED_TRACE(bend);
        std::vector<_VPointF3> line;
        for (int a = 60; a >= -60; a -= 3)
            line.push_back({static_cast<float>(-radius * std::sin(a * degree)),
                            static_cast<float>(bend * (radius * std::cos(a * degree) - radius)), 0.0f});
        sArcMark mark = Mark(u"Boulevard Albert", 0.0f, 0.0f);
        ASSERT_EQ(Glyphs(mark, line), 1);
        const int n = mark.glyphPos.GetSize();
        ASSERT_EQ(n, 16);
        auto way = [&](int from, int to) {
            return std::atan2(static_cast<double>(mark.glyphPos[to].y - mark.glyphPos[from].y),
                              static_cast<double>(mark.glyphPos[to].x - mark.glyphPos[from].x));
        };
        double turned = 0.0;
        for (int j = 0; j < n; ++j) {
            const double in = way(j == 0 ? 0 : j - 1, j == 0 ? 1 : j);
            const double out = way(j == n - 1 ? n - 2 : j, j == n - 1 ? n - 1 : j + 1);
            const double expected = std::atan2(std::sin(in) + std::sin(out), std::cos(in) + std::cos(out)) / degree;
            const double off = std::fmod(mark.glyphAngle[j] - expected + 540.0, 360.0) - 180.0;
            EXPECT_NEAR(off, 0.0, 0.01) << j;
            if (j > 0) turned += std::fmod(mark.glyphAngle[j] - mark.glyphAngle[j - 1] + 540.0, 360.0) - 180.0;
        }
        EXPECT_GT(std::fabs(turned), 10.0) << "the name follows the curve";
    }
}

TEST_F(ArcLayout, AGlyphChainFoldingSharperThan150DegreesIsRejected) {
    Level(9.9f);
    Aim(0, 0, 256, 256);
    // Ahead: 100 east, then north-east at 60 degrees. Behind: a short leg
    // towards the north-east, then back at 120 degrees: the backward glyph
    // lands beside the forward one while the angles stay within 64 degrees.
    const double r20 = 20 * 3.14159265358979 / 180.0;
    const _VPointF3 q1{static_cast<float>(1400 * std::cos(r20)), static_cast<float>(1400 * std::sin(r20)), 0};
    const double r120 = 120 * 3.14159265358979 / 180.0;
    const _VPointF3 q2{static_cast<float>(q1.x + 20000 * std::cos(r120)), static_cast<float>(q1.y + 20000 * std::sin(r120)), 0};
    const double r60 = 60 * 3.14159265358979 / 180.0;
    std::vector<_VPointF3> line = {q2, q1, {0, 0, 0}, {100, 0, 0},
                                   {static_cast<float>(100 + 20000 * std::cos(r60)), static_cast<float>(20000 * std::sin(r60)), 0}};
    sArcMark mark = Mark(kHan3, 0.0f, 0.0f);
    EXPECT_EQ(Glyphs(mark, line), 0);
    // The same line with the backward leg straight west lays the name out.
    line[0] = {-20000, 0, 0};
    line[1] = {-10000, 0, 0};
    sArcMark straight = Mark(kHan3, 0.0f, 0.0f);
    EXPECT_EQ(Glyphs(straight, line), 1);
}

// ---------------------------------------------------------------- direction

class ArcDirection : public ArcLayout {
protected:
    // Two glyphs whose screen points lie dx, dy apart (level 16: 4 units a pixel).
    sArcMark TwoGlyphs(int dx, int dy, int flags, int latin) {
        sArcMark mark = Mark(latin ? u"Ab" : u"\u4e2d\u5c71", 0.0f, 0.0f);
        mark.flags = flags;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, ex = 0, ey = 0, fx = 0, fy = 0;
        EXPECT_TRUE(engine->m_camera->screen2World(200, 200, x0, y0));
        EXPECT_TRUE(engine->m_camera->screen2World(200 + dx, 200 + dy, x1, y1));
        EXPECT_TRUE(engine->m_camera->screen2World(201, 200, ex, ey));
        EXPECT_TRUE(engine->m_camera->screen2World(200, 201, fx, fy));
        // A quarter pixel further out, so truncation keeps the whole pixels.
        const double nx = dx < 0 ? -0.25 : 0.25, ny = dy < 0 ? -0.25 : (dy > 0 ? 0.25 : 0.0);
        x1 += nx * (ex - x0) + ny * (fx - x0);
        y1 += nx * (ey - y0) + ny * (fy - y0);
        mark.glyphPos.Add(_VPointF3{static_cast<float>(std::lround(x0)), static_cast<float>(std::lround(y0)), 0});
        mark.glyphPos.Add(_VPointF3{static_cast<float>(std::lround(x1)), static_cast<float>(std::lround(y1)), 0});
        mark.glyphAngle.Add(0.0f);
        mark.glyphAngle.Add(0.0f);
        return mark;
    }
    int Direction(int dx, int dy, int flags, int latin) {
        sArcMark mark = TwoGlyphs(dx, dy, flags, latin);
        EXPECT_EQ(data[0]->CalculateArcTextDirection(&mark, status), 1);
        return mark.flags & sArcMark::FLAG_DIRECTION;
    }
};

TEST_F(ArcDirection, ForwardTurnsAtOnceAndBackOnlyAtTwoPixels) {
    Level(16.0f);
    status.centerX = 0;
    status.centerY = 0;
    const int F = sArcMark::FLAG_FORWARD, A = sArcMark::FLAG_ALONG, S = sArcMark::FLAG_STACKED;
    struct Case {
        int dx, dy, flags, latin, expected;
    } cases[] = {
        {40, 0, F | A, 1, F | A},    {0, 0, F | A, 1, F | A},     {-1, 0, F | A, 1, A},
        {1, 0, A, 1, A},             {2, 0, A, 1, F | A},         {-40, 0, A, 1, A},
        // non-Latin on a steep road: stacked, forward while reading downwards
        {1, 40, F | A, 0, F | S},    {1, -40, F | A, 0, S},
        // leaving the stacked mode needs |dx| >= |dy| + 2
        {41, 40, F | S, 0, F | S},   {42, 40, F | S, 0, F | A},   {41, 40, F | A, 0, F | A},
        // Latin on a steep road stays along it; nearly vertical top-right to
        // bottom-left keeps the forward order
        {-2, 40, F | A, 1, F | A},   {-10, 40, F | A, 1, A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Direction(c.dx, c.dy, c.flags, c.latin), c.expected)
            << c.dx << "," << c.dy << " flags " << c.flags << " latin " << c.latin;
    sArcMark one = Mark(u"Ab", 0, 0);
    one.glyphPos.Add(_VPointF3{0, 0, 0});
    one.flags = 0x55;
    EXPECT_EQ(data[0]->CalculateArcTextDirection(&one, status), 1);
    EXPECT_EQ(one.flags, 0x55);
    EXPECT_EQ(data[0]->CalculateArcTextDirection(nullptr, status), 0);
}

// ---------------------------------------------------------------- instances

struct PlacesTile {
    PlacesTile(const char* name) {
        const std::string path = std::string(POI_FIXTURE_DIR) + "/" + name + ".bin";
        std::ifstream in(path, std::ios::binary);
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_framework::CZVMDPBContex ctx;
        ctx.SetBound(CVRect(0, 8192, 8192, 0));
        read = !unit.empty() && entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0) > 0;
        entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    }
    CZVDBGeoMPointLable* Label(const char* name) {
        CZVDBGeoLayer* layer = nullptr;
        entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer);
        for (int i = 0; layer != nullptr && i < layer->GetSize(); ++i)
            for (auto& obj : layer->GetData()[i]->GetData())
                if (auto* l = dynamic_cast<CZVDBGeoMPointLable*>(obj.get()))
                    if (vitest::Utf8(l->m_strName) == name) return l;
        return nullptr;
    }
    // Adds a merged road-name layer with these labels (one set of a style).
    void AddRoads(const std::vector<std::shared_ptr<CZVDBGeoObj>>& roads, unsigned style = kRoadStyle) {
        auto* layer = VNEW(CZVDBGeoLayer);
        layer->m_nType = _tavmo_framework::ZVDB_LAYER_MERGED_ARC_LABEL;
        for (const auto& r : roads) layer->Add(_tavmo_framework::ZVDB_OBJ_MERGED_ARC_LABEL, style, r);
        entity.Add(layer);
    }
    std::vector<std::shared_ptr<CZVDBGeoObj>>& Roads() {
        CZVDBGeoLayer* layer = nullptr;
        entity.GetLabel(_tavmo_framework::ZVDB_LAYER_MERGED_ARC_LABEL, layer);
        return layer->GetData()[0]->GetData();
    }
    CZVDBEntiy entity;
    bool read = false;
};

TEST_F(ArcLayout, FirstVisitedPositionIsShownTheOtherHiddenButStillBlocks) {
    PlacesTile tile("places");
    ASSERT_TRUE(tile.read);
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    Aim(museum->m_nX, museum->m_nY, 150, 256);
    // Positions at the museum and 200 units east; the middle (second) goes first.
    auto road = Road(u"Rue", Line(static_cast<float>(museum->m_nX) - 200, static_cast<float>(museum->m_nX) + 400,
                                  static_cast<float>(museum->m_nY), 100),
                     {2, 4});
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    const std::string label = "20_1Rue";
    const std::string east = label + std::to_string(museum->m_nX + 200) + "_" + std::to_string(museum->m_nY);
    const std::string west = label + std::to_string(museum->m_nX) + "_" + std::to_string(museum->m_nY);
    EXPECT_EQ(Keys(data[0]->m_mapArcShown), std::vector<std::string>{east});
    EXPECT_EQ(Keys(data[0]->m_mapArcHidden), std::vector<std::string>{west});
    CVString pos;
    ASSERT_TRUE(data[0]->m_mapArcShownPos.Lookup(CVString(label.c_str()), pos));
    EXPECT_EQ(vitest::Utf8(pos), east);
    sArcMark* shown = At(data[0]->m_mapArcShown, east);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->flags & 0x0F, sArcMark::FLAG_PLACED);
    EXPECT_EQ(shown->alpha.load(), 0.0f);
    EXPECT_EQ(shown->rank, 100);
    EXPECT_EQ(CPOIData::m_LoaderMask.Results().size(), 2u);
    // The hidden instance holds its place: the museum over it is refused.
    data[0]->CalculatePOINew(nullptr, museum, &CPOIData::m_intervePOIManager, status, kStyle, 1, 0);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    // Laid out again, the hidden instance stays hidden and nothing is added.
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    EXPECT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 2);
}

TEST_F(ArcLayout, NamesShownElsewhereAreSkipped) {
    Aim(1000, 1000, 256, 256);
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    CPOIData::m_arrExtraLabel.SetAt(CVString("Rue"), CVString("1"));
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    EXPECT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0);
    CPOIData::m_arrExtraLabel.RemoveAll();
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    EXPECT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
}

// Two labels of one name: the name shown for the first keeps the second's
// position hidden, when it is laid out and when it is met again.
TEST_F(ArcLayout, ANameShownForOneLabelKeepsAnotherLabelOfItHidden) {
    Aim(1000, 1000, 256, 256);
    auto first = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    auto second = Road(u"Rue", Line(800, 1200, 1120, 100), {2});
    data[0]->CalculateArcNew(nullptr, first.get(), status, kStyle, 1);
    ASSERT_EQ(Keys(data[0]->m_mapArcShown), std::vector<std::string>{"20_1Rue1000_1000"});
    for (int round = 0; round < 2; ++round) {
        data[0]->CalculateArcNew(nullptr, second.get(), status, kStyle, 1);
        EXPECT_EQ(Keys(data[0]->m_mapArcShown), std::vector<std::string>{"20_1Rue1000_1000"}) << round;
        EXPECT_EQ(Keys(data[0]->m_mapArcHidden), std::vector<std::string>{"20_1Rue1000_1120"}) << round;
    }
}

TEST_F(ArcLayout, CarryingOverNeedsTheSameStyleAndLessThanAThirdOfALevel) {
    sArcMark before;
    before.styleId = 20;
    before.level = 15.0f;
    const CVString any;
    EXPECT_EQ(CPOIData::CanInherit(&before, 20, 15.29f, any), 1);
    EXPECT_EQ(CPOIData::CanInherit(&before, 20, 15.3f, any), 0);
    EXPECT_EQ(CPOIData::CanInherit(&before, 20, 14.71f, any), 1);
    EXPECT_EQ(CPOIData::CanInherit(&before, 21, 15.0f, any), 0);
    EXPECT_EQ(CPOIData::CanInherit(nullptr, 20, 15.0f, any), 0);

    struct Case {
        float level;
        bool inherited;
    } cases[] = {{15.29f, true}, {15.3f, false}};
    for (const Case& c : cases) {
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        Level(15.0f);
        Aim(1000, 1000, 256, 256);
        auto road = Road(u"Rue", Line(0, 2000, 1000, 250), {4});
        data[0]->m_fLevel = 15.0f;
        data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
        ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
        CPOIData::m_LoaderMask.Clear();
        Level(c.level);
        data[1]->CalculateArcNew(data[0], road.get(), status, kStyle, 0);
        EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), c.inherited ? 1 : 0) << c.level;
        if (c.inherited) {
            const sArcMark* kept = At(data[1]->m_mapArcShown, Keys(data[1]->m_mapArcShown)[0]);
            EXPECT_EQ(kept->flags & 0x0F, sArcMark::FLAG_VIEW_KEPT | sArcMark::FLAG_PLACED);
            EXPECT_EQ(kept->level, 15.0f);  // the glyphs of the old layout
        }
        data[1]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
        ASSERT_EQ(data[1]->m_mapArcShown.GetCount(), 1) << c.level;
        const sArcMark* mark = At(data[1]->m_mapArcShown, Keys(data[1]->m_mapArcShown)[0]);
        EXPECT_EQ(mark->level, c.inherited ? 15.0f : c.level);
    }
}

// ---------------------------------------------------------------- carry-over

TEST_F(ArcLayout, NamesNoLongerLaidOutFadeAsMissedUntilALargeZoom) {
    Aim(1000, 1000, 256, 256);
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    data[0]->m_fLevel = 18.0f;
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    const std::string key = Keys(data[0]->m_mapArcShown)[0];
    At(data[0]->m_mapArcShown, key)->alpha = 0.7f;

    struct Case {
        float level;
        int missed;
    } cases[] = {{18.0f, 1}, {17.0f, 1}, {16.9f, 0}};
    for (const Case& c : cases) {
        data[1]->Release();
        data[1]->m_fLevel = 18.0f;
        Level(c.level);
        Aim(1000, 1000, 256, 256);
        data[1]->CalculateMissARC(data[0], status);
        ASSERT_EQ(data[1]->m_mapArcMissed.GetCount(), c.missed) << c.level;
        if (c.missed) {
            const sArcMark* missed = At(data[1]->m_mapArcMissed, key);
            ASSERT_NE(missed, nullptr);
            EXPECT_EQ(missed->flags & 0x0F, sArcMark::FLAG_VIEW_KEPT | sArcMark::FLAG_MISSED);
            EXPECT_EQ(missed->alpha.load(), 0.7f);
        }
    }
    // Off screen: not kept.
    data[1]->Release();
    data[1]->m_fLevel = 18.0f;
    Level(18.0f);
    Aim(1000, 1000, 700, 256);
    data[1]->CalculateMissARC(data[0], status);
    EXPECT_EQ(data[1]->m_mapArcMissed.GetCount(), 0);

    // A missed name fades on (no screen test) until its alpha drops below 0.05.
    Aim(1000, 1000, 256, 256);
    data[1]->CalculateMissARC(data[0], status);
    ASSERT_EQ(data[1]->m_mapArcMissed.GetCount(), 1);
    data[0]->Release();
    data[0]->m_fLevel = 18.0f;
    Aim(1000, 1000, 700, 256);
    data[0]->CalculateMissARC(data[1], status);
    EXPECT_EQ(data[0]->m_mapArcMissed.GetCount(), 1);
    At(data[0]->m_mapArcMissed, key)->alpha = 0.04f;
    data[1]->Release();
    data[1]->m_fLevel = 18.0f;
    data[1]->CalculateMissARC(data[0], status);
    EXPECT_EQ(data[1]->m_mapArcMissed.GetCount(), 0);
}

TEST_F(ArcLayout, DirectionsCarryOnFlatUnrotatedLayoutsOnly) {
    Aim(1000, 1000, 256, 256);
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    const std::string key = Keys(data[0]->m_mapArcShown)[0];
    struct Case {
        float rotation, overlooking;
        bool carried;
    } cases[] = {{0, 0, true}, {10, 0, false}, {0, 30, false}};
    for (const Case& c : cases) {
        data[1]->Release();
        CPOIData::m_LoaderMask.Clear();
        data[1]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
        ASSERT_EQ(data[1]->m_mapArcShown.GetCount(), 1);
        At(data[0]->m_mapArcShown, key)->flags |= sArcMark::FLAG_STACKED;
        data[1]->m_fRotation = c.rotation;
        data[1]->m_fOverlooking = c.overlooking;
        data[1]->InheritArcTextDirection(data[0]);
        const int flags = At(data[1]->m_mapArcShown, key)->flags;
        EXPECT_EQ((flags & sArcMark::FLAG_STACKED) != 0, c.carried) << c.rotation << " " << c.overlooking;
        EXPECT_NE(flags & sArcMark::FLAG_FORWARD, 0);  // set bits stay
    }
    // Carried over in the layout itself after a rotation: recomputed.
    data[1]->Release();
    CPOIData::m_LoaderMask.Clear();
    data[1]->m_fRotation = 180.0f;
    Level(18.0f, 0.0f, 180.0f);
    Aim(1000, 1000, 256, 256);
    data[1]->CalculateArcNew(data[0], road.get(), status, kStyle, 0);
    ASSERT_EQ(data[1]->m_mapArcShown.GetCount(), 1);
    const sArcMark* turned = At(data[1]->m_mapArcShown, key);
    EXPECT_EQ(turned->flags & sArcMark::FLAG_VIEW_KEPT, 0);
    EXPECT_EQ(turned->flags & sArcMark::FLAG_DIRECTION, sArcMark::FLAG_ALONG);  // read backwards now
}

TEST_F(ArcLayout, CopiedNamesKeepTheirStateAndTakeAReference) {
    Aim(1000, 1000, 256, 256);
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    const std::string key = Keys(data[0]->m_mapArcShown)[0];
    const CVString textKey = At(data[0]->m_mapArcShown, key)->textKey;
    data[1]->CopyArcData(data[0]);
    ASSERT_EQ(data[1]->m_mapArcShown.GetCount(), 1);
    const sArcMark* copy = At(data[1]->m_mapArcShown, key);
    EXPECT_EQ(copy->flags, At(data[0]->m_mapArcShown, key)->flags);
    EXPECT_EQ(copy->glyphPos.GetSize(), 3);
    EXPECT_EQ(layer->GetImageFromGroup(textKey)->refCount, 2);
    data[1]->CopyArcData(nullptr);
    EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), 1);
}

// A position the masker refused is laid out again in the next layout as a
// fresh layout of that moment would lay it, whatever changed in between.
TEST_F(ArcLayout, RefusedPositionsAreLaidOutAfreshWhenTheirInputsChange) {
    const std::vector<_VPointF3> flat = Line(800, 1200, 1000, 100);
    std::vector<_VPointF3> diagonal;  // through the same anchor at 45 degrees
    for (int i = -2; i <= 2; ++i) diagonal.push_back({1000.0f + 100.0f * i, 1000.0f + 100.0f * i, 0.0f});
    std::vector<_VPointF3> bent = flat;  // its first point and count kept, bent after the anchor
    bent[3].y = 1020.0f;
    bent[4].y = 1040.0f;
    struct Case {
        const char* name;
        std::vector<_VPointF3> line;  // the line of the second layout
        float level;
        int fontSize;
    } cases[] = {
        {"unchanged", flat, 18.0f, 10},
        {"another line through the anchor", diagonal, 18.0f, 10},
        {"the line bent after the anchor", bent, 18.0f, 10},
        {"another level", flat, 17.5f, 10},
        {"another font size", flat, 18.0f, 14},
    };
    for (const Case& c : cases) {
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        style.road.nSize = 10;
        Level(18.0f);
        Aim(1000, 1000, 256, 256);
        // A reservation nothing may displace covers the whole view.
        CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(-1000, -1000, 2000, 2000), 0xFFFFFFFFu, 1, nullptr,
                                       0, 0);
        auto first = Road(u"Rue", flat, {2});
        data[0]->CalculateArcNew(nullptr, first.get(), status, kStyle, 1);
        ASSERT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0) << c.name;

        CPOIData::m_LoaderMask.Clear();
        style.road.nSize = c.fontSize;
        Level(c.level);
        Aim(1000, 1000, 256, 256);
        auto second = Road(u"Rue", c.line, {2});
        data[1]->CalculateArcNew(data[0], second.get(), status, kStyle, 1);
        ASSERT_EQ(data[1]->m_mapArcShown.GetCount(), 1) << c.name;
        const sArcMark* laid = At(data[1]->m_mapArcShown, Keys(data[1]->m_mapArcShown)[0]);
        ASSERT_NE(laid, nullptr);

        sArcMark fresh = Mark(u"Rue", 1000.0f, 1000.0f, c.fontSize);
        ASSERT_EQ(Glyphs(fresh, c.line), 1) << c.name;
        ASSERT_EQ(laid->glyphPos.GetSize(), fresh.glyphPos.GetSize()) << c.name;
        for (int i = 0; i < fresh.glyphPos.GetSize(); ++i) {
            EXPECT_FLOAT_EQ(laid->glyphPos[i].x, fresh.glyphPos[i].x) << c.name << " " << i;
            EXPECT_FLOAT_EQ(laid->glyphPos[i].y, fresh.glyphPos[i].y) << c.name << " " << i;
            EXPECT_FLOAT_EQ(laid->glyphAngle[i], fresh.glyphAngle[i]) << c.name << " " << i;
        }
        EXPECT_EQ(laid->flags & sArcMark::FLAG_DIRECTION, fresh.flags & sArcMark::FLAG_DIRECTION) << c.name;
    }
    style.road.nSize = 10;
    for (CPOIData* d : data) d->Release();
}

// Positions refused in two layouts running are placed by the third with the
// glyphs a fresh layout gives each of them: a record reused for a refusal
// still holds its own glyphs afterwards, whether the refusal was found anew
// (a reservation over the whole view) or by the box refused before (small
// reservations over the anchors). The two positions of the label lie on a
// straight stretch and at a bend, so their glyphs differ.
TEST_F(ArcLayout, APositionRefusedAgainIsPlacedLaterWithFreshGlyphs) {
    std::vector<_VPointF3> line = Line(600, 1200, 1000, 100);
    line.push_back({1300.0f, 1015.0f, 0.0f});
    line.push_back({1400.0f, 1030.0f, 0.0f});
    const std::u16string name = u"Avenue Grimaldi";
    auto road = Road(name, line, {2, 6});
    Level(18.0f);
    Aim(1000, 1000, 256, 256);
    const int shift = static_cast<int>(CPOIData::m_LoaderMask.m_nOffset / 2);
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the whole view" : "the anchors");
        for (CPOIData* d : data) d->Release();
        CPOIData* previous = nullptr;
        for (int layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE(layout);
            CPOIData* d = data[layout % 2];
            d->Release();
            CPOIData::m_LoaderMask.Clear();
            const bool blocked = layout < 2;
            if (blocked && whole)
                CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(-1000, -1000, 2000, 2000), 0xFFFFFFFFu, 1,
                                               nullptr, 0, 0);
            for (double x : {800.0, 1200.0}) {
                float sx = 0.0f, sy = 0.0f;
                ASSERT_TRUE(Screen(x, 1000.0, sx, sy));
                const int cx = static_cast<int>(sx) + shift, cy = static_cast<int>(sy) + shift;
                if (blocked && !whole)
                    CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(cx - 2, cy - 2, cx + 2, cy + 2),
                                                   0xFFFFFFFFu, 1, nullptr, 0, 0);
            }
            d->CalculateArcNew(previous, road.get(), status, kStyle, 1);
            const std::vector<std::string> shown = Keys(d->m_mapArcShown), hidden = Keys(d->m_mapArcHidden);
            EXPECT_EQ(shown.size() + hidden.size(), blocked ? 0u : 2u);
            previous = d;
            if (blocked) continue;
            for (const std::string& key : {"20_1Avenue Grimaldi800_1000", "20_1Avenue Grimaldi1200_1000"}) {
                SCOPED_TRACE(key);
                const sArcMark* laid = At(d->m_mapArcShown, key);
                if (laid == nullptr) laid = At(d->m_mapArcHidden, key);
                ASSERT_NE(laid, nullptr);
                sArcMark fresh = Mark(name, laid->anchorX, laid->anchorY);
                ASSERT_EQ(Glyphs(fresh, line), 1);
                ASSERT_EQ(laid->glyphPos.GetSize(), fresh.glyphPos.GetSize());
                for (int i = 0; i < fresh.glyphPos.GetSize(); ++i) {
                    EXPECT_EQ(laid->glyphPos[i].x, fresh.glyphPos[i].x) << i;
                    EXPECT_EQ(laid->glyphPos[i].y, fresh.glyphPos[i].y) << i;
                    EXPECT_EQ(laid->glyphAngle[i], fresh.glyphAngle[i]) << i;
                }
            }
        }
    }
    for (CPOIData* d : data) d->Release();
}

// A placed position keeps its glyphs on record, placed either afresh or with
// the glyphs its refusal left, and a layout that lays it out again after one
// that did not carry it (a view far away) places it as a fresh layout of
// that moment does: with the kept glyphs while the inputs stay, anew once
// the line, the level or the font size changed.
TEST_F(ArcLayout, APlacedPositionIsLaidOutAgainAsAFreshLayoutLaysIt) {
    std::vector<_VPointF3> bent = Line(600, 1200, 1000, 100);
    bent.push_back({1300.0f, 1015.0f, 0.0f});
    bent.push_back({1400.0f, 1030.0f, 0.0f});
    std::vector<_VPointF3> diagonal;  // through the same anchor at 45 degrees
    for (int i = -4; i <= 4; ++i) diagonal.push_back({1000.0f + 100.0f * i, 1000.0f + 100.0f * i, 0.0f});
    const std::u16string name = u"Avenue Grimaldi";
    const struct {
        const char* name;
        std::vector<_VPointF3> line;  // of the last layout
        int anchor;                   // index of (1000, 1000) on it
        float level;
        int fontSize;
    } cases[] = {
        {"unchanged", bent, 4, 18.0f, 10},
        {"another line through the anchor", diagonal, 4, 18.0f, 10},
        {"another level", bent, 4, 17.5f, 10},
        {"another font size", bent, 4, 18.0f, 14},
    };
    const std::string key = "20_1Avenue Grimaldi1000_1000";
    for (bool refusedFirst : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refusedFirst ? ", refused first" : ""));
            for (CPOIData* d : data) d->Release();
            style.road.nSize = 10;
            Level(18.0f);
            auto road = Road(name, bent, {4});
            CPOIData* previous = nullptr;
            size_t at = 0;
            if (refusedFirst) {
                // A reservation nothing may displace covers the whole view.
                CPOIData* d = data[at++ % 2];
                d->Release();
                CPOIData::m_LoaderMask.Clear();
                Aim(1000, 1000, 256, 256);
                CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(-1000, -1000, 2000, 2000), 0xFFFFFFFFu, 1,
                                               nullptr, 0, 0);
                d->CalculateArcNew(previous, road.get(), status, kStyle, 1);
                ASSERT_EQ(d->m_mapArcShown.GetCount() + d->m_mapArcHidden.GetCount(), 0);
                previous = d;
            }
            previous = LayNames(at++, previous, {road});
            ASSERT_EQ(Keys(previous->m_mapArcShown), std::vector<std::string>{key});
            // Away, then back with the case's inputs, away again and back with the first ones.
            for (int visit = 0; visit < 2; ++visit) {
                SCOPED_TRACE(visit);
                previous = LayNames(at++, previous, {road}, 5000);
                ASSERT_EQ(previous->m_mapArcShown.GetCount() + previous->m_mapArcHidden.GetCount(), 0);
                const std::vector<_VPointF3>& line = visit == 0 ? c.line : bent;
                const int fontSize = visit == 0 ? c.fontSize : 10;
                style.road.nSize = fontSize;
                Level(visit == 0 ? c.level : 18.0f);
                auto last = Road(name, line, {visit == 0 ? c.anchor : 4});
                previous = LayNames(at++, previous, {last});
                sArcMark fresh = Mark(name, 1000.0f, 1000.0f, fontSize);
                ASSERT_EQ(Glyphs(fresh, line), 1);
                ASSERT_EQ(Keys(previous->m_mapArcShown), std::vector<std::string>{key});
                const sArcMark* laid = At(previous->m_mapArcShown, key);
                ASSERT_NE(laid, nullptr);
                ASSERT_EQ(laid->glyphPos.GetSize(), fresh.glyphPos.GetSize());
                ASSERT_EQ(laid->glyphAngle.GetSize(), fresh.glyphAngle.GetSize());
                for (int i = 0; i < fresh.glyphPos.GetSize(); ++i) {
                    EXPECT_EQ(laid->glyphPos[i].x, fresh.glyphPos[i].x) << i;
                    EXPECT_EQ(laid->glyphPos[i].y, fresh.glyphPos[i].y) << i;
                    EXPECT_EQ(laid->glyphAngle[i], fresh.glyphAngle[i]) << i;
                }
                EXPECT_EQ(laid->flags & sArcMark::FLAG_DIRECTION, fresh.flags & sArcMark::FLAG_DIRECTION);
            }
        }
    }
    style.road.nSize = 10;
    Level(18.0f);
    for (CPOIData* d : data) d->Release();
}

// A refused position remembers a box of its name that the masker refused;
// the next layout takes a refusal of that box by a standing entry for the
// refusal of the name and tries the whole name otherwise. Each layout
// places the name exactly where a layout without records does: whatever
// blocks the box now (the same, nothing, another glyph, a displaceable
// entry, an owned label ranked below or above the name), on lines whose glyphs have one box each or one box together, on
// flat and tilted views.
TEST_F(ArcLayout, ARefusedBoxSettlesARefusalOnlyWhileTheMaskerStillRefusesIt) {
    std::vector<_VPointF3> diagonal;
    for (int i = -2; i <= 2; ++i) diagonal.push_back({1000.0f + 100.0f * i, 1000.0f + 100.0f * i, 0.0f});
    const struct {
        const char* name;
        std::vector<_VPointF3> line;
        float tilt;
    } lines[] = {{"a box a glyph", diagonal, 0.0f},
                 {"one box", Line(800, 1200, 1000, 100), 0.0f},
                 {"tilted", diagonal, 30.0f}};
    // A label that gives its place up to a name ranked above it.
    struct Owner : CMapPoiOwner {
        int PkDefeat(CLableMasker*, const CVString&, int) override { return 1; }
    } owner;
    // Where the second layout's reservation lies, in screen pixels about a glyph.
    const struct {
        const char* name;
        int glyph;  // -1: no reservation
        int dx, dy;
        unsigned int priority;
        bool owned;
    } blocks[] = {
        {"the same", 0, 0, 0, 0xFFFFFFFFu, false},
        {"none", -1, 0, 0, 0, false},
        {"over the last glyph", 99, 0, 0, 0xFFFFFFFFu, false},
        {"where the first box lies without the margin", 0, -128, -128, 0xFFFFFFFFu, false},
        {"one the name may displace", 0, 0, 0, 1, false},
        {"an owned label ranked below the name", 0, 0, 0, 5, true},
        {"an owned label ranked above the name", 0, 0, 0, 500, true},
    };
    for (const auto& l : lines) {
        for (const auto& b : blocks) {
            SCOPED_TRACE(std::string(l.name) + ", block " + b.name);
            // The glyphs' screen points; the reservation covers one of them.
            Level(18.0f, l.tilt);
            Aim(1000, 1000, 256, 256);
            sArcMark probe = Mark(u"Rue de la Paix", 1000.0f, 1000.0f);
            ASSERT_EQ(Glyphs(probe, l.line), 1);
            std::vector<std::pair<int, int>> at;
            for (int i = 0; i < probe.glyphPos.GetSize(); ++i) {
                float sx = 0.0f, sy = 0.0f;
                ASSERT_TRUE(Screen(1000.0 + probe.glyphPos[i].x, 1000.0 + probe.glyphPos[i].y, sx, sy));
                at.emplace_back(static_cast<int>(sx), static_cast<int>(sy));
            }
            const int shift = static_cast<int>(CPOIData::m_LoaderMask.m_nOffset / 2);
            auto block = [&](int glyph, int dx, int dy, unsigned int priority, CMapPoiOwner* by = nullptr) {
                const auto& p = at[static_cast<size_t>(std::min<int>(glyph, static_cast<int>(at.size()) - 1))];
                const int x = p.first + shift + dx, y = p.second + shift + dy;
                CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(x - 2, y - 2, x + 2, y + 2), priority, 1,
                                               by, 0, 0);
            };
            auto road = Road(u"Rue de la Paix", l.line, {2});
            // The first layout is refused by a reservation over the first glyph.
            for (CPOIData* d : data) d->Release();
            CPOIData::m_LoaderMask.Clear();
            block(0, 0, 0, 0xFFFFFFFFu);
            data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
            ASSERT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0);
            // The next one, with its records, and one without.
            auto second = [&](CPOIData* d, CPOIData* previous) {
                CPOIData::m_LoaderMask.Clear();
                if (b.glyph >= 0) block(b.glyph, b.dx, b.dy, b.priority, b.owned ? &owner : nullptr);
                d->CalculateArcNew(previous, road.get(), status, kStyle, 1);
                return Keys(d->m_mapArcShown).size() + Keys(d->m_mapArcHidden).size();
            };
            const size_t kept = second(data[1], data[0]);
            CPOIData* fresh = VNEW(CPOIData);
            ASSERT_NE(fresh, nullptr);
            fresh->m_pOwnerLayer = layer;
            EXPECT_EQ(kept, second(fresh, nullptr));
            fresh->Release();
            _tavmo_vi::VDelete(fresh);
        }
    }
    for (CPOIData* d : data) d->Release();
    CPOIData::m_LoaderMask.Clear();
    Level(18.0f);
}

// A position where the name does not fit along its line is remembered and
// carried from layout to layout without laying its glyphs out again (also
// across layouts that do not meet it); once the line, the level or the font
// size changes, it is laid out as a fresh layout lays it.
TEST_F(ArcLayout, PositionsWhereTheNameDoesNotFitAreTriedAgainWhenTheirInputsChange) {
    const std::u16string name = u"Boulevard Princesse";
    const std::vector<_VPointF3> shortLine = Line(950, 1050, 1000, 50);
    const std::vector<_VPointF3> longLine = Line(800, 1200, 1000, 100);
    struct Case {
        const char* name;
        std::vector<_VPointF3> line;  // the line of the last layout
        int anchor;                   // index of (1000, 1000) on it
        float level;
        int fontSize;
        bool fits;
    } cases[] = {
        {"unchanged", shortLine, 1, 18.0f, 10, false},
        {"a longer line through the anchor", longLine, 2, 18.0f, 10, true},
        {"a level up", shortLine, 1, 19.0f, 10, true},
        {"a smaller font", shortLine, 1, 18.0f, 5, true},
    };
    for (int away : {0, 2})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(away);
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        style.road.nSize = 10;
        Level(18.0f);
        Aim(1000, 1000, 256, 256);
        sArcMark probe = Mark(name, 1000.0f, 1000.0f);
        ASSERT_EQ(Glyphs(probe, shortLine), 0);
        auto first = Road(name, shortLine, {1});
        data[0]->CalculateArcNew(nullptr, first.get(), status, kStyle, 1);
        EXPECT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0);
        CPOIData::m_LoaderMask.Clear();
        data[1]->CalculateArcNew(data[0], first.get(), status, kStyle, 1);
        EXPECT_EQ(data[1]->m_mapArcShown.GetCount() + data[1]->m_mapArcHidden.GetCount(), 0);
        // Layouts of a view far from the position, each inheriting from the last.
        for (int k = 0; k < away; ++k) {
            CPOIData* next = data[k % 2];
            next->Release();
            CPOIData::m_LoaderMask.Clear();
            Aim(5000, 1000, 256, 256);
            next->CalculateArcNew(data[1 - k % 2], first.get(), status, kStyle, 1);
            EXPECT_EQ(next->m_mapArcShown.GetCount() + next->m_mapArcHidden.GetCount(), 0);
        }

        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        style.road.nSize = c.fontSize;
        Level(c.level);
        Aim(1000, 1000, 256, 256);
        auto second = Road(name, c.line, {c.anchor});
        data[0]->CalculateArcNew(data[1], second.get(), status, kStyle, 1);
        sArcMark fresh = Mark(name, 1000.0f, 1000.0f, c.fontSize);
        ASSERT_EQ(Glyphs(fresh, c.line), c.fits ? 1 : 0);
        ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), c.fits ? 1 : 0);
        if (!c.fits) continue;
        const sArcMark* laid = At(data[0]->m_mapArcShown, Keys(data[0]->m_mapArcShown)[0]);
        ASSERT_NE(laid, nullptr);
        ASSERT_EQ(laid->glyphPos.GetSize(), fresh.glyphPos.GetSize());
        for (int i = 0; i < fresh.glyphPos.GetSize(); ++i) {
            EXPECT_FLOAT_EQ(laid->glyphPos[i].x, fresh.glyphPos[i].x) << i;
            EXPECT_FLOAT_EQ(laid->glyphPos[i].y, fresh.glyphPos[i].y) << i;
            EXPECT_FLOAT_EQ(laid->glyphAngle[i], fresh.glyphAngle[i]) << i;
        }
    }
    style.road.nSize = 10;
}

// A label whose name does not fit at a position keeps that, handed from
// layout to layout with its keys; once the line (changed in place), the
// level, the font size or the anchor changes, the position is laid out as a
// layout that never met the label lays it.
TEST_F(ArcLayout, ALabelKeepsWhereItsNameDoesNotFitUntilItsInputsChange) {
    const std::u16string name = u"Boulevard Princesse";
    // Its anchor at (1000, 1000), index 1: too near the line's start for the name.
    const std::vector<_VPointF3> shortStart = Line(950, 1450, 1000, 50);
    const std::vector<_VPointF3> longStart = Line(750, 1450, 1000, 50);  // anchor at index 5
    ASSERT_EQ(Line(750, 1250, 1000, 50).size(), shortStart.size());
    auto road = Road(name, shortStart, {1});
    auto* label = static_cast<CZVDBGeoMArcLable*>(road.get());
    auto setLine = [&](const std::vector<_VPointF3>& line, int anchor) {
        _tavmo_vi::CVMem::Deallocate(label->m_pData);
        label->m_nCount = static_cast<uint16_t>(line.size());
        label->m_nLengthF = static_cast<uint32_t>(line.size() * 12);
        label->m_pData = static_cast<float*>(VALLOC(line.size() * sizeof(_VPointF3)));
        ASSERT_NE(label->m_pData, nullptr);
        std::memcpy(label->m_pData, line.data(), line.size() * sizeof(_VPointF3));
        RoadLabPos& p = label->m_arrPos[0];
        p.x = line[static_cast<size_t>(anchor)].x;
        p.y = line[static_cast<size_t>(anchor)].y;
        p.z = line[static_cast<size_t>(anchor)].z;
        p.index = anchor;
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool fits;
    } cases[] = {
        {"unchanged", [] {}, false},
        {"the line grown before the anchor", [&] { setLine(longStart, 5); }, true},
        {"the line moved along, as many points", [&] { setLine(Line(750, 1250, 1000, 50), 5); }, true},
        {"a level up", [&] { Level(19.0f); }, true},
        {"a smaller font", [&] { style.road.nSize = 5; }, true},
        {"the anchor moved along the line", [&] { setLine(shortStart, 5); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (CPOIData* d : data) d->Release();
        style.road.nSize = 10;
        Level(18.0f);
        setLine(shortStart, 1);
        // Two layouts find it does not fit, the second from what the first kept.
        CPOIData* previous = nullptr;
        for (size_t i = 0; i < 2; ++i) {
            previous = LayNames(i, previous, {road});
            ASSERT_EQ(previous->m_mapArcShown.GetCount() + previous->m_mapArcHidden.GetCount(), 0);
        }
        c.change();
        CPOIData* d = LayNames(2, previous, {road});
        const std::vector<std::string> shown = Keys(d->m_mapArcShown), hidden = Keys(d->m_mapArcHidden);
        CPOIData* fresh = VNEW(CPOIData);
        ASSERT_NE(fresh, nullptr);
        fresh->m_pOwnerLayer = layer;
        CPOIData::m_LoaderMask.Clear();
        fresh->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
        EXPECT_EQ(shown, Keys(fresh->m_mapArcShown));
        EXPECT_EQ(hidden, Keys(fresh->m_mapArcHidden));
        EXPECT_EQ(shown.size() + hidden.size(), c.fits ? 1u : 0u);
        if (!shown.empty() && fresh->m_mapArcShown.GetCount() == 1) {
            const sArcMark* laid = At(d->m_mapArcShown, shown[0]);
            const sArcMark* want = At(fresh->m_mapArcShown, shown[0]);
            ASSERT_NE(laid, nullptr);
            ASSERT_NE(want, nullptr);
            ASSERT_EQ(laid->glyphPos.GetSize(), want->glyphPos.GetSize());
            for (int i = 0; i < want->glyphPos.GetSize(); ++i) {
                EXPECT_EQ(laid->glyphPos[i].x, want->glyphPos[i].x) << i;
                EXPECT_EQ(laid->glyphPos[i].y, want->glyphPos[i].y) << i;
                EXPECT_EQ(laid->glyphAngle[i], want->glyphAngle[i]) << i;
            }
        }
        fresh->Release();
        _tavmo_vi::VDelete(fresh);
    }
    for (CPOIData* d : data) d->Release();
    CPOIData::m_LoaderMask.Clear();
    style.road.nSize = 10;
    Level(18.0f);
}

// A position the inheriting pass carried over hidden is shown by the
// creating pass when it lies in the view and no other position of the name
// is shown, also where the label keeps that the name does not fit there at
// this level (it was laid out a fifth of a level up).
TEST_F(ArcLayout, AHiddenCarriedOverPositionIsShownWhereTheNameNoLongerFits) {
    const std::u16string name = u"Boulevard Princesse";
    // Two anchors, each 50 units from a right-angled bend on both sides: the
    // name fits there from level 18.2 on, not at 18.
    const std::vector<_VPointF3> line = {{700, 900, 0},   {700, 1000, 0},  {750, 1000, 0}, {800, 1000, 0},
                                         {800, 1100, 0},  {1000, 1100, 0}, {1000, 1000, 0}, {1050, 1000, 0},
                                         {1100, 1000, 0}, {1100, 900, 0}};
    // (1050, 1000) first, then (750, 1000): the positions are tried from the middle.
    auto road = Road(name, line, {7, 2});
    const std::string near = "20_1Boulevard Princesse1050_1000", far = "20_1Boulevard Princesse750_1000";
    for (CPOIData* d : data) d->Release();
    // Level 18: neither fits; the label keeps that.
    CPOIData::m_LoaderMask.Clear();
    Level(18.0f);
    Aim(1050, 1000, 256, 256);
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    ASSERT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0);
    // Level 18.2, both in the view: the first tried is shown, the other hidden.
    CPOIData::m_LoaderMask.Clear();
    Level(18.2f);
    Aim(900, 1000, 256, 256);
    data[1]->CalculateArcNew(data[0], road.get(), status, kStyle, 1);
    ASSERT_EQ(Keys(data[1]->m_mapArcShown), std::vector<std::string>{far});
    ASSERT_EQ(Keys(data[1]->m_mapArcHidden), std::vector<std::string>{near});
    // Back at 18 with only the hidden one in the view: both passes of a layout.
    data[0]->Release();
    CPOIData::m_LoaderMask.Clear();
    Level(18.0f);
    Aim(1050, 1000, 256, 256);
    float sx = 0.0f, sy = 0.0f;
    ASSERT_TRUE(Screen(750, 1000, sx, sy));
    ASSERT_LT(sx, 0.0f);  // out of the view, within the laid-out area
    data[0]->CalculateArcNew(data[1], road.get(), status, kStyle, 0);
    data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
    EXPECT_EQ(Keys(data[0]->m_mapArcShown), std::vector<std::string>{near});
    EXPECT_EQ(Keys(data[0]->m_mapArcHidden), std::vector<std::string>{far});
    for (CPOIData* d : data) d->Release();
    Level(18.0f);
}

// A road label's keys are handed from layout to layout with the label; a
// label changed in place (name, anchor) or laid out for another map style
// gets the keys a fresh layout makes.
TEST_F(ArcLayout, KeysOfALabelFollowItsNameAnchorAndMapStyle) {
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    auto* label = static_cast<CZVDBGeoMArcLable*>(road.get());
    const struct {
        const char* name;
        std::function<void()> change;
        EMAPSTYLE style;
        std::string key;
        std::string labelKey;
    } cases[] = {
        {"unchanged", [] {}, kStyle, "20_1Rue1000_1000", "20_1Rue"},
        {"unchanged again", [] {}, kStyle, "20_1Rue1000_1000", "20_1Rue"},
        {"renamed", [&] { label->m_szName[0] = u'V'; }, kStyle, "20_1Vue1000_1000", "20_1Vue"},
        {"a longer name", [&] { label->m_szName[3] = u's'; }, kStyle, "20_1Vues1000_1000", "20_1Vues"},
        {"another map style", [] {}, static_cast<EMAPSTYLE>(2), "20_2Vues1000_1000", "20_2Vues"},
        {"the anchor moved along the line",
         [&] {
             label->m_arrPos[0].x = 1100.0f;
             label->m_arrPos[0].index = 3;
         },
         kStyle, "20_1Vues1100_1000", "20_1Vues"},
        {"a name of the whole field",
         [&] {
             for (int i = 4; i < 22; ++i) label->m_szName[i] = static_cast<unsigned short>(u'a' + (i - 4));
         },
         kStyle, "20_1Vuesabcdefghijklmnopqr1100_1000", "20_1Vuesabcdefghijklmnopqr"},
        {"its last unit changed", [&] { label->m_szName[21] = u'z'; }, kStyle,
         "20_1Vuesabcdefghijklmnopqz1100_1000", "20_1Vuesabcdefghijklmnopqz"},
    };
    CPOIData* previous = nullptr;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].change();
        CPOIData* d = LayNames(i, previous, {road}, 1000, cases[i].style);
        EXPECT_EQ(Keys(d->m_mapArcShown), std::vector<std::string>{cases[i].key});
        // The label's shown position is found under its label key.
        CVString pos;
        EXPECT_TRUE(d->m_mapArcShownPos.Lookup(CVString(cases[i].labelKey.c_str()), pos));
        EXPECT_EQ(vitest::Utf8(pos), cases[i].key);
        previous = d;
    }
}

// The texture key a road name is placed with follows every font field the
// key is made of and the name, over layouts that hand the label's keys on.
TEST_F(ArcLayout, TextKeysOfANameFollowItsFontAndName) {
    auto road = Road(u"Rue", Line(800, 1200, 1000, 100), {2});
    auto* label = static_cast<CZVDBGeoMArcLable*>(road.get());
    tagMapDisFontStyle& font = style.road;
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"first", [] {}},
        {"unchanged", [] {}},
        {"kind", [&] { font.nKind = MAPDIS_ICON; }},
        {"size", [&] { font.nSize = 11; }},
        {"weight", [&] { font.nWeight = 1; }},
        {"halo width", [&] { font.nHaloWidth = 2; }},
        {"text colour", [&] { font.clrText = 0xff0000ffu; }},
        {"halo colour", [&] { font.clrHalo = 0xff00ff00u; }},
        {"background colour", [&] { font.clrBackground = 0xffff0000u; }},
        {"renamed", [&] { label->m_szName[0] = u'V'; }},
        {"unchanged at last", [] {}},
    };
    const tagMapDisFontStyle before = font;
    CPOIData* previous = nullptr;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].change();
        CPOIData* d = LayNames(i, previous, {road});
        const std::vector<std::string> shown = Keys(d->m_mapArcShown);
        ASSERT_EQ(shown.size(), 1u);
        void* value = nullptr;
        ASSERT_TRUE(d->m_mapArcShown.Lookup(CVString(shown[0].c_str()), value));
        const sArcMark& mark = *static_cast<const sArcMark*>(value);
        EXPECT_EQ(vitest::Utf8(mark.textKey),
                  vitest::Utf8(font.GetKey(static_cast<const unsigned short*>(mark.text))));
        previous = d;
    }
    font = before;
}

// A name's screen boxes sit where the camera's own integer projection puts
// its glyphs (flat: one box per glyph for a slanted name, centred on it;
// tilted: the middle glyph's square), for views near and far from the map's
// origin, turned and tilted, on the ground and raised (glyphs at their
// anchor's height).
// On a flat view glyphs that all run along an axis share one box around
// their points; any other glyphs, or a tilted view, give a box a glyph.
TEST_F(ArcLayout, GlyphsAlongAnAxisShareOneBoxOnAFlatView) {
    const struct {
        const char* name;
        float tilt, angle;
        int boxes;
    } cases[] = {
        {"flat, along x", 0.0f, 0.0f, 1},     {"flat, along y", 0.0f, 268.0f, 1},
        {"flat, diagonal", 0.0f, 45.0f, 7},   {"tilted, along x", 40.0f, 0.0f, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Level(18.0f, c.tilt);
        Aim(1000, 1000, 256, 256);
        sArcMark mark = Mark(u"Rue Grimaldi", 1000.0f, 1000.0f);
        for (int i = 0; i < 7; ++i) {
            mark.glyphPos.Add(_VPointF3{i * 11.0f - 33.0f, i * 3.0f - 9.0f, 0.0f});
            mark.glyphAngle.Add(c.angle);
        }
        CVArray<CVRect> rects;
        ASSERT_TRUE(CPOIData::CalculateArcBound(&mark, status, engine->m_camera, rects));
        ASSERT_EQ(rects.GetSize(), c.boxes);
        if (c.boxes != 1) continue;
        std::vector<_VPoint> points(7);
        const _VDPoint3 origin{status.centerX - mark.anchorX, status.centerY - mark.anchorY, 0.0};
        ASSERT_TRUE(engine->m_camera->world2ScreenEx(points.data(), &mark.glyphPos[0], 7, origin));
        CVRect around(points[0].x, points[0].y, points[0].x, points[0].y);
        for (const _VPoint& p : points) {
            around.left = std::min(around.left, p.x);
            around.top = std::min(around.top, p.y);
            around.right = std::max(around.right, p.x);
            around.bottom = std::max(around.bottom, p.y);
        }
        const int fs = mark.fontSize;
        EXPECT_EQ(rects[0].left, around.left - fs);
        EXPECT_EQ(rects[0].top, around.top - fs);
        EXPECT_EQ(rects[0].right, around.right + fs);
        EXPECT_EQ(rects[0].bottom, around.bottom + fs);
    }
    Level(18.0f);
}

TEST_F(ArcLayout, GlyphBoxesSitWhereTheCameraProjectsTheGlyphs) {
    const struct {
        const char* name;
        float level, tilt, rotation;
        double centreX, centreY;
        float z;
    } cases[] = {
        {"flat", 18.0f, 0.0f, 0.0f, 1000.0, 1000.0, 0.0f},
        {"flat far out", 17.0f, 0.0f, 0.0f, 4.1e7, 1.3e7, 0.0f},
        {"flat turned", 16.4f, 0.0f, 71.0f, -2.5e6, 3.3e6, 0.0f},
        {"flat raised", 18.0f, 0.0f, 0.0f, 1000.0, 1000.0, 60.0f},
        {"tilted", 18.0f, 40.0f, 0.0f, 1000.0, 1000.0, 0.0f},
        {"tilted and turned far out", 17.2f, 55.0f, 203.0f, 4.1e7, 1.3e7, 0.0f},
        {"tilted, turned and raised", 17.6f, 45.0f, 30.0f, 1000.0, 1000.0, 45.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Level(c.level, c.tilt, c.rotation);
        status.centerX = c.centreX;
        status.centerY = c.centreY;
        for (double along : {-333.3, 0.0, 97.7}) {
            sArcMark mark = Mark(u"Rue Grimaldi", static_cast<float>(c.centreX + along + 0.37),
                                 static_cast<float>(c.centreY - along * 0.5 - 0.81));
            mark.anchorZ = c.z;
            for (int i = 0; i < 7; ++i) {
                mark.glyphPos.Add(_VPointF3{i * 7.31f - 20.0f, i * 7.29f - 20.05f, c.z});
                mark.glyphAngle.Add(45.0f);
            }
            std::vector<_VPoint> points(7);
            const _VDPoint3 origin{status.centerX - mark.anchorX, status.centerY - mark.anchorY, 0.0};
            ASSERT_TRUE(engine->m_camera->world2ScreenEx(points.data(), &mark.glyphPos[0], 7, origin));
            CVArray<CVRect> rects;
            ASSERT_TRUE(CPOIData::CalculateArcBound(&mark, status, engine->m_camera, rects));
            ASSERT_EQ(rects.GetSize(), 7);
            const int r = (rects[3].right - rects[3].left) / 2;
            const int from = c.tilt == 0.0f ? 0 : 3, to = c.tilt == 0.0f ? 7 : 4;
            for (int i = from; i < to; ++i) {
                EXPECT_EQ(rects[i].left + r, points[static_cast<size_t>(i)].x) << i;
                EXPECT_EQ(rects[i].top + r, points[static_cast<size_t>(i)].y) << i;
            }
        }
    }
}

// Names of every length on every kind of view, near the view's centre and
// far from it, some with glyphs at heights of their own: on a flat view each
// glyph's box is centred where the camera's own world2ScreenEx puts the
// glyph; on a tilted one the middle glyph's is; a name with a glyph that does
// not project has no boxes, wherever that glyph sits in the name.
TEST_F(ArcLayout, GlyphBoxesFollowTheCameraOnEveryKindOfView) {
    const struct {
        const char* name;
        _tavmo_vi::ProjectionType type;
        float tilt, rotation, level;
        int width, height;
        double centreX, centreY;
    } views[] = {
        {"flat", _tavmo_vi::eProjectionOpenGL, 0.0f, 0.0f, 18.0f, 512, 512, 1000.37, 999.71},
        {"flat, turned, tall", _tavmo_vi::eProjectionOpenGL, 0.0f, 37.5f, 16.6f, 1080, 1920, 4.1e7, 1.3e7},
        {"flat, zero to one, wide", _tavmo_vi::eProjectionZeroToOne, 0.0f, 121.0f, 17.2f, 800, 480, -2.5e6, 3.3e6},
        {"flat, zero to one, y up", _tavmo_vi::eProjectionZeroToOneFlipY, 0.0f, 300.0f, 18.4f, 480, 800, 1000.0,
         -7.7e6},
        {"tilted", _tavmo_vi::eProjectionOpenGL, 45.0f, 0.0f, 18.0f, 1080, 1920, 1000.0, 1000.0},
        {"steep and turned", _tavmo_vi::eProjectionOpenGL, 83.0f, 213.0f, 17.0f, 720, 1280, 4.1e7, 1.3e7},
        {"tilted, zero to one", _tavmo_vi::eProjectionZeroToOne, 30.0f, 10.0f, 16.3f, 512, 512, -2.5e6, 3.3e6},
        {"tilted, y up", _tavmo_vi::eProjectionZeroToOneFlipY, 50.0f, 300.0f, 17.5f, 512, 800, 1000.0, 1000.0},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> near(-1500.0f, 1500.0f), step(-90.0f, 90.0f), far(-9.0e5f, 9.0e5f);
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        auto camera = std::make_shared<_tavmo_vi::RenderCamera>(v.type);
        camera->setCameraParams(_VPointF2{0.0f, 0.0f}, v.width, v.height, v.tilt, v.rotation,
                                std::pow(2.0f, v.level - 18.0f), false);
        status.level = v.level;
        status.overlooking = v.tilt;
        status.rotation = v.rotation;
        status.centerX = v.centreX;
        status.centerY = v.centreY;
        const bool flat = v.tilt == 0.0f;
        int refused = 0;
        for (int i = 0; i < 600; ++i) {
            const int n = 1 + i % _tavmo_framework::kRoadNameMaxLength;
            // Every fifth anchor far out, where its float falls between the centre's digits.
            const float dx = i % 5 == 4 ? far(random) : near(random), dy = i % 5 == 4 ? far(random) : near(random);
            sArcMark mark = Mark(u"Rue Grimaldi", static_cast<float>(v.centreX + dx), static_cast<float>(v.centreY + dy));
            mark.anchorZ = i % 3 == 0 ? 37.5f : 0.0f;
            _VPointF3 at{step(random), step(random), mark.anchorZ};
            for (int g = 0; g < n; ++g) {
                mark.glyphPos.Add(at);
                mark.glyphAngle.Add(45.0f);
                at.x += 11.0f + step(random) / 9.0f;
                at.y += step(random) / 3.0f;
                // Now and then a name whose glyphs climb, each at its own height.
                if (i % 7 == 3) at.z += 4.5f;
            }
            // Now and then one glyph far off, ahead of a tilted view's far plane.
            if (i % 4 == 1) mark.glyphPos[static_cast<int>(random() % static_cast<unsigned>(n))].y = far(random);
            std::vector<_VPoint> points(static_cast<size_t>(n));
            const _VDPoint3 origin{status.centerX - mark.anchorX, status.centerY - mark.anchorY, 0.0};
            const bool projects = camera->world2ScreenEx(points.data(), &mark.glyphPos[0], n, origin);
            CVArray<CVRect> rects;
            ASSERT_EQ(CPOIData::CalculateArcBound(&mark, status, camera, rects) != 0, projects) << i;
            if (!projects) {
                ++refused;
                EXPECT_EQ(rects.GetSize(), 0);
                continue;
            }
            ASSERT_EQ(rects.GetSize(), n);
            const int r = (rects[n / 2].right - rects[n / 2].left) / 2;
            for (int g = flat ? 0 : n / 2; g < (flat ? n : n / 2 + 1); ++g) {
                const _VPoint& p = points[static_cast<size_t>(g)];
                ASSERT_EQ(rects[g].left + r, p.x) << i << " " << g;
                ASSERT_EQ(rects[g].top + r, p.y) << i << " " << g;
                ASSERT_EQ(rects[g].right - r, p.x) << i << " " << g;
                ASSERT_EQ(rects[g].bottom - r, p.y) << i << " " << g;
            }
            if (flat) EXPECT_EQ(r, mark.fontSize);
        }
        if (v.tilt > 40.0f) EXPECT_GT(refused, 0) << "every name projects";
    }
    Level(18.0f);
}

// A glyph whose position is not a number, is infinite or is too large to
// project in floats gets the boxes (or none) the camera's own world2ScreenEx
// gives it on a flat view, wherever it sits in names of four glyphs and more,
// on flat views of every projection, turned or not; so does a name raised
// above the camera or sunk past its far plane.
TEST_F(ArcLayout, GlyphBoxesOfUnprojectablePositionsFollowTheCameraOnAFlatView) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        const char* name;
        _tavmo_vi::ProjectionType type;
        float rotation;
    } views[] = {
        {"flat", _tavmo_vi::eProjectionOpenGL, 0.0f},
        {"flat, turned, zero to one", _tavmo_vi::eProjectionZeroToOne, 57.0f},
        {"flat, y up", _tavmo_vi::eProjectionZeroToOneFlipY, 200.0f},
    };
    enum Where { kX, kY, kHeight };  // one glyph's x or y, or every glyph's z
    const struct {
        const char* name;
        float value;
        Where where;
    } odd[] = {
        {"x not a number", nan, kX},     {"y not a number", nan, kY},        {"x infinite", inf, kX},
        {"y minus infinite", -inf, kY},  {"x huge", 3.0e38f, kX},            {"y huge below", -3.0e38f, kY},
        {"x large", 1.0e30f, kX},        {"raised above the camera", 1.0e9f, kHeight},
        {"sunk past the far plane", -1.0e12f, kHeight}, {"height not a number", nan, kHeight},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        auto camera = std::make_shared<_tavmo_vi::RenderCamera>(v.type);
        camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 512, 512, 0.0f, v.rotation, 1.0f, false);
        status.level = 18.0f;
        status.overlooking = 0.0f;
        status.rotation = v.rotation;
        status.centerX = 1000.0;
        status.centerY = 1000.0;
        for (const auto& o : odd) {
            SCOPED_TRACE(o.name);
            for (int n : {4, 5, 9}) {
                for (int at = 0; at < n; ++at) {
                    sArcMark mark = Mark(u"Rue Grimaldi", 1010.0f, 990.0f);
                    for (int g = 0; g < n; ++g) {
                        mark.glyphPos.Add(_VPointF3{g * 11.0f - 20.0f, g * 4.0f - 9.0f, 0.0f});
                        mark.glyphAngle.Add(45.0f);
                    }
                    if (o.where == kHeight) {
                        for (int g = 0; g < n; ++g) mark.glyphPos[g].z = o.value;
                    } else {
                        (o.where == kX ? mark.glyphPos[at].x : mark.glyphPos[at].y) = o.value;
                    }
                    std::vector<_VPoint> points(static_cast<size_t>(n));
                    const _VDPoint3 origin{status.centerX - mark.anchorX, status.centerY - mark.anchorY, 0.0};
                    const bool projects = camera->world2ScreenEx(points.data(), &mark.glyphPos[0], n, origin);
                    CVArray<CVRect> rects;
                    ASSERT_EQ(CPOIData::CalculateArcBound(&mark, status, camera, rects) != 0, projects)
                        << n << " " << at;
                    if (!projects) continue;
                    ASSERT_EQ(rects.GetSize(), n);
                    for (int g = 0; g < n; ++g) {
                        const _VPoint& p = points[static_cast<size_t>(g)];
                        // Far corners may wrap: the box's own corner less its half size.
                        EXPECT_EQ(static_cast<int>(static_cast<unsigned>(rects[g].left) + 10u), p.x) << n << " " << at;
                        EXPECT_EQ(static_cast<int>(static_cast<unsigned>(rects[g].top) + 10u), p.y) << n << " " << at;
                    }
                }
            }
        }
    }
    Level(18.0f);
}

// A flat view's glyphs share one box when every angle, taken into one turn,
// lies within 15 degrees of an axis; one angle off an axis anywhere in the
// name, or one that is not a number, gives a box a glyph.
TEST_F(ArcLayout, GlyphsShareABoxOnlyWhenEveryAngleRunsAlongAnAxis) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        std::vector<float> angles;
        bool shared;
    } cases[] = {
        {"all along x", {0, 0, 0, 0, 0}, true},
        {"just inside every axis", {14.9f, 75.1f, 104.9f, 165.1f, 194.9f, 255.1f, 284.9f, 345.1f}, true},
        {"negative, taken into the turn", {-14.9f, -75.1f, -90.0f, -180.0f, -270.5f, -345.1f, -0.0f}, true},
        {"beyond a turn", {360.0f, 450.0f, 720.5f, -370.0f, 1e7f, 0.0f}, true},
        {"one at 15 early", {0, 0, 15.0f, 0, 0, 0, 0, 0}, false},
        {"one at 75 late", {0, 0, 0, 0, 0, 0, 0, 75.0f}, false},
        {"one at 105 in the tail", {90, 90, 90, 90, 90, 90, 90, 90, 105.0f}, false},
        {"one at 165", {180, 180, 165.0f, 180}, false},
        {"one at 195", {195.0f, 180, 180, 180, 180}, false},
        {"one at 255", {270, 270, 270, 255.0f, 270, 270}, false},
        {"one at 285", {270, 270, 270, 270, 270, 285.0f}, false},
        {"one at 345", {0, 345.0f, 0, 0}, false},
        {"three along y", {90.0f, 270.0f, 89.0f}, true},
        {"three, one at 60", {90.0f, 60.0f, 90.0f}, false},
        {"negative, 45 off", {-45.0f, 0, 0, 0}, false},
        {"beyond a turn, 40 off", {0, 0, 0, 0, 400.0f}, false},
        {"beyond a turn early, 40 off", {400.0f, 0, 0, 0, 0}, false},
        {"not a number", {0, nan, 0, 0}, false},
    };
    Level(18.0f);
    Aim(1000, 1000, 256, 256);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sArcMark mark = Mark(u"Rue Grimaldi", 1000.0f, 1000.0f);
        for (size_t i = 0; i < c.angles.size(); ++i) {
            mark.glyphPos.Add(_VPointF3{static_cast<float>(i) * 11.0f - 33.0f, static_cast<float>(i) * 3.0f, 0.0f});
            mark.glyphAngle.Add(c.angles[i]);
        }
        CVArray<CVRect> rects;
        ASSERT_TRUE(CPOIData::CalculateArcBound(&mark, status, engine->m_camera, rects));
        EXPECT_EQ(rects.GetSize(), c.shared ? 1 : static_cast<int>(c.angles.size()));
    }
}

// Running out of memory while a name is laid out is not remembered as "does
// not fit": whichever allocation of a layout fails, the next layout that
// inherits from it places the name.
TEST_F(ArcLayout, ALayoutShortOfMemoryLeavesNoRememberedFailure) {
    const std::u16string name = u"Boulevard Princesse";
    const std::vector<_VPointF3> line = Line(800, 1200, 1000, 100);
    int failedSomewhere = 0;
    for (long n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        Level(18.0f);
        Aim(1000, 1000, 256, 256);
        auto road = Road(name, line, {2});
        _tavmo_vi::CVMem::SetFailAfter(n);
        data[0]->CalculateArcNew(nullptr, road.get(), status, kStyle, 1);
        _tavmo_vi::CVMem::SetFailAfter(0);
        failedSomewhere += data[0]->m_mapArcShown.GetCount() == 0;
        CPOIData::m_LoaderMask.Clear();
        data[1]->CalculateArcNew(data[0], road.get(), status, kStyle, 1);
        EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), 1);
    }
    EXPECT_GT(failedSomewhere, 0) << "no failed allocation reached the layout";
    for (CPOIData* d : data) d->Release();
}

// ---------------------------------------------------------------- screen polylines

class ArcScreen : public ArcLayout {
protected:
    int Mask(sArcMark& mark, std::vector<_VPoint> pts, int relaxed, unsigned priority = 100) {
        ImageTextrueRes texture;
        return CPOIData::CalculateArcMask(&mark, &texture, pts.data(), static_cast<unsigned>(pts.size()), status,
                                          engine->m_camera, relaxed, priority, 0);
    }
    // The screen point of the mark's anchor.
    _VPoint Anchor(const sArcMark& mark) {
        float sx = 0, sy = 0;
        EXPECT_TRUE(Screen(mark.anchorX, mark.anchorY, sx, sy));
        return {static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy))};
    }
};

TEST_F(ArcScreen, SingleSegmentsAreTriedAboveLevelFifteenOnly) {
    struct Case {
        float level;
        int x;  // where the name starts
    } cases[] = {{15.0f, 100}, {15.01f, 150}};
    for (const Case& c : cases) {
        CPOIData::m_LoaderMask.Clear();
        Level(c.level);
        Aim(0, 0, 256, 256);
        sArcMark mark = Mark(kHan3, 0, 0);
        ASSERT_EQ(Mask(mark, {{100, 300}, {150, 300}, {400, 300}, {450, 300}}, 0), 1) << c.level;
        const _VPoint at = Anchor(mark);
        EXPECT_NEAR(at.x, c.x, 1) << c.level;
        EXPECT_NEAR(at.y, 300, 1);
        EXPECT_EQ(mark.glyphPos.GetSize(), 3);
        EXPECT_EQ(CPOIData::m_LoaderMask.Results().size(), 1u);
    }
}

TEST_F(ArcScreen, RelaxedStepOfATinyFontIsOneMapUnit) {
    Level(18.0f);
    Aim(0, 0, 256, 256);
    // A stronger label covers the start of the line: the first attempt
    // fails, the next starts at the second point plus one step.
    CPOIData::m_LoaderMask.Emplace(CVString("block"), CVRect(128 + 95, 128 + 295, 128 + 104, 128 + 305), 1000, 0,
                                   nullptr, 0, 0);
    std::vector<_VPoint> run;
    for (int x = 100; x <= 200; x += 10) run.push_back({x, 300});
    sArcMark mark = Mark(kHan3, 0, 0, 1);
    ASSERT_EQ(CPOIData::CalculateMask(&mark, 3.0f, run.data(), static_cast<unsigned>(run.size()), status,
                                      engine->m_camera, 1, 10, 0),
              1);
    double wx = 0, wy = 0;
    ASSERT_TRUE(engine->m_camera->screen2World(110, 300, wx, wy));
    EXPECT_NEAR(mark.anchorX, static_cast<float>(status.centerX + wx) + 1.0f, 0.01f);
}

TEST_F(ArcScreen, PolylinesWithoutTwoValidPointsMaskNothing) {
    Level(16.0f);
    Aim(0, 0, 256, 256);
    sArcMark mark = Mark(kHan3, 0, 0);
    EXPECT_EQ(Mask(mark, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}, 1), 0);
    EXPECT_EQ(Mask(mark, {{100, 100}}, 1), 0);
    EXPECT_EQ(Mask(mark, {{100, 100}, {-1, 5}, {300, 100}}, 1), 0);
    ImageTextrueRes texture;
    _VPoint p[2] = {{0, 0}, {300, 0}};
    EXPECT_EQ(CPOIData::CalculateArcMask(nullptr, &texture, p, 2, status, engine->m_camera, 1, 1, 0), 0);
    EXPECT_EQ(CPOIData::CalculateArcMask(&mark, nullptr, p, 2, status, engine->m_camera, 1, 1, 0), 0);
    EXPECT_EQ(CPOIData::CalculateArcMask(&mark, &texture, nullptr, 2, status, engine->m_camera, 1, 1, 0), 0);
    EXPECT_TRUE(CPOIData::m_LoaderMask.Results().empty());
}

TEST_F(ArcScreen, RunsBetweenBreaksRefuseToOverlapAndTheFinalRunMayDisplace) {
    Level(16.0f);
    Aim(0, 0, 256, 256);
    // A weaker owned label sits on both runs.
    struct Owner : CMapPoiOwner {
        int PkDefeat(CLableMasker*, const CVString&, int) override { return 1; }
    } owner;
    CPOIData::m_LoaderMask.Emplace(CVString("weak"), CVRect(128 + 80, 128 + 280, 128 + 420, 128 + 320), 5, 0, &owner,
                                   0, 0);
    sArcMark mark = Mark(kHan3, 0, 0);
    // Short segments only: every single segment is too short for the name.
    std::vector<_VPoint> first, both;
    for (int x = 100; x <= 200; x += 20) first.push_back({x, 300});
    both = first;
    both.push_back({-1, -1});
    for (int x = 300; x <= 400; x += 20) both.push_back({x, 300});
    EXPECT_EQ(Mask(mark, first, 1, 0), 0);  // the final run, priority 0: refused
    ASSERT_EQ(Mask(mark, both, 1, 50), 1);  // the first run refuses, the final one displaces
    EXPECT_GE(Anchor(mark).x, 299);
}

// ---------------------------------------------------------------- frame

class PoiFrame : public ArcLayout {
protected:
    // The frame tile with these road names in a set, the view on 3000,3000.
    void Scene(PlacesTile& tile, CZVDBEntiySet& set, const std::vector<std::shared_ptr<CZVDBGeoObj>>& roads) {
        ASSERT_TRUE(tile.read);
        if (!roads.empty()) tile.AddRoads(roads);
        ASSERT_TRUE(set.Attach(&tile.entity));
        Aim(3000, 3000, 256, 256);
    }
    void Frame(CPOIData* d, CPOIData* previous, CZVDBEntiySet& set) {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        d->m_fLevel = status.level;
        d->SetData(previous, &CPOIData::m_intervePOIManager, &set, status, kStyle, ZVDE_LABEL_ALL, 1, 0, 1);
    }
    // Lays out each view (aim sets it) through SetData, the fixture's two
    // layouts in turn, and through its two passes run apart on two layouts
    // of its own; check compares the two.
    template <typename View, size_t N, typename Aim, typename Check>
    void BesideSeparatePasses(CZVDBEntiySet& set, const View (&views)[N], Aim aim, Check check) {
        CPOIData* passes[2] = {VNEW(CPOIData), VNEW(CPOIData)};
        ASSERT_NE(passes[0], nullptr);
        ASSERT_NE(passes[1], nullptr);
        for (CPOIData* d : passes) d->m_pOwnerLayer = layer;
        for (size_t i = 0; i < N; ++i) {
            SCOPED_TRACE(views[i].name);
            aim(views[i]);
            CPOIData* d = data[i % 2];
            d->Release();
            Frame(d, i == 0 ? nullptr : data[1 - i % 2], set);
            CPOIData* e = passes[i % 2];
            CPOIData* before = i == 0 ? nullptr : passes[1 - i % 2];
            e->Release();
            CPOIData::m_LoaderMask.Clear();
            CPOIData::m_intervePOIManager.Clear();
            e->m_fLevel = status.level;
            e->CalculateNew(before, &CPOIData::m_intervePOIManager, &set.GetData(), status, kStyle, 0, 1);
            e->CalculateNew(nullptr, &CPOIData::m_intervePOIManager, &set.GetData(), status, kStyle, 1, 1);
            check(d, e);
        }
        for (CPOIData* d : passes) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        data[0]->Release();
        data[1]->Release();
    }
    // The first placed mark of d and its key.
    static const sPOIMark* FirstShown(CPOIData* d, std::string& key) {
        POSITION pos = d->m_mapPoiShown.GetStartPosition();
        if (pos == nullptr) return nullptr;
        CVString k;
        void* value = nullptr;
        d->m_mapPoiShown.GetNextAssoc(pos, k, value);
        key = vitest::Utf8(k);
        return static_cast<const sPOIMark*>(value);
    }
};

TEST_F(PoiFrame, IntervenedThenPointThenRoadOnEqualRank) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set, {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 100)});
    Frame(data[0], nullptr, set);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
    CVString key;
    void* value = nullptr;
    data[0]->m_mapPoiShown.GetNextAssoc(pos, key, value);
    EXPECT_NE(vitest::Utf8(key).find("interPos"), std::string::npos) << vitest::Utf8(key);
    EXPECT_EQ(vitest::Utf8(static_cast<sPOIMark*>(value)->text), "Added");
    EXPECT_EQ(data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount(), 0);

    // Without the intervened POI the point label goes before the road name.
    CPOIData::m_intervePOIManager.Clear();
    CPOIData::m_LoaderMask.Clear();
    data[1]->Release();
    data[1]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
    EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), 0);
    ASSERT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
    pos = data[1]->m_mapPoiShown.GetStartPosition();
    data[1]->m_mapPoiShown.GetNextAssoc(pos, key, value);
    EXPECT_NE(vitest::Utf8(key).find("textPos"), std::string::npos);
    data[1]->Release();
    data[0]->Release();
    CPOIData::m_arrExtraLabel.RemoveAll();
}

// The point labels of a layout come in the order the unstable sort by rank
// gives them (labels of one rank are not kept in their set's order), the
// order the layout leaves in their set.
TEST_F(PoiFrame, PointLabelsOfOneRankComeInTheUnstableSortsOrder) {
    CZVDBEntiy entity;
    auto* layer = VNEW(CZVDBGeoLayer);
    ASSERT_NE(layer, nullptr);
    layer->m_nType = _tavmo_framework::ZVDB_LAYER_POINT_LABEL;
    for (int i = 0; i < 60; ++i) {
        auto* label = new CZVDBGeoMPointLable;
        label->m_nStyle = 10;
        label->m_nRank = static_cast<uint16_t>((i * 7) % 5 * 100);
        label->m_nX = 900000 + i * 1000;  // far off the view: only the order counts
        label->m_nY = 900000;
        label->m_strName = CVString("P");
        layer->Add(_tavmo_framework::ZVDB_OBJ_POINT_LABEL, 10, std::shared_ptr<CZVDBGeoObj>(label));
    }
    entity.Add(layer);
    entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    std::vector<std::shared_ptr<CZVDBGeoObj>>& labels = layer->GetData()[0]->GetData();
    std::vector<std::pair<int, std::shared_ptr<CZVDBGeoObj>>> sorted;
    for (const auto& l : labels) sorted.emplace_back(static_cast<CZVDBGeoMPointLable*>(l.get())->m_nRank, l);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&entity));
    Aim(3000, 3000, 256, 256);
    data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
    ASSERT_EQ(labels.size(), sorted.size());
    bool outOfSetOrder = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].get(), sorted[i].second.get()) << i;
        auto x = [&sorted](size_t k) { return static_cast<CZVDBGeoMPointLable*>(sorted[k].second.get())->m_nX; };
        outOfSetOrder = outOfSetOrder || (i > 0 && sorted[i].first == sorted[i - 1].first && x(i) < x(i - 1));
    }
    EXPECT_TRUE(outOfSetOrder);  // the case tells an unstable order from a stable one
    // The set and the test hold the labels; the layout keeps none of them.
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i].second.use_count(), 2) << i;
    data[0]->Release();
}

// Records ranked below the labels they stand for are met only after those
// labels in the inheriting pass; the creating pass still applies them.
TEST_F(PoiFrame, RecordsMetLateStillApplyInTheCreatingPass) {
    PlacesTile tile("late");
    CZVDBEntiySet set;
    Scene(tile, set, {});
    Frame(data[0], nullptr, set);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    std::string key;
    const sPOIMark* mark = FirstShown(data[0], key);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(vitest::Utf8(mark->text) + "/" + std::to_string(mark->rank), "Changed/10");
    // Keyed at the changed POI's own position, not the Cafe's.
    EXPECT_EQ(key.rfind("zm_3200_3000_", 0), 0u) << key;
    data[0]->Release();
}

TEST_F(PoiFrame, HigherRankedRoadNameGoesFirst) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set, {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101)});
    data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
    EXPECT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
}

// A pass looks its road-name font up once; the next pass sees a font the
// style gives now, not the last pass's.
TEST_F(PoiFrame, EachPassTakesTheRoadNameFontTheStyleGivesNow) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set,
          {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101), Road(u"Via", Line(2800, 3200, 3060, 100), {2}, 101)});
    tagMapDisFontStyle larger = style.road;
    larger.nSize = 14;
    const struct {
        tagMapDisFontStyle* font;
        int size;
    } passes[] = {{nullptr, 10}, {&larger, 14}, {nullptr, 10}};
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.size);
        style.otherRoad = pass.font;
        CPOIData::m_LoaderMask.Clear();
        data[0]->Release();
        data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        int names = 0;
        for (CVMapStringToPtr* map : {&data[0]->m_mapArcShown, &data[0]->m_mapArcHidden}) {
            POSITION pos = map->GetStartPosition();
            while (pos != nullptr) {
                CVString key;
                void* value = nullptr;
                map->GetNextAssoc(pos, key, value);
                EXPECT_EQ(static_cast<sArcMark*>(value)->fontSize, pass.size) << vitest::Utf8(key);
                ++names;
            }
        }
        EXPECT_GE(names, 1);
    }
    style.otherRoad = nullptr;
    data[0]->Release();
}

// A pass tests road names against the area of its own view: a road beyond
// the area of one pass is laid out by the next once any input of the area
// brought it in.
TEST_F(PoiFrame, EachPassTestsRoadNamesAgainstTheAreaOfItsOwnView) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set, {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101)});
    auto names = [this, &set] {
        CPOIData::m_LoaderMask.Clear();
        data[0]->Release();
        data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        return data[0]->m_mapArcShown.GetCount() + data[0]->m_mapArcHidden.GetCount();
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"centre", [this] { Aim(3000, 3000, 256, 256); }},
        {"screen", [this] { status.screenRect = CVRect(0, -700, kView, kView); }},
        {"margin", [] { CPOIData::m_LoaderMask.m_nOffset = 1600; }},
        {"camera", [this] { Level(16.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The road 600 px above the view, beyond its 128-px margin.
        Level(18.0f);
        status.screenRect = CVRect(0, 0, kView, kView);
        CPOIData::m_LoaderMask.m_nOffset = 256;
        Aim(3000, 3000, 256, -600);
        EXPECT_EQ(names(), 0);
        c.change();
        EXPECT_GE(names(), 1);
    }
    data[0]->Release();
}

TEST_F(PoiFrame, OverlookBandIsSeenByTheLayoutOnly) {
    PlacesTile tile("frame");
    ASSERT_TRUE(tile.read);
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&tile.entity));
    status.screenRect = CVRect(0, 0, 1000, 1000);
    status.overlooking = 60.0f;
    Aim(3000, 3000, 256, 256);
    Frame(data[0], nullptr, set);
    EXPECT_EQ(status.screenRect.top, 0);
    EXPECT_EQ(data[0]->m_status.screenRect.top, 250);
    status.overlooking = 0.0f;
    Frame(data[1], nullptr, set);
    EXPECT_EQ(data[1]->m_status.screenRect.top, 0);
    // No set, or a layer without a render engine: nothing changes.
    data[0]->Release();
    data[0]->SetData(nullptr, nullptr, nullptr, status, kStyle, ZVDE_LABEL_ALL, 1, 0, 1);
    EXPECT_EQ(data[0]->m_status.screenRect.bottom, 0);
}

TEST_F(PoiFrame, RoadNamesOfOneGroupComeNearestTheCentreFirst) {
    PlacesTile tile("frame");
    ASSERT_TRUE(tile.read);
    // Same name and style: one group, whatever the distance; a higher rank
    // goes first.
    auto far = Road(u"Rue", Line(5000, 5400, 3000, 100), {2}, 100);
    auto near = Road(u"Rue", Line(3000, 3400, 3000, 100), {2}, 100);
    auto mid = Road(u"Rue", Line(4000, 4400, 3000, 100), {2}, 100);
    auto top = Road(u"Via", Line(9000, 9400, 3000, 100), {2}, 300);
    tile.AddRoads({far, top, near, mid});
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&tile.entity));
    status.centerX = 3000;
    status.centerY = 3000;
    data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
    const auto& roads = tile.Roads();
    ASSERT_EQ(roads.size(), 4u);
    EXPECT_EQ(roads[0].get(), top.get());
    EXPECT_EQ(roads[1].get(), near.get());
    EXPECT_EQ(roads[2].get(), mid.get());
    EXPECT_EQ(roads[3].get(), far.get());
}

// A road of rank 100 whose label position lies d hundred units east of the
// centre (3000, 3000).
std::shared_ptr<CZVDBGeoObj> RoadEastOfCentre(const std::u16string& name, int d) {
    const float x = 3000.0f + 100.0f * static_cast<float>(d) - 200.0f;
    return Road(name, Line(x, x + 400, 3000, 100), {2}, 100);
}

// Groups keep the order in which their first label appears; within a group
// the nearest label comes first.
TEST_F(PoiFrame, RoadGroupsKeepTheOrderOfTheirFirstLabel) {
    PlacesTile tile("frame");
    ASSERT_TRUE(tile.read);
    const auto at = RoadEastOfCentre;
    auto rueFar = at(u"Rue", 3), viaNear = at(u"Via", 1), rueNear = at(u"Rue", 1);
    auto quaiMid = at(u"Quai", 2), viaMid = at(u"Via", 2), quaiNear = at(u"Quai", 0);
    tile.AddRoads({rueFar, viaNear, rueNear, quaiMid, viaMid, quaiNear});
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&tile.entity));
    status.centerX = 3000;
    status.centerY = 3000;
    data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
    const std::vector<const CZVDBGeoObj*> expected = {rueNear.get(), rueFar.get(),   viaNear.get(),
                                                      viaMid.get(),  quaiNear.get(), quaiMid.get()};
    std::vector<const CZVDBGeoObj*> got;
    for (const auto& road : tile.Roads()) got.push_back(road.get());
    EXPECT_EQ(got, expected);
    // The set and the test hold the labels; the layout keeps none of them.
    for (const auto& road : tile.Roads()) EXPECT_EQ(road.use_count(), 2);
}

// Road names are ordered by rank keeping their group order within a rank,
// however many ranks they hold.
TEST_F(PoiFrame, RoadNamesOfManyRanksKeepTheirGroupOrderWithinARank) {
    // Ranks spread unevenly (some fall on one entry of a table of 64 by a
    // multiplicative hash), up to more ranks than a walk of runs takes.
    for (int ranks : {2, 20, 30, 40}) {
        SCOPED_TRACE(ranks);
        PlacesTile tile("frame");
        ASSERT_TRUE(tile.read);
        // A name of its own each, far off the view: groups of one in set order.
        std::vector<std::shared_ptr<CZVDBGeoObj>> roads;
        for (int i = 0; i < 48; ++i) {
            const std::u16string name = {u'R', static_cast<char16_t>(u'A' + i % 26),
                                         static_cast<char16_t>(u'a' + i / 26)};
            const float x = 800000.0f + 1000.0f * static_cast<float>(i);
            const int q = (i * 7) % ranks;
            roads.push_back(Road(name, Line(x, x + 400, 800000, 100), {2}, 100 + q * q * 37));
        }
        tile.AddRoads(roads);
        CZVDBEntiySet set;
        ASSERT_TRUE(set.Attach(&tile.entity));
        status.centerX = 800000;
        status.centerY = 800000;
        data[0]->Release();
        data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        auto rank = [](const std::shared_ptr<CZVDBGeoObj>& o) {
            return static_cast<CZVDBGeoMArcLable*>(o.get())->m_nRank;
        };
        std::stable_sort(roads.begin(), roads.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a) > rank(b); });
        std::vector<const CZVDBGeoObj*> expected, got;
        for (const auto& road : roads) expected.push_back(road.get());
        for (const auto& road : tile.Roads()) got.push_back(road.get());
        EXPECT_EQ(got, expected);
    }
    data[0]->Release();
}

// Three labels of one name and two of another east of the centre, laid out
// afresh before and after the nearest of the first three is renamed: the
// orders (Rue ordered 2, 1, 0 and Via 1, 0 by distance; once Rue's third is
// renamed into Via, Rue has two members and Via three, as many in all).
void RenameMovesTheNearest(CMapStatus& status, CPOIData* d, const std::u16string& rue, const std::u16string& via,
                           const std::function<void(CZVDBGeoMArcLable&)>& rename, const std::string& name) {
    PlacesTile tile("frame");
    ASSERT_TRUE(tile.read);
    const auto at = RoadEastOfCentre;
    auto rue0 = at(rue, 3), rue1 = at(rue, 2), rue2 = at(rue, 1), via0 = at(via, 5), via1 = at(via, 4);
    tile.AddRoads({rue0, rue1, rue2, via0, via1});
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&tile.entity));
    status.centerX = 3000;
    status.centerY = 3000;
    const std::vector<std::shared_ptr<CZVDBGeoObj>> handed = tile.Roads();
    auto lay = [&] {
        tile.Roads() = handed;
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        d->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        std::vector<const CZVDBGeoObj*> got;
        for (const auto& road : tile.Roads()) got.push_back(road.get());
        return got;
    };
    const std::vector<const CZVDBGeoObj*> before = {rue2.get(), rue1.get(), rue0.get(), via1.get(), via0.get()};
    EXPECT_EQ(lay(), before) << name;
    rename(*static_cast<CZVDBGeoMArcLable*>(rue2.get()));
    const std::vector<const CZVDBGeoObj*> after = {rue1.get(), rue0.get(), rue2.get(), via1.get(), via0.get()};
    EXPECT_EQ(lay(), after) << name;
    d->Release();
}

// A layout after the groups changed orders each group anew, even where the
// last layout's order by distance, read against the new groups, still runs
// nearest first.
TEST_F(PoiFrame, RoadOrderAfterARenameFollowsTheNewGroups) {
    RenameMovesTheNearest(
        status, data[0], u"Rue", u"Via",
        [](CZVDBGeoMArcLable& renamed) {
            renamed.m_szName[0] = u'V';
            renamed.m_szName[1] = u'i';
            renamed.m_szName[2] = u'a';
        },
        "Rue to Via");
}

// Names of the longest length that differ in one unit alone, wherever it
// is: a rename of that unit moves the label to the other group.
TEST_F(PoiFrame, RoadOrderFollowsARenameOfAnyOneUnitOfALongName) {
    const std::vector<size_t> changed = {0, 1, 3, 4, 7, 8, 11, 12, 15, 16, 18, 19, 20, 21};
    for (const size_t unit : changed) {
        const std::u16string rue(static_cast<size_t>(_tavmo_framework::kRoadNameMaxLength), u'r');
        std::u16string via = rue;
        via[unit] = u'v';
        RenameMovesTheNearest(
            status, data[0], rue, via, [unit](CZVDBGeoMArcLable& renamed) { renamed.m_szName[unit] = u'v'; },
            "unit " + std::to_string(unit));
    }
}

// Road names of several groups, each group holding names of different ranks,
// laid out by one layout after another as the view pans between centres (the
// set handed out again in the order it was made): every order is the groups
// in the order of their first name, each nearest the centre first, then a
// stable order by rank.
TEST_F(PoiFrame, RoadNamesOfMixedRanksFollowEachCentreAsTheViewPans) {
    PlacesTile tile("frame");
    ASSERT_TRUE(tile.read);
    const std::u16string names[] = {u"Rue", u"Via", u"Quai", u"Mont"};
    std::vector<std::shared_ptr<CZVDBGeoObj>> handed;
    for (int i = 0; i < 30; ++i) {
        // Every fifth a name of its own; the rest in four groups of mixed ranks.
        const std::u16string name =
            i % 5 == 4 ? std::u16string{u'S', static_cast<char16_t>(u'a' + i)} : names[(i * 3) % 4];
        const float x = 800000.0f + 1000.0f * static_cast<float>((i * 11) % 30);
        const float y = 800000.0f + 37.0f * static_cast<float>(i);
        handed.push_back(Road(name, Line(x, x + 400, y, 100), {2}, 100 + 100 * ((i * 7) % 3)));
    }
    tile.AddRoads(handed);
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&tile.entity));
    auto road = [&handed](int i) { return static_cast<CZVDBGeoMArcLable*>(handed[static_cast<size_t>(i)].get()); };
    // Worked out alone from the labels and the centre.
    auto expected = [&] {
        std::vector<std::u16string> groupNames;
        std::vector<std::vector<std::shared_ptr<CZVDBGeoObj>>> groups;
        for (const auto& o : handed) {
            const auto* label = static_cast<CZVDBGeoMArcLable*>(o.get());
            const std::u16string name(reinterpret_cast<const char16_t*>(label->m_szName));
            const size_t g = std::find(groupNames.begin(), groupNames.end(), name) - groupNames.begin();
            if (g == groupNames.size()) {
                groupNames.push_back(name);
                groups.emplace_back();
            }
            groups[g].push_back(o);
        }
        auto distance = [this](const std::shared_ptr<CZVDBGeoObj>& o) {
            const auto* label = static_cast<CZVDBGeoMArcLable*>(o.get());
            const RoadLabPos& p = label->m_arrPos[label->m_arrPos.GetSize() / 2];
            const double dx = static_cast<double>(p.x) - status.centerX, dy = static_cast<double>(p.y) - status.centerY;
            return dx * dx + dy * dy;
        };
        std::vector<std::shared_ptr<CZVDBGeoObj>> all;
        for (auto& group : groups) {
            std::sort(group.begin(), group.end(),
                      [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
            for (size_t k = 1; k < group.size(); ++k) EXPECT_LT(distance(group[k - 1]), distance(group[k]));
            all.insert(all.end(), group.begin(), group.end());
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return static_cast<CZVDBGeoMArcLable*>(a.get())->m_nRank >
                   static_cast<CZVDBGeoMArcLable*>(b.get())->m_nRank;
        });
        std::vector<const CZVDBGeoObj*> places;
        for (const auto& o : all) places.push_back(o.get());
        return places;
    };
    const struct {
        const char* name;
        int x, y;  // the centre
        std::function<void()> change;
    } cases[] = {
        {"first view", 800000, 800000, [] {}},
        {"panned east", 815000, 800500, [] {}},
        {"back", 800000, 800000, [] {}},
        {"east again", 815000, 800500, [] {}},
        {"far east", 829000, 801000, [] {}},
        {"a road ranked up", 829000, 801000, [&] { road(3)->m_nRank = 300; }},
        {"panned back after the rank", 800000, 800000, [] {}},
        {"every rank the same", 815000, 800500,
         [&] {
             for (int i = 0; i < 30; ++i) road(i)->m_nRank = 200;
         }},
        {"ranks mixed again", 800000, 800000,
         [&] {
             for (int i = 0; i < 30; ++i) road(i)->m_nRank = 100 + 100 * ((i * 5) % 3);
         }},
        {"a name of its own joining a group", 815000, 800500,
         [&] {
             road(4)->m_szName[0] = u'V';
             road(4)->m_szName[1] = u'i';
             road(4)->m_szName[2] = u'a';
         }},
        {"panned west", 790000, 799000, [] {}},
        // Rue (every fourth road) holds the two highest ranks, one after the other.
        {"one group holding the two highest ranks", 800000, 800000,
         [&] {
             for (int i = 0; i < 30; ++i) road(i)->m_nRank = 100;
             for (int i : {0, 8, 16}) road(i)->m_nRank = 400;
             for (int i : {12, 20, 28}) road(i)->m_nRank = 300;
         }},
        {"the same panned east", 815000, 800500, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        status.centerX = c.x;
        status.centerY = c.y;
        tile.Roads() = handed;
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        std::vector<const CZVDBGeoObj*> got;
        for (const auto& o : tile.Roads()) got.push_back(o.get());
        EXPECT_EQ(got, expected());
    }
    data[0]->Release();
}

// Road labels take the style of their set before they are grouped and laid
// out: a label made with a style of its own is laid out with the set's font.
TEST_F(PoiFrame, RoadLabelsTakeTheStyleOfTheirSet) {
    for (unsigned own : {kRoadStyle, kRoadStyle + 57}) {
        SCOPED_TRACE(own);
        PlacesTile tile("frame");
        CZVDBEntiySet set;
        auto road = Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101, own);
        Scene(tile, set, {road});
        CPOIData::m_LoaderMask.Clear();
        data[0]->Release();
        data[0]->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        EXPECT_EQ(static_cast<CZVDBGeoMArcLable*>(road.get())->m_nStyle, kRoadStyle);
        EXPECT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    }
    data[0]->Release();
}

// A layout orders its label sets as the one before it did while what the
// orders follow from stays (the data engine hands the sets out again in the
// order it made them); after any change of a rank, the sets' content or
// order, a name, the set's style or the view centre, the orders are those a
// layout that never ordered the sets gives them.
TEST_F(PoiFrame, OrdersKeptFromTheLastLayoutFollowWhatTheyAreMadeFrom) {
    CZVDBEntiy entity;
    auto* pointLayer = VNEW(CZVDBGeoLayer);
    ASSERT_NE(pointLayer, nullptr);
    pointLayer->m_nType = _tavmo_framework::ZVDB_LAYER_POINT_LABEL;
    std::vector<CZVDBGeoMPointLable*> points;
    for (int i = 0; i < 40; ++i) {
        auto* label = new CZVDBGeoMPointLable;
        label->m_nStyle = 10;
        label->m_nRank = static_cast<uint16_t>((i * 7) % 4 * 100);  // runs of equal ranks
        label->m_nX = 900000 + i * 1000;  // far off the view: only the order counts
        label->m_nY = 900000;
        label->m_strName = CVString("P");
        pointLayer->Add(_tavmo_framework::ZVDB_OBJ_POINT_LABEL, 10, std::shared_ptr<CZVDBGeoObj>(label));
        points.push_back(label);
    }
    entity.Add(pointLayer);
    // Roads far off the view, three groups of names with members of two ranks.
    const std::u16string names[] = {u"Rue", u"Via", u"Quai"};
    std::vector<std::shared_ptr<CZVDBGeoObj>> roads;
    for (int i = 0; i < 12; ++i) {
        const float x = 800000.0f + 1000.0f * static_cast<float>((i * 5) % 12);
        roads.push_back(Road(names[i % 3], Line(x, x + 400, 800000, 100), {2}, i % 2 == 0 ? 100 : 200));
    }
    auto* roadLayer = VNEW(CZVDBGeoLayer);
    ASSERT_NE(roadLayer, nullptr);
    roadLayer->m_nType = _tavmo_framework::ZVDB_LAYER_MERGED_ARC_LABEL;
    for (const auto& r : roads) roadLayer->Add(_tavmo_framework::ZVDB_OBJ_MERGED_ARC_LABEL, kRoadStyle, r);
    entity.Add(roadLayer);
    entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&entity));
    auto& pointSet = *pointLayer->GetData()[0];
    auto& roadSet = *roadLayer->GetData()[0];
    // The order the sets are handed out in.
    std::vector<std::shared_ptr<CZVDBGeoObj>> madePoints = pointSet.GetData(), madeRoads = roadSet.GetData();
    auto road = [&roads](int i) { return static_cast<CZVDBGeoMArcLable*>(roads[static_cast<size_t>(i)].get()); };
    status.centerX = 800000;
    status.centerY = 800000;

    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"first layout", [] {}},
        {"unchanged", [] {}},
        {"a point label ranked up", [&] { points[5]->m_nRank = 900; }},
        {"a point label gone", [&] { madePoints.erase(madePoints.begin() + 3); }},
        {"point labels handed out in another order",
         [&] { std::rotate(madePoints.begin(), madePoints.begin() + 7, madePoints.end()); }},
        {"unchanged after the changes", [] {}},
        {"a road ranked up", [&] { road(10)->m_nRank = 300; }},
        {"a road renamed into another group", [&] { road(4)->m_szName[0] = u'R'; }},
        {"roads handed out in another order", [&] { std::swap(madeRoads[0], madeRoads[9]); }},
        {"another style for the road set", [&] { roadSet.SetStyle(kRoadStyle + 1); }},
        {"the centre moved past the middle of a group", [&] { status.centerX = 812000; }},
        {"unchanged at the new centre", [] {}},
        // Rue's two labels of rank 100 lie at 806200 and (handed out later)
        // 800200, 803200 between them.
        {"the centre moved nearer the later of two roads of a group and rank", [&] { status.centerX = 802900; }},
        {"the centre moved to where both lie equally far", [&] { status.centerX = 803200; }},
        {"a road renamed into another group of several",
         [&] {
             road(7)->m_szName[0] = u'R';
             road(7)->m_szName[1] = u'u';
             road(7)->m_szName[2] = u'e';
         }},
    };
    // The labels in the order laid out: points by number, then roads by
    // number from 100 on.
    auto lay = [&](CPOIData* d, std::vector<int>& got) {
        pointSet.GetData() = madePoints;
        roadSet.GetData() = madeRoads;
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        d->CalculateNew(nullptr, nullptr, &set.GetData(), status, kStyle, 1, 0);
        got.clear();
        for (const auto& o : pointSet.GetData())
            got.push_back(static_cast<int>(std::find(points.begin(), points.end(), o.get()) - points.begin()));
        for (const auto& o : roadSet.GetData())
            got.push_back(100 + static_cast<int>(std::find(roads.begin(), roads.end(), o) - roads.begin()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::vector<int> kept, fresh;
        lay(data[0], kept);
        CPOIData* first = VNEW(CPOIData);
        ASSERT_NE(first, nullptr);
        first->m_pOwnerLayer = layer;
        lay(first, fresh);
        first->Release();
        _tavmo_vi::VDelete(first);
        EXPECT_EQ(kept, fresh);
    }
    data[0]->Release();
}

// A layout merges its labels by the ranks they hold now: after a rank changed
// in place, or with intervened marks or without, the label first in rank
// order (ties to the intervened mark, then to the point label) takes the
// spot the others share.
TEST_F(PoiFrame, MergeFollowsTheRanksOfEachLayout) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    auto road = Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101);
    Scene(tile, set, {road});
    CZVDBGeoMPointLable* spot = tile.Label("Spot");
    ASSERT_NE(spot, nullptr);
    auto* rue = static_cast<CZVDBGeoMArcLable*>(road.get());
    const struct {
        const char* name;
        int roadRank, spotRank, intervened;
        const char* shown;  // "road", or the key part of the point mark shown
    } cases[] = {
        {"road first", 101, 100, 0, "road"},
        {"unchanged", 101, 100, 0, "road"},
        {"road ranked below the point", 99, 100, 0, "textPos"},
        {"point ranked below the road", 99, 50, 0, "road"},
        {"an intervened mark of the point's rank", 99, 100, 1, "interPos"},
        {"point ranked above all", 99, 300, 1, "textPos"},
        {"road ranked above all", 400, 300, 1, "road"},
        {"no intervened marks", 99, 100, 0, "textPos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rue->m_nRank = static_cast<uint16_t>(c.roadRank);
        spot->m_nRank = static_cast<uint16_t>(c.spotRank);
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        data[0]->SetData(nullptr, &CPOIData::m_intervePOIManager, &set, status, kStyle, ZVDE_LABEL_ALL, 1, 0,
                         c.intervened);
        std::vector<std::string> shown = Keys(data[0]->m_mapArcShown);
        if (!shown.empty()) shown = {"road"};
        for (const std::string& k : Keys(data[0]->m_mapPoiShown))
            shown.push_back(k.find("interPos") != std::string::npos  ? "interPos"
                            : k.find("textPos") != std::string::npos ? "textPos"
                                                                     : k);
        EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    }
    data[0]->Release();
}

// A layout's creating pass passes over the road names its inheriting pass
// found wholly outside the laid-out area: each layout of a panned view holds
// the names and POIs that its two passes, each testing every name, give.
TEST_F(PoiFrame, CreatingPassTakesTheRoadsOutsideFromTheInheritingPass) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    // Names along one line each: in the middle of the view at the start,
    // another 700 units east, one crossing 1000 units of the view's width
    // and one far off.
    Scene(tile, set,
          {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101), Road(u"Via", Line(3500, 3900, 3000, 100), {2}, 102),
           Road(u"Quai", Line(2000, 4000, 2900, 100), {2, 6, 10, 14, 18}, 103),
           Road(u"Cours", Line(9000, 9400, 3000, 100), {2}, 104)});
    // Each layout sees the view of the last moved by this many units east.
    const struct {
        const char* name;
        double pan;
    } views[] = {{"start", 0}, {"a step", 150}, {"the first name leaves", 600}, {"back", -750}, {"unchanged", 0}};
    auto names = [](const CPOIData* d) {
        std::vector<std::string> keys = Keys(d->m_mapArcShown);
        for (const std::string& k : Keys(d->m_mapArcHidden)) keys.push_back("hidden " + k);
        for (const std::string& k : Keys(d->m_mapPoiShown)) keys.push_back("poi " + k);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    double x = 3000;
    BesideSeparatePasses(
        set, views,
        [&](const auto& view) {
            x += view.pan;
            Aim(x, 3000, 256, 256);
        },
        [&](const CPOIData* d, const CPOIData* e) {
            EXPECT_EQ(names(d), names(e));
            EXPECT_FALSE(names(d).empty());
        });
}

// More road labels in the laid-out area than the keys keep slots for in
// front of their map: every name laid out, in both passes and over frames
// that inherit, is its own label's, at its own label's position.
TEST_F(PoiFrame, ManyLabelsEachLayOutTheirOwnName) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    std::vector<std::shared_ptr<CZVDBGeoObj>> roads;
    std::vector<std::pair<float, float>> anchors;
    for (int row = 0; row < 60; ++row) {
        for (int column = 0; column < 40; ++column) {
            const float x = 2560.0f + 22.0f * static_cast<float>(column) + static_cast<float>(row % 3) * 7.0f;
            const float y = 2560.0f + 15.0f * static_cast<float>(row);
            const std::string name = "R" + std::to_string(anchors.size());
            roads.push_back(Road(std::u16string(name.begin(), name.end()), Line(x - 100, x + 100, y, 50), {2}));
            anchors.emplace_back(x, y);
        }
    }
    Scene(tile, set, roads);
    size_t laid = 0;
    CPOIData* previous = nullptr;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        Aim(3000 + 40 * (frame % 2), 3000, 256, 256);
        CPOIData* d = data[frame % 2];
        d->Release();
        Frame(d, previous, set);
        for (const auto* map : {&d->m_mapArcShown, &d->m_mapArcHidden}) {
            POSITION pos = map->GetStartPosition();
            while (pos != nullptr) {
                void* value = nullptr;
                map->GetNextAssoc(pos, value);
                const auto* mark = static_cast<const sArcMark*>(value);
                const std::string text = vitest::Utf8(mark->text);
                ASSERT_EQ(text.substr(0, 1), "R");
                const size_t i = std::stoul(text.substr(1));
                ASSERT_LT(i, anchors.size());
                EXPECT_EQ(mark->anchorX, anchors[i].first) << text;
                EXPECT_EQ(mark->anchorY, anchors[i].second) << text;
                ++laid;
            }
        }
        previous = d;
    }
    EXPECT_GT(laid, 40u);
}

// The creating pass reads where the inheriting pass found each name's
// positions and which keys it made for it: over views that move, tilt, turn
// and zoom between layouts, each layout holds the names, texts and glyphs
// that its two passes, each working them out afresh, give.
TEST_F(PoiFrame, CreatingPassReadsWhatTheInheritingPassFoundOfEachName) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    // Names of their own in the view, one crossing its west edge, one along
    // its south edge and one far off, in rank order and against it.
    Scene(tile, set,
          {Road(u"Cours", Line(9000, 9400, 3000, 100), {2}, 109), Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101),
           Road(u"Via", Line(2600, 3400, 2920, 100), {1, 4, 7}, 105),
           Road(u"Quai", Line(2000, 4000, 3090, 100), {2, 6, 10, 14, 18}, 103),
           Road(u"Mole", Line(2700, 3300, 2745, 50), {3, 6, 9}, 107),
           Road(u"Digue", Line(2200, 3000, 3200, 100), {1, 3, 5, 7}, 102)});
    const struct {
        const char* name;
        double pan;
        float level, tilt, rotation;
    } views[] = {
        {"start", 0, 18.0f, 0.0f, 0.0f},     {"a step", 120, 18.0f, 0.0f, 0.0f},   {"tilted", 0, 18.0f, 35.0f, 0.0f},
        {"turned", -60, 18.0f, 0.0f, 50.0f}, {"zoomed out", 0, 17.4f, 0.0f, 0.0f}, {"back", -60, 18.0f, 0.0f, 0.0f},
        {"unchanged", 0, 18.0f, 0.0f, 0.0f},
    };
    auto names = [](const CPOIData* d) {
        std::vector<std::string> out;
        for (const auto* map : {&d->m_mapArcShown, &d->m_mapArcHidden}) {
            POSITION pos = map->GetStartPosition();
            while (pos != nullptr) {
                CVString key;
                void* value = nullptr;
                map->GetNextAssoc(pos, key, value);
                const auto* mark = static_cast<const sArcMark*>(value);
                std::string line = (map == &d->m_mapArcShown ? "" : "hidden ") + vitest::Utf8(key) + " " +
                                   vitest::Utf8(mark->text) + " " + std::to_string(mark->flags);
                for (int g = 0; g < mark->glyphPos.GetSize(); ++g)
                    line += " " + std::to_string(mark->glyphPos[g].x) + "," + std::to_string(mark->glyphPos[g].y);
                out.push_back(line);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    double x = 3000;
    BesideSeparatePasses(
        set, views,
        [&](const auto& view) {
            x += view.pan;
            Level(view.level, view.tilt, view.rotation);
            Aim(x, 3000, 256, 256);
        },
        [&](const CPOIData* d, const CPOIData* e) {
            const std::vector<std::string> got = names(d);
            EXPECT_EQ(got, names(e));
            EXPECT_GE(got.size(), 3u);
        });
}

// A position carried over hidden is shown by the creating pass once the
// name no longer fits where it was shown.
TEST_F(PoiFrame, CreatingPassShowsAPositionTheInheritingPassCarriedHidden) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    // Two anchors, each 50 units from a right-angled bend on both sides: the
    // name fits there from level 18.2 on, not at 18.
    const std::vector<_VPointF3> line = {{2700, 3500, 0}, {2700, 3600, 0}, {2750, 3600, 0}, {2800, 3600, 0},
                                         {2800, 3700, 0}, {3000, 3700, 0}, {3000, 3600, 0}, {3050, 3600, 0},
                                         {3100, 3600, 0}, {3100, 3500, 0}};
    Scene(tile, set, {Road(u"Boulevard Princesse", line, {7, 2})});
    const std::string near = "20_1Boulevard Princesse3050_3600", far = "20_1Boulevard Princesse2750_3600";
    const struct {
        const char* name;
        double x;
        float level;
        std::vector<std::string> names;
    } views[] = {
        {"nowhere", 3050, 18.0f, {}},
        {"both", 2900, 18.2f, {far, "hidden " + near}},
        {"the hidden one", 3050, 18.0f, {near, "hidden " + far}},
    };
    auto names = [](const CPOIData* d) {
        std::vector<std::string> keys = Keys(d->m_mapArcShown);
        for (const std::string& k : Keys(d->m_mapArcHidden)) keys.push_back("hidden " + k);
        return keys;
    };
    const std::vector<std::string>* want = nullptr;
    BesideSeparatePasses(
        set, views,
        [&](const auto& view) {
            Level(view.level);
            Aim(view.x, 3600, 256, 256);
            want = &view.names;
        },
        [&](const CPOIData* d, const CPOIData* e) {
            EXPECT_EQ(names(d), *want);
            EXPECT_EQ(names(e), *want);
        });
    Level(18.0f);
}

// The creating pass passes over a position where the name was found not to
// fit only while what that was found from stands: the line, the anchor, the
// level and the font.
TEST_F(PoiFrame, CreatingPassLaysANameOutAgainWhereItDidNotFitOnceItsInputsChange) {
    // The anchor at (3000, 3600), index 1: too near the line's start for the name.
    const std::vector<_VPointF3> shortStart = Line(2950, 3450, 3600, 50);
    auto setLine = [](CZVDBGeoMArcLable& label, const std::vector<_VPointF3>& line, int anchor) {
        _tavmo_vi::CVMem::Deallocate(label.m_pData);
        label.m_nCount = static_cast<uint16_t>(line.size());
        label.m_nLengthF = static_cast<uint32_t>(line.size() * 12);
        label.m_pData = static_cast<float*>(VALLOC(line.size() * sizeof(_VPointF3)));
        ASSERT_NE(label.m_pData, nullptr);
        std::memcpy(label.m_pData, line.data(), line.size() * sizeof(_VPointF3));
        RoadLabPos& p = label.m_arrPos[0];
        p.x = line[static_cast<size_t>(anchor)].x;
        p.y = line[static_cast<size_t>(anchor)].y;
        p.z = line[static_cast<size_t>(anchor)].z;
        p.index = anchor;
    };
    const struct {
        const char* name;
        std::function<void(CZVDBGeoMArcLable&)> change;
        bool fits;
    } cases[] = {
        {"unchanged", [](CZVDBGeoMArcLable&) {}, false},
        {"the line grown before the anchor",
         [&](CZVDBGeoMArcLable& l) { setLine(l, Line(2750, 3450, 3600, 50), 5); }, true},
        {"the line moved along, as many points",
         [&](CZVDBGeoMArcLable& l) { setLine(l, Line(2750, 3250, 3600, 50), 5); }, true},
        {"a level up", [&](CZVDBGeoMArcLable&) { Level(19.0f); }, true},
        {"a smaller font", [&](CZVDBGeoMArcLable&) { style.road.nSize = 5; }, true},
    };
    const struct {
        const char* name;
    } views[] = {{"first"}, {"again"}, {"changed"}, {"changed, again"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        style.road.nSize = 10;
        Level(18.0f);
        PlacesTile tile("frame");
        CZVDBEntiySet set;
        auto road = Road(u"Boulevard Princesse", shortStart, {1});
        auto* label = static_cast<CZVDBGeoMArcLable*>(road.get());
        Scene(tile, set, {road});
        size_t view = 0;
        BesideSeparatePasses(
            set, views,
            [&](const auto&) {
                if (view++ == 2) c.change(*label);
                Aim(3000, 3600, 256, 256);
            },
            [&](const CPOIData* d, const CPOIData* e) {
                const size_t names = static_cast<size_t>(d->m_mapArcShown.GetCount() + d->m_mapArcHidden.GetCount());
                EXPECT_EQ(Keys(d->m_mapArcShown), Keys(e->m_mapArcShown));
                EXPECT_EQ(Keys(d->m_mapArcHidden), Keys(e->m_mapArcHidden));
                EXPECT_EQ(names, view > 2 && c.fits ? 1u : 0u);
            });
    }
    style.road.nSize = 10;
    Level(18.0f);
}

TEST_F(PoiFrame, ModesForPointsOnlyAndRoadsOnlyCopyTheOtherKind) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set, {Road(u"Rue", Line(2800, 3200, 3150, 100), {2}, 100)});
    Frame(data[0], nullptr, set);
    ASSERT_EQ(data[0]->m_mapArcShown.GetCount(), 1);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    CPOIData::m_LoaderMask.Clear();
    data[1]->SetData(data[0], &CPOIData::m_intervePOIManager, &set, status, kStyle, ZVDE_LABEL_ARC, 1, 0, 1);
    EXPECT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);  // copied
    EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), 1);  // laid out
    data[1]->Release();
    CPOIData::m_LoaderMask.Clear();
    data[1]->SetData(data[0], &CPOIData::m_intervePOIManager, &set, status, kStyle, ZVDE_LABEL_POI, 1, 0, 1);
    EXPECT_EQ(data[1]->m_mapArcShown.GetCount(), 1);  // copied: same rounded level
    EXPECT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
}

// A layout released keeps its road-name marks for the copies of the next:
// over views that move, zoom and return, the fixture's two layouts (each
// released before it is laid out again) hold marks equal, field by field,
// to those of layouts made new each time from the same views.
TEST_F(PoiFrame, KeptMarksAreWrittenOverWholeByTheCopiesOfTheNextLayout) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    // Names of different lengths and glyph counts, so that a kept mark
    // rarely meets a copy of its own size.
    Scene(tile, set,
          {Road(u"Rue", Line(2800, 3200, 3000, 100), {2}, 101),
           Road(u"Boulevard des Moulins", Line(2000, 4000, 3090, 100), {2, 6, 10, 14, 18}, 103),
           Road(u"Via", Line(2600, 3400, 2920, 100), {1, 4, 7}, 105),
           Road(u"Avenue de la Costa", Line(2200, 3000, 3200, 100), {1, 3, 5, 7}, 102),
           Road(u"Quai", Line(2700, 3300, 2745, 50), {3, 6, 9}, 107)});
    const struct {
        const char* name;
        double x;
        float level;
    } views[] = {{"start", 3000, 18.0f},      {"a step", 3120, 18.0f}, {"back", 3000, 18.0f},
                 {"zoomed out", 3000, 17.6f}, {"a step", 3060, 17.6f}, {"zoomed in", 2940, 18.0f},
                 {"back", 3000, 18.0f}};
    auto marks = [](const CPOIData* d) {
        std::vector<std::string> out;
        for (const auto* map : {&d->m_mapArcShown, &d->m_mapArcHidden, &d->m_mapArcMissed}) {
            POSITION pos = map->GetStartPosition();
            while (pos != nullptr) {
                CVString key;
                void* value = nullptr;
                map->GetNextAssoc(pos, key, value);
                const auto* m = static_cast<const sArcMark*>(value);
                std::ostringstream line;
                line << (map == &d->m_mapArcShown    ? "shown "
                         : map == &d->m_mapArcHidden ? "hidden "
                                                     : "missed ")
                     << vitest::Utf8(key) << " [" << vitest::Utf8(m->text) << "] [" << vitest::Utf8(m->textKey) << "] ["
                     << vitest::Utf8(m->iconKey) << "] " << m->styleId << " " << m->fontSize << " " << m->level << " "
                     << m->anchorX << "," << m->anchorY << "," << m->anchorZ << " " << m->alpha.load() << " " << m->rank
                     << " " << m->isLatin << " " << m->isSimpleText << " " << m->flags << " " << m->auxA << " "
                     << m->auxB << " " << m->auxKind << " " << m->centreX << "," << m->centreY << " glyphs";
                for (int g = 0; g < m->glyphPos.GetSize(); ++g)
                    line << " " << m->glyphPos[g].x << "," << m->glyphPos[g].y << "," << m->glyphPos[g].z << "@"
                         << m->glyphAngle[g];
                line << " angles " << m->glyphAngle.GetSize();
                out.push_back(line.str());
            }
        }
        return out;
    };
    CPOIData* fresh[2] = {nullptr, nullptr};
    size_t copied = 0;
    for (size_t i = 0; i < sizeof(views) / sizeof(views[0]); ++i) {
        SCOPED_TRACE(views[i].name);
        Level(views[i].level);
        Aim(views[i].x, 3000, 256, 256);
        CPOIData* d = data[i % 2];
        d->Release();
        d->m_bKeepMissed = 1;
        Frame(d, i == 0 ? nullptr : data[1 - i % 2], set);
        CPOIData* e = VNEW(CPOIData);
        ASSERT_NE(e, nullptr);
        e->m_pOwnerLayer = layer;
        e->Release();  // the view values a released layout starts from; no mark yet
        e->m_bKeepMissed = 1;
        Frame(e, fresh[1 - i % 2], set);
        if (fresh[i % 2] != nullptr) {
            fresh[i % 2]->Release();
            _tavmo_vi::VDelete(fresh[i % 2]);
        }
        fresh[i % 2] = e;
        const std::vector<std::string> got = marks(d);
        EXPECT_EQ(got, marks(e));
        if (i > 0) copied += got.size();
    }
    EXPECT_GT(copied, 0u);
    for (CPOIData*& e : fresh) {
        if (e == nullptr) continue;
        e->Release();
        _tavmo_vi::VDelete(e);
    }
}

TEST_F(PoiFrame, ALayoutReleasedTwiceHoldsNothing) {
    PlacesTile tile("frame");
    CZVDBEntiySet set;
    Scene(tile, set, {Road(u"Rue", Line(2800, 3200, 3150, 100), {2}, 100)});
    data[0]->m_bKeepMissed = 1;
    Frame(data[0], nullptr, set);
    Aim(3000, 3000, 240, 256);
    Frame(data[1], data[0], set);
    EXPECT_GT(data[1]->m_mapArcShown.GetCount(), 0);
    for (int i = 0; i < 2; ++i) {
        data[1]->Release();
        EXPECT_EQ(data[1]->m_mapArcShown.GetCount() + data[1]->m_mapArcHidden.GetCount() +
                      data[1]->m_mapArcMissed.GetCount() + data[1]->m_mapArcShownPos.GetCount() +
                      data[1]->m_mapPoiShown.GetCount() + data[1]->m_mapPoiDefeated.GetCount(),
                  0);
        EXPECT_EQ(data[1]->m_fLevel, 0.0f);
        EXPECT_EQ(data[1]->m_bLevelChanged, 1);
    }
    data[0]->Release();
    EXPECT_EQ(layer->Held(), std::vector<std::string>());
}

}  // namespace
