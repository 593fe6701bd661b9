// Route callouts through the layer: icons fetched by URL through the
// navigation data engine from a loopback server (fallback text until they
// arrive, decoded and cached once), the fallback pass off the highlighted
// route, taking over within the inherit period, full view, pulsing and
// clicks.
#include <algorithm>
#include <cmath>

#include "route_fixture.h"

namespace carlabeltest {
namespace {

// PNGs python writes: a 4 x 4 grey+alpha (grey 40x+10y, alpha 255-30y), a
// 4 x 4 RGB (60x, 50y, 200-40x) and a 257 x 1 grey+alpha; prints the RGB
// one's RGB565 words.
const char* kPngScript =
    "import zlib,struct,sys\n"
    "def png(p,w,h,t,rows):\n"
    "  c=lambda k,d: struct.pack('>I',len(d))+k+d+struct.pack('>I',zlib.crc32(k+d)&0xffffffff)\n"
    "  raw=b''.join(b'\\0'+bytes(r) for r in rows)\n"
    "  open(p,'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,t,0,0,0))"
    "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n"
    "d=sys.argv[1]\n"
    "png(d+'/ga.png',4,4,4,[[v for x in range(4) for v in (40*x+10*y,255-30*y)] for y in range(4)])\n"
    "png(d+'/rgb.png',4,4,2,[[v for x in range(4) for v in (60*x,50*y,200-40*x)] for y in range(4)])\n"
    "png(d+'/wide.png',257,1,4,[[v for x in range(257) for v in (9,255)]])\n"
    "print(' '.join(str(((60*x>>3)<<11)|((50*y>>2)<<5)|((200-40*x)>>3)) for y in range(4) for x in range(4)))\n";

std::string Md5(const std::string& text) {
    std::string out = Shell("python3 -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' '" +
                            text + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string Narrow(const CVString& s) {
    std::string t;
    for (int i = 0; i < s.GetLength(); ++i) t += static_cast<char>(s.GetAt(i));
    return t;
}

class RouteCallouts : public RouteLabels {
protected:
    // Route 0's stretch across the centre at level (±100 px).
    static std::string Across(float level, int r = 0) { return Stretch(r, {P100(level, -100, 0), P100(level, 100, 0)}); }
    std::string Reply(int r, const std::string& content, const std::string& extra, float level, int posVer = 3,
                      const std::string& head = "") {
        return "{" + head + "\"labels\":[" +
               Item(r, content, "\"pos_ver\":" + std::to_string(posVer) + ",\"route_cnt\":2," + Across(level, 0) +
                                    "," + Across(level, 1) +
                                    (extra.empty() ? "" : "," + extra)) +
               "]}";
    }
    RouteLabel* Only(CMapStatus& s) {
        std::vector<RouteLabel*> l = ShownOf<RouteLabel>(s, kCarLabelRoute);
        return l.size() == 1 ? l[0] : nullptr;
    }
};

TEST_F(RouteCallouts, IconsComeByUrlAndAreDecodedOnce) {
    static bool started = [] {
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_framework::RegisterBaseServices();
        return true;
    }();
    ASSERT_TRUE(started);
    std::istringstream words(Shell("python3 -c \"" + std::string(kPngScript) + "\" " + W().dir));
    const std::string ga = ReadBytes(W().dir + "/ga.png"), rgb = ReadBytes(W().dir + "/rgb.png");
    ASSERT_FALSE(ga.empty());
    ASSERT_FALSE(rgb.empty());

    vitest::held::HttpServer server([ga](const vitest::held::HttpRequest&) {
        vitest::held::HttpReply r = vitest::held::HttpReply::Text(ga, 206);
        r.headers = "Content-Type: image/png\r\nContent-Range: bytes 0-" + std::to_string(ga.size() - 1) + "/" +
                    std::to_string(ga.size()) + "\r\n";
        r.hold = true;
        return r;
    });
    auto navi = std::make_unique<CZVDEDataNavi>();
    ASSERT_EQ(1, navi->Init(CVString((W().dir + "/iconstore/").c_str()), 1, 2, 2000, 1 << 20));
    NaviOnlyEngine engine(navi.get());
    layer->SetDataEngine(&engine);
    Ctx().Reset();

    const std::string url = server.Url("/jam.png");
    const std::string reply =
        Reply(0, "A$B|[jam&J]", "\"highlightIdx\":0,\"version\":7,\"urls\":[\"all_jam\",\"" + url + "\"]", 16.0f);
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(reply, s));
    RouteLabel* label = Only(s);
    ASSERT_NE(nullptr, label);
    ASSERT_NE(nullptr, label->callout);
    EXPECT_EQ((std::vector<std::string>{"B", "J"}), Texts(*label->callout, 0)) << "the fallback until it arrives";
    ASSERT_TRUE(vitest::WaitFor([&] { return server.RequestCount() >= 1u; }, 20000));
    EXPECT_EQ(1u, server.RequestCount());

    server.Release();
    CZVDELabelIconOnline& online = navi->Online();
    ASSERT_TRUE(vitest::WaitFor([&] { return online.Queued().empty() && online.InFlight().IsEmpty(); }, 20000));
    ASSERT_EQ(1, Load(reply, s));
    label = Only(s);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ((std::vector<std::string>{"B"}), Texts(*label->callout, 0));
    const _LabelContent* icon = FirstIcon(*label->callout, 0, true);
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(Md5(url), Narrow(icon->resKey));
    ASSERT_EQ(_tavmo_vi::ImagePixelFormat::RGBA32, icon->image->GetFormat());
    ASSERT_EQ(4u, icon->image->GetWidth());
    const unsigned char* px = icon->image->GetPixels();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const unsigned char* p = px + 4 * (4 * y + x);
            const int alpha = 255 - 30 * y;
            const int grey = static_cast<int>(std::lround((40 * x + 10 * y) * alpha / 255.0));  // premultiplied
            EXPECT_EQ((std::vector<int>{grey, grey, grey, alpha}), (std::vector<int>{p[0], p[1], p[2], p[3]}))
                << x << "," << y;
        }
    EXPECT_TRUE(icon->image->HasPremultipliedAlpha()) << "the decoder's premultiplied pixels";
    EXPECT_EQ(1u, Ctx().icons.Size());
    EXPECT_EQ(1u, server.RequestCount());

    // RGB comes back as the packer's RGB565.
    std::shared_ptr<_tavmo_vi::VImage> packed = RouteLabelContext::LoadPngImage(CVString("rgb"), rgb);
    ASSERT_NE(nullptr, packed);
    ASSERT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, packed->GetFormat());
    const auto* w16 = reinterpret_cast<const uint16_t*>(packed->GetPixels());
    for (int i = 0; i < 16; ++i) {
        int want = -1;
        words >> want;
        EXPECT_EQ(want, w16[i]) << i;
    }

    // Three "urls" of a new version: the old version stays, positions are
    // not read, the label is still made.
    const std::string odd = Reply(0, "A$B|[jam&J]", "\"highlightIdx\":0,\"version\":8,\"urls\":[\"a\",\"b\",\"c\"]",
                                  16.0f, 4);  // a new position version
    ASSERT_EQ(1, Load(odd, s));
    EXPECT_EQ(7, Ctx().Version());
    EXPECT_EQ(3, Ctx().PositionVersion());
    EXPECT_NE(nullptr, Only(s));

    // The cache keeps 64 icons, the least recently used leaving; a claimed
    // 10^5 x 10^5 PNG is refused before decoding and leaves it alone.
    routelabel::IconImages cache;
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    for (int i = 0; i < 65; ++i) ASSERT_NE(nullptr, cache.GetIconStyle(CVString(std::to_string(i).c_str()), ga));
    EXPECT_EQ(64u, cache.Size());
    EXPECT_EQ(nullptr, cache.GetIconStyle(CVString("0"), std::string()));
    EXPECT_NE(nullptr, cache.GetIconStyle(CVString("64"), std::string()));
    std::string claim = ga.substr(0, 33);
    for (int at : {16, 20}) {  // IHDR width and height
        const uint32_t v = 100000;
        for (int k = 0; k < 4; ++k) claim[static_cast<size_t>(at + k)] = static_cast<char>(v >> (24 - 8 * k));
    }
    CVLogCapture::Clear();
    EXPECT_EQ(nullptr, cache.GetIconStyle(CVString("huge"), claim));
    EXPECT_TRUE(CVLogCapture::Contains("refused"));
    EXPECT_EQ(nullptr, cache.GetIconStyle(CVString("wide"), ReadBytes(W().dir + "/wide.png"))) << "257 pixels wide";
    EXPECT_EQ(64u, cache.Size());
    EXPECT_NE(nullptr, cache.GetIconStyle(CVString("64"), std::string()));
    cache.Clear();
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
    Ctx().Reset();
    EXPECT_EQ(0u, Ctx().icons.Size());
}

TEST_F(RouteCallouts, FallbackPassPlacesOffTheHighlightedRouteInItsOrder) {
    CMapStatus s = At(16.0f);
    // The highlighted route 0 runs through every candidate of route 1.
    RouteShapes shapes(2);
    for (int dx : {-200, 200}) {
        const auto p = P100(16.0f, dx, 0);
        shapes[0].push_back(_VPoint3{static_cast<int>(p.first), static_cast<int>(p.second), 0});
    }
    Collision()->SetMRouteShape(std::make_shared<const RouteShapes>(shapes));
    ASSERT_EQ(1, Load(Reply(1, "A$B", "\"highlightIdx\":0", 16.0f, 31), s));
    RouteLabel* label = Only(s);
    ASSERT_NE(nullptr, label) << "placed by the fallback pass";
    ASSERT_FALSE(label->fallbackAnchors.empty());
    EXPECT_EQ(label->fallbackAnchors.front().x, label->anchor.x);
    EXPECT_EQ(label->fallbackAnchors.front().y, label->anchor.y);
    EXPECT_EQ(0, Ctx().Degrade(1));

    // The direction is the first of the collision control's order.
    std::vector<CVRect> rects;
    CLabel* probe = label->CreateLabel(0, 1, label->content);
    ASSERT_NE(nullptr, probe);
    auto engine = C()->GetRenderEngine();
    for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(1, label->Relocate(probe, 0, 1, d, label->anchor, 0));
        const CVRect c = routelabel::GrownContentRect(s, *probe);
        EXPECT_TRUE(Collision()->IntersectingWithSingleRoute(s, c, engine, 0) ||
                    Collision()->IntersectingWithSingleRoute(s, probe->GetArrowRect(s), engine, 0))
            << "direction " << d << " meets the highlighted route";
        rects.push_back(c);
    }
    VDelete(probe);
    const VVector<int> order = Collision()->ArrangeCheckMaskOrder(s, rects.data(), 4, engine, 0);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], label->direction);

    // Its own route's label takes the first free direction across the route.
    ASSERT_EQ(1, Load(Reply(0, "A$B", "\"highlightIdx\":0", 16.0f, 32), s));
    label = Only(s);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(0, label->direction);
}

TEST_F(RouteCallouts, TakeOverKeepsThePlaceOnlyWithinTheInheritPeriod) {
    _tavmo_vi::CVTestClock::Freeze();
    CMapStatus s = At(16.0f);
    const std::string reply = Reply(0, "A$B", "\"highlightIdx\":0", 16.0f, 6);
    ASSERT_EQ(1, Load(reply, s));
    RouteLabel* label = Only(s);
    ASSERT_NE(nullptr, label);
    const _VPoint3 at = label->anchor;
    const int dir = label->direction;
    // Another owner's reservation over the callout.
    CVRect block = label->callout->GetContentRect(s);
    Collision()->SetUIViewBounds({UI_VIEW_NONE}, {block});
    struct Case {
        long long advance;
        bool kept;
    } cases[] = {{400, true}, {1000, false}};
    for (const Case& c : cases) {
        _tavmo_vi::CVTestClock::Advance(c.advance);
        ASSERT_EQ(1, Load(reply, s));
        label = Only(s);
        ASSERT_NE(nullptr, label) << c.advance;
        const bool same = label->anchor.x == at.x && label->anchor.y == at.y && label->direction == dir;
        EXPECT_EQ(c.kept, same) << "after " << c.advance << " ms more";
    }
}

TEST_F(RouteCallouts, FullViewLevelDropsTheLabelBelowIt) {
    CNaviStatus words;
    words.words[3] = 1;
    struct Case {
        float level;
        bool shown;
    } cases[] = {{14.5f, false}, {15.0f, true}};
    int ver = 40;
    for (const Case& c : cases) {
        CMapStatus s = At(c.level, 1, words);
        ASSERT_EQ(1, Load(Reply(0, "A", "\"highlightIdx\":0,\"fullViewLevel\":16", c.level, ++ver), s));
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.level;
    }
}

TEST_F(RouteCallouts, BreathCopyPulsesAndKeepsTheMapDrawing) {
    _tavmo_vi::CVTestClock::Freeze();
    const unsigned int phase = V_GetTickCount() % 2100u;
    _tavmo_vi::CVTestClock::Advance(phase == 0 ? 0 : 2100 - phase);
    CMapStatus s = At(16.0f);
    RedrawRecorder recorder;
    struct Case {
        const char* what;
        std::string head;
        bool breath;
        int frames;
    } cases[] = {
        {"breathing", "\"dyneff\":true,", true, 3},
        {"no dynamic effect", "", true, 0},
        {"not breathing", "\"dyneff\":true,", false, 0},
    };
    int ver = 50;
    for (const Case& c : cases) {
        ASSERT_EQ(1, Load(Reply(0, "A", std::string("\"highlightIdx\":0,\"bBreath\":") + (c.breath ? "true" : "false"),
                                16.0f, ++ver, c.head),
                          s));
        RouteLabel* label = Only(s);
        ASSERT_NE(nullptr, label) << c.what;
        EXPECT_EQ(c.frames > 0, label->breathCallout != nullptr) << c.what;
        layer->SetMapControl(&recorder);
        std::vector<float> alphas;
        for (long long t : {0, 150, 750}) {
            _tavmo_vi::CVTestClock::Advance(t);
            EXPECT_EQ(1, label->Draw(s));
            if (label->breathCallout) alphas.push_back(label->breathCallout->GetAlpha());
        }
        layer->SetMapControl(C());
        if (c.frames) EXPECT_EQ((std::vector<float>{0.2f, 0.3f, 1.0f}), alphas) << c.what;
        EXPECT_EQ(c.frames, recorder.rates) << c.what;
        EXPECT_EQ(c.frames, recorder.redraws) << c.what;
        recorder.rates = recorder.redraws = 0;
        _tavmo_vi::CVTestClock::Advance(2100 - 900);
    }
}

TEST_F(RouteCallouts, ClickOnTheCalloutAnswersItsRoute) {
    struct Case {
        int mode, ty;
    } cases[] = {{1, 10}, {2, 13}};
    int ver = 60;
    for (const Case& c : cases) {
        CMapStatus s = At(16.0f, c.mode);
        ASSERT_EQ(1, Load(Reply(0, "A", "\"highlightIdx\":0,\"labelIdx\":0", 16.0f, ++ver), s));
        RouteLabel* label = Only(s);
        ASSERT_NE(nullptr, label) << c.mode;
        C()->Draw();  // the controller's projection of this view
        CMapStatus now = C()->GetMapStatus(0);
        const CVRect r = label->callout->GetRect(now);
        const double unit = std::pow(2.0, 18.0 - now.level);
        const int sx = (r.left + r.right) / 2, sy = (r.top + r.bottom) / 2;
        CVPoint hit(static_cast<int>(kCx + (sx - kSize / 2) * unit), static_cast<int>(kCy - (sy - kSize / 2) * unit));
        CVBundle answer;
        ASSERT_EQ(1, label->GetNearlyObjID(answer, hit, 5)) << c.mode;
        EXPECT_EQ(0, answer.GetInt(CVString("in")));
        EXPECT_EQ(c.ty, answer.GetInt(CVString("ty")));
        EXPECT_EQ(1, answer.GetInt(CVString("labelClickType")));
        EXPECT_EQ(0, answer.GetInt(CVString("dis")));
        CVPoint away(static_cast<int>(kCx + 300 * unit), static_cast<int>(kCy + 300 * unit));
        EXPECT_EQ(0, label->GetNearlyObjID(answer, away, 5));
    }
}

}  // namespace
}  // namespace carlabeltest
