#include "vi/vos/VProbDiag.h"

#include <mutex>

namespace _tavmo_vi {

// ProbDiag::_eventLoop is defined beside DrawFPSController::_eventloop, which
// fixes their load order.

struct ContinualFailProbDiag::State {
    int timeLimit = 0;
    Callback callback;
    std::atomic<uint32_t> pendingId{0};
    std::atomic<bool> reported{false};
    // Held by fail() while it posts and stores the id, so that the report task
    // never runs before the id is stored.
    std::mutex armLock;
};

ContinualFailProbDiag::ContinualFailProbDiag(int timeLimitMs, Callback callback)
    : m_state(std::make_shared<State>()) {
    m_state->timeLimit = timeLimitMs < 0 ? 0 : timeLimitMs;
    m_state->callback = std::move(callback);
}

ContinualFailProbDiag::~ContinualFailProbDiag() {
    uint32_t id = m_state->pendingId.exchange(0);
    if (id != 0 && EventLoop::IsLive(&_eventLoop)) _eventLoop.cancelAndWait(id);
}

void ContinualFailProbDiag::fail() {
    State& s = *m_state;
    if (s.reported.load() || s.pendingId.load() != 0) return;
    std::shared_ptr<State> state = m_state;
    std::lock_guard<std::mutex> guard(s.armLock);
    uint32_t id = _eventLoop.post(s.timeLimit, [state] {
        { std::lock_guard<std::mutex> wait(state->armLock); }
        state->reported.store(true);
        if (state->callback) state->callback();
        state->pendingId.store(0);
    });
    s.pendingId.store(id);
}

void ContinualFailProbDiag::succeed() {
    State& s = *m_state;
    if (s.reported.load()) return;
    uint32_t id = s.pendingId.load();
    if (id == 0) return;
    _eventLoop.cancel(id);
    s.pendingId.store(0);
}

void ContinualFailProbDiag::reset() {
    State& s = *m_state;
    uint32_t id = s.pendingId.load();
    if (id != 0) {
        _eventLoop.cancel(id);
        s.pendingId.store(0);
    }
    s.reported.store(false);
}

bool ContinualFailProbDiag::isPending() const { return m_state->pendingId.load() != 0; }

bool ContinualFailProbDiag::isReported() const { return m_state->reported.load(); }

int ContinualFailProbDiag::timeLimit() const { return m_state->timeLimit; }

}  // namespace _tavmo_vi
