// Simple-map signs of walking and cycling guidance.
//
// CRGSignAction is one sign along the route: the maneuver sign of a guide
// point (crossing, start, way point, destination, construction site, indoor
// point or an inserted go-along sign), the remaining distance and time, or
// a highlighted construction POI. It carries its texts with their word
// ranges, the crossing picture and the place of its stretch in the route
// shape.
//
// CRGSignActionWriter places those signs on the route as the walker goes
// (MakeAction), refreshes their distances, texts and states (UpdateAction)
// and cuts the route into the overview's paragraphs
// (BuildParagraphActionQueue).
//
// Ownership: actions are NNew blocks of one owned by the queue they were
// appended to. Via POIs point into the guide points and are not owned.
//
// Threads: the engine thread; no locks.
#pragma once

#include <utility>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"

namespace walk_navi {

enum _RG_SignAction_Kind_Enum : int {
    RG_SignKind_None = 0,
    RG_SignKind_SimpleMap = 1,
    RG_SignKind_RemainInfo = 2,
    RG_SignKind_HighlightPOI = 3,
};

struct _RG_RemainInfo_t {
    int remainDist;  // metres
    int remainTime;  // seconds
};

typedef CVArray<_NE_StrSeparateIdx_t> CRGRanges;

// A crossing picture held to its size: up to kInlinePoints points in
// place, more in a block of their own, so that a sign stays small. At most
// 100 points are held; the count may say more.
class CRGCrossShape {
public:
    static constexpr unsigned kInlinePoints = 16;
    static constexpr unsigned kMostPoints = 100;

    CRGCrossShape() = default;
    ~CRGCrossShape();
    CRGCrossShape(const CRGCrossShape&) = delete;
    CRGCrossShape& operator=(const CRGCrossShape&) = delete;

    // from's fields and its first pointCount points: false, with the shape
    // left empty, when a block for the points cannot be had.
    bool Assign(const _NE_CrossShape_t& from) {
        return Assign(from.points, from.pointCount, from.scale, from.unverifiedData, from.turnFlag);
    }
    // points holds min(count, kMostPoints) points.
    bool Assign(const _NE_Pos_t* points, unsigned count, double scale, int unverifiedData, int turnFlag);
    // As CopyCrossShape: to's points past the count keep their values.
    void CopyTo(_NE_CrossShape_t& to) const;

    unsigned PointCount() const { return m_count; }
    // The points held: min(PointCount(), kMostPoints).
    unsigned HeldCount() const { return m_count < kMostPoints ? m_count : kMostPoints; }
    const _NE_Pos_t* Points() const { return m_block != nullptr ? m_block : m_inline; }
    _NE_Pos_t* Points() { return m_block != nullptr ? m_block : m_inline; }
    double Scale() const { return m_scale; }
    int UnverifiedData() const { return m_unverifiedData; }
    int TurnFlag() const { return m_turnFlag; }

private:
    unsigned m_count = 0;
    int m_unverifiedData = 0;
    int m_turnFlag = 0;
    unsigned m_blockSize = 0;  // points m_block holds
    double m_scale = 0;
    _NE_Pos_t* m_block = nullptr;  // NMalloc, for more than kInlinePoints points
    _NE_Pos_t m_inline[kInlinePoints];  // only the first HeldCount() are set
};

class CRGSignAction final : public CRGAction {
public:
    CRGSignAction();
    ~CRGSignAction() override = default;

    // SetInLinkName's form that takes n over (left empty).
    void TakeInLinkName(CVString& n) {
        InLinkName() = std::move(n);
        n.Empty();
    }

    void SetSignKind(_RG_SignAction_Kind_Enum k) { m_signKind = k; }
    _RG_SignAction_Kind_Enum GetSignKind() const { return m_signKind; }
    // 0 the sign shows a distance, 1 its text alone.
    void SetGuideType(int t) { m_guideType = t; }
    int GetGuideType() const { return m_guideType; }
    void SetNextRouteName(const CVString& n) { m_nextRouteName = n; }
    void GetNextRouteName(CVString& out) const { out = m_nextRouteName; }
    void SetPOIInfo(const _NE_HighlightPOIInfo_t& i) { m_poiInfo = i; }
    int GetPOIInfo(_NE_HighlightPOIInfo_t& out) const {
        out = m_poiInfo;
        return 1;
    }
    void SetDistToNextGP(int d) { m_distToNextGP = d; }
    int GetDistToNextGP() const { return m_distToNextGP; }
    int GetFilterDistToNextGP() const { return m_filterDist; }
    void SetRemainInfo(const _RG_RemainInfo_t& r) { m_remain = r; }
    int GetRemainInfo(_RG_RemainInfo_t& out) const {
        out = m_remain;
        return 1;
    }
    // False, with no picture, when its points cannot be held.
    bool SetCrossShape(const _NE_CrossShape_t& s) { return m_crossShape.Assign(s); }
    _NE_CrossShape_t GetCrossShape() const;
    const CRGCrossShape& CrossShape() const { return m_crossShape; }
    CRGCrossShape& CrossShapeRef() { return m_crossShape; }
    void SetDirectShape(const CVArray<_NE_Pos_t>& s) { m_directShape.Copy(s); }
    void SetFCrossNumToTurn(int n) { m_fcrossNum = n; }
    int GetFCrossNumToTurn() const { return m_fcrossNum; }
    void SetFCrossDistToTurn(int d) { m_fcrossDist = d; }
    int GetFCrossDistToTurn() const { return m_fcrossDist; }
    void SetGuideDist(int d) { m_guideDist = d; }
    void SetGpPos(_NE_Pos_t p) { m_gpPos = p; }
    _NE_Pos_t GetGpPos() const { return m_gpPos; }
    void SetParagraphShapeIndex(const _NE_ParagraphShapeIndex_t& i) { m_shapeIndex = i; }
    int GetParagraphShapeIndex(_NE_ParagraphShapeIndex_t& out) const {
        out = m_shapeIndex;
        return 1;
    }
    void SetPassPOI(int v) { m_passPOI = v; }
    int IsPassPOI() const { return m_passPOI; }
    void SetPassingPOI(int v) { m_passingPOI = v; }
    int isPassingPOI() const { return m_passingPOI; }
    void SetPassingPOIGp(const CRGGuidePoint* gp) { m_passingPOIGp = gp; }
    const CRGGuidePoint* GetPassingPOIGp() const { return m_passingPOIGp; }
    // The action keeps copies of the via POIs (the guide-point list may
    // move its points as it grows); the getter hands out pointers to them.
    void SetViaPOIArray(const CVArray<CRGGuidePoint>& pois);
    int GetViaPOIArray(CVArray<CRGGuidePoint*>& out) const;
    int ViaPOICount() const { return m_viaPOIs.GetSize(); }
    const CRGGuidePoint& ViaPOI(int i) const { return m_viaPOIs[i]; }
    void SetActionLength(int l) { m_actionLength = l; }
    int GetActionLength() const { return m_actionLength; }
    void SetInsertDirectFlag(int v) { m_insertDirect = v; }
    int IsInsertDirectFlag() const { return m_insertDirect; }

    void SetGuideText(const CVString& text, const CRGRanges& ranges) { m_guide.Set(text, ranges); }
    // The setters' forms that take over text and ranges (left empty).
    void TakeGuideText(CVString& text, CRGRanges& ranges) { m_guide.Take(text, ranges); }
    void TakeFCrossGuideText(CVString& text, CRGRanges& ranges) { m_fcross.Take(text, ranges); }
    void TakeNextRouteName(CVString& n) { m_nextRouteName = std::move(n); }
    void SetGuideDistText(const CVString& text, const CRGRanges& ranges) {
        m_dist.Set(text, ranges);
        m_distKey = kNoDistKey;
        m_distSource = DistSource{};
    }
    // Builders of the distance text.
    enum DistBuilder : int { kDistTurn, kDistDest, kDistDirect };
    // What the distance text is built from by the writer's update: its
    // builder, the metres and key, the words those metres give with that
    // builder. The text is built when it is next read (GuideDistText,
    // GetGuideText) and only when the key differs from the one it was last
    // built from; any other setting of the text forgets the key.
    static constexpr long long kNoDistKey = -(1LL << 62);
    void SetGuideDistSource(DistBuilder builder, int dist, long long key) {
        if (key == m_distKey) {
            m_distSource = DistSource{};
        } else if (!m_distSource.pending || key != m_distSource.key) {
            m_distSource = DistSource{true, builder, dist, key};
        }
    }
    void SetFCrossGuideText(const CVString& text, const CRGRanges& ranges) { m_fcross.Set(text, ranges); }
    void SetViaPOIGuideText(const CVString& text, const CRGRanges& ranges) { m_via.Set(text, ranges); }
    void SetViaPOIGuideDistText(const CVString& text, const CRGRanges& ranges) { m_viaDist.Set(text, ranges); }
    const CVString& GuideDistText() const {
        MakeGuideDistText();
        return m_dist.text;
    }

    int IsDest() const {
        const int k = GetManeuverKind();
        return k == 33 || k == 58 ? 1 : 0;
    }
    int IsFCrossGP() const { return m_fcrossNum == 2 ? 1 : 0; }
    int FCrossDistToTurnBetween30mAnd50m() const { return m_fcrossDist >= 30 && m_fcrossDist <= 50 ? 1 : 0; }
    int FCrossDistToTurnLessThan30m() const { return m_fcrossDist < 30 ? 1 : 0; }
    int hasViaPOI() const { return m_viaPOIs.GetSize() > 0 ? 1 : 0; }

    // The text the sign shows: distance on the first line, maneuver on the
    // second. Returns 1.
    int GetGuideText(CVString& text, CRGRanges& ranges, int unused = 0) const;
    // Go-along signs only: the via POI's distance and text; others leave
    // the outputs untouched. Returns 1.
    int GetViaPOIGuideText(CVString& text, CRGRanges& ranges, int unused = 0) const;
    // Appends the go-along shape of an inserted sign, else the crossing
    // picture's points. Returns 1.
    int GetShapePoints(CVArray<_NE_Pos_t>& out) const;
    // 1 when a refresh is worth sending: the rounded distance to the guide
    // point changed, or more than 5 s passed since the last repeat.
    int IsValid();

private:
    struct DistSource {
        bool pending = false;
        DistBuilder builder = kDistTurn;
        int dist = 0;
        long long key = kNoDistKey;
    };
    // Builds the distance text of a pending source.
    void MakeGuideDistText() const;
    // A text with its word ranges.
    struct Text {
        void Set(const CVString& t, const CRGRanges& r) {
            text = t;
            ranges.Copy(r);
        }
        void Take(CVString& t, CRGRanges& r) {
            text = std::move(t);
            ranges = std::move(r);
            r.RemoveAll();
        }
        CVString text;
        CRGRanges ranges;
    };

    // What every update reads or writes comes first, the large records
    // last: a pass over a long queue touches few cache lines per sign.
    _RG_SignAction_Kind_Enum m_signKind = RG_SignKind_None;
    int m_guideType = 0;
    int m_distToNextGP = 0;
    int m_filterDist = -1;
    int m_insertDirect = 0;
    int m_passPOI = 0;
    int m_passingPOI = 0;
    int m_guideDist = 0;
    const CRGGuidePoint* m_passingPOIGp = nullptr;
    _RG_RemainInfo_t m_remain{};
    mutable long long m_distKey = kNoDistKey;
    mutable DistSource m_distSource;
    CVArray<CRGGuidePoint> m_viaPOIs;
    int m_actionLength = 0;
    unsigned m_lastValidTime = 0;
    int m_fcrossNum = 1;
    int m_fcrossDist = 0;
    Text m_guide;
    mutable Text m_dist;
    Text m_fcross;
    Text m_via;
    Text m_viaDist;
    CVArray<_NE_Pos_t> m_directShape;
    _NE_Pos_t m_gpPos{};
    _NE_ParagraphShapeIndex_t m_shapeIndex{};
    CVString m_nextRouteName;
    CRGCrossShape m_crossShape;
    _NE_HighlightPOIInfo_t m_poiInfo{};
};

class CRGSignActionWriter : public CRGActionWriter {
public:
    CRGSignActionWriter();
    ~CRGSignActionWriter() override;

    int Init(CRoute* route, CRGGuidePoints* guidePoints, int startFlag, int recordedFlag) override;
    int Uninit() override;
    int MakeAction(const _RG_JourneyProgress_t* jp) override;
    int BuildParagraphActionQueue(CRGActionQueue* out) override;
    // 2 without a journey progress or a queue, else 1.
    int UpdateAction(const _RG_JourneyProgress_t* jp) override;
    // Actions in state 1, 2 or 4.
    int GetActiveActionCount() override;
    // 1 and the n-th action in state 1, 2 or 4; 2 when there is none (out
    // is then null); 4 without out or queue.
    int GetActiveAction(int n, CRGAction** out) override;
    int AppendActiveActions(CVArray<CRGAction*>& out) override;

    // Window walks over guide points of the given kinds: 1 the new current
    // and next points are valid; 6 the current one is the last; 7 not built
    // yet (window unchanged); else the guide points' result.
    int GetNextGP(const _RG_GP_Kind_t* kinds);
    int GetNextPOIGP(const _RG_GP_Kind_t* kinds);

    // Sign makers; each appends to queue what it makes (nothing on missing
    // input).
    void MakeSimpleMapAction(const _RG_JourneyProgress_t* jp);
    void MakeNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev, CRGGuidePoint* cur,
                                const CRGGuidePoint* next, CRGActionQueue* queue);
    void MakeCycleNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev, CRGGuidePoint* cur,
                                     const CRGGuidePoint* next, CRGActionQueue* queue);
    void InsertDirectionAction(const _RG_JourneyProgress_t* jp, unsigned addDist, const CRGGuidePoint* gp,
                               CRGActionQueue* queue);
    void MakeIndoorSimpleMapAction(const _RG_JourneyProgress_t* jp);
    void MakeIndoorNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                      const CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue);

    // Remaining distance and time; highlighted construction POIs.
    void MakeRemainInfoAction(const _RG_JourneyProgress_t* jp);
    void MakeIndoorRemainInfoAction(const _RG_JourneyProgress_t* jp);
    int UpdateRemainDistAndTimeAction(const _RG_JourneyProgress_t* jp, const CRGSignAction* action,
                                      _RG_RemainInfo_t& info) const;
    void CalcRemainTime(const _RG_JourneyProgress_t* jp, unsigned count, int& time) const;
    void CalcIndoorRemainTime(const _RG_JourneyProgress_t* jp, const _RouteID_t& id, unsigned count, int& time) const;
    void MakeHighLightPOIAction(const _RG_JourneyProgress_t* jp);
    void MakeNormalHighLightPOIAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                      const CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue);

    // Crossing pictures: 1 when built, 0 otherwise (the shape is then
    // zeroed or partly filled).
    int BuildCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape, _NE_ParagraphShapeIndex_t& index);
    int BuildIndoorCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape, _NE_ParagraphShapeIndex_t& index);

    // Paragraphs of the route overview.
    int MakeParagraphActions(CRGActionQueue* queue);
    int MakeIndoorParagraphActions(CRGActionQueue* queue, unsigned index);
    int UpdateParagraphAction(const CRGSignAction* prev, CRGSignAction* cur);

    // Sign texts: each appends its words and one range per group of words.
    // inRoad: gp's in-road name when the caller has read it already.
    void BuildTurnGuideText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges,
                            const CVString* inRoad = nullptr) const;
    void BuildCycleTurnGuideText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges) const;
    void BuildStartPoiGuideText(const _RG_GP_Start_Info_t* start, CVString& text, CRGRanges& ranges) const;
    void BuildTurnRoadNameText(const CRGGuidePoint& gp, CVString& name) const;
    static void ConnectDirection(CVString& text, int angle);
    static void BuildTurnGuideDistText(int dist, CVString& text, CRGRanges& ranges);
    static void BuildDestGuideDistText(int dist, CVString& text, CRGRanges& ranges);
    static void BuildDirectGuideDistText(int dist, CVString& text, CRGRanges& ranges);
    static void BuildDirectGuideText(const CVString& road, int dist, CVString& text, CRGRanges& ranges);
    static void BuildTrafficDirectGuideText(_RP_Walk_Kind_Enum kind, CVString& text, CRGRanges& ranges);

private:
    void ClearRunState();
    void MakeManeuverSign(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev, CRGGuidePoint* cur,
                          const CRGGuidePoint* next, CRGActionQueue* queue, bool cycle);
    // Construction sites from route distance from up to the guide point.
    CVArray<CRGGuidePoint> ViaPOIs(int from, const CRGGuidePoint& gp) const;
    // road: the new in-link name when the walker moved to another step, else null.
    void UpdateSimpleMapSign(const _RG_JourneyProgress_t* jp, const CVString* road, CRGSignAction* a);
    // The out road of a crossing (its last out-link; false without one), its
    // shortened name, and whether it differs from the in road.
    bool CrossRoads(const CRGGuidePoint& gp, int m, CVString& outName, CVString& out2, bool& otherRoad,
                    const CVString* inRoad = nullptr) const;
    static void AppendWaypointText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges);
    void AppendStartAlongText(const _RG_GP_Start_Info_t& start, const CVString& road, const CVString& dir, int m,
                              CVString& text, CRGRanges& ranges) const;
    int MaxWords() const;
    int Cfg(int CRGConfig::*field, int fallback) const;
    // Previous, current and next guide point of a window walk, in four
    // slots: a step moves the first slot rather than the guide points.
    struct GPWindow {
        CRGGuidePoint slots[4];
        unsigned first = 0;
        CRGGuidePoint& operator[](int i) { return slots[(first + static_cast<unsigned>(i)) & 3]; }
        // The slot the next point is fetched into.
        CRGGuidePoint& Spare() { return slots[(first + 3) & 3]; }
        void Advance() { ++first; }
        void Reset() {
            for (CRGGuidePoint& gp : slots) gp.Reset();
            first = 0;
        }
    };
    int WindowStep(const _RG_GP_Kind_t* kinds, GPWindow& window);
    // The start of a sign's window after prev (0 without one).
    int WindowStart(const CRGGuidePoint* prev, int x) const;
    int StartSignLength(const CRGGuidePoint* next) const;
    CRGSignAction* NewSign(_RG_SignAction_Kind_Enum kind) const;
    // A walking maneuver sign's texts and next road; inName: its in-road.
    void MakeTurnTexts(CRGGuidePoint* cur, CRGSignAction* a, const CVString& inName);
    static void Append(CRGActionQueue* queue, CRGSignAction* action);
    void FillCrossShape(const CRGGuidePoint& gp, CRGSignAction* action, bool keepIndex);
    int RouteEnd() const;
    // The same for a route of n information items.
    int RouteEnd(unsigned n) const;
    int IndoorRouteEnd(int r) const;
    int OutdoorPassTime() const;
    int IndoorPassTime(int r) const;
    _RG_JourneyProgress_t ParagraphProgress(int routeKind, int routeIdx) const;
    // The outdoor route's information items, read once per route (each
    // read walks the steps from the start).
    const CVArray<_RP_RouteInfoItem_t>& OutdoorItems() const;

    int m_signsDone = 0;
    int m_highlightDone = 0;
    int m_remainMade = 0;
    GPWindow m_signWindow;
    GPWindow m_poiWindow;
    _RG_JourneyProgress_t m_prevJp{};
    CVArray<_NE_Pos_t> m_shapeBuf;
    _NE_CrossShape_t m_shapeScratch{};  // a picture is built here, then held by its sign
    std::vector<double> m_segLengths;  // BuildCrossShape's segments of m_shapeBuf
    // The link at route distance dist, as CRoute::GetLinkByAddDist.
    const CRPLink* LinkAtDist(unsigned dist) const;
    // Into m_crossLinks: the links from dist - back on for back + ahead
    // metres, as CRoute::GetLinkByAddDistAndDist, of the steps step and
    // other only.
    void CrossLinks(unsigned dist, unsigned back, unsigned ahead, int step, int other);
    std::vector<const CRPLink*> m_crossLinks;
    mutable CVArray<_RP_RouteInfoItem_t> m_outItems;
    // The walker's road read by an update; its storage serves the next.
    CVString m_roadScratch;
    // A crossing's out-road and its shortened form while its text is built.
    mutable CVString m_outNameScratch;
    mutable CVString m_out2Scratch;
    mutable const CRoute* m_outItemsRoute = nullptr;  // the route m_outItems were read from
};

}  // namespace walk_navi
