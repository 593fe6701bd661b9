#include "app/map/basemap/vectordata/ZVDBID.h"

#include <algorithm>
#include <cstdio>

namespace _tavmo_framework {

namespace {

constexpr const char* kBlockForm = "%1d%2d%4d%2d%2d%2d";

int Capped(int level, int cap) { return level > cap ? cap : level; }

void ZeroFill(CVString& key) { key.Replace(' ', '0'); }

// value in decimal, right-aligned in width characters with '0' in front:
// what "%<width>d" prints with its spaces turned to '0' ("00-7" for -7 in
// four). The end of the text.
char* PutFilled(char* out, int value, int width) {
    char digits[12];
    int n = 0;
    unsigned int u = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) digits[n++] = '-';
    for (int i = n; i < width; ++i) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The block key "%1d%2d%4d%2d%2d%2d" (1, level, the four block numbers)
// zero-filled into text, and the key flag as one more "%1d" when flag is
// 0 or 1; its length. The hot keys (request lists, store keys) skip the
// formatters: at most 6 + 11 * 6 characters.
size_t BlockKey(char (&text)[96], int level, const CZVDBID& id, int flag) {
    char* p = PutFilled(text, 1, 1);
    p = PutFilled(p, level, 2);
    p = PutFilled(p, id.m_nBlock1, 4);
    p = PutFilled(p, id.m_nBlock2, 2);
    p = PutFilled(p, id.m_nBlock3, 2);
    p = PutFilled(p, id.m_nBlock4, 2);
    if (flag >= 0) p = PutFilled(p, flag, 1);
    return static_cast<size_t>(p - text);
}

// Map tiles carry empty texts: two empty ones need no call into the string.
inline void CopyText(CVString& dst, const CVString& src) {
    if (!dst.IsEmpty() || !src.IsEmpty()) dst = src;
}

}  // namespace

CZVDBID::CZVDBID() : m_mapKV(10), m_nSceneType(0) { Init(); }

CZVDBID::CZVDBID(CZVDBID const& o)
    : m_nVersion(o.m_nVersion),
      m_nITSVer(o.m_nITSVer),
      m_nITDVer(o.m_nITDVer),
      m_nITPeriod(o.m_nITPeriod),
      m_nIdKind(o.m_nIdKind),
      m_cIdClass(o.m_cIdClass),
      m_cLevelGroup(o.m_cLevelGroup),
      m_cGroupFirstLevel(o.m_cGroupFirstLevel),
      m_cDataLevel(o.m_cDataLevel),
      m_cReqLevel(o.m_cReqLevel),
      m_cViewLevel(o.m_cViewLevel),
      m_cDrawLevel(o.m_cDrawLevel),
      m_nBlock1(o.m_nBlock1),
      m_nBlock2(o.m_nBlock2),
      m_nBlock3(o.m_nBlock3),
      m_nBlock4(o.m_nBlock4),
      m_nCol(o.m_nCol),
      m_nRow(o.m_nRow),
      m_strSubMapID(o.m_strSubMapID),
      m_rcBound(o.m_rcBound),
      m_nSpare(o.m_nSpare),
      m_strBuildingID(o.m_strBuildingID),
      m_strFloor(o.m_strFloor),
      m_nKeyFlag(o.m_nKeyFlag),
      m_nQueryType(o.m_nQueryType),
      m_mapKV(10),
      m_nIndoorWord(o.m_nIndoorWord),
      m_nSceneType(o.m_nSceneType) {}

CZVDBID& CZVDBID::operator=(CZVDBID const& o) {
    if (this == &o) return *this;
    m_nVersion = o.m_nVersion;
    m_nITSVer = o.m_nITSVer;
    m_nITDVer = o.m_nITDVer;
    m_nITPeriod = o.m_nITPeriod;
    m_nIdKind = o.m_nIdKind;
    m_cIdClass = o.m_cIdClass;
    m_cLevelGroup = o.m_cLevelGroup;
    m_cGroupFirstLevel = o.m_cGroupFirstLevel;
    m_cDataLevel = o.m_cDataLevel;
    m_cReqLevel = o.m_cReqLevel;
    m_cViewLevel = o.m_cViewLevel;
    m_cDrawLevel = o.m_cDrawLevel;
    m_nBlock1 = o.m_nBlock1;
    m_nBlock2 = o.m_nBlock2;
    m_nBlock3 = o.m_nBlock3;
    m_nBlock4 = o.m_nBlock4;
    m_nCol = o.m_nCol;
    m_nRow = o.m_nRow;
    CopyText(m_strSubMapID, o.m_strSubMapID);
    m_rcBound = o.m_rcBound;
    CopyText(m_strSpare, o.m_strSpare);
    m_nSpare = o.m_nSpare;
    CopyText(m_strBuildingID, o.m_strBuildingID);
    CopyText(m_strFloor, o.m_strFloor);
    m_nKeyFlag = o.m_nKeyFlag;
    m_nQueryType = o.m_nQueryType;
    m_nIndoorWord = o.m_nIndoorWord;
    m_nSceneType = o.m_nSceneType;
    if (o.m_mapKV.IsEmpty()) return *this;
    POSITION pos = o.m_mapKV.GetStartPosition();
    while (pos) {
        unsigned long k = 0;
        unsigned long v = 0;
        o.m_mapKV.GetNextAssoc(pos, k, v);
        m_mapKV.SetAt(k, v);
    }
    return *this;
}

// The members free their own storage; nothing needs resetting.
CZVDBID::~CZVDBID() = default;

int CZVDBID::Init() {
    Release();
    return 1;
}

void CZVDBID::Release() {
    m_nVersion = 0;
    m_nITSVer = 0;
    m_nITDVer = 0;
    m_nITPeriod = 0;
    m_nIdKind = 0;
    m_cIdClass = 0;
    m_cLevelGroup = -1;
    m_cGroupFirstLevel = 0;
    m_cDataLevel = 0;
    m_cReqLevel = 0;
    m_cViewLevel = -1;
    m_cDrawLevel = 0;
    m_nBlock1 = m_nBlock2 = m_nBlock3 = m_nBlock4 = 0;
    m_nCol = 0;
    m_nRow = 0;
    m_rcBound.SetRectEmpty();
    m_nSpare = 0;
    if (!m_strBuildingID.IsEmpty()) m_strBuildingID.Empty();
    if (!m_strFloor.IsEmpty()) m_strFloor.Empty();
    m_nKeyFlag = 0;
    m_nQueryType = -1;
    m_nIndoorWord = 0;
}

bool CZVDBID::SameBlocks(CZVDBID const& o) const {
    return m_nBlock1 == o.m_nBlock1 && m_nBlock2 == o.m_nBlock2 && m_nBlock3 == o.m_nBlock3 &&
           m_nBlock4 == o.m_nBlock4;
}

// Map tiles carry empty texts: lengths decide most comparisons.
static inline bool SameText(const CVString& a, const CVString& b) {
    return a.GetLength() == b.GetLength() && (a.IsEmpty() || a.Compare(b) == 0);
}

bool CZVDBID::operator==(CZVDBID const& o) const {
    if (this == &o) return true;
    return m_nVersion == o.m_nVersion && m_nITDVer == o.m_nITDVer && m_nITPeriod == o.m_nITPeriod &&
           m_nIdKind == o.m_nIdKind && m_cIdClass == o.m_cIdClass && m_cLevelGroup == o.m_cLevelGroup &&
           m_cGroupFirstLevel == o.m_cGroupFirstLevel && m_cDataLevel == o.m_cDataLevel &&
           m_cReqLevel == o.m_cReqLevel && m_cDrawLevel == o.m_cDrawLevel && SameBlocks(o) &&
           m_nCol == o.m_nCol && m_nRow == o.m_nRow && SameText(m_strSubMapID, o.m_strSubMapID) &&
           m_rcBound.left == o.m_rcBound.left && m_rcBound.top == o.m_rcBound.top &&
           m_rcBound.right == o.m_rcBound.right && m_rcBound.bottom == o.m_rcBound.bottom &&
           SameText(m_strSpare, o.m_strSpare) && SameText(m_strBuildingID, o.m_strBuildingID) &&
           SameText(m_strFloor, o.m_strFloor);
}

bool CZVDBID::IsEMapRID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_nVersion == o->m_nVersion && m_cDataLevel == o->m_cDataLevel && SameBlocks(*o);
}

bool CZVDBID::IsEITSRID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_nVersion == o->m_nVersion && m_nITDVer == o->m_nITDVer && m_nITSVer == o->m_nITSVer &&
           m_nITPeriod == o->m_nITPeriod && m_cReqLevel == o->m_cReqLevel && m_nCol == o->m_nCol &&
           m_nRow == o->m_nRow;
}

bool CZVDBID::IsEDOMRID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_nVersion == o->m_nVersion && m_cReqLevel == o->m_cReqLevel && m_nCol == o->m_nCol &&
           m_nRow == o->m_nRow;
}

bool CZVDBID::IsEFootMarkID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_cDataLevel == o->m_cDataLevel && m_nCol == o->m_nCol && m_nRow == o->m_nRow;
}

bool CZVDBID::IsESSGRID(CZVDBID const* o) const { return IsEDOMRID(o); }

bool CZVDBID::IsEIDMRID(CZVDBID const* o) const { return IsEMapRID(o); }

bool CZVDBID::IsEIDRRID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_nVersion == o->m_nVersion && m_cReqLevel == o->m_cReqLevel && SameBlocks(*o) &&
           m_strFloor.Compare(o->m_strFloor) == 0 && m_strBuildingID.Compare(o->m_strBuildingID) == 0;
}

bool CZVDBID::IsESSDRID(CZVDBID const* o) const {
    if (!o) return false;
    if (o == this) return true;
    return m_nIdKind == o->m_nIdKind && m_nCol == o->m_nCol && m_nRow == o->m_nRow &&
           m_strSubMapID.Compare(o->m_strSubMapID) == 0 && m_cDataLevel == o->m_cDataLevel;
}

void CZVDBID::FormatBlockKey(CVString& key, int level) const {
    key.Format(kBlockForm, 1, level, m_nBlock1, m_nBlock2, m_nBlock3, m_nBlock4);
}

void CZVDBID::AppendIndoorParts(CVString& key, bool separated) const {
    if (separated) key += "|";
    if (m_strBuildingID.IsEmpty()) {
        key += "00000000000000000000";
    } else {
        key += m_strBuildingID;
    }
    if (separated) key += "|";
    if (m_strFloor.IsEmpty()) {
        key += "0000";
    } else {
        key += m_strFloor;
    }
}

int CZVDBID::GetMapRID(CVString& key) const {
    char text[96];
    const size_t n = BlockKey(text, Capped(m_cReqLevel, 20), *this, -1);
    key = CVString(text, static_cast<int>(n));
    return 1;
}

void CZVDBID::AppendMapRID(std::string& out) const {
    char text[96];
    out.append(text, BlockKey(text, Capped(m_cReqLevel, 20), *this, -1));
}

void CZVDBID::AppendVer(std::string& out) const { out += std::to_string(m_nVersion); }

int CZVDBID::GetMapCID(CVString& key) const {
    char text[96];
    const size_t n = BlockKey(text, static_cast<int>(m_cLevelGroup), *this, m_nKeyFlag != 0 ? 1 : 0);
    key = CVString(text, static_cast<int>(n));
    return 1;
}

int CZVDBID::GetVer(CVString& key) const {
    key.Format("%d", m_nVersion);
    return 1;
}

int CZVDBID::GetIDRRID(CVString& key) const {
    FormatBlockKey(key, m_cReqLevel);
    AppendIndoorParts(key, true);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDRCID(CVString& key) const {
    FormatBlockKey(key, m_cLevelGroup);
    AppendIndoorParts(key, false);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDRCIDWithoutBidFloor(CVString& key) const {
    FormatBlockKey(key, m_cDataLevel);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDRBlockUnitKey(CVString& key) const {
    FormatBlockKey(key, m_cLevelGroup);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDRDesCID(CVString& key) const {
    key = m_strBuildingID;
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDRDesRID(CVString& key) const { return GetIDRDesCID(key); }

int CZVDBID::GetITSRID(CVString& key) const {
    char text[96];
    const size_t n = BlockKey(text, Capped(m_cDataLevel, 20), *this, -1);
    key = CVString(text, static_cast<int>(n));
    return 1;
}

int CZVDBID::GetITSCID(CVString& key) const { return GetITSRID(key); }

int CZVDBID::GetITSVer(CVString& key) const {
    key.Format("%d", m_nITSVer);
    return 1;
}

int CZVDBID::GetITDVer(CVString& key) const {
    key.Format("%d", m_nITDVer);
    return 1;
}

int CZVDBID::GetDOMRID(CVString& key) const {
    key.Format("%d_%d", m_nCol, m_nRow);
    return 1;
}

int CZVDBID::GetDOMCID(CVString& key) const {
    key.Format("%d_%d_%d", static_cast<int>(m_cReqLevel), m_nCol, m_nRow);
    return 1;
}

int CZVDBID::GetHeatMapID(CVString& key, int n) const {
    key.Format("%d_%d_%d_%d", m_nCol, m_nRow, Capped(m_cReqLevel, 17), n);
    return 1;
}

int CZVDBID::GetMistMapID(CVString& key, int n) const {
    key.Format("%d_%d_%d_%d", m_nCol, m_nRow, Capped(m_cReqLevel, 19), n);
    return 1;
}

int CZVDBID::GetFootMarkRID(CVString& key) const {
    key.Format("%d_%d", m_nCol, m_nRow);
    return 1;
}

int CZVDBID::GetFootMarkCID(CVString& key) const {
    key.Format("%d_%d_%d", m_nCol, m_nRow, static_cast<int>(m_cDataLevel));
    return 1;
}

int CZVDBID::GetSSGRID(CVString& key) const {
    key.Format("%d_%d", m_nCol, m_nRow);
    return 1;
}

int CZVDBID::GetSSGCID(CVString& key) const {
    key.Format("%d_%d_%d", static_cast<int>(m_cReqLevel), m_nCol, m_nRow);
    return 1;
}

int CZVDBID::GetSSDMID(CVString& key) const {
    key = m_strSubMapID;
    return 1;
}

int CZVDBID::GetSSDRID(CVString& key) const {
    key.Format("%d_%d", m_nRow, m_nCol);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetSSDCID(CVString& key) const {
    CVString tail;
    tail.Format("_%d_%d_%d", static_cast<int>(m_cDataLevel), m_nRow, m_nCol);
    key = m_strSubMapID;
    key += tail;
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDMRID(CVString& key) const {
    FormatBlockKey(key, m_cDataLevel);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetIDMCID(CVString& key) const {
    FormatBlockKey(key, m_cLevelGroup);
    ZeroFill(key);
    return 1;
}

int CZVDBID::GetBarRID(CVString& key) const {
    FormatBlockKey(key, m_cDataLevel);
    ZeroFill(key);
    return 1;
}

}  // namespace _tavmo_framework
