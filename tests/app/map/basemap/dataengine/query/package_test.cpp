#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "service_support.h"
#include "support/vitest/engine_lines.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using unittest::ReadFile;
using unittest::UnitDir;
using unittest::ViewIds;

namespace {

std::string Rids(const std::vector<CZVDBID>& ids) {
    std::string out;
    for (const CZVDBID& id : ids) {
        CVString rid;
        id.GetMapRID(rid);
        out += (out.empty() ? "" : ",") + vitest::Narrow(rid);
    }
    return out;
}

int32_t Word(const std::string& s, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

void PutWord(std::string& s, int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Entries whose bytes are all within the first `length` bytes of reply.
int CompleteWithin(const std::string& reply, uint64_t length) {
    int n = Word(reply, 0);
    uint64_t offset = 8ull * n + 4;
    if (length < offset) return 0;
    for (int k = 0; k < n; ++k) {
        int32_t len = Word(reply, 4 + 8 * k);
        if (len > 0) {
            if (offset + len > length) return k;
            offset += len;
        }
    }
    return n;
}

class BinaryPackage : public unittest::UnitDirSuite {
protected:
    void SetUp() override {
        g_FormatVersion.store(4000);
        m_view = ViewIds();
        ASSERT_EQ(48u, m_view.size());
    }
    void TearDown() override {
        g_FormatVersion.store(4000);
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    }
    // Twelve ids whose third has no unit (the view's last tile).
    std::vector<CZVDBID> Twelve() {
        std::vector<CZVDBID> ids = {m_view[0], m_view[1], m_view[47]};
        for (int i = 2; i < 11; ++i) ids.push_back(m_view[i]);
        return ids;
    }

    std::vector<CZVDBID> m_view;
    CZVMDBinaryPackage m_package;
};

TEST_F(BinaryPackage, ChunksCompleteTheLongestPrefixThatArrived) {
    std::vector<CZVDBID> ids = Twelve();
    std::string reply = s_units->WriteReply(Rids(ids));
    ASSERT_EQ(12, Word(reply, 0));
    ASSERT_EQ(-1, Word(reply, 4 + 16));
    ASSERT_EQ(12, m_package.SetRequest(ids.data(), 12));
    const uint64_t index = 8 * 12 + 4;
    const uint64_t twoUnits = index + Word(reply, 4) + Word(reply, 12);
    int seen = 0;
    for (size_t length = 1; length <= reply.size(); ++length) {
        m_package.Read(reply.data(), static_cast<unsigned>(length), nullptr);
        int expected = CompleteWithin(reply, length);
        ASSERT_EQ(expected, m_package.GetCompleteCount()) << "after " << length << " bytes";
        if (length < index) {
            ASSERT_EQ(0, m_package.GetCompleteCount());
        }
        if (length == twoUnits) {
            EXPECT_EQ(3, m_package.GetCompleteCount());
        }
        EXPECT_EQ(expected > seen ? 1 : 0, m_package.IsHaveReadedData()) << length;
        seen = expected;
    }
    EXPECT_EQ(12, m_package.GetCompleteCount());
    EXPECT_EQ(1, m_package.IsHaveInvalidIdx());
    for (int i = 0; i < 12; ++i) {
        unsigned length = 0;
        const char* unit = m_package.GetUnit(i, length);
        EXPECT_EQ(i != 2, unit != nullptr) << i;
        if (unit) {
            EXPECT_EQ(static_cast<unsigned>(Word(reply, 4 + 8 * i)), length);
        }
    }
    EXPECT_EQ(-1, m_package.GetEntryLength(2));
}

TEST_F(BinaryPackage, StampEqualToTheVersionAskedForAnswersUnchanged) {
    std::vector<CZVDBID> ids = {m_view[0], m_view[1]};
    std::string reply = s_units->WriteReply(Rids(ids), "--versions 100,7");
    ASSERT_EQ(2, m_package.SetRequest(ids.data(), 2));
    m_package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    EXPECT_EQ(2, m_package.GetCompleteCount());
    EXPECT_EQ(-2, m_package.GetEntryLength(0));
    unsigned length = 0;
    EXPECT_NE(nullptr, m_package.GetUnit(1, length));
}

class FormatObserver : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~FormatObserver() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289 && a1 == 106 && a2 == 0) ++seen;
        if (id == kMarker) marker = true;
        return 0;
    }
    static constexpr unsigned kMarker = 0x7F01;
    std::atomic<int> seen{0};
    std::atomic<bool> marker{false};
};

TEST_F(BinaryPackage, FormatNoticeSwitchesOnceAndSavesTheVersionFile) {
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    FormatObserver observer;
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &observer));
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(FormatObserver::kMarker, &observer));
    vitest::EngineLines lines;
    CZVDCVersion version;
    ASSERT_EQ(1, version.Init(CVString((s_units->Path() + "/").c_str()), CVString("/tmp/")));
    std::vector<CZVDBID> ids = {m_view[0]};
    m_package.SetRequest(ids.data(), 1);

    std::string notice = s_units->WriteReply(Rids(ids), "--notice 2000");
    ASSERT_EQ(8u, notice.size());
    m_package.Read(notice.data(), 8, &version);
    EXPECT_EQ(2000, g_FormatVersion.load());
    EXPECT_NE(std::string::npos, ReadFile(s_units->Path() + "/DVVersion.cfg").find("\"fv\":2000,"));
    ASSERT_TRUE(vitest::WaitFor([&] { return observer.seen.load() >= 1; }));
    m_package.Read(notice.data(), 8, &version);
    CZVMDBinaryPackage again;
    again.SetRequest(ids.data(), 1);
    again.Read(notice.data(), 8, &version);  // the same reply, read anew
    EXPECT_EQ(0, m_package.GetCompleteCount());
    int count = 0;
    for (const std::string& l : lines.Take()) count += l.find("data format now 2000") != std::string::npos;
    EXPECT_EQ(1, count);

    std::string ignored = s_units->WriteReply(Rids(ids), "--notice 3000");
    CZVMDBinaryPackage third;
    third.SetRequest(ids.data(), 1);
    third.Read(ignored.data(), 8, &version);
    EXPECT_EQ(2000, g_FormatVersion.load());
    // A marker behind any late 65289.
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::PostMessage(FormatObserver::kMarker, 0, 0));
    ASSERT_TRUE(vitest::WaitFor([&] { return observer.marker.load(); }));
    EXPECT_EQ(1, observer.seen.load());
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&observer);
}

TEST_F(BinaryPackage, RepliesBeyondTheRequestAreIgnored) {
    std::vector<CZVDBID> ids = Twelve();
    std::string reply = s_units->WriteReply(Rids(ids));
    m_package.SetRequest(ids.data(), 11);  // fewer ids than entries
    m_package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    EXPECT_EQ(0, m_package.GetCompleteCount());
    EXPECT_EQ(0, m_package.IsHaveReadedData());

    CZVMDBinaryPackage idle;  // requested 0
    idle.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    EXPECT_EQ(0, idle.GetCompleteCount());
    EXPECT_EQ(0, idle.IsHaveSendedData(&ids[0]));

    m_package.SetRequest(ids.data(), 12);
    m_package.SetRequestedCount(0);
    m_package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    EXPECT_EQ(0, m_package.GetCompleteCount());
    EXPECT_EQ(0, m_package.IsHaveSendedData(&ids[0]));
}

TEST_F(BinaryPackage, SentIdsCountOnlyWithTheSameKeyFlag) {
    std::vector<CZVDBID> ids = {m_view[3], m_view[4]};
    ids[0].m_nKeyFlag = 1;
    m_package.SetRequest(ids.data(), 2);
    CZVDBID plain = m_view[3];
    EXPECT_EQ(0, m_package.IsHaveSendedData(&plain));
    plain.m_nKeyFlag = 1;
    EXPECT_EQ(1, m_package.IsHaveSendedData(&plain));
    EXPECT_EQ(1, m_package.IsHaveSendedData(&ids[1]));
    EXPECT_EQ(0, m_package.IsHaveSendedData(&m_view[5]));
    EXPECT_EQ(0, m_package.IsHaveSendedData(nullptr));
    m_package.Release();
    EXPECT_EQ(0, m_package.IsHaveSendedData(&ids[1]));
}

TEST_F(BinaryPackage, EncipheredUnitsAreSoundOnlyUnderTheirKey) {
    std::vector<CZVDBID> ids = {m_view[0], m_view[1]};
    std::string reply = s_units->WriteReply(Rids(ids), "--key unit-key");
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key"));
    m_package.SetRequest(ids.data(), 2);
    m_package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    unsigned length = 0;
    EXPECT_NE(nullptr, m_package.GetUnit(0, length));
    EXPECT_NE(nullptr, m_package.GetUnit(1, length));

    // Without the key the garbled heads fail their checks.
    _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    CZVMDBinaryPackage plain;
    plain.SetRequest(ids.data(), 2);
    plain.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
    EXPECT_EQ(2, plain.GetCompleteCount());
    EXPECT_EQ(nullptr, plain.GetUnit(0, length));
    EXPECT_EQ(nullptr, plain.GetUnit(1, length));
}

// Hand-made replies: (entry lengths, data bytes) -> complete count, sound units.
TEST_F(BinaryPackage, HostileLengthsNeverPointPastTheBuffer) {
    auto unit = [](uint32_t unpacked, uint32_t packed, size_t body) {
        std::string u;
        for (uint32_t w : {100u, 4000u, unpacked, packed}) u.append(reinterpret_cast<const char*>(&w), 4);
        return u + std::string(body, 'x');
    };
    struct Case {
        const char* name;
        std::vector<int32_t> lengths;
        std::string data;
        int complete;
        std::vector<bool> sound;
    } cases[] = {
        {"huge entry", {0x7FFFFFF0, 16}, std::string(64, 'x'), 0, {}},
        {"wrapping sum", {0x7FFFFFFF, 0x7FFFFFFF, 4}, std::string(64, 'x'), 0, {}},
        {"1 GiB unpacked", {24}, unit(1u << 30, 0, 8), 1, {false}},
        {"under 16 bytes", {8, -1}, std::string(8, 'x'), 2, {false, false}},
        {"packed past entry", {24}, unit(100, 50, 8), 1, {false}},
        {"packed not smaller", {40}, unit(20, 20, 24), 1, {false}},
        {"raw past entry", {24}, unit(100, 0, 8), 1, {false}},
        {"unpacked zero", {24}, unit(0, 0, 8), 1, {false}},
        {"sound raw", {24, 0}, unit(8, 0, 8), 2, {true, false}},
    };
    for (const Case& c : cases) {
        std::string reply;
        PutWord(reply, static_cast<int32_t>(c.lengths.size()));
        for (int32_t l : c.lengths) {
            PutWord(reply, l);
            PutWord(reply, 0);
        }
        reply += c.data;
        std::vector<CZVDBID> ids(c.lengths.size(), m_view[0]);
        CZVMDBinaryPackage package;
        package.SetRequest(ids.data(), static_cast<int>(ids.size()));
        // An exact-size heap copy: ASan sees any read past the end.
        std::vector<char> exact(reply.begin(), reply.end());
        package.Read(exact.data(), static_cast<unsigned>(exact.size()), nullptr);
        EXPECT_EQ(c.complete, package.GetCompleteCount()) << c.name;
        for (size_t i = 0; i < c.sound.size(); ++i) {
            unsigned length = 0;
            const char* p = package.GetUnit(static_cast<int>(i), length);
            EXPECT_EQ(c.sound[i], p != nullptr) << c.name << " " << i;
            if (p) {
                EXPECT_LE(p + length, exact.data() + exact.size());
            }
        }
    }
    // More than 500 entries is never a reply.
    std::string many;
    PutWord(many, 501);
    many.append(8 * 501, '\0');
    std::vector<CZVDBID> ids(500, m_view[0]);
    CZVMDBinaryPackage package;
    package.SetRequest(ids.data(), 500);
    package.Read(many.data(), static_cast<unsigned>(many.size()), nullptr);
    EXPECT_EQ(0, package.GetCompleteCount());
}

}  // namespace
