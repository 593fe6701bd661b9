// The two auxiliary bands of pass 2 in navigation mode 1, drawn into real
// 512 x 512 frames: the car-to-start band in free mode (its texture, the
// distance limit, the group reference it holds) and the start-to-end band
// from the car to the guidance line's end; both only with a guidance line and
// within a level of the last request.
#include <memory>
#include <string>
#include <vector>

#include "car_fixture.h"
#include "line_styles.h"
#include "vi/com/image/vimage.h"

using namespace carnavitest;
using namespace _tavmo_vi;

namespace {

constexpr Rgba kOwnBlue{0, 0, 255, 255};
constexpr Rgba kStyleGreen{0, 255, 0, 255};
constexpr Rgba kClear{0, 0, 0, 255};
constexpr double kCx = 1000000.0, kCy = 500000.0;

using AuxStyles = WithLineStyles<CarStyles>;

struct AuxPoint {
    long long x, y;  // world units
};

class AuxLines : public CarFrame {
protected:
    void SetUp() override {
        CarFrame::SetUp();
        if (HasFatalFailure()) return;
        aux.Line(700, 0xFF0000FFu, 6);  // opaque red, 6 px
        layer->AttachSytleMan(&aux);
        // The real controller: its road halo texture.
        layer->SetMapControl(C());
    }
    void TearDown() override {
        if (layer) {
            if (ownImage) layer->ReleaseTextrueFromGroup(CVString(CZCarNavigationLayer::kCarToStartImage));
            layer->SetMapControl(nullptr);
        }
        CarFrame::TearDown();
    }
    // "carnavi/route/car2setout.png" in the layer's group, its texture loaded.
    void AddOwnImage() {
        auto image = std::make_shared<VImage>();
        image->SetImageInfo(ImagePixelFormat::RGBA32, 4, 4);
        image->AllocPixels();
        unsigned char* px = image->GetPixels();
        for (int i = 0; i < 16; ++i) px[4 * i] = 0, px[4 * i + 1] = 0, px[4 * i + 2] = 255, px[4 * i + 3] = 255;
        const CVString key(CZCarNavigationLayer::kCarToStartImage);
        ASSERT_NE(nullptr, layer->AddImageToGroup(key, image));
        ownImage = true;
        ASSERT_NE(nullptr, layer->AttachImageToGroup(key, image, false));
    }
    // A reply of a new route version starting at the view's centre, with the
    // flags and a guidance line through geo (none when empty).
    int LoadAux(bool freeMode, bool startEnd, const std::vector<AuxPoint>& geo) {
        std::string j = Routes(++version, {100}, ",\"current_route_index\":0");
        CVBundle reply;
        EXPECT_TRUE(reply.InitWithString(CVString(j.c_str())));
        reply.SetBool(CVString("free_flag"), freeMode);
        reply.SetBool(CVString("start_end"), startEnd);
        if (!geo.empty()) {
            std::string g = "{\"type\":2,\"parts\":[[";
            for (size_t i = 0; i < geo.size(); ++i)
                g += (i ? "," : "") + std::to_string(geo[i].x * 100) + "," + std::to_string(geo[i].y * 100);
            CVBundle line;
            line.SetString(CVString("geo"), CVString((g + "]]}").c_str()));
            line.SetInt(CVString("nst"), 700);
            reply.SetBundle(CVString("guidanceline"), line);
        }
        return Load(reply);
    }
    void PlaceCarAt(double x, double y) {
        CMapStatus s = C()->GetMapStatus(0);
        s.centerX = x;
        s.centerY = y;
        CVBundle none;
        layer->SetNaviCarPos(s, 0, 0, none);
    }
    // Pass 2 at level in mode (word 4 as given), read back.
    Pixels Pass2(float level, int mode = 1, int word4 = 0) {
        CMapStatus s = Status(mode);
        s.level = level;
        s.naviStatus.words[3] = word4;
        return Frame(s, 2);
    }
    static bool Tinted(Rgba p) { return p.r > 30 && p.g <= 12 && p.b <= 12; }

    AuxStyles aux;
    bool ownImage = false;
    int version = 1;
};

const std::vector<AuxPoint> kGeo{{1000050, 500000}, {1000200, 500100}};

TEST_F(AuxLines, TheCarToStartBandShowsInFreeModeUpTo10000Units) {
    aux.Add(CZCarNavigationLayer::kCarToStartStyle, 8, 8, kStyleGreen);
    const struct {
        const char* name;
        bool own;      // car2setout.png in the group
        double carDx;  // the car east of the route start (the view's centre)
        bool freeMode;
        int mode, word4;
        float level;
        std::vector<AuxPoint> geo;
        bool drawn;
        Rgba colour;
    } rows[] = {
        {"style 603 without it", false, 8000, true, 1, 0, 18.0f, kGeo, true, kStyleGreen},
        {"own image", true, 8000, true, 1, 0, 18.0f, kGeo, true, kOwnBlue},
        {"12000 units away", true, 12000, true, 1, 0, 18.0f, kGeo, false, kClear},
        {"not free", true, 8000, false, 1, 0, 18.0f, kGeo, false, kClear},
        {"mode 2", true, 8000, true, 2, 0, 18.0f, kGeo, false, kClear},
        {"fourth word set", true, 8000, true, 1, 1, 18.0f, kGeo, false, kClear},
        {"within a level", true, 8000, true, 1, 0, 18.6f, kGeo, true, kOwnBlue},
        {"over a level from the request", true, 8000, true, 1, 0, 19.2f, kGeo, false, kClear},
        {"one-point guidance line", true, 8000, true, 1, 0, 18.0f, {{1000050, 500000}}, false, kClear},
        {"no guidance line", true, 8000, true, 1, 0, 18.0f, {}, false, kClear},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.own && !ownImage) AddOwnImage();
        ASSERT_EQ(1, LoadAux(r.freeMode, false, r.geo));
        PlaceCarAt(kCx + r.carDx, kCy);
        const Pixels f = Pass2(r.level, r.mode, r.word4);
        // Row 256 east of the centre: on the band; west of it: beyond the start.
        for (int x : {300, 420}) {
            SCOPED_TRACE(x);
            const Rgba p = f.At(x, 256);
            EXPECT_TRUE(Pixels::Near(p, r.drawn ? r.colour : kClear)) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        }
        EXPECT_TRUE(Pixels::Near(f.At(200, 256), kClear));
        EXPECT_TRUE(Pixels::Near(f.At(300, 275), kClear)) << "12 px wide";
    }
}

TEST_F(AuxLines, TheCarToStartTextureHoldsOneReferencePerBuffer) {
    aux.Add(CZCarNavigationLayer::kCarToStartStyle, 8, 8, kStyleGreen);
    ASSERT_EQ(1, LoadAux(true, false, kGeo));
    PlaceCarAt(kCx + 8000, kCy);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Pixels::Near(Pass2(18.0f).At(300, 256), kStyleGreen)) << i;
    const CVString key("car_style_603.png");
    ImageTextrueRes* res = layer->GetImageFromGroup(key);
    ASSERT_NE(nullptr, res);
    EXPECT_EQ(1, res->refCount) << "none per frame";
    // A cleared layer's shown buffer gives its reference back at the next frame.
    layer->SetMapControl(nullptr);
    layer->ClearLayer();
    layer->SetMapControl(C());
    Pass2(18.0f);
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
}

TEST_F(AuxLines, TheStartToEndBandRunsFromTheCarToTheGuidanceLinesEnd) {
    // The car 200 px west of the centre; "geo" ends 200 px east and 100 px
    // north: the band's middle is 50 px above the centre.
    const struct {
        const char* name;
        bool startEnd;
        float level;
        std::vector<AuxPoint> geo;
        bool drawn;
    } rows[] = {
        {"start_end", true, 18.0f, kGeo, true},
        {"start_end off", false, 18.0f, kGeo, false},
        {"over a level from the request", true, 16.9f, kGeo, false},
        {"one-point guidance line", true, 18.0f, {{1000200, 500100}}, false},
        {"no guidance line", true, 18.0f, {}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(1, LoadAux(false, r.startEnd, r.geo));
        PlaceCarAt(kCx - 200, kCy);
        const Pixels f = Pass2(r.level);
        EXPECT_EQ(r.drawn, Tinted(f.At(256, 206))) << "the middle";
        EXPECT_EQ(r.drawn, Tinted(f.At(406, 169))) << "near the end";
        EXPECT_FALSE(Tinted(f.At(256, 256))) << "not along the car's row";
        EXPECT_FALSE(Tinted(f.At(490, 146))) << "beyond the end";
    }
}

}  // namespace
