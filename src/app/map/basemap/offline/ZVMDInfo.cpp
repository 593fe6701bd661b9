#include "app/map/basemap/offline/ZVMDInfo.h"

#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr char kSignature[] = "TAVMO";

bool KnownFormat(uint32_t format) { return format == 2000 || format == 3000 || format == 4000; }

int32_t ReadI32(const char* p) { return static_cast<int32_t>(ZVMDReadU32(p)); }

}  // namespace

// --- CZVMDInfo -------------------------------------------------------------

CZVMDInfo::CZVMDInfo(const CZVMDInfo& other) { CopyFrom(other); }

CZVMDInfo& CZVMDInfo::operator=(const CZVMDInfo& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CZVMDInfo::~CZVMDInfo() { Release(); }

int CZVMDInfo::CopyFrom(const CZVMDInfo& other) {
    Release();
    m_ulCityID = other.m_ulCityID;
    m_ulFormat = other.m_ulFormat;
    m_ulDataVersion = other.m_ulDataVersion;
    std::memcpy(m_szSignature, other.m_szSignature, sizeof m_szSignature);
    m_lCityMinX = other.m_lCityMinX;
    m_lCityMinY = other.m_lCityMinY;
    m_lCityMaxX = other.m_lCityMaxX;
    m_lCityMaxY = other.m_lCityMaxY;
    m_lIdxMinX = other.m_lIdxMinX;
    m_lIdxMinY = other.m_lIdxMinY;
    m_lIdxMaxX = other.m_lIdxMaxX;
    m_lIdxMaxY = other.m_lIdxMaxY;
    m_nMinLevel = other.m_nMinLevel;
    m_nMaxLevel = other.m_nMaxLevel;
    m_ulLayerCount = other.m_ulLayerCount;
    // A copy that lost the spatial-index length could not bound its tables.
    m_lspaceLen = other.m_lspaceLen;
    m_ulGuokeRoad = other.m_ulGuokeRoad;
    for (int i = 0; i < other.m_arLayers.GetSize(); ++i) {
        const CZVMDIdxLayer* from = other.m_arLayers[i];
        CZVMDIdxLayer* layer = from ? VNEW(CZVMDIdxLayer) : nullptr;
        if (from && (!layer || m_arLayers.Add(layer) < 0)) {
            VDelete(layer);
            Release();
            return 0;
        }
        if (layer) *layer = *from;
    }
    return 1;
}

void CZVMDInfo::Release() {
    m_ulCityID = 0;
    m_ulFormat = 0;
    m_ulDataVersion = 0;
    std::memset(m_szSignature, 0, sizeof m_szSignature);
    m_lCityMinX = m_lCityMinY = m_lCityMaxX = m_lCityMaxY = 0;
    m_lIdxMinX = m_lIdxMinY = m_lIdxMaxX = m_lIdxMaxY = 0;
    m_nMinLevel = 0;
    m_nMaxLevel = 0;
    m_ulLayerCount = 0;
    m_ulGuokeRoad = 0;
    for (int i = 0; i < m_arLayers.GetSize(); ++i) VDelete(m_arLayers[i]);
    m_arLayers.RemoveAll();
}

unsigned int CZVMDInfo::Read(const char* data, unsigned int len) {
    if (!data || len < kLength) return 0;
    Release();
    m_ulCityID = ZVMDReadU32(data);
    m_ulFormat = ZVMDReadU32(data + 4);
    m_ulDataVersion = ZVMDReadU32(data + 8);
    if (!KnownFormat(m_ulFormat)) {
        Release();
        return 0;
    }
    std::memcpy(m_szSignature, data + 12, sizeof m_szSignature);
    m_lCityMinX = ReadI32(data + 44);
    m_lCityMinY = ReadI32(data + 48);
    m_lCityMaxX = ReadI32(data + 52);
    m_lCityMaxY = ReadI32(data + 56);
    m_lIdxMinX = ReadI32(data + 60);
    m_lIdxMinY = ReadI32(data + 64);
    m_lIdxMaxX = ReadI32(data + 68);
    m_lIdxMaxY = ReadI32(data + 72);
    m_nMinLevel = ZVMDReadU16(data + 76);
    m_nMaxLevel = ZVMDReadU16(data + 78);
    m_ulLayerCount = ZVMDReadU32(data + 80);
    bool ok = m_lIdxMinX < m_lIdxMaxX && m_lIdxMinY < m_lIdxMaxY && m_nMinLevel <= m_nMaxLevel &&
              m_ulLayerCount <= m_nMaxLevel && m_ulLayerCount <= kMaxLayers &&
              strncmp(m_szSignature, kSignature, sizeof m_szSignature) == 0;
    for (uint32_t i = 0; ok && i < m_ulLayerCount; ++i) {
        CZVMDIdxLayer* layer = VNEW(CZVMDIdxLayer);
        if (!layer || layer->Read(data + 84 + 8 * i, CZVMDIdxLayer::kLength) != CZVMDIdxLayer::kLength ||
            m_arLayers.Add(layer) < 0) {
            VDelete(layer);
            ok = false;
        }
    }
    if (!ok) {
        Release();
        return 0;
    }
    uint16_t start = m_nMinLevel;
    for (int i = m_arLayers.GetSize() - 1; i >= 0; --i) {
        m_arLayers[i]->m_nStartLevel = start;
        start = static_cast<uint16_t>(start + m_arLayers[i]->m_nLevelSpan);
    }
    m_lspaceLen = ZVMDReadU32(data + 156);
    m_ulGuokeRoad = ZVMDReadU32(data + 160);
    return kLength;
}

int CZVMDInfo::GetLayer(unsigned short level, unsigned short& layerIndex, unsigned short& startLevel,
                        unsigned short& dataLevel) const {
    if (level < m_nMinLevel) level = m_nMinLevel;
    if (level > m_nMaxLevel) level = m_nMaxLevel;
    if (m_nMinLevel > level) return 0;
    for (int i = m_arLayers.GetSize() - 1; i >= 0; --i) {
        const CZVMDIdxLayer* layer = m_arLayers[i];
        if (!layer) return 0;
        if (layer->m_nStartLevel <= level && level < static_cast<int>(layer->m_nStartLevel) + layer->m_nLevelSpan) {
            layerIndex = static_cast<unsigned short>(i);
            startLevel = layer->m_nStartLevel;
            dataLevel = layer->m_nDataLevel;
            return 1;
        }
    }
    return 0;
}

// --- CZVMDLayer ------------------------------------------------------------

CZVMDLayer::CZVMDLayer(const CZVMDLayer& other) { *this = other; }

CZVMDLayer& CZVMDLayer::operator=(const CZVMDLayer& other) {
    if (this == &other) return *this;
    Release();
    char* table = nullptr;
    if (other.m_pData && other.m_ulDataLength > 0) {
        table = static_cast<char*>(VALLOC(other.m_ulDataLength));
        if (!table) return *this;
        std::memcpy(table, other.m_pData, other.m_ulDataLength);
    }
    m_nBlockSetCols = other.m_nBlockSetCols;
    m_nBlockSetRows = other.m_nBlockSetRows;
    m_nBlockCols = other.m_nBlockCols;
    m_nBlockRows = other.m_nBlockRows;
    m_nParcelCols = other.m_nParcelCols;
    m_nParcelRows = other.m_nParcelRows;
    m_nUnitCols = other.m_nUnitCols;
    m_nUnitRows = other.m_nUnitRows;
    m_ulReserved = other.m_ulReserved;
    m_ulBlockSetCount = other.m_ulBlockSetCount;
    m_ulBlockSetOffset = other.m_ulBlockSetOffset;
    m_ulDataLength = other.m_ulDataLength;
    m_pData = table;
    return *this;
}

unsigned int CZVMDLayer::ReadHead(const char* data, unsigned int len) {
    if (!data || len < kHeadLength) return 0;
    Release();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    m_nBlockSetCols = b[0] ? b[0] : 256;
    m_nBlockSetRows = b[1] ? b[1] : 256;
    m_nBlockCols = b[2];
    m_nBlockRows = b[3];
    m_nParcelCols = b[4];
    m_nParcelRows = b[5];
    m_nUnitCols = b[6];
    m_nUnitRows = b[7];
    m_ulReserved = ZVMDReadU32(data + 8);
    m_ulBlockSetCount = ZVMDReadU32(data + 12);
    m_ulBlockSetOffset = ZVMDReadU32(data + 16);
    if (m_ulBlockSetCount > kMaxEntries) {
        Release();
        return 0;
    }
    m_ulDataLength = m_ulBlockSetCount * 4;
    if (m_ulDataLength > 0) {
        m_pData = static_cast<char*>(VALLOC(m_ulDataLength));
        if (!m_pData) {
            Release();
            return 0;
        }
    }
    return kHeadLength;
}

unsigned int CZVMDLayer::ReadData(const char* data, unsigned int len) {
    if (!data || !m_pData || len < m_ulDataLength) return 0;
    std::memcpy(m_pData, data, m_ulDataLength);
    return m_ulDataLength;
}

const char* CZVMDLayer::GetAt(unsigned int index) const {
    if (!m_pData || index >= m_ulDataLength / 4u) return nullptr;
    return m_pData + static_cast<size_t>(index) * 4;
}

int CZVMDLayer::GetEntry(unsigned int index, uint32_t& value) const {
    const char* p = GetAt(index);
    if (!p) return 0;
    value = ZVMDReadU32(p);
    return 1;
}

void CZVMDLayer::Release() {
    VFREE(m_pData);
    m_pData = nullptr;
    m_nBlockSetCols = m_nBlockSetRows = m_nBlockCols = m_nBlockRows = 0;
    m_nParcelCols = m_nParcelRows = m_nUnitCols = m_nUnitRows = 0;
    m_ulReserved = m_ulBlockSetCount = m_ulBlockSetOffset = m_ulDataLength = 0;
}

}  // namespace _tavmo_framework
