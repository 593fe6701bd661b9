#include "vi/vos/VThreadEventMan.h"

#include <mutex>
#include <new>

#include "vi/vos/VThread.h"

namespace _tavmo_vi {

namespace {

const int kKinds[8] = {200, 201, 202, 300, 301, 302, 100, 101};

// Members of each group, in the order their operations apply.
const int kGroupAll[] = {200, 201, 202, 300, 100, 101};
const int kGroupBackground[] = {200, 201, 300, 100, 101};
const int kGroupTimers[] = {100, 101};
const int kGroupNet[] = {200, 201, 202};
const int kGroupMap[] = {300, 301, 302};

}  // namespace

CVThreadEvent* CVThreadEventSet::Single(int kind) {
    for (int i = 0; i < 8; ++i) {
        if (kKinds[i] == kind) return &m_events[i];
    }
    return nullptr;
}

int CVThreadEventSet::Init() {
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += m_events[i].Create(kKinds[i]);
    sum += Single(301)->ResetIfNeed();
    sum += Single(302)->ResetIfNeed();
    return sum;
}

int CVThreadEventSet::Run(CVThreadEvent& e, Op op, unsigned int value) {
    switch (op) {
        case kSet:
            return e.SetIfNeed(value);
        case kReset:
            return e.ResetIfNeed();
        case kWait:
            return e.Wait();
        case kClose:
            return e.Close();
    }
    return 0;
}

int CVThreadEventSet::Apply(int type, Op op, unsigned int value) {
    const int* kinds = nullptr;
    int count = 0;
    switch (type) {
        case EN_THREAD_EVENT_ALL:
            if (op == kClose) {
                kinds = kKinds;
                count = 8;
            } else {
                kinds = kGroupAll;
                count = 6;
            }
            break;
        case EN_THREAD_EVENT_BACKGROUND:
            kinds = kGroupBackground;
            count = 5;
            break;
        case EN_THREAD_EVENT_TIMER_GROUP:
            kinds = kGroupTimers;
            count = 2;
            break;
        case EN_THREAD_EVENT_NET_GROUP:
            kinds = kGroupNet;
            count = 3;
            break;
        case EN_THREAD_EVENT_MAP_GROUP:
            kinds = kGroupMap;
            count = 3;
            break;
        default: {
            CVThreadEvent* e = Single(type);
            if (!e) return 0;
            // Only the value kinds addressed on their own receive the value.
            return Run(*e, op, (type == 301 || type == 302) ? value : 0);
        }
    }
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += Run(*Single(kinds[i]), op, 0);
    return sum;
}

int CVThreadEventSet::Set(int type, unsigned int value) { return Apply(type, kSet, value); }
int CVThreadEventSet::Reset(int type) { return Apply(type, kReset, 0); }
int CVThreadEventSet::Wait(int type) { return Apply(type, kWait, 0); }
int CVThreadEventSet::Close(int type) { return Apply(type, kClose, 0); }

int CVThreadEventSet::NeedSet(int type, unsigned int value) {
    if (type != 301 && type != 302) return 0;
    return Single(type)->NeedSet(value);
}

int CVThreadEventSet::NeedWait(int type) {
    if (type != 301 && type != 302) return 0;
    return Single(type)->NeedWait();
}

void CVThreadEventSet::DrainWaiters() {
    for (int round = 0; round < 200; ++round) {
        int waiting = 0;
        for (auto& e : m_events) waiting += e.Waiters();
        if (waiting == 0) return;
        CVThread::Sleep(5);
    }
}

}  // namespace _tavmo_vi
