#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"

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

namespace {

// Word types of sign ranges.
enum : unsigned {
    kWordPlain = 0,
    kWordDistNumber = 1,
    kWordDistUnit = 2,
    kWordAction = 3,
    kWordFacility = 4,
    kWordName = 5,
    kWordDirection = 6,
    kWordFloor = 7,
};

const _RG_GP_Kind_t kSignKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest;
const _RG_GP_Kind_t kPOIKinds = RG_GP_Construction;
const int kMaxParagraphSteps = 300;
const int kShapeMax = 100;
const int kViaPOIReach = 50;
const int kPassedMargin = 10;
const int kCycleParagraphCap = 130;
const int kConnectedPoiDoorType = 0x1001;
const int kHighlightNameMax = 31;

// Appends words to text and their range (start, length, line, highlight, type).
template <class Words>
void AddWords(CVString& text, CRGRanges& ranges, const Words& words, unsigned line, unsigned highlight,
              unsigned type) {
    CRGUtility::AppendWords(text, ranges, words, line, highlight, static_cast<_NE_Word_Type_Enum>(type));
}

// Copies src into ranges with starts moved by shift and lines by lineAdd.
void AddRanges(CRGRanges& ranges, const CRGRanges& src, unsigned shift, unsigned lineAdd) {
    const int at = ranges.GetSize();
    const int n = src.GetSize();
    if (n == 0 || !ranges.SetSize(at + n)) return;  // grown once
    for (int i = 0; i < n; ++i) {
        _NE_StrSeparateIdx_t r = src[i];
        r.unIdx += shift;
        r.unLineNo += lineAdd;
        ranges[at + i] = r;
    }
}

// text = a + b with one allocation at most.
void SetJoined(CVString& text, const CVString& a, const CVString& b) {
    const int na = a.GetLength(), nb = b.GetLength();
    unsigned short* p = na + nb > 0 ? text.GetBufferSetLength(na + nb) : nullptr;
    if (p == nullptr) {
        text = a;
        text += b;
        return;
    }
    std::memcpy(p, a.GetCStr(), static_cast<size_t>(na) * sizeof *p);
    std::memcpy(p + na, b.GetCStr(), static_cast<size_t>(nb) * sizeof *p);
}

// A zero-terminated UTF-16 field of at most cap units.
CVString FieldText(const unsigned short* s, int cap) {
    int n = 0;
    while (n < cap && s[n] != 0) ++n;
    return CVString(s, n);
}

// A narrow field of at most cap characters.
CVString NarrowField(const char* s, int cap) {
    int n = 0;
    while (n < cap && s[n] != 0) ++n;
    return CVString(s, n);
}

// Units of s that fit in n without splitting a surrogate pair.
int CutAtCodePoint(const CVString& s, int n) {
    if (n >= s.GetLength()) return s.GetLength();
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
    return n < 0 ? 0 : n;
}

// name shortened to maxLen into out, which keeps its storage.
void EllipsisInto(const CVString& name, int maxLen, CVString& out) {
    out.ReleaseBuffer(0);
    CRGUtility::AddEllipsisForName(name.GetCStr(), maxLen > 0 ? static_cast<unsigned>(maxLen) : 0u, out);
}

CVString Ellipsis(const CVString& name, int maxLen) {
    CVString out;
    EllipsisInto(name, maxLen, out);
    return out;
}

void DistNumberAndUnit(int m, CVString& number, CVString& unit) {
    if (m > 1000) {
        number.Format("%d.%d", m / 1000, (m % 1000) / 100);
        unit = CVString(u"公里");
    } else if (m == 1000) {
        number = CVString("1");
        unit = CVString(u"公里");
    } else {
        number.Format("%d", m);
        unit = CVString(u"米");
    }
}

void AppendDistWithAfter(int m, CVString& text, CRGRanges& ranges) {
    CVString number, unit;
    DistNumberAndUnit(m, number, unit);
    AddWords(text, ranges, number, 0, 1, kWordDistNumber);
    AddWords(text, ranges, unit, 0, 0, kWordDistUnit);
    AddWords(text, ranges, u"后", 0, 0, kWordPlain);
}

// What DistNumberAndUnit's words of m depend on: tenths of kilometres above
// 1 km, else the metres.
long long DistWordsKey(int m) { return m > 1000 ? 2000000LL + m / 100 : m; }

int Adjusted(int dist) {
    int m = 0;
    CNaviUtility::AdjustDist(dist, &m);
    return m;
}

_RouteID_t RouteIdOf(const CRGGuidePoint& gp) {
    _Route_GuideID_t id{};
    gp.GetID(id);
    return _RouteID_t{id.routeKind, id.routeIdx};
}

void SinglePointShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) {
    ClearCrossShape(shape);
    shape.points[0] = gp.GetGPInfo()->pos;
    shape.pointCount = 1;
    shape.scale = 1.0;
}

bool SameBits(const _NE_Pos_t& a, const _NE_Pos_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The leading segment lengths of pts that need no measuring, appended to
// segs: 0 between equal finite points, and the lengths measured before on
// the same pairs (a length depends on its ends only). Stops at the first
// segment that must be measured.
void KnownSegments(const _NE_Pos_t* pts, int n, const std::vector<_NE_Pos_t>& before,
                   const std::vector<double>& beforeSegs, std::vector<double>& segs) {
    const size_t measured = std::min(beforeSegs.size(), before.size() > 0 ? before.size() - 1 : 0);
    size_t j = measured;  // the pair of before expected next
    bool aligned = false;
    for (int i = 0; i + 1 < n; ++i) {
        const _NE_Pos_t& a = pts[i];
        const _NE_Pos_t& b = pts[i + 1];
        if (j >= measured || !SameBits(before[j], a) || !SameBits(before[j + 1], b)) {
            j = measured;
            // Points go forward along the route: the pairs shared with the
            // picture before follow one another, found once.
            for (size_t k = 0; !aligned && j == measured && k < measured; ++k) {
                if (SameBits(before[k], a) && SameBits(before[k + 1], b)) j = k;
            }
            aligned = true;
        }
        if (j < measured) {
            segs.push_back(beforeSegs[j++]);
        } else if (a.x == b.x && a.y == b.y && std::isfinite(a.x) && std::isfinite(a.y)) {
            segs.push_back(0.0);
        } else {
            return;
        }
    }
}

void ConvertShape(CRGCrossShape& shape) {
    _NE_Pos_t* points = shape.Points();
    for (unsigned i = 0, n = shape.HeldCount(); i < n; ++i) CoordSysChange_LL2MC100Ex(points[i]);
}

bool IsActiveState(const CRGAction* a) {
    _RG_Action_State_Enum s = a->GetActionState();
    return s == RG_ActionState_Due || s == RG_ActionState_Updated || s == RG_ActionState_Ended;
}

// Bit of an indoor route in the per-route flags; 0 past the 32 it can mark.
unsigned IndoorBit(int r) { return r >= 0 && r < 32 ? 1u << r : 0u; }

// What the words of the distance text of d metres with builder depend on;
// noWords: the text is empty (a turn or destination within 20 m).
long long DistTextKey(CRGSignAction::DistBuilder builder, int d, bool* noWords) {
    const int m = Adjusted(d);
    bool none = false;
    long long key;
    if (builder == CRGSignAction::kDistDirect) {
        key = DistWordsKey(m);
    } else if (builder == CRGSignAction::kDistDest) {
        none = d <= 20;
        key = (1LL << 40) + (none ? -1 : DistWordsKey(m));
    } else {
        none = m <= 20;
        key = (2LL << 40) + (none ? -1 : DistWordsKey(m));
    }
    if (noWords != nullptr) *noWords = none;
    return key;
}

// Hands a simple-map sign the source of its distance text for d metres to
// its guide point: the text depends only on the builder and the words of
// the rounded metres and is built when read. True when there are no words
// (a turn or destination sign within 20 m).
bool SetDistSource(CRGSignAction* a, int d) {
    const CRGSignAction::DistBuilder builder = a->IsInsertDirectFlag() ? CRGSignAction::kDistDirect
                                               : a->IsDest()           ? CRGSignAction::kDistDest
                                                                       : CRGSignAction::kDistTurn;
    bool noWords = false;
    a->SetGuideDistSource(builder, d, DistTextKey(builder, d, &noWords));
    a->SetGuideDist(d);
    return noWords;
}

// A sign's distance text for d metres with builder, built when it is read.
void SetDistText(CRGSignAction* a, CRGSignAction::DistBuilder builder, int d) {
    a->SetGuideDistSource(builder, d, DistTextKey(builder, d, nullptr));
}

// Units a turn text is given room for before its words are appended.
const int kTurnTextRoom = 48;

// A sign further than this from its guide point has distance words (they
// stop at 24 m) and is not passed.
const int kWordsReach = 30;

}  // namespace

// --- CRGSignAction -----------------------------------------------------------

bool CRGSignAction::Unfollow() {
    if (m_follow == nullptr) return false;
    CatchUp();
    m_follow = nullptr;
    return true;
}

// What an update pass does to a sign far ahead of the walker.
void CRGSignAction::FollowPass() {
    const CRGSignPass* pass = m_follow;
    m_follow = nullptr;  // the setters below write through
    m_seenPass = pass->pass;
    const int v = pass->addDist;
    CRGAction::SetDistFromVehicle(GetAddDist() - v);
    m_distToNextGP = GetGPAddDist() - v;
    if (m_seenRoad != pass->roadGen) {
        CRGAction::SetInLinkName(pass->road);
        m_seenRoad = pass->roadGen;
    }
    m_passingPOI = 0;
    m_passingPOIGp = nullptr;
    SetDistSource(this, GetGPAddDist() - v);
    m_follow = pass;
}

void CRGSignAction::SetViaPOIArray(const CVArray<CRGGuidePoint>& pois) {
    Moved();
    m_viaPOIs.Copy(pois);
    m_passingPOIGp = nullptr;
}

int CRGSignAction::GetViaPOIArray(CVArray<CRGGuidePoint*>& out) const {
    out.RemoveAll();
    for (int i = 0; i < m_viaPOIs.GetSize(); ++i) out.Add(const_cast<CRGGuidePoint*>(&m_viaPOIs[i]));
    return 1;
}

void CRGSignAction::MakeGuideDistText() const {
    if (!m_distSource.pending) return;
    const DistSource src = m_distSource;
    m_distSource = DistSource{};
    CVString text;
    CRGRanges ranges;
    if (src.builder == kDistDirect) {
        CRGSignActionWriter::BuildDirectGuideDistText(src.dist, text, ranges);
    } else if (src.builder == kDistDest) {
        CRGSignActionWriter::BuildDestGuideDistText(src.dist, text, ranges);
    } else {
        CRGSignActionWriter::BuildTurnGuideDistText(src.dist, text, ranges);
    }
    m_dist.Set(text, ranges);
    m_distKey = src.key;
}

int CRGSignAction::GetGuideText(CVString& text, CRGRanges& ranges, int) const {
    CatchUp();
    MakeGuideDistText();
    const unsigned distLen = static_cast<unsigned>(m_dist.text.GetLength());
    if (GetRouteId().routeKind == 1 || GetManeuverKind() == 1) {
        text = m_guide.text;
        AddRanges(ranges, m_guide.ranges, 0, 0);
    } else if (m_insertDirect) {
        SetJoined(text, m_guide.text, m_dist.text);
        AddRanges(ranges, m_guide.ranges, 0, 0);
        AddRanges(ranges, m_dist.ranges, static_cast<unsigned>(m_guide.text.GetLength()), 0);
    } else if (IsDest() && m_dist.text.IsEmpty()) {
        // Without a distance the text reads "near the destination": the last
        // range grows over the appended words.
        text = m_guide.text;
        text += CVString(u"附近");
        int first = ranges.GetSize();
        AddRanges(ranges, m_guide.ranges, 0, 0);
        if (ranges.GetSize() > first) {
            _NE_StrSeparateIdx_t& last = ranges[ranges.GetSize() - 1];
            unsigned end = static_cast<unsigned>(text.GetLength());
            last.unWordCnt = end > last.unIdx ? end - last.unIdx : 0;
        }
    } else {
        const bool fcross = !IsDest() && IsFCrossGP() && m_guideDist > m_fcrossDist;
        const CVString& words = fcross ? m_fcross.text : m_guide.text;
        const CRGRanges& wordRanges = fcross ? m_fcross.ranges : m_guide.ranges;
        SetJoined(text, m_dist.text, words);
        AddRanges(ranges, m_dist.ranges, 0, 0);
        AddRanges(ranges, wordRanges, distLen, 1);
    }
    return 1;
}

int CRGSignAction::GetViaPOIGuideText(CVString& text, CRGRanges& ranges, int) const {
    if (!m_insertDirect) return 1;
    text = m_viaDist.text;
    AddRanges(ranges, m_viaDist.ranges, 0, 0);
    unsigned shift = static_cast<unsigned>(text.GetLength());
    text += m_via.text;
    AddRanges(ranges, m_via.ranges, shift, 0);
    return 1;
}

CRGCrossShape::~CRGCrossShape() { NFree(m_block); }

bool CRGCrossShape::Assign(const _NE_Pos_t* points, unsigned count, double scale, int unverifiedData,
                           int turnFlag) {
    const unsigned held = count < kMostPoints ? count : kMostPoints;
    _NE_Pos_t* to = m_inline;
    if (held > kInlinePoints) {
        if (held > m_blockSize) {
            NFree(m_block);
            m_block = nullptr;
            m_blockSize = 0;
            void* block = NMalloc(held * sizeof(_NE_Pos_t), __FILE__, __LINE__);
            if (block == nullptr) {
                m_count = 0;
                m_scale = 0;
                m_unverifiedData = 0;
                m_turnFlag = 0;
                return false;
            }
            m_block = static_cast<_NE_Pos_t*>(block);
            m_blockSize = held;
        }
        to = m_block;
    } else if (m_block != nullptr) {
        NFree(m_block);
        m_block = nullptr;
        m_blockSize = 0;
    }
    if (held > 0) std::memmove(to, points, held * sizeof(_NE_Pos_t));
    m_count = count;
    m_scale = scale;
    m_unverifiedData = unverifiedData;
    m_turnFlag = turnFlag;
    return true;
}

void CRGCrossShape::CopyTo(_NE_CrossShape_t& to) const {
    std::memcpy(to.points, Points(), HeldCount() * sizeof(_NE_Pos_t));
    to.pointCount = m_count;
    to.scale = m_scale;
    to.unverifiedData = m_unverifiedData;
    to.turnFlag = m_turnFlag;
}

CRGSignAction::CRGSignAction() = default;

_NE_CrossShape_t CRGSignAction::GetCrossShape() const {
    _NE_CrossShape_t out{};
    m_crossShape.CopyTo(out);
    return out;
}

int CRGSignAction::GetShapePoints(CVArray<_NE_Pos_t>& out) const {
    if (m_insertDirect) {
        for (int i = 0; i < m_directShape.GetSize(); ++i) out.Add(m_directShape[i]);
    } else {
        const _NE_Pos_t* points = m_crossShape.Points();
        for (unsigned i = 0, n = m_crossShape.HeldCount(); i < n; ++i) out.Add(points[i]);
    }
    return 1;
}

int CRGSignAction::IsValid() {
    CatchUp();
    int d = Adjusted(m_distToNextGP);
    if (m_filterDist == -1 || d != m_filterDist) {
        m_filterDist = d;
        return 1;
    }
    // Whole seconds: the coarse clock answers them cheaply.
    unsigned now = V_GetTimeSecsCoarse();
    if (now <= m_lastValidTime + 5) return 0;
    m_lastValidTime = now;
    return 1;
}

// --- CRGSignActionWriter: set-up and queue -----------------------------------

CRGSignActionWriter::CRGSignActionWriter() = default;

CRGSignActionWriter::~CRGSignActionWriter() = default;

void CRGSignActionWriter::ClearRunState() {
    m_signsDone = 0;
    m_highlightDone = 0;
    m_remainMade = 0;
    m_indoorSignsDone = 0;
    m_indoorRemainDone = 0;
    m_signWindow.Reset();
    m_poiWindow.Reset();
    m_prevJp = _RG_JourneyProgress_t{};
    m_outItems.RemoveAll();
    m_outItemsRoute = nullptr;
}

int CRGSignActionWriter::Init(CRoute* route, CRGGuidePoints* guidePoints, int startFlag, int recordedFlag) {
    int r = CRGActionWriter::Init(route, guidePoints, startFlag, recordedFlag);
    ClearRunState();
    return r;
}

int CRGSignActionWriter::Uninit() {
    int r = CRGActionWriter::Uninit();
    ClearRunState();
    return r;
}

int CRGSignActionWriter::Cfg(int CRGConfig::*field, int fallback) const {
    return m_config != nullptr ? m_config->*field : fallback;
}

int CRGSignActionWriter::MaxWords() const { return Cfg(&CRGConfig::m_guideTextMaxWordCnt, 30); }

CRGSignAction* CRGSignActionWriter::NewSign(_RG_SignAction_Kind_Enum kind) const {
    // Not zero-filled first: the constructor sets every field but the
    // crossing picture's points, which are read only up to their count.
    // NDelete frees it.
    CRGSignAction* a = NNewUnfilled<CRGSignAction>(__FILE__, __LINE__);
    if (a == nullptr) return nullptr;
    a->SetActionKind(RG_Action_Sign);
    a->SetSignKind(kind);
    return a;
}

void CRGSignActionWriter::Append(CRGActionQueue* queue, CRGSignAction* action) {
    if (action == nullptr) return;
    if (queue == nullptr || !queue->PushBack(action)) NDelete(action);
}

int CRGSignActionWriter::MakeAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0) return 1;
    if (IsSupportIndoorNavi() && m_scene == NE_NaviScene_Indoor) {
        MakeIndoorSimpleMapAction(jp);
        MakeIndoorRemainInfoAction(jp);
    } else {
        MakeSimpleMapAction(jp);
        MakeHighLightPOIAction(jp);
        MakeRemainInfoAction(jp);
    }
    return 1;
}

int CRGSignActionWriter::GetActiveActionCount() {
    if (m_queue == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        const CRGAction* a = (*m_queue)[i];
        if (a != nullptr && IsActiveState(a)) ++n;
    }
    return n;
}

int CRGSignActionWriter::GetActiveAction(int n, CRGAction** out) {
    if (out == nullptr || m_queue == nullptr) return 4;
    *out = nullptr;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a == nullptr || !IsActiveState(a)) continue;
        if (n-- == 0) {
            *out = a;
            return 1;
        }
    }
    return 2;
}

int CRGSignActionWriter::AppendActiveActions(CVArray<CRGAction*>& out) {
    if (m_queue == nullptr) return 1;
    if (SplitCurrent()) {
        // Signs far ahead are waiting: only the visited ones can be active.
        for (CRGSignAction* a : m_visited) {
            if (IsActiveState(a)) out.Add(a);
        }
        return 1;
    }
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a != nullptr && IsActiveState(a)) out.Add(a);
    }
    return 1;
}

// --- Guide-point windows ------------------------------------------------------

int CRGSignActionWriter::WindowStep(const _RG_GP_Kind_t* kinds, GPWindow& window) {
    if (m_guidePoints == nullptr) return 4;
    if (window[1].IsValid()) {
        // The next point becomes the current one; the window moves only
        // once the point after it is had.
        if (!window[2].IsValid()) return 5;
        CRGGuidePoint& n = window.Spare();
        n.Reset();
        _Route_GuideID_t id{};
        window[2].GetID(id);
        if (m_guidePoints->GetNextGuidePoint(kinds, id, n) == 7) return 7;
        window.Advance();
        return window[2].IsValid() ? 1 : 6;
    }
    CRGGuidePoint c, n = window[2];
    const int first = m_guidePoints->GetFirstGuidePoint(kinds, c);
    if (c.IsValid() && first == 1) {
        n.Reset();
        _Route_GuideID_t id{};
        c.GetID(id);
        if (m_guidePoints->GetNextGuidePoint(kinds, id, n) == 7) return 7;
    }
    if (!c.IsValid()) return first;
    window[1] = c;
    window[2] = n;
    return n.IsValid() ? 1 : 6;
}

int CRGSignActionWriter::GetNextGP(const _RG_GP_Kind_t* kinds) { return WindowStep(kinds, m_signWindow); }

int CRGSignActionWriter::GetNextPOIGP(const _RG_GP_Kind_t* kinds) { return WindowStep(kinds, m_poiWindow); }

// --- Simple-map signs ---------------------------------------------------------

void CRGSignActionWriter::MakeSimpleMapAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr || m_signsDone) return;
    const bool cycle = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike;
    for (;;) {
        int r = GetNextGP(&kSignKinds);
        if (r != 1 && r != 6) return;
        if (cycle) {
            MakeCycleNormalSimpleAction(jp, &m_signWindow[0], &m_signWindow[1], &m_signWindow[2], m_queue);
        } else {
            MakeNormalSimpleAction(jp, &m_signWindow[0], &m_signWindow[1], &m_signWindow[2], m_queue);
        }
        if (r == 6) {
            m_signsDone = 1;
            return;
        }
        if (jp->addDist < m_signWindow[1].GetAddDist()) return;
    }
}

int CRGSignActionWriter::WindowStart(const CRGGuidePoint* prev, int x) const {
    if (prev == nullptr || !prev->IsValid()) return 0;
    if (prev->IsStart() || prev->IsIndoorStart()) {
        int minLen = Cfg(&CRGConfig::m_minStartSignLength, 10);
        int q = prev->IsStart() && x > Cfg(&CRGConfig::m_closeGPGapAfterStart, 60)
                    ? Cfg(&CRGConfig::m_startSignLength, 15) + 1
                    : minLen + 1;
        q = std::min(q, x - 1);
        return std::max(q, 1);
    }
    return prev->GetAddDist() + prev->GetLength();
}

int CRGSignActionWriter::StartSignLength(const CRGGuidePoint* next) const {
    int nextDist = next != nullptr && next->IsValid() ? next->GetAddDist() : 0;
    int s = std::min(Cfg(&CRGConfig::m_startSignLength, 15), nextDist - Cfg(&CRGConfig::m_closeGPGapAfterStart, 60));
    return std::max(s, Cfg(&CRGConfig::m_minStartSignLength, 10));
}

void CRGSignActionWriter::FillCrossShape(const CRGGuidePoint& gp, CRGSignAction* action, bool keepIndex) {
    _NE_ParagraphShapeIndex_t index{};
    _NE_CrossShape_t& shape = m_shapeScratch;
    if (gp.IsWaypoint() || BuildCrossShape(gp, shape, index) != 1 || !action->SetCrossShape(shape)) {
        SinglePointShape(gp, shape);
        action->SetCrossShape(shape);  // one point is held in place
        if (gp.IsWaypoint()) return;
    }
    if (keepIndex) action->SetParagraphShapeIndex(index);
}

void CRGSignActionWriter::MakeNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                 CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue) {
    MakeManeuverSign(jp, prev, cur, next, queue, false);
}

void CRGSignActionWriter::MakeCycleNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                      CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                      CRGActionQueue* queue) {
    MakeManeuverSign(jp, prev, cur, next, queue, true);
}

void CRGSignActionWriter::MakeManeuverSign(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                           CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue,
                                           bool cycle) {
    if (jp == nullptr || cur == nullptr || !cur->IsValid() || queue == nullptr) return;
    const int v = jp->addDist;
    const int x = cur->GetAddDist();
    const int lead = Cfg(&CRGConfig::m_leadDist, 50);
    const bool ferry = cur->GetCrossInfo()->walkKind == 6;
    const bool prevValid = prev != nullptr && prev->IsValid();

    // The maneuver decides whether there is a sign at all.
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    if (cur->IsDest()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(!cycle && cur->DestIsIndoorDoor() ? 58 : 33);
    } else if (cur->IsStart()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(!cycle && cur->StartIsIndoorDoor() ? 57 : 1);
    } else if (cur->IsWaypoint()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(40);
    } else if (cur->IsCross()) {
        const _RG_GP_Cross_Info_t* c = cur->GetCrossInfo();
        _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(c->turnKind);
        _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(c->walkKind);
        CNaviUtility::ChangeGuideCode(turn, walk, c->further[1], maneuver);
    } else if (cur->IsConstruction()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(2);
    } else {
        return;
    }

    int q = WindowStart(prev, x);
    if (x - q > lead) {
        // A long stretch before the guide point starts with a go-along sign
        // (none before a ferry; walking only on foot).
        if (cycle) {
            if (!ferry) InsertDirectionAction(jp, static_cast<unsigned>(q), cur, queue);
            q = x - lead;
        } else if (m_naviType == NE_NaviType_Walk && !ferry) {
            InsertDirectionAction(jp, static_cast<unsigned>(q), cur, queue);
            q = x - lead;
        }
    }
    if (cycle && ferry && prevValid) q = prev->GetAddDist() + 3;

    int s = 0, g = x;
    if (cur->IsStart()) {
        s = g = StartSignLength(next);
    } else {
        s = x - q;
    }
    const int d = GetDestActionAddDist();
    int startTiming = 1;
    if (cur->IsDest()) {
        const int routeLen = m_route != nullptr ? static_cast<int>(m_route->GetLength()) : 0;
        if (!cycle || x - q >= lead || routeLen - d >= x - q) q = d;
        s = x - q;
        startTiming = 0;
    } else {
        if (q >= d) return;
        if (d < q + s) s = d - q;
    }

    CRGSignAction* a = NewSign(RG_SignKind_SimpleMap);
    if (a == nullptr) return;
    a->SetDistFromVehicle(x - v);
    a->SetAddDist(q);
    a->SetGPAddDist(g);
    a->SetDistToNextGP(x - v);
    a->SetStartTiming(startTiming);
    a->SetStopTiming(-s);
    a->SetManeuverKind(maneuver);
    if (!cycle) {
        a->SetRouteId(RouteIdOf(*cur));
        a->SetGpPos(cur->GetGPInfo()->pos);
        float width = 0.0f;
        if (cur->GetOutLinkWidth(width) == 1) a->SetOutLinkWidth(width);
    }
    FillCrossShape(*cur, a, true);
    CVString inName;
    GetCrossGPInRoadName(cur, inName);

    if (cur->IsStart()) {
        a->SetGuideType(1);
        if (!cycle && cur->IsFacePoi()) a->SetHaveFacePoi(1);
    } else if (!cur->IsDest() && !cur->IsWaypoint() && cur->IsCross()) {
        if (cycle) {
            a->SetWalkKind(static_cast<_RP_Walk_Kind_Enum>(cur->GetCrossInfo()->walkKind));
        } else {
            a->SetFCrossNumToTurn(cur->GetFCrossNumToTurn());
            a->SetFCrossDistToTurn(cur->GetFCrossDistToTurn());
        }
    } else if (!cur->IsDest() && !cur->IsWaypoint() && cur->IsConstruction()) {
        a->SetPassPOI(1);
    }
    a->SetViaPOIArray(ViaPOIs(prevValid ? prev->GetAddDist() : 0, *cur));

    if (cycle) {
        CVString text;
        CRGRanges ranges;
        BuildCycleTurnGuideText(*cur, text, ranges);
        a->SetGuideText(text, ranges);
    } else {
        MakeTurnTexts(cur, a, inName);
    }
    a->TakeInLinkName(inName);
    if (!cur->IsStart()) SetDistText(a, CRGSignAction::kDistTurn, x - v);
    Append(queue, a);
}

void CRGSignActionWriter::MakeTurnTexts(CRGGuidePoint* cur, CRGSignAction* a, const CVString& inName) {
    CVString text;
    CRGRanges ranges;
    cur->SetUseFCross(0);
    BuildTurnGuideText(*cur, text, ranges, &inName);
    a->TakeGuideText(text, ranges);
    if (cur->IsFCrossGP()) {
        CVString fcrossText;
        CRGRanges fcrossRanges;
        cur->SetUseFCross(1);
        BuildTurnGuideText(*cur, fcrossText, fcrossRanges, &inName);
        a->TakeFCrossGuideText(fcrossText, fcrossRanges);
    }
    CVString nextName;
    BuildTurnRoadNameText(*cur, nextName);
    a->TakeNextRouteName(nextName);
}

CVArray<CRGGuidePoint> CRGSignActionWriter::ViaPOIs(int from, const CRGGuidePoint& gp) const {
    CVArray<CRGGuidePoint> out;
    if (m_guidePoints == nullptr) return out;
    // Looked up by distance as copies: pointers into the guide-point list do
    // not survive its growth. The fetch excludes both of its ends.
    const int start = from > 0 ? from - 1 : 0;
    if (gp.GetAddDist() <= start) return out;
    _RG_GP_FetchDist_t fetch{static_cast<unsigned>(start), static_cast<unsigned>(gp.GetAddDist() - start)};
    m_guidePoints->GetGuidePointByDist(&kPOIKinds, fetch, out);
    // A maneuver that is also a site is not a via POI.
    for (int i = out.GetSize() - 1; i >= 0; --i) {
        if (out[i].IsCross() || out[i].IsStart() || out[i].IsDest()) out.RemoveAt(i);
    }
    return out;
}

void CRGSignActionWriter::InsertDirectionAction(const _RG_JourneyProgress_t* jp, unsigned addDist,
                                                const CRGGuidePoint* gp, CRGActionQueue* queue) {
    if (jp == nullptr || gp == nullptr || !gp->IsValid() || gp->IsStart() || queue == nullptr) return;
    const int d = GetDestActionAddDist();
    const int a = static_cast<int>(addDist);
    if (a >= d) return;
    const int g = gp->GetAddDist();
    const int v = jp->addDist;
    const int lead = Cfg(&CRGConfig::m_leadDist, 50);
    const int routeLen = m_route != nullptr ? static_cast<int>(m_route->GetLength()) : 0;
    int length = gp->IsDest() ? g - a - (routeLen - d) : g - a - lead;
    if (d < g - lead) length = d - a;

    CRGSignAction* action = NewSign(RG_SignKind_SimpleMap);
    if (action == nullptr) return;
    action->SetDistFromVehicle(g - v);
    action->SetDistToNextGP(g - v);
    action->SetAddDist(a);
    action->SetGPAddDist(g);
    action->SetGpPos(gp->GetGPInfo()->pos);
    action->SetStartTiming(1);
    action->SetStopTiming(-length);
    action->SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(2));
    action->SetInsertDirectFlag(1);
    action->SetViaPOIArray(ViaPOIs(a, *gp));

    CVString road;
    GetCrossGPInRoadName(gp, road);
    if (road.IsEmpty() && m_guidePoints != nullptr) m_guidePoints->GetJPRoadName(jp, road);
    if (road.IsEmpty()) road = CVString(u"当前道路");
    action->SetInLinkName(road);

    CVString text;
    CRGRanges ranges;
    if (gp->IsTrafficNeedInsertDirect()) {
        _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(gp->GetTrafficWalkKind());
        _NE_Maneuver_Kind_Enum maneuver = static_cast<_NE_Maneuver_Kind_Enum>(2);
        CNaviUtility::ChangeWalkKindInsertDirectGuideCode(walk, maneuver);
        action->SetManeuverKind(maneuver);
        BuildTrafficDirectGuideText(walk, text, ranges);
    } else {
        BuildDirectGuideText(road, 0, text, ranges);
    }
    action->SetGuideText(text, ranges);
    SetDistText(action, CRGSignAction::kDistDirect, g - v);
    Append(queue, action);
}

// --- Indoor signs ---------------------------------------------------------------

void CRGSignActionWriter::MakeIndoorSimpleMapAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr) return;
    // Once per indoor route, for the one the walker is in.
    const int r = jp->matchShape.routeKind == 1 ? jp->matchShape.routeIdx : 0;
    const unsigned bit = IndoorBit(r);
    if (bit == 0 || (static_cast<unsigned>(m_indoorSignsDone) & bit) != 0) return;
    if (m_route != nullptr && m_guidePoints != nullptr && r < m_route->GetIndoorCount()) {
        const unsigned count = m_guidePoints->GetIndoorGPCount(static_cast<unsigned>(r));
        CRGGuidePoint prev, cur, next;
        for (unsigned i = 0; i < count; ++i) {
            cur.Reset();
            next.Reset();
            m_guidePoints->GetIndoorGP(static_cast<unsigned>(r), i, cur);
            if (i + 1 < count) m_guidePoints->GetIndoorGP(static_cast<unsigned>(r), i + 1, next);
            MakeIndoorNormalSimpleAction(jp, &prev, &cur, &next, m_queue);
            prev = cur;
        }
    }
    m_indoorSignsDone = static_cast<int>(static_cast<unsigned>(m_indoorSignsDone) | bit);
}

void CRGSignActionWriter::MakeIndoorNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                       const CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                       CRGActionQueue* queue) {
    if (jp == nullptr || cur == nullptr || !cur->IsValid() || queue == nullptr) return;
    const bool prevValid = prev != nullptr && prev->IsValid();
    const int x = cur->GetAddDist();
    const int v = jp->addDist;
    const int q = WindowStart(prev, x);

    int s = 0, g = x;
    if (cur->IsIndoorStart() && next != nullptr && next->IsValid()) {
        s = g = StartSignLength(next);
    } else if ((cur->IsIndoorDest() || cur->IsIndoorCross()) && !cur->IsIndoorStart() && prevValid) {
        s = x - q - 10;
    }

    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    int length = 0;
    if (cur->IsIndoorStart()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(63);
        length = 1;
    } else if (cur->IsIndoorDest() && prevValid) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(64);
        length = x - prev->GetAddDist();
    } else if (cur->IsIndoorCross() && prevValid) {
        CNaviUtility::ChangeIndoorGuideCode(static_cast<_NE_ConnectedPoiType_Enum>(cur->GetIndoorCrossInfo()->poiType),
                                            maneuver);
        length = x - prev->GetAddDist();
    } else {
        return;
    }

    CRGSignAction* a = NewSign(RG_SignKind_SimpleMap);
    if (a == nullptr) return;
    a->SetDistFromVehicle(x - v);
    a->SetDistToNextGP(x - v);
    a->SetAddDist(q);
    a->SetGPAddDist(g);
    a->SetRouteId(RouteIdOf(*cur));
    a->SetGpPos(cur->GetGPInfo()->pos);
    const _RG_GP_Indoor_Info_t* indoor = cur->GetIndoorCrossInfo();
    a->SetBuildingId(indoor->buildingId, static_cast<int>(sizeof indoor->buildingId));
    a->SetFloorId(indoor->floorId, static_cast<int>(sizeof indoor->floorId));
    a->SetStartTiming(1);
    a->SetStopTiming(-s);
    a->SetGuideType(1);
    a->SetManeuverKind(maneuver);
    a->SetActionLength(length);
    _NE_ParagraphShapeIndex_t index{};
    _NE_CrossShape_t& shape = m_shapeScratch;
    if (BuildIndoorCrossShape(*cur, shape, index) != 1 || !a->SetCrossShape(shape)) {
        SinglePointShape(*cur, shape);
        a->SetCrossShape(shape);  // one point is held in place
    }
    a->SetParagraphShapeIndex(index);
    CVString text;
    CRGRanges ranges;
    BuildTurnGuideText(*cur, text, ranges);
    a->SetGuideText(text, ranges);
    Append(queue, a);
}

// --- Updates --------------------------------------------------------------------

int CRGSignActionWriter::UpdateAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || m_queue == nullptr) return 2;
    if (jp->onRoute == 0) return 1;
    const int v = jp->addDist;
    const bool moved =
        jp->matchShape.legIdx != m_prevJp.matchShape.legIdx || jp->matchShape.stepIdx != m_prevJp.matchShape.stepIdx;
    // The walker's road is the same for every sign: read once.
    CVString& road = m_roadScratch;
    bool newRoad = false;
    if (moved && m_guidePoints != nullptr) {
        road.ReleaseBuffer(0);
        newRoad = m_guidePoints->GetJPRoadName(jp, road) == 1;
    }
    // Signs appended since the last pass are filed under the last pass.
    if (SplitCurrent(true)) {
        for (int i = m_known; i < m_queue->GetCount(); ++i) Place(static_cast<CRGSignAction*>((*m_queue)[i]), v);
    } else {
        Resplit(v);
    }
    NoteQueue();
    ++m_pass.pass;
    m_pass.addDist = v;
    if (newRoad) {
        m_pass.road = road;
        ++m_pass.roadGen;
    }
    WakeUp(v);
    for (CRGSignAction* a : m_visited) {
        const int addDist = a->GetAddDist();
        const int g = a->GetGPAddDist();
        a->SetDistFromVehicle(addDist - v);
        a->SetDistToNextGP(g - v);
        if (a->GetSignKind() == RG_SignKind_RemainInfo) {
            _RG_RemainInfo_t info{};
            UpdateRemainDistAndTimeAction(jp, a, info);
            a->SetRemainInfo(info);
        } else if (a->GetSignKind() == RG_SignKind_SimpleMap) {
            UpdateSimpleMapSign(jp, newRoad ? &road : nullptr, a);
        }
        const int x = addDist - v;
        const int st = a->GetStartTiming(), sp = a->GetStopTiming();
        if (a->GetActionState() == RG_ActionState_Waiting && sp < x && x < st) {
            a->SetActionState(RG_ActionState_Due);
        } else if (a->GetActionState() == RG_ActionState_Due) {
            a->SetActionState(RG_ActionState_Updated);
        }
        const bool behind = g < v && a->GetSignKind() != RG_SignKind_HighlightPOI && a->GetManeuverKind() != 1;
        if (x < sp || behind) a->SetActionState(RG_ActionState_Ended);
    }
    m_prevJp = *jp;
    return 1;
}

void CRGSignActionWriter::UpdateSimpleMapSign(const _RG_JourneyProgress_t* jp, const CVString* road,
                                                          CRGSignAction* a) {
    const int v = jp->addDist;
    const int g = a->GetGPAddDist();
    if (road != nullptr) a->SetInLinkName(*road);
    a->SetPassingPOI(0);
    a->SetPassingPOIGp(nullptr);
    if (a->hasViaPOI()) {
        CVArray<CRGGuidePoint*> via;
        a->GetViaPOIArray(via);
        for (int k = 0; k < via.GetSize(); ++k) {
            const int ahead = via[k]->GetAddDist() - v;
            if (ahead < 1 || ahead > kViaPOIReach) continue;
            CVString text, dist;
            CRGRanges ranges, distRanges;
            BuildTurnGuideText(*via[k], text, ranges);
            BuildTurnGuideDistText(ahead, dist, distRanges);
            a->SetViaPOIGuideText(text, ranges);
            a->SetViaPOIGuideDistText(dist, distRanges);
            a->SetPassingPOI(1);
            a->SetPassingPOIGp(via[k]);
            break;
        }
    }
    // The point found at g lies at g: only a point passed by the margin is looked up.
    if (!a->IsInsertDirectFlag() && m_guidePoints != nullptr && g >= 0 && v - g > kPassedMargin) {
        CRGGuidePoint gp;
        if (m_guidePoints->GetGuidePointByAddDist(static_cast<unsigned>(g), gp) == 1 && !gp.IsPassed() &&
            v - gp.GetAddDist() > kPassedMargin) {
            m_guidePoints->SetPassedGPByAddDist(static_cast<unsigned>(g));
        }
    }
    if (SetDistSource(a, g - v)) a->SetGuideType(1);
}

// --- Signs far ahead -------------------------------------------------------------

bool CRGSignActionWriter::SplitCurrent(bool appended) const {
    if (m_splitStale || m_pass.resort || m_queue == nullptr || GetQueueEpoch() != m_knownEpoch) return false;
    const int n = m_queue->GetCount();
    if (appended ? n < m_known : n != m_known) return false;
    return m_known == 0 ? m_knownTail == nullptr : (*m_queue)[m_known - 1] == m_knownTail;
}

void CRGSignActionWriter::NoteQueue() {
    const int n = m_queue != nullptr ? m_queue->GetCount() : 0;
    m_known = n;
    m_knownTail = n > 0 ? (*m_queue)[n - 1] : nullptr;
    m_knownEpoch = GetQueueEpoch();
    m_splitStale = false;
}

void CRGSignActionWriter::Resplit(int v) {
    // Only signs still in the queue are touched: the others may be gone.
    m_visited.clear();
    m_sleepers.clear();
    m_nextOrder = 0;
    m_queueHasNull = false;
    m_pass.resort = false;
    if (m_queue == nullptr) return;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*m_queue)[i]);
        if (a != nullptr) a->Unfollow();
    }
    for (int i = 0; i < m_queue->GetCount(); ++i) Place(static_cast<CRGSignAction*>((*m_queue)[i]), v);
}

long long CRGSignActionWriter::WakeDist(const CRGSignAction* a) const {
    const long long addDist = a->GetAddDist();
    // Due from addDist - start timing, ended from addDist - stop timing.
    long long w = std::min(addDist - a->GetStartTiming(), addDist - a->GetStopTiming());
    w = std::min(w, static_cast<long long>(a->GetGPAddDist()) - kWordsReach);
    for (int k = 0; k < a->ViaPOICount(); ++k) {
        w = std::min(w, static_cast<long long>(a->ViaPOI(k).GetAddDist()) - kViaPOIReach);
    }
    return w - 1;
}

void CRGSignActionWriter::Place(CRGSignAction* a, int v) {
    if (a == nullptr) {
        m_queueHasNull = true;
        return;
    }
    a->SetOrder(m_nextOrder++);
    if (m_followFar && a->GetSignKind() == RG_SignKind_SimpleMap && a->GetActionState() == RG_ActionState_Waiting) {
        const long long wake = WakeDist(a);
        if (v < wake) {
            a->Follow(&m_pass, m_pass.pass, m_pass.roadGen);
            m_sleepers.push_back(Sleeper{wake, a});
            std::push_heap(m_sleepers.begin(), m_sleepers.end(), WakesLater);
            return;
        }
    }
    Visit(a);
}

void CRGSignActionWriter::Visit(CRGSignAction* a) {
    auto before = [](const CRGSignAction* x, const CRGSignAction* y) { return x->GetOrder() < y->GetOrder(); };
    m_visited.insert(std::upper_bound(m_visited.begin(), m_visited.end(), a, before), a);
}

void CRGSignActionWriter::WakeUp(int v) {
    while (!m_sleepers.empty() && m_sleepers.front().wake <= v) {
        std::pop_heap(m_sleepers.begin(), m_sleepers.end(), WakesLater);
        CRGSignAction* a = m_sleepers.back().sign;
        m_sleepers.pop_back();
        a->Unfollow();
        Visit(a);
    }
}

int CRGSignActionWriter::TrimAction(const _RG_JourneyProgress_t* jp) {
    if (m_queue == nullptr) return 2;
    if (!SplitCurrent() || m_queueHasNull) {
        m_splitStale = true;
        return CRGActionWriter::TrimAction(jp);
    }
    // As the base: an ended action goes unless it lies ahead on the route.
    const bool onRoute = jp != nullptr && jp->onRoute != 0;
    const int journey = jp != nullptr ? jp->addDist : 0;
    int from = 0;
    for (size_t i = 0; i < m_visited.size();) {
        CRGSignAction* a = m_visited[i];
        const bool keep = (onRoute && a->GetGPAddDist() >= journey) || a->GetActionState() != RG_ActionState_Ended;
        if (keep) {
            ++i;
            continue;
        }
        // Visited signs keep the queue's order: the next one lies after this.
        int at = from;
        while (at < m_queue->GetCount() && (*m_queue)[at] != a) ++at;
        if (at == m_queue->GetCount()) {
            at = 0;
            while (at < from && (*m_queue)[at] != a) ++at;
        }
        m_visited.erase(m_visited.begin() + static_cast<long>(i));
        if (at < m_queue->GetCount() && (*m_queue)[at] == a) {
            m_queue->RemoveAt(at);
            NDelete(a);
            from = at;
        }
    }
    NoteQueue();
    return 1;
}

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
    m_outTail.RemoveAll();
    m_outOrdered = false;
    m_outItemsRoute = nullptr;
    m_held = HeldItem{};
    // Out of memory: read again next time.
    if (m_route == nullptr || m_route->GetRouteInfoItems(m_outItems) != 1) return m_outItems;
    const int count = m_outItems.GetSize();
    if (m_outTail.SetSize(count + 1) && count + 1 == m_outTail.GetSize()) {
        // Summed as unsigned: wraps where a plain int sum would overflow.
        unsigned tail = 0;
        m_outTail[count] = 0;
        bool ordered = true;
        for (int i = count - 1; i >= 0; --i) {
            const _RP_RouteInfoItem_t& item = m_outItems[i];
            tail += static_cast<unsigned>(static_cast<int>(item.passTime));
            m_outTail[i] = static_cast<int>(tail);
            if (item.length < 0 || (i + 1 < count && static_cast<long long>(item.addDist) + item.length >
                                                         static_cast<long long>(m_outItems[i + 1].addDist)))
                ordered = false;
        }
        m_outOrdered = ordered;
    }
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
    if (!m_outOrdered || m_outTail.GetSize() != items.GetSize() + 1) {
        time += RemainTime(jp->addDist, count, [&items](unsigned i, _RP_RouteInfoItem_t& item) {
            item = items[static_cast<int>(i)];
            return 1;
        });
        return;
    }
    // Items in order without overlap: only the last one starting at or
    // before the walker can hold him.
    const int v = jp->addDist;
    if (m_held.at >= 0 && m_held.addDist <= v && v < m_held.until) {
        // The walker is still on the held item.
        time += HeldShare(v);
        return;
    }
    const int size = items.GetSize();
    auto holds = [&items, size, v](int i) {
        return i >= 0 && i < size && items[i].addDist <= v && (i + 1 == size || items[i + 1].addDist > v);
    };
    int at = m_outAt;
    if (!holds(at)) at = holds(at + 1) ? at + 1 : -2;
    if (at == -2) {
        int lo = 0, hi = size;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (items[mid].addDist <= v) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        at = lo - 1;
    }
    m_outAt = at < 0 ? 0 : at;
    if (at < 0) return;
    const _RP_RouteInfoItem_t& item = items[at];
    m_held.at = at;
    m_held.addDist = item.addDist;
    m_held.until = at + 1 < size ? items[at + 1].addDist : static_cast<long long>(INT_MAX) + 1;
    m_held.length = item.length;
    m_held.passTime = item.passTime;
    m_held.tail = m_outTail[at + 1];
    time += HeldShare(v);
}

// The held item's share of the time left from v, and the whole items after it.
int CRGSignActionWriter::HeldShare(int v) const {
    const HeldItem& item = m_held;
    if (!(v < item.addDist + item.length)) return 0;
    long long left = static_cast<long long>(item.addDist + item.length - v) * 100;
    int share = static_cast<int>(static_cast<double>(left) * item.passTime / item.length / 100.0);
    return static_cast<int>(static_cast<unsigned>(share) + static_cast<unsigned>(item.tail));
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

// --- Highlighted POIs -------------------------------------------------------------

void CRGSignActionWriter::MakeHighLightPOIAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr || m_highlightDone) return;
    int r = GetNextPOIGP(&kPOIKinds);
    if (r == 5 || r == 6) m_highlightDone = 1;
    if (r == 1 || r == 6) MakeNormalHighLightPOIAction(jp, &m_poiWindow[0], &m_poiWindow[1], &m_poiWindow[2], m_queue);
}

void CRGSignActionWriter::MakeNormalHighLightPOIAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                       const CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                       CRGActionQueue* queue) {
    if (jp == nullptr || prev == nullptr || cur == nullptr || next == nullptr || queue == nullptr) return;
    if (!cur->IsValid() || !cur->IsConstruction()) return;
    const int margin = Cfg(&CRGConfig::m_highlightMargin, 30);
    const int site = cur->GetConstructionInfo()->addDist;
    const int a = prev->IsValid() ? prev->GetConstructionInfo()->addDist + margin : 0;
    CRGSignAction* action = NewSign(RG_SignKind_HighlightPOI);
    if (action == nullptr) return;
    action->SetDistFromVehicle(cur->GetAddDist() - jp->addDist);
    action->SetAddDist(a);
    action->SetGPAddDist(site);
    action->SetDistToNextGP(site - jp->addDist);
    action->SetStartTiming(1);
    action->SetStopTiming(a - site - margin);
    _NE_HighlightPOIInfo_t info{};
    info.valid = 1;
    info.pos = cur->GetGPInfo()->pos;
    CVString name = FieldText(cur->GetConstructionInfo()->name, 32);
    const int n = CutAtCodePoint(name, kHighlightNameMax);
    for (int i = 0; i < n; ++i) info.name[i] = name[i];
    action->SetPOIInfo(info);
    Append(queue, action);
}

// --- Crossing pictures --------------------------------------------------------------

int CRGSignActionWriter::BuildCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape,
                                         _NE_ParagraphShapeIndex_t& index) {
    ClearCrossShape(shape);
    index = _NE_ParagraphShapeIndex_t{};
    const CRPLink* in = nullptr;
    if (m_route == nullptr || gp.GetInLink(&in) != 1 || in == nullptr || gp.GetOutLinkCnt() < 1) return 0;
    const bool site = gp.IsConstruction() && !gp.IsCross();
    const int start = site ? gp.GetConstructionInfo()->addDist : gp.GetAddDist();
    const int len = site ? 0 : gp.GetLength();
    if (start < 0 || len < 0) return 0;
    const CRPLink* at = LinkAtDist(static_cast<unsigned>(start));
    if (at == nullptr) return 0;
    _Route_LinkID_t atId{};
    at->GetLinkIDEx(atId);
    const int lead = Cfg(&CRGConfig::m_crossShapeLead, 40);
    const int tail = Cfg(&CRGConfig::m_crossShapeTail, 40);

    const int other = len != 0 ? atId.stepIdx + 1 : atId.stepIdx - 1;
    CrossLinks(static_cast<unsigned>(start), static_cast<unsigned>(std::max(lead, 0)),
               static_cast<unsigned>(std::max(len + tail, 0)), atId.stepIdx, other);
    const std::vector<const CRPLink*>& kept = m_crossLinks;
    if (kept.empty()) return 0;
    const CRPLink* first = kept.front();
    const CRPLink* last = kept.back();
    // Route distances are whole metres here, the links' exact.
    if (first->GetAddDist() > start + 1.0 || last->GetAddDist() + last->GetLength() + 1.0 < start + len) return 0;

    int total = 0;
    double length = 0.0;
    for (const CRPLink* l : kept) {
        total += l->GetShapePointCnt();
        length += l->GetLength();
        if (l->IsUnverifiedData()) shape.unverifiedData = 1;
    }
    if (total <= 0) return 0;
    if (m_shapeBuf.GetSize() < total) {
        m_shapeBuf.SetSize(total);
        if (m_shapeBuf.GetSize() < total) return 0;
    }
    int k = 0;
    for (const CRPLink* l : kept) {
        for (int j = 0; j < l->GetShapePointCnt(); ++j) l->GetShapePointByIdx(static_cast<unsigned>(j), m_shapeBuf[k++]);
    }
    const _NE_Pos_t* pts = &m_shapeBuf[0];
    const double firstDist = first->GetAddDist();
    const double startOff = std::max(0.0, start - firstDist - lead);
    const double endOff = start + len - firstDist + 50;
    _NE_Pos_t sp{}, ep{};
    int si = 0, ei = 0;
    double before = 0.0, within = 0.0;
    // The far end first: the near one reads the segments it measured.
    m_segLengths.swap(m_segsBefore);
    m_segLengths.clear();
    KnownSegments(pts, total, m_segPointsBefore, m_segsBefore, m_segLengths);
    if (CGeoMath::Geo_GetPointInPolylineByLength(length, pts, total, endOff, ep, ei, before, within, m_segLengths) !=
        1) {
        ep = pts[total - 1];
        ei = total - 1;
    }
    if (CGeoMath::Geo_GetPointInPolylineByLength(length, pts, total, startOff, sp, si, before, within, m_segLengths) !=
        1) {
        sp = pts[total - 1];
        si = total - 1;
    }
    m_segPointsBefore.assign(pts, pts + (m_segLengths.empty() ? 0 : m_segLengths.size() + 1));
    auto add = [&shape](const _NE_Pos_t& p) {
        if (shape.pointCount < static_cast<unsigned>(kShapeMax)) shape.points[shape.pointCount++] = p;
    };
    add(sp);
    for (int i = si + 1; i <= ei && i < total; ++i) add(pts[i]);
    add(ep);
    shape.scale = 0.0;

    _Route_LinkID_t firstId{};
    first->GetLinkIDEx(firstId);
    unsigned pointIdx = 0;
    bool indexed = false;
    if (const std::vector<LinkAt>* ordered = OrderedLinks()) {
        const auto it = std::lower_bound(ordered->begin(), ordered->end(), first->GetAddDist(),
                                         [](const LinkAt& l, double d) { return l.addDist < d; });
        for (auto i = it; i != ordered->end() && i->addDist == first->GetAddDist() && !indexed; ++i) {
            indexed = i->link == first;
            if (indexed) pointIdx = i->pointIdx;
        }
    }
    if (!indexed) m_route->GetLinkPointIndex(firstId, pointIdx);
    index.routeId = _RouteID_t{firstId.routeKind, firstId.routeIdx};
    index.startShapeIdx = static_cast<int>(pointIdx) + 1 + si;
    index.endShapeIdx = static_cast<int>(pointIdx) + 1 + ei;
    index.startPos = sp;
    index.endPos = ep;
    CoordSysChange_LL2MC100Ex(index.startPos);
    CoordSysChange_LL2MC100Ex(index.endPos);
    return 1;
}

const std::vector<CRGSignActionWriter::LinkAt>* CRGSignActionWriter::OrderedLinks() const {
    if (m_route == nullptr) return nullptr;
    if (m_linksRoute == m_route && m_linksEpoch == m_routeEpoch) return m_linksOrdered ? &m_links : nullptr;
    m_links.clear();
    m_linksOrdered = true;
    m_linksRoute = m_route;
    m_linksEpoch = m_routeEpoch;
    unsigned points = 0;
    for (int l = 0; l < m_route->GetLegSize() && m_linksOrdered; ++l) {
        const CRouteLeg* leg = (*m_route)[l];
        m_linksOrdered = leg != nullptr && leg->GetStepSize() > 0;
        for (int s = 0; m_linksOrdered && s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            m_linksOrdered = step != nullptr && step->GetLinkCount() > 0;
            for (int k = 0; m_linksOrdered && k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                _Route_LinkID_t id{};
                if (link != nullptr) link->GetLinkIDEx(id);
                m_linksOrdered =
                    link != nullptr && id.legIdx == l && id.stepIdx == s && id.linkIdx == k && link->GetLength() >= 0 &&
                    (m_links.empty() || m_links.back().addDist + m_links.back().length <= link->GetAddDist());
                if (!m_linksOrdered) break;
                m_links.push_back(LinkAt{link->GetAddDist(), link->GetLength(), link, points});
                points += static_cast<unsigned>(link->GetShapePointCnt());
            }
        }
    }
    if (!m_linksOrdered) m_links.clear();
    return m_linksOrdered ? &m_links : nullptr;
}

namespace {

// The index of the link holding dist (start <= dist < end), or -1: the
// links follow one another without overlap.
template <class Links>
long FindLinkAt(const Links& links, unsigned dist) {
    const double d = dist;
    auto it = std::upper_bound(links.begin(), links.end(), d,
                               [](double x, const typename Links::value_type& l) { return x < l.addDist; });
    if (it == links.begin()) return -1;
    --it;
    return d < it->addDist + it->length ? static_cast<long>(it - links.begin()) : -1;
}

}  // namespace

const CRPLink* CRGSignActionWriter::LinkAtDist(unsigned dist) const {
    const std::vector<LinkAt>* links = OrderedLinks();
    if (links == nullptr) {
        const CRPLink* at = nullptr;
        return m_route != nullptr && m_route->GetLinkByAddDist(dist, &at) == 1 ? at : nullptr;
    }
    const long i = FindLinkAt(*links, dist);
    return i >= 0 ? (*links)[static_cast<size_t>(i)].link : nullptr;
}

void CRGSignActionWriter::CrossLinks(unsigned dist, unsigned back, unsigned ahead, int step, int other) {
    m_crossLinks.clear();
    auto keep = [this, step, other](const CRPLink* l) {
        if (l == nullptr) return;
        _Route_LinkID_t id{};
        l->GetLinkIDEx(id);
        if (id.stepIdx == step || id.stepIdx == other) m_crossLinks.push_back(l);
    };
    const std::vector<LinkAt>* ordered = OrderedLinks();
    if (ordered == nullptr) {
        CVArray<CRPLink*> links;
        if (m_route != nullptr) m_route->GetLinkByAddDistAndDist(dist, back, ahead, links);
        for (int i = 0; i < links.GetSize(); ++i) keep(links[i]);
        return;
    }
    long i = FindLinkAt(*ordered, back > dist ? 0 : dist - back);
    if (i < 0) return;
    keep((*ordered)[static_cast<size_t>(i)].link);
    const double want = static_cast<double>(back) + ahead;
    double sum = 0.0;
    while (want > 0 && sum < want && static_cast<size_t>(i + 1) < ordered->size()) {
        ++i;
        const LinkAt& l = (*ordered)[static_cast<size_t>(i)];
        keep(l.link);
        sum += l.link->GetLength();
    }
}

int CRGSignActionWriter::BuildIndoorCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape,
                                               _NE_ParagraphShapeIndex_t& index) {
    ClearCrossShape(shape);
    index = _NE_ParagraphShapeIndex_t{};
    if (m_route == nullptr) return 0;
    _Route_GuideID_t id{};
    gp.GetID(id);
    const _Route_StepID_t stepId{id.routeKind, id.routeIdx, id.legIdx, id.stepIdx, 0};
    // The step of the guide point's own indoor route (a route may hold two
    // buildings).
    const CIndoorRoute* indoor = m_route->GetIndoorRoute(id.routeIdx);
    const CIndoorLeg* leg = indoor != nullptr ? indoor->GetLeg(id.legIdx) : nullptr;
    const CIndoorStep* step = leg != nullptr ? leg->GetStep(id.stepIdx) : nullptr;
    const int count = step != nullptr ? step->GetShapePointCnt() : 0;
    for (int i = 0; i < count && i < kShapeMax; ++i)
        step->GetShapePointByIdx(static_cast<unsigned>(i), shape.points[i]);
    shape.pointCount = static_cast<unsigned>(std::min(count, kShapeMax));
    index.routeId = _RouteID_t{id.routeKind, id.routeIdx};
    unsigned startIdx = 0;
    if (step == nullptr || m_route->GetIndoorStepShapeStartIndexByID(stepId, startIdx) != 1) return 0;
    index.startShapeIdx = static_cast<int>(startIdx);
    index.endShapeIdx = static_cast<int>(startIdx) + count - 1;
    return 1;
}

// --- Paragraphs -------------------------------------------------------------------------

_RG_JourneyProgress_t CRGSignActionWriter::ParagraphProgress(int routeKind, int routeIdx) const {
    _RG_JourneyProgress_t jp{};
    jp.onRoute = 1;
    jp.addDist = 0;
    jp.matchShape = _Route_ShapeID_t{routeKind, routeIdx, 0, 0, 0, 0, 0};
    jp.guideStatus = NE_GuideStatus_Real;
    jp.guideSubStatus = NE_GuideSubStatus_Start;
    jp.lastMatchField = 1;
    return jp;
}

namespace {

// Moves every action of from to the end of to (an action that cannot be
// queued is destroyed).
void MoveActions(CRGActionQueue& from, CRGActionQueue* to) {
    for (int i = 0; i < from.GetCount(); ++i) {
        if (!to->PushBack(from[i])) NDelete(from[i]);
    }
    from.RemoveAll();
}

}  // namespace

int CRGSignActionWriter::BuildParagraphActionQueue(CRGActionQueue* out) {
    if (m_route == nullptr || out == nullptr) return 1;
    if (m_route->GetLegSize() == 0) {
        for (int i = 0; i < m_route->GetIndoorCount(); ++i) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(i));
            MoveActions(part, out);
        }
        return 1;
    }
    bool outdoorDone = false;
    for (int l = 0; l < m_route->GetLegSize(); ++l) {
        const CRouteLeg* leg = (*m_route)[l];
        if (leg == nullptr) continue;
        if (leg->GetLegLinkedPrev() >= 0) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(leg->GetLegLinkedPrev()));
            MoveActions(part, out);
        }
        if (!outdoorDone) {
            outdoorDone = true;
            CRGActionQueue part;
            MakeParagraphActions(&part);
            MoveActions(part, out);
        }
        if (leg->GetLegLinkedNext() >= 0) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(leg->GetLegLinkedNext()));
            MoveActions(part, out);
        }
    }
    return 1;
}

int CRGSignActionWriter::MakeParagraphActions(CRGActionQueue* queue) {
    if (queue == nullptr || m_guidePoints == nullptr || m_route == nullptr) return 1;
    const _RG_JourneyProgress_t jp = ParagraphProgress(0, 0);
    const bool cycle = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike;
    // Each "not built yet" answer builds one more guide point of the route,
    // so the asks again are bounded by the route's guide informations.
    int retries = m_route->GetGuideInfoCount() + 10;
    // The window moves by turning its three slots, not by copying points.
    CRGGuidePoint slots[3];
    CRGGuidePoint* prev = &slots[0];
    CRGGuidePoint* cur = &slots[1];
    CRGGuidePoint* next = &slots[2];
    int r = m_guidePoints->GetFirstGuidePoint(&kSignKinds, *cur);
    while (r == 7 && retries-- > 0) r = m_guidePoints->GetFirstGuidePoint(&kSignKinds, *cur);
    for (int steps = 0; cur->IsValid() && steps < kMaxParagraphSteps;) {
        _Route_GuideID_t id{};
        cur->GetID(id);
        next->Reset();
        r = m_guidePoints->GetNextGuidePoint(&kSignKinds, id, *next);
        if (r == 7 && retries-- > 0) continue;  // the same next one again
        if (cycle) {
            MakeCycleNormalSimpleAction(&jp, prev, cur, next, queue);
        } else {
            MakeNormalSimpleAction(&jp, prev, cur, next, queue);
        }
        ++steps;
        if (!next->IsValid()) break;
        CRGGuidePoint* const passed = prev;
        prev = cur;
        cur = next;
        next = passed;
    }
    // Each sign's picture in Mercator.
    const int n = queue->GetCount();
    for (int i = 0; i < n; ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*queue)[i]);
        if (!a->IsInsertDirectFlag()) ConvertShape(a->CrossShapeRef());
    }
    for (int i = 0; i < n; ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*queue)[i]);
        a->SetActionLength(i + 1 < n ? (*queue)[i + 1]->GetAddDist() - a->GetAddDist() : 0);
        if (!a->IsInsertDirectFlag()) continue;
        _Route_LinkID_t link{};
        if (a->GetAddDist() < 0 || m_route->GetLinkIDByAddDist(static_cast<unsigned>(a->GetAddDist()), link) != 1)
            continue;
        CVArray<_NE_Pos_t> points;
        m_route->GetStepShapePoints(link.legIdx, link.stepIdx, points);
        a->SetDirectShape(points);
        int firstIdx = 0, lastIdx = 0;
        m_route->CalcStepShapePointIndex(link.legIdx, link.stepIdx, firstIdx, lastIdx);
        _NE_ParagraphShapeIndex_t index{};
        index.routeId = a->GetRouteId();
        index.startShapeIdx = firstIdx;
        index.endShapeIdx = lastIdx;
        a->SetParagraphShapeIndex(index);
    }
    for (int i = 0; i < n; ++i) {
        UpdateParagraphAction(i > 0 ? static_cast<CRGSignAction*>((*queue)[i - 1]) : nullptr,
                              static_cast<CRGSignAction*>((*queue)[i]));
    }
    return 1;
}

int CRGSignActionWriter::MakeIndoorParagraphActions(CRGActionQueue* queue, unsigned index) {
    if (queue == nullptr || m_route == nullptr || m_guidePoints == nullptr) return 1;
    if (index >= static_cast<unsigned>(m_route->GetIndoorCount())) return 1;
    const _RG_JourneyProgress_t jp = ParagraphProgress(1, static_cast<int>(index));
    const unsigned count = m_guidePoints->GetIndoorGPCount(index);
    CRGGuidePoint prev, cur, next;
    for (unsigned i = 0; i < count; ++i) {
        cur.Reset();
        next.Reset();
        m_guidePoints->GetIndoorGP(index, i, cur);
        if (i + 1 < count) m_guidePoints->GetIndoorGP(index, i + 1, next);
        MakeIndoorNormalSimpleAction(&jp, &prev, &cur, &next, queue);
        prev = cur;
    }
    for (int i = 0; i < queue->GetCount(); ++i)
        ConvertShape(static_cast<CRGSignAction*>((*queue)[i])->CrossShapeRef());
    return 1;
}

int CRGSignActionWriter::UpdateParagraphAction(const CRGSignAction* prev, CRGSignAction* cur) {
    if (cur == nullptr) return 1;
    const int base = prev != nullptr ? prev->GetAddDist() : 0;
    const int a = cur->GetAddDist();
    const int g = cur->GetGPAddDist();
    cur->SetDistFromVehicle(a - base);
    cur->SetDistToNextGP(g - base);
    if (cur->GetSignKind() != RG_SignKind_SimpleMap) return 1;
    const int walk = g - a;
    if (cur->IsInsertDirectFlag()) {
        SetDistText(cur, CRGSignAction::kDistDirect, walk);
    } else {
        const int cap = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike
                            ? kCycleParagraphCap
                            : Cfg(&CRGConfig::m_leadDist, 50);
        const int d = walk == 0 && prev != nullptr && prev->IsInsertDirectFlag() ? cap : std::min(walk, cap);
        cur->SetDistFromVehicle(d);
        SetDistText(cur, CRGSignAction::kDistTurn, d);
    }
    return 1;
}

// --- Sign texts ---------------------------------------------------------------------

bool CRGSignActionWriter::CrossRoads(const CRGGuidePoint& gp, int m, CVString& outName, CVString& out2, bool& otherRoad,
                                     const CVString* inRoad) const {
    const CRPLink* out = nullptr;
    if (gp.GetOutLinkCnt() <= 0 || gp.GetLastOutLink(&out) != 1 || out == nullptr) return false;
    CVString read;
    if (inRoad == nullptr) GetCrossGPInRoadName(&gp, read);
    const CVString& in = inRoad != nullptr ? *inRoad : read;
    out->GetName(outName);
    if (!outName.IsEmpty()) EllipsisInto(outName, m - 2, out2);
    otherRoad = !out2.IsEmpty() && (in.IsEmpty() || in.Compare(outName) != 0);
    return true;
}

void CRGSignActionWriter::BuildTurnGuideText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges,
                                             const CVString* inRoad) const {
    text.ReleaseBuffer(0);
    const int m = MaxWords();
    if (gp.IsCross() && !gp.IsWaypoint()) {
        // Names of one crossing at a time: their storage serves the next.
        CVString& outName = m_outNameScratch;
        CVString& out2 = m_out2Scratch;
        outName.ReleaseBuffer(0);
        out2.ReleaseBuffer(0);
        bool otherRoad = false;
        if (!CrossRoads(gp, m, outName, out2, otherRoad, inRoad)) return;
        // The words go in piece by piece: room for a usual text at once.
        text.GetBuffer(kTurnTextRoom);
        const _RG_GP_Cross_Info_t* c = gp.GetCrossInfo();
        int flag = 1;
        CRGUtility::GenerateTurnGuideText(gp, m_naviType, c->further[1], 0, m,
                                          static_cast<_RP_Turn_Kind_Enum>(c->turnKind),
                                          static_cast<_RP_Walk_Kind_Enum>(c->walkKind), outName, flag, text, ranges);
        if (otherRoad && flag == 1) {
            AddWords(text, ranges, u"到", 1, 0, kWordPlain);
            AddWords(text, ranges, out2, 1, 0, kWordName);
        }
        return;
    }
    if (gp.IsDest()) {
        if (!gp.DestIsIndoorDoor()) {
            AddWords(text, ranges, u"到达目的地", 0, 0, kWordPlain);
            return;
        }
        _NE_ConnectedPoi_t poi{};
        const CRoute* route = gp.GetRoute();
        if (route != nullptr && route->GetDestIndoorConnnetedPoi(poi) == 1 && poi.type == kConnectedPoiDoorType) {
            CVString name = FieldText(poi.name, 65);
            const int dash = name.Find(static_cast<unsigned short>('-'));
            if (dash >= 0) name = name.Left(dash);
            if (!name.IsEmpty()) {
                AddWords(text, ranges, u"到达", 0, 0, kWordPlain);
                AddWords(text, ranges, name, 0, 0, kWordName);
                return;
            }
        }
        text = CVString(u"到达目的地");
        return;
    }
    if (gp.IsWaypoint()) {
        AppendWaypointText(gp, text, ranges);
        return;
    }
    if (gp.IsStart()) {
        const _RG_GP_Start_Info_t* start = gp.GetStartInfo();
        CVString dir;
        ConnectDirection(dir, start->startDir);
        const CVString road = FieldText(start->roadName, 32);
        if (gp.StartIsIndoorDoor()) {
            _NE_ConnectedPoi_t poi{};
            const CRoute* route = gp.GetRoute();
            if (route != nullptr && route->GetStartIndoorConnnetedPoi(poi) == 1 && poi.type == kConnectedPoiDoorType) {
                const CVString name = FieldText(poi.name, 65);
                if (name.IsEmpty()) {
                    AddWords(text, ranges, u"请步行到路线起点", 0, 0, kWordPlain);
                } else {
                    AddWords(text, ranges, u"请步行到", 0, 0, kWordPlain);
                    AddWords(text, ranges, name, 0, 0, kWordName);
                }
            }
            AddWords(text, ranges, u"出发", 1, 0, kWordPlain);
        } else if (gp.IsFacePoi() && start->facePoiName[0] != 0) {
            BuildStartPoiGuideText(start, text, ranges);
        } else if (gp.IsConstruction()) {
            if (!road.IsEmpty()) {
                AddWords(text, ranges, u"沿", 0, 0, kWordPlain);
                AddWords(text, ranges, Ellipsis(road, m - 1), 0, 0, kWordName);
            } else {
                AddWords(text, ranges, u"沿道路", 0, 0, kWordPlain);
            }
            AddWords(text, ranges, u"向", 1, 0, kWordPlain);
            const CVString site = FieldText(gp.GetConstructionInfo()->name, 32);
            if (!site.IsEmpty()) {
                AddWords(text, ranges, Ellipsis(site, m - 3), 1, 0, kWordName);
            } else {
                AddWords(text, ranges, dir, 1, 0, kWordDirection);
            }
            AddWords(text, ranges, u"出发", 1, 0, kWordPlain);
        } else {
            AppendStartAlongText(*start, road, dir, m, text, ranges);
        }
        return;
    }
    if (gp.IsConstruction()) {
        AddWords(text, ranges, u"途经", 0, 0, kWordPlain);
        const CVString name = FieldText(gp.GetConstructionInfo()->name, 32);
        if (name.GetLength() < m - 1) {
            AddWords(text, ranges, name.IsEmpty() ? name : Ellipsis(name, m - 2), 0, 0, kWordName);
        } else {
            const int firstLen = CutAtCodePoint(name, std::max(0, std::min(m - 2, 31)));
            AddWords(text, ranges, name.Left(firstLen), 0, 0, kWordName);
            const CVString rest = name.Mid(firstLen, std::min(name.GetLength() - firstLen, 31));
            AddWords(text, ranges, Ellipsis(rest, m - 2), 1, 0, kWordName);
        }
        AddWords(text, ranges, u"", 1, 0, kWordPlain);
        return;
    }
    if (gp.IsIndoorCross()) {
        if (gp.IsIndoorStart()) {
            AddWords(text, ranges, u"室内导航开始", 0, 0, kWordPlain);
        } else if (gp.IsIndoorDest()) {
            AddWords(text, ranges, u"请按图示路线", 0, 0, kWordFloor);
            AddWords(text, ranges, u"前往目的地", 1, 0, kWordFloor);
        } else {
            const _RG_GP_Indoor_Info_t* info = gp.GetIndoorCrossInfo();
            CVString floor = NarrowField(info->floorId, static_cast<int>(sizeof info->floorId));
            if (gp.GetRoute() != nullptr) {
                // The destination's floor, when the indoor route names one.
                _Route_GuideID_t id{};
                gp.GetID(id);
                CVString dest;
                gp.GetRoute()->GetIndoorDestFloorId(id.routeIdx, dest);
                if (!dest.IsEmpty()) floor = dest;
            }
            floor += CVString(u"层");
            static const char16_t* const kActs[5] = {u"", u"乘直梯", u"乘扶梯", u"走楼梯", u"过安检"};
            const char16_t* act = info->poiType >= 1 && info->poiType <= 4 ? kActs[info->poiType] : u"";
            AddWords(text, ranges, u"目的地在", 0, 0, kWordPlain);
            AddWords(text, ranges, floor, 0, 0, kWordFloor);
            AddWords(text, ranges, u"请", 1, 0, kWordPlain);
            AddWords(text, ranges, act, 1, 0, kWordFacility);
            AddWords(text, ranges, u"前往", 1, 0, kWordPlain);
        }
    }
}

void CRGSignActionWriter::AppendWaypointText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges) {
    const CVString name = FieldText(gp.GetWaypointInfo()->name, 32);
    if (!name.IsEmpty() && name.CompareNoCase(CVString(u"地图上的点")) != 0) {
        AddWords(text, ranges, u"到达", 0, 0, kWordPlain);
        AddWords(text, ranges, name, 0, 0, kWordName);
        return;
    }
    AddWords(text, ranges, u"到达途经点", 0, 0, kWordPlain);
}

void CRGSignActionWriter::AppendStartAlongText(const _RG_GP_Start_Info_t& start, const CVString& road,
                                               const CVString& dir, int m, CVString& text, CRGRanges& ranges) const {
    const bool near = start.projDist < Cfg(&CRGConfig::m_startProjDist, 50);
    AddWords(text, ranges, near ? u"沿" : u"到达", 0, 0, kWordPlain);
    if (!road.IsEmpty()) {
        AddWords(text, ranges, Ellipsis(road, near ? m - 1 : m - 2), 0, 0, kWordName);
    } else {
        AddWords(text, ranges, u"道路", 0, 0, kWordPlain);
    }
    AddWords(text, ranges, u"向", 1, 0, kWordPlain);
    AddWords(text, ranges, dir, 1, 0, kWordDirection);
    AddWords(text, ranges, u"出发", 1, 0, kWordPlain);
}

void CRGSignActionWriter::BuildCycleTurnGuideText(const CRGGuidePoint& gp, CVString& text, CRGRanges& ranges) const {
    text.Empty();
    const int m = MaxWords();
    if (gp.IsCross() && !gp.IsWaypoint()) {
        // Names of one crossing at a time: their storage serves the next.
        CVString& outName = m_outNameScratch;
        CVString& out2 = m_out2Scratch;
        outName.ReleaseBuffer(0);
        out2.ReleaseBuffer(0);
        bool otherRoad = false;
        if (!CrossRoads(gp, m, outName, out2, otherRoad)) return;
        if (otherRoad) {
            AddWords(text, ranges, u"到", 0, 0, kWordPlain);
            AddWords(text, ranges, out2, 0, 0, kWordName);
            return;
        }
        const _RG_GP_Cross_Info_t* c = gp.GetCrossInfo();
        int flag = 1;
        CRGUtility::GenerateTurnGuideText(gp, m_naviType, c->further[1], 0, m,
                                          static_cast<_RP_Turn_Kind_Enum>(c->turnKind),
                                          static_cast<_RP_Walk_Kind_Enum>(c->walkKind), outName, flag, text, ranges);
        return;
    }
    if (gp.IsDest()) {
        AddWords(text, ranges, u"到达目的地", 0, 0, kWordPlain);
        return;
    }
    if (gp.IsWaypoint()) {
        AppendWaypointText(gp, text, ranges);
        return;
    }
    if (gp.IsStart()) {
        const _RG_GP_Start_Info_t* start = gp.GetStartInfo();
        const CVString road = FieldText(start->roadName, 32);
        if (gp.IsConstruction()) {
            if (!road.IsEmpty()) {
                AddWords(text, ranges, u"沿", 0, 0, kWordPlain);
                AddWords(text, ranges, Ellipsis(road, m - 1), 0, 0, kWordName);
            } else {
                AddWords(text, ranges, u"沿道路", 0, 0, kWordPlain);
            }
            AddWords(text, ranges, u"出发", 1, 0, kWordPlain);
            return;
        }
        CVString dir;
        ConnectDirection(dir, start->startDir);
        AppendStartAlongText(*start, road, dir, m, text, ranges);
    }
}

void CRGSignActionWriter::BuildStartPoiGuideText(const _RG_GP_Start_Info_t* start, CVString& text,
                                                 CRGRanges& ranges) const {
    if (start == nullptr) return;
    const int m = MaxWords();
    const CVString road = FieldText(start->roadName, 32);
    const CVString poi = Ellipsis(FieldText(start->facePoiName, 32), m - 1);
    if (!road.IsEmpty()) {
        AddWords(text, ranges, u"请沿", 0, 0, kWordPlain);
        AddWords(text, ranges, Ellipsis(road, m - 1), 0, 0, kWordName);
    } else {
        AddWords(text, ranges, u"请", 0, 0, kWordPlain);
    }
    AddWords(text, ranges, u"向", 0, 0, kWordPlain);
    AddWords(text, ranges, poi, 1, 0, kWordName);
    AddWords(text, ranges, u"方向出发", 1, 0, kWordPlain);
}

void CRGSignActionWriter::BuildTurnRoadNameText(const CRGGuidePoint& gp, CVString& name) const {
    name.Empty();
    const CRPLink* out = nullptr;
    if (gp.IsCross() && !gp.IsWaypoint() && gp.GetOutLinkCnt() > 0 && gp.GetLastOutLink(&out) == 1 && out != nullptr)
        out->GetName(name);
}

void CRGSignActionWriter::ConnectDirection(CVString& text, int angle) {
    static const char16_t* const kWords[8] = {u"北", u"东北", u"东", u"东南", u"南", u"西南", u"西", u"西北"};
    int sector = CGeoMath::Geo_Angle2Direction(angle);
    if (sector >= 0 && sector < 8) text = CVString(kWords[sector]);
}

void CRGSignActionWriter::BuildTurnGuideDistText(int dist, CVString& text, CRGRanges& ranges) {
    const int m = Adjusted(dist);
    if (m <= 20) return;
    AppendDistWithAfter(m, text, ranges);
}

void CRGSignActionWriter::BuildDestGuideDistText(int dist, CVString& text, CRGRanges& ranges) {
    if (dist <= 20) return;
    AppendDistWithAfter(Adjusted(dist), text, ranges);
}

void CRGSignActionWriter::BuildDirectGuideDistText(int dist, CVString& text, CRGRanges& ranges) {
    CVString number, unit;
    DistNumberAndUnit(Adjusted(dist), number, unit);
    AddWords(text, ranges, number, 1, 1, kWordDistNumber);
    AddWords(text, ranges, unit, 1, 0, kWordDistUnit);
}

void CRGSignActionWriter::BuildDirectGuideText(const CVString& road, int, CVString& text, CRGRanges& ranges) {
    AddWords(text, ranges, u"沿", 0, 0, kWordPlain);
    AddWords(text, ranges, road, 0, 0, kWordName);
    AddWords(text, ranges, u"直行", 1, 0, kWordAction);
}

void CRGSignActionWriter::BuildTrafficDirectGuideText(_RP_Walk_Kind_Enum kind, CVString& text, CRGRanges& ranges) {
    CVString facility;
    CRGUtility::GetTrafficText(kind, facility);
    AddWords(text, ranges, u"沿", 0, 0, kWordPlain);
    AddWords(text, ranges, facility, 0, 0, kWordFacility);
    AddWords(text, ranges, u"前行", 0, 0, kWordAction);
}

}  // namespace walk_navi
