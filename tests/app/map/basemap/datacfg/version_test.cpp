#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "datacfg_support.h"
#include "support/vitest/engine_lines.h"
#include "support/vitest/text.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::CitygenReply;
using datacfgtest::CitygenVersion;
using datacfgtest::Exists;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

const char kThreeAssets[] =
    R"({"d":11,"fv":4000,"gd":12,"v_online":13,"v_guoke_road":14,"note":15,"didr":16,"idrs":17,)"
    R"("idrresver":18,"idrcfgver":19,"c":20,"gc":21,"sc":22,"h":23,"bardataver":4294967295,)"
    R"("universalRes":24,"smart_level_param":25,"smart_level_ver":-26,)"
    R"("assets":[{"path":"mode_1/base.sty","version":3},{"path":"mode_2/res.rs","version":7},)"
    R"({"path":"mode_3/q\"uo\\te.sty","version":9}]})";

class VersionFile : public ::testing::Test {
protected:
    void SetUp() override { g_FormatVersion.store(4000); }
    void TearDown() override { g_FormatVersion.store(4000); }

    int Init() { return m_version.Init(m_dir.Dir(), m_style.Dir()); }
    std::string Saved() { return ReadFile(m_dir.File("DVVersion.cfg")); }

    ScratchDir m_dir;
    ScratchDir m_style;
    CZVDCVersion m_version;
};

TEST_F(VersionFile, InitWithoutFileWritesTheZeroFile) {
    ScratchDir expected;
    std::string text = CitygenVersion(expected, "{}");
    ASSERT_NE(std::string::npos, text.find("\"assets\":[]}"));
    EXPECT_EQ(1, Init());
    EXPECT_EQ(text, Saved());
    EXPECT_EQ(4000, g_FormatVersion.load());
}

TEST_F(VersionFile, OneByteFileIsDeletedAndInitFails) {
    WriteFile(m_dir.File("DVVersion.cfg"), "{");
    EXPECT_EQ(0, Init());
    EXPECT_FALSE(Exists(m_dir.File("DVVersion.cfg")));
}

TEST_F(VersionFile, UnparsableFileFailsAndStays) {
    WriteFile(m_dir.File("DVVersion.cfg"), "not json");
    EXPECT_EQ(0, Init());
    EXPECT_EQ("not json", Saved());
}

TEST_F(VersionFile, LoadAndSaveOfThreeAssetsIsByteIdentical) {
    std::string text = CitygenVersion(m_dir, kThreeAssets);
    ASSERT_EQ(std::string(kThreeAssets), text);
    ASSERT_EQ(1, Init());
    EXPECT_EQ(3, m_version.localAssets.GetSize());
    EXPECT_EQ(4294967295u, m_version.local.bardataver);
    EXPECT_EQ(-26, m_version.server.smart_level_ver);
    WriteFile(m_dir.File("DVVersion.cfg"), "");  // Save must rewrite it whole
    ASSERT_EQ(1, m_version.Save());
    EXPECT_EQ(text, Saved());
    EXPECT_FALSE(Exists(m_dir.File("DVVersion.cfg.tmp")));
}

TEST_F(VersionFile, SaveWithoutDirectoryWritesNothing) { EXPECT_EQ(0, m_version.Save()); }

TEST_F(VersionFile, FormatVersionTakesOnly2000Or4000) {
    struct Case {
        const char* values;
        int expected;
    } cases[] = {
        {R"({"fv":3000})", 4000},
        {R"({"d":1})", 4000},
        {R"({"fv":2000})", 2000},
        {R"({"fv":4000})", 4000},
    };
    for (const Case& c : cases) {
        g_FormatVersion.store(2000);
        ScratchDir dir;
        WriteFile(dir.File("DVVersion.cfg"), c.values);
        CZVDCVersion version;
        ASSERT_EQ(1, version.Init(dir.Dir(), m_style.Dir())) << c.values;
        EXPECT_EQ(c.expected, g_FormatVersion.load()) << c.values;
    }
    // A string "fv" is no number.
    g_FormatVersion.store(2000);
    WriteFile(m_dir.File("DVVersion.cfg"), R"({"fv":"2000"})");
    ASSERT_EQ(1, Init());
    EXPECT_EQ(4000, g_FormatVersion.load());
}

TEST_F(VersionFile, PackageFileMergesIntoTheMainFileAndIsDeleted) {
    CitygenVersion(m_dir, R"({"fv":4000,"d":5,"assets":[{"path":"mode_1/a.sty","version":1}]})");
    CitygenVersion(m_dir, R"({"fv":2000,"d":9,"assets":[{"path":"mode_1/a.sty","version":4},)"
                          R"({"path":"mode_1/b.rs","version":2}]})",
                   true);
    ASSERT_EQ(1, Init());
    EXPECT_EQ(2000, g_FormatVersion.load());
    EXPECT_NE(std::string::npos, Saved().find("\"fv\":2000,"));
    EXPECT_FALSE(Exists(m_dir.File("DVVersion_pkg.cfg")));
    EXPECT_EQ(9, m_version.local.d);
    EXPECT_EQ(9, m_version.server.d);
    int l = 0, s = 0;
    ASSERT_EQ(1, m_version.GetAssetVersion(CVString("mode_1/a.sty"), l, s));
    EXPECT_EQ(4, l);
    EXPECT_EQ(4, s);
    ASSERT_EQ(1, m_version.GetAssetVersion(CVString("mode_1/b.rs"), l, s));
    EXPECT_EQ(2, l);
}

TEST_F(VersionFile, UnreadablePackageFileIsDeletedAndLogged) {
    vitest::EngineLines lines;
    CitygenVersion(m_dir, R"({"d":5})");
    WriteFile(m_dir.File("DVVersion_pkg.cfg"), "garbage");
    ASSERT_EQ(1, Init());
    EXPECT_EQ(5, m_version.local.d);
    EXPECT_FALSE(Exists(m_dir.File("DVVersion_pkg.cfg")));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "package version file"));
}

TEST_F(VersionFile, PackageFileWithoutMainFileTakesItsName) {
    std::string pkg = CitygenVersion(m_dir, R"({"fv":2000,"h":8})", true);
    ASSERT_EQ(1, Init());
    EXPECT_FALSE(Exists(m_dir.File("DVVersion_pkg.cfg")));
    EXPECT_EQ(pkg, Saved());
    EXPECT_EQ(8, m_version.local.h);
    EXPECT_EQ(2000, g_FormatVersion.load());
}

TEST_F(VersionFile, ReleaseKeepsTheSmartLevelAndUniversalValues) {
    CitygenVersion(m_dir, R"({"d":3,"smart_level_param":4,"smart_level_ver":5,"universalRes":6})");
    ASSERT_EQ(1, Init());
    m_version.Release();
    EXPECT_TRUE(m_version.configDir.IsEmpty());
    EXPECT_FALSE(m_version.styleDir.IsEmpty());
    EXPECT_EQ(0, m_version.local.d);
    EXPECT_EQ(4, m_version.local.smart_level_param);
    EXPECT_EQ(5, m_version.local.smart_level_ver);
    EXPECT_EQ(6, m_version.local.universalRes);
    EXPECT_EQ(0, m_version.localAssets.GetSize());
}

// Parsers over a loaded configuration whose server record holds 1..n.
class VersionReplies : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_dir.File("DVVersion.cfg"), R"({"d":1,"gd":2,"c":3,"h":4,"sc":5,"didr":6,"bardataver":7})");
        ASSERT_EQ(1, m_version.Init(m_dir.Dir(), m_dir.Dir()));
        CZVDCUserdatElement e;
        e.cityId = 77;
        m_elements.Add(e);
    }
    int Parse(int (CZVDCVersion::*parse)(char*, unsigned, CVArray<CZVDCUserdatElement>&), const std::string& kind,
              const std::string& content, int error = 0) {
        std::string text = CitygenReply(m_dir, kind, content, error);
        return (m_version.*parse)(&text[0], static_cast<unsigned>(text.size()), m_elements);
    }
    int Map(const std::string& content, int error = 0) {
        return Parse(&CZVDCVersion::MapOfflineDataRstParse, "map", content, error);
    }
    int Search(const std::string& content) { return Parse(&CZVDCVersion::SearchOfflineDataRstParse, "search", content); }
    int Bar(const std::string& content) {
        std::string text = CitygenReply(m_dir, "bar", content);
        return m_version.BarVerRstParse(&text[0], static_cast<unsigned>(text.size()));
    }
    bool ServerUnchanged() {
        const CZVDCVersionRecord& s = m_version.server;
        return s.d == 1 && s.gd == 2 && s.c == 3 && s.h == 4 && s.sc == 5 && s.didr == 6 && s.bardataver == 7;
    }

    ScratchDir m_dir;
    CZVDCVersion m_version;
    CVArray<CZVDCUserdatElement> m_elements;
};

TEST_F(VersionReplies, MapReplyFailuresChangeNothing) {
    const char* failures[] = {
        R"({"v_dat":50,"v_cdx":9})",             // no "v_hot"
        R"({"v_dat":50,"v_hot":9})",             // no "v_cdx"
        R"({"v_dat":50,"v_cdx":"9","v_hot":9})", // "v_cdx" no number
        R"([1,2])",                              // content no object
    };
    for (const char* f : failures) {
        EXPECT_EQ(-1, Map(f)) << f;
        EXPECT_TRUE(ServerUnchanged()) << f;
        ASSERT_EQ(1, m_elements.GetSize());
        EXPECT_EQ(77, m_elements[0].cityId);
    }
    EXPECT_EQ(-1, Map(R"({"v_cdx":9,"v_hot":9})", 1));  // error 1
    EXPECT_TRUE(ServerUnchanged());
    char empty[1] = {0};
    EXPECT_EQ(-1, m_version.MapOfflineDataRstParse(empty, 0, m_elements));
    EXPECT_EQ(-1, m_version.MapOfflineDataRstParse(nullptr, 10, m_elements));
}

TEST_F(VersionReplies, MapReplyWithoutExtendKeepsTheElements) {
    EXPECT_EQ(0, Map(R"({"v_dat":50,"v_gdat":51,"v_cdx":52,"v_hot":53,"v_date":8589934594.7})"));
    EXPECT_EQ(50, m_version.server.d);
    EXPECT_EQ(51, m_version.server.gd);
    EXPECT_EQ(52, m_version.server.c);
    EXPECT_EQ(53, m_version.server.h);
    EXPECT_EQ(2, m_version.server.v_date);  // low 32 bits
    EXPECT_EQ(1, m_version.local.d);
    ASSERT_EQ(1, m_elements.GetSize());
    EXPECT_EQ(77, m_elements[0].cityId);
}

TEST_F(VersionReplies, MapReplyExtendCitiesResetPerElement) {
    const char* content =
        R"({"v_cdx":1,"v_hot":1,"extend":[)"
        R"({"cityid":10,"ver":3,"dstsize":100,"size":40,"hasdiff":1,"ctrl":1,"force":2,"note":3,"subnote":4,)"
        R"("gsize":1000,"gver":3},)"
        R"({"cityid":11,"ctrl":0,"force":0,"note":0,"subnote":0,"gsize":0,"gver":8},)"
        R"({"cityid":12,"ctrl":0,"force":0,"note":0},)"  // no "subnote": skipped
        R"({"ver":3,"ctrl":0,"force":0,"note":0,"subnote":0},)"  // no "cityid": skipped
        R"(5]})";
    ASSERT_EQ(0, Map(content));
    ASSERT_EQ(2, m_elements.GetSize());
    const CZVDCUserdatElement& a = m_elements[0];
    EXPECT_EQ(10, a.cityId);
    EXPECT_EQ(3, a.version);
    EXPECT_EQ(100, a.size);
    EXPECT_EQ(40, a.patchSize);
    EXPECT_EQ(1, a.hasDiff);
    EXPECT_EQ(4, a.subNote);
    EXPECT_EQ(1, static_cast<int>(a.dataType));
    EXPECT_EQ(3, a.gVersion);
    EXPECT_EQ(1000, a.gSize);
    EXPECT_EQ(-1, a.state);
    const CZVDCUserdatElement& b = m_elements[1];
    EXPECT_EQ(11, b.cityId);
    EXPECT_EQ(0, static_cast<int>(b.dataType));
    EXPECT_EQ(0, b.gVersion);
}

TEST_F(VersionReplies, SearchReplyCompletesAndAppendsElements) {
    ASSERT_EQ(0, Search(R"({"offsv":31,"citylist":[{"i":77,"s":500},{"i":88,"s":600},{"i":99}]})"));
    EXPECT_EQ(31, m_version.server.sc);
    ASSERT_EQ(2, m_elements.GetSize());
    EXPECT_EQ(500, m_elements[0].searchSize);
    EXPECT_EQ(500, m_elements[0].searchPatchSize);
    EXPECT_EQ(31, m_elements[0].searchVersion);
    const CZVDCUserdatElement& added = m_elements[1];
    EXPECT_EQ(88, added.cityId);
    EXPECT_EQ(600, added.searchSize);
    EXPECT_EQ(600, added.searchPatchSize);
    EXPECT_EQ(31, added.searchVersion);
    EXPECT_EQ(0, added.version);
    EXPECT_EQ(-1, added.state);
    EXPECT_TRUE(added.packageName.IsEmpty());

    EXPECT_EQ(0, Search(R"({"offsv":32})"));
    EXPECT_EQ(32, m_version.server.sc);
    EXPECT_EQ(-1, Search(R"({"citylist":[]})"));
    EXPECT_EQ(32, m_version.server.sc);
}

TEST_F(VersionReplies, BarReplyTakesTheLeadingNumberOfAString) {
    EXPECT_EQ(0, Bar(R"({"version":"123abc"})"));
    EXPECT_EQ(123u, m_version.server.bardataver);
    EXPECT_EQ(-1, Bar(R"({"version":-1})"));
    EXPECT_EQ(123u, m_version.server.bardataver);
    EXPECT_EQ(-1, Bar(R"("123")"));
    EXPECT_EQ(0, Bar(R"({"version":"4294967298"})"));
    EXPECT_EQ(2u, m_version.server.bardataver);
}

TEST_F(VersionReplies, IndoorReplyNeedsAllFourVersions) {
    EXPECT_EQ(-1, Parse(&CZVDCVersion::IDRRstParse, "idr", R"({"v_dat":1,"v_idrbb":2,"v_idrstyle":3})"));
    EXPECT_TRUE(ServerUnchanged());
    EXPECT_EQ(0, Parse(&CZVDCVersion::IDRRstParse, "idr", R"({"v_dat":61,"v_idrbb":62,"v_idrstyle":63,"v_rsc":64})"));
    EXPECT_EQ(61, m_version.server.didr);
    EXPECT_EQ(62, m_version.server.idrcfgver);
    EXPECT_EQ(63, m_version.server.idrs);
    EXPECT_EQ(64, m_version.server.idrresver);
}

class VersionAssets : public VersionFile {};

TEST_F(VersionAssets, PathsNeedADotAfterTheFirstCharacter) {
    WriteFile(m_dir.File("DVVersion.cfg"), R"({"assets":[{"path":"nodot","version":1},{"path":".sty","version":2},)"
                          R"({"path":".a.sty","version":3},{"path":"mode_1/x.sty","version":"4"},)"
                          R"({"path":"mode_1/ok.rs","version":5},7]})");
    ASSERT_EQ(1, Init());
    ASSERT_EQ(2, m_version.localAssets.GetSize());
    EXPECT_EQ(".a.sty", vitest::Narrow(m_version.localAssets[0].path));
    EXPECT_EQ("mode_1/ok.rs", vitest::Narrow(m_version.localAssets[1].path));
    int l = -1, s = -1;
    ASSERT_EQ(1, m_version.GetAssetVersion(CVString("mode_1/ok.rs"), l, s));
    EXPECT_EQ(5, l);
    EXPECT_EQ(5, s);
    l = s = -1;
    EXPECT_EQ(0, m_version.GetAssetVersion(CVString("nodot"), l, s));
    EXPECT_EQ(-1, l);
    EXPECT_EQ(0, m_version.ParseAssetVersion(nullptr, m_version.localAssets));
}

TEST_F(VersionAssets, FileAndPathQueries) {
    EXPECT_EQ(1, CZVDCVersion::AssetIsResFile(CVString(".rs")));
    EXPECT_EQ(0, CZVDCVersion::AssetIsResFile(CVString("rs")));
    EXPECT_EQ(0, CZVDCVersion::AssetIsResFile(CVString("a.sty")));
    ASSERT_EQ(1, Init());
    ASSERT_EQ(0, system(("mkdir -p " + m_style.File("abc") + " " + m_style.File("mode_1")).c_str()));
    EXPECT_EQ(0, m_version.AssetIsNeedUpdate(CVString("abc/x.sty")));  // only "/" at 3
    EXPECT_EQ(1, m_version.AssetIsNeedUpdate(CVString("mode_1/x.sty")));
    EXPECT_EQ(0, m_version.AssetIsNeedUpdate(CVString("mode_2/x.sty")));
    EXPECT_EQ(0, m_version.AssetIsNeedUpdate(CVString("")));
}

TEST_F(VersionAssets, ReplyPathsOutsideTheThemeFoldersAreSkippedAndLogged) {
    ASSERT_EQ(1, Init());
    vitest::EngineLines lines;
    std::string text = CitygenReply(m_dir, "asset",
                                    R"([{"path":"../x.sty","version":1},{"path":"mode_1/../../x.rs","version":2},)"
                                    R"({"path":"mode_12/day-1_b.sty","version":3},{"path":"mode_1/a.rs","version":4},)"
                                    R"({"path":"mode_/a.rs","version":5},{"path":"mode_1/a.png","version":6}])");
    ASSERT_EQ(1, m_version.AssetRstParse(&text[0], static_cast<unsigned>(text.size())));
    ASSERT_EQ(2, m_version.serverAssets.GetSize());
    EXPECT_EQ("mode_12/day-1_b.sty", vitest::Narrow(m_version.serverAssets[0].path));
    EXPECT_EQ("mode_1/a.rs", vitest::Narrow(m_version.serverAssets[1].path));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "4 asset path(s) of a reply skipped"));

    std::string bad = CitygenReply(m_dir, "asset", R"({"path":"mode_1/a.rs"})");
    EXPECT_EQ(-1, m_version.AssetRstParse(&bad[0], static_cast<unsigned>(bad.size())));
    EXPECT_EQ(2, m_version.serverAssets.GetSize());
}

TEST_F(VersionAssets, UpdateAndSetLocalVersions) {
    ASSERT_EQ(1, Init());
    std::string text = CitygenReply(m_dir, "asset", R"([{"path":"mode_1/a.sty","version":9}])");
    ASSERT_EQ(1, m_version.AssetRstParse(&text[0], static_cast<unsigned>(text.size())));
    EXPECT_EQ(0, m_version.UpdateAssetVersion(CVString("mode_1/b.sty")));
    EXPECT_EQ(1, m_version.UpdateAssetVersion(CVString("mode_1/a.sty")));
    ASSERT_EQ(1, m_version.localAssets.GetSize());
    EXPECT_EQ(9, m_version.localAssets[0].version);
    m_version.SetAssetLocalVersion(CVString("mode_1/a.sty"), 10);
    m_version.SetAssetLocalVersion(CVString("mode_1/c.rs"), 2);
    m_version.SetAssetLocalVersion(CVString(""), 2);
    ASSERT_EQ(2, m_version.localAssets.GetSize());
    EXPECT_EQ(10, m_version.localAssets[0].version);
    EXPECT_EQ(1, CZVDCVersion::FindItem(m_version.localAssets, CVString("mode_1/c.rs")));
    EXPECT_EQ(-1, CZVDCVersion::FindItem(m_version.localAssets, CVString("mode_1/d.rs")));
}

}  // namespace
