// The navigation-node layer: the guide line and its arrow head, the
// direction arc around the compass icon, the icons and the scan view, in
// frames of the harness view; the arrays behind them.
#include <gtest/gtest.h>

#include <cmath>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "navinode_fixture.h"

namespace navinodetest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The pixel of the ring point at radius r, deg degrees clockwise from the top of (cx, cy).
uint32_t RingAt(const host::Image& img, double cx, double cy, double r, double deg) {
    const double a = deg * kPi / 180.0;
    return NodeWorld::At(img, cx + r * std::sin(a), cy + r * std::cos(a));
}

// A hand-made guide line: the origin record (map point), then the sides of
// each cross-section relative to it, two triangles per segment, one plain
// yellow piece over all indices.
struct HandLine {
    std::vector<_VPointF3> vertices;
    std::vector<unsigned short> indices;
    std::vector<float> tex;
    tagExtLayerDrawKey key;
    HandLine(double ox, double oy, const std::vector<float>& xs, float half) {
        vertices.push_back(_VPointF3{static_cast<float>(ox), static_cast<float>(oy), 0.0f});
        for (float x : xs) {
            vertices.push_back(_VPointF3{x, -half, 0.0f});
            vertices.push_back(_VPointF3{x, half, 0.0f});
        }
        for (size_t seg = 0; seg + 1 < xs.size(); ++seg) {
            const int a = static_cast<int>(1 + 2 * seg);
            for (int v : {a, a + 1, a + 2, a + 1, a + 3, a + 2}) indices.push_back(static_cast<unsigned short>(v));
        }
        tex.assign(vertices.size() * 2, 0.5f);
        const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
        std::copy(yellow, yellow + 4, key.color);
        key.nFirstIndex = 0;
        key.nIndexCount = static_cast<int>(indices.size());
    }
    NaviGuideLine View() const {
        NaviGuideLine l;
        l.vertices = vertices.data();
        l.vertexCount = static_cast<int>(vertices.size());
        l.indices = indices.data();
        l.indexCount = static_cast<int>(indices.size());
        l.texCoords = tex.data();
        l.texCoordCount = static_cast<int>(tex.size());
        l.keys = &key;
        l.keyCount = 1;
        return l;
    }
};

using NaviNodeArrays = NodeWorld;
using NaviNodeFrames = NodeWorld;

TEST_F(NaviNodeArrays, AddTriangleIndiceCutsItsArgumentsTo16Bits) {
    std::unique_ptr<unsigned short[]> t = CNaviNodeLayer::AddTriangleIndice(3, 1, 0, 2);
    ASSERT_TRUE(t);
    EXPECT_EQ(1, t[0]);
    EXPECT_EQ(0, t[1]);
    EXPECT_EQ(2, t[2]);
    t = CNaviNodeLayer::AddTriangleIndice(2, 65537, -1);
    EXPECT_EQ(1, t[0]);
    EXPECT_EQ(65535, t[1]);
    EXPECT_FALSE(CNaviNodeLayer::AddTriangleIndice(0));
}

TEST_F(NaviNodeArrays, ArrowHeadSitsAcrossTheEndAndPointsAlongTheLine) {
    struct Case {
        std::vector<_VPointF3> line;
        int made;
        _VPointF3 tip, side1, side3;
    } const cases[] = {
        // Eastwards, width 8: the base is 24 wide, the tip 6 (0.75 widths) past the end.
        {{{0, -4, 0}, {0, 4, 0}, {100, -4, 0}, {100, 4, 0}}, 1, {106, 0, 0}, {96, 12, 0}, {96, -12, 0}},
        // Northwards.
        {{{-4, 0, 0}, {4, 0, 0}, {-4, 50, 0}, {4, 50, 0}}, 1, {0, 56, 0}, {12, 46, 0}, {-12, 46, 0}},
        {{{0, -4, 0}, {0, 4, 0}, {100, -4, 0}}, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        CVArray<_VPointF3> v;
        CVArray<unsigned short> i;
        CVArray<float> t;
        ASSERT_EQ(c.made, CNaviNodeLayer::PrepareArrowData(c.line.data(), static_cast<int>(c.line.size()), v, i, t));
        if (!c.made) {
            EXPECT_EQ(0, v.GetSize() + i.GetSize() + t.GetSize());
            continue;
        }
        ASSERT_EQ(3, v.GetSize());
        const _VPointF3 want[3] = {c.side1, c.tip, c.side3};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(want[k].x, v[k].x) << k;
            EXPECT_FLOAT_EQ(want[k].y, v[k].y) << k;
        }
        ASSERT_EQ(3, i.GetSize());
        EXPECT_EQ(1, i[0]);
        EXPECT_EQ(0, i[1]);
        EXPECT_EQ(2, i[2]);
        const float uv[6] = {0, 0, 0.5f, 1, 1, 0};
        ASSERT_EQ(6, t.GetSize());
        for (int k = 0; k < 6; ++k) EXPECT_EQ(uv[k], t[k]);
    }
}

TEST_F(NaviNodeArrays, ArcStripFitsItsBufferAtEveryDirection) {
    struct Case {
        int dir, vertices, mirrorOf;
    } const cases[] = {{45, 16, 0}, {-45, 16, 45}, {0, 0, 0}, {6, 2, 0}, {7, 4, 0},
                       {180, 60, 0}, {270, 60, 0}, {-180, 60, 180}, {-1000, 60, 180}, {2147483647, 60, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        std::vector<_VPointF3> out(CNaviNodeLayer::kCircleSegments + 1, _VPointF3{-1, -1, -1});
        const int n = CNaviNodeLayer::ArcStrip(c.dir, 20.0f, 6.0f, out.data());
        EXPECT_EQ(c.vertices, n);
        if (!n) continue;
        EXPECT_EQ(0.0f, out[0].x);
        EXPECT_EQ(20.0f, out[0].y);
        EXPECT_NEAR(14.0, std::hypot(out[1].x, out[1].y), 1e-4);
        // Clockwise (positive) runs to x > 0, counter-clockwise to x < 0.
        if (n >= 4) EXPECT_EQ(c.dir > 0, out[static_cast<size_t>(n - 2)].x > 0.0f);
        if (c.mirrorOf) {
            std::vector<_VPointF3> other(CNaviNodeLayer::kCircleSegments + 1);
            ASSERT_EQ(n, CNaviNodeLayer::ArcStrip(c.mirrorOf, 20.0f, 6.0f, other.data()));
            for (int k = 0; k < n; ++k) {
                EXPECT_NEAR(-other[static_cast<size_t>(k)].x, out[static_cast<size_t>(k)].x, 1e-4f);
                EXPECT_NEAR(other[static_cast<size_t>(k)].y, out[static_cast<size_t>(k)].y, 1e-4f);
            }
        }
    }
}

TEST_F(NaviNodeArrays, InterfaceAndFactory) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), layer->QueryInterface(CVString(CExtensionLayer::kInterfaceId), &out));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
    out = nullptr;
    ASSERT_EQ(_tavmo_vi::V_S_OK, IVNaviNodeFactory::CreateInstance(CVString(CNaviNodeLayer::kInterfaceId), &out));
    ASSERT_NE(nullptr, dynamic_cast<CNaviNodeLayer*>(static_cast<CBaseLayer*>(out)));
    static_cast<CBaseLayer*>(out)->Release();
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVNaviNodeFactory::CreateInstance(CVString("x"), &out));
    EXPECT_EQ(nullptr, out);
    // The view's walking map control adds the layer by tag.
    const unsigned long handle =
        view->control->AddLayer(FeedCallback, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("navinode"));
    ASSERT_NE(0u, handle);
    EXPECT_NE(nullptr, dynamic_cast<CNaviNodeLayer*>(reinterpret_cast<CBaseLayer*>(handle)));
    view->control->RemoveLayer(handle);
}

TEST_F(NaviNodeFrames, GuideLineWithArrowHeadFromLevelNine) {
    const HandLine line(400, 500, {0, 100}, 4.0f);
    auto frame = [&](float level, const NaviGuideLine& l) {
        return Frame([&](CMapStatus&) {
            CMapStatus s = Status(kCentre, kCentre, level);
            layer->DrawGuideLine(l, CVArray<CGeoElement3D>(), s);
        });
    };
    {
        const host::Image img = frame(18.0f, line.View());
        EXPECT_TRUE(Near(At(img, 450, 500), kGuideYellow)) << std::hex << At(img, 450, 500);
        // The tip: 6 px past the end at x 500, on the axis.
        EXPECT_TRUE(Near(At(img, 504, 500), kGuideYellow)) << std::hex << At(img, 504, 500);
        EXPECT_TRUE(Near(At(img, 498, 506), kGuideYellow)) << std::hex << At(img, 498, 506);
        EXPECT_FALSE(Near(At(img, 509, 500), kGuideYellow)) << std::hex << At(img, 509, 500);
        EXPECT_FALSE(Near(At(img, 450, 506), kGuideYellow));
    }
    // Below level 9 nothing; at 9 the line again (a line 512 times as
    // large, as a map unit is 1/512 px there).
    const HandLine large(400, 500, {0, 51200}, 2048.0f);
    EXPECT_EQ(0, CountNear(frame(8.9f, large.View()), kGuideYellow));
    EXPECT_GT(CountNear(frame(9.0f, large.View()), kGuideYellow), 200);
    // Three vertices (one triangle): the line without an arrow head.
    HandLine three(400, 500, {0, 100}, 4.0f);
    three.vertices = {{400, 500, 0}, {0, 50, 0}, {100, 0, 0}};
    three.indices = {0, 1, 2};
    three.tex.assign(6, 0.5f);
    three.key.nIndexCount = 3;
    EXPECT_GT(CountNear(frame(18.0f, three.View()), kGuideYellow), 0);
}

TEST_F(NaviNodeFrames, ShortTextureCoordinatesAndStrayIndicesAreSafe) {
    HandLine line(400, 500, {0, 50, 100}, 4.0f);
    struct Case {
        int texCoords;
        int strayIndex;
        bool drawn;
    } const cases[] = {{0, 0, true}, {1, 0, true}, {3, 0, true}, {14, 0, true}, {14, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texCoords * 10 + c.strayIndex);
        HandLine l = line;
        l.tex.resize(static_cast<size_t>(c.texCoords));
        if (c.strayIndex) l.indices.back() = static_cast<unsigned short>(c.strayIndex);
        const std::vector<float> before = l.tex;
        const host::Image img = Frame([&](CMapStatus&) {
            CMapStatus s = Status(kCentre, kCentre, 18.0f);
            layer->DrawGuideLine(l.View(), CVArray<CGeoElement3D>(), s);
        });
        EXPECT_EQ(c.drawn, Near(At(img, 450, 500), kGuideYellow));
        EXPECT_EQ(before, l.tex);
    }
}

TEST_F(NaviNodeFrames, GuideLineFromTheNodesAlongItsSegment) {
    ASSERT_EQ(1, Load(layer, Nodes({GuideLine({{300, 600}, {700, 600}})})));
    const host::Image img = Frame({layer});
    EXPECT_TRUE(Near(At(img, 500, 600), kGuideYellow)) << std::hex << At(img, 500, 600);
    EXPECT_TRUE(Near(At(img, 320, 600), kGuideYellow));
    EXPECT_FALSE(Near(At(img, 500, 640), kGuideYellow));
    EXPECT_FALSE(Near(At(img, 250, 600), kGuideYellow));
    // Line pieces only: no points drawn; points only: no line.
    EXPECT_EQ(0, CountNear(Frame({layer}, 18.0f, 2), kGuideYellow));
}

TEST_F(NaviNodeFrames, LevelChangeRebuildsOnTheRunLoopNotInDraw) {
    ASSERT_EQ(1, Load(layer, Nodes({GuideLine({{300, 600}, {700, 600}})}), 16.0f));
    Frame({layer}, 18.0f);
    auto* shown = static_cast<CExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(16, shown->SmoothLevel());  // drawn as it is, not rebuilt
    // The next request at the new level asks the callback again.
    const int calls = TheFeed().calls.load();
    CMapStatus s = Status(kCentre, kCentre, 18.0f);
    EXPECT_EQ(1, layer->Req(s));
    EXPECT_EQ(calls + 1, TheFeed().calls.load());
    Frame({layer}, 18.0f);
    shown = static_cast<CExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    EXPECT_EQ(18, shown->SmoothLevel());
    // Same level: no further request.
    EXPECT_EQ(0, layer->Req(s));
    EXPECT_EQ(calls + 1, TheFeed().calls.load());
}

TEST_F(NaviNodeFrames, ArcAroundTheCompassIcon) {
    constexpr double cx = 500, cy = 500, ring = 17;  // a 40 px icon: radius 20, width 6
    struct Case {
        int dir;
        std::vector<double> red, notRed;  // degrees clockwise from the top
    } const cases[] = {
        {45, {3, 20, 40}, {60, -20, 90, 180}},
        {-45, {-3, -20, -40}, {-60, 20, -90}},
        {0, {}, {0, 20, -20, 90, 180}},
        {180, {20, 90, 150}, {-20, -90}},
        {270, {20, 90, 150}, {-20, -90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Node compass = Point(cx, cy, 19, kCompass40Style, 1);
        Node arc = Point(cx, cy, 60, kArcLineStyle, 2);
        arc.ext.SetInt(CVString("compass_dir"), c.dir);
        ASSERT_EQ(1, Load(layer, Nodes({compass, arc})));
        const host::Image img = Frame({layer});
        for (double deg : c.red) EXPECT_TRUE(Near(RingAt(img, cx, cy, ring, deg), kNodeRed)) << deg;
        for (double deg : c.notRed) EXPECT_FALSE(Near(RingAt(img, cx, cy, ring, deg), kNodeRed)) << deg;
        EXPECT_EQ(40.0f, layer->CompassWidth());
    }
}

TEST_F(NaviNodeFrames, ArcBeforeAnyCompassIconHasNoRadius) {
    Node arc = Point(500, 500, 60, kArcLineStyle, 2);
    arc.ext.SetInt(CVString("compass_dir"), 90);
    ASSERT_EQ(1, Load(layer, Nodes({arc})));
    EXPECT_EQ(0, CountNear(Frame({layer}), kNodeRed));
    EXPECT_EQ(0.0f, layer->CompassWidth());
}

TEST_F(NaviNodeFrames, EachLayerDrawsItsArcWithItsOwnCompassWidth) {
    CNaviNodeLayer* other = NewLayer();
    Node small = Point(300, 500, 19, kCompass40Style, 1), big = Point(700, 500, 19, kCompass80Style, 1);
    Node arcSmall = Point(300, 500, 60, kArcLineStyle, 2), arcBig = Point(700, 500, 60, kArcLineStyle, 2);
    arcSmall.ext.SetInt(CVString("compass_dir"), 90);
    arcBig.ext.SetInt(CVString("compass_dir"), 90);
    ASSERT_EQ(1, Load(layer, Nodes({small, arcSmall})));
    ASSERT_EQ(1, Load(other, Nodes({big, arcBig})));
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const host::Image img = Frame({layer, other});
        EXPECT_TRUE(Near(RingAt(img, 300, 500, 17, 45), kNodeRed));
        EXPECT_FALSE(Near(RingAt(img, 300, 500, 37, 45), kNodeRed));
        EXPECT_TRUE(Near(RingAt(img, 700, 500, 37, 45), kNodeRed));
        EXPECT_FALSE(Near(RingAt(img, 700, 500, 17, 45), kNodeRed));
    }
    EXPECT_EQ(80.0f, GetCompassWidth());
}

TEST_F(NaviNodeFrames, ScaledIconsTakeTheirWalkScale) {
    struct Case {
        const char* scale;  // null: no key
        float value;
        int side;
    } const cases[] = {{nullptr, 0, 16}, {"walk_scale", 0.0f, 16}, {"walk_scale", 2.0f, 32}, {"walk_scale", 1.5f, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Node n = Point(500, 500, 8, kNodeStyle);
        if (c.scale) n.ext.SetFloat(CVString(c.scale), c.value);
        ASSERT_EQ(1, Load(layer, Nodes({n})));
        EXPECT_NEAR(c.side * c.side, CountNear(Frame({layer}), kNodeGreen), c.side * 4);
    }
    // Another style type keeps scale 1.
    Node n = Point(500, 500, 3, kNodeStyle);
    n.ext.SetFloat(CVString("walk_scale"), 2.0f);
    ASSERT_EQ(1, Load(layer, Nodes({n})));
    EXPECT_NEAR(256, CountNear(Frame({layer}), kNodeGreen), 64);
}

TEST_F(NaviNodeFrames, CompassIconTurnsByItsDirectionOnly) {
    // The pointer (16 x 32) has its red half on top while unturned.
    struct Case {
        int dir;
        bool upright;
    } const cases[] = {{400, true}, {0, true}, {360, true}, {-1, true}, {90, false}, {270, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Node n = Point(500, 500, 19, kPointerStyle);
        n.dir = c.dir;
        ASSERT_EQ(1, Load(layer, Nodes({n})));
        const host::Image img = Frame({layer});
        EXPECT_EQ(c.upright, Near(At(img, 500, 510), kNodeRed)) << std::hex << At(img, 500, 510);
        EXPECT_EQ(!c.upright, Near(At(img, 490, 500), kNodeRed) || Near(At(img, 510, 500), kNodeRed));
        EXPECT_EQ(16.0f, layer->CompassWidth());
    }
}

TEST_F(NaviNodeFrames, WithoutDirectionTheCompassIconKeepsTheScreensUp) {
    // The view turned a quarter: an icon without direction stays upright on
    // the screen, one pointing north (0) turns with the map.
    CMapStatus turned = view->control->GetMapStatus(0);
    const CMapStatus before = turned;
    turned.rotation = 90.0f;
    view->control->SetMapStatus(turned, 0, 0, 0);
    struct Case {
        int dir;
        bool upright;
    } const cases[] = {{400, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Node n = Point(500, 500, 19, kPointerStyle);
        n.dir = c.dir;
        ASSERT_EQ(1, Load(layer, Nodes({n})));
        const host::Image img = Frame([&](CMapStatus& frame) {
            CMapStatus s = Status(kCentre, kCentre, 18.0f);
            s.rotation = frame.rotation;
            layer->Draw(s, static_cast<DRAW_TYPE>(0));
        });
        // Red above white (upright) or beside it (turned), wherever the icon sits.
        ASSERT_GT(CountNear(img, kNodeRed), 0);
        int redTop = 0, redSide = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (Near(img.At(x, y), kNodeRed) && y + 8 < img.height && Near(img.At(x, y + 8), kNodeWhite)) ++redTop;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x + 8 < img.width; ++x)
                if (Near(img.At(x, y), kNodeRed) && (Near(img.At(x + 8, y), kNodeWhite) ||
                                                     (x >= 8 && Near(img.At(x - 8, y), kNodeWhite))))
                    ++redSide;
        EXPECT_EQ(c.upright, redTop > redSide) << redTop << " " << redSide;
    }
    CMapStatus back = before;
    view->control->SetMapStatus(back, 0, 0, 0);
}

TEST_F(NaviNodeFrames, FocusedPointDrawsOnceLastWithItsFocusIcon) {
    Node focused = Point(500, 500, 3, kPointerStyle, 1);
    focused.fst = kFocusStyle;
    Node other = Point(500, 500, 3, kNodeStyle, 2);
    ASSERT_EQ(1, Load(layer, Nodes({focused, other})));
    Frame({layer});
    auto* shown = static_cast<CExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(2, shown->GetData().m_elements.GetSize());
    layer->SetFocusElement(shown->GetData().m_elements[0]);
    const host::Image img = Frame({layer});
    // Over the green icon, and not also drawn with its normal (taller) icon.
    EXPECT_TRUE(Near(At(img, 500, 500), kNodeBlue)) << std::hex << At(img, 500, 500);
    EXPECT_TRUE(Near(At(img, 500, 512), kMagenta)) << std::hex << At(img, 500, 512);
    EXPECT_TRUE(Near(At(img, 500, 488), kMagenta)) << std::hex << At(img, 500, 488);
    CGeoElement3D none;
    none.m_attr.m_nIn = -1;
    layer->SetFocusElement(none);
    const host::Image plain = Frame({layer});
    EXPECT_TRUE(Near(At(plain, 500, 500), kNodeGreen));
    EXPECT_TRUE(Near(At(plain, 500, 512), kNodeRed));
}

TEST_F(NaviNodeFrames, ScanViewOnTheLastLineDrawsAsAnExtensionLayer) {
    struct Case {
        bool first, last, scan;
    } const cases[] = {{false, true, true}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        Node a = GuideLine({{300, 700}, {700, 700}}, 1), b = GuideLine({{300, 800}, {700, 800}}, 2);
        a.ext.SetBool(CVString("scanview"), c.first);
        b.ext.SetBool(CVString("scanview"), c.last);
        Node icon = Point(500, 400, 8, kNodeStyle, 3);
        icon.ext.SetFloat(CVString("walk_scale"), 2.0f);
        ASSERT_EQ(1, Load(layer, Nodes({a, icon, b})));
        EXPECT_EQ(CBaseLayer::LOAD_NONE, layer->GetNeedLoadState());
        const host::Image img = Frame({layer});
        // The node drawing scales the icon to 32 x 32; the extension drawing does not.
        EXPECT_EQ(!c.scan, std::abs(CountNear(img, kNodeGreen) - 1024) < 128) << CountNear(img, kNodeGreen);
        EXPECT_EQ(c.scan ? CBaseLayer::LOAD_UPDATE : CBaseLayer::LOAD_NONE, layer->GetNeedLoadState());
        EXPECT_TRUE(Near(At(img, 500, 800), kGuideYellow));
    }
}

}  // namespace
}  // namespace navinodetest
