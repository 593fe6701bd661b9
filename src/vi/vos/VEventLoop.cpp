#include "vi/vos/VEventLoop.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <system_error>

#include "vi/vos/VLog.h"
#include "vi/vos/VProbDiag.h"

namespace _tavmo_vi {
namespace {

// Loops alive now (plain atomics: safe to read during and after exit-time destruction).
const int kMaxLiveLoops = 16;
std::atomic<const EventLoop*> g_liveLoops[kMaxLiveLoops];

void MarkLive(const EventLoop* loop, bool live) {
    for (int i = 0; i < kMaxLiveLoops; ++i) {
        const EventLoop* expected = live ? nullptr : loop;
        if (g_liveLoops[i].compare_exchange_strong(expected, live ? loop : nullptr)) return;
    }
}

std::atomic<bool> g_failNextStart{false};

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point TimePoint(int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

// Load order: the draw-rate loop first, then the diagnostics' loop; exit-time
// destruction runs the other way.
EventLoop DrawFPSController::_eventloop("NE-Map-DrawFPSController");
EventLoop ProbDiag::_eventLoop("NE-ProbDiag");

// ---------------------------------------------------------------- EventLoop

EventLoop::EventLoop(const char* name, uint32_t lastId)
    : m_name(name ? name : ""), m_running(true), m_lastId(lastId) {
    MarkLive(this, true);
    std::lock_guard<std::mutex> guard(m_mutex);
    startLocked();
}

void EventLoop::FailNextStartForTest() { g_failNextStart.store(true); }

bool EventLoop::startLocked() {
    if (m_thread.joinable()) return true;
    try {
        if (g_failNextStart.exchange(false))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread(&EventLoop::runLoop, this);
        return true;
    } catch (const std::system_error& e) {
        if (!m_startLogged) {
            m_startLogged = true;
            CVLog::Log(kLogError, "event loop %s: its thread did not start (%s); the next post tries again",
                       m_name.c_str(), e.what());
        }
        return false;
    }
}

EventLoop::~EventLoop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_running = false;
        m_cond.notify_all();
    }
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    MarkLive(this, false);
    std::map<uint32_t, Task> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        dropped.swap(m_tasks);
        m_heap.clear();
    }
}

bool EventLoop::IsLive(const EventLoop* loop) {
    if (!loop) return false;
    for (int i = 0; i < kMaxLiveLoops; ++i) {
        if (g_liveLoops[i].load() == loop) return true;
    }
    return false;
}

uint32_t EventLoop::post(int delayMs, Task task) {
    int64_t now = SteadyNowNs();
    uint32_t id = ++m_lastId;
    if (id == 0) id = ++m_lastId;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running || m_tasks.count(id) || !startLocked()) return 0;
    m_tasks.emplace(id, std::move(task));
    m_heap.push_back(Entry{now + static_cast<int64_t>(delayMs) * 1000000, id});
    std::push_heap(m_heap.begin(), m_heap.end(), Later());
    m_cond.notify_one();
    return id;
}

void EventLoop::cancel(uint32_t id) {
    if (id == 0) return;
    Task dropped;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return;
    dropped = std::move(it->second);
    m_tasks.erase(it);
}

void EventLoop::cancelAndWait(uint32_t id) {
    if (id == 0) return;
    Task dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_tasks.find(id);
    if (it != m_tasks.end()) {
        dropped = std::move(it->second);
        m_tasks.erase(it);
    }
    if (std::this_thread::get_id() == m_thread.get_id()) return;
    m_doneCond.wait(lock, [&] { return m_runningId != id; });
}

size_t EventLoop::pendingCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_tasks.size();
}

bool EventLoop::isPending(uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_tasks.count(id) != 0;
}

void EventLoop::runLoop() {
    prctl(PR_SET_NAME, m_name.c_str(), 0, 0, 0);  // the kernel keeps the first 15 characters
    while (m_running) {
        int64_t pass = SteadyNowNs();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_heap.empty() && m_heap.front().due > pass) {
            m_cond.wait_until(lock, TimePoint(m_heap.front().due));
        } else if (m_heap.empty()) {
            m_cond.wait(lock, [this] { return !m_heap.empty() || !m_running; });
        }
        if (!m_running) break;
        while (!m_heap.empty() && m_running && m_heap.front().due <= pass) {
            std::pop_heap(m_heap.begin(), m_heap.end(), Later());
            uint32_t id = m_heap.back().id;
            m_heap.pop_back();
            auto it = m_tasks.find(id);
            if (it == m_tasks.end()) continue;  // cancelled
            Task task = std::move(it->second);
            m_tasks.erase(it);
            if (!task) continue;
            m_runningId = id;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            m_runningId = 0;
            m_doneCond.notify_all();
        }
    }
}

// -------------------------------------------------------- DrawFPSController

struct DrawFPSController::State {
    bool running = true;
    Callback callback;
    uint32_t scheduledId = 0;
    std::mutex mutex;  // taken before _eventloop's
    std::condition_variable cond;
    std::vector<Request> requests;  // ascending (expiry, fps); fps strictly descending
    int64_t lastDraw = 0;
};

int64_t DrawFPSController::Now() { return SteadyNowNs(); }

int64_t DrawFPSController::NextFrameTime(int64_t expiryNs, double fps, int64_t lastDrawNs) {
    double period = 1000.0 / fps;
    double sinceLast = static_cast<double>(expiryNs - lastDrawNs) * 1000.0 / 1000000000.0;
    double rest = std::fmod(sinceLast, period);
    int32_t untilNext = static_cast<int32_t>((period + rest) * 0.5);
    return std::min(expiryNs, lastDrawNs + static_cast<int64_t>(untilNext) * 1000000);
}

DrawFPSController::DrawFPSController(Callback callback) : m_state(std::make_shared<State>()) {
    m_state->callback = std::move(callback);
}

DrawFPSController::~DrawFPSController() {
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(m_state->mutex);
        m_state->running = false;
        if (EventLoop::IsLive(&_eventloop)) _eventloop.cancel(m_state->scheduledId);
        m_state->scheduledId = 0;
        callback.swap(m_state->callback);
        m_state->requests.clear();
    }
    m_state->cond.notify_all();
}

void DrawFPSController::update(double fps, int ms) { updateAt(Now(), fps, ms); }

void DrawFPSController::update() { update(60.0, 15); }

void DrawFPSController::updateAt(int64_t nowNs, double fps, int ms) {
    if (!(fps > 0)) return;
    if (fps < 1) fps = 1;
    if (fps > 60) fps = 60;
    Request req{nowNs + static_cast<int64_t>(ms) * 1000000, fps};
    auto before = [](const Request& a, const Request& b) {
        return a.expiry != b.expiry ? a.expiry < b.expiry : a.fps < b.fps;
    };

    std::lock_guard<std::mutex> guard(m_state->mutex);
    std::vector<Request>& list = m_state->requests;
    auto upper = std::upper_bound(list.begin(), list.end(), req, before);
    if (upper == list.end() || upper->fps < req.fps) {
        // Requests that end sooner and ask for no more than this one are covered by it.
        auto kept = std::remove_if(list.begin(), upper, [&](const Request& r) { return r.fps <= req.fps; });
        auto at = list.erase(kept, upper);
        list.insert(at, req);
    }
    m_state->cond.notify_one();
}

bool DrawFPSController::draw(bool wait) {
    std::shared_ptr<State> state = m_state;
    return Draw(state, wait);
}

bool DrawFPSController::Draw(const std::shared_ptr<State>& state, bool wait) {
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (!s.running) return false;
        int64_t now = Now();
        if (s.requests.empty()) {
            if (!wait) return false;
            s.cond.wait(lock);
            continue;
        }
        bool due = false;
        if (s.requests.front().expiry <= now) {
            // A frame is drawn whenever a request runs out.
            auto live = std::find_if(s.requests.begin(), s.requests.end(),
                                     [now](const Request& r) { return r.expiry > now; });
            s.requests.erase(s.requests.begin(), live);
            due = true;
        } else {
            int64_t next = NextFrameTime(s.requests.front().expiry, s.requests.front().fps, s.lastDraw);
            if (now >= next) {
                due = true;
            } else if (wait) {
                s.cond.wait_until(lock, TimePoint(next));
                continue;
            }
        }
        if (due) {
            s.lastDraw = Now();
            if (!wait && s.callback) s.callback();
            return true;
        }
        break;
    }

    // Not due yet: replace this controller's pending task by one for the next frame.
    if (!s.running || s.requests.empty()) return false;
    int64_t next = NextFrameTime(s.requests.front().expiry, s.requests.front().fps, s.lastDraw);
    int64_t now2 = Now();
    double delay = next > now2 ? static_cast<double>(next - now2) * 1000.0 / 1000000000.0 : 0.0;
    _eventloop.cancel(s.scheduledId);
    std::weak_ptr<State> weak = state;
    s.scheduledId = _eventloop.post(static_cast<int>(delay), [weak] {
        if (std::shared_ptr<State> alive = weak.lock()) Draw(alive, false);
    });
    return false;
}

std::vector<DrawFPSController::Request> DrawFPSController::requests() const {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->requests;
}

uint32_t DrawFPSController::scheduledTaskId() const {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->scheduledId;
}

int64_t DrawFPSController::lastDrawTime() const {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->lastDraw;
}

}  // namespace _tavmo_vi
