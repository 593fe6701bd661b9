#include "app/map/basemap/offline/ZVMDFrame.h"

#include <zlib.h>

#include <cstring>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

using _tavmo_vi::CVFile;
using _tavmo_vi::CZVDBBuffer;

namespace {

// The name set's inflated bytes at most (a bound before they size anything).
constexpr uint32_t kMaxNameSetBytes = 64u << 20;

template <class T>
std::shared_ptr<T> MakeShared() {
    T* p = VNEW(T);
    if (!p) return std::shared_ptr<T>();
    return std::shared_ptr<T>(p, [](T* q) { VDelete(q); });
}

// Reads length bytes at file position; true when all came.
bool ReadAt(CVFile& file, uint64_t position, void* out, unsigned length) {
    if (file.Seek(static_cast<long long>(position), CVFile::begin) != static_cast<long long>(position)) return false;
    return file.Read(out, length) == length;
}

void ReducedId(CZVDBID& id, const CZVDBID& tile, int kind) {
    id.Init();
    id.m_cIdClass = static_cast<int8_t>(kind);
    id.m_cLevelGroup = tile.m_cLevelGroup;
    id.m_nBlock1 = tile.m_nBlock1;
    if (kind >= 2) id.m_nBlock2 = tile.m_nBlock2;
    if (kind >= 3) id.m_nBlock3 = tile.m_nBlock3;
    if (kind >= 4) {
        id.m_nBlock4 = tile.m_nBlock4;
        id.m_rcBound = tile.m_rcBound;
    }
}

// Grid bytes 2-7 name table dimensions: 1 to 127 each.
bool UsableDims(const CZVMDLayer& l) {
    const int dims[] = {l.m_nBlockCols, l.m_nBlockRows, l.m_nParcelCols, l.m_nParcelRows, l.m_nUnitCols, l.m_nUnitRows};
    for (int d : dims)
        if (d < 1 || d > 127) return false;
    return true;
}

}  // namespace

// --- CVFileBuf --------------------------------------------------------------

int CVFileBuf::Read(CVFile& file, uint64_t position, char*& data, unsigned int& available) {
    if (m_ullFirst <= position && position < m_ullEnd) {
        ++m_nHits;
        data = static_cast<char*>(m_buffer.GetData()) + (position - m_ullFirst);
        available = static_cast<unsigned>(m_ullEnd - position);
        return 1;
    }
    long long length = file.GetLength();
    if (length < 0 || position >= static_cast<uint64_t>(length)) {
        Reset();
        return 0;
    }
    uint64_t start = position > m_nBehind ? position - m_nBehind : 0;
    uint64_t end = start + m_nBehind + m_nAhead;
    if (end > static_cast<uint64_t>(length)) end = static_cast<uint64_t>(length);
    unsigned n = static_cast<unsigned>(end - start);
    void* block = m_buffer.Allocate(n, false);
    if (!block || !ReadAt(file, start, block, n)) {
        Reset();
        return 0;
    }
    ++m_nLoads;
    m_ullFirst = start;
    m_ullEnd = end;
    data = static_cast<char*>(block) + (position - start);
    available = static_cast<unsigned>(end - position);
    return 1;
}

// --- CZVMDFrame: set-up and opening -------------------------------------------

CZVMDFrame::CZVMDFrame() { Release(); }

CZVMDFrame::CZVMDFrame(const CZVMDFrame&) { Release(); }

CZVMDFrame::~CZVMDFrame() { Release(); }

int CZVMDFrame::Init(const CVString& directory, int cacheCapacity, CZVDBBuffer* buffer, CZVDEDataCfg* cfg) {
    if (directory.IsEmpty() || cacheCapacity < 0 || !buffer) return 0;
    Release();
    m_strDirectory = directory;
    m_pBuffer = buffer;
    m_pDataCfg = cfg;
    m_cache.Init(cacheCapacity, 0);
    return 1;
}

void CZVMDFrame::Release() {
    m_strName = CVString();
    m_nKind = 0;
    m_file.Close();
    m_cache.Release();
    m_info.Release();
    m_arLayers.RemoveAll();
    VFREE(m_pSpaceIdxMem);
    m_pSpaceIdxMem = nullptr;
    VDelete(m_pLayerObjs);
    m_pLayerObjs = nullptr;
    m_fileBuf.Reset();
    m_ctx.Release();
    m_names.reset();
    m_bSealed = 0;
}

int CZVMDFrame::LoadStorage(const CVString& name, int kind) {
    if (!m_strName.IsEmpty() && name.Compare(m_strName) == 0) return m_file.IsOpened() ? 1 : 0;
    Release();
    m_strName = name;
    m_nKind = kind;
    if (m_nSourceMode != 1) return 0;
    // A storage name stays inside the directory.
    if (name.IsEmpty() || name.Find("/") >= 0 || name.Find("\\") >= 0 || name.Compare(CVString("..")) == 0)
        return 0;
    CVString path = m_strDirectory;
    path += name;
    path += ".dat";
    if (!m_file.Open(path, CVFile::modeRead)) return 0;
    if (!OpenStorage()) {
        Release();
        return 0;
    }
    return 1;
}

int CZVMDFrame::OpenStorage() {
    m_ulDataStart = 0;
    m_ulOffsetSpace = 0;
    long long fileLength = m_file.GetLength();
    char head[kZVMDHeadBytes];
    if (fileLength < kZVMDHeadBytes || !ReadAt(m_file, 0, head, kZVMDHeadBytes)) return 0;
    uint32_t headerLength = ZVMDReadU32(head + kZVMDDigestBytes);
    m_ulDataStart = kZVMDHeadBytes;
    if (headerLength == 0 || headerLength > static_cast<uint64_t>(fileLength) - kZVMDHeadBytes) return 0;
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    void* bytes = shared ? shared->Allocate(headerLength, false) : nullptr;
    if (!bytes || m_file.Read(bytes, headerLength) != headerLength) return 0;
    m_ulDataStart = kZVMDHeadBytes + headerLength;
    CZVMDPackageEntries entries;
    if (!ZVMDReadPackageHeader(static_cast<const char*>(bytes), headerLength, entries)) return 0;
    m_range.SetFile(static_cast<uint64_t>(fileLength), m_ulDataStart);
    if (entries.m_bHasNames && !ReadNameSet(entries)) return 0;

    if (!m_range.InFile(entries.m_ulInfoOffset, CZVMDInfo::kLength)) return 0;
    char* info = static_cast<char*>(shared->Allocate(CZVMDInfo::kLength, false));
    if (!info || !ReadAt(m_file, uint64_t(m_ulDataStart) + entries.m_ulInfoOffset, info, CZVMDInfo::kLength))
        return 0;
    m_ulOffsetSpace += CZVMDInfo::kLength;
    m_bSealed = g_FormatVersion.load() == 4000 ? 1 : 0;
    if (m_bSealed) CZVMDUnitCipher::DecipherBlock(info, CZVMDInfo::kLength);
    if (m_info.Read(info, CZVMDInfo::kLength) != CZVMDInfo::kLength) return 0;
    uint32_t n = m_info.m_ulLayerCount;
    if (n > 0) {
        m_pLayerObjs = VNew<CZVMDLayer>(static_cast<int>(n), __FILE__, __LINE__);
        if (!m_pLayerObjs) return 0;
    }
    return m_bSealed ? ReadSealedLayers() : ReadPlainLayers();
}

int CZVMDFrame::ReadNameSet(const CZVMDPackageEntries& entries) {
    uint32_t stored = entries.m_ulNamesLength, unpacked = entries.m_ulNamesUnpacked;
    if (stored == 0 || unpacked == 0 || unpacked > kMaxNameSetBytes || !m_range.InFile(entries.m_ulNamesOffset, stored))
        return 0;
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    void* packed = shared ? shared->Allocate(stored, false) : nullptr;
    if (!packed || !ReadAt(m_file, uint64_t(m_ulDataStart) + entries.m_ulNamesOffset, packed, stored)) return 0;
    std::shared_ptr<CZVMDNameSet> names = MakeShared<CZVMDNameSet>();
    if (!names) return 0;
    names->m_pData = static_cast<char*>(VALLOC(unpacked));
    if (!names->m_pData) return 0;
    uLongf size = unpacked;
    if (uncompress(reinterpret_cast<Bytef*>(names->m_pData), &size, static_cast<const Bytef*>(packed), stored) !=
        Z_OK)
        return 0;
    names->m_nLength = static_cast<unsigned>(size);
    m_ctx.ParseNameSet(names->m_pData, static_cast<int>(names->m_nLength));
    m_names = names;
    return 1;
}

int CZVMDFrame::ReadPlainLayers() {
    for (uint32_t i = 0; i < m_info.m_ulLayerCount; ++i) {
        CZVMDLayer& layer = m_pLayerObjs[i];
        char head[CZVMDLayer::kHeadLength];
        uint32_t at = m_info.m_arLayers[static_cast<int>(i)]->m_ulHeadOffset;
        if (!m_range.InFile(at, sizeof head) || !ReadAt(m_file, uint64_t(m_ulDataStart) + at, head, sizeof head) ||
            layer.ReadHead(head, sizeof head) != sizeof head || !UsableDims(layer))
            return 0;
        unsigned length = layer.GetDataLength();
        const char* table = nullptr;
        if (!ReadTable(layer.m_ulBlockSetOffset, length, table) || layer.ReadData(table, length) != length ||
            length == 0)
            return 0;
        if (m_arLayers.Add(&layer) < 0) return 0;
    }
    return 1;
}

int CZVMDFrame::ReadSealedLayers() {
    uint32_t n = m_info.m_ulLayerCount;
    unsigned headBytes = n * CZVMDLayer::kHeadLength;
    if (!m_range.InFile(m_ulOffsetSpace, headBytes)) return 0;
    char* heads = headBytes ? static_cast<char*>(VALLOC(headBytes)) : nullptr;
    if (headBytes && (!heads || !ReadAt(m_file, uint64_t(m_ulDataStart) + m_ulOffsetSpace, heads, headBytes))) {
        VFREE(heads);
        return 0;
    }
    m_ulOffsetSpace += headBytes;
    uint32_t space = m_info.m_lspaceLen;
    bool ok = space >= 4 && m_range.SetSpatialIndex(m_ulOffsetSpace, space);
    if (ok) {
        m_pSpaceIdxMem = static_cast<char*>(VALLOC(space));
        ok = m_pSpaceIdxMem && ReadAt(m_file, uint64_t(m_ulDataStart) + m_ulOffsetSpace, m_pSpaceIdxMem, space);
    }
    if (ok) CZVMDUnitCipher::DecipherBlock(m_pSpaceIdxMem, space - 4);
    for (uint32_t i = 0; ok && i < n; ++i) {
        CZVMDLayer& layer = m_pLayerObjs[i];
        uint32_t at = m_info.m_arLayers[static_cast<int>(i)]->m_ulHeadOffset;
        // The head must lie in the head block.
        if (at < kZVMDLayerHeadsOffset || at - kZVMDLayerHeadsOffset > headBytes - CZVMDLayer::kHeadLength) {
            ok = false;
            break;
        }
        char head[CZVMDLayer::kHeadLength];
        std::memcpy(head, heads + (at - kZVMDLayerHeadsOffset), sizeof head);
        CZVMDUnitCipher::DecipherBlock(head, sizeof head);
        unsigned length = 0;
        const char* table = nullptr;
        ok = layer.ReadHead(head, sizeof head) == sizeof head && UsableDims(layer) &&
             (length = layer.GetDataLength()) > 0 && ReadTable(layer.m_ulBlockSetOffset, length, table) &&
             layer.ReadData(table, length) == length && m_arLayers.Add(&layer) >= 0;
    }
    VFREE(heads);
    return ok ? 1 : 0;
}

int CZVMDFrame::ReadTable(uint32_t offset, unsigned length, const char*& out) {
    if (!m_range.TableInside(offset, length)) return 0;
    if (m_bSealed) {
        if (!m_pSpaceIdxMem) return 0;
        out = m_pSpaceIdxMem + (offset - m_ulOffsetSpace);
        return 1;
    }
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    void* bytes = shared ? shared->Allocate(length, false) : nullptr;
    if (!bytes || !ReadAt(m_file, uint64_t(m_ulDataStart) + offset, bytes, length)) return 0;
    out = static_cast<const char*>(bytes);
    return 1;
}

// --- Lookups ------------------------------------------------------------------

int CZVMDFrame::LoadIDTab(unsigned short level, const CVRect* rect, CVArray<CZVDBID>& ids) {
    if (!rect || rect->IsRectEmpty() || m_info.m_ulLayerCount == 0) return 0;
    unsigned short index = 0, start = 0, dataLevel = 0;
    if (!m_info.GetLayer(level, index, start, dataLevel)) return 0;
    if (index >= m_arLayers.GetSize() || !m_arLayers[index]) return 0;
    const CZVMDLayer& l = *m_arLayers[index];
    CVRect bound(m_info.m_lIdxMinX, m_info.m_lIdxMaxY, m_info.m_lIdxMaxX, m_info.m_lIdxMinY);
    if (bound.IsRectEmpty()) return 0;
    CVRect r = *rect;
    return CZVMDID_GetID(level, &r, index, start, dataLevel, level, &bound, l.m_nBlockSetCols, l.m_nBlockSetRows,
                         l.m_nBlockCols, l.m_nBlockRows, l.m_nParcelCols, l.m_nParcelRows, l.m_nUnitCols,
                         l.m_nUnitRows, ids, 0, nullptr, 0)
               ? 1
               : 0;
}

int CZVMDFrame::LayerOf(const CZVDBID* id) const {
    if (!id || m_strName.IsEmpty()) return -1;
    int layer = id->m_cLevelGroup;
    return layer >= 0 && layer < m_arLayers.GetSize() && layer < static_cast<int>(m_info.m_ulLayerCount) ? layer : -1;
}

void CZVMDFrame::LogIndexError(uint32_t entry, unsigned length) {
    if (m_pendingErrors.GetSize() >= static_cast<int>(kMaxPendingErrors)) return;
    _tavmo_vi::CVBundle bundle;
    bundle.SetString(CVString("key"), m_strName);
    bundle.SetString(CVString("filePath"), m_strDirectory);
    bundle.SetLong(CVString("ulBlockSetOffset"), entry);
    bundle.SetLong(CVString("m_ulOffsetSpace"), m_ulOffsetSpace);
    bundle.SetLong(CVString("ulIdxBlockSetLength"), length);
    bundle.SetLong(CVString("m_info.m_lspaceLen"), m_info.m_lspaceLen);
    bundle.SetLong(CVString("m_pSpaceIdxMem"), m_pSpaceIdxMem ? 1 : 0);
    m_pendingErrors.Add(bundle);
}

void CZVMDFrame::TakeIndexErrors(CVArray<_tavmo_vi::CVBundle>& out) {
    for (int i = 0; i < m_pendingErrors.GetSize(); ++i) out.Add(m_pendingErrors[i]);
    m_pendingErrors.RemoveAll();
}

void CZVMDFrame::ReportIndexErrors(const CVArray<_tavmo_vi::CVBundle>& records) {
    if (records.GetSize() == 0) return;
    _tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::QueryInstance();
    if (!monitor) return;
    for (int i = 0; i < records.GetSize(); ++i) {
        unsigned secs = 0, ms = 0;
        _tavmo_vi::V_GetTimeMilliSecs(secs, ms);
        monitor->AddLog(kMonitorIndexError, 1, static_cast<long long>(secs) * 1000 + ms, CVString("FrameIndexError"),
                        &records[i]);
    }
    _tavmo_vi::CMonitorVI::ReleaseInstance();
}

namespace {

// Reads one index table of T (cols x rows) at a data offset into out.
template <class T, class Read>
int LoadTable(CZVMDCache& cache, CZVDBID* id, int cols, int rows, Read read, std::shared_ptr<T>& out) {
    std::shared_ptr<T> table = MakeShared<T>();
    if (!table || !table->Init(static_cast<char>(cols), static_cast<char>(rows), 4) || table->GetLength() == 0)
        return 0;
    const char* bytes = nullptr;
    if (!read(table->GetLength(), bytes) || table->Read(bytes, table->GetLength()) != table->GetLength()) return 0;
    cache.Push(*id, table);
    out = table;
    return 1;
}

}  // namespace

int CZVMDFrame::LoadIndex(CZVDBID* id, std::shared_ptr<CZVMDIdxBlockSet>& set) {
    int li = LayerOf(id);
    uint32_t entry = 0;
    if (li < 0 || !m_arLayers[li]->GetEntry(static_cast<unsigned>(id->m_nBlock1), entry) || entry == kZVMDAbsentEntry)
        return 0;
    const CZVMDLayer& l = *m_arLayers[li];
    return LoadTable<CZVMDIdxBlockSet>(
        m_cache, id, l.m_nBlockCols, l.m_nBlockRows,
        [this, entry](unsigned length, const char*& bytes) {
            if (m_bSealed && (entry < m_ulOffsetSpace || !m_pSpaceIdxMem ||
                              uint64_t(entry - m_ulOffsetSpace) + length > m_info.m_lspaceLen)) {
                LogIndexError(entry, length);
                return 0;
            }
            ++m_nTableReads;
            return ReadTable(entry, length, bytes);
        },
        set);
}

int CZVMDFrame::LoadIndex(CZVDBID* id, CZVMDIdxBlockSet* set, std::shared_ptr<CZVMDIdxBlock>& block) {
    int li = LayerOf(id);
    uint32_t entry = 0;
    if (li < 0 || !set || !set->GetEntry(static_cast<unsigned>(id->m_nBlock2), entry) || entry == kZVMDAbsentEntry)
        return 0;
    const CZVMDLayer& l = *m_arLayers[li];
    return LoadTable<CZVMDIdxBlock>(
        m_cache, id, l.m_nParcelCols, l.m_nParcelRows,
        [this, entry](unsigned length, const char*& bytes) {
            ++m_nTableReads;
            return ReadTable(entry, length, bytes);
        },
        block);
}

int CZVMDFrame::LoadIndex(CZVDBID* id, CZVMDIdxBlock* block, std::shared_ptr<CZVMDIdxParcel>& parcel) {
    int li = LayerOf(id);
    uint32_t entry = 0;
    if (li < 0 || !block || !block->GetEntry(static_cast<unsigned>(id->m_nBlock3), entry) ||
        entry == kZVMDAbsentEntry)
        return 0;
    const CZVMDLayer& l = *m_arLayers[li];
    return LoadTable<CZVMDIdxParcel>(
        m_cache, id, l.m_nUnitCols, l.m_nUnitRows,
        [this, entry](unsigned length, const char*& bytes) {
            ++m_nTableReads;
            return ReadTable(entry, length, bytes);
        },
        parcel);
}

int CZVMDFrame::Descend(const CVString& name, int kind, unsigned short level, const CVRect* rect, CZVDBID& id,
                       std::shared_ptr<CZVMDIdxParcel>& parcel) {
    if (name.IsEmpty() || !LoadStorage(name, kind)) return 0;
    CVArray<CZVDBID> ids;
    if (!LoadIDTab(level, rect, ids) || ids.GetSize() != 1) return 0;
    const CZVDBID& tile = ids[0];
    ReducedId(id, tile, 3);
    parcel = std::dynamic_pointer_cast<CZVMDIdxParcel>(m_cache.Query(id));
    if (!parcel) {
        ReducedId(id, tile, 2);
        std::shared_ptr<CZVMDIdxBlock> block = std::dynamic_pointer_cast<CZVMDIdxBlock>(m_cache.Query(id));
        if (!block) {
            ReducedId(id, tile, 1);
            std::shared_ptr<CZVMDIdxBlockSet> set = std::dynamic_pointer_cast<CZVMDIdxBlockSet>(m_cache.Query(id));
            if (!set && !LoadIndex(&id, set)) return 0;
            ReducedId(id, tile, 2);
            if (!LoadIndex(&id, set.get(), block)) return 0;
        }
        ReducedId(id, tile, 3);
        if (!LoadIndex(&id, block.get(), parcel)) return 0;
    }
    ReducedId(id, tile, 4);
    return 1;
}

int CZVMDFrame::IsExisted(const CVString& name, int kind, unsigned short level, const CVRect* rect, int*, int) {
    CZVDBID id;
    std::shared_ptr<CZVMDIdxParcel> parcel;
    if (!Descend(name, kind, level, rect, id, parcel)) return 0;
    return IsExisted(&id, parcel.get(), nullptr, 0);
}

int CZVMDFrame::IsExisted(CZVDBID* id, CZVMDIdxParcel* parcel, int*, int) {
    uint32_t entry = 0;
    if (!parcel || LayerOf(id) < 0 || !parcel->GetEntry(static_cast<unsigned>(id->m_nBlock4), entry)) return 0;
    return entry != kZVMDEmptyUnitEntry && entry != kZVMDAbsentEntry ? 1 : 0;
}

int CZVMDFrame::LoadData(const CVString& name, int kind, unsigned short level, const CVRect* rect, CZVDBBuffer*,
                         CZVDBEntiyData* data) {
    CZVDBID id;
    std::shared_ptr<CZVMDIdxParcel> parcel;
    if (!data || !Descend(name, kind, level, rect, id, parcel)) return 0;
    return LoadEntiyData(&id, parcel.get(), nullptr, data);
}

int CZVMDFrame::LoadEntiyData(CZVDBID* id, CZVMDIdxParcel* parcel, CZVDBBuffer*, CZVDBEntiyData* data) {
    uint32_t entry = 0;
    if (!data || !parcel || LayerOf(id) < 0 || !parcel->GetEntry(static_cast<unsigned>(id->m_nBlock4), entry) ||
        entry == kZVMDAbsentEntry)
        return 0;
    if (entry == kZVMDEmptyUnitEntry) {
        data->m_pData = nullptr;
        data->m_nLength = data->m_nUnpacked = data->m_nPacked = data->m_nFormat = 0;
        data->m_bEmpty = 1;
        data->m_id = *id;
        data->m_names.reset();
        return 1;
    }
    if (!m_range.UnitInside(entry, kZVMDUnitHeadBytes)) return 0;
    uint64_t position = uint64_t(m_ulDataStart) + entry;
    char* window = nullptr;
    unsigned available = 0;
    char head[kZVMDUnitHeadBytes];
    if (m_fileBuf.Read(m_file, position, window, available) && available >= kZVMDUnitHeadBytes) {
        std::memcpy(head, window, sizeof head);
    } else {
        window = nullptr;
        if (!ReadAt(m_file, position, head, sizeof head)) return 0;
    }
    if (m_bSealed) CZVMDUnitCipher::DecipherHead(head, sizeof head);
    CZVMDUnitHead h;
    if (!ZVMDCheckUnitHead(head, h) || h.m_ulUnpacked > kMaxUnitBytes) return 0;
    uint32_t stored = h.StoredLength();
    unsigned total = kZVMDUnitHeadBytes + stored;
    if (!m_range.UnitInside(entry, total)) return 0;
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    char* unit = shared ? static_cast<char*>(shared->Allocate(total, false)) : nullptr;
    if (!unit) return 0;
    // Deciphered in the thread's buffer: the window keeps the stored bytes.
    if (window && available >= total) {
        std::memcpy(unit + kZVMDUnitHeadBytes, window + kZVMDUnitHeadBytes, stored);
    } else if (!ReadAt(m_file, position + kZVMDUnitHeadBytes, unit + kZVMDUnitHeadBytes, stored)) {
        return 0;
    }
    std::memcpy(unit, head, sizeof head);
    if (m_bSealed) CZVMDUnitCipher::DecipherUnit(unit, total);
    data->m_pData = unit + kZVMDUnitHeadBytes;
    data->m_nLength = stored;
    data->m_nUnpacked = h.m_ulUnpacked;
    data->m_nPacked = h.m_ulPacked;
    data->m_nFormat = h.m_ulFormat;
    data->m_bEmpty = 0;
    data->m_nDecodeOption = m_nDecodeOption;
    data->m_id = *id;
    data->m_names = m_names;
    return 1;
}

CZVDBEntiy* CZVMDFrame::Decode(const CZVDBEntiyData& data) const {
    CZVDBEntiy* entity = VNEW(CZVDBEntiy);
    if (!entity || !entity->SetID(data.m_id)) {
        VDelete(entity);
        return nullptr;
    }
    if (data.m_bEmpty) {
        entity->m_bNoData = 1;
        return entity;
    }
    uint32_t u = data.m_nUnpacked;
    bool ok = data.m_pData && u > 0 && u <= kMaxUnitBytes && (data.m_nPacked != 0 || data.m_nLength == u);
    const char* bytes = data.m_pData;
    char* inflated = nullptr;
    if (ok && data.m_nPacked != 0) {
        // A buffer of this call: decodes run outside the owner's lock.
        inflated = static_cast<char*>(VALLOC(u));
        uLongf size = u;
        ok = inflated &&
             uncompress(reinterpret_cast<Bytef*>(inflated), &size, reinterpret_cast<const Bytef*>(data.m_pData),
                        data.m_nLength) == Z_OK &&
             size == u;
        bytes = inflated;
    }
    if (ok) {
        CZVMDPBContex ctx;
        ctx.SetBound(data.m_id.m_rcBound);
        // The storage's names, from the bytes the record shares.
        if (data.m_names) ctx.ParseNameSet(data.m_names->m_pData, static_cast<int>(data.m_names->m_nLength));
        ok = entity->Read(ctx, bytes, u, data.m_nFormat, data.m_nDecodeOption) == static_cast<int>(u);
        ctx.Release();
    }
    VFREE(inflated);
    if (!ok) {
        VDelete(entity);
        return nullptr;
    }
    return entity;
}

std::shared_ptr<CZVDBEntiy> CZVMDFrame::DecodeEntity(CZVDBEntiyData* data) {
    CZVDBEntiy* entity = data ? Decode(*data) : nullptr;
    if (!entity) return std::shared_ptr<CZVDBEntiy>();
    return std::shared_ptr<CZVDBEntiy>(entity, [](CZVDBEntiy* e) { VDelete(e); });
}

int CZVMDFrame::LoadEntiy(CZVDBID* id, CZVMDIdxParcel* parcel, CZVDBEntiy*& entity) {
    CZVDBEntiyData data;
    if (!LoadEntiyData(id, parcel, nullptr, &data)) return 0;
    entity = Decode(data);
    return entity ? 1 : 0;
}

CZVDBEntiy* CZVMDFrame::Query(const CVString& name, int kind, unsigned short level, const CVRect* rect) {
    CZVDBID id;
    std::shared_ptr<CZVMDIdxParcel> parcel;
    CZVDBEntiy* entity = nullptr;
    if (!Descend(name, kind, level, rect, id, parcel) || !LoadEntiy(&id, parcel.get(), entity)) return nullptr;
    return entity;
}

}  // namespace _tavmo_framework
