#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCListRecords.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/durable_steps.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VStartupDefaults.h"
#include "datacfg_support.h"
#include "support/vitest/engine_lines.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

const char* const kIntKeys[] = {
    "fm",      "sfm",      "li",     "lcontrol", "lforce", "lnote",  "lpatchs",    "lspatchs", "ll",
    "lx",      "ly",       "lv",     "lcurv",    "ls",     "ldt",    "lgv",        "lgs",      "lr",
    "lu",      "ld",       "lcurs",  "lsv",      "lss",    "lscurs", "lsu",        "lguoke_road",
    "si",      "scontrol", "sforce", "snote",    "spatchs", "sspatchs", "sl",      "sx",       "sy",
    "sv",      "ss",       "sdt",    "sgv",      "sgs",    "sr",     "su",         "sd",       "scurs",
    "ssv",     "sss",      "sscurs", "ssu",      "sguoke_road", "hasdiff", "bl",   "bt",       "br",
    "bb"};

// One record object; every integer key gets a distinct value (fixed ones
// for "fm" and "ld"); overrides replace or add keys ("key":value texts).
std::string RecordJson(const std::string& lp, const std::vector<std::string>& overrides = {}, bool unread = true) {
    std::string out = "{";
    int value = 11;
    for (const char* key : kIntKeys) {
        std::string k = key;
        bool skip = false;
        for (const std::string& o : overrides) skip = skip || o.compare(0, k.size() + 3, "\"" + k + "\":") == 0;
        if (skip) continue;
        if (!unread && (k == "scurs" || k == "sscurs" || k == "ssu")) continue;
        int v = k == "fm" ? 4000 : k == "ld" ? 3 : k == "ldt" || k == "sdt" ? 0 : value++;
        out += "\"" + k + "\":" + std::to_string(v) + ",";
    }
    out += "\"ln\":\"name " + lp + "\",\"lp\":\"" + lp + "\",\"lh\":\"h" + lp + "\",\"sn\":\"sn\",\"sp\":\"" + lp +
           "\",\"sh\":\"sh\"";
    for (const std::string& o : overrides) out += "," + o;
    return out + "}";
}

class UserData : public ::testing::Test {
protected:
    void SetUp() override {
        g_FormatVersion.store(4000);
        g_bTrafficNeedDepth.store(1);
        mkdir((m_root.Path() + "vmp").c_str(), 0755);
        mkdir((m_root.Path() + "vmp/h").c_str(), 0755);
    }
    void TearDown() override { g_FormatVersion.store(4000); }

    std::string Data() const { return m_root.Path() + "vmp/"; }
    std::string File() const { return Data() + "DVUserdat.cfg"; }
    int Init() { return m_store.Init(CVString((Data() + "h/").c_str()), CVString("cfg")); }
    // Writes the file with citygen from a JSON list of records.
    void WriteRecords(const std::string& list) { Citygen("userdat --json " + Quote(list) + " --out " + Quote(Data())); }
    void Touch(const std::string& path, const std::string& data = "x") { WriteFile(path, data); }

    ScratchDir m_root;
    CZVDCUserdat m_store;
};

TEST_F(UserData, SaveWritesCitygenBytesAndReloadsThemUnchanged) {
    ASSERT_EQ(1, Init());
    EXPECT_EQ("[\r\n]", ReadFile(File()));

    // All fields differ; the three keys that are written but not read are set
    // by hand.
    std::string full = RecordJson("bj", {"\"lgdir\":\"/g/dir/\""});
    cJSON* object = cJSON_Parse(full.c_str());
    CZVDCUserdatRecord record;
    ASSERT_EQ(1, record.Init(object));
    cJSON_Delete(object);
    {
        cJSON* again = cJSON_Parse(full.c_str());
        record.server.currentSize = cJSON_GetObjectItem(again, "scurs")->valueint;
        record.server.searchCurrentSize = cJSON_GetObjectItem(again, "sscurs")->valueint;
        record.server.searchUpdate = cJSON_GetObjectItem(again, "ssu")->valueint;
        cJSON_Delete(again);
    }
    m_store.Add(record);
    ASSERT_EQ(1, m_store.Save());
    std::string saved = ReadFile(File());
    WriteRecords("[" + full + "]");
    EXPECT_EQ(ReadFile(File()), saved);

    // Load and save again: the same bytes (without the unread keys).
    WriteRecords("[" + RecordJson("bj", {}, false) + "," + RecordJson("sh", {"\"ld\":1"}, false) + "]");
    std::string oracle = ReadFile(File());
    ASSERT_EQ(1, Init());
    EXPECT_EQ(2, m_store.GetSize());
    EXPECT_EQ(oracle, ReadFile(File()));
    ASSERT_EQ(1, Init());
    EXPECT_EQ(oracle, ReadFile(File()));
}

// The indoor list carries the user-data block across its replacements and
// writes its records in the store's own format (plus a closing zero byte).
TEST_F(UserData, IndoorListWritesItsUserRecordsAsTheStoreReadsThem) {
    CZVDCIDRCfg list;
    EXPECT_EQ(0, list.SaveVMPConfige()) << "no user directory";
    list.m_strUserDir = CVString(Data().c_str());
    ASSERT_EQ(1, list.SaveVMPConfige());
    EXPECT_EQ(std::string("[\r\n]", 4) + '\0', ReadFile(File()));
    for (const std::string& text : {RecordJson("bj"), RecordJson("sh", {"\"ld\":1"})}) {
        cJSON* object = cJSON_Parse(text.c_str());
        CZVDCUserdatRecord record;
        ASSERT_EQ(1, record.Init(object));
        cJSON_Delete(object);
        list.m_arrUserRecords.Add(record);
    }
    ASSERT_EQ(1, list.SaveVMPConfige());
    std::string written = ReadFile(File());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ('\0', written.back());
    written.pop_back();
    ASSERT_EQ(1, Init());  // loads both and saves them again in its own words
    EXPECT_EQ(2, m_store.GetSize());
    EXPECT_EQ(ReadFile(File()), written);
    list.m_strUserDir = CVString((Data() + "missing/").c_str());
    EXPECT_EQ(0, list.SaveVMPConfige());
    EXPECT_FALSE(Exists(Data() + "missing/DVUserdat.cfg.tmp"));
}

TEST_F(UserData, QuotesAndBackslashesRoundTripAndPythonParsesTheFile) {
    ASSERT_EQ(1, Init());
    CZVDCUserdatRecord record;
    record.local.packageName = "bj";
    record.local.name = CVString("a\"b\\c\td");
    record.server.name = CVString("\xe5\x8c\x97\xe4\xba\xac");
    record.local.state = 3;
    m_store.Add(record);
    ASSERT_EQ(1, m_store.Save());
    std::string first = ReadFile(File());
    EXPECT_EQ(0, std::system(("python3 -c 'import json,sys; r=json.load(open(sys.argv[1],encoding=\"utf-8\"));"
                              " assert r[0][\"ln\"]==\"a\\\"b\\\\c\\td\", r' " +
                              Quote(File()))
                                 .c_str()));
    ASSERT_EQ(1, Init());
    ASSERT_EQ(1, m_store.GetSize());
    EXPECT_EQ(0, m_store[0].local.name.Compare(CVString("a\"b\\c\td")));
    EXPECT_EQ(first, ReadFile(File()));
}

struct InitCase {
    const char* name;
    std::string records;
    std::vector<std::string> files;  // under vmp/
    int kept;
    std::vector<std::string> lines;
};

TEST_F(UserData, InitRules) {
    vitest::EngineLines lines;
    ASSERT_EQ(1, Init());
    const InitCase cases[] = {
        {"finished with package", "[" + RecordJson("bj", {"\"ld\":4"}) + "]", {"bj.dat"}, 1, {}},
        {"finished without package",
         "[" + RecordJson("bj", {"\"ld\":4"}) + "]",
         {"sh.dat"},
         0,
         {"CZVDCUserdat::Init File Not Existed: bj.dat", "CZVDCUserdat::Init Size Changed: 1 -> 0"}},
        {"finished, no package at all", "[" + RecordJson("bj", {"\"ld\":4"}) + "]", {}, 0,
         {"CZVDCUserdat::Init Size Changed: 1 -> 0"}},
        {"unsafe package name", "[" + RecordJson("bj", {"\"lp\":\"../x\""}) + "]", {}, 0, {"Size Changed: 1 -> 0"}},
        {"missing required key", "[{\"li\":1}]", {}, 0, {"Size Changed: 1 -> 0"}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -f " + Quote(Data()) + "*").c_str());
        WriteRecords(c.records);
        for (const std::string& f : c.files) Touch(Data() + f);
        lines.Take();
        EXPECT_EQ(1, Init());
        EXPECT_EQ(c.kept, m_store.GetSize());
        std::vector<std::string> got = lines.Take();
        for (const std::string& l : c.lines) EXPECT_TRUE(vitest::EngineLines::Has(got, l)) << l;
        if (c.lines.empty()) {
            EXPECT_FALSE(vitest::EngineLines::Has(got, "File Not Existed"));
        }
    }
}

TEST_F(UserData, UnfinishedRecordOfAnotherFormatIsQueuedAgain) {
    WriteRecords("[" + RecordJson("bj", {"\"fm\":3000", "\"ld\":1", "\"lr\":40"}) + "]");
    const char* const temps[] = {"bj.zip_seg", "bj.zip_svc", "bj.zip", "bj.dat_seg", "bj.dat_svc"};
    for (const char* t : temps) Touch(Data() + t);
    Touch(Data() + "bj.dat");
    ASSERT_EQ(1, Init());
    ASSERT_EQ(1, m_store.GetSize());
    const CZVDCUserdatRecord& r = m_store[0];
    EXPECT_EQ(2, r.local.state);
    EXPECT_EQ(0, r.local.ratio);
    EXPECT_EQ(0, r.local.currentSize);
    EXPECT_EQ(0, r.local.searchCurrentSize);
    EXPECT_EQ(4000, r.format);
    for (const char* t : temps) EXPECT_FALSE(Exists(Data() + t)) << t;
    EXPECT_TRUE(Exists(Data() + "bj.dat"));
}

TEST_F(UserData, AbsentCurrentVersionAndFormat) {
    struct Case {
        int ratio;
        int lv, lcurv;
    } cases[] = {{100, 700, 0}, {55, 0, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        std::string text = RecordJson("bj", {"\"lr\":" + std::to_string(c.ratio), "\"lv\":700"});
        // Drop "lcurv" and "fm".
        for (const char* key : {"\"lcurv\":", "\"fm\":"}) {
            size_t at = text.find(key);
            text.erase(at, text.find(',', at) - at + 1);
        }
        cJSON* object = cJSON_Parse(text.c_str());
        CZVDCUserdatRecord r;
        ASSERT_EQ(1, r.Init(object));
        cJSON_Delete(object);
        EXPECT_EQ(c.lv, r.local.version);
        EXPECT_EQ(c.lcurv, r.local.currentVersion);
        EXPECT_EQ(2000, r.format);
    }
}

TEST_F(UserData, UnparsableFileIsKeptAsBadAndAnEmptyStoreSaved) {
    vitest::EngineLines lines;
    WriteFile(File(), "[{not json");
    EXPECT_EQ(1, Init());
    EXPECT_EQ("[{not json", ReadFile(File() + ".bad"));
    EXPECT_EQ("[\r\n]", ReadFile(File()));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "CZVDCUserdat::Init Json Parse Failed"));
}

TEST_F(UserData, ShortFileIsReplacedByAnEmptyStore) {
    WriteFile(File(), "[");
    EXPECT_EQ(1, Init());
    EXPECT_EQ("[\r\n]", ReadFile(File()));
}

TEST_F(UserData, RootOfAnotherFormIsRefused) {
    EXPECT_EQ(0, m_store.Init(CVString((m_root.Path() + "vmp/").c_str()), CVString("cfg")));
    EXPECT_EQ(0, m_store.Init(CVString(""), CVString("cfg")));
    EXPECT_FALSE(Exists(m_root.Path() + "DVUserdat.cfg"));
    EXPECT_EQ(0, m_store.Save());
}

TEST_F(UserData, FailedWriteIsReportedAndLogged) {
    vitest::EngineLines lines;
    // The data directory does not exist: the file cannot be written.
    EXPECT_EQ(0, m_store.Init(CVString((m_root.Path() + "gone/vmp/h/").c_str()), CVString("cfg")));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "ZVDCUserdat::Save Write Failed: 4 bytes"));
    EXPECT_EQ(0, m_store.Save());
}

TEST_F(UserData, TrafficDepthFollowsFinishedCities) {
    struct Case {
        int city;
        int depth;
    } cases[] = {{131, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        g_bTrafficNeedDepth.store(1);
        WriteRecords("[" + RecordJson("bj", {"\"ld\":4", "\"lr\":100", "\"li\":" + std::to_string(c.city)}) + "]");
        Touch(Data() + "bj.dat");
        ASSERT_EQ(1, Init());
        EXPECT_EQ(c.depth, g_bTrafficNeedDepth.load());
    }
}

CZVDCUserdatRecord Placed(int city, const char* lp, CVRect bounds, int note = 0, int format = 4000) {
    CZVDCUserdatRecord r;
    r.local.cityId = city;
    r.local.packageName = lp;
    r.local.note = note;
    r.bounds = bounds;
    r.format = format;
    return r;
}

// The store's file is synced before its rename and the folder after: a
// power cut right after a save (the file cut to what was synced) loses no
// record.
TEST_F(UserData, SavedStoreSurvivesAPowerCut) {
    ASSERT_EQ(1, Init());
    vitest::DurableSteps steps;
    m_store.Add(Placed(131, "bj", CVRect()));
    m_store.Add(Placed(289, "sh", CVRect()));
    ASSERT_EQ(1, m_store.Save());
    steps.CutPower(File());
    ASSERT_FALSE(steps.CutFailed());
    Touch(Data() + "bj.dat");
    Touch(Data() + "sh.dat");
    CZVDCUserdat again;
    ASSERT_EQ(1, again.Init(CVString((Data() + "h/").c_str()), CVString("cfg")));
    EXPECT_EQ(2, again.GetSize());
}

std::vector<std::string> Names(const CVArray<CVString>& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(vitest::Narrow(list[i]));
    return out;
}

TEST_F(UserData, QueryFindsCoveringCities) {
    ASSERT_EQ(1, Init());
    const CVRect area(0, 100, 100, 0);
    m_store.Add(Placed(9999, "country", area));
    m_store.Add(Placed(1, "whole", area, 4));
    m_store.Add(Placed(1, "after", area));
    m_store.Add(Placed(131, "bj", CVRect(40, 60, 60, 40)));
    m_store.Add(Placed(132, "noted", CVRect(40, 60, 60, 40), 4));
    m_store.Add(Placed(133, "old", CVRect(40, 60, 60, 40), 0, 3000));
    m_store.Add(Placed(134, "touch", CVRect(60, 60, 80, 40)));
    const CVRect view(45, 55, 60, 45);
    struct Case {
        unsigned short level;
        EZVDBDescribe describe;
        std::vector<std::string> before;
        int result;
        std::vector<std::string> names;
    } cases[] = {
        {10, kDescribeVectorMap, {}, 1, {"country"}},
        {11, kDescribeVectorMap, {}, 1, {"bj"}},
        {11, kDescribeNone, {}, 0, {}},
        {11, kDescribeNone, {"kept"}, 1, {"kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CVArray<CVString> list;
        for (const std::string& b : c.before) list.Add(CVString(b.c_str()));
        EXPECT_EQ(c.result, m_store.Query(c.level, &view, c.describe, list));
        EXPECT_EQ(c.names, Names(list));
    }
    CVArray<CVString> list;
    EXPECT_EQ(0, m_store.Query(11, nullptr, kDescribeVectorMap, list));
    const CVRect empty(5, 5, 5, 5);
    EXPECT_EQ(0, m_store.Query(11, &empty, kDescribeVectorMap, list));
}

TEST(UserdatElement, ProgressAndSizes) {
    struct Case {
        const char* name;
        CZVDCUserdatElement e;
        int type;
        unsigned received;
        int total;
        int ratio, size, patchSize;
    };
    auto make = [](int size, int patch, int ss, int sps, int scs, int cs, EOfflineDataType dt) {
        CZVDCUserdatElement e;
        e.size = size;
        e.patchSize = patch;
        e.searchSize = ss;
        e.searchPatchSize = sps;
        e.searchCurrentSize = scs;
        e.currentSize = cs;
        e.dataType = dt;
        return e;
    };
    const Case cases[] = {
        // Whole package: present 0; (0 + 500 + 200) / (1000 + 200).
        {"type 8 whole", make(1000, 1000, 200, 0, 0, 0, kOfflineDataDat), 8, 500, 1000, 58, 1000, 1000},
        // Patch of 300 over 1000: present 700; (700 + 150 + 50) / 1200.
        {"type 8 patch", make(1000, 300, 200, 100, 50, 0, kOfflineDataDat), 8, 150, 300, 75, 1000, 300},
        // Whole package whose size changed: "ls" becomes the total, present
        // 1200 - 1000; (200 + 600) / 1200.
        {"type 8 total differs", make(1000, 1000, 0, 0, 0, 0, kOfflineDataDat), 8, 600, 1200, 66, 1200, 1200},
        // Search: (100 + 400 + 1000 - 1000) / (200 + 1000).
        {"type 9", make(1000, 1000, 0, 0, 0, 400, kOfflineDataDat), 9, 100, 200, 41, 1000, 1000},
        {"g package", make(0, 0, 0, 0, 0, 0, kOfflineDataZip), 8, 300, 400, 75, 0, 400},
        {"above 100 is cut", make(100, 100, 0, 0, 0, 0, kOfflineDataDat), 8, 900, 100, 100, 100, 100},
        {"other type keeps ratio", make(100, 100, 0, 0, 0, 0, kOfflineDataDat), 3, 50, 300, 0, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZVDCUserdatElement e = c.e;
        CZVDBMission mission;
        mission.m_nType = c.type;
        mission.m_nReceived = c.received;
        e.UpdateRation(mission, c.total);
        EXPECT_EQ(c.ratio, e.ratio);
        EXPECT_EQ(c.size, e.size);
        EXPECT_EQ(c.patchSize, e.patchSize);
    }

    struct SizeCase {
        int update, searchUpdate;
        EOfflineDataType dt;
        int total, patch;
    } sizes[] = {
        {0, 0, kOfflineDataDat, 1200, -1},
        {1, 0, kOfflineDataDat, 1200, 300},
        {0, 1, kOfflineDataDat, 1200, 200},
        {1, 1, kOfflineDataDat, 1200, 500},
        {1, 1, kOfflineDataZip, 77, -1},
    };
    for (const SizeCase& c : sizes) {
        CZVDCUserdatElement e = make(1000, 300, 200, 0, 0, 0, c.dt);
        e.gSize = 77;
        e.update = c.update;
        e.searchUpdate = c.searchUpdate;
        int total = 0, patch = 0;
        e.GetSize(total, patch);
        EXPECT_EQ(c.total, total);
        EXPECT_EQ(c.patch, patch);
    }
}

TEST_F(UserData, VersionListsAndDataSize) {
    ASSERT_EQ(1, Init());
    CVString ids, versions, searches, types;
    EXPECT_EQ(0, m_store.GetDataCIDV(ids, versions, searches, types));
    CZVDCUserdatRecord a = Placed(131, "bj", CVRect());
    a.local.version = 7;
    a.local.searchVersion = 8;
    a.local.state = 4;
    a.local.size = 1000;
    CZVDCUserdatRecord b = Placed(289, "sh", CVRect());
    b.local.dataType = kOfflineDataZip;
    b.local.version = 5;
    b.local.gVersion = 9;
    b.local.ratio = 55;
    b.local.size = 1000;
    m_store.Add(a);
    m_store.Add(b);
    ids = "0";
    EXPECT_EQ(1, m_store.GetDataCIDV(ids, versions, searches, types));
    EXPECT_EQ("0,131,289", vitest::Narrow(ids));
    EXPECT_EQ("7,9", vitest::Narrow(versions));
    EXPECT_EQ("8,0", vitest::Narrow(searches));
    EXPECT_EQ("0,1", vitest::Narrow(types));
    EXPECT_EQ(1000 + 550, m_store.GetDataSize());
}

TEST(UserdatRecord, UpdateDerivesFlags) {
    CZVDCUserdatRecord r;
    r.local.state = 4;
    r.local.version = 1;
    r.server.version = 2;
    r.local.searchVersion = 3;
    r.server.searchVersion = 3;
    EXPECT_EQ(1, r.Update());
    EXPECT_EQ(100, r.local.ratio);
    EXPECT_EQ(1, r.local.update);
    EXPECT_EQ(0, r.local.searchUpdate);
    r.format = 1000;
    r.local.ratio = 5;
    EXPECT_EQ(0, r.Update());
    EXPECT_EQ(5, r.local.ratio);
}

class UserDataRemoval : public UserData {
protected:
    void SetUp() override {
        UserData::SetUp();
        ASSERT_EQ(1, Init());
        mkdir((m_root.Path() + "offline").c_str(), 0755);
        mkdir((m_root.Path() + "offline/131").c_str(), 0755);
        mkdir((m_root.Path() + "g").c_str(), 0755);
        Touch(m_root.Path() + "offline/131/a");
        Touch(m_root.Path() + "offline/131/b");
        Touch(m_root.Path() + "g/g1");
        Touch(m_root.Path() + "outside");
        Touch(Data() + "bj.dat");
        for (const char* t : kTemps) Touch(Data() + t);
        Touch(Data() + "sh.dat");
    }
    CZVDCUserdatRecord City(const std::string& gdir, int format = 4000) {
        CZVDCUserdatRecord r = Placed(131, "bj", CVRect(), 0, format);
        r.local.gDir = CVString(gdir.c_str());
        return r;
    }
    static constexpr const char* kTemps[] = {"bj.zip_seg", "bj.zip_svc", "bj.zip", "bj.dat_seg", "bj.dat_svc"};
};

TEST_F(UserDataRemoval, RemoveAtDeletesTheCityFilesAndSaves) {
    m_store.Add(City(m_root.Path() + "g/"));
    m_store.Add(Placed(289, "sh", CVRect()));
    EXPECT_EQ(1, m_store.RemoveAt(131, 1));
    EXPECT_EQ(1, m_store.GetSize());
    EXPECT_FALSE(Exists(Data() + "bj.dat"));
    for (const char* t : kTemps) EXPECT_FALSE(Exists(Data() + t)) << t;
    EXPECT_FALSE(Exists(m_root.Path() + "offline/131/a"));
    EXPECT_FALSE(Exists(m_root.Path() + "offline/131/b"));
    EXPECT_FALSE(Exists(m_root.Path() + "g/g1"));
    EXPECT_TRUE(Exists(Data() + "sh.dat"));
    EXPECT_NE(std::string::npos, ReadFile(File()).find("\"lp\":\"sh\""));
    EXPECT_EQ(std::string::npos, ReadFile(File()).find("\"lp\":\"bj\""));
    EXPECT_EQ(0, m_store.RemoveAt(131, 1));
    EXPECT_EQ(1, m_store.RemoveAt(CVString("sh"), 0));
    EXPECT_TRUE(Exists(Data() + "sh.dat"));
}

TEST_F(UserDataRemoval, ForeignGDirDeletesNothingOutside) {
    const std::string outside[] = {"/etc/", "../../x", m_root.Path() + "vmp/../../"};
    for (const std::string& gdir : outside) {
        SCOPED_TRACE(gdir);
        vitest::EngineLines lines;
        CZVDCUserdatRecord r = City(gdir);
        EXPECT_EQ(1, r.Remove(CVString(Data().c_str()), 4000, kDescribeNone));
        EXPECT_TRUE(Exists(m_root.Path() + "outside"));
        EXPECT_TRUE(Exists("/etc/hostname") || Exists("/etc/passwd"));
        EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "lgdir Refused"));
    }
}

// Folders that are no city's own: the base itself, the "vmp" folder (the
// store and every package) and the data root under it.
TEST_F(UserDataRemoval, GDirOfTheBaseOrTheDataFoldersIsRefused) {
    const std::string refused[] = {m_root.Path(), m_root.Path() + "vmp/", m_root.Path() + "vmp/h/",
                                   m_root.Path() + "g/../"};
    Touch(Data() + "h/in_root");
    for (const std::string& gdir : refused) {
        SCOPED_TRACE(gdir);
        vitest::EngineLines lines;
        CZVDCUserdatRecord r = City(gdir);
        EXPECT_EQ(1, r.Remove(CVString(Data().c_str()), 4000, kDescribeNone));
        EXPECT_TRUE(Exists(m_root.Path() + "outside"));
        EXPECT_TRUE(Exists(File()));
        EXPECT_TRUE(Exists(Data() + "sh.dat"));
        EXPECT_TRUE(Exists(Data() + "h/in_root"));
        EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "lgdir Refused"));
    }
}

// The base is found by the path component "vmp", not by the first "vmp"
// anywhere in the path: a store under ".../vmpold/x/vmp/" deletes the files
// of ".../vmpold/x/offline/131/", never those of an "offline/131/" higher up.
TEST_F(UserDataRemoval, BaseIsTheFolderAboveTheVmpComponent) {
    const std::string base = m_root.Path() + "vmpold/x/";
    for (const std::string& d : {m_root.Path() + "vmpold", base, base + "vmp", base + "offline", base + "offline/131"})
        mkdir(d.c_str(), 0755);
    Touch(base + "offline/131/own");
    CZVDCUserdatRecord r = City("");
    EXPECT_EQ(1, r.Remove(CVString((base + "vmp/").c_str()), 4000, kDescribeNone));
    EXPECT_FALSE(Exists(base + "offline/131/own"));
    EXPECT_TRUE(Exists(m_root.Path() + "offline/131/a"));
    EXPECT_TRUE(Exists(m_root.Path() + "offline/131/b"));

    // No "vmp" component: nothing outside the store's directory goes.
    vitest::EngineLines lines;
    Touch(base + "offline/131/own");
    EXPECT_EQ(1, r.Remove(CVString((base + "offline/").c_str()), 4000, kDescribeNone));
    EXPECT_TRUE(Exists(base + "offline/131/own"));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "data root Refused"));
}

TEST_F(UserDataRemoval, UnknownFormatOrUnsafeNameDeletesNothing) {
    CZVDCUserdatRecord r = City(m_root.Path() + "g/", 1000);
    EXPECT_EQ(1, r.Remove(CVString(Data().c_str()), 1000, kDescribeNone));
    EXPECT_EQ(1, r.RemoveTempFile(CVString(Data().c_str()), 1000, kDescribeNone));
    r.local.packageName = "../vmp/bj";
    EXPECT_EQ(0, r.Remove(CVString(Data().c_str()), 4000, kDescribeNone));
    EXPECT_TRUE(Exists(Data() + "bj.dat"));
    for (const char* t : kTemps) EXPECT_TRUE(Exists(Data() + t)) << t;
    EXPECT_TRUE(Exists(m_root.Path() + "offline/131/a"));
    EXPECT_TRUE(Exists(m_root.Path() + "g/g1"));
}

TEST_F(UserDataRemoval, RemoveAllEmptiesTheStore) {
    m_store.Add(City(""));
    m_store.Add(Placed(289, "sh", CVRect()));
    EXPECT_EQ(1, m_store.RemoveAll());
    EXPECT_EQ(0, m_store.GetSize());
    EXPECT_FALSE(Exists(Data() + "bj.dat"));
    EXPECT_FALSE(Exists(Data() + "sh.dat"));
    EXPECT_EQ("[\r\n]", ReadFile(File()));
}

TEST_F(UserData, TransOldRecordMovesOldCities) {
    std::string old = Data() + "h/";
    Citygen("userdat --json " + Quote("[" + RecordJson("bj", {"\"ld\":4", "\"lgv\":5", "\"sgv\":6"}) + "]") +
            " --out " + Quote(old));
    for (const char* f : {"bj.dat", "bj.dat_svc", "bj.dat_seg"}) Touch(old + f);
    ASSERT_EQ(1, Init());
    ASSERT_EQ(1, m_store.GetSize());
    const CZVDCUserdatRecord& r = m_store[0];
    EXPECT_EQ(9, r.local.state);
    EXPECT_EQ(0, r.local.version);
    EXPECT_EQ(0, r.server.version);
    EXPECT_EQ(0, r.local.gVersion);
    EXPECT_EQ(0, r.server.gVersion);
    for (const char* f : {"bj.dat", "bj.dat_svc", "bj.dat_seg", "DVUserdat.cfg"}) EXPECT_FALSE(Exists(old + f)) << f;
    EXPECT_NE(std::string::npos, ReadFile(File()).find("\"ld\":9"));

    // With a new file present the old one is left alone.
    Citygen("userdat --json " + Quote("[" + RecordJson("sh") + "]") + " --out " + Quote(old));
    Touch(old + "sh.dat");
    ASSERT_EQ(1, Init());
    EXPECT_TRUE(Exists(old + "DVUserdat.cfg"));
    EXPECT_TRUE(Exists(old + "sh.dat"));
    EXPECT_EQ(nullptr, m_store.GetAt(CVString("sh")));
}

TEST_F(UserData, ChkMissionSuspendsRunningDownloads) {
    ASSERT_EQ(1, Init());
    CZVDCUserdatRecord r = Placed(131, "bj", CVRect());
    r.local.state = 4;
    m_store.Add(r);
    EXPECT_EQ(0, m_store.ChkMission());
    EXPECT_EQ("[\r\n]", ReadFile(File()));
    r.local.state = 1;
    m_store.Add(r);
    r.local.state = 2;
    m_store.Add(r);
    EXPECT_EQ(1, m_store.ChkMission());
    EXPECT_EQ(4, m_store[0].local.state);
    EXPECT_EQ(3, m_store[1].local.state);
    EXPECT_EQ(3, m_store[2].local.state);
    EXPECT_NE(std::string::npos, ReadFile(File()).find("\"ld\":3"));
}

}  // namespace

namespace {

const char kPackage[] =
    R"({"city": 131, "format": 3000, "version": 7, "city_bound": [12910000, 4810000, 12950000, 4850000],
        "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 1, 1, 1, 1]}],
        "units": {"seeds": 1, "objects": 2}, "variant": "plain"})";

TEST_F(UserData, PackageRecordComesFromTheInfoSectionAndNeedsItsDigest) {
    g_FormatVersion.store(2000);  // a plain package
    const std::string path = Data() + "bj.dat";
    ASSERT_TRUE(Citygen("dat --json " + Quote(kPackage) + " --out " + Quote(path)));
    std::string bytes = ReadFile(path);
    CZVDCUserdatRecord r;
    ASSERT_EQ(1, r.ReadPackage(CVString(path.c_str())));
    EXPECT_EQ(3000, r.format);
    EXPECT_EQ(131, r.local.cityId);
    EXPECT_EQ(7, r.local.version);
    EXPECT_EQ(static_cast<int>(bytes.size()), r.local.size);
    EXPECT_EQ(100, r.local.ratio);
    EXPECT_EQ(4, r.local.state);
    EXPECT_EQ(12910000, r.bounds.left);
    EXPECT_EQ(4810000, r.bounds.bottom);
    EXPECT_EQ(12950000, r.bounds.right);
    EXPECT_EQ(4850000, r.bounds.top);
    EXPECT_EQ(131, r.server.cityId);
    EXPECT_EQ(7, r.server.version);

    struct Case {
        const char* name;
        std::string data;
    } broken[] = {
        {"corrupted digest", std::string(1, static_cast<char>(bytes[0] ^ 1)) + bytes.substr(1)},
        {"corrupted content", bytes.substr(0, bytes.size() - 1) + static_cast<char>(bytes.back() ^ 1)},
        {"255 bytes", bytes.substr(0, 255)},
        {"empty", ""},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.data);
        CZVDCUserdatRecord none;
        EXPECT_EQ(0, none.ReadPackage(CVString(path.c_str())));
    }
    EXPECT_EQ(0, r.ReadPackage(CVString((Data() + "missing.dat").c_str())));
}

std::string Narrow(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(size_t(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(size_t(n));
    return out;
}

bool Contains(const CVString& url, const std::string& part) { return Narrow(url).find(part) != std::string::npos; }

class UserdatMission : public ::testing::Test {
protected:
    void SetUp() override {
        CVComServer::InitComServer();
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
        for (int i = 0; i < kEndpointCount; ++i) CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString("https://data.test"));
        g_FormatVersion.store(4000);
        r.format = 4000;
        r.local.cityId = 131;
        r.local.packageName = "beijing";
        r.local.version = 5;
        r.local.currentVersion = 7;
        r.local.gVersion = 20;
        r.server.version = 8;
        r.server.gVersion = 21;
        r.server.searchVersion = 55;
    }
    void TearDown() override {
        for (int i = 0; i < kEndpointCount; ++i) CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString());
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
        CVComServer::UnitComServer();
    }
    CZVDCUserdatRecord r;
};

TEST_F(UserdatMission, MapPackageMissionPicksItsVersions) {
    struct Case {
        const char* name;
        unsigned format;
        EZVDBDescribe describe;
        int hasDiff;
        EOfflineDataType dataType;
        int result;
        const char* path;  // "<city>.dat.<base>-<to>"
    } cases[] = {
        {"whole package fetches the current version", 4000, kDescribeVectorMap, 0, kOfflineDataDat, 1, "/131.dat.7-7?"},
        {"patch starts at the local version", 3000, kDescribeVectorMap, 1, kOfflineDataDat, 1, "/131.dat.5-7?"},
        {"g package whole", 2000, kDescribeVectorMap, 0, kOfflineDataZip, 1, "/131.dat.21-21?"},
        {"g package patch", 4000, kDescribeVectorMap, 1, kOfflineDataZip, 1, "/131.dat.20-21?"},
        {"describe none", 4000, kDescribeNone, 0, kOfflineDataDat, 0, nullptr},
        {"unknown format", 1000, kDescribeVectorMap, 0, kOfflineDataDat, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.server.hasDiff = c.hasDiff;
        r.local.hasDiff = 0;
        r.local.dataType = c.dataType;
        CZVDBMission m;
        m.m_nType = 3;
        m.m_strName = "old";
        ASSERT_EQ(c.result, r.GetMission(m, c.format, c.describe));
        if (!c.result) {
            EXPECT_EQ(3, m.m_nType);
            EXPECT_EQ("old", Narrow(m.m_strName));
            continue;
        }
        EXPECT_EQ(8, m.m_nType);
        EXPECT_EQ("beijing", Narrow(m.m_strName));
        EXPECT_TRUE(Contains(m.m_strUrl, c.path)) << Narrow(m.m_strUrl);
        EXPECT_TRUE(Contains(m.m_strUrl, std::string("&dt=") + (c.dataType == kOfflineDataZip ? "1" : "0")))
            << Narrow(m.m_strUrl);
    }
}

TEST_F(UserdatMission, ListMissionPatchesOnlyWithAnUpdate) {
    struct Case {
        const char* name;
        int format, update, hasDiff;
        EOfflineDataType dataType;
        int result;
        const char* path;
    } cases[] = {
        {"no update fetches the server version whole", 4000, 0, 1, kOfflineDataDat, 1, "/131.dat.8-8?"},
        {"update with a patch", 3000, 1, 1, kOfflineDataDat, 1, "/131.dat.5-8?"},
        {"update without a patch", 2000, 1, 0, kOfflineDataDat, 1, "/131.dat.8-8?"},
        {"g package patch", 4000, 1, 1, kOfflineDataZip, 1, "/131.dat.20-21?"},
        {"unknown format", 1000, 1, 1, kOfflineDataDat, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.format = c.format;
        r.local.update = c.update;
        r.server.hasDiff = c.hasDiff;
        r.local.dataType = c.dataType;
        CVArray<CZVDBMission> missions;
        CZVDBMission first;
        first.m_nType = 9;
        missions.Add(first);
        ASSERT_EQ(c.result, r.GetMission(missions));
        ASSERT_EQ(c.result ? 2 : 1, missions.GetSize());
        EXPECT_EQ(9, missions[0].m_nType);
        if (!c.result) continue;
        EXPECT_EQ(8, missions[1].m_nType);
        EXPECT_EQ("beijing", Narrow(missions[1].m_strName));
        EXPECT_TRUE(Contains(missions[1].m_strUrl, c.path)) << Narrow(missions[1].m_strUrl);
    }
}

TEST_F(UserdatMission, SearchMissionUsesTheServerSearchVersion) {
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "k"));  // search URLs are signed
    CZVDBMission m;
    ASSERT_EQ(1, r.GetMissionS(m));
    EXPECT_EQ(9, m.m_nType);
    EXPECT_EQ("beijing", Narrow(m.m_strName));
    EXPECT_TRUE(Contains(m.m_strUrl, "c=131")) << Narrow(m.m_strUrl);
    EXPECT_TRUE(Contains(m.m_strUrl, "offsv=55")) << Narrow(m.m_strUrl);

    r.local.dataType = kOfflineDataZip;
    CZVDBMission g;
    EXPECT_EQ(0, r.GetMissionS(g));
    EXPECT_FALSE(g.IsValid());

    // No host: the mission is built without a URL.
    for (int i = 0; i < kEndpointCount; ++i) CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString());
    r.local.dataType = kOfflineDataDat;
    CZVDBMission none;
    EXPECT_EQ(1, r.GetMissionS(none));
    EXPECT_EQ(9, none.m_nType);
    EXPECT_TRUE(none.m_strUrl.IsEmpty());
}

class UserDataSync : public UserData {
protected:
    void SetUp() override {
        UserData::SetUp();
        g_FormatVersion.store(2000);  // plain packages
        const std::string list = R"({"fver":4000,"dver":1,"records":[)"
                                 R"({"i":131,"n":"beijing city","p":"beijing","h":"b","l":11,"x":5,"y":6,"v":3,"s":1000,)"
                                 R"("bl":0,"bt":100,"br":100,"bb":0,"its":1,"dom":0,"cl":2},)"
                                 R"({"i":289,"n":"shanghai city","p":"shanghai","h":"s","l":12,"x":7,"y":8,"v":3,"s":1000,)"
                                 R"("bl":0,"bt":100,"br":100,"bb":0,"its":1,"dom":0,"cl":2}]})";
        ASSERT_TRUE(Citygen("cfg DVDirectory --json " + Quote(list) + " --out " + Quote(m_config.Path())));
    }
    // A package of city at path; its digest is broken when corrupt.
    void Package(const std::string& path, int city, bool corrupt = false) {
        std::string spec = kPackage;
        spec.replace(spec.find("131"), 3, std::to_string(city));
        ASSERT_TRUE(Citygen("dat --json " + Quote(spec) + " --out " + Quote(path)));
        if (corrupt) {
            std::string bytes = ReadFile(path);
            bytes.back() = static_cast<char>(bytes.back() ^ 1);
            WriteFile(path, bytes);
        }
    }
    int Sync() { return m_store.SynchronizeData(m_config.Dir()); }

    ScratchDir m_config;
};

TEST_F(UserDataSync, RebuildsFromTheValidPackagesWithDirectoryNames) {
    ASSERT_EQ(1, Init());
    WriteRecords("[" + RecordJson("old") + "]");
    Package(Data() + "beijing.dat", 131);
    Package(Data() + "shanghai.dat", 289, true);
    WriteFile(Data() + "short.dat", std::string(255, 'x'));
    const int length = static_cast<int>(ReadFile(Data() + "beijing.dat").size());

    ASSERT_EQ(1, Sync());
    ASSERT_EQ(1, m_store.GetSize());
    const CZVDCUserdatRecord& r = m_store[0];
    EXPECT_EQ(4, r.local.state);
    EXPECT_EQ(100, r.local.ratio);
    EXPECT_EQ(0, r.local.update);
    EXPECT_EQ(length, r.local.size);
    EXPECT_EQ(7, r.local.version);
    EXPECT_EQ(3000, r.format);
    EXPECT_EQ(131, r.local.cityId);
    EXPECT_EQ("beijing city", Narrow(r.local.name));
    EXPECT_EQ("beijing", Narrow(r.local.packageName));
    EXPECT_EQ("b", Narrow(r.local.hText));
    EXPECT_EQ(11, r.local.level);
    EXPECT_EQ(5, r.local.x);
    EXPECT_EQ(6, r.local.y);
    EXPECT_EQ(12910000, r.bounds.left);
    EXPECT_EQ(4810000, r.bounds.bottom);
    EXPECT_EQ(12950000, r.bounds.right);
    EXPECT_EQ(4850000, r.bounds.top);
    // The server half equals the local one: the same text under its keys.
    std::string text;
    r.AppendText(text);
    for (const char* key : {"n\":\"beijing city\"", "p\":\"beijing\"", "h\":\"b\"", "i\":131,", "l\":11,", "x\":5,",
                            "y\":6,", "v\":7,", "r\":100,", "d\":4,"}) {
        EXPECT_NE(std::string::npos, text.find(std::string("\"l") + key)) << key;
        EXPECT_NE(std::string::npos, text.find(std::string("\"s") + key)) << key;
    }
    EXPECT_NE(std::string::npos, text.find("\"ls\":" + std::to_string(length) + ","));
    EXPECT_NE(std::string::npos, text.find("\"ss\":" + std::to_string(length) + ","));

    // The file holds the new store and loads back with its package present.
    CZVDCUserdat again;
    ASSERT_EQ(1, again.Init(CVString((Data() + "h/").c_str()), CVString("cfg")));
    ASSERT_EQ(1, again.GetSize());
    EXPECT_EQ(131, again[0].local.cityId);
}

TEST_F(UserDataSync, NoValidPackageLeavesTheStoreAndItsFile) {
    ASSERT_EQ(1, Init());
    WriteRecords("[" + RecordJson("old") + "]");
    ASSERT_EQ(1, Init());
    ASSERT_EQ(1, m_store.GetSize());
    const std::string before = ReadFile(File());

    EXPECT_EQ(0, Sync());  // no package at all
    Package(Data() + "shanghai.dat", 289, true);
    WriteFile(Data() + "short.dat", std::string(255, 'x'));
    Package(Data() + "unknown.dat", 4242);  // a city the directory does not list
    EXPECT_EQ(0, Sync());
    EXPECT_EQ(0, m_store.SynchronizeData(CVString()));
    ScratchDir noDirectory;
    Package(Data() + "beijing.dat", 131);
    EXPECT_EQ(0, m_store.SynchronizeData(noDirectory.Dir()));

    EXPECT_EQ(before, ReadFile(File()));
    ASSERT_EQ(1, m_store.GetSize());
    EXPECT_EQ("old", Narrow(m_store[0].local.packageName));
}

}  // namespace
