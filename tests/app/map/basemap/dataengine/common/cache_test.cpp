#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "app/map/basemap/dataengine/common/ZVMDCache.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;

namespace {

CZVDBID Tile(int block, int group = 0, unsigned flag = 0) {
    CZVDBID id;
    id.m_cLevelGroup = static_cast<int8_t>(group);
    id.m_cDataLevel = 19;
    id.m_nBlock1 = block;
    id.m_nKeyFlag = flag;
    return id;
}

std::shared_ptr<CZVDBBase> Object() { return std::make_shared<CZVDBBase>(); }

class EntityCache : public ::testing::Test {
protected:
    void TearDown() override { _tavmo_vi::CVTestClock::Reset(); }
    CZVMDCache m_cache;
};

TEST_F(EntityCache, CapacityKeepsTheLastPushes) {
    ASSERT_EQ(1, m_cache.Init(3, 0));
    for (int i = 0; i < 5; ++i) {
        CZVDBID id = Tile(i);
        ASSERT_EQ(1, m_cache.Push(id, Object()));
    }
    EXPECT_EQ(3, m_cache.GetCount());
    for (int i = 0; i < 5; ++i) {
        CZVDBID id = Tile(i);
        EXPECT_EQ(i >= 2 ? 1 : 0, m_cache.IsExisted(&id)) << i;
    }
}

TEST_F(EntityCache, HitMovesToTheHeadAndPushReplaces) {
    m_cache.Init(3, 0);
    CZVDBID a = Tile(1), b = Tile(2), c = Tile(3), d = Tile(4);
    std::shared_ptr<CZVDBBase> first = Object();
    m_cache.Push(a, first);
    m_cache.Push(b, Object());
    m_cache.Push(c, Object());
    EXPECT_EQ(first, m_cache.Query(a));  // a is now the most recent
    m_cache.Push(d, Object());           // b goes
    EXPECT_EQ(1, m_cache.IsExisted(&a));
    EXPECT_EQ(0, m_cache.IsExisted(&b));
    std::shared_ptr<CZVDBBase> second = Object();
    m_cache.Push(a, second);
    EXPECT_EQ(3, m_cache.GetCount());
    EXPECT_EQ(second, m_cache.Query(a));
    CZVDBID missing = Tile(9);
    EXPECT_EQ(nullptr, m_cache.Query(missing));
}

TEST_F(EntityCache, FlaggedIdFallsBackToThePlainEntryNotTheReverse) {
    m_cache.Init(10, 0);
    CZVDBID plain = Tile(1);
    std::shared_ptr<CZVDBBase> object = Object();
    m_cache.Push(plain, object);
    CZVDBID flagged = Tile(1, 0, 1);
    EXPECT_EQ(object, m_cache.Query(flagged));
    EXPECT_EQ(1u, flagged.m_nKeyFlag);

    CZVDBID storedFlagged = Tile(2, 0, 1);
    m_cache.Push(storedFlagged, Object());
    CZVDBID plain2 = Tile(2);
    EXPECT_EQ(nullptr, m_cache.Query(plain2));
    EXPECT_EQ(0, m_cache.IsExisted(&plain2));
}

TEST_F(EntityCache, PushBeforeInitIsRefused) {
    CZVDBID id = Tile(1);
    EXPECT_EQ(0, m_cache.Push(id, Object()));
    EXPECT_EQ(0, m_cache.GetCount());
    m_cache.Init(2, 0);
    EXPECT_EQ(0, m_cache.Push(id, std::shared_ptr<CZVDBBase>()));
}

TEST_F(EntityCache, PartitionsRefuseGroupNineAndTimeOutWhenIdle) {
    _tavmo_vi::CVTestClock::Freeze();
    m_cache.Init(4, 1);
    CZVDBID nine = Tile(1, 9), negative = Tile(1, -1);
    EXPECT_EQ(0, m_cache.Push(nine, Object()));
    EXPECT_EQ(0, m_cache.Push(negative, Object()));
    EXPECT_EQ(nullptr, m_cache.Query(nine));
    CZVDBID g1 = Tile(1, 1), g2 = Tile(2, 2), g1b = Tile(3, 1), g1c = Tile(4, 1);
    EXPECT_EQ(1, m_cache.Push(g1, Object()));
    EXPECT_EQ(1, m_cache.Push(g1b, Object()));
    EXPECT_EQ(1, m_cache.Push(g1c, Object()));  // capacity 4 / 2 per partition
    EXPECT_EQ(2, m_cache.GetPartitionCount(1));
    EXPECT_EQ(0, m_cache.IsExisted(&g1));
    EXPECT_EQ(1, m_cache.Push(g2, Object()));
    _tavmo_vi::CVTestClock::Advance(61 * 1000);
    m_cache.TimeoutCheck(1);  // its own group: kept; group 2 goes
    EXPECT_EQ(2, m_cache.GetPartitionCount(1));
    EXPECT_EQ(0, m_cache.GetPartitionCount(2));
    _tavmo_vi::CVTestClock::Advance(61 * 1000);
    m_cache.TimeoutCheck(2);
    EXPECT_EQ(0, m_cache.GetPartitionCount(1));
}

TEST_F(EntityCache, ShrinkAndRelease) {
    m_cache.Init(10, 0);
    for (int i = 0; i < 6; ++i) {
        CZVDBID id = Tile(i);
        m_cache.Push(id, Object());
    }
    m_cache.ShrinkSize(4);
    EXPECT_EQ(4, m_cache.GetCount());
    CZVDBID oldest = Tile(1), newest = Tile(5);
    EXPECT_EQ(0, m_cache.IsExisted(&oldest));
    EXPECT_EQ(1, m_cache.IsExisted(&newest));
    m_cache.ShrinkSize(0);
    EXPECT_EQ(0, m_cache.GetCount());
    m_cache.Push(newest, Object());
    EXPECT_EQ(1, m_cache.Release());
    EXPECT_EQ(0, m_cache.GetCount());
    EXPECT_EQ(1, m_cache.Push(newest, Object()));  // settings kept
}

// The generation moves with every change of the stored entries and with
// nothing else, so a reader can tell that what it built from them still holds.
TEST_F(EntityCache, GenerationMovesWhenTheEntriesChangeOnly) {
    struct Step {
        const char* name;
        std::function<void(CZVMDCache&)> run;
        bool moves;
    };
    auto push = [](int block, int group = 0) {
        return [block, group](CZVMDCache& c) {
            CZVDBID id = Tile(block, group);
            c.Push(id, Object());
        };
    };
    auto query = [](int block) {
        return [block](CZVMDCache& c) {
            CZVDBID id = Tile(block);
            c.Query(id);
        };
    };
    const Step single[] = {
        {"push", push(1), true},
        {"push another", push(2), true},
        {"hits", [&](CZVMDCache& c) { query(1)(c); query(2)(c); query(7)(c); }, false},
        {"is existed", [](CZVMDCache& c) { CZVDBID id = Tile(1); c.IsExisted(&id); }, false},
        {"push again replaces", push(1), true},
        {"push a third", push(3), true},
        {"push evicting the oldest", push(4), true},
        {"shrink to the count", [](CZVMDCache& c) { c.ShrinkSize(c.GetCount()); }, false},
        {"shrink", [](CZVMDCache& c) { c.ShrinkSize(1); }, true},
        {"refused push", [](CZVMDCache& c) { CZVDBID id = Tile(5); c.Push(id, nullptr); }, false},
        {"release", [](CZVMDCache& c) { c.Release(); }, true},
    };
    m_cache.Init(3, 0);
    for (const Step& step : single) {
        const unsigned before = m_cache.Generation();
        step.run(m_cache);
        EXPECT_EQ(step.moves, m_cache.Generation() != before) << step.name;
    }

    _tavmo_vi::CVTestClock::Freeze();
    CZVMDCache parts;
    parts.Init(4, 1);
    const Step partitioned[] = {
        {"push group 1", push(1, 1), true},
        {"push group 2", push(2, 2), true},
        {"time-out check, none idle", [](CZVMDCache& c) { c.TimeoutCheck(1); }, false},
        {"idle group 2 emptied", [](CZVMDCache& c) {
             _tavmo_vi::CVTestClock::Advance(61 * 1000);
             c.TimeoutCheck(1);
         }, true},
        {"nothing left to empty", [](CZVMDCache& c) {
             _tavmo_vi::CVTestClock::Advance(61 * 1000);
             c.TimeoutCheck(1);
         }, false},
        {"group 9 refused", push(1, 9), false},
    };
    for (const Step& step : partitioned) {
        const unsigned before = parts.Generation();
        step.run(parts);
        EXPECT_EQ(step.moves, parts.Generation() != before) << step.name;
    }
}

// Random pushes and queries against a plain LRU list: same members, same
// eviction order (the index must follow every move and removal).
TEST_F(EntityCache, AgreesWithAPlainLruUnderRandomUse) {
    m_cache.Init(50, 0);
    std::list<int> model;  // most recent first
    uint32_t x = 99;
    for (int step = 0; step < 20000; ++step) {
        x = x * 1103515245u + 12345u;
        int block = static_cast<int>((x >> 8) % 200);
        CZVDBID id = Tile(block);
        auto it = std::find(model.begin(), model.end(), block);
        if ((x >> 4) & 1) {
            ASSERT_EQ(1, m_cache.Push(id, Object()));
            if (it != model.end()) model.erase(it);
            if (model.size() == 50) model.pop_back();
            model.push_front(block);
        } else {
            bool hit = m_cache.Query(id) != nullptr;
            ASSERT_EQ(it != model.end(), hit) << step;
            if (hit) model.splice(model.begin(), model, it);
        }
        ASSERT_EQ(static_cast<int>(model.size()), m_cache.GetCount());
    }
    for (int block = 0; block < 200; ++block) {
        CZVDBID id = Tile(block);
        EXPECT_EQ(std::find(model.begin(), model.end(), block) != model.end(), m_cache.IsExisted(&id) == 1);
    }
}

}  // namespace

// Hits stamped on other threads count in the order they happened.
TEST_F(EntityCache, HitsFromOtherThreadsKeepTheirOrder) {
    m_cache.Init(3, 0);
    CZVDBID a = Tile(1), b = Tile(2), c = Tile(3), d = Tile(4), e = Tile(5);
    m_cache.Push(a, Object());
    m_cache.Push(b, Object());
    m_cache.Push(c, Object());
    std::thread([&] { EXPECT_TRUE(m_cache.Query(b)); }).join();
    std::thread([&] { EXPECT_TRUE(m_cache.Query(a)); }).join();
    m_cache.Push(d, Object());  // c goes: the least recently used
    EXPECT_EQ(0, m_cache.IsExisted(&c));
    m_cache.Push(e, Object());  // then b, hit before a
    EXPECT_EQ(0, m_cache.IsExisted(&b));
    EXPECT_EQ(1, m_cache.IsExisted(&a));
}
