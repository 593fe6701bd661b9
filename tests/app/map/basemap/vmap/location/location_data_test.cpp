// The location marks: their preparation (textures, circle, colours), the
// change tolerances of a request and the visibility test.
#include <cmath>

#include "../../../../../../bench/support/counting_render.h"
#include "location_world.h"

namespace locationtest {
namespace {

using _tavmo_framework::CLocationData;

class LocationData : public LocationSuite {};

tagLocationDrawParam Entry(float radius, int normalStyle = 26) {
    tagLocationDrawParam e;
    e.radius = radius;
    e.locNormalKey = CVString("NormalLoc");
    e.locNormalStyleId = normalStyle;
    e.locFocusKey = CVString("FocusLoc");
    e.locFocusStyleId = 27;
    e.fanKey = CVString("iconFanKey");
    e.fanStyleId = 0;
    e.areaColor = 69;
    e.lineColor = 71;
    return e;
}

TEST_F(LocationData, CircleIsA147VertexFanAndColoursResolve) {
    // A layer of the factory outside the view; its engine keeps buffers in memory.
    void* made = nullptr;
    ASSERT_EQ(0, IVLocationLayerFactory::CreateInstance(CVString(CLocationLayer::kInterfaceId), &made));
    auto* layer = dynamic_cast<CLocationLayer*>(static_cast<CBaseLayer*>(made));
    ASSERT_NE(nullptr, layer);
    struct Drop {
        CLocationLayer* l;
        ~Drop() { l->Release(); }
    } drop{layer};
    layer->AttachSytleMan(view->control->GetStyle());
    layer->SetRenderEngine(std::make_shared<benchsupport::CountingEngine>());
    CLocationData data;
    data.SetOwner(layer);
    LocationEntries in;
    tagLocationDrawParam circle = Entry(12.0f), plain = Entry(0.0f);
    in.Add(circle);
    in.Add(plain);
    CMapStatus status;
    data.SetData(in, status);
    LocationEntries& out = *data.GetData();
    ASSERT_EQ(2, out.GetSize());

    ASSERT_TRUE(out[0].circleBuffer);
    ASSERT_EQ(1764u, out[0].circleBuffer->getBufferLength());
    const float* v = static_cast<const float*>(out[0].circleBuffer->getBufferData());
    EXPECT_FLOAT_EQ(12.0f, v[0]);
    EXPECT_FLOAT_EQ(0.0f, v[1]);
    EXPECT_FLOAT_EQ(0.0f, v[2]);
    EXPECT_NEAR(12.0 * std::cos(2 * M_PI / 50), v[3], 1e-5);
    EXPECT_NEAR(12.0 * std::sin(2 * M_PI / 50), v[4], 1e-5);
    EXPECT_FLOAT_EQ(0.0f, v[5]);
    // The last triangle ends on point 50, back at angle 0.
    EXPECT_NEAR(12.0, v[146 * 3], 1e-4);
    EXPECT_NEAR(0.0, v[146 * 3 + 1], 1e-4);
    EXPECT_EQ(0xFFFF0000u, out[0].areaColor);  // line 69: blue, red in the low byte
    EXPECT_EQ(0xFF00FF00u, out[0].lineColor);
    EXPECT_TRUE(out[0].areaResolved);

    EXPECT_FALSE(out[1].circleBuffer);
    EXPECT_EQ(69u, out[1].areaColor);
    EXPECT_EQ(71u, out[1].lineColor);
    // Style id 0 keeps the key as the bundle gave it.
    EXPECT_EQ(0, out[1].fanKey.Compare(CVString("iconFanKey")));
    data.Release();
}

TEST_F(LocationData, FactoryAnswersItsInterfaceAndKeepsTheCallback) {
    void* out = &out;
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVLocationLayerFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(0, IVLocationLayerFactory::CreateInstance(CVString(CLocationLayer::kInterfaceId), &out));
    auto* layer = dynamic_cast<CLocationLayer*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(nullptr, layer);
    CMapStatus status;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(0, layer->Req(status));  // no callback yet
    layer->SetDataCallBackFunc(&Callback);
    layer->SetDataCallBackFunc(nullptr);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    // A buffer still waiting to be shown asks for no second load.
    layer->Req(status);
    {
        std::lock_guard<std::mutex> g(AnswerLock());
        const locationtest::Answer& a = Answers()[reinterpret_cast<unsigned long>(layer)];
        EXPECT_EQ(1, a.calls);
        EXPECT_EQ(0, a.calledUnderDataLock);
    }
    EXPECT_EQ(1, layer->BeginLocationAnimation());
    layer->Release();
}

TEST_F(LocationData, MarksOfOneStyleShareOneTexture) {
    CLocationLayer* layer = AddLocation({});
    ASSERT_NE(nullptr, layer);
    CLocationData data;
    data.SetOwner(layer);
    LocationEntries in;
    tagLocationDrawParam mark = Entry(0.0f);
    in.Add(mark);
    in.Add(mark);
    CMapStatus status;
    data.SetData(in, status);
    LocationEntries& out = *data.GetData();
    ASSERT_EQ(2, out.GetSize());
    const CVString key = out[0].locNormalKey;
    EXPECT_NE(0, key.Compare(CVString("NormalLoc")));
    EXPECT_EQ(0, key.Compare(out[1].locNormalKey));
    ImageTextrueRes* res = layer->GetImageFromGroup(key);
    ASSERT_NE(nullptr, res);
    EXPECT_EQ(2, res->refCount);
    data.Release();
    EXPECT_EQ(0, data.GetData()->GetSize());
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
    // Releasing an empty buffer, or filling it with nothing, leaves it empty.
    data.Release();
    LocationEntries none;
    data.SetData(none, status);
    EXPECT_EQ(0, data.GetData()->GetSize());
}

TEST_F(LocationData, RequestAnswersOnlyChangesBeyondTheTolerances) {
    CLocationLayer* layer = AddLocation({});
    ASSERT_NE(nullptr, layer);
    Mark m;
    m.x = static_cast<int>(kCx);
    m.y = static_cast<int>(kCy);
    m.radius = 30;
    m.direction = 10;
    const struct {
        int heading;
        int radius;
        int x;
        int answer;
    } steps[] = {
        {10, 30, 0, 1},  // the first request
        {15, 30, 0, 0},  // +5 degrees
        {16, 30, 0, 1},  // +6 from the last change
        {16, 31, 0, 1},  // radius +1
        {16, 31, 1, 1},  // moved
        {16, 31, 1, 0},  // the same again
    };
    for (const auto& s : steps) {
        m.direction = s.heading;
        m.radius = s.radius;
        Mark moved = m;
        moved.x += s.x;
        Answer(layer, {moved}, 1);
        EXPECT_EQ(s.answer, Request(layer)) << "heading " << s.heading << " radius " << s.radius;
        Frame();
    }

    // Radius changes under one map unit count as none; the first entry alone is compared.
    LocationEntries a, b;
    tagLocationDrawParam e = Entry(30.0f);
    e.x = 5;
    a.Add(e);
    tagLocationDrawParam other = e;
    other.x = 900;
    a.Add(other);
    EXPECT_EQ(1, layer->HasLocationChanged(a));
    e.radius = 30.9f;
    b.Add(e);
    other.x = 1900;
    b.Add(other);
    EXPECT_EQ(0, layer->HasLocationChanged(b));
    b[0].radius = 31.0f;
    EXPECT_EQ(1, layer->HasLocationChanged(b));
}

TEST_F(LocationData, CallbackAnsweringZeroEmptiesTheMarksAtTheNextFrame) {
    QuadRecorder rec;
    Mark m;
    m.x = static_cast<int>(kCx);
    m.y = static_cast<int>(kCy);
    CLocationLayer* layer = AddLocation({m}, &rec);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(1, Request(layer));
    Frame(&rec);
    EXPECT_EQ(1u, rec.Of(LocationQuad::kDirection).size());
    Answer(layer, {m}, 0);
    EXPECT_EQ(0, Request(layer));
    Frame(&rec);
    EXPECT_TRUE(rec.quads.empty());
}

TEST_F(LocationData, VisibilityUsesTheCircleOrTheIconSquare) {
    CLocationLayer* layer = AddLocation({});
    ASSERT_NE(nullptr, layer);
    CMapStatus status = view->control->GetMapStatus(0);
    // The screen x of the view's left edge in map units from the centre.
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    ASSERT_TRUE(engine && engine->m_camera);
    float sx = 0, sy = 0;
    ASSERT_TRUE(engine->m_camera->world2Screen(0.0f, 0.0f, 0.0f, sx, sy));
    const int edge = -static_cast<int>(std::lround(sx));
    const struct {
        int offScreen;  // pixels left of the screen's left edge
        int radius;
        int normalStyle;
        int visible;
    } cases[] = {
        {15, 20, 26, 1},  // a 20 px circle: its square reaches 5 px in
        {30, 20, 26, 0},  // 10 px short
        {12, 10, 26, 1},  // a 10 px circle: the 16 px icon reaches 4 px in
        {20, 10, 26, 0},
        {12, 10, 0, 0},   // without a style id the circle alone counts
        {12, 5, 28, 1},   // a 12 px icon counts as 15 px
        {17, 5, 28, 0},
    };
    for (const auto& c : cases) {
        LocationEntries marks;
        tagLocationDrawParam e = Entry(static_cast<float>(c.radius), c.normalStyle);
        e.x = static_cast<int>(kCx) + edge - c.offScreen;
        e.y = static_cast<int>(kCy);
        marks.Add(e);
        EXPECT_EQ(c.visible, layer->IsValidLocationInfo(marks, status))
            << c.offScreen << " px off, radius " << c.radius << ", style " << c.normalStyle;
        if (c.radius <= 15 && c.normalStyle) EXPECT_TRUE(marks[0].locIconImage);
    }
}

}  // namespace
}  // namespace locationtest
