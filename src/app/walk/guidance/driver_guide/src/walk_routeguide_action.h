// Actions and the action-writer frame: CRGAction is one thing guidance will
// do at a point of the route (speak or show a sign); CRGActionWriter is the
// base of the writers that make actions from guide points, with the queue
// operations they share; CRGActionWriterControl drives a speak writer and a
// sign writer in a fixed order on every journey progress (trim, make,
// update, collect).
//
// Ownership: actions are NNew blocks of one owned by their writer's queue.
// Actions handed out by GetActiveAction stay the writer's.
//
// Threads: the engine thread.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"

namespace walk_navi {

enum _RG_Action_Kind_Enum : int { RG_Action_None = 0, RG_Action_Speak = 1, RG_Action_Sign = 2 };
enum _RG_Action_State_Enum : int {
    RG_ActionState_Waiting = 0,
    RG_ActionState_Due = 1,
    RG_ActionState_Updated = 2,
    RG_ActionState_Silent = 3,
    RG_ActionState_Ended = 4,
};
enum _RG_GP_Relationship_Enum : int { RG_GP_Separate = 0, RG_GP_Close = 1 };

struct _NE_Guide_Setting_t {
    int first;
    int second;
};

class CRGAction {
public:
    CRGAction() = default;
    virtual ~CRGAction() = default;
    CRGAction(const CRGAction&) = delete;
    CRGAction& operator=(const CRGAction&) = delete;

    virtual void SetActionKind(_RG_Action_Kind_Enum k) { m_kind = k; }
    virtual void SetActionState(_RG_Action_State_Enum s) { m_state = s; }
    virtual void SetDistFromVehicle(int d) { m_distFromVehicle = d; }
    virtual void SetAddDist(int d) { m_addDist = d; }
    virtual void SetGPAddDist(int d) { m_gpAddDist = d; }
    virtual void SetGPLength(int l) { m_gpLength = l; }
    virtual void SetStartTiming(int t) { m_startTiming = t; }
    virtual void SetStopTiming(int t) { m_stopTiming = t; }
    virtual _RG_Action_Kind_Enum GetActionKind() const { return m_kind; }
    virtual _RG_Action_State_Enum GetActionState() const { return m_state; }
    virtual int GetDistFromVehicle() const { return m_distFromVehicle; }
    virtual int GetAddDist() const { return m_addDist; }
    virtual int GetGPAddDist() const { return m_gpAddDist; }
    virtual int GetGPLength() const { return m_gpLength; }
    virtual int GetStartTiming() const { return m_startTiming; }
    virtual int GetStopTiming() const { return m_stopTiming; }

    void SetOutLinkWidth(float w) { m_outLinkWidth = w; }
    float GetOutLinkWidth() const { return m_outLinkWidth; }
    void SetRouteId(const _RouteID_t& id) { m_routeId = id; }
    const _RouteID_t& GetRouteId() const { return m_routeId; }
    // min(len, field size) bytes; nothing for a null buffer.
    void SetBuildingId(const char* id, int len);
    void SetFloorId(const char* id, int len);
    void GetBuildingId(char* out, int len) const;
    void GetFloorId(char* out, int len) const;
    void SetManeuverKind(_NE_Maneuver_Kind_Enum k) { m_maneuverKind = k; }
    _NE_Maneuver_Kind_Enum GetManeuverKind() const { return m_maneuverKind; }
    void SetHaveFacePoi(int v) { m_haveFacePoi = v; }
    int HaveFacePoi() const { return m_haveFacePoi; }
    void SetNotifyNPC(int v) { m_notifyNPC = v; }
    int GetNotifyNPC() const { return m_notifyNPC; }
    void SetCross(int v) { m_cross = v; }
    int IsCross() const { return m_cross; }
    void SetWalkKind(_RP_Walk_Kind_Enum k) { m_walkKind = k; }
    _RP_Walk_Kind_Enum GetWalkKind() const { return m_walkKind; }
    virtual void SetInLinkName(const CVString& n) { m_inLinkName = n; }
    virtual const CVString& GetInLinkName() const { return m_inLinkName; }

protected:
    CVString& InLinkName() { return m_inLinkName; }

private:
    _RG_Action_Kind_Enum m_kind = RG_Action_None;
    _RG_Action_State_Enum m_state = RG_ActionState_Waiting;
    int m_distFromVehicle = -1;
    int m_addDist = -1;
    int m_gpAddDist = -1;
    int m_gpLength = 0;
    int m_startTiming = 0;
    int m_stopTiming = 0;
    float m_outLinkWidth = 0.0f;
    _RouteID_t m_routeId{};
    char m_buildingId[32] = {};
    char m_floorId[8] = {};
    _NE_Maneuver_Kind_Enum m_maneuverKind = NE_Maneuver_None;
    int m_haveFacePoi = 0;
    int m_notifyNPC = 1;
    int m_cross = 0;
    _RP_Walk_Kind_Enum m_walkKind = RP_Walk_None;
    CVString m_inLinkName;
};

typedef CNDeque<CRGAction*> CRGActionQueue;

class CRGActionWriter {
public:
    CRGActionWriter();
    virtual ~CRGActionWriter();
    CRGActionWriter(const CRGActionWriter&) = delete;
    CRGActionWriter& operator=(const CRGActionWriter&) = delete;

    virtual CRGActionWriter* SetConfig(const CRGConfig* config) {
        m_config = config;
        return this;
    }
    // 1, or 2 without a queue.
    virtual int Init(CRoute* route, CRGGuidePoints* guidePoints, int startFlag, int recordedFlag);
    virtual CRGActionWriter* SetNaviType(_NE_NaviType_Enum t) {
        m_naviType = t;
        return this;
    }
    virtual CRGActionWriter* SetNaviScene(_NE_NaviScene_Enum s) {
        m_scene = s;
        return this;
    }
    virtual CRGActionWriter* SupportIndoorNavi(int on) {
        m_indoorSupport = on;
        return this;
    }
    virtual int IsSupportIndoorNavi() const { return m_indoorSupport; }
    virtual int PrepareUninit();
    virtual int Uninit();
    virtual int MakeAction(const _RG_JourneyProgress_t* progress) = 0;
    virtual int BuildParagraphActionQueue(CRGActionQueue* queue);
    virtual int UpdateAction(const _RG_JourneyProgress_t* progress);
    virtual int TrimAction(const _RG_JourneyProgress_t* progress);
    virtual int GetActiveActionCount() = 0;
    virtual int GetActiveAction(int i, CRGAction** out) = 0;
    // Appends every active action, in the order GetActiveAction hands them
    // out: 1, or 2 when one could not be had. One walk over the queue where
    // a writer overrides it.
    virtual int AppendActiveActions(CVArray<CRGAction*>& out);
    virtual int TransformRoadName(CVString& name);
    virtual int GetDestActionAddDist() const;

    int SetRouteResult(CRoute* route) {
        m_route = route;
        ++m_routeEpoch;
        return 1;
    }
    int SetGuidePoints(CRGGuidePoints* gps) {
        m_guidePoints = gps;
        return 1;
    }
    CRGActionWriter* ChangeGuideSetting(const _NE_Guide_Setting_t& s) {
        m_guideSetting = s;
        return this;
    }
    CRGActionWriter* RemoveAllDeqActions();
    int GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int& nearest) const;
    int GetActionsByAddDist(unsigned from, unsigned length, CVArray<CRGAction*>& out) const;
    // Inserts action into queue (the writer's own when null) after the last
    // action whose guide-point distance is not greater: 1; 4 for a null
    // action; 3 when the queue cannot grow (the action is destroyed).
    int SaveGP(CRGAction* action, CRGActionQueue* queue);
    int GetGPRelation(const CRGGuidePoint* prev, const CRGGuidePoint* cur, int dist,
                      _RG_GP_Relationship_Enum* rel) const;
    void GetCrossGPInRoadName(const CRGGuidePoint* gp, CVString& name) const;
    // The out-road's name as it is spoken; link, when given, gets the road
    // it was read from (null when none was read).
    void GetCrossGPOutRoadName(const CRGGuidePoint* gp, CVString& name, const CRPLink** link = nullptr);

    CRGActionQueue* GetQueue() { return m_queue; }
    // Bumped whenever the writer empties its queue.
    unsigned GetQueueEpoch() const { return m_queueEpoch; }
    // Bumped by every SaveGP.
    unsigned GetSaveCount() const { return m_saves; }
    int GetLastSavedGPAddDist() const { return m_lastSavedGPAddDist; }
    int GetStartFlag() const { return m_startFlag; }
    int GetRecordedFlag() const { return m_recordedFlag; }

protected:
    void DestroyAll();

    const CRGConfig* m_config = nullptr;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    CRoute* m_route = nullptr;
    CRGGuidePoints* m_guidePoints = nullptr;
    CRGActionQueue* m_queue = nullptr;
    int m_startFlag = 0;
    int m_recordedFlag = 0;
    _NE_Guide_Setting_t m_guideSetting{};
    int m_lastSavedGPAddDist = 0;
    _NE_NaviScene_Enum m_scene = NE_NaviScene_Outdoor;
    int m_indoorSupport = 0;
    int m_writerWords[2] = {1, 0};
    int m_indoorRemainDone = 0;
    int m_indoorSignsDone = 0;
    unsigned m_queueEpoch = 0;
    unsigned m_routeEpoch = 0;  // bumped whenever the route is handed over
    unsigned m_saves = 0;

private:
    // The last ends GetDestActionAddDist measured and whether they were
    // under 50 m apart: the route's ends rarely move, the measure is dear.
    struct DestEnds {
        bool known = false;
        _NE_Pos_t last{};
        _NE_Pos_t end{};
        bool near = false;
    };
    mutable DestEnds m_destEnds;
};

class CRGActionWriterControl {
public:
    // Makes its own speak writer, then its sign writer (NNew blocks of one;
    // a writer that cannot be allocated stays null and is skipped).
    CRGActionWriterControl();
    // Takes over two NNew writers (the speak writer, then the sign writer).
    CRGActionWriterControl(CRGActionWriter* speak, CRGActionWriter* sign);
    // Uninit and destroys both, the speak writer first.
    ~CRGActionWriterControl();
    CRGActionWriterControl(const CRGActionWriterControl&) = delete;
    CRGActionWriterControl& operator=(const CRGActionWriterControl&) = delete;

    int SetConfig(const CRGConfig* config);
    int SetNaviType(_NE_NaviType_Enum t);
    int SetNaviScene(_NE_NaviScene_Enum s);
    int SupportIndoorNavi(int on);
    int Init(CRoute* route, CRGGuidePoints* gps, int startFlag, int recordedFlag);
    int SetRouteResult(CRoute* route);
    int SetGuidePoints(CRGGuidePoints* gps);
    int PrepareUninit();
    int Uninit();
    int RemoveAllDeqActions();
    int ChangeGuideSetting(const _NE_Guide_Setting_t& s);
    int MakeAction(const _RG_JourneyProgress_t* progress);
    int UpdateAction(const _RG_JourneyProgress_t* progress);
    int TrimAction(const _RG_JourneyProgress_t* progress);
    int BuildParagraphActionQueue(CRGActionQueue* queue);
    int GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int* nearest);
    // 4 for a null progress or a non-empty out; 2 without guide points or
    // when a writer refuses an index (out is then cleared); else 1 with the
    // speak writer's active actions first.
    int GetActiveAction(const _RG_JourneyProgress_t* progress, CVArray<CRGAction*>& out);

    CRGActionWriter* GetSpeakWriter() { return m_writers[0]; }
    CRGActionWriter* GetSignWriter() { return m_writers[1]; }

private:
    CRGActionWriter* m_writers[2] = {nullptr, nullptr};
    CRGGuidePoints* m_guidePoints = nullptr;
};

}  // namespace walk_navi
