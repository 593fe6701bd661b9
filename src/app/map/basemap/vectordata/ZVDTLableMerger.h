// The road-label merger: records the pieces of the visible road labels of the
// tiles of one view, links pieces of one name and style whose ends meet
// exactly (in map units), and builds one merged label per chain, thinned for
// the requested level, into a layer of type 6.
//
// Records come in blocks of 2000 owned by the merger; a further block is
// added when one is full. Linking uses a hash index of the unlinked ends
// (style, name, point), so adding a piece costs the same however many came
// before; the result is the one of the plain scan of CZVDTLableTable::Add.
//
// The merge runs in position mode unless it recorded a label read without
// positions; that flag is the merger's own (ROAD_LAB_POS_OPEN is only
// written), so tiles decoded on other threads cannot change a merge.
//
// Threads: one merge at a time per merger; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDTLableRecord {
public:
    CZVDTLableRecord() = default;
    // Every field but the positions; the piece is shared.
    CZVDTLableRecord(const CZVDTLableRecord& o);
    CZVDTLableRecord& operator=(const CZVDTLableRecord& o);
    ~CZVDTLableRecord() = default;

    // Back to the constructed state.
    void Clear();
    // Computes the end points in map units (once).
    void Intance();
    _VPoint GetStart();
    _VPoint GetEnd();

    _VPoint m_ptStart{0, 0};
    _VPoint m_ptEnd{0, 0};
    int32_t m_bInstanced = 0;
    uint32_t m_nStyle = 0;
    const unsigned short* m_pName = nullptr;  // the label's name field
    CZVDBID* m_pID = nullptr;
    std::shared_ptr<CZVDBGeoObj> m_pPiece;
    CZVDTLableRecord* m_pPrev = nullptr;
    CZVDTLableRecord* m_pNext = nullptr;
    CVArray<RoadLabPos> m_arrPos;

    // Hash-index links (record number + 1, 0 for none) of the merger.
    uint32_t m_nNextSameStart = 0;
    uint32_t m_nNextSameEnd = 0;
};

class CZVDTLableIndex;

class CZVDTLableTable {
public:
    CZVDTLableTable() = default;
    // A copy (the merger's table array moves its tables so when it grows)
    // keeps the index: a table without it would link by the plain scan and
    // leave the index's record count behind.
    CZVDTLableTable(const CZVDTLableTable& o)
        : m_nStyle(o.m_nStyle), m_arrRecords(o.m_arrRecords), m_pIndex(o.m_pIndex) {}
    CZVDTLableTable& operator=(const CZVDTLableTable& o);
    ~CZVDTLableTable() = default;

    // Links rec with the records of the same name whose ends meet its own and
    // appends it; 0 for null (or when the array cannot grow), else 1.
    int Add(CZVDTLableRecord* rec);
    void Release();
    int Init() {
        Release();
        return 1;
    }
    // Merged labels of this table only (no positions, rank or thinning).
    int GetMArcLable(CZVDBGeoLayer* layer, CZVDBBuffer& buf);

    uint32_t m_nStyle = 0;
    CVArray<CZVDTLableRecord*> m_arrRecords;
    // The merger's index (not owned); without it Add scans the records.
    CZVDTLableIndex* m_pIndex = nullptr;
};

class CZVDTLableMerger {
public:
    static constexpr int kBlockRecords = 2000;
    static constexpr int kMaxFollowers = 257;

    CZVDTLableMerger();
    // A copy is an empty merger; assignment does nothing.
    CZVDTLableMerger(const CZVDTLableMerger&);
    CZVDTLableMerger& operator=(const CZVDTLableMerger&) { return *this; }
    ~CZVDTLableMerger();

    // Tables, records, links and merged labels dropped; position mode on.
    void Release();
    int Init() {
        Release();
        return 1;
    }

    // Records the pieces of the road labels of one tile visible at the id's
    // request level. 0 for a null id or layer; else 1 when a table exists
    // (or records ran out), 0 when none does.
    int AddBArcLable(CZVDBID* id, CZVDBGeoLayer* layer, CZVDBBuffer& buf);
    // The same for 3D road labels: visible by their own mask, no positions.
    int AddBArc3DLable(CZVDBID* id, CZVDBGeoLayer* layer, CZVDBBuffer& buf);
    // Adds a layer of type 6 with one merged label per chain; 1, or 0 for a
    // null entity, no chain head or memory short.
    int GetMArcLable(CZVDBEntiy* entity, CZVDBBuffer& buf);

    // 1 while every recorded label came with positions.
    int IsPosOpen() const { return m_bPosOpen; }
    int GetRecordCount() const { return m_nRecordCount; }
    int GetTableCount() const { return m_arrTables.GetSize(); }
    CZVDTLableTable& GetTable(int i) { return m_arrTables[i]; }
    std::vector<std::shared_ptr<CZVDBGeoObj>>& GetMerged() { return m_arrMerged; }
    // Bytes the merger holds: record blocks, tables and index.
    size_t GetMemSize() const;
    // Bytes of what the recorded pieces use (records, table slots, index, positions).
    size_t GetUsedMemSize() const;

private:
    // Level bit of id for the layer's labels of class L (-1: none).
    template <class L>
    int VisibleBit(CZVDBID* id, CZVDBGeoLayer* layer);
    CZVDTLableRecord* NewRecord();
    int AddRecord(CZVDTLableRecord* rec, uint32_t style);
    int BuildLabel(CZVDTLableTable& table, CZVDTLableRecord* head, CZVDBGeoLayer* target, int tolerance,
                   CZVDBBuffer& buf);

    CVArray<CZVDTLableTable> m_arrTables;
    CVArray<CZVDTLableRecord*> m_arrBlocks;  // owned blocks of kBlockRecords
    int m_nRecordCount = 0;
    std::vector<std::shared_ptr<CZVDBGeoObj>> m_arrMerged;
    CZVDTLableIndex* m_pIndex = nullptr;  // owned
    int m_bPosOpen = 1;
};

}  // namespace _tavmo_framework
