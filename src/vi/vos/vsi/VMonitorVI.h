// CMonitorVI: the process-wide forwarder of performance-monitor records to
// the one attached observer (the base services' monitor engine). Without an
// observer every record is dropped and the calls answer 0.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

// Measured actions and measurement types of the timed records.
enum _ELogMonitorAction : int {};
enum _EMonitorType : int { MONITOR_TYPE_SPAN = 0, MONITOR_TYPE_AVERAGE = 1, MONITOR_TYPE_FRAMES = 2 };

class CVMonitorObserver {
public:
    virtual ~CVMonitorObserver() {}
    virtual int AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                               int count) = 0;
    virtual int AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                unsigned long* values, int count) = 0;
    virtual int AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                             int count) = 0;
    virtual int AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) = 0;
    virtual int AddLog(int logType, int level, long long timeMs, const CVString& action, const CVBundle* params) = 0;
};

class CMonitorVI {
public:
    // Creates the forwarder on first use (count 1) and returns it.
    static CMonitorVI* GetInstance();
    // Null when there is none; else takes one reference.
    static CMonitorVI* QueryInstance();
    // Drops one reference; the last one destroys the forwarder.
    static void ReleaseInstance();

    // Replaces the observer (null detaches); 1.
    int AttachMonitorObserver(CVMonitorObserver* observer);

    int AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                       int count);
    int AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                        int count);
    int AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                     int count);
    int AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params);
    // The observer gets the current wall-clock milliseconds, not timeMs.
    int AddLog(int logType, int level, long long timeMs, const CVString& action, const CVBundle* params);

private:
    CMonitorVI() = default;
    ~CMonitorVI() = default;

    CVMutex m_observerLock;
    CVMonitorObserver* m_pObserver = nullptr;

    static CMonitorVI* m_gInstance;
    static CVMutex m_gMutex;
    static unsigned long m_ulRef;
};

}  // namespace _tavmo_vi

using _tavmo_vi::_ELogMonitorAction;
using _tavmo_vi::_EMonitorType;
using _tavmo_vi::CMonitorVI;
using _tavmo_vi::CVMonitorObserver;
