#include "app/map/basemap/dataengine/common/ZVDBMission.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/engine_lines.h"
#include "support/vitest/pb_writer.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBinPatch.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVString;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Fixture(const std::string& name) { return ReadFile(std::string(MISSION_FIXTURE_DIR) + "/" + name); }

std::string Md5(const std::string& s) {
    unsigned char out[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(out, reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    return reinterpret_cast<char*>(out);
}

std::string Diff(const std::string& oldData, const std::string& newData) {
    std::vector<unsigned char> out(4 * (oldData.size() + newData.size()) + 4096);
    int len = static_cast<int>(out.size());
    int rc = _tavmo_vi::bin_patch_diff_ex(out.data(), &len, reinterpret_cast<const unsigned char*>(oldData.data()),
                                          static_cast<int>(oldData.size()),
                                          reinterpret_cast<const unsigned char*>(newData.data()),
                                          static_cast<int>(newData.size()));
    EXPECT_GT(rc, 0);
    return std::string(reinterpret_cast<char*>(out.data()), rc > 0 ? static_cast<size_t>(rc) : 0);
}

// Bytes with some structure, so a diff between two of them is small.
std::string Body(int seed, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + (i / 64) * seed) & 0xFF));
    return s;
}

class Mission : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mission_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_dirPath = m_root + "/d/";
        ASSERT_EQ(mkdir(m_dirPath.c_str(), 0700), 0);
        m_dir = CVString(m_dirPath.c_str());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + m_root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    CZVDBMission Make(int type, const char* name) {
        CZVDBMission m;
        m.m_nType = type;
        m.m_strName = name;
        m.m_strUrl = "https://data.test/x";
        return m;
    }

    // Feeds bytes in chunks, then finishes.
    int Feed(CZVDBMission& m, const std::string& bytes, int chunks = 1,
             EOfflineDataType t = kOfflineDataDat) {
        size_t step = bytes.size() / static_cast<size_t>(chunks) + 1;
        for (size_t at = 0; at < bytes.size(); at += step) {
            std::string part = bytes.substr(at, step);
            if (m.Recevied(m_dir, part.data(), static_cast<int>(part.size()), 0, t) != 1) return -1;
        }
        return m.Recevied(m_dir, nullptr, 0, 1, t);
    }

    // Names in a directory, sorted.
    static std::vector<std::string> List(const std::string& dir) {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (!d) return names;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Path(const std::string& file) const { return m_dirPath + file; }

    std::string m_root;
    std::string m_dirPath;
    CVString m_dir;
};

// ---- styles ----

TEST_F(Mission, FullStyleInThreeChunksUnpacksToTheSourceStyle) {
    vitest::EngineLines lines;
    CZVDBMission m = Make(eZVDBMTMapStyle, "night");
    ASSERT_EQ(Feed(m, Fixture("style_full.bin"), 3), 1);
    EXPECT_EQ(ReadFile(Path("night.sty_svc")), Fixture("style_source.sty"));
    EXPECT_FALSE(Exists(Path("night.sty_seg")));
    EXPECT_EQ(List(m_dirPath), std::vector<std::string>{"night.sty_svc"});
    EXPECT_EQ(m.m_nPatched, 0);
    auto taken = lines.Take();
    EXPECT_TRUE(vitest::EngineLines::Has(taken, "CZVDBMission::Recevied Update Style Success. file = night"));
    for (const std::string& l : taken) EXPECT_EQ(l.find("https://"), std::string::npos) << l;
}

TEST_F(Mission, FullStyleWithAWrongDigestLeavesNoFile) {
    CZVDBMission m = Make(eZVDBMTMapStyle, "night");
    EXPECT_EQ(Feed(m, Fixture("style_bad_md5.bin"), 3), 0);
    EXPECT_TRUE(List(m_dirPath).empty());
}

TEST_F(Mission, FullStyleWithoutSizeOrAboveTheBoundFails) {
    const std::string src = "style bytes";
    std::vector<unsigned char> packed(compressBound(src.size()));
    uLongf n = packed.size();
    ASSERT_EQ(compress(packed.data(), &n, reinterpret_cast<const unsigned char*>(src.data()), src.size()), Z_OK);
    const std::string body(reinterpret_cast<char*>(packed.data()), n);
    for (uint64_t size : {uint64_t(0), uint64_t(src.size() + 1), uint64_t(CZVDBMission::kMaxDownloadOutput) + 1}) {
        CZVDBMission m = Make(eZVDBMTMapStyle, "s");
        vdtest::Pb pb;
        pb.U(1, 0).Bytes(3, Md5(src)).Bytes(4, body);
        if (size) pb.U(5, size);
        EXPECT_EQ(Feed(m, pb.b), 0) << size;
        EXPECT_TRUE(List(m_dirPath).empty()) << size;
    }
}

class StylePatch : public Mission {
protected:
    void SetUp() override {
        Mission::SetUp();
        m_old = Fixture("style_source.sty");
        m_new = m_old;
        m_new.replace(100, 20, "patched part of text");
        m_new += "appended layer\n";
        WriteFile(Path("day.sty"), m_old);
        m_patch = Diff(m_old, m_new);
    }
    std::string Container(const std::string& fileMd5, const std::string& patchMd5, const std::string& patch) {
        vdtest::Pb pb;
        pb.U(1, 1).Bytes(2, fileMd5).Bytes(3, patchMd5).Bytes(4, patch).U(5, 1);
        return pb.b;
    }
    std::string m_old, m_new, m_patch;
};

TEST_F(StylePatch, PatchContainerGivesTheNewStyleAndKeepsTheOld) {
    vitest::EngineLines lines;
    CZVDBMission m = Make(33, "day");
    ASSERT_EQ(Feed(m, Container(Md5(m_new), Md5(m_patch), m_patch), 2), 1);
    EXPECT_EQ(ReadFile(Path("day.sty_svc")), m_new);
    EXPECT_EQ(ReadFile(Path("day.sty")), m_old);
    EXPECT_FALSE(Exists(Path("day.sty_seg")));
    EXPECT_EQ(m.m_nPatched, 1);
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "CZVDBMission::Recevied Apply Style Patch Success."));
}

TEST_F(StylePatch, RefusedPatchesLeaveOnlyTheOldStyle) {
    struct Case {
        const char* what;
        std::string container;
        const char* line;
    };
    // A patch whose header announces a new size past the bound.
    unsigned char header[20] = {};
    header[4] = 0xFF, header[5] = 0xFF, header[6] = 0xFF, header[7] = 0x7F;
    std::vector<unsigned char> huge(64);
    uLongf hugeLen = huge.size();
    ASSERT_EQ(compress(huge.data(), &hugeLen, header, sizeof(header)), Z_OK);
    const std::string hugePatch(reinterpret_cast<char*>(huge.data()), hugeLen);
    vdtest::Pb noData;
    noData.U(1, 1).Bytes(2, Md5(m_new)).Bytes(3, Md5(m_patch));
    const Case cases[] = {
        {"no field 4", noData.b, "CZVDBMission::Recevied patchsize <= 0"},
        {"patch digest", Container(Md5(m_new), Md5(m_patch + "x"), m_patch), "strPatchMd5 != md5str"},
        {"file digest", Container(Md5(m_old), Md5(m_patch), m_patch), "CZVDBMission::Recevied strMd5 != md5str"},
        {"huge output", Container(Md5(m_new), Md5(hugePatch), hugePatch), "CZVDBMission::Recevied strMd5 != md5str"},
        {"garbage patch", Container(Md5(m_new), Md5("garbage"), "garbage"), "strMd5 != md5str"},
    };
    for (const Case& c : cases) {
        vitest::EngineLines lines;
        CZVDBMission m = Make(eZVDBMTMapStyle, "day");
        EXPECT_EQ(Feed(m, c.container), 0) << c.what;
        EXPECT_EQ(List(m_dirPath), std::vector<std::string>{"day.sty"}) << c.what;
        EXPECT_EQ(ReadFile(Path("day.sty")), m_old) << c.what;
        EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), c.line)) << c.what;
    }
}

TEST_F(StylePatch, PatchWithoutAStyleOnDiskFails) {
    unlink(Path("day.sty").c_str());
    CZVDBMission m = Make(eZVDBMTMapStyle, "day");
    EXPECT_EQ(Feed(m, Container(Md5(m_new), Md5(m_patch), m_patch)), 0);
    EXPECT_TRUE(List(m_dirPath).empty());
}

// ---- resource packs ----

class Resource : public Mission {
protected:
    void SetUp() override {
        Mission::SetUp();
        m_oldPack = "RS" + std::string(44, 'h') + Body(3, 3000);
        m_newHead = std::string(44, 'n');
        m_newBody = Body(3, 3000);
        m_newBody.replace(500, 10, "0123456789");
        m_newPack = "RS" + m_newHead + m_newBody;
        WriteFile(Path("pack.rs"), m_oldPack);
        m_patch = Diff(m_oldPack.substr(46), m_newBody);
    }
    std::string DigestPatch() {
        std::string tail = m_newHead + m_patch;
        return "RD" + Md5(tail) + tail;
    }
    std::string m_oldPack, m_newHead, m_newBody, m_newPack, m_patch;
};

TEST_F(Resource, FullPackBecomesTheTargetByRename) {
    for (int code : {14, 36, 41, 55}) {
        const std::string pack = "RS" + Body(code, 200);
        CZVDBMission m = Make(code, "full");
        ASSERT_EQ(Feed(m, pack, 3), 1) << code;
        EXPECT_EQ(ReadFile(Path("full.rs_svc")), pack) << code;
        EXPECT_FALSE(Exists(Path("full.rs_seg"))) << code;
        unlink(Path("full.rs_svc").c_str());
    }
}

TEST_F(Resource, DigestPatchTurnsTheOldPackIntoTheNew) {
    vitest::EngineLines lines;
    CZVDBMission m = Make(eZVDBMTResource, "pack");
    ASSERT_EQ(Feed(m, DigestPatch(), 2), 1);
    EXPECT_EQ(ReadFile(Path("pack.rs_svc")), m_newPack);
    EXPECT_EQ(ReadFile(Path("pack.rs")), m_oldPack);
    EXPECT_EQ(List(m_dirPath), (std::vector<std::string>{"pack.rs", "pack.rs_svc"}));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(),
                                         "CZVDBMission::Recevied Apply Resource Patch Success. file = pack"));
}

TEST_F(Resource, PatchWithoutDigestForOtherCodes) {
    CZVDBMission m = Make(36, "pack");
    ASSERT_EQ(Feed(m, "RD" + m_newHead + m_patch), 1);
    EXPECT_EQ(ReadFile(Path("pack.rs_svc")), m_newPack);
}

TEST_F(Resource, RefusedDownloadsRemoveTheirSegment) {
    std::string badDigest = DigestPatch();
    badDigest[40] ^= 1;
    const struct {
        const char* what;
        int code;
        std::string bytes;
        int patched;
    } cases[] = {
        {"code 14, 77 bytes", 14, "RS" + std::string(75, 'x'), 0},
        {"other code, 45 bytes", 36, "RS" + std::string(43, 'x'), 0},
        {"digest mismatch", 14, badDigest, 0},
        {"unknown kind", 14, "XX" + std::string(100, 'x'), 0},
        {"patch that does not apply", 36, "RD" + m_newHead + "not a patch", 0},
        {"digest patch that does not apply", 14, "RD" + Md5(m_newHead + "not a patch") + m_newHead + "not a patch", 1},
    };
    for (const auto& c : cases) {
        CZVDBMission m = Make(c.code, "pack");
        EXPECT_EQ(Feed(m, c.bytes), 0) << c.what;
        EXPECT_EQ(List(m_dirPath), std::vector<std::string>{"pack.rs"}) << c.what;
        EXPECT_EQ(m.m_nPatched, c.patched) << c.what;
    }
}

TEST_F(Resource, OtherCodesNeedOnly46Bytes) {
    const std::string pack = "RS" + std::string(44, 'y');
    CZVDBMission m = Make(36, "small");
    ASSERT_EQ(Feed(m, pack), 1);
    EXPECT_EQ(ReadFile(Path("small.rs_svc")), pack);
}

// ---- file names by type ----

TEST_F(Mission, FileNamesFollowTheTypeAndOfflineDataType) {
    const struct {
        int code;
        EOfflineDataType t;
        const char* ext;
    } cases[] = {
        {8, kOfflineDataZip, ".zip"}, {8, kOfflineDataDat, ".dat"}, {9, kOfflineDataDat, ".zip"},
        {9, kOfflineDataZip, ".zip"}, {25, kOfflineDataZip, ".dat"}, {2, kOfflineDataDat, ".cfg"},
        {53, kOfflineDataDat, ".cfg"}, {56, kOfflineDataDat, ".rs"},
    };
    for (const auto& c : cases) {
        CZVDBMission m = Make(c.code, "city");
        const std::string bytes = "chunk-one chunk-two";
        ASSERT_EQ(m.Recevied(m_dir, const_cast<char*>(bytes.data()), 9, 0, c.t), 1);
        EXPECT_EQ(ReadFile(Path(std::string("city") + c.ext + "_seg")), "chunk-one") << c.code << c.ext;
        ASSERT_EQ(m.Recevied(m_dir, const_cast<char*>(bytes.data()) + 9, 10, 1, c.t), 1);
        EXPECT_EQ(List(m_dirPath), std::vector<std::string>{std::string("city") + c.ext + "_svc"}) << c.code;
        EXPECT_EQ(ReadFile(Path(std::string("city") + c.ext + "_svc")), bytes);
        unlink(Path(std::string("city") + c.ext + "_svc").c_str());
    }
}

TEST_F(Mission, RefreshAndRmCacheOfCode25LookAtDifferentExtensions) {
    WriteFile(Path("c.zip_seg"), "12345");
    WriteFile(Path("c.dat_seg"), "12");
    CZVDBMission m = Make(25, "c");
    ASSERT_EQ(m.Refresh(m_dir, kOfflineDataZip), 1);
    EXPECT_EQ(m.m_nReceived, 5u);
    ASSERT_EQ(m.RmCache(m_dir, kOfflineDataZip), 1);
    EXPECT_EQ(List(m_dirPath), std::vector<std::string>{"c.zip_seg"});
    // Types without a cache or refresh extension.
    CZVDBMission none = Make(53, "c");
    EXPECT_EQ(none.Refresh(m_dir, kOfflineDataZip), 0);
    EXPECT_EQ(none.RmCache(m_dir, kOfflineDataZip), 0);
    CZVDBMission missing = Make(2, "nothing");
    missing.m_nReceived = 7;
    EXPECT_EQ(missing.Refresh(m_dir, kOfflineDataDat), 0);
    EXPECT_EQ(missing.m_nReceived, 7u);
    CZVDBMission unknown = Make(12, "c");
    const std::string bytes = "x";
    EXPECT_EQ(unknown.Recevied(m_dir, const_cast<char*>(bytes.data()), 1, 1, kOfflineDataDat), 0);
}

// ---- bad input ----

TEST_F(Mission, UnsafeNamesTouchNoFile) {
    WriteFile(m_root + "/x.cfg_seg", "outside");
    const std::vector<std::string> before = List(m_root);
    for (const char* name : {"../x", "a/b", "", ".", "..", "a\\b", "x y"}) {
        CZVDBMission m = Make(eZVDBMTDirectory, name);
        const std::string bytes = "data";
        EXPECT_EQ(m.Recevied(m_dir, const_cast<char*>(bytes.data()), 4, 0, kOfflineDataDat), 0) << name;
        EXPECT_EQ(m.Recevied(m_dir, const_cast<char*>(bytes.data()), 4, 1, kOfflineDataDat), 0) << name;
        EXPECT_EQ(m.Refresh(m_dir, kOfflineDataDat), 0) << name;
        EXPECT_EQ(m.RmCache(m_dir, kOfflineDataDat), 0) << name;
    }
    EXPECT_EQ(List(m_root), before);
    EXPECT_TRUE(List(m_dirPath).empty());
    EXPECT_EQ(ReadFile(m_root + "/x.cfg_seg"), "outside");
    EXPECT_TRUE(CZVDBMission::IsSafeName("DVDirectory"));
    EXPECT_TRUE(CZVDBMission::IsSafeName("a-b_c.1"));
}

TEST_F(Mission, FinishZeroWithoutDataCreatesNothing) {
    CZVDBMission m = Make(eZVDBMTMapStyle, "s");
    EXPECT_EQ(m.Recevied(m_dir, nullptr, 0, 0, kOfflineDataDat), 1);
    const std::string bytes = "x";
    EXPECT_EQ(m.Recevied(m_dir, const_cast<char*>(bytes.data()), 0, 0, kOfflineDataDat), 1);
    EXPECT_TRUE(List(m_dirPath).empty());
    CVString empty;
    EXPECT_EQ(m.Recevied(empty, nullptr, 0, 0, kOfflineDataDat), 0);
}

TEST_F(Mission, StyleFinishWithoutSegmentOrWithGarbageFails) {
    CZVDBMission m = Make(eZVDBMTMapStyle, "s");
    EXPECT_EQ(m.Recevied(m_dir, nullptr, 0, 1, kOfflineDataDat), 0);
    EXPECT_EQ(Feed(m, std::string("\xff\xff\xff\xff", 4)), 0);
    EXPECT_TRUE(List(m_dirPath).empty());
}

// ---- values ----

TEST(MissionValue, CopiesCarryEveryFieldAndValidityNeedsTypeNameAndUrl) {
    CZVDBMission m;
    EXPECT_FALSE(m.IsValid());
    m.m_nType = eZVDBMTOfflineVersion;
    m.m_strName = "DVVersion";
    EXPECT_FALSE(m.IsValid());
    m.m_strUrl = "https://data.test/v";
    EXPECT_TRUE(m.IsValid());
    m.m_nReceived = 12;
    m.m_nPatched = 1;
    m.m_mapParams.SetAt(CVString("c"), CVString("131"));
    m.m_mapParams.SetAt(CVString("v"), CVString("7"));
    CZVDBMission copy(m);
    CZVDBMission assigned;
    assigned.m_mapParams.SetAt(CVString("old"), CVString("1"));
    assigned = m;
    CZVDBMission& same = assigned;
    assigned = same;
    for (CZVDBMission* c : {&copy, &assigned}) {
        EXPECT_EQ(c->m_nType, eZVDBMTOfflineVersion);
        EXPECT_EQ(c->m_strName.Compare(CVString("DVVersion")), 0);
        EXPECT_EQ(c->m_nReceived, 12u);
        EXPECT_EQ(c->m_nPatched, 1);
        EXPECT_EQ(c->m_mapParams.GetCount(), 2);
        CVString v;
        EXPECT_TRUE(c->m_mapParams.Lookup(CVString("c"), v));
        EXPECT_EQ(v.Compare(CVString("131")), 0);
    }
    m.Release();
    EXPECT_EQ(m.m_nType, eZVDBMTNone);
    EXPECT_EQ(m.m_mapParams.GetCount(), 0);
    EXPECT_EQ(copy.m_mapParams.GetCount(), 2);
}

// ---- queue ----

CZVDBMission Queued(int type, const std::string& name) {
    CZVDBMission m;
    m.m_nType = type;
    m.m_strName = name.c_str();
    m.m_strUrl = ("https://data.test/" + name).c_str();
    return m;
}

std::string NameOf(const CZVDBMission& m) {
    std::string s;
    for (int i = 0; i < m.m_strName.GetLength(); ++i) s.push_back(static_cast<char>(m.m_strName.GetAt(i)));
    return s;
}

std::vector<std::string> Drain(CZVDBMissionQueue& q) {
    std::vector<std::string> out;
    CZVDBMission m;
    while (q.GetHead(m)) out.push_back(NameOf(m));
    return out;
}

TEST(MissionQueue, OmittedOfflineDataHoldsBackItsRelatedTypes) {
    CZVDBMissionQueue q;
    for (auto [type, name] : std::vector<std::pair<int, std::string>>{
             {8, "city"}, {9, "zip"}, {48, "ver"}, {2, "dir"}, {8, "city2"}}) {
        CZVDBMission m = Queued(type, name);
        q.AddTail(m);
    }
    q.SetOmit(eZVDBMTOfflineData);
    CZVDBMission out;
    ASSERT_EQ(q.GetHead(out), 1);
    EXPECT_EQ(NameOf(out), "dir");
    EXPECT_EQ(q.GetSize(), 4);
    EXPECT_EQ(q.GetHead(out), 0);
    q.SetOmit(eZVDBMTNone);
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"city", "zip", "ver", "city2"}));
    // Another omitted type holds back only itself.
    CZVDBMission a = Queued(48, "ver"), b = Queued(9, "zip");
    q.AddTail(a);
    q.AddTail(b);
    q.SetOmit(eZVDBMTOfflineVersion);
    EXPECT_EQ(Drain(q), std::vector<std::string>{"zip"});
    EXPECT_EQ(q.GetSize(), 1);
}

TEST(MissionQueue, AddHeadPutsAMissionFirstAndArraysGoToTheBack) {
    CZVDBMissionQueue q;
    CZVDBMission m = Queued(2, "m");
    ASSERT_EQ(q.AddHead(m), 1);
    EXPECT_EQ(q.GetSize(), 1);
    q.Release();
    for (const char* n : {"a", "b", "c"}) {
        CZVDBMission x = Queued(2, n);
        q.AddTail(x);
    }
    q.AddHead(m);
    CVArray<CZVDBMission> arr;
    arr.Add(Queued(3, "y"));
    arr.Add(Queued(3, "z"));
    EXPECT_TRUE(q.AddHead(arr));
    CVArray<CZVDBMission> none;
    EXPECT_FALSE(q.AddTail(none));
    EXPECT_FALSE(q.AddHead(none));
    EXPECT_EQ(Drain(q), (std::vector<std::string>{"m", "a", "b", "c", "y", "z"}));
}

TEST(MissionQueue, LookupAndRemoval) {
    CZVDBMissionQueue q;
    CVArray<CZVDBMission> arr;
    for (auto [type, name] : std::vector<std::pair<int, std::string>>{{8, "a"}, {8, "b"}, {9, "a"}, {8, "a"}}) {
        arr.Add(Queued(type, name));
    }
    q.AddTail(arr);
    CVString url("https://data.test/b");
    EXPECT_TRUE(q.IsExisted(url));
    CVString other("https://data.test/q");
    EXPECT_FALSE(q.IsExisted(other));
    EXPECT_EQ(q.RemoveAt(CVString("a"), eZVDBMTOfflineData), 1);
    EXPECT_EQ(q.RemoveAt(CVString("q"), eZVDBMTOfflineData), 0);
    EXPECT_EQ(q.GetSize(), 3);
    EXPECT_TRUE(q.RemoveAt(eZVDBMTOfflineData));
    EXPECT_FALSE(q.RemoveAt(eZVDBMTOfflineData));
    EXPECT_EQ(Drain(q), std::vector<std::string>{"a"});
    q.SetOmit(eZVDBMTDirectory);
    q.Release();
    CZVDBMission d = Queued(2, "d");
    q.AddTail(d);
    EXPECT_EQ(Drain(q), std::vector<std::string>{"d"});
}

TEST(MissionQueue, FourThreadsAddingAndTakingLoseNoMission) {
    CZVDBMissionQueue q;
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::vector<std::vector<std::string>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&q, &taken, t] {
            for (int i = 0; i < kEach; ++i) {
                CZVDBMission m = Queued(2, "t" + std::to_string(t) + "_" + std::to_string(i));
                if (i % 2) {
                    q.AddHead(m);
                } else {
                    q.AddTail(m);
                }
                CZVDBMission out;
                if (q.GetHead(out)) taken[t].push_back(NameOf(out));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::multiset<std::string> all;
    for (const auto& v : taken) all.insert(v.begin(), v.end());
    for (const std::string& n : Drain(q)) all.insert(n);
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

}  // namespace
