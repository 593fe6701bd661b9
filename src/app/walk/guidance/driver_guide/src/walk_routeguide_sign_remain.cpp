// The remaining distance and time sign.
#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using namespace sign_detail;

// --- Remaining distance and time --------------------------------------------------

int CRGSignActionWriter::RouteEnd() const {
    unsigned n = 0;
    if (m_route == nullptr || m_route->GetRouteInfoItemCnt(n) != 1) return 0;
    return RouteEnd(n);
}

int CRGSignActionWriter::RouteEnd(unsigned n) const {
    if (m_route == nullptr || n == 0) return 0;
    // The items read once per route, when all of them could be read.
    const CVArray<_RP_RouteInfoItem_t>& items = OutdoorItems();
    if (static_cast<unsigned>(items.GetSize()) == n) return items[n - 1].addDist + items[n - 1].length;
    _RP_RouteInfoItem_t item{};
    if (m_route->GetRouteInfoItemByIdx(n - 1, item) != 1) return 0;
    return item.addDist + item.length;
}

int CRGSignActionWriter::IndoorRouteEnd(int r) const {
    unsigned n = 0;
    if (m_route == nullptr || r < 0 || m_route->GetIndoorRouteInfoItemCnt(static_cast<unsigned>(r), n) != 1 || n == 0)
        return 0;
    _RP_RouteInfoItem_t item{};
    if (m_route->GetIndoorRouteInfoItemByIdx(static_cast<unsigned>(r), n - 1, item) != 1) return 0;
    return item.addDist + item.length;
}

const CVArray<_RP_RouteInfoItem_t>& CRGSignActionWriter::OutdoorItems() const {
    if (m_outItemsRoute == m_route && m_route != nullptr) return m_outItems;
    m_outItems.RemoveAll();
    m_outItemsRoute = nullptr;
    // Out of memory: read again next time.
    if (m_route == nullptr || m_route->GetRouteInfoItems(m_outItems) != 1) return m_outItems;
    m_outItemsRoute = m_route;
    return m_outItems;
}

int CRGSignActionWriter::OutdoorPassTime() const {
    const CVArray<_RP_RouteInfoItem_t>& items = OutdoorItems();
    int t = 0;
    for (int i = 0; i < items.GetSize(); ++i) t += static_cast<int>(items[i].passTime);
    return t;
}

int CRGSignActionWriter::IndoorPassTime(int r) const {
    unsigned n = 0;
    if (m_route == nullptr || r < 0 || m_route->GetIndoorRouteInfoItemCnt(static_cast<unsigned>(r), n) != 1) return 0;
    int t = 0;
    for (unsigned i = 0; i < n; ++i) {
        _RP_RouteInfoItem_t item{};
        if (m_route->GetIndoorRouteInfoItemByIdx(static_cast<unsigned>(r), i, item) == 1)
            t += static_cast<int>(item.passTime);
    }
    return t;
}

namespace {

// The walker's item adds its remaining share of the item's time, every later
// item its whole time; nothing when no item holds the walker.
template <class Fetch>
int RemainTime(int v, unsigned count, Fetch fetch) {
    int time = 0;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        _RP_RouteInfoItem_t item{};
        if (fetch(i, item) != 1) continue;
        if (found) {
            time += static_cast<int>(item.passTime);
        } else if (item.addDist <= v && v < item.addDist + item.length) {
            found = true;
            long long left = static_cast<long long>(item.addDist + item.length - v) * 100;
            time += static_cast<int>(static_cast<double>(left) * item.passTime / item.length / 100.0);
        }
    }
    return time;
}

}  // namespace

void CRGSignActionWriter::CalcRemainTime(const _RG_JourneyProgress_t* jp, unsigned count, int& time) const {
    if (jp == nullptr || m_route == nullptr) return;
    const CVArray<_RP_RouteInfoItem_t>& items = OutdoorItems();
    if (items.GetSize() != static_cast<int>(count)) {
        time += RemainTime(jp->addDist, count, [this](unsigned i, _RP_RouteInfoItem_t& item) {
            return m_route->GetRouteInfoItemByIdx(i, item);
        });
        return;
    }
    time += RemainTime(jp->addDist, count, [&items](unsigned i, _RP_RouteInfoItem_t& item) {
        item = items[static_cast<int>(i)];
        return 1;
    });
}

void CRGSignActionWriter::CalcIndoorRemainTime(const _RG_JourneyProgress_t* jp, const _RouteID_t& id, unsigned count,
                                               int& time) const {
    time = 0;
    if (jp == nullptr || m_route == nullptr || id.routeIdx < 0) return;
    const unsigned r = static_cast<unsigned>(id.routeIdx);
    time = RemainTime(jp->addDist, count, [this, r](unsigned i, _RP_RouteInfoItem_t& item) {
        return m_route->GetIndoorRouteInfoItemByIdx(r, i, item);
    });
}

void CRGSignActionWriter::MakeRemainInfoAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || m_remainMade || m_queue == nullptr) return;
    const int end = RouteEnd();
    if (end <= 0) return;  // no outdoor steps: nothing remains to show
    CRGSignAction* a = NewSign(RG_SignKind_RemainInfo);
    if (a == nullptr) return;  // tried again at the next update
    a->SetDistFromVehicle(-jp->addDist);
    a->SetAddDist(0);
    a->SetGPAddDist(end);
    a->SetStartTiming(1);
    a->SetStopTiming(-end);
    a->SetRemainInfo(_RG_RemainInfo_t{end, OutdoorPassTime()});
    if (!m_queue->PushBack(a)) {
        NDelete(a);
        return;
    }
    m_remainMade = 1;
}

void CRGSignActionWriter::MakeIndoorRemainInfoAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || m_queue == nullptr) return;
    const int r = jp->matchShape.routeIdx;
    const unsigned bit = IndoorBit(r);
    if (bit == 0 || (static_cast<unsigned>(m_indoorRemainDone) & bit) != 0) return;
    const int end = IndoorRouteEnd(r);
    if (end <= 0) return;
    CRGSignAction* a = NewSign(RG_SignKind_RemainInfo);
    if (a == nullptr) return;
    a->SetDistFromVehicle(-jp->addDist);
    a->SetAddDist(0);
    a->SetGPAddDist(end);
    a->SetStartTiming(1);
    a->SetStopTiming(-end);
    a->SetRouteId(_RouteID_t{jp->matchShape.routeKind, r});
    a->SetRemainInfo(_RG_RemainInfo_t{end, IndoorPassTime(r)});
    if (!m_queue->PushBack(a)) {
        NDelete(a);
        return;
    }
    m_indoorRemainDone = static_cast<int>(static_cast<unsigned>(m_indoorRemainDone) | bit);
}

int CRGSignActionWriter::UpdateRemainDistAndTimeAction(const _RG_JourneyProgress_t* jp,
                                                                   const CRGSignAction* action,
                                                                   _RG_RemainInfo_t& info) const {
    if (jp == nullptr || action == nullptr || m_route == nullptr) return 1;
    const int v = jp->addDist;
    unsigned outCount = 0;
    const int outEnd = m_route->GetRouteInfoItemCnt(outCount) == 1 ? RouteEnd(outCount) : 0;
    int time = 0;
    if (!IsSupportIndoorNavi()) {
        CalcRemainTime(jp, outCount, time);
        info.remainDist += outEnd - v;
        info.remainTime += time;
        return 1;
    }
    const _RouteID_t id = action->GetRouteId();
    const int inEnd = IndoorRouteEnd(id.routeIdx);
    unsigned inCount = 0;
    if (id.routeIdx >= 0) m_route->GetIndoorRouteInfoItemCnt(static_cast<unsigned>(id.routeIdx), inCount);
    const bool final = m_route->IsFinalRoute() != 0;
    int dist = 0;
    if (outCount == 0) {
        dist = inEnd - v;
        CalcIndoorRemainTime(jp, id, inCount, time);
    } else if (id.routeKind != 1) {
        CalcRemainTime(jp, outCount, time);
        if (final) {
            dist = outEnd - v;
        } else {
            dist = inEnd + outEnd - v;
            time += IndoorPassTime(id.routeIdx);
        }
    } else {
        CalcIndoorRemainTime(jp, id, inCount, time);
        if (final) {
            dist = inEnd + outEnd - v;
            time += OutdoorPassTime();
        } else {
            dist = inEnd - v;
        }
    }
    info.remainDist += dist;
    info.remainTime += time;
    return 1;
}

}  // namespace walk_navi
