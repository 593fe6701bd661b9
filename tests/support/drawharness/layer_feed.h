// A layer data callback that hands the test's bundle to the layer asking,
// counting the calls: the feed of layers the suites drive by hand.
//
// Threads: Set from the test; the callback from any thread.
#pragma once

#include <atomic>

#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"

namespace drawharness {

struct LayerFeed {
    CVMutex lock;
    CVBundle bundle;  // under lock
    int answer = 1;   // under lock
    std::atomic<int> calls{0};
    LayerFeed() { lock.Create(nullptr, 0); }
    void Set(const CVBundle& b, int a = 1) {
        CVMutexLock l(lock);
        bundle = b;
        answer = a;
    }
    // The process's feed (never destroyed: callbacks may outlive the test).
    static LayerFeed& Get() {
        static LayerFeed* f = new LayerFeed();
        return *f;
    }
    static int Callback(CVBundle& out, unsigned long, void*&) {
        LayerFeed& f = Get();
        f.calls.fetch_add(1);
        CVMutexLock l(f.lock);
        out = f.bundle;
        return f.answer;
    }
};

}  // namespace drawharness
