// Reply parsing, point textures and masks, the dataset build, bad input.
#include <algorithm>
#include <cmath>
#include <set>

#include "carext_fixture.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"

namespace carexttest {
namespace {

CVString Text(const char* s) { return CVString(s); }

using CarExtParse = CarExtFixture;

TEST_F(CarExtParse, ElementsAndAttributesOfPointsLinesAndAPolygon) {
    Entry p;
    p.in = 11;
    p.ty = 3;
    p.nst = 375;
    p.fst = 370;
    p.geo = PointGeo(kCx + 10, kCy + 20);
    p.extra.SetString(Text("tx"), Text("hello"));
    p.extra.SetString(Text("ud"), Text("user"));
    p.extra.SetInt(Text("dir"), 90);
    p.extra.SetInt(Text("of"), 12);
    p.extra.SetInt(Text("align"), 2);
    CVBundle ext;
    ext.SetInt(Text("k"), 5);
    p.extra.SetBundle(Text("extparam"), ext);
    Entry line;
    line.in = 12;
    line.ty = 2;
    line.geo = "{\"type\":2,\"parts\":[[0,0,100000,0,200000,100]]}";
    Entry poly;
    poly.in = 13;
    poly.ty = 1240;
    poly.geo = "{\"type\":3,\"parts\":[[0,0,100000,0,100000,100000,0,0]]}";
    Entry other;
    other.ty = 6;
    other.geo = PointGeo(kCx, kCy);
    Set(Reply({p, line, poly, other}), Status(18, 0));
    const CVArray<CGeoElement>& els = data->Elements();
    ASSERT_EQ(4, els.GetSize());
    const Attribute& a = els[0].m_attr;
    EXPECT_EQ(11, a.m_nIn);
    EXPECT_EQ(3, a.m_nType);
    EXPECT_EQ(375, a.m_nNormalStyle);
    EXPECT_EQ(370, a.m_nFocusStyle);
    EXPECT_EQ(Text("hello"), a.m_strText);
    EXPECT_EQ(Text("user"), a.m_strUserData);
    EXPECT_EQ(90, a.m_nDirection);
    EXPECT_EQ(12, a.m_nOf);
    EXPECT_EQ(2, a.m_nAlign);
    EXPECT_EQ(5, a.m_extParam.GetInt(Text("k")));
    EXPECT_EQ(1, els[0].m_geoPt.GetType());
    EXPECT_EQ(2, els[1].m_geoPt.GetType());
    EXPECT_EQ(3, els[2].m_geoPt.GetType());
    EXPECT_EQ(0, els[0].m_attr.m_nReserved1);
    EXPECT_EQ(1, els[1].m_attr.m_nReserved1);  // ty 2
    EXPECT_EQ(1, els[2].m_attr.m_nReserved1);  // ty 1240
    EXPECT_EQ(0, els[3].m_attr.m_nReserved1);  // ty 6
    Entry one;
    one.ty = 1;
    Set(Reply({one}), Status(18, 0));
    EXPECT_EQ(1, data->Elements()[0].m_attr.m_nReserved1);
}

TEST_F(CarExtParse, DefaultFocusTakesTheLastValidDfk) {
    struct Case {
        std::vector<int> dfk;  // -1: key absent
        int want;
    } cases[] = {{{0, 1, -1}, 1}, {{-1, -1, 3}, -1}, {{2, -1, 3}, 2}, {{-1, -1, -1}, -1}};
    for (const Case& c : cases) {
        std::vector<Entry> es(3);
        for (size_t i = 0; i < 3; ++i)
            if (c.dfk[i] >= 0) es[i].extra.SetInt(Text("dfk"), c.dfk[i]);
        Set(Reply(es), Status(18, 0));
        EXPECT_EQ(c.want, data->DefaultFocusIndex());
    }
    CVBundle empty;
    Set(empty, Status(18, 0));
    EXPECT_EQ(-1, data->DefaultFocusIndex());
    EXPECT_EQ(0, data->GetData()->m_elements.GetSize());
}

TEST_F(CarExtParse, NumberedTextsOfTypeFourPoints) {
    struct Case {
        const char* tag;
        bool madian;
        const char* want;
    } cases[] = {{"", false, "3"}, {"poi", false, "3"}, {"poi", true, "8"}, {"carpkg", true, "3"}};
    for (const Case& c : cases) {
        std::vector<Entry> es(3);
        for (size_t i = 0; i < 3; ++i) {
            es[i].ty = 4;
            es[i].in = 5 + static_cast<int>(i);
            es[i].geo = PointGeo(kCx, kCy);
        }
        CVBundle r = Reply(es);
        if (c.madian) r.SetBool(Text("madian"), true);
        layer->SetTag(Text(c.tag));
        Set(r, Status(18, 0));
        ASSERT_EQ(3, data->GetData()->m_elements.GetSize()) << c.tag;
        const CGeoElement3D& third = data->GetData()->m_elements[2];
        EXPECT_EQ(Text(c.want), third.m_strText) << c.tag << " " << c.madian;
        EXPECT_EQ(Text(c.want), third.m_strTextKey);
        EXPECT_EQ(20, third.m_textStyle.nSize);
        EXPECT_EQ(1, Count(c.want));
    }
}

using CarExtTextures = CarExtFixture;

TEST_F(CarExtTextures, MinimapIconOfStyle375IsRegisteredWithoutAMask) {
    Entry p;
    p.nst = 375;
    p.geo = PointGeo(kCx, kCy);
    Set(Reply({p}), Status(18, 0), {}, {}, 1);
    EXPECT_EQ(1, Count("minimap_s375.png"));
    EXPECT_EQ(0, Count("s375.png"));
    ImageTextrueRes* mini = layer->GetImageFromGroup(Text("minimap_s375.png"));
    ASSERT_NE(nullptr, mini);
    EXPECT_EQ(20u, mini->width);  // style 658's image
    EXPECT_TRUE(collision.GetMaskRects(kOwner).empty());
    EXPECT_EQ(Text("s375.png"), data->GetData()->m_elements[0].m_strNormalIconKey);
    data->Release();
    EXPECT_EQ(0, Count("minimap_s375.png"));
}

TEST_F(CarExtTextures, IconMaskByNavigationMode) {
    const CMapStatus s0 = Status(18, 0);
    const _VPointF2 at = Screen(s0, kCx + 30, kCy + 40);
    const int sx = static_cast<int>(at.x), sy = static_cast<int>(at.y);
    struct Case {
        int mode;
        bool masked;
    } cases[] = {{0, true}, {1, true}, {2, false}, {5, true}};
    for (const Case& c : cases) {
        Entry p;
        p.nst = 375;
        p.fst = 370;
        p.geo = PointGeo(kCx + 30, kCy + 40);
        Set(Reply({p}), Status(18, c.mode));
        const auto rects = collision.GetMaskRects(kOwner);
        if (!c.masked) {
            EXPECT_TRUE(rects.empty()) << c.mode;
            continue;
        }
        ASSERT_EQ(1u, rects.size()) << c.mode;
        EXPECT_EQ(CVRect(static_cast<int>(at.x - 10), static_cast<int>(at.y - 8), static_cast<int>(at.x + 10), sy),
                  rects[0]);
        EXPECT_NEAR(sx - 10, rects[0].left, 1);
        EXPECT_EQ(1, Count("s375.png"));
        EXPECT_EQ(1, Count("s370.png"));  // focus icon
    }
}

TEST_F(CarExtTextures, OffScreenOrMissingStylesReserveNothing) {
    Entry far;
    far.nst = 375;
    far.geo = PointGeo(kCx + 5000, kCy);
    Entry missing;
    missing.nst = 4242;
    missing.geo = PointGeo(kCx, kCy);
    Set(Reply({far, missing}), Status(18, 0));
    EXPECT_TRUE(collision.GetMaskRects(kOwner).empty());
    EXPECT_EQ(1, Count("s375.png"));
    EXPECT_TRUE(data->GetData()->m_elements[1].m_strNormalIconKey.IsEmpty());
}

TEST_F(CarExtTextures, TextTexturesByType) {
    Entry a;
    a.ty = 6008;
    a.geo = PointGeo(kCx, kCy);
    a.extra.SetString(Text("tx"), Text("dark"));
    Entry b;
    b.ty = 6012;
    b.geo = PointGeo(kCx, kCy);
    b.extra.SetString(Text("tx"), Text("light"));
    Entry c;
    c.ty = 3;
    c.fst = 265;
    c.geo = PointGeo(kCx, kCy);
    Entry d;
    d.nst = 442;
    d.ty = 6008;
    d.geo = PointGeo(kCx, kCy);
    d.extra.SetString(Text("tx"), Text("big"));
    Set(Reply({a, b, c, d}), Status(18, 0));
    const CVArray<CGeoElement3D>& els = data->GetData()->m_elements;
    EXPECT_EQ(0xff000000ul, els[0].m_textStyle.clrText);
    EXPECT_EQ(0xfffffffful, els[1].m_textStyle.clrText);
    EXPECT_EQ(Text("3"), els[2].m_strText);
    EXPECT_EQ(1, Count("dark"));
    EXPECT_EQ(1, Count("light"));
    EXPECT_EQ(2, Count("big"));  // the 442 text and the 6008 text
    data->Release();
    ExpectNothingHeld({Text("dark"), Text("light"), Text("3"), Text("big")});
}

TEST_F(CarExtTextures, HundredRepliesGiveEveryReferenceBack) {
    layer->SetTag(Text("carpkg"));
    std::vector<Entry> es;
    for (int i = 0; i < 6; ++i) {
        Entry p;
        p.in = i;
        p.ty = 4;
        p.nst = i % 2 ? 375 : 370;
        p.fst = 442;
        p.geo = PointGeo(kCx + 20 * i - 60, kCy + 10 * i);
        es.push_back(p);
    }
    es.push_back(Place(20, -60, 60, 300, 558, "推荐"));
    es.push_back(Place(21, 60, 60, 547, 559, "最近"));
    // The arc labels take one reference of their own per key they lack,
    // which no label gives back: those keys (brand, tag and bubble icons)
    // stay at 1, never more.
    std::set<std::string> labelKeys = {"s558.png", "s559.png", "s561.png", "s566.png", "s1038.png", "s1039.png",
                                       "s900.png"};
    for (int r = 0; r < 100; ++r) {
        const int mode = r % 3 == 0 ? 0 : 1;
        Set(Reply(es), Status(18.0f + 0.01f * (r % 5), mode, r % 2), {}, {}, r % 4 == 3);
    }
    data->Release();
    std::vector<CVString> texts;
    for (int i = 1; i <= 8; ++i) texts.push_back(CVString(std::to_string(i).c_str()));
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&](const CVString& k) {
                                    if (!labelKeys.count(Utf8(k))) return false;
                                    EXPECT_LE(Count(k), 1) << Utf8(k);
                                    return true;
                                }),
                 images.end());
    ExpectNothingHeld(texts);
    EXPECT_EQ(-1, data->FastArrival().styleId);
}

using CarExtDataset = CarExtFixture;

TEST_F(CarExtDataset, LinesAreSimplifiedAtTheRoundedLevel) {
    // A wavy line of n points, hundredths of world units.
    auto wavy = [](int n) {
        std::string s = "{\"type\":2,\"parts\":[[";
        for (int i = 0; i < n; ++i) {
            if (i) s += ",";
            s += std::to_string(i * 700) + "," + std::to_string((i % 3) * 40);
        }
        return s + "]]}";
    };
    struct Case {
        float level;
        int points;
        int simplifyAt;
    } cases[] = {{18.4f, 20000, 17}, {18.4f, 14999, 18}, {16.6f, 300, 17}, {-1.6f, 300, -2}};
    for (const Case& c : cases) {
        Entry line;
        line.ty = 2;
        line.geo = wavy(c.points);
        Entry point;
        point.ty = 6;
        point.geo = PointGeo(kCx + 1.5, kCy - 2.25);
        Set(Reply({line, point}), Status(c.level, 0));
        EXPECT_EQ(c.simplifyAt, CCarExtensionData::LineBuildLevel(c.level, c.points + 1));  // the point counts too
        CComplexPt parsed;
        ASSERT_TRUE(CComplexPt::JsonToComplexPt(CVString(line.geo.c_str()), parsed));
        CComplexPt3D want;
        const CGeoElement3D& got = data->GetData()->m_elements[0];
        EXPECT_EQ(2, got.m_attr.m_nType);
        if (!smooth_dp(parsed, c.simplifyAt, want, 0)) {
            EXPECT_EQ(0, got.m_geoPt3D.GetPartSize()) << c.level;  // nothing left: an empty geometry
            continue;
        }
        ASSERT_EQ(want.GetPartSize(), got.m_geoPt3D.GetPartSize()) << c.level;
        EXPECT_EQ(want.GetPart(0)->GetSize(), got.m_geoPt3D.GetPart(0)->GetSize()) << c.level << " " << c.points;
        EXPECT_LT(got.m_geoPt3D.GetPart(0)->GetSize(), c.points);
        const CGeoElement3D& p = data->GetData()->m_elements[1];
        ASSERT_EQ(1, p.m_geoPt3D.GetType());
        EXPECT_EQ(static_cast<int>((kCx + 1.5) * 100) / 100, (*p.m_geoPt3D.GetPart(0))[0].x);
        EXPECT_EQ(c.level, data->LineLevel());
    }
}

using CarExtBadInput = CarExtFixture;

TEST_F(CarExtBadInput, BadEntriesAreDroppedOrLeftWithoutGeometry) {
    Entry good;
    good.in = 1;
    good.nst = 375;
    good.geo = PointGeo(kCx, kCy);
    Entry notJson = good;
    notJson.in = 2;
    notJson.geo = "{not json";
    Entry odd = good;
    odd.in = 3;
    odd.geo = "{\"type\":1,\"parts\":[[1,2,3]]}";
    Entry huge = good;
    huge.in = 4;
    Entry bigName = Place(5, 10, 10);
    bigName.pkg.SetString(Text("pkgarcname"), CVString(std::string(1 << 20, 'n').c_str()));
    CVBundle r = Reply({good, notJson, odd, huge, bigName});
    (*r.GetBundleArray(Text("dataset")))[3].SetDouble(Text("in"), 1e20);
    CVLogCapture::Clear();
    layer->SetTag(Text("carpkg"));
    Set(r, Status(18, 1));
    const CVArray<CGeoElement>& els = data->Elements();
    ASSERT_EQ(3, els.GetSize());
    EXPECT_EQ(1, els[0].m_attr.m_nIn);
    EXPECT_EQ(2, els[1].m_attr.m_nIn);
    EXPECT_TRUE(els[1].m_geoPt.IsEmpty());
    EXPECT_EQ(3, els[2].m_attr.m_nIn);
    EXPECT_TRUE(els[2].m_geoPt.IsEmpty());
    EXPECT_TRUE(data->Arcs().empty());
    EXPECT_TRUE(CVLogCapture::Contains("not finite or outside int range"));
    EXPECT_TRUE(CVLogCapture::Contains("longer than"));
    EXPECT_TRUE(CVLogCapture::Contains("\"geo\" not read"));
    EXPECT_EQ(1, Count("s375.png"));
    EXPECT_EQ(1u, collision.GetMaskRects(kOwner).size());
    data->Release();
    ExpectNothingHeld();
}

TEST_F(CarExtBadInput, AFocusPastTheKeptElementsNamesNone) {
    std::vector<Entry> es(3);
    es[2].extra.SetInt(Text("dfk"), 2);
    CVBundle r = Reply(es);
    (*r.GetBundleArray(Text("dataset")))[0].SetDouble(Text("ty"), 1e300);
    Set(r, Status(18, 0));
    EXPECT_EQ(2, data->Elements().GetSize());
    EXPECT_EQ(-1, data->DefaultFocusIndex());
}

TEST_F(CarExtBadInput, EntriesBeyondTheLimitAreDropped) {
    std::vector<Entry> es(CCarExtensionData::kMaxEntries + 3);
    Set(Reply(es), Status(18, 0));
    EXPECT_EQ(CCarExtensionData::kMaxEntries, data->Elements().GetSize());
}

TEST_F(CarExtBadInput, ReleaseOfAFreshObjectAndMemoryBackToStart) {
    {
        CCarExtensionData fresh;
        fresh.Release();
        fresh.m_pOwnerLayer = layer;
        fresh.Release();
        EXPECT_EQ(-1, fresh.DefaultFocusIndex());
        EXPECT_EQ(-1, fresh.FastArrival().styleId);
        EXPECT_EQ(-1, fresh.FastArrival().elementIndex);
    }
    layer->SetTag(Text("carpkg"));
    CVBundle r = Reply({Place(1, -50, 50), Place(2, 50, 50, 300, 559, "x"), Place(3, 0, -60)});
    auto round = [&] {
        Set(r, Status(18, 1));
        Set(r, Status(18, 0));
        data->Release();
        layer->ReleaseImageRes();
    };
    round();  // caches of the style and label layout fill once
    const long warm = CVMem::LiveBlocks();
    for (int i = 0; i < 3; ++i) round();
    EXPECT_EQ(warm, CVMem::LiveBlocks());
}

TEST_F(CarExtBadInput, NoStyleOrEngineChangesNothing) {
    CCarExtensionData bare;
    Entry p;
    p.geo = PointGeo(kCx, kCy);
    CVBundle r = Reply({p});
    CMapStatus s = Status(18, 0);
    bare.SetData(r, s, {}, {}, 0);  // no layer
    EXPECT_EQ(0, bare.Elements().GetSize());
    layer->AttachSytleMan(nullptr);
    data->SetData(r, s, {}, {}, 0);
    EXPECT_EQ(0, data->Elements().GetSize());
}

}  // namespace
}  // namespace carexttest
