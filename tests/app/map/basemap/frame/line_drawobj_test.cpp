// Road-line data: strips and draw keys of a road tile (tilegen, read through
// the tile chain) with the harness view's road styles, vertex-data sharing
// and texture references, and one strip drawn with the plain line program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/LineStreamStore.h"
#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/drawharness/tile_build.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

namespace {

// A float arc of the given points (x, y; z 0).
std::shared_ptr<CZVDBGeoObj> ObjArc(const std::vector<std::pair<float, float>>& xy, uint8_t mask = 255) {
    auto arc = std::make_shared<CZVDBGeoBArc>();
    arc->m_cViewMask = mask;
    if (xy.empty()) return arc;
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * xy.size());
    arc->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    arc->m_nLengthF = bytes;
    arc->m_nCount = static_cast<uint16_t>(xy.size());
    for (size_t i = 0; i < xy.size(); ++i) arc->m_pDataF[i] = _VPointF3{xy[i].first, xy[i].second, 0.0f};
    return arc;
}

// "name_b1_b2_b3" of a style record's head bytes, written out here.
std::string TexKey(const char* name, const tagMapDisStyle& s, bool icon = false, int further = 0) {
    char tail[64];
    if (icon) {
        std::snprintf(tail, sizeof tail, "_%u_%d_%d_%d", static_cast<unsigned>(s.nReserved2), further,
                      static_cast<int>(s.nTheme), static_cast<int>(s.nSence));
    } else {
        std::snprintf(tail, sizeof tail, "_%u_%d_%d", static_cast<unsigned>(s.nReserved2), static_cast<int>(s.nTheme),
                      static_cast<int>(s.nSence));
    }
    return std::string(name) + tail;
}

int Refs(CBaseLayer* layer, const std::string& key) {
    ImageTextrueRes* e = layer->GetImageFromGroup(CVString(key.c_str()));
    return e ? e->refCount : 0;
}

class LineDrawObjects : public drawharness::FrameSuite<LineDrawObjects> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(layer->GetRenderEngine());
        ASSERT_TRUE(layer->GetStyle());
    }
    // The road tile: level 18, bound (0, 1024) - (1024, 0), kind 1.
    void ReadTile(CZVDBEntiy& e) {
        ASSERT_TRUE(drawharness::ReadTileUnit(std::string(ROAD_FIXTURE_DIR) + "/road_keys.bin", e, drawharness::TileId()));
    }
    // The line objects of e's geo layers, built for map level 18.
    int Build(CZVDBEntiy& e, GridDrawLayerMan& tile, bool share = true) {
        drawharness::TileBuildDriver driver(layer, [share](int type) -> CDrawObj* {
            auto* line = VNew<CLineDrawObj>(1, __FILE__, __LINE__);
            if (line) line->m_bShareVertexData = share && (type == 4 || type == 16) ? 1 : 0;
            return line;
        });
        return driver.Build(e, tile, 18.0f);
    }
    const tagMapDisStyle& Record(int style, EMAPDISSTYLE kind) {
        static tagMapDisStyle none;
        auto* r = static_cast<tagMapDisStyle*>(layer->GetStyle()->GetResParam(style, 18, kind, layer->GetSceneMode()));
        EXPECT_NE(r, nullptr) << style;
        return r ? *r : none;
    }
};

struct WantKey {
    int first, count, option;
    float width;
    unsigned colour;
    const char* tex;  // "dash", "icon" or ""
    int extra;
    int levelWidth;  // arrLevelWidth[18]; 255: not set
};

void ExpectKeys(const std::vector<WantKey>& want, const CVArray<tagLineDrawKey, tagLineDrawKey&>& got,
                const std::string& dash, const std::string& icon, const char* what) {
    ASSERT_EQ(static_cast<int>(want.size()), got.GetSize()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const WantKey& w = want[i];
        const tagLineDrawKey& k = got[static_cast<int>(i)];
        const std::string at = std::string(what) + " key " + std::to_string(i) + " (first " + std::to_string(w.first) + ")";
        EXPECT_EQ(w.first, k.nFirst) << at;
        EXPECT_EQ(w.count, k.nCount) << at;
        EXPECT_EQ(w.option, k.sOption) << at;
        EXPECT_FLOAT_EQ(w.width, k.fWidth) << at;
        EXPECT_EQ(w.colour, k.nColor) << at;
        const std::string tex = std::string(w.tex) == "dash" ? dash : std::string(w.tex) == "icon" ? icon : "";
        EXPECT_TRUE(k.strTexKey == tex.c_str()) << at << " texture key";
        EXPECT_TRUE(k.strTexKey2.IsEmpty()) << at;
        EXPECT_EQ(w.extra, k.sExtraWidth) << at;
        EXPECT_EQ(18, k.cLevel) << at;
        EXPECT_EQ(100u, k.nLength) << at;
        EXPECT_EQ(w.levelWidth, k.arrLevelWidth[18]) << at;
        EXPECT_EQ(w.levelWidth == 255 ? 0 : 1, k.bLevelInterp) << at;
        EXPECT_EQ(255, k.arrLevelWidth[17]) << at;
    }
}

TEST_F(LineDrawObjects, KeysOfAStyledRoadTile) {
    CZVDBEntiy e;
    ReadTile(e);
    GridDrawLayerMan tile;
    ASSERT_EQ(1, Build(e, tile));
    auto* road = dynamic_cast<CLineDrawObj*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(4, road->m_nGroupKey);
    EXPECT_TRUE(road->m_strPtKey == "18_1_0_1024_1024_0_7_PolyLine_pt");
    EXPECT_TRUE(road->m_strTxKey == "18_1_0_1024_1024_0_7_PolyLine_tx");
    ASSERT_NE(road->m_pVertexData, nullptr);
    const CVertexDataLine& data = *road->m_pVertexData;
    EXPECT_EQ(18u, data.m_vecKeys.size()) << "one data key per arc";
    const CVertexDataLine::DataKey& firstKey = data.m_vecKeys.front();
    EXPECT_EQ(10, firstKey.nStyleId);
    EXPECT_EQ(10, firstKey.nCount) << "two points, caps on";
    EXPECT_EQ(100u, firstKey.nLength);
    EXPECT_EQ(255, firstKey.nMask);
    EXPECT_EQ(127, data.m_vecKeys[10].nMask) << "the hidden run's view mask";
    EXPECT_EQ(40, data.m_vecKeys[9].nExtraWidth);
    EXPECT_EQ(174 + 10, data.m_vecKeys.back().nFirst + data.m_vecKeys.back().nCount);
    EXPECT_TRUE(data.m_pVertexBuffer && data.m_pNormalBuffer) << "keyed data lives on the GPU";
    EXPECT_TRUE(data.m_vecVertices.empty());
    EXPECT_EQ(184u * sizeof(_VPointF4), data.m_pVertexBuffer->getBufferLength());
    EXPECT_EQ(184u * sizeof(_VPointF3), data.m_pNormalBuffer->getBufferLength());

    const std::string dash = TexKey("dash.png", Record(14, MAPDIS_LINE));
    const tagMapDisStyle& iconRecord = Record(17, MAPDIS_ARROW);
    const std::string icon =
        TexKey("arrowicon.png", iconRecord, true, static_cast<const tagMapDisIconStyle&>(iconRecord).bNinePatch);

    // Width 1: one plain key over both arcs of the run, nothing else.
    ASSERT_EQ(1, road->m_arrSimpleKeys.GetSize());
    const tagDrawKey& plain = road->m_arrSimpleKeys[0];
    EXPECT_EQ(0, plain.nFirstVertex);
    EXPECT_EQ(20, plain.nVertexCount);
    EXPECT_FLOAT_EQ(1.0f, plain.fWidth);
    EXPECT_FLOAT_EQ(0x10 / 255.0f, plain.fRed);
    EXPECT_FLOAT_EQ(0x20 / 255.0f, plain.fGreen);
    EXPECT_FLOAT_EQ(0x30 / 255.0f, plain.fBlue);
    EXPECT_FLOAT_EQ(1.0f, plain.fAlpha);
    EXPECT_EQ(10, plain.nStyleId);

    using drawharness::kCappedColour;
    const std::vector<WantKey> body = {
        {20, 20, 3, 6.0f, drawharness::kHaloBody, "", 0, 12},  // halo road, both option bits
        {40, 10, 1, 3.0f, kCappedColour, "", 0, 6},            // capped
        {50, 10, 3, 3.0f, kCappedColour, "", 0, 6},            // capped, option bit 0
        {60, 10, 2, 5.0f, 0, "dash", 0, 10},                   // pattern, option 2: one per arc
        {70, 10, 2, 5.0f, 0, "dash", 0, 10},
        {80, 10, 1, 3.0f, kCappedColour, "", 0, 6},   // without extra width
        {90, 10, 1, 10.0f, kCappedColour, "", 40, 6},  // with: the extra-width byte
        {110, 24, 1, 3.0f, kCappedColour, "", 0, 6},  // the icon road's body
        {144, 20, 0, 5.0f, 0, "dash", 0, 10},         // pattern, option 0: merged
        {174, 10, 1, 3.0f, kCappedColour, "", 0, 6},  // its icon is missing
    };
    ExpectKeys(body, road->m_arrBodyKeys, dash, icon, "body");
    std::vector<WantKey> halo = {body[0]};
    halo[0].colour = drawharness::kHaloCasing;
    ExpectKeys(halo, road->m_arrHaloKeys, dash, icon, "halo");
    const std::vector<WantKey> arrows = {
        {110, 10, 2, drawharness::kIconWidth * 0.5f, drawharness::kIconColour, "icon", 0, 255},
        {120, 14, 2, drawharness::kIconWidth * 0.5f, drawharness::kIconColour, "icon", 0, 255},
    };
    ExpectKeys(arrows, road->m_arrArrowKeys, dash, icon, "arrow");

    EXPECT_EQ(3, Refs(layer, dash)) << "one reference per pattern key";
    EXPECT_EQ(2, Refs(layer, icon)) << "one per icon key";
    tile.ReleaseData();
    EXPECT_EQ(0, Refs(layer, dash));
    EXPECT_EQ(0, Refs(layer, icon));
}

TEST_F(LineDrawObjects, LongKeyOfAnUnsharedObjectAndTextureKeyFormats) {
    CZVDBEntiy e;
    ReadTile(e);
    GridDrawLayerMan tile;
    ASSERT_EQ(1, Build(e, tile, false));
    auto* road = dynamic_cast<CLineDrawObj*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(road, nullptr);
    EXPECT_TRUE(road->m_strPtKey == "18_-1_18_18_1_0_1024_1024_0_7_PolyLine_pt") << "a fresh view level is -1";
    EXPECT_TRUE(road->m_strTxKey == "18_-1_18_18_1_0_1024_1024_0_7_PolyLine_tx");
    ASSERT_NE(road->m_pVertexData, nullptr);
    EXPECT_EQ(0, road->m_pVertexData->m_nRefCount) << "the object's own data";
    EXPECT_TRUE(road->m_pVertexData->m_pVertexBuffer) << "keyed: on the GPU whatever the size";
    EXPECT_EQ(10, road->m_arrBodyKeys.GetSize());

    tagMapDisLineStyle line;
    line.strImage = CVString("stripe.png");
    line.nReserved2 = 200;
    line.nTheme = 3;
    line.nSence = 4;
    CVString key;
    CLineDrawObj::FormatTextureKey(key, line);
    EXPECT_TRUE(key == "stripe.png_200_3_4");
    tagMapDisIconStyle icon;
    icon.strImage = CVString("arrow.png");
    icon.nReserved2 = 1;
    icon.bNinePatch = 9;
    icon.nTheme = 2;
    icon.nSence = 3;
    CLineDrawObj::FormatIconKey(key, icon);
    EXPECT_TRUE(key == "arrow.png_1_9_2_3");
}

TEST_F(LineDrawObjects, TilesOfOneKeyShareTheirDataAndReturnEveryReference) {
    CZVDBEntiy e;
    ReadTile(e);
    const std::string dash = TexKey("dash.png", Record(14, MAPDIS_LINE));
    const tagMapDisStyle& iconRecord = Record(17, MAPDIS_ARROW);
    const std::string icon =
        TexKey("arrowicon.png", iconRecord, true, static_cast<const tagMapDisIconStyle&>(iconRecord).bNinePatch);
    const int dashBefore = Refs(layer, dash), iconBefore = Refs(layer, icon);

    auto* a = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    auto* b = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(1, Build(e, *a));
    ASSERT_EQ(1, Build(e, *b));
    auto* ra = dynamic_cast<CLineDrawObj*>(a->m_arrDrawObjs[0]);
    auto* rb = dynamic_cast<CLineDrawObj*>(b->m_arrDrawObjs[0]);
    ASSERT_TRUE(ra && rb);
    ASSERT_NE(ra->m_pVertexData, nullptr);
    EXPECT_EQ(ra->m_pVertexData, rb->m_pVertexData) << "one vertex data for both";
    EXPECT_EQ(2, ra->m_pVertexData->m_nRefCount);
    EXPECT_EQ(dashBefore + 6, Refs(layer, dash));
    EXPECT_EQ(iconBefore + 4, Refs(layer, icon));

    CVertexDataLine* shared = rb->m_pVertexData;
    VDelete(a);
    EXPECT_EQ(1, shared->m_nRefCount) << "the other tile keeps its reference";
    EXPECT_EQ(10, rb->m_arrBodyKeys.GetSize());
    EXPECT_EQ(dashBefore + 3, Refs(layer, dash));
    VDelete(b);
    EXPECT_EQ(dashBefore, Refs(layer, dash));
    EXPECT_EQ(iconBefore, Refs(layer, icon));
    EXPECT_EQ(0, Refs(layer, "nodash.png_0_0_0")) << "a missing texture holds nothing";
    CVertexDataBase* left = layer->RetainVertexData(CVString("18_1_0_1024_1024_0_7_PolyLine_pt"));
    ASSERT_EQ(left, shared);
    EXPECT_EQ(1, left->m_nRefCount) << "waits at 0 for the sweep (1 with this look)";
    layer->ReleaseVertexData(CVString("18_1_0_1024_1024_0_7_PolyLine_pt"));
}

TEST_F(LineDrawObjects, KeylessObjectsKeepSmallStreamsInMemory) {
    const struct {
        int points;
        bool vertexBuffer, normalBuffer;
    } rows[] = {
        {2, false, false},   // 10 vertices: 160 and 120 bytes
        {65, true, false},   // 262: 4192 and 3144 bytes
        {300, true, true},   // 1202: both above 4096
    };
    for (const auto& r : rows) {
        CZVDBGeoLayer geo;
        std::vector<std::pair<float, float>> pts;
        for (int i = 0; i < r.points; ++i) pts.emplace_back(static_cast<float>(i * 3), static_cast<float>(i % 2));
        geo.Add(ZVDB_OBJ_ARC, 12, ObjArc(pts));
        CLineDrawObj road;
        road.Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
        road.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        ASSERT_NE(road.m_pVertexData, nullptr);
        const CVertexDataLine& d = *road.m_pVertexData;
        const size_t vertices = 10 + 4 * static_cast<size_t>(r.points - 2);
        EXPECT_EQ(r.vertexBuffer, d.m_pVertexBuffer != nullptr) << r.points;
        EXPECT_EQ(r.normalBuffer, d.m_pNormalBuffer != nullptr) << r.points;
        EXPECT_EQ(r.vertexBuffer ? 0u : vertices, d.m_vecVertices.size()) << r.points;
        EXPECT_EQ(r.normalBuffer ? 0u : vertices, d.m_vecNormals.size()) << r.points;
        if (r.vertexBuffer) {
            EXPECT_EQ(vertices * sizeof(_VPointF4), d.m_pVertexBuffer->getBufferLength());
            EXPECT_EQ(0u, d.m_vecVertices.capacity()) << "memory released";
        }
        EXPECT_EQ(1, road.m_arrBodyKeys.GetSize()) << "capped style 12";
    }
}

// Line data built into streams a released data left in the store: the same
// strips as built into fresh memory, nothing left over from the old ones, and
// a stream left with much unused room cut to its size.
TEST_F(LineDrawObjects, StreamsReusedFromReleasedDataHoldOnlyTheNewStrips) {
    CLineStreamStore& store = CLineStreamStore::Instance();
    auto Layer = [](int points, float scale, bool repeats) {
        auto geo = std::make_unique<CZVDBGeoLayer>();
        std::vector<std::pair<float, float>> pts;
        for (int i = 0; i < points; ++i) {
            const int at = repeats ? i / 2 : i;  // each point twice: a strip of half the room
            pts.emplace_back(static_cast<float>(at) * scale, static_cast<float>(at % 3) * scale);
        }
        geo->Add(ZVDB_OBJ_ARC, 12, ObjArc(pts));
        return geo;
    };
    struct Strips {
        std::vector<_VPointF4> v;
        std::vector<_VPointF3> n;
        size_t capacity = 0;
        const void* block = nullptr;
    };
    auto BuildOf = [&](CZVDBGeoLayer& geo) {
        CLineDrawObj road;
        road.Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
        CVertexDataLine* d = road.CalculateData(&geo, 18, nullptr);
        Strips s;
        if (!d) return s;
        s.v = d->m_vecVertices;
        s.n = d->m_vecNormals;
        s.capacity = d->m_vecVertices.capacity();
        s.block = d->m_vecVertices.data();
        delete d;  // its streams go to the store
        return s;
    };
    const struct {
        const char* name;
        int points;
        float scale;
        bool repeats;
        bool reused;
    } rows[] = {
        {"same length, other points", 4000, 2.0f, false, true},
        {"a little shorter", 3700, 3.0f, false, true},
        {"repeated points", 4000, 5.0f, true, false},
    };
    for (const auto& r : rows) {
        std::unique_ptr<CZVDBGeoLayer> old = Layer(4000, 1.0f, false), geo = Layer(r.points, r.scale, r.repeats);
        store.Clear();
        const Strips fresh = BuildOf(*geo);
        store.Clear();
        const Strips first = BuildOf(*old);
        const Strips again = BuildOf(*geo);
        ASSERT_FALSE(fresh.v.empty()) << r.name;
        EXPECT_EQ(r.reused, again.block == first.block) << r.name;
        ASSERT_EQ(fresh.v.size(), again.v.size()) << r.name;
        ASSERT_EQ(fresh.n.size(), again.n.size()) << r.name;
        EXPECT_LE(again.capacity - again.v.size(), again.v.size() / 8) << r.name << ": room cut to the strips";
        for (size_t i = 0; i < fresh.v.size(); ++i) {
            const _VPointF4 &a = fresh.v[i], &b = again.v[i];
            const _VPointF3 &na = fresh.n[i], &nb = again.n[i];
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << r.name << " vertex " << i;
            ASSERT_TRUE(na.x == nb.x && na.y == nb.y && na.z == nb.z) << r.name << " normal " << i;
        }
    }
    store.Clear();
}

TEST_F(LineDrawObjects, BadArcsGetNoKeyAndTheRestKeepTheirs) {
    CZVDBEntiy clean, bad;
    ReadTile(clean);
    ReadTile(bad);
    CZVDBGeoLayer* geo = bad.GetData()[0];
    ASSERT_NE(geo, nullptr);
    CZVDBGeoObjSet* set = geo->GetData()[0];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    set->GetData().push_back(nullptr);
    set->GetData().push_back(ObjArc({{5, 5}}));
    set->GetData().push_back(ObjArc({{nan, 5}, {10, 5}}));
    set->GetData().push_back(ObjArc({{0, 5}, {10, inf}, {20, 5}}));
    set->GetData().push_back(ObjArc({}));
    auto* only = VNew<CZVDBGeoObjSet>(1, __FILE__, __LINE__);
    only->SetStyle(12);
    only->GetData().push_back(ObjArc({{1, 1}}));
    geo->Add(only);

    GridDrawLayerMan good, worse;
    ASSERT_EQ(1, Build(clean, good, false));
    CVLogCapture::Clear();
    ASSERT_EQ(1, Build(bad, worse, false));
    int lines = 0;
    for (const auto& r : CVLogCapture::Records()) lines += r.text.find("non-finite") != std::string::npos;
    EXPECT_EQ(1, lines) << "logged once for the tile";
    auto* g = dynamic_cast<CLineDrawObj*>(good.m_arrDrawObjs[0]);
    auto* w = dynamic_cast<CLineDrawObj*>(worse.m_arrDrawObjs[0]);
    ASSERT_TRUE(g && w && g->m_pVertexData && w->m_pVertexData);
    EXPECT_EQ(g->m_pVertexData->m_vecKeys.size(), w->m_pVertexData->m_vecKeys.size());
    const auto same = [](const CVArray<tagLineDrawKey, tagLineDrawKey&>& x,
                         const CVArray<tagLineDrawKey, tagLineDrawKey&>& y) {
        if (x.GetSize() != y.GetSize()) return false;
        for (int i = 0; i < x.GetSize(); ++i) {
            if (x[i].nFirst != y[i].nFirst || x[i].nCount != y[i].nCount || !(x[i].strTexKey == y[i].strTexKey))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(same(g->m_arrBodyKeys, w->m_arrBodyKeys));
    EXPECT_TRUE(same(g->m_arrArrowKeys, w->m_arrArrowKeys));
    EXPECT_TRUE(same(g->m_arrHaloKeys, w->m_arrHaloKeys));
    ASSERT_EQ(g->m_arrSimpleKeys.GetSize(), w->m_arrSimpleKeys.GetSize());
    EXPECT_EQ(g->m_arrSimpleKeys[0].nVertexCount, w->m_arrSimpleKeys[0].nVertexCount);

    // No layer, no geo layer: nothing, no crash.
    CLineDrawObj orphan;
    orphan.Calculate(geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
    EXPECT_EQ(0, orphan.m_arrBodyKeys.GetSize());
    CLineDrawObj empty;
    empty.Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
    empty.Calculate(nullptr, 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_NE(empty.m_pVertexData, nullptr);
    EXPECT_TRUE(empty.m_pVertexData->m_vecKeys.empty());
    EXPECT_EQ(0, empty.m_arrBodyKeys.GetSize() + empty.m_arrSimpleKeys.GetSize());
}

// Draws a line object's strip with the plain line program: line width 4,
// the object's model matrix for a view centred on local (512, 512).
class StripProbe : public CDrawObj {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
        if (!engine || !engine->m_camera || !data) return;
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        if (!m_states.pipeline) {
            _tavmo_vi::RenderPiplineDescriptor d;
            d.shaderType = _tavmo_vi::eKShaderVectorLine;
            m_states.pipeline = engine->createRenderPipelineWithDescriptor(d);
            engine->createUniformBufferWithType(_tavmo_vi::eKShaderVectorLine, m_vert, m_frag);
        }
        if (!render || !m_vert || !m_frag) return;
        CMapStatus status = drawharness::Status(512.0, 512.0, 18.0f);
        _tavmo_vi::RenderMatrix model;
        GetModelMatrix(status, model);
        _tavmo_vi::VectorLine_Vert_Uniforms vu{};
        engine->m_camera->getMVPMatrix(model, vu.u_MVPMatrix);
        vu.u_line_width = 4.0f;
        _tavmo_vi::SingleColor_Frag_Uniforms fu{{0.0f, 0.0f, 1.0f, 1.0f}};
        m_vert->updateUniforms(&vu);
        m_vert->syncUniformData();
        m_frag->updateUniforms(&fu);
        m_frag->syncUniformData();
        render->setRenderStatus(m_states);
        if (data->m_pVertexBuffer) {
            render->setVertexBuffer(data->m_pVertexBuffer, 0);
        } else {
            render->setVertexBytes(data->m_vecVertices.data(),
                                   static_cast<unsigned>(data->m_vecVertices.size() * sizeof(_VPointF4)), 0);
        }
        if (data->m_pNormalBuffer) {
            render->setVertexBuffer(data->m_pNormalBuffer, 1);
        } else {
            render->setVertexBytes(data->m_vecNormals.data(),
                                   static_cast<unsigned>(data->m_vecNormals.size() * sizeof(_VPointF3)), 1);
        }
        render->setVertexUniformBuffer(m_vert, 0);
        render->setFragmentUniformBuffer(m_frag, 0);
        const CVertexDataLine::DataKey& k = data->m_vecKeys.front();
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, k.nFirst, k.nCount);
    }
    CVertexDataLine* data = nullptr;

private:
    _tavmo_vi::RenderStates m_states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_vert, m_frag;
};

TEST_F(LineDrawObjects, TheStripWidensOnTheGpuWithBevelJoins) {
    constexpr uint32_t kLine = 0x0000FFFFu;
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> points;
    } lines[] = {{"straight", {{100, 512}, {900, 512}}}, {"turning", {{100, 512}, {500, 512}, {500, 900}}}};
    for (const auto& l : lines) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_ARC, 12, ObjArc(l.points));
        CLineDrawObj road;
        road.Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
        CVertexDataLine* data = road.CalculateData(&geo, 18, layer->GetRenderEngine().get());
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(1u, data->m_vecKeys.size());
        StripProbe probe;
        probe.Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
        probe.data = data;
        layer->Add(&probe, 1);
        view->Draw();
        Frame frame(view->surface);
        ASSERT_TRUE(frame.ok);
        layer->Clear();
        delete data;
        if (std::string(l.name) == "straight") {
            for (int y = 509; y <= 515; ++y) EXPECT_EQ(kLine, frame.Local(500, y)) << "row of local y " << y;
            EXPECT_NE(kLine, frame.Local(500, 508 - 7)) << "7 rows below the band";
            EXPECT_NE(kLine, frame.Local(500, 515 + 7)) << "7 rows above the band";
            EXPECT_NE(kLine, frame.Local(95, 512)) << "no caps drawn by this program";
        } else {
            EXPECT_EQ(kLine, frame.Local(501, 510));
            EXPECT_NE(kLine, frame.Local(503, 508)) << "the miter corner is cut (bevel)";
            EXPECT_EQ(kLine, frame.Local(500, 700)) << "the upward leg";
        }
    }
}

}  // namespace
