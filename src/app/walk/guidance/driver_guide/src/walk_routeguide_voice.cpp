#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

namespace {

// clang-format off
const char16_t* const kPhrases[RG_VC_Count] = {
    /*   0 */ u"沿", u"道路", u"马路", u"路口", u"向", u"出发", u"到达", u"随后", u"按", u"图示",
    /*  10 */ u"到", u"前往", u"方向", u"红绿灯", u"过", u"从", u"东", u"南", u"西", u"北",
    /*  20 */ u"左", u"右", u"东北", u"东南", u"西北", u"西南", u",", u".", u"当前位置", u"天桥",
    /*  30 */ u"地下通道", u"公园", u"广场", u"阶梯", u"环岛", u"转弯", u"直行", u"右前方", u"右转", u"右后方",
    /*  40 */ u"左后方", u"左转", u"左前方", u"往回走", u"继续向前", u"过马路", u"您", u"已", u"附近", u"目的地",
    /*  50 */ u"在", u"当前", u"侧", u"前方", u"途经", u"继续", u"您已偏离路线", u"叮", u"已为您重新规划路线", u"重新规划路线失败",
    /*  60 */ u"模拟引导开始", u"模拟引导结束", u"行程引导开始", u"行程引导结束", u"卫星信号正常", u"卫星信号弱", u"网络未连接", u"途径点", u"骑形", u"最",
    /*  70 */ u"中间", u"靠", u"并", u"步行导航开始", u"步行导航结束", u"骑行导航开始", u"骑行导航结束", u"乘", u"轮渡", u"请",
    /*  80 */ u"室内", u"路线", u"步行", u"起点", u"室内导航开始", u"室内导航结束", u"室内导航结束，即将进入室外导航", u"请先走近室内以开启室内导航", u"您已偏航，为您重新规划路线", u"车速过快，请减速慢行",
    /*  90 */ u"即将", u"跑步", u"暂停", u"注意", u"安全", u"上", u"进", u"走到", u"全程", u"预计",
    /* 100 */ u"千", u"米", u"小时", u"分钟", u"岔路", u"行走", u"下", u"前行", u"经过",
};
// clang-format on

void Codes(CVString& s, std::initializer_list<int> codes) {
    for (int c : codes) CRGVCContainer::ConnectVoiceCode(s, static_cast<_RG_VoiceCode_Enum>(c));
}

void AppendSide(CVString& s, int side) {
    if (side == 1) Codes(s, {RG_VC_Left, RG_VC_Side});
    if (side == 2) Codes(s, {RG_VC_Right, RG_VC_Side});
}

// Literal values are cut after this many characters of the token's text.
constexpr int kSpecialChars = 511;
// The first pass expands into this much stack before counting instead.
constexpr unsigned kStackUnits = 1024;

bool IsDigit(unsigned short c) { return c >= '0' && c <= '9'; }

// A prompt grows by a few units per code: room for at least this many
// units at first, then the string's own growth by half again, so a prompt
// is allocated once or twice rather than every other code.
constexpr int kPromptRoom = 128;

// Appends buf[0, n) (buf has room for a terminator at n) in place, without
// measuring buf again.
void AppendUnits(CVString& s, unsigned short* buf, int n) {
    const int len = s.GetLength();
    unsigned short* p = s.GetBuffer(std::max(len + n, kPromptRoom));
    if (p == nullptr) {
        buf[n] = 0;
        s += buf;
        return;
    }
    std::memcpy(p + len, buf, static_cast<size_t>(n) * sizeof *p);
    s.ReleaseBuffer(len + n);
}

// Writes v in decimal at buf[n] (at most 21 units); the new end.
int AppendDecimal(unsigned short* buf, int n, long long v) {
    // The magnitude unsigned, so the most negative value has one too.
    unsigned long long u = static_cast<unsigned long long>(v);
    if (v < 0) {
        buf[n++] = '-';
        u = 0ull - u;
    }
    unsigned short digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<unsigned short>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (k > 0) buf[n++] = digits[--k];
    return n;
}

// An optional sign and decimal digits at p, up to end (the value saturates
// far above any valid one). False when no digit follows the sign.
bool ReadDecimal(const unsigned short* p, const unsigned short* end, long long& value) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || !IsDigit(*p)) return false;
    long long v = 0;
    for (; p < end && IsDigit(*p); ++p) {
        if (v < 10000000) v = v * 10 + (*p - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Writes units to out while they fit below cap; always counts them in n.
class Sink {
public:
    Sink(unsigned short* out, unsigned cap) : m_out(out), m_cap(cap) {}
    void Put(unsigned short unit) {
        if (m_out != nullptr && m_n < m_cap) m_out[m_n] = unit;
        ++m_n;
    }
    void Put(const unsigned short* units, unsigned count) {
        if (m_out != nullptr && m_n + count <= m_cap) {
            for (unsigned i = 0; i < count; ++i) m_out[m_n + i] = units[i];  // phrases are short
        }
        m_n += count;
    }
    unsigned Count() const { return m_n; }
    bool Fits() const { return m_n <= m_cap; }

private:
    unsigned short* m_out;
    unsigned m_cap;
    unsigned m_n = 0;
};

// The literal text of a special token's value list [p, end): 1, or 2 for a
// value outside 0-65535 (the caller then drops everything put).
int ExpandSpecial(const unsigned short* p, const unsigned short* end, Sink& sink) {
    if (end - p > kSpecialChars) end = p + kSpecialChars;
    bool ended = false;
    while (p < end) {
        // Each piece: an optional sign and digits (none reads as 0), then
        // anything up to the next ",".
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        long long v = 0;
        for (; p < end && IsDigit(*p); ++p) {
            if (v < 10000000) v = v * 10 + (*p - '0');
        }
        if (negative) v = -v;
        while (p < end && *p != ',') ++p;
        if (v < 0 || v > 0xFFFF) return 2;
        if (v == 0) ended = true;
        if (!ended) sink.Put(static_cast<unsigned short>(v));
        ++p;
    }
    return 1;
}

}  // namespace

CRGVCContainer::CRGVCContainer() {
    if (!m_items.SetSize(RG_VC_Count)) return;
    for (int i = 0; i < RG_VC_Count; ++i) m_items[i].text = kPhrases[i];
}

CRGVCContainer::~CRGVCContainer() = default;

const CVString* CRGVCContainer::GetPhrase(int code) const {
    if (code < 0 || code >= m_items.GetSize()) return nullptr;
    return &m_items[code].text;
}

void CRGVCContainer::GetTextByVoiceCode(CVString& out, _RG_VoiceCode_Enum code) const {
    switch (code) {
        case RG_VC_Towards:
        case RG_VC_SetOff:
        case RG_VC_Direction:
        case RG_VC_Please:
        case RG_VC_WalkTo:
            if (const CVString* p = GetPhrase(code)) out = *p;
            break;
        default:
            break;
    }
}

void CRGVCContainer::ConnectVoiceCode(CVString& s, _RG_VoiceCode_Enum code) {
    // Written by hand: a prompt is made of many codes and the formatter
    // would build and convert a string for each.
    unsigned short buf[32] = {'<', 'C', ':'};
    int n = AppendDecimal(buf, 3, static_cast<int>(code));
    buf[n++] = '>';
    AppendUnits(s, buf, n);
}

void CRGVCContainer::ConnectSpecialStr(CVString& s, const CVString& text) {
    // "<S:" and up to 6 units (a comma and 5 digits) per unit of text, ">".
    unsigned short buf[256];
    int n = 0;
    buf[n++] = '<';
    buf[n++] = 'S';
    buf[n++] = ':';
    for (int i = 0; i < text.GetLength(); ++i) {
        if (n > static_cast<int>(sizeof buf / sizeof buf[0]) - 8) {
            AppendUnits(s, buf, n);
            n = 0;
        }
        if (i != 0) buf[n++] = ',';
        n = AppendDecimal(buf, n, text.GetAt(i));
    }
    buf[n++] = '>';
    AppendUnits(s, buf, n);
}

void CRGVCContainer::ConnectDirection(CVString& s, int angle) {
    static const int kSectors[8] = {RG_VC_North, RG_VC_NorthEast, RG_VC_East, RG_VC_SouthEast,
                                    RG_VC_South, RG_VC_SouthWest, RG_VC_West, RG_VC_NorthWest};
    int sector = CGeoMath::Geo_Angle2Direction(angle);
    if (sector >= 0 && sector < 8) Codes(s, {kSectors[sector]});
}

void CRGVCContainer::ConnectWalkInfrastructure(CVString& s, _RP_Walk_Kind_Enum kind) {
    switch (static_cast<int>(kind)) {
        case 1:
        case 11:
        case 16:
        case 17:
            Codes(s, {RG_VC_Footbridge});
            break;
        case 2:
        case 12:
        case 18:
        case 19:
            Codes(s, {RG_VC_Underpass});
            break;
        case 3:
            Codes(s, {RG_VC_Park});
            break;
        case 4:
            Codes(s, {RG_VC_Square});
            break;
        case 5:
            Codes(s, {RG_VC_Steps});
            break;
        case 6:
        case 7:
            Codes(s, {RG_VC_Ferry});
            break;
        default:
            break;
    }
}

void CRGVCContainer::ConnectWalkKindActionVoiceCode(_RP_Walk_Kind_Enum kind, CVString& s) {
    switch (static_cast<int>(kind)) {
        case 1:
        case 11:
        case 18:
        case 19:
            Codes(s, {RG_VC_GoUp});
            break;
        case 2:
        case 12:
        case 16:
        case 17:
            Codes(s, {RG_VC_GoDown});
            break;
        case 6:
            Codes(s, {RG_VC_Take});
            break;
        default:
            Codes(s, {RG_VC_Cross});
            break;
    }
}

void CRGVCContainer::ConnectWalkKindInsertDirectActionVoiceCode(_RP_Walk_Kind_Enum kind, CVString& s) {
    if (kind == 16) {
        Codes(s, {RG_VC_Footbridge});
    } else if (kind == 18) {
        Codes(s, {RG_VC_Underpass});
    } else {
        Codes(s, {RG_VC_Current, RG_VC_Road});
    }
    Codes(s, {RG_VC_GoForward});
}

void CRGVCContainer::ConnectManeuverKindInsertDirectActionVoiceCode(_NE_Maneuver_Kind_Enum kind, CVString& s) {
    if (kind == 69) {
        Codes(s, {RG_VC_Along, RG_VC_Footbridge});
    } else if (kind == 71) {
        Codes(s, {RG_VC_Along, RG_VC_Underpass});
    } else {
        Codes(s, {RG_VC_Current, RG_VC_Road});
    }
    Codes(s, {RG_VC_GoForward});
}

void CRGVCContainer::ConnectWalkTwoOutlinkVoiceStr(_NE_NaviType_Enum, _RP_Turn_Kind_Enum turn, CVString& s) {
    switch (static_cast<int>(turn)) {
        case 37:
        case 42:
        case 47:
            Codes(s, {RG_VC_Please, RG_VC_Along, RG_VC_Right, RG_VC_Side, RG_VC_Walk});
            break;
        case 36:
        case 41:
        case 46:
            Codes(s, {RG_VC_Please, RG_VC_Along, RG_VC_Left, RG_VC_Side, RG_VC_Walk});
            break;
        default:
            break;
    }
}

void CRGVCContainer::ConnectCycleComplex8DirectorVoiceStr(_NE_NaviType_Enum, _RP_Turn_Kind_Enum turn, CVString& s) {
    switch (static_cast<int>(turn)) {
        case 33:
        case 36:
            Codes(s, {41, 26, 72, 71, 69, 20, 52, 3, 35});
            break;
        case 34:
            Codes(s, {41, 26, 72, 0, 70, 3, 35});
            break;
        case 35:
        case 37:
            Codes(s, {41, 26, 72, 71, 69, 21, 52, 3, 35});
            break;
        case 38:
        case 41:
            Codes(s, {38, 26, 72, 71, 69, 20, 52, 3, 35});
            break;
        case 39:
            Codes(s, {38, 26, 72, 0, 70, 3, 35});
            break;
        case 40:
        case 42:
            Codes(s, {38, 26, 72, 71, 69, 21, 52, 3, 35});
            break;
        case 43:
        case 46:
            Codes(s, {71, 20, 52, 1, 36});
            break;
        case 44:
            Codes(s, {0, 70, 1, 36});
            break;
        case 45:
        case 47:
            Codes(s, {71, 21, 52, 1, 36});
            break;
        default:
            break;
    }
}

void CRGVCContainer::ConnectComplex8DirectorVoiceStr(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum turn, CVString& s) {
    if (type == NE_NaviType_Walk) {
        ConnectWalkTwoOutlinkVoiceStr(type, turn, s);
    } else if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) {
        ConnectCycleComplex8DirectorVoiceStr(type, turn, s);
    }
}

void CRGVCContainer::ConnectDestVoiceStr(CVString& s) { Codes(s, {RG_VC_AboutTo, RG_VC_Arrive, RG_VC_Destination}); }

void CRGVCContainer::ConnectDestVoiceStr(CVString& s, const unsigned short* name, _Route_Dest_Dir_Enum side) {
    Codes(s, {RG_VC_Arrive, RG_VC_Destination, RG_VC_Comma, RG_VC_Destination, RG_VC_IsAt});
    if (name != nullptr && name[0] != 0) {
        ConnectSpecialStr(s, CVString(name));
    } else {
        Codes(s, {RG_VC_Current, RG_VC_Road});
    }
    AppendSide(s, side);
    if (side == 4) Codes(s, {RG_VC_Ahead});
}

void CRGVCContainer::ConnectWaypointVoiceStr(CVString& s, const unsigned short* name, _Route_Dest_Dir_Enum side) {
    Codes(s, {RG_VC_You, RG_VC_Already, RG_VC_Arrive, RG_VC_Waypoint});
    if (name != nullptr && name[0] != 0) {
        CVString n(name);
        if (n.CompareNoCase(CVString(u"地图上的点")) != 0) ConnectSpecialStr(s, n);
    }
    Codes(s, {RG_VC_Near, RG_VC_Comma, RG_VC_Waypoint, RG_VC_IsAt, RG_VC_Road});
    if (side == 1 || side == 2) {
        AppendSide(s, side);
    } else if (side == 3) {
        Codes(s, {RG_VC_Near});
    } else {
        Codes(s, {RG_VC_Ahead});
    }
}

void CRGVCContainer::ConnectDestIndoorDoorVoiceStr(CVString& s, const CVString& doorName) {
    Codes(s, {RG_VC_You, RG_VC_Already, RG_VC_Arrive});
    if (!doorName.IsEmpty()) {
        ConnectSpecialStr(s, doorName);
    } else {
        Codes(s, {RG_VC_Destination});
    }
    Codes(s,
          {RG_VC_Near, RG_VC_Comma, RG_VC_Please, RG_VC_Following, RG_VC_Indoor, RG_VC_Route, RG_VC_Walk, RG_VC_Comma});
}

void CRGVCContainer::ConnectStartIndoorDoorVoiceStr(CVString& s, const CVString& doorName) {
    Codes(s, {RG_VC_Please, RG_VC_Walk, RG_VC_To});
    if (!doorName.IsEmpty()) {
        ConnectSpecialStr(s, doorName);
    } else {
        Codes(s, {RG_VC_Route, RG_VC_StartPoint});
    }
}

void CRGVCContainer::ConnectConstructionVoiceStr(CVString& s, const _RG_GP_Construction_Info_t& info) {
    if (info.name[0] != 0) {
        Codes(s, {RG_VC_Passing});
        unsigned n = 0;
        while (n < sizeof info.name / sizeof info.name[0] && info.name[n] != 0) ++n;
        ConnectSpecialStr(s, CVString(info.name, static_cast<int>(n)));
    }
    Codes(s, {RG_VC_Continue, RG_VC_Straight});
}

int CRGVCContainer::GeneralWalkFCrossAt30mVoiceString(const CRGGuidePoint* gp, CVString& s) {
    if (gp == nullptr) return 0;
    Codes(s, {RG_VC_Ahead});
    ConnectSpecialStr(s, CVString(u"第二个"));
    return 1;
}

void CRGVCContainer::ConnectCrossVoiceStr(CVString& s, const _RG_GP_Cross_Info_t& cross, const CVString& outRoadName,
                                          int& roadNameFlag, int, int trafficLightSwitch, _NE_NaviType_Enum type) {
    const int turn = cross.turnKind;
    const _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(cross.walkKind);
    const int trafficLight = cross.further[0];
    const int roundabout = cross.further[1];
    const bool nextStepOrBefore = CNaviUtility::IsNextStepHasWalkKind(walk) || CNaviUtility::IsTurnBeforeWalkKind(walk);

    if (roundabout != 0) {
        Codes(s, {RG_VC_Roundabout});
    } else if (walk != 0) {
        if (!nextStepOrBefore && (turn < 10 || turn > 13)) {
            ConnectWalkKindActionVoiceCode(walk, s);
            ConnectWalkInfrastructure(s, walk);
        }
    } else if (!CRGUtility::IsWalkTwoOutlinkDirectionTurn(type, static_cast<_RP_Turn_Kind_Enum>(turn))) {
        if (trafficLightSwitch != 0 && trafficLight != 0) Codes(s, {RG_VC_TrafficLight});
        Codes(s, {RG_VC_Crossing});
    }

    bool phrase = true;
    if (walk == 7) {
        if (turn == 1) {
            Codes(s, {RG_VC_Straight});
            phrase = false;
        } else {
            Codes(s, {RG_VC_Crossing});
        }
    }

    if (phrase) {
        auto roadPart = [&]() {
            ConnectWalkKindActionVoiceCode(walk, s);
            if (walk != 0) {
                ConnectWalkInfrastructure(s, walk);
            } else {
                Codes(s, {RG_VC_Street});
            }
        };
        auto sideRoad = [&](int sideCode, int after) {
            Codes(s, {RG_VC_To, sideCode, RG_VC_Side});
            if (!outRoadName.IsEmpty()) {
                ConnectSpecialStr(s, outRoadName);
                roadNameFlag = 0;
            } else {
                Codes(s, {RG_VC_Road});
            }
            Codes(s, {RG_VC_Comma, RG_VC_Then, after});
        };
        switch (static_cast<int>(turn)) {
            case 1:
                Codes(s, {36});
                break;
            case 2:
                Codes(s, {37, 35});
                break;
            case 3:
                Codes(s, {38});
                break;
            case 4:
                Codes(s, {39, 35});
                break;
            case 5:
                Codes(s, {40, 35});
                break;
            case 6:
                Codes(s, {41});
                break;
            case 7:
                Codes(s, {42, 35});
                break;
            case 8:
                Codes(s, {37, 36});
                break;
            case 9:
                Codes(s, {42, 36});
                break;
            case 10:
                Codes(s, {41});
                roadPart();
                Codes(s, {26, 7, 38, 44});
                break;
            case 11:
                Codes(s, {38});
                roadPart();
                Codes(s, {44});
                break;
            case 12:
                Codes(s, {41});
                roadPart();
                Codes(s, {26, 7, 41, 43});
                break;
            case 13:
                Codes(s, {38});
                roadPart();
                Codes(s, {43});
                break;
            case 14:
            case 24:
                Codes(s, {45, 26, 38});
                break;
            case 15:
            case 23:
                Codes(s, {45, 26, 37, 35});
                break;
            case 16:
                Codes(s, {41, 45, 26, 44});
                break;
            case 17:
            case 21:
                Codes(s, {45, 26, 42, 35});
                break;
            case 18:
            case 20:
                Codes(s, {45, 26, 41});
                break;
            case 19:
                Codes(s, {45, 26, 40, 35});
                break;
            case 22:
                Codes(s, {38, 45, 26, 44});
                break;
            case 25:
                Codes(s, {45, 26, 39, 35});
                break;
            case 26:
                Codes(s, {14, 2, 41});
                break;
            case 27:
                Codes(s, {14, 2, 38});
                break;
            case 28:
                sideRoad(RG_VC_Left, RG_VC_CarryOn);
                break;
            case 30:
                sideRoad(RG_VC_Left, RG_VC_WalkBack);
                break;
            case 29:
                sideRoad(RG_VC_Right, RG_VC_CarryOn);
                break;
            case 31:
                sideRoad(RG_VC_Right, RG_VC_WalkBack);
                break;
            default:
                if (turn >= 33 && turn <= 47)
                    ConnectComplex8DirectorVoiceStr(type, static_cast<_RP_Turn_Kind_Enum>(turn), s);
                break;
        }
    }

    if (nextStepOrBefore) {
        ConnectWalkKindActionVoiceCode(walk, s);
        ConnectWalkInfrastructure(s, walk);
    }
}

int CRGVCContainer::GetVoice(_NE_SoundMode_Enum mode, const CVString& codes, unsigned short** buffer,
                             unsigned int* length) const {
    if (buffer == nullptr || length == nullptr) return 4;
    if (mode != NE_SoundMode_Text) return 2;

    const unsigned short* text = codes.GetCStr();
    const unsigned short* const end = text + codes.GetLength();
    unsigned short stack[kStackUnits];

    // One pass writes into stack while it fits; a longer text is counted,
    // then expanded again straight into its buffer.
    // The phrase of a code into sink; false for a code no phrase has.
    auto phrase = [&](long long code, Sink& sink) {
        if (code < 0 || code >= m_items.GetSize()) return false;
        const CVString& words = m_items[static_cast<int>(code)].text;
        sink.Put(words.GetCStr(), static_cast<unsigned>(words.GetLength()));
        return true;
    };
    auto expand = [&](Sink& sink) -> int {
        const unsigned short* p = text;
        while (p < end) {
            while (p < end && *p != '<') ++p;
            if (p >= end) break;
            // Most tokens are "<C:" digits ">", read in one pass; any other
            // form takes the general way below.
            if (end - p > 4 && p[1] == 'C' && p[2] == ':' && IsDigit(p[3])) {
                const unsigned short* q = p + 3;
                long long code = 0;
                for (; q < end && IsDigit(*q); ++q) {
                    if (code < 10000000) code = code * 10 + (*q - '0');
                }
                if (q < end && *q == '>') {
                    if (!phrase(code, sink)) return 2;
                    p = q + 1;
                    continue;
                }
            }
            // One pass to the closing ">" notes the first "C:" and "S:".
            const unsigned short* c = nullptr;
            const unsigned short* sp = nullptr;
            const unsigned short* gt = p + 1;
            for (; gt < end && *gt != '>'; ++gt) {
                if (*gt != ':') continue;
                if (gt[-1] == 'C' && c == nullptr) c = gt - 1;
                if (gt[-1] == 'S' && sp == nullptr) sp = gt - 1;
            }
            // No ">" after this "<" means none after any later one: every
            // remaining "<" is unterminated and skipped.
            if (gt >= end) break;
            p = gt + 1;
            if (c != nullptr) {
                long long code = 0;
                if (!ReadDecimal(c + 2, gt, code) || !phrase(code, sink)) return 2;
            } else if (sp != nullptr) {
                if (ExpandSpecial(sp + 2, gt, sink) != 1) return 2;
            } else {
                return 2;
            }
        }
        return 1;
    };

    Sink first(stack, kStackUnits);
    if (expand(first) != 1) {
        *length = 0;
        return 2;
    }
    unsigned n = first.Count();
    if (n == 0) {
        *length = 0;
        return 1;
    }
    auto* out = static_cast<unsigned short*>(NMalloc((n + 1) * sizeof(unsigned short), __FILE__, __LINE__));
    if (out == nullptr) {
        *buffer = nullptr;
        *length = 0;
        return 3;
    }
    if (first.Fits()) {
        std::memcpy(out, stack, n * sizeof(unsigned short));
    } else {
        Sink second(out, n);
        expand(second);
    }
    out[n] = 0;
    *buffer = out;
    *length = n + 1;
    return 1;
}

void CRGSpeakAction::Renew() {
    CVString codes(std::move(m_codes));
    CVString distText(std::move(m_guideDistText));
    CVString guideText(std::move(m_guideText));
    // Made again in place: every field, a later one too, takes its first value.
    this->~CRGSpeakAction();
    new (this) CRGSpeakAction();
    auto keep = [](CVString& text, CVString& storage) {
        text = std::move(storage);
        text.ReleaseBuffer(0);
    };
    keep(m_codes, codes);
    keep(m_guideDistText, distText);
    keep(m_guideText, guideText);
}

int CRGSpeakAction::GetVoiceBuffer(CRGSpeakContent& content) const {
    if (m_container == nullptr) return 4;
    // The codes are read in place unless an inserted sign's distance words
    // go after them.
    CVString joined;
    const bool withDist = m_insertDirect != 0 && !m_guideDistText.IsEmpty();
    if (withDist) {
        joined = m_codes;
        CRGVCContainer::ConnectSpecialStr(joined, m_guideDistText);
    }
    unsigned short* buffer = nullptr;
    unsigned units = 0;
    int rc = m_container->GetVoice(content.soundMode, withDist ? joined : m_codes, &buffer, &units);
    content.SetVoiceBuffer(buffer, units * 2);
    content.actionDist = GetAddDist();
    content.gpDist = GetGPAddDist();
    content.vibrate = m_vibrate;
    return rc;
}

}  // namespace walk_navi
