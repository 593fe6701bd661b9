#include "vi/vos/vsi/VMonitorVI.h"

#include <cstdarg>
#include <mutex>
#include <new>

#include "vi/vos/VTime.h"

namespace _tavmo_vi {

CMonitorVI* CMonitorVI::m_gInstance = nullptr;
CVMutex CMonitorVI::m_gMutex;
unsigned long CMonitorVI::m_ulRef = 0;

static CVMutex& GlobalMutex(CVMutex& m) {
    static std::once_flag once;
    std::call_once(once, [&m] { m.Create("monitorvi", 1); });
    return m;
}

CMonitorVI* CMonitorVI::GetInstance() {
    CVMutexLock lock(GlobalMutex(m_gMutex));
    if (!m_gInstance) {
        m_gInstance = new (std::nothrow) CMonitorVI();
        if (m_gInstance) {
            m_gInstance->m_observerLock.Create("monitorvi_observer", 1);
            m_ulRef = 1;
        }
    }
    return m_gInstance;
}

CMonitorVI* CMonitorVI::QueryInstance() {
    CVMutexLock lock(GlobalMutex(m_gMutex));
    if (!m_gInstance) return nullptr;
    ++m_ulRef;
    return m_gInstance;
}

void CMonitorVI::ReleaseInstance() {
    CMonitorVI* gone = nullptr;
    {
        CVMutexLock lock(GlobalMutex(m_gMutex));
        if (!m_gInstance || m_ulRef == 0) return;
        if (--m_ulRef == 0) {
            gone = m_gInstance;
            m_gInstance = nullptr;
        }
    }
    delete gone;
}

int CMonitorVI::AttachMonitorObserver(CVMonitorObserver* observer) {
    CVMutexLock lock(m_observerLock);
    m_pObserver = observer;
    return 1;
}

int CMonitorVI::AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                               int count) {
    CVMutexLock lock(m_observerLock);
    return m_pObserver ? m_pObserver->AddRecordBegin(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                unsigned long* values, int count) {
    CVMutexLock lock(m_observerLock);
    return m_pObserver ? m_pObserver->AddRecordAppend(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                             int count) {
    CVMutexLock lock(m_observerLock);
    return m_pObserver ? m_pObserver->AddRecordEnd(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) {
    CVMutexLock lock(m_observerLock);
    return m_pObserver ? m_pObserver->AddRecord(action, timeMs, params) : 0;
}

int CMonitorVI::AddLog(int logType, int level, long long, const CVString& action, const CVBundle* params) {
    CVMutexLock lock(m_observerLock);
    if (!m_pObserver) return 0;
    return m_pObserver->AddLog(logType, level, V_GetTimeMilliSecsLL(), action, params);
}

namespace {

enum class ProbeKind { kBegin, kAppend, kEnd };

int Probe(ProbeKind kind, _ELogMonitorAction action, _EMonitorType type, long long timeMs, int count,
          va_list ap) {
    if (count < 0 || count > kMaxMonitorValues) return 0;
    CMonitorVI* monitor = CMonitorVI::QueryInstance();
    if (!monitor) return 0;
    unsigned long values[kMaxMonitorValues] = {};
    for (int i = 0; i < count; ++i) values[i] = va_arg(ap, unsigned long);
    int result = 0;
    switch (kind) {
        case ProbeKind::kBegin:
            result = monitor->AddRecordBegin(action, type, timeMs, values, count);
            break;
        case ProbeKind::kAppend:
            result = monitor->AddRecordAppend(action, type, timeMs, values, count);
            break;
        case ProbeKind::kEnd:
            result = monitor->AddRecordEnd(action, type, timeMs, values, count);
            break;
    }
    CMonitorVI::ReleaseInstance();
    return result;
}

}  // namespace

int __LogMonitorBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kBegin, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

int __LogMonitorAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kAppend, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

int __LogMonitorEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kEnd, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

}  // namespace _tavmo_vi
