// Area geo objects: flat, border and raised regions, tunnels, billboards and
// texture layers read from a tilegen unit; grid images from a PNG; the
// dynamic map's regions and houses from a protoc-encoded reply; copies and
// pools.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "host/Image.h"
#include "tile_fixture.h"
#include "vi/vos/VMem.h"
#include "support/vitest/pb_writer.h"

namespace vd_region {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

// Layers of areas.bin (tests/app/map/basemap/vectordata/data/areas.json).
enum AreaLayer { kSurfaces = 0, kRaised = 1, kTunnels = 2, kBillboards = 3, kTextureLayers = 4 };

struct AreasUnit {
    CZVMDPBContex ctx;
    AreasUnit() {
        std::string unit = LoadUnit("areas.bin");
        EXPECT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
    }
    CZVMDPBContex& At(unsigned layer, unsigned obj) {
        ctx.SetLayer(layer);
        ctx.SetObjSet(0);
        ctx.SetObj(obj);
        return ctx;
    }
};

struct Pt {
    float x, y, z;
};

std::vector<Pt> PointsOf(const _VPointF3* p, unsigned n) {
    std::vector<Pt> out;
    for (unsigned i = 0; p && i < n; ++i) out.push_back({p[i].x, p[i].y, p[i].z});
    return out;
}

void ExpectPoints(const std::vector<Pt>& got, const std::vector<Pt>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].z, want[i].z) << what << " point " << i;
    }
}

using Pb = vdtest::Pb;

// A block unit of one layer of one set holding the given objects.
std::string UnitOf(int layerType, const std::vector<Pb>& objects) {
    Pb set;
    for (const Pb& o : objects) set.Msg(2, o);
    Pb layer;
    layer.U(1, layerType).Msg(2, set);
    return Pb().Msg(1, layer).b;
}

const std::vector<Pt> kTriangle = {{1, 1, 0}, {1.5f, 1, 0}, {1.5f, 1.5f, 0}, {1, 1, 0}};

std::vector<Pt> WithZ(std::vector<Pt> pts, const std::vector<float>& z) {
    for (size_t i = 0; i < pts.size(); ++i) pts[i].z = z[i < z.size() ? i : z.size() - 1];
    return pts;
}

TEST(RegionRead, FlatRegionsCloseTheirRingAndTakeHeights) {
    struct Case {
        const char* name;
        unsigned obj;
        int result;
        std::vector<Pt> points;
        uint8_t pointHeights;
        uint8_t hasHeight;
    };
    const std::vector<Pt> closed = {{1, 1, 0}, {1.5f, 1, 0}, {1, 1, 0}};
    const Case cases[] = {
        {"three points, precision 0", 0, 1, kTriangle, 0, 0},
        // 1000 carries 500 with the sign in bit 0: 5.0 for every point.
        {"one height for all", 1, 1, WithZ(kTriangle, {5}), 0, 1},
        {"one height per point", 2, 1, WithZ(kTriangle, {5, -0.01f, 0, 5}), 1, 1},
        {"two heights, three points", 3, 1, kTriangle, 0, 0},
        {"already closed", 4, 1, closed, 0, 0},
        {"packed values", 5, 1, kTriangle, 0, 0},
        {"no point values", 7, 0, {}, 0, 0},
        {"closed in x and y, not in z", 8, 1, WithZ({{1, 1, 0}, {1.5f, 1, 0}, {1, 1, 0}, {1, 1, 0}}, {0.01f, 0.02f, 0.03f, 0.01f}), 1, 1},
    };
    AreasUnit unit;
    for (const Case& c : cases) {
        CZVDBGeoBRegion2D region;
        EXPECT_EQ(region.GetObjType(), ZVDB_OBJ_REGION);
        EXPECT_EQ(region.Read(unit.At(kSurfaces, c.obj)), c.result) << c.name;
        ExpectPoints(PointsOf(region.GetDataF(), region.GetCount()), c.points, c.name);
        EXPECT_EQ(region.GetLengthF(), 12u * c.points.size()) << c.name;
        EXPECT_EQ(region.m_bPointHeights, c.pointHeights) << c.name;
        EXPECT_EQ(region.m_bHasHeight, c.hasHeight) << c.name;
    }
}

TEST(RegionRead, PointsFollowTheManifest) {
    Manifest m("areas");
    const cJSON* set = Manifest::At(Manifest::At(m.Root(), "layers", kSurfaces), "sets", 0);
    AreasUnit unit;
    for (int i = 0; i < Manifest::Size(set, "objects"); ++i) {
        const cJSON* obj = Manifest::At(set, "objects", i);
        int n = Manifest::Size(obj, "points");
        CZVDBGeoBRegion2D region;
        ASSERT_EQ(region.Read(unit.At(kSurfaces, unsigned(i))), n > 0 ? 1 : 0) << "object " << i;
        ASSERT_GE(region.GetCount(), n) << "object " << i;
        for (int k = 0; k < n; ++k) {
            const cJSON* p = Manifest::At(obj, "points", k);
            EXPECT_FLOAT_EQ(region.GetDataF()[k].x, float(cJSON_GetArrayItem(p, 0)->valuedouble * 0.01f));
            EXPECT_FLOAT_EQ(region.GetDataF()[k].y, float(cJSON_GetArrayItem(p, 1)->valuedouble * 0.01f));
        }
    }
}

TEST(RegionRead, AttributesGroupScenesAndAFailedReadLeavesItEmpty) {
    AreasUnit unit;
    CZVDBGeoBRegion2D region;
    ASSERT_EQ(region.Read(unit.At(kSurfaces, 6)), 1);
    EXPECT_EQ(region.m_cViewMask, 0xC0);
    EXPECT_EQ(region.m_cAttr, 1);
    EXPECT_EQ(region.m_nGroup, 7);  // low 16 bits of 65543
    ASSERT_NE(region.GetSceneAttr(), nullptr);
    EXPECT_EQ(region.GetSceneAttr()->GetSize(), 2);
    EXPECT_EQ(region.GetViewMaskBySceneType(2), 32);
    EXPECT_EQ(region.GetMemSize(), CZVDBGeoObj().GetMemSize() + 2 * sizeof(Scene_attr) + 36 + 48);

    EXPECT_EQ(region.Read(unit.At(kSurfaces, 7)), 0);
    EXPECT_EQ(region.GetSceneAttr(), nullptr);
    EXPECT_EQ(region.GetDataF(), nullptr);
    EXPECT_EQ(region.GetCount(), 0);
    EXPECT_EQ(region.m_nGroup, 0);
    EXPECT_EQ(region.Rare(4, nullptr), 0);

    CZVDBGeoBBorderRegion2D border;
    EXPECT_EQ(border.GetObjType(), ZVDB_OBJ_BORDER_REGION);
    ASSERT_EQ(border.Read(unit.At(kSurfaces, 0)), 1);
    ExpectPoints(PointsOf(border.GetDataF(), border.GetCount()), kTriangle, "border");
}

TEST(RegionRead, RaisedRegionsStandAtTheirHeight) {
    AreasUnit unit;
    CZVDBGeoBRegion3D raised;
    EXPECT_EQ(raised.GetObjType(), ZVDB_OBJ_REGION3D);
    ASSERT_EQ(raised.Read(unit.At(kRaised, 0)), 1);
    EXPECT_EQ(raised.m_nHeight, 30);
    EXPECT_EQ(raised.m_cViewMask, 64);
    // Precision 100: factor 1; already closed in x and y, so no extra point.
    ExpectPoints(PointsOf(raised.GetDataF(), raised.GetCount()), {{1, 1, 30}, {3, 1, 30}, {1, 1, 30}}, "closed");

    ASSERT_EQ(raised.Read(unit.At(kRaised, 1)), 1);
    ExpectPoints(PointsOf(raised.GetDataF(), raised.GetCount()), {{1, 1, 12}, {3, 1, 12}, {3, 3, 12}, {1, 1, 12}},
                 "packed");
    EXPECT_EQ(raised.m_bHasHeight, 0);

    EXPECT_EQ(raised.Read(unit.At(kRaised, 2)), 0);
    EXPECT_EQ(raised.GetDataF(), nullptr);
    EXPECT_EQ(raised.GetCount(), 0);
}

TEST(TunnelRead, LineHeightsPortalsAndValues) {
    AreasUnit unit;
    CZVDBGeoTunnel tunnel;
    EXPECT_EQ(tunnel.GetObjType(), ZVDB_OBJ_TUNNEL);
    ASSERT_EQ(tunnel.Read(unit.At(kTunnels, 0)), 1);
    // Never closed, even when the last point equals the first.
    ExpectPoints(PointsOf(tunnel.GetDataF(), tunnel.GetCount()), {{1, 1, 0}, {1.5f, 1, 0}, {1, 1, 0}}, "tunnel");
    EXPECT_EQ(tunnel.GetLengthF(), 36u);
    EXPECT_EQ(tunnel.m_cViewMask, 16);
    int a = 0, b = 0;
    float height = 0, portal = 0;
    CVArray<float> values;
    tunnel.GetOtherData(a, b, height, portal, values);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_FLOAT_EQ(height, 10.0f);
    EXPECT_FLOAT_EQ(portal, 2.5f);  // 6.0 is above half the height
    ASSERT_EQ(values.GetSize(), 2);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 2.5f);
    EXPECT_EQ(tunnel.GetMemSize(), CZVDBGeoObj().GetMemSize() + 36 + 36);

    ASSERT_EQ(tunnel.Read(unit.At(kTunnels, 1)), 1);
    ExpectPoints(PointsOf(tunnel.GetDataF(), tunnel.GetCount()), {{0, 0, 1}, {0.1f, 0, 0.02f}}, "heights");
    tunnel.GetOtherData(a, b, height, portal, values);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_FLOAT_EQ(portal, 4.0f);
    EXPECT_EQ(values.GetSize(), 0);
    EXPECT_EQ(values.GetCapacity(), 0);

    EXPECT_EQ(tunnel.Read(unit.At(kTunnels, 2)), 0);
    EXPECT_EQ(tunnel.GetDataF(), nullptr);
    tunnel.GetOtherData(a, b, height, portal, values);
    EXPECT_EQ(a, -1);
    EXPECT_FLOAT_EQ(height, 0.0f);
}

TEST(BillboardRead, ScaledPositionAndSize) {
    AreasUnit unit;
    CZVDBGeoBillboard board;
    EXPECT_EQ(board.GetObjType(), ZVDB_OBJ_BILLBOARD);
    ASSERT_EQ(board.Read(unit.At(kBillboards, 0)), 1);
    EXPECT_FLOAT_EQ(board.m_fX, 1.5f);
    EXPECT_FLOAT_EQ(board.m_fY, 3.0f);
    EXPECT_FLOAT_EQ(board.m_fZ, 0.2f);
    EXPECT_FLOAT_EQ(board.m_fWidth, 0.6f);
    EXPECT_FLOAT_EQ(board.m_fHeight, 0.4f);
    EXPECT_EQ(board.m_cViewMask, 8);
    EXPECT_EQ(board.GetViewMaskBySceneType(1), 2);
    board.Release();
    EXPECT_EQ(board.GetSceneAttr(), nullptr);
}

TEST(TextureLayerRead, LengthsAreCheckedAgainstTheData) {
    struct Case {
        const char* name;
        unsigned obj;
        int result;
    } cases[] = {
        {"declared 0", 1, 0},
        {"1,000,000 declared, 10 bytes", 2, 0},
        {"declared negative", 3, 0},
        {"no data field", 4, 0},
    };
    AreasUnit unit;
    long live = CVMem::LiveBlocks();
    for (const Case& c : cases) {
        CZVDBGeoTextureLayer layer;
        EXPECT_EQ(layer.Read(unit.At(kTextureLayers, c.obj)), c.result) << c.name;
        EXPECT_EQ(layer.m_pData, nullptr) << c.name;
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);

    CZVDBGeoTextureLayer layer;
    EXPECT_EQ(layer.GetObjType(), ZVDB_OBJ_TEXTURE_LAYER);
    ASSERT_EQ(layer.Read(unit.At(kTextureLayers, 0)), 1);
    ASSERT_NE(layer.m_pData, nullptr);
    EXPECT_EQ(std::string(layer.m_pData->begin(), layer.m_pData->end()), "abcde");
    EXPECT_EQ(layer.m_cOpacity, 128);
    EXPECT_EQ(layer.m_cMinLevel, 10);
    EXPECT_EQ(layer.m_cMaxLevel, 18);
    EXPECT_EQ(layer.m_cViewMask, 32);
    EXPECT_EQ(layer.GetViewMaskBySceneType(4), 1);
    EXPECT_EQ(layer.GetMemSize(), CZVDBGeoObj().GetMemSize() + sizeof(Scene_attr) + 12 + 5);
    // A failed read keeps the earlier data.
    EXPECT_EQ(layer.Read(unit.At(kTextureLayers, 2)), 0);
    ASSERT_NE(layer.m_pData, nullptr);
    EXPECT_EQ(layer.m_pData->size(), 5u);
}

// A 64 x 32 RGBA picture as PNG bytes, written with the host's encoder.
std::string PngBytes() {
    char dir[] = "/tmp/region_png_XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string path = std::string(dir) + "/grid.png";
    host::Image image;
    image.width = 64;
    image.height = 32;
    for (int i = 0; i < 64 * 32; ++i)
        for (uint8_t v : {uint8_t(i), uint8_t(i >> 3), uint8_t(200), uint8_t(255)}) image.rgba.push_back(v);
    std::string error;
    EXPECT_TRUE(host::WritePng(path, image, &error)) << error;
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        fclose(f);
    }
    unlink(path.c_str());
    rmdir(dir);
    return bytes;
}

TEST(ImageRead, DecodesTheGridPictureAndDropsItOnBadBytes) {
    std::string png = PngBytes();
    ASSERT_GT(png.size(), 100u);
    std::string unit = UnitOf(ZVDB_LAYER_IMAGE, {Pb().Msg(1, Pb().Bytes(2, png)),
                                                 Pb().Msg(1, Pb().Bytes(2, png.substr(0, png.size() / 2))),
                                                 Pb().Msg(1, Pb())});
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);

    CZVDBGeoImage image;
    EXPECT_EQ(image.GetObjType(), ZVDB_OBJ_IMAGE);
    const size_t bare = image.GetMemSize();
    ASSERT_EQ(image.Read(ctx), 1);
    ASSERT_NE(image.GetImage(), nullptr);
    EXPECT_EQ(image.GetImage()->GetWidth(), 64u);
    EXPECT_EQ(image.GetImage()->GetHeight(), 32u);
    EXPECT_GE(image.GetMemSize(), bare + 64u * 32u * 4u);

    CZVDBGeoImage copy;
    copy = image;
    EXPECT_EQ(copy.GetImage().get(), image.GetImage().get());  // shared, not duplicated

    for (unsigned obj : {1u, 2u}) {  // half a PNG; no bytes at all
        ctx.SetObj(obj);
        EXPECT_EQ(image.Read(ctx), 0) << obj;
        EXPECT_EQ(image.GetImage(), nullptr) << obj;
        EXPECT_EQ(image.GetMemSize(), bare) << obj;
    }
    ASSERT_NE(copy.GetImage(), nullptr);

    auto picture = std::make_shared<VImage>();
    image.SetImage(picture);
    EXPECT_EQ(image.GetImage(), picture);
    EXPECT_EQ(image.SetImageType(0x13), 1);
    EXPECT_EQ(image.GetImageType(), 3);
    image.Release();
    EXPECT_EQ(image.GetImageType(), 0);
    EXPECT_EQ(image.GetImage(), picture);  // the picture outlives Release
}

// The dynamic map's surfaces (dynamic_surfaces.txtpb, encoded by protoc).
class DynamicSurfaces : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bytes = LoadUnit("dynamic_surfaces.bin");
        ASSERT_TRUE(nanopb_decode_dynamic_result_message(bytes.data(), int(bytes.size()), &m_reply));
    }
    void TearDown() override { nanopb_release_dynamic_result_message(&m_reply); }

    const _GeoMessage& Geo(int layer, int i) {
        auto* units = static_cast<CVPbDynBlockUnitArray*>(m_reply.block_unit.arg);
        auto* layers = static_cast<CVPbDynGeoLayerArray*>((*units)[0].geo_layer.arg);
        auto* geos = static_cast<CVPbDynGeoArray*>((*layers)[layer].geo.arg);
        return (*geos)[i];
    }

    _DynamicResultMessage m_reply{};
};

TEST_F(DynamicSurfaces, LocalRegionsTakeOriginStyleAndBorder) {
    struct Case {
        const char* name;
        int geo;
        int result;
        std::vector<Pt> points;
        double originX, originY;
        uint32_t style;
        int32_t border;
    } cases[] = {
        {"origin and one pair", 0, 1, {{0, 0, 0}, {0.02f, 0.03f, 0}, {0, 0, 0}}, -10.0, 2.0, 88, 1},
        {"unpaired value, border 0", 1, 1, {{0, 0, 0}, {0.02f, 0.03f, 0}, {0, 0, 0}}, 0.01, -0.01, 5, 0},
        {"no style list", 2, 0, {}, 0, 0, 0, 1},
        {"no point values", 3, 0, {}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        CZVDBGeoBLocalRegino2D region;
        EXPECT_EQ(region.Read(Geo(0, c.geo).surface), c.result) << c.name;
        ExpectPoints(PointsOf(region.GetDataF(), region.GetCount()), c.points, c.name);
        if (!c.result) continue;
        EXPECT_DOUBLE_EQ(region.m_dOriginX, c.originX) << c.name;
        EXPECT_DOUBLE_EQ(region.m_dOriginY, c.originY) << c.name;
        EXPECT_EQ(region.m_nStyle, c.style) << c.name;
        EXPECT_EQ(region.m_nBorder, c.border) << c.name;
    }
}

TEST_F(DynamicSurfaces, HousesStandAtTheirHeight) {
    CZVDBGeoHuse3D house;
    EXPECT_EQ(house.GetObjType(), ZVDB_OBJ_REGION3D);
    ASSERT_EQ(house.Read(Geo(1, 0).surface3d), 1);
    EXPECT_EQ(house.m_nStyle, 12u);
    EXPECT_EQ(house.m_nHeight, 45);
    EXPECT_DOUBLE_EQ(house.m_dOriginX, -0.02);
    EXPECT_DOUBLE_EQ(house.m_dOriginY, 0.03);
    ExpectPoints(PointsOf(house.GetDataF(), house.GetCount()), {{0, 0, 45}, {1, 1, 45}, {1.5f, 1, 45}, {0, 0, 45}},
                 "house");
    EXPECT_EQ(house.GetMemSize(), CZVDBGeoObj().GetMemSize() + 36 + 48 + 20);
    EXPECT_EQ(house.Read(Geo(1, 1).surface3d), 0);  // no style list
    EXPECT_EQ(house.GetDataF(), nullptr);
}

TEST(LocalRegionPoints, AbsolutePointsBecomeRelative) {
    CVArray<_VDPoint> points;
    for (const _VDPoint& p : {_VDPoint{10.5, 20.7}, _VDPoint{15.9, 20.7}, _VDPoint{15.9, 25.0}}) points.Add(p);
    CZVDBGeoBLocalRegino2D region;
    EXPECT_EQ(region.ReadPoints(points), 5);
    EXPECT_DOUBLE_EQ(region.m_dOriginX, 10.5);
    EXPECT_DOUBLE_EQ(region.m_dOriginY, 20.7);
    ExpectPoints(PointsOf(region.GetDataF(), region.GetCount()), {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 4, 0}, {0, 0, 0}},
                 "relative");
    EXPECT_EQ(region.GetMemSize(), CZVDBGeoObj().GetMemSize() + 36 + 60 + 24);

    CVArray<_VDPoint> none;
    EXPECT_EQ(region.ReadPoints(none), 0);
    EXPECT_EQ(region.GetDataF(), nullptr);
    CVArray<_VDPoint> odd;
    odd.Add(_VDPoint{1e300, NAN});
    EXPECT_EQ(region.ReadPoints(odd), 2);  // the point itself, twice
}

// View mask 0x20 and two scene overrides.
template <class T>
void Mark(T& object) {
    object.m_cViewMask = 0x20;
    CZVDBSceneMsgArray scenes;
    pb_vevedu_vectordata_SceneMessage s{};
    s.scene_type = 1;
    s.view_mask = 0x40;
    scenes.Add(s);
    s.scene_type = 2;
    s.view_mask = 0x80;
    scenes.Add(s);
    object.SetSceneAttr(&scenes);
}

template <class T>
void ExpectMarked(T& copy, const char* what) {
    EXPECT_EQ(copy.m_cViewMask, 0x20) << what;
    ASSERT_NE(copy.GetSceneAttr(), nullptr) << what;
    EXPECT_EQ(copy.GetSceneAttr()->GetSize(), 2) << what;
    EXPECT_EQ(copy.GetViewMaskBySceneType(2), 0x80) << what;
}

TEST(AreaCopies, KeepBasePartAndOwnTheirPoints) {
    AreasUnit unit;
    CZVDBGeoTunnel tunnel;
    ASSERT_EQ(tunnel.Read(unit.At(kTunnels, 0)), 1);
    Mark(tunnel);
    CZVDBGeoTunnel assigned;
    ASSERT_EQ(assigned.Read(unit.At(kTunnels, 1)), 1);
    assigned = tunnel;
    ExpectMarked(assigned, "assigned tunnel");
    CZVDBGeoTunnel built(tunnel);
    ExpectMarked(built, "copied tunnel");
    ASSERT_NE(assigned.GetDataF(), tunnel.GetDataF());
    ExpectPoints(PointsOf(assigned.GetDataF(), assigned.GetCount()), PointsOf(tunnel.GetDataF(), tunnel.GetCount()),
                 "tunnel points");
    EXPECT_EQ(assigned.m_arrValues.GetSize(), 2);
    EXPECT_EQ(assigned.m_nPortalA, -1);

    CZVDBGeoTextureLayer layer;
    ASSERT_EQ(layer.Read(unit.At(kTextureLayers, 0)), 1);
    Mark(layer);
    CZVDBGeoTextureLayer layerCopy;
    layerCopy = layer;
    ExpectMarked(layerCopy, "assigned texture layer");
    CZVDBGeoTextureLayer layerBuilt(layer);
    ExpectMarked(layerBuilt, "copied texture layer");
    EXPECT_EQ(layerBuilt.m_pData, layer.m_pData);  // shared
    EXPECT_EQ(layerBuilt.m_cMaxLevel, 18);

    CZVDBGeoBRegion2D region;
    ASSERT_EQ(region.Read(unit.At(kSurfaces, 2)), 1);
    Mark(region);
    CZVDBGeoBRegion2D regionCopy;
    ASSERT_EQ(regionCopy.Read(unit.At(kSurfaces, 6)), 1);
    regionCopy = region;
    ExpectMarked(regionCopy, "assigned region");
    EXPECT_EQ(regionCopy.m_nGroup, 0);
    EXPECT_EQ(regionCopy.m_bPointHeights, 1);
    region.Release();
    ExpectPoints(PointsOf(regionCopy.GetDataF(), regionCopy.GetCount()), WithZ(kTriangle, {5, -0.01f, 0, 5}),
                 "region copy");

    CZVDBGeoBillboard board;
    ASSERT_EQ(board.Read(unit.At(kBillboards, 0)), 1);
    Mark(board);
    CZVDBGeoBillboard boardCopy(board);
    ExpectMarked(boardCopy, "copied billboard");
    EXPECT_FLOAT_EQ(boardCopy.m_fX, 1.5f);
}

template <class T>
void ExpectPooled(const char* name) {
    auto* pool = ZVDBMemoryPool<T>::GetInstance();
    uint32_t before = pool->GetStats().inUse;
    T* object = new T;
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(pool->GetStats().inUse, before + 1) << name;
    CZVDBGeoObj* base = object;
    delete base;  // through the base: the class's own pool takes it back
    EXPECT_EQ(pool->GetStats().inUse, before) << name;
}

TEST(AreaPools, EveryClassComesFromItsPool) {
    ExpectPooled<CZVDBGeoBRegion2D>("region");
    ExpectPooled<CZVDBGeoBBorderRegion2D>("border region");
    ExpectPooled<CZVDBGeoBRegion3D>("raised region");
    ExpectPooled<CZVDBGeoBLocalRegino2D>("local region");
    ExpectPooled<CZVDBGeoHuse3D>("house");
    ExpectPooled<CZVDBGeoTunnel>("tunnel");
    ExpectPooled<CZVDBGeoImage>("image");
    ExpectPooled<CZVDBGeoTextureLayer>("texture layer");
    ExpectPooled<CZVDBGeoBillboard>("billboard");
}

}  // namespace

}  // namespace vd_region
