// Arc geo objects: the polyline of a tile (roads, borders, rivers, traffic
// and footmark tracks), the dynamic map's line with its own origin, the
// single-texture line and the road arrow (copies of road lines of another
// layer of the same tile).
//
// Points are relative to the tile's origin (the local arc: to its own).
// One count serves both point arrays; readers fill at most one of them.
// A line holds at most 65,535 points: a longer one fails its read.
//
// Threads: one thread fills an object; any number may read it afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "app/map/protocol/proto/basemap.pb.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// Appends a deep copy of every line of src to dst (each from its class's
// pool); false when an entry is empty or a copy cannot be made, dst then
// holding the copies made so far.
template <class T>
bool CopyLineList(const std::vector<std::shared_ptr<T>>& src, std::vector<std::shared_ptr<T>>& dst) {
    for (const auto& from : src) {
        T* raw = from ? new T : nullptr;
        if (!raw) return false;
        std::shared_ptr<T> line(raw);
        *line = *from;
        dst.push_back(line);
    }
    return true;
}

class CZVDBGeoBArc : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBArc)

public:
    CZVDBGeoBArc();
    CZVDBGeoBArc(const CZVDBGeoBArc& other);
    CZVDBGeoBArc& operator=(const CZVDBGeoBArc& other);
    ~CZVDBGeoBArc() override;

    size_t GetMemSize() override;
    // Road line of the current object (plain or packed values); 1 or 0.
    using CZVDBGeoObj::Read;
    int Read(CZVMDPBContex& ctx) override;
    int ReadTraffic(CZVMDPBContex& ctx) override;
    int ReadFootMark(CZVMDPBContex& ctx, int level) override;
    // Thins the points (squared tolerance); non-zero when points went.
    int Rare(int tolerance, CZVDBBuffer* scratch) override;

    // Older record: view mask and (x, y) 16-bit points; 1 + 4 x points, 0
    // on failure. Init(char const*, unsigned) reads the same record.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;

    virtual int Init();
    virtual int Init(char const* data, unsigned len);
    // The road line that the context's road index names (road arrows).
    virtual int Init(CZVMDPBContex& ctx);

    // Packed point buffer of the traffic layer; bytes consumed, 0 on failure.
    int Parser(char const* buf, unsigned len, unsigned char precision);
    // Older point buffer with a 16-bit header: 0, then (x, y) points; or h,
    // then h (x, y) points and h heights in centimetres. Bytes consumed, or 0.
    int Parser(char const* buf, unsigned len);

    void Release();

    unsigned short GetCount() const { return m_nCount; }
    _VPointS3* GetData() const { return m_pData; }
    _VPointF3* GetDataF() const { return m_pDataF; }
    unsigned GetLength() const { return m_nLength; }
    unsigned GetLengthF() const { return m_nLengthF; }

    uint32_t m_nStyle = 0;
    uint32_t m_nLineAttr = 0;
    int32_t m_nLabelRank = 0;
    int32_t m_nRoadLength = 0;
    uint16_t m_nCount = 0;
    uint32_t m_nLength = 0;
    _VPointS3* m_pData = nullptr;  // owned (CVMem)
    uint32_t m_nLengthF = 0;
    _VPointF3* m_pDataF = nullptr;  // owned (CVMem)

protected:
    // Shared body of the road-line readers: fixedScale takes 0.01 in double
    // (single-texture lines); needMask fails a line without its view mask.
    int ReadRoadLine(const pb_vevedu_vectordata_RoadLineMessage* line, unsigned precision, bool fixedScale,
                     bool withHeights, bool needMask);
    void CopyFrom(const CZVDBGeoBArc& o);
    // Frees both point arrays and clears their sizes and the count.
    void FreePoints();
};

class CZVDBGeoBLocalArc : public CZVDBGeoBArc {
    ZVDB_POOLED_CLASS(CZVDBGeoBLocalArc)

public:
    CZVDBGeoBLocalArc() = default;
    CZVDBGeoBLocalArc(const CZVDBGeoBLocalArc& o) : CZVDBGeoBArc(o), m_dOriginX(o.m_dOriginX), m_dOriginY(o.m_dOriginY) {}
    CZVDBGeoBLocalArc& operator=(const CZVDBGeoBLocalArc& o);
    ~CZVDBGeoBLocalArc() override = default;

    size_t GetMemSize() override { return CZVDBGeoBArc::GetMemSize() + sizeof(m_dOriginX) + sizeof(m_dOriginY); }
    using CZVDBGeoBArc::Read;
    // The dynamic map's line; the float array's byte size, 0 on failure.
    int Read(_LineMessage const& line);

    double m_dOriginX = 0;
    double m_dOriginY = 0;
};

class CZVDBGeoBArcSingleTexture : public CZVDBGeoBArc {
    ZVDB_POOLED_CLASS(CZVDBGeoBArcSingleTexture)

public:
    CZVDBGeoBArcSingleTexture();
    CZVDBGeoBArcSingleTexture(const CZVDBGeoBArcSingleTexture& o) = default;
    CZVDBGeoBArcSingleTexture& operator=(const CZVDBGeoBArcSingleTexture& o) = default;
    ~CZVDBGeoBArcSingleTexture() override = default;

    using CZVDBGeoBArc::Read;
    int Read(CZVMDPBContex& ctx) override;
};

// Appends the road lines named by the first count entries of indexes, each
// read at the cursor; false when one cannot be made or read, lines then
// holding those appended so far.
bool AttachIndexedLines(CZVMDPBContex& ctx, const _tavmo_vi::CVPbRoadIndexArray& indexes, int count,
                        std::vector<std::shared_ptr<CZVDBGeoBArc>>& lines);

class CZVDBGeoBArcArrow : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBArcArrow)

public:
    CZVDBGeoBArcArrow();
    CZVDBGeoBArcArrow(const CZVDBGeoBArcArrow& o);
    CZVDBGeoBArcArrow& operator=(const CZVDBGeoBArcArrow& o);
    ~CZVDBGeoBArcArrow() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // 1 when every referenced line was attached; an arrow naming a missing
    // line ends with no arcs and fails.
    int Read(CZVMDPBContex& ctx) override;
    int Rare(int tolerance, CZVDBBuffer* scratch) override;

    int Attach(CZVMDPBContex& ctx);
    int Init();
    void Release();

    int32_t m_nArcCount = 0;
    std::vector<std::shared_ptr<CZVDBGeoBArc>> m_vecArcs;

private:
    void CopyArcs(const CZVDBGeoBArcArrow& o);
};

// Sign-in-bit-0 decoding of a stored value (not zigzag): 2 -> 1, 3 -> -1.
inline int DecodeSignBit0(uint32_t v) {
    int m = static_cast<int>(v) >> 1;
    return (v & 1) ? -m : m;
}

}  // namespace _tavmo_framework
