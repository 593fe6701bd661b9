#include "vi/vos/VMsg.h"

#include <mutex>
#include <new>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

const Message::Priority kBusPriority = 1;

// Serialises GlobalInit and GlobalUnInit, so that one bus thread starts.
std::mutex& StartStopMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::atomic<CVMessageLooper*> CVMsg::m_hMsg{nullptr};

// ---------------------------------------------------------------- observer

CVMsgObserver::~CVMsgObserver() { CVMsg::DetachAllMsgsObserver(this); }

// ---------------------------------------------------------------- channel

CVMessageChannel::CVMessageChannel() : m_entries(10) { m_lock.Create(nullptr, 1); }

CVMessageChannel::~CVMessageChannel() {
    m_lock.Lock();
    m_entries.RemoveAll();
    m_lock.Unlock();
}

int CVMessageChannel::RegisterObserver(unsigned int id, CVMsgObserver* observer) {
    CVMutexLock lock(m_lock);
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        const Entry& e = m_entries.GetNext(pos);
        if (e.observer == observer && (e.id == id || e.id == VMSG_ALL_MESSAGES)) return 0;
    }
    Entry entry = {id, observer};
    return m_entries.AddTail(entry) ? 1 : 0;
}

int CVMessageChannel::UnregisterObserver(unsigned int id, CVMsgObserver* observer) {
    CVMutexLock lock(m_lock);
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        POSITION at = pos;
        const Entry& e = m_entries.GetNext(pos);
        if (e.observer != observer || e.id != id) continue;
        Remove(at);
        return 1;
    }
    return 0;
}

int CVMessageChannel::UnregisterObserver(CVMsgObserver* observer) {
    CVMutexLock lock(m_lock);
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        POSITION at = pos;
        const Entry& e = m_entries.GetNext(pos);
        if (e.observer != observer) continue;
        Remove(at);
    }
    return 1;
}

void CVMessageChannel::Clear() {
    CVMutexLock lock(m_lock);
    if (m_nDelivering == 0) {
        m_entries.RemoveAll();
        return;
    }
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) m_entries.GetNext(pos).observer = nullptr;
    m_bRemoved = true;
}

void CVMessageChannel::Remove(POSITION pos) {
    V_ASSERT_LOCK_HELD(m_lock);
    if (m_nDelivering > 0) {
        // A walk may stand on this entry: unlink it when the walk is over.
        m_entries.GetAt(pos).observer = nullptr;
        m_bRemoved = true;
    } else {
        m_entries.RemoveAt(pos);
    }
}

void CVMessageChannel::Compact() {
    V_ASSERT_LOCK_HELD(m_lock);
    if (!m_bRemoved) return;
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        POSITION at = pos;
        const Entry& e = m_entries.GetNext(pos);
        if (!e.observer) m_entries.RemoveAt(at);
    }
    m_bRemoved = false;
}

int CVMessageChannel::OnMessage(void* data, unsigned int id, unsigned int arg1, unsigned int arg2) {
    CVMutexLock lock(m_lock);
    ++m_nDelivering;
    int handled = 0;
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        // Entries stay linked during the walk, so pos stays valid whatever
        // the observer attaches or detaches.
        const Entry& e = m_entries.GetNext(pos);
        if (!e.observer || (e.id != id && e.id != VMSG_ALL_MESSAGES)) continue;
        if (e.observer->Update(data, id, arg1, static_cast<int>(arg2)) != 0) {
            handled = 1;
            break;
        }
    }
    if (--m_nDelivering == 0) Compact();
    return handled;
}

// ---------------------------------------------------------------- looper

CVMessageLooper::CVMessageLooper() : m_pChannel(VNew<CVMessageChannel>(1, __FILE__, __LINE__)) {
    m_startSignal.Create(0);
}

CVMessageLooper::~CVMessageLooper() {
    Quit();
    VDelete(m_pChannel);
    m_pChannel = nullptr;
    m_startSignal.Close();
}

unsigned int CVMessageLooper::ThreadEntry(void* arg) {
    static_cast<CVMessageLooper*>(arg)->ThreadMain();
    return 0;
}

void CVMessageLooper::ThreadMain() {
    CVThread::SetName("com.tavmo.msg");
    CVRunLoop* loop = CVRunLoop::Current();
    if (!loop) {
        CVLog::Log(kLogError, "CVMessageLooper: no run loop for the bus thread");
        m_startSignal.Signal();
        return;
    }
    loop->AddRef();
    CVMessageQueue* queue = VNew<CVMessageQueue>(1, __FILE__, __LINE__, loop);
    if (!queue) {
        CVLog::Log(kLogError, "CVMessageLooper: out of memory for the bus queue");
        loop->Release();
        m_startSignal.Signal();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_pLoop = loop;
        m_pQueue = queue;
    }
    m_bStarted.store(true, std::memory_order_release);
    m_startSignal.Signal();

    loop->Run(queue);

    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_pQueue = nullptr;
        m_pLoop = nullptr;
    }
    VDelete(queue);
    loop->Release();
    m_bStarted.store(false, std::memory_order_release);
}

bool CVMessageLooper::Run() {
    if (m_bStarted.load(std::memory_order_acquire)) return true;
    if (!m_pChannel) return false;
    if (!m_thread.CreateThread(&CVMessageLooper::ThreadEntry, this, 0)) {
        CVLog::Log(kLogError, "CVMessageLooper: the bus thread did not start");
        return false;
    }
    m_startSignal.Wait();
    return m_bStarted.load(std::memory_order_acquire);
}

void CVMessageLooper::Quit() {
    // A reference of our own: the thread may release its own as soon as the
    // loop stops.
    CVRunLoop* loop;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        loop = m_pLoop;
        if (loop) loop->AddRef();
    }
    if (loop) {
        loop->Quit();
        loop->Release();
    }
    m_thread.Join();
}

bool CVMessageLooper::Post(unsigned int id, unsigned int arg1, int arg2, void* data) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_pQueue) return false;
    m_pQueue->PostMessage(m_pChannel, id, arg1, static_cast<unsigned int>(arg2), data, kBusPriority);
    return true;
}

bool CVMessageLooper::PostAfter(long long delay, unsigned int id, unsigned int arg1, int arg2, void* data) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_pQueue) return false;
    m_pQueue->PostMessageAfter(m_pChannel, delay, id, arg1, static_cast<unsigned int>(arg2), data, kBusPriority);
    return true;
}

// ---------------------------------------------------------------- bus

bool CVMsg::GlobalInit() {
    std::lock_guard<std::mutex> guard(StartStopMutex());
    if (m_hMsg.load(std::memory_order_acquire)) return true;
    CVMessageLooper* looper = VNew<CVMessageLooper>(1, __FILE__, __LINE__);
    // A bus that could not start is reported, so that the next call tries again.
    if (!looper) {
        CVLog::Log(kLogError, "CVMsg::GlobalInit: out of memory");
        return false;
    }
    if (!looper->Run()) {
        CVLog::Log(kLogError, "CVMsg::GlobalInit: the bus thread did not start");
        VDelete(looper);
        return false;
    }
    m_hMsg.store(looper, std::memory_order_release);
    return true;
}

void CVMsg::GlobalUnInit() {
    std::lock_guard<std::mutex> guard(StartStopMutex());
    CVMessageLooper* looper = m_hMsg.exchange(nullptr);
    if (!looper) return;
    looper->Quit();
    VDelete(looper);
}

void CVMsg::StopThread() {
    if (CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire)) looper->Quit();
}

bool CVMsg::AttachMsgObserver(unsigned int unMsgID, CVMsgObserver* observer) {
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper || !observer || !looper->Channel()) return false;
    return looper->Channel()->RegisterObserver(unMsgID, observer) != 0;
}

bool CVMsg::AttachAllMsgsObserver(CVMsgObserver* observer) { return AttachMsgObserver(VMSG_ALL_MESSAGES, observer); }

bool CVMsg::DetachMsgObserver(unsigned int unMsgID, CVMsgObserver* observer) {
    if (unMsgID <= VMSG_ALL_MESSAGES || !observer) return false;
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper || !looper->Channel()) return false;
    return looper->Channel()->UnregisterObserver(unMsgID, observer) != 0;
}

bool CVMsg::DetachAllMsgsObserver(CVMsgObserver* observer) {
    if (!observer) return false;
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper || !looper->Channel()) return false;
    return looper->Channel()->UnregisterObserver(observer) != 0;
}

bool CVMsg::RemoveAllMsgObserver() {
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper || !looper->Channel()) return false;
    looper->Channel()->Clear();
    return true;
}

bool CVMsg::SendMessage(unsigned int unMsgID, unsigned int unArg1, int nArg2, void* data) {
    if (unMsgID <= VMSG_ALL_MESSAGES) return false;
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper || !looper->Channel()) return false;
    return CVMessageQueue::SendMessage(looper->Channel(), unMsgID, unArg1, static_cast<unsigned int>(nArg2), data) != 0;
}

bool CVMsg::PostMessage(unsigned int unMsgID, unsigned int unArg1, int nArg2, void* data) {
    if (CVMonitor::GetPriority() <= CVMonitor::MONITOR_VERBOSE) {
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine",
                          "PostMsg, CVMsg::PostMessage unMsgID_%d, unArg1_%d, nArg2_%d", static_cast<int>(unMsgID),
                          static_cast<int>(unArg1), nArg2);
    }
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper) return false;
    return looper->Post(unMsgID, unArg1, nArg2, data);
}

bool CVMsg::PostMessageAfter(long long delay, unsigned int unMsgID, unsigned int unArg1, int nArg2, void* data) {
    if (CVMonitor::GetPriority() <= CVMonitor::MONITOR_VERBOSE) {
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine",
                          "PostMsg, CVMsg::PostMessageAfter unMsgID_%d, unArg1_%d, nArg2_%d", static_cast<int>(unMsgID),
                          static_cast<int>(unArg1), nArg2);
    }
    CVMessageLooper* looper = m_hMsg.load(std::memory_order_acquire);
    if (!looper) return false;
    return looper->PostAfter(delay, unMsgID, unArg1, nArg2, data);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
