// Diagnostics fed the outcome of a repeated operation. ContinualFailProbDiag
// reports once when a failure has stood for a time limit with no success after it.
//
// Threads: any thread; callbacks run on the loop thread of "NE-ProbDiag".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "vi/vos/VEventLoop.h"

namespace _tavmo_vi {

class ProbDiag {
public:
    virtual void reset() = 0;
    virtual void succeed() = 0;
    virtual void fail() = 0;

    // Shared by all diagnostics: thread "NE-ProbDiag".
    static EventLoop _eventLoop;

protected:
    // Not destroyed through the interface.
    ~ProbDiag() = default;
};

class ContinualFailProbDiag final : public ProbDiag {
public:
    typedef std::function<void()> Callback;

    // A negative limit is taken as 0.
    ContinualFailProbDiag(int timeLimitMs, Callback callback);
    // Cancels a pending report, or waits for one that is running.
    ~ContinualFailProbDiag();
    ContinualFailProbDiag(const ContinualFailProbDiag&) = delete;
    ContinualFailProbDiag& operator=(const ContinualFailProbDiag&) = delete;

    // Cancels a pending report and forgets an earlier one.
    void reset() override;
    // Cancels a pending report (nothing after a report).
    void succeed() override;
    // Arms the report unless one is pending or was made.
    void fail() override;

    bool isPending() const;
    bool isReported() const;
    int timeLimit() const;

private:
    struct State;  // shared with the report task
    std::shared_ptr<State> m_state;
};

}  // namespace _tavmo_vi
