#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "offline_support.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using offlinetest::Field;
using offlinetest::Package;
using _tavmo_vi::CVStartupDefaults;

namespace {

const char kSpec[] =
    R"({"city": 289, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}],
        "empty": [[0, 0, 0, 3, 1]], "names": ["Rue Grimaldi", "Place d'Armes"],
        "units": {"seeds": 3, "objects": 6}})";

class RecordingMonitor : public _tavmo_vi::CVMonitorObserver {
public:
    int AddRecordBegin(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*,
                       int) override {
        return 1;
    }
    int AddRecordAppend(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*,
                        int) override {
        return 1;
    }
    int AddRecordEnd(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*,
                     int) override {
        return 1;
    }
    int AddRecord(_tavmo_vi::_ELogMonitorAction, long long, const _tavmo_vi::CVBundle&) override { return 1; }
    int AddLog(int type, int, long long, const CVString& action, const _tavmo_vi::CVBundle* params) override {
        types.push_back(type);
        actions.push_back(tiledump::Utf8(action));
        if (params) last = *params;
        return 1;
    }
    std::vector<int> types;
    std::vector<std::string> actions;
    _tavmo_vi::CVBundle last;
};

struct Variant {
    const char* name;
    int formatVersion;
    const char* extra;
    const char* unitKey;
    const char* blockKey;
};

class OfflineFrame : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        g_FormatVersion = GetParam().formatVersion;
        if (*GetParam().unitKey) {
            ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, GetParam().unitKey));
        }
        if (*GetParam().blockKey) {
            ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, GetParam().blockKey));
        }
    }
    void TearDown() override {
        g_FormatVersion = 4000;
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
    }
    bool Make(Package& p, const std::string& extra = "") {
        std::string spec = kSpec;
        spec.pop_back();
        spec += GetParam().extra;
        spec += extra + "}";
        return p.Make(spec, GetParam().unitKey, GetParam().blockKey);
    }
    void Open(CZVMDFrame& frame, const Package& p) {
        frame.m_nSourceMode = 1;
        ASSERT_EQ(1, frame.Init(CVString(p.Dir().c_str()), 100, &m_buffer, nullptr));
    }
    static CVRect Inside(const cJSON* unit) {
        const cJSON* r = cJSON_GetObjectItemCaseSensitive(unit, "rect");
        int x0 = cJSON_GetArrayItem(r, 0)->valueint, y0 = cJSON_GetArrayItem(r, 1)->valueint;
        int x1 = cJSON_GetArrayItem(r, 2)->valueint, y1 = cJSON_GetArrayItem(r, 3)->valueint;
        return CVRect(x0 + 10, y1 - 10, x1 - 10, y0 + 10);
    }
    static std::string Json(CZVDBEntiy& e) { return tiledump::EntityJson(e); }
    // The payload decoded directly, with the package's names.
    static std::string Direct(const std::string& payload, const CVRect& bound, const std::string& names) {
        return offlinetest::DirectJson(payload, bound, names);
    }
    static std::string Names(const Package& p) { return offlinetest::NameSet(p); }
    static const CVString kName;
    _tavmo_vi::CZVDBBuffer m_buffer;
};

const CVString OfflineFrame::kName("city");

TEST_P(OfflineFrame, EveryUnitReadsAsItsPayload) {
    Package p;
    ASSERT_TRUE(Make(p));
    CZVMDFrame frame;
    Open(frame, p);
    std::string names = Names(p);
    const cJSON* unit;
    int units = 0;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units")) {
        CVRect rect = Inside(unit);
        CZVDBEntiyData data;
        ASSERT_EQ(1, frame.LoadData(kName, 1, 15, &rect, nullptr, &data)) << units;
        const cJSON* idx = cJSON_GetObjectItemCaseSensitive(unit, "indices");
        EXPECT_EQ(4, data.m_id.m_cIdClass);
        EXPECT_EQ(cJSON_GetArrayItem(idx, 2)->valueint, data.m_id.m_nBlock3);
        EXPECT_EQ(cJSON_GetArrayItem(idx, 3)->valueint, data.m_id.m_nBlock4);
        if (Field(unit, "offset") == 0) {
            EXPECT_EQ(1, data.m_bEmpty);
            EXPECT_EQ(0, frame.IsExisted(kName, 1, 15, &rect, nullptr, 0));
            std::shared_ptr<CZVDBEntiy> e = frame.DecodeEntity(&data);
            ASSERT_TRUE(e);
            EXPECT_EQ(1, e->m_bNoData);
            EXPECT_EQ(4, e->GetID().m_cIdClass);
            continue;
        }
        ++units;
        EXPECT_EQ(0, data.m_bEmpty);
        EXPECT_EQ(Field(unit, "U"), data.m_nUnpacked);
        EXPECT_EQ(Field(unit, "P"), data.m_nPacked);
        std::shared_ptr<CZVDBEntiy> e = frame.DecodeEntity(&data);
        ASSERT_TRUE(e) << units;
        std::string expected = Direct(p.Payload(unit), data.m_id.m_rcBound, names);
        EXPECT_EQ(expected, Json(*e)) << units;
        EXPECT_EQ(1, frame.IsExisted(kName, 1, 15, &rect, nullptr, 0));
        // Read again while the window holds it: the same entity.
        CZVDBEntiyData again;
        ASSERT_EQ(1, frame.LoadData(kName, 1, 15, &rect, nullptr, &again));
        std::shared_ptr<CZVDBEntiy> e2 = frame.DecodeEntity(&again);
        ASSERT_TRUE(e2);
        EXPECT_EQ(Json(*e), Json(*e2));
        CZVDBEntiy* queried = frame.Query(kName, 1, 15, &rect);
        ASSERT_NE(nullptr, queried);
        EXPECT_EQ(Json(*e), Json(*queried));
        VDelete(queried);
    }
    EXPECT_EQ(15, units);
    EXPECT_GT(frame.m_fileBuf.m_nHits, 0u);
    // Two units, and a rectangle outside the index bound: none.
    CVRect two(12900000 + 10, 4800000 + 100, 12900000 + 20000, 4800000 + 10);
    CZVDBEntiyData data;
    EXPECT_EQ(0, frame.LoadData(kName, 1, 15, &two, nullptr, &data));
    EXPECT_EQ(0, frame.IsExisted(kName, 1, 15, &two, nullptr, 0));
    EXPECT_EQ(nullptr, frame.Query(kName, 1, 15, &two));
    CVRect outside(100, 200, 200, 100);
    EXPECT_EQ(0, frame.LoadData(kName, 1, 15, &outside, nullptr, &data));
}

TEST_P(OfflineFrame, StorageOpensOnceAndAMissingNameStaysMissing) {
    Package p;
    ASSERT_TRUE(Make(p));
    CZVMDFrame frame;
    Open(frame, p);
    EXPECT_EQ(1, frame.LoadStorage(kName, 3));
    std::rename(p.File().c_str(), (p.File() + ".moved").c_str());
    EXPECT_EQ(1, frame.LoadStorage(kName, 5));
    EXPECT_EQ(3, frame.m_nKind);
    // A second lookup in the same parcel reads no table.
    std::rename((p.File() + ".moved").c_str(), p.File().c_str());
    const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units"), 0);
    CVRect rect = Inside(first);
    EXPECT_EQ(1, frame.IsExisted(kName, 1, 15, &rect, nullptr, 0));
    unsigned long long reads = frame.m_nTableReads;
    EXPECT_EQ(3u, reads);
    EXPECT_EQ(1, frame.IsExisted(kName, 1, 15, &rect, nullptr, 0));
    EXPECT_EQ(reads, frame.m_nTableReads);
    // After Release the file is opened again.
    frame.Release();
    EXPECT_EQ(1, frame.IsExisted(kName, 1, 15, &rect, nullptr, 0));
    EXPECT_EQ(reads * 2, frame.m_nTableReads);

    CVString missing("other");
    EXPECT_EQ(0, frame.LoadStorage(missing, 1));
    datacfgtest::WriteFile(p.Dir() + "other.dat", p.Bytes());
    EXPECT_EQ(0, frame.LoadStorage(missing, 1));
    frame.Release();
    EXPECT_EQ(1, frame.LoadStorage(missing, 1));
    // Names that would leave the directory are refused.
    EXPECT_EQ(0, frame.LoadStorage(CVString("../city"), 1));

    CZVMDFrame idle;
    ASSERT_EQ(1, idle.Init(CVString(p.Dir().c_str()), 10, &m_buffer, nullptr));
    EXPECT_EQ(0, idle.LoadStorage(kName, 1));
    EXPECT_EQ(0, idle.Init(CVString(), 10, &m_buffer, nullptr));
    EXPECT_EQ(0, idle.Init(CVString("x/"), -1, &m_buffer, nullptr));
    EXPECT_EQ(0, idle.Init(CVString("x/"), 1, nullptr, nullptr));
}

TEST_P(OfflineFrame, UnitLongerThanTheWindowIsReadFromTheFile) {
    std::mt19937 random(3);
    std::string big(3u << 20, '\0');
    for (size_t i = 0; i + 4 <= big.size(); i += 4) {
        uint32_t w = random();
        std::memcpy(&big[i], &w, 4);
    }
    datacfgtest::ScratchDir dir;
    datacfgtest::WriteFile(dir.File("big.bin"), big);
    Package p;
    ASSERT_TRUE(Make(p, R"(, "units": {"seeds": 1, "objects": 4, "files": {"0,0,0,1,2": ")" + dir.File("big.bin") +
                            R"("}})"));
    CZVMDFrame frame;
    Open(frame, p);
    const cJSON* unit;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units")) {
        if (Field(unit, "U") != static_cast<long long>(big.size())) continue;
        CVRect rect = Inside(unit);
        CZVDBEntiyData data;
        ASSERT_EQ(1, frame.LoadData(kName, 1, 15, &rect, nullptr, &data));
        ASSERT_EQ(0u, data.m_nPacked);
        ASSERT_EQ(big.size(), data.m_nLength);
        EXPECT_TRUE(std::memcmp(big.data(), data.m_pData, big.size()) == 0);
        return;
    }
    FAIL() << "no 3 MiB unit";
}

INSTANTIATE_TEST_SUITE_P(Variants, OfflineFrame,
                         ::testing::Values(Variant{"sealed", 4000, "", "unit-key", "block-key"},
                                           Variant{"plain", 2000, R"(, "variant": "plain")", "", ""}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// --- Hostile packages -----------------------------------------------------------

class HostileFrame : public ::testing::Test {
protected:
    void TearDown() override { g_FormatVersion = 4000; }
    // A package with empty keys (the routines are identities), patched; one
    // package per variant, made once.
    void Patched(const std::string& variant, void (*patch)(std::string&, const Package&)) {
        m_current = variant.empty() ? &m_sealed : &m_plain;
        if (m_current->Bytes().empty()) {
            std::string spec = kSpec;
            spec.pop_back();
            spec += variant + "}";
            ASSERT_TRUE(m_current->Make(spec));
        }
        std::string bytes = m_current->Bytes();
        patch(bytes, *m_current);
        datacfgtest::WriteFile(m_current->File(), bytes);
    }
    int Load(int formatVersion) {
        g_FormatVersion = formatVersion;
        m_frame.m_nSourceMode = 1;
        m_frame.Init(CVString(m_current->Dir().c_str()), 10, &m_buffer, nullptr);
        const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(m_current->Manifest(), "units"), 0);
        const cJSON* r = cJSON_GetObjectItemCaseSensitive(first, "rect");
        CVRect rect(cJSON_GetArrayItem(r, 0)->valueint + 10, cJSON_GetArrayItem(r, 3)->valueint - 10,
                    cJSON_GetArrayItem(r, 2)->valueint - 10, cJSON_GetArrayItem(r, 1)->valueint + 10);
        CZVDBEntiyData data;
        return m_frame.LoadData(CVString("city"), 1, 15, &rect, nullptr, &data);
    }
    static void Put(std::string& b, const Package& p, long long dataOffset, uint32_t v) {
        offlinetest::PutU32(b, static_cast<size_t>(p.Number("data_start") + dataOffset), v);
    }
    static long long Unit0(const Package& p) {
        return Field(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units"), 0), "offset");
    }
    Package m_sealed, m_plain;
    Package* m_current = nullptr;
    CZVMDFrame m_frame;
    _tavmo_vi::CZVDBBuffer m_buffer;
};

TEST_F(HostileFrame, BlockSetEntryBelowTheSpatialIndexIsLogged) {
    RecordingMonitor monitor;
    _tavmo_vi::CMonitorVI* vi = _tavmo_vi::CMonitorVI::GetInstance();
    vi->AttachMonitorObserver(&monitor);
    Patched("", [](std::string& b, const Package& p) { Put(b, p, 320, 100); });
    EXPECT_EQ(0, Load(4000));
    // Kept for the owner, who reports once it has given its lock back.
    EXPECT_EQ(0u, monitor.types.size());
    CVArray<_tavmo_vi::CVBundle> errors;
    m_frame.TakeIndexErrors(errors);
    CZVMDFrame::ReportIndexErrors(errors);
    vi->AttachMonitorObserver(nullptr);
    _tavmo_vi::CMonitorVI::ReleaseInstance();
    ASSERT_EQ(1u, monitor.types.size());
    EXPECT_EQ(2220, monitor.types[0]);
    EXPECT_EQ("FrameIndexError", monitor.actions[0]);
    for (const char* key : {"key", "filePath", "ulBlockSetOffset", "m_ulOffsetSpace", "ulIdxBlockSetLength",
                            "m_info.m_lspaceLen", "m_pSpaceIdxMem"})
        EXPECT_TRUE(monitor.last.ContainsKey(CVString(key))) << key;
    EXPECT_EQ(100, monitor.last.GetLong(CVString("ulBlockSetOffset")));
    EXPECT_EQ(320, monitor.last.GetLong(CVString("m_ulOffsetSpace")));
}

TEST_F(HostileFrame, BrokenPositionsAndHeadsFailCleanly) {
    struct Case {
        const char* name;
        const char* variant;
        int formatVersion;
        void (*patch)(std::string&, const Package&);
    } cases[] = {
        {"parcel entry past the file end", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package& p) { Put(b, p, 344, 0x7FFFFFF0u); }},
        {"table past the spatial index", "", 4000, [](std::string& b, const Package& p) { Put(b, p, 328, 4000); }},
        {"U = 0", R"(, "variant": "plain")", 2000, [](std::string& b, const Package& p) { Put(b, p, Unit0(p) + 8, 0); }},
        {"P = U", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package& p) {
             Put(b, p, Unit0(p) + 12, offlinetest::Field(cJSON_GetArrayItem(
                                          cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units"), 0), "U"));
         }},
        {"U = 1 GiB", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package& p) { Put(b, p, Unit0(p) + 8, 1u << 30); }},
        {"name set that does not inflate", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package& p) {
             const cJSON* n = cJSON_GetObjectItemCaseSensitive(p.Manifest(), "names");
             Put(b, p, Field(n, "offset"), 0xDEADBEEFu);
         }},
        {"header without entries", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package&) { std::memset(&b[36], 0, 4); }},
        {"header length past the end", R"(, "variant": "plain")", 2000,
         [](std::string& b, const Package&) { offlinetest::PutU32(b, 32, 0xFFFFFFF0u); }},
    };
    for (const Case& c : cases) {
        Patched(c.variant, c.patch);
        EXPECT_EQ(0, Load(c.formatVersion)) << c.name;
        m_frame.Release();
    }
}

}  // namespace
