// CSysConfigMan: the settings files of earlier versions (written by
// legacy.py) imported through Load, and the named settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/sysconfig/SysConfigMan.h"
#include "sysconfig_support.h"

using namespace sysconfigtest;
using _tavmo_framework::CSysConfigMan;

namespace {

const int kRecord = 64;  // file offset of the record

std::string Int(int recordOffset, int value) {
    return " --int " + std::to_string(kRecord + recordOffset) + "=" + std::to_string(value);
}

float FloatOf(IVSysConfigInterface* s, const char* key) {
    float v = -1;
    s->GetKey(CVString(key), v);
    return v;
}

std::string TextBytes(IVSysConfigInterface* s, const char* key) {
    CVString v;
    if (!s->GetKey(CVString(key), v)) return "<missing>";
    std::string out;
    for (int i = 0; i < v.GetLength(); ++i) out += static_cast<char>(v[i]);
    return out;
}

}  // namespace

class SysConfigImport : public SysConfigTest {
protected:
    // Loads the store with the old file; Load's own answer.
    int LoadWith(const std::string& oldFile) { return Load(m_store.get(), Dir(), oldFile); }
    StoreRef m_store;
};

TEST_F(SysConfigImport, AndroidRecordIsImportedAndTheFileDeleted) {
    const std::string file = Path("settings.dat");
    ASSERT_TRUE(Legacy("android '" + file + "'" + Int(40, 289) + Int(0, 1) + Int(12, 12958000) + Int(16, 4825000) +
                       Int(20, 15) + Int(44, -2) + Int(140, 0x61) + " --hex " + std::to_string(kRecord + 72) +
                       "=352e312e32" +                                                 // "5.1.2"
                       " --hex " + std::to_string(kRecord + 152) + "=b1b1bea900ff"));  // name, then junk
    ASSERT_EQ(LoadWith(file), 1);
    IVSysConfigInterface* s = m_store.get();
    EXPECT_EQ(IntOf(s, "cityid"), 289);
    EXPECT_EQ(IntOf(s, "firststart"), 0);
    EXPECT_EQ(IntOf(s, "locationType"), 1);
    EXPECT_EQ(IntOf(s, "x"), 12958000);
    EXPECT_EQ(IntOf(s, "y"), 4825000);
    EXPECT_EQ(IntOf(s, "level"), 15);
    EXPECT_EQ(IntOf(s, "exitstatus"), 0x61);
    unsigned int sent = 0;
    EXPECT_EQ(s->GetKey(CVString("flaxsend"), sent), 1);
    EXPECT_EQ(sent, 0xfffffffeu);
    EXPECT_EQ(TextBytes(s, "verno"), "5.1.2");
    EXPECT_EQ(TextBytes(s, "cityname"), "\xb1\xb1\xbe\xa9");
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + ".bad"));
}

TEST_F(SysConfigImport, ANearRecordIsNoRecordAndIsKeptAsBad) {
    const char* cases[] = {" --size 315", " --size 317", " --magic 1011"};
    for (const char* variant : cases) {
        SCOPED_TRACE(variant);
        const std::string file = Path("settings.dat");
        ASSERT_TRUE(Legacy("android '" + file + "'" + Int(40, 289) + variant));
        const std::string before = ReadFileBytes(file);
        EXPECT_EQ(LoadWith(file), 1);  // the store loads all the same
        EXPECT_EQ(IntOf(m_store.get(), "cityid"), -12345);
        EXPECT_EQ(IntOf(m_store.get(), "firststart"), -12345);
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(ReadFileBytes(file + ".bad"), before);
    }
}

TEST_F(SysConfigImport, JsonFileIsImportedWithoutTheAccount) {
    const std::string file = Path("settings.json");
    ASSERT_TRUE(Legacy("json '" + file +
                       "' '{\"level\": 15000, \"floataccuracy\": 1000, \"automatic3d\": 1, \"rotation\": 30000,"
                       " \"center\": {\"x\": 11, \"y\": 22}, \"cityname\": \"\\u5317\\u4eac\","
                       " \"accountname\": \"someone\", \"verno\": \"6.0.1\", \"lastdelsatetime\": 4000000000}'"));
    ASSERT_EQ(LoadWith(file), 1);
    IVSysConfigInterface* s = m_store.get();
    EXPECT_EQ(FloatOf(s, "level"), 15.0f);
    EXPECT_EQ(FloatOf(s, "rotation"), 30.0f);
    EXPECT_EQ(IntOf(s, "favopen"), 1);
    EXPECT_EQ(IntOf(s, "hand3d"), 0);
    EXPECT_EQ(IntOf(s, "automatic3d"), 1);
    EXPECT_EQ(IntOf(s, "x"), 11);
    EXPECT_EQ(IntOf(s, "y"), 22);
    EXPECT_EQ(IntOf(s, "firststart"), 0);
    EXPECT_EQ(IntOf(s, "cityid"), 131);
    EXPECT_EQ(IntOf(s, "mapitsroute"), 1);
    EXPECT_EQ(IntOf(s, "salepush"), 1);
    unsigned int t = 0;
    EXPECT_EQ(s->GetKey(CVString("lastdelsatetime"), t), 1);
    EXPECT_EQ(t, 4000000000u);
    EXPECT_EQ(TextBytes(s, "verno"), "6.0.1");
    EXPECT_EQ(TextBytes(s, "cityname"), "\xe5\x8c\x97\xe4\xba\xac");  // its UTF-8 bytes
    EXPECT_EQ(TextBytes(s, "accountname"), "<missing>");
    EXPECT_EQ(IntOf(s, "accountname"), -12345);
    EXPECT_FALSE(Exists(file));
}

TEST_F(SysConfigImport, Hand3dFollowsAutomatic3dWhenItIsMissing) {
    struct Case {
        const char* json;
        int hand3d;
    };
    const Case cases[] = {
        {"{\"automatic3d\": 1}", 0},
        {"{\"automatic3d\": 0}", 1},
        {"{\"automatic3d\": 0, \"hand3d\": 0}", 0},
        {"{}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string file = Path("settings.json");
        ASSERT_TRUE(Legacy("json '" + file + "' '" + c.json + "'"));
        ASSERT_EQ(LoadWith(file), 1);
        EXPECT_EQ(IntOf(m_store.get(), "hand3d"), c.hand3d);
    }
}

TEST_F(SysConfigImport, TextThatIsNoSettingsObjectIsKeptAsBad) {
    const char* cases[] = {"{\"level\": 15000", "[1, 2]", "15000", "{\"a\": 1} trailing", ""};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string file = Path("settings.json");
        WriteFileBytes(file, text);
        EXPECT_EQ(LoadWith(file), 1);
        EXPECT_EQ(IntOf(m_store.get(), "firststart"), -12345);
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(ReadFileBytes(file + ".bad"), text);
    }
    // A missing old file: nothing to do.
    EXPECT_EQ(LoadWith(Path("none.json")), 1);
    EXPECT_FALSE(Exists(Path("none.json.bad")));
}

TEST_F(SysConfigImport, AFileTheStoreCannotTakeIsKept) {
    // An unloaded store refuses every write.
    const std::string file = Path("settings.dat");
    ASSERT_TRUE(Legacy("android '" + file + "'" + Int(40, 289)));
    CSysConfigMan man;
    EXPECT_EQ(man.LoadSysConfigMan(CVString(file.c_str()), m_store.get()), 0);
    EXPECT_TRUE(Exists(file));
    EXPECT_FALSE(Exists(file + ".bad"));
}

class SysConfigNamed : public SysConfigImport {
protected:
    void SetUp() override {
        SysConfigImport::SetUp();
        ASSERT_EQ(LoadWith(""), 1);
        // No old file: the manager works on the store alone.
        EXPECT_EQ(m_man.LoadSysConfigMan(CVString(Path("none").c_str()), m_store.get()), 0);
    }
    CSysConfigMan m_man;
};

TEST_F(SysConfigNamed, CityZeroReportsTheDefaultCity) {
    ASSERT_EQ(m_store->SetKey(CVString("cityid"), 0), 1);
    ASSERT_EQ(m_store->SetKey(CVString("exitstatus"), 0), 1);
    int city = -1, f0 = -1, f1 = -1, f2 = -1;
    char name[5];
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(m_man.GetCurrentCityInfo(city, f0, f1, f2, name, 5), 1);
    EXPECT_EQ(city, 131);
    EXPECT_EQ(f0 + f1 * 2 + f2 * 4, 7);
    EXPECT_EQ(std::string(name, 5), std::string("\xb1\xb1\xbe\xa9\0", 5));
    // Four bytes hold no name and its zero.
    std::memset(name, 'x', sizeof(name));
    m_man.GetCurrentCityInfo(city, f0, f1, f2, name, 4);
    EXPECT_EQ(std::string(name, 5), "xxxxx");
}

TEST_F(SysConfigNamed, CityInfoComesBackAsItWasSet) {
    ASSERT_EQ(m_man.SetCurrentCityInfo(289, 1, 0, 1, "\xc9\xcf\xba\xa3"), 1);
    EXPECT_EQ(IntOf(m_store.get(), "cityid"), 289);
    int city = 0, f0 = -1, f1 = -1, f2 = -1;
    char name[16];
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(m_man.GetCurrentCityInfo(city, f0, f1, f2, name, sizeof(name)), 1);
    EXPECT_EQ(city, 289);
    EXPECT_EQ(f0, 1);
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 1);
    EXPECT_STREQ(name, "\xc9\xcf\xba\xa3");
    // A name that does not fit leaves the buffer alone.
    std::memset(name, 'x', sizeof(name));
    m_man.GetCurrentCityInfo(city, f0, f1, f2, name, 4);
    EXPECT_EQ(std::string(name, 4), "xxxx");
    // Other bits of the word stay.
    ASSERT_EQ(m_man.SetITSStatus(1), 1);
    ASSERT_EQ(m_man.SetCurrentCityInfo(289, 0, 1, 0, "\xc9\xcf"), 1);
    EXPECT_EQ(m_man.GetExitStatus(), 0x22);
}

TEST_F(SysConfigNamed, ExitStatusBitsAreWrittenOnlyWhenTheyChange) {
    CountingSettings counting(m_store.get());
    CSysConfigMan man;
    man.LoadSysConfigMan(CVString(Path("none").c_str()), &counting);
    ASSERT_EQ(m_store->SetKey(CVString("exitstatus"), 1 << 5), 1);
    EXPECT_EQ(man.SetITSStatus(1), 1);
    EXPECT_EQ(counting.writes, 0);
    EXPECT_EQ(man.GetITSStatus(), 1);
    EXPECT_EQ(man.SetDeclareShow(1), 1);
    EXPECT_EQ(counting.writes, 1);
    EXPECT_EQ(man.SetITSStatus(0), 1);
    EXPECT_EQ(counting.writes, 2);
    EXPECT_EQ(man.GetExitStatus(), 1 << 6);
    // The compass setter answers the word when nothing changes.
    ASSERT_EQ(m_store->SetKey(CVString("exitstatus"), (1 << 4) | 3), 1);
    EXPECT_EQ(man.SetCompassEnable(1), (1 << 4) | 3);
    EXPECT_EQ(counting.writes, 2);
    EXPECT_EQ(man.SetCompassEnable(0), 1);
    EXPECT_EQ(man.GetCompassIsEnable(), 0);
    EXPECT_EQ(man.GetExitStatus(), 3);
}

TEST_F(SysConfigNamed, MapStatesComeBackAsTheyWereSet) {
    EXPECT_EQ(m_man.SetMapStates({1, 2}, 15.5f, 30.0f, 45.0f, 1), 1);
    _tavmo_vi::_VPoint p = {0, 0};
    float level = 0, rotation = 0, overlook = 0;
    int mode = 0;
    EXPECT_EQ(m_man.GetMapStates(p, level, rotation, overlook, mode), 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(level, 15.5f);
    EXPECT_EQ(rotation, 30.0f);
    EXPECT_EQ(overlook, 45.0f);
    EXPECT_EQ(mode, 1);
    // A second manager on the same store sees them too.
    CSysConfigMan other;
    other.LoadSysConfigMan(CVString(Path("none").c_str()), m_store.get());
    EXPECT_EQ(other.GetMapStates(p, level, rotation, overlook, mode), 1);
    EXPECT_EQ(level, 15.5f);
    EXPECT_EQ(p.y, 2);
}

TEST_F(SysConfigNamed, MapStatesOfImportsAndOfNothing) {
    _tavmo_vi::_VPoint p = {0, 0};
    float level = 0, rotation = 0, overlook = 0;
    int mode = -1;
    EXPECT_EQ(m_man.GetMapStates(p, level, rotation, overlook, mode), 1);
    EXPECT_EQ(p.x, 11754962);
    EXPECT_EQ(p.y, 4638515);
    EXPECT_EQ(level, 4.0f);
    EXPECT_EQ(mode, 0);
    // The record keeps whole levels as ints.
    const std::string file = Path("settings.dat");
    ASSERT_TRUE(Legacy("android '" + file + "'" + Int(20, 17) + Int(24, -30) + Int(36, 2)));
    CSysConfigMan android;
    ASSERT_EQ(android.LoadSysConfigMan(CVString(file.c_str()), m_store.get()), 1);
    EXPECT_EQ(android.GetMapStates(p, level, rotation, overlook, mode), 1);
    EXPECT_EQ(level, 17.0f);
    EXPECT_EQ(rotation, -30.0f);
    EXPECT_EQ(mode, 2);
    // The JSON import keeps them as floats.
    const std::string json = Path("settings.json");
    ASSERT_TRUE(Legacy("json '" + json + "' '{\"level\": 15000, \"floataccuracy\": 1000}'"));
    CSysConfigMan ios;
    ASSERT_EQ(ios.LoadSysConfigMan(CVString(json.c_str()), m_store.get()), 1);
    EXPECT_EQ(ios.GetMapStates(p, level, rotation, overlook, mode), 1);
    EXPECT_EQ(level, 15.0f);
}

TEST_F(SysConfigNamed, GettersFallBackToTheirDefaultsAndSeeTheSetters) {
    int a = -1, b = -1, c = -1;
    m_man.GetCommondVersion(a, b, c);
    EXPECT_EQ(a * 100 + b * 10 + c, 530);
    EXPECT_EQ(m_man.SetCommondVersion(6, 1, 2), 1);
    m_man.GetCommondVersion(a, b, c);
    EXPECT_EQ(a * 100 + b * 10 + c, 612);
    int open = -1;
    m_man.GetFavorOpen(open);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(m_man.SetFavorOpen(0), 1);
    m_man.GetFavorOpen(open);
    EXPECT_EQ(open, 0);
    int com = 0;
    unsigned long bund = 0;
    m_man.GetComStatus(&com, &bund);
    EXPECT_EQ(com, 1);
    EXPECT_EQ(bund, 4800u);
    unsigned int send = 1, recv = 1;
    m_man.SetFlaxTotal(500, 600);
    m_man.GetFlaxTotal(send, recv);
    EXPECT_EQ(send, 500u);
    EXPECT_EQ(recv, 600u);
    // The getters that write.
    EXPECT_EQ(m_man.GetDataCostAlertFlag(), 1);
    EXPECT_EQ(IntOf(m_store.get(), "costalert"), 1);
    m_man.SetClrSateCacheTime(77);
    unsigned int t = 5;
    EXPECT_EQ(m_man.GetClrSateCacheTime(t), 1);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(IntOf(m_store.get(), "lastdelsatetime"), 0);
}

TEST_F(SysConfigNamed, DefaultsOfAFreshInstallAndTheDocumentSaved) {
    EXPECT_EQ(m_man.InitJSonWithDefault(), 1);
    EXPECT_EQ(IntOf(m_store.get(), "exitstatus"), 88);
    EXPECT_EQ(TextBytes(m_store.get(), "verno"), "5.3.0");
    EXPECT_EQ(TextBytes(m_store.get(), "cityname"), "\xb1\xb1\xbe\xa9");
    // The document goes back to the manager's path as JSON.
    const std::string json = Path("settings.json");
    ASSERT_TRUE(Legacy("json '" + json + "' '{\"level\": 15000, \"mapmode\": 3}'"));
    CSysConfigMan man;
    ASSERT_EQ(man.LoadSysConfigMan(CVString(json.c_str()), m_store.get()), 1);
    man.SetMapStates({5, 6}, 1, 2, 3, 4);
    EXPECT_EQ(man.SaveSysConfigMan(), 1);
    const std::string py = RunCommand("python3 -c \"import json;d=json.load(open('" + json +
                                      "'));print(d['level'],d['mapmode'],d['center']['x'],d['center']['y'])\"");
    EXPECT_EQ(py, "15000 3 5 6\n");
}
