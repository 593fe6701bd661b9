// CIndoorSimulateCore: the process-wide indoor route simulator. The host
// parses a walk plan's indoor route, starts the simulation thread and sends
// commands (pause, resume, speed, step, POI updates) that the thread applies
// at its next tick; each tick walks the route on and reports through notices
// on the map message bus and the point queue:
//   4097 parsed, 4098 not parsed, 4099 point queued (x, y), 4100 heading,
//   4101 POI event (leg << 16 | step, poi << 16 | state), 4102 step entered,
//   4103 end of route (then the walker pauses).
// Positions are "zq09mc" Mercator metres truncated to int.
//
// Ticks come every TickInterval() ms (a class-wide setting, 500 by default);
// with an interval of 0 or less the thread ticks only when StepTick asks.
// The walker advances the distance of one 500 ms tick at the set speed per
// tick, whatever the interval.
//
// Threads: host calls from any thread; the simulation thread runs
// IndoorSimulateRun. Three locks, never held together and never held while
// posting: the message mutex (command queue), the point mutex (point queue
// and latest POI event) and the calculator's own. ParserRoute refuses while
// the thread runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_parser.h"
#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_calc.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

enum : unsigned {
    kIndoorMsgParsed = 4097,
    kIndoorMsgParseFailed = 4098,
    kIndoorMsgPoint = 4099,
    kIndoorMsgHeading = 4100,
    kIndoorMsgPoi = 4101,
    kIndoorMsgStep = 4102,
    kIndoorMsgArrived = 4103,
};

// type: 2 pause, 3 resume, 4 speed, 5 step index, 6 POI-update switch; 255 none.
struct Walk_IndoorSimulate_Message {
    uint8_t type;
    int id;
    int value;
    double speed;
};

struct Walk_IndoorSimulate_Point {
    int x;
    int y;
    int shapeIndex;
    int stepIndex;
    int stepChanged;
};

class CIndoorSimulateCore : public _tavmo_vi::CVThread {
public:
    enum { kTickMs = 500, kPointQueueMax = 256, kWaitMs = 2000 };

    // Allocates and constructs a core; null when memory fails.
    static CIndoorSimulateCore* Create();
    // Stops and joins the thread, then destroys and frees the core.
    static void Release(CIndoorSimulateCore* core);

    CIndoorSimulateCore();
    ~CIndoorSimulateCore() override;

    int Init();
    // Stops and joins the thread, empties the queues.
    void UnInit();
    // 0 parsed (4097); 1 failed or refused while running (4098).
    int ParserRoute(const WalkRoute& route);
    // As ParserRoute for a framed planning reply.
    int ParserRouteFramed(const char* bytes, unsigned length);
    // 0 running; -1 when the thread did not start within kWaitMs.
    int Start();
    // 0; waits at most kWaitMs for the thread to end.
    int Stop();
    int Pause();
    int Resume();
    int IsPause() const { return m_pause.load(); }
    // -1 for a speed below 0.000001 m/s or a negative index; else 0.
    int SetIndoorSimulateSpeed(double speed);
    int SetIndoorSimulateStepIndex(int index);
    int EnablePoiUpdate(int on);
    // 0 with the oldest queued point taken; -1 (all fields 0) when none.
    int GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out);
    int GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out);
    IndoorSimulateRunningData* getRunningDrawRouteStepPoisData();

    void PostIndoorSimulateMessageDeque(const Walk_IndoorSimulate_Message& msg);
    // Takes the oldest command (type 255 when none): 1 when more remain.
    int GetIndoorSimulateMessageDeque(Walk_IndoorSimulate_Message& msg);
    int GenerateMessageID();
    void IndoorSimulateHandleMessage(const Walk_IndoorSimulate_Message& msg);
    void HandleSimulateSpeedChangedMessage(const Walk_IndoorSimulate_Message& msg);
    void HandleSimulateStepChangedMessage(const Walk_IndoorSimulate_Message& msg);
    void HandleSimulateEnablePoiUpdate(const Walk_IndoorSimulate_Message& msg);
    // Queues the point (the newest kPointQueueMax stay), then posts 4099.
    void HandleSimulatePoint(const Walk_IndoorSimulate_Point& point);
    void HandleSimulatePoint(const Walk_IndoorSimulate_InsertPosInfo&) {}
    void HandleSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& info);
    static unsigned int IndoorSimulateRun(void* self);
    // The simulator's map layer draws nothing: 1, the bundle untouched.
    int GetIndoorSimulateRouteLayerDataCallback(_tavmo_vi::CVBundle& bundle, unsigned long layer, void*& user);
    // A line bundle of points ("ty" 2, "nst", "fst", "in", "of" 0, "geo").
    static int BuildRouteLineBundle(_tavmo_vi::CVBundle& bundle, const _tavmo_vi::CVArray<_NE_Pos_t>& points, int in,
                                    int nst, int fst);

    // The tick setting (ms; 0 or less: ticks only when stepped).
    static void SetTickInterval(int ms);
    static int TickInterval();
    // Wakes the running thread for one tick and waits for it: 1, or 0 when
    // the thread does not run or the tick did not finish within kWaitMs.
    int StepTick();
    // Commands waiting, points queued.
    int GetMessageCount();
    int GetPointCount();
    CIndoorCalcSimulatePoint& Calculator() { return m_calc; }
    const CSimulateIndoorRoute& Route() const { return m_route; }

private:
    // Drains the command queue, then advances the walker once.
    void RunOneTick();
    void Report(const Walk_IndoorSimulate_InsertPosInfo& info);
    void Queue(uint8_t type, int value, double speed);
    int FinishParse(int result);

    static std::atomic<int> s_tickMs;

    _tavmo_vi::CVEvent m_started;
    _tavmo_vi::CVEvent m_ended;
    _tavmo_vi::CVEvent m_wake;
    _tavmo_vi::CVEvent m_tickDone;
    CNMutex m_messageMutex;  // "IndoorSimulateMessageDeque": m_messages
    _tavmo_vi::CVArray<Walk_IndoorSimulate_Message> m_messages;
    CNMutex m_pointMutex;  // "WNaviRouteMutex": m_points, m_poiInfo
    _tavmo_vi::CVArray<Walk_IndoorSimulate_Point> m_points;
    Walk_IndoorSimulate_PoiInfo m_poiInfo;
    std::atomic<int> m_stop{0};
    std::atomic<int> m_isStarted{0};
    std::atomic<int> m_pause{0};
    std::atomic<int> m_messageId{0};
    std::atomic<unsigned> m_ticks{0};
    int m_stepIndex = 0;
    double m_speed = 0.0;
    CIndoorRouteParser m_parser;
    CSimulateIndoorRoute m_route;
    CIndoorCalcSimulatePoint m_calc;
};

}  // namespace walk_navi
