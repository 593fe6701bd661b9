// Indoor floor surfaces, borders and 3D rooms built from geo layers and
// drawn in frames of the harness view: keys and buffers of the builds, the
// pixels and the stencil value 10 of the frames, options and show mode, and
// bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../../../../../../bench/support/counting_render.h"
#include "../../house/house_fixture.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/indoor/IndoorSurface3DDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/drawharness/indoor_styles.h"
#include "support/gljournal/gl_journal.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_framework;
using drawharness::Frame;

namespace indoorframe {

using Ring = std::vector<std::pair<float, float>>;
using Bounds = CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>;

constexpr int kRedStyle = 90, kWhiteWide6 = 91, kWhiteWide5 = 92, kRoomStyle = 40, kTallRoomStyle = 44;
constexpr uint32_t kMagentaPixel = drawharness::kMagenta;
constexpr uint32_t kRedPixel = 0xFF0000FFu;

// A region as the tile reader leaves it: the ring closed by point 0 again
// (unless open), every point at height z.
template <class R>
std::shared_ptr<R> Closed(const Ring& xy, float z, uint8_t mark, bool open = false) {
    auto r = std::make_shared<R>();
    const size_t n = xy.empty() ? 0 : xy.size() + (open ? 0 : 1);
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (n + 1));
    r->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    r->m_nLengthF = bytes;
    r->m_nCount = static_cast<uint16_t>(n);
    for (size_t i = 0; i < n; ++i) r->m_pDataF[i] = _VPointF3{xy[i % xy.size()].first, xy[i % xy.size()].second, z};
    r->m_cAttr = mark;
    return r;
}
std::shared_ptr<CZVDBGeoBRegion2D> Area(const Ring& xy, uint8_t mark = 0) {
    return Closed<CZVDBGeoBRegion2D>(xy, 0.0f, mark);
}
std::shared_ptr<CZVDBGeoBRegion3D> Room(const Ring& xy, float z = 0.0f) { return Closed<CZVDBGeoBRegion3D>(xy, z, 0); }
Ring Square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

template <class T>
std::vector<T> Contents(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b) {
    std::vector<T> out;
    if (!b || !b->getBufferData()) return out;
    out.resize(b->getBufferLength() / sizeof(T));
    std::memcpy(out.data(), b->getBufferData(), out.size() * sizeof(T));
    return out;
}
size_t Count(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, size_t size) {
    return b ? b->getBufferLength() / size : 0;
}

bool Near(uint32_t pixel, int r, int g, int b, int tolerance = 2) {
    return std::abs(static_cast<int>(pixel >> 24) - r) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 16) & 0xFF) - g) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - b) <= tolerance;
}

// Draws an object for its own status, centred on the tile's local (512, 512).
class At : public CDrawObj {
public:
    At(CDrawObj* obj, float level) : m_pObj(obj), m_status(drawharness::Status(512.0, 512.0, level)) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        m_status.noDeferredDraw = status.noDeferredDraw;
        m_pObj->Draw(m_status, type);
    }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

class IndoorFrames : public drawharness::FrameSuite<IndoorFrames> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (HasFatalFailure()) return;
        man.m_id = drawharness::TileId();
        if (!memory) {
            // Buffers that keep their bytes readable, with the view's style.
            memory = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
            ASSERT_NE(memory, nullptr);
            memory->AddRef();
            memory->SetRenderEngine(std::make_shared<benchsupport::CountingEngine>());
            memory->AttachSytleMan(view->control->GetStyle());
        }
        on = layer;
    }
    template <class T>
    std::unique_ptr<T> New(float order = 1.0f) {
        auto obj = std::make_unique<T>();
        obj->Init(_VDPoint{0.0, 0.0}, on, 18, order);
        obj->SetDrawLayerMan(&man);
        return obj;
    }
    // Surfaces (kind 1 objects only) and borders of kind for geo at level.
    std::unique_ptr<CIndoorSurfaceDrawObj> Floor(CZVDBGeoLayer& geo, int kind = 1, int building = 0,
                                                 unsigned level = 18, float order = 1.0f) {
        auto obj = New<CIndoorSurfaceDrawObj>(order);
        Bounds bounds;
        if (kind == 1) obj->CalculateIDRGridSurface(&geo, level, bounds, EMAPSTYLEMODE(), 0);
        obj->CalculateIDRGridSurfaceBorder(&man.m_id, &geo, level, building, EMAPSTYLEMODE(), kind);
        return obj;
    }
    std::unique_ptr<CIndoorSurface3DDrawObj> Rooms(CZVDBGeoLayer& geo, unsigned level = 18) {
        auto obj = New<CIndoorSurface3DDrawObj>();
        obj->SetDrawLayerMan(&man);
        obj->CalculateIDRGridHouse(&geo, level, 1.0, EMAPSTYLEMODE());
        obj->SetDrawLayerMan(&man);
        return obj;
    }
    // One frame with the objects in the second pass.
    std::unique_ptr<Frame> Draw(const std::vector<CDrawObj*>& objs, float level = 18.0f) {
        std::vector<std::unique_ptr<At>> at;
        for (CDrawObj* o : objs) {
            at.push_back(std::make_unique<At>(o, level));
            layer->Add(at.back().get(), 1);
        }
        view->Draw();
        layer->Clear();
        return std::make_unique<Frame>(view->surface);
    }
    static IndoorDrawSurfaceOptions Surfaces(int surfaces = 1, int borders = 0) {
        IndoorDrawSurfaceOptions o;
        o.drawSurfaces = surfaces;
        o.drawBorders = borders;
        return o;
    }

    GridDrawLayerMan man;
    // The layer objects are built on: the view's, or memory for reading buffers.
    CBaseLayer* on = nullptr;
    static inline mapfakes::FakeLayerT<CBaseLayer>* memory = nullptr;
};

// The border strip arrays that the builder gives for these runs at half-width.
struct Reference {
    _tavmo_vi::vi_map::VertexArray v;
    _tavmo_vi::vi_map::IndexArray i;
    _tavmo_vi::vi_map::FloatArray t;
    void Run(std::vector<_VPointF3> run, float half) {
        CreatePolyLineCropPointsF(&v, &i, &t, run.data(), static_cast<unsigned>(run.size()), half, 1);
    }
};

void ExpectSameStrip(const CIndoorSurfaceDrawObj& obj, const Reference& ref, const char* what) {
    ASSERT_EQ(obj.borderChunks.size(), 1u) << what;
    const auto v = Contents<_VPointF3>(obj.borderChunks[0].vertices);
    const auto i = Contents<uint16_t>(obj.borderChunks[0].indices);
    ASSERT_EQ(static_cast<int>(v.size()), ref.v.GetSize()) << what;
    ASSERT_EQ(static_cast<int>(i.size()), ref.i.GetSize()) << what;
    for (size_t k = 0; k < v.size(); ++k) {
        EXPECT_FLOAT_EQ(v[k].x, ref.v[static_cast<int>(k)].x) << what << " #" << k;
        EXPECT_FLOAT_EQ(v[k].y, ref.v[static_cast<int>(k)].y) << what << " #" << k;
    }
    for (size_t k = 0; k < i.size(); ++k) EXPECT_EQ(i[k], ref.i[static_cast<int>(k)]) << what;
    EXPECT_EQ(Count(obj.borderChunks[0].attribute, 4), 2 * v.size()) << what;
}

TEST_F(IndoorFrames, BorderRunsCloseRingsAndStopAtTileCuts) {
    on = memory;
    const _VPointF3 a{100, 100, 0}, b{300, 100, 0}, c{300, 300, 0}, d{100, 300, 0};
    for (bool open : {false, true}) {  // a square wholly inside: one run of 5 points, one key
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, kRedStyle,
                Closed<CZVDBGeoBRegion2D>({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, 0.0f, 0, open));
        auto obj = Floor(geo);
        Reference ref;
        ref.Run({a, b, c, d, a}, 4.0f);
        EXPECT_EQ(obj->borderKeys.GetSize(), 1);
        ExpectSameStrip(*obj, ref, open ? "open square" : "square");
        EXPECT_NEAR(obj->borderKeys[0].fBlue, 1.0f, 1e-6);
        EXPECT_NEAR(obj->borderKeys[0].fRed, 0.0f, 1e-6);
    }
    {  // cut along x = 1024: runs stop at the first cut point and restart at the second
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area({{900, 100}, {1024, 100}, {1024, 300}, {900, 300}}));
        auto obj = Floor(geo);
        Reference ref;
        ref.Run({{900, 100, 0}, {1024, 100, 0}}, 4.0f);
        ref.Run({{1024, 300, 0}, {900, 300, 0}, {900, 100, 0}}, 4.0f);
        EXPECT_EQ(obj->borderKeys.GetSize(), 2);
        ExpectSameStrip(*obj, ref, "cut at x = 1024");
        for (const _VPointF3& p : Contents<_VPointF3>(obj->borderChunks[0].vertices)) {
            EXPECT_FALSE(std::fabs(p.x - 1024.0f) <= 4.0f && p.y > 110.0f && p.y < 290.0f) << p.x << "," << p.y;
        }
    }
    {  // the closing edge on the tile edge x = 0: the run stays open
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area({{0, 100}, {200, 100}, {200, 300}, {0, 300}}));
        auto obj = Floor(geo);
        Reference ref;
        ref.Run({{0, 100, 0}, {200, 100, 0}, {200, 300, 0}, {0, 300, 0}}, 4.0f);
        EXPECT_EQ(obj->borderKeys.GetSize(), 1);
        ExpectSameStrip(*obj, ref, "closing edge on the tile edge");
    }
}

TEST_F(IndoorFrames, BorderKindsChooseRegionsWidthAndColour) {
    on = memory;
    const float wide = 1.0666667f;
    const struct {
        const char* name;
        int kind, building;
        unsigned level;
        uint8_t mark;
        float half;  // 0: no border
        unsigned colour;
    } cases[] = {
        {"kind 2, building width 6 at 19", 2, kWhiteWide6, 19, 1, 3.0f * wide * 0.5f, drawharness::kIndoorGreen},
        {"kind 2, building width 6 at 20", 2, kWhiteWide6, 20, 1, 3.0f * wide * 0.25f, drawharness::kIndoorGreen},
        {"kind 2, building width 5 at 18", 2, kWhiteWide5, 18, 1, 2.0f, drawharness::kIndoorGreen},
        {"kind 2, no building style at 19", 2, 0, 19, 1, 4.0f * 0.5f, drawharness::kIndoorBlue},
        {"kind 2, building style unknown", 2, 77, 18, 1, 4.0f, drawharness::kIndoorBlue},
        {"kind 2 skips other regions", 2, kWhiteWide6, 18, 0, 0.0f, 0},
        {"kind 3 skips floor outlines", 3, 0, 18, 1, 0.0f, 0},
        {"kind 3, other region", 3, kWhiteWide6, 18, 0, 4.0f, drawharness::kIndoorBlue},
        {"kind 1, floor outline", 1, kWhiteWide6, 18, 1, 4.0f, drawharness::kIndoorBlue},
    };
    for (const auto& c : cases) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(100, 100, 300, 300), c.mark));
        auto obj = Floor(geo, c.kind, c.building, c.level);
        if (c.half == 0.0f) {
            EXPECT_EQ(obj->borderKeys.GetSize(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(obj->borderKeys.GetSize(), 1) << c.name;
        const auto v = Contents<_VPointF3>(obj->borderChunks[0].vertices);
        ASSERT_GT(v.size(), 3u) << c.name;
        // vertex 2 is the start point minus the left normal: (100, 100 - half)
        EXPECT_NEAR(100.0f - v[2].y, c.half, 1e-5) << c.name;
        const tagDrawKey& k = obj->borderKeys[0];
        EXPECT_NEAR(k.fRed, (c.colour & 0xFF) / 255.0f, 1e-6) << c.name;
        EXPECT_NEAR(k.fGreen, ((c.colour >> 8) & 0xFF) / 255.0f, 1e-6) << c.name;
        EXPECT_NEAR(k.fBlue, ((c.colour >> 16) & 0xFF) / 255.0f, 1e-6) << c.name;
    }
}

TEST_F(IndoorFrames, SurfaceKeysAndFloorOutlines) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(100, 100, 300, 300), 1));
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(400, 400, 500, 500), 0));
    geo.Add(ZVDB_OBJ_REGION, kWhiteWide6, Area(Square(600, 600, 700, 700), 0));
    for (int collect : {0, 1}) {
        auto obj = New<CIndoorSurfaceDrawObj>();
        Bounds bounds;
        obj->CalculateIDRGridSurface(&geo, 18, bounds, EMAPSTYLEMODE(), collect);
        ASSERT_EQ(obj->surfaceKeys.GetSize(), 2);
        EXPECT_EQ(obj->surfaceKeys[0].nFirstVertex, 0);
        EXPECT_EQ(obj->surfaceKeys[0].nVertexCount, 12);  // two squares, two triangles each
        EXPECT_EQ(obj->surfaceKeys[1].nFirstVertex, 12);
        EXPECT_EQ(obj->surfaceKeys[1].nVertexCount, 6);
        EXPECT_NEAR(obj->surfaceKeys[0].fRed, 1.0f, 1e-6);
        EXPECT_EQ(obj->IsValid(), 1);
        EXPECT_EQ(obj->IsBorderValid(), 0);
        ASSERT_EQ(bounds.GetSize(), collect);
        if (collect) {
            EXPECT_EQ(bounds[0].m_arrPoints.GetSize(), 5);
            EXPECT_FLOAT_EQ(bounds[0].m_arrPoints[2].x, 300.0f);
        }
    }
    // Without a render engine nothing is built.
    CIndoorSurfaceDrawObj loose;
    Bounds bounds;
    loose.CalculateIDRGridSurface(&geo, 18, bounds, EMAPSTYLEMODE(), 1);
    EXPECT_EQ(loose.IsValid(), 0);
    EXPECT_EQ(bounds.GetSize(), 0);
}

TEST_F(IndoorFrames, RoomBuffersWallsTopsAndOutlines) {
    on = memory;
    {  // a square room wholly inside the tile
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION3D, kRoomStyle, Room(Square(100, 100, 300, 300)));
        auto obj = Rooms(geo);
        ASSERT_EQ(obj->wallChunks.size(), 1u);
        EXPECT_EQ(Count(obj->wallChunks[0].vertices, 12), 24u);
        EXPECT_EQ(Count(obj->wallChunks[0].attribute, 4), 24u);
        EXPECT_EQ(Count(obj->topChunks[0].indices, 2), 6u);
        EXPECT_EQ(Count(obj->outlineChunks[0].indices, 2), 8u);
        ASSERT_EQ(obj->wallKeys.GetSize(), 1);
        EXPECT_EQ(obj->wallKeys[0].nVertexCount, 24);
        for (const _VPointF3& p : Contents<_VPointF3>(obj->topChunks[0].vertices)) EXPECT_FLOAT_EQ(p.z, 3.0f);
        EXPECT_EQ(obj->IsValid(), 1);
    }
    {  // clipped at x = 1024: a (0, 0) outline pair and no wall there, the top whole
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION3D, kRoomStyle, Room(Square(900, 100, 1024, 300)));
        auto obj = Rooms(geo);
        EXPECT_EQ(Count(obj->wallChunks[0].vertices, 12), 18u);
        const auto outline = Contents<uint16_t>(obj->outlineChunks[0].indices);
        ASSERT_EQ(outline.size(), 8u);
        EXPECT_EQ(outline[2], 0);  // (1024, 100) - (1024, 300)
        EXPECT_EQ(outline[3], 0);
        EXPECT_EQ(outline[0] + outline[1] + outline[4] + outline[5], 0 + 1 + 2 + 3);
        EXPECT_EQ(Count(obj->topChunks[0].indices, 2), 6u);
    }
    {  // minimum height 50: no walls or tops; the outline stays where the stored z reaches it
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION3D, kTallRoomStyle, Room(Square(100, 100, 300, 300), 60.0f));
        geo.Add(ZVDB_OBJ_REGION3D, kTallRoomStyle, Room(Square(400, 400, 500, 500), 10.0f));
        auto obj = Rooms(geo);
        EXPECT_EQ(Count(obj->wallChunks[0].vertices, 12), 0u);
        EXPECT_EQ(Count(obj->topChunks[0].indices, 2), 0u);
        EXPECT_EQ(Count(obj->outlineChunks[0].indices, 2), 8u);
        EXPECT_EQ(obj->wallKeys.GetSize(), 1);  // kept with count 0
        EXPECT_EQ(obj->topKeys.GetSize(), 1);
    }
    {  // level 17 builds nothing
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION3D, kRoomStyle, Room(Square(100, 100, 300, 300)));
        auto obj = Rooms(geo, 17);
        EXPECT_EQ(obj->IsValid(), 0);
        EXPECT_TRUE(obj->wallChunks.empty() && obj->outlineChunks.empty());
        EXPECT_EQ(obj->wallKeys.GetSize() + obj->topKeys.GetSize() + obj->outlineKeys.GetSize(), 0);
    }
}

TEST_F(IndoorFrames, RedRegionCoversItsSquareAndMarksTheStencil) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(200, 200, 600, 600)));
    auto obj = Floor(geo);
    IndoorDrawSurfaceOptions o = Surfaces();
    obj->AddDrawOption(&o);
    auto f = Draw({obj.get()});
    const int red = f->Count(kRedPixel);
    EXPECT_EQ(red, 400 * 400);
    for (int t : {300, 500}) {
        EXPECT_EQ(f->Local(200, t), kRedPixel);
        EXPECT_EQ(f->Local(199, t), kMagentaPixel);
        EXPECT_EQ(f->Local(599, t), kRedPixel);
        EXPECT_EQ(f->Local(600, t), kMagentaPixel);
        EXPECT_EQ(f->Local(t, 200), kRedPixel);
        EXPECT_EQ(f->Local(t, 199), kMagentaPixel);
        EXPECT_EQ(f->Local(t, 599), kRedPixel);
        EXPECT_EQ(f->Local(t, 600), kMagentaPixel);
    }
    EXPECT_EQ(drawharness::StencilProbe(view->surface, 10), red);
}

TEST_F(IndoorFrames, OptionsPassesAndShowMode) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(200, 200, 600, 600)));
    auto obj = Floor(geo);
    const int none = 0, some = -1;
    const struct {
        const char* name;
        int pass, showMode, surfaces;
        float level;
        int red;  // -1: some
    } cases[] = {
        {"pass 1 is kept, not drawn", 1, 0, 1, 18.0f, none},
        {"show mode at 17.49", 0, 1, 1, 17.49f, none},
        {"show mode at 17.5", 0, 1, 1, 17.5f, some},
        {"no show mode at 17.49", 0, 0, 1, 17.49f, some},
        {"both flags off", 0, 0, 0, 18.0f, none},
    };
    for (const auto& c : cases) {
        obj->ClearDrawOption();
        IndoorDrawSurfaceOptions o = Surfaces(c.surfaces);
        o.pass = c.pass;
        obj->AddDrawOption(&o);
        obj->SetShowMode(c.showMode);
        EXPECT_EQ(obj->drawOptions.GetSize(), 1) << c.name;
        auto f = Draw({obj.get()}, c.level);
        if (c.red == some) {
            EXPECT_GT(f->Count(kRedPixel), 1000) << c.name;
        } else {
            EXPECT_EQ(f->Count(kRedPixel), 0) << c.name;
        }
    }
    obj->ClearDrawOption();
    EXPECT_EQ(obj->drawOptions.GetSize(), 0);
    EXPECT_GE(obj->drawOptions.GetCapacity(), 1) << "the storage stays for the next frame's options";
    auto f = Draw({obj.get()});
    EXPECT_EQ(f->Count(kRedPixel), 0) << "no option, no drawing";
}

TEST_F(IndoorFrames, AlphaOverrideOnWhite) {
    CZVDBGeoLayer white, red;
    white.Add(ZVDB_OBJ_REGION, kWhiteWide6, Area(Square(0, 0, 1024, 1024)));
    red.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(200, 200, 600, 600)));
    auto under = Floor(white, 1, 0, 18, 1.0f);
    auto over = Floor(red, 1, 0, 18, 2.0f);
    IndoorDrawSurfaceOptions plain = Surfaces(), half = Surfaces();
    half.alphaOverride = 1;
    half.alpha = 0.5f;
    under->AddDrawOption(&plain);
    over->AddDrawOption(&half);
    auto f = Draw({under.get(), over.get()});
    EXPECT_TRUE(Near(f->Local(400, 400), 255, 128, 128)) << std::hex << f->Local(400, 400);
    EXPECT_TRUE(Near(f->Local(100, 100), 255, 255, 255)) << std::hex << f->Local(100, 100);
}

TEST_F(IndoorFrames, BorderStripLiesOnTheOutline) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(200, 200, 600, 600)));
    auto obj = Floor(geo);
    IndoorDrawSurfaceOptions o = Surfaces(0, 1);
    obj->AddDrawOption(&o);
    auto f = Draw({obj.get()});
    // Blue border times the half-grey halo texture over magenta: no red of
    // its own, half the background's red left.
    for (auto p : std::vector<std::pair<int, int>>{{200, 400}, {600, 400}, {400, 200}, {400, 600}}) {
        const uint32_t px = f->Local(p.first, p.second);
        EXPECT_TRUE(Near(px, 127, 0, 255, 66) && std::abs(static_cast<int>(px >> 24) - 127) <= 3)
            << p.first << "," << p.second << " " << std::hex << px;
    }
    for (auto p : std::vector<std::pair<int, int>>{{190, 400}, {210, 400}, {400, 400}, {400, 610}})
        EXPECT_EQ(f->Local(p.first, p.second), kMagentaPixel) << p.first << "," << p.second;
    const int marked = drawharness::StencilProbe(view->surface, 10);
    EXPECT_GT(marked, 4 * 400 * 6);
    EXPECT_LT(marked, 4 * 420 * 10);
}

TEST_F(IndoorFrames, TiltedRoomsShowWallsAndTopInTheStencil) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION3D, kRoomStyle, Room(Square(400, 400, 600, 600)));
    auto obj = Rooms(geo, 19);
    IndoorDrawSurface3DOptions o;
    o.drawWalls = 1;
    obj->AddDrawOption(&o);
    const CMapStatus status = drawharness::Status(512.0, 512.0, 19.0f);
    housetest::Tilted tilted(obj.get(), status, -40.0f);
    layer->Add(&tilted, 1);
    view->Draw();
    layer->Clear();
    Frame f(view->surface);
    const int marked = drawharness::StencilProbe(view->surface, 10);
    int cx = 0, cy = 0;
    ASSERT_TRUE(housetest::Project(status, -40.0f, 500.0f, 500.0f, 3.0f, cx, cy));
    EXPECT_EQ(f.Local(cx, cy), 0x28C828FFu) << std::hex << f.Local(cx, cy);  // kHouseTop
    int drawn = 0, walls = 0;
    for (int y = 0; y < drawharness::kSize; ++y) {
        for (int x = 0; x < drawharness::kSize; ++x) {
            const uint32_t px = f.At(x, y);
            if (px == kMagentaPixel) continue;
            ++drawn;
            if (px != 0x28C828FFu && px != 0x000080FFu) ++walls;  // neither top nor outline
        }
    }
    EXPECT_GT(walls, 200);
    const int outline = f.Count(0x000080FFu);
    EXPECT_GT(outline, 0);
    EXPECT_LE(marked, drawn);
    EXPECT_GE(marked, drawn - outline) << "walls and tops are marked, outlines need not be";
}

TEST_F(IndoorFrames, ManyLongRegionsDrawWholeInTwoBufferSets) {
    // The second round finds the frame's own storage grown already: every
    // block the round takes is given back.
    long blocks = 0;
    for (int round = 0; round < 2; ++round) {
        blocks = _tavmo_vi::CVMem::LiveBlocks();
        CZVDBGeoLayer geo;
        // 40 boxes of 2,000 ring points (500 a side): 80,000 vertices.
        for (int r = 0; r < 40; ++r) {
            const float x0 = 10.0f + 25.0f * (r % 40), y0 = 100.0f, x1 = x0 + 20.0f, y1 = 900.0f;
            Ring ring;
            for (int i = 0; i < 500; ++i) ring.emplace_back(x0 + (x1 - x0) * i / 500.0f, y0);
            for (int i = 0; i < 500; ++i) ring.emplace_back(x1, y0 + (y1 - y0) * i / 500.0f);
            for (int i = 0; i < 500; ++i) ring.emplace_back(x1 - (x1 - x0) * i / 500.0f, y1);
            for (int i = 0; i < 500; ++i) ring.emplace_back(x0, y1 - (y1 - y0) * i / 500.0f);
            geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(ring));
        }
        auto obj = New<CIndoorSurfaceDrawObj>();
        Bounds bounds;
        obj->CalculateIDRGridSurface(&geo, 18, bounds, EMAPSTYLEMODE(), 0);
        ASSERT_EQ(obj->surfaceChunks.size(), 2u);
        ASSERT_EQ(obj->surfaceKeys.GetSize(), 2);
        EXPECT_EQ(obj->surfaceKeys[1].nParam, 1);
        EXPECT_EQ(obj->surfaceKeys[1].nFirstVertex, 0);
        for (const auto& set : obj->surfaceChunks) EXPECT_LE(Count(set.vertices, 12), 65535u);
        IndoorDrawSurfaceOptions o = Surfaces();
        obj->AddDrawOption(&o);
        vitest::gl::StartRecording();
        auto f = Draw({obj.get()});
        const std::vector<std::string> journal = vitest::gl::StopRecording();
        EXPECT_GE(vitest::gl::Count(journal, "glDrawElements"), 2);
        const int red = f->Count(kRedPixel);
        EXPECT_EQ(red, 40 * 20 * 800);
        EXPECT_EQ(drawharness::StencilProbe(view->surface, 10), red);
        obj.reset();
        geo.Release();
        if (round == 1) EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), blocks);
    }
}

TEST_F(IndoorFrames, BadInputBuildsNothingAndTheRestDraws) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area({}));
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area({{10, 10}}));
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area({{10, 10}, {50, 50}}));
    auto arc = std::make_shared<CZVDBGeoBArc>();
    geo.Add(ZVDB_OBJ_ARC, kRedStyle, arc);
    geo.Add(ZVDB_OBJ_REGION, 12345, Area(Square(700, 700, 800, 800)));
    auto nan = Area(Square(650, 100, 700, 150));
    nan->m_pDataF[1].x = std::nanf("");
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, nan);
    geo.Add(ZVDB_OBJ_REGION, kRedStyle, Area(Square(200, 200, 600, 600)));
    CVLogCapture::Clear();
    auto obj = New<CIndoorSurfaceDrawObj>();
    Bounds bounds;
    obj->CalculateIDRGridSurface(&geo, 18, bounds, EMAPSTYLEMODE(), 0);
    int lines = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("indoor surfaces") != std::string::npos;
    EXPECT_EQ(lines, 1);
    IndoorDrawSurfaceOptions o = Surfaces();
    obj->AddDrawOption(&o);
    auto f = Draw({obj.get()});
    EXPECT_EQ(f->Count(kRedPixel), 400 * 400);
}

}  // namespace indoorframe
