#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "vi/vos/VEvent.h"
#include "vi/vos/VRefCount.h"
#include "vi/vos/VThread.h"

namespace {

// Names of all threads of the process, as Linux reports them.
std::set<std::string> ThreadNames() {
    std::set<std::string> names;
    DIR* d = opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        if (std::getline(f, n)) names.insert(n);
    }
    closedir(d);
    return names;
}

struct Gate {
    CVEvent inside, leave;
    Gate() {
        inside.CreateEvent(0);
        leave.CreateEvent(0);
    }
};

TEST(VThread, NamesShowInProcAndLongNamesAreCutTo15Bytes) {
    struct Arg {
        Gate gate;
        const char* selfName;
    };
    auto proc = [](void* p) -> unsigned int {
        Arg* a = static_cast<Arg*>(p);
        if (a->selfName) CVThread::SetName(a->selfName);
        a->gate.inside.SetEvent();
        a->gate.leave.Wait(10000);
        return 0;
    };
    Arg timer{{}, nullptr};
    Arg render{{}, "Quvex-MapDRender"};
    CVThread t1, t2;
    ASSERT_EQ(1, t1.CreateThread(proc, &timer, "Quvex-Timer"));
    ASSERT_EQ(1, t2.CreateThread(proc, &render, 0));
    ASSERT_EQ(1, timer.gate.inside.Wait(5000));
    ASSERT_EQ(1, render.gate.inside.Wait(5000));

    std::set<std::string> names = ThreadNames();
    EXPECT_EQ(1u, names.count("Quvex-Timer"));
    EXPECT_EQ(1u, names.count("Quvex-MapDRende"));
    timer.gate.leave.SetEvent();
    render.gate.leave.SetEvent();
    t1.Join();
    t2.Join();
}

TEST(VThread, HandleLivesFromStartUntilEntryReturns) {
    CVThread t;
    EXPECT_EQ(nullptr, t.GetHandle());
    Gate g;
    auto proc = [](void* p) -> unsigned int {
        Gate* g = static_cast<Gate*>(p);
        g->inside.SetEvent();
        g->leave.Wait(10000);
        return 7;
    };
    ASSERT_EQ(1, t.CreateThread(proc, &g, 0));
    ASSERT_EQ(1, g.inside.Wait(5000));
    EXPECT_NE(nullptr, t.GetHandle());
    EXPECT_EQ(0, t.CreateThread(proc, &g, 0)) << "one thread per object";
    g.leave.SetEvent();
    EXPECT_EQ(1, t.Join());
    EXPECT_EQ(nullptr, t.GetHandle());
    EXPECT_EQ(7u, t.GetExitCode());

    // The object starts a new thread once the old one ended.
    Gate g2;
    g2.leave.SetEvent();
    ASSERT_EQ(1, t.CreateThread(proc, &g2, 0));
    EXPECT_EQ(1, t.Join());
}

TEST(VThread, HeldThreadStartsOnResume) {
    std::atomic<int> ran{0};
    CVThread t;
    ASSERT_EQ(1, t.CreateThread([](void* p) -> unsigned int { return ++*static_cast<std::atomic<int>*>(p), 0u; }, &ran, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, ran.load());
    t.Resume();
    t.Join();
    EXPECT_EQ(1, ran.load());
}

struct SelfEnding {
    CVThread thread;
    CVEvent terminated, done;
    void* handleAfter = reinterpret_cast<void*>(1);
    std::atomic<bool> returned{false};
};

TEST(VThread, TerminateOnOwnThreadReturnsToCaller) {
    SelfEnding s;
    s.terminated.CreateEvent(0);
    ASSERT_EQ(1, s.thread.CreateThread(
                     [](void* p) -> unsigned int {
                         SelfEnding* s = static_cast<SelfEnding*>(p);
                         s->thread.TerminateThread(3);
                         s->handleAfter = s->thread.GetHandle();
                         s->returned = true;
                         s->terminated.SetEvent();
                         return 0;
                     },
                     &s, 0));
    ASSERT_EQ(1, s.terminated.Wait(5000));
    EXPECT_TRUE(s.returned.load());
    EXPECT_EQ(nullptr, s.handleAfter);
    EXPECT_EQ(3u, s.thread.GetExitCode());
    EXPECT_EQ(1, s.thread.Join());
}

// A thread that terminated itself may still be finishing its entry when the
// object starts its next thread; the late return must not mark the new one
// as ended.
TEST(VThread, ReuseWhileTheSelfTerminatedThreadFinishesKeepsTheNewOneRunning) {
    struct Reuse {
        CVThread thread;
        CVEvent terminated, finishOld, finishNew, oldDone;
    } r;
    r.terminated.CreateEvent(0);
    r.finishOld.CreateEvent(0);
    r.finishNew.CreateEvent(0);
    r.oldDone.CreateEvent(0);
    ASSERT_EQ(1, r.thread.CreateThread(
                     [](void* p) -> unsigned int {
                         Reuse* r = static_cast<Reuse*>(p);
                         r->thread.TerminateThread(0);
                         r->terminated.SetEvent();
                         r->finishOld.Wait(5000);
                         r->oldDone.SetEvent();
                         return 0;
                     },
                     &r, 0));
    ASSERT_EQ(1, r.terminated.Wait(5000));
    ASSERT_EQ(1, r.thread.CreateThread(
                     [](void* p) -> unsigned int {
                         static_cast<Reuse*>(p)->finishNew.Wait(5000);
                         return 7;
                     },
                     &r, 0));
    r.finishOld.SetEvent();
    ASSERT_EQ(1, r.oldDone.Wait(5000));
    CVThread::Sleep(50);  // let the old thread leave its entry
    EXPECT_NE(nullptr, r.thread.GetHandle());
    EXPECT_EQ(0, r.thread.CreateThread([](void*) -> unsigned int { return 0; }, nullptr, 0));
    r.finishNew.SetEvent();
    EXPECT_EQ(1, r.thread.Join());
    EXPECT_EQ(7u, r.thread.GetExitCode());
}

TEST(VThread, TerminateFromOutsideStopsAPollingWorker) {
    CVThread t;
    ASSERT_EQ(1, t.CreateThread(
                     [](void* p) -> unsigned int {
                         CVThread* self = static_cast<CVThread*>(p);
                         while (!self->IsStopRequested()) CVThread::Sleep(5);
                         return 9;
                     },
                     &t, 0));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(1, t.TerminateThread(0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(nullptr, t.GetHandle());
    EXPECT_EQ(9u, t.GetExitCode());
}

TEST(VThread, ObjectMayBeDestroyedOnItsOwnThread) {
    struct Owner {
        CVThread* thread;
        CVEvent* done;
    };
    CVEvent done;
    done.CreateEvent(0);
    Owner* o = new Owner{new CVThread, &done};
    ASSERT_EQ(1, o->thread->CreateThread(
                     [](void* p) -> unsigned int {
                         Owner* o = static_cast<Owner*>(p);
                         CVThread::TerminateSelf();
                         delete o->thread;
                         CVEvent* d = o->done;
                         delete o;
                         d->SetEvent();
                         return 0;
                     },
                     o, 0));
    EXPECT_EQ(1, done.Wait(5000));
}

TEST(VThread, CurrentThreadComparesWithHandle) {
    CVThread t;
    Gate g;
    struct Arg {
        Gate* g;
        void* self;
    } a{&g, nullptr};
    t.CreateThread(
        [](void* p) -> unsigned int {
            Arg* a = static_cast<Arg*>(p);
            a->self = CVThread::GetCurrentThread();
            a->g->inside.SetEvent();
            a->g->leave.Wait(10000);
            return 0;
        },
        &a, 0);
    ASSERT_EQ(1, g.inside.Wait(5000));
    EXPECT_TRUE(CVThread::ThreadIsEqual(a.self, t.GetHandle()));
    EXPECT_FALSE(CVThread::ThreadIsEqual(CVThread::GetCurrentThread(), t.GetHandle()));
    g.leave.SetEvent();
    t.Join();
}

int g_keyA, g_keyB;
std::atomic<int> g_destroyed{0};

TEST(VTls, SlotsArePerThreadAndDestroyedAtThreadExit) {
    g_destroyed = 0;
    static int mainValue = 1;
    __tls::set(&g_keyA, &mainValue, nullptr);
    std::thread t([] {
        EXPECT_EQ(nullptr, __tls::get(&g_keyA));
        __tls::set(&g_keyA, new int(5), [](void* p) {
            // Other slots stay readable while destructors run.
            EXPECT_NE(nullptr, __tls::get(&g_keyB));
            delete static_cast<int*>(p);
            ++g_destroyed;
        });
        __tls::set(&g_keyB, new int(6), [](void* p) {
            delete static_cast<int*>(p);
            ++g_destroyed;
        });
        EXPECT_EQ(5, *static_cast<int*>(__tls::get(&g_keyA)));
    });
    t.join();
    EXPECT_EQ(2, g_destroyed.load());
    EXPECT_EQ(&mainValue, __tls::get(&g_keyA));
    __tls::set(&g_keyA, nullptr, nullptr);
    EXPECT_EQ(nullptr, __tls::get(&g_keyA));
}

struct Counted : CVRefCount<Counted> {
    explicit Counted(std::atomic<int>* d) : deleted(d) {}
    ~Counted() override { ++*deleted; }
    std::atomic<int>* deleted;
};

TEST(VRefCount, DeletesItselfWhenLastReferenceGoes) {
    std::atomic<int> deleted{0};
    long before = CVMem::LiveBlocks();
    {
        CVPtrRef<Counted> a(new Counted(&deleted));
        EXPECT_EQ(1, a->GetRefCount());
        {
            CVPtrRef<Counted> b = a;
            EXPECT_EQ(2, a->GetRefCount());
        }
        std::thread t([copy = a]() mutable { copy.Reset(); });
        t.join();
        EXPECT_EQ(1, a->GetRefCount());
        EXPECT_EQ(0, deleted.load());
    }
    EXPECT_EQ(1, deleted.load());
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

}  // namespace
