#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_store.h"

using namespace walk_navi;

namespace {

// What the release function saw: each record's first word, and whether the
// store's mutex was free while it ran.
struct ReleaseLog {
    CNOutMessageStore* store = nullptr;
    std::vector<int> released;
    bool heldDuringRelease = false;
};
ReleaseLog* g_storeLog = nullptr;

void LogRelease(_NE_OutMessage_t& msg) {
    g_storeLog->released.push_back(msg.content.words[0]);
    pthread_mutex_t* m = g_storeLog->store->Mutex().GetHandle();
    if (pthread_mutex_trylock(m) == 0) {
        pthread_mutex_unlock(m);
    } else {
        g_storeLog->heldDuringRelease = true;
    }
}

_NE_OutMessage_t Record(int word) {
    _NE_OutMessage_t msg{};
    msg.content.words[0] = word;
    return msg;
}

}  // namespace

TEST(OutMessageStore, ReleasesWithTheLockFreeWhenDroppingAndEmptying) {
    struct Case {
        const char* what;
        int appended;
        size_t droppedOnAppend;  // the oldest records, released by Append
    } cases[] = {
        {"emptying", 3, 0},
        {"dropping the oldest, then emptying", CNOutMessageStore::kMaxStoredMessages + 2, 2},
    };
    for (const Case& c : cases) {
        ReleaseLog log;
        g_storeLog = &log;
        CNOutMessageStore store(LogRelease, "test");
        log.store = &store;
        static const unsigned short kName[] = {'S', 0};
        ASSERT_EQ(store.Create(kName), 1);
        for (int i = 0; i < c.appended; ++i) {
            _NE_OutMessage_t msg = Record(i);
            ASSERT_EQ(store.Append(msg), 1) << c.what;
        }
        EXPECT_EQ(log.released.size(), c.droppedOnAppend) << c.what;
        store.ReleaseAll();
        EXPECT_EQ(store.Count(), 0) << c.what;
        // Every record released once, oldest first.
        std::vector<int> all;
        for (int i = 0; i < c.appended; ++i) all.push_back(i);
        EXPECT_EQ(log.released, all) << c.what;
        EXPECT_FALSE(log.heldDuringRelease) << c.what;
    }
    g_storeLog = nullptr;
}
