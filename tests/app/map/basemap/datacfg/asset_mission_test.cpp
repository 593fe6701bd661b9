#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "datacfg_support.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

std::string U8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(size_t(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(size_t(n));
    return out;
}

// The query of a file request as python's urllib writes it.
std::string PythonQuery(const ScratchDir& dir, const std::string& qt, const std::string& name, int v, int serv) {
    const std::string out = dir.File("query.txt");
    const std::string script =
        "import sys\nfrom urllib.parse import urlencode, quote\n"
        "q=urlencode([('qt',sys.argv[1]),('c',sys.argv[2]),('v',sys.argv[3]),('serv',sys.argv[4]),('fv','300')],"
        "quote_via=quote, safe='')\n"
        "open(sys.argv[5],'w').write('?'+q)\n";
    const std::string cmd = "python3 -c " + Quote(script) + " " + qt + " " + Quote(name) + " " + std::to_string(v) +
                            " " + std::to_string(serv) + " " + Quote(out);
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadFile(out);
}

// A pack head: "RS", version, format 300, head length 0, a digest; 60 bytes.
std::string PackBytes(int version) {
    std::string b = "RS";
    for (int v : {version, 300, 0}) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    return b + std::string(32, 'a') + std::string(14, 'x');
}

class AssetMission : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kEndpointCount; ++i) {
            ASSERT_TRUE(CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString("https://files.test")));
        }
        ASSERT_EQ(1, m_version.Init(m_conf.Dir(), m_style.Dir()));
        mkdir(m_style.File("mode_1").c_str(), 0700);
    }
    void TearDown() override {
        for (int i = 0; i < kEndpointCount; ++i) CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString());
    }
    ScratchDir m_conf;
    ScratchDir m_style;
    CZVDCVersion m_version;
};

TEST_F(AssetMission, StyleMissionCarriesPythonsQuery) {
    CStyleConfig config;
    config.type = 4;
    config.directory = m_style.Dir();
    config.name = "mode_1/map";
    CZVDCStyle style;
    ASSERT_EQ(1, style.Init(config));
    CZVDBMission mission;
    EXPECT_EQ(1, style.GetMission(mission, 3, 5));
    EXPECT_EQ(4, mission.m_nType);
    EXPECT_EQ("mode_1/map", U8(mission.m_strName));
    const std::string url = U8(mission.m_strUrl);
    const std::string query = PythonQuery(m_style, "vSty", "mode_1/map.sty", 3, 5);
    EXPECT_EQ("?qt=vSty&c=mode_1%2Fmap.sty&v=3&serv=5&fv=300", query);
    EXPECT_NE(std::string::npos, url.find(query)) << url;
}

TEST_F(AssetMission, PackMissionResumesCompleteServerCopy) {
    CResConfig config;
    config.type = 14;
    config.name = "mode_1/map";
    config.directory = m_style.Dir();
    CZVDCMapRes res;
    ASSERT_EQ(1, res.Init(config));
    CZVDBMission mission;

    // No pack: from "0" at the given server version, whatever the segment says.
    WriteFile(m_style.File("mode_1/map.rs_svc"), PackBytes(9));
    EXPECT_EQ(1, res.GetMission(mission, 2, 4));
    EXPECT_FALSE(Exists(m_style.File("mode_1/map.rs_svc")));
    EXPECT_TRUE(Exists(m_style.File("mode_1/map.rs_seg")));
    EXPECT_NE(std::string::npos, U8(mission.m_strUrl).find(PythonQuery(m_style, "vRes", "mode_1/map.rs", 0, 4)))
        << U8(mission.m_strUrl);

    // With a pack: the segment's version goes as "serv".
    WriteFile(m_style.File("mode_1/map.rs"), PackBytes(2));
    EXPECT_EQ(1, res.GetMission(mission, 2, 4));
    EXPECT_EQ(14, mission.m_nType);
    EXPECT_NE(std::string::npos, U8(mission.m_strUrl).find(PythonQuery(m_style, "vRes", "mode_1/map.rs", 2, 9)))
        << U8(mission.m_strUrl);
}

TEST_F(AssetMission, ServerAssetsNewerThanLocal) {
    m_version.SetAssetLocalVersion(CVString("mode_1/map.sty"), 3);
    m_version.serverAssets.Add(CZVDCAssetItemVersion(5, CVString("mode_1/map.sty")));
    m_version.serverAssets.Add(CZVDCAssetItemVersion(2, CVString("mode_1/map.rs")));
    m_version.serverAssets.Add(CZVDCAssetItemVersion(4, CVString("mode_2/map.sty")));  // theme not installed
    CVArray<CZVDBMission> missions;
    EXPECT_EQ(1, m_version.GetAssetMission(missions));
    ASSERT_EQ(2, missions.GetSize());
    EXPECT_EQ(4, missions[0].m_nType);
    EXPECT_EQ("mode_1/map", U8(missions[0].m_strName));
    EXPECT_NE(std::string::npos, U8(missions[0].m_strUrl).find("&v=3&serv=5&")) << U8(missions[0].m_strUrl);
    EXPECT_EQ(14, missions[1].m_nType);
    EXPECT_NE(std::string::npos, U8(missions[1].m_strUrl).find("&v=0&serv=2&")) << U8(missions[1].m_strUrl);

    // Up to date: nothing more.
    m_version.SetAssetLocalVersion(CVString("mode_1/map.sty"), 5);
    m_version.SetAssetLocalVersion(CVString("mode_1/map.rs"), 2);
    CVArray<CZVDBMission> none;
    EXPECT_EQ(1, m_version.GetAssetMission(none));
    EXPECT_EQ(0, none.GetSize());
}

TEST_F(AssetMission, EmptyLocalListGivesNone) {
    m_version.serverAssets.Add(CZVDCAssetItemVersion(5, CVString("mode_1/map.sty")));
    CVArray<CZVDBMission> missions;
    EXPECT_EQ(1, m_version.GetAssetMission(missions));
    EXPECT_EQ(0, missions.GetSize());
}

TEST_F(AssetMission, PathFormAsksWholeFileWhenNotNewer) {
    m_version.SetAssetLocalVersion(CVString("mode_1/map.sty"), 7);
    m_version.serverAssets.Add(CZVDCAssetItemVersion(7, CVString("mode_1/map.sty")));
    CVArray<CVString> paths;
    paths.Add(CVString("mode_1/map.sty"));
    paths.Add(CVString("mode_3/map.sty"));  // not installed
    struct Case {
        bool force;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        CVArray<CZVDBMission> missions;
        EXPECT_EQ(1, m_version.GetAssetMission(paths, missions, c.force));
        ASSERT_EQ(1, missions.GetSize()) << c.force;
        EXPECT_NE(std::string::npos, U8(missions[0].m_strUrl).find("&v=0&serv=7&")) << U8(missions[0].m_strUrl);
    }
}

TEST_F(AssetMission, PackMissionFromVersionConfiguration) {
    m_version.local.idrresver = 3;
    m_version.server.idrresver = 8;
    CResConfig config;
    config.type = 36;
    config.name = "ResPackIndoorMap";
    config.directory = m_style.Dir();
    CZVDCMapRes res;
    ASSERT_EQ(1, res.Init(config));
    WriteFile(m_style.File("ResPackIndoorMap.rs"), PackBytes(3));
    CZVDBMission mission;
    EXPECT_EQ(1, res.GetMission(mission, &m_version));
    EXPECT_EQ(36, mission.m_nType);
    EXPECT_NE(std::string::npos, U8(mission.m_strUrl).find("&v=3&serv=8&")) << U8(mission.m_strUrl);
}

}  // namespace
