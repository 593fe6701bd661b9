#include "app/map/basemap/vmap/traffic/ZVITOfflineFile.h"

#include <cstring>
#include <new>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVITLittleEndian.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMem;

namespace {

using zvitle::I16;
using zvitle::I32;
using zvitle::U16;

// Decimal value at the start of text (atoi rules); parts beyond int clamp.
int KeyNumber(CVString const& key, int from, int to) {
    int i = from;
    bool negative = false;
    if (i < to && (key[i] == '-' || key[i] == '+')) negative = key[i++] == '-';
    long long v = 0;
    for (; i < to && key[i] >= '0' && key[i] <= '9'; ++i) {
        v = v * 10 + (key[i] - '0');
        if (v > 0x7FFFFFFFLL) v = 0x80000000LL;
    }
    v = negative ? -v : v;
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
    return static_cast<int>(v);
}

}  // namespace

void ZVITOfflineHeader::Clear() { std::memset(this, 0, sizeof(*this)); }

void ZVITOfflineHeader::Parse(unsigned char const* d) {
    std::memcpy(reserved, d, 32);
    std::memcpy(name, d + 32, kName);
    formatVersion = I16(d + 64);
    geoVersion = I16(d + 66);
    levelCount = I16(d + 68);
    firstLevel = I16(d + 70);
    blockCount = I16(d + 72);
    left = I32(d + 74);
    bottom = I32(d + 78);
    right = I32(d + 82);
    top = I32(d + 86);
    for (int i = 0; i < 7; ++i) reserved2[i] = I32(d + 90 + 4 * i);
    reserved3 = I16(d + 118);
    std::memcpy(md5, d + 120, kMd5);
}

int UTrafficOfflineUtils::ParseBlockKey(int& level, int& x, int& y, CVString& key) {
    int const n = key.GetLength();
    int first = -1, second = -1;
    for (int i = 0; i < n; ++i) {
        if (key[i] != '_') continue;
        if (first < 0) {
            first = i;
        } else {
            second = i;
            break;
        }
    }
    level = KeyNumber(key, 0, first < 0 ? n : first);
    x = first < 0 ? 0 : KeyNumber(key, first + 1, second < 0 ? n : second);
    y = second < 0 ? 0 : KeyNumber(key, second + 1, n);
    return 1;
}

// ---------------------------------------------------------------- reader

CTrafficOfflineDataFileReader::CTrafficOfflineDataFileReader() {
    m_header.Clear();
    std::memset(m_levels, 0, sizeof(m_levels));
}

CTrafficOfflineDataFileReader::~CTrafficOfflineDataFileReader() { Release(); }

int CTrafficOfflineDataFileReader::Init(CVString const& folder, int city) {
    if (folder.IsEmpty()) return 0;
    m_strFolder = folder;
    return OpenDataFile(city) && ReadFileHeader() && ReadLevelIndex() && ReadBlockIndex() ? 1 : 0;
}

CVString CTrafficOfflineDataFileReader::GetFilePathByCityId(int city) const {
    CVString name;
    name.Format("%d.dat_svc", city);
    return m_strFolder + name;
}

int CTrafficOfflineDataFileReader::OpenDataFile(int city) {
    CVString const path = GetFilePathByCityId(city);
    if (m_strFolder.IsEmpty()) return 0;
    m_file.Close();
    if (!m_file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return 0;
    m_nFileLength = m_file.GetLength();
    return m_nFileLength >= 0 ? 1 : 0;
}

int CTrafficOfflineDataFileReader::ReadFileHeader() {
    if (!m_file.IsOpened()) return 0;
    unsigned char raw[ZVITOfflineHeader::kBytes];
    if (m_file.ReadAt(raw, sizeof(raw), 0) != sizeof(raw)) return 0;
    m_header.Parse(raw);
    return m_header.formatVersion == ZVITOfflineHeader::kFormat ? 1 : 0;
}

int CTrafficOfflineDataFileReader::ReadLevelIndex() {
    if (!m_file.IsOpened()) return 0;
    int const count = m_header.levelCount;
    if (count < 1 || count > ZVITOfflineHeader::kMaxLevels) return 0;
    unsigned char raw[12 * ZVITOfflineHeader::kMaxLevels];
    unsigned const bytes = 12u * static_cast<unsigned>(count);
    if (m_file.ReadAt(raw, bytes, ZVITOfflineHeader::kBytes) != bytes) return 0;
    for (int k = 0; k < count; ++k) {
        unsigned char const* e = raw + 12 * k;
        m_levels[k] = ZVITOfflineLevel{U16(e), U16(e + 2), U16(e + 4), U16(e + 6), I32(e + 8)};
    }
    return 1;
}

int CTrafficOfflineDataFileReader::ReadBlockIndex() {
    if (!m_file.IsOpened()) return 0;
    if (m_pBlockIndex) CVMem::Deallocate(m_pBlockIndex);
    m_pBlockIndex = nullptr;
    int const count = m_header.blockCount;
    int const levels = m_header.levelCount;
    if (count < 0 || levels < 1 || levels > ZVITOfflineHeader::kMaxLevels) return 0;
    long long const at = ZVITOfflineHeader::kBytes + 12LL * levels;
    unsigned const bytes = 4u * static_cast<unsigned>(count);
    if (at + bytes > m_nFileLength) return 0;
    auto* index = static_cast<int32_t*>(CVMem::Allocate(bytes ? bytes : 4, __FILE__, __LINE__));
    if (!index) return 0;
    if (m_file.ReadAt(index, bytes, at) != bytes) {
        CVMem::Deallocate(index);
        return 0;
    }
    for (int i = 0; i < count; ++i) index[i] = I32(reinterpret_cast<unsigned char const*>(index + i));
    m_pBlockIndex = index;
    return 1;
}

int CTrafficOfflineDataFileReader::GetBlockOffsetWithBlockKey(CVString& key, int& size) {
    int level = 0, x = 0, y = 0;
    UTrafficOfflineUtils::ParseBlockKey(level, x, y, key);
    long long const k = static_cast<long long>(level) - m_header.firstLevel;
    if (k < 0 || k >= m_header.levelCount || k >= ZVITOfflineHeader::kMaxLevels || !m_pBlockIndex) return -1;
    ZVITOfflineLevel const& e = m_levels[k];
    long long const dx = static_cast<long long>(x) - e.x0, dy = static_cast<long long>(y) - e.y0;
    if (dx < 0 || dy < 0 || dx >= e.columns || dy >= e.rows) return -1;
    long long const first = (static_cast<long long>(e.position) - m_levels[0].position) / 4;
    long long const slot = first + dx * e.rows + dy;
    int const count = m_header.blockCount;
    if (slot < 0 || slot >= count) return -1;
    int const offset = m_pBlockIndex[slot];
    if (offset <= 0) {
        size = 0;
        return offset < 0 ? offset : -1;
    }
    long long end = m_nFileLength - ZVITOfflineHeader::kBytes;
    for (long long s = slot + 1; s < count; ++s) {
        if (m_pBlockIndex[s] > 0) {
            end = m_pBlockIndex[s];
            break;
        }
    }
    // The next block must start after this one, and this one end in the file.
    if (end <= offset || ZVITOfflineHeader::kBytes + end > m_nFileLength) return -1;
    size = static_cast<int>(end - offset);
    return offset;
}

int CTrafficOfflineDataFileReader::ReadBlockData(CVString& key, char*& data, int& length) {
    if (!m_file.IsOpened()) return 0;
    int size = 0;
    int const offset = GetBlockOffsetWithBlockKey(key, size);
    if (offset <= 0 || size <= 0) return 0;
    auto* copy = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(size), __FILE__, __LINE__));
    if (!copy) return 0;
    if (m_file.ReadAt(copy, static_cast<unsigned>(size), ZVITOfflineHeader::kBytes + static_cast<long long>(offset)) !=
        static_cast<unsigned>(size)) {
        CVMem::Deallocate(copy);
        return 0;
    }
    data = copy;
    length = size;
    return 1;
}

int CTrafficOfflineDataFileReader::GetKey(CVString& key, char*& data, int& length) {
    return ReadBlockData(key, data, length) ? 1 : 0;
}

int CTrafficOfflineDataFileReader::Release() {
    m_file.Close();
    m_nFileLength = 0;
    if (m_pBlockIndex) CVMem::Deallocate(m_pBlockIndex);
    m_pBlockIndex = nullptr;
    m_header.Clear();
    std::memset(m_levels, 0, sizeof(m_levels));
    return 0;
}

// ---------------------------------------------------------------- driver

OfflineFileDriver::OfflineFileDriver() = default;

OfflineFileDriver::~OfflineFileDriver() { Release(); }

int OfflineFileDriver::Init(CVString const& folder, CZVDEDataCfg* cfg) {
    if (folder.IsEmpty() || !cfg) return 0;
    m_strFolder = folder;
    m_pCfg = cfg;
    m_readers.InitHashTable(2);
    return 1;
}

int OfflineFileDriver::GetCityIdWithBlockKey(CVString& key) {
    if (key.IsEmpty() || !m_pCfg) return -1;
    int level = 0, x = 0, y = 0;
    UTrafficOfflineUtils::ParseBlockKey(level, x, y, key);
    return m_pCfg->m_trafficCfg.GetCityId(level, x, y);
}

int OfflineFileDriver::ReadBlockData(CVString& key, char*& data, int& length) {
    int const city = GetCityIdWithBlockKey(key);
    if (city == -1 || !m_pCfg || m_pCfg->m_trafficCfg.GetOfflineFileFlag(city) != 1) return 0;
    auto const word = static_cast<unsigned short>(city);
    void* found = nullptr;
    CTrafficOfflineDataFileReader* reader = nullptr;
    if (m_readers.Lookup(word, found)) {
        reader = static_cast<CTrafficOfflineDataFileReader*>(found);
    } else {
        reader = _tavmo_vi::VNew<CTrafficOfflineDataFileReader>(1, __FILE__, __LINE__);
        if (!reader) return 0;
        if (!reader->Init(m_strFolder, city) || !m_readers.SetAt(word, reader)) {
            _tavmo_vi::VDelete(reader);
            return 0;
        }
    }
    return reader->GetKey(key, data, length);
}

int OfflineFileDriver::GetKey(CVString& key, char*& data, int& length) {
    return ReadBlockData(key, data, length) ? 1 : 0;
}

void OfflineFileDriver::CloseFileByCityID(int city) {
    auto const word = static_cast<unsigned short>(city);
    void* found = nullptr;
    if (!m_readers.Lookup(word, found)) return;
    m_readers.RemoveKey(word);
    auto* reader = static_cast<CTrafficOfflineDataFileReader*>(found);
    reader->Release();
    _tavmo_vi::VDelete(reader);
}

void OfflineFileDriver::Release() {
    POSITION pos = m_readers.GetStartPosition();
    while (pos) {
        unsigned short word = 0;
        void* reader = nullptr;
        m_readers.GetNextAssoc(pos, word, reader);
        _tavmo_vi::VDelete(static_cast<CTrafficOfflineDataFileReader*>(reader));
    }
    m_readers.RemoveAll();
}

}  // namespace _tavmo_framework
