// The style component through the registry: counts, scene mapping, the
// initialisation retry and its message, theme switches and fallbacks, the
// custom scene, and the navigation preload.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/comserver/VComServer.h"
#include "app/map/style/VStyle.h"
#include "host/Image.h"
#include "style_root.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VTime.h"

using styletest::Cv;

namespace {

EMAPSCENE Scene(int e) { return static_cast<EMAPSCENE>(e); }

int CountMessages(const std::vector<styletest::StyleMessages::Message>& all, unsigned code, int value) {
    int n = 0;
    for (const auto& m : all) n += m.code == code && m.value == value ? 1 : 0;
    return n;
}

const tagMapDisLineStyle* Line(void* record) { return static_cast<const tagMapDisLineStyle*>(record); }

// The root every test copies: the suites' root plus scene type 5 of themes 1
// and 3 (told apart by colour), a level background in theme 1's map (blue at
// level 1) and a custom style (green at level 1, "custom.png" in its pack).
const std::string& TemplateRoot() {
    static const std::string path = [] {
        static styletest::StyleRoot root;
        styletest::Sty(root.dir / "mode_1/footmap.sty", styletest::LineScene(1, 150, 0xFFAAAAAAu));
        styletest::Sty(root.dir / "mode_3/footmap.sty", styletest::LineScene(1, 350, 0xFF00FF00u));
        styletest::Sty(root.dir / "mode_1/map.sty",
                       styletest::LineScene(1, 100, 0xFF0000FFu, "{\"level_background\": [4294901760]}"));
        styletest::Sty(root.dir / "custom.sty",
                       styletest::LineScene(1, 110, 0xFF123456u, "{\"level_background\": [4278255360]}"));
        host::Image image;
        image.width = image.height = 4;
        image.rgba.assign(64, 200);
        EXPECT_TRUE(host::WritePng(root.dir / "custom.png", image));
        styletest::Pack(root.dir / "custom.rs", {"custom.png=" + (root.dir / "custom.png")});
        return root.dir.path();
    }();
    return path;
}

class StyleComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(CVStyle::kClassId), &IVStyleFactory::CreateInstance);
        manager = CVStyleManager::Manager();
    }
    void TearDown() override {
        for (CVStyle* s : made) s->Release();
        Idle();
        _tavmo_vi::CVTestClock::Reset();
    }
    void Idle() { manager->GetTaskQueue().WaitAllTaskFinish(); }
    CVStyle* Create() {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVStyle::kClassId),
                                                         CVString(CVStyle::kInterfaceId), &out));
        auto* style = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
        if (style) made.push_back(style);
        return style;
    }
    // A component initialised on the fixture's root.
    CVStyle* Ready() {
        CVStyle* style = Create();
        if (!style) return nullptr;
        style->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
        Idle();
        return style;
    }
    // The style messages seen within ms.
    std::vector<styletest::StyleMessages::Message> Collect(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return messages.Take();
    }

    styletest::StyleMessages messages{0};
    styletest::StyleRoot root{TemplateRoot(), styletest::StyleRoot::CopyTag()};
    CVStyleManager* manager = nullptr;
    std::vector<CVStyle*> made;
};

TEST_F(StyleComponentTest, RegistryMakesCountedComponentsSharingOneTheme) {
    void* out = &root;
    EXPECT_EQ(V_E_NOTIMPL,
              CVComServer::ComCreateInstance(CVString(CVStyle::kClassId), CVString("x"), &out));
    EXPECT_EQ(static_cast<void*>(&root), out);
    EXPECT_EQ(V_E_NOTIMPL, IVStyleFactory::CreateInstance(CVString(CVStyle::kInterfaceId), nullptr));

    CVStyle* a = Ready();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(2, a->AddRef()) << "the factory's component starts at 1";
    EXPECT_EQ(1, a->Release());
    out = &root;
    EXPECT_EQ(V_E_NOTIMPL, a->QueryInterface(CVString("x"), &out));
    EXPECT_EQ(V_E_NOTIMPL, a->QueryInterface(CVString(CVStyle::kInterfaceId), nullptr));
    EXPECT_EQ(static_cast<void*>(&root), out);
    EXPECT_EQ(2, a->AddRef()) << "failed queries add nothing";
    EXPECT_EQ(1, a->Release());

    CVStyle* b = Ready();
    ASSERT_NE(b, nullptr);
    void* first = a->GetResParam(1, 1, MAPDIS_LINE, Scene(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, b->GetResParam(1, 1, MAPDIS_LINE, Scene(0))) << "one theme-1 object, one record";
    std::shared_ptr<CVStyleTheme> theme = styletest::LockedTheme(manager, 1);
    MapStyleSence::Type other = MapStyleSence::Map;
    int found = 1;
    EXPECT_EQ(first, theme->GetResParam(1, 1, MAPDIS_LINE, MapStyleSence::Map, other, found, 0));
    theme.reset();

    const long live = CVMem::LiveBlocks();
    made.clear();
    EXPECT_EQ(0, a->Release());
    EXPECT_EQ(0, b->Release());
    Idle();
    if (CVMem::KeepsLiveTable()) {
        EXPECT_LT(CVMem::LiveBlocks(), live);
    }

    CVStyle* c = Ready();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CheckStyleInit(), 1) << "the manager outlives its components";
    EXPECT_NE(c->GetResParam(1, 1, MAPDIS_LINE, Scene(0)), nullptr);
}

TEST_F(StyleComponentTest, SceneTypeAndSceneAttributeTables) {
    CVStyle* style = Create();
    ASSERT_NE(style, nullptr);
    const struct {
        int scene;
        int type;
    } types[] = {{5, 6}, {6, 5}, {24, 24}, {0, 0}, {1, 0}, {26, 0}, {-1, 0}, {2, 2}, {7, 7}, {23, 23}};
    for (const auto& c : types) EXPECT_EQ(style->GetSenceType(Scene(c.scene)), c.type) << c.scene;
    const struct {
        int stored;
        int type;
    } stored[] = {{5, 6}, {9, 9}, {1, 0}, {25, 0}};
    for (const auto& c : stored) {
        style->SetMapSence(Scene(c.stored));
        EXPECT_EQ(style->GetSenceType(Scene(25)), c.type) << "stored " << c.stored;
    }

    // The attribute table reads the stored ids only.
    _tavmo_vi::CVFile::CreateDirectory(Cv(root.dir / "mode_2"));
    style->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
    Idle();
    const struct {
        int theme;
        int scene;
        int attr;
    } attrs[] = {{1, 22, 4}, {1, 23, 4}, {14, 3, 6}, {14, 22, 1}, {2, 0, 0}, {1, 4, 7},
                 {1, 0, 0},  {3, 9, 3},  {6, 9, 5},  {14, 4, 7}, {3, 22, 3}};
    for (const auto& c : attrs) {
        ASSERT_EQ(style->SetTheme(c.theme), 1) << c.theme;
        style->SetMapSence(Scene(c.scene));
        EXPECT_EQ(style->GetMapSceneAttr(), c.attr) << c.theme << "/" << c.scene;
    }
    Idle();
    EXPECT_FALSE(style->UpdateMapStyle(1));
    EXPECT_TRUE(static_cast<IVStyleInterface*>(style)->IVStyleInterface::UpdateMapStyle(1))
        << "the interface's own default";
}

TEST_F(StyleComponentTest, WithoutParametersEveryLookupIsEmpty) {
    CVStyle* style = Create();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->CheckStyleInit(), 0);
    EXPECT_EQ(style->SetTheme(3), 0);
    EXPECT_EQ(style->SetTheme(1), 1) << "the stored id needs no manager";
    EXPECT_FALSE(style->UpdateMapStyle(-1));
    CVArray<CVString> files;
    EXPECT_EQ(style->GetMissionFiles(files, 0), 0);
    int changed = 5;
    EXPECT_EQ(style->InitCustomStyle(Cv("a.sty"), Cv("a.rs"), changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)), nullptr);
    const tagCOLOR4F c = style->GetBackGroundColorByLevel(Scene(0), 1);
    EXPECT_EQ(c.r + c.g + c.b + c.a, 0.0f);
    std::vector<unsigned char> data;
    EXPECT_FALSE(style->LoadData(Cv("map.dat"), data));
    EXPECT_EQ(style->GetPatternDesParam(1), std::string());
    style->PreLoadStyle();  // no manager: nothing queued, the process flag stays clear
    EXPECT_EQ(style->IsStyleInited(), 0);
}

TEST_F(StyleComponentTest, FailedInitialisationRetriesOnceASecondAndPostsOnChange) {
    const std::string side = root.dir / "mode_1_away";
    ASSERT_EQ(0, std::rename((root.dir / "mode_1").c_str(), side.c_str()));
    _tavmo_vi::CVTestClock::Freeze();
    CVStyle* style = Create();
    ASSERT_NE(style, nullptr);
    style->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
    Idle();
    // Three seconds of 60 lookups a second.
    for (int i = 0; i < 180; ++i) {
        EXPECT_EQ(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)), nullptr);
        _tavmo_vi::CVTestClock::Advance(i % 3 == 2 ? 16 : 17);
    }
    EXPECT_EQ(style->IsStyleInited(), 0);
    EXPECT_EQ(CountMessages(Collect(300), 114, 0), 1);

    ASSERT_EQ(0, std::rename(side.c_str(), (root.dir / "mode_1").c_str()));
    _tavmo_vi::CVTestClock::Advance(CVStyle::kInitRetryMs);
    auto* line = Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->clrLine, 0xFF0000FFu);
    EXPECT_EQ(style->IsStyleInited(), 1);
    for (int i = 0; i < 30; ++i) style->GetResParam(1, 1, MAPDIS_LINE, Scene(0));
    EXPECT_EQ(CountMessages(Collect(300), 114, 0), 1);
}

TEST_F(StyleComponentTest, RetryWaitsTheFullSecond) {
    const std::string side = root.dir / "mode_1_away";
    ASSERT_EQ(0, std::rename((root.dir / "mode_1").c_str(), side.c_str()));
    _tavmo_vi::CVTestClock::Freeze();
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->CheckStyleInit(), 0);
    ASSERT_EQ(0, std::rename(side.c_str(), (root.dir / "mode_1").c_str()));
    _tavmo_vi::CVTestClock::Advance(CVStyle::kInitRetryMs - 1);
    EXPECT_EQ(style->CheckStyleInit(), 0) << "within the second since the failed attempt";
    _tavmo_vi::CVTestClock::Advance(1);
    EXPECT_EQ(style->CheckStyleInit(), 1);
}

TEST_F(StyleComponentTest, ThemeSwitchAndFallbacks) {
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->CheckStyleInit(), 1);
    EXPECT_EQ(style->SetTheme(3), 1);
    auto* night = Line(style->GetResParam(2, 1, MAPDIS_LINE, Scene(9)));
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->nTheme, 3);
    // Not in night.sty, whose basic style is mode_1/map.sty: theme 1 answers.
    auto* map = Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(9)));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->nTheme, 1);
    EXPECT_EQ(map->clrLine, 0xFF0000FFu);

    EXPECT_EQ(style->SetTheme(9), 0) << "no mode_9";
    night = Line(style->GetResParam(2, 1, MAPDIS_LINE, Scene(9)));
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->nTheme, 3);
    EXPECT_EQ(style->GetMapSceneAttr(), 3);

    // Scene 6 is type 5, which does not follow the theme: theme 1's footmap.
    auto* foot = Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(6)));
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->clrLine, 0xFFAAAAAAu);
    EXPECT_EQ(foot->nTheme, 1);
    // Type 7 (indoor) is asked of theme 1 with type 7, not with type 0.
    EXPECT_NE(style->GetResParam(9, 1, MAPDIS_LINE, Scene(7)), nullptr);
    std::vector<unsigned char> data;
    EXPECT_TRUE(style->LoadData(Cv("map.dat"), data)) << "theme 3 has none; theme 1's map";
    data.clear();
    EXPECT_FALSE(style->LoadData(Cv("nothing.dat"), data));

    EXPECT_EQ(style->SetTheme(1), 1);
    foot = Line(style->GetResParam(2, 1, MAPDIS_LINE, Scene(9)));
    EXPECT_EQ(foot, nullptr) << "back on theme 1: no night style 2";
}

TEST_F(StyleComponentTest, SwitchToAThemeGoneSinceSetThemeKeepsTheCurrentOne) {
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->CheckStyleInit(), 1);
    ASSERT_EQ(style->SetTheme(5), 1);
    ASSERT_EQ(0, std::rename((root.dir / "mode_5").c_str(), (root.dir / "gone").c_str()));
    EXPECT_EQ(style->CheckStyleInit(), 1);
    EXPECT_EQ(style->GetMapSceneAttr(), 0) << "the stored id went back to 1";
    EXPECT_EQ(style->SetTheme(3), 1);
    EXPECT_EQ(Line(style->GetResParam(2, 1, MAPDIS_LINE, Scene(9)))->nTheme, 3);
}

TEST_F(StyleComponentTest, UniversalPointNeverAsksTheBaseTheme) {
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->SetTheme(3), 1);
    // Theme 3's universal scene loads while the root's pack has no point table.
    EXPECT_EQ(style->GetUniversalPointDrawParam(3, 0), nullptr);
    root.Write("point.sty", R"([{"id":3,"src":"/u.png","fontsize":12}])");
    // Packed aside and renamed: theme 3's scene keeps its open pack intact.
    styletest::Pack(root.dir / "Universal.next", {"point.sty=" + (root.dir / "point.sty")}, 2);
    ASSERT_EQ(0, std::rename((root.dir / "Universal.next").c_str(), (root.dir / "Universal.rs").c_str()));
    std::shared_ptr<CVStyleTheme> base = styletest::LockedTheme(manager, 1);
    manager->GetLock().ReadLock();
    void* baseIcon = base->GetUniversalPointDrawParam(3, 0);
    manager->GetLock().ReadUnlock();
    ASSERT_NE(baseIcon, nullptr) << "theme 1 loads the new pack";
    EXPECT_EQ(style->GetUniversalPointDrawParam(3, 0), nullptr);
    EXPECT_EQ(style->GetUniversalFontDrawParam(3), nullptr) << "theme 3's scene is empty; theme 1 has no font table";
}

TEST_F(StyleComponentTest, LookupsOnManyThreadsWhileThemesSwitchAndScenesReload) {
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Style 1 of scene 0 is theme 1's map record under either theme.
                auto* line = Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)));
                if (!line || line->clrLine != 0xFF0000FFu) ++wrong;
                std::vector<unsigned char> data;
                if (!style->LoadData(Cv("map.dat"), data)) ++wrong;
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        style->SetTheme(i % 2 ? 3 : 1);
        style->UpdateMapStyle(1 | 1 << 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(0, wrong.load());
}

// The scene a reload retires is destroyed by lookups alone once its grace
// has passed, never before, and lookups answer from the new scene meanwhile.
TEST_F(StyleComponentTest, LookupsAloneDestroyARetiredSceneOnlyAfterItsGrace) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    ASSERT_NE(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)), nullptr);
    // Scenes retired by earlier tests go first.
    _tavmo_vi::CVTestClock::Advance(CVStyleManager::kRetireDelayMs + 1);
    manager->CheckUpdate();
    Idle();
    _tavmo_vi::CVTestClock::Freeze();
    const long scenes = CVMem::LiveBlocksFrom("style/StyleTheme.cpp");
    ASSERT_GE(scenes, 1);

    style->UpdateMapStyle(1);
    int wrong = 0;
    // Lookups in a burst as a frame makes them; several times what a thread
    // may make between two looks at the clock.
    const auto lookups = [&] {
        for (unsigned i = 0; i < 3 * CVStyleManager::kRetiredPollCalls; ++i) {
            auto* line = Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)));
            if (!line || line->clrLine != 0xFF0000FFu) ++wrong;
        }
        Idle();
    };
    lookups();
    EXPECT_EQ(CVMem::LiveBlocksFrom("style/StyleTheme.cpp"), scenes + 1) << "the reloaded scene beside the retired one";
    _tavmo_vi::CVTestClock::Advance(CVStyleManager::kRetireDelayMs);
    lookups();
    EXPECT_EQ(CVMem::LiveBlocksFrom("style/StyleTheme.cpp"), scenes + 1) << "still in its grace";
    _tavmo_vi::CVTestClock::Advance(1);
    lookups();
    // Other live themes of the process may have retired their scene 0 too.
    EXPECT_LE(CVMem::LiveBlocksFrom("style/StyleTheme.cpp"), scenes) << "destroyed after the grace";
    EXPECT_EQ(wrong, 0);
}

class StyleCustomTest : public StyleComponentTest {
protected:
    void SetUp() override {
        StyleComponentTest::SetUp();
        style = Ready();
        ASSERT_NE(style, nullptr);
    }
    CVStyle* style = nullptr;
};

TEST_F(StyleCustomTest, CustomSceneAnswersFirstOnlyWhileEnabled) {
    int changed = 0;
    EXPECT_EQ(style->InitCustomStyle(Cv(root.dir / "custom.sty"), Cv(root.dir / "custom.rs"), changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(style->InitCustomStyle(Cv(root.dir / "custom.sty"), Cv(root.dir / "custom.rs"), changed), 1);
    EXPECT_EQ(changed, 0) << "same paths: nothing loaded again";
    EXPECT_EQ(style->GetCustomStyleEnable(), 0) << "loading does not switch it on";

    std::shared_ptr<_tavmo_vi::VImage> image;
    tagCOLOR4F c = style->GetBackGroundColorByLevel(Scene(0), 1);
    EXPECT_FLOAT_EQ(c.b, 1.0f) << "theme 1's blue";
    EXPECT_EQ(style->LoadImage(Cv("custom.png"), image, Scene(0)), 0);
    EXPECT_EQ(Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)))->clrLine, 0xFF0000FFu);

    style->SetCustomStyleEnable(1);
    c = style->GetBackGroundColorByLevel(Scene(0), 1);
    EXPECT_FLOAT_EQ(c.g, 1.0f) << "the custom green";
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_EQ(style->LoadImage(Cv("custom.png"), image, Scene(0)), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)))->clrLine, 0xFF123456u);
    EXPECT_EQ(style->GetResParam(2, 1, MAPDIS_LINE, Scene(9)), nullptr) << "the custom scene has no record: no theme";
    EXPECT_NE(style->GetResParam(9, 1, MAPDIS_LINE, Scene(7)), nullptr) << "type 7 does not follow the theme";
    image.reset();
    EXPECT_EQ(style->LoadImage(Cv("nothing.png"), image, Scene(0)), 0);

    // A broken custom file keeps the previous scene.
    root.Write("broken.sty", "broken");
    EXPECT_EQ(style->InitCustomStyle(Cv(root.dir / "broken.sty"), Cv(root.dir / "custom.rs"), changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Line(style->GetResParam(1, 1, MAPDIS_LINE, Scene(0)))->clrLine, 0xFF123456u);
    EXPECT_EQ(style->InitCustomStyle(Cv(root.dir / "custom.sty"), Cv(root.dir / "custom.rs"), changed), 1);
    EXPECT_EQ(changed, 0) << "the paths of the kept scene";

    style->SetCustomStyleEnable(0);
    EXPECT_EQ(style->LoadImage(Cv("custom.png"), image, Scene(0)), 0);
}

TEST_F(StyleComponentTest, TextureSizesAndMissionFiles) {
    CVStyle* style = Ready();
    ASSERT_NE(style, nullptr);
    const struct {
        unsigned w, h, ow, oh;
    } sizes[] = {{100, 60, 128, 64}, {1, 2, 1, 2}, {256, 257, 256, 512}};
    for (const auto& c : sizes) {
        unsigned w = 0, h = 0;
        style->GetTextureSize(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.ow) << c.w;
        EXPECT_EQ(h, c.oh) << c.h;
    }
    style->GetTextureSize(100, 60, nullptr, nullptr);

    root.Write("mode_1/car.sty", "broken");
    EXPECT_EQ(style->GetResParam(5, 1, MAPDIS_LINE, Scene(2)), nullptr);
    CVArray<CVString> files;
    const int n = style->GetMissionFiles(files, 0);
    EXPECT_EQ(n, files.GetSize());
    bool listed = false;
    for (int i = 0; i < files.GetSize(); ++i) listed = listed || files[i] == "mode_1/car.sty";
    EXPECT_TRUE(listed);
}

// In a child process: the preload flag is process-wide.
int PreloadOnce(const std::string& from) {
    _tavmo_vi::vi_map::CVMsg::GlobalInit();
    CVComServer::InitComServer();
    styletest::StyleRoot root(from, styletest::StyleRoot::CopyTag());
    CVStyleManager* manager = CVStyleManager::Manager();
    void* a = nullptr;
    void* b = nullptr;
    if (IVStyleFactory::CreateInstance(CVString(CVStyle::kInterfaceId), &a) != V_S_OK) return 1;
    if (IVStyleFactory::CreateInstance(CVString(CVStyle::kInterfaceId), &b) != V_S_OK) return 1;
    auto* first = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(a));
    auto* second = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(b));
    first->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
    second->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
    manager->GetTaskQueue().WaitAllTaskFinish();
    first->PreLoadStyle();
    manager->GetTaskQueue().WaitAllTaskFinish();
    // Theme 14 stays alive through the first component, its day scene loaded.
    manager->GetLock().WriteLock();
    std::shared_ptr<CVStyleTheme> navi = manager->GetTheme(14);
    CVStyleSence* day = navi ? navi->OfflineSence(MapStyleSence::Day) : nullptr;
    manager->GetLock().WriteUnlock();
    if (!day) return 2;
    VDelete(day);
    second->PreLoadStyle();
    first->PreLoadStyle();
    manager->GetTaskQueue().WaitAllTaskFinish();
    manager->GetLock().WriteLock();
    day = navi->OfflineSence(MapStyleSence::Day);
    manager->GetLock().WriteUnlock();
    if (day) return 3;  // a second navigation load ran
    if (first->CheckNaviStyleInit() != 1) return 4;
    first->Release();
    second->Release();
    manager->GetTaskQueue().WaitAllTaskFinish();
    return 0;
}

TEST(StyleComponentPreload, OnlyTheFirstPreloadOfTheProcessQueuesANavigationLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again: it finds the parent's root by name.
    const char* inherited = std::getenv("VI_STYLE_PRELOAD_ROOT");
    const std::string from = inherited ? inherited : TemplateRoot();
    setenv("VI_STYLE_PRELOAD_ROOT", from.c_str(), 1);
    EXPECT_EXIT(std::_Exit(PreloadOnce(from)), ::testing::ExitedWithCode(0), "");
}

TEST_F(StyleComponentTest, ReleasedComponentWaitsForItsQueuedCheck) {
    const long before = CVMem::LiveBlocksFrom("style/VStyle.cpp");
    CVStyle* style = Create();
    ASSERT_NE(style, nullptr);
    made.clear();
    // The serial queue is held until the component is released, so its
    // check is still queued then.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    manager->GetTaskQueue().PushTask(std::make_shared<CVTaskFn>("gate", [opened] { opened.wait(); }), nullptr);
    style->InitResParam(root.Root(), root.Indoor(), 2, 0, 1.0f);
    EXPECT_EQ(1, style->Release()) << "the queued check holds a reference";
    gate.set_value();
    Idle();
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(before, CVMem::LiveBlocksFrom("style/VStyle.cpp")) << "freed once the check ran";
    }
}

}  // namespace
