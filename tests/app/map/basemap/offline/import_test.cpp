// CZVMDOfflineImport: archives, patches, checks, records, bus messages and
// the usage records, over citygen packages and python zip archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDMerge.h"
#include "app/map/basemap/offline/ZVMDOfflineImport.h"
#include "app/map/basemap/offline/data_messages.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "support/vitest/wait.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;

namespace {

const char kCity[] = R"("index_bound": [12900000, 4800000, 12965536, 4865536], "city_bound": [12900100, 4800200, 12965300, 4865400],
    "min_level": 11, "max_level": 17, "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}])";

std::string Spec(int city, int version, const std::string& extra = "") {
    return "{\"city\": " + std::to_string(city) + ", \"version\": " + std::to_string(version) +
           ", \"through_road\": 7, " + kCity + ", \"units\": {\"seeds\": " + std::to_string(version) +
           ", \"objects\": 4}" + extra + "}";
}

std::string DirectoryCity(int code, const std::string& p) {
    return "{\"i\":" + std::to_string(code) + ",\"n\":\"" + p + " city\",\"p\":\"" + p +
           "\",\"h\":\"x\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":1000,\"bl\":0,\"bt\":100,\"br\":100,\"bb\":0,"
           "\"its\":1,\"dom\":0,\"cl\":2}";
}

using Recorder = offlinetest::DataMessages;

Recorder& Bus() {
    static Recorder* recorder = [] {
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        Recorder* r = new Recorder();
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, r);
        return r;
    }();
    return *recorder;
}

// Fails the final rename of a package while set.
std::atomic<int> g_failRename{0};
bool RenameHook(void*, const CVString&, const CVString&) { return g_failRename.load() == 0; }

class Import : public vmptest::SourceFixture {
protected:
    void SetUp() override {
        SourceFixture::SetUp();
        Bus().Clear();
        g_failRename = 0;
        CZVMDImportHooks hooks;
        hooks.m_pfnRename = RenameHook;
        CZVMDOfflineImport::SetHooks(hooks);
        static const std::string directory = [this] {
            Citygen("cfg DVDirectory --json " +
                    Quote("{\"dver\":1,\"records\":[" + DirectoryCity(131, "bj") + "," + DirectoryCity(289, "sh") +
                          "]}") +
                    " --out " + Quote(Path("cfg")));
            return ReadFile(Path("cfg/DVDirectory.cfg"));
        }();
        ASSERT_FALSE(directory.empty());
        WriteFile(Path("cfg/DVDirectory.cfg"), directory);
    }
    void TearDown() override {
        m_import.reset();
        CZVMDOfflineImport::SetHooks(CZVMDImportHooks());
        ZVMDSetMergeHooks(CZVMDMergeHooks());
        SourceFixture::TearDown();
    }
    // root/<dir>/<file> from a citygen package description.
    // Packages are made once per description and copied afterwards.
    void Dat(const std::string& file, const std::string& spec) {
        static std::map<std::string, std::string> made;
        auto it = made.find(spec);
        if (it != made.end()) {
            WriteFile(Path(file), it->second);
            return;
        }
        ASSERT_TRUE(Citygen("dat --json " + Quote(spec) + " --out " + Quote(Path(file)) +
                            " --unit-key unit-key --block-key block-key"));
        made[spec] = ReadFile(Path(file));
    }
    void Patch(const std::string& oldFile, const std::string& newFile, const std::string& out) {
        ASSERT_TRUE(Citygen("patch --old " + Quote(Path(oldFile)) + " --new " + Quote(Path(newFile)) + " --out " +
                            Quote(Path(out)) + " --unit-key unit-key --block-key block-key"));
    }
    void Engine() {
        CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
        ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
        m_import.reset(new CZVMDOfflineImport());
        m_frameMutex.Create(nullptr, 1);
        ASSERT_EQ(1, m_frame.Init(Dir("vmp/"), 16, &m_buffer, &m_cfg));
        ASSERT_EQ(1, m_import->Init(Dir("vmp/"), Dir("import/"), &m_cfg, nullptr, &m_frame, &m_frameMutex));
    }
    CZVDCUserdatRecord Record(const char* name) {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        CZVDCUserdatRecord* r = m_cfg.m_userdat.GetAt(CVString(name));
        return r ? *r : CZVDCUserdatRecord();
    }
    bool Has(const char* name) {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        return m_cfg.m_userdat.GetAt(CVString(name)) != nullptr;
    }
    // The saved store's text.
    std::string Stored() { return ReadFile(Path("vmp/DVUserdat.cfg")); }

    _tavmo_vi::CVMutex m_frameMutex;
    CZVMDFrame m_frame;
    std::unique_ptr<CZVMDOfflineImport> m_import;
};

// ---- taking packages into use ----

TEST_F(Import, WholePackageReplacesTheOneInUseAfterTheReaderLetGo) {
    Dat("vmp/bj.dat", Spec(131, 3));
    Dat("vmp/bj.dat_svc", Spec(131, 9));
    const std::string fresh = ReadFile(Path("vmp/bj.dat_svc"));
    WriteFile(Path("vmp/bj.dat_seg"), "partial");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"lspatchs\":0") + "]");
    Engine();
    {
        CVMutexLock lock(m_frameMutex);
        m_frame.m_nSourceMode = 1;
        ASSERT_EQ(1, m_frame.LoadStorage(CVString("bj"), 1));
    }
    EXPECT_EQ(1, m_import->OnUsrcityImport(0, 1, 0));
    ASSERT_TRUE(vitest::WaitFor([&] { return Bus().Saw(0, 131); }));
    EXPECT_EQ(fresh, ReadFile(Path("vmp/bj.dat")));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat_svc")));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat_seg")));
    {
        CVMutexLock lock(m_frameMutex);
        EXPECT_TRUE(m_frame.m_strName.IsEmpty());
    }
    CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(4, r.local.state);
    EXPECT_EQ(131, r.local.cityId);
    EXPECT_EQ(9, r.local.version);
    EXPECT_EQ(9, r.server.version);
    EXPECT_EQ(7, r.local.guokeRoad);
    EXPECT_EQ(100, r.local.ratio);
    EXPECT_EQ(static_cast<int>(fresh.size()), r.local.size);
    EXPECT_EQ(12900100, r.bounds.left);
    EXPECT_EQ(4800200, r.bounds.bottom);
    EXPECT_EQ(12965300, r.bounds.right);
    EXPECT_EQ(4865400, r.bounds.top);
    EXPECT_NE(std::string::npos, Stored().find("\"lv\":9"));
}

TEST_F(Import, PackageOfACityWithoutRecordGetsOneInFront) {
    Dat("vmp/sh.dat_svc", Spec(289, 4));
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"ld\":4") + "]");
    Engine();
    EXPECT_EQ(1, m_import->OnUsrcityImportDat(0, 1));
    ASSERT_TRUE(Has("sh"));
    CVMutexLock lock(m_cfg.m_userdat.mutex);
    EXPECT_TRUE(m_cfg.m_userdat[0].local.packageName == CVString("sh"));
    EXPECT_TRUE(m_cfg.m_userdat[0].local.name == CVString("sh city"));
    EXPECT_EQ(4, m_cfg.m_userdat[0].local.state);
}

TEST_F(Import, PackageHoldingAnotherCityReplacesNothing) {
    Dat("vmp/bj.dat", Spec(131, 3));
    const std::string inUse = ReadFile(Path("vmp/bj.dat"));
    Dat("vmp/sh.dat_svc", Spec(131, 9));  // the directory names city 131 "bj"
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "," + vmptest::Record("sh", 289, "\"lr\":100") +
                 "]");
    Engine();
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_EQ(inUse, ReadFile(Path("vmp/bj.dat")));
    EXPECT_FALSE(Exists(Path("vmp/sh.dat")));
    EXPECT_FALSE(Exists(Path("vmp/sh.dat_svc")));
    EXPECT_EQ(3, Record("bj").local.version);
    EXPECT_EQ(5, Record("sh").local.state);
}

TEST_F(Import, DownloadStillRunningIsLeftAlone) {
    Dat("vmp/bj.dat_svc", Spec(131, 9));
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":40") + "]");
    Engine();
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_TRUE(Exists(Path("vmp/bj.dat_svc")));
    EXPECT_EQ(3, Record("bj").local.state);
}

TEST_F(Import, PatchIsMergedWithThePackageInUseFirst) {
    Dat("vmp/bj.dat", Spec(131, 3));
    Dat("new.dat", Spec(131, 4));
    Patch("vmp/bj.dat", "new.dat", "vmp/bj.dat_svc");
    ASSERT_EQ('*', ReadFile(Path("vmp/bj.dat_svc"))[0]);
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    Engine();
    EXPECT_EQ(1, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("vmp/bj.dat")));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat.tmp")));
    EXPECT_EQ(4, Record("bj").local.version);
}

// A failed import over an installed city: its package and its record stay
// in use; only the download starts over, with the failure on the server half.
TEST_F(Import, FailedPackageOverAnInstalledCityKeepsTheCityInUse) {
    struct Case {
        const char* name;
        const char* download;
        void (*damage)(std::string& bytes);
        int removeOnFail;
    };
    const Case cases[] = {
        {"patch that does not merge", "patch.dat", [](std::string& b) { b[b.size() / 2] ^= 0x5A; }, 0},
        {"whole package with a wrong digest", "new.dat", [](std::string& b) { b[b.size() - 1] ^= 1; }, 1},
        {"whole package cut short", "new.dat", [](std::string& b) { b.resize(200); }, 0},
    };
    Dat("old.dat", Spec(131, 3));
    Dat("new.dat", Spec(131, 4));
    Patch("old.dat", "new.dat", "patch.dat");
    const std::string inUse = ReadFile(Path("old.dat"));
    WriteFile(Path("vmp/bj.dat"), inUse);
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"ls\":777,\"sv\":4,\"fm\":4000") + "]");
    Engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string download = ReadFile(Path(c.download));
        c.damage(download);
        WriteFile(Path("vmp/bj.dat_svc"), download);
        {
            // Downloaded, waiting to be taken into use.
            CVMutexLock lock(m_cfg.m_userdat.mutex);
            CZVDCUserdatElement& l = m_cfg.m_userdat.GetAt(CVString("bj"))->local;
            l.state = 10;
            l.patchSize = 55;
            l.currentSize = 55;
            l.currentVersion = 4;
        }
        Bus().Clear();
        EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, c.removeOnFail));
        EXPECT_EQ(inUse, ReadFile(Path("vmp/bj.dat")));
        EXPECT_FALSE(Exists(Path("vmp/bj.dat.tmp")));
        CZVDCUserdatRecord r = Record("bj");
        EXPECT_EQ(4, r.local.state);
        EXPECT_EQ(3, r.local.version);
        EXPECT_EQ(777, r.local.size);
        EXPECT_EQ(100, r.local.ratio);
        EXPECT_EQ(55, r.local.patchSize);
        EXPECT_EQ(0, r.local.currentSize);
        EXPECT_EQ(0, r.local.currentVersion);
        EXPECT_EQ(1, r.local.update);
        EXPECT_EQ(4, r.server.version);
        EXPECT_EQ(5, r.server.state);
        EXPECT_TRUE(vitest::WaitFor([&] { return Bus().Saw(0, 131); }));
        // The saved store says the same, so a restart keeps the city.
        const std::string stored = Stored();
        EXPECT_NE(std::string::npos, stored.find("\"lv\":3")) << stored;
        EXPECT_NE(std::string::npos, stored.find("\"ld\":4")) << stored;
        EXPECT_NE(std::string::npos, stored.find("\"sd\":5")) << stored;
    }
}

// Without a package in use the city is downloaded again from nothing.
TEST_F(Import, FailedMergeWithoutAPackageInUseResetsTheCity) {
    Dat("old.dat", Spec(131, 3));
    Dat("new.dat", Spec(131, 4));
    Patch("old.dat", "new.dat", "vmp/bj.dat_svc");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"ls\":777") + "]");
    Engine();
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 0));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat")));
    CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(5, r.local.state);
    EXPECT_EQ(777, r.local.patchSize);
    EXPECT_EQ(0, r.local.ratio);
    EXPECT_EQ(0, r.local.version);
    EXPECT_TRUE(vitest::WaitFor([&] { return Bus().Saw(0, 131); }));
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == '\n') {
            out += '\n';
            --i;
            continue;
        }
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(Import, UsageRecordCarriesStatusCityAndNetwork) {
    logtest::HoldModuleOne link;
    logtest::TempDir logs;
    CVCommonMemCacheEngine* cache = logtest::FreshCache();
    ASSERT_NE(nullptr, cache);
    CVBundle params = logtest::ValidHead();
    params.SetString(CVString("path"), CVString(logs.Path().c_str()));
    cache->SetKey(CVString("logstatistics"), params);
    cache->SetKey(CVString("net"), CVString("wifi"));
    Dat("vmp/bj.dat_svc", Spec(131, 9));
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    Engine();
    EXPECT_EQ(1, m_import->OnUsrcityImportDat(0, 1));
    // The last reference to the log engine saves its lists.
    m_import.reset();
    std::string texts;
    for (const char* list : {"lt", "tm"}) {
        const std::string file = logs.Path() + list + "/crashlog.tmp";
        if (Exists(file)) texts += Unhex(logtest::LogFiles("tmp " + file)) + "\n";
    }
    EXPECT_EQ(1u, Count(texts, "offlineimport")) << texts;
    EXPECT_NE(std::string::npos, texts.find("2270")) << texts;
    EXPECT_NE(std::string::npos, texts.find("\"sta\":1")) << texts;
    EXPECT_NE(std::string::npos, texts.find("\"cityid\":131")) << texts;
    EXPECT_NE(std::string::npos, texts.find("\"net\":\"wifi\"")) << texts;
    cache->Init(CVBundle());
    cache->Release();
}

// ---- checks ----

TEST_F(Import, WrongDigestResetsTheCityOfThePackage) {
    Dat("vmp/bj.dat_svc", Spec(131, 9));
    std::string bytes = ReadFile(Path("vmp/bj.dat_svc"));
    bytes[bytes.size() - 1] ^= 1;
    WriteFile(Path("vmp/bj.dat_svc"), bytes);
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "," + vmptest::Record("sh", 289, "\"lr\":100") +
                 "]");
    Engine();
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_EQ(5, Record("bj").local.state);
    EXPECT_EQ(3, Record("sh").local.state);
    EXPECT_FALSE(Exists(Path("vmp/bj.dat_svc")));
}

TEST_F(Import, InvalidPackageIsResetWithItsKindAndKeptUnlessAsked) {
    Dat("vmp/bj.dat_svc", "{\"city\": 131, \"format\": 2500, \"variant\": \"plain\", " + std::string(kCity) +
                              ", \"units\": {\"seeds\": 2, \"objects\": 3}}");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"ls\":500") + "]");
    Engine();
    g_FormatVersion = 2000;  // the info section is read as stored
    CZVDCUserdatRecord filled;
    EXPECT_EQ(CZVMDOfflineImport::kInvalidData, m_import->checkDataValid(Dir("vmp/bj.dat_svc"), filled));
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 0));
    EXPECT_TRUE(Exists(Path("vmp/bj.dat_svc")));
    CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(5, r.local.state);
    EXPECT_EQ(500, r.local.patchSize);
    EXPECT_EQ(0, r.local.version);
}

TEST_F(Import, ValidityCodes) {
    Engine();
    Dat("good.dat", Spec(131, 6, ", \"info_entries\": 2"));
    const std::string good = ReadFile(Path("good.dat"));
    const uint32_t h = ZVMDReadU32(good.data() + 32);
    std::string noEntries = good.substr(0, 32) + std::string("\x02\0\0\0\x78\x00", 6) + good.substr(36 + h);
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        int expected;
    } cases[] = {
        {"valid", good, CZVMDOfflineImport::kValid},
        {"missing", std::string(), CZVMDOfflineImport::kInvalidOpen},
        {"255 bytes", good.substr(0, 255), CZVMDOfflineImport::kInvalidData},
        {"256 bytes", good.substr(0, 256), CZVMDOfflineImport::kInvalidData},
        {"header without entries", noEntries, CZVMDOfflineImport::kInvalidData},
        {"header beyond the file", good.substr(0, 32) + std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(36),
         CZVMDOfflineImport::kInvalidData},
    };
    for (const Case& c : cases) {
        std::remove(Path("case.dat").c_str());
        if (!c.bytes.empty()) WriteFile(Path("case.dat"), c.bytes);
        CZVDCUserdatRecord r;
        EXPECT_EQ(c.expected, m_import->checkDataValid(Dir("case.dat"), r)) << c.name;
        EXPECT_EQ(c.expected == 0 ? 131 : 0, r.local.cityId) << c.name;
    }
    CZVDCUserdatRecord r;
    ASSERT_EQ(0, m_import->checkDataValid(Dir("good.dat"), r));
    EXPECT_EQ(6, r.local.version);
    EXPECT_EQ(4000, r.format);
    EXPECT_EQ(static_cast<int>(good.size()), r.server.size);
}

TEST_F(Import, DigestOfWholeAndSampledFilesMatchesHashlib) {
    Engine();
    const std::string script = R"(import hashlib,os,sys
for path,n in ((sys.argv[1],1048576),(sys.argv[2],1048577)):
    body=os.urandom(n); L=n+32
    if n<=1048576: d=hashlib.md5(body).hexdigest()
    else:
        f=b'\0'*32+body
        d=hashlib.md5(f[32:32+204800]+f[L//2:L//2+204800]+f[L-204800:]).hexdigest()
    open(path,'wb').write(d.encode()+body)
)";
    WriteFile(Path("md5.py"), script);
    ASSERT_EQ(0, std::system(("python3 " + Quote(Path("md5.py")) + " " + Quote(Path("whole.dat")) + " " +
                              Quote(Path("pieces.dat")))
                                 .c_str()));
    EXPECT_EQ(1, m_import->checkFileMd5(Dir("whole.dat")));
    EXPECT_EQ(1, m_import->checkFileMd5(Dir("pieces.dat")));
    std::string bytes = ReadFile(Path("pieces.dat"));
    bytes[32 + 300000] ^= 1;  // outside the three samples
    WriteFile(Path("pieces.dat"), bytes);
    EXPECT_EQ(1, m_import->checkFileMd5(Dir("pieces.dat")));
    bytes[bytes.size() - 1] ^= 1;
    WriteFile(Path("pieces.dat"), bytes);
    EXPECT_EQ(0, m_import->checkFileMd5(Dir("pieces.dat")));
    EXPECT_EQ(0, m_import->checkFileMd5(Dir("none.dat")));
}

// ---- the import directory ----

TEST_F(Import, ImportDirectoryPassTakesPlacedPackagesThenTheDataDirectory) {
    Dat("vmp/bj.dat", Spec(131, 3));
    Dat("new.dat", Spec(131, 4));
    Patch("vmp/bj.dat", "new.dat", "import/bj.dat_svc");
    Dat("import/sh.dat_svc", Spec(289, 5));
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    Engine();
    EXPECT_EQ(2, m_import->OnUsrcityImportDat(1, 1));
    EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("vmp/bj.dat")));
    EXPECT_TRUE(Exists(Path("vmp/sh.dat")));
    EXPECT_FALSE(Exists(Path("import/bj.dat_svc")));
    EXPECT_FALSE(Exists(Path("import/sh.dat_svc")));
    const auto progress = [] {
        std::vector<std::pair<int, int>> out;
        for (const auto& s : Bus().Seen()) {
            if (s.first == 101 || s.first == 102 || s.first == 6) out.push_back(s);
        }
        return out;
    };
    ASSERT_TRUE(vitest::WaitFor([&] { return progress().size() >= 4; }));
    std::vector<std::pair<int, int>> expected = {{101, 2}, {102, 1}, {102, 2}, {6, 2}};
    EXPECT_EQ(expected, progress());

    Bus().Clear();
    // Nothing placed: 6 (0), and the data directory still gets its pass.
    Dat("vmp/bj.dat_svc", Spec(131, 8));
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(1, 1));
    EXPECT_TRUE(vitest::WaitFor([&] { return Bus().Saw(6, 0) && Bus().Saw(0, 131); }));
    EXPECT_EQ(8, Record("bj").local.version);
}

// ---- archives ----

TEST_F(Import, SearchArchiveUnpacksAndCompletesTheCity) {
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"lpatchs\":0,\"lspatchs\":30,\"lscurs\":5") + "]");
    vmptest::Zip(Path("vmp/bj.poi.zip_svc"), {{"bj/x.poi", "'poi'"}});
    Engine();
    CVArray<CVString> names;
    names.Add(CVString("bj.poi.zip_svc"));
    EXPECT_EQ(1, m_import->OfflineUnZip(names, 1));
    EXPECT_EQ("poi", ReadFile(Path("bj/x.poi")));
    EXPECT_FALSE(Exists(Path("vmp/bj.poi.zip_svc")));
    CZVDCUserdatRecord r = Record("bj");
    EXPECT_TRUE(r.local.gDir == Dir("bj/"));
    EXPECT_EQ(0, r.local.searchPatchSize);
    EXPECT_EQ(0, r.local.searchCurrentSize);
    EXPECT_EQ(4, r.local.state);
    EXPECT_TRUE(vitest::WaitFor([&] { return Bus().Saw(0, 131); }));
}

TEST_F(Import, EscapingArchiveWritesNothingAndResetsTheSearchPart) {
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100,\"lss\":70,\"lscurs\":5") + "]");
    vmptest::Zip(Path("vmp/bj.zip_svc"), {{"ok.txt", "'a'"}, {"../x", "'b'"}});
    Engine();
    CVArray<CVString> names;
    names.Add(CVString("bj.zip_svc"));
    EXPECT_EQ(0, m_import->OfflineUnZip(names, 1));
    EXPECT_FALSE(Exists(Path("ok.txt")));
    EXPECT_FALSE(Exists(Path("vmp/bj.zip_svc")));
    CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(5, r.local.state);
    EXPECT_EQ(70, r.local.searchPatchSize);
    EXPECT_EQ(0, r.local.searchCurrentSize);
}

TEST_F(Import, ArchiveWaitingForTheWorkerIsQueuedOnce) {
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    vmptest::Zip(Path("import/bj.g.zip_svc"), {{"g/bj.p", "'g'"}});
    Engine();
    // The worker holds back 5 s: both calls find the archive waiting.
    EXPECT_EQ(1, m_import->OnUsrcityImport(0, 1, 1));
    EXPECT_EQ(1, m_import->OnUsrcityImport(0, 1, 1));
    EXPECT_EQ(1, m_import->PendingCount());
    EXPECT_EQ(1, Record("bj").local.importMark);
}

// ---- failures keep data ----

TEST_F(Import, FailedRenameKeepsEverythingForTheNextPass) {
    Dat("vmp/bj.dat", Spec(131, 3));
    const std::string inUse = ReadFile(Path("vmp/bj.dat"));
    Dat("vmp/bj.dat_svc", Spec(131, 9));
    const std::string fresh = ReadFile(Path("vmp/bj.dat_svc"));
    WriteFile(Path("vmp/bj.dat_seg"), "partial");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    Engine();
    const std::string stored = Stored();
    g_failRename = 1;
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_EQ(inUse, ReadFile(Path("vmp/bj.dat")));
    EXPECT_EQ(fresh, ReadFile(Path("vmp/bj.dat_svc")));
    EXPECT_TRUE(Exists(Path("vmp/bj.dat_seg")));
    EXPECT_EQ(stored, Stored());
    EXPECT_EQ(3, Record("bj").local.version);

    g_failRename = 0;
    EXPECT_EQ(1, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_EQ(fresh, ReadFile(Path("vmp/bj.dat")));
    EXPECT_EQ(9, Record("bj").local.version);
}

// ---- cancel and destruction ----

CZVMDOfflineImport* g_cancelling = nullptr;
void CancelDuringMerge(void*) { g_cancelling->OnUsrcityImportCancel(CVString("bj")); }

TEST_F(Import, CancelStopsTheMergeAndRemovesItsFiles) {
    Dat("vmp/bj.dat", Spec(131, 3));
    const std::string inUse = ReadFile(Path("vmp/bj.dat"));
    Dat("new.dat", Spec(131, 4));
    Patch("vmp/bj.dat", "new.dat", "vmp/bj.dat_svc");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":100") + "]");
    Engine();
    g_cancelling = m_import.get();
    CZVMDMergeHooks hooks;
    hooks.m_pfnAfterHeads = CancelDuringMerge;
    ZVMDSetMergeHooks(hooks);
    EXPECT_EQ(0, m_import->OnUsrcityImportDat(0, 1));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat_svc")));
    EXPECT_FALSE(Exists(Path("vmp/bj.dat.tmp")));
    EXPECT_EQ(inUse, ReadFile(Path("vmp/bj.dat")));
    // The city keeps its package in use; the download carries the failure.
    EXPECT_EQ(4, Record("bj").local.state);
    EXPECT_EQ(3, Record("bj").local.version);
    EXPECT_EQ(5, Record("bj").server.state);
}

std::atomic<int> g_packagesSeen{0};
void CountPackage(void*, const CVString&) {
    ++g_packagesSeen;
    _tavmo_vi::CVThread::Sleep(200);
}

TEST_F(Import, DestructionDuringAPassWaitsForTheWorker) {
    // Downloads still running: the pass would look at both packages.
    for (const char* name : {"bj", "sh"}) WriteFile(Path(std::string("vmp/") + name + ".dat_svc"), "package");
    WriteRecords("[" + vmptest::Record("bj", 131, "\"lr\":40") + "," + vmptest::Record("sh", 289, "\"lr\":40") + "]");
    Engine();
    m_import.reset();
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    g_packagesSeen = 0;
    CZVMDImportHooks hooks;
    hooks.m_pfnPackage = CountPackage;
    CZVMDOfflineImport::SetHooks(hooks);
    std::unique_ptr<CZVMDOfflineImport> import(new CZVMDOfflineImport());
    ASSERT_EQ(1, import->Init(Dir("vmp/"), Dir("import/"), &m_cfg, nullptr, nullptr, nullptr));
    import->OnUsrcityImport(0, 0, 0);
    ASSERT_TRUE(vitest::WaitFor([&] { return g_packagesSeen.load() >= 1; }));
    import.reset();
    // The worker stopped after the package it was on.
    EXPECT_EQ(1, g_packagesSeen.load());
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

}  // namespace
