#include "app/map/basemap/vmap/traffic/ZVIDDataTMPEntity.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/map/basemap/vmap/traffic/ZVITLittleEndian.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMem;
using _tavmo_vi::VDelete;
using _tavmo_vi::VNew;

namespace {

unsigned char const* Bytes(char const* p) { return reinterpret_cast<unsigned char const*>(p); }
int16_t At16(char const* p) { return zvitle::I16(Bytes(p)); }
uint16_t AtU16(char const* p) { return zvitle::U16(Bytes(p)); }
int32_t At32(char const* p) { return zvitle::I32(Bytes(p)); }
uint32_t AtU32(char const* p) { return zvitle::U32(Bytes(p)); }
// A section length: 0xFFFFFFFF stands for 0.
uint32_t SectionLength(char const* p) {
    uint32_t const v = AtU32(p);
    return v == 0xFFFFFFFFu ? 0 : v;
}

void RefreshRecord(int level, char const* key) {
    _tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::QueryInstance();
    if (!monitor) return;
    _tavmo_vi::CVBundle bundle;
    bundle.SetInt(CVString(key), 0);
    monitor->AddLog(CZVIDDataTMPEntity::kMonitorType, level, V_GetTimeMilliSecsLL(), CVString("traffic_refresh"),
                    &bundle);
    _tavmo_vi::CMonitorVI::ReleaseInstance();
}

bool SamePoint(CZVDBGeoBArc const& a, int ai, CZVDBGeoBArc const& b, int bi) {
    if (a.GetCount() == 0 || b.GetCount() == 0) return false;
    if (a.GetDataF() && b.GetDataF()) {
        _VPointF3 const& p = a.GetDataF()[ai];
        _VPointF3 const& q = b.GetDataF()[bi];
        return std::fabs(static_cast<double>(p.x) - q.x) < 0.01 && std::fabs(static_cast<double>(p.y) - q.y) < 0.01;
    }
    if (a.GetData() && b.GetData()) {
        _VPointS3 const& p = a.GetData()[ai];
        _VPointS3 const& q = b.GetData()[bi];
        return p.x == q.x && p.y == q.y;
    }
    return false;
}

// Whether next continues the chain's last arc (its first point on last's last one).
bool Continues(CZVDBGeoBArc const& last, CZVDBGeoBArc const& next) {
    return last.m_nStyle == next.m_nStyle && SamePoint(last, last.GetCount() - 1, next, 0);
}

template <class P>
P* JoinPoints(CZVDBGeoBArc** chain, int count, unsigned total, P* (CZVDBGeoBArc::*points)() const) {
    auto* out = static_cast<P*>(CVMem::Allocate(sizeof(P) * total, __FILE__, __LINE__));
    if (!out) return nullptr;
    unsigned at = 0;
    for (int i = 0; i < count; ++i) {
        P const* src = (chain[i]->*points)();
        unsigned const n = chain[i]->GetCount();
        unsigned const skip = i == 0 ? 0 : 1;
        if (!src || n < skip || at + (n - skip) > total) {
            CVMem::Deallocate(out);
            return nullptr;
        }
        std::memcpy(out + at, src + skip, sizeof(P) * (n - skip));
        at += n - skip;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- element

CZVIDDataTMPElement::CZVIDDataTMPElement() = default;

CZVIDDataTMPElement::CZVIDDataTMPElement(CZVIDDataTMPElement const& other) { CopyArcs(other); }

CZVIDDataTMPElement& CZVIDDataTMPElement::operator=(CZVIDDataTMPElement const& other) {
    if (this != &other) {
        Release();
        CopyArcs(other);
    }
    return *this;
}

CZVIDDataTMPElement::~CZVIDDataTMPElement() { Release(); }

void CZVIDDataTMPElement::CopyArcs(CZVIDDataTMPElement const& other) {
    int const n = other.m_arrArcs.GetSize();
    if (n == 0) return;
    m_pArcBlock = VNew<CZVDBGeoBArc>(n, __FILE__, __LINE__);
    if (!m_pArcBlock) return;
    m_nArcCount = other.m_nArcCount;
    for (int i = 0; i < n; ++i) {
        m_pArcBlock[i] = *other.m_arrArcs[i];
        m_arrArcs.Add(&m_pArcBlock[i]);
    }
}

int CZVIDDataTMPElement::Init() {
    Release();
    return 1;
}

void CZVIDDataTMPElement::Release() {
    m_nArcCount = 0;
    m_arrArcs.RemoveAll();
    if (m_pArcBlock) VDelete(m_pArcBlock);
    m_pArcBlock = nullptr;
    for (int i = 0; i < m_arrMerged.GetSize(); ++i) VDelete(m_arrMerged[i]);
    m_arrMerged.RemoveAll();
}

int CZVIDDataTMPElement::ReadShape(char const* data, int length, int&, unsigned char precision) {
    if (!data || length <= 3) return -1;
    int32_t const groups = At32(data);
    if (groups < 1 || length < 4 + 4LL * groups) {
        Release();
        return -1;
    }
    long long total = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t const start = At32(data + 4 + 4 * g);
        if (start < 0 || start + 6LL > length) {
            Release();
            return -1;
        }
        int16_t const arcs = At16(data + start + 4);
        if (arcs < 0) {
            Release();
            return -1;
        }
        total += arcs;
    }
    if (total == 0 || total > kMaxArcs) {
        Release();
        return -1;
    }
    Release();
    m_pArcBlock = VNew<CZVDBGeoBArc>(static_cast<int>(total), __FILE__, __LINE__);
    if (!m_pArcBlock || !m_arrArcs.SetSize(static_cast<int>(total))) {
        Release();
        return -1;
    }
    m_nArcCount = static_cast<uint16_t>(total);
    int next = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t const start = At32(data + 4 + 4 * g);
        uint32_t const style = AtU32(data + start);
        int16_t const arcs = At16(data + start + 4);
        long long at = start + 6LL + 2LL * arcs;
        if (at > length) {
            Release();
            return -1;
        }
        for (int a = 0; a < arcs; ++a) {
            int16_t const bytes = At16(data + start + 6 + 2 * a);
            // An arc has at least two points: 0 bytes never parse.
            if (bytes <= 0 || at + bytes > length) {
                Release();
                return -1;
            }
            CZVDBGeoBArc& arc = m_pArcBlock[next++];
            if (arc.Parser(data + at, static_cast<unsigned>(bytes), precision) != bytes) {
                Release();
                return -1;
            }
            arc.m_nStyle = style;
            m_arrArcs[next - 1] = &arc;
            at += bytes;
        }
    }
    return 0;
}

int CZVIDDataTMPElement::ReadState(char const* data, int length, int&, int bits) {
    if (!data) return -1;
    if (length < 2 || AtU16(data) != m_nArcCount) {
        Release();
        return -1;
    }
    int const count = m_arrArcs.GetSize();
    if (m_nArcCount == 0 || count == 0) return 0;
    if ((bits != 2 && bits != 4) || length < 2 + (static_cast<long long>(count) * bits + 7) / 8) {
        Release();
        return -1;
    }
    unsigned char const* values = Bytes(data + 2);
    unsigned const mask = (1u << bits) - 1;
    for (int k = 0; k < count; ++k) {
        long long const bit = static_cast<long long>(k) * bits;
        unsigned const shift = 8 - bits - static_cast<unsigned>(bit % 8);
        m_arrArcs[k]->m_nStyle += (values[bit / 8] >> shift) & mask;
    }
    return 0;
}

void CZVIDDataTMPElement::CloseChain(CZVDBGeoBArc** chain, int count, long long points,
                                     CVArray<CZVDBGeoBArc*>& list) {
    long long const total = points - count + 1;
    CZVDBGeoBArc* joined = count >= 2 && total <= 0xFFFF ? VNew<CZVDBGeoBArc>(1, __FILE__, __LINE__) : nullptr;
    if (joined) {
        CZVDBGeoBArc const& first = *chain[0];
        unsigned const n = static_cast<unsigned>(total);
        if (first.GetDataF()) {
            joined->m_pDataF = JoinPoints<_VPointF3>(chain, count, n, &CZVDBGeoBArc::GetDataF);
            joined->m_nLengthF = joined->m_pDataF ? 12 * n : 0;
        } else {
            joined->m_pData = JoinPoints<_VPointS3>(chain, count, n, &CZVDBGeoBArc::GetData);
            joined->m_nLength = joined->m_pData ? 6 * n : 0;
        }
        if (joined->m_pData || joined->m_pDataF) {
            joined->m_nCount = static_cast<uint16_t>(n);
            joined->m_nStyle = first.m_nStyle;
            if (m_arrMerged.Add(joined) >= 0) return;
        }
        VDelete(joined);
    }
    // One arc, or a chain that cannot be joined: its arcs stay as they are.
    for (int i = 0; i < count; ++i) list.Add(chain[i]);
}

void CZVIDDataTMPElement::Mergeline() {
    int const n = m_arrArcs.GetSize();
    if (n < 2) return;
    CVArray<CZVDBGeoBArc*> list;
    std::vector<CZVDBGeoBArc*> chain{m_arrArcs[0]};
    long long points = m_arrArcs[0]->GetCount();
    for (int i = 1; i < n; ++i) {
        CZVDBGeoBArc* a = m_arrArcs[i];
        if (Continues(*chain.back(), *a)) {
            chain.push_back(a);
        } else if (Continues(*a, *chain.front())) {
            chain.insert(chain.begin(), a);
        } else {
            CloseChain(chain.data(), static_cast<int>(chain.size()), points, list);
            chain.assign(1, a);
            points = 0;
        }
        points += a->GetCount();
    }
    CloseChain(chain.data(), static_cast<int>(chain.size()), points, list);
    m_arrArcs.Copy(list);
    if (m_arrArcs.GetSize() != list.GetSize()) m_arrArcs.RemoveAll();
}

// ---------------------------------------------------------------- entity

struct CZVIDDataTMPEntity::Head {
    uint32_t w0, w6, w10;
    uint16_t bits, cities;
    CVRect bound;
    uint8_t precision;
    uint32_t state, shape;
    int16_t refresh;
    long long citiesAt, stateAt, shapeAt;
};

CZVIDDataTMPEntity::CZVIDDataTMPEntity() = default;

CZVIDDataTMPEntity::CZVIDDataTMPEntity(CZVIDDataTMPEntity const& other) { CopyElements(other); }

CZVIDDataTMPEntity& CZVIDDataTMPEntity::operator=(CZVIDDataTMPEntity const& other) {
    if (this != &other) {
        Release();
        CopyElements(other);
    }
    return *this;
}

CZVIDDataTMPEntity::~CZVIDDataTMPEntity() { Release(); }

void CZVIDDataTMPEntity::CopyElements(CZVIDDataTMPEntity const& other) {
    m_nW0 = other.m_nW0;
    m_nW6 = other.m_nW6;
    m_nW10 = other.m_nW10;
    m_nBits = other.m_nBits;
    m_rcBound = other.m_rcBound;
    int const n = other.m_arrElements.GetSize();
    if (n == 0) return;
    m_pElements = VNew<CZVIDDataTMPElement>(n, __FILE__, __LINE__);
    if (!m_pElements) return;
    for (int i = 0; i < n; ++i) {
        m_pElements[i] = *other.m_arrElements[i];
        m_arrElements.Add(&m_pElements[i]);
    }
}

int CZVIDDataTMPEntity::Init() {
    Release();
    return 1;
}

void CZVIDDataTMPEntity::Release() {
    m_nW0 = m_nW6 = m_nW10 = 0;
    m_nBits = 0;
    m_nRefresh = 0;
    m_rcBound = CVRect();
    m_mapStamps.RemoveAll();
    m_arrElements.RemoveAll();
    if (m_pElements) VDelete(m_pElements);
    m_pElements = nullptr;
}

int CZVIDDataTMPEntity::Fail() {
    Release();
    return -1;
}

bool CZVIDDataTMPEntity::ReadHead(char const* data, int length, Head& h, bool forState) {
    h.w0 = AtU32(data);
    h.bits = AtU16(data + 4);
    h.w6 = AtU32(data + 6);
    h.w10 = AtU32(data + 10);
    h.bound = CVRect(At32(data + 14), At32(data + 26), At32(data + 22), At32(data + 18));
    h.precision = static_cast<uint8_t>(data[31]);
    h.state = SectionLength(data + 32);
    h.shape = SectionLength(data + 36);
    h.refresh = At16(data + 40);
    h.cities = AtU16(data + 42);
    if (static_cast<uint8_t>(data[30]) != kLayout) return false;
    if (forState ? static_cast<int32_t>(h.state) <= 0 || h.bits % 2 != 0 || h.bits > 8 : h.shape == 0) return false;
    if (h.refresh == 0) RefreshRecord(forState ? 2 : 1, forState ? "ReadState" : "ReadShape");
    if (AtU32(data + 44) != kFormat) return false;
    h.citiesAt = kHeaderBytes;
    h.stateAt = h.citiesAt + static_cast<long long>(kCityBytes) * h.cities;
    h.shapeAt = h.stateAt + h.state;
    return h.shapeAt + h.shape <= length;
}

void CZVIDDataTMPEntity::TakeStamps(char const* data, Head const& h) {
    for (int i = 0; i < h.cities; ++i) {
        char const* e = data + h.citiesAt + static_cast<long long>(kCityBytes) * i;
        // The code widened with its sign: 0xFFFF is the key of -1.
        auto const code = static_cast<unsigned long>(static_cast<uint32_t>(static_cast<int32_t>(At16(e))));
        m_mapStamps.SetAt(code, AtU32(e + 2));
    }
}

int CZVIDDataTMPEntity::ReadShape(char const* data, int length, int& pos) {
    if (!data || length < kHeaderBytes) return -1;
    Head h;
    if (!ReadHead(data, length, h, false) || h.shape < 2) return Fail();
    char const* section = data + h.shapeAt;
    uint16_t const m = AtU16(section);
    if (m == 0 || h.shape < 2 + 4ULL * m) return Fail();
    Release();
    m_nW0 = h.w0;
    m_nW6 = h.w6;
    m_nW10 = h.w10;
    m_nBits = h.bits;
    m_rcBound = h.bound;
    m_nRefresh = h.refresh == 0 ? static_cast<int>(kDefaultRefresh) : h.refresh;
    TakeStamps(data, h);
    m_pElements = VNew<CZVIDDataTMPElement>(m, __FILE__, __LINE__);
    if (!m_pElements || !m_arrElements.SetSize(0, m)) return Fail();
    for (int j = 0; j < m; ++j) {
        long long const o = AtU32(section + 2 + 4 * j);
        long long const end = j + 1 < m ? AtU32(section + 2 + 4 * (j + 1)) : h.shape;
        if (end < o || end > h.shape) return Fail();
        if (m_pElements[j].ReadShape(section + o, static_cast<int>(end - o), pos, h.precision) != 0) return Fail();
        if (m_arrElements.Add(&m_pElements[j]) < 0) return Fail();
    }
    return 0;
}

int CZVIDDataTMPEntity::ReadState(char const* data, int length, int& pos) {
    if (!data || length < kHeaderBytes) return -1;
    Head h;
    if (!ReadHead(data, length, h, true)) return Fail();
    m_nRefresh = h.refresh == 0 ? static_cast<int>(kDefaultRefresh) : h.refresh;
    TakeStamps(data, h);
    if (!(h.bound == m_rcBound)) return Fail();
    char const* section = data + h.stateAt;
    if (h.state < 2) return Fail();
    uint16_t const m = AtU16(section);
    int const count = m_arrElements.GetSize();
    if (m == 0 || m != count || h.state < 2 + 4ULL * m) return Fail();
    m_nBits = h.bits;
    m_nW6 = h.w6;
    m_nW10 = h.w10;
    IsDataExpired();
    for (int i = 0; i < m; ++i) {
        long long const o = AtU32(section + 2 + 4 * i);
        long long const end = i + 1 < m ? AtU32(section + 2 + 4 * (i + 1)) : h.state;
        if (end < o || end > h.state) return Fail();
        if (m_arrElements[i]->ReadState(section + o, static_cast<int>(end - o), pos, h.bits) != 0) return Fail();
    }
    return 0;
}

int CZVIDDataTMPEntity::IsDataExpired() {
    POSITION at = m_mapStamps.GetStartPosition();
    while (at) {
        unsigned long city = 0, stamp = 0;
        m_mapStamps.GetNextAssoc(at, city, stamp);
        uint32_t newest = 0;
        if (m_city.IsDataExpired(static_cast<uint32_t>(city), static_cast<uint32_t>(stamp), newest) == 1) return 1;
    }
    return 0;
}

void CZVIDDataTMPEntity::MergerLine() {
    for (int i = 0; i < m_arrElements.GetSize(); ++i) m_arrElements[i]->Mergeline();
}

}  // namespace _tavmo_framework
