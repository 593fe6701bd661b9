// City directory, hot cities, operation and travel lists, the wifi log and
// the list and version missions, over lists written by citygen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/datacfg/ZVDCOperation.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/datacfg/ZVDCWifilog.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/comserver/VComServer.h"
#include "datacfg_support.h"
#include "support/vitest/engine_lines.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using namespace datacfgtest;

namespace {

std::string DirU8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// A city record of citygen's form; extra is appended inside the object.
std::string City(int code, const std::string& p, int cl, int l, int t, int r, int b, const std::string& extra = "") {
    return "{\"i\":" + std::to_string(code) + ",\"n\":\"" + p + " city\",\"p\":\"" + p + "\",\"h\":\"" + p.substr(0, 1) +
           "\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":1000,\"bl\":" + std::to_string(l) + ",\"bt\":" +
           std::to_string(t) + ",\"br\":" + std::to_string(r) + ",\"bb\":" + std::to_string(b) +
           ",\"its\":1,\"dom\":0,\"cl\":" + std::to_string(cl) + extra + "}";
}

// A province (class 1) holding cities 1 and 5, and a small-level record.
std::string ProvinceList(int fver = 4000) {
    const std::string cities = "[" + City(1, "beijing", 2, 0, 100, 100, 0) + "," +
                               City(5, "tianjin", 2, 200, 100, 300, 0, ",\"c\":[]") + "]";
    return "{\"fver\":" + std::to_string(fver) + ",\"dver\":17,\"records\":[" +
           City(100, "zhili", 1, 0, 100, 300, 0, ",\"c\":" + cities) + "," +
           City(9, "china", 0, -1000, 1000, 1000, -1000) + "]}";
}

void WriteList(const ScratchDir& dir, const std::string& name, const std::string& spec, bool svc = false) {
    Citygen("cfg " + name + " --json " + Quote(spec) + " --out " + Quote(dir.Path()) + (svc ? " --svc" : ""));
}

std::vector<int> Codes(const CVArray<CZVDCDirectoryRecord*>& found) {
    std::vector<int> out;
    for (int i = 0; i < found.GetSize(); ++i) out.push_back(found[i]->m_nId);
    return out;
}

std::vector<int> QueryCodes(CZVDCDirectory& d, int type, unsigned short level, CVRect r) {
    CVArray<CZVDCDirectoryRecord*> found;
    d.Query(static_cast<EZVDEQueryType>(type), level, &r, found);
    return Codes(found);
}

class Directory : public ::testing::Test {
protected:
    void Load(const std::string& spec) {
        WriteList(m_dir, "DVDirectory", spec);
        CVString d = m_dir.Dir();
        ASSERT_EQ(m_directory.Init(d), 1);
    }
    ScratchDir m_dir;
    CZVDCDirectory m_directory;
};

TEST_F(Directory, QueryPicksTheClassOfTheLevelAndStrictOverlaps) {
    Load(ProvinceList());
    ASSERT_EQ(m_directory.m_arrRecords.GetSize(), 2);
    EXPECT_EQ(m_directory.m_nDataVersion, 17);
    const CVRect overCity1(10, 50, 20, 40);
    const struct {
        int type;
        unsigned short level;
        std::vector<int> codes;
    } cases[] = {
        {1, 11, {1}},  {1, 10, {9}},  {1, 3, {9}},   {1, 22, {1}},  {1, 2, {}},   {1, 23, {}},
        {16, 9, {9}},  {16, 10, {1}}, {16, 5, {}},   {256, 13, {9}}, {256, 14, {1}}, {256, 21, {}},
        {1048576, 11, {1}}, {7, 11, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryCodes(m_directory, c.type, c.level, overCity1), c.codes) << c.type << "@" << c.level;
    }
    // Touching the bound of city 1 along its right edge is no overlap.
    EXPECT_TRUE(QueryCodes(m_directory, 1, 11, CVRect(100, 50, 150, 40)).empty());
    EXPECT_EQ(QueryCodes(m_directory, 1, 11, CVRect(50, 50, 250, 40)), (std::vector<int>{1, 5}));
    CVArray<CZVDCDirectoryRecord*> found;
    EXPECT_EQ(m_directory.Query(static_cast<EZVDEQueryType>(1), 11, nullptr, found), 0);
    EXPECT_EQ(m_directory.Query(static_cast<EZVDEQueryType>(-1), 11, nullptr, found), 0);

    CVRect r = overCity1;
    EXPECT_EQ(m_directory.IsHasMap(11, &r), 1);
    EXPECT_EQ(m_directory.IsHasITS(11, &r), 1);
    EXPECT_EQ(m_directory.IsHasDOM(14, &r), 0);
    CVArray<int> codes;
    codes.Add(7);
    ASSERT_EQ(m_directory.GetCityIDList(11, &r, codes), 1);
    ASSERT_EQ(codes.GetSize(), 2);
    EXPECT_EQ(codes[0], 7);
    EXPECT_EQ(codes[1], 1);
    CVRect nowhere(5000, 5100, 5200, 5000);
    CVArray<int> kept;
    kept.Add(7);
    EXPECT_EQ(m_directory.GetCityIDList(11, &nowhere, kept), 0);
    ASSERT_EQ(kept.GetSize(), 1);
    EXPECT_EQ(kept[0], 7);
}

TEST_F(Directory, FormatVersionsAndRequiredKeys) {
    for (int fver : {0, 4001, 1, 4000}) {
        WriteList(m_dir, "DVDirectory", ProvinceList(fver));
        CVString d = m_dir.Dir();
        const bool ok = fver == 1 || fver == 4000;
        EXPECT_EQ(m_directory.Init(d), ok ? 1 : 0) << fver;
        EXPECT_EQ(m_directory.m_arrRecords.GetSize(), ok ? 2 : 0) << fver;
        EXPECT_TRUE(Exists(m_dir.File("DVDirectory.cfg"))) << fver;
    }
    // Records without an optional key load; without a required one they are skipped.
    std::string records;
    int code = 1;
    for (const char* drop : {"cl", "its", "dom", "frc", "4k", "vbak", "vlab", "gs", "c"}) {
        const int id = code++;
        std::string rec = City(id, "c" + std::to_string(id), 2, 0, 10, 10, 0,
                               ",\"frc\":1,\"4k\":2,\"vbak\":3,\"vlab\":4,\"gs\":5,\"gv\":6,\"c\":[]");
        const std::string key = "\"" + std::string(drop) + "\":";
        size_t at = rec.find(key);
        size_t end = rec.find_first_of(",}", rec.find(':', at) + 1);
        if (rec[rec.find(':', at) + 1] == '[') end = rec.find(']', at) + 1;
        rec.erase(at, end - at + (rec[end] == ',' ? 1 : 0));
        if (rec[at - 1] == ',' && rec[at] == '}') rec.erase(at - 1, 1);
        records += (records.empty() ? "" : ",") + rec;
    }
    Load("{\"records\":[" + records + "]}");
    std::vector<int> loaded;
    for (int i = 0; i < m_directory.m_arrRecords.GetSize(); ++i) loaded.push_back(m_directory.m_arrRecords[i].m_nId);
    EXPECT_EQ(loaded, (std::vector<int>{4, 5, 6, 7, 8, 9}));
    CZVDCDirectoryRecord* withGs = m_directory.GetAt(4);
    ASSERT_NE(withGs, nullptr);
    EXPECT_EQ(withGs->m_nDataType, 1);
    EXPECT_EQ(withGs->m_nGVersion, 6);
    EXPECT_EQ(withGs->m_nGSize, 5);
    Load("{\"records\":[" + City(3, "x", 2, 0, 1, 1, 0, ",\"gs\":0,\"gv\":6") + "]}");
    EXPECT_EQ(m_directory.GetAt(3)->m_nDataType, 0);
    EXPECT_EQ(m_directory.GetAt(3)->m_nGVersion, 0);
}

TEST_F(Directory, SearchListNeedsFormatVersionOne) {
    Load(ProvinceList());
    for (int fver : {4000, 1}) {
        WriteList(m_dir, "DVSDirectory",
                  "{\"fver\":" + std::to_string(fver) + ",\"dver\":8,\"records\":[{\"i\":1,\"s\":50},{\"i\":2}]}");
        CVString d = m_dir.Dir();
        EXPECT_EQ(m_directory.InitS(d), fver == 1 ? 1 : 0);
        CZVDCDirectorySearchRecord* r = m_directory.GetAtS(1);
        if (fver != 1) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_nSize, 50);
        EXPECT_EQ(r->m_nVersion, 8);
        EXPECT_EQ(m_directory.GetAtS(2), nullptr);
    }
}

TEST_F(Directory, FindSearchesOnceAndKeepsProvincesWhole) {
    Load(ProvinceList());
    m_directory.Lock();
    CVString upper("BEI");
    CVArray<CZVDCDirectoryRecord>* first = m_directory.Find(upper);
    ASSERT_EQ(first->GetSize(), 1);
    EXPECT_EQ((*first)[0].m_nId, 1);
    // Marks the result: a second search would rebuild it.
    (*first)[0].m_nLevel = -5;
    CVString lower("bei");
    CVArray<CZVDCDirectoryRecord>* second = m_directory.Find(lower);
    EXPECT_EQ(second, first);
    EXPECT_EQ((*second)[0].m_nLevel, -5);
    CVString province("zhili");
    CVArray<CZVDCDirectoryRecord>* p = m_directory.Find(province);
    ASSERT_EQ(p->GetSize(), 1);
    EXPECT_EQ((*p)[0].m_nId, 100);
    EXPECT_EQ((*p)[0].m_arrChildren.GetSize(), 2);
    CVString empty;
    CVArray<CZVDCDirectoryRecord>* all = m_directory.Find(empty);
    ASSERT_EQ(all->GetSize(), 2);
    EXPECT_EQ((*all)[0].m_arrChildren.GetSize(), 2);
    m_directory.Unlock();
    // Names are UTF-8 in the file and matched by containment.
    std::string utf8 = City(11, "bj", 2, 0, 1, 1, 0);
    utf8.replace(utf8.find("bj city"), 7, "\xe5\x8c\x97\xe4\xba\xac");
    Load("{\"records\":[" + utf8 + "]}");
    ASSERT_EQ(m_directory.GetAt(11)->m_strName.GetLength(), 2);
    m_directory.Lock();
    CVString han("\xe5\x8c\x97");
    EXPECT_EQ(m_directory.Find(han)->GetSize(), 1);
    m_directory.Unlock();
    Load(ProvinceList());
    CVString pinyin("tianjin");
    ASSERT_NE(m_directory.GetAt(pinyin), nullptr);
    EXPECT_EQ(m_directory.GetAt(pinyin)->m_nId, 5);
    CVArray<CZVDCDirectoryRecord> leaves;
    EXPECT_EQ(m_directory.m_arrRecords[0].Port(&leaves), 1);
    EXPECT_EQ(leaves.GetSize(), 2);
}

TEST_F(Directory, UpdateTakesInOnlyAValidServerCopy) {
    Load(ProvinceList());
    EXPECT_EQ(m_directory.Update(), 1);
    EXPECT_EQ(m_directory.m_arrRecords.GetSize(), 2);
    WriteFile(m_dir.File("DVDirectory.cfg_svc"), "x");
    EXPECT_EQ(m_directory.Update(), 0);
    EXPECT_FALSE(Exists(m_dir.File("DVDirectory.cfg_svc")));
    WriteList(m_dir, "DVDirectory", "{\"fver\":5000,\"records\":[]}", true);
    EXPECT_EQ(m_directory.Update(), 0);
    EXPECT_TRUE(Exists(m_dir.File("DVDirectory.cfg_svc")));
    WriteList(m_dir, "DVDirectory", "{\"dver\":18,\"records\":[" + City(42, "newcity", 2, 1000, 1100, 1100, 1000) + "]}",
              true);
    EXPECT_EQ(m_directory.Update(), 1);
    EXPECT_FALSE(Exists(m_dir.File("DVDirectory.cfg_svc")));
    EXPECT_EQ(QueryCodes(m_directory, 1, 12, CVRect(1050, 1060, 1060, 1050)), std::vector<int>{42});
    EXPECT_EQ(m_directory.m_nDataVersion, 18);
}

TEST_F(Directory, BadInputIsRefusedAndSiblingsLoad) {
    vitest::EngineLines lines;
    Load("{\"records\":[" + City(1, "../x", 2, 0, 1, 1, 0) + "," + City(2, "ok", 2, 0, 1, 1, 0) + "," +
         City(3, "a/b", 2, 0, 1, 1, 0) + "," + City(4, "nochild", 2, 0, 1, 1, 0, ",\"c\":5") + "," +
         City(6, "p", 1, 0, 1, 1, 0, ",\"c\":[" + City(7, "..", 2, 0, 1, 1, 0) + "," + City(8, "k8", 2, 0, 1, 1, 0) +
              "]") +
         "]}");
    std::vector<int> loaded;
    for (int i = 0; i < m_directory.m_arrRecords.GetSize(); ++i) loaded.push_back(m_directory.m_arrRecords[i].m_nId);
    EXPECT_EQ(loaded, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(m_directory.GetAt(4)->m_arrChildren.GetSize(), 0);
    EXPECT_EQ(m_directory.GetAt(7), nullptr);
    EXPECT_NE(m_directory.GetAt(8), nullptr);
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "city 1 skipped"));
    // A list file above the size bound is refused unread.
    WriteFile(m_dir.File("DVDirectory.cfg"), "{\"fver\":4000,\"dver\":1,\"cities\":[]}" + std::string(20u << 20, ' '));
    CVString d = m_dir.Dir();
    EXPECT_EQ(m_directory.Init(d), 0);
    EXPECT_EQ(m_directory.m_arrRecords.GetSize(), 0);
}

TEST_F(Directory, HotCitiesLoadLikeTheMapList) {
    WriteList(m_dir, "DVHotcity", "{\"dver\":4,\"records\":[" + City(1, "a", 2, 0, 1, 1, 0) + "]}");
    CZVDCHotcity hot;
    CVString d = m_dir.Dir();
    ASSERT_EQ(hot.Init(d), 1);
    hot.Lock();
    EXPECT_EQ(hot.GetData()->GetSize(), 1);
    hot.Unlock();
    EXPECT_EQ(hot.m_nDataVersion, 4);
    hot.Release();
    EXPECT_EQ(hot.GetData()->GetSize(), 0);
}

// ---- operation and travel ----

TEST(OperationList, RefreshIntervalOpenFlagsAndServerCopies) {
    ScratchDir dir;
    CVString d = dir.Dir();
    CZVDCOperation op;
    ASSERT_EQ(op.Init(d), 1);
    EXPECT_EQ(op.GetRefreshInterval(), 36000);
    WriteList(dir, "DVOperation",
              "{\"dver\":3,\"deadtime\":30,\"records\":[{\"id\":1,\"open\":1},{\"id\":2,\"open\":0},"
              "{\"id\":3,\"open\":2},{\"id\":4}]}");
    ASSERT_EQ(op.Init(d), 1);
    EXPECT_EQ(op.GetRefreshInterval(), 1800);
    EXPECT_EQ(op.m_arrRecords.GetSize(), 3);
    EXPECT_EQ(op.IsHaveOperationEvent(1), 1);
    EXPECT_EQ(op.IsHaveOperationEvent(2), 0);
    EXPECT_EQ(op.IsHaveOperationEvent(3), 0);
    // A copy with error -1 is deleted; one with another format version stays.
    WriteList(dir, "DVOperation", "{\"error\":-1,\"records\":[{\"id\":9,\"open\":1}]}", true);
    EXPECT_EQ(op.Update(), 0);
    EXPECT_FALSE(Exists(dir.File("DVOperation.cfg_svc")));
    EXPECT_EQ(op.IsHaveOperationEvent(1), 1);
    WriteList(dir, "DVOperation", "{\"fver\":1,\"records\":[]}", true);
    EXPECT_EQ(op.Update(), 0);
    EXPECT_TRUE(Exists(dir.File("DVOperation.cfg_svc")));
    WriteList(dir, "DVOperation", "{\"deadtime\":2,\"records\":[{\"id\":9,\"open\":1}]}", true);
    EXPECT_EQ(op.Update(), 1);
    EXPECT_EQ(op.IsHaveOperationEvent(9), 1);
    EXPECT_EQ(op.IsHaveOperationEvent(1), 0);
    EXPECT_EQ(op.GetRefreshInterval(), 120);
    // Without "deadtime", or with the travel format version, the list is refused.
    WriteFile(dir.File("DVOperation.cfg"), "{\"result\":{\"error\":0},\"content\":{\"fver\":4000,\"dver\":1,\"citys\":[]}}");
    EXPECT_EQ(op.Init(d), 0);
    EXPECT_EQ(op.GetRefreshInterval(), 36000);
    CVString empty;
    EXPECT_EQ(op.Init(empty), 0);
}

TEST(TravelList, NeedsFormatVersionOneAndItsDataVersion) {
    ScratchDir dir;
    CVString d = dir.Dir();
    CZVDCTravel travel;
    WriteList(dir, "DVTravel", "{\"v_travel_dat\":12,\"records\":[{\"id\":5,\"open\":1}]}");
    ASSERT_EQ(travel.Init(d), 1);
    EXPECT_EQ(travel.IsHaveTravel(5), 1);
    EXPECT_EQ(travel.m_nTravelVersion, 12);
    travel.Release();
    EXPECT_EQ(travel.m_nTravelVersion, 12);
    WriteList(dir, "DVTravel", "{\"fver\":4000,\"records\":[{\"id\":5,\"open\":1}]}");
    EXPECT_EQ(travel.Init(d), 0);
    EXPECT_EQ(travel.IsHaveTravel(5), 0);
    WriteFile(dir.File("DVTravel.cfg"), "{\"result\":{\"error\":0},\"content\":{\"fver\":1,\"dver\":1,\"citys\":[]}}");
    EXPECT_EQ(travel.Init(d), 0);
}

// ---- wifi log ----

bool FailingRename(const CVString&, const CVString&) { return false; }

class WifiLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir((m_root.Path() + "vmp").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_root.Path() + "vmp/h").c_str(), 0700), 0);
        m_offline = CVString((m_root.Path() + "vmp/h/").c_str());
    }
    void TearDown() override { CZVDCCfgFile::SetRenameHook(nullptr); }
    std::string LogPath() const { return m_root.Path() + "vmp/DVWifilog.cfg"; }
    std::string Golden(const std::string& codes) {
        Citygen("wifilog --codes " + Quote(codes) + " --out " + Quote(m_root.Path()));
        return ReadFile(m_root.File("DVWifilog.cfg"));
    }
    ScratchDir m_root;
    CVString m_offline;
};

TEST_F(WifiLog, AddWritesTheExactBytes) {
    CZVDCWifilog log;
    ASSERT_EQ(log.Init(m_offline), 1);
    CZVDCWifilogRecord a, b;
    a.m_nId = 131;
    b.m_nId = 289;
    EXPECT_EQ(log.Add(a), 1);
    EXPECT_EQ(log.Add(b), 2);
    EXPECT_EQ(log.Add(a), 0);
    const std::string two = ReadFile(LogPath());
    EXPECT_EQ(two, std::string("[\r\n{\"i\":131},\r\n{\"i\":289}\r\n]\0", 28));
    EXPECT_EQ(two, Golden("131,289"));
    CZVDCWifilog again;
    ASSERT_EQ(again.Init(m_offline), 1);
    ASSERT_EQ(again.m_arrRecords.GetSize(), 2);
    EXPECT_EQ(again.m_arrRecords[1].m_nId, 289);
    EXPECT_EQ(DirU8(again.m_arrRecords[0].Format()), "{\"i\":131}");
    EXPECT_EQ(log.RemoveAll(), 1);
    EXPECT_EQ(ReadFile(LogPath()), std::string("[\r\n]\0", 5));
    EXPECT_EQ(ReadFile(LogPath()), Golden(""));
    ASSERT_EQ(again.Init(m_offline), 1);
    EXPECT_EQ(again.m_arrRecords.GetSize(), 0);
}

TEST_F(WifiLog, OldLocationIsMovedAndBadDirectoriesFail) {
    WriteFile(m_root.Path() + "vmp/h/DVWifilog.cfg", std::string("[{\"i\":7}]", 9));
    CZVDCWifilog log;
    ASSERT_EQ(log.Init(m_offline), 1);
    ASSERT_EQ(log.m_arrRecords.GetSize(), 1);
    EXPECT_EQ(log.m_arrRecords[0].m_nId, 7);
    EXPECT_TRUE(Exists(LogPath()));
    EXPECT_FALSE(Exists(m_root.Path() + "vmp/h/DVWifilog.cfg"));
    vitest::EngineLines lines;
    for (const char* bad : {"", "h/", "/x/vmp/", "/x/vmp/h", "/x/vmp/hh/"}) {
        CVString d(bad);
        EXPECT_EQ(log.Init(d), 0) << bad;
        EXPECT_EQ(log.m_arrRecords.GetSize(), 0) << bad;
    }
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "CZVDCWifilog::Init"));
}

TEST_F(WifiLog, FailedSaveLeavesMemoryAndFileUnchanged) {
    CZVDCWifilog log;
    ASSERT_EQ(log.Init(m_offline), 1);
    CZVDCWifilogRecord a, b;
    a.m_nId = 131;
    b.m_nId = 289;
    ASSERT_EQ(log.Add(a), 1);
    const std::string before = ReadFile(LogPath());
    CZVDCCfgFile::SetRenameHook(&FailingRename);
    EXPECT_EQ(log.Add(b), 0);
    CZVDCCfgFile::SetRenameHook(nullptr);
    EXPECT_EQ(log.m_arrRecords.GetSize(), 1);
    EXPECT_EQ(ReadFile(LogPath()), before);
    EXPECT_EQ(log.Add(b), 2);
}

// ---- missions ----

class ListMissions : public ::testing::Test {
protected:
    void SetUp() override {
        CVComServer::InitComServer();
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
        g_FormatVersion = 4000;
    }
    void TearDown() override {
        SetHosts(false);
        CVComServer::UnitComServer();
    }
    static void SetHosts(bool on) {
        for (int i = 0; i < kEndpointCount; ++i) {
            CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString(on ? "https://data.test" : ""));
        }
    }
    // The URL without its time stamp.
    static std::string Masked(const CVString& url) {
        std::string s = DirU8(url);
        size_t at = s.find("&ctm=");
        if (at == std::string::npos) return s;
        size_t end = s.find('&', at + 5);
        return s.substr(0, at + 5) + "*" + (end == std::string::npos ? "" : s.substr(end));
    }
};

TEST_F(ListMissions, EveryListAndVersionMission) {
    ScratchDir dir;
    WriteList(dir, "DVDirectory", ProvinceList());
    WriteList(dir, "DVSDirectory", "{\"dver\":8,\"records\":[]}");
    WriteList(dir, "DVHotcity", "{\"dver\":4,\"records\":[]}");
    WriteList(dir, "DVOperation", "{\"dver\":3,\"records\":[]}");
    WriteList(dir, "DVTravel", "{\"dver\":2,\"records\":[]}");
    CVString d = dir.Dir();
    CZVDCDirectory directory;
    CZVDCHotcity hot;
    CZVDCOperation op;
    CZVDCTravel travel;
    CZVDCVersion version;
    ASSERT_EQ(directory.Init(d), 1);
    ASSERT_EQ(directory.InitS(d), 1);
    ASSERT_EQ(hot.Init(d), 1);
    ASSERT_EQ(op.Init(d), 1);
    ASSERT_EQ(travel.Init(d), 1);
    version.local.bardataver = 77;
    CVString cities("1,5"), versions("3,3"), search("8,8"), a, b;

    struct Row {
        const char* what;
        int type;
        const char* key;
        std::function<int(CZVDBMission&)> make;
        std::function<int(CZVDBUrl&, CVString&)> expected;
        const char* contains;
    };
    const Row rows[] = {
        {"map list", 2, "DVDirectory", [&](CZVDBMission& m) { return directory.GetMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetFileCityIdx(url, CVString("17")); },
         "?qt=vFile&c=cityidx&v=17&fv=4000"},
        {"search list", 47, "DVSDirectory", [&](CZVDBMission& m) { return directory.GetMissionS(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetFileCityIdxS(url, CVString("8")); }, nullptr},
        {"hot cities", 3, "DVHotcity", [&](CZVDBMission& m) { return hot.GetMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetFileHotCity(url, CVString("4")); }, "c=hotcity"},
        {"operation", 50, "DVOperation", [&](CZVDBMission& m) { return op.GetMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetFileOpeationCfg(url, CVString("3")); }, nullptr},
        {"travel", 53, "DVTravel", [&](CZVDBMission& m) { return travel.GetMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetFileTravelCfg(url, CVString("2")); }, nullptr},
        {"versions", 1, "DVVersion", [&](CZVDBMission& m) { return version.GetMission(m, a, b, CVString()); },
         [&](CZVDBUrl& u, CVString& url) { return u.GetLatestVersion(url, a, b, CVString()); }, nullptr},
        {"offline post", 48, "DVVersion",
         [&](CZVDBMission& m) { return version.GetOfflineDataMission(m, cities, versions, search, CVString(), 1); },
         [&](CZVDBUrl& u, CVString& url) {
             return u.GetOfflineDataLatestVersion(url, cities, versions, search, CVString(), 1);
         },
         "&data_post=1"},
        {"offline lists", 48, "DVVersion",
         [&](CZVDBMission& m) { return version.GetOfflineDataMission(m, cities, versions, search, CVString(), 0); },
         [&](CZVDBUrl& u, CVString& url) {
             return u.GetOfflineDataLatestVersion(url, cities, versions, search, CVString(), 0);
         },
         "&c=1"},
        {"indoor", 32, "DVVersion", [&](CZVDBMission& m) { return version.GetIDRMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetIDRLatestVersion(url); }, nullptr},
        {"info bar", 54, "DVVersion", [&](CZVDBMission& m) { return version.GetBarVerMission(m); },
         [](CZVDBUrl& u, CVString& url) { return u.GetBarLatestVersion(url, CVString("77")); }, "&version=77"},
    };
    for (bool hosts : {true, false}) {
        SetHosts(hosts);
        for (const Row& r : rows) {
            CZVDBMission m;
            m.m_mapParams.SetAt(CVString("stale"), CVString("1"));
            ASSERT_EQ(r.make(m), 1) << r.what;
            EXPECT_EQ(m.m_nType, r.type) << r.what;
            EXPECT_EQ(DirU8(m.m_strName), r.key) << r.what;
            CVString stale;
            EXPECT_FALSE(m.m_mapParams.Lookup(CVString("stale"), stale)) << r.what;
            if (!hosts) {
                EXPECT_FALSE(m.IsValid()) << r.what;
                continue;
            }
            CZVDBUrl builder;
            CVString expected;
            const int built = r.expected(builder, expected);
            EXPECT_EQ(m.IsValid(), built == 1) << r.what;
            if (built != 1) continue;
            EXPECT_EQ(Masked(m.m_strUrl), Masked(expected)) << r.what;
            if (r.contains) {
                EXPECT_NE(DirU8(m.m_strUrl).find(r.contains), std::string::npos) << DirU8(m.m_strUrl);
            }
        }
    }
    // Post 1 moves the lists into the parameters; post 0 keeps none.
    SetHosts(true);
    CZVDBMission map;
    directory.GetMission(map);
    ASSERT_TRUE(map.IsValid());
    EXPECT_EQ(Masked(map.m_strUrl).rfind("https://data.test/", 0), 0u) << DirU8(map.m_strUrl);
    CZVDBMission post;
    version.GetOfflineDataMission(post, cities, versions, search, CVString(), 1);
    CVString v;
    ASSERT_TRUE(post.m_mapParams.Lookup(CVString("c"), v));
    EXPECT_EQ(DirU8(v), "1,5");
    ASSERT_TRUE(post.m_mapParams.Lookup(CVString("offsv"), v));
    EXPECT_EQ(DirU8(v), "8,8");
    EXPECT_EQ(DirU8(post.m_strUrl).find("&c="), std::string::npos);
    CZVDBMission get;
    version.GetOfflineDataMission(get, cities, versions, search, CVString(), 0);
    EXPECT_EQ(get.m_mapParams.GetCount(), 0);
}

}  // namespace
