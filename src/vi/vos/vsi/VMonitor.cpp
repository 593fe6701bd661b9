#include "vi/vos/vsi/VMonitor.h"

#include <android/log.h>
#include <pthread.h>

#include <cstdarg>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VLogRedact.h"

namespace _tavmo_vi {

CVMonitor* CVMonitor::s_monitor = nullptr;
std::once_flag CVMonitor::s_onceFlag;
CVMutex CVMonitor::s_mutexLock;

namespace {

std::atomic<CVMonitor*> g_instance{nullptr};

// Instance as published by GetInstance (null before).
CVMonitor* Instance() { return g_instance.load(std::memory_order_acquire); }

// ASCII case-insensitive substring test.
bool ContainsNoCase(const char* hay, const char* needle) {
    if (*needle == '\0') return true;
    for (; *hay != '\0'; ++hay) {
        const char* h = hay;
        const char* n = needle;
        while (*h != '\0' && *n != '\0') {
            char a = *h, b = *n;
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) break;
            ++h;
            ++n;
        }
        if (*n == '\0') return true;
    }
    return false;
}

// UTF-8 bytes of a wide text (code page 0); false when conversion fails.
bool ToBytes(const CVString& s, std::string& out) {
    out.clear();
    if (s.IsEmpty()) return true;
    const unsigned short* src = s;
    int need = CVCMMap::WideCharToMultiByte(0, src, s.GetLength(), nullptr, 0);
    if (need <= 0) return false;
    out.resize(static_cast<size_t>(need));
    int got = CVCMMap::WideCharToMultiByte(0, src, s.GetLength(), &out[0], need);
    if (got <= 0) return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

char CVMonitor::PriorityLetter(int priority) {
    static const char kLetters[] = "VDIWER";
    return priority >= 1 && priority <= 6 ? kLetters[priority - 1] : ' ';
}

int CVMonitor::AndroidPriority(int priority) {
    switch (priority) {
        case MONITOR_VERBOSE:
            return ANDROID_LOG_VERBOSE;
        case MONITOR_DEBUG:
            return ANDROID_LOG_DEBUG;
        case MONITOR_WARN:
            return ANDROID_LOG_WARN;
        case MONITOR_ERROR:
            return ANDROID_LOG_ERROR;
        default:
            return ANDROID_LOG_INFO;
    }
}

const char* CVMonitor::AndroidTag(int priority) {
    switch (priority) {
        case MONITOR_VERBOSE:
            return "VERBOSE";
        case MONITOR_DEBUG:
            return "DEBUG";
        case MONITOR_WARN:
            return "WARN";
        case MONITOR_ERROR:
            return "ERROR";
        default:
            return "INFO";
    }
}

CVMonitor::CVMonitor()
    : m_rotatedFiles(10),
      m_pCurFile(nullptr),
      m_nCurFileSize(0),
      m_nBufferStart(0),
      m_nEncode(1),
      m_timingTable(10),
      m_nEnabled(1),
      m_nOutputType(OUTPUT_ANDROID_LOG),
      m_nPriority(MONITOR_REPORT),
      m_nFilterMode(1),
      m_nFilterCount(0),
      m_nLastRequestId(0),
      m_bSending(0),
      m_bSendAgain(0),
      m_pHttpClient(nullptr),
      m_fileQueue(false),
      m_nBufferTimeLimit(5),
      m_nBufferSizeLimit(307200),
      m_pLogCallBack(nullptr),
      m_pCallBackData(nullptr),
      m_nInitialised(0),
      m_nFilterUpdate(0),
      m_nKeyVersion(0),
      m_nKeyState(0) {
    memset(m_filters, 0, sizeof(m_filters));
    memset(m_keyStream, 0, sizeof(m_keyStream));
    m_timingMutex.Create("CVMonitor::timing", 1);
}

CVMonitor::~CVMonitor() {
    m_fileQueue.Exit();
    if (m_pCurFile != nullptr) {
        fclose(m_pCurFile);
        m_pCurFile = nullptr;
    }
    POSITION pos = m_timingTable.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_timingTable.GetNextAssoc(pos, key, value);
        VDelete(static_cast<TimingRecord*>(value));
    }
    m_timingTable.RemoveAll();
}

CVMonitor* CVMonitor::Existing() { return Instance(); }

// s_mutexLock is created on first use by either file.
void CVMonitor::LockMonitor() {
    s_mutexLock.Create("CVMonitor", 0);
    s_mutexLock.Lock();
}

void CVMonitor::UnlockMonitor() { s_mutexLock.Unlock(); }

CVMonitor* CVMonitor::GetInstance() {
    std::call_once(s_onceFlag, [] {
        // Lives until the process ends: lines may arrive from any thread at any time.
        CVMonitor* m = new (std::nothrow) CVMonitor();
        s_monitor = m;
        g_instance.store(m, std::memory_order_release);
    });
    return Instance();
}

int CVMonitor::GetPriority() {
    CVMonitor* m = Instance();
    return m == nullptr ? MONITOR_REPORT : m->m_nPriority.load(std::memory_order_relaxed);
}

void CVMonitor::SetLogPriority(EMONITORPRIORITY priority) {
    CVMonitor* m = Instance();
    if (m != nullptr) m->m_nPriority.store(priority, std::memory_order_relaxed);
}

void CVMonitor::SetOutputType(int type) {
    CVMonitor* m = Instance();
    if (m != nullptr) m->m_nOutputType.store(type, std::memory_order_relaxed);
}

void CVMonitor::SetLogBufAttr(unsigned int sizeLimitBytes, unsigned int timeLimitSeconds) {
    CVMonitor* m = Instance();
    if (m == nullptr) return;
    m->m_nBufferSizeLimit.store(sizeLimitBytes, std::memory_order_relaxed);
    m->m_nBufferTimeLimit.store(timeLimitSeconds, std::memory_order_relaxed);
}

void CVMonitor::SetLogCallBack(LogCallBack callback, void* data) {
    CVMonitor* m = Instance();
    if (m != nullptr) m->SetLogCallBackInter(callback, data);
}

namespace {
// Set while this thread is inside the log callback.
thread_local bool t_inLogCallback = false;
}  // namespace

// Returns once no call of the previous callback is in flight, so that its data
// may be freed (except when called from inside the callback itself).
void CVMonitor::SetLogCallBackInter(LogCallBack callback, void* data) {
    std::lock_guard<std::mutex> setter(m_callbackSetLock);
    std::unique_lock<std::mutex> lk(m_callbackLock);
    unsigned old = m_callbackGeneration & 1u;
    m_pLogCallBack = callback;
    m_pCallBackData = data;
    ++m_callbackGeneration;
    if (t_inLogCallback) return;
    m_callbackIdle.wait(lk, [&] { return m_callbacksInFlight[old] == 0; });
}

void CVMonitor::SetLogFilter(CVArray<CVString>& filters, int mode) {
    CVMonitor* m = Instance();
    if (m == nullptr) return;
    m->m_nFilterUpdate.store(1, std::memory_order_seq_cst);
    LockMonitor();
    {
        // Lines that arrive meanwhile wait and are filtered with the new set.
        std::unique_lock<std::shared_mutex> wl(m->m_filterLock);
        m->m_nFilterMode.store(mode, std::memory_order_relaxed);
        if (m->m_filters[0][0] != '\0') {
            memset(m->m_filters, 0, sizeof(m->m_filters));
            m->m_nFilterCount = 0;
        }
        int n = filters.GetSize() < kFilterSlots ? filters.GetSize() : kFilterSlots;
        for (int i = 0; i < n; ++i) {
            std::string bytes;
            if (!ToBytes(filters[i], bytes) || bytes.empty()) continue;
            size_t len = bytes.size() < kFilterBytes - 1 ? bytes.size() : kFilterBytes - 1;
            memcpy(m->m_filters[i], bytes.data(), len);
            m->m_filters[i][len] = '\0';
            ++m->m_nFilterCount;
        }
    }
    UnlockMonitor();
    m->m_nFilterUpdate.store(0, std::memory_order_seq_cst);
}

void CVMonitor::AddLog(EMONITORPRIORITY priority, const char* tag, const char* format, ...) {
    CVMonitor* m = Instance();
    if (m == nullptr || m->m_nEnabled.load(std::memory_order_relaxed) == 0) return;
    if (priority < m->m_nPriority.load(std::memory_order_relaxed)) return;
    if (tag == nullptr || *tag == '\0' || format == nullptr || *format == '\0') return;

    char local[1024];
    va_list ap;
    va_start(ap, format);
    int need = vsnprintf(local, sizeof(local), format, ap);
    va_end(ap);
    if (need < 0) return;
    if (static_cast<size_t>(need) < sizeof(local)) {
        m->AddLogText(priority, tag, local);
        return;
    }
    // Longer texts are kept whole.
    char* big = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(need) + 1, __FILE__, __LINE__));
    if (big == nullptr) return;
    va_start(ap, format);
    vsnprintf(big, static_cast<size_t>(need) + 1, format, ap);
    va_end(ap);
    m->AddLogText(priority, tag, big);
    CVMem::Deallocate(big);
}

void CVMonitor::AddLog(EMONITORPRIORITY priority, const char* tag, const CVString* text) {
    CVMonitor* m = Instance();
    if (m == nullptr || m->m_nEnabled.load(std::memory_order_relaxed) == 0) return;
    if (priority < m->m_nPriority.load(std::memory_order_relaxed)) return;
    if (tag == nullptr || *tag == '\0' || text == nullptr || text->IsEmpty()) return;
    std::string bytes;
    if (!ToBytes(*text, bytes) || bytes.empty()) return;
    m->AddLogText(priority, tag, bytes.c_str());
}

void CVMonitor::AddLogText(int priority, const char* tag, const char* text) {
    std::string safe = VRedactLogText(text);
    _AddLogEx(priority, tag, safe.c_str());
}

bool CVMonitor::PassesFilters(const char* tag, const char* text) {
    std::shared_lock<std::shared_mutex> rl(m_filterLock);
    if (m_filters[0][0] == '\0') return true;
    bool keepMatching = m_nFilterMode.load(std::memory_order_relaxed) != 0;
    for (int i = 0; i < m_nFilterCount && i < kFilterSlots; ++i) {
        const char* f = m_filters[i];
        if (*f == '\0') continue;
        if (ContainsNoCase(text, f) || ContainsNoCase(tag, f)) return keepMatching;
    }
    return !keepMatching;
}

void CVMonitor::_AddLogEx(int priority, const char* tag, const char* text) {
    if (!PassesFilters(tag, text)) return;

    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    char letter = PriorityLetter(priority);
    unsigned long tid = static_cast<unsigned long>(pthread_self());
    int output = m_nOutputType.load(std::memory_order_relaxed);

    if (output & OUTPUT_ANDROID_LOG) {
        __android_log_print(AndroidPriority(priority), AndroidTag(priority), "[%c][%u.%u][%lu][%s][%s]\n", letter, secs,
                            ms, tid, tag, text);
    }
    if (output & OUTPUT_CALLBACK_AND_FILES) {
        LogCallBack cb;
        void* data;
        unsigned generation;
        {
            std::lock_guard<std::mutex> lk(m_callbackLock);
            cb = m_pLogCallBack;
            data = m_pCallBackData;
            generation = m_callbackGeneration & 1u;
            if (cb != nullptr && data != nullptr) ++m_callbacksInFlight[generation];
        }
        if (cb != nullptr && data != nullptr) {
            CVString line;
            line.Format("[%c][%u.%u][%lu][%s][%s]", letter, secs, ms, tid, tag, text);
            CVString wideTag(tag);
            bool outer = !t_inLogCallback;
            t_inLogCallback = true;
            cb(data, wideTag, line, (output & OUTPUT_CALLBACK_FLAG) ? 1 : 0);
            if (outer) t_inLogCallback = false;
            std::lock_guard<std::mutex> lk(m_callbackLock);
            if (--m_callbacksInFlight[generation] == 0) m_callbackIdle.notify_all();
        }
        if (m_nInitialised.load(std::memory_order_acquire) != 0) {
            AppendToLineBuffer(priority, secs, ms, tid, tag, text);
        }
    }
}

void CVMonitor::AppendToLineBuffer(int priority, unsigned int secs, unsigned int ms, unsigned long tid, const char* tag,
                                   const char* text) {
    char head[96];
    if (priority == MONITOR_REPORT) {
        snprintf(head, sizeof(head), "[%u.%u][", secs, ms);
    } else {
        snprintf(head, sizeof(head), "[%c][%u.%u][%lu][", PriorityLetter(priority), secs, ms, tid);
    }
    LockMonitor();
    if (m_nBufferStart == 0) m_nBufferStart = V_GetTimeSecs();
    try {
        m_lineBuffer += head;
        m_lineBuffer += tag;
        m_lineBuffer += "][";
        m_lineBuffer += text;
        m_lineBuffer += "]\n";
    } catch (...) {
        // Out of memory: the line is dropped, the buffer keeps what it had.
    }
    unsigned int now = V_GetTimeSecs();
    if (now - m_nBufferStart > m_nBufferTimeLimit.load(std::memory_order_relaxed) ||
        m_lineBuffer.size() > m_nBufferSizeLimit.load(std::memory_order_relaxed)) {
        int len = static_cast<int>(m_lineBuffer.size());
        char* block = static_cast<char*>(CVMem::Allocate(m_lineBuffer.size(), __FILE__, __LINE__));
        if (block != nullptr) {
            memcpy(block, m_lineBuffer.data(), m_lineBuffer.size());
            std::shared_ptr<CVTask> task;
            try {
                task = std::make_shared<CVMonitorFileTask>(block, len);
            } catch (...) {
                CVMem::Deallocate(block);
            }
            if (task) {
                m_fileQueue.PushTask(task, nullptr);
                m_lineBuffer.clear();
                m_nBufferStart = 0;
            }
        }
    }
    UnlockMonitor();
}

int CVMonitor::MonitorLogStart(CVString& key, const char* tag) {
    CVMonitor* m = Instance();
    if (m == nullptr || tag == nullptr || m->m_nEnabled.load(std::memory_order_relaxed) == 0) return 0;
    TimingRecord* rec = VNew<TimingRecord>(1, __FILE__, __LINE__);
    if (rec == nullptr) return 0;
    rec->start = V_GetTickCount();
    rec->tag = tag;
    rec->key = key;
    CVMutexLock lk(m->m_timingMutex);
    void* old = nullptr;
    if (m->m_timingTable.Lookup(key, old)) VDelete(static_cast<TimingRecord*>(old));
    if (!m->m_timingTable.SetAt(key, rec)) {
        m->m_timingTable.RemoveKey(key);
        VDelete(rec);
        return 0;
    }
    return 1;
}

int CVMonitor::MonitorLogEnd(CVString& key, const char* tag) {
    CVMonitor* m = Instance();
    if (m == nullptr || tag == nullptr || m->m_nEnabled.load(std::memory_order_relaxed) == 0) return 0;
    CVMutexLock lk(m->m_timingMutex);
    void* value = nullptr;
    if (!m->m_timingTable.Lookup(key, value) || value == nullptr) return 0;
    TimingRecord* rec = static_cast<TimingRecord*>(value);
    if (rec->tag != tag) return 0;
    m->m_timingTable.RemoveKey(key);
    unsigned int elapsed = V_GetTickCount() - rec->start;
    if (key.IsEmpty()) {
        AddLog(MONITOR_DEBUG, rec->tag.c_str(), "cost : %u", elapsed);
    } else {
        CVString text(key);
        CVString num;
        num.Format(" : %u", elapsed);
        text += num;
        AddLog(MONITOR_DEBUG, rec->tag.c_str(), &text);
    }
    VDelete(rec);
    return 1;
}

void CVMonitor::SetFileBlockObserver(std::function<void(const char*, int)> observer) {
    CVMonitor* m = GetInstance();
    if (m == nullptr) return;
    std::lock_guard<std::mutex> lk(m->m_observerLock);
    m->m_blockObserver = std::move(observer);
}

void CVMonitor::WaitFileQueueIdle() {
    CVMonitor* m = Instance();
    if (m != nullptr) m->m_fileQueue.WaitAllTaskFinish();
}

}  // namespace _tavmo_vi
