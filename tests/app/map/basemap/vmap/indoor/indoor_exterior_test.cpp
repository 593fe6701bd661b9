// Indoor exteriors and the underground mask: shell buffers and keys, the
// passes as a recording render sees them (matrix, states, colours, pieces),
// colour overrides, the extra-exterior object, and the mask's pixels in
// frames of the harness view.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "../../../../../../bench/support/counting_render.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorStencilLayerDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/drawharness/indoor_styles.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_framework;

namespace exteriorframe {

using Outline = std::vector<std::pair<float, float>>;
using Outlines = CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>;

constexpr int kRed = 90, kWhite = 91;
constexpr uint32_t kRedFramePixel = 0xFF0000FFu;

// What the render had bound at one draw call.
struct Call {
    bool indexed = false;
    _tavmo_vi::PrimitiveMode mode = _tavmo_vi::ePrimitiveTriangles;
    int first = 0, count = 0;
    _tavmo_vi::eKShaderType shader = _tavmo_vi::eKShaderPositionPureColor;
    _tavmo_vi::CompareFunction depth = _tavmo_vi::eCompareAlways;
    bool depthWrites = false;
    _tavmo_vi::CompareFunction stencil = _tavmo_vi::eCompareAlways;
    _tavmo_vi::StencilOperation stencilPass = _tavmo_vi::eStencilKeep;
    unsigned reference = 0;
    std::array<float, 16> mvp{};
    std::array<float, 4> colour{};  // u_color
    bool useAlpha = false;          // u_bUseColorAlpha
    float alpha = 0.0f;             // u_fColorAlpha
    std::vector<uint32_t> colours;  // stream 1
    unsigned quadBytes = 0;
};

class Uniforms : public _tavmo_vi::UniformBuffer {
public:
    void updateUniform(const std::string&, int offset, _tavmo_vi::Uniform_DataType type, const void* value) override {
        const size_t n = _tavmo_vi::GetUniformDataTypeSize(type);
        if (bytes.size() < offset + n) bytes.resize(offset + n);
        std::memcpy(bytes.data() + offset, value, n);
    }
    template <class T>
    T Read(size_t offset) const {
        T v{};
        if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }
    std::vector<unsigned char> bytes;
};

class Recorder : public benchsupport::CountingRender {
public:
    explicit Recorder(benchsupport::Counts& c) : CountingRender(c) {}
    void setVertexBuffer(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, int index) override {
        if (index == 1) stream1 = b;
    }
    void setVertexBytes(const void*, unsigned length, int) override { quad = length; }
    void setVertexUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int) override {
        matrix = std::dynamic_pointer_cast<Uniforms>(b);
    }
    void setFragmentUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int) override {
        fragment = std::dynamic_pointer_cast<Uniforms>(b);
    }
    void setRenderStatus(const _tavmo_vi::RenderStates& s) override { states = s; }
    void setStencilReferenceValue(unsigned v) override { reference = v; }
    void drawPrimitves(_tavmo_vi::PrimitiveMode mode, int first, int count) override {
        Record(false, mode, first, count);
    }
    void drawIndexedPrimitives(_tavmo_vi::PrimitiveMode mode, int count, _tavmo_vi::IndexType,
                               const std::shared_ptr<_tavmo_vi::VertexBuffer>&, int first) override {
        Record(true, mode, first, count);
    }
    std::vector<Call> calls;

private:
    void Record(bool indexed, _tavmo_vi::PrimitiveMode mode, int first, int count) {
        Call c;
        c.indexed = indexed;
        c.mode = mode;
        c.first = first;
        c.count = count;
        if (states.pipeline) c.shader = states.pipeline->getShaderType();
        if (states.depthStencil) {
            const _tavmo_vi::DepthStencilDescriptor& d = states.depthStencil->getDescriptor();
            c.depth = d.depthCompareFunction;
            c.depthWrites = d.depthWriteEnabled;
            c.stencil = d.stencilCompareFunction;
            c.stencilPass = d.depthStencilPassOperation;
        }
        c.reference = reference;
        if (matrix)
            for (int i = 0; i < 16; ++i) c.mvp[static_cast<size_t>(i)] = matrix->Read<float>(4 * i);
        if (fragment && c.shader == _tavmo_vi::eKShaderPositionColor) {
            c.useAlpha = fragment->Read<bool>(offsetof(_tavmo_vi::PositionColor_Frag_Uniforms, u_bUseColorAlpha));
            c.alpha = fragment->Read<float>(offsetof(_tavmo_vi::PositionColor_Frag_Uniforms, u_fColorAlpha));
        } else if (fragment) {
            for (int i = 0; i < 4; ++i) c.colour[static_cast<size_t>(i)] = fragment->Read<float>(4 * i);
        }
        if (!indexed && stream1 && stream1->getBufferData()) {
            c.colours.resize(stream1->getBufferLength() / 4);
            std::memcpy(c.colours.data(), stream1->getBufferData(), c.colours.size() * 4);
        }
        c.quadBytes = quad;
        calls.push_back(std::move(c));
    }
    _tavmo_vi::RenderStates states;
    unsigned reference = 0;
    unsigned quad = 0;
    std::shared_ptr<_tavmo_vi::VertexBuffer> stream1;
    std::shared_ptr<Uniforms> matrix, fragment;
};

class RecordingEngine : public benchsupport::CountingEngine {
public:
    RecordingEngine() {
        recorder = std::make_shared<Recorder>(counts);
        m_render = recorder;
    }
    std::shared_ptr<_tavmo_vi::UniformBuffer> createUniformBufferWithSize(unsigned) override {
        return std::make_shared<Uniforms>();
    }
    std::shared_ptr<Recorder> recorder;
};

CZVDBIndoorBound Bound(const Outline& xy) {
    CZVDBIndoorBound b;
    for (const auto& p : xy) {
        _VPointF2 q{p.first, p.second};
        b.m_arrPoints.Add(q);
    }
    return b;
}
Outline Box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

template <class T>
std::vector<T> Bytes(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b) {
    std::vector<T> out;
    if (!b || !b->getBufferData()) return out;
    out.resize(b->getBufferLength() / sizeof(T));
    std::memcpy(out.data(), b->getBufferData(), out.size() * sizeof(T));
    return out;
}

IndoorDrawExteriorsOptions Pass(uint8_t walls = 1, uint8_t tops = 1, uint8_t outlines = 0) {
    IndoorDrawExteriorsOptions o;
    o.drawWalls = walls;
    o.drawTops = tops;
    o.drawOutlines = outlines;
    return o;
}

// Draws an object for its own status, centred on the tile's local (512, 512).
class AtLevel : public CDrawObj {
public:
    AtLevel(CDrawObj* obj, float level) : m_pObj(obj), m_status(drawharness::Status(512.0, 512.0, level)) {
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

class ExteriorFrames : public drawharness::FrameSuite<ExteriorFrames> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (HasFatalFailure()) return;
        man.m_id = drawharness::TileId();
        if (!recording) {
            recording = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
            ASSERT_NE(recording, nullptr);
            recording->AddRef();
            recording->AttachSytleMan(view->control->GetStyle());
        }
        engine = std::make_shared<RecordingEngine>();
        recording->SetRenderEngine(engine);
    }
    void TearDown() override {
        if (recording) recording->SetRenderEngine(nullptr);
        FrameSuite::TearDown();
    }
    template <class T>
    std::unique_ptr<T> Make(CBaseLayer* on, float order = 1.0f) {
        auto obj = std::make_unique<T>();
        obj->Init(_VDPoint{0.0, 0.0}, on, 18, order);
        obj->SetDrawLayerMan(&man);
        return obj;
    }
    std::unique_ptr<CIndoorExteriorDrawObj> Shell(const std::vector<Outline>& rings, CBaseLayer* on,
                                                  int skipTileEdges = 0, int style = kRed, int wallStyle = 0) {
        auto obj = Make<CIndoorExteriorDrawObj>(on);
        Outlines outlines;
        for (const Outline& r : rings) {
            CZVDBIndoorBound b = Bound(r);
            outlines.Add(b);
        }
        obj->CalculateIDRExterior(outlines, 18, style, wallStyle, &man, 0, skipTileEdges);
        obj->SetBuildingID(CVString("B"));
        obj->SetFocusID(CVString("B"));
        return obj;
    }
    std::vector<Call> Record(CDrawObj& obj, float level) {
        engine->recorder->calls.clear();
        CMapStatus status = drawharness::Status(512.0, 512.0, level);
        obj.Draw(status, DRAW_TYPE());
        return engine->recorder->calls;
    }
    // The pass matrix of the tile at level with z lifted by zOffset (units of
    // level 18) and scaled by h.
    std::array<float, 16> Expected(float level, float zOffset, float h) {
        const double k = std::pow(2.0, level - 18.0), t = std::pow(2.0, level - 18.0);
        _tavmo_vi::RenderMatrix model;
        model.setTranslatef(static_cast<float>(k * (0.0 - 512.0)), static_cast<float>(k * (0.0 - 512.0)),
                            static_cast<float>(k * zOffset));
        model.setScalef(static_cast<float>(t), static_cast<float>(t), static_cast<float>(t * h));
        std::array<float, 16> mvp{};
        engine->m_camera->getMVPMatrix(model, mvp.data());
        return mvp;
    }
    std::unique_ptr<drawharness::Frame> Frame(const std::vector<CDrawObj*>& objs, float level) {
        std::vector<std::unique_ptr<AtLevel>> at;
        for (CDrawObj* o : objs) {
            at.push_back(std::make_unique<AtLevel>(o, level));
            layer->Add(at.back().get(), 1);
        }
        view->Draw();
        layer->Clear();
        return std::make_unique<drawharness::Frame>(view->surface);
    }

    GridDrawLayerMan man;
    std::shared_ptr<RecordingEngine> engine;
    static inline mapfakes::FakeLayerT<CBaseLayer>* recording = nullptr;
};

void ExpectMatrix(const std::array<float, 16>& got, const std::array<float, 16>& want, const char* what) {
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f * (1.0f + std::fabs(want[i]))) << what << " [" << i << "]";
}

TEST_F(ExteriorFrames, ShellWallsTopsAndOutlines) {
    auto obj = Shell({Box(100, 100, 300, 300)}, recording, 0, kRed, kWhite);
    ASSERT_EQ(obj->IsValid(), 1);
    const auto walls = Bytes<_VPointF3>(obj->wallChunks[0].vertices);
    ASSERT_EQ(walls.size(), 24u);
    float top = 0.0f;
    for (const _VPointF3& v : walls) top = std::max(top, v.z);
    EXPECT_FLOAT_EQ(top, 6.0f);
    // The colours are the wall style's fill shaded as the wall builder does.
    _tavmo_vi::vi_map::VertexArray refV;
    _tavmo_vi::vi_map::ColorArray refC;
    std::vector<_VPointF3> ring{{100, 100, 6}, {300, 100, 6}, {300, 300, 6}, {100, 300, 6}};
    _tavmo_vi::vi_map::ZGLCreatePolyHouseSideListFWithBlending(refV, refC, ring.data(), 4, drawharness::kIndoorWhite,
                                                               0, 1.0f, 0);
    const auto colours = Bytes<uint32_t>(obj->wallChunks[0].attribute);
    ASSERT_EQ(static_cast<int>(colours.size()), refC.GetSize());
    for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colours[i], refC[static_cast<int>(i)]) << i;
    ASSERT_EQ(obj->wallKeys.GetSize(), 1);
    EXPECT_EQ(obj->wallKeys[0].nVertexCount, 24);
    EXPECT_FLOAT_EQ(obj->wallKeys[0].fGreen, 1.0f);  // wall style white
    ASSERT_EQ(obj->topKeys.GetSize(), 1);
    EXPECT_EQ(obj->topKeys[0].nVertexCount, 6);
    EXPECT_FLOAT_EQ(obj->topKeys[0].fRed, 1.0f);  // fill red
    EXPECT_FLOAT_EQ(obj->topKeys[0].fBlue, 0.0f);
    ASSERT_EQ(obj->outlineKeys.GetSize(), 1);
    EXPECT_EQ(obj->outlineKeys[0].nVertexCount, 8);
    EXPECT_EQ(Bytes<uint16_t>(obj->outlineChunks[0].indices), (std::vector<uint16_t>{0, 1, 1, 2, 2, 3, 3, 0}));
    EXPECT_FLOAT_EQ(obj->colour[2], 1.0f);  // edge blue
    EXPECT_FLOAT_EQ(obj->colour[0], 0.0f);

    // Along x = 1024 with tile edges skipped: three walls, a (0,0) pair last.
    auto cut = Shell({Box(900, 100, 1024, 300)}, recording, 1);
    EXPECT_EQ(Bytes<_VPointF3>(cut->wallChunks[0].vertices).size(), 18u);
    EXPECT_EQ(Bytes<uint16_t>(cut->outlineChunks[0].indices), (std::vector<uint16_t>{0, 1, 2, 3, 3, 0, 0, 0}));
    EXPECT_EQ(cut->outlineKeys[0].nVertexCount, 8);

    // Short, flat and closed outlines: the short and flat ones build nothing,
    // the closed one is taken without its repeated point.
    Outline closed = Box(400, 400, 500, 500);
    closed.push_back(closed.front());
    auto mixed = Shell({{{10, 10}, {50, 50}}, {{10, 10}, {20, 20}, {30, 30}}, closed}, recording);
    EXPECT_EQ(mixed->wallKeys.GetSize(), 1);
    EXPECT_EQ(mixed->topKeys.GetSize(), 1);
    EXPECT_EQ(mixed->outlineKeys.GetSize(), 1);
    EXPECT_EQ(Bytes<_VPointF3>(mixed->wallChunks[0].vertices).size(), 24u);
    EXPECT_EQ(Bytes<_VPointF3>(mixed->outlineChunks[0].vertices).size(), 4u);
}

TEST_F(ExteriorFrames, PassMatrixStatesAndAlphas) {
    struct Case {
        const char* what;
        float level;
        int floor;
        bool focused;
        int showMode;
        float heightScale;
        uint8_t depthTest;
        float wantH;
        _tavmo_vi::CompareFunction wantDepth;
        float wantTopAlpha;
    } cases[] = {
        {"z offset 12 at 19", 19.0f, 1, true, 0, kIndoorOptionUnset, 0, 1.0f, _tavmo_vi::eCompareAlways, 1.0f},
        {"height scale 2", 19.0f, 1, true, 0, 2.0f, 1, 2.0f, _tavmo_vi::eCompareLessEqual, 1.0f},
        {"underground focused at 19", 19.0f, -1, true, 0, kIndoorOptionUnset, 0, 0.5f, _tavmo_vi::eCompareAlways,
         1.0f},
        {"underground focused at 18", 18.0f, -1, true, 0, kIndoorOptionUnset, 0, 1.0f, _tavmo_vi::eCompareAlways,
         1.0f},
        {"not focused, tilted", 19.0f, 1, false, 1, kIndoorOptionUnset, 0, 1.0f, _tavmo_vi::eCompareLessEqual, 0.8f},
        {"focused, tilted", 19.0f, 1, true, 1, kIndoorOptionUnset, 0, 1.0f, _tavmo_vi::eCompareAlways, 0.5f},
    };
    auto obj = Shell({Box(100, 100, 300, 300)}, recording);
    for (const Case& c : cases) {
        obj->SetFloorNo(c.floor);
        obj->SetFocusID(CVString(c.focused ? "B" : "other"));
        obj->SetShowMode(c.showMode);
        obj->ClearDrawOption();
        IndoorDrawExteriorsOptions o = Pass();
        o.zOffset = 12.0f;
        o.heightScale = c.heightScale;
        o.depthTest = c.depthTest;
        obj->AddDrawOption(&o);
        const std::vector<Call> calls = Record(*obj, c.level);
        ASSERT_EQ(calls.size(), 2u) << c.what;  // walls, top
        for (const Call& call : calls) {
            ExpectMatrix(call.mvp, Expected(c.level, 12.0f, c.wantH), c.what);
            EXPECT_EQ(call.depth, c.wantDepth) << c.what;
            EXPECT_EQ(call.reference, 10u) << c.what;
            EXPECT_EQ(call.stencil, _tavmo_vi::eCompareAlways) << c.what;
            EXPECT_EQ(call.stencilPass, _tavmo_vi::eStencilReplace) << c.what;
        }
        EXPECT_EQ(calls[0].shader, _tavmo_vi::eKShaderPositionColor) << c.what;
        EXPECT_FALSE(calls[0].useAlpha) << c.what;
        EXPECT_FLOAT_EQ(calls[1].colour[3], c.wantTopAlpha) << c.what;
        EXPECT_FLOAT_EQ(calls[1].colour[0], 1.0f) << c.what;
    }
}

TEST_F(ExteriorFrames, OptionAlphaAndTopColourByLevel) {
    auto obj = Shell({Box(100, 100, 300, 300)}, recording);
    obj->SetShowMode(1);
    IndoorDrawExteriorsOptions o = Pass(1, 1, 1);
    o.alpha = 0.3f;
    o.topColour = static_cast<int32_t>(0x8000FF00u);  // green, alpha 128
    obj->AddDrawOption(&o);
    {  // at 18 the tops keep their colour and the default alpha; walls take 0.3
        const std::vector<Call> calls = Record(*obj, 18.0f);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_TRUE(calls[0].useAlpha);
        EXPECT_FLOAT_EQ(calls[0].alpha, 0.3f);
        EXPECT_FLOAT_EQ(calls[1].colour[0], 1.0f);
        EXPECT_FLOAT_EQ(calls[1].colour[3], 0.5f);
        EXPECT_EQ(calls[2].mode, _tavmo_vi::ePrimitiveLines);
        EXPECT_FLOAT_EQ(calls[2].colour[2], 1.0f);  // outline blue, option alpha
        EXPECT_FLOAT_EQ(calls[2].colour[3], 0.3f);
    }
    {  // at 19 the top colour replaces all four channels
        const std::vector<Call> calls = Record(*obj, 19.0f);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_FLOAT_EQ(calls[1].colour[0], 0.0f);
        EXPECT_FLOAT_EQ(calls[1].colour[1], 1.0f);
        EXPECT_NEAR(calls[1].colour[3], 128.0f / 255.0f, 1e-6);
        EXPECT_FLOAT_EQ(calls[2].colour[2], 1.0f);
    }
}

TEST_F(ExteriorFrames, WallColourOverridesLastOnePassOnly) {
    auto obj = Shell({Box(100, 100, 300, 300)}, recording);
    const std::vector<uint32_t> built = Bytes<uint32_t>(obj->wallChunks[0].attribute);
    ASSERT_EQ(built.size(), 24u);
    IndoorDrawExteriorsOptions first = Pass(), second = Pass();
    first.wallColour = static_cast<int32_t>(0xFF00FF00u);
    obj->AddDrawOption(&first);
    obj->AddDrawOption(&second);
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<Call> calls = Record(*obj, 19.0f);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].colours, std::vector<uint32_t>(24, 0xFF00FF00u)) << frame;
        EXPECT_EQ(calls[2].colours, built) << frame;
        // The top colour of both passes is the key's.
        EXPECT_FLOAT_EQ(calls[1].colour[0], 1.0f);
        EXPECT_FLOAT_EQ(calls[3].colour[0], 1.0f);
    }
    // A top colour changes the tops only.
    obj->ClearDrawOption();
    IndoorDrawExteriorsOptions tops = Pass(1, 1, 1);
    tops.topColour = static_cast<int32_t>(0xFFFFFF00u);  // cyan
    obj->AddDrawOption(&tops);
    const std::vector<Call> calls = Record(*obj, 19.0f);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].colours, built);
    EXPECT_FLOAT_EQ(calls[1].colour[0], 0.0f);
    EXPECT_FLOAT_EQ(calls[1].colour[2], 1.0f);
    EXPECT_FLOAT_EQ(calls[2].colour[0], 0.0f);  // outline still blue
    EXPECT_FLOAT_EQ(calls[2].colour[1], 0.0f);
}

TEST_F(ExteriorFrames, ExtraExteriorDrawsPerOwnOption) {
    auto shell = Shell({Box(100, 100, 300, 300)}, recording);
    shell->SetFocusID(CVString("other"));  // drawn as focused anyway
    CIndoorExteriorExDrawObj extra;
    IndoorDrawExteriorsOptions low = Pass(), high = Pass();
    high.zOffset = 6.0f;
    extra.AddDrawOption(&low);
    extra.AddDrawOption(&high);
    extra.AddDrawOption(nullptr);
    EXPECT_TRUE(Record(extra, 19.0f).empty());  // no exterior
    extra.exterior = shell.get();
    const std::vector<Call> calls = Record(extra, 19.0f);
    ASSERT_EQ(calls.size(), 4u);
    ExpectMatrix(calls[0].mvp, Expected(19.0f, 0.0f, 1.0f), "low");
    ExpectMatrix(calls[2].mvp, Expected(19.0f, 6.0f, 1.0f), "high");
    EXPECT_EQ(calls[0].depth, _tavmo_vi::eCompareAlways);
    EXPECT_TRUE(Record(*shell, 19.0f).empty());  // the exterior holds no option
}

TEST_F(ExteriorFrames, LongRangesDrawInPieces) {
    auto obj = Make<CIndoorExteriorDrawObj>(recording);
    obj->InitRenderResource();
    std::vector<_VPointF3> v(65535);
    std::vector<uint32_t> c(65535);
    std::vector<uint16_t> idx(65000);
    obj->wallChunks.push_back(
        indoor::BufferSet{engine->createBufferWithBytes(v.data(), 40000 * 12, _tavmo_vi::eStorageModeGPU),
                          engine->createBufferWithBytes(c.data(), 40000 * 4, _tavmo_vi::eStorageModeMemory), nullptr});
    tagDrawKey key = indoor::ColourKey(0xFFFFFFFFu, 0, 0);
    key.nVertexCount = 40000;
    obj->wallKeys.Add(key);
    obj->topChunks.push_back(indoor::BufferSet{
        engine->createBufferWithBytes(v.data(), 65535 * 12, _tavmo_vi::eStorageModeGPU), nullptr,
        engine->createBufferWithBytes(idx.data(), 65000 * 2, _tavmo_vi::eStorageModeGPU)});
    key.nVertexCount = 65000;
    obj->topKeys.Add(key);
    IndoorDrawExteriorsOptions o = Pass();
    obj->AddDrawOption(&o);
    const std::vector<Call> calls = Record(*obj, 19.0f);
    ASSERT_EQ(calls.size(), 5u);
    const std::pair<int, int> want[] = {{0, 30000}, {30000, 10000}, {0, 30000}, {30000, 30000}, {60000, 5000}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].indexed, i >= 2) << i;
        EXPECT_EQ(calls[i].first, want[i].first) << i;
        EXPECT_EQ(calls[i].count, want[i].second) << i;
    }
}

TEST_F(ExteriorFrames, ShellsPastOneBufferSetStartAnother) {
    // 17,000 small squares: the 16,384th starts a new top and outline set,
    // its keys counting from 0 there.
    std::vector<Outline> squares;
    for (int i = 0; i < 17000; ++i) {
        const float x = static_cast<float>(7 * (i % 140)), y = static_cast<float>(7 * (i / 140));
        squares.push_back(Box(x + 1, y + 1, x + 3, y + 3));
    }
    auto obj = Shell(squares, recording);
    ASSERT_EQ(obj->topChunks.size(), 2u);
    ASSERT_EQ(obj->outlineChunks.size(), 2u);
    ASSERT_EQ(obj->topKeys.GetSize(), 17000);
    EXPECT_EQ(obj->topKeys[16382].nParam, 0);
    EXPECT_EQ(obj->topKeys[16383].nParam, 1);
    EXPECT_EQ(obj->topKeys[16383].nFirstVertex, 0);
    EXPECT_EQ(obj->outlineKeys[16383].nParam, 1);
    EXPECT_EQ(obj->outlineKeys[16383].nFirstVertex, 0);
    EXPECT_EQ(Bytes<_VPointF3>(obj->outlineChunks[1].vertices).size(), 4u * (17000 - 16383));
    // 2,730 shells of 24 wall vertices fill a wall set.
    ASSERT_EQ(obj->wallChunks.size(), 7u);
    EXPECT_EQ(obj->wallKeys[2730].nParam, 1);
    EXPECT_EQ(obj->wallKeys[2730].nFirstVertex, 0);
    EXPECT_EQ(obj->wallKeys[2729].nFirstVertex, 2729 * 24);
    IndoorDrawExteriorsOptions o = Pass(0, 1, 0);
    obj->AddDrawOption(&o);
    EXPECT_EQ(Record(*obj, 19.0f).size(), 17000u);
}

TEST_F(ExteriorFrames, BadInputAndLifetime) {
    {  // no render engine: nothing built or drawn; resources at the first call with one
        recording->SetRenderEngine(nullptr);
        auto none = Shell({Box(100, 100, 300, 300)}, recording);
        EXPECT_EQ(none->IsValid(), 0);
        CIndoorStencilLayerDrawObj mask;
        mask.Init(_VDPoint{0.0, 0.0}, recording, 18, 1.0f);
        mask.SetFloorNo(-1);
        mask.SetFocusID(CVString("B"));
        mask.SetAlpha(0.5f);
        CMapStatus status = drawharness::Status(512.0, 512.0, 19.0f);
        mask.Draw(status, DRAW_TYPE());
        EXPECT_EQ(mask.renderStatusReady, 0);
        recording->SetRenderEngine(engine);
        const std::vector<Call> calls = Record(mask, 19.0f);
        EXPECT_EQ(mask.renderStatusReady, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mode, _tavmo_vi::ePrimitiveTriangleStrip);
        EXPECT_EQ(calls[0].count, 4);
        EXPECT_EQ(calls[0].quadBytes, 48u);
        EXPECT_EQ(calls[0].stencil, _tavmo_vi::eCompareNotEqual);
        EXPECT_EQ(calls[0].depth, _tavmo_vi::eCompareAlways);
        EXPECT_FALSE(calls[0].depthWrites);
        ExpectMatrix(calls[0].mvp, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "identity");
        EXPECT_FLOAT_EQ(calls[0].colour[0], 0.3f);
        EXPECT_FLOAT_EQ(calls[0].colour[3], 0.5f);
        mask.AppendDrawObjs(none.get());
        mask.ClearDrawObjs();
        mask.ClearDrawObjs();
        EXPECT_EQ(mask.maskedObjects.GetSize(), 0);
    }
    {  // unstyled and flat outlines build nothing; the rest draws
        CVLogCapture::Clear();
        auto unstyled = Shell({Box(100, 100, 300, 300)}, recording, 0, 12345);
        EXPECT_EQ(unstyled->IsValid(), 0);
        IndoorDrawExteriorsOptions o = Pass(1, 1, 1);
        unstyled->AddDrawOption(&o);
        EXPECT_TRUE(Record(*unstyled, 19.0f).empty());
        auto flat = Shell({Box(100, 100, 100, 300), Box(400, 400, 500, 500)}, recording);
        flat->AddDrawOption(&o);
        EXPECT_EQ(Record(*flat, 19.0f).size(), 3u);
        int lines = 0;
        for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("indoor exterior") != std::string::npos;
        EXPECT_EQ(lines, 2);
    }
    {  // memory comes back
        const auto blocks = _tavmo_vi::CVMem::LiveBlocks();
        {
            auto obj = Shell({Box(100, 100, 300, 300), Box(400, 400, 500, 500)}, recording);
            IndoorDrawExteriorsOptions o = Pass(1, 1, 1);
            obj->AddDrawOption(&o);
            CIndoorStencilLayerDrawObj mask;
            mask.AppendDrawObjs(obj.get());
            Record(*obj, 19.0f);
        }
        EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), blocks);
    }
}

bool NearGrey(uint32_t pixel, int r, int g, int b) {
    return std::abs(static_cast<int>(pixel >> 24) - r) <= 2 && std::abs(static_cast<int>((pixel >> 16) & 0xFF) - g) <= 2 &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - b) <= 2;
}

TEST_F(ExteriorFrames, UndergroundMaskDimsAllButIndoorPixels) {
    const unsigned oldGrid = mapfakes::S().gridColour.load();
    mapfakes::S().gridColour = 0xFFFFFFFFu;
    CZVDBGeoLayer geo;
    auto square = std::make_shared<CZVDBGeoBRegion2D>();
    {
        const std::vector<_VPointF3> ring{{400, 400, 0}, {600, 400, 0}, {600, 600, 0}, {400, 600, 0}, {400, 400, 0}};
        const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * ring.size());
        square->m_pDataF = static_cast<_VPointF3*>(_tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__));
        square->m_nLengthF = bytes;
        square->m_nCount = static_cast<uint16_t>(ring.size());
        std::memcpy(square->m_pDataF, ring.data(), bytes);
    }
    geo.Add(ZVDB_OBJ_REGION, kRed, square);
    auto floor = Make<CIndoorSurfaceDrawObj>(layer, 1.0f);
    Outlines none;
    floor->CalculateIDRGridSurface(&geo, 18, none, EMAPSTYLEMODE(), 0);
    IndoorDrawSurfaceOptions surfaces;
    surfaces.drawSurfaces = 1;
    floor->AddDrawOption(&surfaces);
    auto shell = Shell({Box(300, 300, 350, 350)}, layer);
    IndoorDrawExteriorsOptions tops = Pass(0, 1, 0);
    shell->AddDrawOption(&tops);
    auto mask = Make<CIndoorStencilLayerDrawObj>(layer, 65535.0f);
    struct Case {
        const char* what;
        float level;
        int floor;
        const char* focus;
        bool dims;
        bool twice;  // the tile layer draws an underground mask in its scene and after it
    } cases[] = {
        {"underground at 19", 19.0f, -1, "B", true, false},
        {"underground at 18.5", 18.5f, -1, "B", true, false},
        {"underground at 18.4", 18.4f, -1, "B", false, false},
        {"floor 2", 19.0f, 2, "B", false, false},
        {"no focus", 19.0f, -1, "", false, false},
        {"asked twice in a frame: blends once", 19.0f, -1, "B", true, true},
    };
    for (const Case& c : cases) {
        mask->SetAlpha(0.5f);  // each frame's, as the layer sets it
        mask->SetFloorNo(c.floor);
        mask->SetFocusID(CVString(c.focus));
        std::vector<CDrawObj*> objs{floor.get(), shell.get(), mask.get()};
        if (c.twice) objs.push_back(mask.get());
        auto f = Frame(objs, c.level);
        ASSERT_TRUE(f->ok) << c.what;
        const double scale = std::pow(2.0, c.level - 18.0);
        const int red = static_cast<int>(std::lround(200 * scale)) * static_cast<int>(std::lround(200 * scale));
        const int shellRed = static_cast<int>(std::lround(50 * scale)) * static_cast<int>(std::lround(50 * scale));
        EXPECT_NEAR(f->Count(kRedFramePixel), red + shellRed, 4 * 400 * scale) << c.what;
        EXPECT_EQ(f->Local(500, 500), kRedFramePixel) << c.what;
        const uint32_t outside = f->Local(10, 1000);
        const uint32_t corner = f->Local(1000, 10);
        if (c.dims) {
            EXPECT_TRUE(NearGrey(outside, 166, 166, 166)) << c.what << std::hex << outside;
            EXPECT_TRUE(NearGrey(corner, 166, 166, 166)) << c.what << std::hex << corner;
            int grey = 0;
            for (int y = 0; y < drawharness::kSize; y += 8)
                for (int x = 0; x < drawharness::kSize; x += 8) grey += NearGrey(f->At(x, y), 166, 166, 166);
            int red8 = 0;
            for (int y = 0; y < drawharness::kSize; y += 8)
                for (int x = 0; x < drawharness::kSize; x += 8) red8 += f->At(x, y) == kRedFramePixel;
            EXPECT_GE(grey + red8, 128 * 128 - 4 * 128) << c.what;  // only edges of the squares between
        } else {
            EXPECT_TRUE(NearGrey(outside, 255, 255, 255)) << c.what << std::hex << outside;
        }
    }
    mapfakes::S().gridColour = oldGrid;
}

}  // namespace exteriorframe
