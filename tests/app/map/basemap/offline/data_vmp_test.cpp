#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "data_vmp_support.h"
#include "support/vitest/log_observer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;
using vmptest::Citygen;
using vmptest::Content;
using vmptest::Quote;
using vmptest::Zip;

namespace {

class OfflineSource : public vmptest::SourceFixture {};

TEST_F(OfflineSource, InitRefusesMissingArgumentsAndChangesNothing) {
    CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
    ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
    CZVMDDataVMP source;
    CVString data = Dir("vmp/"), import = Dir("import/"), empty;
    EXPECT_EQ(0, source.Init(empty, import, &m_cfg, &m_buffer, 64));
    EXPECT_EQ(0, source.Init(data, empty, &m_cfg, &m_buffer, 64));
    EXPECT_EQ(0, source.Init(data, import, nullptr, &m_buffer, 64));
    EXPECT_EQ(0, source.Init(data, import, &m_cfg, nullptr, 64));
    EXPECT_FALSE(Exists(Path("smartLevel")));
    CVRect rect(0, 10, 10, 0);
    EXPECT_EQ(0, source.IsExisted(12, &rect, nullptr, kDescribeVectorMap));
    EXPECT_FALSE(source.Query(12, &rect, kDescribeVectorMap));
}

TEST_F(OfflineSource, BorrowsOneClientOfThePoolAndReturnsIt) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    CVHttpClientPool* pool = CVHttpClientPool::GetInstanceAddRef();
    ASSERT_NE(nullptr, pool);
    // The process-wide smart-level manager, which Init sets up, keeps a
    // client of its own for good: made before counting.
    ASSERT_NE(nullptr, SmartLevelManager::GetInstance());
    const int lent = pool->GetLentCount();
    {
        CZVMDDataVMP source;
        EXPECT_EQ(lent + 1, pool->GetLentCount());
        CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
        ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
        CVString data = Dir("vmp/"), import = Dir("import/");
        EXPECT_EQ(1, source.Init(data, import, &m_cfg, &m_buffer, 64));
    }
    EXPECT_EQ(lent, pool->GetLentCount());
    pool->Release();
    CVComServer::UnitComServer();
}

TEST_F(OfflineSource, QueryGivesTheUnitOfTheUsersPackage) {
    MakePackage("bj", vmptest::CitySpec());
    const cJSON* unit = vmptest::FirstUnitWithData(m_manifest);
    ASSERT_NE(nullptr, unit);
    const std::string payload = Payload("bj", unit);
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();

    CVRect rect = vmptest::UnitRect(unit);
    std::shared_ptr<CZVDBEntiy> e = m_source->Query(12, &rect, kDescribeVectorMap);
    ASSERT_TRUE(e);
    // The unit decoded directly: the package's names, the unit's bound.
    CZVMDFrame frame;
    frame.m_nSourceMode = 1;
    ASSERT_EQ(1, frame.Init(Dir("vmp/"), 8, &m_buffer, nullptr));
    CZVDBEntiyData data;
    ASSERT_EQ(1, frame.LoadData(CVString("bj"), 0, 12, &rect, nullptr, &data));
    const std::string names = offlinetest::NameSet(m_manifest, ReadFile(Path("vmp/bj.dat")));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(offlinetest::DirectJson(payload, data.m_id.m_rcBound, names), tiledump::EntityJson(*e));
    int value = 0;
    EXPECT_NE(0, m_source->IsExisted(12, &rect, &value, kDescribeVectorMap));
    // Again, with the package open.
    std::shared_ptr<CZVDBEntiy> again = m_source->Query(12, &rect, kDescribeVectorMap);
    ASSERT_TRUE(again);
    EXPECT_EQ(tiledump::EntityJson(*e), tiledump::EntityJson(*again));

    // Null rectangle, no kind, a place without packages.
    EXPECT_EQ(0, m_source->IsExisted(12, nullptr, &value, kDescribeVectorMap));
    EXPECT_EQ(0, m_source->IsExisted(12, &rect, &value, kDescribeNone));
    EXPECT_FALSE(m_source->Query(12, nullptr, kDescribeVectorMap));
    EXPECT_FALSE(m_source->Query(12, &rect, kDescribeNone));
    CVRect away(100, 200, 200, 100);
    EXPECT_EQ(0, m_source->IsExisted(12, &away, &value, kDescribeVectorMap));
    EXPECT_FALSE(m_source->Query(12, &away, kDescribeVectorMap));
}

// Index error records, each with whether the reader's lock was held by the
// reporting thread.
class IndexErrorObserver : public vitest::LogObserver {
public:
    explicit IndexErrorObserver(_tavmo_vi::CVMutex& reader) : m_reader(reader) {}
    int AddLog(int type, int, long long, const CVString& action, const _tavmo_vi::CVBundle*) override {
        if (type == 2220 && action == CVString("FrameIndexError")) heldWhileReported.push_back(m_reader.IsLockedByCurrentThread());
        return 1;
    }
    std::vector<bool> heldWhileReported;

private:
    _tavmo_vi::CVMutex& m_reader;
};

TEST_F(OfflineSource, IndexErrorsAreReportedAfterTheReaderIsFree) {
    MakePackage("bj", vmptest::CitySpec());
    // The layer's block-set entry below the spatial index.
    std::string bytes = ReadFile(Path("vmp/bj.dat"));
    offlinetest::PutU32(bytes, static_cast<size_t>(offlinetest::Field(m_manifest, "data_start") + 320), 100);
    WriteFile(Path("vmp/bj.dat"), bytes);
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    IndexErrorObserver observer(m_source->ReaderMutexForTest());
    _tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::GetInstance();
    monitor->AttachMonitorObserver(&observer);
    CVRect rect = vmptest::UnitRect(vmptest::FirstUnitWithData(m_manifest));
    EXPECT_FALSE(m_source->Query(12, &rect, kDescribeVectorMap));
    const size_t afterQuery = observer.heldWhileReported.size();
    EXPECT_EQ(0, m_source->IsExisted(12, &rect, nullptr, kDescribeVectorMap));
    monitor->AttachMonitorObserver(nullptr);
    _tavmo_vi::CMonitorVI::ReleaseInstance();
    EXPECT_GE(afterQuery, 1u);
    EXPECT_GT(observer.heldWhileReported.size(), afterQuery);
    for (size_t i = 0; i < observer.heldWhileReported.size(); ++i) EXPECT_FALSE(observer.heldWhileReported[i]) << i;
}

TEST_F(OfflineSource, AMissionQueuedDuringADispatchIsSentByTheDispatchingThread) {
    // Without a client every send succeeds at once; the hook stands for a
    // reply that queues the next mission and asks for it while the first
    // send is still returning.
    Start(false);
    auto mission = [](const char* name) {
        CZVDBMission m;
        m.m_nType = eZVDBMTVersion;
        m.m_strName = CVString(name);
        m.m_strUrl = CVString("http://127.0.0.1:1/vecdata/?qt=version");
        return m;
    };
    CZVDBMission first = mission("first"), second = mission("second");
    m_source->MissionQueueForTest().AddTail(first);
    int asked = 0, answered = -1;
    m_source->SetAfterSendHookForTest([&] {
        if (asked++) return;
        m_source->MissionQueueForTest().AddTail(second);
        answered = m_source->Request();
    });
    EXPECT_EQ(1, m_source->Request());
    m_source->SetAfterSendHookForTest(nullptr);
    EXPECT_EQ(0, answered) << "the dispatch in progress takes it";
    EXPECT_EQ(2, m_source->RequestCounterForTest());
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());
}

TEST_F(OfflineSource, CountryLevelsAnswerOnlyFromTheCountryPackage) {
    MakePackage("bj", vmptest::CitySpec());
    const cJSON* cityUnit = vmptest::FirstUnitWithData(m_manifest);
    ASSERT_NE(nullptr, cityUnit);
    CVRect rect = vmptest::UnitRect(cityUnit);
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    EXPECT_EQ(0, m_source->IsExisted(10, &rect, nullptr, kDescribeVectorMap));
    EXPECT_FALSE(m_source->Query(10, &rect, kDescribeVectorMap));
    // The city package opened for level 12 is not used for level 10.
    EXPECT_TRUE(m_source->Query(12, &rect, kDescribeVectorMap));
    EXPECT_FALSE(m_source->Query(10, &rect, kDescribeVectorMap));
    m_source.reset();

    MakePackage("quanguo", vmptest::CountrySpec());
    const cJSON* unit = vmptest::FirstUnitWithData(m_manifest);
    ASSERT_NE(nullptr, unit);
    CVRect country = vmptest::UnitRect(unit);
    WriteRecords("[" + vmptest::Record("bj", 131) + "," + vmptest::Record("quanguo", 1) + "]");
    CZVDEDataCfg cfg;
    CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
    ASSERT_EQ(1, cfg.Init(d1, d2, d3, d4, d5));
    CZVMDDataVMP source;
    CVString data = Dir("vmp/"), import = Dir("import/");
    ASSERT_EQ(1, source.Init(data, import, &cfg, &m_buffer, 64));
    EXPECT_NE(0, source.IsExisted(10, &country, nullptr, kDescribeVectorMap));
    EXPECT_TRUE(source.Query(10, &country, kDescribeVectorMap));
}

TEST_F(OfflineSource, AssetActionsQueueTheirMissionsAtTheHead) {
    mkdir(Path("style/mode_1").c_str(), 0755);
    Start();
    // Null argument and an empty list: nothing.
    EXPECT_EQ(0, Command(120));
    CVArray<CVString> none;
    EXPECT_EQ(0, Command(120, &none));
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());

    CZVDBMission tail;
    tail.m_nType = 3;
    tail.m_strName = "DVHotcity";
    m_source->MissionQueueForTest().AddTail(tail);
    CVArray<CVString> names;
    names.Add(CVString("mode_1/map.sty"));
    names.Add(CVString("mode_1/map.rs"));
    names.Add(CVString("mode_9/absent.sty"));  // theme not installed
    EXPECT_EQ(0, Command(120, &names));
    EXPECT_EQ(2, m_source->StyleResMissionCountForTest());
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(3, queued.GetSize());
    // Each went to the head: the last name first.
    EXPECT_EQ(14, queued[0].m_nType);
    EXPECT_TRUE(queued[0].m_strName == CVString("mode_1/map"));
    EXPECT_EQ(4, queued[1].m_nType);
    EXPECT_EQ(3, queued[2].m_nType);

    // The style repair message does the same and answers 1.
    EXPECT_EQ(1, m_source->Update(&names, 65289, 107, 0));
    EXPECT_EQ(2, Drain().GetSize());
    EXPECT_EQ(4, m_source->StyleResMissionCountForTest());
    EXPECT_EQ(0, m_source->Update(&names, 65289, 107, 1));
    EXPECT_EQ(0, m_source->Update(&names, 65289, 13, 0));
    EXPECT_EQ(1, m_source->Update(nullptr, 96, 0, 0));
    EXPECT_EQ(0, Drain().GetSize());

    // Completions count down and stop at 0.
    for (int expected : {3, 2, 1, 0, 0}) EXPECT_EQ(expected, m_source->GetStyleResMissionCnt());
    EXPECT_EQ(1, m_source->IncreaseIDRStyleResMissionCnt());
    EXPECT_EQ(0, m_source->GetIDRStyleResMissionCnt());
    EXPECT_EQ(0, m_source->GetIDRStyleResMissionCnt());
}

TEST_F(OfflineSource, OfflineVersionActionQueuesOnePostMissionWithTheRecordLists) {
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lv\":7,\"lsv\":2") + "," +
                 vmptest::Record("sh", 289, "\"lv\":9,\"lsv\":0") + "]");
    Start();
    CZVDBMission tail;
    tail.m_nType = 3;
    m_source->MissionQueueForTest().AddTail(tail);
    EXPECT_EQ(0, Command(217));
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(2, queued.GetSize());
    EXPECT_EQ(3, queued[0].m_nType);
    EXPECT_EQ(48, queued[1].m_nType);
    CVString value;
    ASSERT_TRUE(queued[1].m_mapParams.Lookup(CVString("c"), value));
    EXPECT_TRUE(value == CVString("131,289"));
    ASSERT_TRUE(queued[1].m_mapParams.Lookup(CVString("v"), value));
    EXPECT_TRUE(value == CVString("7,9"));
    ASSERT_TRUE(queued[1].m_mapParams.Lookup(CVString("offsv"), value));
    EXPECT_TRUE(value == CVString("2,0"));

    // 216 keeps the flag; null answers 0; the city actions answer 0 for now.
    int flag = 0;
    EXPECT_EQ(1, Command(216, &flag));
    EXPECT_EQ(0, Command(216));
    for (int action : {100, 101, 108, 200, 207, 215, 1000, 1, 119}) EXPECT_EQ(0, Command(action)) << action;
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());
}

TEST_F(OfflineSource, AContentUpdateQueuesTheUniversalPackOnce) {
    Start();
    // Nothing announced yet.
    EXPECT_EQ(0, Command(1506));
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());

    struct {
        const char* url;
        bool accepted;
    } const refused[] = {{"http://cdn.example.com/u.rs", false},
                         {"ftp://cdn.example.com/u.rs", false},
                         {"https://user@cdn.example.com/u.rs", false},
                         {"http://127.0.0.1.example.com/u.rs", false},
                         {"", false}};
    for (const auto& c : refused) {
        _tavmo_vi::CVBundle content = Content(7, c.url);
        EXPECT_EQ(1, m_source->ContentUpdate(content)) << c.url;
        EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize()) << c.url;
    }
    _tavmo_vi::CVBundle zero = Content(0, "https://cdn.example.com/u.rs");
    EXPECT_EQ(1, m_source->ContentUpdate(zero));
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());

    WriteFile(Path("style/Universal.rs_seg"), "partial");
    _tavmo_vi::CVBundle content = Content(7, "https://cdn.example.com/u.rs");
    EXPECT_EQ(1, m_source->ContentUpdate(content));
    EXPECT_FALSE(Exists(Path("style/Universal.rs_seg")));
    EXPECT_EQ(7, m_cfg.m_version.local.universalRes);
    _tavmo_vi::CVBundle later = Content(8, "https://cdn.example.com/v.rs");
    EXPECT_EQ(1, m_source->ContentUpdate(later));
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(1, queued.GetSize());
    EXPECT_EQ(55, queued[0].m_nType);
    EXPECT_TRUE(queued[0].m_strName == CVString("Universal"));
    EXPECT_TRUE(queued[0].m_strUrl == CVString("https://cdn.example.com/u.rs"));
    EXPECT_EQ(7, m_cfg.m_version.local.universalRes);

    // 1506 asks for the announced pack again, at the head.
    CZVDBMission tail;
    tail.m_nType = 3;
    m_source->MissionQueueForTest().AddTail(tail);
    EXPECT_EQ(0, Command(1506));
    queued = Drain();
    ASSERT_EQ(2, queued.GetSize());
    EXPECT_EQ(55, queued[0].m_nType);
}

TEST_F(OfflineSource, AContentUpdateOfTheLocalVersionKeepsTheUrlButQueuesNothing) {
    Start();
    m_cfg.m_version.local.universalRes = 5;
    _tavmo_vi::CVBundle content = Content(5, "http://localhost:8080/u.rs");
    EXPECT_EQ(1, m_source->ContentUpdate(content));
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());
    EXPECT_EQ(0, Command(1506));
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(1, queued.GetSize());
    EXPECT_TRUE(queued[0].m_strUrl == CVString("http://localhost:8080/u.rs"));
}

TEST_F(OfflineSource, CheckMapMissionQueuesTheFourChecksInOrder) {
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    g_bHasOffPackage = 0;
    m_source->CheckMapMission(nullptr);
    EXPECT_EQ(0, m_source->MissionQueueForTest().GetSize());
    m_source->CheckMapMission(&m_cfg);
    EXPECT_EQ(1, g_bHasOffPackage.load());
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(4, queued.GetSize());
    const int types[] = {48, 1, 54, 32};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(types[i], queued[i].m_nType) << i;
}

TEST_F(OfflineSource, CheckMapUpdateReplacesTheQueuedAssetCheckOnlyForItsEvent) {
    Start();
    CZVDBMission old, bar;
    old.m_nType = 1;
    old.m_strName = "old";
    bar.m_nType = 54;
    m_source->MissionQueueForTest().AddTail(old);
    m_source->MissionQueueForTest().AddTail(bar);
    CZVMDDataVMP::CheckMapUpdate(3010, nullptr);
    CZVMDDataVMP::CheckMapUpdate(3011, m_source.get());
    EXPECT_EQ(2, m_source->MissionQueueForTest().GetSize());
    CZVMDDataVMP::CheckMapUpdate(3010, m_source.get());
    CVArray<CZVDBMission> queued = Drain();
    ASSERT_EQ(3, queued.GetSize());
    const int types[] = {54, 48, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(types[i], queued[i].m_nType) << i;
    EXPECT_TRUE(queued[2].m_strName == CVString("DVVersion"));
}

TEST_F(OfflineSource, CheckMapMissionWithoutCitiesLeavesTheFlag) {
    Start();
    for (int flag : {0, 1}) {
        g_bHasOffPackage = flag;
        m_source->CheckMapMission(&m_cfg);
        EXPECT_EQ(flag, g_bHasOffPackage.load());
        EXPECT_EQ(4, Drain().GetSize());
    }
    g_bHasOffPackage = 0;
}

TEST_F(OfflineSource, SmartLevelFolderLiesBesideTheDataDirectory) {
    ASSERT_TRUE(Citygen("version --json " + Quote("{\"smart_level_param\":3,\"smart_level_ver\":11}") + " --out " +
                        Quote(Path("cfg"))));
    Start();
    SmartLevelManager* manager = SmartLevelManager::GetInstance();
    EXPECT_TRUE(manager->GetDirectory() == Dir("smartLevel/"));
    EXPECT_EQ(3, manager->GetParameterVersion());
    EXPECT_EQ(11, manager->GetDataVersion());
    EXPECT_TRUE(Exists(Path("smartLevel")));

    struct {
        const char* data;
        const char* expected;
    } const cases[] = {{"/a/vmp/", "/a/smartLevel/"}, {"/a/vmp", "/a/smartLevel/"}, {"vmp/", "vmp/smartLevel/"},
                       {"/a/b/", "/a/b/smartLevel/"}, {"ab", "ab/smartLevel/"},     {"/a/xvmp/", "/a/xvmp/smartLevel/"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(CZVMDDataVMP::SmartLevelDirectory(CVString(c.data)) == CVString(c.expected)) << c.data;
    }
}

TEST(SmartLevel, UpdateVersionDeletesOnlyTheTableFiles) {
    datacfgtest::ScratchDir dir;
    SmartLevelManager* manager = SmartLevelManager::GetInstance();
    EXPECT_EQ(0, manager->init(CVString(), 1, 2));
    ASSERT_EQ(1, manager->init(CVString((dir.Path() + "smartLevel/").c_str()), 1, 2));
    const char* table[] = {"X_1Y_2.rs_svc", "X_10Y_0.rs_seg"};
    const char* others[] = {"X_1Y_2.rs", "X_Y_2.rs_svc", "X_1Y_.rs_svc", "notes.txt", "X_1Y_2.rs_svc.bak",
                            "Y_1X_2.rs_svc"};
    for (const char* name : table) WriteFile(dir.File(std::string("smartLevel/") + name), "t");
    for (const char* name : others) WriteFile(dir.File(std::string("smartLevel/") + name), "o");
    manager->UpdateVersion(4, 5);
    EXPECT_EQ(4, manager->GetParameterVersion());
    EXPECT_EQ(5, manager->GetDataVersion());
    for (const char* name : table) EXPECT_FALSE(Exists(dir.File(std::string("smartLevel/") + name))) << name;
    for (const char* name : others) EXPECT_TRUE(Exists(dir.File(std::string("smartLevel/") + name))) << name;
}

// --- Archives -------------------------------------------------------------------------

TEST_F(OfflineSource, ArchivesUnpackBesideTheDataDirectoryOnTheCallingThread) {
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    Zip(Path("vmp/bj.poi.zip_svc"), {{"bj/x.poi", "'poi data'"}, {"bj/readme", "'r'"}});
    Zip(Path("vmp/sh.poi.zip_svc"), {{"../evil", "'bad'"}, {"sh/y.poi", "'p'"}});
    Zip(Path("vmp/wrong name.zip_svc"), {{"w/z.poi", "'p'"}});
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(0, 1, 0));
    EXPECT_EQ("poi data", ReadFile(Path("bj/x.poi")));
    EXPECT_FALSE(Exists(Path("vmp/bj.poi.zip_svc")));
    EXPECT_FALSE(Exists(Path("evil")));
    EXPECT_FALSE(Exists(Path("sh")));
    EXPECT_FALSE(Exists(Path("vmp/sh.poi.zip_svc")));
    EXPECT_TRUE(Exists(Path("vmp/wrong name.zip_svc")));
    EXPECT_FALSE(Exists(Path("w")));
    CZVDCUserdat stored;
    ASSERT_EQ(1, stored.Init(Dir("vmp/h/"), Dir("cfg/")));
    ASSERT_NE(nullptr, stored.GetAt(CVString("bj")));
    EXPECT_TRUE(stored.GetAt(CVString("bj"))->local.gDir == Dir("bj/"));

    // One placed in the import directory is opened there.
    Zip(Path("import/tj.poi.zip_svc"), {{"tj/t.poi", "'t'"}});
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(1, 1, 0));
    EXPECT_EQ("t", ReadFile(Path("tj/t.poi")));
    EXPECT_FALSE(Exists(Path("import/tj.poi.zip_svc")));

    // Without remove-on-failure a broken archive stays; one without ".poi"
    // still counts and goes.
    Zip(Path("vmp/gz.poi.zip_svc"), {{"../evil", "'bad'"}});
    Zip(Path("vmp/qd.zip_svc"), {{"qd/data.bin", "'d'"}});
    CVArray<CVString> names;
    names.Add(CVString("gz.poi.zip_svc"));
    names.Add(CVString("qd.zip_svc"));
    EXPECT_EQ(1, m_source->OfflineUnZip(names, 0));
    EXPECT_TRUE(Exists(Path("vmp/gz.poi.zip_svc")));
    EXPECT_FALSE(Exists(Path("vmp/qd.zip_svc")));
    EXPECT_EQ("d", ReadFile(Path("qd/data.bin")));
}

TEST_F(OfflineSource, ArchiveNames) {
    WriteRecords("[]");
    Start();
    struct {
        const char* name;
        bool unpacked;
    } const cases[] = {{"bj.zip_svc", true},      {"bj.poi.zip_svc", true}, {"b-j_2.a.b.zip_svc", true},
                       {".poi.zip_svc", false},   {"bj..zip_svc", false},   {"bj.poi.zip", false},
                       {"b j.poi.zip_svc", false}, {"bj.p~i.zip_svc", false}};
    for (const auto& c : cases) {
        Zip(Path(std::string("vmp/") + c.name), {{"out/f", "'x'"}});
        CVArray<CVString> names;
        names.Add(CVString(c.name));
        EXPECT_EQ(c.unpacked ? 1 : 0, m_source->OfflineUnZip(names, 0)) << c.name;
        EXPECT_EQ(c.unpacked, Exists(Path("out/f"))) << c.name;
        std::remove(Path("out/f").c_str());
        std::remove(Path(std::string("vmp/") + c.name).c_str());
    }
}

}  // namespace
