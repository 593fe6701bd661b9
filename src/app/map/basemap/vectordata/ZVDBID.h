// CZVDBID: the identifier of one unit of map data (a map tile of a level
// group, a traffic, satellite-image, heat-map, footmark or street-scape grid
// tile, an indoor tile of a building and floor) and the decimal data keys the
// stores and request URLs file that unit under.
//
// A plain value type: it owns its strings and its key/value table and points
// at nothing else, so copies are independent. Level bytes are signed: a level
// group of 255 reads as -1 wherever it is formatted or compared. Keys built
// from the block form are zero-filled: every space of the finished text
// becomes '0' (a minus sign stays; a value wider than its field keeps all of
// its digits).
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstdint>
#include <string>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVDBID {
public:
    CZVDBID();
    // Copies every field except the spare text and the key/value table.
    CZVDBID(CZVDBID const& other);
    // Copies every field, then merges the source's table into this one.
    CZVDBID& operator=(CZVDBID const& other);
    ~CZVDBID();

    int Init();
    // Resets every field that has a reset value; keeps the sub-map id, the
    // spare text, the table and the scene type.
    void Release();

    // Ignores the traffic status version, view level, spare word, key flag,
    // query type, table, indoor word and scene type.
    bool operator==(CZVDBID const& other) const;
    bool operator!=(CZVDBID const& other) const { return !(*this == other); }

    // Same request of one data kind; null is never the same.
    bool IsEMapRID(CZVDBID const* other) const;
    bool IsEITSRID(CZVDBID const* other) const;
    bool IsEDOMRID(CZVDBID const* other) const;
    bool IsEFootMarkID(CZVDBID const* other) const;
    bool IsESSGRID(CZVDBID const* other) const;
    bool IsEIDMRID(CZVDBID const* other) const;
    bool IsEIDRRID(CZVDBID const* other) const;
    bool IsESSDRID(CZVDBID const* other) const;

    // Key builders: each replaces the text of key and returns 1.
    int GetMapRID(CVString& key) const;
    int GetMapCID(CVString& key) const;
    int GetVer(CVString& key) const;
    // The texts of GetMapRID and GetVer appended to out (request lists).
    void AppendMapRID(std::string& out) const;
    void AppendVer(std::string& out) const;
    int GetIDRRID(CVString& key) const;
    int GetIDRCID(CVString& key) const;
    int GetIDRCIDWithoutBidFloor(CVString& key) const;
    int GetIDRBlockUnitKey(CVString& key) const;
    int GetIDRDesCID(CVString& key) const;
    int GetIDRDesRID(CVString& key) const;
    int GetITSRID(CVString& key) const;
    int GetITSCID(CVString& key) const;
    int GetITSVer(CVString& key) const;
    int GetITDVer(CVString& key) const;
    int GetDOMRID(CVString& key) const;
    int GetDOMCID(CVString& key) const;
    int GetHeatMapID(CVString& key, int n) const;
    int GetMistMapID(CVString& key, int n) const;
    int GetFootMarkRID(CVString& key) const;
    int GetFootMarkCID(CVString& key) const;
    int GetSSGRID(CVString& key) const;
    int GetSSGCID(CVString& key) const;
    int GetSSDMID(CVString& key) const;
    int GetSSDRID(CVString& key) const;
    int GetSSDCID(CVString& key) const;
    int GetIDMRID(CVString& key) const;
    int GetIDMCID(CVString& key) const;
    int GetBarRID(CVString& key) const;

    int32_t m_nVersion;        // data version; a traffic tile's data time (s)
    int32_t m_nITSVer;         // traffic status version
    int32_t m_nITDVer;         // traffic road-data version
    int32_t m_nITPeriod;       // traffic period (s)
    int32_t m_nIdKind;         // 1 map tile of a view, 4112 indoor
    int8_t m_cIdClass;         // 4 from the map tile-id computation
    int8_t m_cLevelGroup;      // index in the level table; -1 when fresh
    int8_t m_cGroupFirstLevel; // first (least detailed) level of the group
    int8_t m_cDataLevel;       // level the group's data is stored at
    int8_t m_cReqLevel;        // level sent with a request; grid zoom level
    int8_t m_cViewLevel;       // map level the id was computed for; -1 when fresh
    int8_t m_cDrawLevel;       // level the tile's draw data was built for
    int32_t m_nBlock1;         // block indexes within the level group
    int32_t m_nBlock2;
    int32_t m_nBlock3;
    int32_t m_nBlock4;
    int32_t m_nCol;            // grid column
    int32_t m_nRow;            // grid row
    CVString m_strSubMapID;    // street-scape map id
    CVRect m_rcBound;          // world rectangle
    CVString m_strSpare;       // compared and assigned only
    uint32_t m_nSpare;         // copied and reset only
    CVString m_strBuildingID;  // indoor building id
    CVString m_strFloor;       // indoor floor name
    uint32_t m_nKeyFlag;       // last digit of the map store key
    int32_t m_nQueryType;      // facade query type; -1 when fresh
    CVMapULongToULong m_mapKV; // traffic engine's records
    uint32_t m_nIndoorWord;
    uint32_t m_nSceneType;

private:
    bool SameBlocks(CZVDBID const& o) const;
    // "1", the level in two digits, the four block indexes, zero-filled later.
    void FormatBlockKey(CVString& key, int level) const;
    void AppendIndoorParts(CVString& key, bool separated) const;
};

}  // namespace _tavmo_framework
