// Two small functions of the traffic family: the nearest-first ordering of
// tile ids and the rate-limited report of traffic parse errors.
//
// Threads: the ordering touches only its arguments; LogMonitorIts' counters
// are atomics, reported by whichever caller finds a counter due.
#pragma once

#include <atomic>
#include <cstdint>

namespace _tavmo_framework {

// a and b are CZVDBID, point two int32 (x, y): -1 when a's tile centre is
// nearer (Manhattan), 1 when b's is, 0 when equal or any is null.
int CZVITCallBack_Compare_ID(void const* a, void const* b, void const* point);

class LogMonitorIts {
public:
    // Reports each non-zero counter whose last report is more than
    // mLogInterval seconds ago: record 221 {"sta": code, "cnt": counter},
    // then the counter drops to 0.
    static void log_its();

    static std::atomic<int> mVMPShapeParseErrorTime;
    static std::atomic<int> mCacheShapeParseErrorTime;
    static std::atomic<int> mStateParseErrorTime;
    static std::atomic<int> mCloudParseErrorTime;
    static std::atomic<uint32_t> mVMPShapeErrorLastLogTime;
    static std::atomic<uint32_t> mCacheShapeErrorLastLogTime;
    static std::atomic<uint32_t> mStateErrorLastLogTime;
    static std::atomic<uint32_t> mCloudErrorLastLogTime;
    static constexpr uint32_t mLogInterval = 45;
};

}  // namespace _tavmo_framework
