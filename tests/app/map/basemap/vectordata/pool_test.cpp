// Geo-object pools: mark movement, shrinking, foreign addresses, and many
// threads creating and destroying objects of one class.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"

namespace vd_pool {

using namespace _tavmo_framework;

namespace {

// Each test uses a class of its own so that it starts from an empty pool.
class MarksArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(MarksArc)
public:
    int payload[10] = {1, 2, 3};
};

class SharedArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(SharedArc)
public:
    explicit SharedArc(int v) : value(v) {}
    int value;
};

class PlacedArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(PlacedArc)
public:
    long long word = 0;
};

// Live objects by address: a second live object at one address means an
// element was handed out twice.
class LiveSet {
public:
    void Add(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_live.insert(p).second) m_duplicates = true;
    }
    void Remove(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.erase(p);
    }
    bool duplicates() const { return m_duplicates; }
    std::atomic<bool> corrupted{false};  // an object's fields changed under it

private:
    std::mutex m_mutex;
    std::unordered_set<const void*> m_live;
    std::atomic<bool> m_duplicates{false};
};

template <int Tag>
class TrackedArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(TrackedArc)
public:
    explicit TrackedArc(int s) : stamp(s), check(~s) { Live().Add(this); }
    ~TrackedArc() override {
        if (check != ~stamp) Live().corrupted = true;
        Live().Remove(this);
    }
    static LiveSet& Live() {
        static LiveSet live;
        return live;
    }
    int stamp;
    int check;
};

ZVDBPoolStats Stats(ZVDBPoolBase* p) { return p->GetStats(); }

TEST(ZVDBMemoryPool, MarksGrowAndShrink) {
    auto* pool = ZVDBMemoryPool<MarksArc>::GetInstance();
    EXPECT_EQ(pool->GetElementSize() % 16, 0u);
    std::vector<MarksArc*> objs;
    for (int i = 1; i <= 400; ++i) {
        MarksArc* a = new MarksArc();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        EXPECT_EQ(a->payload[1], 2);
        EXPECT_EQ(a->GetObjType(), 0xFFFF);
        objs.push_back(a);
        ZVDBPoolStats s = Stats(pool);
        if (i == 256) {
            EXPECT_EQ(s.highMark, 256u);
            EXPECT_EQ(s.lowMark, 256u);
        } else if (i == 257) {
            EXPECT_EQ(s.highMark, 385u);
            EXPECT_EQ(s.lowMark, 256u);
        } else if (i == 385) {
            EXPECT_EQ(s.highMark, 385u);
        } else if (i == 386) {
            EXPECT_EQ(s.highMark, 578u);
            EXPECT_EQ(s.lowMark, 385u);
        }
    }
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.allocated, 400u);
    EXPECT_EQ(s.inUse, 400u);
    EXPECT_EQ(s.free, 0u);

    for (int i = 0; i < 15; ++i) {
        delete objs.back();
        objs.pop_back();
    }
    s = Stats(pool);  // in use reached 385: the free elements went back
    EXPECT_EQ(s.inUse, 385u);
    EXPECT_EQ(s.highMark, 385u);
    EXPECT_EQ(s.lowMark, 256u);
    EXPECT_EQ(s.free, 0u);
    EXPECT_EQ(s.allocated, 385u);

    for (MarksArc* a : objs) delete a;
    s = Stats(pool);  // the rest stay for reuse
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, 385u);
    EXPECT_EQ(s.allocated, 385u);

    MarksArc* again = new MarksArc();  // from the free list, cleared and constructed
    EXPECT_EQ(again->payload[3], 0);
    EXPECT_EQ(again->payload[0], 1);
    s = Stats(pool);
    EXPECT_EQ(s.allocated, 385u);
    EXPECT_EQ(s.free, 384u);
    delete again;
}

TEST(ZVDBMemoryPool, ForeignAddressesAreLeftAlone) {
    auto* pool = ZVDBMemoryPool<PlacedArc>::GetInstance();
    PlacedArc* pooled = new PlacedArc();
    ZVDBPoolStats before = Stats(pool);

    // Constructed in place: destroying it touches no pool.
    std::vector<unsigned char> storage(sizeof(PlacedArc) + 16);
    PlacedArc* placed = new (storage.data() + 16) PlacedArc();
    placed->~PlacedArc();
    PlacedArc::operator delete(storage.data() + 16);  // no marker in front
    PlacedArc::operator delete(nullptr);
    ZVDBPoolStats after = Stats(pool);
    EXPECT_EQ(after.inUse, before.inUse);
    EXPECT_EQ(after.free, before.free);

    delete pooled;
    after = Stats(pool);
    EXPECT_EQ(after.inUse, before.inUse - 1);
    // A second release of the same address finds no marker.
    PlacedArc::operator delete(pooled);
    EXPECT_EQ(Stats(pool).free, after.free);

    // A bigger derived class cannot take an element of its base's size.
    EXPECT_EQ(PlacedArc::operator new(sizeof(PlacedArc) + 64), nullptr);
}

TEST(ZVDBMemoryPool, SharedPointersAcrossThreads) {
    auto* pool = ZVDBMemoryPool<SharedArc>::GetInstance();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<std::shared_ptr<CZVDBGeoObj>> held;
            for (int i = 0; i < 10000; ++i) {
                held.emplace_back(new SharedArc(t * 100000 + i));
                if (held.size() > 40) held.erase(held.begin(), held.begin() + 20);
                auto* back = static_cast<SharedArc*>(held.back().get());
                ASSERT_EQ(back->value, t * 100000 + i);
            }
        });
    }
    for (auto& th : threads) th.join();
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, s.allocated);
    EXPECT_LE(s.allocated, 4u * 41u);
}

// Objects made on one thread are released on another, so batches of free
// elements move between threads, while one more thread repeatedly grows the
// pool past its marks and releases everything (shrinking it). Every thread
// ends by releasing more than its cache holds and exits.
TEST(ZVDBMemoryPool, BatchesMoveBetweenThreadsWhileAnotherShrinks) {
    using Arc = TrackedArc<1>;
    auto* pool = ZVDBMemoryPool<Arc>::GetInstance();
    std::mutex handMutex;
    std::deque<Arc*> handed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Arc*> mine;
            for (int round = 0; round < 60; ++round) {
                for (int i = 0; i < 300; ++i) mine.push_back(new Arc(t * 1000000 + round * 1000 + i));
                std::vector<Arc*> theirs;
                {
                    std::lock_guard<std::mutex> lock(handMutex);
                    for (Arc* a : mine) handed.push_back(a);
                    mine.clear();
                    while (!handed.empty() && theirs.size() < 300) {
                        theirs.push_back(handed.front());
                        handed.pop_front();
                    }
                }
                for (Arc* a : theirs) delete a;
            }
        });
    }
    threads.emplace_back([] {
        std::vector<Arc*> burst;
        for (int round = 0; round < 12; ++round) {
            for (int i = 0; i < 700; ++i) burst.push_back(new Arc(9000000 + i));
            for (Arc* a : burst) delete a;
            burst.clear();
        }
    });
    for (auto& th : threads) th.join();
    for (Arc* a : handed) delete a;

    EXPECT_FALSE(Arc::Live().duplicates());
    EXPECT_FALSE(Arc::Live().corrupted);
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, s.allocated);
}

// A thread that exits with a full cache hands it to the shared list: the
// next thread takes those elements instead of new ones.
TEST(ZVDBMemoryPool, CacheOfAnExitedThreadIsReused) {
    using Arc = TrackedArc<2>;
    auto* pool = ZVDBMemoryPool<Arc>::GetInstance();
    std::thread([] {
        std::vector<Arc*> objs;
        for (int i = 0; i < 300; ++i) objs.push_back(new Arc(i));
        for (Arc* a : objs) delete a;
    }).join();
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.allocated, 300u);
    EXPECT_EQ(s.free, 300u);

    std::vector<Arc*> objs;
    for (int i = 0; i < 300; ++i) objs.push_back(new Arc(i));
    s = Stats(pool);
    EXPECT_EQ(s.allocated, 300u);
    EXPECT_EQ(s.inUse, 300u);
    EXPECT_EQ(s.free, 0u);
    EXPECT_FALSE(Arc::Live().duplicates());
    for (Arc* a : objs) delete a;
    s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, 300u);
}

// Objects big enough that a few thousand of them reach the bound of what a
// pool keeps outside its counts.
class BigArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(BigArc)
public:
    unsigned char bytes[2000] = {};
};

template <int Tag>
class BigTrackedArc : public TrackedArc<Tag> {
    ZVDB_POOLED_CLASS(BigTrackedArc)
public:
    explicit BigTrackedArc(int s) : TrackedArc<Tag>(s) {}
    unsigned char bytes[2000] = {};
};

// Four threads run bursts past the marks and release them in turns of
// order, so one thread's shrink moves the others' handed-over batches into
// their given-back stores while they take from them. They exit one after
// another with stores still full; what they kept returns to the slabs.
TEST(ZVDBMemoryPool, GivenBackStoresUnderFourThreadsAndAtExit) {
    using Arc = TrackedArc<3>;
    auto* pool = ZVDBMemoryPool<Arc>::GetInstance();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<Arc*> burst;
            for (int round = 0; round < 6 + 3 * t; ++round) {
                for (int i = 0; i < 500 + 300 * t; ++i) burst.push_back(new Arc(t * 1000000 + i));
                if (round % 2) {
                    for (auto it = burst.rbegin(); it != burst.rend(); ++it) delete *it;
                } else {
                    for (Arc* a : burst) delete a;
                }
                burst.clear();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(Arc::Live().duplicates());
    EXPECT_FALSE(Arc::Live().corrupted);
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, s.allocated);
    EXPECT_EQ(pool->GetKept().givenBack, 0u);

    // The next thread reuses that memory without handing an element out twice.
    std::vector<Arc*> objs;
    for (int i = 0; i < 3000; ++i) objs.push_back(new Arc(i));
    EXPECT_FALSE(Arc::Live().duplicates());
    for (Arc* a : objs) delete a;
    s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, s.allocated);
    EXPECT_GT(pool->GetKept().givenBack, 0u);  // the last shrinks kept this thread's elements
}

// A thread whose shrinks gave most of its elements back exits: those
// elements return to their slabs, which become spares for the next thread.
TEST(ZVDBMemoryPool, GivenBackElementsReturnToTheirSlabsAtExit) {
    using Arc = TrackedArc<5>;
    auto* pool = ZVDBMemoryPool<Arc>::GetInstance();
    const uint32_t perSlab = static_cast<uint32_t>(ZVDBPoolBase::kSlabBytes / pool->GetElementSize());
    std::thread([] {
        std::vector<Arc*> objs;
        for (int i = 0; i < 2000; ++i) objs.push_back(new Arc(i));
        for (Arc* a : objs) delete a;  // the last shrink, at 385 in use, gave back the first 1615
    }).join();
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.allocated, 385u);
    EXPECT_EQ(s.free, 385u);
    ZVDBPoolKept kept = pool->GetKept();
    EXPECT_EQ(kept.givenBack, 0u);
    EXPECT_GE(kept.spareSlabs, 1615u / perSlab - 1);

    std::vector<Arc*> objs;
    for (int i = 0; i < 2000; ++i) objs.push_back(new Arc(i));
    EXPECT_FALSE(Arc::Live().duplicates());
    EXPECT_EQ(Stats(pool).allocated, 2000u);
    for (Arc* a : objs) delete a;
    EXPECT_FALSE(Arc::Live().corrupted);
}

// A burst three times what the pool may keep, released: shrinks fill this
// thread's given-back store up to the bound and return the rest to the
// slabs; a second burst reuses what was kept.
TEST(ZVDBMemoryPool, WhatIsKeptStaysWithinTheBound) {
    using Arc = BigTrackedArc<4>;
    auto* pool = ZVDBMemoryPool<Arc>::GetInstance();
    const size_t count = 3 * ZVDBPoolBase::kKeepBytes / pool->GetElementSize();
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Arc*> objs;
        for (size_t i = 0; i < count; ++i) objs.push_back(new Arc(static_cast<int>(i)));
        EXPECT_FALSE(Arc::Live().duplicates());
        for (Arc* a : objs) delete a;
        ZVDBPoolKept kept = pool->GetKept();
        EXPECT_LE(kept.bytes, ZVDBPoolBase::kKeepBytes);
        EXPECT_GE(kept.bytes, ZVDBPoolBase::kKeepBytes / 2) << "released memory was not kept";
        EXPECT_GT(kept.givenBack, 0u);
        ZVDBPoolStats s = Stats(pool);
        EXPECT_EQ(s.inUse, 0u);
        EXPECT_EQ(s.free, s.allocated);
        EXPECT_LT(size_t(s.allocated), count / 2);
    }
    EXPECT_FALSE(Arc::Live().corrupted);
}

// One thread makes objects and another releases them, never many at once,
// so the pool never shrinks: the releasing thread's free batches pile up,
// and once the pool keeps that much idle the making thread takes them
// instead of new slabs, so memory stays bounded however many objects pass.
TEST(ZVDBMemoryPool, OneThreadMakingAnotherReleasingStaysBounded) {
    auto* pool = ZVDBMemoryPool<BigArc>::GetInstance();
    const size_t elem = pool->GetElementSize();
    const size_t passing = 10 * ZVDBPoolBase::kKeepBytes / elem;
    std::mutex mutex;
    std::deque<BigArc*> queue;
    std::atomic<bool> done{false};
    std::thread releaser([&] {
        for (;;) {
            std::deque<BigArc*> taken;
            {
                std::lock_guard<std::mutex> lock(mutex);
                taken.swap(queue);
            }
            for (BigArc* a : taken) delete a;
            if (taken.empty()) {
                if (done.load()) break;
                std::this_thread::yield();
            }
        }
    });
    for (size_t i = 0; i < passing; ++i) {
        BigArc* a = new BigArc();
        ASSERT_NE(a, nullptr);
        a->bytes[0] = 1;
        std::unique_lock<std::mutex> lock(mutex);
        queue.push_back(a);
        while (queue.size() > 100) {  // few in use: the pool never shrinks
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
    done = true;
    releaser.join();
    ZVDBPoolStats s = Stats(pool);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_EQ(s.free, s.allocated);
    const size_t held = size_t(s.allocated) * elem + pool->GetKept().bytes;
    EXPECT_LE(held, 2 * ZVDBPoolBase::kKeepBytes + (size_t(1) << 20));
}

}  // namespace

}  // namespace vd_pool
