// Road names along an extension layer's route: reading the label set (JSON
// and bundle forms, bad input), keys, the layout reused while the level and
// screen stay, the arc projection of a tilted view, per-layer labels, and the
// names handed to the base map so that it does not label the road again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "name_style.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CPOIData;
using _tavmo_framework::CRouteMarkData;
using _tavmo_framework::sArcMark;

namespace routemarktest {
// An empty shared label masker, for the suites that cannot see it.
void ResetMasker() {
    CPOIData::m_LoaderMask.Clear();
    CPOIData::m_LoaderMask.m_nOffset = 0;
    CPOIData::m_arrExtraLabel.RemoveAll();
}
}  // namespace routemarktest

namespace {

constexpr int kView = 512;

// A "render_json" bundle of the text.
CVBundle Json(const std::string& text) {
    CVBundle b;
    b.SetString(CVString("render_json"), CVString(text.c_str()));
    return b;
}

// A path in the double-array form: bounds, then the first point and steps (map units).
std::vector<double> Path(const std::vector<std::pair<double, double>>& pts) {
    std::vector<double> v = {0, 0, 0, 0, 0};
    double px = 0, py = 0;
    for (const auto& p : pts) {
        v.push_back(p.first - px);
        v.push_back(p.second - py);
        px = p.first;
        py = p.second;
    }
    return v;
}

std::string JsonNumbers(const std::vector<double>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

// One native label bundle.
CVBundle NativeLabel(const std::u16string& text, const std::vector<double>* path) {
    CVBundle b;
    b.SetString(CVString("tx"), CVString(text.c_str()));
    if (path) {
        CVArray<double> a;
        for (double d : *path) a.Add(d);
        b.SetDoubleArray(CVString("path"), a);
    }
    return b;
}

CVBundle Native(const std::vector<CVBundle>& labels) {
    CVArray<CVBundle> set;
    for (const CVBundle& l : labels) set.Add(l);
    CVBundle b;
    b.SetBundleArray(CVString("labelset"), set);
    return b;
}

// The labels of a source as "text/points".
std::vector<std::string> Labels(CRouteMarkData& data) {
    std::vector<std::string> out;
    CVString text;
    int level = 0, points = 0;
    for (int i = 0; data.Source().Label(i, text, level, points); ++i)
        out.push_back(vitest::Utf8(text) + "/" + std::to_string(points));
    return out;
}

std::vector<std::string> Keys(CRouteMarkData& data) {
    std::vector<std::string> keys;
    data.ForEachArcMark([&](sArcMark* m) { keys.push_back(vitest::Utf8(m->textKey)); });
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---------------------------------------------------------------- reading

TEST(RouteMarkRead, JsonLabelsKeepNamedRoadsWithUsablePaths) {
    const std::string p6 = "[0,0,0,0,0,1]";
    const std::string p7 = "[0,0,0,0,0,100,200]";
    const std::string text = std::string("{\"labelset\":[") +
                             "{\"tx\":\"\xE6\x97\xA0\xE5\x90\x8D\xE8\xB7\xAF\",\"path\":" + p7 + "}," +  // unnamed road
                             "{\"tx\":\"Six\",\"path\":" + p6 + "}," +
                             "{\"tx\":\"Seven\",\"path\":" + p7 + ",\"level\":15}," +
                             "{\"tx\":\"Bare\"}," +
                             "{\"tx\":\"NotArray\",\"path\":\"x\"}," +
                             "{\"tx\":\"Mixed\",\"path\":[0,0,0,0,0,\"a\",1,2]}," +
                             "{\"tx\":5},[1],7" + "]}";
    CRouteMarkData data;
    CMapStatus status;
    CVBundle b = Json(text);
    EXPECT_EQ(data.SetData(b, status), 1);
    EXPECT_EQ(Labels(data), (std::vector<std::string>{"Seven/1", "Bare/0", "NotArray/0", "Mixed/1"}));
    CVString t;
    int level = 0, points = 0;
    ASSERT_TRUE(data.Source().Label(0, t, level, points));
    EXPECT_EQ(level, 15);
}

TEST(RouteMarkRead, NativeLabelsFollowTheSameRules) {
    const std::vector<double> p6 = {0, 0, 0, 0, 0, 1};
    const std::vector<double> p7 = {0, 0, 0, 0, 0, 100, 200};
    const std::vector<double> nan = {0, 0, 0, 0, 0, std::nan(""), 200};
    CVBundle wrongType = NativeLabel(u"Str", nullptr);
    wrongType.SetString(CVString("path"), CVString("1,2,3"));
    CVBundle b = Native({NativeLabel(u"\u65e0\u540d\u8def", &p7), NativeLabel(u"Six", &p6),
                         NativeLabel(u"Seven", &p7), NativeLabel(u"Bare", nullptr), wrongType,
                         NativeLabel(u"NaN", &nan)});
    CRouteMarkData data;
    CMapStatus status;
    EXPECT_EQ(data.SetData(b, status), 1);
    EXPECT_EQ(Labels(data), (std::vector<std::string>{"Seven/1", "Bare/0"}));
}

// A set that cannot be read leaves the labels read before; an empty set
// replaces them and reads nothing.
TEST(RouteMarkRead, BadSetsKeepTheLabelsAndAnEmptySetClearsThem) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        CRouteMarkData data;
        CMapStatus status;
        CVBundle good = Json("{\"labelset\":[{\"tx\":\"Main\"}]}");
        ASSERT_EQ(data.SetData(good, status), 1);
        CVBundle noArrayBundle;
        noArrayBundle.SetString(CVString("labelset"), CVString("Main"));
        CVBundle bad[] = {Json("{\"labelset\":{\"tx\":\"Other\"}}"), Json("{\"labelset\":5}"), Json("[1,2"),
                          Json("{\"dataset\":[]}"), noArrayBundle, CVBundle()};
        for (CVBundle& b : bad) {
            EXPECT_EQ(data.SetData(b, status), 0);
            EXPECT_EQ(Labels(data), (std::vector<std::string>{"Main/0"}));
        }
        CVBundle empty = Json("{\"labelset\":[]}");
        EXPECT_EQ(data.SetData(empty, status), 0);
        EXPECT_TRUE(Labels(data).empty());
    }
    EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), before);
}

TEST(RouteMarkRead, LabelsAreReducedOncePerLevel) {
    CRouteMarkData data;
    CMapStatus status;
    CVBundle b = Json("{\"labelset\":[{\"tx\":\"A\",\"path\":" +
                      JsonNumbers(Path({{0, 0}, {100, 0}, {200, 1}, {300, 0}})) + "}]}");
    ASSERT_EQ(data.SetData(b, status), 1);
    EXPECT_EQ(data.Source().ReducedLevel(), 0);
    status.level = 17.6f;
    data.CalculateGeoElement(status);
    EXPECT_EQ(data.Source().ReducedLevel(), 18);
    // A new set is reduced again even at the same level.
    ASSERT_EQ(data.SetData(b, status), 1);
    EXPECT_EQ(data.Source().ReducedLevel(), 0);
}

// ---------------------------------------------------------------- layout

class RouteMarkLayout : public ::testing::Test {
protected:
    void SetUp() override {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        for (auto*& l : layers) {
            l = _tavmo_vi::VNew<poitest::GroupLayer>(1, __FILE__, __LINE__);
            ASSERT_NE(l, nullptr);
            l->SetRenderEngine(engine);
            l->AttachSytleMan(&style);
        }
        Clean();
        status.screenRect = CVRect(0, 0, kView, kView);
        Level(18.0f);
    }
    void TearDown() override {
        for (auto& d : data) d.Release();
        Clean();
        for (auto* l : layers) {
            EXPECT_EQ(l->Held(), std::vector<std::string>());
            _tavmo_vi::VDelete(l);
        }
        engine.reset();
    }
    static void Clean() { routemarktest::ResetMasker(); }
    void Level(float level, float tilt = 0.0f) {
        status.level = level;
        status.overlooking = tilt;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, tilt, 0.0f,
                                          std::pow(2.0f, level - 18.0f), false);
    }
    // Buffer i bound to layer j and that layer's label source.
    CRouteMarkData& Buffer(int i, int j) {
        data[i].Init(layers[j], &sources[j]);
        return data[i];
    }
    // A long east-west road through the view's centre.
    static std::string Road(const std::string& name, double y = 0.0) {
        return "{\"tx\":\"" + name + "\",\"path\":" + JsonNumbers(Path({{-200, y}, {0, y}, {200, y}})) + "}";
    }

    routemarktest::NameStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    poitest::GroupLayer* layers[2] = {nullptr, nullptr};
    _tavmo_framework::CRouteMarkSource sources[2];
    CRouteMarkData data[3];
    CMapStatus status;
};

TEST_F(RouteMarkLayout, SameTextAtTwoIndexesGetsTwoKeys) {
    CRouteMarkData& d = Buffer(0, 0);
    CVBundle b = Json("{\"labelset\":[" + Road("Main", -60) + "," + Road("Main", 60) + "]}");
    ASSERT_EQ(d.SetData(b, status), 1);
    d.CalculateGeoElement(status);
    d.CalculateArcMask(nullptr, status);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"0Main", "1Main"}));
    const sArcMark* m = d.Find(CVString("0Main"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->styleId, CRouteMarkData::kLabelStyle);
    EXPECT_EQ(m->fontSize, 10);
    EXPECT_EQ(m->glyphPos.GetSize(), 4);
    CVString key;
    EXPECT_TRUE(CPOIData::m_arrExtraLabel.Lookup(CVString("Main"), key));
}

TEST_F(RouteMarkLayout, UnchangedLevelAndScreenCopyThePreviousLayouts) {
    CRouteMarkData& first = Buffer(0, 0);
    CRouteMarkData& second = Buffer(1, 0);
    CVBundle b = Json("{\"labelset\":[" + Road("Alpha", -60) + "," + Road("Beta", 60) + "]}");
    ASSERT_EQ(first.SetData(b, status), 1);
    first.CalculateGeoElement(status);
    first.CalculateArcMask(nullptr, status);
    ASSERT_EQ(first.FreshLayouts(), 2);

    // The next mask step: a cleared masker, the same view.
    Clean();
    second.CalculateGeoElement(status);
    second.CalculateArcMask(&first, status);
    EXPECT_EQ(second.ReusedLayouts(), 2);
    EXPECT_EQ(second.FreshLayouts(), 0);
    for (const char* key : {"0Alpha", "1Beta"}) {
        const sArcMark* a = first.Find(CVString(key));
        const sArcMark* c = second.Find(CVString(key));
        ASSERT_TRUE(a && c) << key;
        EXPECT_EQ(a->anchorX, c->anchorX);
        EXPECT_EQ(a->anchorY, c->anchorY);
        ASSERT_EQ(a->glyphPos.GetSize(), c->glyphPos.GetSize());
        for (int i = 0; i < a->glyphPos.GetSize(); ++i) EXPECT_EQ(a->glyphPos[i].x, c->glyphPos[i].x);
    }
    // One texture reference per buffer holding the name.
    first.Release();
    second.Release();
    Clean();

    // Another level: laid out afresh.
    CRouteMarkData& third = Buffer(2, 0);
    first.CalculateArcMask(nullptr, status);
    Clean();
    Level(17.0f);
    third.CalculateGeoElement(status);
    third.CalculateArcMask(&first, status);
    EXPECT_EQ(third.ReusedLayouts(), 0);
    EXPECT_EQ(third.FreshLayouts(), 2);
}

// A kept name is entered in the masker with the boxes of the view it is
// shown in: boxes kept from the previous step serve only while nothing the
// view is made of changed.
TEST_F(RouteMarkLayout, KeptNamesEnterTheBoxesOfTheirView) {
    struct Case {
        const char* name;
        double moveX;       // map units
        float rotation;     // degrees
        float tilt;         // degrees
        unsigned offset;    // of the masker
    };
    const Case cases[] = {
        {"same view", 0.0, 0.0f, 0.0f, 0},
        {"centre moved", 40.0, 0.0f, 0.0f, 0},
        {"camera turned", 0.0, 30.0f, 0.0f, 0},
        {"tilted", 0.0, 0.0f, -20.0f, 0},
        {"masker offset", 0.0, 0.0f, 0.0f, 16},
    };
    // The masker's rectangles, and those the kept marks take in this view.
    using Rects = std::vector<std::vector<int>>;
    auto entered = [] {
        Rects out;
        for (const auto* r : CPOIData::m_LoaderMask.Results())
            for (int k = 0; k < r->rectCount; ++k) {
                const CVRect& b = r->Rects()[k];
                out.push_back({b.left, b.top, b.right, b.bottom});
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    auto expected = [&](CRouteMarkData& d) {
        Rects out;
        const int shift = static_cast<int>(CPOIData::m_LoaderMask.m_nOffset / 2u);
        d.ForEachArcMark([&](sArcMark* m) {
            CVArray<CVRect> rects;
            EXPECT_TRUE(CPOIData::CalculateArcBound(m, status, engine->m_camera, rects));
            for (int k = 0; k < rects.GetSize(); ++k)
                out.push_back({rects[k].left + shift, rects[k].top + shift, rects[k].right + shift,
                               rects[k].bottom + shift});
        });
        std::sort(out.begin(), out.end());
        return out;
    };
    CVBundle b = Json("{\"labelset\":[" + Road("Alpha", -60) + "," + Road("Beta", 60) + "]}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRouteMarkData& first = Buffer(0, 0);
        CRouteMarkData& second = Buffer(1, 0);
        CRouteMarkData& third = Buffer(2, 0);
        Clean();
        Level(18.0f);
        status.centerX = status.centerY = 0.0;
        ASSERT_EQ(first.SetData(b, status), 1);
        first.CalculateGeoElement(status);
        first.CalculateArcMask(nullptr, status);
        ASSERT_EQ(first.FreshLayouts(), 2);

        // The same view: the boxes kept from the fresh layout.
        Clean();
        second.CalculateArcMask(&first, status);
        ASSERT_EQ(second.ReusedLayouts(), 2);
        EXPECT_EQ(entered(), expected(second));

        // The view of the case, from the buffer that kept them.
        Clean();
        status.centerX += c.moveX;
        status.overlooking = c.tilt;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, c.tilt, c.rotation, 1.0f, false);
        CPOIData::m_LoaderMask.m_nOffset = c.offset;
        third.CalculateArcMask(&second, status);
        ASSERT_EQ(third.ReusedLayouts(), 2);
        EXPECT_EQ(entered(), expected(third));
        EXPECT_EQ(CPOIData::m_LoaderMask.Results().size(), 2u);
        for (auto& d : data) d.Release();
    }
}

// At -50 degrees the projection keeps the run of points in front of the
// horizon; at -44 the whole path must project.
TEST_F(RouteMarkLayout, SteepOverlookUsesTheArcProjection) {
    CRouteMarkData& d = Buffer(0, 0);
    Level(18.0f, -50.0f);
    // A path whose last point the tilted camera cannot project (the first
    // three it can).
    double far = 0.0;
    std::vector<_VPoint3> pts;
    for (double y = 1000.0; y < 2.0e7 && far == 0.0; y *= 2.0) {
        for (double f : {y, -y}) {
            const double s = f > 0 ? 1.0 : -1.0;
            pts = {{0, static_cast<int>(-200 * s), 0}, {30, 0, 0}, {0, static_cast<int>(200 * s), 0},
                   {30, static_cast<int>(f), 0}};
            std::vector<_VPoint> out(4);
            int count = 4;
            if (!engine->m_camera->world2ScreenEx(out.data(), pts.data(), 4, _VDPoint3{0, 0, 0}) &&
                engine->m_camera->world2ScreenArcEx(out.data(), pts.data(), count, _VDPoint3{0, 0, 0}) &&
                count == 3) {
                far = f;
                break;
            }
        }
    }
    ASSERT_NE(far, 0.0);
    std::vector<std::pair<double, double>> path;
    for (const _VPoint3& p : pts) path.push_back({p.x, p.y});
    CVBundle b = Json("{\"labelset\":[{\"tx\":\"Far\",\"path\":" + JsonNumbers(Path(path)) + "}]}");
    ASSERT_EQ(d.SetData(b, status), 1);
    d.CalculateGeoElement(status);
    d.CalculateArcMask(nullptr, status);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"0Far"}));
    d.Release();
    Clean();
    status.overlooking = -44.0f;  // the same camera, the flat projection
    d.CalculateArcMask(nullptr, status);
    EXPECT_TRUE(Keys(d).empty());
}

TEST_F(RouteMarkLayout, TwoLayersNeverShowEachOthersLabels) {
    CRouteMarkData& main = Buffer(0, 0);
    CRouteMarkData& small = Buffer(1, 1);
    CVBundle mainSet = Json("{\"labelset\":[" + Road("Main") + "]}");
    CVBundle smallSet = Json("{\"labelset\":[" + Road("Small", 80) + "]}");
    CVBundle emptySet = Json("{\"labelset\":[]}");
    ASSERT_EQ(main.SetData(mainSet, status), 1);
    ASSERT_EQ(small.SetData(smallSet, status), 1);
    // The small map's empty set afterwards leaves the main map's labels.
    EXPECT_EQ(small.SetData(emptySet, status), 0);
    ASSERT_EQ(small.SetData(smallSet, status), 1);
    for (CRouteMarkData* d : {&main, &small}) {
        d->CalculateGeoElement(status);
        d->CalculateArcMask(nullptr, status);
    }
    EXPECT_EQ(Keys(main), (std::vector<std::string>{"0Main"}));
    EXPECT_EQ(Keys(small), (std::vector<std::string>{"0Small"}));
}

// The names laid out by the route go to the base map's exclusion list, and
// the POI layout then leaves a road of that name unlabelled.
TEST_F(RouteMarkLayout, TheBaseMapLeavesALaidOutNameAlone) {
    CRouteMarkData& d = Buffer(0, 0);
    CVBundle b = Json("{\"labelset\":[" + Road("Rue Grimaldi") + "]}");
    ASSERT_EQ(d.SetData(b, status), 1);
    d.CalculateGeoElement(status);
    d.CalculateArcMask(nullptr, status);
    CVString key;
    ASSERT_TRUE(CPOIData::m_arrExtraLabel.Lookup(CVString("Rue Grimaldi"), key));
    EXPECT_EQ(vitest::Utf8(key), "0Rue Grimaldi");
    EXPECT_FALSE(CPOIData::m_arrExtraLabel.Lookup(CVString("Other"), key));
}

}  // namespace
