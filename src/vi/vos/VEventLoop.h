// EventLoop: a named thread that runs tasks when they come due, in due-time
// order (equal due times in post order). DrawFPSController: paces the redraws
// of a map view from rate requests, drawing at once or from its event loop.
//
// Threads: post and cancel from any thread; tasks run on the loop thread only. DrawFPSController: any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace _tavmo_vi {

class EventLoop {
public:
    typedef std::function<void()> Task;

    // Starts the loop thread at once; a thread that cannot start is logged
    // once and started by the first post instead. lastId: the id counter's
    // start (the first id handed out is lastId + 1, never 0).
    explicit EventLoop(const char* name, uint32_t lastId = 0);
    // Stops and joins the thread; pending tasks are destroyed without running.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs task after delayMs (0 or less: in the next pass). Id of the task, or
    // 0 when it was not queued (loop stopping, its thread cannot start, or the
    // id still pending after the counter wrapped). Any thread, also a task of
    // this loop.
    uint32_t post(int delayMs, Task task);
    // Drops a task that has not started; 0 and unknown ids do nothing.
    void cancel(uint32_t id);
    // cancel, and when the loop is running that task right now, wait until it
    // returns (not when called from the loop's own thread).
    void cancelAndWait(uint32_t id);

    // Tasks posted and neither started nor cancelled.
    size_t pendingCount() const;
    bool isPending(uint32_t id) const;
    const std::string& name() const { return m_name; }

    // Whether loop is constructed and not yet destroyed (safe after its
    // destruction: static objects of other files may outlive a static loop).
    static bool IsLive(const EventLoop* loop);

    // Makes the next start of a loop thread (any loop's) fail, as when the
    // system refuses a thread.
    static void FailNextStartForTest();

private:
    struct Entry {
        int64_t due;  // steady clock, ns
        uint32_t id;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.id > b.id;
        }
    };

    void runLoop();
    // Starts the thread unless it runs; false when it cannot. Caller holds m_mutex.
    bool startLocked();

    std::string m_name;
    std::atomic<bool> m_running;
    std::atomic<uint32_t> m_lastId;
    mutable std::mutex m_mutex;  // guards the heap, the table and m_runningId
    std::condition_variable m_cond;
    std::condition_variable m_doneCond;  // a task finished running
    std::vector<Entry> m_heap;
    std::map<uint32_t, Task> m_tasks;
    uint32_t m_runningId = 0;
    bool m_startLogged = false;  // guarded by m_mutex
    std::thread m_thread;        // started under m_mutex
};

class DrawFPSController {
public:
    typedef std::function<void()> Callback;
    struct Request {
        int64_t expiry;  // steady clock, ns
        double fps;
    };

    explicit DrawFPSController(Callback callback);
    // Stops the controller: cancels its pending draw task, waits for a draw in
    // progress, wakes callers blocked in draw(true) (they answer false). The
    // callback is never called after this returns.
    ~DrawFPSController();
    DrawFPSController(const DrawFPSController&) = delete;
    DrawFPSController& operator=(const DrawFPSController&) = delete;

    // Asks for fps frames per second (clamped to 1..60; <= 0 ignored) for the
    // next ms milliseconds.
    void update(double fps, int ms);
    // update(60.0, 15).
    void update();
    // The same with a given clock reading (steady clock, ns).
    void updateAt(int64_t nowNs, double fps, int ms);

    // true when a frame is due now (wait false: the callback has been called).
    // false when no request is in force, the controller is stopped, or (wait
    // false) the next frame was scheduled on the event loop. wait true blocks
    // until a frame is due or the controller stops and never calls the callback.
    // The callback runs with the controller's lock held: it must not call
    // update or draw of this controller.
    bool draw(bool wait);

    std::vector<Request> requests() const;
    // Id of the draw task last posted on _eventloop (0 none).
    uint32_t scheduledTaskId() const;
    int64_t lastDrawTime() const;

    // Time of the next frame of a request {expiryNs, fps} after a frame at lastDrawNs.
    static int64_t NextFrameTime(int64_t expiryNs, double fps, int64_t lastDrawNs);
    // Steady clock reading, ns.
    static int64_t Now();

    // Shared by all controllers: thread "NE-Map-DrawFPSController".
    static EventLoop _eventloop;

private:
    struct State;  // shared with the tasks it posts, so that none touches a destroyed controller
    static bool Draw(const std::shared_ptr<State>& state, bool wait);

    std::shared_ptr<State> m_state;
};

}  // namespace _tavmo_vi
