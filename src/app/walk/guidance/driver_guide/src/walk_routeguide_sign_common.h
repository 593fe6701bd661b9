// What the files of the sign writer share: word types, guide-point kinds
// and limits, and the helpers that build texts, distances and pictures.
#pragma once

#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"

namespace walk_navi {
namespace sign_detail {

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
void AddRanges(CRGRanges& ranges, const CRGRanges& src, unsigned shift, unsigned lineAdd);
// text = a + b with one allocation at most.
void SetJoined(CVString& text, const CVString& a, const CVString& b);
// A zero-terminated UTF-16 field of at most cap units.
CVString SignFieldText(const unsigned short* s, int cap);
// A narrow field of at most cap characters.
CVString NarrowField(const char* s, int cap);
// Units of s that fit in n without splitting a surrogate pair.
int CutAtCodePoint(const CVString& s, int n);
// name shortened to maxLen into out, which keeps its storage.
void EllipsisInto(const CVString& name, int maxLen, CVString& out);
CVString Ellipsis(const CVString& name, int maxLen);
void DistNumberAndUnit(int m, CVString& number, CVString& unit);
void AppendDistWithAfter(int m, CVString& text, CRGRanges& ranges);
// What DistNumberAndUnit's words of m depend on: tenths of kilometres above
// 1 km, else the metres.
long long DistWordsKey(int m);
int Adjusted(int dist);
_RouteID_t RouteIdOf(const CRGGuidePoint& gp);
void SinglePointShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape);
void ConvertShape(CRGCrossShape& shape);
bool IsActiveState(const CRGAction* a);
// Bit of an indoor route in the per-route flags; 0 past the 32 it can mark.
unsigned IndoorBit(int r);
// What the words of the distance text of d metres with builder depend on;
// noWords: the text is empty (a turn or destination within 20 m).
long long DistTextKey(CRGSignAction::DistBuilder builder, int d, bool* noWords);
// Hands a simple-map sign the source of its distance text for d metres to
// its guide point: the text depends only on the builder and the words of
// the rounded metres and is built when read. True when there are no words
// (a turn or destination sign within 20 m).
bool SetDistSource(CRGSignAction* a, int d);
// A sign's distance text for d metres with builder, built when it is read.
void SetDistText(CRGSignAction* a, CRGSignAction::DistBuilder builder, int d);
// Units a turn text is given room for before its words are appended.
const int kTurnTextRoom = 48;


}  // namespace sign_detail
}  // namespace walk_navi
