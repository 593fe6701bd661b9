// The walking layers' data: route, small-map, indoor and AR route bundles,
// the node and guide-line bundles, the AR node and the guide boards.
//
// Each operation first asks the engine (status, mode, paragraphs, floors)
// and the map (status, projections) with no lock held, then builds its
// elements from one copy of the kept state under the route mutex.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "vi/vos/VGeometry.h"

namespace walk_navi {

using _tavmo_vi::CComplexPt;
using _tavmo_vi::CVRect;
using _tavmo_vi::CVString;

namespace {

constexpr int kBitMain = 0x8;
constexpr int kBitSmall = 0x80;
constexpr int kBitAr = 0x800;
constexpr int kBitIndoor = 0x8000;
// Mercator x100 limits of the map, inside the 32-bit range.
constexpr double kMapLimitCm = 2003750834.0;
constexpr double kCarShift = 1.0001;

// Styles of line elements.
enum : int {
    kStyleUnpassed = 171,
    kStyleYaw = 172,
    kStyleHighlight = 175,
    kStyleOperate = 180,
    kStyleHighlightOperate = 181,
    kStyleUnverified = 217,
    kStyleUnverifiedFocus = 218,
    kStyleArGuideLine = 202,
    kStyleGuideLine = 208,
};

constexpr const char* kDataset = "dataset";
constexpr const char* kDataUpdate = "dataupdate";
constexpr const char* kClearData = "cleardata";
constexpr const char* kWalkIsAr = "walk_is_ar";
constexpr const char* kCarIndex = "carindex";
constexpr const char* kCarPosX = "carpos_x";
constexpr const char* kCarPosY = "carpos_y";

// A degree value as a whole number, toward zero; NaN gives 0.
int Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

int ClampCm(double v) {
    if (!(v == v)) return 0;
    v = std::max(-kMapLimitCm, std::min(kMapLimitCm, v));
    return static_cast<int>(v);
}

// A position as a line point in Mercator centimetres, clamped to the map.
_VPoint LinePoint(const _NE_Pos_t& p) { return _VPoint{ClampCm(p.x), ClampCm(p.y)}; }

bool Navigating(int sys) { return sys == 1 || sys == 2; }

// A new empty element at the end of a dataset.
CVBundle& NewElement(CVArray<CVBundle>& dataset) {
    dataset.SetSize(dataset.GetSize() + 1);
    return dataset[dataset.GetSize() - 1];
}

// Writes the elements under "dataset" without copying them; dataset is
// left empty.
void MoveDataset(CVBundle& out, CVArray<CVBundle>& dataset) {
    const CVString key(kDataset);
    out.SetBundleArray(key, CVArray<CVBundle>());
    out.GetBundleArray(key)->Swap(dataset);
}

void AddPoints(const CVArray<_NE_Pos_t>& src, int from, int to, CVArray<_VPoint>& out) {
    from = std::max(from, 0);
    to = std::min(to, src.GetSize() - 1);
    for (int i = from; i <= to; ++i) out.Add(LinePoint(src[i]));
}

CVString LineGeo(const CVArray<_VPoint>& points) {
    CComplexPt geo(points, 2);
    CVString text;
    CComplexPt::ComplexPtToJson(geo, text);
    return text;
}

// A point element's geometry; type 0 leaves the complex point untyped.
CVString PointGeo(const _NE_Pos_t& p, int type) {
    CComplexPt geo(LinePoint(p));
    if (type) geo.SetType(type);
    CVString text;
    CComplexPt::ComplexPtToJson(geo, text);
    return text;
}

// The node rule's fold of a whole-degree direction (360 stays).
int Fold(int d) {
    if (d > 360) return d - 360;
    if (d < 0) return d + 360;
    return d;
}

// A text of at most n units, cut at its zero.
CVString Text(const unsigned short* s, int n) {
    int len = 0;
    while (len < n && s[len]) ++len;
    return CVString(s, len);
}

// The kept state a route-family bundle reads, copied under the mutex.
struct RouteState {
    CVArray<_NE_Pos_t> shape;
    CVArray<_NE_Route_DataSeparation_t> sections;
    _NE_Pos_t start{}, car{}, proj{};
    int carIndex = 0, sectionStart = 0, sectionEnd = 0, unverified = 0, matchedKind = 0;
};

}  // namespace


int CNaviGuidanceControl::BuildRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in, int nst, int fst) {
    out.Clear();
    out.SetInt(CVString("ty"), 2);
    out.SetInt(CVString("nst"), nst);
    out.SetInt(CVString("fst"), fst);
    out.SetInt(CVString("in"), in);
    out.SetInt(CVString("of"), 0);
    out.SetString(CVString("geo"), points ? LineGeo(*points) : CVString());
    return 0;
}

int CNaviGuidanceControl::BuildUnpassedRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in) {
    const int op = m_operateStatus.load();
    const int nst = m_offRoute.load() ? kStyleYaw : (op == 1 || op == 2 ? kStyleOperate : kStyleUnpassed);
    return BuildRouteLineBundle(out, points, in, nst, kStyleYaw);
}

int CNaviGuidanceControl::BuildHighLightRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in) {
    const int op = m_operateStatus.load();
    const int s = op == 1 || op == 2 ? kStyleHighlightOperate : kStyleHighlight;
    return BuildRouteLineBundle(out, points, in, s, s);
}

int CNaviGuidanceControl::GetShowNaviData(_NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                                          void*& extra) {
    switch (type) {
        case NLG_ShowGuideData_NaviNode: return GetNaviNodeData(out, arg, extra);
        case NLG_ShowGuideData_NaviRoute: return GetNaviRouteData(out, arg, extra);
        case NLG_ShowGuideData_SmallRoute: return GetNaviSmallRouteData(out, arg, extra);
        default: return 3;
    }
}

// Route-layer bundle ------------------------------------------------------

namespace {

// One kind-1 (normal) or kind-2 (unverified) range of shape indices, both inclusive.
struct ShapeRange {
    int first, last, kind;
};

}  // namespace

void CNaviGuidanceControl::BuildRouteElements(bool navi, bool haveParagraph, const _NE_ParagraphShapeIndex_t& para,
                                              int focusWord, CVArray<CVBundle>& dataset) {
    const CVArray<_NE_Pos_t>& shape = m_route.shapePoints;
    const CVArray<_NE_Route_DataSeparation_t>& sections = m_route.unverified;
    const int n = shape.GetSize();
    int in = 0;
    // style 0 not yet passed, 1 highlighted.
    auto emit = [&](CVArray<_VPoint>& pts, int style) {
        if (pts.GetSize() == 0) return;
        CVBundle& e = NewElement(dataset);
        if (style == 0) BuildUnpassedRouteLineBundle(e, &pts, in);
        else BuildHighLightRouteLineBundle(e, &pts, in);
        ++in;
    };
    auto emitUnverified = [&](CVArray<_VPoint>& pts, int nst, int fst) {
        if (pts.GetSize() == 0) return;
        CVBundle& e = NewElement(dataset);
        BuildRouteLineBundle(e, &pts, in, nst, fst);
        ++in;
    };

    {
        if ((m_clearFlag.load() & kBitMain) || n == 0) {
            // An empty dataset.
        } else if (navi) {
            long long idx = 0;
            for (int s = 0; s < sections.GetSize(); ++s) {
                const _NE_Route_DataSeparation_t& sec = sections[s];
                CVArray<_VPoint> a, b;
                AddPoints(shape, static_cast<int>(idx), sec.startIdx, a);
                emit(a, 0);
                AddPoints(shape, std::min(sec.startIdx, n) + 1, sec.endIdx, b);
                emitUnverified(b, kStyleUnverified, kStyleUnverifiedFocus);
                idx = std::max<long long>(idx, static_cast<long long>(sec.endIdx) + 1);
            }
            if (idx < n) {
                CVArray<_VPoint> rest;
                AddPoints(shape, static_cast<int>(idx), n - 1, rest);
                emit(rest, 0);
            }
        } else if (!haveParagraph || para.routeId.routeKind == 1 || focusWord == 0) {
            CVArray<_VPoint> all;
            AddPoints(shape, 0, n - 1, all);
            emit(all, 0);
        } else {
            const int S = std::max(0, std::min(para.startShapeIdx, n));
            const int E = std::max(S, std::min(para.endShapeIdx, n));
            const bool startOk = IsPointValid(para.startPos), endOk = IsPointValid(para.endPos);
            if (sections.GetSize() == 0) {
                CVArray<_VPoint> a, b, c;
                AddPoints(shape, 0, S - 1, a);
                if (startOk) {
                    a.Add(LinePoint(para.startPos));
                    b.Add(LinePoint(para.startPos));
                }
                AddPoints(shape, S, E - 1, b);
                if (endOk) {
                    b.Add(LinePoint(para.endPos));
                    c.Add(LinePoint(para.endPos));
                }
                AddPoints(shape, E, n - 1, c);
                emit(a, 0);
                emit(b, 1);
                emit(c, 0);
            } else {
                // Normal gaps and unverified sections in route order.
                CVArray<ShapeRange> ranges;
                int prev = 0;
                for (int s = 0; s < sections.GetSize(); ++s) {
                    const _NE_Route_DataSeparation_t& sec = sections[s];
                    if (sec.startIdx > prev) ranges.Add(ShapeRange{prev, sec.startIdx - 1, 1});
                    ranges.Add(ShapeRange{sec.startIdx, sec.endIdx, 2});
                    if (sec.endIdx >= prev) prev = sec.endIdx + 1;
                }
                if (prev <= n - 1) ranges.Add(ShapeRange{prev, n - 1, 1});
                auto join = [&](const ShapeRange& r, bool atStart, CVArray<_VPoint>& pts) {
                    if (r.kind == 1) {
                        const _NE_Pos_t& p = atStart ? para.startPos : para.endPos;
                        if (IsPointValid(p)) pts.Add(LinePoint(p));
                    } else {
                        const int k = (atStart ? S : E) - 1;
                        if (k >= 0 && k < n && IsPointValid(shape[k])) pts.Add(LinePoint(shape[k]));
                    }
                };
                for (int i = 0; i < ranges.GetSize(); ++i) {  // before S
                    const ShapeRange& r = ranges[i];
                    if (r.first >= S) continue;
                    CVArray<_VPoint> pts;
                    AddPoints(shape, r.first, std::min(r.last, S - 1), pts);
                    if (r.last >= S) join(r, true, pts);
                    if (r.kind == 1) emit(pts, 0);
                    else emitUnverified(pts, kStyleUnverified, kStyleUnverified);
                }
                for (int i = 0; i < ranges.GetSize(); ++i) {  // inside [S, E)
                    const ShapeRange& r = ranges[i];
                    if (r.first >= E || r.last < S) continue;
                    CVArray<_VPoint> pts;
                    if (r.first < S) join(r, true, pts);
                    AddPoints(shape, std::max(r.first, S), std::min(r.last, E - 1), pts);
                    if (r.last >= E) join(r, false, pts);
                    if (r.kind == 1) emit(pts, 1);
                    else emitUnverified(pts, kStyleUnverifiedFocus, kStyleUnverifiedFocus);
                }
                for (int i = 0; i < ranges.GetSize(); ++i) {  // from E
                    const ShapeRange& r = ranges[i];
                    if (r.last < E) continue;
                    CVArray<_VPoint> pts;
                    if (r.first < E) join(r, false, pts);
                    AddPoints(shape, std::max(r.first, E), r.last, pts);
                    if (r.kind == 1) emit(pts, 0);
                    else emitUnverified(pts, kStyleUnverified, kStyleUnverified);
                }
            }
        }
    }

}

int CNaviGuidanceControl::GetNaviRouteData(CVBundle& out, unsigned long, void*&) {
    bool rebuild = (m_refreshMask.load() & kBitMain) || (m_paragraphFocusMask.load() & kBitMain);
    const int sys = GetNaviSysStatus();
    const bool navi = Navigating(sys);
    const int mode = GetNaviMode();
    const int type = GetNaviType();
    const int scene = GetNaviScene();
    _NE_Guide_Status_t gs{};
    GetNaviStatus(&gs);
    m_offRoute.store(gs.subStatus == 3 ? 1 : 0);

    if (mode == 1) {
        // AR navigation: only the car-to-route guide line.
        CVArray<CVBundle> dataset;
        int flag;
        {
            CNLocked l(m_routeMutex);
            flag = m_guideLineFlag;
            if (flag && IsPointValid(m_carPos) && IsPointValid(m_guideLinePoint)) {
                CVArray<_VPoint> pts;
                pts.Add(LinePoint(m_carPos));
                pts.Add(LinePoint(m_guideLinePoint));
                CVBundle e, ext;
                ext.SetBool(CVString("scanview"), true);
                e.SetBundle(CVString("extparam"), ext);
                e.SetInt(CVString("ty"), 2);
                e.SetInt(CVString("nst"), kStyleArGuideLine);
                e.SetInt(CVString("fst"), kStyleArGuideLine);
                e.SetInt(CVString("in"), 0);
                e.SetString(CVString("geo"), LineGeo(pts));
                dataset.Add(e);
                // The key's place comes first; its elements are moved in below.
                out.SetBundleArray(CVString(kDataset), CVArray<CVBundle>());
            }
        }
        if (!flag) out.SetBool(CVString(kClearData), true);
        out.SetBool(CVString(kDataUpdate), true);
        out.SetBool(CVString(kWalkIsAr), true);
        MoveDataset(out, dataset);
        return 0;
    }

    if (navi && m_focusedParagraph.load() >= 0) {
        m_focusedParagraph.store(-1);
        rebuild = true;
    }
    if (!navi && !rebuild) return -1;

    // Browsing reads the focused paragraph's stretch from the engine first.
    _NE_ParagraphShapeIndex_t para{};
    bool haveParagraph = false;
    int focusWord = 0;
    if (rebuild && !navi) {
        const int focused = m_focusedParagraph.load();
        haveParagraph = focused >= 0 && GetParagraphShapeIndex(focused, 0, para) == 0;
        focusWord = m_paragraphFocusMask.fetch_and(~kBitMain);
    }

    CVArray<CVBundle> dataset;
    const bool update = rebuild;
    CNLocked l(m_routeMutex);
    const CVArray<_NE_Pos_t>& shape = m_route.shapePoints;
    const int n = shape.GetSize();
    if (rebuild) BuildRouteElements(navi, haveParagraph, para, focusWord, dataset);

    // Road names along the route, for walking only.
    CVArray<CVBundle> labels;
    if (type == NE_NaviType_Walk && m_route.info.items) {
        for (unsigned i = 0; i < m_route.info.itemCount; ++i) {
            const _NE_RouteInfoItem_t& item = m_route.info.items[i];
            const CVString name = Text(item.roadName, 64);
            if (name.IsEmpty()) continue;
            CVBundle label;
            label.SetString(CVString("tx"), name);
            if (static_cast<int>(i) < m_stepOrgPos.GetSize())
                label.SetDoubleArray(CVString("path"), m_stepOrgPos[static_cast<int>(i)]);
            label.SetInt(CVString("level"), 2);
            labels.Add(label);
        }
    }
    out.SetBundleArray(CVString("labelset"), labels);
    out.SetBool(CVString(kDataUpdate), update);
    out.SetBool(CVString(kWalkIsAr), false);
    out.SetBool(CVString(kClearData), TakeClear(kBitMain));
    out.SetBool(CVString("is_unverified"), m_unverified != 0);

    const bool outdoor = m_matchedRouteId.routeKind == 0;
    out.SetInt(CVString(kCarIndex), navi ? (scene != 0 || !outdoor ? 0 : m_carIndex) : 0);
    _NE_Pos_t car;
    if (navi && IsPointValid(m_projPos) && outdoor && scene == 0) {
        if (!m_unverified) {
            car = m_projPos;
        } else {
            if (n == 0) {
                car = m_projPos;
            } else {
                const int ci = m_carIndex;
                int k;
                if (ci >= 1 && ci <= n) k = ci - 1;
                else if (ci == -1 || ci > n) k = n - 1;
                else k = 0;
                car = shape[k];
            }
            car.x += kCarShift;
            car.y += kCarShift;
        }
    } else {
        car = n > 0 ? shape[0] : m_startPos;
    }
    out.SetDouble(CVString(kCarPosX), car.x);
    out.SetDouble(CVString(kCarPosY), car.y);
    if (update) {
        if (dataset.GetSize() > 0) m_refreshMask.fetch_and(~kBitMain);
        MoveDataset(out, dataset);
    }
    return 0;
}

int CNaviGuidanceControl::GetNaviSmallRouteData(CVBundle& out, unsigned long, void*&) {
    bool rebuild = (m_refreshMask.load() & kBitSmall) || (m_paragraphFocusMask.load() & kBitSmall);
    const bool navi = Navigating(GetNaviSysStatus());
    const int scene = GetNaviScene();
    _NE_Guide_Status_t gs{};
    GetNaviStatus(&gs);
    m_offRoute.store(gs.subStatus == 3 ? 1 : 0);
    if (navi && m_focusedParagraph.load() >= 0) {
        m_focusedParagraph.store(-1);
        rebuild = true;
    }
    if (!navi && !rebuild) return -1;

    CVArray<CVBundle> dataset;
    CNLocked l(m_routeMutex);
    const int n = m_route.shapePoints.GetSize();
    if (rebuild && navi && !(m_clearFlag.load() & kBitSmall) && n > 0) {
        CVArray<_VPoint> pts;
        AddPoints(m_route.shapePoints, 0, n - 1, pts);
        CVBundle& e = NewElement(dataset);
        BuildUnpassedRouteLineBundle(e, &pts, 0);
    }
    out.SetBundleArray(CVString("labelset"), CVArray<CVBundle>());
    out.SetBool(CVString(kDataUpdate), rebuild);
    out.SetBool(CVString(kClearData), TakeClear(kBitSmall));
    out.SetInt(CVString(kCarIndex),
               navi ? (m_matchedRouteId.routeKind == 1 || scene != 0 ? -1 : m_carIndex) : 0);
    const _NE_Pos_t car = navi && IsPointValid(m_projPos) ? m_projPos : (n > 0 ? m_route.shapePoints[0] : m_startPos);
    out.SetDouble(CVString(kCarPosX), car.x);
    out.SetDouble(CVString(kCarPosY), car.y);
    if (rebuild) {
        if (dataset.GetSize() > 0) {
            m_refreshMask.fetch_and(~kBitSmall);
            m_paragraphFocusMask.fetch_and(~kBitSmall);
        }
        MoveDataset(out, dataset);
    }
    return 0;
}

int CNaviGuidanceControl::GetIndoorRouteData(CVBundle& out, unsigned long, void*&) {
    bool rebuild = (m_refreshMask.load() & kBitIndoor) || (m_paragraphFocusMask.load() & kBitIndoor);
    const bool navi = Navigating(GetNaviSysStatus());
    _NE_Guide_Status_t gs{};
    GetNaviStatus(&gs);
    m_offRoute.store(gs.subStatus == 3 ? 1 : 0);
    int focused = m_focusedParagraph.load();
    if (rebuild) {
        if (navi && focused >= 0) m_focusedParagraph.store(focused = -1);
    } else {
        if (!navi) return -1;
        if (focused >= 0) {
            m_focusedParagraph.store(focused = -1);
            rebuild = true;
        }
    }

    // The engine's answers, asked before the mutex.
    CVString building, floor;
    int matchedKind;
    {
        CNLocked l(m_routeMutex);
        building = m_shownBuilding;
        floor = m_shownFloor;
        matchedKind = m_matchedRouteId.routeKind;
    }
    const bool haveFloor = !building.IsEmpty() && !floor.IsEmpty();
    int start = -1, end = -1;
    bool localClear = false;
    if (rebuild && !navi) {
        if (focused < 0) {
            if (haveFloor) {
                _RouteID_t id{};
                GetIndoorPointIndexByFloor(building, floor, id, start, end);
                CNLocked l(m_routeMutex);
                m_shownBuilding = CVString();
                m_shownFloor = CVString();
            }
            if (start < 0 && end < 0) localClear = true;
        } else {
            _NE_ParagraphShapeIndex_t para{};
            if (GetParagraphShapeIndex(focused, 0, para) == 0 && para.routeId.routeKind == 1 &&
                (m_paragraphFocusMask.load() & kBitIndoor)) {
                start = para.startShapeIdx;
                end = para.endShapeIdx;
            }
        }
    }
    int floorStart = -1, floorEnd = -1;
    if (navi && matchedKind != 1 && haveFloor) {
        _RouteID_t id{};
        GetIndoorPointIndexByFloor(building, floor, id, floorStart, floorEnd);
    }

    CVArray<CVBundle> dataset;
    CNLocked l(m_routeMutex);
    const CVArray<_NE_Pos_t>& indoor = m_route.indoorPoints;
    const int n = indoor.GetSize();
    if (rebuild) {
        if ((m_clearFlag.load() & kBitIndoor) || n == 0) {
            // An empty dataset.
        } else if (navi) {
            CVArray<_VPoint> pts;
            AddPoints(indoor, 0, n - 1, pts);
            CVBundle& e = NewElement(dataset);
            BuildUnpassedRouteLineBundle(e, &pts, 0);
        } else {
            if (start >= 0 && end > 0 && start < end) {
                CVArray<_VPoint> pts;
                AddPoints(indoor, start, end - 1, pts);
                if (pts.GetSize() > 0) {
                    CVBundle& e = NewElement(dataset);
                    BuildHighLightRouteLineBundle(e, &pts, 0);
                }
            }
        }
        m_paragraphFocusMask.fetch_and(~kBitIndoor);
    }
    out.SetBool(CVString(kDataUpdate), rebuild);
    out.SetBool(CVString(kWalkIsAr), false);
    out.SetBool(CVString(kClearData), TakeClear(kBitIndoor) || localClear);
    if (navi) {
        if (m_matchedRouteId.routeKind == 1) {
            out.SetInt(CVString(kCarIndex), m_carIndex);
            out.SetInt(CVString("wroute_sdx"), m_sectionStart);
            out.SetInt(CVString("wroute_edx"), m_sectionEnd);
        } else if (floorStart >= 0 && floorEnd > 0) {
            out.SetInt(CVString(kCarIndex), 1);
            out.SetInt(CVString("wroute_sdx"), floorStart);
            out.SetInt(CVString("wroute_edx"), floorEnd);
        }
    } else {
        out.SetInt(CVString(kCarIndex), 0);
    }
    const _NE_Pos_t car = navi && IsPointValid(m_projPos) ? m_projPos : (n > 0 ? indoor[0] : m_startPos);
    out.SetDouble(CVString(kCarPosX), car.x);
    out.SetDouble(CVString(kCarPosY), car.y);
    if (rebuild) {
        // Built once per change, not on every request.
        if (dataset.GetSize() > 0) m_refreshMask.fetch_and(~kBitIndoor);
        MoveDataset(out, dataset);
    }
    return 0;
}

int CNaviGuidanceControl::GetShowArRouteData(CVBundle& out, unsigned long, void*&) {
    bool rebuild = (m_refreshMask.load() & kBitAr) || (m_paragraphFocusMask.load() & kBitAr);
    const bool navi = Navigating(GetNaviSysStatus());
    if (!rebuild && !navi) return -1;
    const int scene = GetNaviScene();
    _NE_Guide_Status_t gs{};
    GetNaviStatus(&gs);
    if (navi && m_focusedParagraph.load() >= 0) {
        m_focusedParagraph.store(-1);
        rebuild = true;
    }
    int first = 0, second = 0;
    GetARRouteResID(first, second);

    CVArray<CVBundle> dataset;
    bool deliver = false, routeMode = false, localClear = false, outdoorBuilt = false, indoorStep = true;
    CNLocked l(m_routeMutex);
    const CVArray<_NE_Pos_t>& all = m_route.arPoints.GetSize() > 0 ? m_route.arPoints : m_route.shapePoints;
    const int n = all.GetSize();
    const CVArray<_NE_Pos_t>& indoor = m_route.indoorPoints;
    const bool outdoor = m_matchedRouteId.routeKind == 0;
    auto arElement = [&](const CVArray<_NE_Pos_t>& src, int in) {
        CVArray<_VPoint> pts;
        AddPoints(src, 0, src.GetSize() - 1, pts);
        CVBundle& e = NewElement(dataset);
        BuildRouteLineBundle(e, &pts, in, first, second);
        e.SetInt(CVString("dash"), 1);
        e.SetInt(CVString("dashsty"), 0);
    };
    if (!navi) {
        deliver = true;
    } else if (!rebuild) {
        routeMode = true;
        indoorStep = false;
    } else {
        routeMode = deliver = true;
        if (m_clearFlag.load() & kBitAr) {
            indoorStep = false;
        } else if (n > 0 && outdoor && scene == 0) {
            arElement(all, 0);
            outdoorBuilt = true;
        }
    }
    if (indoorStep && scene == 1 && !outdoor && indoor.GetSize() > 0) {
        if (routeMode) {
            arElement(indoor, outdoorBuilt ? 1 : 0);
            deliver = true;
        } else {
            localClear = true;
        }
    }
    if (gs.status == 4) localClear = true;
    out.SetBool(CVString(kClearData), TakeClear(kBitAr) || localClear);
    if (routeMode) {
        out.SetInt(CVString(kCarIndex), m_carIndex == 0 ? 1 : m_carIndex);
        out.SetInt(CVString("wroute_sdx"), m_sectionStart);
        int edx = m_sectionEnd;
        if (edx <= 1) {
            edx = m_route.info.firstStepShapeCount;
            if (edx < 1 && outdoorBuilt) edx = std::min(n, 5);
        }
        out.SetInt(CVString("wroute_edx"), edx);
    } else {
        out.SetInt(CVString(kCarIndex), 0);
    }
    _NE_Pos_t car;
    if (routeMode && IsPointValid(m_projPos)) car = m_projPos;
    else if (n > 0 && outdoor) car = all[0];
    else if (!outdoor && indoor.GetSize() > 0) car = indoor[0];
    else car = m_startPos;
    out.SetDouble(CVString(kCarPosX), car.x);
    out.SetDouble(CVString(kCarPosY), car.y);
    out.SetFloat(CVString("warlev"), m_zoomLevel.load());
    const int sub = gs.subStatus;
    out.SetBool(CVString("wonroute"),
                !m_guideLineFlag && routeMode && sub != 0 && sub != 2 && sub != 3 && sub != 5);
    if (deliver) {
        if (dataset.GetSize() > 0) m_refreshMask.fetch_and(~kBitAr);
        MoveDataset(out, dataset);
    }
    return 0;
}

// Nodes and guide lines -----------------------------------------------------

namespace {

// Direction sources of the node rules.
struct DirInput {
    int type, mode, sensorValid, statusWord;
    float rotation, heading;
    double refresh;
};

}  // namespace

int CNaviGuidanceControl::GetNaviNodeData(CVBundle& out, unsigned long, void*&) {
    const bool navi = Navigating(GetNaviSysStatus());
    const int mode = GetNaviMode();
    const int type = GetNaviType();
    const int scene = GetNaviScene();
    const int op = m_operateStatus.load();
    const int noSensor = m_engineConfig.noSensor;
    const int sensorValid = m_sensorValid.load();

    CVArray<CVBundle> dataset;
    CNLocked l(m_routeMutex);
    const _NE_Pos_t car = m_carPos;
    const float rot = m_rotation;
    const int statusWord = m_statusWord;
    // The compass source: the refresh value while the status word is set.
    const float source = statusWord ? static_cast<float>(m_refreshValue) : m_sensor.heading;
    const bool carOnMap = Trunc(car.x) != 0 && Trunc(car.y) != 0;
    int n = 0;
    if (navi && mode == 0 && carOnMap) {
        CVBundle& e = NewElement(dataset);
        e.SetInt(CVString("ty"), 19);
        const int s = type == 1 || type == 2 ? 301 : 317;
        e.SetInt(CVString("nst"), s);
        e.SetInt(CVString("fst"), s);
        e.SetInt(CVString("in"), 0);
        e.SetInt(CVString("dir"), 0);
        e.SetString(CVString("geo"), PointGeo(car, 1));
        n = 1;
    }
    if (mode == 1 && m_destPos.x != 0.0 && m_destPos.y != 0.0) {
        CVBundle& e = NewElement(dataset);
        e.SetInt(CVString("ty"), 2);
        const int s = op == 1 ? 280 : 357;
        e.SetInt(CVString("nst"), s);
        e.SetInt(CVString("fst"), s);
        e.SetInt(CVString("align"), 2);
        e.SetInt(CVString("in"), n++);
        e.SetString(CVString("geo"), PointGeo(m_destPos, 0));
    }
    if (IsPointValid(car)) {
        int dir;
        if (type == 1 || type == 2) {
            dir = !sensorValid ? Trunc(rot) : (statusWord == 0 ? Trunc(m_sensor.heading) : Trunc(m_refreshValue));
        } else if (!sensorValid) {
            dir = Trunc(rot);
        } else if (mode == 1) {
            dir = Trunc(m_sensor.heading);
        } else {
            const int c = Trunc(CalcRotateAngle(rot, source));
            dir = Fold(Trunc(static_cast<float>(c) + rot));
        }
        CVBundle& e = NewElement(dataset);
        e.SetInt(CVString("ty"), 8);
        const int s = mode == 1 || !noSensor ? 277 : 138;
        e.SetInt(CVString("nst"), s);
        e.SetInt(CVString("fst"), s);
        e.SetInt(CVString("in"), n++);
        e.SetInt(CVString("dir"), dir);
        e.SetString(CVString("geo"), PointGeo(car, 1));
    }
    const bool walkView = type == 0 && mode == 0 && carOnMap && navi;
    if (walkView && sensorValid && !noSensor) {
        const int c = Trunc(CalcRotateAngle(rot, source));
        const int a = std::abs(c);
        CVBundle e, ext;
        e.SetInt(CVString("ty"), 60);
        e.SetInt(CVString("nst"), a <= 39 ? 168 : (a <= 64 ? 169 : 170));
        e.SetInt(CVString("in"), n++);
        e.SetInt(CVString("dir"), Trunc(rot));
        ext.SetInt(CVString("compass_dir"), c);
        e.SetBundle(CVString("extparam"), ext);
        e.SetString(CVString("geo"), PointGeo(car, 1));
        dataset.Add(e);
    }
    if (walkView) {
        CVBundle& e = NewElement(dataset);
        e.SetInt(CVString("ty"), 8);
        e.SetInt(CVString("nst"), 275);
        e.SetInt(CVString("fst"), 275);
        e.SetInt(CVString("in"), n++);
        e.SetInt(CVString("dir"), Trunc(rot));
        e.SetInt(CVString("of"), 107);
        e.SetString(CVString("geo"), PointGeo(car, 1));
    }
    const _NE_CrossShape_t& cross = m_crossShape;
    const unsigned count = std::min(cross.pointCount, 100u);
    if (navi && mode == 0 && scene == 0 && m_matchedRouteId.routeKind == 0 && cross.turnFlag && count != 0 &&
        Trunc(cross.points[count - 1].x) != 0 && Trunc(cross.points[count - 1].y) != 0 && cross.unverifiedData == 0 &&
        m_viewAllStatus.load() == 0 && m_crossArrow.load()) {
        CVArray<_VPoint> pts;
        for (unsigned i = 0; i < count; ++i) pts.Add(LinePoint(cross.points[i]));
        CVBundle& e = NewElement(dataset);
        e.SetInt(CVString("ty"), 2);
        e.SetInt(CVString("nst"), 173);
        e.SetInt(CVString("fst"), 173);
        e.SetInt(CVString("of"), 0);
        e.SetInt(CVString("in"), n);
        e.SetInt(CVString("dir"), Trunc(rot));
        e.SetString(CVString("geo"), LineGeo(pts));
    }
    if (dataset.GetSize() == 0) return 3;
    MoveDataset(out, dataset);
    return 0;
}

void CNaviGuidanceControl::AddStartAndEndGuidelineStyle(CVBundle& out) {
    out.SetInt(CVString("ty"), 2);
    out.SetInt(CVString("nst"), kStyleGuideLine);
    out.SetInt(CVString("fst"), kStyleGuideLine);
}

void CNaviGuidanceControl::AddIndoorDoorGuideLineStyle(CVBundle& out) { AddStartAndEndGuidelineStyle(out); }

namespace {

void AppendLine(CVArray<CVBundle>& out, CVArray<_VPoint>& pts, int in) {
    CVBundle e;
    CNaviGuidanceControl::AddStartAndEndGuidelineStyle(e);
    e.SetInt(CVString("in"), in);
    e.SetString(CVString("geo"), LineGeo(pts));
    out.Add(e);
}

}  // namespace

int CNaviGuidanceControl::AddCarposToCurRouteProjectPosGuideline(CVArray<CVBundle>& out, int in) {
    if (!IsPointValid(m_carPos) || !IsPointValid(m_guideLinePoint)) return 0;
    CVArray<_VPoint> pts;
    pts.Add(LinePoint(m_carPos));
    pts.Add(LinePoint(m_guideLinePoint));
    AppendLine(out, pts, in);
    return 1;
}

int CNaviGuidanceControl::AddStartIndoorDoorGuideLine(CVArray<CVBundle>& out, int in) {
    if (!IsPointValid(m_startDoor) || !IsPointValid(m_startPos)) return 0;
    CVArray<_VPoint> pts;
    pts.Add(LinePoint(m_startDoor));
    const CVArray<_NE_Pos_t>& shape = m_route.shapePoints;
    if (shape.GetSize() > 0 && IsPointValid(shape[0])) pts.Add(LinePoint(shape[0]));
    AppendLine(out, pts, in);
    return 1;
}

int CNaviGuidanceControl::AddDestIndoorDoorGuideLine(CVArray<CVBundle>& out, int in) {
    if (!IsPointValid(m_destDoor) || !IsPointValid(m_destPos)) return 0;
    CVArray<_VPoint> pts;
    const CVArray<_NE_Pos_t>& shape = m_route.shapePoints;
    if (shape.GetSize() > 0 && IsPointValid(shape[shape.GetSize() - 1])) pts.Add(LinePoint(shape[shape.GetSize() - 1]));
    pts.Add(LinePoint(m_destDoor));
    AppendLine(out, pts, in);
    return 1;
}

int CNaviGuidanceControl::AddRouteEndToDestGuideline(CVArray<CVBundle>& out, int in) {
    if (!IsPointValid(m_destPos) || IsPointValid(m_destDoor)) return 0;
    CVArray<_VPoint> pts;
    const CVArray<_NE_Pos_t>& shape = m_route.shapePoints;
    if (shape.GetSize() > 0 && IsPointValid(shape[shape.GetSize() - 1])) pts.Add(LinePoint(shape[shape.GetSize() - 1]));
    pts.Add(LinePoint(m_destPos));
    AppendLine(out, pts, in);
    return 1;
}

int CNaviGuidanceControl::GetShowGuideLineData(CVBundle& out, unsigned long, void*&) {
    const bool navi = Navigating(GetNaviSysStatus());
    CVArray<CVBundle> dataset;
    {
        CNLocked l(m_routeMutex);
        if (navi && m_guideLineFlag != 0 && m_unverified == 0) AddCarposToCurRouteProjectPosGuideline(dataset, 0);
    }
    MoveDataset(out, dataset);
    return 0;
}

int CNaviGuidanceControl::GetStartIndoorDoorShowGuideLineData(CVBundle& out, unsigned long, void*&) {
    CVArray<CVBundle> dataset;
    {
        CNLocked l(m_routeMutex);
        AddStartIndoorDoorGuideLine(dataset, 0);
    }
    MoveDataset(out, dataset);
    return 0;
}

int CNaviGuidanceControl::GetDestIndoorDoorShowGuideLineData(CVBundle& out, unsigned long, void*&) {
    CVArray<CVBundle> dataset;
    {
        CNLocked l(m_routeMutex);
        if (IsPointValid(m_destDoor)) AddDestIndoorDoorGuideLine(dataset, 0);
        else AddRouteEndToDestGuideline(dataset, 0);
    }
    MoveDataset(out, dataset);
    return 0;
}

int CNaviGuidanceControl::GetShowArNodeData(CVBundle& out, unsigned long, void*&) {
    const int type = GetNaviType();
    const int sensorValid = m_sensorValid.load();
    CNLocked l(m_routeMutex);
    if (m_npcModel.load() != 0 || !IsPointValid(m_carPos)) return 0;
    const float rot = m_rotation;
    int dir;
    if (type == 1 || type == 2) dir = sensorValid ? Trunc(m_sensor.heading) : Trunc(rot);
    else if (!sensorValid) dir = Trunc(rot);
    else dir = Fold(Trunc(static_cast<float>(Trunc(CalcRotateAngle(rot, m_sensor.heading))) + rot));
    CVArray<CVBundle> dataset;
    CVBundle& e = NewElement(dataset);
    e.SetInt(CVString("ty"), 18);
    e.SetInt(CVString("nst"), 232);
    e.SetInt(CVString("fst"), 232);
    e.SetInt(CVString("in"), 0);
    e.SetInt(CVString("dir"), dir);
    e.SetString(CVString("geo"), PointGeo(m_carPos, 1));
    MoveDataset(out, dataset);
    return 0;
}

// Guide boards ----------------------------------------------------------------

int CNaviGuidanceControl::GetGuideboardData(CVArray<CVBundle>& boards) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.getMapStatus || !ops.mcPointToScrpt) return 0;
    const CMapStatus status = ops.getMapStatus(user, NL_LogicMap_Main);
    if (status.level < 17.0f || GetNaviType() == NE_NaviType_Walk) return 0;

    // Copied under the mutex, projected after it (projections are map calls).
    struct Step {
        CVString name;
        int first;
        _NE_Rect_t box;
    };
    CVArray<Step> steps;
    CVArray<_NE_Pos_t> positions;
    _NE_Pos_t car;
    {
        CNLocked l(m_routeMutex);
        car = m_carPos;
        const _NE_RouteInfo_t& info = m_route.info;
        if (info.items)
            for (unsigned i = 0; i < info.itemCount; ++i)
                steps.Add(Step{Text(info.items[i].roadName, 64), info.items[i].shapeIdx, info.items[i].mbr});
        if (info.shapePoints && info.shapePointCount > 0 && info.shapePointCount <= 0x7FFFFFFFu &&
            positions.SetSize(static_cast<int>(info.shapePointCount)))
            for (unsigned k = 0; k < info.shapePointCount; ++k) positions[static_cast<int>(k)] = info.shapePoints[k];
    }

    const CVRect screen = status.screenRect;
    CVRect inner = screen;
    inner.InflateRect(0, 0, -(screen.Width() / 5), -(screen.Height() / 8));
    const int count = positions.GetSize();
    CVString previous;
    for (int i = 0; i < steps.GetSize(); ++i) {
        const Step& s = steps[i];
        if (s.name.IsEmpty() || (!previous.IsEmpty() && previous.CompareNoCase(s.name) == 0)) continue;
        CVPoint a, b;
        if (!ops.mcPointToScrpt(user, CVPoint(Trunc(s.box.left), Trunc(s.box.top)), a) ||
            !ops.mcPointToScrpt(user, CVPoint(Trunc(s.box.right), Trunc(s.box.bottom)), b))
            continue;
        const CVRect box(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
        if (!box.IsIntersect(screen)) continue;
        const int end = i + 1 < steps.GetSize() ? steps[i + 1].first : count - 1;
        CVArray<double> xs, ys;
        for (int k = std::max(s.first, 0); k < std::min(end, count); ++k) {
            _NE_Pos_t p = positions[k];
            if (!CoordSysChange_LL2MCEx(p)) continue;
            CVPoint sp;
            if (!ops.mcPointToScrpt(user, CVPoint(Trunc(p.x), Trunc(p.y)), sp) || !inner.PtInRect(sp)) continue;
            xs.Add(p.x);
            ys.Add(p.y);
        }
        CVBundle e;
        e.SetInt(CVString("ty"), 61);
        e.SetString(CVString("tx"), s.name);
        e.SetDoubleArray(CVString("x"), xs);
        e.SetDoubleArray(CVString("y"), ys);
        e.SetInt(CVString("bgresid"), 314);
        e.SetDouble(CVString("myposx"), car.x / 100.0);
        e.SetDouble(CVString("myposy"), car.y / 100.0);
        boards.Add(e);
        previous = s.name;
    }
    return 0;
}

}  // namespace walk_navi
