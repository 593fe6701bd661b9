#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_data_message.h"
#include "vi/vos/VCMMap.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

// A coordinate value with its sign in bit 0.
int SignBit0(unsigned v) {
    int n = static_cast<int>(v >> 1);
    return (v & 1) ? -n : n;
}

CVString Text(const pb_callback_s& slot) {
    const char* s = static_cast<const char*>(slot.arg);
    return s && *s ? CVCMMap::Utf8ToUnicode(s) : CVString();
}

const CVPbUIntArray* Points(const _pb_vevedu_vectordata_SurfaceMessage& surface) {
    return static_cast<const CVPbUIntArray*>(surface.points.arg);
}

// Running sums of (x, y) pairs scaled by 1 / divisor from (x0, y0); a last
// unpaired value is ignored. False when a point cannot be stored.
bool FillBound(CZVDBIndoorBound& bound, const CVPbUIntArray& v, float divisor, float x0, float y0) {
    float x = x0, y = y0;
    for (int k = 0; 2 * k + 1 < v.GetSize(); ++k) {
        x += static_cast<float>(SignBit0(v[2 * k])) / divisor;
        y += static_cast<float>(SignBit0(v[2 * k + 1])) / divisor;
        _VPointF2 p;
        p.x = x;
        p.y = y;
        if (bound.m_arrPoints.Add(p) < 0) return false;
    }
    return true;
}

bool AddLocal(CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& out, const CVPbUIntArray* v) {
    CZVDBIndoorBound bound;
    if (v && !FillBound(bound, *v, 100.f, 0.f, 0.f)) return false;
    return out.Add(bound) >= 0;
}

bool AddMap(CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& out, const CVPbUIntArray* v, const CVRect& rc) {
    CZVDBIndoorBound bound;
    if (v && v->GetSize() > 1 &&
        !FillBound(bound, *v, 200.f, static_cast<float>(rc.left), static_cast<float>(rc.bottom)))
        return false;
    return out.Add(bound) >= 0;
}

// Points an outline of v holds: one per pair (none for a map-unit outline of
// fewer than two values).
int Pairs(const CVPbUIntArray* v) { return v ? v->GetSize() / 2 : 0; }

// Copies of bounds (into the array, and when it grows) cannot report a
// failed allocation: a bound that came out shorter than its surface shows it.
bool Whole(const CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& bounds, int i, int points) {
    return i < bounds.GetSize() && bounds[i].m_arrPoints.GetSize() == points;
}

// Floors from 0 up count from 1; the largest number stays where it is
// rather than overflowing.
int DisplayNumber(int n) { return n >= 0 && n < INT_MAX ? n + 1 : n; }

}  // namespace

// ---- CZVDBIndoorDes

size_t CZVDBIndoorDes::GetMemSize() {
    size_t n = 0;
    for (auto* list : {&m_arrOutlines, &m_arrExtOutlines, &m_arrLocalOutlines, &m_arrLocalExtOutlines})
        for (int i = 0; i < list->GetSize(); ++i) n += (*list)[i].GetMemSize();
    size_t chars = static_cast<size_t>(m_strBuildingId.GetLength() + m_strFloor.GetLength() +
                                       m_strDefaultFloor.GetLength() + m_strText12.GetLength());
    for (int i = 0; i < m_arrFloorNames.GetSize(); ++i) chars += static_cast<size_t>(m_arrFloorNames[i].GetLength());
    return n + 4 * static_cast<size_t>(m_arrFloorNumbers.GetSize()) + 2 * chars + 4 +
           8 * static_cast<size_t>(m_arrFloorNames.GetSize());
}

// ---- CZVDBIndoorFloor

CZVDBIndoorFloor::CZVDBIndoorFloor() : m_pData(new (std::nothrow) CZVDBBuffer) {}

void CZVDBIndoorFloor::Release() {
    m_strName = CVString();
    m_nNumber = 0;
    if (m_pData) m_pData->Release();
}

size_t CZVDBIndoorFloor::GetMemSize() {
    return 24 + (m_pData ? m_pData->GetSize() : 0) + 2 * static_cast<size_t>(m_strName.GetLength());
}

// ---- CZVDBIndoorBuilding

CZVDBIndoorBuilding::CZVDBIndoorBuilding(const CZVDBIndoorBuilding& o)
    : CZVDBBase(o), m_nFloorCount(o.m_nFloorCount), m_arrFloors(o.m_arrFloors), m_des(o.m_des) {}

CZVDBIndoorBuilding& CZVDBIndoorBuilding::operator=(const CZVDBIndoorBuilding& o) {
    if (this != &o) {
        m_nFloorCount = o.m_nFloorCount;
        m_arrFloors = o.m_arrFloors;
        m_des = o.m_des;
    }
    return *this;
}

void CZVDBIndoorBuilding::Release() {
    if (m_nRef.fetch_sub(1, std::memory_order_acq_rel) == 1) VDelete(this);
}

int CZVDBIndoorBuilding::Read(CZVMDPBContex& ctx) {
    if (Fill(ctx)) return 1;
    // Out of memory: nothing half-read is kept.
    m_nFloorCount = 0;
    m_arrFloors.RemoveAll();
    m_des = CZVDBIndoorDes();
    return 0;
}

bool CZVDBIndoorBuilding::Fill(CZVMDPBContex& ctx) {
    const _pb_vevedu_vectordata_IndoorDesMessage& msg = *ctx.GetIndoorDes();
    const CVRect rc = ctx.GetBound();

    // Outlines: local and map units.
    auto* outlines = static_cast<const CVPbSurfaceArray*>(msg.outline.arg);
    const int outlineCount = outlines ? std::min(ctx.GetIndoorDesBoundCount(), outlines->GetSize()) : 0;
    for (int i = 0; i < outlineCount; ++i) {
        const CVPbUIntArray* v = Points((*outlines)[i]);
        if (!AddLocal(m_des.m_arrLocalOutlines, v) || !AddMap(m_des.m_arrOutlines, v, rc)) return false;
    }
    // Exterior outlines.
    auto* ext = static_cast<const CVPbSurfaceArray*>(msg.outline2.arg);
    const int extCount = ext ? ext->GetSize() : 0;
    for (int i = 0; i < extCount; ++i)
        if (!AddLocal(m_des.m_arrLocalExtOutlines, Points((*ext)[i]))) return false;
    for (int i = 0; i < extCount; ++i) {
        const CVPbUIntArray* v = Points((*ext)[i]);
        if (v && !AddMap(m_des.m_arrExtOutlines, v, rc)) return false;
    }
    for (int i = 0; i < outlineCount; ++i) {
        const CVPbUIntArray* v = Points((*outlines)[i]);
        if (!Whole(m_des.m_arrLocalOutlines, i, Pairs(v)) ||
            !Whole(m_des.m_arrOutlines, i, v && v->GetSize() > 1 ? Pairs(v) : 0))
            return false;
    }
    for (int i = 0, mapped = 0; i < extCount; ++i) {
        const CVPbUIntArray* v = Points((*ext)[i]);
        if (!Whole(m_des.m_arrLocalExtOutlines, i, Pairs(v))) return false;
        if (v && !Whole(m_des.m_arrExtOutlines, mapped++, v->GetSize() > 1 ? Pairs(v) : 0)) return false;
    }

    m_des.m_strBuildingId = Text(msg.text1);
    m_des.m_nExteriorStyle = msg.has_value11 ? msg.value11 : 0;
    m_des.m_nBorderStyle = msg.has_value14 ? msg.value14 : 0;
    m_des.m_nExteriorStyle2 = msg.has_value15 ? msg.value15 : 0;
    m_des.m_nCenterX = msg.point.x / 100;
    m_des.m_nCenterY = msg.point.y / 100;
    if (msg.text12.arg) m_des.m_strText12 = Text(msg.text12);
    m_des.m_strDefaultFloor = Text(msg.text2);
    if (auto* names = static_cast<const CVPbSlotArray*>(msg.floor_name.arg)) {
        for (int i = 0; i < names->GetSize(); ++i) {
            if (!(*names)[i].arg) continue;
            CVString name = Text((*names)[i]);
            if (m_des.m_arrFloorNames.Add(name) < 0) return false;
        }
    }

    // Floors: name, number and a copy of the serialized unit. The count
    // always equals the floors kept: a floor that cannot be stored fails the
    // read instead of ending the list early.
    m_nFloorCount = ctx.GetIndoorFloorCount();
    for (int i = 0; i < m_nFloorCount; ++i) {
        ctx.SetIndoorFloor(static_cast<unsigned>(i));
        const _pb_vevedu_vectordata_IndoorFloorMessage& f = *ctx.GetIndoorFloor();
        CZVDBIndoorFloor floor;
        if (!floor.m_pData) return false;
        floor.m_strName = Text(f.name);
        floor.m_nNumber = f.value2;
        if (auto* bytes = static_cast<const _pb_map_bytes*>(f.data.arg)) {
            if (bytes->length > 0) {
                void* block = floor.m_pData->Allocate(static_cast<unsigned>(bytes->length), true);
                if (!block) return false;
                memcpy(block, bytes->data, static_cast<size_t>(bytes->length));
                floor.m_pData->AddUsed(static_cast<unsigned>(bytes->length));
            }
        }
        if (m_arrFloors.Add(floor) < 0) return false;
    }

    if (auto* numbers = static_cast<const CVPbInt32Array*>(msg.values17.arg)) {
        for (int i = 0; i < numbers->GetSize(); ++i)
            if (m_des.m_arrFloorNumbers.Add((*numbers)[i]) < 0) return false;
    }
    return true;
}

int CZVDBIndoorBuilding::GetFloorNumber(const CVString& name) const {
    const int names = m_des.m_arrFloorNames.GetSize();
    if (names != 0 && names == m_des.m_arrFloorNumbers.GetSize()) {
        for (int i = 0; i < names; ++i)
            if (m_des.m_arrFloorNames[i].Compare(name) == 0) return DisplayNumber(m_des.m_arrFloorNumbers[i]);
    }
    for (int i = 0; i < m_arrFloors.GetSize(); ++i)
        if (m_arrFloors[i].m_strName.Compare(name) == 0) return DisplayNumber(m_arrFloors[i].m_nNumber);
    return INT_MAX;
}

int CZVDBIndoorBuilding::GetMaxFloorNumber() const {
    int top = 0;
    if (m_des.m_arrFloorNumbers.GetSize() == 0) {
        for (int i = 0; i < m_arrFloors.GetSize(); ++i)
            if (m_arrFloors[i].m_nNumber > top) top = m_arrFloors[i].m_nNumber;
    } else {
        for (int i = 0; i < m_des.m_arrFloorNumbers.GetSize(); ++i)
            if (m_des.m_arrFloorNumbers[i] > top) top = m_des.m_arrFloorNumbers[i];
    }
    return DisplayNumber(top);
}

size_t CZVDBIndoorBuilding::GetMemSize() {
    return m_des.GetMemSize() + 24 * static_cast<size_t>(m_arrFloors.GetSize()) + 4;
}

}  // namespace _tavmo_framework
