#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "app/map/basemap/dataengine/query/ZVMDDataMemCache.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "service_support.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using unittest::ReadFile;
using unittest::ViewIds;
using State = CZVMDDataTMP::RecordState;

namespace {

// ---- memory fallback

TEST(OnlineMemCache, KeepsCopiesReplacesAndDropsTheFirstOverCapacity) {
    CZVMDDataMemCache cache;
    const std::string unit = "unit bytes";
    ASSERT_EQ(1, cache.SetMemCache(CVString("a"), unit.data(), static_cast<int>(unit.size())));
    char* data = nullptr;
    int length = 0;
    ASSERT_EQ(1, cache.GetMemCache(CVString("a"), data, length));
    EXPECT_EQ(unit, std::string(data, static_cast<size_t>(length)));
    data[0] = 'X';  // a copy: the record stays
    CVMem::Deallocate(data);
    ASSERT_EQ(1, cache.GetMemCache(CVString("a"), data, length));
    EXPECT_EQ('u', data[0]);
    CVMem::Deallocate(data);

    ASSERT_EQ(1, cache.SetMemCache(CVString("a"), "new", 3));
    ASSERT_EQ(1, cache.GetMemCache(CVString("a"), data, length));
    EXPECT_EQ("new", std::string(data, static_cast<size_t>(length)));
    CVMem::Deallocate(data);

    for (int i = 0; i < CZVMDDataMemCache::kCapacity + 20; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(1, cache.SetMemCache(CVString(key.c_str()), key.data(), static_cast<int>(key.size())));
        EXPECT_LE(cache.GetCount(), CZVMDDataMemCache::kCapacity);
    }
    EXPECT_EQ(CZVMDDataMemCache::kCapacity, cache.GetCount());
    EXPECT_EQ(1, cache.IsExist(CVString("k119")));  // the newest stays

    EXPECT_EQ(1, cache.RemoveMemCache(CVString("k119")));
    EXPECT_EQ(0, cache.GetMemCache(CVString("k119"), data, length));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, cache.SetMemCache(CVString("z"), nullptr, 4));
    cache.Release();
    EXPECT_EQ(0, cache.GetCount());
}

// ---- stored records to entities

// Units of the local service, stored as the store keeps them: the first
// word the deciphered stamp.
class OnlineRecord : public unittest::UnitDirSuite {
protected:
    void SetUp() override {
        g_FormatVersion.store(4000);
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, kKey));
        std::vector<CZVDBID> view = ViewIds();
        ASSERT_EQ(48u, view.size());
        m_ids.assign(view.begin(), view.begin() + 6);
        std::string rids;
        for (const CZVDBID& id : m_ids) {
            CVString rid;
            id.GetMapRID(rid);
            rids += (rids.empty() ? "" : ",") + vitest::Narrow(rid);
        }
        const std::string reply = s_units->WriteReply(rids, std::string("--key ") + kKey);
        CZVMDBinaryPackage package;
        package.SetRequest(m_ids.data(), static_cast<int>(m_ids.size()));
        package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
        for (int i = 0; i < static_cast<int>(m_ids.size()); ++i) {
            unsigned length = 0;
            const char* unit = package.GetUnit(i, length);
            ASSERT_NE(nullptr, unit) << i;
            m_units.emplace_back(unit, length);
            std::string record(unit, length), head = record.substr(0, 16);
            CZVMDUnitCipher::DecipherHead(&head[0], 16);
            std::memcpy(&record[0], head.data(), 4);
            m_records.push_back(record);
        }
    }
    void TearDown() override { _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY); }

    // The tile's file decoded directly.
    std::string Direct(const CZVDBID& id) {
        CVString cid;
        id.GetMapCID(cid);
        const std::string bytes = ReadFile(s_units->Path() + "/" + vitest::Narrow(cid) + ".pb");
        CZVDBEntiy e;
        CZVMDPBContex ctx;
        ctx.SetBound(id.m_rcBound);
        EXPECT_EQ(static_cast<int>(bytes.size()), e.Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0));
        return tiledump::EntityJson(e);
    }

    static std::shared_ptr<CZVDBEntiy> Decode(const CZVDBID& id, std::string record, State* state) {
        return CZVMDDataTMP::DecodeRecord(id, &record[0], static_cast<unsigned>(record.size()), 4000, state);
    }

    static constexpr const char* kKey = "online-key";
    std::vector<CZVDBID> m_ids;
    std::vector<std::string> m_units, m_records;
};

TEST_F(OnlineRecord, StoredUnitsDecodeAsTheirFiles) {
    for (size_t i = 0; i < m_ids.size(); ++i) {
        State state = State::kBroken;
        std::shared_ptr<CZVDBEntiy> e = Decode(m_ids[i], m_records[i], &state);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(State::kEntity, state);
        EXPECT_EQ(Direct(m_ids[i]), tiledump::EntityJson(*e)) << i;
        uint32_t stamp = 0;
        std::memcpy(&stamp, m_records[i].data(), 4);
        EXPECT_EQ(stamp, e->m_nDataStamp.load());
        EXPECT_EQ(1, e->m_nOnlineMark);
        EXPECT_TRUE(e->m_id.IsEMapRID(&m_ids[i]));
    }
}

TEST_F(OnlineRecord, NoDataMarkerGivesAnEmptyMarkedEntity) {
    State state = State::kBroken;
    std::shared_ptr<CZVDBEntiy> e = Decode(m_ids[0], std::string(1, '\0'), &state);
    ASSERT_TRUE(e);
    EXPECT_EQ(1, e->m_bNoData);
    EXPECT_EQ(0, e->GetSize());
    EXPECT_EQ(State::kEntity, state);
}

// Head words as the store keeps them (format 4000: enciphered after the stamp).
std::string Reseal(std::string record, uint32_t format, uint32_t unpacked, uint32_t packed) {
    std::string head = record.substr(0, 16);
    CZVMDUnitCipher::DecipherHead(&head[0], 16);
    std::memcpy(&head[4], &format, 4);
    std::memcpy(&head[8], &unpacked, 4);
    std::memcpy(&head[12], &packed, 4);
    CZVMDUnitCipher::DecipherHead(&head[0], 16);  // the routine is its own inverse
    record.replace(4, 12, head.substr(4));
    return record;
}

TEST_F(OnlineRecord, BadRecordsAreEmptyAndSayWhetherToDrop) {
    const std::string good = m_records[0];
    uint32_t unpacked = 0, packed = 0;
    {
        std::string head = good.substr(0, 16);
        CZVMDUnitCipher::DecipherHead(&head[0], 16);
        std::memcpy(&unpacked, &head[8], 4);
        std::memcpy(&packed, &head[12], 4);
    }
    ASSERT_GT(packed, 0u);
    std::string corrupt = good;
    for (size_t k = 16; k < corrupt.size(); k += 7) corrupt[k] = static_cast<char>(corrupt[k] ^ 0x5A);
    struct Case {
        const char* name;
        std::string record;
        State state;
    } cases[] = {
        {"shorter than a head", good.substr(0, 10), State::kBroken},
        {"one byte not 0", std::string(1, '\1'), State::kBroken},
        {"body cut short", good.substr(0, good.size() - 1), State::kBroken},
        {"corrupt zlib", corrupt, State::kBroken},
        {"unknown format", Reseal(good, 1234, unpacked, packed), State::kEmpty},
        {"unpacked size 0", Reseal(good, 4000, 0, packed), State::kEmpty},
        {"packed not smaller", Reseal(good, 4000, packed, packed), State::kEmpty},
        {"oversized head", Reseal(good, 4000, 0x7FFFFFFF, packed), State::kBroken},
        {"wrong unpacked size", Reseal(good, 4000, unpacked + 1, packed), State::kBroken},
    };
    for (const Case& c : cases) {
        State state = State::kEntity;
        EXPECT_FALSE(Decode(m_ids[0], c.record, &state)) << c.name;
        EXPECT_EQ(c.state, state) << c.name;
    }
}

TEST_F(OnlineRecord, UnitsBecomeRecordsWithTheStampRaisedToTheOnlineVersion) {
    for (size_t i = 0; i < m_units.size(); ++i) {
        std::string unit = m_units[i];
        ASSERT_TRUE(CZVMDDataTMP::PrepareUnit(&unit[0], static_cast<unsigned>(unit.size()), 4000, 0)) << i;
        EXPECT_EQ(m_records[i], unit) << i;
        uint32_t stamp = 0;
        std::memcpy(&stamp, unit.data(), 4);
        unit = m_units[i];
        ASSERT_TRUE(CZVMDDataTMP::PrepareUnit(&unit[0], static_cast<unsigned>(unit.size()), 4000, stamp + 5));
        uint32_t raised = 0;
        std::memcpy(&raised, unit.data(), 4);
        EXPECT_EQ(stamp + 5, raised);
        EXPECT_EQ(m_records[i].substr(4), unit.substr(4));
        // Another data format than the unit's: left alone.
        unit = m_units[i];
        EXPECT_FALSE(CZVMDDataTMP::PrepareUnit(&unit[0], static_cast<unsigned>(unit.size()), 2000, 0));
        EXPECT_EQ(m_units[i], unit);
    }
}

TEST_F(OnlineRecord, RecordsAreJudgedByStampAgainstTheOnlineVersion) {
    std::string record = m_records[0];
    uint32_t stored = 0;
    std::memcpy(&stored, record.data(), 4);
    const uint32_t huge = CZVMDDataTMP::kMaxStamp + 1;
    std::string old = record;
    std::memcpy(&old[0], &huge, 4);
    using F = CZVMDDataTMP::Freshness;
    struct Case {
        const char* name;
        std::string record;
        unsigned online;
        F want;
        unsigned stamp;
    } cases[] = {
        {"at the online version", record, stored, F::kFresh, stored},
        {"online version raised", record, stored + 1, F::kStale, stored},
        {"stamp over the bound", old, 0, F::kFresh, 0},
        {"stamp over the bound, version 1", old, 1, F::kStale, 0},
        {"no-data marker", std::string(1, '\0'), 0xFFFFFFFFu, F::kFresh, 0},
        {"unknown format", Reseal(record, 1234, 10, 5), 0, F::kForeign, stored},
        {"packed not smaller", Reseal(record, 4000, 10, 10), 0, F::kUnreadable, stored},
    };
    for (const Case& c : cases) {
        std::string copy = c.record;
        unsigned stamp = 7;
        EXPECT_EQ(c.want, CZVMDDataTMP::JudgeRecord(&copy[0], static_cast<unsigned>(copy.size()), 4000, c.online, &stamp))
            << c.name;
        EXPECT_EQ(c.stamp, stamp) << c.name;
    }
}

}  // namespace
