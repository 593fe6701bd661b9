// Guide-text helpers shared by the speak and sign writers: speaking times,
// the special turn kinds, word ranges, name shortening and the sign texts of
// turns and walking facilities, and the guide distances by road.
//
// Threads: stateless; any thread.
#pragma once

#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

// Word types of the ranges made here.
constexpr _NE_Word_Type_Enum NE_WordType_Action = static_cast<_NE_Word_Type_Enum>(3);
constexpr _NE_Word_Type_Enum NE_WordType_Facility = static_cast<_NE_Word_Type_Enum>(4);
constexpr _NE_Word_Type_Enum NE_WordType_RoadName = static_cast<_NE_Word_Type_Enum>(5);

class CRGUtility {
public:
    // Seconds to speak n characters at three a second (remainder 2 adds one).
    static unsigned GetTextSpeakTime(unsigned n);
    // 1 when speed is 0 or dist / speed whole seconds exceed the speaking time.
    static int IsSufficientTimeToPlay(unsigned n, unsigned speed, unsigned dist);
    static unsigned GetActionSpeakDist(unsigned n, unsigned speed);
    static int IsComplex8DirectionTurn(_RP_Turn_Kind_Enum k);
    static int IsWalkTwoOutlinkDirectionTurn(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k);
    static void FillStrSeparateIdx(unsigned start, unsigned count, unsigned line, _NE_Word_Type_Enum type,
                                   _NE_StrSeparateIdx_t& out);
    // Appends n units of words (not inside text) to text and their range to
    // ranges. The range is added even when the text cannot grow.
    static void AppendWords(CVString& text, CVArray<_NE_StrSeparateIdx_t>& ranges, const unsigned short* words, int n,
                            unsigned line, unsigned highlight, _NE_Word_Type_Enum type);
    static void AppendWords(CVString& text, CVArray<_NE_StrSeparateIdx_t>& ranges, const char16_t* words,
                            unsigned line, unsigned highlight, _NE_Word_Type_Enum type) {
        AppendWords(text, ranges, reinterpret_cast<const unsigned short*>(words),
                    static_cast<int>(std::char_traits<char16_t>::length(words)), line, highlight, type);
    }
    static void AppendWords(CVString& text, CVArray<_NE_StrSeparateIdx_t>& ranges, const CVString& words,
                            unsigned line, unsigned highlight, _NE_Word_Type_Enum type) {
        AppendWords(text, ranges, words.GetCStr(), words.GetLength(), line, highlight, type);
    }
    // out = name, or its first maxLen - 1 units (at most 63, one fewer when
    // the cut would split a surrogate pair) and "@" when the name is longer
    // than maxLen. A null name leaves out unchanged.
    static void AddEllipsisForName(const unsigned short* name, unsigned maxLen, CVString& out);
    // Appends the compass word of a heading.
    static void GenerateDirectionText(CVString& out, int angle);
    static void GetWalkComplex8DirectionGuideText(_RP_Turn_Kind_Enum k, CVString& out);
    static void GetCycleComplex8DirectionGuideText(_RP_Turn_Kind_Enum k, CVString& out);
    static void GetComplex8DirectionGuideText(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k, CVString& out);
    static void GetTrafficText(_RP_Walk_Kind_Enum kind, CVString& out);
    static void GetUseTrafficText(_RP_Walk_Kind_Enum kind, CVString& out);
    // Appends the turn words of k (nothing for 0, 14-32, 48 and above).
    static void GetTrafficTrunText(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum k, CVString& out);
    // Appends the sign text of a turn to text and one range per piece to
    // ranges. ring and trafficLight are the crossing's flags, maxNameLen the
    // guide-text word limit; roadNameFlag becomes 0 when the text shows
    // roadName.
    static void GenerateTurnGuideText(const CRGGuidePoint& gp, _NE_NaviType_Enum type, int ring, int trafficLight,
                                      int maxNameLen, _RP_Turn_Kind_Enum turn, _RP_Walk_Kind_Enum walk,
                                      const CVString& roadName, int& roadNameFlag, CVString& text,
                                      CVArray<_NE_StrSeparateIdx_t>& ranges);
};

// Walking guide distances by the road width class and level of a link.
class CRouteGuideWalkUtility {
public:
    CRouteGuideWalkUtility() = default;
    virtual ~CRouteGuideWalkUtility() = default;
    static int GetGuideDistByRoadwidthAndRoadlevel(int roadWidth, int roadLevel);
    static int GetAdjustDistByRoadwidthAndRoadlevel(int roadWidth, int roadLevel);
};

class CRouteGuideCycleUtility {
public:
    CRouteGuideCycleUtility() = default;
    virtual ~CRouteGuideCycleUtility() = default;
    static int GetGuideDistByRoadwidthAndRoadlevelForCycle(int roadWidth, int roadLevel);
    static int GetGuideDistByRoadwidthAndRoadlevelForEcycle(int roadWidth, int roadLevel);
};

}  // namespace walk_navi
