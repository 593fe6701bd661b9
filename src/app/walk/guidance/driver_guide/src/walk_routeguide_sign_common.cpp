// The sign writer's shared helpers.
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
namespace sign_detail {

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

CVString SignFieldText(const unsigned short* s, int cap) {
    int n = 0;
    while (n < cap && s[n] != 0) ++n;
    return CVString(s, n);
}

CVString NarrowField(const char* s, int cap) {
    int n = 0;
    while (n < cap && s[n] != 0) ++n;
    return CVString(s, n);
}

int CutAtCodePoint(const CVString& s, int n) {
    if (n >= s.GetLength()) return s.GetLength();
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
    return n < 0 ? 0 : n;
}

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

void ConvertShape(CRGCrossShape& shape) {
    _NE_Pos_t* points = shape.Points();
    for (unsigned i = 0, n = shape.HeldCount(); i < n; ++i) CoordSysChange_LL2MC100Ex(points[i]);
}

bool IsActiveState(const CRGAction* a) {
    _RG_Action_State_Enum s = a->GetActionState();
    return s == RG_ActionState_Due || s == RG_ActionState_Updated || s == RG_ActionState_Ended;
}

unsigned IndoorBit(int r) { return r >= 0 && r < 32 ? 1u << r : 0u; }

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

bool SetDistSource(CRGSignAction* a, int d) {
    const CRGSignAction::DistBuilder builder = a->IsInsertDirectFlag() ? CRGSignAction::kDistDirect
                                               : a->IsDest()           ? CRGSignAction::kDistDest
                                                                       : CRGSignAction::kDistTurn;
    bool noWords = false;
    a->SetGuideDistSource(builder, d, DistTextKey(builder, d, &noWords));
    a->SetGuideDist(d);
    return noWords;
}

void SetDistText(CRGSignAction* a, CRGSignAction::DistBuilder builder, int d) {
    a->SetGuideDistSource(builder, d, DistTextKey(builder, d, nullptr));
}

}  // namespace sign_detail
}  // namespace walk_navi
