#include "app/map/basemap/vectordata/ZVDBGeoObj.h"

namespace _tavmo_framework {

namespace {

CVArray<Scene_attr>* CopySceneAttr(const CVArray<Scene_attr>* src) {
    if (!src) return nullptr;
    CVArray<Scene_attr>* copy = VNEW(CVArray<Scene_attr>);
    if (copy) *copy = *src;
    return copy;
}

}  // namespace

CZVDBGeoObj::CZVDBGeoObj(const CZVDBGeoObj& o)
    : CZVDBBase(),
      m_nObjType(o.m_nObjType),
      m_cViewMask(o.m_cViewMask),
      m_cAttr(o.m_cAttr),
      m_pSceneAttrArray(CopySceneAttr(o.m_pSceneAttrArray)),
      m_nTimeId(o.m_nTimeId) {}

CZVDBGeoObj& CZVDBGeoObj::operator=(const CZVDBGeoObj& o) {
    if (this == &o) return *this;
    m_nObjType = o.m_nObjType;
    m_cViewMask = o.m_cViewMask;
    m_cAttr = o.m_cAttr;
    m_nTimeId = o.m_nTimeId;
    CVArray<Scene_attr>* copy = CopySceneAttr(o.m_pSceneAttrArray);
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = copy;
    return *this;
}

CZVDBGeoObj::~CZVDBGeoObj() { VDelete(m_pSceneAttrArray); }

int CZVDBGeoObj::Read(char const*, unsigned, unsigned) { return 0; }
int CZVDBGeoObj::Read(CZVMDPBContex&) { return 0; }
int CZVDBGeoObj::ReadTraffic(CZVMDPBContex&) { return 0; }
int CZVDBGeoObj::ReadFootMark(CZVMDPBContex&, int) { return 0; }
int CZVDBGeoObj::Rare(int, CZVDBBuffer*) { return 0; }

uint8_t CZVDBGeoObj::GetViewMaskBySceneType(int sceneType) {
    if (!m_pSceneAttrArray) return m_cViewMask;
    for (int i = 0; i < m_pSceneAttrArray->GetSize(); ++i) {
        const Scene_attr& a = (*m_pSceneAttrArray)[i];
        if (a.sceneType == sceneType) return static_cast<uint8_t>(a.viewMask & 0xFF);
    }
    return m_cViewMask;
}

int CZVDBGeoObj::SetSceneAttr(CZVDBSceneMsgArray* scenes) {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = VNEW(CVArray<Scene_attr>);
    if (!m_pSceneAttrArray) return 0;
    if (!scenes) return 1;
    for (int i = 0; i < scenes->GetSize(); ++i) {
        const pb_vevedu_vectordata_SceneMessage& m = (*scenes)[i];
        Scene_attr a{m.scene_type, m.rank, m.view_mask};
        if (m_pSceneAttrArray->Add(a) < 0) return 0;
    }
    return 1;
}

size_t CZVDBGeoObj::GetMemSize() {
    size_t n = sizeof(CZVDBGeoObj);
    if (m_pSceneAttrArray) n += sizeof(Scene_attr) * static_cast<size_t>(m_pSceneAttrArray->GetSize());
    return n;
}

bool CZVDBGeoObj::IsVisibleAtLevel(unsigned mask, int firstLevel, int reqLevel) {
    long long bit = static_cast<long long>(firstLevel) - reqLevel + 7;
    if (bit < 0 || bit > 7) return false;
    return ((mask >> (static_cast<unsigned>(bit) & 31u)) & 1u) != 0;
}

int CZVDBGeoObj::DecodeIndexedPoints(const unsigned char* values, int valueLen, const unsigned char* codes,
                                     int codeBits, unsigned* out, int capacity) {
    if (!values || !codes || !out || codeBits <= 0 || valueLen <= 0 || capacity <= 0) return 0;
    int count = 0;
    int pos = 0;
    while (count < capacity) {
        int bit = 2 * count;
        int code = (codes[bit / 8] >> (6 - bit % 8)) & 3;
        int width = code + 1;
        if (width > valueLen - pos) break;
        unsigned v = 0;
        for (int b = 0; b < width; ++b) v |= static_cast<unsigned>(values[pos + b]) << (8 * b);
        out[count++] = v;
        pos += width;
        if (pos >= valueLen || 2 * count >= codeBits) break;
    }
    return count;
}

}  // namespace _tavmo_framework
