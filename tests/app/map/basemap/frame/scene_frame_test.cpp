// Draw objects in real frames of the map view (drawharness): objects paint
// the 1024 x 1024 surface in one colour each; the centre pixel after the
// frame shows which drew last.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>
#include <new>
#include <string>

#include "support/drawharness/drawharness.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

// Allocations of each thread through operator new, for the steady-frame test.
namespace {
thread_local long t_allocations = 0;
long ThreadAllocations() { return t_allocations; }
}  // namespace

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ::operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Paints the whole surface with its colour (0xRRGGBBAA) and takes a fade step.
class Paint : public CDrawObj {
public:
    Paint(uint32_t colour, float order, int key = 1) : m_nColour(colour) {
        m_fOrder = order;
        m_nGroupKey = key;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override {
        if (fade) UpateAnimation();
        lastType = static_cast<int>(type);
        glClearColor(((m_nColour >> 24) & 0xFF) / 255.0f, ((m_nColour >> 16) & 0xFF) / 255.0f,
                     ((m_nColour >> 8) & 0xFF) / 255.0f, (m_nColour & 0xFF) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    uint32_t m_nColour;
    bool fade = false;
    int lastType = -1;
};

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu, kYellow = 0xFFFF00FFu,
                   kCyan = 0x00FFFFFFu;

// The process's view with a two-pass draw layer at the end of its lists.
class SceneFrame : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = _tavmo_vi::VNew<TestDrawLayer>(1, __FILE__, __LINE__, 2);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
        }
        layer->Clear();
    }
    void TearDown() override {
        if (layer) layer->Clear();
        _tavmo_vi::CVTestClock::Reset();
    }
    // The centre after one frame of the view.
    uint32_t Centre() {
        view->Draw();
        Frame frame(view->surface);
        EXPECT_TRUE(frame.ok);
        return frame.Centre();
    }
    View* view = nullptr;
    static TestDrawLayer* layer;
};

TestDrawLayer* SceneFrame::layer = nullptr;

TEST_F(SceneFrame, WithoutObjectsTheGridShows) {
    EXPECT_NE(nullptr, dynamic_cast<CVStyle*>(view->control->GetStyle())) << "the real style component";
    EXPECT_EQ(drawharness::kMagenta, Centre());
    for (int i = 0; i < CVMapControl::kBaseTextureCount; ++i)
        EXPECT_TRUE(view->control->BaseTexture(i)) << "the style's base image " << i;
}

TEST_F(SceneFrame, HigherOrderDrawsLater) {
    Paint red(kRed, 6.0f), blue(kBlue, 5.0f);
    layer->Add(&red, 1);
    layer->Add(&blue, 1);
    EXPECT_EQ(kRed, Centre());
}

TEST_F(SceneFrame, DeferredObjectsDrawAgainBeforeTheBoundaryOrAtTheEnd) {
    Paint green(kGreen, 100.0f), yellow(kYellow, 200.0f), cyan(kCyan, 16000.0f);
    green.m_bDeferred = true;
    layer->Add(&green, 1);
    layer->Add(&yellow, 1);
    EXPECT_EQ(kGreen, Centre()) << "the deferred pass after the last group";
    EXPECT_EQ(CSceneManger::kDeferredDrawType, green.lastType);

    layer->Add(&cyan, 1);
    EXPECT_EQ(kCyan, Centre()) << "the deferred pass before the group of 16000";

    // The first pass runs with noDeferredDraw set, and the switch is put
    // back for the second.
    layer->Clear();
    layer->Add(&green, 0);
    layer->Add(&yellow, 0);
    EXPECT_EQ(kYellow, Centre()) << "no deferred pass in the first pass";
    EXPECT_EQ(0, green.lastType);
    Paint blue(kBlue, 300.0f);
    blue.m_bDeferred = true;
    layer->Add(&blue, 1);
    layer->Add(&green, 1);
    EXPECT_EQ(kBlue, Centre()) << "the second pass defers again";
}

TEST_F(SceneFrame, BadEntriesAreSkippedAndTheRestDraws) {
    Paint red(kRed, 6.0f);
    layer->Add(nullptr, 1);
    layer->Add(&red, 1);
    layer->Add(nullptr, 0);
    EXPECT_EQ(kRed, Centre());
}

TEST_F(SceneFrame, FadeInAsksTheViewForFramesUntilOpaque) {
    _tavmo_vi::CVTestClock::Freeze();
    Paint red(kRed, 6.0f);
    red.fade = true;
    red.Init(_VDPoint{0.0, 0.0}, layer, 18, 6.0f);
    layer->Add(&red, 1);
    ASSERT_EQ(static_cast<IVMapbaseInterface*>(view->control), layer->GetMapControl());
    const int before = view->control->fadeRequests.load();
    EXPECT_EQ(kRed, Centre());
    EXPECT_NEAR(0.40f, red.m_fAlpha, 0.01f);
    EXPECT_EQ(before + 1, view->control->fadeRequests.load()) << "one (39, 102, 0)";
    _tavmo_vi::CVTestClock::Advance(501);
    Centre();
    EXPECT_EQ(1.0f, red.m_fAlpha);
    Centre();
    EXPECT_EQ(before + 1, view->control->fadeRequests.load()) << "no request once opaque";
}

TEST_F(SceneFrame, ASteadyFrameAllocatesNothing) {
    Paint red(kRed, 6.0f), blue(kBlue, 5.0f, 2), green(kGreen, 100.0f), cyan(kCyan, 16000.0f), yellow(kYellow, 5.0f);
    green.m_bDeferred = true;
    layer->Add(&red, 0);
    layer->Add(&yellow, 0);
    layer->Add(&blue, 1);
    layer->Add(&green, 1);
    layer->Add(&cyan, 1);
    layer->allocationCounter = &ThreadAllocations;
    EXPECT_EQ(kCyan, Centre()) << "the first frame sizes the managers";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kCyan, Centre());
        EXPECT_EQ(0, layer->passAllocations) << "frame " << i;
        EXPECT_EQ(0, layer->liveBlockDelta) << "frame " << i;
    }
    layer->allocationCounter = nullptr;
}

TEST_F(SceneFrame, StencilProbeCountsWhereTheStencilEquals) {
    view->Draw();
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    constexpr int kAll = drawharness::kSize * drawharness::kSize;
    EXPECT_EQ(kAll, drawharness::StencilProbe(view->surface, 0));
    EXPECT_EQ(0, drawharness::StencilProbe(view->surface, 1));
    // Stencil 1 in the lower-left 100 x 50 local rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 100, 50);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearStencil(0);
    EXPECT_EQ(100 * 50, drawharness::StencilProbe(view->surface, 1));
    Frame frame(view->surface);
    EXPECT_EQ(0x00FF00FFu, frame.Local(0, 0)) << "local (0, 0) is the bottom-left pixel";
    EXPECT_EQ(0x00FF00FFu, frame.Local(99, 49));
    EXPECT_EQ(0x000000FFu, frame.Local(100, 49));
    EXPECT_EQ(0x000000FFu, frame.Local(99, 50));
    EXPECT_EQ(0x000000FFu, frame.At(0, 0)) << "the top row is local y 1023";
}

}  // namespace
