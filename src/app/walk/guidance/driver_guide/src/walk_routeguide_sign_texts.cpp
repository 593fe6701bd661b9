// Sign texts: turns, starts, way points and distances.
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
            CVString name = SignFieldText(poi.name, 65);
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
        const CVString road = SignFieldText(start->roadName, 32);
        if (gp.StartIsIndoorDoor()) {
            _NE_ConnectedPoi_t poi{};
            const CRoute* route = gp.GetRoute();
            if (route != nullptr && route->GetStartIndoorConnnetedPoi(poi) == 1 && poi.type == kConnectedPoiDoorType) {
                const CVString name = SignFieldText(poi.name, 65);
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
            const CVString site = SignFieldText(gp.GetConstructionInfo()->name, 32);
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
        const CVString name = SignFieldText(gp.GetConstructionInfo()->name, 32);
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
    const CVString name = SignFieldText(gp.GetWaypointInfo()->name, 32);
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
        const CVString road = SignFieldText(start->roadName, 32);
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
    const CVString road = SignFieldText(start->roadName, 32);
    const CVString poi = Ellipsis(SignFieldText(start->facePoiName, 32), m - 1);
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
