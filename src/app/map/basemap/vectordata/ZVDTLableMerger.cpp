#include "app/map/basemap/vectordata/ZVDTLableMerger.h"

#include <cmath>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

bool SameName(const unsigned short* a, const unsigned short* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    for (int i = 0; i < kRoadNameUnits; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool SamePoint(const _VPoint& a, const _VPoint& b) { return a.x == b.x && a.y == b.y; }

uint32_t Mix(uint32_t h, uint32_t v) {
    h ^= v;
    h *= 0x01000193u;
    h ^= h >> 15;
    return h;
}

uint32_t KeyHash(uint32_t style, const unsigned short* name, const _VPoint& pt) {
    uint32_t h = 0x811C9DC5u;
    h = Mix(h, style);
    for (int i = 0; name && i < kRoadNameUnits && name[i]; ++i) h = Mix(h, name[i]);
    h = Mix(h, static_cast<uint32_t>(pt.x));
    h = Mix(h, static_cast<uint32_t>(pt.y));
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 16;
    return h;
}

size_t PositionsBytes(const CVArray<RoadLabPos>& pos) {
    size_t n = sizeof(RoadLabPos) * static_cast<size_t>(pos.GetCapacity());
    for (const RoadLabPos& p : pos) n += sizeof(Scene_attr) * static_cast<size_t>(p.scenes.GetCapacity());
    return n;
}

// The level bit of a tile id (-1 when no bit matches).
int LevelBit(const CZVDBID* id) {
    int bit = id->m_cGroupFirstLevel - id->m_cReqLevel + 7;
    return bit >= 0 && bit <= 7 ? bit : -1;
}

bool HasBit(unsigned mask, int bit) { return bit >= 0 && ((mask >> bit) & 1u) != 0; }

}  // namespace

// Unlinked ends of the recorded pieces by (style, name, point): open hash
// buckets of record numbers (+1) chained through the records.
class CZVDTLableIndex {
public:
    explicit CZVDTLableIndex(CVArray<CZVDTLableRecord*>* blocks) : m_pBlocks(blocks) {}
    ~CZVDTLableIndex() { Clear(); }
    CZVDTLableIndex(const CZVDTLableIndex&) = delete;
    CZVDTLableIndex& operator=(const CZVDTLableIndex&) = delete;

    void Clear() {
        if (m_pStart) CVMem::Deallocate(m_pStart);
        m_pStart = nullptr;
        m_pEnd = nullptr;
        m_nCap = 0;
        m_nCount = 0;
    }

    size_t GetMemSize() const { return 2 * sizeof(uint32_t) * m_nCap; }

    // Links rec as the plain scan of the table would, then indexes its ends.
    // 0 when the index cannot grow (rec then stays unlinked).
    int Link(CZVDTLableRecord* rec) {
        uint32_t number = NumberOf(rec);
        if (number != m_nCount || !Grow()) return 0;
        const _VPoint start = rec->GetStart(), end = rec->GetEnd();
        // Successor: the first record whose start is rec's end.
        uint32_t n = Find(m_pStart, rec, end, true);
        // Predecessor: the first whose end is rec's start; when that is the
        // successor too (a ring of two) the scan stops without one.
        uint32_t p = Find(m_pEnd, rec, start, false);
        CZVDTLableRecord* next = n ? At(n - 1) : nullptr;
        CZVDTLableRecord* prev = p && p != n ? At(p - 1) : nullptr;
        if (next) {
            rec->m_pNext = next;
            next->m_pPrev = rec;
        }
        if (prev) {
            prev->m_pNext = rec;
            rec->m_pPrev = prev;
        }
        Insert(number, rec);
        ++m_nCount;
        return 1;
    }

private:
    CZVDTLableRecord* At(uint32_t n) const {
        return (*m_pBlocks)[static_cast<int>(n / CZVDTLableMerger::kBlockRecords)] + n % CZVDTLableMerger::kBlockRecords;
    }
    uint32_t NumberOf(const CZVDTLableRecord* rec) const {
        for (int b = 0; b < m_pBlocks->GetSize(); ++b) {
            const CZVDTLableRecord* first = (*m_pBlocks)[b];
            if (rec >= first && rec < first + CZVDTLableMerger::kBlockRecords)
                return static_cast<uint32_t>(b * CZVDTLableMerger::kBlockRecords + (rec - first));
        }
        return UINT32_MAX;
    }

    uint32_t Find(const uint32_t* buckets, const CZVDTLableRecord* rec, const _VPoint& pt, bool byStart) const {
        uint32_t best = 0;
        uint32_t e = buckets[KeyHash(rec->m_nStyle, rec->m_pName, pt) & (m_nCap - 1)];
        while (e) {
            CZVDTLableRecord* r = At(e - 1);
            bool free = byStart ? r->m_pPrev == nullptr : r->m_pNext == nullptr;
            if (free && r->m_nStyle == rec->m_nStyle && SamePoint(byStart ? r->GetStart() : r->GetEnd(), pt) &&
                SameName(r->m_pName, rec->m_pName) && (!best || e < best))
                best = e;
            e = byStart ? r->m_nNextSameStart : r->m_nNextSameEnd;
        }
        return best;
    }

    void Insert(uint32_t number, CZVDTLableRecord* rec) {
        uint32_t mask = m_nCap - 1;
        uint32_t& s = m_pStart[KeyHash(rec->m_nStyle, rec->m_pName, rec->GetStart()) & mask];
        rec->m_nNextSameStart = s;
        s = number + 1;
        uint32_t& e = m_pEnd[KeyHash(rec->m_nStyle, rec->m_pName, rec->GetEnd()) & mask];
        rec->m_nNextSameEnd = e;
        e = number + 1;
    }

    // Room for one more record: buckets at least as many as records.
    bool Grow() {
        if (m_nCount < m_nCap) return true;
        uint32_t cap = m_nCap ? 2 * m_nCap : 256;
        uint32_t* block = static_cast<uint32_t*>(CVMem::Allocate(2 * sizeof(uint32_t) * cap, __FILE__, __LINE__));
        if (!block) return false;
        std::memset(block, 0, 2 * sizeof(uint32_t) * cap);
        if (m_pStart) CVMem::Deallocate(m_pStart);
        m_pStart = block;
        m_pEnd = block + cap;
        m_nCap = cap;
        for (uint32_t i = 0; i < m_nCount; ++i) Insert(i, At(i));
        return true;
    }

    CVArray<CZVDTLableRecord*>* m_pBlocks;
    uint32_t* m_pStart = nullptr;  // one block: start buckets, then end buckets
    uint32_t* m_pEnd = nullptr;
    uint32_t m_nCap = 0;
    uint32_t m_nCount = 0;
};

// ---- record ----

CZVDTLableRecord::CZVDTLableRecord(const CZVDTLableRecord& o)
    : m_ptStart(o.m_ptStart),
      m_ptEnd(o.m_ptEnd),
      m_bInstanced(o.m_bInstanced),
      m_nStyle(o.m_nStyle),
      m_pName(o.m_pName),
      m_pID(o.m_pID),
      m_pPiece(o.m_pPiece),
      m_pPrev(o.m_pPrev),
      m_pNext(o.m_pNext) {}

CZVDTLableRecord& CZVDTLableRecord::operator=(const CZVDTLableRecord& o) {
    if (this == &o) return *this;
    m_ptStart = o.m_ptStart;
    m_ptEnd = o.m_ptEnd;
    m_bInstanced = o.m_bInstanced;
    m_nStyle = o.m_nStyle;
    m_pName = o.m_pName;
    m_pID = o.m_pID;
    m_pPiece = o.m_pPiece;
    m_pPrev = o.m_pPrev;
    m_pNext = o.m_pNext;
    return *this;
}

void CZVDTLableRecord::Clear() {
    m_ptStart = {0, 0};
    m_ptEnd = {0, 0};
    m_bInstanced = 0;
    m_nStyle = 0;
    m_pName = nullptr;
    m_pID = nullptr;
    m_pPiece.reset();
    m_pPrev = nullptr;
    m_pNext = nullptr;
    m_arrPos.RemoveAll();
    m_nNextSameStart = 0;
    m_nNextSameEnd = 0;
}

void CZVDTLableRecord::Intance() {
    m_bInstanced = 1;
    m_ptStart = {0, 0};
    m_ptEnd = {0, 0};
    RoadPiecePoints p = GetRoadPiecePoints(m_pPiece.get());
    if (!m_pID || p.count < 2) return;
    const double g = std::ldexp(1.0, 18 - m_pID->m_cDataLevel);
    const double left = m_pID->m_rcBound.left, bottom = m_pID->m_rcBound.bottom;
    auto at = [&](unsigned k) {
        double x = p.f ? p.f[k].x : p.s[k].x;
        double y = p.f ? p.f[k].y : p.s[k].y;
        // Computed in float as the merged line is, then truncated.
        float fx = static_cast<float>(left + g * x), fy = static_cast<float>(bottom + g * y);
        return _VPoint{static_cast<int>(fx), static_cast<int>(fy)};
    };
    m_ptStart = at(0);
    m_ptEnd = at(p.count - 1);
}

_VPoint CZVDTLableRecord::GetStart() {
    if (!m_bInstanced) Intance();
    return m_ptStart;
}

_VPoint CZVDTLableRecord::GetEnd() {
    if (!m_bInstanced) Intance();
    return m_ptEnd;
}

// ---- table ----

CZVDTLableTable& CZVDTLableTable::operator=(const CZVDTLableTable& o) {
    if (this == &o) return *this;
    m_nStyle = o.m_nStyle;
    m_arrRecords = o.m_arrRecords;
    m_pIndex = o.m_pIndex;
    return *this;
}

void CZVDTLableTable::Release() {
    m_nStyle = 0;
    m_arrRecords.RemoveAll();
}

int CZVDTLableTable::Add(CZVDTLableRecord* rec) {
    if (!rec) return 0;
    if (m_arrRecords.Add(rec) < 0) return 0;
    if (m_pIndex) {
        if (!m_pIndex->Link(rec)) {
            m_arrRecords.SetSize(m_arrRecords.GetSize() - 1);
            return 0;
        }
        return 1;
    }
    const int n = m_arrRecords.GetSize() - 1;
    for (int i = 0; i < n; ++i) {
        CZVDTLableRecord* r = m_arrRecords[i];
        if (!SameName(r->m_pName, rec->m_pName)) continue;
        bool linkedNext = false;
        if (!r->m_pPrev && !rec->m_pNext && SamePoint(r->GetStart(), rec->GetEnd())) {
            rec->m_pNext = r;
            r->m_pPrev = rec;
            linkedNext = true;
        }
        if (!r->m_pNext && !rec->m_pPrev && SamePoint(r->GetEnd(), rec->GetStart())) {
            if (linkedNext) break;  // a ring of two
            r->m_pNext = rec;
            rec->m_pPrev = r;
        }
    }
    return 1;
}

int CZVDTLableTable::GetMArcLable(CZVDBGeoLayer* layer, CZVDBBuffer&) {
    if (!layer) return 0;
    for (CZVDTLableRecord* head : m_arrRecords) {
        if (head->m_pPrev) continue;
        CZVDBGeoMArcLable* raw = new CZVDBGeoMArcLable;
        if (!raw) return 0;
        std::shared_ptr<CZVDBGeoObj> label(raw);
        raw->Init();
        raw->SetName(head->m_pName, sizeof(raw->m_szName));
        bool ok = true;
        for (CZVDTLableRecord* r = head; r && ok; r = r->m_pNext) {
            ok = raw->Append(r->m_pID, r->m_pPiece, r->m_arrPos, false) == 1;
            if (r->m_pNext == head) break;
        }
        if (ok && raw->Serial()) layer->Add(ZVDB_OBJ_MERGED_ARC_LABEL, m_nStyle, label);
    }
    return 1;
}

// ---- merger ----

CZVDTLableMerger::CZVDTLableMerger() {
    m_pIndex = VNew<CZVDTLableIndex>(1, __FILE__, __LINE__, &m_arrBlocks);
    CZVDTLableRecord* block = VNew<CZVDTLableRecord>(kBlockRecords, __FILE__, __LINE__);
    if (block && m_arrBlocks.Add(block) < 0) VDelete(block);
}

CZVDTLableMerger::CZVDTLableMerger(const CZVDTLableMerger&) : CZVDTLableMerger() {}

CZVDTLableMerger::~CZVDTLableMerger() {
    Release();
    for (CZVDTLableRecord* block : m_arrBlocks) VDelete(block);
    m_arrBlocks.RemoveAll();
    VDelete(m_pIndex);
}

void CZVDTLableMerger::Release() {
    m_arrTables.RemoveAll();
    for (int i = 0; i < m_nRecordCount; ++i) {
        CZVDTLableRecord* r = m_arrBlocks[i / kBlockRecords] + i % kBlockRecords;
        r->Clear();
    }
    m_nRecordCount = 0;
    // Extra blocks go; the first stays for the next merge.
    while (m_arrBlocks.GetSize() > 1) {
        VDelete(m_arrBlocks[m_arrBlocks.GetSize() - 1]);
        m_arrBlocks.SetSize(m_arrBlocks.GetSize() - 1);
    }
    if (m_pIndex) m_pIndex->Clear();
    m_arrMerged.clear();
    m_bPosOpen = 1;
}

size_t CZVDTLableMerger::GetMemSize() const {
    size_t n = sizeof(CZVDTLableRecord) * kBlockRecords * static_cast<size_t>(m_arrBlocks.GetSize());
    n += sizeof(CZVDTLableTable) * static_cast<size_t>(m_arrTables.GetCapacity());
    for (const CZVDTLableTable& t : m_arrTables)
        n += sizeof(CZVDTLableRecord*) * static_cast<size_t>(t.m_arrRecords.GetCapacity());
    if (m_pIndex) n += m_pIndex->GetMemSize();
    for (int i = 0; i < m_nRecordCount; ++i) n += PositionsBytes((m_arrBlocks[i / kBlockRecords] + i % kBlockRecords)->m_arrPos);
    return n;
}

size_t CZVDTLableMerger::GetUsedMemSize() const {
    size_t reserved = sizeof(CZVDTLableRecord) * kBlockRecords * static_cast<size_t>(m_arrBlocks.GetSize());
    return GetMemSize() - reserved + sizeof(CZVDTLableRecord) * static_cast<size_t>(m_nRecordCount);
}

CZVDTLableRecord* CZVDTLableMerger::NewRecord() {
    if (!m_pIndex) return nullptr;
    if (m_nRecordCount >= kBlockRecords * m_arrBlocks.GetSize()) {
        CZVDTLableRecord* block = VNew<CZVDTLableRecord>(kBlockRecords, __FILE__, __LINE__);
        if (!block) return nullptr;
        if (m_arrBlocks.Add(block) < 0) {
            VDelete(block);
            return nullptr;
        }
    }
    return m_arrBlocks[m_nRecordCount / kBlockRecords] + m_nRecordCount % kBlockRecords;
}

int CZVDTLableMerger::AddRecord(CZVDTLableRecord* rec, uint32_t style) {
    CZVDTLableTable* table = nullptr;
    for (CZVDTLableTable& t : m_arrTables) {
        if (t.m_nStyle == style) {
            table = &t;
            break;
        }
    }
    if (!table) {
        CZVDTLableTable fresh;
        fresh.m_nStyle = style;
        fresh.m_pIndex = m_pIndex;
        int at = m_arrTables.Add(fresh);
        if (at < 0) return 0;
        table = &m_arrTables[at];
    }
    if (!table->Add(rec)) return 0;
    ++m_nRecordCount;
    return 1;
}

namespace {

unsigned LabelMask(CZVDBGeoBArcLable* l, int scene) { return l->GetViewMaskBySceneType(scene); }
unsigned LabelMask(CZVDBGeoBArc3DLable* l, int) { return l->m_cViewMask; }

}  // namespace

template <class L>
int CZVDTLableMerger::VisibleBit(CZVDBID* id, CZVDBGeoLayer* layer) {
    const int scene = static_cast<int>(id->m_nSceneType);
    int bit = LevelBit(id);
    if (id->m_cReqLevel < 20) return bit;
    for (CZVDBGeoObjSet* set : layer->GetData()) {
        if (!set) continue;
        for (const auto& obj : set->GetData()) {
            auto* label = dynamic_cast<L*>(obj.get());
            if (label && HasBit(LabelMask(label, scene), bit)) return bit;
        }
    }
    bit = id->m_cGroupFirstLevel - 12;  // no label at the request level: the bit of level 19
    return bit >= 0 && bit <= 7 ? bit : -1;
}

int CZVDTLableMerger::AddBArcLable(CZVDBID* id, CZVDBGeoLayer* layer, CZVDBBuffer&) {
    if (!id || !layer) return 0;
    const int scene = static_cast<int>(id->m_nSceneType);
    const int bit = VisibleBit<CZVDBGeoBArcLable>(id, layer);
    for (CZVDBGeoObjSet* set : layer->GetData()) {
        if (!set) continue;
        const uint32_t style = set->GetStyle();
        for (const auto& obj : set->GetData()) {
            auto* label = dynamic_cast<CZVDBGeoBArcLable*>(obj.get());
            if (!label || label->m_arrArcs.empty() || !HasBit(LabelMask(label, scene), bit)) continue;
            for (const auto& piece : label->m_arrArcs) {
                if (!piece) continue;
                CZVDTLableRecord* rec = NewRecord();
                if (!rec) return 1;
                rec->m_pName = label->m_szName;
                rec->m_pID = id;
                rec->m_nStyle = style;
                rec->m_pPiece = piece;
                if (label->m_bPosOpen) {
                    piece->m_nLabelRank = label->m_nRank;
                    for (int i = label->m_arrPos.GetSize() - 1; i >= 0; --i) {
                        const RoadLabPos& p = label->m_arrPos[i];
                        if (HasBit(p.ViewMaskInScene(scene), bit) && rec->m_arrPos.Add(p) < 0) break;
                    }
                } else {
                    ROAD_LAB_POS_OPEN.store(0, std::memory_order_relaxed);
                    m_bPosOpen = 0;
                }
                if (!AddRecord(rec, style)) {
                    rec->Clear();
                    return 1;
                }
            }
        }
    }
    return m_arrTables.GetSize() > 0 ? 1 : 0;
}

int CZVDTLableMerger::AddBArc3DLable(CZVDBID* id, CZVDBGeoLayer* layer, CZVDBBuffer&) {
    if (!id || !layer) return 0;
    const int bit = VisibleBit<CZVDBGeoBArc3DLable>(id, layer);
    for (CZVDBGeoObjSet* set : layer->GetData()) {
        if (!set) continue;
        const uint32_t style = set->GetStyle();
        for (const auto& obj : set->GetData()) {
            auto* label = dynamic_cast<CZVDBGeoBArc3DLable*>(obj.get());
            if (!label || label->m_arrArcs.empty() || !HasBit(label->m_cViewMask, bit)) continue;
            for (const auto& piece : label->m_arrArcs) {
                if (!piece) continue;
                CZVDTLableRecord* rec = NewRecord();
                if (!rec) return 1;
                rec->m_pName = label->m_szName;
                rec->m_pID = id;
                rec->m_nStyle = style;
                rec->m_pPiece = piece;
                if (!AddRecord(rec, style)) {
                    rec->Clear();
                    return 1;
                }
            }
        }
    }
    return m_arrTables.GetSize() > 0 ? 1 : 0;
}

int CZVDTLableMerger::BuildLabel(CZVDTLableTable& table, CZVDTLableRecord* head, CZVDBGeoLayer* target,
                                 int tolerance, CZVDBBuffer& buf) {
    CZVDBGeoMArcLable* raw = new CZVDBGeoMArcLable;
    if (!raw) return -1;
    std::shared_ptr<CZVDBGeoObj> label(raw);
    raw->Init();
    raw->SetName(head->m_pName, sizeof(raw->m_szName));
    const bool positions = m_bPosOpen != 0;
    if (positions) {
        auto* arc = dynamic_cast<CZVDBGeoBArc*>(head->m_pPiece.get());
        raw->m_nRank = arc ? arc->m_nLabelRank : 0;
        raw->m_nStyle = table.m_nStyle;
    }
    CZVDTLableRecord* r = head;
    for (int followers = 0; r && followers <= kMaxFollowers; ++followers, r = r->m_pNext) {
        if (!raw->Append(r->m_pID, r->m_pPiece, r->m_arrPos, positions)) return 0;
    }
    if (positions && raw->m_arrPos.GetSize() == 0) return 0;
    if (!raw->Serial()) return 0;
    raw->SortRoadLable();
    if (positions) {
        const int n = raw->m_arrPos.GetSize();
        for (RoadLabPos& p : raw->m_arrPos) {
            if (p.index < 0 || p.index >= raw->GetCount()) continue;
            const float* pt = raw->GetData() + 3 * p.index;
            p.x = pt[0];
            p.y = pt[1];
            p.z = pt[2];
        }
        if (tolerance > 1) {
            int* keep = static_cast<int*>(CVMem::Allocate(sizeof(int) * static_cast<size_t>(n), __FILE__, __LINE__));
            if (!keep) return -1;
            for (int i = 0; i < n; ++i) keep[i] = raw->m_arrPos[i].index;
            raw->Rare(tolerance, &buf, keep, n);
            CVMem::Deallocate(keep);
        }
    } else if (tolerance > 1) {
        raw->Rare(tolerance, &buf, nullptr, 0);
    }
    if (!target->Attach(ZVDB_OBJ_MERGED_ARC_LABEL, table.m_nStyle, label)) return 0;
    m_arrMerged.push_back(label);
    return 1;
}

int CZVDTLableMerger::GetMArcLable(CZVDBEntiy* entity, CZVDBBuffer& buf) {
    if (!entity) return 0;
    const CZVDBID& id = entity->GetID();
    const double ratio = std::ldexp(1.0, id.m_cReqLevel - id.m_cDataLevel);
    CZVDBGeoLayer* target = VNEW(CZVDBGeoLayer);
    if (!target) return 0;
    target->m_nType = ZVDB_LAYER_MERGED_ARC_LABEL;
    entity->Add(target);
    if (entity->GetSize() == 0 || entity->GetData()[entity->GetSize() - 1] != target) {
        VDelete(target);  // the entity could not take it
        return 0;
    }

    bool anyHead = false;
    for (CZVDTLableTable& t : m_arrTables) {
        for (CZVDTLableRecord* r : t.m_arrRecords) {
            if (!r->m_pPrev) {
                anyHead = true;
                break;
            }
        }
        if (anyHead) break;
    }
    if (!anyHead) return 0;

    const int t = static_cast<int>(static_cast<float>(1.0 / ratio));
    const int tolerance = t * t;
    for (CZVDTLableTable& table : m_arrTables) {
        for (CZVDTLableRecord* head : table.m_arrRecords) {
            if (head->m_pPrev) continue;
            if (BuildLabel(table, head, target, tolerance, buf) < 0) return 0;
        }
    }
    return 1;
}

}  // namespace _tavmo_framework
