// The interface through which render queues flush one another: a queue that
// must be drawn beneath another is registered as its dependency and flushed in
// full before the other draws.
//
// Threads: the thread that draws the frame.
#pragma once

namespace _tavmo_vi {
namespace vi_map {

class CRenderQueue {
public:
    virtual ~CRenderQueue() = default;
    // Draws what is queued; without force only full batches.
    virtual void issuesCommand(bool force) = 0;
    // Drops what is queued without drawing.
    virtual void reset() = 0;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
