// CMonitorVI: the process-wide forwarder of performance-monitor records to
// the one attached observer (the base services' monitor engine). Without an
// observer every record is dropped and the calls answer 0.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

// Measured actions and measurement types of the timed records.
enum _ELogMonitorAction : int {
    LOG_MONITOR_CPU = 0,
    LOG_MONITOR_MEM = 1,
    LOG_MONITOR_POWER = 2,
    LOG_MONITOR_LOGIN = 3,
    LOG_MONITOR_NET = 4,
    LOG_MONITOR_TMLOG = 5,
    LOG_MONITOR_LIGHTDETECT = 6,
    LOG_MONITOR_DIAGNOSE = 7,
    LOG_MONITOR_NAVIINTEGRAL = 8,
    LOG_MONITOR_MAPINIT = 100,
    LOG_MONITOR_MAPFRAME = 101,
    LOG_MONITOR_MAPLOAD = 102,
    LOG_MONITOR_SEARCH_FIRST = 200,  // searches 200..219
    LOG_MONITOR_ONES = 201,
    LOG_MONITOR_SUGS = 202,
    LOG_MONITOR_GEOS = 203,
    LOG_MONITOR_AREAS = 204,
    LOG_MONITOR_FORCES = 205,
    LOG_MONITOR_RBS = 206,
    LOG_MONITOR_RCS = 207,
    LOG_MONITOR_RFS = 208,
    LOG_MONITOR_ZQS = 209,
    LOG_MONITOR_CCS = 210,
    LOG_MONITOR_PDS = 211,
    LOG_MONITOR_BKGS = 212,
    LOG_MONITOR_BCLISTS = 213,
    LOG_MONITOR_BCTOPLISTS = 214,
    LOG_MONITOR_DNSONLINEIP = 215,
    LOG_MONITOR_WPLACES = 216,
    LOG_MONITOR_RECOMMOND = 217,
    LOG_MONITOR_RECOMMONDS = 218,
    LOG_MONITOR_SEARCH_LAST = 219,
    LOG_MONITOR_OFFLINE = 220,
    LOG_MONITOR_TRAFFIC = 221,
    LOG_MONITOR_TRAFFICVMP = 222,
};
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

// The probes: (action, type, time in ms, count, count values of type
// unsigned long). More than kMaxMonitorValues values, or no forwarder,
// answer 0 and record nothing; else the forwarder's answer.
constexpr int kMaxMonitorValues = 8;
int __LogMonitorBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...);
int __LogMonitorAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...);
int __LogMonitorEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...);

}  // namespace _tavmo_vi

using _tavmo_vi::_ELogMonitorAction;
using _tavmo_vi::_EMonitorType;
using _tavmo_vi::CMonitorVI;
using _tavmo_vi::CVMonitorObserver;
