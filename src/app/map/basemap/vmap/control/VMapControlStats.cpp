// Usage statistics and performance records of the map controller: the
// poster made on the controller's first entry into the list, and bursts of
// animated frames handed to the performance monitor (action 101, type 2).
#include <cmath>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/LBSStatisticsManager.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace {

constexpr int kMaxBursts = 3;
constexpr unsigned int kMinBurstMs = 300;
constexpr int kMinBurstFrames = 15;

long long NowMs() { return V_GetTimeMilliSecsLL(); }

// A map coordinate cut to its low 32 bits.
unsigned long Word(double v) {
    return static_cast<unsigned long>(static_cast<unsigned int>(static_cast<long long>(v)));
}

}  // namespace

void CVMapControl::InitStatistics() {
    CLBSStatisticsManager* stats = m_pStatistics.load(std::memory_order_acquire);
    if (!stats) {
        stats = VNew<CLBSStatisticsManager>(1, __FILE__, __LINE__);
        if (!stats) return;
        CLBSStatisticsManager* expected = nullptr;
        if (!m_pStatistics.compare_exchange_strong(expected, stats)) {
            VDelete(stats);
            return;
        }
    }
    stats->Init();
}

void CVMapControl::PostStatistics(int type) {
    CLBSStatisticsManager* stats = m_pStatistics.load(std::memory_order_acquire);
    if (!stats) return;
    if (type < 0) {
        stats->PostStatInfo();
    } else {
        stats->PostStatInfo(static_cast<EN_STATINFO_TYPE>(type));
    }
}

void CVMapControl::UnInitStatistics() {
    CLBSStatisticsManager* stats = m_pStatistics.exchange(nullptr);
    if (!stats) return;
    stats->UnInit();
    VDelete(stats);
}

int CVMapControl::IsNeedPsStatis() {
    if (m_psCounter.load(std::memory_order_acquire) > kMaxBursts - 1) return 0;
    const long level = std::lround(GetMapStatus(0).level);
    return level >= 13 && level <= 15 ? 1 : 0;
}

void CVMapControl::BeginPerfRecord() {
    if (!IsNeedPsStatis()) return;
    const CMapStatus s = GetMapStatus(0);
    _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_MAPFRAME, _tavmo_vi::MONITOR_TYPE_FRAMES, NowMs(), 4,
                                 static_cast<unsigned long>(GetMapControlMode()),
                                 static_cast<unsigned long>(std::lround(s.level)), Word(s.centerX), Word(s.centerY));
    m_psFrames.store(0, std::memory_order_release);
    m_psStartTick.store(V_GetTickCount(), std::memory_order_release);
    m_psArmed.store(1, std::memory_order_release);
}

void CVMapControl::PerfFrameStep(int busy) {
    if (!m_psArmed.load(std::memory_order_acquire)) return;
    const unsigned long mode = static_cast<unsigned long>(GetMapControlMode());
    if (IsNeedPsStatis()) {
        _tavmo_vi::__LogMonitorAppend(_tavmo_vi::LOG_MONITOR_MAPFRAME, _tavmo_vi::MONITOR_TYPE_FRAMES, NowMs(), 1,
                                      mode);
        m_psFrames.fetch_add(1, std::memory_order_acq_rel);
    }
    if (busy != 0 || !m_psArmed.load(std::memory_order_acquire) || !IsNeedPsStatis()) return;
    const unsigned int tick = V_GetTickCount();
    if (tick - m_psStartTick.load(std::memory_order_acquire) > kMinBurstMs &&
        m_psFrames.load(std::memory_order_acquire) > kMinBurstFrames) {
        m_psCounter.fetch_add(1, std::memory_order_acq_rel);
        const CMapStatus s = GetMapStatus(0);
        _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_MAPFRAME, _tavmo_vi::MONITOR_TYPE_FRAMES, NowMs(), 4, mode,
                                   static_cast<unsigned long>(std::lround(s.level)), Word(s.centerX), Word(s.centerY));
    }
    m_psArmed.store(0, std::memory_order_release);
    m_psStartTick.store(tick, std::memory_order_release);
    m_psFrames.store(0, std::memory_order_release);
}
