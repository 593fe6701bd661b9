#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCListRecords.h"
#include "datacfg_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

// Two cities: Beijing (1) and Tianjin (2) with bounds that share the edge x = 200.
const char kCities[] =
    "[{\"i\":1,\"n\":\"beijing\",\"bl\":0,\"bt\":100,\"br\":200,\"bb\":0},"
    "{\"i\":2,\"n\":\"tianjin\",\"bl\":200,\"bt\":100,\"br\":400,\"bb\":0},"
    "{\"i\":3,\"n\":\"nobottom\",\"bl\":0,\"bt\":100,\"br\":200}]";

std::string CityList(const std::string& extra) { return "{" + extra + "\"records\":" + kCities + "}"; }

void Cfg(const ScratchDir& dir, const std::string& name, const std::string& spec, bool svc = false) {
    Citygen("cfg " + name + " --json " + Quote(spec) + " --out " + Quote(dir.Path()) + (svc ? " --svc" : ""));
}

// ---- overlap ----

TEST(ListOverlap, StrictOnEveryEdge) {
    const CVRect b(0, 100, 200, 0);
    struct Case {
        CVRect q;
        bool overlaps;
    } cases[] = {
        {CVRect(10, 90, 190, 10), true},      // inside
        {CVRect(-50, 150, 250, -50), true},   // around
        {CVRect(200, 100, 300, 0), false},    // shares the right edge
        {CVRect(-100, 100, 0, 0), false},     // shares the left edge
        {CVRect(0, 200, 200, 100), false},    // shares the top edge
        {CVRect(0, 0, 200, -100), false},     // shares the bottom edge
        {CVRect(199, 100, 300, 0), true},     // one unit in
        {CVRect(0, 0, 0, 0), false},          // empty at the corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.overlaps, ZVDCOverlaps(c.q, b)) << c.q.left << "," << c.q.top << "," << c.q.right << ","
                                                   << c.q.bottom;
    }
}

// ---- heat map ----

class HeatMap : public ::testing::Test {
protected:
    ScratchDir m_dir;
    CZVDCHEMCfg m_cfg;
};

TEST_F(HeatMap, LoadsCitygenListSkippingIncompleteElements) {
    Cfg(m_dir, "DVHotMap", CityList("\"ver\":7,"));
    ASSERT_EQ(1, m_cfg.Init(m_dir.Dir(), nullptr, 0));
    EXPECT_EQ(7, m_cfg.GetVersion());
    CVArray<CZVDCHEMCfgRecord> records = m_cfg.Records();
    ASSERT_EQ(2, records.GetSize());
    EXPECT_EQ(1, records[0].m_nCode);
    EXPECT_EQ(2, records[1].m_nCode);
}

TEST_F(HeatMap, MissingShortAndBrokenFiles) {
    EXPECT_EQ(1, m_cfg.Init(m_dir.Dir(), nullptr, 0));
    EXPECT_EQ(0, m_cfg.Records().GetSize());
    for (std::string bytes : {std::string(), std::string("{")}) {
        WriteFile(m_dir.File("DVHotMap.cfg"), bytes);
        EXPECT_EQ(0, m_cfg.Init(m_dir.Dir(), nullptr, 0));
        EXPECT_FALSE(Exists(m_dir.File("DVHotMap.cfg")));
    }
    WriteFile(m_dir.File("DVHotMap.cfg"), "{\"ver\":3,\"cities\":{}}");
    EXPECT_EQ(0, m_cfg.Init(m_dir.Dir(), nullptr, 0));
    EXPECT_EQ(3, m_cfg.GetVersion());  // stored before "cities" is looked at
    EXPECT_TRUE(Exists(m_dir.File("DVHotMap.cfg")));
}

TEST_F(HeatMap, ServerCopyInMemoryReplacesListOnlyWhenItParses) {
    Cfg(m_dir, "DVHotMap", "{\"ver\":1,\"records\":[]}");
    ASSERT_EQ(1, m_cfg.Init(m_dir.Dir(), nullptr, 0));
    const std::string before = ReadFile(m_dir.File("DVHotMap.cfg"));

    const std::string broken = "{\"ver\":2,\"cities\":";
    EXPECT_EQ(0, m_cfg.Init(CVString(), broken.data(), static_cast<int>(broken.size())));
    EXPECT_EQ(before, ReadFile(m_dir.File("DVHotMap.cfg")));

    Cfg(m_dir, "DVHotMap", CityList("\"ver\":9,"), true);
    const std::string copy = ReadFile(m_dir.File("DVHotMap.cfg_svc"));
    EXPECT_EQ(1, m_cfg.Init(CVString(), copy.data(), static_cast<int>(copy.size())));
    EXPECT_EQ(copy, ReadFile(m_dir.File("DVHotMap.cfg")));
    EXPECT_EQ(2, m_cfg.Records().GetSize());
    EXPECT_FALSE(Exists(m_dir.File("DVHotMap.cfg.tmp")));
}

TEST_F(HeatMap, QueryByCodeNameOrRectangle) {
    Cfg(m_dir, "DVHotMap", CityList("\"ver\":1,"));
    ASSERT_EQ(1, m_cfg.Init(m_dir.Dir(), nullptr, 0));
    struct Case {
        const char* what;
        void (*fill)(CVBundle&);
        int expected;
    } cases[] = {
        {"code alone", [](CVBundle& b) { b.SetInt("code", 2); }, 1},
        {"unknown code, far rectangle",
         [](CVBundle& b) {
             b.SetInt("code", 99);
             b.SetInt("left", 1000);
             b.SetInt("right", 2000);
             b.SetInt("top", 2000);
             b.SetInt("bottom", 1000);
         },
         0},
        {"name", [](CVBundle& b) {
             b.SetInt("code", 99);
             b.SetString("name", CVString("tianjin"));
         }, 1},
        {"edge-sharing rectangle",
         [](CVBundle& b) {
             b.SetInt("code", 99);
             b.SetInt("left", 400);
             b.SetInt("right", 500);
             b.SetInt("top", 100);
             b.SetInt("bottom", 0);
         },
         0},
        {"overlapping rectangle",
         [](CVBundle& b) {
             b.SetInt("code", 99);
             b.SetInt("left", 390);
             b.SetInt("right", 500);
             b.SetInt("top", 100);
             b.SetInt("bottom", 0);
         },
         1},
    };
    for (const Case& c : cases) {
        CVBundle bundle;
        c.fill(bundle);
        EXPECT_EQ(c.expected, m_cfg.Query(&bundle)) << c.what;
    }
    EXPECT_EQ(0, m_cfg.Query(nullptr));
}

TEST_F(HeatMap, DefaultImageIsOwnedAndFreed) {
    EXPECT_EQ(0, m_cfg.AttachDefaultImage(nullptr, 4));
    unsigned char* image = static_cast<unsigned char*>(CVMem::Allocate(4, __FILE__, __LINE__));
    EXPECT_EQ(0, m_cfg.AttachDefaultImage(image, 0));
    EXPECT_EQ(1, m_cfg.AttachDefaultImage(image, 4));
    m_cfg.Release();  // ASan reports a leak or a double free
    m_cfg.Release();
}

TEST_F(HeatMap, QueriesRunBesideReplacements) {
    const std::string copy =
        "{\"ver\":2,\"cities\":[{\"i\":5,\"n\":\"a\",\"bl\":0,\"bt\":9,\"br\":9,\"bb\":0}]}";
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) m_cfg.Init(CVString(), copy.data(), static_cast<int>(copy.size()));
    });
    CVBundle bundle;
    bundle.SetInt("code", 5);
    int hits = 0;
    for (int i = 0; i < 200; ++i) hits += m_cfg.Query(&bundle);
    writer.join();
    EXPECT_EQ(1, m_cfg.Query(&bundle));  // TSan reports an unguarded list
    EXPECT_LE(hits, 200);
}

// ---- indoor ----

// The engine's side of the hand-over: the fresh list becomes current and the
// old one is destroyed inside the call.
class Owner : public ICfgChangeListener {
public:
    ~Owner() override { VDelete(current); }
    void onCfgUpdated(CZVDCIDRCfg* fresh) override {
        ++calls;
        fresh->m_strUserDir = current->m_strUserDir;
        VDelete(current);
        current = fresh;
        current->setCfgChangeListener(this);
    }
    CZVDCIDRCfg* current = VNew<CZVDCIDRCfg>(1, __FILE__, __LINE__);
    int calls = 0;
};

class Indoor : public ::testing::Test {
protected:
    void SetUp() override {
        Cfg(m_dir, "DVIndoor", CityList("\"dver\":4,"));
        CVString dir = m_dir.Dir();
        ASSERT_EQ(1, m_cfg.Init(dir));
    }
    ScratchDir m_dir;
    CZVDCIDRCfg m_cfg;
};

TEST_F(Indoor, LoadsVersionsAndSkipsIncompleteElements) {
    EXPECT_EQ(1000, m_cfg.m_nFileVersion);
    EXPECT_EQ(4, m_cfg.m_nDataVersion);
    ASSERT_EQ(2, m_cfg.m_arrRecords.GetSize());
    CVString name("tianjin");
    ASSERT_NE(nullptr, m_cfg.GetAt(name));
    EXPECT_EQ(2, m_cfg.GetAt(name)->m_nId);
    EXPECT_EQ(m_cfg.GetAt(2), m_cfg.GetAt(name));
    EXPECT_EQ(nullptr, m_cfg.GetAt(3));
}

TEST_F(Indoor, MissingShortAndKeylessFiles) {
    ScratchDir other;
    CVString dir = other.Dir();
    EXPECT_EQ(1, m_cfg.Init(dir));
    EXPECT_EQ(0, m_cfg.m_arrRecords.GetSize());
    WriteFile(other.File("DVIndoor.cfg"), "x");
    EXPECT_EQ(0, m_cfg.Init(dir));
    EXPECT_FALSE(Exists(other.File("DVIndoor.cfg")));
    WriteFile(other.File("DVIndoor.cfg"), "{\"fver\":5,\"dver\":6}");
    EXPECT_EQ(0, m_cfg.Init(dir));
    EXPECT_EQ(5, m_cfg.m_nFileVersion);
    EXPECT_EQ(6, m_cfg.m_nDataVersion);
}

TEST_F(Indoor, QueryOnlyAtIndoorLevels) {
    CVRect inside(10, 90, 20, 80);
    CVRect edge(400, 100, 500, 0);
    struct Case {
        unsigned short level;
        CVRect* rect;
        int expected;
    } cases[] = {{16, &inside, 0}, {17, &inside, 1}, {22, &inside, 1}, {23, &inside, 0},
                 {17, &edge, 0},   {17, nullptr, 0}};
    for (const Case& c : cases) {
        CVArray<CZVDCIDRCfgRecord*> out;
        EXPECT_EQ(c.expected, m_cfg.Query(c.level, c.rect, out)) << c.level;
        EXPECT_EQ(c.expected, m_cfg.IsHasIDR(c.level, c.rect)) << c.level;
        if (c.expected) {
            ASSERT_EQ(1, out.GetSize());
            EXPECT_EQ(1, out[0]->m_nId);
        }
    }
}

TEST_F(Indoor, FindRemembersTheLoweredKey) {
    CVString key("JIN");
    CVArray<CZVDCIDRCfgRecord>* found = m_cfg.Find(key);
    ASSERT_EQ(2, found->GetSize());  // beiJINg, tianJIN
    found->RemoveAt(0);              // the same key again answers the kept results
    CVString same("jin");
    EXPECT_EQ(1, m_cfg.Find(same)->GetSize());
    CVString empty;
    EXPECT_EQ(2, m_cfg.Find(empty)->GetSize());
    EXPECT_EQ(2, m_cfg.Find(same)->GetSize());  // searched afresh after the empty key
    CVString none("xian");
    EXPECT_EQ(0, m_cfg.Find(none)->GetSize());
}

TEST_F(Indoor, ServerCopyOfOtherFormatStays) {
    Owner owner;
    CVString dir = m_dir.Dir();
    ASSERT_EQ(1, owner.current->Init(dir));
    owner.current->setCfgChangeListener(&owner);
    Cfg(m_dir, "DVIndoor", "{\"fver\":999,\"dver\":5,\"records\":[]}", true);
    EXPECT_EQ(0, owner.current->Update());
    EXPECT_TRUE(Exists(m_dir.File("DVIndoor.cfg_svc")));
    EXPECT_EQ(0, owner.calls);
    EXPECT_EQ(2, owner.current->m_arrRecords.GetSize());
}

TEST_F(Indoor, AcceptedCopyReplacesInstanceThroughListener) {
    Owner owner;
    CVString dir = m_dir.Dir();
    ASSERT_EQ(1, owner.current->Init(dir));
    owner.current->m_strUserDir = CVString("/user/");
    owner.current->setCfgChangeListener(&owner);
    Cfg(m_dir, "DVIndoor", "{\"dver\":8,\"records\":[{\"i\":9,\"n\":\"xian\",\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0}]}",
        true);
    const std::string copy = ReadFile(m_dir.File("DVIndoor.cfg_svc"));
    CZVDCIDRCfg* old = owner.current;
    EXPECT_EQ(1, old->Update());  // old is destroyed inside: ASan guards the return path
    EXPECT_EQ(1, owner.calls);
    EXPECT_NE(old, owner.current);
    EXPECT_EQ(8, owner.current->m_nDataVersion);
    ASSERT_EQ(1, owner.current->m_arrRecords.GetSize());
    EXPECT_EQ(9, owner.current->m_arrRecords[0].m_nId);
    EXPECT_TRUE(owner.current->m_strUserDir == CVString("/user/"));
    EXPECT_EQ(copy, ReadFile(m_dir.File("DVIndoor.cfg")));
    EXPECT_FALSE(Exists(m_dir.File("DVIndoor.cfg_svc")));
}

TEST_F(Indoor, UpdateWithoutCopyOrListener) {
    EXPECT_EQ(1, m_cfg.Update());  // no server copy
    WriteFile(m_dir.File("DVIndoor.cfg_svc"), "{");
    EXPECT_EQ(0, m_cfg.Update());
    EXPECT_FALSE(Exists(m_dir.File("DVIndoor.cfg_svc")));
    Cfg(m_dir, "DVIndoor", "{\"dver\":8,\"records\":[]}", true);
    EXPECT_EQ(0, m_cfg.Update());  // nobody to take the fresh list
    EXPECT_TRUE(Exists(m_dir.File("DVIndoor.cfg_svc")));
    EXPECT_EQ(2, m_cfg.m_arrRecords.GetSize());
}

// ---- offline traffic ----

CZVDCTrafficRecord Traffic(int id, const char* name, CVRect bound, const char* md5 = "") {
    CZVDCTrafficRecord r;
    r.m_nId = id;
    r.m_strName = CVString(name);
    r.m_rcBound = bound;
    r.m_strMd5 = CVString(md5);
    return r;
}

std::string TrafficJson(int id, const char* name, CVRect b, const char* md5 = "") {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"left\":" + std::to_string(b.left) +
           ",\"top\":" + std::to_string(b.top) + ",\"right\":" + std::to_string(b.right) +
           ",\"bottom\":" + std::to_string(b.bottom) + ",\"md5\":\"" + md5 + "\"}";
}

class OfflineTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        CVString dir = m_dir.Dir();
        ASSERT_EQ(1, m_cfg.Init(dir));
    }
    std::string File() { return m_dir.File("traffic/offlinetraffic.cfg"); }
    // citygen's bytes for the records (list order).
    std::string Expected(const std::vector<std::string>& records) {
        std::string json = "[";
        for (size_t i = 0; i < records.size(); ++i) json += (i ? "," : "") + records[i];
        ScratchDir out;
        Citygen("traffic --json " + Quote(json + "]") + " --out " + Quote(out.Path()));
        return ReadFile(out.File("offlinetraffic.cfg"));
    }

    ScratchDir m_dir;
    CZVDCTrafficCfg m_cfg;
};

const CVRect kBlock0(0, 16384, 16384, 0);       // level-12 block (0, 0)
const CVRect kBlock1(16384, 16384, 32768, 0);   // level-12 block (1, 0)

TEST_F(OfflineTraffic, AddWritesCitygenBytesLastFirst) {
    CZVDCTrafficRecord a = Traffic(10, "beijing", kBlock0, "0123456789abcdef0123456789abcdef");
    CZVDCTrafficRecord b = Traffic(20, "tianjin", kBlock1);
    EXPECT_EQ(1, m_cfg.Add(a));
    EXPECT_EQ(2, m_cfg.Add(b));
    const std::string expected = Expected({TrafficJson(20, "tianjin", kBlock1),
                                           TrafficJson(10, "beijing", kBlock0, "0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(expected, ReadFile(File()));
    EXPECT_EQ('\0', expected.back());

    // A present id: the count, and nothing written.
    WriteFile(File(), "marker");
    EXPECT_EQ(2, m_cfg.Add(a));
    EXPECT_EQ("marker", ReadFile(File()));
}

TEST_F(OfflineTraffic, EmptyListSavesAndLoadsBack) {
    EXPECT_EQ(1, m_cfg.RemoveAll());
    EXPECT_EQ(Expected({}), ReadFile(File()));
    CVString dir = m_dir.Dir();
    EXPECT_EQ(1, m_cfg.Init(dir));
    EXPECT_EQ(0, m_cfg.m_arrRecords.GetSize());
}

TEST_F(OfflineTraffic, NamesWithQuotesAreEscaped) {
    CZVDCTrafficRecord r = Traffic(5, "a\"b\\c", kBlock0);
    EXPECT_EQ(1, m_cfg.Add(r));
    CVString dir = m_dir.Dir();
    CZVDCTrafficCfg loaded;
    ASSERT_EQ(1, loaded.Init(dir));
    ASSERT_EQ(1, loaded.m_arrRecords.GetSize());
    EXPECT_TRUE(loaded.m_arrRecords[0].m_strName == CVString("a\"b\\c"));
    EXPECT_EQ(Expected({"{\"id\":5,\"name\":\"a\\\"b\\\\c\",\"left\":0,\"top\":16384,\"right\":16384,\"bottom\":0}"}),
              ReadFile(File()));
}

TEST_F(OfflineTraffic, GetCityIdByLevel) {
    // Front to back: id 0 over block 0, 7 elsewhere, 9 and 11 over block 0.
    CZVDCTrafficRecord records[] = {Traffic(11, "d", kBlock0), Traffic(9, "c", kBlock0),
                                    Traffic(7, "b", CVRect(100000, 200000, 200000, 100000)),
                                    Traffic(0, "a", kBlock0)};
    for (CZVDCTrafficRecord& r : records) ASSERT_GT(m_cfg.Add(r), 0);
    // List: 0, 7, 9, 11.
    struct Case {
        int level, column, row, expected;
    } cases[] = {{5, 0, 0, -1}, {6, 0, 0, 0}, {9, 0, 0, 0}, {21, 0, 0, -1}, {12, 5, 5, -1}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, m_cfg.GetCityId(c.level, c.column, c.row)) << c.level;

    EXPECT_EQ(9, m_cfg.GetCityId(12, 0, 0));
    ASSERT_EQ(1, m_cfg.Save());
    EXPECT_EQ(Expected({TrafficJson(9, "c", kBlock0), TrafficJson(0, "a", kBlock0),
                        TrafficJson(7, "b", CVRect(100000, 200000, 200000, 100000)), TrafficJson(11, "d", kBlock0)}),
              ReadFile(File()));

    // Level 20 blocks are 8192 wide: block (1, 0) lies inside block 0 of level 12.
    EXPECT_EQ(9, m_cfg.GetCityId(20, 1, 0));
    // Level 12 block (1, 0) only touches kBlock0.
    EXPECT_EQ(-1, m_cfg.GetCityId(12, 1, 0));
}

TEST_F(OfflineTraffic, UpdatesAndRemovals) {
    CZVDCTrafficRecord a = Traffic(1, "a", kBlock0, "aa");
    CZVDCTrafficRecord b = Traffic(2, "b", kBlock1);
    m_cfg.Add(a);
    m_cfg.Add(b);

    CVString md5("bb");
    EXPECT_EQ(1, m_cfg.UpdateFlag(1, 1, 0));
    EXPECT_EQ(1, m_cfg.UpdateMD5(md5, 1, 0));
    EXPECT_EQ(1, m_cfg.GetOfflineFileFlag(1));
    EXPECT_TRUE(m_cfg.GetDownloadMD5(1) == md5);
    EXPECT_EQ(0, m_cfg.UpdateFlag(1, 3, 1));
    EXPECT_EQ(0, m_cfg.GetOfflineFileFlag(3));
    EXPECT_TRUE(m_cfg.GetDownloadMD5(3).IsEmpty());

    CZVDCTrafficRecord changed = Traffic(2, "b2", kBlock0, "cc");
    changed.m_nGv = 4;
    EXPECT_EQ(1, m_cfg.Update(changed));
    CZVDCTrafficRecord unknown = Traffic(3, "x", kBlock0);
    EXPECT_EQ(0, m_cfg.Update(unknown));

    CVString dir = m_dir.Dir();
    CZVDCTrafficCfg loaded;
    ASSERT_EQ(1, loaded.Init(dir));
    ASSERT_EQ(2, loaded.m_arrRecords.GetSize());
    EXPECT_TRUE(loaded.m_arrRecords[0].m_strName == CVString("b2"));
    EXPECT_EQ(4, loaded.m_arrRecords[0].m_nGv);
    EXPECT_EQ(1, loaded.m_arrRecords[1].m_nFlag);  // saved along with the update

    WriteFile(File(), "marker");
    EXPECT_EQ(1, m_cfg.RemoveAt(99));  // rewrites even without a match
    EXPECT_NE("marker", ReadFile(File()));
    EXPECT_EQ(1, m_cfg.RemoveAt(2));
    ASSERT_EQ(1, m_cfg.m_arrRecords.GetSize());
    EXPECT_EQ(1, m_cfg.m_arrRecords[0].m_nId);
}

TEST_F(OfflineTraffic, ShortAndBrokenFiles) {
    CVString dir = m_dir.Dir();
    CZVDCTrafficCfg cfg;
    cfg.Save();  // no directory yet
    ASSERT_EQ(1, m_cfg.RemoveAll());
    WriteFile(File(), "[");
    EXPECT_EQ(0, cfg.Init(dir));
    EXPECT_FALSE(Exists(File()));
    WriteFile(File(), "[{\"id\":1,");
    EXPECT_EQ(0, cfg.Init(dir));
    // An element missing "md5" is skipped.
    WriteFile(File(), "[{\"id\":1,\"name\":\"a\",\"left\":0,\"top\":1,\"right\":1,\"bottom\":0,\"flag\":0,\"fv\":1,"
                      "\"gv\":0},{\"id\":2,\"name\":\"b\",\"left\":0,\"top\":1,\"right\":1,\"bottom\":0,\"flag\":0,"
                      "\"fv\":1,\"gv\":0,\"md5\":\"\"}]");
    ASSERT_EQ(1, cfg.Init(dir));
    ASSERT_EQ(1, cfg.m_arrRecords.GetSize());
    EXPECT_EQ(2, cfg.m_arrRecords[0].m_nId);
}

}  // namespace
