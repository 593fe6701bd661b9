#include "app/map/basemap/vmap/traffic/ZVITMonitor.h"

#include <cstdlib>
#include <cstring>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

namespace {

int64_t Distance(CZVDBID const& id, int32_t px, int32_t py) {
    CVRect const& r = id.m_rcBound;
    int64_t const cx = r.left + ((int64_t(r.right) - r.left) >> 1);
    int64_t const cy = r.bottom + ((int64_t(r.top) - r.bottom) >> 1);
    return std::llabs(px - cx) + std::llabs(py - cy);
}

constexpr int kRecordAction = 221;

void Report(std::atomic<int>& counter, std::atomic<uint32_t>& last, int code, uint32_t now) {
    int const count = counter.load();
    if (count == 0 || now - last.load() <= LogMonitorIts::mLogInterval) return;
    _tavmo_vi::CVBundle bundle;
    bundle.SetInt(CVString("sta"), code);
    bundle.SetInt(CVString("cnt"), count);
    if (_tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::QueryInstance()) {
        monitor->AddRecord(static_cast<_tavmo_vi::_ELogMonitorAction>(kRecordAction), V_GetTimeMilliSecsLL(),
                           bundle);
        _tavmo_vi::CMonitorVI::ReleaseInstance();
    }
    counter.fetch_sub(count);
    last.store(now);
}

}  // namespace

int CZVITCallBack_Compare_ID(void const* a, void const* b, void const* point) {
    if (!a || !b || !point) return 0;
    int32_t p[2];
    std::memcpy(p, point, sizeof p);
    int64_t const da = Distance(*static_cast<CZVDBID const*>(a), p[0], p[1]);
    int64_t const db = Distance(*static_cast<CZVDBID const*>(b), p[0], p[1]);
    return da < db ? -1 : (db < da ? 1 : 0);
}

std::atomic<int> LogMonitorIts::mVMPShapeParseErrorTime{0};
std::atomic<int> LogMonitorIts::mCacheShapeParseErrorTime{0};
std::atomic<int> LogMonitorIts::mStateParseErrorTime{0};
std::atomic<int> LogMonitorIts::mCloudParseErrorTime{0};
std::atomic<uint32_t> LogMonitorIts::mVMPShapeErrorLastLogTime{0};
std::atomic<uint32_t> LogMonitorIts::mCacheShapeErrorLastLogTime{0};
std::atomic<uint32_t> LogMonitorIts::mStateErrorLastLogTime{0};
std::atomic<uint32_t> LogMonitorIts::mCloudErrorLastLogTime{0};

void LogMonitorIts::log_its() {
    uint32_t const now = V_GetTimeSecs();
    Report(mVMPShapeParseErrorTime, mVMPShapeErrorLastLogTime, 1000, now);
    Report(mCacheShapeParseErrorTime, mCacheShapeErrorLastLogTime, 1100, now);
    Report(mStateParseErrorTime, mStateErrorLastLogTime, 1101, now);
    Report(mCloudParseErrorTime, mCloudErrorLastLogTime, 1102, now);
}

}  // namespace _tavmo_framework
