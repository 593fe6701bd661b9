// The enter-road and traffic-sign labels: anchors along the road, refused
// shapes, keeping a predecessor's place over the guide arrow, statistics
// once per version, frames, and bad replies.
#include <algorithm>
#include <cmath>

#include "carlabel_fixture.h"

namespace carlabeltest {
namespace {

class EnterRoad : public CarLabels {
protected:
    // A road item of version with shape points at (dx, dy) world units x 100
    // from the view's centre.
    static std::string Road(int version, const std::vector<std::pair<long long, long long>>& pts,
                            const std::string& extra = "") {
        std::string shape;
        for (const auto& p : pts) {
            if (!shape.empty()) shape += ",";
            shape += std::to_string(static_cast<long long>(kCx * 100) + p.first) + "," +
                     std::to_string(static_cast<long long>(kCy * 100) + p.second) + ",0";
        }
        return "{\"type\":2,\"priority\":1,\"version\":" + std::to_string(version) + ",\"name\":\"Quai\",\"shape\":[" +
               shape + "]" + extra + "}";
    }
    EnterRoadLabelContext& Ctx() { return *Context<EnterRoadLabelContext>(1, 2); }
    std::vector<_VPoint3> AnchorsOf(const std::string& item, CMapStatus& s) {
        CVBundle b;
        EXPECT_TRUE(b.InitWithString(CVString(item.c_str())));
        EXPECT_EQ(1, Ctx().Update(b));
        return Ctx().Anchors(s);
    }
    static _VPoint3 P(long long dx, long long dy) {
        return _VPoint3{static_cast<int>(kCx * 100 + dx), static_cast<int>(kCy * 100 + dy), 0};
    }
};

// Live blocks the car label sources allocated (labels and their widgets).
long LabelBlocks() {
    long n = 0;
    for (const char* f : {"vcarlabellayer/CarLabelData.cpp", "vcarlabellayer/EnterRoadLabel.cpp",
                          "vcarlabellayer/TrafficSignLabel.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

bool SamePoints(const std::vector<_VPoint3>& a, const std::vector<_VPoint3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

TEST_F(EnterRoad, AnchorsAlongTheShape) {
    CMapStatus s = At(18.0f);
    struct Case {
        const char* what;
        std::vector<std::pair<long long, long long>> shape;
        std::vector<_VPoint3> anchors;
    } cases[] = {
        {"12,000 units: its middle", {{0, 0}, {12000, 0}}, {P(6000, 0)}},
        {"7,000 units: both points", {{0, 0}, {7000, 0}}, {P(0, 0), P(7000, 0)}},
        {"three close points: the middle", {{0, 0}, {100, 0}, {200, 0}}, {P(100, 0)}},
        {"one point", {{0, 0}}, {P(0, 0)}},
        {"30,000 units: five inner points",
         {{0, 0}, {30000, 0}},
         {P(5000, 0), P(10000, 0), P(15000, 0), P(20000, 0), P(25000, 0)}},
    };
    int version = 100;
    for (const Case& c : cases) {
        const std::vector<_VPoint3> got = AnchorsOf(Road(++version, c.shape), s);
        EXPECT_TRUE(SamePoints(c.anchors, got)) << c.what << ": " << got.size() << " anchors";
    }
    // Outside the view no point is added between the ends.
    const long long far = 100000000;
    EXPECT_EQ(2u, AnchorsOf(Road(++version, {{far, far}, {far + 30000, far}}), s).size());
    // A long visible segment is cut at the anchor bound.
    EXPECT_EQ(EnterRoadLabelContext::kMaxAnchors - 2,
              AnchorsOf(Road(++version, {{-2000000000LL, 0}, {2000000000LL, 0}}), s).size());
}

TEST_F(EnterRoad, StyleIndexOtherThanNightIsDay) {
    const std::pair<int, int> cases[] = {{0, kRoadDay}, {1, kRoadNight}, {2, kRoadDay}, {-1, kRoadDay}};
    for (const auto& c : cases) EXPECT_EQ(c.second, Ctx().LabelStyle(c.first)) << c.first;
}

TEST_F(EnterRoad, RefusedShapeKeepsTheVersionWithoutData) {
    CMapStatus s = At(18.0f);
    const std::string bad = "{\"type\":2,\"priority\":1,\"version\":7,\"name\":\"Quai\",\"shape\":[1,2,3,4,5,6,7]}";
    ASSERT_EQ(1, Load("{\"labels\":[" + bad + "]}", s));
    EXPECT_TRUE(Shown(s).empty());
    EXPECT_EQ(7, Ctx().Version());
    EXPECT_TRUE(Ctx().Shape().empty());
    // The same version again is accepted and finds no anchors.
    ASSERT_EQ(1, Load("{\"labels\":[{\"type\":2,\"priority\":1,\"version\":7}]}", s));
    EXPECT_TRUE(Shown(s).empty());
    // Below level 15 (rounded) or in full view: no label.
    const std::string road = Road(8, {{-20000, 0}, {20000, 0}});
    CMapStatus low = At(14.4f);
    ASSERT_EQ(1, Load("{\"labels\":[" + road + "]}", low));
    EXPECT_TRUE(Shown(low).empty());
    CNaviStatus full;
    full.words[3] = 1;
    CMapStatus fv = At(18.0f, 1, full);
    ASSERT_EQ(1, Load("{\"labels\":[" + road + "]}", fv));
    EXPECT_TRUE(Shown(fv).empty());
    s = At(18.0f);
    ASSERT_EQ(1, Load("{\"labels\":[" + road + "]}", s));
    EXPECT_EQ(1u, Shown(s).size());
}

TEST_F(EnterRoad, PredecessorOverTheGuideArrowMovesOnlyAfterExpiry) {
    struct Case {
        long long ageMs;
        bool moves;
    } cases[] = {{2500, true}, {1500, false}};
    int version = 20;
    for (const Case& c : cases) {
        _tavmo_vi::CVTestClock::Reset();
        _tavmo_vi::CVTestClock::Freeze();
        Collision()->SetGuideArrowShape({});
        CMapStatus s = At(18.0f);
        const std::string road = Road(++version, {{-24000, 0}, {24000, 0}});
        ASSERT_EQ(1, Load("{\"labels\":[" + road + "]}", s));
        std::vector<CarLabel*> shown = Shown(s);
        ASSERT_EQ(1u, shown.size()) << c.ageMs;
        const _VPoint3 first = static_cast<EnterRoadLabel*>(shown[0])->position;
        // The guide arrow through the label's anchor (world units).
        VVector<_VPoint3> arrow;
        arrow.push_back(_VPoint3{first.x / 100 - 2, first.y / 100, 0});
        arrow.push_back(_VPoint3{first.x / 100 + 2, first.y / 100, 0});
        Collision()->SetGuideArrowShape(arrow);
        _tavmo_vi::CVTestClock::Advance(c.ageMs);
        ASSERT_EQ(1, Load("{\"labels\":[" + road + "]}", s));
        shown = Shown(s);
        ASSERT_EQ(1u, shown.size()) << c.ageMs;
        const _VPoint3 now = static_cast<EnterRoadLabel*>(shown[0])->position;
        EXPECT_EQ(c.moves, now.x != first.x) << c.ageMs << " ms: " << first.x << " -> " << now.x;
    }
    _tavmo_vi::CVTestClock::Reset();
}

TEST_F(EnterRoad, CountedOncePerVersion) {
    auto frames = [&](const std::string& labels, int mode) {
        CMapStatus s = At(18.0f, mode);
        EXPECT_EQ(1, Load("{\"labels\":[" + labels + "]}", s));
        for (int i = 0; i < 2; ++i) layer->Draw(s, static_cast<DRAW_TYPE>(1));
        return W().stats.Take();
    };
    const std::vector<std::pair<long long, long long>> shape = {{-20000, 0}, {20000, 0}};
    std::vector<Stat> got = frames(Road(31, shape, ",\"cityID\":5"), 1);
    EXPECT_EQ((std::vector<Stat>{{38, "cityID:5@mode:1", 1}}), got);
    EXPECT_TRUE(frames(Road(31, shape, ",\"cityID\":5"), 1).empty()) << "same version";
    EXPECT_EQ((std::vector<Stat>{{38, "cityID:5@mode:1", 1}}), frames(Road(32, shape, ",\"cityID\":5"), 1));
    // Without a city id nothing is counted and the version stays unshown.
    EXPECT_TRUE(frames(Road(33, shape), 1).empty());
    EXPECT_EQ(32, Ctx().ShownVersion());
    EXPECT_EQ((std::vector<Stat>{{38, "cityID:5@mode:1", 1}}), frames(Road(33, shape, ",\"cityID\":5"), 1));
    // A sign never counts.
    EXPECT_TRUE(frames(Sign(1, 18.0f, 0, 0, ",\"cityID\":5"), 1).empty());
}

TEST_F(CarLabels, SignFrameShowsRedOnlyInsideItsRect) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, 16.0f, 30, 40) + "]}", s));
    host::Image frame = Frame(layer, s);
    std::vector<CarLabel*> shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    const CVRect r = static_cast<TrafficSignLabel*>(shown[0])->label->GetRect(s);
    const int top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
    int inside = 0, outside = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            if (!IsRed(frame.At(x, y))) continue;
            if (x >= r.left && x < r.right && y >= top && y < bottom)
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 16 * 16 / 2);
    EXPECT_EQ(0, outside);

    layer->Show(0);
    frame = Frame(layer, s);
    int red = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) red += IsRed(frame.At(x, y)) ? 1 : 0;
    EXPECT_EQ(0, red);
}

TEST_F(CarLabels, BadRepliesMakeNoLabelAndLeakNothing) {
    CMapStatus s = At(18.0f);
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    ASSERT_EQ(0, LabelBlocks());
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"type 0", "{\"labels\":[{\"type\":0,\"priority\":1}]}"},
        {"type 99", "{\"labels\":[{\"type\":99,\"priority\":1}]}"},
        {"type text", "{\"labels\":[{\"type\":\"x\",\"priority\":1}]}"},
        {"seven values", "{\"labels\":[{\"type\":2,\"version\":41,\"name\":\"Quai\",\"shape\":[1,2,3,4,5,6,7]}]}"},
    };
    for (const Case& c : cases) {
        CVLogCapture::Clear();
        ASSERT_EQ(1, Load(c.reply, s)) << c.what;
        EXPECT_TRUE(Shown(s).empty()) << c.what;
        EXPECT_EQ(1u, CVLogCapture::Records().size()) << c.what;
    }
    EXPECT_EQ(41, Context<EnterRoadLabelContext>(1, 2)->Version());

    // Backlist values that are no ints are left out, with one line.
    CVBundle reply;
    CVArray<double> list;
    list.Add(std::nan(""));
    list.Add(1e300);
    list.Add(3.0);
    reply.SetDoubleArray(CVString("backlist"), list);
    CVLogCapture::Clear();
    Host().SetBundle(reply);
    ASSERT_EQ(1, Request(layer, s));
    EXPECT_EQ(std::vector<int>{3}, layer->Backlist());
    EXPECT_EQ(1u, CVLogCapture::Records().size());

    // A failed call shows an empty buffer.
    Load("{}", s);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, 18.0f, 0, 0) + "]}", s));
    ASSERT_EQ(1u, Shown(s).size());
    EXPECT_EQ(2, LabelBlocks()) << "the label and its widget";
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, 18.0f, 0, 0) + "]}", s, 0));
    EXPECT_TRUE(Shown(s).empty());
    Load("{}", s);
    Shown(s);
    EXPECT_EQ(0, LabelBlocks());
}

}  // namespace
}  // namespace carlabeltest
