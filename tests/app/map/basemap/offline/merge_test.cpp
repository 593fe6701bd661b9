#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDMerge.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "offline_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"
#include "support/vitest/patch_digest.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;

namespace {

const char kUnitKey[] = "merge-unit-key";
const char kBlockKey[] = "merge-block-key";

uint32_t GetU32(const std::string& s, size_t at) {
    return ZVMDReadU32(s.data() + at);
}
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    offlinetest::PutU32(s, 0, v);
    return s;
}

// A record's body, raw (Z = 0) unless deflated.
std::string Frame(const std::string& body, bool deflate = false) {
    if (!deflate) return U32(0) + U32(static_cast<uint32_t>(body.size())) + body;
    uLongf n = compressBound(body.size());
    std::string packed(n, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(body.data()), body.size());
    packed.resize(n);
    return U32(static_cast<uint32_t>(n)) + U32(static_cast<uint32_t>(body.size())) + packed;
}

std::string Head(uint32_t offset, uint32_t n, uint8_t kind) {
    return U32(offset) + U32(n) + std::string(1, static_cast<char>(kind)) + std::string(3, '\0');
}

// A kind-8 body whose result is all extra bytes.
std::string PatchBody(uint32_t offset, uint32_t n, uint32_t oldSize, const std::string& result) {
    std::string control = result.empty() ? std::string() : U32(0) + U32(static_cast<uint32_t>(result.size())) + U32(0);
    return Head(offset, n, 8) + U32(oldSize) + U32(static_cast<uint32_t>(result.size())) +
           U32(static_cast<uint32_t>(control.size())) + U32(0) + U32(static_cast<uint32_t>(result.size())) + control +
           result;
}

std::string UnitsBody(const std::string& units, uint32_t length) {
    std::string body = Head(0, 0, 9);
    body[9] = static_cast<char>(length & 0xFF);
    body[10] = static_cast<char>((length >> 8) & 0xFF);
    body[11] = static_cast<char>((length >> 16) & 0xFF);
    return body + units;
}

void Restamp(std::string& patch) { vitest::StampPatchDigest(patch); }

struct Record {
    size_t at, end;
    std::string body;
};

// The records of a patch, inflated.
std::vector<Record> Records(const std::string& patch) {
    std::vector<Record> out;
    uint32_t h = GetU32(patch, 65);
    size_t at = 69 + h + 256 + 64 * GetU32(patch, 69 + h + 80);
    while (at + 8 <= patch.size()) {
        uint32_t z = GetU32(patch, at), s = GetU32(patch, at + 4);
        Record r{at, at + 8 + (z ? z : s), std::string(s, '\0')};
        if (r.end > patch.size()) break;
        if (z) {
            uLongf n = s;
            if (uncompress(reinterpret_cast<Bytef*>(&r.body[0]), &n,
                           reinterpret_cast<const Bytef*>(patch.data() + at + 8), z) != Z_OK)
                break;
        } else {
            r.body = patch.substr(at + 8, s);
        }
        out.push_back(r);
        at = r.end;
    }
    return out;
}

std::atomic<int> g_failedCalls{0};
void CountFailed(void*) { ++g_failedCalls; }

class Merge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new datacfgtest::ScratchDir();
        // Payloads: compressible text, one incompressible cell stored raw.
        for (int p = 0; p < 4; ++p) {
            for (int u = 0; u < 4; ++u) {
                std::mt19937 random(static_cast<unsigned>(p * 4 + u + 1));
                std::string payload;
                if (p == 2 && u == 2) {
                    for (int i = 0; i < 700; ++i) payload += static_cast<char>(random());
                } else {
                    for (int i = 0; i < 60; ++i) payload += "cell " + std::to_string(p) + std::to_string(u) + ":" +
                                                            std::to_string(random() % 1000) + ";";
                }
                WriteFile(s_dir->File(Cell(p, u)), payload);
            }
        }
        WriteFile(s_dir->File("changed.pb"), std::string(900, 'x') + "changed unit" + std::string(300, 'y'));
        const std::string names1 = R"(["Rue Grimaldi", "Place d'Armes", "Avenue de la Costa", "Boulevard des Moulins",
            "Rue Grimaldi bis", "Place d'Armes bis", "Avenue de la Costa bis", "Boulevard des Moulins bis"])";
        const std::string names2 = R"(["Rue Grimaldi", "Place d'Armes", "Avenue de la Costa", "Boulevard du Larvotto",
            "Rue Grimaldi bis", "Place d'Armes bis", "Avenue de la Costa bis", "Boulevard des Moulins bis"])";
        // old: cell (3, 3) absent; new: (3, 3) added, (0, 1) removed, (1, 2) changed.
        ASSERT_TRUE(Dat("old.dat", R"([[0, 0, 0, 3, 3]])", names1, false));
        ASSERT_TRUE(Dat("new.dat", R"([[0, 0, 0, 0, 1]])", names2, true));
        ASSERT_TRUE(Dat("same.dat", R"([[0, 0, 0, 0, 1]])", names1, true));
        ASSERT_TRUE(Dat("oldbare.dat", R"([[0, 0, 0, 3, 3]])", "", false));
        ASSERT_TRUE(Dat("newbare.dat", R"([[0, 0, 0, 0, 1]])", "", true));
        ASSERT_TRUE(MakePatch("old.dat", "new.dat", "names.patch"));
        ASSERT_TRUE(MakePatch("old.dat", "same.dat", "same.patch"));
        ASSERT_TRUE(MakePatch("oldbare.dat", "newbare.dat", "bare.patch"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, kUnitKey));
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, kBlockKey));
        g_failedCalls = 0;
        CZVMDMergeHooks hooks;
        hooks.m_pfnFailed = CountFailed;
        ZVMDSetMergeHooks(hooks);
        std::remove(Path("out.dat").c_str());
    }
    void TearDown() override {
        ZVMDSetMergeHooks(CZVMDMergeHooks());
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
    }

    static std::string Cell(int p, int u) { return "cell" + std::to_string(p) + std::to_string(u) + ".pb"; }
    static std::string Path(const std::string& name) { return s_dir->File(name); }

    static bool Dat(const std::string& name, const std::string& absent, const std::string& names, bool changed) {
        std::string files;
        for (int p = 0; p < 4; ++p) {
            for (int u = 0; u < 4; ++u) {
                std::string file = changed && p == 1 && u == 2 ? Path("changed.pb") : Path(Cell(p, u));
                files += std::string(files.empty() ? "" : ", ") + "\"0,0,0," + std::to_string(p) + "," +
                         std::to_string(u) + "\": \"" + file + "\"";
            }
        }
        std::string spec = R"({"city": 289, "format": 4000, "version": 3,
            "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
            "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}], "absent": )" +
                           absent + (names.empty() ? "" : ", \"names\": " + names) +
                           R"(, "units": {"cell_stamps": true, "files": {)" + files + "}}}";
        return datacfgtest::Citygen("dat --json " + Quote(spec) + " --out " + Quote(Path(name)) + " --manifest " +
                                    Quote(Path(name + ".json")) + " --unit-key " + kUnitKey + " --block-key " +
                                    kBlockKey);
    }
    static bool MakePatch(const std::string& oldName, const std::string& newName, const std::string& out,
                          const std::string& extra = "") {
        return datacfgtest::Citygen("patch --old " + Quote(Path(oldName)) + " --new " + Quote(Path(newName)) +
                                    " --out " + Quote(Path(out)) + " --unit-key " + kUnitKey + " --block-key " +
                                    kBlockKey + extra);
    }

    int Run(const std::string& oldName, const std::string& patchName, const std::string& outName = "out.dat") {
        return HandleBasemapMerge(CVString(Path(oldName).c_str()), CVString(Path(patchName).c_str()),
                                  CVString(Path(outName).c_str()), nullptr);
    }
    // Merges old.dat with patch bytes.
    int RunBytes(const std::string& patch) {
        WriteFile(Path("work.patch"), patch);
        return Run("old.dat", "work.patch");
    }
    // The names patch with data records inserted before the first one.
    std::string WithFirstRecord(const std::string& frames) {
        std::string patch = ReadFile(Path("names.patch"));
        std::vector<Record> records = Records(patch);
        EXPECT_GE(records.size(), 2u);
        patch.insert(records[0].end, frames);
        Restamp(patch);
        return patch;
    }
    bool OutputExists() const { return CVFile::IsFileExist(CVString(Path("out.dat").c_str())); }

    static datacfgtest::ScratchDir* s_dir;
};

datacfgtest::ScratchDir* Merge::s_dir = nullptr;

TEST_F(Merge, RebuildsTheNewPackageByteForByte) {
    struct Case {
        const char* name;
        const char* oldName;
        const char* patch;
        const char* expected;
        bool nameRecord;
    } cases[] = {{"names changed", "old.dat", "names.patch", "new.dat", true},
                 {"names unchanged", "old.dat", "same.patch", "same.dat", true},
                 {"no name set", "oldbare.dat", "bare.patch", "newbare.dat", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string patch = ReadFile(Path(c.patch));
        // The maker used every kind: copies, a change, a removal, an addition.
        std::vector<Record> records = Records(patch);
        bool copy = false, change = false, removal = false, addition = false;
        for (size_t i = 1; i < records.size(); ++i) {
            const std::string& b = records[i].body;
            copy |= b[8] == 11;
            addition |= b[8] == 9;
            change |= b[8] == 8 && GetU32(b, 16) > 0;
            removal |= b[8] == 8 && GetU32(b, 16) == 0;
        }
        EXPECT_TRUE(copy && change && removal && addition);
        EXPECT_EQ(1, Run(c.oldName, c.patch));
        EXPECT_EQ(ReadFile(Path(c.expected)), ReadFile(Path("out.dat")));
        EXPECT_EQ(1, CheckPackageDigest(CVString(Path("out.dat").c_str())));
        EXPECT_EQ(0, g_failedCalls.load());
        EXPECT_EQ(kZVMDMergeIdle, g_MapMergeState.load());
    }
}

TEST_F(Merge, PatchDigestWholeOrThreePieces) {
    ASSERT_TRUE(MakePatch("old.dat", "new.dat", "whole.patch", " --body-length 999999"));
    ASSERT_TRUE(MakePatch("old.dat", "new.dat", "pieces.patch", " --body-length 1000000"));
    std::string whole = ReadFile(Path("whole.patch"));
    std::string pieces = ReadFile(Path("pieces.patch"));
    ASSERT_EQ(33u + 999999, whole.size());
    ASSERT_EQ(33u + 1000000, pieces.size());
    EXPECT_EQ(1, Run("old.dat", "whole.patch"));
    EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("out.dat")));
    EXPECT_EQ(1, Run("old.dat", "pieces.patch"));
    EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("out.dat")));

    // Body offsets: inside the whole digest, inside each piece, and (for the
    // pieces) between them, where a change goes unseen.
    struct Case {
        const std::string* patch;
        size_t bodyOffset;
        int result;
    } cases[] = {{&whole, 300000, 0},  {&pieces, 100, 0},    {&pieces, 500000, 0},
                 {&pieces, 999999, 0}, {&pieces, 300000, 1}, {&pieces, 700000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyOffset);
        std::string flipped = *c.patch;
        flipped[33 + c.bodyOffset] ^= 0x01;
        g_failedCalls = 0;
        EXPECT_EQ(c.result, RunBytes(flipped));
        EXPECT_TRUE(OutputExists());
        if (c.result == 0) {
            EXPECT_EQ("", ReadFile(Path("out.dat")));
            EXPECT_EQ(1, g_failedCalls.load());
        }
    }
}

TEST_F(Merge, RecordRules) {
    std::string old = ReadFile(Path("old.dat"));
    cJSON* manifest = cJSON_Parse(ReadFile(Path("old.dat.json")).c_str());
    ASSERT_NE(nullptr, manifest);
    const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(manifest, "units"), 0);
    uint32_t firstAt = static_cast<uint32_t>(offlinetest::Field(manifest, "data_start") +
                                             offlinetest::Field(first, "offset"));
    uint32_t firstLength = static_cast<uint32_t>(16 + offlinetest::Field(first, "stored"));
    cJSON_Delete(manifest);

    // A plain unit whose head gives P = deflated length + delta.
    auto unit = [](int delta) {
        std::string payload(400, 'q');
        uLongf n = compressBound(payload.size());
        std::string packed(n, '\0');
        compress(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(payload.data()),
                 payload.size());
        return U32(7) + U32(4000) + U32(static_cast<uint32_t>(payload.size())) +
               U32(static_cast<uint32_t>(static_cast<int>(n) + delta)) + payload;
    };
    std::string h = ReadFile(Path("names.patch"));
    uint32_t hl = GetU32(h, 65);
    std::string tooLongHeader = h.substr(0, 65) + U32(4097) + std::string(4097, '\x08') + h.substr(69 + hl);
    std::string thirteenLayers = h;
    offlinetest::PutU32(thirteenLayers, 69 + hl + 80, 13);

    // The name record with a wrong old offset: the old name set is read where
    // the data records left the old file.
    std::string nameOffset = h;
    {
        Record last = Records(h).back();
        ASSERT_EQ(8, last.body[8]);
        offlinetest::PutU32(last.body, 0, 12345);
        nameOffset = h.substr(0, last.at) + Frame(last.body) + h.substr(last.end);
    }

    struct Case {
        const char* name;
        std::string patch;
        int result;
    } cases[] = {
        {"name record offset not read", nameOffset, 1},
        {"kind 9 with L = 0 writes nothing", WithFirstRecord(Frame(UnitsBody("", 0))), 1},
        {"kind 9 with L = 5", WithFirstRecord(Frame(UnitsBody("12345", 5))), 0},
        {"kind 10", WithFirstRecord(Frame(Head(0, 0, 10))), 0},
        {"kind 11 with n = 0 writes nothing", WithFirstRecord(Frame(Head(firstAt, 0, 11))), 1},
        {"unit deflating to one byte more than P",
         WithFirstRecord(Frame(PatchBody(firstAt, firstLength, 1, unit(-1)))), 0},
        {"unit deflating to one byte less than P",
         WithFirstRecord(Frame(PatchBody(firstAt, firstLength, 1, unit(1)))), 0},
        {"kind 8 old size 0, new size 7", WithFirstRecord(Frame(PatchBody(0, 0, 0, "1234567"))), 0},
        {"kind 8 new size 0 of an empty range", WithFirstRecord(Frame(PatchBody(0, 0, 0, ""))), 1},
        {"kind 8 new size 9 (below a unit head)",
         WithFirstRecord(Frame(PatchBody(firstAt, firstLength, 1, "123456789"))), 0},
        {"kind 8 old size beyond its range", WithFirstRecord(Frame(PatchBody(firstAt, firstLength, 100000, unit(0)))),
         0},
        {"H = 4097", tooLongHeader, 0},
        {"N = 13", thirteenLayers, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restamp(c.patch);
        g_failedCalls = 0;
        EXPECT_EQ(c.result, RunBytes(c.patch));
        EXPECT_EQ(c.result ? 0 : 1, g_failedCalls.load());
        if (c.result == 1) {
            EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("out.dat")));
        }
    }
    EXPECT_EQ(old, ReadFile(Path("old.dat")));
}

// Pauses the merge after the layer heads until the test lets it go.
struct Pause {
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_reached = false;
    bool m_released = false;

    static void Hook(void* context) {
        Pause* self = static_cast<Pause*>(context);
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_reached = true;
        self->m_cv.notify_all();
        self->m_cv.wait(lock, [self] { return self->m_released; });
    }
    void WaitReached() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_reached; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
};

TEST_F(Merge, CancelStopsOnlyTheRunningMergeOfThatPath) {
    struct Case {
        const char* name;
        const char* cancelPath;
        int result;
    } cases[] = {{"the old path", "old.dat", 2}, {"another path", "new.dat", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pause pause;
        CZVMDMergeHooks hooks;
        hooks.m_pfnAfterHeads = Pause::Hook;
        hooks.m_pfnFailed = CountFailed;
        hooks.m_pContext = &pause;
        ZVMDSetMergeHooks(hooks);
        int result = -1;
        std::thread merge([&] { result = Run("old.dat", "names.patch"); });
        pause.WaitReached();
        EXPECT_EQ(kZVMDMergeRunning, g_MapMergeState.load());
        CancelMapMerge(CVString(Path(c.cancelPath).c_str()));
        EXPECT_EQ(c.result == 2 ? kZVMDMergeCancelRequested : kZVMDMergeRunning, g_MapMergeState.load());
        pause.Release();
        merge.join();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result == 1, OutputExists());
        EXPECT_EQ(kZVMDMergeIdle, g_MapMergeState.load());
        EXPECT_EQ(0, g_failedCalls.load());
        ZVMDSetMergeHooks(CZVMDMergeHooks());
    }
    // While idle a cancel changes nothing, and the next merge runs whole.
    CancelMapMerge(CVString(Path("old.dat").c_str()));
    EXPECT_EQ(kZVMDMergeIdle, g_MapMergeState.load());
    EXPECT_EQ(1, Run("old.dat", "names.patch"));
    EXPECT_EQ(ReadFile(Path("new.dat")), ReadFile(Path("out.dat")));
}

TEST_F(Merge, BadSizesFailBeforeAnythingIsSized) {
    std::string valid = ReadFile(Path("names.patch"));
    struct Case {
        const char* name;
        std::string patch;
    } cases[] = {
        {"20 bytes", valid.substr(0, 20)},
        {"Z = 0xFFFFFFF0", WithFirstRecord(U32(0xFFFFFFF0u) + U32(100) + std::string(64, 'z'))},
        {"S = 0x7FFFFFFF raw", WithFirstRecord(U32(0) + U32(0x7FFFFFFFu) + std::string(64, 's'))},
        {"S = 0x7FFFFFFF deflated", WithFirstRecord(U32(16) + U32(0x7FFFFFFFu) + std::string(64, 's'))},
        {"S = 64 MiB beyond the patch", WithFirstRecord(U32(0) + U32(64u << 20) + std::string(64, 's'))},
        {"L beyond S", WithFirstRecord(Frame(UnitsBody(std::string(20, 'u'), 0xFFFFFF)))},
        {"streams beyond S", WithFirstRecord(Frame(Head(0, 0, 8) + U32(1) + U32(1) + U32(0xFFFFFFF0u) + U32(64) +
                                                   U32(64)))},
        {"new size beyond its streams", WithFirstRecord(Frame(PatchBody(0, 0, 0, "abc").replace(16, 4, U32(1u << 30))))},
    };
    RunBytes("");  // the merge path kept from the first merge is not a leak
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, RunBytes(c.patch));
        EXPECT_LT(ZVMDLastMergePeakBytes(), 4ll << 20);
        EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
    }
}

TEST_F(Merge, EveryPrefixOfAValidPatchFails) {
    std::string valid = ReadFile(Path("names.patch"));
    RunBytes("");
    g_failedCalls = 0;
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    for (size_t length = 0; length < valid.size(); ++length) {
        std::string prefix = valid.substr(0, length);
        Restamp(prefix);
        ASSERT_EQ(0, RunBytes(prefix)) << length;
    }
    EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
    EXPECT_EQ(static_cast<int>(valid.size()), g_failedCalls.load());
}

TEST_F(Merge, RefusedPathsOpenNothing) {
    struct Case {
        const char* name;
        std::string oldPath, patchPath, outPath;
    } cases[] = {
        {"output is the old file", Path("old.dat"), Path("names.patch"), Path("old.dat")},
        {"output is the patch", Path("old.dat"), Path("names.patch"), Path("names.patch")},
        {"empty patch path", Path("old.dat"), "", Path("out.dat")},
        {"empty output path", Path("old.dat"), Path("names.patch"), ""},
    };
    std::string old = ReadFile(Path("old.dat")), patch = ReadFile(Path("names.patch"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, HandleBasemapMerge(CVString(c.oldPath.c_str()), CVString(c.patchPath.c_str()),
                                        CVString(c.outPath.c_str()), nullptr));
        EXPECT_FALSE(OutputExists());
        EXPECT_EQ(0, g_failedCalls.load());
    }
    EXPECT_EQ(old, ReadFile(Path("old.dat")));
    EXPECT_EQ(patch, ReadFile(Path("names.patch")));
    // A missing old file is a failure after the checks: the hook runs.
    EXPECT_EQ(0, Run("missing.dat", "names.patch"));
    EXPECT_EQ(1, g_failedCalls.load());
}

}  // namespace
