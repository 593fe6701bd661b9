// Area geo objects of a tile: flat, border and raised regions, the dynamic
// map's local region and house (each with its own origin), tunnels, grid
// images, texture layers and billboards.
//
// Points are float (x, y, z) triples relative to the tile's origin (the local
// region and the house: to their own origin). A ring is closed by a copy of
// its first point; one spare point is always allocated so closing needs no
// reallocation. An object holds at most 65,535 points: a longer one fails
// its read. Every reader starts by releasing the object, so a failed read
// leaves it empty (a texture layer keeps its earlier data).
//
// Threads: one thread fills an object; any number may read it afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "app/map/protocol/proto/basemap.pb.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// Flat region (set types 7 and 23); its points come from a surface message.
class CZVDBGeoBRegion2D : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBRegion2D)

public:
    CZVDBGeoBRegion2D();
    CZVDBGeoBRegion2D(const CZVDBGeoBRegion2D& other);
    CZVDBGeoBRegion2D& operator=(const CZVDBGeoBRegion2D& other);
    ~CZVDBGeoBRegion2D() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Surface message of the current object; 1 or 0.
    int Read(CZVMDPBContex& ctx) override;
    // Older record: view mask and (x, y) 16-bit points, closed with the
    // first point at the region's height; 1 + 4 x points, or 0 (no point).
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    int Rare(int, CZVDBBuffer*) override { return 0; }

    // Frees the points and the scene attributes; the count goes to 0, the
    // height and its flags stay.
    void Release();
    int Init() {
        Release();
        return 1;
    }

    unsigned short GetCount() const { return m_nCount; }
    _VPointS3* GetData() const { return m_pData; }
    unsigned GetLength() const { return m_nLength; }
    _VPointF3* GetDataF() const { return m_pDataF; }
    unsigned GetLengthF() const { return m_nLengthF; }

    uint16_t m_nCount = 0;          // points, the closing point included
    uint32_t m_nLength = 0;         // bytes of m_pData
    _VPointS3* m_pData = nullptr;   // owned (CVMem); 16-bit points of the older record
    uint32_t m_nLengthF = 0;        // bytes of m_pDataF (12 per point)
    _VPointF3* m_pDataF = nullptr;  // owned (CVMem), one spare point behind the points
    uint16_t m_nGroup = 0;          // vertex-batch group of the surface draw object
    uint16_t m_nHeight = 0;         // z of points without a height of their own
    uint8_t m_bPointHeights = 0;    // 1: one height per point
    uint8_t m_bHasHeight = 0;       // 1: some point has z != 0

protected:
    // Takes n float points (count and size), closing the ring when the last
    // point differs from the first (z compared when withZ).
    void TakePoints(_VPointF3* pts, unsigned n, bool withZ);
    void FreePoints();
    void CopyFrom(const CZVDBGeoBRegion2D& o);
};

class CZVDBGeoBBorderRegion2D : public CZVDBGeoBRegion2D {
    ZVDB_POOLED_CLASS(CZVDBGeoBBorderRegion2D)

public:
    CZVDBGeoBBorderRegion2D();
    CZVDBGeoBBorderRegion2D(const CZVDBGeoBBorderRegion2D& o) = default;
    CZVDBGeoBBorderRegion2D& operator=(const CZVDBGeoBBorderRegion2D& o) = default;
    ~CZVDBGeoBBorderRegion2D() override = default;

    int Rare(int, CZVDBBuffer*) override { return 0; }
};

// Raised region: a 3D surface message, every z the message's height.
class CZVDBGeoBRegion3D : public CZVDBGeoBRegion2D {
    ZVDB_POOLED_CLASS(CZVDBGeoBRegion3D)

public:
    CZVDBGeoBRegion3D();
    CZVDBGeoBRegion3D(const CZVDBGeoBRegion3D& o) = default;
    CZVDBGeoBRegion3D& operator=(const CZVDBGeoBRegion3D& o) = default;
    ~CZVDBGeoBRegion3D() override = default;

    using CZVDBGeoBRegion2D::Read;
    int Read(CZVMDPBContex& ctx) override;
    // Older record: a 16-bit height, then a flat-region record that must use
    // every remaining byte; len, or 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    int Rare(int, CZVDBBuffer*) override { return 0; }
};

// Region of the dynamic map and of the info bar, relative to its own origin.
class CZVDBGeoBLocalRegino2D : public CZVDBGeoBRegion2D {
    ZVDB_POOLED_CLASS(CZVDBGeoBLocalRegino2D)

public:
    CZVDBGeoBLocalRegino2D();
    CZVDBGeoBLocalRegino2D(const CZVDBGeoBLocalRegino2D& o) = default;
    CZVDBGeoBLocalRegino2D& operator=(const CZVDBGeoBLocalRegino2D& o) = default;
    ~CZVDBGeoBLocalRegino2D() override = default;

    size_t GetMemSize() override { return CZVDBGeoBRegion2D::GetMemSize() + 24; }
    using CZVDBGeoBRegion2D::Read;
    // A dynamic-map surface; 1 or 0 (no style list, no point values).
    int Read(_SurfaceMessage const& msg);
    // Absolute points; the resulting count, 0 for none.
    int ReadPoints(CVArray<_VDPoint> const& points);

    double m_dOriginX = 0;
    double m_dOriginY = 0;
    uint32_t m_nStyle = 0;
    int32_t m_nBorder = 0;  // 0: drawn without its border
};

// House of the dynamic map: a raised region with its own origin.
class CZVDBGeoHuse3D : public CZVDBGeoBRegion3D {
    ZVDB_POOLED_CLASS(CZVDBGeoHuse3D)

public:
    CZVDBGeoHuse3D();
    CZVDBGeoHuse3D(const CZVDBGeoHuse3D& o) = default;
    CZVDBGeoHuse3D& operator=(const CZVDBGeoHuse3D& o) = default;
    ~CZVDBGeoHuse3D() override = default;

    size_t GetMemSize() override { return CZVDBGeoBRegion2D::GetMemSize() + 20; }
    using CZVDBGeoBRegion3D::Read;
    // A dynamic-map 3D surface; 1 or 0 (no style list, no point values).
    int Read(_Surface3DMessage const& msg);

    double m_dOriginX = 0;
    double m_dOriginY = 0;
    uint32_t m_nStyle = 0;
};

class CZVDBGeoTunnel : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoTunnel)

public:
    CZVDBGeoTunnel();
    CZVDBGeoTunnel(const CZVDBGeoTunnel& other);
    CZVDBGeoTunnel& operator=(const CZVDBGeoTunnel& other);
    ~CZVDBGeoTunnel() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Tunnel message of the current object; 1 or 0. The line is never closed.
    int Read(CZVMDPBContex& ctx) override;

    void Release();
    unsigned short GetCount() const { return m_nCount; }
    _VPointF3* GetDataF() const { return m_pDataF; }
    unsigned GetLengthF() const { return m_nLengthF; }
    // Portals, sizes and a copy of the value list.
    void GetOtherData(int& portalA, int& portalB, float& height, float& portalSize, CVArray<float>& values) const;

    uint16_t m_nCount = 0;
    uint32_t m_nLengthF = 0;
    _VPointF3* m_pDataF = nullptr;  // owned (CVMem)
    CVArray<float> m_arrValues;
    int32_t m_nPortalA = -1;  // point index of a portal; -1: none
    int32_t m_nPortalB = -1;
    float m_fHeight = 0;      // body height above the line
    float m_fPortalSize = 0;  // at most half the height

private:
    void CopyOwn(const CZVDBGeoTunnel& o);
};

// Grid image: a decoded picture, shared between copies.
class CZVDBGeoImage : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoImage)

public:
    CZVDBGeoImage();
    CZVDBGeoImage(const CZVDBGeoImage& o) = default;
    CZVDBGeoImage& operator=(const CZVDBGeoImage& o) = default;
    ~CZVDBGeoImage() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Decodes the grid-image bytes; 1, or 0 with no picture held.
    int Read(CZVMDPBContex& ctx) override;
    // Older record: mask, two values, type and length, picture data; the
    // decoded picture's byte size (width x height x bytes per pixel), or 0
    // with no picture held.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;

    void SetImage(std::shared_ptr<_tavmo_vi::VImage> const& image) { m_pImage = image; }
    std::shared_ptr<_tavmo_vi::VImage> GetImage() const { return m_pImage; }
    int SetImageType(int type) {
        m_nTypeLength = (m_nTypeLength & ~0xFu) | (static_cast<unsigned>(type) & 0xFu);
        return 1;
    }
    int GetImageType() const { return static_cast<int>(m_nTypeLength & 0xFu); }

    // Clears the small fields; the picture stays.
    void Release() {
        m_nParamA = m_nParamB = 0;
        m_nTypeLength = 0;
    }
    int Init() {
        Release();
        return 1;
    }

    int16_t m_nParamA = 0;
    int16_t m_nParamB = 0;
    uint32_t m_nTypeLength = 0;  // bits 0-3 image type, 4-31 length of older records
    std::shared_ptr<_tavmo_vi::VImage> m_pImage;
};

class CZVDBGeoTextureLayer : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoTextureLayer)

public:
    // Longest texture data a layer takes.
    static constexpr uint32_t kMaxData = 16u << 20;

    CZVDBGeoTextureLayer();
    CZVDBGeoTextureLayer(const CZVDBGeoTextureLayer& o) = default;
    CZVDBGeoTextureLayer& operator=(const CZVDBGeoTextureLayer& o) = default;
    ~CZVDBGeoTextureLayer() override = default;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // 1, or 0 when the declared length is not positive, above kMaxData or
    // longer than the data field (nothing is allocated then).
    int Read(CZVMDPBContex& ctx) override;
    // Deletes the scene attributes.
    void Release();

    uint8_t m_cOpacity = 0;
    uint8_t m_cMinLevel = 0;
    uint8_t m_cMaxLevel = 0;
    std::shared_ptr<std::vector<uint8_t>> m_pData;  // shared between copies
};

class CZVDBGeoBillboard : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBillboard)

public:
    CZVDBGeoBillboard();
    CZVDBGeoBillboard(const CZVDBGeoBillboard& o) = default;
    CZVDBGeoBillboard& operator=(const CZVDBGeoBillboard& o) = default;
    ~CZVDBGeoBillboard() override = default;

    size_t GetMemSize() override { return CZVDBGeoObj::GetMemSize() + 20; }
    using CZVDBGeoObj::Read;
    int Read(CZVMDPBContex& ctx) override;
    void Release();

    float m_fX = 0;  // anchor, tile-relative
    float m_fY = 0;
    float m_fZ = 0;
    float m_fWidth = 0;
    float m_fHeight = 0;
};

}  // namespace _tavmo_framework
