#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "datacfg_support.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Counts the files renamed into one directory (the stores save by renaming
// a temporary file). Both halves of a rename are watched: the kernel merges
// an event into an identical one still unread.
class RenameCounter {
public:
    explicit RenameCounter(const std::string& dir) {
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0) inotify_add_watch(m_fd, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~RenameCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    int Count(const std::string& name) {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                inotify_event* e = reinterpret_cast<inotify_event*>(p);
                if ((e->mask & IN_MOVED_TO) && e->len && name == e->name) ++m_count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    int m_count = 0;
};

// A city record of the user store (citygen keys); extra: further "key":value texts.
std::string Record(const std::string& lp, int id, const std::string& extra = "") {
    return "{\"li\":" + std::to_string(id) + ",\"si\":" + std::to_string(id) + ",\"lp\":\"" + lp +
           "\",\"sp\":\"" + lp + "\",\"ln\":\"old " + lp + "\",\"sn\":\"old " + lp + "\",\"ld\":4" +
           (extra.empty() ? "" : "," + extra) + "}";
}

std::string DirectoryCity(int code, const std::string& p, const std::string& name) {
    return "{\"i\":" + std::to_string(code) + ",\"n\":\"" + name + "\",\"p\":\"" + p +
           "\",\"h\":\"x\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":1000,\"bl\":0,\"bt\":100,\"br\":100,\"bb\":0,"
           "\"its\":1,\"dom\":0,\"cl\":2}";
}

// A style scene holding only its head with the version (field 1 of the head).
std::string StyleWithHead(int version) { return std::string("\x0a\x02\x08", 3) + static_cast<char>(version); }

class DataCfgEngine : public ::testing::Test {
protected:
    void SetUp() override { g_FormatVersion = 4000; }
    void TearDown() override { g_FormatVersion = 4000; }

    std::string Path(const char* sub) const { return m_root.Path() + sub; }
    int Init() {
        CVString d1(Path("cfg/").c_str()), d2(Path("style/").c_str()), d3(Path("idr/").c_str()),
            d4(Path("vmp/h/").c_str()), d5(Path("tmp/").c_str());
        return m_cfg.Init(d1, d2, d3, d4, d5);
    }
    void MakeDirs() {
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp"}) mkdir(Path(d).c_str(), 0755);
    }
    int Command(int action, void* arg = nullptr, void** out = nullptr) {
        return m_cfg.OnCommand(static_cast<EZVDBAction>(action), arg, out);
    }

    ScratchDir m_root;
    CZVDEDataCfg m_cfg;
};

TEST_F(DataCfgEngine, AnEmptyDirectoryFailsInitAndCreatesNothing) {
    for (int empty = 0; empty < 5; ++empty) {
        std::vector<CVString> dirs;
        for (const char* d : {"cfg/", "style/", "idr/", "vmp/h/", "tmp/"}) dirs.push_back(CVString(Path(d).c_str()));
        dirs[empty] = CVString();
        CZVDEDataCfg cfg;
        EXPECT_EQ(0, cfg.Init(dirs[0], dirs[1], dirs[2], dirs[3], dirs[4])) << empty;
        for (const char* d : {"cfg", "style", "idr", "vmp", "tmp"}) EXPECT_FALSE(Exists(Path(d))) << empty << d;
        EXPECT_EQ(nullptr, cfg.getIDRCfg());
    }
}

TEST_F(DataCfgEngine, MissingDirectoriesAreCreatedAndEveryListStartsEmpty) {
    WriteFile(Path("cfg"), "a plain file");
    WriteFile(Path("tmp"), "another");
    ASSERT_EQ(1, Init());
    for (const char* d : {"cfg/", "style/", "idr/", "vmp/h/", "tmp/"}) EXPECT_TRUE(IsDir(Path(d))) << d;
    EXPECT_TRUE(Exists(Path("cfg/DVVersion.cfg")));
    EXPECT_EQ(0, m_cfg.m_directory.m_arrRecords.GetSize());
    EXPECT_EQ(0, m_cfg.m_hotcity.GetData()->GetSize());
    EXPECT_EQ(0, m_cfg.m_hemCfg.Records().GetSize());
    EXPECT_EQ(0, m_cfg.m_wifilog.m_arrRecords.GetSize());
    EXPECT_EQ(0, m_cfg.m_userdat.GetSize());
    EXPECT_EQ(0, m_cfg.m_trafficCfg.m_arrRecords.GetSize());
    EXPECT_EQ(0, m_cfg.m_operation.m_arrRecords.GetSize());
    EXPECT_EQ(0, m_cfg.m_travel.m_arrRecords.GetSize());
    ASSERT_NE(0, m_cfg.lockIDRCfg());
    ASSERT_NE(nullptr, m_cfg.getIDRCfg());
    EXPECT_EQ(0, m_cfg.getIDRCfg()->m_arrRecords.GetSize());
    m_cfg.unlockIDRCfg();
}

TEST_F(DataCfgEngine, ARecordOfAnotherFormatLosesItsPackageAndWaitsForDownload) {
    MakeDirs();
    Citygen("userdat --json " +
            Quote("[" +
                  Record("bj", 131,
                         "\"fm\":2000,\"ls\":5000,\"lpatchs\":1,\"spatchs\":2,\"lv\":3,\"lr\":50,\"lgv\":2,"
                         "\"sv\":4,\"sr\":10,\"sgv\":5,\"lu\":0") +
                  "," + Record("sh", 289, "\"fm\":4000,\"lv\":6") + "]") +
            " --out " + Quote(Path("vmp")));
    WriteFile(Path("vmp/bj.dat"), "old package");
    WriteFile(Path("vmp/bj.zip_seg"), "part");
    WriteFile(Path("vmp/sh.dat"), "current package");
    RenameCounter saves(Path("vmp"));

    ASSERT_EQ(1, Init());
    EXPECT_FALSE(Exists(Path("vmp/bj.dat")));
    EXPECT_FALSE(Exists(Path("vmp/bj.zip_seg")));
    EXPECT_TRUE(Exists(Path("vmp/sh.dat")));
    // Loading saves the store once; the format change once more.
    EXPECT_EQ(2, saves.Count("DVUserdat.cfg"));

    // What was saved, read back by a store of its own.
    CZVDCUserdat stored;
    ASSERT_EQ(1, stored.Init(CVString(Path("vmp/h/").c_str()), CVString(Path("cfg/").c_str())));
    CZVDCUserdatRecord* bj = stored.GetAt(CVString("bj"));
    ASSERT_NE(nullptr, bj);
    EXPECT_EQ(9, bj->local.state);
    EXPECT_EQ(1, bj->local.update);
    EXPECT_EQ(5000, bj->local.patchSize);
    EXPECT_EQ(5000, bj->server.patchSize);
    for (int v : {bj->local.version, bj->local.ratio, bj->local.gVersion, bj->server.version, bj->server.ratio,
                  bj->server.gVersion}) {
        EXPECT_EQ(0, v);
    }
    EXPECT_EQ(4000, bj->format);
    CZVDCUserdatRecord* sh = stored.GetAt(CVString("sh"));
    ASSERT_NE(nullptr, sh);
    EXPECT_EQ(6, sh->local.version);
    EXPECT_EQ(4, sh->local.state);
}

TEST_F(DataCfgEngine, RecordsTakeTheDirectoryNameOfTheirPackage) {
    MakeDirs();
    Citygen("cfg DVDirectory --json " +
            Quote("{\"dver\":1,\"records\":[" + DirectoryCity(131, "bj", "Beijing") + "," +
                  DirectoryCity(289, "sh", "old sh") + "]}") +
            " --out " + Quote(Path("cfg")));
    Citygen("userdat --json " + Quote("[" + Record("bj", 131) + "," + Record("sh", 289) + "," + Record("xx", 7) + "]") +
            " --out " + Quote(Path("vmp")));
    for (const char* p : {"vmp/bj.dat", "vmp/sh.dat", "vmp/xx.dat"}) WriteFile(Path(p), "package");
    RenameCounter saves(Path("vmp"));

    ASSERT_EQ(1, Init());
    // Loading saves the store once; the names once more.
    EXPECT_EQ(2, saves.Count("DVUserdat.cfg"));
    CZVDCUserdat stored;
    ASSERT_EQ(1, stored.Init(CVString(Path("vmp/h/").c_str()), CVString(Path("cfg/").c_str())));
    struct {
        const char* lp;
        const char* name;
        const char* serverName;
    } const cases[] = {{"bj", "Beijing", "Beijing"}, {"sh", "old sh", "old sh"}, {"xx", "old xx", "old xx"}};
    for (const auto& c : cases) {
        CZVDCUserdatRecord* r = stored.GetAt(CVString(c.lp));
        ASSERT_NE(nullptr, r) << c.lp;
        EXPECT_TRUE(r->local.name == CVString(c.name)) << c.lp;
        EXPECT_TRUE(r->server.name == CVString(c.serverName)) << c.lp;
    }
}

TEST_F(DataCfgEngine, CommandsAnswerTheirActionsAndZeroForTheRest) {
    ASSERT_EQ(1, Init());
    EXPECT_EQ(0, Command(109));
    CZVDCDirectory* first = nullptr;
    CZVDCDirectory* second = nullptr;
    EXPECT_EQ(1, Command(109, nullptr, reinterpret_cast<void**>(&first)));
    EXPECT_EQ(1, Command(109, nullptr, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(&m_cfg.m_directory, first);
    EXPECT_EQ(first, second);
    for (int action : {105, 106, 107, 108, 110, 112, 113, 114, 117, 118, 0, -1, 1506}) {
        EXPECT_EQ(0, Command(action)) << action;
    }
    // Null arguments.
    for (int action : {111, 115, 116, 119}) EXPECT_EQ(0, Command(action)) << action;
    // Pictures are taken over.
    for (int action : {111, 115}) {
        tagZVDEImageArg image{static_cast<unsigned char*>(VALLOC(4)), 4};
        std::memcpy(image.data, "\x89PNG", 4);
        EXPECT_EQ(1, Command(action, &image)) << action;
    }
    EXPECT_EQ(1, m_cfg.m_domStyle.m_image.attached);
    // No server copies: the lists have nothing to take in.
    EXPECT_EQ(1, Command(103));
    EXPECT_EQ(1, Command(104));
    _tavmo_vi::CVBundle query;
    query.SetInt(CVString("code"), 5);
    EXPECT_EQ(0, Command(116, &query));
}

TEST_F(DataCfgEngine, ThemeImportRecordsTheVersionsOfItsFiles) {
    ASSERT_EQ(1, Init());
    int theme = 1;
    mkdir(Path("style/mode_1").c_str(), 0755);
    // An empty theme: nothing saved.
    RenameCounter saves(Path("cfg"));
    EXPECT_EQ(1, Command(119, &theme));
    EXPECT_EQ(0, saves.Count("DVVersion.cfg"));

    WriteFile(Path("style/mode_1/map.sty"), StyleWithHead(5));
    const std::string rs = "python3 " + Quote(std::string(std::getenv("VI_SOURCE_DIR")) + "/tools/stylegen/stylegen.py") +
                           " pack " + Quote(Path("style/mode_1/map.rs")) + " --version 7 " +
                           Quote(Path("style/mode_1/map.sty"));
    ASSERT_EQ(0, std::system(rs.c_str()));
    WriteFile(Path("style/mode_1/notes.txt"), "skipped");
    EXPECT_EQ(1, m_cfg.OnMapThemeImport(1));
    EXPECT_EQ(1, saves.Count("DVVersion.cfg"));
    int local = -1, server = -1;
    m_cfg.m_version.GetAssetVersion(CVString("mode_1/map.sty"), local, server);
    EXPECT_EQ(5, local);
    m_cfg.m_version.GetAssetVersion(CVString("mode_1/map.rs"), local, server);
    EXPECT_EQ(7, local);

    // One unreadable style: nothing recorded, nothing saved.
    mkdir(Path("style/mode_2").c_str(), 0755);
    WriteFile(Path("style/mode_2/a.sty"), StyleWithHead(9));
    WriteFile(Path("style/mode_2/b.sty"), std::string("\x0a\x05\x08", 3));
    EXPECT_EQ(0, m_cfg.OnMapThemeImport(2));
    EXPECT_EQ(1, saves.Count("DVVersion.cfg"));
    local = -1;
    m_cfg.m_version.GetAssetVersion(CVString("mode_2/a.sty"), local, server);
    EXPECT_NE(9, local);
    // A theme folder that does not exist.
    EXPECT_EQ(0, m_cfg.OnMapThemeImport(3));
}

TEST_F(DataCfgEngine, AReplacedIndoorListCanBeReplacedAgain) {
    MakeDirs();
    Citygen("cfg DVIndoor --json " + Quote("{\"dver\":1,\"records\":[]}") + " --out " + Quote(Path("idr")));
    ASSERT_EQ(1, Init());
    ASSERT_NE(0, m_cfg.lockIDRCfg());
    m_cfg.getIDRCfg()->m_strUserDir = "kept/";
    CZVDCUserdatRecord user;
    user.local.cityId = 131;
    m_cfg.getIDRCfg()->m_arrUserRecords.Add(user);
    m_cfg.unlockIDRCfg();
    const std::string city = "{\"i\":7,\"n\":\"mall\",\"bl\":0,\"bt\":10,\"br\":10,\"bb\":0}";
    for (int round = 1; round <= 2; ++round) {
        Citygen("cfg DVIndoor --svc --json " +
                Quote("{\"dver\":" + std::to_string(round + 1) + ",\"records\":[" + city + "]}") + " --out " +
                Quote(Path("idr")));
        ASSERT_NE(0, m_cfg.lockIDRCfg());
        CZVDCIDRCfg* former = m_cfg.getIDRCfg();
        EXPECT_EQ(1, former->Update()) << round;
        CZVDCIDRCfg* now = m_cfg.getIDRCfg();
        EXPECT_NE(former, now) << round;
        EXPECT_EQ(round + 1, now->m_nDataVersion);
        EXPECT_EQ(1, now->m_arrRecords.GetSize());
        EXPECT_TRUE(now->m_strUserDir == CVString("kept/"));
        ASSERT_EQ(1, now->m_arrUserRecords.GetSize());
        EXPECT_EQ(131, now->m_arrUserRecords[0].local.cityId);
        m_cfg.unlockIDRCfg();
    }
}

}  // namespace
