// Line-shaped geo objects besides the plain arc: the 3D arc (a height per
// point), the road gradient (a closed outline with a gradient axis), the
// bridge pier, the route animation (an icon moving along a path), the
// isolation line (a fence wall on a line), the traffic status of a road line
// and the street vector.
//
// Points are relative to the tile's origin, except the route animation's,
// which have the origin added. Readers start by releasing what they fill, so
// a failed read leaves the object empty.
//
// Threads: one thread fills an object; any number may read it afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CZVDBGeoBArc3D : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBArc3D)

public:
    CZVDBGeoBArc3D();
    CZVDBGeoBArc3D(const CZVDBGeoBArc3D& o);
    CZVDBGeoBArc3D& operator=(const CZVDBGeoBArc3D& o);
    ~CZVDBGeoBArc3D() override;

    size_t GetMemSize() override;
    // Thins the points (squared tolerance); non-zero when points went.
    int Rare(int tolerance, CZVDBBuffer* scratch) override;
    using CZVDBGeoObj::Read;
    // Older record: view mask, then (x, y, z) 16-bit points taken as they
    // are (Read sets every z to 0); len, or 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    int Init(char const* data, unsigned len);

    int Init();
    void Release();

    unsigned short GetCount() const { return m_nCount; }
    unsigned GetLength() const { return m_nLength; }
    _VPointS3* GetData() const { return m_pData; }

    uint16_t m_nCount = 0;
    uint32_t m_nLength = 0;         // bytes of m_pData
    _VPointS3* m_pData = nullptr;  // owned (CVMem)
};

class CZVDBGeoRoadGradient : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoRoadGradient)

public:
    CZVDBGeoRoadGradient();
    CZVDBGeoRoadGradient(const CZVDBGeoRoadGradient& o);
    CZVDBGeoRoadGradient& operator=(const CZVDBGeoRoadGradient& o);
    ~CZVDBGeoRoadGradient() override;

    size_t GetMemSize() override;
    // No raw record form: always 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // 0 without outline, axis (4 values) or gradient values (2), or when the
    // outline has more than 65,534 points.
    int Read(CZVMDPBContex& ctx) override;
    int Rare(int tolerance, CZVDBBuffer* scratch) override;

    int Init();
    void Release();

    unsigned short GetCount() const { return m_nCount; }
    unsigned GetLengthF() const { return m_nLengthF; }
    _VPointF3* GetDataF() const { return m_pDataF; }

    uint16_t m_nCount = 0;  // the closing point included
    uint32_t m_nLengthF = 0;
    _VPointF3* m_pDataF = nullptr;  // owned (CVMem); last point = first point
    float m_fAxisX0 = 0;
    float m_fAxisY0 = 0;
    float m_fAxisX1 = 0;
    float m_fAxisY1 = 0;
    uint32_t m_nGradientValue0 = 0;
    uint32_t m_nGradientValue1 = 0;
    uint8_t m_bPointHeights = 0;
};

class CZVDBGeoBridgePier : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBridgePier)

public:
    CZVDBGeoBridgePier();
    CZVDBGeoBridgePier(const CZVDBGeoBridgePier& o) = default;
    CZVDBGeoBridgePier& operator=(const CZVDBGeoBridgePier& o) = default;
    ~CZVDBGeoBridgePier() override = default;

    size_t GetMemSize() override;
    // No raw record form: always 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // Always 1: absent fields count as 0.
    int Read(CZVMDPBContex& ctx) override;

    int Init();
    void Release();

    float m_fX = 0;
    float m_fY = 0;
    float m_fZ = 0;
    float m_fRadius = 0;
};

class CZVDBGeoRouteAnimation : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoRouteAnimation)

public:
    CZVDBGeoRouteAnimation();
    CZVDBGeoRouteAnimation(const CZVDBGeoRouteAnimation& o) = default;
    CZVDBGeoRouteAnimation& operator=(const CZVDBGeoRouteAnimation& o);
    ~CZVDBGeoRouteAnimation() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // 1, also without a path (0 only when memory cannot be had).
    int Read(CZVMDPBContex& ctx) override;

    void Release();

    float m_fX = 0;
    float m_fY = 0;
    uint8_t m_cAnimKind = 0;
    int32_t m_nDuration = 0;
    int32_t m_nRotateMode = 0;
    int32_t m_nFlipMode = 0;
    std::vector<_VPointF3> m_vecPath;
};

class CZVDBIsolationLine : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBIsolationLine)

public:
    CZVDBIsolationLine();
    CZVDBIsolationLine(const CZVDBIsolationLine& o) = default;
    CZVDBIsolationLine& operator=(const CZVDBIsolationLine& o);
    ~CZVDBIsolationLine() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // 0 without packed values or heights.
    int Read(CZVMDPBContex& ctx) override;

    // The packed values of fields 5 and 6 in a new CVMem array (freed by the
    // caller with CVMem::Deallocate) and their number; null and 0 when either
    // field is absent or memory cannot be had.
    static unsigned* ParsePoints(const pb_vevedu_vectordata_IsolationLineMessage& msg, int& count);

    // Frees the points; the base part stays.
    void Release();

    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nLineValue7 = -1;
    int32_t m_nLineValue8 = -1;
    std::vector<_VPointF3> m_vecPoints;
};

// Where along its road line each traffic status segment ends (percent of
// the line's length) and its status. Never visible by itself.
class CZVDBGeoTrafficLineStatus : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoTrafficLineStatus)

public:
    CZVDBGeoTrafficLineStatus() = default;
    CZVDBGeoTrafficLineStatus(const CZVDBGeoTrafficLineStatus& o) = default;
    CZVDBGeoTrafficLineStatus& operator=(const CZVDBGeoTrafficLineStatus& o) = default;
    ~CZVDBGeoTrafficLineStatus() override = default;

    size_t GetMemSize() override { return 0; }
    int Read(char const*, unsigned, unsigned) override { return 0; }
    int Read(CZVMDPBContex&) override { return 0; }
    // Replaces the segments with those of the road status message; 1.
    int ReadTraffic(CZVMDPBContex& ctx) override;
    int Rare(int, CZVDBBuffer*) override { return 0; }
    uint8_t GetViewMaskBySceneType(int) override { return 0; }
    int SetSceneAttr(CZVDBSceneMsgArray*) override { return 0; }

    CVArray<int32_t> m_arrEndPercent;
    CVArray<int32_t> m_arrStatus;
};

// An arc with a street point label and texts; no reader fills it.
class CZVDBStreetVector : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBStreetVector)

public:
    CZVDBStreetVector();
    CZVDBStreetVector(const CZVDBStreetVector& o);
    CZVDBStreetVector& operator=(const CZVDBStreetVector& o);
    ~CZVDBStreetVector() override;

    using CZVDBGeoObj::Read;
    // No raw record form: always -1.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;

    int Init();
    // Resets the values, empties the first text, releases arc and label.
    void Release();

    int32_t m_nId = -1;
    int32_t m_nValue1 = 0;
    uint8_t m_abyData[46] = {};
    int32_t m_nValue2 = 0;
    int32_t m_nValue3 = 0;
    int32_t m_nValue4 = 0;
    CZVDBGeoBArc m_arc;
    float m_fValue = -1.0f;
    CZVDBStreetPointLable m_label;
    CVString m_str0;
    CVString m_str1;
    CVString m_str2;
    CVString m_str3;
    int32_t m_nValue5 = 0;

private:
    void CopyValues(const CZVDBStreetVector& o);
};

}  // namespace _tavmo_framework
