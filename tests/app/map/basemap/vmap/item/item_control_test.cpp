#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/item/item_support.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VLog.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ITEMTEST_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef ITEMTEST_POISON
#define ITEMTEST_POISON(p, n) ((void)(p), (void)(n))
#endif

using namespace itemtest;

namespace {

// Stands for the item layer's address ("itemaddr").
int g_layer = 0;
int g_otherLayer = 0;

class ItemControl : public ::testing::Test {
protected:
    void SetUp() override { owner.control = &control; }
    void Add(const std::vector<CVBundle>& items, const std::string& extparam = "") {
        control.AddItemData(AddBundle(items, &g_layer, extparam));
    }
    int CachedImages() {
        int images = 0;
        size_t bytes = 0;
        control.GetImgCacheSize(images, bytes);
        return images;
    }
    RecordingOwner owner;
    CItemUIDataControl control{&g_layer, &owner};
};

// Log lines of the control since the mark.
int ControlLogLines(size_t mark) {
    std::vector<CVLogRecord> records = CVLogCapture::Records();
    int n = 0;
    for (size_t i = mark; i < records.size(); ++i) {
        if (records[i].text.find("CItemUIDataControl") != std::string::npos) ++n;
    }
    return n;
}

// ---------------------------------------------------------------- adding

TEST_F(ItemControl, ItemsSharingAKeyShareOneImageCopiedFromTheFirst) {
    const std::vector<unsigned char> first = PixelBytes(2, 2, 40);
    CVBundle a = Item("a", 7, 2, 2);
    SetData(a, first);
    // The second item's block is never read: poisoned, then freed by the control.
    CVBundle b = Item("b", 7, 2, 2);
    SetData(b, PixelBytes(2, 2, 90));
    ITEMTEST_POISON(b.GetHandle(K("imgdata")), 16);
    b.SetFloat(K("gifscale"), 2.0f);
    CVBundle c = Item("c", 7, 5, 3);  // no gifscale: keeps its own size
    c.SetFloat(K("ax"), 0.5f);
    c.SetFloat(K("ay"), 1.0f);
    c.SetDouble(K("x"), 12958162.5);
    c.SetDouble(K("y"), 4825923.25);
    c.SetInt(K("bound"), 4);
    CVBundle batch = AddBundle({a, b, c}, &g_layer, "tag");
    control.AddItemData(batch);
    EXPECT_EQ(LiveHostBlocks(), 0);

    int images = 0;
    size_t bytes = 0;
    control.GetImgCacheSize(images, bytes);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(bytes, 16u);
    std::shared_ptr<_tavmo_vi::VImage> image = control.GetImgRes(7);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), _tavmo_vi::ImagePixelFormat::RGBA32);
    EXPECT_EQ(image->GetWidth(), 2u);
    EXPECT_EQ(image->GetHeight(), 2u);
    EXPECT_TRUE(image->HasPremultipliedAlpha());
    EXPECT_EQ(std::vector<unsigned char>(image->GetPixels(), image->GetPixels() + 16), first);

    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 3);
    const int sizes[3][2] = {{2, 2}, {4, 4}, {5, 3}};
    for (int i = 0; i < 3; ++i) {
        const tagItemDrawParam& it = items[i];
        EXPECT_EQ(it.w, sizes[i][0]) << i;
        EXPECT_EQ(it.h, sizes[i][1]) << i;
        ASSERT_EQ(it.tex_names.GetSize(), 1);
        EXPECT_EQ(vitest::Narrow(it.tex_names[0]), "7");
        ASSERT_EQ(it.img_ids.GetSize(), 1);
        EXPECT_EQ(it.img_ids[0], 7u);
        EXPECT_EQ(it.level_show, 1);
        EXPECT_EQ(it.ipaotype, 3);
        EXPECT_EQ(vitest::Narrow(it.extparam), "tag");
        EXPECT_EQ(it.click_cb, &CItemUIDataControl::ClickItemCallBack);
        EXPECT_EQ(it.delay_pending, 1);
        EXPECT_FALSE(it.gif_loader);
    }
    EXPECT_EQ(vitest::Narrow(items[2].name), "c");
    EXPECT_EQ(items[2].x, 12958162.5);
    EXPECT_EQ(items[2].y, 4825923.25);
    EXPECT_EQ(items[2].bound, 4);
    EXPECT_EQ(items[2].ax, 0.5f);
    EXPECT_EQ(items[2].ay, 1.0f);
    EXPECT_EQ(items[2].itemaddr, nullptr);  // set only with a delay
}

TEST_F(ItemControl, ImageIndexMinusOneIsTheLargestKeyAndTextureMinusOne) {
    CVBundle none = Item("none", -1, 2, 1);
    SetData(none, PixelBytes(2, 1, 1));
    Add({none});
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 1);
    EXPECT_EQ(vitest::Narrow(items[0].tex_names[0]), "-1");
    EXPECT_EQ(items[0].img_ids[0], ULONG_MAX);
    EXPECT_EQ(items[0].img_ids[0], CItemUIDataControl::ImageKey(-1));
    EXPECT_EQ(items[0].level_show, 0);
    EXPECT_TRUE(control.GetImgRes(ULONG_MAX));
}

TEST_F(ItemControl, OptionalKeysAndDelayAreReadOnlyWhenGiven) {
    CVBundle plain = Item("plain", 1, 4, 4);
    CVBundle full = Item("full", 1, 4, 4);
    full.SetInt(K("level"), 15);
    full.SetBool(K("mask"), true);
    full.SetFloat(K("geoz"), 2.5f);
    full.SetInt(K("indoorpoi"), 1);
    CVBundle delay;
    delay.SetInt(K("delay_type"), 1);
    delay.SetInt(K("delay_time"), 500);
    full.SetBundle(K("delay"), delay);
    CVBundle notNested = Item("flat", 1, 4, 4);
    notNested.SetInt(K("delay"), 7);  // not a bundle: no delay
    Add({plain, full, notNested});
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 3);
    EXPECT_EQ(items[0].level, 0);
    EXPECT_EQ(items[0].mask, 0);
    EXPECT_EQ(items[0].delay_type, 0);
    EXPECT_EQ(items[1].level, 15);
    EXPECT_EQ(items[1].mask, 1);
    EXPECT_EQ(items[1].geoz, 2.5f);
    EXPECT_EQ(items[1].indoorpoi, 1);
    EXPECT_EQ(items[1].delay_type, 1);
    EXPECT_EQ(items[1].delay_time, 500u);
    EXPECT_EQ(items[1].itemaddr, &g_layer);
    EXPECT_EQ(items[2].delay_type, 0);
    EXPECT_EQ(items[2].itemaddr, nullptr);
}

// ---------------------------------------------------------------- click rectangles

TEST_F(ItemControl, ClickRectanglesFollowIconWidthAndClickRects) {
    struct ExtraRect {
        int l, r, t, b;
    };
    struct Case {
        const char* what;
        int w, h, iconwidth;
        std::vector<ExtraRect> extra;
        std::vector<_VRect> want;
    };
    const Case cases[] = {
        {"icon width 10", 100, 40, 10, {}, {{-40, -40, 40, 0}, {-50, -40, -40, 0}, {40, -40, 50, 0}}},
        {"whole image", 100, 40, 0, {}, {{-50, -40, 50, 0}}},
        {"a click rect", 100, 40, 0, {{0, 20, 40, 10}}, {{-50, -40, 50, 0}, {-50, -40, -30, -10}}},
        {"both", 100, 40, 10, {{0, 20, 40, 10}},
         {{-40, -40, 40, 0}, {-50, -40, -40, 0}, {40, -40, 50, 0}, {-50, -40, -30, -10}}},
        {"odd width halves down", 101, 40, 0, {}, {{-50, -40, 50, 0}}},
        {"extreme values saturate", INT_MIN, INT_MIN, INT_MAX, {},
         {{INT_MAX, INT_MAX, INT_MIN, 0}, {1073741824, INT_MAX, INT_MAX, 0}, {INT_MIN, INT_MAX, -1073741824, 0}}},
    };
    for (const Case& c : cases) {
        CItemUIDataControl fresh(&g_layer, nullptr);
        CVBundle item = Item(c.what, -1, c.w, c.h);
        item.SetInt(K("iconwidth"), c.iconwidth);
        if (!c.extra.empty()) {
            CVArray<CVBundle> rects;
            for (const ExtraRect& e : c.extra) {
                CVBundle r;
                r.SetInt(K("l"), e.l);
                r.SetInt(K("r"), e.r);
                r.SetInt(K("t"), e.t);
                r.SetInt(K("b"), e.b);
                rects.Add(r);
            }
            item.SetBundleArray(K("clickrect"), rects);
        }
        fresh.AddItemData(AddBundle({item}, &g_layer));
        CVArray<tagItemDrawParam> items = Items(fresh);
        ASSERT_EQ(items.GetSize(), 1) << c.what;
        ASSERT_EQ(items[0].rects.GetSize(), static_cast<int>(c.want.size())) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const _VRect& got = items[0].rects[static_cast<int>(i)];
            EXPECT_EQ(got.left, c.want[i].left) << c.what << " " << i;
            EXPECT_EQ(got.top, c.want[i].top) << c.what << " " << i;
            EXPECT_EQ(got.right, c.want[i].right) << c.what << " " << i;
            EXPECT_EQ(got.bottom, c.want[i].bottom) << c.what << " " << i;
        }
    }
}

// ---------------------------------------------------------------- circle and animations

CVBundle Animate(int type, int dur) {
    CVBundle a;
    a.SetInt(K("type"), type);
    a.SetInt(K("dur"), dur);
    a.SetInt(K("st_w"), 11);
    a.SetInt(K("st_h"), 12);
    a.SetInt(K("en_w"), 21);
    a.SetInt(K("en_h"), 22);
    a.SetInt(K("color"), 0x55aa33);
    a.SetInt(K("radius"), 10);
    return a;
}

TEST_F(ItemControl, TypeTwoBuildsTheDiscFanOf147Points) {
    CVBundle disc = Item("disc", -1, 8, 8);
    disc.SetBundle(K("animate"), Animate(2, 300));
    Add({disc});
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 1);
    const CVArray<_VPointF3>& ring = items[0].ring_points;
    ASSERT_EQ(ring.GetSize(), 147);
    EXPECT_EQ(ring[0].x, 10.0f);
    EXPECT_EQ(ring[0].y, 0.0f);
    EXPECT_EQ(ring[0].z, 0.0f);
    // Every triangle starts at point 0 and turns one step; the last closes
    // on point 0 again, so it has no area.
    for (int t = 0; t < 49; ++t) {
        EXPECT_EQ(ring[3 * t].x, 10.0f);
        EXPECT_NEAR(std::hypot(ring[3 * t + 1].x, ring[3 * t + 1].y), 10.0, 1e-5);
    }
    const _VPointF3 &p0 = ring[144], &p1 = ring[145], &p2 = ring[146];
    const double area = 0.5 * std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y));
    EXPECT_LT(area, 1e-4);
    EXPECT_NEAR(p2.x, 10.0f, 1e-5);
    EXPECT_NEAR(p2.y, 0.0f, 1e-5);
    EXPECT_EQ(items[0].color, 0x55aa33);
    EXPECT_EQ(items[0].type, 2);
    EXPECT_EQ(items[0].dur, 300u);
}

TEST_F(ItemControl, AnimationTypesReadOnlyTheirSizes) {
    struct Case {
        int type;
        bool start, end;
    };
    const Case cases[] = {{1, true, false}, {6, true, false}, {8, true, false}, {10, true, false},
                          {3, false, true}, {7, false, true}, {4, false, false}, {5, false, false}};
    for (const Case& c : cases) {
        CItemUIDataControl fresh(&g_layer, nullptr);
        CVBundle item = Item("anim", -1, 8, 8);
        item.SetBundle(K("animate"), Animate(c.type, 400));
        fresh.AddItemData(AddBundle({item}, &g_layer));
        CVArray<tagItemDrawParam> items = Items(fresh);
        ASSERT_EQ(items.GetSize(), 1);
        const tagItemDrawParam& it = items[0];
        EXPECT_EQ(it.type, c.type);
        EXPECT_EQ(it.dur, 400u);
        EXPECT_EQ(it.st_w, c.start ? 11 : 0) << c.type;
        EXPECT_EQ(it.st_h, c.start ? 12 : 0) << c.type;
        EXPECT_EQ(it.en_w, c.end ? 21 : 0) << c.type;
        EXPECT_EQ(it.en_h, c.end ? 22 : 0) << c.type;
        EXPECT_EQ(it.color, 0) << c.type;
        EXPECT_TRUE(it.ring_points.IsEmpty()) << c.type;
    }
}

TEST_F(ItemControl, RemovalWithAnimationSetsALastAnimationAndDelayTypeTwo) {
    CVBundle disc = Item("gone", 4, 8, 8);
    disc.SetBundle(K("animate"), Animate(2, 300));
    Add({disc, Item("stays", 5, 8, 8)});
    control.SetItemDataAnimationStartTime(K("gone"), 1234);

    // Type 2 in a removal: no sizes, no colour, no disc.
    CVBundle removal;
    removal.SetString(K("id"), K("gone"));
    removal.SetHandle(K("itemaddr"), &g_layer);
    removal.SetBundle(K("animate"), Animate(2, 250));
    EXPECT_EQ(control.RemoveItemWithAnimation(removal), 1);
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 2);
    const tagItemDrawParam& it = items[0];
    EXPECT_EQ(it.type, 2);
    EXPECT_EQ(it.dur, 250u);
    EXPECT_EQ(it.st_w, 0);
    EXPECT_EQ(it.en_w, 0);
    EXPECT_EQ(it.color, 0);
    EXPECT_TRUE(it.ring_points.IsEmpty());
    EXPECT_EQ(it.anim_start, 0u);
    EXPECT_EQ(it.delay_type, 2);
    EXPECT_EQ(it.delay_time, 250u);
    EXPECT_EQ(it.delay_pending, 1);
    EXPECT_EQ(it.itemaddr, &g_layer);
    EXPECT_EQ(items[1].delay_type, 0);

    // Without "animate": leaves at the next frame.
    CVBundle plain;
    plain.SetString(K("id"), K("stays"));
    plain.SetHandle(K("itemaddr"), &g_layer);
    EXPECT_EQ(control.RemoveItemWithAnimation(plain), 1);
    items = Items(control);
    EXPECT_EQ(items[1].type, 0);
    EXPECT_EQ(items[1].delay_type, 2);
    EXPECT_EQ(items[1].delay_time, 0u);
    EXPECT_EQ(items[1].delay_start, 0u);
    EXPECT_EQ(items[1].delay_pending, 1);

    // An unknown name: 1, nothing changes; no or another handle: 0.
    CVBundle unknown = plain;
    unknown.SetString(K("id"), K("nobody"));
    EXPECT_EQ(control.RemoveItemWithAnimation(unknown), 1);
    CVBundle noHandle;
    noHandle.SetString(K("id"), K("stays"));
    EXPECT_EQ(control.RemoveItemWithAnimation(noHandle), 0);
    CVBundle foreign = plain;
    foreign.SetHandle(K("itemaddr"), &g_otherLayer);
    EXPECT_EQ(control.RemoveItemWithAnimation(foreign), 0);
    EXPECT_EQ(Items(control).GetSize(), 2);
}

// ---------------------------------------------------------------- GIF

TEST_F(ItemControl, GifItemsDecodeOnceAndCopiesShareTheDecoder) {
    const std::vector<unsigned char> gif = GifBytes("item_two_frames", 2);
    ASSERT_FALSE(gif.empty());
    CVBundle zero = Item("zero", 20, 3, 3);
    SetData(zero, gif);
    zero.SetInt(K("gifsize"), static_cast<int>(gif.size()));
    CVBundle twice = Item("twice", 21, 3, 3);
    SetData(twice, gif);
    twice.SetInt(K("gifsize"), static_cast<int>(gif.size()));
    twice.SetFloat(K("gifscale"), 2.0f);
    CVBundle again = Item("again", 21, 3, 3);  // key cached: no decoder of its own
    SetData(again, gif);
    again.SetInt(K("gifsize"), static_cast<int>(gif.size()));
    again.SetFloat(K("gifscale"), 0.5f);
    Add({zero, twice, again});
    EXPECT_EQ(LiveHostBlocks(), 0);

    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 3);
    EXPECT_EQ(items[0].w, 0);
    EXPECT_EQ(items[0].h, 0);
    EXPECT_EQ(items[1].w, 32);
    EXPECT_EQ(items[1].h, 16);
    EXPECT_EQ(items[2].w, 8);
    EXPECT_EQ(items[2].h, 4);
    ASSERT_TRUE(items[0].gif_loader);
    ASSERT_TRUE(items[1].gif_loader);
    EXPECT_FALSE(items[2].gif_loader);
    // The list's record and this copy hold the decoder.
    EXPECT_EQ(items[0].gif_loader.use_count(), 2);
    CVArray<tagItemDrawParam> more = Items(control);
    EXPECT_EQ(more[0].gif_loader.get(), items[0].gif_loader.get());
    EXPECT_EQ(items[0].gif_loader.use_count(), 3);
    EXPECT_EQ(_tavmo_vi::GifLoaderGetFrameCount(items[0].gif_loader.get()), 2u);

    std::shared_ptr<_tavmo_vi::VImage> image = control.GetImgRes(20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 16u);
    EXPECT_EQ(image->GetHeight(), 8u);
    EXPECT_TRUE(image->HasPremultipliedAlpha());
    const unsigned char* frame = _tavmo_vi::GifLoaderGetFrame(items[0].gif_loader.get(), 0);
    EXPECT_EQ(std::vector<unsigned char>(image->GetPixels(), image->GetPixels() + 16 * 8 * 4),
              std::vector<unsigned char>(frame, frame + 16 * 8 * 4));
    EXPECT_EQ(image->GetPixels()[0], 255);  // red, opaque
    EXPECT_EQ(image->GetPixels()[3], 255);
}

TEST_F(ItemControl, GifWithoutAFrameOrBeyondItsBlockGivesNoImage) {
    const std::vector<unsigned char> empty = GifBytes("item_no_frame", 0);
    const std::vector<unsigned char> gif = GifBytes("item_short_block", 2);
    ASSERT_FALSE(empty.empty());
    ASSERT_FALSE(gif.empty());
    CVBundle noFrame = Item("noframe", 30, 9, 5);
    SetData(noFrame, empty);
    noFrame.SetInt(K("gifsize"), static_cast<int>(empty.size()));
    noFrame.SetFloat(K("gifscale"), 1.0f);
    CVBundle beyond = Item("beyond", 31, 9, 5);
    SetData(beyond, gif);
    beyond.SetInt(K("gifsize"), static_cast<int>(gif.size()) + 1);
    CVBundle negative = Item("negative", 32, 9, 5);
    SetData(negative, gif);
    negative.SetInt(K("gifsize"), -5);
    const size_t mark = CVLogCapture::Records().size();
    Add({noFrame, beyond, negative});
    EXPECT_EQ(ControlLogLines(mark), 2);
    EXPECT_EQ(LiveHostBlocks(), 0);
    EXPECT_EQ(CachedImages(), 0);
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 3);
    for (const tagItemDrawParam& it : items) {
        EXPECT_FALSE(it.gif_loader) << vitest::Narrow(it.name);
        EXPECT_EQ(it.w, 9) << vitest::Narrow(it.name);
        EXPECT_EQ(it.h, 5) << vitest::Narrow(it.name);
    }
}

// ---------------------------------------------------------------- update

CVBundle Update(const std::string& name, int imgindex, double x) {
    CVBundle b = Item(name, imgindex, 2, 2);
    SetData(b, PixelBytes(2, 2, imgindex));
    b.SetDouble(K("x"), x);
    return b;
}

TEST_F(ItemControl, UpdateMergesIntoEveryItemOfTheName) {
    Add({Update("m", 1, 0), Update("m", 1, 0)}, "first");
    control.SetItemDataAnimationStartTime(K("m"), 99);
    CVBundle n = Update("m", 3, 5.5);
    n.SetInt(K("iconwidth"), 1);
    n.SetBundle(K("animate"), Animate(5, 100));
    control.AddItemData(AddBundle({n}, &g_layer, "update"));
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 2);
    for (const tagItemDrawParam& it : items) {
        EXPECT_EQ(it.imgindex, 3);
        EXPECT_EQ(it.x, 5.5);
        ASSERT_EQ(it.img_ids.GetSize(), 1);
        EXPECT_EQ(it.img_ids[0], 3u);
        ASSERT_EQ(it.tex_names.GetSize(), 1);
        EXPECT_EQ(vitest::Narrow(it.tex_names[0]), "3");
        EXPECT_EQ(it.rects.GetSize(), 3);
        EXPECT_EQ(it.type, 5);
        EXPECT_EQ(it.anim_start, 0u);  // the animation restarts
        EXPECT_EQ(vitest::Narrow(it.extparam), "first");  // kept from the listed item
    }
    // The old key left with its last item: the second merge gave it back.
    EXPECT_EQ(vitest::Narrow(items[0].release_tex), "");
    EXPECT_EQ(vitest::Narrow(items[1].release_tex), "1");
    EXPECT_FALSE(control.GetImgRes(1));
    EXPECT_TRUE(control.GetImgRes(3));
}

TEST_F(ItemControl, UpdateDropsTheOldImageOnlyWithItsLastItem) {
    Add({Update("p", 5, 0), Update("q", 5, 0)});
    control.AddItemData(AddBundle({Update("p", 6, 1)}, &g_layer, "update"));
    CVArray<tagItemDrawParam> items = Items(control);
    EXPECT_TRUE(control.GetImgRes(5));
    EXPECT_EQ(vitest::Narrow(items[0].release_tex), "");
    EXPECT_EQ(items[0].img_ids[0], 6u);

    control.AddItemData(AddBundle({Update("q", 7, 1)}, &g_layer, "update"));
    items = Items(control);
    EXPECT_FALSE(control.GetImgRes(5));
    EXPECT_EQ(vitest::Narrow(items[1].release_tex), "5");
    EXPECT_EQ(CachedImages(), 2);  // 6 and 7
}

TEST_F(ItemControl, UpdateOfAnUnlistedNameAddsAndCachesNothing) {
    Add({Update("p", 5, 0)});
    control.AddItemData(AddBundle({Update("nobody", 9, 1), Update("p", 5, 2)}, &g_layer, "update"));
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 1);
    EXPECT_EQ(items[0].x, 2.0);
    EXPECT_FALSE(control.GetImgRes(9));
    EXPECT_TRUE(control.GetImgRes(5));
    EXPECT_EQ(LiveHostBlocks(), 0);

    // An unlisted update whose key a listed item carries keeps the image.
    control.AddItemData(AddBundle({Update("nobody", 5, 1)}, &g_layer, "update"));
    EXPECT_TRUE(control.GetImgRes(5));
}

// ---------------------------------------------------------------- removal

TEST_F(ItemControl, RemoveItemTakesTheFirstOfANameAndGivesBackUnsharedKeys) {
    Add({Update("d", 1, 0), Update("d", 2, 1), Update("e", 1, 2)});
    EXPECT_EQ(control.RemoveItem(K("d"), &g_layer), 1);  // key 1 is still e's
    EXPECT_TRUE(owner.Calls().empty());
    CVArray<tagItemDrawParam> items = Items(control);
    ASSERT_EQ(items.GetSize(), 2);
    EXPECT_EQ(items[0].imgindex, 2);

    EXPECT_EQ(control.RemoveItem(K("d"), &g_layer), 1);
    EXPECT_EQ(owner.Calls(), std::vector<unsigned long>{2});
    EXPECT_FALSE(control.GetImgRes(2));
    EXPECT_EQ(control.RemoveItem(K("d"), &g_layer), 0);

    // Another layer's address is never called: the item goes, its image too.
    EXPECT_EQ(control.RemoveItem(K("e"), &g_otherLayer), 1);
    EXPECT_EQ(owner.Calls().size(), 1u);
    EXPECT_FALSE(control.GetImgRes(1));
    EXPECT_EQ(Items(control).GetSize(), 0);
}

// An owner that reads the list from another thread while it gives back,
// as a layer's drawing may: the control holds no lock of its own then.
class ListReadingOwner : public IItemResOwner {
public:
    void ReleaseItemRes(tagItemDrawParam& item) override {
        std::thread reader([this] {
            CVArray<tagItemDrawParam> out;
            void* context = nullptr;
            control->GetItemDrawDataCallBack(out, context);
            listed = out.GetSize();
        });
        reader.join();
        given = item.imgindex;
    }
    CItemUIDataControl* control = nullptr;
    int listed = -1, given = -1;
};

TEST(ItemControlSeam, ItemGoesBackWithTheListUnlockedAndAlreadyShorter) {
    ListReadingOwner owner;
    CItemUIDataControl control(&g_layer, &owner);
    owner.control = &control;
    control.AddItemData(AddBundle({Item("g", 8, 1, 1), Item("h", 9, 1, 1)}, &g_layer));
    vitest::FinishOrExit("RemoveItem with a reading owner", 60000, [&] {
        EXPECT_EQ(control.RemoveItem(K("g"), &g_layer), 1);
    });
    EXPECT_EQ(owner.given, 8);
    EXPECT_EQ(owner.listed, 1);
}

TEST_F(ItemControl, StartTimeGoesToTheFirstItemOfTheName) {
    Add({Item("s", -1, 1, 1), Item("s", -1, 1, 1)});
    EXPECT_EQ(control.SetItemDataAnimationStartTime(K("s"), 4000000000u), 1);
    EXPECT_EQ(control.SetItemDataAnimationStartTime(K("none"), 5), 0);
    CVArray<tagItemDrawParam> items = Items(control);
    EXPECT_EQ(items[0].anim_start, 4000000000u);
    EXPECT_EQ(items[1].anim_start, 0u);
}

TEST_F(ItemControl, EmptyListCopiesNothingAndUnInitEmptiesListThenCache) {
    CVArray<tagItemDrawParam> out;
    out.SetSize(1);
    out[0].name = K("caller's");
    void* context = nullptr;
    EXPECT_EQ(control.GetItemDrawDataCallBack(out, context), 0);
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(vitest::Narrow(out[0].name), "caller's");

    Add({Update("u", 1, 0), Update("v", 2, 0)});
    std::shared_ptr<_tavmo_vi::VImage> held = control.GetImgRes(1);
    EXPECT_EQ(control.GetItemDrawDataCallBack(out, context), 1);
    EXPECT_EQ(out.GetSize(), 3);
    control.UnInit();
    EXPECT_EQ(control.GetItemDrawDataCallBack(out, context), 0);
    EXPECT_EQ(CachedImages(), 0);
    EXPECT_TRUE(owner.Calls().empty());
    // A holder's image stays valid.
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetPixels()[0], 1);
    control.ReleaseItemImgRes();  // an empty cache: nothing
    control.ReleaseItemImgRes(12345);
}

// ---------------------------------------------------------------- bad input

TEST_F(ItemControl, BadBlocksAndForeignLayersAreRefusedAndFreed) {
    struct Case {
        const char* what;
        const void* layer;
        int w, h;
        long long len;  // -1: no "imgdata_len"
        bool listed;
    };
    const Case cases[] = {
        {"another layer's address", &g_otherLayer, 2, 2, 16, false},
        {"length below w * h * 4", &g_layer, 2, 2, 15, true},
        {"w * h * 4 overflowing", &g_layer, 65536, 65536, 16, true},
        {"negative size", &g_layer, -2, -2, 16, true},
        {"side above 4096", &g_layer, 4097, 1, 4097LL * 4, true},
        {"no length", &g_layer, 2, 2, -1, true},
    };
    for (const Case& c : cases) {
        CItemUIDataControl fresh(&g_layer, nullptr);
        CVBundle item = Item("bad", 3, c.w, c.h);
        item.SetHandle(K("imgdata"), HostBlock(PixelBytes(2, 2, 0)));
        if (c.len >= 0) item.SetLong(K("imgdata_len"), c.len);
        const size_t mark = CVLogCapture::Records().size();
        fresh.AddItemData(AddBundle({item}, c.layer));
        EXPECT_EQ(LiveHostBlocks(), 0) << c.what;
        EXPECT_EQ(ControlLogLines(mark), 1) << c.what;
        EXPECT_FALSE(fresh.GetImgRes(3)) << c.what;
        EXPECT_EQ(Items(fresh).GetSize(), c.listed ? 1 : 0) << c.what;
    }
    // A null address: nothing happens, the blocks still go.
    CVBundle item = Item("bad", 3, 2, 2);
    SetData(item, PixelBytes(2, 2, 0));
    control.AddItemData(AddBundle({item}, nullptr));
    EXPECT_EQ(LiveHostBlocks(), 0);
    EXPECT_EQ(Items(control).GetSize(), 0);
}

int g_cbCalls = 0;
void CountingCallback(void*) { ++g_cbCalls; }

TEST_F(ItemControl, HostCallbackIsNeverCalledAndSharedBlocksAreFreedOnce) {
    CVBundle a = Item("a", 1, 2, 2);
    SetData(a, PixelBytes(2, 2, 0));
    CVBundle b = Item("b", 2, 2, 2);
    b.SetHandle(K("imgdata"), a.GetHandle(K("imgdata")));  // one block named twice
    b.SetLong(K("imgdata_len"), 16);
    CVBundle batch = AddBundle({a, b}, &g_layer);
    batch.SetHandle(K("cb"), reinterpret_cast<const void*>(&CountingCallback));
    const size_t mark = CVLogCapture::Records().size();
    control.AddItemData(batch);
    EXPECT_EQ(g_cbCalls, 0);
    EXPECT_EQ(ControlLogLines(mark), 1);
    EXPECT_EQ(LiveHostBlocks(), 0);
    EXPECT_EQ(CachedImages(), 2);
}

// ---------------------------------------------------------------- the rest

TEST_F(ItemControl, PopupCallbacksDeliverNothing) {
    CVArray<tagItemDrawParam> out;
    void* context = nullptr;
    EXPECT_EQ(control.GetLocPopupDataCallBack(out, context), 1);
    EXPECT_EQ(control.GetFLSPopupDataCallBack(out, context), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_TRUE(control.GetPressedFLSPopupName().IsEmpty());
}

TEST_F(ItemControl, SharedPositionReadsStringsOnlyWhenGiven) {
    _tavmo_framework::tagFSData data;
    data.m_strId = K("kept");
    CVBundle b;
    b.SetString(K("name"), K("walker"));
    b.SetDouble(K("loc_x"), 1.5);
    b.SetDouble(K("loc_y"), -2.5);
    b.SetFloat(K("speed"), 3.0f);
    b.SetFloat(K("accuracy"), 4.0f);
    b.SetInt(K("status"), 5);
    b.SetInt(K("share"), 6);
    b.SetInt(K("id"), 77);  // not a string
    EXPECT_EQ(control.GetFSDataFromBundle(data, b), 1);
    EXPECT_EQ(vitest::Narrow(data.m_strId), "kept");
    EXPECT_EQ(vitest::Narrow(data.m_strName), "walker");
    EXPECT_EQ(data.m_dLocX, 1.5);
    EXPECT_EQ(data.m_dLocY, -2.5);
    EXPECT_EQ(data.m_fSpeed, 3.0f);
    EXPECT_EQ(data.m_fAccuracy, 4.0f);
    EXPECT_EQ(data.m_nStatus, 5);
    EXPECT_EQ(data.m_nShare, 6);
}

}  // namespace
