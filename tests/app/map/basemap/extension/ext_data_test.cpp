// The extension data reader and its per-level computation, on a layer that
// has neither render engine nor map view: geometry is computed, nothing is
// uploaded. Every element is given once as a native bundle and once inside a
// "render_json" text (the same bundle written as JSON).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/ExtensionLayer.h"
#include "vi/vos/VMem.h"

namespace {

using namespace _tavmo_framework;
using _tavmo_vi::CVString;

using Points = std::vector<std::pair<int, int>>;

// {"type":T,"parts":[[x0,y0,...]]} (hundredths of a map unit).
CVString Geo(int type, const Points& pts) {
    std::string s = "{\"type\":" + std::to_string(type) + ",\"parts\":[[";
    for (size_t i = 0; i < pts.size(); ++i)
        s += (i ? "," : "") + std::to_string(pts[i].first) + "," + std::to_string(pts[i].second);
    return CVString((s + "]]}").c_str());
}

CVBundle Element(int type, const Points& pts) {
    CVBundle e;
    e.SetString(CVString("geo"), Geo(type, pts));
    return e;
}

CMapStatus Level(float level) {
    CMapStatus s;
    s.level = level;
    s.dpiScale = 1.0f;
    return s;
}

// A layer without view, engine or style; owned by the test.
struct Layer {
    Layer() : layer(_tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__)) { layer->AddRef(); }
    ~Layer() { layer->Release(); }
    CExtensionLayer* layer;
};

// A buffer of such a layer.
struct Buffer {
    Buffer() { data.Init(host.layer); }
    Layer host;
    CExtensionData data;
};

class ExtData : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { data.Init(host.layer); }

    // The bundle carrying elements and root (in its form).
    CVBundle Bundle(const std::vector<CVBundle>& elements, CVBundle root = CVBundle()) {
        CVArray<CVBundle> set;
        for (const auto& e : elements) set.Add(e);
        root.SetBundleArray(CVString("dataset"), set);
        if (!GetParam()) return root;
        CVString text;
        EXPECT_TRUE(root.SerializeToString(text));
        CVBundle b;
        b.SetString(CVString("render_json"), text);
        return b;
    }
    int Read(const std::vector<CVBundle>& elements, float level = 15.0f, CVBundle root = CVBundle()) {
        CVBundle b = Bundle(elements, root);
        CMapStatus s = Level(level);
        data.Release();
        return data.SetData(b, s);
    }
    const CVArray<CGeoElement>& Source() { return data.Source().m_elements; }

    Layer host;
    CExtensionData data;
};

INSTANTIATE_TEST_SUITE_P(Forms, ExtData, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Json" : "Native"; });

TEST_P(ExtData, LineAcceptanceDropsDuplicatePoints) {
    struct Case {
        const char* name;
        int ty;
        Points pts;
        int kept;  // elements kept
        int points;
    } cases[] = {
        {"two equal points", 0, {{100, 100}, {100, 100}}, 0, 0},
        {"0 0, 0 0, 5 5", 0, {{0, 0}, {0, 0}, {500, 500}}, 1, 2},
        {"type 32 keeps equal first points", 32, {{0, 0}, {0, 0}, {500, 500}}, 1, 3},
        {"type 33 too", 33, {{0, 0}, {0, 0}, {500, 500}}, 1, 3},
        {"repeated later point", 32, {{0, 0}, {500, 500}, {500, 500}}, 1, 2},
        {"one point", 0, {{0, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVBundle e = Element(2, c.pts);
        e.SetInt(CVString("ty"), c.ty);
        ASSERT_EQ(1, Read({e}));
        ASSERT_EQ(c.kept, Source().GetSize());
        if (c.kept) {
            EXPECT_EQ(c.points, Source()[0].m_geoPt.GetPointCount());
        }
    }
}

TEST_P(ExtData, StyleKeysAndDefaults) {
    CVBundle styled = Element(2, {{0, 0}, {90000, 0}});
    CVBundle style;
    style.SetInt(CVString("width"), 8);
    styled.SetBundle(CVString("style"), style);
    styled.SetInt(CVString("nst"), 12);
    CVBundle noWidth = Element(2, {{0, 0}, {90000, 0}});
    CVBundle colourOnly;
    colourOnly.SetLong(CVString("color"), 0xFF0000FFll);
    noWidth.SetBundle(CVString("style"), colourOnly);
    ASSERT_EQ(1, Read({styled, noWidth}));
    ASSERT_EQ(2, Source().GetSize());
    EXPECT_EQ(0, Source()[0].m_attr.m_nWidth);
    EXPECT_EQ(12, Source()[0].m_attr.m_nNormalStyle);
    EXPECT_EQ(10, Source()[1].m_attr.m_nWidth);
    EXPECT_EQ(static_cast<int>(0xFF0000FFu), Source()[1].m_attr.m_nColor);  // the alpha byte survives
    EXPECT_EQ(1, Source()[1].m_attr.m_nCli);
    EXPECT_EQ(GetParam() ? -1 : 0, Source()[1].m_attr.m_nDirection);
}

TEST_P(ExtData, PointMarksFollowTheStyle) {
    CVBundle marks = Element(1, {{100, 100}, {200, 200}, {300, 300}});
    CVBundle hidden = Element(1, {{100, 100}, {200, 200}, {300, 300}});
    hidden.SetInt(CVString("nst"), 37);
    ASSERT_EQ(1, Read({hidden}));
    EXPECT_EQ(1, Source().GetSize());  // the element stays
    EXPECT_EQ(0, static_cast<int>(data.Marks().size()));
    ASSERT_EQ(1, Read({marks}));
    EXPECT_EQ(3, static_cast<int>(data.Marks().size()));
}

TEST_P(ExtData, PointMarksTakeTheElementsKeysAndStandAtThePointOver100) {
    CVBundle point = Element(1, {{12345, -250}, {-100, 700}});
    point.SetInt(CVString("nst"), 12);
    point.SetInt(CVString("ty"), 1240);
    point.SetInt(CVString("align"), 2);
    point.SetInt(CVString("cli"), 0);
    point.SetString(CVString("tx"), CVString("gate"));
    point.SetString(CVString("ud"), CVString("u7"));
    CVBundle other = Element(1, {{0, 0}});
    other.SetInt(CVString("ty"), 5);
    ASSERT_EQ(1, Read({point, other}, 16.6f));
    ASSERT_EQ(3u, data.Marks().size());
    const CPoiMarkObj& m = *data.Marks()[0];
    EXPECT_DOUBLE_EQ(123.45f, m.x);  // computed in float
    EXPECT_DOUBLE_EQ(-2.5, m.y);
    EXPECT_DOUBLE_EQ(7.0, data.Marks()[1]->y);
    EXPECT_EQ(POIPOS_RIGHT, m.textPos);
    EXPECT_EQ(17, m.level);
    EXPECT_EQ(12, m.styleId);
    EXPECT_EQ(1240, m.markType);
    EXPECT_EQ(2, static_cast<int>(m.iconAlign));
    EXPECT_EQ(0, m.ownerFlag1);
    EXPECT_EQ(22, m.maxLevel);
    EXPECT_EQ(16, data.Marks()[2]->maxLevel);
    EXPECT_EQ(1, data.Marks()[2]->ownerFlag1);  // "cli" 1 by default
    EXPECT_TRUE(m.text == CVString("gate"));
    EXPECT_TRUE(m.extraKey == CVString("u7"));
    // No engine: nothing registered, so no key is kept.
    EXPECT_TRUE(m.iconKey.IsEmpty());
    EXPECT_TRUE(m.textKey.IsEmpty());
    data.Release();
    EXPECT_TRUE(data.Marks().empty());
}

TEST_P(ExtData, LevelEntryAppliesWithinItsLevels) {
    CVBundle e = Element(2, {{0, 0}, {90000, 0}});
    CVBundle style;
    style.SetInt(CVString("width"), 4);
    e.SetBundle(CVString("style"), style);
    CVBundle entry;
    entry.SetInt(CVString("minl"), 17);
    entry.SetInt(CVString("maxl"), 19);
    entry.SetInt(CVString("width"), 9);
    CVArray<CVBundle> levels;
    levels.Add(entry);
    e.SetBundleArray(CVString("difflevel"), levels);
    for (float level : {16.0f, 16.6f, 17.0f, 18.0f, 19.4f, 19.5f, 20.0f}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(1, Read({e}, level));
        const bool inside = level >= 16.5f && level < 19.5f;
        EXPECT_EQ(inside ? 9 : 4, data.GetData().m_elements[0].m_attr.m_nWidth);
    }
}

TEST_P(ExtData, IndoorFlagOnlyWhenPresent) {
    CVBundle root;
    ASSERT_EQ(1, Read({Element(2, {{0, 0}, {90000, 0}})}, 15.0f, root));
    EXPECT_EQ(0, data.IsIndoor());
    root.SetInt(CVString("indoor"), 0);
    ASSERT_EQ(1, Read({Element(2, {{0, 0}, {90000, 0}})}, 15.0f, root));
    EXPECT_EQ(1, data.IsIndoor());
}

TEST_P(ExtData, RouteAnimationTakesWhatTheFormGives) {
    CVBundle root;
    root.SetInt(CVString("isNeedRouteAnimate"), 1);
    root.SetInt(CVString("delayTime"), 300);
    ASSERT_EQ(1, Read({Element(2, {{0, 0}, {90000, 0}})}, 15.0f, root));
    int counts[5] = {};
    host.layer->WithRouteAnimation([&](RouteAnimationManager& a) {
        EXPECT_EQ(1, a.IsNeedAnimate());
        a.GetAnimation().GetCollectedCounts(counts);
    });
    const int others = GetParam() ? 0 : 1;
    EXPECT_EQ(1, counts[0]);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(others, counts[i]) << i;
}

TEST_P(ExtData, LineElementsAreReducedForTheLevel) {
    // The middle point lies 0.3 units off the line: dropped for level 18,
    // kept for level 20.
    const Points bent = {{0, 0}, {100000, 30}, {200000, 0}};
    // 0.2 units off: dropped for level 19 as well.
    const Points slight = {{0, 0}, {100000, 20}, {200000, 0}};
    struct Case {
        const char* name;
        Points pts;
        int ty;
        bool indoor;
        bool cancelReduction;
        float level;
        int points;
    } cases[] = {
        {"19.6 reduces for 18", bent, 0, false, false, 19.6f, 2},
        {"19.6 indoor reduces for 20", bent, 0, true, false, 19.6f, 3},
        {"3100 at 16.4 reduces for 19", slight, 3100, false, false, 16.4f, 2},
        {"3100 at 16.5 keeps its points", slight, 3100, false, false, 16.5f, 3},
        {"3200 keeps its points", slight, 3200, false, false, 12.0f, 3},
        {"cancelDataReduction keeps every point", slight, 0, false, true, 12.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVBundle e = Element(2, c.pts);
        e.SetInt(CVString("ty"), c.ty);
        e.SetInt(CVString("cancelSmooth"), 1);
        if (c.cancelReduction) e.SetInt(CVString("cancelDataReduction"), 1);
        CVBundle root;
        if (c.indoor) root.SetInt(CVString("indoor"), 1);
        ASSERT_EQ(1, Read({e}, c.level, root));
        ASSERT_EQ(1, data.GetData().m_elements.GetSize());
        EXPECT_EQ(c.points, data.GetData().m_elements[0].m_geoPt3D.GetPointCount());
        EXPECT_EQ(RoundLevel(c.level), data.SmoothLevel());
    }
}

TEST_P(ExtData, OneCancelSmoothStopsSmoothingForTheBuffer) {
    const Points corner = {{0, 0}, {1000000, 0}, {1000000, 1000000}};
    auto counts = [&](bool cancel) {
        CVBundle a = Element(2, corner), b = Element(2, corner);
        if (cancel) b.SetInt(CVString("cancelSmooth"), 1);
        EXPECT_EQ(1, Read({a, b}, 15.0f));
        return std::make_pair(data.GetData().m_elements[0].m_geoPt3D.GetPointCount(),
                              data.GetData().m_elements[1].m_geoPt3D.GetPointCount());
    };
    const auto smoothed = counts(false);
    EXPECT_GT(smoothed.first, 3);
    EXPECT_GT(smoothed.second, 3);
    EXPECT_EQ(std::make_pair(3, 3), counts(true));
}

TEST_P(ExtData, Type32LineIsNotSmoothed) {
    const Points corner = {{0, 0}, {1000000, 0}, {1000000, 1000000}};
    CVBundle unconnected = Element(2, corner);
    unconnected.SetInt(CVString("ty"), 32);
    ASSERT_EQ(1, Read({unconnected, Element(2, corner)}, 15.0f));
    EXPECT_EQ(3, data.GetData().m_elements[0].m_geoPt3D.GetPointCount());
    EXPECT_GT(data.GetData().m_elements[1].m_geoPt3D.GetPointCount(), 3);
}

TEST_P(ExtData, SurfacesNeedTheirStyle) {
    const Points ring = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}, {0, 0}};
    CVBundle unknown = Element(3, ring);
    unknown.SetInt(CVString("nst"), 999);
    ASSERT_EQ(1, Read({unknown}));
    EXPECT_EQ(0, data.SurfaceObjects().GetSize());
    EXPECT_EQ(0, data.BorderKeys().GetSize());
    // Without style id the element's own colours build a fill and a border.
    CVBundle own = Element(3, ring);
    CVBundle style;
    style.SetLong(CVString("scolor"), 0xFF00FF00ll);
    style.SetLong(CVString("color"), 0xFFFF0000ll);
    style.SetInt(CVString("width"), 2);
    own.SetBundle(CVString("style"), style);
    ASSERT_EQ(1, Read({own}));
    EXPECT_EQ(1, data.SurfaceObjects().GetSize());
    EXPECT_EQ(1, data.BorderKeys().GetSize());
}

TEST_P(ExtData, BadDatasetItemKeepsNothing) {
    if (!GetParam()) GTEST_SKIP() << "a native dataset holds bundles only";
    const char* texts[] = {
        "{\"dataset\":[{\"geo\":\"{}\"},{\"ty\":1},{\"ty\":2},5]}",
        "{\"dataset\":{}}",
        "{\"nodataset\":[]}",
        "[1,2]",
        "{\"dataset\":[{\"ty\":1}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CVBundle b;
        b.SetString(CVString("render_json"), CVString(text));
        CMapStatus s = Level(15.0f);
        EXPECT_EQ(0, data.SetData(b, s));
        EXPECT_EQ(0, Source().GetSize());
    }
}

TEST(ExtDataText, LoneSurrogateAndDeepNestingAreRefused) {
    Buffer buffer;
    CExtensionData& data = buffer.data;
    const long before = _tavmo_vi::CVMem::LiveBlocksOfThread();
    {
        std::u16string lone = u"{\"dataset\":[{\"tx\":\"a";
        lone += static_cast<char16_t>(0xD800);
        lone += u"\"}]}";
        std::string deep(100000, '[');
        deep += std::string(100000, ']');
        CVString texts[] = {CVString(reinterpret_cast<const unsigned short*>(lone.c_str())), CVString(deep.c_str()),
                            CVString("nothing")};
        for (const CVString& text : texts) {
            CVBundle b;
            b.SetString(CVString("render_json"), text);
            CMapStatus s = Level(15.0f);
            EXPECT_EQ(0, data.SetData(b, s));
        }
        data.Release();
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocksOfThread());
}

TEST(ExtDataText, TrafficAloneDrawsTrafficOnly) {
    Buffer buffer;
    CExtensionData& data = buffer.data;
    CVBundle b;
    b.SetString(CVString("traffic"),
                CVString("[{\"road\":[{\"links\":[{\"points\":[0,0,1000,0,0,1000],\"style\":5001}]}]}]"));
    CMapStatus s = Level(15.0f);
    ASSERT_EQ(1, data.SetData(b, s));
    EXPECT_EQ(0, data.Source().m_elements.GetSize());
    EXPECT_EQ(1, data.Traffic().Roads().GetSize());
    CVBundle bad;
    bad.SetString(CVString("traffic"), CVString("[{\"road\""));
    EXPECT_EQ(0, data.SetData(bad, s));
}

TEST(ExtDataText, CarIdKeepsSixtyFourBits) {
    Buffer buffer;
    CExtensionData& data = buffer.data;
    CVBundle b;
    b.SetString(CVString("render_json"),
                CVString("{\"dataset\":[],\"mcar\":{\"id\":8589934593,\"status\":1}}"));
    CMapStatus s = Level(15.0f);
    ASSERT_EQ(1, data.SetData(b, s));
    EXPECT_EQ(8589934593ull, data.CarId());
    EXPECT_EQ(1, data.CarStatus());
    // A bundle without "mcar" keeps the car, and so does Release.
    b.SetString(CVString("render_json"), CVString("{\"dataset\":[]}"));
    data.Release();
    ASSERT_EQ(1, data.SetData(b, s));
    EXPECT_EQ(1, data.CarStatus());
}

TEST(ExtDataText, ReleaseBringsTheBlockCountBack) {
    Layer host;
    const long before = _tavmo_vi::CVMem::LiveBlocksOfThread();
    {
        CExtensionData data;
        data.Init(host.layer);
        std::string text = "{\"dataset\":[";
        for (int i = 0; i < 20; ++i)
            text += std::string(i ? "," : "") + "{\"geo\":\"{\\\"type\\\":2,\\\"parts\\\":[[0,0," +
                    std::to_string(100000 + i * 1000) + ",500,300000,0]]}\",\"ty\":" + std::to_string(i % 2 ? 0 : 32) +
                    "}";
        text += "]}";
        CVBundle b;
        b.SetString(CVString("render_json"), CVString(text.c_str()));
        CMapStatus s = Level(15.0f);
        ASSERT_EQ(1, data.SetData(b, s));
        EXPECT_EQ(20, data.Source().m_elements.GetSize());
        EXPECT_EQ(1, data.LineObjects().GetSize());
        data.Release();
        EXPECT_EQ(0, data.LineObjects().GetSize());
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocksOfThread());
}

}  // namespace
