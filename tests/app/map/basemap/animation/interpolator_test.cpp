// The older interpolators: distances and values over start 10, end 20,
// duration 100, the back ease's overshoot, and deletion through the base.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "vi/vos/VMem.h"

namespace anim_interpolator {

using namespace _tavmo_framework;

namespace {

template <class T>
double At(double x, double start = 10, double end = 20, double duration = 100) {
    T i;
    i.Init(start, end, duration);
    return i.GetValue(x);
}

TEST(Interpolator, FormulasGiveDistancesOrValues) {
    struct Case {
        const char* what;
        double got;
        double want;
    };
    const Case cases[] = {
        {"base", At<Interpolator>(50), 0},
        {"acceleration at 50 is a distance", At<AccelerationInterpolator>(50), 2.5},
        {"acceleration at 100", At<AccelerationInterpolator>(100), 10},
        {"deceleration at 50", At<DecelarationInterpolator>(50), 7.5},
        {"deceleration at 100", At<DecelarationInterpolator>(100), 10},
        {"acceleration-deceleration at 0", At<AccelerationDecelerationInterpolator>(0), 0},
        {"acceleration-deceleration at 50", At<AccelerationDecelerationInterpolator>(50), 8.75},
        {"acceleration-deceleration at 100", At<AccelerationDecelerationInterpolator>(100), 10},
        {"quint ease-out at 50", At<QuintEaseOutInterpolator>(50), 19.6875},
        {"quint ease-out at 0", At<QuintEaseOutInterpolator>(0), 10},
        {"quint ease-in-out at 25", At<QuintEaseInOutInterpolator>(25), 10 + 5 * std::pow(0.5, 5)},
        {"quint ease-in-out at 50", At<QuintEaseInOutInterpolator>(50), 15},
        {"quint ease-in-out at 100", At<QuintEaseInOutInterpolator>(100), 20},
        {"back ease-in-out at 0", At<BackEaseInOutInterpolator>(0), 10},
        {"back ease-in-out at 50", At<BackEaseInOutInterpolator>(50), 15},
        {"back ease-in-out at 100", At<BackEaseInOutInterpolator>(100), 20},
        {"no duration: the end distance", At<AccelerationInterpolator>(5, 10, 20, 0), 10},
        {"no duration: the end value", At<QuintEaseOutInterpolator>(5, 10, 20, 0), 20},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.what;
}

TEST(Interpolator, BackEaseOutOvershootsAndSettlesAtTheEnd) {
    double peak = 0;
    for (int x = 0; x < 100; ++x) peak = std::max(peak, At<EaseBackOutInterpolator>(x));
    EXPECT_GT(peak, 20.0);
    EXPECT_NEAR(At<EaseBackOutInterpolator>(100), 20.0, 1e-5);
    EXPECT_NEAR(At<EaseBackOutInterpolator>(0), 10.0, 1e-5);
    // Nothing clamps the time.
    EXPECT_NE(At<EaseBackOutInterpolator>(150), 20.0);
}

TEST(Interpolator, DeletingThroughTheBaseRunsTheSubclassDestructor) {
    const long before = CVMem::LiveBlocks();
    Interpolator* i = _tavmo_vi::VNew<QuintEaseOutInterpolator>(1, __FILE__, __LINE__);
    ASSERT_NE(i, nullptr);
    i->Init(0, 1, 10);
    EXPECT_DOUBLE_EQ(i->GetValue(10), 1.0);
    _tavmo_vi::VDelete(i);
    std::unique_ptr<Interpolator> owned(new EaseBackOutInterpolator());
    owned.reset();
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(Interpolator, TheFreeEaseKeepsItsCurve) { EXPECT_DOUBLE_EQ(AccelerationDecelerationEase(0.5), 0.875); }

}  // namespace

}  // namespace anim_interpolator
