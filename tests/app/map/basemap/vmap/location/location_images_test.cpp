// The host's location images (drawn at the first mark, refused when their
// pixel block does not fit, every block freed) and the hit test.
#include <cstring>

#include "location_world.h"

namespace locationtest {
namespace {

class LocationImages : public LocationSuite {
protected:
    // An image element; len < 0 leaves "imgbin_len" out, block false gives no pixels.
    struct Element {
        const char* name;
        long long w, h;
        long long len;
        bool block;
        int rotation;
    };
    static CVBundle Images(const std::vector<Element>& elements, CLocationLayer* layer) {
        CVArray<CVBundle> list;
        for (const Element& e : elements) {
            CVBundle b;
            if (e.name) b.SetString(CVString("name"), CVString(e.name));
            b.SetLong(CVString("w"), e.w);
            b.SetLong(CVString("h"), e.h);
            if (e.len >= 0) b.SetLong(CVString("imgbin_len"), e.len);
            b.SetInt(CVString("rotation"), e.rotation);
            if (e.block) {
                const size_t n = e.len > 0 ? static_cast<size_t>(e.len) : 4;
                auto* pixels = static_cast<unsigned char*>(_tavmo_vi::CVMem::Allocate(n, __FILE__, __LINE__));
                // Opaque red, premultiplied.
                for (size_t i = 0; i < n; ++i) pixels[i] = (i % 4 == 0 || i % 4 == 3) ? 255 : 0;
                b.SetHandle(CVString("imgbin"), pixels);
            }
            list.Add(b);
        }
        CVBundle bundle;
        bundle.SetBundleArray(CVString("imagedata"), list);
        bundle.SetHandle(CVString("locationaddr"), static_cast<CBaseLayer*>(layer));
        return bundle;
    }
    Mark At(int dx, int direction, const char* name) const {
        Mark m;
        m.x = static_cast<int>(kCx) + dx;
        m.y = static_cast<int>(kCy);
        m.direction = direction;
        m.name = name;
        return m;
    }
};

TEST_F(LocationImages, HostImageReplacesTheIconsOfTheFirstMark) {
    QuadRecorder rec;
    CLocationLayer* layer = AddLocation({At(0, 30, "a"), At(200, 30, "b")}, &rec);
    ASSERT_NE(nullptr, layer);
    ASSERT_EQ(1, Request(layer));
    CVBundle images = Images({{"me", 16, 16, 1024, true, 1}}, layer);
    ASSERT_EQ(1, view->control->SetLocationLayerData(images));
    EXPECT_EQ(1, layer->ImageCount());
    auto f = Frame(&rec);
    const std::vector<LocationQuad> shown = rec.Of(LocationQuad::kImage);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(0, shown[0].mark);
    EXPECT_TRUE(shown[0].turned);
    EXPECT_FLOAT_EQ(330.0f, shown[0].angle);
    EXPECT_EQ(16u, shown[0].width);
    EXPECT_TRUE(host::PixelNear(f->At(kMid, kMid), 0xFF0000FFu, 8));
    for (const LocationQuad& q : rec.quads)
        if (q.kind != LocationQuad::kImage) EXPECT_EQ(1, q.mark);
    EXPECT_EQ(1u, rec.Of(LocationQuad::kDirection).size());
    EXPECT_EQ(1u, rec.Of(LocationQuad::kFocus).size());

    // Heading -1: the image stays unturned whatever its rotation flag.
    Answer(layer, {At(0, -1, "a"), At(200, 30, "b")}, 1);
    Request(layer);
    Frame(&rec);
    ASSERT_EQ(1u, rec.Of(LocationQuad::kImage).size());
    EXPECT_FALSE(rec.Of(LocationQuad::kImage)[0].turned);

    // Without images the first mark shows its icons again.
    ASSERT_EQ(1, view->control->ClearLocationLayerData(images));
    Frame(&rec);
    EXPECT_TRUE(rec.Of(LocationQuad::kImage).empty());
    EXPECT_EQ(2u, rec.Of(LocationQuad::kDirection).size());
}

TEST_F(LocationImages, BadElementsAreSkippedAndEveryBlockFreed) {
    CLocationLayer* layer = AddLocation({At(0, 0, "a")});
    ASSERT_NE(nullptr, layer);
    CVLogCapture::Clear();
    CVBundle images = Images({{"short", 16, 16, 1000, true, 0},
                              {"ok", 2, 2, 16, true, 0},
                              {"flat", 0, 16, 1024, true, 0},
                              {"huge", 1 << 20, 1 << 20, 64, true, 0},
                              {"unsized", 4, 4, -1, true, 0},
                              {"noblock", 4, 4, 64, false, 0},
                              {nullptr, 4, 4, 64, true, 0}},
                             layer);
    ASSERT_EQ(1, view->control->SetLocationLayerData(images));
    EXPECT_EQ(1, layer->ImageCount());
    EXPECT_EQ(0, _tavmo_vi::CVMem::LiveBlocksFrom("location_images_test.cpp"));
    int lines = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("location: image") != std::string::npos;
    EXPECT_EQ(6, lines);
    // No "imagedata": every image goes.
    CVBundle none;
    EXPECT_EQ(1, layer->SetLocationData(none));
    EXPECT_EQ(0, layer->ImageCount());
}

TEST_F(LocationImages, TapAnswersTheFirstMarkWithinTheTolerance) {
    CLocationLayer* layer = AddLocation({At(0, 0, "first"), At(6, 0, "second")});
    ASSERT_NE(nullptr, layer);
    ASSERT_EQ(1, Request(layer));
    Frame();
    layer->SetClickable(1);
    const int x = static_cast<int>(kCx), y = static_cast<int>(kCy);
    const struct {
        int dx;
        unsigned tolerance;
        const char* hit;  // null: none
    } taps[] = {{10, 10, "first"}, {11, 10, "second"}, {17, 10, nullptr}, {-10, 10, "first"}, {-11, 10, nullptr}};
    for (const auto& t : taps) {
        CVBundle out;
        out.SetInt(CVString("keep"), 7);
        CVPoint p(x + t.dx, y);
        EXPECT_EQ(t.hit ? 1 : 0, layer->GetNearlyObjID(out, p, t.tolerance)) << t.dx;
        EXPECT_EQ(7, out.GetInt(CVString("keep")));
        const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
        if (!t.hit) {
            EXPECT_EQ(nullptr, set);
            continue;
        }
        ASSERT_NE(nullptr, set);
        ASSERT_EQ(1, set->GetSize());
        const CVBundle& hit = (*set)[0];
        EXPECT_EQ(18, hit.GetInt(CVString("ty")));
        EXPECT_EQ(0, hit.GetStringOr(CVString("tx")).Compare(CVString(t.hit)));
        _tavmo_vi::CComplexPt geo;
        ASSERT_EQ(1, _tavmo_vi::CComplexPt::JsonToComplexPt(hit.GetStringOr(CVString("geo")), geo));
        const int at = std::string(t.hit) == "first" ? 0 : 6;
        EXPECT_TRUE(geo == _tavmo_vi::CComplexPt(x + at, y));
    }
    // Unclickable or hidden: no answer, the bundle as it was.
    for (int step = 0; step < 2; ++step) {
        if (step == 0) layer->SetClickable(0);
        if (step == 1) {
            layer->SetClickable(1);
            layer->Show(0);
        }
        CVBundle out;
        out.SetInt(CVString("keep"), 7);
        CVPoint p(x, y);
        EXPECT_EQ(0, layer->GetNearlyObjID(out, p, 10)) << step;
        EXPECT_EQ(1, out.GetSize());
    }
    layer->Show(1);
}

}  // namespace
}  // namespace locationtest
