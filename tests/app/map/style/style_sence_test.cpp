#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/map/style/StyleRepair.h"
#include "app/map/style/StyleSence.h"
#include "style_test_support.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

using styletest::Cv;
using vitest::Utf8;

namespace {

// Twelve levels; level 12 maps style 7 to line 100, style 8 to "no record",
// style 9 to ids of other kinds, style 10 twice (the first list stays).
const char* kLookupScene = R"({
  "head": {"version": 3},
  "levels": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
             [[7, [100]], [8, [4294967295, 100]], [9, [100, 200, 300]], [10, [300]], [10, [100]], [11, [5, 100]]]],
  "body": {
    "line": [{"draw_id": 100, "color": 4278190335, "value5": 3},
             {"draw_id": -3, "color": 255, "value5": 1}],
    "polygon": [{"draw_id": 300, "value2": 9}],
    "text": [{"draw_id": 200, "value5": 12}]
  }
})";

// One style of every list with every field set, and a few without.
const char* kRecordScene = R"({
  "head": {"version": 1, "background": 2147483903, "level_background": [255, 65280, 16711680],
           "enabled": false},
  "levels": [{"1": [1]}],
  "body": {
    "point": [{"draw_id": 1, "value2": 2, "nine_grid_stretch": 3, "image": "icon", "image_format": 1,
               "nine_grid": {"left": 1, "top": 2, "right": 3, "bottom": 4}, "value7": 7, "scale": 150,
               "value10": 10, "value11": 11},
              {"draw_id": 8, "nine_grid_stretch": 1, "nine_grid": {"left": 5}, "value10": 10, "value11": 11},
              {"draw_id": 11, "image": "plain", "image_format": 257, "scale": 131072},
              {"draw_id": 12, "image": "other", "image_format": 2},
              {"draw_id": 9, "image": "still", "animation": "spin", "scale": 50}],
    "text": [{"draw_id": 2, "value2": 287454020, "value3": 3, "value4": 4, "value5": 14, "value6": 2,
              "value7": 7, "value8": 1, "value9": 9}],
    "arrow": [{"draw_id": 3, "value2": 33, "image_format": 0, "image": "arrow"}],
    "line": [{"draw_id": 4, "value2": 2, "color": 16909060, "value4": 4, "value5": 5, "flag6": 0, "flag7": 1,
              "flag8": true, "flag9": false, "flag10": true, "flag11": false, "flag12": true,
              "image": "a", "image2": "b", "image_format": 1, "image2_format": 0,
              "flag17": false, "flag18": true, "flag19": true, "value20": 20, "value21": 21}],
    "polygon": [{"draw_id": 5, "value2": 2, "value3": 3, "value4": 4, "image": "p", "image_format": 1,
                 "water": {"value3": 6, "image": "w"}, "halo": {"value1": 8}, "texture": {"image": "t"},
                 "value10": 10, "value11": 250},
                {"draw_id": 10, "image": "q"}],
    "polygon3d": [{"draw_id": 6, "value2": 2, "value3": 125, "value4": 4, "value5": 5, "value6": 6,
                   "value7": 7, "value8": 8, "image": "i", "image2": "j"}]
  }
})";

class StyleSenceTest : public ::testing::Test {
protected:
    std::string Sty(const std::string& name, const char* json) {
        const std::string path = dir / name;
        styletest::Sty(path, json);
        return path;
    }
    TempDir dir;
};

TEST_F(StyleSenceTest, LookupWalksTheLevelsIdListForTheAskedKind) {
    CVStyleSence scene(MapStyleSence::Map);
    ASSERT_EQ(scene.LoadMapStyle(Cv(Sty("map.sty", kLookupScene)), 1.0f, 0), 1);
    // LoadMapStyle alone does not publish; the loads set the flag.
    int found = 1;
    EXPECT_EQ(scene.GetResParam(7, 12, MAPDIS_LINE, found, 0), nullptr);
    ASSERT_EQ(scene.Load(Cv(dir / "map.sty"), CVString(), 1.0f, 0), 1);
    ASSERT_EQ(scene.GetLevelCount(), 12);

    auto* line = static_cast<tagMapDisLineStyle*>(scene.GetResParam(7, 12, MAPDIS_LINE, found, 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->clrLine, 0xFF0000FFu);
    EXPECT_EQ(line->nWidth, 3);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(scene.GetResParam(7, 12, MAPDIS_SURFACE, found, 0), nullptr);
    EXPECT_EQ(scene.GetResParam(7, 11, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_EQ(scene.GetResParam(99, 12, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_EQ(found, 1);

    // The first id of the asked kind wins; the first list of a style id stays.
    auto* surface = static_cast<tagMapDisSurfaceStyle*>(scene.GetResParam(9, 12, MAPDIS_SURFACE, found, 0));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->nValue2, 9u);
    EXPECT_EQ(scene.GetResParam(9, 12, MAPDIS_FONT, found, 0), scene.GetRecord(200));
    EXPECT_EQ(scene.GetResParam(9, 12, MAPDIS_LINE, found, 0), line);
    EXPECT_EQ(scene.GetResParam(10, 12, MAPDIS_SURFACE, found, 0), surface);
    EXPECT_EQ(scene.GetResParam(10, 12, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_EQ(scene.GetResParam(11, 12, MAPDIS_LINE, found, 0), line);

    // "No record" clears found.
    EXPECT_EQ(scene.GetResParam(8, 12, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_EQ(found, 0);

    found = 1;
    EXPECT_EQ(scene.GetResParam(7, 1, MAPDIS_LINE, found, 1), scene.GetRecord(0xFFFFFFFDu));
    ASSERT_NE(scene.GetRecord(0xFFFFFFFDu), nullptr);
    EXPECT_EQ(scene.GetResParam(7, 1, MAPDIS_ICON, found, 1), nullptr);
    EXPECT_EQ(scene.GetResParam(7, 1, MAPDIS_GIF, found, 1), nullptr);
    EXPECT_EQ(found, 1);
}

// Lists of every length up to eight (longer than a lookup slot holds), with
// ids of several kinds, ids without a record and "no record" anywhere, over
// enough style ids that lookups probe past their first slot: every kind's
// answer is the list walked in order through the scene's own ids and records.
TEST_F(StyleSenceTest, LookupsAnswerAsTheDrawIdListsWalkedInOrder) {
    const int kLevels = 3, kStyles = 300;
    std::mt19937 rng(11);
    std::string levels;
    for (int l = 0; l < kLevels; ++l) {
        levels += l ? ", [" : "[";
        for (int st = 0; st < kStyles; ++st) {
            const int length = static_cast<int>(rng() % 9);
            std::string ids;
            for (int k = 0; k < length; ++k) {
                const uint32_t pick = rng() % 20;
                // Records 1-40, ids 900-903 without one, "no record" rarely.
                const uint32_t id = pick == 0 ? 4294967295u : pick < 3 ? 900 + rng() % 4 : 1 + rng() % 40;
                ids += (k ? ", " : "") + std::to_string(id);
            }
            levels += (st ? ", [" : "[") + std::to_string(st * 7919 % 100003) + ", [" + ids + "]]";
        }
        levels += "]";
    }
    std::string lines, polygons, texts, points;
    for (int d = 1; d <= 40; ++d) {
        std::string& list = d % 4 == 0 ? lines : d % 4 == 1 ? polygons : d % 4 == 2 ? texts : points;
        list += (list.empty() ? "" : ", ") + std::string("{\"draw_id\": ") + std::to_string(d) + "}";
    }
    const std::string json = "{\"head\": {}, \"levels\": [" + levels + "], \"body\": {\"line\": [" + lines +
                             "], \"polygon\": [" + polygons + "], \"text\": [" + texts + "], \"point\": [" +
                             points + "]}}";
    CVStyleSence scene(MapStyleSence::Map);
    ASSERT_EQ(scene.Load(Cv(Sty("walk.sty", json.c_str())), CVString(), 1.0f, 0), 1);
    ASSERT_EQ(scene.GetLevelCount(), kLevels);

    // Every kind, and kinds that are no record's kind.
    const int kinds[] = {MAPDIS_ICON, MAPDIS_LINE,  MAPDIS_SURFACE, MAPDIS_SURFACE3D, MAPDIS_FONT,
                         MAPDIS_ARROW, MAPDIS_GIF, 0xFD,           0xFE,             0xFF};
    int stops = 0, hits = 0, longLists = 0;
    for (unsigned level = 1; level <= static_cast<unsigned>(kLevels); ++level) {
        for (int st = 0; st < kStyles + 20; ++st) {
            const unsigned style = static_cast<unsigned>(st * 7919 % 100003);
            const tagVStyleDrawIds* list = scene.GetDrawIds(level, style);
            if (list && list->count > 3) ++longLists;
            for (int kind : kinds) {
                tagMapDisStyle* expected = nullptr;
                int expectedFound = 1;
                for (int k = 0; list && k < list->count; ++k) {
                    const unsigned id = StyleDrawIdValues(list)[k];
                    if (id == CVStyleSence::kNoRecordId) {
                        expectedFound = 0;
                        break;
                    }
                    tagMapDisStyle* record = scene.GetRecord(id);
                    if (record && record->nKind == static_cast<uint8_t>(kind)) {
                        expected = record;
                        break;
                    }
                }
                int found = 1;
                EXPECT_EQ(scene.GetResParam(style, level, static_cast<EMAPDISSTYLE>(kind), found, 0), expected)
                    << "level " << level << " style " << style << " kind " << kind;
                EXPECT_EQ(found, expectedFound) << "level " << level << " style " << style << " kind " << kind;
                stops += !expectedFound;
                hits += expected != nullptr;
            }
        }
    }
    // The input reaches every path.
    EXPECT_GT(stops, 0);
    EXPECT_GT(hits, 0);
    EXPECT_GT(longLists, 100);
}

TEST_F(StyleSenceTest, InvalidLevelIsLoggedAndAnsweredWithNull) {
    CVStyleSence scene(MapStyleSence::Night);
    ASSERT_EQ(scene.Load(Cv(Sty("night.sty", kLookupScene)), CVString(), 1.0f, 0), 1);
    styletest::EngineLines lines;
    int found = 1;
    EXPECT_EQ(scene.GetResParam(7, 0, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_TRUE(lines.Has("style invalid sence = 9, level=0, size=12, style = 1"));
    EXPECT_EQ(scene.GetResParam(7, 13, MAPDIS_LINE, found, 1), nullptr);
    EXPECT_TRUE(lines.Has("style invalid sence = 9, level=13, size=12, style = 1"));
}

TEST_F(StyleSenceTest, RecordsTakeTheirFieldsFromTheStyleFile) {
    CVStyleSence scene(MapStyleSence::Car);
    ASSERT_EQ(scene.Load(Cv(Sty("car.sty", kRecordScene)), CVString(), 2.0f, 0), 1);
    EXPECT_EQ(scene.GetRecordCount(), 11);
    EXPECT_EQ(scene.IsInherit(), 0);

    auto* icon = static_cast<tagMapDisIconStyle*>(scene.GetRecord(1));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->nKind, MAPDIS_ICON);
    EXPECT_EQ(icon->nSence, MapStyleSence::Car);
    EXPECT_EQ(icon->nId, 0);
    EXPECT_EQ(Utf8(icon->strImage), "icon.gif");
    EXPECT_EQ(icon->nArrowValue, 0);
    EXPECT_EQ(icon->bNinePatch, 1);
    EXPECT_EQ(icon->nNine1, 1);
    EXPECT_EQ(icon->nNine2, 2);
    EXPECT_EQ(icon->nNine3, 3);
    EXPECT_EQ(icon->nNine4, 4);
    EXPECT_FLOAT_EQ(icon->fScale, 2.0f);
    EXPECT_FLOAT_EQ(icon->fRatio, 1.5f);
    EXPECT_EQ(icon->nValue7, 7);
    EXPECT_EQ(icon->nValue10, 10);
    EXPECT_EQ(icon->nOne, 1);
    EXPECT_EQ(icon->nValue11, 11);

    // Without an image: no nine-grid, no fields 10 and 11, ratio 1.
    icon = static_cast<tagMapDisIconStyle*>(scene.GetRecord(8));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->strImage.IsEmpty());
    EXPECT_EQ(icon->bNinePatch, 0);
    EXPECT_EQ(icon->nNine1, 0);
    EXPECT_EQ(icon->nValue10, 0);
    EXPECT_EQ(icon->nValue11, 0);
    EXPECT_FLOAT_EQ(icon->fRatio, 1.0f);
    EXPECT_EQ(icon->nOne, 1);

    // The format's low byte picks the suffix; the ratio's high half counts.
    icon = static_cast<tagMapDisIconStyle*>(scene.GetRecord(11));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Utf8(icon->strImage), "plain.gif");
    EXPECT_FLOAT_EQ(icon->fRatio, 1310.72f);
    EXPECT_EQ(Utf8(static_cast<tagMapDisIconStyle*>(scene.GetRecord(12))->strImage), "other");

    auto* gif = static_cast<tagMapDisGifStyle*>(scene.GetRecord(9));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->nKind, MAPDIS_GIF);
    EXPECT_EQ(gif->nSence, MapStyleSence::Car);
    EXPECT_EQ(Utf8(gif->strImage), "spin.gif");
    EXPECT_FLOAT_EQ(gif->fScale, 2.0f);
    EXPECT_FLOAT_EQ(gif->fRatio, 0.5f);

    auto* font = static_cast<tagMapDisFontStyle*>(scene.GetRecord(2));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nKind, MAPDIS_FONT);
    EXPECT_EQ(font->nSize, 14);
    EXPECT_EQ(font->nWeight, 7);
    EXPECT_EQ(font->nStyle, 1);
    EXPECT_EQ(font->nHaloWidth, 2);
    EXPECT_EQ(font->clrText, 0x11223344u);
    EXPECT_EQ(font->clrHalo, 3u);
    EXPECT_EQ(font->clrBackground, 4u);
    EXPECT_EQ(font->nValue9, 9);
    EXPECT_EQ(font->nSence, 0);

    auto* arrow = static_cast<tagMapDisIconStyle*>(scene.GetRecord(3));
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->nKind, MAPDIS_ARROW);
    EXPECT_EQ(arrow->nSence, 0);
    EXPECT_EQ(Utf8(arrow->strImage), "arrow.png");
    EXPECT_EQ(arrow->nArrowValue, 33);
    EXPECT_FLOAT_EQ(arrow->fRatio, 0.0f);
    EXPECT_FLOAT_EQ(arrow->fScale, 0.0f);
    EXPECT_EQ(arrow->nOne, 1);

    auto* line = static_cast<tagMapDisLineStyle*>(scene.GetRecord(4));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->nKind, MAPDIS_LINE);
    EXPECT_EQ(line->nFlagsA, 0x15);
    EXPECT_EQ(line->nFlagsB, 0x19);
    EXPECT_EQ(line->nWidth, 5);
    EXPECT_EQ(line->nValue4, 4);
    EXPECT_EQ(line->nValue20, 20);
    EXPECT_EQ(line->clrLine, 16909060u);
    EXPECT_EQ(line->nValue2, 2u);
    EXPECT_EQ(line->nValue21, 21u);
    EXPECT_EQ(Utf8(line->strImage), "b.png");
    EXPECT_EQ(Utf8(line->strImage2), "a.gif");

    auto* surface = static_cast<tagMapDisSurfaceStyle*>(scene.GetRecord(5));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->nKind, MAPDIS_SURFACE);
    EXPECT_EQ(surface->nValue4, 4);
    EXPECT_EQ(surface->nImageType, 1);
    EXPECT_EQ(surface->nValue2, 2u);
    EXPECT_EQ(surface->nValue3, 3u);
    EXPECT_EQ(Utf8(surface->strImage), "p.gif");
    EXPECT_EQ(Utf8(surface->strTexture), "t.png");
    EXPECT_EQ(surface->nWaterValue, 6);
    EXPECT_EQ(Utf8(surface->strWaterImage), "w.png");
    EXPECT_EQ(surface->nHaloValue, 8);
    EXPECT_EQ(surface->nValue10, 10);
    EXPECT_FLOAT_EQ(surface->fRatio, 2.5f);
    surface = static_cast<tagMapDisSurfaceStyle*>(scene.GetRecord(10));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->nWaterValue, -1);
    EXPECT_EQ(Utf8(surface->strImage), "q.png");
    EXPECT_TRUE(surface->strTexture.IsEmpty());
    EXPECT_FLOAT_EQ(surface->fRatio, 0.0f);

    auto* solid = static_cast<tagMapDisSurface3DStyle*>(scene.GetRecord(6));
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->nKind, MAPDIS_SURFACE3D);
    EXPECT_EQ(solid->nValue2, 2);
    EXPECT_FLOAT_EQ(solid->fRatio, 1.25f);
    EXPECT_EQ(solid->nValue4, 4);
    EXPECT_EQ(solid->nValue5, 5);
    EXPECT_EQ(solid->nValue6, 6);
    EXPECT_EQ(solid->nValue7, 7);
    EXPECT_EQ(solid->nValue8, 8);
    EXPECT_EQ(Utf8(solid->strImage), "i.png");
    EXPECT_EQ(Utf8(solid->strImage2), "j.png");
}

TEST_F(StyleSenceTest, BackgroundColourByLevel) {
    CVStyleSence scene(MapStyleSence::Map);
    tagCOLOR4F c{};
    EXPECT_EQ(scene.GetBackgroundColorByLevel(1, c), 0);
    ASSERT_EQ(scene.Load(Cv(Sty("map.sty", kRecordScene)), CVString(), 1.0f, 0), 1);
    ASSERT_EQ(scene.GetBackgroundColorByLevel(4, c), 1);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_NEAR(c.a, 0.502f, 0.001f);
    ASSERT_EQ(scene.GetBackgroundColorByLevel(0, c), 1);
    EXPECT_NEAR(c.a, 0.502f, 0.001f);
    ASSERT_EQ(scene.GetBackgroundColorByLevel(3, c), 1);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);
    ASSERT_EQ(scene.GetBackgroundColorByLevel(2, c), 1);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
}

TEST_F(StyleSenceTest, StyleFileWithoutHeadOrBodyFails) {
    CVStyleSence scene(MapStyleSence::Map);
    EXPECT_EQ(scene.LoadMapStyle(Cv(Sty("a.sty", R"({"head": {"version": 1}, "levels": [{"1": [1]}]})")), 1.0f, 0),
              0);
    EXPECT_EQ(scene.LoadMapStyle(Cv(Sty("b.sty", R"({"body": {"line": [{"draw_id": 1}]}})")), 1.0f, 0), 0);
    EXPECT_EQ(scene.LoadMapStyle(Cv(Sty("c.sty", R"({"head": {}, "body": {}})")), 1.0f, 0), 1);
    EXPECT_EQ(scene.LoadMapStyle(Cv(dir / "missing.sty"), 1.0f, 0), 0);
    WriteFileBytes(dir / "empty.sty", "");
    EXPECT_EQ(scene.LoadMapStyle(Cv(dir / "empty.sty"), 1.0f, 0), 0);
}

TEST_F(StyleSenceTest, LaterRecordOfADrawIdReplacesTheEarlier) {
    CVStyleSence scene(MapStyleSence::Map);
    const long start = CVMem::LiveBlocks();
    ASSERT_EQ(scene.Load(Cv(Sty("map.sty", R"({"head": {}, "levels": [{"1": [5]}],
        "body": {"line": [{"draw_id": 5, "value5": 1}], "polygon": [{"draw_id": 5, "value2": 2}]}})")),
                         CVString(), 1.0f, 0),
              1);
    EXPECT_EQ(scene.GetRecordCount(), 1);
    int found = 1;
    EXPECT_EQ(scene.GetResParam(1, 1, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_NE(scene.GetResParam(1, 1, MAPDIS_SURFACE, found, 0), nullptr);
    scene.Unload();
    EXPECT_EQ(CVMem::LiveBlocks(), start);
}

TEST_F(StyleSenceTest, LongStyleTextIsCutAtACharacterBoundary) {
    // 510 ASCII bytes, then a three-byte character across the 511-byte limit.
    const std::string name = std::string(510, 'a') + "\xE4\xB8\xAD" + "tail";
    const std::string json = R"({"head": {}, "body": {"line": [{"draw_id": 1, "image2": ")" + name + R"("}]}})";
    CVStyleSence scene(MapStyleSence::Map);
    ASSERT_EQ(scene.Load(Cv(Sty("map.sty", json.c_str())), CVString(), 1.0f, 0), 1);
    auto* line = static_cast<tagMapDisLineStyle*>(scene.GetRecord(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Utf8(line->strImage), std::string(510, 'a') + ".png");
}

TEST_F(StyleSenceTest, BasicStylePathNamesThemeAndScene) {
    CVStyleSence scene(MapStyleSence::Map);
    int theme = 0;
    MapStyleSence::Type type = MapStyleSence::Count;
    EXPECT_EQ(scene.GetBasicStyle(theme, type), 0);
    ASSERT_EQ(scene.Load(Cv(Sty("a.sty", R"({"head": {"name": "mode_3/Night.sty", "enabled": false}, "body": {}})")),
                         CVString(), 1.0f, 0),
              1);
    EXPECT_EQ(scene.IsInherit(), 1);
    ASSERT_EQ(scene.GetBasicStyle(theme, type), 1);
    EXPECT_EQ(theme, 3);
    EXPECT_EQ(type, MapStyleSence::Night);

    struct Case {
        const char* path;
        int result;
    } cases[] = {{"mode_", 0}, {"mode_/x.sty", 0}, {"mode_12/nowhere.sty", 0}, {"mode_12/DAY", 1}};
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"head": {"name": ")") + c.path + R"("}, "body": {}})";
        ASSERT_EQ(scene.Load(Cv(Sty("b.sty", json.c_str())), CVString(), 1.0f, 0), 1);
        EXPECT_EQ(scene.GetBasicStyle(theme, type), c.result) << c.path;
    }
    EXPECT_EQ(theme, 12);
    EXPECT_EQ(type, MapStyleSence::Day);
}

TEST_F(StyleSenceTest, SceneTableRows) {
    struct Row {
        MapStyleSence::Type type;
        const char* style;
        const char* pack;
        int follow, basic;
    } rows[] = {
        {MapStyleSence::Map, "map", "map", 1, 25},
        {MapStyleSence::FootMap, "footmap", "footmap", 0, 0},
        {MapStyleSence::IndoorMap, "baseindoormap", "ResPackIndoorMap", 0, 25},
        {MapStyleSence::Day, "day", "map", 1, 25},
        {MapStyleSence::CarTraffic, "cartraffic", "cartraffic", 1, 2},
        {MapStyleSence::Universal, "Universal", "Universal", 1, 25},
        {MapStyleSence::MapCopy, "map", "map", 1, 25},
        {MapStyleSence::FeedMap, "feedmap", "feedmap", 1, 0},
    };
    for (const Row& r : rows) {
        const MapStyleSenceOption* o = GetMapStyleSenceOption(r.type);
        EXPECT_EQ(Utf8(o->strStyleName), r.style);
        EXPECT_EQ(Utf8(o->strPackName), r.pack);
        EXPECT_EQ(o->bOptional, 1);
        EXPECT_EQ(o->bFollowTheme, r.follow);
        EXPECT_EQ(o->nBasicSence, r.basic);
        EXPECT_EQ(CVStyleSence(r.type).GetBasicSence(), r.basic);
    }
}

// Every prefix of a style file loads or fails cleanly, and Unload frees
// everything the load made.
TEST_F(StyleSenceTest, StyleFileCutAtEveryOffsetLoadsOrFailsWithoutLeaks) {
    const std::string whole = ReadFileBytes(Sty("whole.sty", R"({
      "head": {"version": 2, "background": 255},
      "levels": [{"1": [1, 4], "2": [5]}, [[1, [3]], [1, [6]]]],
      "body": {
        "point": [{"draw_id": 1, "image": "icon", "nine_grid": {"left": 1}}, {"draw_id": 9, "animation": "g"}],
        "text": [{"draw_id": 2, "value5": 3}],
        "arrow": [{"draw_id": 3, "image": "arrow"}],
        "line": [{"draw_id": 4, "image": "a", "image2": "b"}],
        "polygon": [{"draw_id": 5, "water": {"image": "w"}, "texture": {"image": "t"}}],
        "polygon3d": [{"draw_id": 6, "image": "i"}]
      }})"));
    ASSERT_GT(whole.size(), 100u);
    CVStyleSence scene(MapStyleSence::Map);
    const std::string path = dir / "cut.sty";
    WriteFileBytes(path, whole);
    ASSERT_EQ(scene.LoadMapStyle(Cv(path), 1.0f, 0), 1);
    scene.Unload();
    const long start = CVMem::LiveBlocks();
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        WriteFileBytes(path, whole.substr(0, cut));
        const int result = scene.LoadMapStyle(Cv(path), 1.0f, 0);
        EXPECT_TRUE(result == 0 || result == 1) << cut;
        scene.Unload();
        EXPECT_EQ(CVMem::LiveBlocks(), start) << cut;
    }
}

// --- Packs and theme loads ------------------------------------------------------------

class StyleSenceFilesTest : public StyleSenceTest {
protected:
    void SetUp() override { WriteFileBytes(dir / "x.png", "png bytes"); }
    void MakePack(const std::string& name, int version) { styletest::Pack(dir / name, {"x.png=" + (dir / "x.png")}, version); }
    CVString Dir() const { return Cv(dir.path() + "/"); }
};

TEST_F(StyleSenceFilesTest, WaitingPackIsAdoptedUnlessOlder) {
    struct Case {
        int cur, next;
        int version;  // of map.rs afterwards
    } cases[] = {{2, 3, 3}, {2, 2, 2}, {2, 1, 2}};
    for (const Case& c : cases) {
        MakePack("map.rs", c.cur);
        MakePack("map.rs_new", c.next);
        CVStyleSence scene(MapStyleSence::Map);
        ASSERT_EQ(scene.InitResPack(2, nullptr, Dir()), 1);
        EXPECT_EQ(scene.IsResLoaded(), 1);
        EXPECT_EQ(scene.GetResPack().GetResVersion(), c.version) << c.next;
        EXPECT_FALSE(CVFile::IsFileExist(Cv(dir / "map.rs_new")));
        EXPECT_EQ(scene.GetResPack().GetFileLength(Cv("x.png")), 9);
    }

    WriteFileBytes(dir / "map.rs_new", "not a pack");
    CVStyleSence scene(MapStyleSence::Map);
    ASSERT_EQ(scene.InitResPack(2, nullptr, Dir()), 1);
    EXPECT_FALSE(CVFile::IsFileExist(Cv(dir / "map.rs_new")));
    EXPECT_EQ(scene.GetResPack().GetResVersion(), 2);
}

// A damaged pack in use has no version: its header's number never keeps a
// whole update out.
TEST_F(StyleSenceFilesTest, UpdateReplacesADamagedPackWhateverItsHeaderSays) {
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    WriteFileBytes(dir / "map.rs", "RS" + le32(9) + le32(300) + le32(5) + std::string(32, '0') + "{bad}");
    MakePack("map.rs_new", 1);
    CVStyleSence scene(MapStyleSence::Map);
    ASSERT_EQ(scene.InitResPack(2, nullptr, Dir()), 1);
    EXPECT_EQ(scene.IsResLoaded(), 1);
    EXPECT_EQ(scene.GetResPack().GetResVersion(), 1);
    EXPECT_FALSE(CVFile::IsFileExist(Cv(dir / "map.rs_new")));
    EXPECT_EQ(scene.GetResPack().GetFileLength(Cv("x.png")), 9);
}

TEST_F(StyleSenceFilesTest, DifferencePackLoadsBesideThePack) {
    MakePack("night.rs", 4);
    MakePack("nightdiff.rs_new", 6);
    CVStyleSence scene(MapStyleSence::Night);
    ASSERT_EQ(scene.InitResPack(2, nullptr, Dir()), 1);
    EXPECT_EQ(scene.GetResPackDiff().GetResVersion(), 6);
    EXPECT_TRUE(CVFile::IsFileExist(Cv(dir / "nightdiff.rs")));
}

TEST_F(StyleSenceFilesTest, MissingPackIsAFailureOnlyWhereRequired) {
    styletest::StyleMessages messages;
    CVStyleRepair repair;
    CVStyleSence car(MapStyleSence::Car);
    EXPECT_EQ(car.InitResPack(1, &repair, Dir()), 1);
    EXPECT_EQ(car.IsResLoaded(), 0);

    styletest::EngineLines lines;
    CVStyleSence map(MapStyleSence::Map);
    EXPECT_EQ(map.InitResPack(1, &repair, Dir()), 0);
    EXPECT_TRUE(lines.Has("load resourse failed. res = mode_1/map.rs"));
    WriteFileBytes(dir / "car.rs", "RS but broken");
    EXPECT_EQ(car.InitResPack(4, &repair, Dir()), 0);
    CVArray<CVString> files;
    repair.GetFiles(files, 0);
    ASSERT_EQ(files.GetSize(), 2);
    EXPECT_EQ(Utf8(files[0]), "mode_1/map.rs");
    EXPECT_EQ(Utf8(files[1]), "mode_4/car.rs");

    CVStyleSence universal(MapStyleSence::Universal);
    messages.Take();
    EXPECT_EQ(universal.InitResPack(1, &repair, Dir()), 0);
    std::vector<styletest::StyleMessages::Message> got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        got = messages.Take();
        if (got.empty()) usleep(10000);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 110u);
    EXPECT_EQ(got[0].value, 0);
}

TEST_F(StyleSenceFilesTest, MissingRequiredStyleAsksForRepairOnce) {
    styletest::StyleMessages messages;
    styletest::EngineLines lines;
    CVStyleRepair repair;
    CVStyleSence map(MapStyleSence::Map);
    EXPECT_EQ(map.Load(1, &repair, Dir(), 1.0f, 0), 0);
    EXPECT_TRUE(lines.Has("load style failed. style = mode_1/map.sty"));
    auto sent = messages.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 107u);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].names, std::vector<std::string>{"mode_1/map.sty"});
    CVArray<CVString> files;
    repair.GetFiles(files, 0);
    ASSERT_EQ(files.GetSize(), 1);
    EXPECT_EQ(Utf8(files[0]), "mode_1/map.sty");

    EXPECT_EQ(map.Load(1, &repair, Dir(), 1.0f, 0), 0);
    EXPECT_TRUE(messages.Take().empty());

    // Optional elsewhere: an empty scene.
    CVStyleSence night(MapStyleSence::Night);
    EXPECT_EQ(night.Load(2, &repair, Dir(), 1.0f, 0), 1);
    EXPECT_EQ(night.IsStyleLoaded(), 0);
    int found = 1;
    EXPECT_EQ(night.GetResParam(1, 1, MAPDIS_LINE, found, 0), nullptr);
    EXPECT_EQ(map.Load(2, &repair, Dir(), 1.0f, 0), 1);

    // A broken file is a failure for any theme.
    WriteFileBytes(dir / "night.sty", "\x0a\xff");
    EXPECT_EQ(night.Load(2, &repair, Dir(), 1.0f, 0), 0);
    sent = messages.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].names, std::vector<std::string>{"mode_2/night.sty"});
}

TEST_F(StyleSenceFilesTest, ThemeLoadReplacesTheEarlierStyle) {
    Sty("map.sty", kLookupScene);
    CVStyleSence map(MapStyleSence::Map);
    ASSERT_EQ(map.Load(1, nullptr, Dir(), 1.0f, 0), 1);
    EXPECT_EQ(map.IsStyleLoaded(), 1);
    EXPECT_EQ(map.GetLevelCount(), 12);
    Sty("map.sty", kRecordScene);
    ASSERT_EQ(map.Load(1, nullptr, Dir(), 1.0f, 0), 1);
    EXPECT_EQ(map.GetLevelCount(), 1);
    EXPECT_EQ(map.GetRecord(100), nullptr);
}

TEST_F(StyleSenceFilesTest, CustomStyleLoadsItsOwnPack) {
    Sty("custom.sty", kLookupScene);
    MakePack("custom.rs", 9);
    CVStyleSence scene(MapStyleSence::Map);
    EXPECT_EQ(scene.Load(Cv(dir / "none.sty"), Cv(dir / "custom.rs"), 1.0f, 0), 1);
    EXPECT_EQ(scene.IsStyleLoaded(), 0);
    EXPECT_EQ(scene.IsResLoaded(), 0);
    EXPECT_EQ(scene.Load(Cv(dir / "custom.sty"), Cv(dir / "custom.rs"), 1.0f, 0), 1);
    EXPECT_EQ(scene.IsStyleLoaded(), 1);
    EXPECT_EQ(scene.IsResLoaded(), 1);
    EXPECT_EQ(scene.GetResPack().GetResVersion(), 9);
    WriteFileBytes(dir / "bad.sty", "\x1a\x05\x22");
    EXPECT_EQ(scene.Load(Cv(dir / "bad.sty"), CVString(), 1.0f, 0), 0);
    EXPECT_EQ(scene.IsStyleLoaded(), 0);
}

}  // namespace
