// The jam label context (type 3): per route and jam the stretch of route
// points, its condition segments, the route's MD5 and the road events on it;
// the current jam (the one whose label was placed last), sent back with every
// request; the style tables of the jam callouts; and the anchor points ahead
// of the car on a jam's congested segments.
//
// Threads: Update, Reset, GetReqParams and the placement calls (Anchors,
// GetJamUgc(s)) on the map run loop; RouteMd5 on a click's thread;
// NeedStatistic on the GL thread. The run loop is the only writer of the
// jams: it changes them under m_lock, and RouteMd5 reads under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

class JamLabelContext : public CarLabelContext {
public:
    // Host values outside these bounds refuse the item.
    static constexpr int kMaxRouteIdx = 31;
    static constexpr int kMaxJamIndex = 4095;
    // Jam entries kept per route (the one filled longest ago leaves first).
    static constexpr size_t kMaxJamsPerRoute = 256;
    // Larger arrays of one item are refused; more road events are dropped.
    static constexpr int kMaxShapePoints = 1 << 16;
    static constexpr int kMaxConditions = 1 << 14;
    static constexpr int kMaxUgcs = 256;

    struct ConditionSeg {
        int condition = 0;
        int endIndex = 0;  // route shape index where the condition ends
    };
    struct JamUgc {
        _VPoint3 pos{0, 0, 0};
        int index = -1;  // route shape index; -1: no event
        int dist = -1;
        int type = -1;
        uint32_t idLow = 0xFFFFFFFFu;
        uint32_t idHigh = 0xFFFFFFFFu;
        CVString info;
        int condition = -1;
    };
    struct JamData {
        int offset = 0;    // route shape index of shape[0]
        int version = -1;  // -1 while empty
        std::vector<_VPoint3> shape;
        std::vector<ConditionSeg> conditions;
        CVString routeMd5;
        std::vector<JamUgc> ugcs;
        uint64_t filled = 0;  // fill order, for the per-route bound
    };
    struct Anchor {
        _VPoint3 pos{0, 0, 0};
        int index = 0;
        int condition = 0;
    };

    explicit JamLabelContext(CBaseLayer& layer);

    // "type" 3, "version", "refresh" (then cleared), "jamIndex", "jamVersion"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    // Version 0, no refresh, no jams; the current jam stays.
    void Reset() override;
    int Update(_tavmo_vi::CVBundle& item) override;
    // 1 once per version not shown yet while Update has armed the count.
    int NeedStatistic() override;

    // A placed label's jam becomes the current one (not while the map runs
    // an un-navigation or drag animation: then only a new request).
    void SetCurJamIndex(int routeIdx, int jamIndex);
    static int LabelMossStyleID(int bExpand, int direction);
    // The number under key as an int in [0, max] into out (0 when absent);
    // false for a value that is not such an int.
    static bool ReadIndex(const _tavmo_vi::CVBundle& item, const CVString& key, int max, int& out);
    // The keys of the jam items the context and its labels read, made once.
    struct JamKeys {
        const CVString carPos{"carPos"}, version{"version"}, routeIdx{"routeIdx"}, jamIndex{"jamIndex"}, shape{"shape"},
            condition{"condition"}, offset{"offset"}, routeMd5{"routeMD5"}, jamVersion{"jamVersion"},
            curRouteIdx{"curRouteIdx"}, inMoss{"inMoss"}, prefer{"prefer"}, text{"text"}, dist{"dist"}, time{"time"},
            index{"index"}, accDist{"accDist"}, jamType{"jamType"}, bExpand{"bExpand"}, fontTop{"fontTop"},
            fontBottom{"fontBottom"}, iconStyleId{"iconStyleID"}, jamInfo{"jamInfo"};
    };
    const JamKeys& JamItemKeys() const { return m_jamKeys; }
    // The entry's MD5; empty without one. Any thread.
    CVString RouteMd5(int routeIdx, int jamIndex) const;
    // The first road event of the entry at dist; a default one without.
    JamUgc GetJamUgc(int dist, int routeIdx, int jamIndex) const;
    // The road events ahead of the car (index, accDist) that are on screen.
    std::vector<JamUgc> GetJamUgcs(CMapStatus& status, int carIndex, int accDist, int routeIdx, int jamIndex) const;
    // The candidate points of a jam, in the order to try them.
    std::vector<Anchor> Anchors(CMapStatus& status, int prefer, int carIndex, int routeIdx, int jamIndex) const;

    // Style tables (0 for a missing key).
    int TextStyle(int key) const { return Lookup(m_textStyleIds, key); }
    int PlainStyle(int key) const { return Lookup(m_plainStyleIds, key); }
    int IconStyle(int key) const { return Lookup(m_iconStyleIds, key); }
    int GateStyle(int key) const { return Lookup(m_gateStyleIds, key); }
    int FontStyle(int key) const { return Lookup(m_fontStyleIds, key); }

    int CurJamIndex() const { return m_curJamIndex.load(std::memory_order_acquire); }
    int JamVersion() const { return m_jamVersion.load(std::memory_order_acquire); }
    _VPoint3 CarPos() const { return m_carPos; }
    // The entry, or null; run loop only.
    const JamData* Entry(int routeIdx, int jamIndex) const;
    size_t JamCount(int routeIdx) const;

private:
    static int Lookup(const std::map<int, int>& table, int key) {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    void SetupStyles();
    // The entry of (routeIdx, jamIndex), made when missing; lock held.
    JamData& Slot(int routeIdx, int jamIndex);

    std::map<int, int> m_textStyleIds;
    std::map<int, int> m_plainStyleIds;
    std::map<int, int> m_iconStyleIds;
    std::map<int, int> m_gateStyleIds;
    std::map<int, int> m_fontStyleIds;

    // Guards m_jams and m_fillCount against RouteMd5's reads.
    mutable std::mutex m_lock;
    std::map<int, std::map<int, JamData>> m_jams;
    uint64_t m_fillCount = 0;

    _VPoint3 m_carPos{0, 0, 0};  // run loop only
    const JamKeys m_jamKeys;
    std::atomic<int> m_refresh{0};
    std::atomic<int> m_curJamIndex{-1};
    std::atomic<int> m_jamVersion{0};
    std::atomic<int> m_statisticPending{0};
};
