#include "vi/com/http/VHttpThreadPool.h"

#include "vi/com/http/VCurlHttpClient.h"
#include "vi/vos/VNaviLog.h"

namespace _tavmo_vi {
namespace vi_navi {

namespace {
constexpr int kMaxThreads = 6;
constexpr int kTasksPerThread = 4;
constexpr int kRequestTypeDnsProbe = 200;
constexpr int kRequestTypeDownload = 10001;

template <class T>
bool RemoveFrom(CVArray<T*>& list, T* item) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i] == item) {
            list.RemoveAt(i);
            return true;
        }
    }
    return false;
}
}  // namespace

// ---- CVHttpThread ----

CVHttpThread::CVHttpThread(CBaseThreadPool* pool) : m_pPool(pool) { m_event.CreateEvent(1, "ve"); }

CVHttpThread::~CVHttpThread() {
    m_bDestroy = 1;
    m_pClient = nullptr;
    m_event.SetEvent();
    m_thread.Join();
    m_event.CloseEvent();
}

int CVHttpThread::StartThread() { return m_thread.CreateThread(&CVHttpThread::ThreadProc, this, 0) ? 1 : 0; }

int CVHttpThread::SetIsPersistent(int persistent) {
    m_bPersistent = persistent;
    return 1;
}

int CVHttpThread::SetDisPatch(int dispatch) {
    m_bDispatch = dispatch;
    return 1;
}

int CVHttpThread::AssignTask(_HttpClient_t task) {
    if (task.client == nullptr) return 0;
    m_pClient = task.client;
    m_reqId = task.reqId;
    return 1;
}

int CVHttpThread::StartTask() { return m_event.SetEvent() ? 1 : 0; }
int CVHttpThread::ResumeThread() { return m_event.SetEvent() ? 1 : 0; }
int CVHttpThread::SuspendThread() { return m_event.ResetEvent() ? 1 : 0; }

int CVHttpThread::DestoryThread() {
    m_bDestroy = 1;
    m_event.SetEvent();
    return 1;
}

int CVHttpThread::Join() { return IsCurrentThread() ? 0 : m_thread.Join(); }

bool CVHttpThread::IsCurrentThread() const { return m_handle.load() == CVThread::GetCurrentThread(); }

unsigned int CVHttpThread::ThreadProc(void* arg) {
    CVHttpThread* t = static_cast<CVHttpThread*>(arg);
    CVThread::SetName("NE-HttpThread");
    t->m_handle = CVThread::GetCurrentThread();
    for (;;) {
        if (t->m_bDestroy) {
            CVLog::Log(CVLog::LOG_ERROR, "destory thread\n");
            return 0;
        }
        if (!t->m_event.Wait()) {
            if (t->m_pPool->GetThreadNum() > 1 && !t->m_bPersistent && t->m_pPool->RemoveThread(t)) {
                CVLog::Log(CVLog::LOG_ERROR, "destory thread1\n");
            }
            CVThread::Sleep(10);
            continue;
        }
        if (t->m_bDestroy) continue;
        CVHttpClient* client = t->m_pClient;
        if (client == nullptr) continue;
        unsigned int reqId = t->m_reqId;
        if (client->IsValidClient(reqId) == 1) client->ClientThreadProc(reqId);
        // The client stays alive while this thread holds it (its destructor waits).
        if (client->GetRequestType() == kRequestTypeDnsProbe) t->m_pPool->SetPauseLowLevelTask(0);
        t->m_pPool->SwitchActiveThread(t);
    }
}

// ---- CVHttpThreadPool ----

CVHttpThreadPool::CVHttpThreadPool() {
    m_poolMutex.Create(nullptr, 1);
    m_threadsMutex.Create(nullptr, 1);
    m_tasksMutex.Create(nullptr, 1);
    m_pauseMutex.Create(nullptr, 1);
}

CVHttpThreadPool::~CVHttpThreadPool() { DestroyThreadPool(); }

int CVHttpThreadPool::Init() {
    m_bDestroyed = 0;
    return 1;
}

int CVHttpThreadPool::AddTask(_HttpClient_t task, PRIORITY priority) {
    if (task.client == nullptr || m_bDestroyed) return 0;
    Reap();
    int queued = 0;
    unsigned int resident = 0;
    {
        CVMutexLock lk(m_tasksMutex);
        for (int i = 0; i < m_tasks.GetSize(); ++i) {
            if (m_tasks[i].client == task.client && m_tasks[i].reqId == task.reqId) {
                CVLog::Log(CVLog::LOG_ERROR, "task already exists\n");
                return 0;
            }
        }
        if (priority == PRIORITY_URGENT) {
            m_tasks.InsertAt(0, task);
        } else {
            m_tasks.Add(task);
            CVLog::Log(CVLog::LOG_ERROR, "task num:%d\n", m_tasks.GetSize());
        }
        queued = m_tasks.GetSize();
        for (int i = 0; i < m_tasks.GetSize(); ++i) {
            if (m_tasks[i].client->GetIsResidentTask()) ++resident;
        }
    }
    SetThreadNum(queued, resident, static_cast<unsigned int>(queued));
    CVLog::Log(CVLog::LOG_ERROR, "thread pool current thread num:%d\n", GetThreadNum());
    ExecuteTask();
    return 1;
}

CVHttpThread* CVHttpThreadPool::CreateIdleThread(int persistent, int dispatch) {
    CVHttpThread* t = new CVHttpThread(this);
    t->SetIsPersistent(persistent);
    t->SetDisPatch(dispatch);
    if (!t->StartThread()) {
        delete t;
        return nullptr;
    }
    m_idle.Add(t);
    m_all.push_back(t);
    return t;
}

int CVHttpThreadPool::SetThreadNum(int, unsigned int residentTasks, unsigned int tasks) {
    const int R = static_cast<int>(residentTasks);
    const int ordinary = static_cast<int>(tasks) - R;
    {
        CVMutexLock lk(m_threadsMutex);
        int pi = 0, pb = 0;
        CVHttpThread* newestDynamic = nullptr;
        for (CVHttpThread* t : m_idle) {
            if (t->m_bPersistent) {
                ++pi;
            } else {
                newestDynamic = t;
            }
        }
        for (CVHttpThread* t : m_busy) pb += t->m_bPersistent ? 1 : 0;
        const int idle = m_idle.GetSize();
        if (R > pi) {
            if (newestDynamic != nullptr && ordinary < 3 * (idle - pi)) {
                newestDynamic->SetIsPersistent(1);
                newestDynamic->SetDisPatch(1);
            } else {
                CreateIdleThread(1, pi + pb <= 1 ? 0 : 1);
            }
        }
    }
    int n = GetThreadNum();
    if (n >= kMaxThreads) return n;
    int create = 0;
    {
        CVMutexLock lk(m_threadsMutex);
        int persistentIdle = 0, persistentBusy = 0;
        for (CVHttpThread* t : m_idle) persistentIdle += t->m_bPersistent ? 1 : 0;
        for (CVHttpThread* t : m_busy) persistentBusy += t->m_bPersistent ? 1 : 0;
        int dynamic = m_busy.GetSize() + m_idle.GetSize() - persistentBusy - persistentIdle;
        if (!m_idle.IsEmpty() && ordinary <= kTasksPerThread * dynamic) return n;
        if (ordinary > kTasksPerThread * n) {
            create = (ordinary - kTasksPerThread * n + kTasksPerThread - 1) / kTasksPerThread;
        } else if (m_idle.IsEmpty()) {
            create = 1;
        }
        if (create > kMaxThreads - n) create = kMaxThreads - n;
        for (int i = 0; i < create; ++i) {
            CVLog::Log(CVLog::LOG_ERROR, "create thread\n");
            int persistent = 0;
            for (CVHttpThread* t : m_idle) persistent += t->m_bPersistent ? 1 : 0;
            for (CVHttpThread* t : m_busy) persistent += t->m_bPersistent ? 1 : 0;
            CreateIdleThread(persistent <= 1 ? 1 : 0, 0);
        }
    }
    return GetThreadNum();
}

int CVHttpThreadPool::ExecuteTask() {
    CVMutexLock lk(m_threadsMutex);
    if (m_idle.IsEmpty()) return 1;
    _HttpClient_t task = PopPersistentTask();
    bool resident = task.client != nullptr;
    int paused;
    {
        CVMutexLock pl(m_pauseMutex);
        if (m_busy.IsEmpty()) m_bPauseLowLevel = 0;
        paused = m_bPauseLowLevel;
    }
    if (!resident) {
        if (paused) return 0;
        task = GetNewTask();
        if (task.client == nullptr) return 0;
    }
    CVHttpThread* t = PopIdleThread(resident ? 1 : 0);
    RemoveFrom(m_idle, t);
    m_busy.Add(t);
    if (task.client->GetRequestType() == kRequestTypeDnsProbe) SetPauseLowLevelTask(1);
    t->AssignTask(task);
    t->StartTask();
    return 1;
}

void CVHttpThreadPool::RemoveBusy(CVHttpThread* t) {
    RemoveFrom(m_busy, t);
    if (t->m_bDispatch) {
        t->m_bDispatch = 0;
        t->m_bPersistent = 0;
    }
}

void CVHttpThreadPool::Retire(CVHttpThread* t) {
    t->DestoryThread();
    m_retired.push_back(t);
}

int CVHttpThreadPool::SwitchActiveThread(CVHttpThread* t) {
    int result = 1;
    {
        CVMutexLock lk(m_threadsMutex);
        t->m_pClient = nullptr;
        if (m_bDestroyed || t->m_bDestroy) {
            // A pool being destroyed may not have gathered its threads yet:
            // a busy thread moves to the retired ones (told to end), where
            // the gathering finds and joins it. Dropped from every list it
            // would wait for a task forever.
            if (RemoveFrom(m_busy, t)) Retire(t);
            return 1;
        }
        bool empty;
        {
            CVMutexLock tl(m_tasksMutex);
            empty = m_tasks.IsEmpty();
        }
        if (empty) {
            CVLog::Log(CVLog::LOG_ERROR, "http pool switchAcitveThread no task\n");
            RemoveBusy(t);
            m_idle.Add(t);
            DestoryDynamicThread();
        } else {
            _HttpClient_t task = PopPersistentTask();
            if (task.client == nullptr) task = PopTaskNotDownload();
            if (task.client == nullptr) {
                if (t->m_bPersistent) {
                    RemoveBusy(t);
                    int others = m_idle.GetSize() + m_busy.GetSize();
                    if (others > kMaxThreads && m_idle.GetSize() > 1) {
                        Retire(t);
                    } else {
                        m_idle.Add(t);
                    }
                    result = 0;
                } else {
                    task = GetNewTask();
                }
            }
            if (task.client != nullptr) {
                if (task.client->GetRequestType() == kRequestTypeDnsProbe) SetPauseLowLevelTask(1);
                t->AssignTask(task);
                t->StartTask();
            }
        }
    }
    Reap();
    return result;
}

int CVHttpThreadPool::GetThreadNum() {
    int n;
    {
        CVMutexLock lk(m_threadsMutex);
        n = m_idle.GetSize() + m_busy.GetSize();
    }
    CVMutexLock pl(m_poolMutex);
    m_nThreadNum = n;
    return n;
}

int CVHttpThreadPool::RemoveThread(CVHttpThread* t) {
    CVMutexLock lk(m_threadsMutex);
    if (!RemoveFrom(m_idle, t)) return 0;
    Retire(t);
    return 1;
}

int CVHttpThreadPool::SetPauseLowLevelTask(int pause) {
    CVMutexLock lk(m_pauseMutex);
    m_bPauseLowLevel = pause;
    return 1;
}

CVHttpThread* CVHttpThreadPool::PopIdleThread(int wantPersistent) {
    for (int i = m_idle.GetSize() - 1; i >= 0; --i) {
        if ((m_idle[i]->m_bPersistent != 0) == (wantPersistent != 0)) return m_idle[i];
    }
    return m_idle.IsEmpty() ? nullptr : m_idle[0];
}

_HttpClient_t CVHttpThreadPool::PopPersistentTask() {
    CVMutexLock lk(m_tasksMutex);
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        if (m_tasks[i].client->GetIsResidentTask()) {
            _HttpClient_t task = m_tasks[i];
            m_tasks.RemoveAt(i);
            return task;
        }
    }
    return _HttpClient_t();
}

_HttpClient_t CVHttpThreadPool::PopTaskNotDownload() {
    CVMutexLock lk(m_tasksMutex);
    for (int i = 0; i < m_tasks.GetSize(); ++i) {
        if (m_tasks[i].client->GetRequestType() != kRequestTypeDownload) {
            _HttpClient_t task = m_tasks[i];
            m_tasks.RemoveAt(i);
            return task;
        }
    }
    return _HttpClient_t();
}

_HttpClient_t CVHttpThreadPool::GetNewTask() {
    CVMutexLock lk(m_tasksMutex);
    if (m_tasks.IsEmpty()) return _HttpClient_t();
    _HttpClient_t task = m_tasks[0];
    m_tasks.RemoveAt(0);
    return task;
}

int CVHttpThreadPool::DestoryDynamicThread() {
    CVMutexLock lk(m_threadsMutex);
    int excess = m_idle.GetSize() + m_busy.GetSize() - kMaxThreads;
    int spare = m_idle.GetSize() - 1;
    int n = excess < spare ? excess : spare;
    if (n <= 0) return 1;
    std::vector<CVHttpThread*> oldest(m_idle.begin(), m_idle.begin() + n);
    for (CVHttpThread* t : oldest) {
        if (!t->m_bPersistent) {
            RemoveFrom(m_idle, t);
            Retire(t);
        }
    }
    return 1;
}

void CVHttpThreadPool::Free(CVHttpThread* t) {
    t->Join();
    {
        CVMutexLock lk(m_threadsMutex);
        for (size_t i = 0; i < m_all.size(); ++i) {
            if (m_all[i] == t) {
                m_all.erase(m_all.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    delete t;
}

void CVHttpThreadPool::Reap() {
    std::vector<CVHttpThread*> done;
    {
        CVMutexLock lk(m_threadsMutex);
        std::vector<CVHttpThread*> keep;
        for (CVHttpThread* t : m_retired) (t->IsCurrentThread() ? keep : done).push_back(t);
        m_retired.swap(keep);
    }
    for (CVHttpThread* t : done) Free(t);
}

int CVHttpThreadPool::DestroyThreadPool() {
    m_bDestroyed = 1;
    {
        CVMutexLock tl(m_tasksMutex);
        m_tasks.RemoveAll();
    }
    std::vector<CVHttpThread*> all;
    {
        CVMutexLock lk(m_threadsMutex);
        for (CVHttpThread* t : m_idle) all.push_back(t);
        for (CVHttpThread* t : m_busy) all.push_back(t);
        for (CVHttpThread* t : m_retired) all.push_back(t);
        m_idle.RemoveAll();
        m_busy.RemoveAll();
        m_retired.clear();
        for (CVHttpThread* t : all) t->DestoryThread();
    }
    for (CVHttpThread* t : all) {
        if (t->IsCurrentThread()) continue;  // not from a pool thread (documented)
        Free(t);
    }
    GetThreadNum();
    return 1;
}

int CVHttpThreadPool::RemoveTasksOf(CVHttpClient* client) {
    CVMutexLock lk(m_tasksMutex);
    int removed = 0;
    for (int i = m_tasks.GetSize() - 1; i >= 0; --i) {
        if (m_tasks[i].client == client) {
            m_tasks.RemoveAt(i);
            ++removed;
        }
    }
    return removed;
}

bool CVHttpThreadPool::IsRunning(CVHttpClient* client) {
    CVMutexLock lk(m_threadsMutex);
    for (CVHttpThread* t : m_all) {
        if (t->m_pClient == client) return true;
    }
    return false;
}

int CVHttpThreadPool::GetQueuedTaskNum() {
    CVMutexLock lk(m_tasksMutex);
    return m_tasks.GetSize();
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
