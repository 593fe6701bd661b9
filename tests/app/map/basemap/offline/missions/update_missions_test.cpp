// The data update missions of the offline data source against the local
// data service: asset versions with styles and packs merged by the style
// manager, offline data versions with the city list, indoor versions, the
// info-bar version, the universal pack and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cJSON.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "app/map/style/ResPackFile.h"
#include "app/map/style/StyleManager.h"
#include "app/map/style/StyleSence.h"
#include "support/vitest/data_service.h"
#include "support/vitest/engine_lines.h"
#include "support/vitest/pb_writer.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStyleManager;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;

namespace {

// Message 65289 as posted: code, value and pointer, in arrival order.
class Bus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Seen {
        int code, value;
        intptr_t pointer;
    };
    ~Bus() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* pointer, unsigned int id, unsigned int code, int value) override {
        if (id != 65289) return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({static_cast<int>(code), value, reinterpret_cast<intptr_t>(pointer)});
        return 0;
    }
    std::vector<Seen> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // Position of the n-th (code, value), or -1.
    int Index(int code, int value, int n = 0) {
        std::vector<Seen> all = All();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].code == code && all[i].value == value && n-- == 0) return static_cast<int>(i);
        }
        return -1;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }
    int Count(int code, int value) {
        int n = 0;
        for (const Seen& s : All()) n += s.code == code && s.value == value;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

std::string Md5(const std::string& s) {
    unsigned char out[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(out, reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    return reinterpret_cast<char*>(out);
}

// A style file whose head carries version.
std::string StyleFile(int version) {
    vdtest::Pb head;
    head.U(1, static_cast<uint64_t>(version)).Bytes(5, "map");
    vdtest::Pb scene;
    scene.Msg(1, head);
    return scene.b;
}

// A whole style container; dataMd5 empty: the style's own digest.
std::string WholeContainer(const std::string& style, std::string dataMd5 = "") {
    std::vector<unsigned char> packed(compressBound(style.size()));
    uLongf n = packed.size();
    compress(packed.data(), &n, reinterpret_cast<const Bytef*>(style.data()), style.size());
    vdtest::Pb c;
    c.U(1, 0).Bytes(3, dataMd5.empty() ? Md5(style) : dataMd5);
    c.Bytes(4, std::string(reinterpret_cast<char*>(packed.data()), n)).U(5, style.size());
    return c.b;
}

// A patch container whose patch does not apply (its file digest fails).
std::string BrokenPatchContainer() {
    const std::string patch = "not a patch";
    vdtest::Pb c;
    c.U(1, 1).Bytes(2, Md5("never")).Bytes(3, Md5(patch)).Bytes(4, patch).U(5, 100);
    return c.b;
}

std::string Source() { return std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : ""; }

// A resource pack by stylegen: one file of n bytes made from seed.
void Pack(const std::string& path, int version, int format, const std::string& seed, size_t n = 2000) {
    std::string content;
    while (content.size() < n) content += seed + std::to_string(content.size());
    content.resize(n);
    WriteFile(path + ".src", content);
    const std::string cmd = "python3 " + Quote(Source() + "/tools/stylegen/stylegen.py") + " pack " + Quote(path) +
                            " --version " + std::to_string(version) + " --format " + std::to_string(format) +
                            " icon.png=" + Quote(path + ".src");
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::remove((path + ".src").c_str());
}

struct LogLine {
    std::string method, path, query, range, body;
    int status = 0;
};

std::vector<LogLine> ReadLog(const std::string& path, size_t from) {
    std::vector<LogLine> out;
    const std::string text = ReadFile(path);
    size_t at = from;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        cJSON* j = cJSON_Parse(text.substr(at, end - at).c_str());
        at = end + 1;
        if (!j) continue;
        auto str = [&](const char* k) {
            cJSON* v = cJSON_GetObjectItem(j, k);
            return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
        };
        LogLine l;
        l.method = str("method");
        l.path = str("path");
        l.query = str("query");
        l.range = str("Range");
        l.body = str("body");
        cJSON* s = cJSON_GetObjectItem(j, "status");
        l.status = cJSON_IsNumber(s) ? s->valueint : 0;
        cJSON_Delete(j);
        if (l.path != "/ctl") out.push_back(l);
    }
    return out;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const EZVDBEndpoint kHosts[] = {kVectorFileHost, kClientServiceHost, kNewDomainHost, kIndoorDataHost};

class UpdateMissions : public vmptest::SourceFixture {
public:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(CVMsg::GlobalInit());
        _tavmo_vi::CVUrlUtility::SetSignKey("update-missions-test");
        // The style manager answers (and ends the delivery of) the codes it
        // merges for: the recorder comes first.
        s_bus = new Bus();
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(s_bus));
        s_dir = new datacfgtest::ScratchDir();
        s_service = s_dir->Path() + "service/";
        mkdir(s_service.c_str(), 0755);
        vitest::StartServiceChild({"python3", Source() + "/tools/dataservice/dataservice.py", "--packages", s_service,
                                   "--log", s_dir->Path() + "service.log"},
                                  "", s_pid, s_port);
    }
    static void TearDownTestSuite() {
        vitest::StopServiceChild(s_pid);
        _tavmo_vi::CVUrlUtility::SetSignKey("");
        delete s_dir;
        s_dir = nullptr;
        delete s_bus;
        s_bus = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_GT(s_port, 0);
        SourceFixture::SetUp();
        mkdir(Path("style/mode_1").c_str(), 0755);
        ASSERT_EQ(0, std::system(("rm -rf " + Quote(s_service) + " && mkdir -p " + Quote(s_service + "vSty/mode_1") +
                                  " " + Quote(s_service + "vRes/mode_1") + " " + Quote(s_service + "universal"))
                                     .c_str()));
        Switch("reset=1");
        m_logFrom = ReadFile(s_dir->Path() + "service.log").size();
        for (EZVDBEndpoint e : kHosts) ASSERT_TRUE(CZVDBServiceHosts::Set(e, CVString(Host().c_str())));
        ASSERT_EQ(1, CVStyleManager::Manager()->Init(Dir("style/"), Dir("idr/"), 2, 0, 1.0f));
        m_bus.Clear();
    }
    void TearDown() override {
        // The source first: its client stops before the hosts go.
        SourceFixture::TearDown();
        for (EZVDBEndpoint e : kHosts) CZVDBServiceHosts::Set(e, CVString());
    }

    static std::string Host() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static void Switch(const std::string& query) {
        const std::string cmd = "curl -s -o /dev/null " + Quote(Host() + "/ctl?" + query);
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }
    static void Serve(const std::string& name, const std::string& bytes) { WriteFile(s_service + name, bytes); }
    std::vector<LogLine> Log() { return ReadLog(s_dir->Path() + "service.log", m_logFrom); }
    // The service's requests and the messages seen, for failure output.
    std::string Trace() {
        std::string out = "requests:\n";
        for (const LogLine& l : Log())
            out += l.method + " " + l.path + "?" + l.query.substr(0, 60) + " [" + l.range + "] " +
                   std::to_string(l.status) + "\n";
        out += "messages:";
        for (const Bus::Seen& m : m_bus.All()) out += " (" + std::to_string(m.code) + "," + std::to_string(m.value) + ")";
        return out;
    }
    // Log lines of requests whose path ends with tail and whose query holds text.
    std::vector<LogLine> Requests(const std::string& tail, const std::string& text) {
        std::vector<LogLine> out;
        for (const LogLine& l : Log()) {
            const bool ends = l.path.size() >= tail.size() && l.path.compare(l.path.size() - tail.size(), tail.size(), tail) == 0;
            if (ends && l.query.find(text) != std::string::npos) out.push_back(l);
        }
        return out;
    }
    // A local version file with these asset versions.
    void LocalAssets(int style, int pack) {
        WriteFile(Path("cfg/DVVersion.cfg"), "{\"assets\":[{\"path\":\"mode_1/map.sty\",\"version\":" +
                                                 std::to_string(style) + "},{\"path\":\"mode_1/map.rs\",\"version\":" +
                                                 std::to_string(pack) + "}]}");
    }
    void ServerAssets(int style, int pack) {
        Serve("DVAssetVersion.json", "{\"result\":{\"error\":0},\"content\":[{\"path\":\"mode_1/map.sty\",\"version\":" +
                                         std::to_string(style) + "},{\"path\":\"mode_1/map.rs\",\"version\":" +
                                         std::to_string(pack) + "}]}");
    }
    void Queue(CZVDBMission& mission) { m_source->MissionQueueForTest().AddTail(mission); }
    void QueueAssetCheck() {
        CZVDBMission check;
        CVString none;
        m_cfg.m_version.GetMission(check, none, none, none);
        ASSERT_TRUE(check.IsValid());
        Queue(check);
    }
    // A style file whose download fails: the live style stays, the local
    // version becomes localAfter.
    void FailedStyle(const std::string& container, int localAfter) {
        LocalAssets(3, 1);
        WriteFile(Path("style/mode_1/map.sty"), StyleFile(3));
        ServerAssets(5, 1);
        Serve("vSty/mode_1/map.sty", container);
        Start(false);
        CVArray<CVString> names;
        names.Add(CVString("mode_1/map.sty"));
        m_source->OnCommand(static_cast<EZVDBAction>(120), &names, nullptr);
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Index(13, 0) >= 0; }, 30000)) << Trace();
        EXPECT_EQ(StyleFile(3), ReadFile(Path("style/mode_1/map.sty")));
        EXPECT_FALSE(Exists(Path("style/mode_1/map.sty_svc")));
        EXPECT_FALSE(Exists(Path("style/mode_1/map.sty_seg")));
        int local = -1, server = -1;
        ASSERT_EQ(1, m_cfg.m_version.GetAssetVersion(CVString("mode_1/map.sty"), local, server));
        EXPECT_EQ(localAfter, local);
        EXPECT_NE(std::string::npos, VersionFile().find("{\"path\":\"mode_1/map.sty\",\"version\":" +
                                                        std::to_string(localAfter) + "}"));
    }
    std::string VersionFile() { return ReadFile(Path("cfg/DVVersion.cfg")); }

    static datacfgtest::ScratchDir* s_dir;
    static std::string s_service;
    static pid_t s_pid;
    static int s_port;
    static Bus* s_bus;
    Bus& m_bus = *s_bus;
    size_t m_logFrom = 0;
};

datacfgtest::ScratchDir* UpdateMissions::s_dir = nullptr;
std::string UpdateMissions::s_service;
pid_t UpdateMissions::s_pid = -1;
int UpdateMissions::s_port = 0;
Bus* UpdateMissions::s_bus = nullptr;

// ---------------------------------------------------------------- assets

TEST_F(UpdateMissions, NewerStyleAndPackReplaceTheThemeFilesAndTheManagerMergesThem) {
    LocalAssets(3, 1);
    WriteFile(Path("style/mode_1/map.sty"), StyleFile(3));
    Pack(Path("style/mode_1/map.rs"), 1, 300, "old");
    ServerAssets(5, 2);
    Serve("vSty/mode_1/map.sty", WholeContainer(StyleFile(5)));
    Pack(s_service + "vRes/mode_1/map.rs", 2, 300, "new");
    Start(false);

    m_source->CheckMapMission(&m_cfg);
    m_source->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Index(13, 1) >= 0; }, 30000)) << Trace();
    ASSERT_GE(m_bus.Index(13, 0), 0);
    EXPECT_LT(m_bus.Index(13, 0), m_bus.Index(13, 1));
    EXPECT_EQ(1, m_bus.All()[m_bus.Index(13, 0)].pointer);
    EXPECT_EQ(1, m_bus.Count(13, 0));

    int version = 0;
    ASSERT_EQ(1, CZVDCStyle::ReadVersion(Dir("style/mode_1/map.sty"), version));
    EXPECT_EQ(5, version);
    const std::string saved = VersionFile();
    EXPECT_NE(std::string::npos, saved.find("{\"path\":\"mode_1/map.sty\",\"version\":5}")) << saved;
    EXPECT_NE(std::string::npos, saved.find("{\"path\":\"mode_1/map.rs\",\"version\":2}")) << saved;
    // The pack passed its check and the merge made the next pack, version 2.
    ASSERT_TRUE(Exists(Path("style/mode_1/map.rs_new")));
    ASSERT_EQ(1, CZVDCMapRes::ReadVersion(Dir("style/mode_1/map.rs_new"), version));
    EXPECT_EQ(2, version);
    // The scene's next pack load adopts it.
    _tavmo_vi::CVStyleSence scene(_tavmo_vi::MapStyleSence::Map);
    CResPackFile pack;
    ASSERT_EQ(1, scene.LoadRes(Dir("style/mode_1/map.rs"), Dir("style/mode_1/map.rs_new"), CVString(), pack));
    EXPECT_EQ(2, pack.GetResVersion());
    // Both files were asked for their theme and versions.
    EXPECT_EQ(1u, Requests("vecdata/", "qt=vSty&c=mode_1%2Fmap.sty&v=3&serv=5").size());
    EXPECT_EQ(1u, Requests("vecdata/", "qt=vRes&c=mode_1%2Fmap.rs&v=1&serv=2").size());
}

TEST_F(UpdateMissions, AStyleWithAWrongDigestLeavesTheLiveStyleAndItsVersion) {
    FailedStyle(WholeContainer(StyleFile(5), Md5("other")), 3);
}

TEST_F(UpdateMissions, AStylePatchThatFailsResetsTheLocalVersionSoTheWholeFileComesNext) {
    FailedStyle(BrokenPatchContainer(), 0);
}

TEST_F(UpdateMissions, AFailedPackStillLetsThemeMessageFollowTheLastCompletion) {
    LocalAssets(3, 1);
    WriteFile(Path("style/mode_1/map.sty"), StyleFile(3));
    Pack(Path("style/mode_1/map.rs"), 1, 300, "old");
    ServerAssets(5, 2);
    Serve("vSty/mode_1/map.sty", WholeContainer(StyleFile(5)));
    // A pack of another format fails its check.
    Pack(s_service + "vRes/mode_1/map.rs", 2, 7, "new");
    Start(false);
    QueueAssetCheck();
    m_source->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Index(13, 0) >= 0; }, 30000)) << Trace();
    EXPECT_EQ(1, m_bus.Count(13, 0));
    // Both asset requests were over before it.
    EXPECT_EQ(1u, Requests("vecdata/", "qt=vSty").size());
    EXPECT_EQ(1u, Requests("vecdata/", "qt=vRes").size());
    EXPECT_FALSE(Exists(Path("style/mode_1/map.rs_svc")));
    EXPECT_NE(std::string::npos, VersionFile().find("{\"path\":\"mode_1/map.rs\",\"version\":1}"));
    EXPECT_NE(std::string::npos, VersionFile().find("{\"path\":\"mode_1/map.sty\",\"version\":5}"));
}

// ---------------------------------------------------------------- offline data versions

TEST_F(UpdateMissions, AnOfflineVersionReplyBringsTheCityListAndSmartLevels) {
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lv\":7,\"lsv\":2") + "]");
    Serve("DVOfflineVersion.json", "{\"v_cdx\":9,\"v_hot\":0,\"smart_level_param\":3,\"smart_level_ver\":4}");
    ASSERT_TRUE(datacfgtest::Citygen(
        "cfg DVDirectory --json " +
        Quote("{\"dver\":9,\"records\":[{\"i\":555,\"n\":\"Nice\",\"p\":\"nice\",\"h\":\"x\",\"l\":11,\"x\":5,"
              "\"y\":6,\"v\":3,\"s\":1000,\"bl\":0,\"bt\":100,\"br\":100,\"bb\":0,\"its\":1,\"dom\":0,\"cl\":2}]}") +
        " --out " + Quote(s_service)));
    Start(false);
    m_source->OnCommand(static_cast<EZVDBAction>(217), nullptr, nullptr);
    ASSERT_TRUE(vitest::WaitFor([&] { return VersionFile().find("\"c\":9") != std::string::npos; }, 30000))
        << Trace();

    CVRect rect(10, 90, 90, 10);
    CVArray<CZVDCDirectoryRecord*> found;
    m_cfg.m_directory.Lock();
    m_cfg.m_directory.Query(ZVDE_QUERY_MAP, 11, &rect, found);
    bool nice = false;
    for (int i = 0; i < found.GetSize(); ++i) nice = nice || found[i]->m_nId == 555;
    m_cfg.m_directory.Unlock();
    EXPECT_TRUE(nice);

    EXPECT_EQ(3, SmartLevelManager::GetInstance()->GetParameterVersion());
    EXPECT_EQ(4, SmartLevelManager::GetInstance()->GetDataVersion());
    EXPECT_NE(std::string::npos, VersionFile().find("\"smart_level_param\":3,\"smart_level_ver\":4"));

    std::vector<LogLine> posts;
    for (const LogLine& l : Log())
        if (l.method == "POST") posts.push_back(l);
    ASSERT_EQ(1u, posts.size());
    // The form's pairs, each key once.
    const std::string form = "&" + posts[0].body;
    for (const char* field : {"&c=131", "&v=7", "&offsv=2"})
        EXPECT_EQ(1u, Occurrences(form, field)) << field << " " << posts[0].body;
    EXPECT_EQ(3u, Occurrences(form, "=")) << posts[0].body;
    // The list came after the version reply, at the head.
    EXPECT_EQ(1u, Requests("vecdata/", "qt=vFile&c=cityidx").size());
}

// ---------------------------------------------------------------- indoor and info bar

TEST_F(UpdateMissions, IndoorVersionsBringStyleAndPackAndTellOnceWhenBothAreIn) {
    Serve("DVIDRVersion.json",
          "{\"result\":{\"error\":0},\"content\":{\"v_dat\":5,\"v_idrbb\":1,\"v_idrstyle\":2,\"v_rsc\":3}}");
    Serve("idrstyle.sty", WholeContainer(StyleFile(2)));
    Pack(s_service + "rsc.rs", 3, 1, "indoor");
    Start(false);
    CZVDBMission check;
    m_cfg.m_version.GetIDRMission(check);
    Queue(check);
    m_source->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Index(14, 0) >= 0; }, 30000)) << Trace();
    ASSERT_TRUE(vitest::WaitFor([&] { return !m_source->MissionQueueForTest().GetSize(); }));
    EXPECT_EQ(1, m_bus.Count(14, 0));
    EXPECT_EQ(2, m_bus.All()[m_bus.Index(14, 0)].pointer);
    EXPECT_EQ(1, m_bus.Count(51, 0));
    EXPECT_LT(m_bus.Index(51, 0), m_bus.Index(14, 0));
    const std::string saved = VersionFile();
    for (const char* field : {"\"didr\":5", "\"idrs\":2", "\"idrresver\":3"})
        EXPECT_NE(std::string::npos, saved.find(field)) << field << " " << saved;
    int version = 0;
    ASSERT_EQ(1, CZVDCStyle::ReadVersion(Dir("idr/baseindoormap.sty"), version));
    EXPECT_EQ(2, version);
    EXPECT_TRUE(Exists(Path("idr/ResPackIndoorMap.rs_svc")) || Exists(Path("idr/ResPackIndoorMap.rs_new")));
}

TEST_F(UpdateMissions, TheInfoBarVersionIsSignedAndSaved) {
    Serve("DVBarVersion.json", "{\"result\":{\"error\":0},\"bar\":{\"version\":\"42\"}}");
    Start(false);
    CZVDBMission bar;
    m_cfg.m_version.GetBarVerMission(bar);
    ASSERT_TRUE(bar.IsValid());
    Queue(bar);
    m_source->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return VersionFile().find("\"bardataver\":42") != std::string::npos; }));
    const std::vector<LogLine> asked = Requests("phpui2/", "qt=bar&action=getVersion");
    ASSERT_EQ(1u, asked.size());
    EXPECT_NE(std::string::npos, asked[0].query.find("&version=0&pversion=2&rp_format=json")) << asked[0].query;
    EXPECT_NE(std::string::npos, asked[0].query.find("&sign=")) << asked[0].query;

    // Sent again once: a second Repeated of the same request sends nothing.
    ASSERT_EQ(1, m_source->Repeated());
    ASSERT_TRUE(vitest::WaitFor([&] { return Requests("phpui2/", "qt=bar").size() == 2; }));
    ASSERT_TRUE(vitest::WaitFor([&] { return !m_source->MissionQueueForTest().GetSize(); }));
    EXPECT_EQ(0, m_source->Repeated());
    EXPECT_EQ(1, m_source->RequestCounterForTest());

    // Without the signing key no request can be built.
    _tavmo_vi::CVUrlUtility::SetSignKey("");
    CZVDBMission unsigned_;
    m_cfg.m_version.GetBarVerMission(unsigned_);
    _tavmo_vi::CVUrlUtility::SetSignKey("update-missions-test");
    EXPECT_FALSE(unsigned_.IsValid());
}

// ---------------------------------------------------------------- universal pack

TEST_F(UpdateMissions, TheUniversalPackStreamsWithARangedRequestAndIsMerged) {
    Pack(Path("style/Universal.rs"), 1, 300, "univ-old", 5000);
    Pack(s_service + "universal/Universal.rs", 7, 300, "univ", 500 * 1024);
    Start(false);
    _tavmo_vi::CVBundle content = vmptest::Content(7, Host() + "/universal/Universal.rs");
    ASSERT_EQ(1, m_source->ContentUpdate(content));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Index(109, 1) >= 0; }, 30000)) << Trace();
    ASSERT_GE(m_bus.Index(109, 0), 0);
    EXPECT_LT(m_bus.Index(109, 0), m_bus.Index(109, 1));
    EXPECT_EQ(1, m_bus.All()[m_bus.Index(109, 0)].pointer);
    std::vector<LogLine> asked;
    for (const LogLine& l : Log())
        if (l.path == "/universal/Universal.rs") asked.push_back(l);
    ASSERT_FALSE(asked.empty());
    // The service logs a request once answered, so ranges may be logged out of order.
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(),
                            [](const LogLine& l) { return l.range.rfind("bytes=0-", 0) == 0; }))
        << asked[0].range;
    for (const LogLine& l : asked) EXPECT_EQ(std::string::npos, l.query.find("Range=")) << l.query;
    EXPECT_TRUE(Exists(Path("style/Universal.rs_new")));
    EXPECT_FALSE(Exists(Path("style/Universal.rs_seg")));
}

// ---------------------------------------------------------------- failures

TEST_F(UpdateMissions, RepliesOfAnEarlierRequestAreDropped) {
    Start(false);
    char body[] = "{}";
    const unsigned current = static_cast<unsigned>(m_source->RequestCounterForTest());
    EXPECT_EQ(-1, m_source->RstProc(1003, body, 2, current + 1));
    EXPECT_EQ(0, m_source->RstProc(1003, body, 2, current));
    // Without a current mission Repeated sends nothing.
    EXPECT_EQ(0, m_source->Repeated());
}

TEST_F(UpdateMissions, AMissionToAStoppedServiceIsTriedThreeTimesThenDropped) {
    // A loopback port nobody listens on. The socket stays bound, not listening,
    // so no other test's server can take the port while this one runs.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
    const std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorFileHost, CVString(dead.c_str())));
    vitest::EngineLines lines;
    Start(false);
    QueueAssetCheck();
    m_source->Request();
    std::vector<std::string> seen;
    // Three tries take about 15 s of the client's real retry time; a loaded
    // machine stretches it.
    ASSERT_TRUE(vitest::WaitFor([&] {
        for (const std::string& l : lines.Take()) seen.push_back(l);
        return vitest::EngineLines::Has(seen, ": DVVersion");
    }, 150000));
    EXPECT_EQ(3, m_source->RequestCounterForTest());
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());
}

TEST_F(UpdateMissions, APackWhoseContentChangesIsFetchedOnceMoreFromTheStart) {
    LocalAssets(3, 1);
    Pack(Path("style/mode_1/map.rs"), 1, 300, "old");
    ServerAssets(3, 2);
    Pack(s_service + "vRes/mode_1/map.rs", 2, 300, "new", 700 * 1024);
    Switch("change=1");
    Start(false);
    QueueAssetCheck();
    m_source->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Count(13, 0) >= 2; }, 30000)) << Trace();
    int fromStart = 0;
    for (const LogLine& l : Requests("vecdata/", "qt=vRes")) fromStart += l.range.rfind("bytes=0-", 0) == 0;
    EXPECT_EQ(2, fromStart);
    EXPECT_FALSE(Exists(Path("style/mode_1/map.rs_seg")));
    EXPECT_FALSE(Exists(Path("style/mode_1/map.rs_svc")));
}

}  // namespace
