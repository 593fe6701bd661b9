#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleSence.h"
#include "style_test_support.h"
#include "vi/vos/VMem.h"

using styletest::Cv;
using vitest::Utf8;
using namespace _tavmo_vi;

namespace {

const char* kEmptyScene = R"({"head": {"version": 1}, "body": {}})";

class StyleExtensionTest : public ::testing::Test {
protected:
    // Packs name -> text into <pack>.rs and loads a scene of type from dir.
    void Load(MapStyleSence::Type type, const std::map<std::string, std::string>& files, const char* pack = "map") {
        std::vector<std::string> specs;
        for (const auto& f : files) {
            WriteFileBytes(dir / ("src_" + f.first), f.second);
            specs.push_back(f.first + "=" + (dir / ("src_" + f.first)));
        }
        styletest::Pack(dir / (std::string(pack) + ".rs"), specs);
        if (type != MapStyleSence::Universal) styletest::Sty(dir / (Utf8(GetMapStyleSenceOption(type)->strStyleName) + ".sty"), kEmptyScene);
        ASSERT_EQ(scene->InitResPack(2, nullptr, Cv(dir.path() + "/")), 1);
        ASSERT_EQ(scene->Load(2, nullptr, Cv(dir.path() + "/"), 1.0f, 0), 1);
    }
    static std::map<std::string, std::string> Basic() {
        return {{"point.sty", R"([{"id":1,"srcID":5,"width":3},{"id":2,"srcID":6},{"id":3}])"},
                {"line.sty", R"([{"id":1,"r":255,"g":0,"b":0,"opacity":0.5},{"id":2,"g":255}])"},
                {"imgres.cfg", R"([{"id":5,"src":"/a.png"},{"id":6,"src":"/b.png"},{"src":"/c.png"}])"}};
    }
    TempDir dir;
    std::unique_ptr<CVStyleSence> scene = std::make_unique<CVStyleSence>(MapStyleSence::Map);
};

TEST(StyleColour, ParseColorTable) {
    struct Case {
        const char* text;
        uint32_t colour;
    } cases[] = {{"FF800080", 0x800080FFu}, {"FF8000", 0xFF0080FFu}, {"ff8000", 0xFF0080FFu}, {"FF800", 0},
                 {"", 0},          {"FF8000801", 0},      {"00FF00", 0xFF00FF00u}};
    for (const Case& c : cases) EXPECT_EQ(CVStyleSence::ParseColor(c.text), c.colour) << c.text;
    EXPECT_EQ(CVStyleSence::ParseColor(nullptr), 0u);
}

TEST_F(StyleExtensionTest, LinesKeepThePreviousEntrysValuesAndCountFromSixty) {
    Load(MapStyleSence::Map, Basic());
    ASSERT_NE(scene->GetExtension(), nullptr);
    auto* first = static_cast<tagLineStyle*>(scene->GetLineDrawParam(60));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->clrLine, 0x7F0000FFu);
    auto* second = static_cast<tagLineStyle*>(scene->GetLineDrawParam(61));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->clrLine, 0x7F00FFFFu);
    EXPECT_EQ(second->nId, 2);
    EXPECT_EQ(scene->GetLineDrawParam(59), nullptr);
    EXPECT_EQ(scene->GetLineDrawParam(62), nullptr);
    EXPECT_EQ(scene->GetPointDrawParam(0), nullptr);
    EXPECT_EQ(scene->GetTextDrawParam(30), nullptr);
    EXPECT_EQ(scene->GetSurfaceDrawParam(60), nullptr);

    auto* icon = static_cast<tagMapDisIconStyle*>(scene->GetPointDrawParam(1));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Utf8(icon->strImage), "a.png");
    EXPECT_EQ(icon->nOne, 1);
    // The third icon keeps id 6 and replaces the second; the third point keeps srcID 6 and width 3.
    for (int i : {2, 3}) {
        auto* again = static_cast<tagMapDisIconStyle*>(scene->GetPointDrawParam(i));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Utf8(again->strImage), "c.png");
    }
    EXPECT_EQ(scene->GetExtension()->arrPoints[2].nWidth, 3);
    EXPECT_EQ(scene->GetPointDrawParam(4), nullptr);
}

TEST_F(StyleExtensionTest, DescriptionFilesFillTheirTables) {
    auto files = Basic();
    files["surface.sty"] = R"([{"id":1,"srcID":2,"r":1,"g":2,"b":3,"opacity":1,"cover":1,"img":"s.png"},{"id":4}])";
    files["font.sty"] = R"([{"id":7,"size":12,"weight":"x","color":"00FF00","halocolor":"FF000080","bgcolor":5}])";
    files["label.sty"] = R"([{"id":3,"point_id":4,"arrow_dir":1,"ox":2,"oy":-2,"left":1,"top":2,"right":3,"bottom":4}])";
    files["scenedes.sty"] = R"([{"id":9,"sceneName":"park","blackList":[1,2],"whiteList":[3]}])";
    files["pattern.sty"] = R"({"version":1,"patterns":[{"id":1,"pattern":"p1"},{"id":2,"pattern":"p2","version":2},
        {"id":3,"pattern":"p3","version":1},{"id":1,"pattern":"p1b"},{"id":"4","pattern":"x"}]})";
    files["model.sty"] = R"([{"id":2,"obj":"/m.obj","mtl":"/m.mtl"},{"id":3,"obj":"/none.obj","mtl":"/m.mtl"}])";
    files["m.obj"] = "v 0 0 0\n";
    files["m.mtl"] = "newmtl a\n";
    scene = std::make_unique<CVStyleSence>(MapStyleSence::Day);
    Load(MapStyleSence::Day, files);
    ASSERT_NE(scene->GetExtension(), nullptr);

    auto* surface = static_cast<tagSurfaceStyle*>(scene->GetSurfaceDrawParam(61));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->nId, 4);
    EXPECT_EQ(surface->clrFill, 0xFF030201u);
    EXPECT_EQ(Utf8(surface->strImg), "s.png");

    auto* font = static_cast<tagMapDisFontStyle*>(scene->GetFontDrawParam(7));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nKind, MAPDIS_FONT);
    EXPECT_EQ(font->nId, 7);
    EXPECT_EQ(font->nSize, 12);
    EXPECT_EQ(font->nWeight, 0);
    EXPECT_EQ(font->clrText, 0xFF00FF00u);
    EXPECT_EQ(font->clrHalo, 0x800000FFu);
    EXPECT_EQ(font->clrBackground, 0u);

    auto* label = static_cast<tagLabelDes*>(scene->GetLabelDesParam(3));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->nPointId, 4);
    EXPECT_EQ(label->nOy, -2);
    EXPECT_EQ(label->nBottom, 4);

    auto* des = static_cast<tagSceneDes*>(scene->GetSceneDesParam(9));
    ASSERT_NE(des, nullptr);
    EXPECT_EQ(Utf8(des->strSceneName), "park");
    ASSERT_EQ(des->vecBlackList.GetSize(), 2);
    EXPECT_EQ(des->vecBlackList[1], 2u);
    ASSERT_EQ(des->vecWhiteList.GetSize(), 1);

    EXPECT_EQ(scene->GetPatternDesParam(1), "p1b");
    EXPECT_EQ(scene->GetPatternDesParam(2), "");
    EXPECT_EQ(scene->GetPatternDesParam(3), "p3");
    EXPECT_EQ(scene->GetPatternDesParam(4), "");
    EXPECT_EQ(scene->LoadPatternExtentionStyle(scene->GetExtension()), 1);
    EXPECT_EQ(scene->LoadPatternExtentionStyle(nullptr), 0);

    EXPECT_EQ(scene->GetModelDesParam(3), nullptr);
    std::vector<std::thread> threads;
    std::vector<void*> seen(8);
    for (int t = 0; t < 8; ++t) threads.emplace_back([this, &seen, t] { seen[static_cast<size_t>(t)] = scene->GetModelDesParam(2); });
    for (std::thread& t : threads) t.join();
    auto* model = static_cast<tagMapModelDes*>(seen[0]);
    ASSERT_NE(model, nullptr);
    for (void* p : seen) EXPECT_EQ(p, model);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(model->pObjData), static_cast<size_t>(model->nObjLen)), "v 0 0 0\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(model->pMtlData), static_cast<size_t>(model->nMtlLen)), "newmtl a\n");
}

TEST_F(StyleExtensionTest, BrokenRequiredFileDropsTheTablesNotTheScene) {
    auto files = Basic();
    files["line.sty"] = "[{\"id\":1,";
    Load(MapStyleSence::Map, files);
    EXPECT_EQ(scene->IsStyleLoaded(), 1);
    EXPECT_EQ(scene->GetExtension(), nullptr);
    EXPECT_EQ(scene->GetLineDrawParam(60), nullptr);
}

TEST_F(StyleExtensionTest, OtherScenesMakeNoTables) {
    CVStyleSence night(MapStyleSence::Night);
    auto files = Basic();
    styletest::Sty(dir / "night.sty", kEmptyScene);
    Load(MapStyleSence::Map, files, "night");
    ASSERT_EQ(night.InitResPack(2, nullptr, Cv(dir.path() + "/")), 1);
    ASSERT_EQ(night.Load(2, nullptr, Cv(dir.path() + "/"), 1.0f, 0), 1);
    EXPECT_EQ(night.GetExtension(), nullptr);
}

TEST_F(StyleExtensionTest, UniversalIconsBackgroundsAndFonts) {
    scene = std::make_unique<CVStyleSence>(MapStyleSence::Universal);
    Load(MapStyleSence::Universal,
         {{"point.sty", R"([{"id":3,"src":"/u.png","bgsrc":"/b.png","fontsize":12,"fontcolor":"0000FF"},
                           {"id":0,"src":"/z.png"},{"src":"/c.png","fontsize":"9"},{"id":-2,"src":"/n.png"}])"}},
         "Universal");
    ASSERT_NE(scene->GetUniversal(), nullptr);
    EXPECT_EQ(scene->IsStyleLoaded(), 0);
    auto* icon = static_cast<tagMapDisIconStyle*>(scene->GetUniversalPointDrawParam(3, 0));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Utf8(icon->strImage), "u.png");
    auto* bg = static_cast<tagMapDisIconStyle*>(scene->GetUniversalPointDrawParam(3, 1));
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(Utf8(bg->strImage), "b.png");
    EXPECT_EQ(scene->GetUniversalPointDrawParam(-1, 0), nullptr);
    EXPECT_EQ(scene->GetUniversalPointDrawParam(0, 0), nullptr);
    auto* font = static_cast<tagMapDisFontStyle*>(scene->GetUniversalFontDrawParam(3));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->nSize, 12);
    EXPECT_EQ(font->clrText, 0xFFFF0000u);
    EXPECT_EQ(scene->GetUniversal()->arrIds.GetSize(), 1);
    scene->Unload();
    EXPECT_EQ(scene->GetUniversal(), nullptr);
}

TEST_F(StyleExtensionTest, UnloadFreesTheTables) {
    auto files = Basic();
    files["font.sty"] = R"([{"id":7,"size":12}])";
    files["model.sty"] = R"([{"id":2,"obj":"/m.obj","mtl":"/m.mtl"}])";
    files["m.obj"] = "o";
    files["m.mtl"] = "m";
    Load(MapStyleSence::Map, files);
    ASSERT_NE(scene->GetExtension(), nullptr);
    scene->Unload();
    const long afterFirst = CVMem::LiveBlocks();
    ASSERT_EQ(scene->Load(2, nullptr, Cv(dir.path() + "/"), 1.0f, 0), 1);
    ASSERT_NE(scene->GetModelDesParam(2), nullptr);
    scene->Unload();
    EXPECT_EQ(CVMem::LiveBlocks(), afterFirst);
}

}  // namespace
