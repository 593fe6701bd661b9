// Records of the dynamic map: one mark (sDMapPoiMarkData), one cluster of
// marks (sDMapCollectData), one rank style (sDMapRankStyle), and DMPBTool,
// which fills a mark from the POI of a decoded DynamicResultMessage.
//
// Marks and clusters are VNew blocks of one element (NewMark / FreeMark,
// NewCluster); arrays of them hold pointers and their holder owns them.
//
// Threads: plain data; DMPBTool is stateless (the uid codec is thread-safe).
#pragma once

#include <cstdint>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// The scene a reply is parsed for.
enum eDynamicMapScene : int {
    DMAP_SCENE_NONE = 0,
    DMAP_SCENE_SEARCH = 2,   // the hit test also answers "puid"
    DMAP_SCENE_DEFAULT = 3,  // marks and geometry go to the unnamed arrays
    DMAP_SCENE_DEFAULT5 = 5,
    DMAP_SCENE_NAVI = 6,
};

// Whether marks of the scene go to the unnamed arrays whatever their block.
inline bool IsDefaultScene(int scene) { return scene == 3 || scene == 5 || scene == 6; }

struct sDMapPoiMarkData {
    double m_dX = 0;
    double m_dY = 0;
    CVString m_strUid;
    int m_nRank = 0;
    CVString m_strName;
    int m_nExtValue = 5000;
    int m_nType = 0;
    int8_t m_byFromLevel = 0;
    int8_t m_byToLevel = 0;
    int m_nStyleId = 0;
    int m_nTagStyleId = 0;
    int m_nDetailValue = 0;
    CVString m_strNote;
    CVArray<PoiMarkTxtDirection> m_arrTxtDirection;
    CVArray<PoiSceneMessage> m_arrScene;
    CVString m_strCode;
    int m_nStat1 = 0xffff;
    int m_nStat2 = 0xffff;
    uint32_t m_nAuxId = 0;
    int m_nAuxValue = 0;
    int m_nIconAlignType = 0;
    int m_nStyleParam = 0;
    uint32_t m_nAnimStartTick = 0;
    int m_nAnimState = 0;
    int m_nAnimTargetX = 0;
    int m_nAnimTargetY = 0;
    int m_nSplitLevel = 0;
    uint8_t m_bFlag18 = 0;
    uint8_t m_bFlag8 = 0;
    uint8_t m_bStyled = 0;
    uint8_t m_bForceShowIcon = 0;
    uint8_t m_bFlag14 = 0;
    uint8_t m_bFlag20Low = 0;
    uint8_t m_bFlag20High = 0;
    CVString m_strImageUrl;
};

typedef CVArray<sDMapPoiMarkData*> CDMapMarkArray;

struct sDMapCollectData {
    sDMapPoiMarkData* m_pMark = nullptr;  // owned
    CDMapMarkArray m_arrMarks;            // owned
    CVArray<sDMapCollectData*> m_arrChildren;  // owned
    int m_nCount = 0;
};

typedef CVArray<sDMapCollectData*> CDMapClusterArray;

struct sDMapRankStyle {
    int m_nRank = 0;
    int m_nStyleId = 0;
    int m_nTagStyleId = 0;
    int m_nFromTo = 0;  // bits 16-31 lowest level, bits 0-15 highest
    int m_nKey = 0;
    CVString m_strText;
    int m_bForceShow = 1;
};

// A level or coordinate to the nearest integer, halves away from zero.
inline int RoundHalfAway(float v) { return v < 0.0f ? static_cast<int>(v - 0.5f) : static_cast<int>(v + 0.5f); }
// The integer part of a coordinate, clamped to the int range.
inline int TruncInt(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(v);
}

// A new mark with the construction defaults, or null.
sDMapPoiMarkData* NewMark();
// Null is ignored.
void FreeMark(sDMapPoiMarkData* mark);
sDMapCollectData* NewCluster();

class DMPBTool {
public:
    // The most bytes of a text field that make its text.
    static constexpr int kMarkerBytes = 44;
    // A decoded bytes field (_pb_map_bytes, or null) as UTF-16LE text: at most
    // 22 code units, up to the first 0 unit, never ending on an unpaired high
    // surrogate; an odd last byte is a unit with high byte 0.
    static CVString DecodeMarker(void* bytes);
    // The same text from length bytes at data (bytes past the first 44 are
    // never read).
    static CVString DecodeMarker(const unsigned char* data, int length);
    // Fills the mark's reply fields from the POI; the style fields of the
    // first style entry are the block reader's.
    static void PB2Obj(::_PoiMessage& poi, sDMapPoiMarkData& mark);
    // PB2Obj without the name, the note and the text directions, for a
    // reader that fills those while the POI decodes.
    static void PB2ObjValues(::_PoiMessage& poi, sDMapPoiMarkData& mark);
    // The text direction of a style entry with a level range and a mark style.
    static void AddTxtDirection(const ::_StyleIdMessage& style, sDMapPoiMarkData& mark);
    // The geometry message's POI, when it has one.
    static void PB2Obj(::_GeoMessage& geo, sDMapPoiMarkData& mark);
};

}  // namespace _tavmo_framework
