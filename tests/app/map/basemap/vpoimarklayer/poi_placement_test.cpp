// Point-label placement over tilegen tiles: visibility (scale, laid-out
// area, date-line wrap), the two passes, inheritance, intervened POIs,
// textures and their references, missed marks and the postponed mask pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/style/StyleInterface.h"
#include "host/GlSurface.h"
#include "poi_test_kit.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CPOIData;
using _tavmo_framework::CZVDBEntiy;
using _tavmo_framework::CZVDBEntiySet;
using _tavmo_framework::CZVDBGeoLayer;
using _tavmo_framework::CZVDBGeoMPoint;
using _tavmo_framework::CZVDBGeoMPointLable;
using _tavmo_framework::CZVDBGeoObj;
using _tavmo_framework::sPOIMark;

namespace {

const EMAPSTYLE kPlaceStyle = static_cast<EMAPSTYLE>(1);
constexpr int kPlaceView = 512;

using poitest::Solid;

// Styles of the fixture tiles: 10 a 40 x 40 icon with a font, 30 a nine-grid
// icon with a font, 40 a tag icon with a font, 50 an extra icon, 77 a GIF
// whose frames cannot be had, 99 nothing.
class PlaceStyle : public poitest::StubStyle {
public:
    PlaceStyle() {
        poitest::IconTen(icon, font);
        nine = icon;
        nine.nId = 30;
        nine.strImage = CVString("frame");
        nine.bNinePatch = 1;
        nine.nNine1 = 10;
        nine.nNine2 = static_cast<uint8_t>(-6);
        nine.nNine3 = 4;
        nine.nNine4 = 2;
        tag = icon;
        tag.strImage = CVString("tag");
        extra = icon;
        extra.strImage = CVString("extra");
        gif.nKind = MAPDIS_GIF;
        gif.strImage = CVString("spin.gif");
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == 10 && kind == MAPDIS_ICON) return &icon;
        if (id == 30 && kind == MAPDIS_ICON) return &nine;
        if (id == 40 && kind == MAPDIS_ICON) return &tag;
        if (id == 50 && kind == MAPDIS_ICON) return &extra;
        if ((id == 10 || id == 30 || id == 40 || id == 77) && kind == MAPDIS_FONT) return &font;
        if (id == 77 && kind == MAPDIS_GIF) return &gif;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisIconStyle nine;
    tagMapDisIconStyle tag;
    tagMapDisIconStyle extra;
    tagMapDisFontStyle font;
    tagMapDisGifStyle gif;
};

using PlacedLayer = poitest::GroupLayer;

// One fixture tile read through the tile reader with its bound.
struct Tile {
    explicit Tile(const char* name, CVRect bound = CVRect(0, 8192, 8192, 0)) { Load(name, bound); }
    void Load(const char* name, const CVRect& bound) {
        const std::string path = std::string(POI_FIXTURE_DIR) + "/" + name + ".bin";
        std::ifstream in(path, std::ios::binary);
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_framework::CZVMDPBContex ctx;
        ctx.SetBound(bound);
        read = !unit.empty() && entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0) > 0;
    }
    // Reads fixture name into the same entity: its labels are new objects.
    bool ReadAgain(const char* name, CVRect bound = CVRect(0, 8192, 8192, 0)) {
        Load(name, bound);
        entity.GetID().m_rcBound = bound;
        return read;
    }
    // The point labels of the tile's first set.
    std::vector<std::shared_ptr<CZVDBGeoObj>>& Labels() { return Set(0); }
    std::vector<std::shared_ptr<CZVDBGeoObj>>& Set(int i) {
        CZVDBGeoLayer* layer = nullptr;
        entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer);
        return layer->GetData()[i]->GetData();
    }
    // Every point label of the tile (one set per style id).
    std::vector<CZVDBGeoMPointLable*> All() {
        std::vector<CZVDBGeoMPointLable*> all;
        CZVDBGeoLayer* layer = nullptr;
        entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer);
        for (int i = 0; layer != nullptr && i < layer->GetSize(); ++i)
            for (auto& obj : layer->GetData()[i]->GetData())
                if (auto* label = dynamic_cast<CZVDBGeoMPointLable*>(obj.get())) all.push_back(label);
        return all;
    }
    CZVDBGeoMPointLable* Label(const char* name) {
        for (CZVDBGeoMPointLable* label : All())
            if (vitest::Utf8(label->m_strName) == name) return label;
        return nullptr;
    }
    CZVDBEntiy entity;
    bool read = false;
};

class PoiPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kPlaceView, kPlaceView);
        ASSERT_TRUE(engine);
        Flat();
        layer = VNEW(PlacedLayer);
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
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kPlaceView, kPlaceView);
    }
    void TearDown() override {
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        // Every reference a layout took was given back.
        EXPECT_EQ(layer->Held(), std::vector<std::string>());
        for (CPOIData* d : data) _tavmo_vi::VDelete(d);
        _tavmo_vi::VDelete(layer);
        engine.reset();
    }

    void Flat() { engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, 0.0f, 0.0f, 1.0f, false); }

    // Moves the status centre so that world (x, y) projects at screen (sx, sy).
    void Aim(int x, int y, int sx, int sy) {
        double wx = 0.0, wy = 0.0;
        ASSERT_TRUE(engine->m_camera->screen2World(sx, sy, wx, wy));
        status.centerX = x - wx;
        status.centerY = y - wy;
    }
    void Aim(const CZVDBGeoMPointLable* label, int sx, int sy) { Aim(label->m_nX, label->m_nY, sx, sy); }

    void Place(CPOIData* d, CPOIData* previous, CZVDBGeoObj* label, int pass, int intervened = 0) {
        d->CalculatePOINew(previous, label, &CPOIData::m_intervePOIManager, status, kPlaceStyle, pass, intervened);
    }
    // Lays the tile out anew in d, both passes, the first inheriting from previous.
    void LayOut(CPOIData* d, CPOIData* previous, Tile& tile) {
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        for (int pass = 0; pass < 2; ++pass)
            d->CalculatePOI(pass == 0 ? previous : nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status,
                            kPlaceStyle, pass, 1);
    }
    static sPOIMark* Only(const CVMapStringToPtr& map) {
        if (map.GetCount() != 1) return nullptr;
        POSITION pos = map.GetStartPosition();
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        return static_cast<sPOIMark*>(value);
    }
    // The only mark of data[0] after its creating pass with label at (sx, sy).
    sPOIMark* CreatedAt(CZVDBGeoMPointLable* label, int sx, int sy) {
        Aim(label, sx, sy);
        Place(data[0], nullptr, label, 1);
        return Only(data[0]->m_mapPoiShown);
    }
    static std::string OnlyKey(const CVMapStringToPtr& map) {
        if (map.GetCount() != 1) return "";
        POSITION pos = map.GetStartPosition();
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        return vitest::Utf8(key);
    }
    int Refs(const CVString& key) {
        ImageTextrueRes* res = layer->GetImageFromGroup(key);
        return res ? res->refCount : 0;
    }

    PlaceStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    PlacedLayer* layer = nullptr;
    CPOIData* data[2] = {nullptr, nullptr};
    CMapStatus status;
};

// ---------------------------------------------------------------- visibility


TEST_F(PoiPlacement, LabelsBeyondHalfTheMarginOfTheViewAreDropped) {
    Tile tile("places");
    ASSERT_TRUE(tile.read);
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    struct Case {
        unsigned margin;
        int sx, sy;
        bool placed;
    } cases[] = {
        {256, -128, 200, true},  {256, -129, 200, false}, {256, 200, -128, true},
        {256, 200, -129, false}, {256, 639, 200, true},   {256, 640, 200, false},
        {0, 0, 200, true},       {0, -1, 200, false},     {0, 511, 511, true},
        {0, 512, 200, false},
    };
    for (const Case& c : cases) {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = c.margin;
        data[0]->Release();
        Aim(museum, c.sx, c.sy);
        Place(data[0], nullptr, museum, 1);
        EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), c.placed ? 1 : 0)
            << "margin " << c.margin << " at " << c.sx << "," << c.sy;
    }
}

TEST_F(PoiPlacement, ScaleUnderFiftyFiveHundredthsDropsALabel) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    // A tilted view: find a tilt and the rows whose scale is about 0.54 and 0.56.
    float tilt = 0.0f;
    int low = -1, high = -1;
    for (float t = 30.0f; t <= 85.0f && (low < 0 || high < 0); t += 5.0f) {
        tilt = t;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, tilt, 0.0f, 1.0f, false);
        low = high = -1;
        for (int y = 0; y < kPlaceView; ++y) {
            const float s = engine->m_camera->get2DScale(_VPoint{256, y}, tilt);
            if (low < 0 && s >= 0.535f && s < 0.545f) low = y;
            if (high < 0 && s >= 0.555f && s < 0.565f) high = y;
        }
    }
    status.overlooking = tilt;
    ASSERT_GE(low, 0) << "no row near 0.54";
    ASSERT_GE(high, 0) << "no row near 0.56";
    Aim(museum, 256, low);
    Place(data[0], nullptr, museum, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    Aim(museum, 256, high);
    Place(data[0], nullptr, museum, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
}

// A label is kept or dropped at the edge of the laid-out area by the very
// point the camera projects it to, on a flat and on a tilted, turned view.
TEST_F(PoiPlacement, TheAreaEdgeIsJudgedAtTheCamerasOwnPoint) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    const struct {
        const char* name;
        float tilt, rotation;
    } views[] = {{"flat", 0.0f, 0.0f}, {"tilted and turned", 50.0f, 30.0f}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, v.tilt, v.rotation, 1.0f,
                                          false);
        status.overlooking = v.tilt;
        const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
        // The screen x of the label with the status centre at cx.
        auto screenX = [&](double cx) {
            float sx = 0.0f, sy = 0.0f;
            EXPECT_TRUE(camera.world2Screen(static_cast<float>(museum->m_nX - cx),
                                            static_cast<float>(museum->m_nY - status.centerY), 0.0f, sx, sy));
            return sx;
        };
        // With a 256-pixel margin x is laid out from -128 on, rounded half
        // away from zero: close in on the centres on both sides of it.
        auto kept = [](float sx) { return static_cast<int>(sx - 0.5f) >= -128; };
        Aim(museum, -128, 400);
        double inside = status.centerX, outside = status.centerX;
        const double away = screenX(inside + 1.0) < screenX(inside) ? 1.0 : -1.0;  // x falls this way
        for (double step = 0.25; kept(screenX(outside)); step *= 2) outside += away * step;
        ASSERT_TRUE(kept(screenX(inside)));
        for (int i = 0; i < 80; ++i) {
            const double mid = inside + (outside - inside) / 2;
            (kept(screenX(mid)) ? inside : outside) = mid;
        }
        for (double cx : {inside, outside}) {
            CPOIData::m_LoaderMask.Clear();
            data[0]->Release();
            status.centerX = cx;
            Place(data[0], nullptr, museum, 1);
            EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), cx == inside ? 1 : 0) << screenX(cx);
        }
    }
    status.overlooking = 0.0f;
    Flat();
}

// Labels are projected by the layer's inline copy of the camera's float
// operations: it must answer exactly as world2Screen, on every kind of view.
TEST(PoiScreenPoint, InlineProjectionMatchesTheCameraBitForBit) {
    const struct {
        const char* name;
        _tavmo_vi::ProjectionType type;
        float tilt, rotation, scale;
        int width, height;
    } views[] = {
        {"flat", _tavmo_vi::eProjectionOpenGL, 0.0f, 0.0f, 1.0f, 512, 512},
        {"turned", _tavmo_vi::eProjectionOpenGL, 0.0f, 37.5f, 1.0f, 1080, 1920},
        {"tilted", _tavmo_vi::eProjectionOpenGL, 45.0f, 0.0f, 2.0f, 1080, 1920},
        {"tilted and turned", _tavmo_vi::eProjectionOpenGL, 60.0f, 213.0f, 0.5f, 720, 1280},
        {"steep", _tavmo_vi::eProjectionOpenGL, 83.0f, 90.0f, 1.0f, 512, 512},
        {"zero to one", _tavmo_vi::eProjectionZeroToOne, 30.0f, 10.0f, 1.0f, 512, 512},
        {"zero to one, y up", _tavmo_vi::eProjectionZeroToOneFlipY, 50.0f, 300.0f, 1.5f, 512, 800},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> near(-2000.0f, 2000.0f), far(-60000.0f, 60000.0f);
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        _tavmo_vi::RenderCamera camera(v.type);
        camera.setCameraParams(_VPointF2{0.0f, 0.0f}, v.width, v.height, v.tilt, v.rotation, v.scale, false);
        int refused = 0;
        for (int i = 0; i < 4000; ++i) {
            const float x = i % 2 == 0 ? near(random) : far(random);
            const float y = i % 2 == 0 ? near(random) : far(random);
            float ex = -1.0f, ey = -1.0f, ax = -1.0f, ay = -1.0f;
            const bool expected = camera.world2Screen(x, y, 0.0f, ex, ey);
            const bool actual = _tavmo_framework::poilayer::ProjectToScreen(camera, x, y, 0.0f, ax, ay);
            ASSERT_EQ(actual, expected) << x << "," << y;
            refused += expected ? 0 : 1;
            uint32_t bits[4];
            std::memcpy(&bits[0], &ex, 4);
            std::memcpy(&bits[1], &ax, 4);
            std::memcpy(&bits[2], &ey, 4);
            std::memcpy(&bits[3], &ay, 4);
            ASSERT_EQ(bits[1], bits[0]) << x << "," << y;
            ASSERT_EQ(bits[3], bits[2]) << x << "," << y;
        }
        if (v.tilt > 80.0f) EXPECT_GT(refused, 0) << "the steep view projects every point";
    }
}

TEST_F(PoiPlacement, LabelsWestOfTheDateLineWrapToAnEasternView) {
    Tile tile("wrap", CVRect(-10018600, 8192, -10010408, 0));
    ASSERT_TRUE(tile.read);
    CZVDBGeoMPointLable* west = tile.Label("West");
    CZVDBGeoMPointLable* edge = tile.Label("Edge");
    ASSERT_NE(west, nullptr);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(west->m_nX, -10018515);
    ASSERT_EQ(edge->m_nX, -10018514);
    CPOIData::m_LoaderMask.m_nOffset = 0;
    // The view sits just east of 10018660; the wrapped West lands in it.
    double wx = 0.0, wy = 0.0;
    ASSERT_TRUE(engine->m_camera->screen2World(256, 256, wx, wy));
    status.centerX = -10018515.0 + 40074348.0 - wx;
    status.centerY = west->m_nY - wy;
    ASSERT_GT(status.centerX, 10018660.0);
    Place(data[0], nullptr, west, 1);
    Place(data[0], nullptr, edge, 1);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    EXPECT_EQ(Only(data[0]->m_mapPoiShown)->position.x, -10018515);  // the mark keeps its world point
    EXPECT_EQ(data[0]->PtInMaskBound(status, static_cast<float>(-10018515 + 40074348), static_cast<float>(west->m_nY)),
              1);
}

// ---------------------------------------------------------------- passes

TEST_F(PoiPlacement, FirstPassOnlyInheritsAndTheSecondCreatesOnce) {
    Tile tile("places");
    Tile again("places");  // the same POI delivered by a second tile
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    Aim(museum, 100, 100);
    data[0]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 0, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    EXPECT_EQ(data[0]->m_mapPoiDefeated.GetCount(), 0);

    Place(data[0], nullptr, museum, 1);
    Place(data[0], nullptr, again.Label("Museum"), 1);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    EXPECT_EQ(OnlyKey(data[0]->m_mapPoiShown),
              "zm_" + std::to_string(museum->m_nX) + "_" + std::to_string(museum->m_nY) + "_1_0_2_textPos:0_Museum");
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    EXPECT_EQ(mark->flags, static_cast<unsigned>(sPOIMark::FLAG_PLACED));
    EXPECT_EQ(mark->alpha.load(), 0.0f);  // inside the view: fades in
    EXPECT_EQ(mark->rank, 500u);
    EXPECT_EQ(mark->level, 18);
    EXPECT_EQ(mark->iconScale, 1.5f);
    EXPECT_EQ(mark->iconMargin, 6);
    EXPECT_EQ(mark->textMargin, 3);
    EXPECT_EQ(mark->layoutCentre.x, static_cast<float>(status.centerX));
    EXPECT_EQ(Refs(mark->iconKey), 1);
    EXPECT_EQ(Refs(mark->textKey), 1);

    // Outside the view but within the margin: shown at once.
    data[1]->m_pOwnerLayer = layer;
    Aim(museum, -50, 100);
    Place(data[1], nullptr, museum, 1);
    ASSERT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
    EXPECT_EQ(Only(data[1]->m_mapPoiShown)->alpha.load(), 1.0f);
}

TEST_F(PoiPlacement, AreaLabelsGoToTheAreaListOnly) {
    Tile tile("places");
    CZVDBGeoMPointLable* park = tile.Label("Park");
    ASSERT_NE(park, nullptr);
    Aim(park, 200, 200);
    Place(data[0], nullptr, park, 1);
    Place(data[0], nullptr, park, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    EXPECT_EQ(data[0]->m_mapPoiDefeated.GetCount(), 0);
    ASSERT_EQ(data[0]->GetAllAoiMark().size(), 1u);
    EXPECT_EQ(vitest::Utf8(data[0]->GetAllAoiMark()[0]->name), "Park");
}

// ---------------------------------------------------------------- inheritance

TEST(PoiCanInherit, StyleThenLevelThenAllFiveKeys) {
    sPOIMark before;
    before.styleId = 10;
    before.level = 16;
    before.textKey = CVString("t");
    before.iconKey = CVString("i");
    before.tagTextKey = CVString("tt");
    before.tagIconKey = CVString("ti");
    before.extraIconKey = CVString("x");
    const CVString t("t"), i("i"), tt("tt"), ti("ti"), x("x"), other("o");
    struct Case {
        unsigned style;
        int level;
        const CVString *text, *icon, *tagText, *tagIcon, *extra;
        int expected;
    } cases[] = {
        {11, 16, &t, &i, &tt, &ti, &x, 0},
        {10, 16, &other, &other, &other, &other, &other, 1},
        {10, 17, &t, &i, &tt, &ti, &x, 1},
        {10, 17, &other, &i, &tt, &ti, &x, 0},
        {10, 17, &t, &other, &tt, &ti, &x, 0},
        {10, 17, &t, &i, &other, &ti, &x, 0},
        {10, 17, &t, &i, &tt, &other, &x, 0},
        {10, 17, &t, &i, &tt, &ti, &other, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPOIData::CanInherit(&before, c.style, c.level, *c.text, *c.icon, *c.tagText, *c.tagIcon, *c.extra),
                  c.expected)
            << c.style << " " << c.level;
    }
    EXPECT_EQ(CPOIData::CanInherit(nullptr, 10, 16, t, i, tt, ti, x), 0);
}

TEST_F(PoiPlacement, UnchangedFlatViewInheritsWithAlphaAndPosition) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    sPOIMark* before = CreatedAt(museum, 100, 100);
    ASSERT_NE(before, nullptr);
    before->alpha = 0.7f;
    before->textPos = _tavmo_framework::POI_POS_ABOVE;

    CPOIData::m_LoaderMask.Clear();
    Aim(museum, 110, 100);
    Place(data[1], data[0], museum, 0);
    sPOIMark* after = Only(data[1]->m_mapPoiShown);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->flags, 3u);
    EXPECT_FLOAT_EQ(after->alpha.load(), 0.7f);
    EXPECT_EQ(after->textPos, _tavmo_framework::POI_POS_ABOVE);
    // The view was kept: the layout centre stays that of the first placement.
    EXPECT_EQ(after->layoutCentre.x, before->layoutCentre.x);
    EXPECT_EQ(Refs(after->iconKey), 2);  // one per layout

    // A rotated view inherits but no longer keeps the view.
    data[1]->Release();
    CPOIData::m_LoaderMask.Clear();
    data[1]->m_fRotation = 10.0f;
    Place(data[1], data[0], museum, 0);
    ASSERT_NE(Only(data[1]->m_mapPoiShown), nullptr);
    EXPECT_EQ(Only(data[1]->m_mapPoiShown)->flags & 1u, 0u);
}

TEST_F(PoiPlacement, InheritedMarkSharesItsTextsUntilEitherMarkChanges) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    sPOIMark* before = CreatedAt(museum, 100, 100);
    ASSERT_NE(before, nullptr);
    ASSERT_FALSE(before->iconKey.IsEmpty());
    ASSERT_FALSE(before->text.IsEmpty());

    CPOIData::m_LoaderMask.Clear();
    Place(data[1], data[0], museum, 0);
    sPOIMark* after = Only(data[1]->m_mapPoiShown);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->text.SharesWith(before->text));
    EXPECT_TRUE(after->iconKey.SharesWith(before->iconKey));
    const CVString icon = after->iconKey;
    const std::string text = vitest::Utf8(after->text);
    const std::string tag = vitest::Utf8(after->tagText);
    EXPECT_EQ(Refs(icon), 2);  // one per mark, shared characters or not

    // The previous layout's mark changes its texts: the new mark keeps its own.
    before->text.Edit() += "_old";
    before->tagText = CVString("closed");
    EXPECT_EQ(vitest::Utf8(after->text), text);
    EXPECT_EQ(vitest::Utf8(after->tagText), tag);
    after->text = CVString("Museum of Art");
    EXPECT_EQ(vitest::Utf8(before->text), text + "_old");

    // Each layout gives back its own references: one left, then none (TearDown).
    data[0]->Release();
    EXPECT_EQ(Refs(icon), 1);
    EXPECT_EQ(vitest::Utf8(after->iconKey), vitest::Utf8(icon));
}

TEST_F(PoiPlacement, ComplexTextRightOfItsIconNeverInheritsAcrossLevels) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    CZVDBGeoMPointLable* arabic = nullptr;
    for (CZVDBGeoMPointLable* l : tile.All())
        if (l->m_nStyle == 10 && l->m_cTextPos == 1) arabic = l;
    ASSERT_NE(arabic, nullptr);
    Aim(museum, 100, 300);
    Place(data[0], nullptr, museum, 1);
    Aim(arabic, 300, 300);
    Place(data[0], nullptr, arabic, 1);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 2);

    CPOIData::m_LoaderMask.Clear();
    status.level = 17.4f;  // rounds to another level
    Aim(museum, 100, 300);
    Place(data[1], data[0], museum, 0);
    Aim(arabic, 300, 300);
    Place(data[1], data[0], arabic, 0);
    ASSERT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
    EXPECT_EQ(vitest::Utf8(Only(data[1]->m_mapPoiShown)->text), "Museum");
}

TEST_F(PoiPlacement, TiltedViewKeepsMarksWithin150RowsOfTheirLayoutCentre) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    const float tilt = 40.0f;
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, tilt, 0.0f, 1.0f, false);
    status.overlooking = tilt;
    for (CPOIData* d : data) d->m_fOverlooking = tilt;
    Aim(museum, 256, 300);
    Place(data[0], nullptr, museum, 1);
    const sPOIMark* before = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(before, nullptr);
    const _VPointF2 centre = before->layoutCentre;

    float ox = 0.0f, oy = 0.0f;
    ASSERT_TRUE(engine->m_camera->world2Screen(0.0f, 0.0f, 0.0f, ox, oy));
    for (int rows : {149, 151}) {
        // Move the view so that the old centre projects rows below the origin.
        double wx = 0.0, wy = 0.0;
        ASSERT_TRUE(engine->m_camera->screen2World(static_cast<int>(ox), static_cast<int>(oy) + rows, wx, wy));
        status.centerX = centre.x - wx;
        status.centerY = centre.y - wy;
        float cx = 0.0f, cy = 0.0f;
        ASSERT_TRUE(engine->m_camera->world2Screen(static_cast<float>(centre.x - status.centerX),
                                                   static_cast<float>(centre.y - status.centerY), 0.0f, cx, cy));
        ASSERT_NEAR(cy - oy, rows, 0.6f);
        data[1]->Release();
        data[1]->m_fOverlooking = tilt;
        CPOIData::m_LoaderMask.Clear();
        Place(data[1], data[0], museum, 0);
        const sPOIMark* after = Only(data[1]->m_mapPoiShown);
        ASSERT_NE(after, nullptr) << rows;
        EXPECT_EQ(after->flags & 1u, rows <= 150 ? 1u : 0u) << rows;
    }
}

// ---------------------------------------------------------------- intervention

TEST_F(PoiPlacement, InterventionRecordsDeleteChangeAndReplaceTileLabels) {
    Tile tile("intervened");
    ASSERT_TRUE(tile.read);
    Aim(3000, 3000, 100, 256);
    auto texts = [](const CPOIData& d) {
        std::vector<std::string> all;
        POSITION pos = d.m_mapPoiShown.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            d.m_mapPoiShown.GetNextAssoc(pos, key, value);
            const sPOIMark* m = static_cast<const sPOIMark*>(value);
            all.push_back(vitest::Utf8(m->text) + "/" + std::to_string(m->rank));
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    // The records come first in the tile; the added ones wait for the list.
    data[0]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 1, 1);
    // Bakery (deleted) and Shop (replaced by Added) give no mark; Cafe shows
    // the stored text and rank of its change record.
    EXPECT_EQ(texts(*data[0]), std::vector<std::string>{"Changed/900"});

    std::vector<sPOIMark*> added;
    CPOIData::m_intervePOIManager.GetAllAddPOIMark(added);
    ASSERT_EQ(added.size(), 2u);
    for (sPOIMark* m : added) data[0]->CalculateInterAddPOI(nullptr, m, status, kPlaceStyle, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 3);
    CZVDBGeoMPointLable* addedLabel = tile.Label("Added");
    ASSERT_NE(addedLabel, nullptr);
    CVString key;
    key.Format("zm_%d_%d_1_0_2_interPos:0_Added", addedLabel->m_nX, addedLabel->m_nY);
    void* value = nullptr;
    ASSERT_TRUE(data[0]->m_mapPoiShown.Lookup(key, value));
    EXPECT_EQ(static_cast<sPOIMark*>(value)->interveneType, 0u);

    // A layout not asked to check them leaves the tile's labels as they are.
    CPOIData::m_LoaderMask.Clear();
    data[1]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 1, 0);
    EXPECT_EQ(texts(*data[1]), (std::vector<std::string>{"Bakery/100", "Cafe/100", "Shop/100"}));
}

// Where a change record stands, its point decides visibility, not the tile
// label's; records in the tile are kept wherever their labels lie.
TEST_F(PoiPlacement, ChangeRecordsMoveLabelsAcrossTheEdgeOfTheLaidOutArea) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    struct Case {
        const char* name;
        int labelX;   // screen x of the tile label
        int recordX;  // screen x of its change record, 0: no record
        bool placed;
    } cases[] = {
        {"outside, no record", -400, 0, false},
        {"outside, its record inside", -400, 200, true},
        {"inside, its record outside", 200, -400, false},
        {"inside, its record inside", 200, 300, true},
    };
    CZVDBEntiySet set;
    tile.entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    ASSERT_TRUE(set.Attach(&tile.entity));
    // The museum's mark among the marks laid out.
    auto museumMark = [&](const CPOIData& d) -> const sPOIMark* {
        for (POSITION pos = d.m_mapPoiShown.GetStartPosition(); pos != nullptr;) {
            CVString key;
            void* value = nullptr;
            d.m_mapPoiShown.GetNextAssoc(pos, key, value);
            const auto* m = static_cast<const sPOIMark*>(value);
            if (m->uid0 == museum->m_nUidHigh && m->uid1 == museum->m_nUidLow) return m;
        }
        return nullptr;
    };
    // Through the creating pass alone, and through SetData (both passes).
    for (int way = 0; way < 2; ++way)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(way == 0 ? "one label" : "SetData");
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        data[0]->Release();
        Aim(museum, c.labelX, 200);
        if (c.recordX != 0) {
            double wx = 0.0, wy = 0.0;
            ASSERT_TRUE(engine->m_camera->screen2World(c.recordX, 200, wx, wy));
            sPOIMark change;
            change.uid0 = museum->m_nUidHigh;
            change.uid1 = museum->m_nUidLow;
            change.uidFlag = museum->m_nPoiValue25 != 0 ? 1 : 0;
            change.interveneType = 2;
            change.position = _VPoint3{static_cast<int>(std::lround(wx + status.centerX)),
                                       static_cast<int>(std::lround(wy + status.centerY)), 0};
            change.styleId = 10;
            change.rank = 700;
            change.text = CVString("Moved");
            CPOIData::m_intervePOIManager.SetIntervePOIData(&change);
        }
        if (way == 0) {
            Place(data[0], nullptr, museum, 1, 1);
        } else {
            data[0]->SetData(nullptr, &CPOIData::m_intervePOIManager, &set, status, kPlaceStyle, ZVDE_LABEL_ALL, 1, 0,
                             1);
        }
        const sPOIMark* mark = museumMark(*data[0]);
        EXPECT_EQ(mark != nullptr, c.placed);
        if (mark != nullptr && c.recordX != 0) {
            EXPECT_EQ(vitest::Utf8(mark->text), "Moved");
        }
    }
    CPOIData::m_intervePOIManager.Clear();

    // Records carried by tile labels are kept though every label lies
    // beyond the laid-out area.
    Tile intervened("intervened");
    ASSERT_TRUE(intervened.read);
    Aim(3000, 3000, -5000, 256);
    data[1]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &intervened.entity, status, kPlaceStyle, 1, 1);
    EXPECT_EQ(data[1]->m_mapPoiShown.GetCount(), 0);
    std::vector<sPOIMark*> added;
    CPOIData::m_intervePOIManager.GetAllAddPOIMark(added);
    EXPECT_EQ(added.size(), 2u);
}

TEST_F(PoiPlacement, ForcedAddedPoiIsPlacedInTheInheritingPass) {
    Tile tile("intervened");
    Aim(3000, 3000, 100, 256);
    data[0]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 0, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    std::vector<sPOIMark*> added;
    CPOIData::m_intervePOIManager.GetAllAddPOIMark(added);
    ASSERT_EQ(added.size(), 2u);
    for (sPOIMark* m : added) data[0]->CalculateInterAddPOI(nullptr, m, status, kPlaceStyle, 0);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);
    const sPOIMark* forced = Only(data[0]->m_mapPoiShown);
    EXPECT_EQ(vitest::Utf8(forced->text), "Forced");
    EXPECT_EQ(forced->rank, 999999u);
    EXPECT_EQ(forced->forceShow, 0);  // the layout's copy carries no intervention state
    // The manager keeps its own marks.
    EXPECT_NE(forced, added[0]);
    EXPECT_NE(forced, added[1]);
}

// ---------------------------------------------------------------- textures

TEST_F(PoiPlacement, NineGridIconMasksOneBoxOfTextAndIcon) {
    Tile tile("places");
    CZVDBGeoMPointLable* hall = tile.Label("Hall");
    ASSERT_NE(hall, nullptr);
    CPOIData::m_LoaderMask.m_nOffset = 0;
    Aim(hall, 200, 200);
    Place(data[0], nullptr, hall, 1);
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    ImageTextrueRes* text = layer->GetImageFromGroup(mark->textKey);
    ImageTextrueRes* icon = layer->GetImageFromGroup(mark->iconKey);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(icon, nullptr);
    // 40 + text + 10 - (-6) wide, 40 + text + 4 - 2 high; centred text box.
    const int w = static_cast<int>(text->width + icon->width) + 16;
    const int h = static_cast<int>(text->height + icon->height) + 2;
    const float k = engine->m_camera->get2DScale(_VPoint{200, 200}, 0.0f) * engine->m_camera->getDpiScale();
    const int grow = std::max(0, static_cast<int>(6.0f * k - 2.0f * k));  // the icon style's margin
    EXPECT_NEAR(mark->maskWidth, static_cast<int>(w * k) + 2 * grow + 1, 2);
    EXPECT_NEAR(mark->maskHeight, static_cast<int>(h * k) + 2 * grow + 1, 2);
    EXPECT_EQ(mark->textPos, _tavmo_framework::POI_POS_ABOVE);  // the anchor position 2
}

TEST_F(PoiPlacement, RefusedMarkGivesBackAllItsKeys) {
    Tile tile("places");
    CZVDBGeoMPointLable* tagged = tile.Label("Tagged");
    ASSERT_NE(tagged, nullptr);
    Aim(tagged, 200, 200);
    Place(data[0], nullptr, tagged, 1);
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->rank, 300u);
    EXPECT_EQ(vitest::Utf8(mark->tagText), "Open");
    EXPECT_EQ(mark->extraIconPos, 1u);
    for (const _tavmo_framework::sMarkText* key : {&mark->iconKey, &mark->textKey, &mark->tagIconKey, &mark->tagTextKey,
                                &mark->extraIconKey})
        EXPECT_EQ(Refs(*key), 1) << vitest::Utf8(*key);
    data[0]->Release();
    CPOIData::m_LoaderMask.Clear();

    // A stronger label already holds the whole view.
    CPOIData::m_LoaderMask.Emplace(CVString("wall"), CVRect(-1000, -1000, 2000, 2000), 0xFFFFFFFFu, 0, nullptr,
                                   1, 0);
    Place(data[0], nullptr, tagged, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    EXPECT_EQ(layer->Held(), std::vector<std::string>());
}

// A label whose mark was refused in the last layout, met again while a mark
// under its key is shown, leaves that mark alone (with the mask postponed no
// refusal stands): here a second copy of a label after the first.
TEST_F(PoiPlacement, ARefusedLabelMetUnderAShownKeyLeavesTheShownMark) {
    Tile tile("places"), twin("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    CZVDBGeoMPointLable* copy = twin.Label("Museum");
    ASSERT_NE(museum, nullptr);
    ASSERT_NE(copy, nullptr);
    Aim(museum, 200, 200);
    // A stronger label holds the whole view: both are refused.
    CPOIData::m_LoaderMask.Emplace(CVString("wall"), CVRect(-1000, -1000, 2000, 2000), 0xFFFFFFFFu, 0, nullptr,
                                   1, 0);
    for (CZVDBGeoMPointLable* label : {museum, copy}) Place(data[0], nullptr, label, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    CPOIData::m_LoaderMask.Clear();
    data[0]->SetPostposeMask(1);
    Place(data[0], nullptr, museum, 1);
    const sPOIMark* first = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(first, nullptr);
    Place(data[0], nullptr, copy, 1);
    EXPECT_EQ(Only(data[0]->m_mapPoiShown), first);
    EXPECT_EQ(Refs(first->iconKey), 1);
}

TEST_F(PoiPlacement, TwoHundredLabelsReleaseEveryReference) {
    Tile tile("dense");
    ASSERT_EQ(tile.Labels().size(), 200u);
    CZVDBGeoMPointLable* first = tile.Label("P0");
    ASSERT_NE(first, nullptr);
    Aim(first, 10, 10);
    long live = 0;
    for (int round = 0; round < 2; ++round) {
        data[0]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 1, 1);
        EXPECT_GT(data[0]->m_mapPoiShown.GetCount(), 0);
        EXPECT_FALSE(layer->Held().empty());
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        EXPECT_EQ(layer->Held(), std::vector<std::string>());
        // The second layout allocates nothing that outlives it.
        if (round == 0) live = CVMem::LiveBlocks();
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST_F(PoiPlacement, StyleRecordsChangedBetweenLayoutsReachTheNewMarks) {
    // Style 10's icon image is "poi", and "other" once reloaded or from level 19 on.
    struct Switching : PlaceStyle {
        Switching() {
            other = icon;
            other.strImage = CVString("other");
        }
        void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
            if (id == 10 && kind == MAPDIS_ICON && (reloaded || static_cast<int>(level) >= 19)) return &other;
            return PlaceStyle::GetResParam(id, level, kind, scene);
        }
        tagMapDisIconStyle other;
        bool reloaded = false;
    };
    struct Case {
        const char* name;
        bool reload;  // the style's records are replaced between the layouts
        float level;  // the second layout's level
    };
    const Case cases[] = {{"the style reloaded", true, 18.0f}, {"a level up", false, 19.0f}};
    Tile tile("dense");
    CZVDBGeoMPointLable* first = tile.Label("P0");
    ASSERT_NE(first, nullptr);
    Aim(first, 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switching switching;
        layer->AttachSytleMan(&switching);
        // How many marks a layout of the tile, made in one pass, shows with
        // each icon image.
        auto icons = [&] {
            CPOIData::m_LoaderMask.Clear();
            data[0]->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 1, 1);
            std::map<std::string, int> count;
            POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
            while (pos != nullptr) {
                CVString key;
                void* value = nullptr;
                data[0]->m_mapPoiShown.GetNextAssoc(pos, key, value);
                const std::string icon = vitest::Utf8(static_cast<sPOIMark*>(value)->iconKey);
                ++count[icon.find("other") != std::string::npos ? "other" : icon.find("poi") != std::string::npos ? "poi" : icon];
            }
            data[0]->Release();
            return count;
        };
        status.level = 18.0f;
        const std::map<std::string, int> before = icons();
        ASSERT_EQ(before.size(), 1u);
        EXPECT_GT(before.count("poi"), 0u);
        switching.reloaded = c.reload;
        status.level = c.level;
        const std::map<std::string, int> after = icons();
        EXPECT_EQ(after, (std::map<std::string, int>{{"other", before.at("poi")}}));
        layer->AttachSytleMan(&style);
    }
    status.level = 18.0f;
}

TEST_F(PoiPlacement, OneLayoutTakesEachLevelsRecordOfAStyle) {
    // Style 40's icon image is "tag", and "tag19" from level 19 on.
    struct Leveled : PlaceStyle {
        Leveled() {
            tag19 = tag;
            tag19.strImage = CVString("tag19");
        }
        void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
            if (id == 40 && kind == MAPDIS_ICON && level >= 19) return &tag19;
            return PlaceStyle::GetResParam(id, level, kind, scene);
        }
        tagMapDisIconStyle tag19;
    } leveled;
    layer->AttachSytleMan(&leveled);
    Tile tile("places");
    CZVDBGeoMPointLable* tagged = tile.Label("Tagged");
    ASSERT_NE(tagged, nullptr);
    // The label's own style is its tag's: at 18.6 the icon takes the rounded
    // level's record, the tag icon the truncated level's.
    tagged->m_nStyle = 40;
    status.level = 18.6f;
    Aim(tagged, 200, 200);
    Place(data[0], nullptr, tagged, 1);
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    EXPECT_NE(vitest::Utf8(mark->iconKey).find("tag19"), std::string::npos) << vitest::Utf8(mark->iconKey);
    EXPECT_EQ(vitest::Utf8(mark->tagIconKey).find("tag19"), std::string::npos) << vitest::Utf8(mark->tagIconKey);
    EXPECT_NE(vitest::Utf8(mark->tagIconKey).find("tag"), std::string::npos) << vitest::Utf8(mark->tagIconKey);
    data[0]->Release();
    layer->AttachSytleMan(&style);
    status.level = 18.0f;
}

// ---------------------------------------------------------------- layouts that inherit

// What a layout placed: each shown mark with its mask box, then the masker's
// reservations in their order.
std::vector<std::string> Outcome(const CPOIData& d) {
    std::vector<std::string> marks;
    POSITION pos = d.m_mapPoiShown.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        d.m_mapPoiShown.GetNextAssoc(pos, key, value);
        const auto* m = static_cast<const sPOIMark*>(value);
        marks.push_back(vitest::Utf8(key) + " box " + std::to_string(m->maskWidth) + "x" +
                        std::to_string(m->maskHeight) + "@" + std::to_string(m->maskOffsetX) + "," +
                        std::to_string(m->maskOffsetY) + " pos " + std::to_string(m->textPos));
    }
    std::sort(marks.begin(), marks.end());
    for (const sMaskResult* r : CPOIData::m_LoaderMask.Results()) {
        const CVRect& b = r->Rects()[0];
        marks.push_back("mask " + vitest::Utf8(r->key) + " " + std::to_string(b.left) + "," + std::to_string(b.top) +
                        "," + std::to_string(b.right) + "," + std::to_string(b.bottom));
    }
    return marks;
}

// The dense tile and whole layouts of it: the two passes called one by one
// (way 0) or SetData (way 1).
struct DenseLayouts {
    explicit DenseLayouts(int way, const char* name = "dense") : way(way), tile(name) {
        tile.entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
        ready = tile.read && set.Attach(&tile.entity);
    }
    void Run(CPOIData* d, CPOIData* previous, CMapStatus& status, int intervened = 1) {
        if (way == 1) {
            d->SetData(previous, &CPOIData::m_intervePOIManager, &set, status, kPlaceStyle, ZVDE_LABEL_ALL, 1, 0,
                       intervened);
            return;
        }
        d->CalculatePOI(previous, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 0, intervened);
        d->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, 1, intervened);
    }
    int way;
    Tile tile;
    CZVDBEntiySet set;
    bool ready = false;
};

// A record changing label's name (unless keepName), tag and anchor.
sPOIMark ChangeRecord(const CZVDBGeoMPointLable& label, bool keepName = false) {
    sPOIMark change;
    change.uid0 = label.m_nUidHigh;
    change.uid1 = label.m_nUidLow;
    change.uidFlag = label.m_nPoiValue25 != 0 ? 1 : 0;
    change.interveneType = 2;
    change.position = _VPoint3{label.m_nX, label.m_nY, 0};
    change.styleId = 10;
    change.rank = 5000;
    change.text = keepName ? label.m_strName : CVString("Changed");
    change.tagStyleId = 40;
    change.tagText = CVString("Open");
    change.iconAlign = static_cast<_EIconAlignType>(2);
    return change;
}

// Adds an "Open" tag of style 40 to label.
void AddOpenTag(CZVDBGeoMPointLable& label) {
    _tavmo_framework::PoiTagMessage tag;
    tag.style = 40;
    tag.text = CVString("Open");
    label.m_arrTags.Add(tag);
}

// Adds a scene entry to label.
void AddScene(CZVDBGeoMPointLable& label, const _tavmo_framework::PoiScene_attr& attr) {
    if (label.m_pSceneAttrs == nullptr) label.m_pSceneAttrs = VNEW(CVArray<_tavmo_framework::PoiScene_attr>);
    ASSERT_NE(label.m_pSceneAttrs, nullptr);
    label.m_pSceneAttrs->Add(attr);
}

// A scene entry drawing with style (0: the label's own), rank -1 (the
// label's own) and the given street extra icon.
_tavmo_framework::PoiScene_attr SceneEntry(int scene, unsigned style, unsigned streetExtra = 0) {
    _tavmo_framework::PoiScene_attr a;
    a.sceneType = scene;
    a.rank = -1;
    a.style = style;
    a.streetExtraStyle = streetExtra;
    a.streetExtraValue = streetExtra != 0 ? 1 : 0;
    return a;
}

// Every field of a mark that a layout sets or leaves, under its key.
std::string Dump(const CVString& key, const sPOIMark& m) {
    std::string out = vitest::Utf8(key);
    auto add = [&out](const char* name, const std::string& v) { out += std::string(" ") + name + "=" + v; };
    auto num = [&add](const char* name, double v) { add(name, std::to_string(v)); };
    add("icon", vitest::Utf8(m.iconKey));
    add("text", vitest::Utf8(m.textKey));
    add("tagIcon", vitest::Utf8(m.tagIconKey));
    add("tagText", vitest::Utf8(m.tagTextKey));
    add("extra", vitest::Utf8(m.extraIconKey));
    add("name", vitest::Utf8(m.text));
    add("tag", vitest::Utf8(m.tagText));
    const double fields[] = {static_cast<double>(m.styleId), static_cast<double>(m.level), static_cast<double>(m.uid0),
                             static_cast<double>(m.uid1), static_cast<double>(m.position.x),
                             static_cast<double>(m.position.y), static_cast<double>(m.textPos), m.alpha.load(),
                             static_cast<double>(m.iconMargin), static_cast<double>(m.textMargin), m.iconScale,
                             static_cast<double>(m.rank), static_cast<double>(m.clickable),
                             static_cast<double>(m.objectWord), static_cast<double>(m.noMask),
                             static_cast<double>(m.flags), m.layoutCentre.x, m.layoutCentre.y,
                             static_cast<double>(m.maskWidth), static_cast<double>(m.maskHeight),
                             static_cast<double>(m.maskOffsetX), static_cast<double>(m.maskOffsetY),
                             static_cast<double>(m.tagStyleId), static_cast<double>(m.extraIconStyleId),
                             static_cast<double>(m.streetKind), static_cast<double>(m.extraIconPos),
                             static_cast<double>(m.interveneType), static_cast<double>(m.extraValue),
                             static_cast<double>(m.tapMessage), static_cast<double>(m.uidFlag),
                             static_cast<double>(m.isGif), static_cast<double>(m.isSimpleText),
                             static_cast<double>(m.forceShow), static_cast<double>(m.iconAlign),
                             m.gifLoader ? 1.0 : 0.0, m.popupView ? 1.0 : 0.0};
    for (double v : fields) num("", v);
    return out;
}

// Every mark of a layout, shown and defeated, sorted.
std::vector<std::string> Marks(const CPOIData& d) {
    std::vector<std::string> all;
    for (const CVMapStringToPtr* map : {&d.m_mapPoiShown, &d.m_mapPoiDefeated}) {
        POSITION pos = map->GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            map->GetNextAssoc(pos, key, value);
            all.push_back(Dump(key, *static_cast<const sPOIMark*>(value)));
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

// A layout filling the mark bodies a released layout kept makes the very
// marks, and takes the very references, a new layout makes, whatever the
// kept marks held.
TEST_F(PoiPlacement, KeptMarkBodiesHoldNothingOfTheirLastMarks) {
    struct Case {
        const char* held;
        const char* tile;
        float level;
        void (*change)(Tile&);
    };
    const Case cases[] = {
        {"the same labels' marks", "dense", 18.0f, nullptr},
        {"marks made at another level", "dense", 19.0f, nullptr},
        {"marks with tags, scene styles and extra icons", "dense", 18.0f,
         [](Tile& t) {
             int i = 0;
             for (CZVDBGeoMPointLable* label : t.All()) {
                 _tavmo_framework::PoiScene_attr a = SceneEntry(0, i % 3 == 0 ? 30 : 0);
                 if (i % 3 == 1) a.extraStyle = 50;
                 AddScene(*label, a);
                 if (i % 5 == 0) AddOpenTag(*label);
                 ++i;
             }
         }},
        {"marks of other labels and styles", "places", 18.0f, nullptr},
    };
    Tile plain("dense");
    ASSERT_TRUE(plain.read);
    auto run = [&](CPOIData* d, Tile& t) {
        CPOIData::m_LoaderMask.Clear();
        d->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &t.entity, status, kPlaceStyle, 0, 1);
        d->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &t.entity, status, kPlaceStyle, 1, 1);
    };
    auto held = [&] {
        std::vector<std::string> h = layer->Held();
        std::sort(h.begin(), h.end());
        return h;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Tile before(c.tile);
        ASSERT_TRUE(before.read);
        if (c.change != nullptr) c.change(before);
        CPOIData* kept = data[0];
        CPOIData* fresh = VNEW(CPOIData);
        ASSERT_NE(fresh, nullptr);
        fresh->m_pOwnerLayer = layer;
        status.level = c.level;
        Aim(before.All().front(), 30, 30);
        run(kept, before);
        ASSERT_GT(kept->m_mapPoiShown.GetCount(), 0);
        kept->Release();

        status.level = 18.0f;
        Aim(plain.Label("P0"), 30, 30);
        run(kept, plain);
        const std::vector<std::string> reused = Marks(*kept);
        const std::vector<std::string> reusedHeld = held();
        kept->Release();
        run(fresh, plain);
        EXPECT_GT(fresh->m_mapPoiShown.GetCount(), 0);
        EXPECT_EQ(reused, Marks(*fresh));
        EXPECT_EQ(reusedHeld, held());
        fresh->Release();
        _tavmo_vi::VDelete(fresh);
        kept->Release();
    }
}

// A layout that inherits from one which refused labels places exactly what
// it places inheriting the same marks without what that layout learnt of
// its labels, whatever changed in between.
TEST_F(PoiPlacement, InheritingFromALayoutThatRefusedLabelsPlacesAsWithoutItsNotes) {
    // From level 19 on, style 10 draws a smaller icon with no margin.
    struct LevelStyle : PlaceStyle {
        LevelStyle() {
            near = icon;
            near.strImage = CVString("near");
            near.nValue7 = 0;
        }
        void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
            if (id == 10 && kind == MAPDIS_ICON && static_cast<int>(level) >= nearFrom) return &near;
            if (id == 60) return kind == MAPDIS_ICON ? &near : kind == MAPDIS_FONT ? static_cast<void*>(&font) : nullptr;
            return PlaceStyle::GetResParam(id, level, kind, scene);
        }
        int GetMapSceneAttr() override { return sceneAttr; }
        int sceneAttr = 0;
        int nearFrom = 19;     // the level from which style 10 draws the smaller icon
        bool handOver = false;  // the layer is to draw with the other style
        int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
            if (name != near.strImage) return PlaceStyle::LoadImage(name, image, scene);
            image = Solid(32, 32);
            return 1;
        }
        tagMapDisIconStyle near;
    } levels;
    LevelStyle smaller;  // style 10 draws the smaller icon at every level
    smaller.nearFrom = 0;
    layer->AttachSytleMan(&levels);
    struct Case {
        const char* name;
        bool wall;          // a stronger label held the left half in the first layout only
        int shrinkIcon;     // the shared icon texture's new side, 0: unchanged
        bool purge;         // textures nothing refers to are freed
        int panX;           // pixels the view moves
        float level;        // the second layout's level
        bool rename;        // every label is renamed
        bool rankTest;      // strong labels may push owned ones out
        bool record;        // a change record held in the first layout only
        float dpi = 1.0f;   // the second layout's screen density
        float tilt = 0.0f;  // the second layout's tilt
        // Changes to the labels or the setting before the first layout and
        // before the second; the style is the layer's.
        void (*before)(Tile&) = nullptr;
        void (*after)(Tile&, LevelStyle&) = nullptr;
    };
    const Case cases[] = {
        {"nothing changed", false, 0, false, 0, 18.0f, false, false, false},
        {"the stronger label left", true, 0, false, 0, 18.0f, false, false, false},
        {"the icon texture shrank", false, 8, false, 0, 18.0f, false, false, false},
        {"unused textures freed", false, 0, true, 0, 18.0f, false, false, false},
        {"a 13-pixel pan", false, 0, false, 13, 18.0f, false, false, false},
        {"a level up", false, 0, false, 0, 19.0f, false, false, false},
        {"a tenth of a level", false, 0, false, 0, 18.1f, false, false, false},
        {"labels renamed", false, 0, false, 0, 18.0f, true, false, false},
        {"owned marks may be pushed out", false, 0, false, 0, 18.0f, false, true, false},
        {"a change record went away", false, 0, false, 0, 18.0f, false, false, true},
        {"the icon texture grew", false, 56, false, 0, 18.0f, false, false, false},
        {"the density doubled", false, 0, false, 0, 18.0f, false, false, false, 2.0f},
        {"the density and level changed", false, 0, false, 0, 19.0f, false, false, false, 1.5f},
        {"the view tilted", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 30.0f},
        {"labels moved", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f, nullptr,
         [](Tile& t, LevelStyle&) {
             for (CZVDBGeoMPointLable* label : t.All()) label->m_nX += 7;
         }},
        {"scene entries and tags came", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f, nullptr,
         [](Tile& t, LevelStyle&) {
             int i = 0;
             for (CZVDBGeoMPointLable* label : t.All()) {
                 if (i % 3 == 0) AddScene(*label, SceneEntry(0, 30));
                 if (i % 5 == 0) AddOpenTag(*label);
                 ++i;
             }
         }},
        {"the scene changed", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f,
         [](Tile& t) {
             int i = 0;
             for (CZVDBGeoMPointLable* label : t.All())
                 if (i++ % 2 == 0) AddScene(*label, SceneEntry(1, 30));
         },
         [](Tile&, LevelStyle& s) { s.sceneAttr = 1; }},
        {"the layer restyled with a smaller icon where the stronger label stood", true, 0, false, 0, 18.0f, false,
         false, false, 1.0f, 0.0f, nullptr, [](Tile&, LevelStyle& s) { s.handOver = true; }},
        {"labels restyled in place to the smaller icon", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f,
         nullptr,
         [](Tile& t, LevelStyle&) {
             for (CZVDBGeoMPointLable* label : t.All()) label->m_nStyle = 60;
         }},
        {"the street setting changed", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f,
         [](Tile& t) {
             for (CZVDBGeoMPointLable* label : t.All()) AddScene(*label, SceneEntry(0, 0, 50));
         },
         [](Tile&, LevelStyle&) { CPOIData::m_isOpenStreet = 1; }},
        {"a change record came", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f, nullptr,
         [](Tile& t, LevelStyle&) {
             sPOIMark change = ChangeRecord(*t.Label("P2"));
             CPOIData::m_intervePOIManager.SetIntervePOIData(&change);
         }},
        {"a record keeping the name went away", false, 0, false, 0, 18.0f, false, false, false, 1.0f, 0.0f,
         [](Tile& t) {
             sPOIMark change = ChangeRecord(*t.Label("P2"), true);
             CPOIData::m_intervePOIManager.SetIntervePOIData(&change);
         },
         nullptr},
        {"the tile read again with its names in reverse", false, 0, false, 0, 18.0f, false, false, false, 1.0f,
         0.0f, nullptr,
         [](Tile& t, LevelStyle&) {
             ASSERT_TRUE(t.ReadAgain("dense"));
             std::vector<CZVDBGeoMPointLable*> all = t.All();
             std::vector<CVString> names;
             for (CZVDBGeoMPointLable* label : all) names.push_back(label->m_strName);
             for (size_t i = 0; i < all.size(); ++i) all[i]->m_strName = names[all.size() - 1 - i];
         }},
    };
    // Each case through the two passes called one by one, and through SetData.
    for (int way = 0; way < 2; ++way)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(way == 0 ? "passes" : "SetData");
        DenseLayouts dense(way);
        ASSERT_TRUE(dense.ready);
        Tile& tile = dense.tile;
        // A whole layout of d; the view and masker as the case left them.
        auto run = [&](CPOIData* d, CPOIData* previous) { dense.Run(d, previous, status); };
        status.level = 18.0f;
        Aim(tile.Label("P0"), 30, 30);
        CPOIData* made[4] = {};
        for (CPOIData*& d : made) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
            d->SetRankTest(c.rankTest);
        }
        CPOIData* first = made[0];
        CPOIData* copy = made[1];
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        if (c.record) {
            // P2 shows another name, tag and anchor while the record stands.
            const CZVDBGeoMPointLable* label = tile.Label("P2");
            ASSERT_NE(label, nullptr);
            sPOIMark change = ChangeRecord(*label);
            CPOIData::m_intervePOIManager.SetIntervePOIData(&change);
        }
        if (c.before != nullptr) c.before(tile);
        if (c.wall)
            CPOIData::m_LoaderMask.Emplace(CVString("wall"), CVRect(-1000, -1000, 384, 2000), 0xFFFFFFFFu, 0, nullptr,
                                           1, 0);
        run(first, nullptr);
        const int placedFirst = first->m_mapPoiShown.GetCount();
        EXPECT_GT(placedFirst, 0);
        // The grid is denser than the icons: most labels were refused.
        EXPECT_LT(placedFirst, 60);
        copy->CopyPOIData(first);

        if (c.shrinkIcon != 0) {
            const CVString key = levels.icon.GetKey(nullptr);
            ImageTextrueRes* icon = layer->AddTextrueToGroup(key, &levels.icon, nullptr, static_cast<EMAPSCENE>(0));
            ASSERT_NE(icon, nullptr);
            icon->width = icon->height = static_cast<unsigned>(c.shrinkIcon);
            layer->ReleaseTextrueFromGroup(key);
        }
        if (c.purge) layer->ReleaseImageRes();
        CPOIData::m_intervePOIManager.Clear();
        status.centerX += c.panX;
        status.level = c.level;
        if (c.rename)
            for (CZVDBGeoMPointLable* label : tile.All()) label->m_strName = CVString("R") + label->m_strName;
        if (c.after != nullptr) c.after(tile, levels);
        if (levels.handOver) layer->AttachSytleMan(&smaller);
        engine->m_camera->setDpiScale(c.dpi);
        if (c.tilt != 0.0f) {
            engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, c.tilt, 0.0f, 1.0f, false);
            status.overlooking = c.tilt;
        }

        // The same labels laid out once inheriting from the layout that saw
        // them, once from the copy of its marks.
        auto both = [&](CPOIData* d, CPOIData* previous) {
            CPOIData::m_LoaderMask.Clear();
            run(d, previous);
            return Outcome(*d);
        };
        const std::vector<std::string> noted = both(made[2], first);
        const std::vector<std::string> plain = both(made[3], copy);
        EXPECT_EQ(noted, plain);
        // And again one layout on, both sides inheriting what they made.
        made[0]->Release();
        made[1]->Release();
        EXPECT_EQ(both(made[0], made[2]), both(made[1], made[3]));

        for (CPOIData* d : made) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
        if (c.shrinkIcon != 0) layer->ReleaseImageRes();  // the next case measures the icon afresh
        engine->m_camera->setDpiScale(1.0f);
        Flat();
        status.overlooking = 0.0f;
        levels.sceneAttr = 0;
        levels.handOver = false;
        layer->AttachSytleMan(&levels);
        CPOIData::m_isOpenStreet = 0;
    }
    layer->AttachSytleMan(&style);
}

// Notes of labels a layout did not meet are forgotten once they outnumber
// the rest: labels met again after that (the same objects, asked in the same
// order as before) are laid out as by a layout that never had notes.
// A point label of a class derived from the label's own is laid out as the
// label itself, by SetData's passes and by a call outside any pass.
TEST_F(PoiPlacement, LabelsOfADerivedClassAreLaidOutAsTheLabelsThemselves) {
    struct Derived : CZVDBGeoMPointLable {
        explicit Derived(const CZVDBGeoMPointLable& o) : CZVDBGeoMPointLable(o) {}
    };
    DenseLayouts dense(1);
    ASSERT_TRUE(dense.ready);
    Aim(dense.tile.Label("P0"), 30, 30);
    auto layout = [&] {
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        dense.Run(data[0], nullptr, status);
        return Outcome(*data[0]);
    };
    const std::vector<std::string> own = layout();
    ASSERT_GT(own.size(), 2u);
    CZVDBGeoMPointLable* first = nullptr;
    CZVDBGeoLayer* layer = nullptr;
    ASSERT_TRUE(dense.tile.entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer) && layer != nullptr);
    for (int i = 0; i < layer->GetSize(); ++i)
        for (std::shared_ptr<CZVDBGeoObj>& obj : dense.tile.Set(i))
            if (auto* label = dynamic_cast<CZVDBGeoMPointLable*>(obj.get())) {
                obj = std::make_shared<Derived>(*label);
                if (first == nullptr) first = static_cast<CZVDBGeoMPointLable*>(obj.get());
            }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(layout(), own);
    // One of them alone, outside a pass.
    data[1]->Release();
    CPOIData::m_LoaderMask.Clear();
    Place(data[1], nullptr, first, 1);
    EXPECT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
}

// SetData's creating pass finishes most labels from what its inheriting pass
// worked out; the passes called one by one work everything out each time.
// Over a run of views (pans to and fro, a level change, a stronger label
// taking part of the view) both place the same marks with the same boxes.
TEST_F(PoiPlacement, SetDataPlacesAsThePassesCalledOneByOne) {
    struct Step {
        const char* name;
        int panX;     // pixels the view moves
        float level;  // the layout's level
        bool wall;    // a stronger label holds the left part of the view
    };
    const Step steps[] = {
        {"first", 0, 18.0f, false},      {"the same view", 0, 18.0f, false},   {"a pan", 100, 18.0f, false},
        {"back", -100, 18.0f, false},    {"a small pan", 13, 18.0f, false},    {"a level up", 0, 19.0f, false},
        {"a wall came", 0, 19.0f, true}, {"the wall went", -13, 18.0f, false},
    };
    DenseLayouts passes(0), whole(1);
    ASSERT_TRUE(passes.ready && whole.ready);
    status.level = 18.0f;
    Aim(whole.tile.Label("P0"), 30, 30);
    // SetData orders its sets by rank: the passes meet the labels in that order too.
    CPOIData* scratch = VNEW(CPOIData);
    ASSERT_NE(scratch, nullptr);
    scratch->m_pOwnerLayer = layer;
    for (DenseLayouts* d : {&passes, &whole}) {
        CPOIData::m_LoaderMask.Clear();
        scratch->SetData(nullptr, &CPOIData::m_intervePOIManager, &d->set, status, kPlaceStyle, ZVDE_LABEL_ALL, 1, 0,
                         1);
        scratch->Release();
    }
    _tavmo_vi::VDelete(scratch);
    CPOIData* made[2][2] = {};  // by way, this layout and the one before
    for (auto& way : made)
        for (CPOIData*& d : way) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        status.centerX += step.panX;
        status.level = step.level;
        std::vector<std::string> outcome[2];
        for (int way = 0; way < 2; ++way) {
            CPOIData*& now = made[way][0];
            CPOIData*& before = made[way][1];
            std::swap(now, before);
            now->Release();
            CPOIData::m_LoaderMask.Clear();
            if (step.wall)
                CPOIData::m_LoaderMask.Emplace(CVString("wall"), CVRect(-1000, -1000, 200, 2000), 0xFFFFFFFFu, 0,
                                               nullptr, 1, 0);
            (way == 0 ? passes : whole).Run(now, first ? nullptr : before, status);
            outcome[way] = Outcome(*now);
        }
        first = false;
        EXPECT_GT(made[1][0]->m_mapPoiShown.GetCount(), 2);
        EXPECT_EQ(outcome[1], outcome[0]);
    }
    for (auto& way : made)
        for (CPOIData* d : way) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
    CPOIData::m_LoaderMask.Clear();
}

TEST_F(PoiPlacement, LabelsMetAgainAfterTheirNotesWentAreLaidOutAsWithoutNotes) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "passes" : "SetData");
        DenseLayouts dense(way), few(way, "places");
        ASSERT_TRUE(dense.ready && few.ready);
        status.level = 18.0f;
        Aim(dense.tile.Label("P0"), 30, 30);
        CPOIData* made[4] = {};
        for (CPOIData*& d : made) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
        auto layout = [&](DenseLayouts& labels, CPOIData* d, CPOIData* previous) {
            CPOIData::m_LoaderMask.Clear();
            labels.Run(d, previous, status);
            return Outcome(*d);
        };
        EXPECT_FALSE(layout(dense, made[0], nullptr).empty());
        // A layout of a few labels takes the 200 notes over and meets none.
        layout(few, made[1], made[0]);
        made[2]->CopyPOIData(made[1]);
        made[0]->Release();
        const std::vector<std::string> noted = layout(dense, made[0], made[1]);
        const std::vector<std::string> plain = layout(dense, made[3], made[2]);
        EXPECT_EQ(noted, plain);
        for (CPOIData* d : made) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
    }
}

// The same label in two tiles shares its data key and so its note, even
// where the second copy's name differs: each copy is laid out by its own
// values, as a layout without notes lays them out, in both passes.
TEST_F(PoiPlacement, CopiesOfALabelInTwoTilesAreEachLaidOutByTheirOwnValues) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "passes" : "SetData");
        Tile first("places"), second("places");
        ASSERT_TRUE(first.read && second.read);
        CZVDBGeoMPointLable* copy = second.Label("Museum");
        ASSERT_NE(copy, nullptr);
        copy->m_strName = CVString("Mus2um");
        CZVDBEntiySet set;
        for (Tile* t : {&first, &second}) {
            t->entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
            ASSERT_TRUE(set.Attach(&t->entity));
        }
        Aim(first.Label("Museum"), 100, 100);
        auto layout = [&](CPOIData* d, CPOIData* previous) {
            CPOIData::m_LoaderMask.Clear();
            if (way == 1) {
                d->SetData(previous, &CPOIData::m_intervePOIManager, &set, status, kPlaceStyle, ZVDE_LABEL_ALL, 1, 0,
                           1);
            } else {
                for (Tile* t : {&first, &second})
                    d->CalculatePOI(previous, &CPOIData::m_intervePOIManager, &t->entity, status, kPlaceStyle, 0, 1);
                for (Tile* t : {&first, &second})
                    d->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &t->entity, status, kPlaceStyle, 1, 1);
            }
            return Outcome(*d);
        };
        CPOIData* made[4] = {};
        for (CPOIData*& d : made) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
        const std::vector<std::string> fresh = layout(made[0], nullptr);
        ASSERT_FALSE(fresh.empty());
        made[2]->CopyPOIData(made[0]);  // the marks without the notes
        // The second layout meets the notes the first one made.
        const std::vector<std::string> noted = layout(made[1], made[0]);
        const std::vector<std::string> plain = layout(made[3], made[2]);
        EXPECT_EQ(noted, plain);
        for (CPOIData* d : made) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
    }
}

// A change record that keeps the name takes a label's values over only
// while it stands: the next layout lays the label out with its own.
TEST_F(PoiPlacement, LabelValuesKeptBetweenLayoutsAreNotTakenOverByARecord) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    Aim(museum, 256, 256);
    sPOIMark change = ChangeRecord(*museum, true);
    CPOIData::m_intervePOIManager.SetIntervePOIData(&change);
    for (int pass = 0; pass < 2; ++pass) Place(data[0], nullptr, museum, pass, 1);
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->rank, 5000u);
    EXPECT_EQ(mark->tagStyleId, 40u);
    CPOIData::m_intervePOIManager.Clear();
    CPOIData::m_LoaderMask.Clear();
    Place(data[1], data[0], museum, 0, 1);
    Place(data[1], nullptr, museum, 1, 1);
    mark = Only(data[1]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->rank, static_cast<unsigned>(museum->m_nRank));
    EXPECT_EQ(mark->tagStyleId, 0u);
}

// A name or tag rewritten in place at the same length between two layouts
// (one unit anywhere in the text) is laid out anew: the kept values of the
// label do not serve. The later layout is a level on, where a mark inherits
// only with all its keys (the tag's text is in one of them).
TEST_F(PoiPlacement, NamesAndTagsChangedInPlaceAtTheSameLengthAreLaidOutAnew) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    AddOpenTag(*museum);
    Aim(museum, 256, 256);
    const struct Case {
        const char* name;
        const char* tag;
        bool inTag;  // the unit changed is the tag's, else the name's
        int at;
    } cases[] = {
        {"M", "Open", false, 0},
        {"Art", "Open", false, 1},
        {"Arts", "Open", false, 2},
        {"Museum", "Open", false, 0},
        {"Museum", "Open", false, 3},
        {"Museum", "Open", false, 4},
        {"Museum", "Open", false, 5},
        {"Museum of Art", "Open", false, 7},
        {"Museum of Art", "Open", false, 12},
        {"Museum A", "Open", false, 7},
        {"Museum of Modern", "Open", false, 8},
        {"Museum of Modern Art", "Open", false, 10},
        {"Museum of Modern Art Now", "Open", false, 8},
        {"Museum of Modern Art Now", "Open", false, 15},
        {"Museum of Modern Art Now", "Open", false, 23},
        {"Museum of Modern and Contemporary Art", "Open", false, 0},
        {"Museum of Modern and Contemporary Art", "Open", false, 30},
        {"Museum", "Open", true, 0},
        {"Museum", "Open", true, 3},
        {"Museum", "Open till 9", true, 5},
        {"Museum", "Open till 9", true, 10},
    };
    auto layout = [&](CPOIData* d, CPOIData* previous) {
        CPOIData::m_LoaderMask.Clear();
        for (int pass = 0; pass < 2; ++pass)
            d->CalculatePOI(pass == 0 ? previous : nullptr, &CPOIData::m_intervePOIManager, &tile.entity, status,
                            kPlaceStyle, pass, 1);
    };
    // The mark of the museum in d.
    auto mark = [&](CPOIData* d) -> const sPOIMark* {
        POSITION pos = d->m_mapPoiShown.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            d->m_mapPoiShown.GetNextAssoc(pos, key, value);
            const auto* m = static_cast<const sPOIMark*>(value);
            if (m->uid0 == museum->m_nUidHigh && m->uid1 == museum->m_nUidLow) return m;
        }
        return nullptr;
    };
    int now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inTag ? "tag " : "name ") + c.name + "/" + c.tag + " at " + std::to_string(c.at));
        museum->m_strName = CVString(c.name);
        museum->m_arrTags[0].text = CVString(c.tag);
        // Two layouts with the text as it is, the second keeping the label's values.
        for (int i = 0; i < 2; ++i, now = 1 - now) {
            data[now]->Release();
            layout(data[now], data[1 - now]);
        }
        CVString& text = c.inTag ? museum->m_arrTags[0].text : museum->m_strName;
        ASSERT_LT(c.at, text.GetLength());
        text.SetAt(c.at, static_cast<unsigned short>('#'));
        const std::string name = vitest::Utf8(museum->m_strName);
        const std::string tag = vitest::Utf8(museum->m_arrTags[0].text);
        status.level = 19.0f;
        data[now]->Release();
        layout(data[now], data[1 - now]);
        status.level = 18.0f;
        const sPOIMark* m = mark(data[now]);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(vitest::Utf8(m->text), name);
        EXPECT_EQ(vitest::Utf8(m->tagText), tag);
        now = 1 - now;
    }
}

// A mark inherited from the layout before takes the alignment its icon style
// gives now, and keeps no key of a tag or extra icon it no longer has: those
// keys stay the previous mark's alone.
TEST_F(PoiPlacement, InheritedMarkTakesOnlyWhatItsLabelAndStylesGiveNow) {
    struct Switching : PlaceStyle {
        void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
            if (id == 50 && noExtra) return nullptr;
            return PlaceStyle::GetResParam(id, level, kind, scene);
        }
        bool noExtra = false;
    };
    const struct Case {
        const char* name;
        unsigned char align;  // the icon style's alignment
        bool tag;             // the label has a tag, taken away before the second layout
        bool extra;           // the label has an extra icon, whose style goes before the second layout
    } cases[] = {
        {"aligned by the icon style", 5, false, false},
        {"tag taken away", 0, true, false},
        {"extra icon style gone", 0, false, true},
        {"all at once", 6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tile tile("places");
        CZVDBGeoMPointLable* museum = tile.Label("Museum");
        ASSERT_NE(museum, nullptr);
        if (c.tag) AddOpenTag(*museum);
        if (c.extra) {
            _tavmo_framework::PoiScene_attr attr;
            attr.sceneType = 0;
            attr.extraStyle = 50;
            attr.extraKind = 2;
            AddScene(*museum, attr);
        }
        Switching styles;
        styles.icon.nValue10 = c.align;
        layer->AttachSytleMan(&styles);
        Aim(museum, 256, 256);
        auto layout = [&](CPOIData* d, CPOIData* previous) { LayOut(d, previous, tile); };
        layout(data[0], nullptr);
        const sPOIMark* before = Only(data[0]->m_mapPoiShown);
        ASSERT_NE(before, nullptr);
        ASSERT_EQ(before->tagIconKey.IsEmpty(), !c.tag);
        ASSERT_EQ(before->extraIconKey.IsEmpty(), !c.extra);
        const CVString tagIcon = before->tagIconKey, tagText = before->tagTextKey, extra = before->extraIconKey;

        if (c.tag) museum->m_arrTags.SetSize(0);
        styles.noExtra = c.extra;
        layout(data[1], data[0]);
        const sPOIMark* after = Only(data[1]->m_mapPoiShown);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->flags & sPOIMark::FLAG_VIEW_KEPT, sPOIMark::FLAG_VIEW_KEPT) << "inherited";
        EXPECT_EQ(static_cast<int>(after->iconAlign), c.align);
        EXPECT_EQ(after->tagStyleId, 0u);
        EXPECT_TRUE(after->tagIconKey.IsEmpty());
        EXPECT_TRUE(after->tagTextKey.IsEmpty());
        EXPECT_TRUE(after->extraIconKey.IsEmpty());
        EXPECT_EQ(Refs(after->iconKey), 2);  // one per layout
        for (const CVString* key : {&tagIcon, &tagText, &extra})
            if (!key->IsEmpty()) EXPECT_EQ(Refs(*key), 1) << vitest::Utf8(*key);
        // The previous layout gives its own back; the new mark holds what it took.
        data[0]->Release();
        for (const CVString* key : {&tagIcon, &tagText, &extra})
            if (!key->IsEmpty()) EXPECT_EQ(Refs(*key), 0) << vitest::Utf8(*key);
        EXPECT_EQ(Refs(after->iconKey), 1);
        data[1]->Release();
        layer->AttachSytleMan(&style);
    }
}

// A label value changed between two layouts reaches the mark: the creating
// pass of the later layout places what it places without the kept values.
TEST_F(PoiPlacement, LabelValuesChangedBetweenLayoutsReachTheMark) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    Aim(museum, 256, 256);
    using Label = CZVDBGeoMPointLable;
    const struct Case {
        const char* name;
        void (*change)(Label&);
        long long (*read)(const sPOIMark&);
    } cases[] = {
        {"x", [](Label& l) { l.m_nX += 1; }, [](const sPOIMark& m) { return (long long)m.position.x; }},
        {"y", [](Label& l) { l.m_nY += 1; }, [](const sPOIMark& m) { return (long long)m.position.y; }},
        {"uid high", [](Label& l) { l.m_nUidHigh += 3; }, [](const sPOIMark& m) { return (long long)m.uid0; }},
        {"uid low", [](Label& l) { l.m_nUidLow += 3; }, [](const sPOIMark& m) { return (long long)m.uid1; }},
        {"rank", [](Label& l) { l.m_nRank += 7; }, [](const sPOIMark& m) { return (long long)m.rank; }},
        {"text position", [](Label& l) { l.m_cTextPos = 2; }, [](const sPOIMark& m) { return (long long)m.textPos; }},
        {"no mask", [](Label& l) { l.m_cNoMask = 1; }, [](const sPOIMark& m) { return (long long)m.noMask; }},
        {"clickable", [](Label& l) { l.m_nPoiValue10 = 7; }, [](const sPOIMark& m) { return (long long)m.clickable; }},
        {"time id", [](Label& l) { l.m_nTimeId = 99; }, [](const sPOIMark& m) { return (long long)m.objectWord; }},
        {"ugc", [](Label& l) { l.m_bUgc = 1; }, [](const sPOIMark& m) { return (long long)m.extraValue; }},
        {"tap message", [](Label& l) { l.m_nPoiValue29 = 6; }, [](const sPOIMark& m) { return (long long)m.tapMessage; }},
    };
    auto pass = [&](CPOIData* d, CPOIData* previous, int which) {
        d->CalculatePOI(previous, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, which, 1);
    };
    // The museum's only mark in d, read; -1 without one.
    auto read = [&](CPOIData* d, const Case& c) {
        const sPOIMark* m = Only(d->m_mapPoiShown);
        return m != nullptr ? c.read(*m) : -1LL;
    };
    // The creating pass alone, with nothing kept.
    auto fresh = [&](CPOIData* d, const Case& c) {
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        pass(d, nullptr, 1);
        return read(d, c);
    };
    const Label before = *museum;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *museum = before;
        const long long old = fresh(data[1], c);
        // The inheriting pass alone keeps the label's values and shows nothing.
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        pass(data[0], nullptr, 0);
        ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
        c.change(*museum);
        CPOIData::m_LoaderMask.Clear();
        pass(data[1], data[0], 0);
        pass(data[1], nullptr, 1);
        const long long kept = read(data[1], c);
        const long long now = fresh(data[0], c);
        ASSERT_NE(now, -1LL);
        EXPECT_NE(now, old);
        EXPECT_EQ(kept, now);
    }
    *museum = before;
}

// Records read in the inheriting pass of a layout make the creating pass
// look again at labels that pass found outside the laid-out area: a label
// changed since the layout before is judged by what it holds now.
TEST_F(PoiPlacement, LabelsLookedAtAgainForRecordsAreJudgedByWhatTheyHoldNow) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    CZVDBGeoMPointLable* last = tile.Label("\u0645\u062a\u062d\u0641");
    ASSERT_NE(museum, nullptr);
    ASSERT_NE(last, nullptr);
    // The last label of the layout is a change record of its POI, 100 units
    // right of the museum: the manager is empty while the inheriting pass
    // meets the museum, and holds the record after.
    last->m_nIntervene = 2;
    last->m_nX = museum->m_nX + 100;
    CZVDBEntiySet set;
    tile.entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    ASSERT_TRUE(set.Attach(&tile.entity));
    const struct {
        const char* name;
        int dx;          // map units the museum moves between the layouts
        bool recordPoi;  // the museum's label then holds the record's POI
        int placedDx;    // where the mark stands from the museum's first place; -1: no mark
    } cases[] = {
        {"not moved", 0, false, 0},
        {"moved beyond the laid-out area", 5000, false, -1},
        {"moved beyond it, now the POI of the record", 5000, true, 100},
    };
    const CZVDBGeoMPointLable before = *museum;
    auto layout = [&](CPOIData* d, CPOIData* previous) {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        d->SetData(previous, &CPOIData::m_intervePOIManager, &set, status, kPlaceStyle, ZVDE_LABEL_ALL, 1, 0, 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *museum = before;
        Aim(museum, 200, 200);
        for (CPOIData* d : data) d->Release();
        layout(data[0], nullptr);
        museum->m_nX += c.dx;
        if (c.recordPoi) {
            museum->m_nUidHigh = last->m_nUidHigh;
            museum->m_nUidLow = last->m_nUidLow;
        }
        layout(data[1], data[0]);
        const sPOIMark* mark = nullptr;
        for (POSITION pos = data[1]->m_mapPoiShown.GetStartPosition(); pos != nullptr;) {
            CVString key;
            void* value = nullptr;
            data[1]->m_mapPoiShown.GetNextAssoc(pos, key, value);
            const auto* m = static_cast<const sPOIMark*>(value);
            if (m->uid0 == museum->m_nUidHigh && m->uid1 == museum->m_nUidLow) mark = m;
        }
        ASSERT_EQ(mark != nullptr, c.placedDx >= 0);
        if (mark != nullptr) {
            EXPECT_EQ(mark->position.x, before.m_nX + c.placedDx);
        }
    }
    *museum = before;
    CPOIData::m_intervePOIManager.Clear();
}

// Points projected and boxes measured by an earlier pass or layout serve
// only while the view stands: after a change between the passes the creating
// pass places what it places run alone; after a change between layouts the
// next one places what a layout inheriting the same marks without the notes
// places.
TEST_F(PoiPlacement, LaterPassesProjectAgainWhenTheViewChanged) {
    Tile tile("dense");
    ASSERT_TRUE(tile.read);
    enum Change { kNone, kCentre, kTilt, kTurn, kOverlooking, kScreen, kMargin, kDensity, kThinner, kMoved, kOneMoved };
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"nothing changed", kNone},
        {"the centre moved", kCentre},
        {"the camera tilted", kTilt},
        {"the camera turned alone", kTurn},
        {"the status tilt alone", kOverlooking},
        {"the labels moved", kMoved},
        {"the screen narrowed", kScreen},
        {"the masker margin shrank", kMargin},
        {"the density changed", kDensity},
        {"the density halved", kThinner},
        {"a label next to the first moved below the grid", kOneMoved},
    };
    // P1 sits beside P0 and is refused; 420 units down it stands alone.
    CZVDBGeoMPointLable* lone = tile.Label("P1");
    ASSERT_NE(lone, nullptr);
    auto pass = [&](CPOIData* d, CPOIData* previous, int which) {
        d->CalculatePOI(previous, &CPOIData::m_intervePOIManager, &tile.entity, status, kPlaceStyle, which, 1);
    };
    auto creating = [&](CPOIData* d) {
        CPOIData::m_LoaderMask.Clear();
        pass(d, nullptr, 1);
        return Outcome(*d);
    };
    auto layout = [&](CPOIData* d, CPOIData* previous) {
        CPOIData::m_LoaderMask.Clear();
        pass(d, previous, 0);
        pass(d, nullptr, 1);
        return Outcome(*d);
    };
    auto change = [&](Change what) {
        switch (what) {
            case kNone:
                break;
            case kCentre:
                status.centerX += 13;
                break;
            case kTilt:
                engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, 40.0f, 0.0f, 1.0f,
                                                  false);
                status.overlooking = 40.0f;
                break;
            case kTurn:
                engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, 0.0f, 30.0f, 1.0f,
                                                  false);
                break;
            case kOverlooking:
                status.overlooking = 80.0f;
                break;
            case kMoved:
                for (CZVDBGeoMPointLable* label : tile.All()) label->m_nY += 150;
                break;
            case kScreen:
                status.screenRect.right -= 200;
                break;
            case kMargin:
                CPOIData::m_LoaderMask.m_nOffset = 0;
                break;
            case kDensity:
                engine->m_camera->setDpiScale(1.5f);
                break;
            case kThinner:
                engine->m_camera->setDpiScale(0.5f);
                break;
            case kOneMoved:
                lone->m_nY += 420;
                break;
        }
    };
    for (int between = 0; between < 2; ++between)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(between == 0 ? "between the passes" : "between two layouts");
        status.level = 18.0f;
        Aim(tile.Label("P0"), 30, 30);
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        // The grid from the bottom row up, for the rows a steep tilt scales down.
        if (c.change == kOverlooking) Aim(tile.Label("P0"), 30, 500);
        if (between == 0) {
            pass(data[0], nullptr, 0);
            EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
            change(c.change);
            const std::vector<std::string> kept = creating(data[0]);
            EXPECT_FALSE(kept.empty());
            EXPECT_EQ(kept, creating(data[1]));
        } else {
            // The first layout's marks copied into a layout without notes.
            CPOIData* plain[2] = {VNEW(CPOIData), VNEW(CPOIData)};
            ASSERT_NE(plain[0], nullptr);
            ASSERT_NE(plain[1], nullptr);
            for (CPOIData* d : plain) d->m_pOwnerLayer = layer;
            EXPECT_FALSE(layout(data[0], nullptr).empty());
            // The second layout measures the first one's refusals again.
            layout(data[1], data[0]);
            plain[0]->CopyPOIData(data[1]);
            change(c.change);
            data[0]->Release();
            const std::vector<std::string> noted = layout(data[0], data[1]);
            EXPECT_FALSE(noted.empty());
            EXPECT_EQ(noted, layout(plain[1], plain[0]));
            for (CPOIData* d : plain) {
                d->Release();
                _tavmo_vi::VDelete(d);
            }
        }
        if (c.change == kMoved)
            for (CZVDBGeoMPointLable* label : tile.All()) label->m_nY -= 150;
        if (c.change == kOneMoved) lone->m_nY -= 420;
        for (CPOIData* d : data) d->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = 256;
        status.screenRect = CVRect(0, 0, kPlaceView, kPlaceView);
        status.overlooking = 0.0f;
        engine->m_camera->setDpiScale(1.0f);
        Flat();
    }
}

// A layout keeps the texture sizes of the labels refused before it; once a
// texture under their keys changes size or leaves the group, the next layout
// still places exactly what a layout inheriting the same marks without those
// notes places.
TEST_F(PoiPlacement, KeptRefusalsFollowTexturesThatChangeSizeOrLeave) {
    host::GlSurface surface;
    std::string error;
    ASSERT_TRUE(surface.Create(32, 32, &error)) << error;  // textures are built
    struct SizedStyle : PlaceStyle {
        int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
            if (name != resized) return PlaceStyle::LoadImage(name, image, scene);
            image = Solid(side, side);
            return 1;
        }
        int side = 40;
        CVString resized;  // the image whose side changes
    } sized;
    layer->AttachSytleMan(&sized);
    struct Case {
        const char* name;
        int side;     // the image's side once its texture is made again, 0: not made again
        bool purge;   // textures nothing refers to are freed
        bool tagged;  // every label carries a tag: its icon is the image made again
        int from = 40;  // the image's side before
    };
    const Case cases[] = {
        {"nothing changed", 0, false, false},
        {"the icon made again smaller", 32, false, false},
        {"the icon made again larger", 64, false, false},
        {"unused textures freed", 0, true, false},
        {"unused textures freed and the icon made again smaller", 30, true, false},
        {"the tag icon made again larger", 64, false, true},
        {"the tag icon made again smaller", 8, false, true, 120},
    };
    for (int way = 0; way < 2; ++way)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(way == 0 ? "passes" : "SetData");
        DenseLayouts dense(way);
        ASSERT_TRUE(dense.ready);
        Tile& tile = dense.tile;
        tagMapDisIconStyle& image = c.tagged ? sized.tag : sized.icon;
        sized.resized = image.strImage;
        CVString imageKey = image.GetKey(nullptr);
        if (c.tagged) {
            _tavmo_framework::PoiTagMessage tag;
            tag.style = 40;
            tag.text = CVString("tag");
            for (CZVDBGeoMPointLable* label : tile.All()) label->m_arrTags.Add(tag);
        }
        auto run = [&](CPOIData* d, CPOIData* previous) {
            CPOIData::m_LoaderMask.Clear();
            dense.Run(d, previous, status);
            return Outcome(*d);
        };
        status.level = 18.0f;
        sized.side = c.from;
        Aim(tile.Label("P0"), 30, 30);
        CPOIData* made[5] = {};
        for (CPOIData*& d : made) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
        // Two layouts: the second measures the first one's refusals and
        // keeps their sizes.
        run(made[0], nullptr);
        EXPECT_LT(made[0]->m_mapPoiShown.GetCount(), 60);
        run(made[1], made[0]);
        made[2]->CopyPOIData(made[1]);
        made[0]->Release();
        if (c.purge) layer->ReleaseImageRes();
        if (c.side != 0) {
            sized.side = c.side;
            layer->ResetGLHandleByKey(imageKey);
            const ImageTextrueRes* icon =
                layer->AttachTextrueToGroup(imageKey, &image, nullptr, static_cast<EMAPSCENE>(0));
            ASSERT_NE(icon, nullptr);
            ASSERT_EQ(icon->width, static_cast<unsigned>(c.side));
        }
        const std::vector<std::string> noted = run(made[3], made[1]);
        const std::vector<std::string> plain = run(made[4], made[2]);
        EXPECT_EQ(noted, plain);
        // A smaller image leaves room for labels refused before.
        if (c.side != 0 && c.side < c.from) {
            EXPECT_GT(made[3]->m_mapPoiShown.GetCount(), made[1]->m_mapPoiShown.GetCount());
        }

        for (CPOIData* d : made) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
        layer->ReleaseImageRes();  // the next case measures the icon afresh
    }
    layer->AttachSytleMan(&style);
}

// A layout keeps the boxes of the labels refused before it at the density
// they were measured at; once the density changes, the next layout places
// exactly what a layout inheriting the same marks without those notes
// places. A stronger label left of the grid's middle refuses the labels
// beside it in every layout; at half the density the nearest of them clear it.
TEST_F(PoiPlacement, KeptRefusalsFollowTheDensity) {
    const struct {
        const char* name;
        float dpi;  // the third layout's density
    } cases[] = {
        {"the density kept", 1.0f},
        {"the density halved", 0.5f},
        {"the density doubled", 2.0f},
    };
    for (int way = 0; way < 2; ++way)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(way == 0 ? "passes" : "SetData");
        DenseLayouts dense(way);
        ASSERT_TRUE(dense.ready);
        auto run = [&](CPOIData* d, CPOIData* previous) {
            CPOIData::m_LoaderMask.Clear();
            CPOIData::m_LoaderMask.Emplace(CVString("wall"), CVRect(-1000, -1000, 384, 2000), 0xFFFFFFFFu, 0, nullptr,
                                           1, 0);
            dense.Run(d, previous, status);
            return Outcome(*d);
        };
        status.level = 18.0f;
        Aim(dense.tile.Label("P0"), 30, 30);
        CPOIData* made[5] = {};
        for (CPOIData*& d : made) {
            d = VNEW(CPOIData);
            ASSERT_NE(d, nullptr);
            d->m_pOwnerLayer = layer;
        }
        // Two layouts: the second measures the first one's refusals.
        run(made[0], nullptr);
        run(made[1], made[0]);
        made[2]->CopyPOIData(made[1]);
        made[0]->Release();
        engine->m_camera->setDpiScale(c.dpi);
        const std::vector<std::string> noted = run(made[3], made[1]);
        EXPECT_EQ(noted, run(made[4], made[2]));
        if (c.dpi < 1.0f) {
            EXPECT_GT(made[3]->m_mapPoiShown.GetCount(), made[1]->m_mapPoiShown.GetCount());
        }
        for (CPOIData* d : made) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
        engine->m_camera->setDpiScale(1.0f);
    }
}

// ---------------------------------------------------------------- missed marks

TEST_F(PoiPlacement, VanishedLabelsFadeWhileOnScreen) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    Aim(museum, 100, 100);
    Place(data[0], nullptr, museum, 1);
    data[0]->m_fLevel = 18.0f;
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 1);

    struct Case {
        float level;
        int sx;
        bool carried;
        bool placedAgain;  // the newer layout places the label as well
        float fading;      // alpha of a fading mark the newer layout holds under the key (0: none)
    } cases[] = {{18.0f, 100, true, false, 0.0f},  {19.0f, 100, true, false, 0.0f}, {19.1f, 100, false, false, 0.0f},
                 {18.0f, 600, false, false, 0.0f}, {18.0f, 100, false, true, 0.0f}, {18.0f, 100, false, false, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.sx << " " << c.placedAgain << " " << c.fading);
        data[1]->Release();
        CPOIData::m_LoaderMask.Clear();
        status.level = c.level;
        Aim(museum, c.sx, 100);
        sPOIMark* fading = nullptr;
        if (c.placedAgain) {
            Place(data[1], data[0], museum, 1);
            ASSERT_EQ(data[1]->m_mapPoiShown.GetCount(), 1);
        }
        if (c.fading > 0.0f) {
            // The key of the previous mark, with a mark of the newer layout.
            POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
            CVString key;
            void* value = nullptr;
            data[0]->m_mapPoiShown.GetNextAssoc(pos, key, value);
            fading = VNEW(sPOIMark);
            ASSERT_NE(fading, nullptr);
            fading->alpha = c.fading;
            ASSERT_TRUE(data[1]->m_mapPoiDefeated.SetAt(key, fading));
        }
        data[1]->CalculateMissPOI(data[0], status);
        ASSERT_EQ(data[1]->m_mapPoiDefeated.GetCount(), c.carried || fading != nullptr ? 1 : 0);
        if (c.carried) {
            sPOIMark* m = Only(data[1]->m_mapPoiDefeated);
            EXPECT_EQ(m->flags, 9u);
            EXPECT_EQ(Refs(m->iconKey), 2);
            // A layout after it carries the fading mark on, unless its label
            // is shown there again.
            m->alpha = 1.0f;
            data[1]->m_fLevel = c.level;
            for (const bool shownAgain : {false, true}) {
                SCOPED_TRACE(shownAgain);
                CPOIData* next = VNEW(CPOIData);
                ASSERT_NE(next, nullptr);
                next->m_pOwnerLayer = layer;
                CPOIData::m_LoaderMask.Clear();
                if (shownAgain) Place(next, data[1], museum, 1);
                ASSERT_EQ(next->m_mapPoiShown.GetCount(), shownAgain ? 1 : 0);
                next->CalculateMissPOI(data[1], status);
                EXPECT_EQ(next->m_mapPoiDefeated.GetCount(), shownAgain ? 0 : 1);
                next->Release();
                _tavmo_vi::VDelete(next);
            }
        }
        if (fading != nullptr) {
            // Faded no slower than the previous mark, not carried a second time.
            EXPECT_EQ(Only(data[1]->m_mapPoiDefeated), fading);
            EXPECT_EQ(fading->alpha.load(), std::min(c.fading, Only(data[0]->m_mapPoiShown)->alpha.load()));
        }
    }
}

// Layouts that place the dense view and layouts where every mark of it on
// screen fades, one after the other: the fading marks reuse the bodies of released
// marks, and the bodies a layout keeps are bounded by the marks it held, so
// the engine's live blocks stop growing once the run repeats itself.
TEST_F(PoiPlacement, FadingMarksReuseReleasedBodies) {
    DenseLayouts dense(1);
    ASSERT_TRUE(dense.ready);
    Aim(dense.tile.Label("P0"), 30, 30);
    long live[2] = {0, 0};  // after the 10th and the 60th round
    for (int layout = 0; layout < 120; ++layout) {
        CPOIData* now = data[layout % 2];
        CPOIData* before = data[1 - layout % 2];
        now->Release();
        CPOIData::m_LoaderMask.Clear();
        if (layout % 2 == 0) {
            dense.Run(now, layout == 0 ? nullptr : before, status);
        } else {
            now->CalculateMissPOI(before, status);
            ASSERT_GT(now->m_mapPoiDefeated.GetCount(), 2);  // those on screen
        }
        now->m_fLevel = status.level;
        if (layout == 19) live[0] = _tavmo_vi::CVMem::LiveBlocks();
        if (layout == 119) live[1] = _tavmo_vi::CVMem::LiveBlocks();
    }
    EXPECT_GT(data[0]->m_mapPoiShown.GetCount(), 2);
    EXPECT_EQ(live[1], live[0]);
}

TEST_F(PoiPlacement, FadedMarksCarryNoTexturesAndSpentMissedMarksStop) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    Aim(museum, 100, 100);
    Place(data[0], nullptr, museum, 1);
    data[0]->m_fLevel = 18.0f;
    // Defeat the mark, then keep a little alpha.
    CVString key;
    POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
    void* value = nullptr;
    data[0]->m_mapPoiShown.GetNextAssoc(pos, key, value);
    data[0]->m_nSwitchState = 1;
    ASSERT_EQ(data[0]->PkDefeat(nullptr, key, 0), 1);
    sPOIMark* defeated = Only(data[0]->m_mapPoiDefeated);
    ASSERT_NE(defeated, nullptr);
    // Give it a key again (with its reference) to see that the copy drops it.
    defeated->iconKey = CVString("faded");
    layer->AddImageToGroup(defeated->iconKey, Solid(4, 4));
    defeated->alpha = 0.04f;

    data[1]->CalculateMissPOI(data[0], status);
    const sPOIMark* copy = Only(data[1]->m_mapPoiDefeated);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, 9u);
    EXPECT_TRUE(copy->iconKey.IsEmpty());
    EXPECT_TRUE(copy->textKey.IsEmpty());

    // A missed mark that has faded to 0.05 is not carried again.
    data[1]->Release();
    defeated->flags = 9;
    defeated->alpha = 0.05f;
    data[1]->CalculateMissPOI(data[0], status);
    EXPECT_EQ(data[1]->m_mapPoiDefeated.GetCount(), 0);
}

// ---------------------------------------------------------------- bad input

TEST_F(PoiPlacement, UnplaceableLabelsLeaveNoMarkAndNoReference) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    Aim(museum, 100, 200);
    // Another class in the label set, a nameless label without icon, a GIF
    // without frames.
    auto point = std::make_shared<CZVDBGeoMPoint>();
    point->m_nX = museum->m_nX;
    point->m_nY = museum->m_nY;
    tile.Labels().push_back(point);
    Place(data[0], nullptr, point.get(), 1);
    Place(data[0], nullptr, nullptr, 1);
    for (CZVDBGeoMPointLable* l : tile.All())
        if (l->m_nStyle == 99 || l->m_nStyle == 77) Place(data[0], nullptr, l, 1);
    EXPECT_EQ(data[0]->m_mapPoiShown.GetCount(), 0);
    EXPECT_EQ(data[0]->m_mapPoiDefeated.GetCount(), 0);
    EXPECT_EQ(layer->Held(), std::vector<std::string>());
}

// ---------------------------------------------------------------- postponed

TEST_F(PoiPlacement, PostponedPassDropsMarksThatLeftTheViewAndMasksTheRest) {
    Tile tile("dense");
    data[0]->SetPostposeMask(1);
    Aim(tile.Label("P0"), 10, 480);
    // P0 lies lowest on the map and comes first in map order.
    for (const char* name : {"P0", "P100", "P180"}) Place(data[0], nullptr, tile.Label(name), 1);
    ASSERT_EQ(data[0]->m_mapPoiShown.GetCount(), 3);
    EXPECT_EQ(CPOIData::m_LoaderMask.Results().size(), 0u);  // stored unmasked

    // The view turns to a steep tilt: P0 falls under the 0.55 scale on the
    // first row where the scale drops under 0.5; the rows above keep more.
    float tilt = 0.0f;
    int low = -1;
    for (float t = 30.0f; t <= 85.0f && low < 0; t += 5.0f) {
        tilt = t;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, tilt, 0.0f, 1.0f, false);
        if (engine->m_camera->get2DScale(_VPoint{256, 0}, tilt) < 0.6f) continue;
        for (int y = 0; y < kPlaceView && low < 0; ++y)
            if (engine->m_camera->get2DScale(_VPoint{256, y}, tilt) < 0.5f) low = y;
    }
    ASSERT_GE(low, 0);
    status.overlooking = tilt;
    Aim(tile.Label("P0"), 256, low);
    int visible = 0;
    for (const char* name : {"P100", "P180"}) {
        const CZVDBGeoMPointLable* l = tile.Label(name);
        float sx = 0.0f, sy = 0.0f;
        if (engine->m_camera->world2Screen(static_cast<float>(l->m_nX - status.centerX),
                                           static_cast<float>(l->m_nY - status.centerY), 0.0f, sx, sy) &&
            engine->m_camera->get2DScale(_VPoint{static_cast<int>(sx), static_cast<int>(sy)}, tilt) >= 0.55f)
            ++visible;
    }
    ASSERT_GE(visible, 1);
    EXPECT_EQ(data[0]->POIPostposeMask(status), 0);
    // P0 is gone; of the two after it, those that won their place are masked
    // (close together at this tilt, one may lose to the other).
    EXPECT_GE(data[0]->m_mapPoiShown.GetCount(), 1);
    EXPECT_LE(data[0]->m_mapPoiShown.GetCount(), visible);
    EXPECT_EQ(static_cast<int>(CPOIData::m_LoaderMask.Results().size()), data[0]->m_mapPoiShown.GetCount());
    for (const sMaskResult* r : CPOIData::m_LoaderMask.Results())
        EXPECT_EQ(vitest::Utf8(r->key).find("textPos:0_P0"), std::string::npos);
    POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        data[0]->m_mapPoiShown.GetNextAssoc(pos, key, value);
        EXPECT_NE(static_cast<sPOIMark*>(value)->flags & sPOIMark::FLAG_PLACED, 0u);
    }

}

TEST_F(PoiPlacement, PostponedPassLeavesNoMaskMarksAlone) {
    Tile tile("places");
    CZVDBGeoMPointLable* gate = tile.Label("Gate");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(gate->m_cNoMask, 0);
    data[0]->SetPostposeMask(1);
    Aim(gate, 200, 200);
    Place(data[0], nullptr, gate, 1);
    const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(data[0]->POIPostposeMask(status), 1);
    EXPECT_EQ(Only(data[0]->m_mapPoiShown), mark);
    EXPECT_EQ(mark->flags, 0u);
    EXPECT_EQ(CPOIData::m_LoaderMask.Results().size(), 0u);
}

// SetData lays out the labels that intervention records name, and area
// labels, as the passes called one by one do, also on top of a layout that
// showed those labels without checking the records.
TEST_F(PoiPlacement, SetDataMeetsRecordsAndAreaLabelsAsThePassesDo) {
    const struct Case {
        const char* tile;
        const char* aim;  // the label put in view; null: the records' view
    } cases[] = {{"intervened", nullptr}, {"places", "Park"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        std::vector<std::string> outcome[2];
        size_t areas[2] = {0, 0};
        for (int way = 0; way < 2; ++way) {
            DenseLayouts labels(way, c.tile);
            ASSERT_TRUE(labels.ready);
            if (c.aim != nullptr) {
                ASSERT_NE(labels.tile.Label(c.aim), nullptr);
                Aim(labels.tile.Label(c.aim), 200, 200);
            } else {
                Aim(3000, 3000, 100, 256);
            }
            CPOIData::m_intervePOIManager.Clear();
            CPOIData* made[2] = {VNEW(CPOIData), VNEW(CPOIData)};
            for (CPOIData* d : made) {
                ASSERT_NE(d, nullptr);
                d->m_pOwnerLayer = layer;
            }
            // The records unchecked, then checked on top of that layout.
            for (int check = 0; check < 2; ++check) {
                CPOIData::m_LoaderMask.Clear();
                labels.Run(made[check], check == 0 ? nullptr : made[0], status, check);
            }
            // SetData places the records' added POIs as well; the passes leave them.
            for (const std::string& line : Outcome(*made[1]))
                if (line.find("interPos") == std::string::npos) outcome[way].push_back(line);
            areas[way] = made[1]->GetAllAoiMark().size();
            for (CPOIData* d : made) {
                d->Release();
                _tavmo_vi::VDelete(d);
            }
        }
        EXPECT_FALSE(outcome[0].empty());
        EXPECT_EQ(outcome[1], outcome[0]);
        EXPECT_EQ(areas[1], areas[0]);
    }
    CPOIData::m_intervePOIManager.Clear();
    CPOIData::m_LoaderMask.Clear();
}

// On a tilted view a laid-out mark is masked at the scale of its own row: the
// same label near the top and near the bottom of the view reserves boxes
// sized as the scales at those rows are.
TEST_F(PoiPlacement, TiltedLayoutMasksEachMarkAtTheScaleOfItsRow) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    const float tilt = 40.0f;
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kPlaceView, kPlaceView, tilt, 0.0f, 1.0f, false);
    status.overlooking = tilt;
    for (CPOIData* d : data) d->m_fOverlooking = tilt;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    struct Row {
        int y;
        float scale;
        int width, height;
    } rows[] = {{140, 0, 0, 0}, {420, 0, 0, 0}};
    for (Row& r : rows) {
        r.scale = camera.get2DScale(_VPoint{256, r.y}, tilt);
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        Aim(museum, 256, r.y);
        Place(data[0], nullptr, museum, 1);
        const sPOIMark* mark = Only(data[0]->m_mapPoiShown);
        ASSERT_NE(mark, nullptr) << r.y;
        r.width = mark->maskWidth;
        r.height = mark->maskHeight;
    }
    ASSERT_GT(std::fabs(rows[1].scale / rows[0].scale - 1.0f), 0.1f) << "rows of one scale";
    // Each box in proportion to its row's scale (within a pixel of rounding each way).
    const float ratio = rows[1].scale / rows[0].scale;
    EXPECT_NEAR(static_cast<float>(rows[1].width), rows[0].width * ratio, 2.0f + 2.0f * ratio);
    EXPECT_NEAR(static_cast<float>(rows[1].height), rows[0].height * ratio, 2.0f + 2.0f * ratio);
    EXPECT_NE(rows[0].width, rows[1].width);
    data[0]->Release();
    data[0]->m_fOverlooking = 0.0f;
    data[1]->m_fOverlooking = 0.0f;
    status.overlooking = 0.0f;
    Flat();
}

// A label given another style at the same level is not inherited from the
// layout before: its mark is made anew and takes the new style's icon.
TEST_F(PoiPlacement, LabelRestyledAtTheSameLevelIsPlacedAnew) {
    Tile tile("places");
    CZVDBGeoMPointLable* museum = tile.Label("Museum");
    ASSERT_NE(museum, nullptr);
    ASSERT_EQ(museum->m_nStyle, 10u);
    Aim(museum, 256, 256);
    auto layout = [&](CPOIData* d, CPOIData* previous) { LayOut(d, previous, tile); };
    layout(data[0], nullptr);
    const sPOIMark* before = Only(data[0]->m_mapPoiShown);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->iconKey, style.icon.GetKey(nullptr));
    museum->m_nStyle = 40;  // the tag icon and the same font
    layout(data[1], data[0]);
    const sPOIMark* after = Only(data[1]->m_mapPoiShown);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->styleId, 40u);
    EXPECT_EQ(after->flags & sPOIMark::FLAG_VIEW_KEPT, 0u) << "made anew";
    EXPECT_EQ(vitest::Utf8(after->iconKey), vitest::Utf8(style.tag.GetKey(nullptr)));
    museum->m_nStyle = 10;
}

// An inherited name of complex text right of its icon takes the key of its
// font as the font is now, as a mark made afresh does.
TEST_F(PoiPlacement, InheritedComplexNameTakesTheKeyOfItsFontAsItIsNow) {
    Tile tile("places");
    CZVDBGeoMPointLable* arabic = nullptr;
    for (CZVDBGeoMPointLable* l : tile.All())
        if (l->m_nStyle == 10 && l->m_cTextPos == 1) arabic = l;
    ASSERT_NE(arabic, nullptr);
    Aim(arabic, 300, 300);
    auto layout = [&](CPOIData* d, CPOIData* previous) { LayOut(d, previous, tile); };
    auto markOf = [](CPOIData* d, const CZVDBGeoMPointLable* label) -> const sPOIMark* {
        POSITION pos = d->m_mapPoiShown.GetStartPosition();
        while (pos != nullptr) {
            void* value = nullptr;
            d->m_mapPoiShown.GetNextAssoc(pos, value);
            const auto* m = static_cast<const sPOIMark*>(value);
            if (m->text == label->m_strName) return m;
        }
        return nullptr;
    };
    layout(data[0], nullptr);
    ASSERT_NE(markOf(data[0], arabic), nullptr);
    const CVString before = markOf(data[0], arabic)->textKey;
    style.font.nSize = 14;
    layout(data[1], data[0]);
    const sPOIMark* inherited = markOf(data[1], arabic);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->flags & sPOIMark::FLAG_VIEW_KEPT, sPOIMark::FLAG_VIEW_KEPT) << "inherited";
    EXPECT_NE(vitest::Utf8(inherited->textKey), vitest::Utf8(before));
    const std::string now = vitest::Utf8(inherited->textKey);
    layout(data[0], nullptr);  // afresh
    ASSERT_NE(markOf(data[0], arabic), nullptr);
    EXPECT_EQ(now, vitest::Utf8(markOf(data[0], arabic)->textKey));
    style.font.nSize = 12;
}

// New marks take the key of their icon style, one reference each, while the
// layout reuses keys it made for earlier marks: styles in runs, more of them
// than it keeps keys of, after the group let their entries go, after an icon
// style kept from the last layout changed its image, and with the icon and
// the tag icon of one style.
TEST_F(PoiPlacement, NewMarksTakeTheKeyOfTheirIconStyleOnceEach) {
    constexpr int kStyles = 6;
    struct Icons : PlaceStyle {
        void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
            if (id >= 100 && id < 100 + kStyles) {
                if (kind == MAPDIS_ICON) return &icons[id - 100];
                return kind == MAPDIS_FONT ? &font : nullptr;
            }
            return PlaceStyle::GetResParam(id, level, kind, scene);
        }
        tagMapDisIconStyle icons[kStyles];
    } styles;
    for (int i = 0; i < kStyles; ++i) {
        styles.icons[i] = styles.icon;
        styles.icons[i].nId = 100 + i;
        styles.icons[i].strImage = CVString(("icon" + std::to_string(i)).c_str());
    }
    layer->AttachSytleMan(&styles);
    Tile tile("dense");
    ASSERT_TRUE(tile.read);
    const std::vector<CZVDBGeoMPointLable*> labels = tile.All();
    ASSERT_GE(labels.size(), 24u);
    // Runs of three labels of one style; the first label's style is the last one's.
    auto styleOf = [&](size_t i) { return 100 + static_cast<unsigned int>((i / 3) % kStyles); };
    ASSERT_EQ(styleOf(0), styleOf(labels.size() - 1));
    const struct Case {
        const char* name;
        void (*before)(Icons&, CBaseLayer&);  // between the layout before and this one
        bool tagged;                          // each label tagged with its own style
    } cases[] = {
        {"first layout", nullptr, false},
        {"entries gone from the group", [](Icons&, CBaseLayer& l) { l.ReleaseImageRes(); }, false},
        {"a kept icon style with another image", [](Icons& s, CBaseLayer&) { s.icons[0].strImage = CVString("other"); },
         false},
        {"tag icons of the same styles", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data[0]->Release();
        CPOIData::m_LoaderMask.Clear();
        if (c.before != nullptr) c.before(styles, *layer);
        Aim(tile.Label("P0"), 30, 30);
        for (size_t i = 0; i < labels.size(); ++i) {
            labels[i]->m_nStyle = styleOf(i);
            labels[i]->m_arrTags.SetSize(0);
            if (c.tagged) {
                _tavmo_framework::PoiTagMessage tag;
                tag.sceneType = 0;
                tag.style = styleOf(i);
                labels[i]->m_arrTags.Add(tag);
            }
            Place(data[0], nullptr, labels[i], 1);
        }
        std::map<std::string, int> refs;        // icon key: references its marks hold
        std::map<unsigned int, int> styled;     // style id: marks placed
        POSITION pos = data[0]->m_mapPoiShown.GetStartPosition();
        while (pos != nullptr) {
            void* value = nullptr;
            data[0]->m_mapPoiShown.GetNextAssoc(pos, value);
            const sPOIMark& mark = *static_cast<const sPOIMark*>(value);
            ASSERT_GE(mark.styleId, 100u);
            const std::string key = vitest::Utf8(styles.icons[mark.styleId - 100].GetKey(nullptr));
            EXPECT_EQ(vitest::Utf8(mark.iconKey), key);
            EXPECT_EQ(vitest::Utf8(mark.tagIconKey), c.tagged ? key : "");
            refs[key] += c.tagged ? 2 : 1;
            ++styled[mark.styleId];
        }
        EXPECT_EQ(styled.size(), static_cast<size_t>(kStyles));
        for (const auto& [key, count] : refs) EXPECT_EQ(Refs(CVString(key.c_str())), count) << key;
    }
    data[0]->Release();
    EXPECT_EQ(layer->Held(), std::vector<std::string>());
    for (CZVDBGeoMPointLable* label : labels) label->m_arrTags.SetSize(0);
    layer->AttachSytleMan(&style);
}

}  // namespace
