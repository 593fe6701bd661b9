#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"

#include <cstring>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

namespace {

// A shortened name keeps at most this many units before the marker.
constexpr unsigned kEllipsisKeep = 63;

const char16_t* TurnWords(int k) {
    static const char16_t* const kWords[10] = {nullptr,       u"直行", u"右前方转弯", u"右转",       u"右后方转弯",
                                               u"左后方转弯", u"左转", u"左前方转弯", u"右前方直行", u"左前方直行"};
    return k >= 1 && k <= 9 ? kWords[k] : nullptr;
}

// Appends a piece to text and its range to ranges.
template <class Words>
void Piece(CVString& text, CVArray<_NE_StrSeparateIdx_t>& ranges, const Words& words, _NE_Word_Type_Enum type,
           unsigned line) {
    CRGUtility::AppendWords(text, ranges, words, line, 0, type);
}

}  // namespace

unsigned CRGUtility::GetTextSpeakTime(unsigned n) { return n / 3 + (n % 3 == 2 ? 1 : 0); }

int CRGUtility::IsSufficientTimeToPlay(unsigned n, unsigned speed, unsigned dist) {
    if (speed == 0) return 1;
    return dist / speed > GetTextSpeakTime(n) ? 1 : 0;
}

unsigned CRGUtility::GetActionSpeakDist(unsigned n, unsigned speed) { return speed * GetTextSpeakTime(n); }

int CRGUtility::IsComplex8DirectionTurn(_RP_Turn_Kind_Enum k) { return k >= 33 && k <= 47 ? 1 : 0; }

int CRGUtility::IsWalkTwoOutlinkDirectionTurn(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k) {
    if (type != NE_NaviType_Walk) return 0;
    return k == 36 || k == 37 || k == 41 || k == 42 || k == 46 || k == 47 ? 1 : 0;
}

void CRGUtility::FillStrSeparateIdx(unsigned start, unsigned count, unsigned line, _NE_Word_Type_Enum type,
                                    _NE_StrSeparateIdx_t& out) {
    out.unIdx = start;
    out.unWordCnt = count;
    out.unLineNo = line;
    out.bHighLight = 0;
    out.enWordType = type;
}

void CRGUtility::AppendWords(CVString& text, CVArray<_NE_StrSeparateIdx_t>& ranges, const unsigned short* words,
                             int n, unsigned line, unsigned highlight, _NE_Word_Type_Enum type) {
    const int at = text.GetLength();
    ranges.Add(_NE_StrSeparateIdx_t{static_cast<unsigned>(at), static_cast<unsigned>(n), line, highlight, type});
    if (n <= 0) return;
    unsigned short* p = text.GetBuffer(at + n);
    if (p == nullptr) return;
    std::memcpy(p + at, words, static_cast<size_t>(n) * sizeof *p);
    text.ReleaseBuffer(at + n);
}

void CRGUtility::AddEllipsisForName(const unsigned short* name, unsigned maxLen, CVString& out) {
    if (name == nullptr) return;
    unsigned len = 0;
    while (name[len] != 0) ++len;
    if (len <= maxLen) {
        out = name;  // the whole name, into out's storage
        return;
    }
    unsigned keep = maxLen == 0 ? kEllipsisKeep : maxLen - 1;
    if (keep > kEllipsisKeep) keep = kEllipsisKeep;
    if (keep > len) keep = len;
    if (keep > 0 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
    CVString cut(name, static_cast<int>(keep));
    cut += "@";
    out = cut;
}

void CRGUtility::GenerateDirectionText(CVString& out, int angle) {
    static const char16_t* const kWords[8] = {u"北", u"东北", u"东", u"东南", u"南", u"西南", u"西", u"西北"};
    int sector = CGeoMath::Geo_Angle2Direction(angle);
    if (sector >= 0 && sector < 8) out += CVString(kWords[sector]);
}

void CRGUtility::GetWalkComplex8DirectionGuideText(_RP_Turn_Kind_Enum k, CVString& out) {
    if (k == 37 || k == 42 || k == 47) {
        out = u"请沿右侧道路步行";
    } else if (k == 36 || k == 41 || k == 46) {
        out = u"请沿左侧道路步行";
    } else {
        out.Empty();
    }
}

void CRGUtility::GetCycleComplex8DirectionGuideText(_RP_Turn_Kind_Enum k, CVString& out) {
    switch (static_cast<int>(k)) {
        case 33:
        case 36:
            out = u"左转，并靠最左侧路口转弯";
            break;
        case 34:
            out = u"左转，并沿中间路口转弯";
            break;
        case 35:
        case 37:
            out = u"左转，并靠最右侧路口转弯";
            break;
        case 38:
        case 41:
            out = u"右转，并靠最左侧路口转弯";
            break;
        case 39:
            out = u"右转，并沿中间路口转弯";
            break;
        case 40:
        case 42:
            out = u"右转，并靠最右侧路口转弯";
            break;
        case 43:
        case 46:
            out = u"靠左侧道路直行";
            break;
        case 44:
            out = u"沿中间道路直行";
            break;
        case 45:
        case 47:
            out = u"靠右侧道路直行";
            break;
        default:
            out.Empty();
            break;
    }
}

void CRGUtility::GetComplex8DirectionGuideText(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k, CVString& out) {
    if (type == NE_NaviType_Walk) {
        GetWalkComplex8DirectionGuideText(k, out);
    } else if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) {
        GetCycleComplex8DirectionGuideText(k, out);
    }
}

void CRGUtility::GetTrafficText(_RP_Walk_Kind_Enum kind, CVString& out) {
    switch (static_cast<int>(kind)) {
        case 1:
        case 11:
        case 16:
        case 17:
            out = u"天桥";
            break;
        case 2:
        case 12:
        case 18:
        case 19:
            out = u"地下通道";
            break;
        case 3:
            out = u"公园";
            break;
        case 4:
            out = u"广场";
            break;
        case 5:
            out = u"阶梯";
            break;
        case 6:
            out = u"轮渡";
            break;
        default:
            out = u"交通设施";
            break;
    }
}

void CRGUtility::GetUseTrafficText(_RP_Walk_Kind_Enum kind, CVString& out) {
    switch (static_cast<int>(kind)) {
        case 1:
        case 11:
        case 18:
        case 19:
            out = u"上";
            break;
        case 2:
        case 12:
        case 16:
        case 17:
            out = u"下";
            break;
        case 6:
            out = u"乘";
            break;
        default:
            out = u"过";
            break;
    }
}

void CRGUtility::GetTrafficTrunText(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k, CVString& out) {
    if (k == 10 || k == 11) {
        out += CVString(u"直行");
    } else if (k == 12 || k == 13) {
        out += CVString(u"往回走");
    } else if (const char16_t* w = TurnWords(k)) {
        out += CVString(w);
    } else if (IsComplex8DirectionTurn(k)) {
        CVString eight;
        GetComplex8DirectionGuideText(type, k, eight);
        out += eight;
    }
}

void CRGUtility::GenerateTurnGuideText(const CRGGuidePoint& gp, _NE_NaviType_Enum type, int ring, int trafficLight,
                                       int maxNameLen, _RP_Turn_Kind_Enum turn, _RP_Walk_Kind_Enum walk,
                                       const CVString& roadName, int& roadNameFlag, CVString& text,
                                       CVArray<_NE_StrSeparateIdx_t>& ranges) {
    const bool sideTurn = turn >= 28 && turn <= 31;
    const char16_t* side = turn == 28 || turn == 30 ? u"左侧" : u"右侧";
    const char16_t* after = turn == 30 || turn == 31 ? u"往回走" : u"继续向前";
    auto shortName = [&]() {
        int room = maxNameLen - (turn == 30 || turn == 31 ? 5 : 6);
        CVString name;
        CRGUtility::AddEllipsisForName(roadName.GetCStr(), room > 0 ? static_cast<unsigned>(room) : 0u, name);
        return name;
    };
    auto eightText = [&]() {
        CVString t;
        GetComplex8DirectionGuideText(type, turn, t);
        return t;
    };

    if (ring != 0) {
        Piece(text, ranges, u"环岛", NE_WordType_Facility, 0);
        if (const char16_t* w = TurnWords(turn)) {
            Piece(text, ranges, w, NE_WordType_Action, 0);
        } else if (turn == 31) {
            Piece(text, ranges, u"到右侧道路往回走", NE_WordType_Action, 0);
        } else if (IsComplex8DirectionTurn(turn)) {
            Piece(text, ranges, eightText(), NE_WordType_Action, 0);
        }
        return;
    }

    if (walk != 0 && CNaviUtility::IsWalkKind(walk)) {
        CVString use, facility, turnWords;
        GetUseTrafficText(walk, use);
        GetTrafficText(walk, facility);
        GetTrafficTrunText(type, turn, turnWords);
        if (sideTurn) {
            Piece(text, ranges, use, NE_WordType_Plain, 0);
            Piece(text, ranges, facility, NE_WordType_Facility, 0);
            Piece(text, ranges, u"到", NE_WordType_Action, 1);
            Piece(text, ranges, side, NE_WordType_Action, 1);
            if (!roadName.IsEmpty()) {
                roadNameFlag = 0;
                Piece(text, ranges, shortName(), NE_WordType_RoadName, 1);
            } else {
                Piece(text, ranges, u"道路", NE_WordType_Action, 1);
            }
            Piece(text, ranges, after, NE_WordType_Action, 1);
        } else if (CNaviUtility::IsTurnBeforeWalkKind(walk)) {
            Piece(text, ranges, turnWords, NE_WordType_Action, 0);
            Piece(text, ranges, use, NE_WordType_Plain, 0);
            Piece(text, ranges, facility, NE_WordType_Facility, 0);
        } else {
            const char16_t* dir = turn == 10 || turn == 12 ? u"向左" : turn == 11 || turn == 13 ? u"向右" : u"";
            Piece(text, ranges, dir, NE_WordType_Action, 0);
            Piece(text, ranges, use, NE_WordType_Plain, 0);
            Piece(text, ranges, facility, NE_WordType_Facility, 0);
            Piece(text, ranges, turnWords, NE_WordType_Action, 0);
        }
        return;
    }

    if ((turn >= 1 && turn <= 9) || IsComplex8DirectionTurn(turn)) {
        if (!IsWalkTwoOutlinkDirectionTurn(type, turn)) {
            const char16_t* crossing = u"路口";
            if (type == NE_NaviType_Walk && gp.IsFCrossGP() && gp.IsUseFCross()) crossing = u"第二个路口";
            if (trafficLight != 0) crossing = u"红绿灯路口";
            Piece(text, ranges, crossing, NE_WordType_Plain, 0);
        }
        if (const char16_t* w = TurnWords(turn)) {
            Piece(text, ranges, w, NE_WordType_Action, 0);
        } else {
            Piece(text, ranges, eightText(), NE_WordType_Action, 0);
        }
    } else if ((turn >= 10 && turn <= 13) || turn == 26 || turn == 27) {
        const char16_t* w = turn == 10 || turn == 12   ? u"左转过马路"
                            : turn == 11 || turn == 13 ? u"右转过马路"
                                                       : u"过马路";
        const char16_t* v = turn == 10 || turn == 11   ? u"继续向前"
                            : turn == 12 || turn == 13 ? u"往回走"
                            : turn == 26               ? u"左转"
                                                       : u"右转";
        Piece(text, ranges, w, NE_WordType_Action, 0);
        Piece(text, ranges, v, NE_WordType_Action, 0);
    } else if (turn == 16 || turn == 22) {
        Piece(text, ranges, turn == 16 ? u"左转过马路" : u"右转过马路", NE_WordType_Action, 0);
        Piece(text, ranges, u"继续向前", NE_WordType_Action, 0);
    } else if (turn >= 14 && turn <= 25) {
        const char16_t* v = u"";
        switch (static_cast<int>(turn)) {
            case 14:
            case 24:
                v = u"右转";
                break;
            case 15:
            case 23:
                v = u"右前方转";
                break;
            case 17:
            case 21:
                v = u"左前方转";
                break;
            case 18:
            case 20:
                v = u"左转";
                break;
            case 19:
                v = u"左后方转";
                break;
            default:
                v = u"右后方转";
                break;  // 25
        }
        Piece(text, ranges, u"过马路", NE_WordType_Action, 0);
        Piece(text, ranges, v, NE_WordType_Action, 0);
    } else if (sideTurn) {
        Piece(text, ranges, u"到", NE_WordType_Action, 0);
        Piece(text, ranges, side, NE_WordType_Action, 0);
        if (roadName.IsEmpty()) {
            Piece(text, ranges, u"道路", NE_WordType_Action, 0);
            Piece(text, ranges, after, NE_WordType_Action, 0);
        } else {
            roadNameFlag = 0;
            Piece(text, ranges, shortName(), NE_WordType_RoadName, 1);
            Piece(text, ranges, after, NE_WordType_Action, 1);
        }
    }
}

int CRouteGuideWalkUtility::GetGuideDistByRoadwidthAndRoadlevel(int roadWidth, int roadLevel) {
    switch (roadWidth) {
        case 0:
            return roadLevel <= 7 ? 33 : 28;
        case 1:
            return 35;
        case 2:
            return 36;
        default:
            return 40;
    }
}

int CRouteGuideWalkUtility::GetAdjustDistByRoadwidthAndRoadlevel(int roadWidth, int roadLevel) {
    switch (roadWidth) {
        case 0:
            return roadLevel <= 7 ? 0 : -5;
        case 1:
            return 0;
        case 2:
            return 5;
        default:
            return 10;
    }
}

int CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForCycle(int roadWidth, int roadLevel) {
    switch (roadWidth) {
        case 0:
            return roadLevel <= 7 ? 35 : 30;
        case 1:
            return 35;
        default:
            return 40;
    }
}

int CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForEcycle(int, int) { return 40; }

}  // namespace walk_navi
