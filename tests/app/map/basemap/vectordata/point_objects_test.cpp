// Point geo objects read from a tilegen unit: POI labels (position, scenes,
// attributes, names, pop views), guide points, raw point records, copies,
// pools; traffic event labels read from checked-in event JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"
#include "vi/vos/VCMMap.h"

namespace vd_pointobjects {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

std::string Utf8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

const PoiScene_attr* FirstScene(const CZVDBGeoMPointLable& l, int scene) {
    if (!l.m_pSceneAttrs) return nullptr;
    for (int i = 0; i < l.m_pSceneAttrs->GetSize(); ++i)
        if ((*l.m_pSceneAttrs)[i].sceneType == scene) return &(*l.m_pSceneAttrs)[i];
    return nullptr;
}

// The point-object unit with its bound (from the manifest) and, unless
// told otherwise, its name set; checks that nothing leaks.
class PointObjects : public ::testing::Test {
protected:
    void SetUp() override {
        m_live = CVMem::LiveBlocks();
        m_bytes = LoadUnit("point_objects.bin");
        m_names = LoadUnit("poi_names.bin");
        Manifest manifest("point_objects");
        const cJSON* b = Manifest::Get(manifest.Root(), "bound");
        ASSERT_EQ(cJSON_GetArraySize(b), 4);
        m_bound = CVRect(cJSON_GetArrayItem(b, 0)->valueint, cJSON_GetArrayItem(b, 1)->valueint,
                         cJSON_GetArrayItem(b, 2)->valueint, cJSON_GetArrayItem(b, 3)->valueint);
        m_ctx.SetBound(m_bound);
        ASSERT_EQ(m_ctx.ParseBlockUnit(m_bytes.data(), static_cast<int>(m_bytes.size())), 1);
        ASSERT_EQ(m_ctx.ParseNameSet(m_names.data(), static_cast<int>(m_names.size())), 1);
    }
    void TearDown() override {
        m_ctx.Release();
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }

    // Reads object i of the POI layer.
    int ReadPoi(CZVDBGeoMPointLable& label, unsigned i) {
        m_ctx.SetLayer(0);
        m_ctx.SetObjSet(0);
        m_ctx.SetObj(i);
        return label.Read(m_ctx);
    }

    long m_live = 0;
    std::string m_bytes;
    std::string m_names;
    CVRect m_bound;
    CZVMDPBContex m_ctx;
};

TEST_F(PointObjects, PoiPositionAtWorldCoordinatesIsExact) {
    // The tile origin lies 512 units west and south of the POI.
    ASSERT_EQ(m_bound.left, 20037101 - 512);
    ASSERT_EQ(m_bound.bottom, 4800123 - 512);
    CZVDBGeoMPointLable label;
    ASSERT_EQ(ReadPoi(label, 0), 1);
    EXPECT_EQ(label.m_nX, 20037101);
    EXPECT_EQ(label.m_nY, 4800123);
    // Summed in float, as a single-precision reader would, x lands on an even value.
    float fx = static_cast<float>(51200u) * static_cast<float>(0.01) + static_cast<float>(m_bound.left);
    EXPECT_EQ(static_cast<int>(fx), 20037100);
    EXPECT_EQ(label.m_cViewMask, 421 & 0xFF);
    EXPECT_EQ(label.GetObjType(), 3);
    EXPECT_EQ(Utf8(label.m_strName), "Tower");
    EXPECT_EQ(label.m_cTextPos, 0);  // field 6 absent reads as 0
    EXPECT_EQ(label.m_cTextPosAlt, 255);
    EXPECT_EQ(label.GetMemSize(), label.CZVDBGeoMPoint::GetMemSize() + 108 + 2 * 5);
}

TEST_F(PointObjects, PoiScenesFlagsNamesAndUgc) {
    struct Case {
        const char* name;
        unsigned obj;
        int scene;
        int rank;
        int mask;
        const char* tagText;  // of the first entry of the scene; null: no entry
        int value10;
        const char* label;
        int ugc;
    } cases[] = {
        {"rank -1 gives the default rank", 1, 1, 12, 0xF0, "", 1, "Scenes", 0},
        {"rank 0 gives 0", 1, 2, 0, 0x0F, "", 1, "Scenes", 0},
        {"first of two entries wins", 1, 3, 5, 0x33, "first", 1, "Scenes", 0},
        {"no entry for the scene", 1, 9, 12, 0x80, nullptr, 1, "Scenes", 0},
        {"field 10 = 2 keeps 1", 2, 1, 0, 0, nullptr, 1, "Flag two", 0},
        {"field 10 = 1 gives 0", 3, 1, 0, 0, nullptr, 0, "Flag one", 0},
        {"empty name without index", 4, 1, 3, 0, nullptr, 1, "", 0},
        {"name from the name set", 5, 1, 0, 0, nullptr, 1, "Lotus Pond", 0},
        {"user POI without field 5", 6, 1, 4, 0, nullptr, 1, "Cafe", 1},
    };
    for (const Case& c : cases) {
        CZVDBGeoMPointLable label;
        ASSERT_EQ(ReadPoi(label, c.obj), 1) << c.name;
        EXPECT_EQ(label.GetRankbySceneType(c.scene), c.rank) << c.name;
        EXPECT_EQ(label.GetViewMaskBySceneType(c.scene), c.mask) << c.name;
        const PoiScene_attr* a = FirstScene(label, c.scene);
        if (c.tagText) {
            ASSERT_NE(a, nullptr) << c.name;
            EXPECT_EQ(Utf8(a->tagText), c.tagText) << c.name;
        } else {
            EXPECT_EQ(a, nullptr) << c.name;
        }
        EXPECT_EQ(label.m_nPoiValue10, c.value10) << c.name;
        EXPECT_EQ(Utf8(label.m_strName), c.label) << c.name;
        EXPECT_EQ(label.m_bUgc, c.ugc) << c.name;
        EXPECT_EQ(label.GetSceneAttr(), nullptr) << c.name << ": the base list stays empty";
    }

    // Without the name set the index yields nothing.
    CZVMDPBContex bare;
    ASSERT_EQ(bare.ParseBlockUnit(m_bytes.data(), static_cast<int>(m_bytes.size())), 1);
    bare.SetObj(5);
    CZVDBGeoMPointLable label;
    ASSERT_EQ(label.Read(bare), 1);
    EXPECT_TRUE(label.m_strName.IsEmpty());
}

TEST_F(PointObjects, PoiSceneEntryCarriesEveryMember) {
    CZVDBGeoMPointLable label;
    ASSERT_EQ(ReadPoi(label, 1), 1);
    ASSERT_NE(label.m_pSceneAttrs, nullptr);
    ASSERT_EQ(label.m_pSceneAttrs->GetSize(), 4);
    const PoiScene_attr& a = (*label.m_pSceneAttrs)[2];
    EXPECT_EQ(a.hasTextPos, 1);
    EXPECT_EQ(a.textPos, 2u);
    EXPECT_EQ(a.style, 8u);
    EXPECT_EQ(a.tagStyle, 4u);
    EXPECT_EQ(a.extraStyle, 6u);
    EXPECT_EQ(a.streetExtraStyle, 7u);
    EXPECT_EQ(a.extraKind, 1u);
    EXPECT_EQ(a.streetExtraValue, 9u);
    EXPECT_EQ((*label.m_pSceneAttrs)[0].hasTextPos, 0);
    EXPECT_EQ((*label.m_pSceneAttrs)[0].rank, -1);
}

TEST_F(PointObjects, PoiAttributesTagsAndCopies) {
    CZVDBGeoMPointLable label;
    ASSERT_EQ(ReadPoi(label, 7), 1);
    unsigned high = 0, low = 0;
    EXPECT_EQ(label.GetUID(high, low), 1);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(low, 9u);
    EXPECT_EQ(label.m_nRank, 70000 & 0xFFFF);
    EXPECT_EQ(label.m_cTextPosAlt, 104);
    EXPECT_EQ(label.m_cNoMask, 1);
    EXPECT_EQ(label.m_bAoi, 1);
    EXPECT_EQ(label.m_nAoiValue, 17u);
    EXPECT_FLOAT_EQ(label.m_fAoiValue, 250.0f);
    EXPECT_EQ(label.m_nAoiOpacity, 128u);
    EXPECT_FLOAT_EQ(label.m_fAoiParamA, 1.5f);   // fixed32 bits of a float
    EXPECT_FLOAT_EQ(label.m_fAoiParamB, -1.0f);
    EXPECT_EQ(label.m_nIntervene, 2u);
    EXPECT_EQ(label.m_nPoiValue25, 1u);
    EXPECT_EQ(label.m_nPoiValue27, 5u);
    EXPECT_EQ(label.m_nPoiValue29, 6u);
    EXPECT_EQ(Utf8(label.m_strName), "\xE5\x8C\x97\xE6\xB5\xB7");
    ASSERT_EQ(label.m_arrTags.GetSize(), 2);
    EXPECT_EQ(label.m_arrTags[0].style, 11u);
    EXPECT_EQ(Utf8(label.m_arrTags[0].text), "Open");
    EXPECT_EQ(label.m_arrTags[0].sceneType, 1);
    EXPECT_EQ(label.m_arrTags[1].style, 12u);
    EXPECT_TRUE(label.m_arrTags[1].text.IsEmpty());
    EXPECT_EQ(label.GetMemSize(), label.CZVDBGeoMPoint::GetMemSize() + 108 + 16 * 2 + 2 * 2);

    // Copies are deep and carry the base part; assignment frees what the target held.
    CZVDBGeoMPointLable scenes;
    ASSERT_EQ(ReadPoi(scenes, 1), 1);
    CZVDBGeoMPointLable copy(scenes);
    ASSERT_NE(copy.m_pSceneAttrs, nullptr);
    EXPECT_NE(copy.m_pSceneAttrs, scenes.m_pSceneAttrs);
    EXPECT_EQ(copy.GetRankbySceneType(3), 5);
    EXPECT_EQ(copy.GetViewMaskBySceneType(1), 0xF0);
    EXPECT_EQ(copy.m_cViewMask, scenes.m_cViewMask);
    EXPECT_EQ(copy.m_nX, scenes.m_nX);
    scenes.Release();
    EXPECT_EQ(scenes.m_pSceneAttrs, nullptr);
    EXPECT_EQ(copy.GetRankbySceneType(3), 5);

    CZVDBGeoMPointLable feed;
    ASSERT_EQ(ReadPoi(feed, 9), 1);
    ASSERT_NE(feed.m_pPopViewTemplete, nullptr);
    feed = label;
    EXPECT_EQ(feed.m_pPopViewTemplete, nullptr);
    EXPECT_EQ(feed.m_arrTags.GetSize(), 2);
    EXPECT_EQ(feed.m_nUidHigh, 7u);
    EXPECT_EQ(feed.GetObjType(), 3);

    // A geo object without a POI message fails and leaves the label empty.
    m_ctx.SetLayer(1);
    EXPECT_EQ(label.Read(m_ctx), 0);
    EXPECT_TRUE(label.m_strName.IsEmpty());
    EXPECT_EQ(label.m_arrTags.GetSize(), 0);
    EXPECT_EQ(label.m_cTextPos, 255);
}

TEST_F(PointObjects, PopViewTemplates) {
    CZVDBGeoMPointLable noViews;
    ASSERT_EQ(ReadPoi(noViews, 8), 1);
    EXPECT_EQ(noViews.m_pPopViewTemplete, nullptr);
    EXPECT_EQ(noViews.m_cTextPos, 4);

    CZVDBGeoMPointLable label;
    ASSERT_EQ(ReadPoi(label, 9), 1);
    const CZVDBPopViewTemplete* t = label.m_pPopViewTemplete;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Utf8(t->m_strPopViewId), "pv-2");
    EXPECT_EQ(Utf8(t->m_strTempleteName), "card.xml");
    ASSERT_EQ(t->m_arrViews.GetSize(), 2);
    struct Want {
        const char *name, *text, *image, *action;
        int visibility, intercept;
    } want[] = {{"title", "Hello", "a.png", "open", 0, 1},
                {"badge", "@Default@", "@Default@", "@Default@", -1, -1}};
    for (int i = 0; i < 2; ++i) {
        const CZVDBPopView& v = t->m_arrViews[i];
        EXPECT_EQ(Utf8(v.m_strName), want[i].name) << i;
        EXPECT_EQ(Utf8(v.m_strText), want[i].text) << i;
        EXPECT_EQ(Utf8(v.m_strForeImage), want[i].image) << i;
        EXPECT_EQ(Utf8(v.m_strClickAction), want[i].action) << i;
        EXPECT_EQ(v.m_nVisibility, want[i].visibility) << i;
        EXPECT_EQ(v.m_nInterceptClick, want[i].intercept) << i;
        EXPECT_EQ(v.m_nTextColor, 0) << i;
        EXPECT_EQ(v.m_nFontSize, 0) << i;
    }

    CZVDBGeoMPointLable copy(label);
    ASSERT_NE(copy.m_pPopViewTemplete, nullptr);
    EXPECT_NE(copy.m_pPopViewTemplete, label.m_pPopViewTemplete);
    ASSERT_EQ(copy.m_pPopViewTemplete->m_arrViews.GetSize(), 2);
    EXPECT_EQ(Utf8(copy.m_pPopViewTemplete->m_arrViews[0].m_strText), "Hello");

    // Reading a label without views drops the template it had.
    ASSERT_EQ(ReadPoi(label, 8), 1);
    EXPECT_EQ(label.m_pPopViewTemplete, nullptr);
    ASSERT_NE(copy.m_pPopViewTemplete, nullptr);
}

TEST_F(PointObjects, GuidePointAnglesAndLevelMasks) {
    struct Case {
        unsigned obj;
        float angle;
        uint32_t levelMask;
    } cases[] = {{0, 0.0f, 0xFFFF}, {1, 0.01f, 3}, {2, -0.01f, 0xFFFF}, {3, 45.0f, 0xFFFF},
                 {4, -45.0f, 0xFFFF}, {5, 0.0f, 0xFFFF}};
    m_ctx.SetLayer(1);
    for (const Case& c : cases) {
        CZVDBGeoBPointAngle g;
        g.m_fAngle = 7;  // a reader starts from the defaults
        g.m_nLevelMask = 1;
        m_ctx.SetObj(c.obj);
        ASSERT_EQ(g.Read(m_ctx), 1) << c.obj;
        EXPECT_FLOAT_EQ(g.m_fAngle, c.angle) << c.obj;
        EXPECT_EQ(g.m_nLevelMask, c.levelMask) << c.obj;
        EXPECT_EQ(g.m_cViewMask, 255) << c.obj;
    }
    CZVDBGeoBPointAngle g;
    m_ctx.SetObj(0);
    ASSERT_EQ(g.Read(m_ctx), 1);
    EXPECT_FLOAT_EQ(g.m_fX, 250.0f);  // precision 100, no tile origin
    EXPECT_FLOAT_EQ(g.m_fY, 40.0f);
    EXPECT_EQ(g.m_nGuideValue, 77u);
    EXPECT_EQ(g.GetObjType(), 17);
    EXPECT_EQ(g.GetMemSize(), g.CZVDBGeoObj::GetMemSize() + 20);
    EXPECT_EQ(g.Read("abc", 3, 0), 0);
    CZVDBGeoBPointAngle copy(g);
    EXPECT_FLOAT_EQ(copy.m_fX, 250.0f);
    EXPECT_EQ(copy.GetObjType(), 17);
}

TEST(PointRecord, RawPointReadsNineBytes) {
    const unsigned char rec[] = {0x81, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xEE};
    CZVDBGeoMPoint p;
    EXPECT_EQ(p.GetObjType(), 2);
    EXPECT_EQ(p.Read(reinterpret_cast<const char*>(rec), sizeof(rec), 0), 9);
    EXPECT_EQ(p.m_cViewMask, 0x81);
    EXPECT_EQ(p.m_nX, 0x12345678);
    EXPECT_EQ(p.m_nY, -2);
    EXPECT_EQ(p.GetMemSize(), p.CZVDBGeoObj::GetMemSize() + 8);
    CZVDBGeoMPoint copy;
    copy = p;
    EXPECT_EQ(copy.m_nY, -2);
    EXPECT_EQ(copy.m_cViewMask, 0x81);
    EXPECT_EQ(p.Read(reinterpret_cast<const char*>(rec), 8, 0), 0);
    EXPECT_EQ(p.m_nX, 0);
    EXPECT_EQ(p.Read(nullptr, 9, 0), 0);
}

TEST(StreetPointLabel, ValuesCopyAndRelease) {
    CZVDBStreetPointLable l;
    EXPECT_EQ(l.GetObjType(), 15);
    l.m_nValue0 = 1;
    l.m_nValue1 = -2;
    l.m_nValue2 = 3;
    l.m_cViewMask = 9;
    CZVDBStreetPointLable copy(l);
    EXPECT_EQ(copy.m_nValue1, -2);
    EXPECT_EQ(copy.m_cViewMask, 9);
    EXPECT_EQ(l.Init(), 1);
    EXPECT_EQ(l.m_nValue0 | l.m_nValue1 | l.m_nValue2, 0);
    EXPECT_EQ(l.GetMemSize(), l.CZVDBGeoObj::GetMemSize());
}

// ---- event labels ----

struct EventCase {
    const char* name;
    int city;
    int result;
    int err;
    int x, y;
    int type;
    const char* id;
};

const EventCase kEventCases[] = {
#include "expected_event_ids.inc"
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string EventsPath() { return std::string(VECTORDATA_SOURCE_DATA_DIR) + "/events.json"; }

TEST(EventLabel, ReadsEventsAsThePythonModelDoes) {
    std::string text = ReadText(EventsPath());
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    ASSERT_NE(root, nullptr);
    const cJSON* cases = cJSON_GetObjectItem(root, "cases");
    ASSERT_EQ(cJSON_GetArraySize(cases), static_cast<int>(sizeof(kEventCases) / sizeof(kEventCases[0])))
        << "expected_event_ids.inc is out of date: run make_event_ids.py";
    int i = 0;
    for (const EventCase& c : kEventCases) {
        const cJSON* entry = cJSON_GetArrayItem(cases, i++);
        ASSERT_EQ(Manifest::Str(entry, "name"), c.name);
        cJSON* event = cJSON_GetObjectItem(entry, "event");
        std::unique_ptr<CZVDBGeoMEventLable> label(new CZVDBGeoMEventLable);
        ASSERT_NE(label, nullptr);
        label->m_nCityCode = c.city;
        label->m_nTime = 99;
        int err = 0;
        EXPECT_EQ(label->Read(event, err), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(err, c.err) << c.name;
        }
        EXPECT_EQ(label->m_nX, c.x) << c.name;
        EXPECT_EQ(label->m_nY, c.y) << c.name;
        EXPECT_EQ(label->m_nType, c.type) << c.name;
        EXPECT_STREQ(label->m_szId, c.id) << c.name;
        EXPECT_EQ(label->m_nCityCode, c.city) << c.name;
        EXPECT_EQ(label->m_nTime, 99) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(std::string(c.id).size(), 31u) << c.name;
            EXPECT_EQ(Utf8(label->m_strTitle), Manifest::Str(event, "title")) << c.name;
            EXPECT_EQ(Utf8(label->m_strDes), Manifest::Str(event, "des")) << c.name;
            EXPECT_EQ(label->m_nStyle, cJSON_GetObjectItem(event, "style")->valueint) << c.name;
        } else {
            EXPECT_TRUE(label->m_strTitle.IsEmpty()) << c.name;
            EXPECT_TRUE(label->m_strDes.IsEmpty()) << c.name;
            EXPECT_EQ(label->m_nStyle, 0) << c.name;
        }
    }
    cJSON_Delete(root);

    CZVDBGeoMEventLable label;
    int err = 0;
    EXPECT_EQ(label.Read(nullptr, err), -1);
    EXPECT_EQ(err, 3);
}

TEST(EventLabel, PointListCopiesAndMemory) {
    std::vector<_VPoint> pts = {{1, 2}, {3, 4}, {5, 6}};
    CZVDBGeoMEventLable a;
    EXPECT_EQ(a.GetObjType(), 10);
    EXPECT_EQ(a.m_nType, -1);
    ASSERT_EQ(a.SetPoints(pts.data(), 3), 1);
    a.m_strTitle = "abc";
    a.m_strDes = "de";
    a.m_cViewMask = 0x42;
    EXPECT_EQ(a.GetMemSize(), a.CZVDBGeoObj::GetMemSize() + 88 + 4 * 3 + 2 * 5);

    CZVDBGeoMEventLable copy(a);
    ASSERT_EQ(copy.m_nPointCount, 3);
    EXPECT_NE(copy.m_pPoints, a.m_pPoints);
    EXPECT_EQ(copy.m_pPoints[2].y, 6);
    EXPECT_EQ(copy.m_cViewMask, 0x42);

    CZVDBGeoMEventLable empty;
    copy = empty;  // the target's list follows the source's, empty included
    EXPECT_EQ(copy.m_nPointCount, 0);
    EXPECT_EQ(copy.m_pPoints, nullptr);
    EXPECT_EQ(copy.m_cViewMask, 255);

    std::vector<_VPoint> many(0x10000, _VPoint{0, 0});
    EXPECT_EQ(a.SetPoints(many.data(), 0x10000), 0);  // beyond the 16-bit count
    EXPECT_EQ(a.m_nPointCount, 0);
    EXPECT_EQ(a.m_pPoints, nullptr);
    EXPECT_EQ(a.SetPoints(many.data(), 0xFFFF), 1);
    EXPECT_EQ(a.m_nPointCount, 0xFFFF);
    a.Release();
    EXPECT_EQ(a.m_pPoints, nullptr);
}

TEST(PointPools, ObjectsComeFromTheirPools) {
    auto check = [](auto* make, auto* pool, const char* name) {
        ZVDBPoolStats before = pool->GetStats();
        auto* obj = make();
        ASSERT_NE(obj, nullptr) << name;
        EXPECT_EQ(pool->GetStats().inUse, before.inUse + 1) << name;
        std::shared_ptr<CZVDBGeoObj> shared(obj);
        shared.reset();
        EXPECT_EQ(pool->GetStats().inUse, before.inUse) << name;
    };
    check(+[] { return new CZVDBGeoMPoint; }, ZVDBMemoryPool<CZVDBGeoMPoint>::GetInstance(), "point");
    check(+[] { return new CZVDBGeoBPointAngle; }, ZVDBMemoryPool<CZVDBGeoBPointAngle>::GetInstance(), "guide");
    check(+[] { return new CZVDBGeoMPointLable; }, ZVDBMemoryPool<CZVDBGeoMPointLable>::GetInstance(), "label");
    check(+[] { return new CZVDBGeoMEventLable; }, ZVDBMemoryPool<CZVDBGeoMEventLable>::GetInstance(), "event");
    check(+[] { return new CZVDBStreetPointLable; }, ZVDBMemoryPool<CZVDBStreetPointLable>::GetInstance(),
          "street point");
}

}  // namespace

}  // namespace vd_pointobjects
