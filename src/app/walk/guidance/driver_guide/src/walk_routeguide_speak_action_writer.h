// CRGSpeakActionWriter decides when and what walking guidance says. On each
// journey update it moves a window of guide points along the route and
// places speak actions for them: an anchor (add distance, metres from the
// route start), a speaking window around it (start and stop timing, metres
// before and past the anchor) and the prompt as a voice code string. Then it
// moves every queued action through its states (0 waiting, 1 due, 2 due
// again, 3 due but silent, 4 finished).
//
// Prompts: the opening prompt and its merge with the first turn; the 100 m,
// 50 m and turn prompts of crossings; way points; the destination leading
// indoors; server broadcasts; for cycling the 200 m, lead and turn prompts,
// cross fronts, push-cycle sections, the e-bicycle destination and leaving a
// ferry; indoor prompts; and the go-along prompts that fill long straight
// stretches and repeat at fixed remaining distances.
//
// Make results: 1 done (also when there is nothing to say), 2 missing input
// or a guide point of the wrong kind, 3 out of memory or a full queue, 4
// missing configuration or guide point, 9 the prompt would not start before
// the destination prompt (no action made); the window also passes on 6 (last
// guide point) and 7 (guide points not built that far yet: nothing moves).
//
// Ownership: queued actions are the queue's (NNew blocks of one); a maker
// that fails frees what it made. The queue holds at most kMaxQueuedActions.
//
// Threads: the engine thread only; no locks.
#pragma once

#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_broadcast.h"

namespace walk_navi {

class CRGSpeakActionWriter : public CRGActionWriter {
public:
    static constexpr int kMaxQueuedActions = 100;
    // The most actions one guide point makes (go-along, 200 m or 100 m,
    // lead, turn, e-bicycle destination, way point).
    static constexpr int kMostActionsPerGP = 6;
    // Milliseconds after building the start face-POI hint during which the
    // opening prompt is not spoken (the hint was just shown).
    static constexpr unsigned kFacePoiQuietMs = 8000;

    CRGSpeakActionWriter();
    ~CRGSpeakActionWriter() override;

    CRGActionWriter* SetConfig(const CRGConfig* config) override;
    // startFlag: 1 at a guidance start, 0 after a re-planned route;
    // recordedFlag: 1 on a recorded or simulated fix source.
    int Init(CRoute* route, CRGGuidePoints* points, int startFlag, int recordedFlag) override;
    int Uninit() override;
    // 2 without a progress; 1 (nothing made) when it is not valid, without a
    // queue or with a full queue.
    int MakeAction(const _RG_JourneyProgress_t* jp) override;
    // 2 without a progress or queue, else 1.
    int UpdateAction(const _RG_JourneyProgress_t* jp) override;
    // The base's trim over speak actions.
    int TrimAction(const _RG_JourneyProgress_t* jp) override;
    int GetActiveActionCount() override;
    int GetActiveAction(int n, CRGAction** out) override;
    int AppendActiveActions(CVArray<CRGAction*>& out) override;
    // Off: every pass visits every prompt (checks of the far prompts
    // against the plain pass). Takes effect at the next pass.
    void FollowFarPrompts(bool on) {
        m_followFar = on;
        m_split = false;
    }
    // Applies the configured word map (first pair found, same-length words
    // only) and reads ASCII digits with the configured digit string. 1.
    int TransformRoadName(CVString& name) override;

    virtual int UpdateStartAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action, int index);
    virtual void StartDerictionAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action);
    virtual void BuildDerictionActionVoice(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action, CVString& out);
    virtual void UpdateDerictionAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action);

    // Remaining distances at which a go-along prompt is repeated; -1 for none.
    static int CalcNextSpeakPos(_NE_NaviType_Enum type, int dist, int first);
    static int CalcWalkNextSpeakPos(int dist, int first);
    static int CalcCycleNextSpeakPos(int dist, int first);
    // 沿<road>继续直行 (骑形 for cycling), or the footbridge and underpass words.
    static void BuildDirectGuideVoiceCodeString(_NE_Maneuver_Kind_Enum maneuver, _NE_NaviType_Enum type,
                                                const CVString& roadName, CVString& out);
    // Appends 850米, 1公里, 1.3公里... of the rounded distance; nothing at 0.
    static void BuildDirectGuideDistText(int dist, CVString& out);

    // Moves the window (previous, last turn, current, next, second next) by
    // one guide point of the kinds.
    int GetNextGP(const _RG_GP_Kind_t* kinds);
    // Appends the words of a guide point. 4 for a null point, 2 for a kind
    // without words or a crossing without out-link.
    int ConnectVoiceString(const CRGGuidePoint* gp, CVString& text, int roadNameSwitch, int unused,
                           int trafficLightWord);

    int MakeWalkBroadcastAction(const _RG_JourneyProgress_t* jp);
    int MakeBroadcastAction(const _RG_JourneyProgress_t* jp, const CBroadcastDetailGuide& guide,
                            CRGActionQueue* queue);

    // Walking.
    int MakeWalkAction(const _RG_JourneyProgress_t* jp);
    int MakeOpeningAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous, const CRGGuidePoint* start,
                          const CRGGuidePoint* next, const CRGGuidePoint* secondNext, CRGActionQueue* queue);
    int BuildStartFacePoiVoice(const CRGGuidePoint* start, const CVString& roadName, CVString& text);
    int MakeNormalWalkCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                  const CRGGuidePoint* gp, const CRGGuidePoint* next, int lead, int notifyNPC,
                                  int roadNameSwitch, int vibration, CRGActionQueue* queue);
    int GeneralWalkCrossVoiceString(const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGSpeakAction* action,
                                    int dist, int roadNameSwitch, CVString& text);
    int GeneralWalkTwoOutlinkCrossVoiceString(int dist, CVString& text, CVString& distText);
    int GeneralWalkFCrossVoiceString(const CRGGuidePoint* gp, CVString& text, CVString& distText);
    int MakeWalkCrossTurnActionAt30m(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                     const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeWalkWaypointAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                               const CRGGuidePoint* lastTurn, const CRGGuidePoint* wayPoint,
                               const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeNormalWalkCrossActionAfter25m(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                          const CRGGuidePoint* gp, const CRGGuidePoint* next, int lead,
                                          int notifyNPC, CRGActionQueue* queue);
    int MakeDestAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                       const CRGGuidePoint* next, CRGActionQueue* queue);

    // Cycling and electric bicycles.
    int MakeCycleAction(const _RG_JourneyProgress_t* jp);
    int MakeCycleCrossAction(const _RG_JourneyProgress_t* jp);
    int MakeNormalCycleCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                   const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeNormalCycleCrossActionFor200m(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                          const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                          CRGActionQueue* queue);
    int MakeNormalCycleCrossActionForSpeakDist(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                               const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                               CRGActionQueue* queue, int lead, int vibration,
                                               const CVString& leadIn);
    int MakeCycleCrossTurnAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                 const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int Make100mDestActionForEBicycle(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                      const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeCrossFrontAction(const _RG_JourneyProgress_t* jp);
    int GetNextCrossFrontGP(const _RG_GP_Kind_t* kinds);
    int MakeNormalCycleCrossFrontAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                        const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakePushCycleAction(const _RG_JourneyProgress_t* jp);
    int MakePushCycleStart100mAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp,
                                     CRGActionQueue* queue);
    int MakePushCycleStartAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp, CRGActionQueue* queue);
    int MakePushCycleEndAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp, CRGActionQueue* queue);
    int MakeCyclePOIAction(const _RG_JourneyProgress_t*) { return 1; }

    // Indoor, ferry and go-along prompts.
    int MakeIndoorWalkAction(const _RG_JourneyProgress_t* jp);
    int MakeIndoorNormalWalkAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                   const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeIndoorStartAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                              const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeIndoorDestAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                             const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeIndoorCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                              const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeOutdoorDestToIndoorAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                      const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    int MakeLeaveFerryAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                             const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue);
    void InsertDirectionAction(const _RG_JourneyProgress_t* jp, unsigned int addDist, int length,
                               const CRGGuidePoint* gp, CRGActionQueue* queue);

private:
    struct Window {
        int addDist;
        int start;
        int stop;
    };

    void ClearWalkState();
    // A new prompt: a retired one made new again, else an NNew block; null
    // when none can be allocated.
    CRGSpeakAction* TakeAction();
    // Destroys a prompt taken out of the queue, or keeps it (renewed, with
    // its texts' storage) for the next prompt made.
    void Retire(CRGSpeakAction* action);
    // The queue split for the update passes: the prompts before m_awakeEnd
    // are visited; the rest wait far ahead (state 0, not the arrival
    // prompt), follow m_pass and are neither due nor ended while the
    // walker is not past m_tailWake. False when the queue or one of those
    // prompts changed since the split.
    bool SplitCurrent() const;
    void Resplit(int v);
    void UnfollowAll();
    // The queue's last action; null when empty.
    const CRGAction* QueueTail() const;
    // After SaveGP filed a in the writer's own queue.
    void Filed(CRGSpeakAction* a);
    // The route distance up to which a waiting prompt only moves.
    static long long WakeDist(const CRGSpeakAction* a);
    // Room in the queue for n more actions. Makers check it before they move
    // a window, so that a guide point is never passed with prompts dropped.
    bool HasRoom(int n) const { return m_queue != nullptr && m_queue->GetCount() + n <= kMaxQueuedActions; }
    // A new speak action with the common fields; null without memory.
    CRGSpeakAction* NewAction(const _RG_JourneyProgress_t* jp, const Window& w, int gpAddDist,
                              const CVString& codes);
    // Queues the action (the cloud-guide rule first when asked): 1, or 3
    // when the queue is full or cannot grow (the action is freed).
    int Queue(CRGSpeakAction* action, const CRGGuidePoint* gp, CRGActionQueue* queue, bool cloudRule);
    // Queues a push-cycle prompt (one literal text, sound level 1000).
    int QueuePushCycle(const _RG_JourneyProgress_t* jp, const Window& w, const CRGGuidePoint* gp,
                       const char16_t* text, int type, CRGActionQueue* queue);
    // The turn placement: anchor max(E + M, G - L), moved to G (or G - L for
    // a construction point) when that is not before G. 9 when the window
    // would not start before the destination prompt.
    int PlaceTurn(int end, int gpAddDist, int lead, int margin, bool construction, Window& w) const;
    // The same with the anchor kept at or before G and the tail A - G.
    int PlaceClamped(int end, int gpAddDist, int lead, int margin, Window& w) const;
    // The window stops before the destination prompt.
    void CutAtDest(const Window& w, int& stop) const;
    int Margin() const { return m_config ? m_config->m_gpMargin : 15; }
    // Metres around a repetition point within which a go-along prompt is repeated.
    int RepeatTolerance() const { return m_naviType == NE_NaviType_Walk ? 15 : 30; }
    int RelationDist() const { return m_config ? m_config->m_closeGPGap : 60; }
    int IsRelated(const CRGGuidePoint* gp, const CRGGuidePoint* next) const;
    void DirectionRoadName(const _RG_JourneyProgress_t* jp, const CRGSpeakAction* action, CVString& name) const;
    int IndoorRouteIndex(const _RG_JourneyProgress_t* jp) const;
    int IndoorRouteDone(int k) const;
    void ManeuverOfGP(const CRGGuidePoint* gp, CRGSpeakAction* action, int withCross) const;

    // A crossing's in-road name as spoken and its out-road name.
    struct CrossNames {
        _Route_GuideID_t id{};
        int addDist = 0;
        unsigned kind = 0;
        CVString in;
        CVString out;
        const CRPLink* outLink = nullptr;  // the road out was read from
    };
    // gp's names: made into scratch, or, within one MakeWalkAction, kept
    // for the guide points that call speaks of again.
    const CrossNames& NamesOf(const CRGGuidePoint* gp, CrossNames& scratch);

    int m_startTimingCap = 0;
    int m_stopTimingFloor = -25;
    int m_walkDone = 0;
    // The walk's window: previous, last turn, current, next and the one
    // after, in slots, so that a step moves slot numbers rather than guide
    // points. Previous and last turn may share a slot; no other two do, and
    // one slot is always free for the point a step fetches.
    CRGGuidePoint m_slots[6];
    int m_previousAt = 0;
    int m_lastTurnAt = 1;
    int m_currentAt = 2;
    int m_nextAt = 3;
    int m_secondNextAt = 4;
    CRGGuidePoint& Previous() { return m_slots[m_previousAt]; }
    CRGGuidePoint& LastTurn() { return m_slots[m_lastTurnAt]; }
    CRGGuidePoint& Current() { return m_slots[m_currentAt]; }
    CRGGuidePoint& Next() { return m_slots[m_nextAt]; }
    CRGGuidePoint& SecondNext() { return m_slots[m_secondNextAt]; }
    // A slot none of the five uses.
    int FreeSlot() const;
    int m_crossFrontDone = 0;
    CRGGuidePoint m_crossFrontWindow[3];  // previous, current, next
    int m_pushCycleDone = 0;
    int m_pushCycleIndex = 0;
    CRGVCContainer m_phrases;
    // Indoor routes whose prompts are made (each once per route).
    CVArray<int> m_indoorDone;

    CRGSpeakPass m_pass;
    // Prompts filed far ahead since the last pass follow the walker's
    // distance they were made at (m_fresh) until the next pass.
    CRGSpeakPass m_madePass;
    std::vector<CRGSpeakAction*> m_fresh;
    bool m_followFar = true;
    bool m_split = false;
    int m_awakeEnd = 0;
    int m_splitCount = 0;
    unsigned m_splitSaves = 0;
    unsigned m_splitEpoch = 0;
    const CRGAction* m_splitTail = nullptr;  // the queue's last action at the split
    long long m_tailWake = 0;
    // The road names of the last crossings named while making prompts, kept
    // from one guide point to the next (a crossing is named again as the
    // next one's predecessor) until the route, its guide points or the
    // configuration change or the walk starts again.
    CrossNames m_names[3];
    int m_nameCount = 0;
    int m_nameNext = 0;  // the slot taken next (the oldest once all are filled)
    unsigned m_namesEpoch = 0;
    const CRGGuidePoints* m_namesPoints = nullptr;
    bool m_keepNames = false;
    // Retired prompts (renewed) for the next ones made: most of a prompt's
    // blocks are its texts.
    static constexpr int kSpareActions = 4;
    CRGSpeakAction* m_spares[kSpareActions] = {};
    int m_spareCount = 0;
    // A crossing prompt's codes and guide words are built here, emptied
    // first, and copied into the prompt: their storage serves the next one.
    CVString m_codesScratch;
    CVString m_guideScratch;
    static CVString& Emptied(CVString& s) {
        s.ReleaseBuffer(0);
        return s;
    }
    void ForgetNames() {
        m_nameCount = 0;
        m_nameNext = 0;
    }
};

}  // namespace walk_navi
