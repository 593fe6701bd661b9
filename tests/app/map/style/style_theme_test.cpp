#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/style/StyleManager.h"
#include "app/map/style/StyleTheme.h"
#include "style_root.h"

using styletest::Cv;

namespace {

// Themes of a fresh root, read through the process-wide manager.
class StyleThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CVStyleManager::Manager();
        manager->Init(root.Root(), root.Indoor(), 2, 0, 1.0f);
        manager->GetTaskQueue().WaitAllTaskFinish();
    }
    std::shared_ptr<CVStyleTheme> Theme(int id) { return styletest::LockedTheme(manager, id); }

    styletest::StyleMessages messages{0};  // handles nothing: every observer sees each message
    styletest::StyleRoot root;
    CVStyleManager* manager = nullptr;
};

TEST_F(StyleThemeTest, ChainsAnswerFromTheFirstSceneThatHasTheRecordOrFile) {
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    EXPECT_EQ(vitest::Utf8(theme->GetThemeDir()), root.dir.path() + "/mode_1/");
    MapStyleSence::Type other = MapStyleSence::Count;
    int found = 1;
    // cartraffic has no files: 20 -> 2 (car) answers.
    auto* line = static_cast<tagMapDisLineStyle*>(
        theme->GetResParam(5, 1, MAPDIS_LINE, MapStyleSence::CarTraffic, other, found, 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->clrLine, 0xFFFF0000u);
    EXPECT_EQ(line->nTheme, 1);
    EXPECT_EQ(found, 1);
    // 20 -> 2 -> 1 -> 0: the map's record.
    line = static_cast<tagMapDisLineStyle*>(
        theme->GetResParam(1, 1, MAPDIS_LINE, MapStyleSence::CarTraffic, other, found, 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->clrLine, 0xFF0000FFu);
    EXPECT_EQ(theme->GetResParam(999, 1, MAPDIS_LINE, MapStyleSence::CarTraffic, other, found, 0), nullptr);
    EXPECT_EQ(other, MapStyleSence::Count);

    std::vector<unsigned char> data;
    ASSERT_EQ(theme->LoadData(Cv("caronly.dat"), MapStyleSence::CarTraffic, data), 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), "car");
    data.clear();
    ASSERT_EQ(theme->LoadData(Cv("map.dat"), MapStyleSence::CarTraffic, data), 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), "map v1");
    EXPECT_EQ(theme->LoadData(Cv("caronly.dat"), MapStyleSence::Map, data), 0) << "no walk upwards";
    EXPECT_EQ(theme->LoadData(Cv("u.dat"), MapStyleSence::Universal, data), 1) << "universal from the root";
    EXPECT_EQ(theme->LoadData(Cv("in.dat"), MapStyleSence::IndoorMap, data), 1) << "theme 1 indoor directory";
}

TEST_F(StyleThemeTest, BackgroundFallsBackAlongTheChainThenToTheDefault) {
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    // Universal.rs loads but the universal scene has no style.
    tagCOLOR4F c = theme->GetBackgroundColorByLevel(MapStyleSence::Universal, 3);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);
    // No night.sty in mode_1: 9 -> 8 (day).
    c = theme->GetBackgroundColorByLevel(MapStyleSence::Night, 3);
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST_F(StyleThemeTest, BasicStylesInheritOrStopTheWalk) {
    struct Case {
        int theme;
        int found;
        MapStyleSence::Type other;
    } cases[] = {
        {3, 1, MapStyleSence::Map},    // names theme 1: ask the default theme for map
        {5, 0, MapStyleSence::Count},  // inheritance off, no basic style
        {6, 0, MapStyleSence::Count},  // names its own theme and type
    };
    for (const Case& k : cases) {
        std::shared_ptr<CVStyleTheme> theme = Theme(k.theme);
        ASSERT_TRUE(theme) << k.theme;
        MapStyleSence::Type other = MapStyleSence::Count;
        int found = 1;
        EXPECT_EQ(theme->GetResParam(77, 1, MAPDIS_LINE, MapStyleSence::Night, other, found, 0), nullptr);
        EXPECT_EQ(found, k.found) << k.theme;
        EXPECT_EQ(other, k.other) << k.theme;
        // The scene's own record is found in every case.
        found = 1;
        auto* line = static_cast<tagMapDisStyle*>(
            theme->GetResParam(2, 1, MAPDIS_LINE, MapStyleSence::Night, other, found, 0));
        ASSERT_NE(line, nullptr) << k.theme;
        EXPECT_EQ(line->nTheme, k.theme);
    }
}

TEST_F(StyleThemeTest, MissingThemeAndFailedScenesStayMarkedUntilOffline) {
    EXPECT_FALSE(Theme(2)) << "no mode_2 directory";
    EXPECT_FALSE(manager->IsExists(2));
    EXPECT_TRUE(manager->IsExists(14));
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    EXPECT_EQ(Theme(1), theme) << "one object per id while it is held";

    // A broken car.sty fails the scene; later calls do not try again.
    root.Write("mode_1/car.sty", "broken");
    EXPECT_EQ(theme->CheckLoad(MapStyleSence::Car), 0);
    styletest::Sty(root.dir / "mode_1/car.sty", styletest::LineScene(5, 500, 1));
    EXPECT_EQ(theme->CheckLoad(MapStyleSence::Car), 0);
    EXPECT_EQ(theme->OfflineSence(MapStyleSence::Car), nullptr);
    EXPECT_EQ(theme->CheckLoad(MapStyleSence::Car), 1) << "the mark was cleared";
    CVStyleSence* car = theme->OfflineSence(MapStyleSence::Car);
    ASSERT_NE(car, nullptr);
    VDelete(car);
}

TEST_F(StyleThemeTest, ExtensionForwardersAskDayInThemeFourteenElseMap) {
    // Neither scene has extension tables: both answer nothing, but the
    // scene each one loads shows which was asked.
    std::shared_ptr<CVStyleTheme> day = Theme(14);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->GetPointDrawParam(1), nullptr);
    EXPECT_EQ(day->GetPatternDesParam(1), std::string());
    CVStyleSence* s = day->OfflineSence(MapStyleSence::Day);
    EXPECT_NE(s, nullptr);
    VDelete(s);
    EXPECT_EQ(day->OfflineSence(MapStyleSence::Map), nullptr);

    std::shared_ptr<CVStyleTheme> map = Theme(1);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetLineDrawParam(60), nullptr);
    s = map->OfflineSence(MapStyleSence::Map);
    EXPECT_NE(s, nullptr);
    VDelete(s);
    EXPECT_EQ(map->OfflineSence(MapStyleSence::Day), nullptr);
}

TEST_F(StyleThemeTest, MissingKeyImageOfTheDefaultMapIsRepaired) {
    styletest::EngineLines lines;
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    std::shared_ptr<_tavmo_vi::VImage> image;
    EXPECT_EQ(theme->LoadImage(Cv("daysky.png"), MapStyleSence::Map, image), 0);
    EXPECT_TRUE(lines.Has("load resource image failed. image = daysky.png"));
    EXPECT_EQ(theme->LoadImage(Cv("other.png"), MapStyleSence::Map, image), 0);
    EXPECT_FALSE(lines.Has("image = other.png"));
    CVArray<CVString> files;
    manager->GetMissionFiles(files, 0);
    bool repaired = false;
    for (int i = 0; i < files.GetSize(); ++i) repaired = repaired || files[i] == "mode_1/map.rs";
    EXPECT_TRUE(repaired);
}

}  // namespace
