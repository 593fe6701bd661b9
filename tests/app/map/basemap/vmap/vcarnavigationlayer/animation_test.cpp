// Route animation of the car navigation layer: progress per route over the
// frozen clock (the selected route first, the others staggered, all done by
// 550 ms, one 789 at the end), its early end and restart, the progress as a
// point on a route, and the in-place move of a route's head pair.
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "carnavi_fixture.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VTime.h"

using namespace carnavitest;
using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace {

// A map controller that records what the animation asks of it.
class AnimationController : public BareMapbase {
public:
    int Update(unsigned int id, unsigned int arg1, int arg2) override {
        updates.emplace_back(id, arg1, arg2);
        return 0;
    }
    void UpdateDrawFPS() override { ++drawRates; }
    int Count(unsigned int id, unsigned int arg1, int arg2) const {
        int n = 0;
        for (const auto& u : updates) n += u == std::make_tuple(id, arg1, arg2);
        return n;
    }
    std::vector<std::tuple<unsigned int, unsigned int, int>> updates;
    int drawRates = 0;
};

// Pair bytes of the route vertex buffers.
constexpr int kPosFloats = 6;
constexpr int kTexFloats = 4;

// Vertex v's pair: positions (v, 1, 0) and (v, -1, 0), texture coordinates
// (0, v) and (1, v), styles 100 + v twice.
void PutVertex(RouteData& r, int pair, float v, int style) {
    float* p = static_cast<float*>(r.positionBuffer->getBufferData()) + pair * kPosFloats;
    const float pos[kPosFloats] = {v, 1.0f, 0.0f, v, -1.0f, 0.0f};
    std::memcpy(p, pos, sizeof(pos));
    float* t = static_cast<float*>(r.texCoordBuffer->getBufferData()) + pair * kTexFloats;
    const float tex[kTexFloats] = {0.0f, v, 1.0f, v};
    std::memcpy(t, tex, sizeof(tex));
    r.bufferStyles[2 * pair] = r.bufferStyles[2 * pair + 1] = style;
}

// The vertex each pair shows (its first position's x), and its style.
std::vector<float> PairValues(const RouteData& r) {
    std::vector<float> out;
    const int pairs = r.bufferLast - r.bufferFirst + 2;
    const float* p = static_cast<const float*>(r.positionBuffer->getBufferData());
    const float* t = static_cast<const float*>(r.texCoordBuffer->getBufferData());
    for (int i = 0; i < pairs; ++i) {
        EXPECT_EQ(p[i * kPosFloats], p[i * kPosFloats + 3]) << "pair " << i;
        EXPECT_EQ(p[i * kPosFloats], t[i * kTexFloats + 1]) << "pair " << i;
        out.push_back(p[i * kPosFloats]);
    }
    return out;
}

class RouteAnimation : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        CVTestClock::Reset();
        CVTestClock::Freeze();
        layer->SetMapControl(&controller);
    }
    void TearDown() override {
        CVTestClock::Reset();
        CarNavi::TearDown();
    }
    // A reply that starts an animation of count routes.
    void Animate(int count) {
        ASSERT_EQ(1, Load(Routes(++version, std::vector<int>(count, 50), ",\"banimation\":true")));
        ASSERT_EQ(1, layer->AnimationRunning());
    }
    int Run(int count, int selected, int mode = 0) {
        CMapStatus s = C()->GetMapStatus(0);
        s.naviStatus.words[1] = mode;
        return layer->RunRouteAnimation(s, count, selected);
    }
    // Buffers of bufferFirst 0 ... last with the head after vertex passed.
    std::shared_ptr<RouteData> Buffered(int last, int passed) {
        auto r = std::make_shared<RouteData>();
        r->bufferFirst = 0;
        r->bufferLast = last;
        r->passedIndex = passed;
        const int pairs = last + 2;
        auto engine = C()->GetRenderEngine();
        r->positionBuffer = engine->createBufferWithLength(pairs * kPosFloats * 4, _tavmo_vi::eStorageModeMemory);
        r->texCoordBuffer = engine->createBufferWithLength(pairs * kTexFloats * 4, _tavmo_vi::eStorageModeMemory);
        r->bufferStyles.assign(pairs * 2, 0);
        const int head = last - passed;
        for (int i = 0; i < pairs; ++i) {
            if (i == head) {
                PutVertex(*r, i, -1.0f, -1);
                continue;
            }
            const int v = i < head ? last - i : last - i + 1;
            PutVertex(*r, i, static_cast<float>(v), 100 + v);
        }
        return r;
    }

    AnimationController controller;
    int version = 0;
};

}  // namespace

TEST_F(RouteAnimation, TheSelectedRouteGrowsFirstAndTheOthersFollowUntil550) {
    Animate(3);
    ASSERT_EQ(1, Run(3, 1));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f}), layer->AnimationProgress());
    EXPECT_EQ(1, controller.Count(39, 101, 550));
    const struct {
        long long at;
        std::vector<float> progress;
    } rows[] = {
        {100, {0.0f, 0.4f, 0.0f}},
        {300, {0.25f, 1.0f, 0.0f}},
        {400, {0.75f, 1.0f, 0.25f}},
        {549, {1.0f, 1.0f, 0.995f}},
    };
    long long now = 0;
    for (const auto& r : rows) {
        CVTestClock::Advance(r.at - now);
        now = r.at;
        ASSERT_EQ(1, Run(3, 1));
        ASSERT_EQ(3u, layer->AnimationProgress().size());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.progress[i], layer->AnimationProgress()[i], 1e-5) << r.at << " ms, route " << i;
        EXPECT_EQ(1, layer->AnimationRunning()) << r.at;
    }
    EXPECT_TRUE(W().ends.Take().empty());
    EXPECT_EQ(0, controller.Count(39, 100, 0));
    CVTestClock::Advance(1);
    ASSERT_EQ(1, Run(3, 1));
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 1.0f}), layer->AnimationProgress());
    EXPECT_EQ(0, layer->AnimationRunning());
    EXPECT_EQ(0, layer->AnimationArmed());
    EXPECT_EQ(1, controller.Count(39, 100, 0));
    EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{0, 0}}), W().ends.Take());
    // Idle afterwards: nothing more is asked or posted.
    const size_t asked = controller.updates.size();
    CVTestClock::Advance(100);
    ASSERT_EQ(1, Run(3, 1));
    EXPECT_EQ(asked, controller.updates.size());
    EXPECT_TRUE(W().ends.Take().empty());
}

TEST_F(RouteAnimation, AFourthRouteWaitsTheLastDelayAndEndsWithTheOthers) {
    Animate(4);
    ASSERT_EQ(1, Run(4, 0));
    CVTestClock::Advance(549);
    ASSERT_EQ(1, Run(4, 0));
    EXPECT_NEAR(0.995f, layer->AnimationProgress()[2], 1e-5);
    EXPECT_NEAR(0.995f, layer->AnimationProgress()[3], 1e-5);
    CVTestClock::Advance(1);
    ASSERT_EQ(1, Run(4, 0));
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}), layer->AnimationProgress());
    EXPECT_EQ(1u, W().ends.Take().size());
}

TEST_F(RouteAnimation, NavigationModesOneAndTwoEndItAtOnce) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        layer->SetMapControl(nullptr);
        ASSERT_EQ(1, Load(Routes(++version, {50})));  // re-arms
        Animate(2);
        layer->SetMapControl(&controller);
        ASSERT_EQ(1, Run(2, 0));
        CVTestClock::Advance(100);
        ASSERT_EQ(1, Run(2, 0, mode));
        EXPECT_EQ((std::vector<float>{1.0f, 1.0f}), layer->AnimationProgress());
        EXPECT_EQ(0, layer->AnimationRunning());
        EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{0, 0}}), W().ends.Take());
        ASSERT_EQ(1, Run(2, 0, mode));
        EXPECT_TRUE(W().ends.Take().empty()) << "one message per animation";
    }
}

TEST_F(RouteAnimation, AClockSteppedBackRestartsAtZero) {
    Animate(2);
    ASSERT_EQ(1, Run(2, 0));
    CVTestClock::Advance(200);
    ASSERT_EQ(1, Run(2, 0));
    EXPECT_NEAR(0.8f, layer->AnimationProgress()[0], 1e-5);
    CVTestClock::Advance(-300);
    ASSERT_EQ(1, Run(2, 0));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), layer->AnimationProgress());
    EXPECT_EQ(2, controller.Count(39, 101, 550));
    CVTestClock::Advance(125);
    ASSERT_EQ(1, Run(2, 0));
    EXPECT_NEAR(0.5f, layer->AnimationProgress()[0], 1e-5);
}

TEST_F(RouteAnimation, NoRoutesOrAnIndexOutsideDrawNothingAndNoControllerHoldsStill) {
    Animate(2);
    const size_t asked = controller.updates.size();  // the request's own
    EXPECT_EQ(0, Run(0, 0));
    EXPECT_EQ(0, Run(2, 2));
    EXPECT_EQ(0, Run(2, -1));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), layer->AnimationProgress()) << "filled at 0 while running";
    layer->SetMapControl(nullptr);
    CVTestClock::Advance(1000);
    EXPECT_EQ(1, Run(2, 0));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), layer->AnimationProgress());
    EXPECT_EQ(1, layer->AnimationRunning());
    EXPECT_EQ(asked, controller.updates.size());
}

TEST_F(RouteAnimation, ProgressFindsTheSegmentAlongTheDistances) {
    RouteData r;
    r.distances = {0.0f, 10.0f, 20.0f, 40.0f};
    const struct {
        int first, last;
        float progress;
        int segment;
        float fraction;
    } rows[] = {
        {0, 3, 0.5f, 1, 1.0f},    {0, 3, 0.0f, 0, 0.0f},  {0, 3, 0.625f, 2, 0.25f}, {0, 3, 1.0f, 2, 1.0f},
        {0, 3, 1.5f, 0, 0.0f},    {2, 3, 0.25f, 2, 0.0f}, {0, 1, 0.75f, 1, 0.0f},   {0, 3, 0.125f, 0, 0.5f},
    };
    for (const auto& row : rows) {
        r.bufferFirst = row.first;
        r.bufferLast = row.last;
        int segment = -9;
        float fraction = -9.0f;
        CZCarNavigationLayer::AnimationSegment(r, row.progress, &segment, &fraction);
        EXPECT_EQ(row.segment, segment) << row.progress << " in " << row.first << "-" << row.last;
        EXPECT_FLOAT_EQ(row.fraction, fraction) << row.progress << " in " << row.first << "-" << row.last;
    }
}

TEST_F(RouteAnimation, TheHeadMovesInPlaceAndOnlyThePairsBetweenShift) {
    const struct {
        int from, segment;
        float fraction;
        std::vector<float> pairs;  // vertex per pair; the head's blend
        int headStyle;
    } rows[] = {
        // Up the route: pairs 2 ... 4 move to 3 ... 5, the head between 9 and 8.
        {5, 8, 0.25f, {10, 9, 8.25f, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 108},
        // Back down: pairs 3 ... 5 move to 2 ... 4.
        {8, 5, 0.5f, {10, 9, 8, 7, 6, 5.5f, 5, 4, 3, 2, 1, 0}, 105},
        // At the last vertex: a copy of its pair.
        {5, 10, 0.0f, {10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 110},
        // Beyond it: clamped there.
        {5, 14, 0.75f, {10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 110},
        // Below the first vertex: at it.
        {5, -3, 0.5f, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.segment));
        auto r = Buffered(10, row.from);
        ASSERT_EQ(1, CZCarNavigationLayer::AdjustInterpolationPoint(r, row.segment, row.fraction));
        EXPECT_EQ(row.pairs, PairValues(*r));
        const int head = 10 - r->passedIndex;
        EXPECT_EQ(row.headStyle, r->bufferStyles[2 * head]);
        EXPECT_EQ(row.headStyle, r->bufferStyles[2 * head + 1]);
    }
}

TEST_F(RouteAnimation, AHeadMoveRefusesBadFractionsAndShortBuffers) {
    EXPECT_EQ(0, CZCarNavigationLayer::AdjustInterpolationPoint(nullptr, 1, 0.5f));
    for (float f : {-0.01f, 1.01f, std::nanf("")}) {
        auto r = Buffered(10, 5);
        const std::vector<float> before = PairValues(*r);
        EXPECT_EQ(0, CZCarNavigationLayer::AdjustInterpolationPoint(r, 8, f)) << f;
        EXPECT_EQ(before, PairValues(*r));
        EXPECT_EQ(5, r->passedIndex);
    }
    auto shortStyles = Buffered(10, 5);
    shortStyles->bufferStyles.resize(10);
    EXPECT_EQ(0, CZCarNavigationLayer::AdjustInterpolationPoint(shortStyles, 8, 0.5f));
    auto longer = Buffered(10, 5);
    longer->bufferLast = 20;  // more pairs than the buffers hold
    EXPECT_EQ(0, CZCarNavigationLayer::AdjustInterpolationPoint(longer, 8, 0.5f));
    auto unbuilt = std::make_shared<RouteData>();
    EXPECT_EQ(0, CZCarNavigationLayer::AdjustInterpolationPoint(unbuilt, 0, 0.0f));
    CMapStatus s = C()->GetMapStatus(0);
    EXPECT_EQ(0, layer->InterpolateAnimationPoint(s, nullptr, 0.5f));
}
