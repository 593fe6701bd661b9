// CZVDBGeoObj: the base of every geo object of a tile (points, labels, lines,
// areas, 3D objects, images), with the fields all of them share: the type
// code, the 8-bit view mask, a second attribute byte, per-scene overrides
// and the validity-window id. Concrete classes take their memory from their
// pools (ZVDBMemoryPool.h) and are shared through std::shared_ptr.
//
// View mask: one bit per zoom level of the tile's level group, bit 7 for the
// group's first level, bit 6 for the next, down to bit 0.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstdint>

#include "app/map/basemap/vectordata/ZVDBTypes.h"
#include "app/map/protocol/proto/vectordata.pb.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVMDPBContex;

// One per-scene override of an object.
struct Scene_attr {
    int32_t sceneType;
    uint32_t rank;
    uint32_t viewMask;  // its low 8 bits are the view mask in that scene
};

typedef CVArray<pb_vevedu_vectordata_SceneMessage, pb_vevedu_vectordata_SceneMessage&> CZVDBSceneMsgArray;

class CZVDBGeoObj : public CZVDBBase {
public:
    CZVDBGeoObj() = default;
    CZVDBGeoObj(const CZVDBGeoObj& other);
    CZVDBGeoObj& operator=(const CZVDBGeoObj& other);
    ~CZVDBGeoObj() override;

    // Readers: 1 when the object was read; the base reads nothing.
    virtual int Read(char const* data, unsigned len, unsigned formatVersion);
    virtual int Read(CZVMDPBContex& ctx);
    virtual int ReadTraffic(CZVMDPBContex& ctx);
    virtual int ReadFootMark(CZVMDPBContex& ctx, int dataLevel);
    // Thins the geometry by a power-of-two factor; the base does nothing.
    virtual int Rare(int factor, CZVDBBuffer* buffer);
    // The view mask in a scene: the first matching override, else the own byte.
    virtual uint8_t GetViewMaskBySceneType(int sceneType);
    // Replaces the overrides with one entry per message (an empty list gives
    // an empty array, not none).
    virtual int SetSceneAttr(CZVDBSceneMsgArray* scenes);

    size_t GetMemSize() override;

    int SetObjType(uint16_t type) {
        m_nObjType = type;
        return 1;
    }
    uint16_t GetObjType() const { return m_nObjType; }
    const CVArray<Scene_attr>* GetSceneAttr() const { return m_pSceneAttrArray; }

    // True when a tile of the group starting at firstLevel shows an object of
    // this mask at reqLevel (bit firstLevel - reqLevel + 7; none outside 0..7).
    static bool IsVisibleAtLevel(unsigned mask, int firstLevel, int reqLevel);

    // Decodes a packed stream of unsigned values: one 2-bit width code per
    // value (00 one byte .. 11 four bytes, from the top bits of the first code
    // byte), the values little-endian back to back. Stops when the value bytes
    // are used up, after codeBits / 2 values, at capacity values, or before a
    // value whose bytes would pass the end. Returns the number stored.
    static int DecodeIndexedPoints(const unsigned char* values, int valueLen, const unsigned char* codes,
                                   int codeBits, unsigned* out, int capacity);

    uint16_t m_nObjType = 0xFFFF;
    uint8_t m_cViewMask = 255;
    uint8_t m_cAttr = 0;
    CVArray<Scene_attr>* m_pSceneAttrArray = nullptr;  // owned
    uint32_t m_nTimeId = 0;
};

}  // namespace _tavmo_framework
