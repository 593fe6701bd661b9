// Road-name labels: the label of one tile (CZVDBGeoBArcLable, type 5) with
// copies of the road lines it names and its chosen label positions, the same
// on 3D lines (CZVDBGeoBArc3DLable, type 13, filled only by older records),
// and the merged label (CZVDBGeoMArcLable, type 6): the pieces of one road
// across the tiles of a view joined into one run of map-unit points.
//
// Names are 23 UTF-16 units: at most 22 and a terminating zero.
//
// Threads: one thread fills an object; any number may read it afterwards.
// ROAD_LAB_POS_OPEN is an atomic written and read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVMDPBContex;

// 1 when the last road label read came with label positions; 1 at start.
// It no longer steers a merge (the merger keeps its own flag).
extern std::atomic<int> ROAD_LAB_POS_OPEN;

constexpr int kRoadNameUnits = 23;
constexpr int kRoadNameMaxLength = 22;

// One label position along a road piece, later along the merged line.
struct RoadLabPos {
    float x = 0;  // merged-line point at index, set after Serial
    float y = 0;
    float z = 0;
    int32_t arcIndex = 0;  // point index within its piece
    uint32_t viewMask = 0;  // used when no scene entry matches
    int32_t index = 0;      // point index within the merged line
    CVArray<Scene_attr> scenes;

    // The first scene entry's mask for sceneType, else viewMask (low 8 bits).
    uint8_t ViewMaskInScene(int sceneType) const;
};

// Stores up to 22 units of text (zero-terminated) into a 23-unit field.
void StoreRoadName(unsigned short* field, const unsigned short* text, int length);

class CZVDBGeoBArcLable : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBArcLable)

public:
    CZVDBGeoBArcLable();
    // Pieces are copied into new arcs; a piece that cannot be made empties the copy.
    CZVDBGeoBArcLable(const CZVDBGeoBArcLable& other);
    CZVDBGeoBArcLable& operator=(const CZVDBGeoBArcLable& other);
    ~CZVDBGeoBArcLable() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // The road label of the current object with its pieces. 1, or 0 when a
    // named piece cannot be read (the label is then empty).
    int Read(CZVMDPBContex& ctx) override;
    // Thins every piece, from the last to the first; 1.
    int Rare(int level, CZVDBBuffer* buf) override;

    // Copies the road lines named by the road-index list; 0 when the label
    // already has pieces, names none, or a piece cannot be read (emptied).
    int Attach(CZVMDPBContex& ctx);
    // Older record: mask, rank, piece count, name, piece directory (kept as a
    // pointer into the record until Attach); len, or 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // Reads the pieces the directory names from the whole entity block; the
    // block length, or 0 (label released).
    int Attach(char const* block, unsigned len);

    int Init();
    // Back to the defaults; the position-mode flag stays.
    void Release();

    unsigned short m_szName[kRoadNameUnits] = {};
    uint16_t m_nRank = 0;
    int32_t m_nArcCount = 0;  // size of the road-index list (all of it)
    uint32_t m_nRawDirLength = 0;
    const char* m_pRawDir = nullptr;
    std::vector<std::shared_ptr<CZVDBGeoBArc>> m_arrArcs;
    int32_t m_bPosOpen = 0;
    CVArray<RoadLabPos> m_arrPos;

private:
    void CopyFrom(const CZVDBGeoBArcLable& o);
};

// The road label on 3D lines. Only the older raw record fills it; it has no
// protobuf reader (the base's answers 0).
class CZVDBGeoBArc3DLable : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBArc3DLable)

public:
    CZVDBGeoBArc3DLable();
    // Pieces are copied into new 3D arcs; a piece that cannot be made empties the copy.
    CZVDBGeoBArc3DLable(const CZVDBGeoBArc3DLable& other);
    CZVDBGeoBArc3DLable& operator=(const CZVDBGeoBArc3DLable& other);
    ~CZVDBGeoBArc3DLable() override;

    size_t GetMemSize() override;
    // Thins every piece, from the last to the first; 1.
    int Rare(int level, CZVDBBuffer* buf) override;
    using CZVDBGeoObj::Read;
    // The older record and its pieces, as CZVDBGeoBArcLable's.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    int Attach(char const* block, unsigned len);

    int Init();
    void Release();

    unsigned short m_szName[kRoadNameUnits] = {};
    uint16_t m_nRank = 0;
    int32_t m_nArcCount = 0;
    uint32_t m_nRawDirLength = 0;
    const char* m_pRawDir = nullptr;
    std::vector<std::shared_ptr<CZVDBGeoBArc3D>> m_arrArcs;

private:
    void CopyFrom(const CZVDBGeoBArc3DLable& o);
};

class CZVDBGeoMArcLable : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoMArcLable)

public:
    CZVDBGeoMArcLable();
    // Points and positions are copied; sources and their ids are shared.
    CZVDBGeoMArcLable(const CZVDBGeoMArcLable& other);
    CZVDBGeoMArcLable& operator=(const CZVDBGeoMArcLable& other);
    ~CZVDBGeoMArcLable() override;

    size_t GetMemSize() override;

    // Copies the whole 23-unit field; 0 for null or len below 46 bytes.
    int SetName(const unsigned short* name, unsigned len);
    // Appends a piece of the tile id; with positions (ROAD_LAB_POS_OPEN in
    // the three-argument form) their copies follow, re-based to the line.
    // 0 for a null id or piece, or when memory runs short (nothing added).
    int Append(CZVDBID* id, std::shared_ptr<CZVDBGeoObj> const& piece, CVArray<RoadLabPos>& pos);
    int Append(CZVDBID* id, std::shared_ptr<CZVDBGeoObj> const& piece, CVArray<RoadLabPos>& pos, bool withPositions);
    // Index of the last point of the line appended so far (0 when none).
    int GetPosCount();
    // Joins the appended pieces into map-unit points and drops the sources;
    // 0, the label untouched, when sources and ids disagree, the line would
    // pass 65,535 points or memory runs short.
    int Serial();
    // Positions by index, ascending; 0 when there are none.
    int SortRoadLable();
    using CZVDBGeoObj::Rare;
    // Douglas-Peucker thinning of the merged line keeping the given indexes.
    int Rare(int tolerance, CZVDBBuffer* buf, int* keep, int keepCount);
    // The first position's rank for the scene (unless -1), else m_nRank.
    int GetRankbySceneType(int sceneType);

    unsigned GetLengthF() const { return m_nLengthF; }
    unsigned short GetCount() const { return m_nCount; }
    float* GetData() const { return m_pData; }

    int Init();
    // Back to the defaults; the name stays.
    void Release();

    unsigned short m_szName[kRoadNameUnits] = {};
    uint16_t m_nCount = 0;
    uint32_t m_nLengthF = 0;
    float* m_pData = nullptr;  // owned (CVMem): x, y, z per point
    uint32_t m_nStyle = 0;
    int32_t m_nRank = 0;
    CVArray<RoadLabPos> m_arrPos;
    std::vector<std::shared_ptr<CZVDBGeoObj>> m_arrSources;
    CVArray<CZVDBID*> m_arrSourceIds;

private:
    void CopyFrom(const CZVDBGeoMArcLable& o);
};

// Points of a road piece for merging: float points, or 16-bit ones.
struct RoadPiecePoints {
    const _VPointF3* f = nullptr;
    const _VPointS3* s = nullptr;
    unsigned count = 0;
};
// The points of a piece of type 4 (CZVDBGeoBArc) or 12 (CZVDBGeoBArc3D);
// count 0 otherwise.
RoadPiecePoints GetRoadPiecePoints(CZVDBGeoObj* piece);

}  // namespace _tavmo_framework
