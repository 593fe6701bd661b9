#include "app/map/basemap/offline/ZVMDIdxObj.h"

#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

int CZVMDIdxObj::SetObjType(EZVMDIdxObjType type) {
    m_nObjType = type;
    return 1;
}

unsigned int CZVMDIdxLayer::Read(const char* data, unsigned int len) {
    if (!data || len < kLength) return 0;
    m_ulHeadOffset = ZVMDReadU32(data);
    m_nDataLevel = ZVMDReadU16(data + 4);
    m_nLevelSpan = ZVMDReadU16(data + 6);
    return m_nLevelSpan != 0 ? static_cast<unsigned int>(kLength) : 0u;
}

CZVMDIdxTable::CZVMDIdxTable(const CZVMDIdxTable& other) : CZVMDIdxObj(other) {
    *this = other;
}

CZVMDIdxTable& CZVMDIdxTable::operator=(const CZVMDIdxTable& other) {
    if (this == &other) return *this;
    Release();
    m_nObjType = other.m_nObjType;
    if (other.m_pTable && other.m_nLength > 0) {
        m_pTable = static_cast<char*>(VALLOC(other.m_nLength));
        if (m_pTable) {
            std::memcpy(m_pTable, other.m_pTable, other.m_nLength);
            m_nLength = other.m_nLength;
        }
    }
    return *this;
}

int CZVMDIdxTable::Init(char columns, char rows, int entrySize) {
    Release();
    int product = static_cast<signed char>(columns) * static_cast<signed char>(rows) * entrySize;
    uint16_t length = static_cast<uint16_t>(product & 0xFFFF);
    if (length == 0) return 1;
    m_pTable = static_cast<char*>(VALLOC(length));
    if (!m_pTable) return 0;
    m_nLength = length;
    return 1;
}

unsigned int CZVMDIdxTable::Read(const char* data, unsigned int len) {
    if (!data || !m_pTable || len < m_nLength) return 0;
    std::memcpy(m_pTable, data, m_nLength);
    return m_nLength;
}

const char* CZVMDIdxTable::GetAt(unsigned int index) const {
    if (!m_pTable || index >= m_nLength / 4u) return nullptr;
    return m_pTable + static_cast<size_t>(index) * 4;
}

int CZVMDIdxTable::GetEntry(unsigned int index, uint32_t& value) const {
    const char* p = GetAt(index);
    if (!p) return 0;
    value = ZVMDReadU32(p);
    return 1;
}

void CZVMDIdxTable::Release() {
    VFREE(m_pTable);
    m_pTable = nullptr;
    m_nLength = 0;
}

}  // namespace _tavmo_framework
