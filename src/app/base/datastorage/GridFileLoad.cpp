// CGridFileCache: opening, checking, repairing and recreating the pair, and
// the clean stop.
#include <zlib.h>

#include <algorithm>
#include <new>

#include "GridFileCache.h"
#include "GridFileFormat.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using namespace gridfile;

namespace {

const char kSuffix[] = "v2";
const char kJournalSuffix[] = ".jnl";
const char kBadSuffix[] = ".bad";
const char kTempSuffix[] = ".tmp";

void RemoveIfExists(const CVString& path) {
    if (CVFile::IsFileExist(path)) CVFile::Remove(path);
}

// Blocks a data file of this length holds (a short last block counts).
long long BlocksInFile(long long length) {
    return length <= kDataHeaderSize ? 0 : (length - kDataHeaderSize + kBlockSize - 1) / kBlockSize;
}

// The size bytes at the start of a file of length bytes, whose first field
// is that size.
bool ReadHeader(CVFile& file, long long length, uint8_t* header, int size) {
    return length >= size && file.Seek(0, CVFile::begin) == 0 &&
           file.Read(header, static_cast<unsigned int>(size)) == static_cast<unsigned int>(size) &&
           GetI32(header) == size;
}

// Writes bytes as a new file at path + ".tmp" and renames it over path,
// durably.
bool ReplaceFile(const CVString& path, const uint8_t* bytes, size_t length) {
    const void* parts[] = {bytes};
    const unsigned int sizes[] = {static_cast<unsigned int>(length)};
    return VWriteFileDurably(path, path + kTempSuffix, parts, sizes, 1);
}

}  // namespace

CGridFileCache::CGridFileCache() : m_link(std::make_shared<BatchLink>()) {
    m_link->cache = this;
    m_mutex.Create("GridFileCache", 1);
}

CGridFileCache::~CGridFileCache() {
    {
        // A batch still holding this cache no longer reaches it.
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->cache = nullptr;
    }
    Uninit();
}

int CGridFileCache::Init(const CVString& indexPath, const CVString& dataPath, int entryCount, int maxDataBytes) {
    if (entryCount <= 0 || indexPath.IsEmpty() || dataPath.IsEmpty() || indexPath == dataPath) return 0;
    CVMutexLock lock(m_mutex);
    Uninit();
    // Files of the earlier format.
    RemoveIfExists(indexPath);
    RemoveIfExists(dataPath);
    m_strIndexPath = indexPath + kSuffix;
    m_strDataPath = dataPath + kSuffix;
    m_strJournalPath = m_strIndexPath + kJournalSuffix;
    m_nMaxBlocks = maxDataBytes > 0 ? maxDataBytes / kBlockSize : 0;
    m_pEntries = VNew<IndexNode>(entryCount, __FILE__, __LINE__);
    if (!m_pEntries) return 0;
    m_nEntryCount = entryCount;
    const int loaded = Load();
    if (!loaded) Uninit();
    return loaded;
}

void CGridFileCache::Uninit() {
    CVMutexLock lock(m_mutex);
    // What a batch gathered is committed first (a failure repairs the pair).
    if (m_bReady && m_pending) CommitOrRecover();
    if (m_bReady) WriteCleanPicture();
    m_bReady = false;
    CloseFiles();
    m_journal.Close();
    m_keyMap.clear();
    IntVector().swap(m_nextBlock);
    m_nFreeCount = 0;
    IntVector().swap(m_touched);
    IntVector().swap(m_blocks);
    Bytes().swap(m_scratch);
    m_redo.Release();
    m_direct.Release();
    ByteVector().swap(m_freed);
    IntVector().swap(m_freedList);
    if (m_pEntries) VDelete(m_pEntries);
    m_pEntries = nullptr;
    m_nEntryCount = 0;
    m_indexHeader = {};
    m_dataHeader = {};
}

bool CGridFileCache::OpenFiles() {
    const unsigned int mode = CVFile::modeReadWrite | CVFile::modeBinary;
    if (!m_indexFile.IsOpened() && !m_indexFile.Open(m_strIndexPath, mode)) return false;
    if (!m_dataFile.IsOpened() && !m_dataFile.Open(m_strDataPath, mode)) return false;
    return true;
}

void CGridFileCache::CloseFiles() {
    m_indexFile.Close();
    m_dataFile.Close();
}

// Replays the journal, checks the pair and builds the block chains: from the
// clean-stop picture when it still matches, else by reading every record's
// chain. A pair that fails its checks is recreated.
int CGridFileCache::Load() {
    m_bReady = false;
    CloseFiles();
    if (!m_journal.IsOpen() && !m_journal.Open(m_strJournalPath)) return 0;
    try {
        Bytes journal;
        const JournalKind kind = m_journal.Read(m_nEntryCount, m_nMaxBlocks, journal);
        const bool haveIndex = CVFile::IsFileExist(m_strIndexPath);
        const bool haveData = CVFile::IsFileExist(m_strDataPath);
        if (!haveIndex || !haveData) {
            if (haveIndex || haveData) Discard("missing file", false);
            return ResetCache();
        }
        if (!OpenFiles()) return 0;
        if (kind == kJournalRedo) {
            const long long blocks = std::max<long long>(m_nMaxBlocks, BlocksInFile(m_dataFile.GetLength()));
            CGridJournal::Apply(journal.data(), journal.size(), m_indexFile, EntryOffset(m_nEntryCount), m_dataFile,
                                BlockOffset(0) + blocks * kBlockSize);
        }
        Bytes image;
        const char* check = "";
        LoadResult result = LoadIndex(image, check);
        if (result == kLoaded) result = LoadDataHeader(check);
        if (result != kLoaded) {
            Discard(check, result == kDamaged);
            return ResetCache();
        }
        const uint32_t indexCrc = static_cast<uint32_t>(crc32(0L, image.data(), static_cast<uInt>(image.size())));
        Bytes().swap(image);
        bool built = kind == kJournalClean && UseCleanPicture(journal, indexCrc);
        Bytes().swap(journal);
        if (!built) built = Rebuild();
        if (!built || !m_journal.MarkEmpty()) {
            CloseFiles();
            return 0;
        }
        m_bReady = true;
        return 1;
    } catch (const std::bad_alloc&) {
        CloseFiles();
        return 0;
    }
}

CGridFileCache::LoadResult CGridFileCache::LoadIndex(Bytes& image, const char*& check) {
    const int count = m_nEntryCount;
    const long long length = m_indexFile.GetLength();
    uint8_t header[kIndexHeaderSize];
    check = "index header";
    if (!ReadHeader(m_indexFile, length, header, kIndexHeaderSize)) return kDamaged;
    check = "index version";
    if (GetI32(header + 4) != kVersion) return kOtherFormat;
    check = "index entry count";
    if (GetI32(header + 8) != count) return kOtherFormat;
    const int newest = GetI32(header + 12);
    const int oldest = GetI32(header + 16);
    check = "index ends";
    if (newest < 0 || newest >= count || oldest < 0 || oldest >= count) return kDamaged;
    check = "index entries";
    if (length < EntryOffset(count)) return kDamaged;
    image.resize(static_cast<size_t>(EntryOffset(count)));
    std::memcpy(image.data(), header, sizeof(header));
    const unsigned int rest = static_cast<unsigned int>(image.size() - sizeof(header));
    if (m_indexFile.Read(image.data() + sizeof(header), rest) != rest) return kDamaged;
    std::memcpy(m_pEntries, image.data() + kIndexHeaderSize, rest);
    m_indexHeader = {kIndexHeaderSize, kVersion, count, newest, oldest};

    // Every entry once on the list from the newest to the oldest, the links
    // agreeing both ways.
    check = "index links";
    ByteVector seen(static_cast<size_t>(count), 0);
    int previous = -1;
    int at = newest;
    for (int n = 0; n < count; ++n) {
        if (at < 0 || at >= count || seen[at] || m_pEntries[at].nNewer != previous) return kDamaged;
        seen[at] = 1;
        previous = at;
        at = m_pEntries[at].nOlder;
    }
    if (at != -1 || previous != oldest) return kDamaged;
    return kLoaded;
}

CGridFileCache::LoadResult CGridFileCache::LoadDataHeader(const char*& check) {
    const long long length = m_dataFile.GetLength();
    uint8_t header[kDataHeaderSize];
    check = "data header";
    if (!ReadHeader(m_dataFile, length, header, kDataHeaderSize)) return kDamaged;
    check = "data version";
    if (GetI32(header + 4) != kVersion) return kOtherFormat;
    const int blockCount = GetI32(header + 8);
    check = "block count";
    if (blockCount < 0 || blockCount > std::max<long long>(m_nMaxBlocks, BlocksInFile(length))) return kDamaged;
    m_dataHeader = {kDataHeaderSize, kVersion, blockCount, GetI32(header + 12)};
    return kLoaded;
}

// The chains kept at the last clean stop, when the pair still matches them:
// same headers and index bytes, every block in one record or on the free
// chain, and the free chain on disk as kept.
bool CGridFileCache::UseCleanPicture(const Bytes& picture, uint32_t indexCrc) {
    const int blockCount = m_dataHeader.nBlockCount;
    if (picture.size() != 12 + 4 * static_cast<size_t>(blockCount)) return false;
    const uint8_t* p = picture.data();
    if (GetI32(p) != blockCount || GetI32(p + 4) != m_dataHeader.nFirstFree || GetU32(p + 8) != indexCrc) {
        return false;
    }
    m_nextBlock.resize(static_cast<size_t>(blockCount));
    if (blockCount > 0) std::memcpy(m_nextBlock.data(), p + 12, 4 * static_cast<size_t>(blockCount));
    ByteVector used(static_cast<size_t>(blockCount), 0);
    int claimed = 0;
    // Claims count blocks of the chain from first; false when it leaves the
    // file, meets a claimed block or does not end where it should.
    auto claim = [&](int first, int count, bool open) {
        int b = first;
        for (int i = 0; i < count || open; ++i) {
            if (open && b == -1) return true;
            if (b < 0 || b >= blockCount || used[b] || claimed >= blockCount) return false;
            used[b] = 1;
            ++claimed;
            b = m_nextBlock[b];
        }
        return b == -1;
    };
    m_keyMap.clear();
    bool emptySeen = false;
    for (int e = m_indexHeader.nNewest; e != -1; e = m_pEntries[e].nOlder) {
        const IndexNode& node = m_pEntries[e];
        const int keyLength = KeyFieldLength(node.szKey);
        if (keyLength == 0) {
            if (node.nFirstBlock != -1 || node.nLength != 0) return false;
            emptySeen = true;
            continue;
        }
        if (emptySeen || keyLength < 0 || node.nLength < 1 ||
            !claim(node.nFirstBlock, BlocksFor(static_cast<unsigned int>(node.nLength)), false) ||
            !m_keyMap.emplace(CVString(node.szKey), e).second) {
            return false;
        }
    }
    const int recordBlocks = claimed;
    if (!claim(m_dataHeader.nFirstFree, 0, true) || claimed != blockCount) return false;
    m_nFreeCount = blockCount - recordBlocks;
    // The free chain as it stands on disk.
    for (int b = m_dataHeader.nFirstFree; b != -1; b = m_nextBlock[b]) {
        uint8_t bytes[kBlockHeaderSize];
        if (m_dataFile.Seek(BlockOffset(b), CVFile::begin) < 0 || m_dataFile.Read(bytes, sizeof(bytes)) != sizeof(bytes)) {
            return false;
        }
        const BlockHeader h = BlockHeader::Load(bytes);
        if (h.kind != kKindNext || h.wholeCheck || h.state != kStateFree || h.next != m_nextBlock[b]) return false;
    }
    return true;
}

// Reads the chain of every record (dropping the records whose chain or
// header fails), puts the empty entries at the old end, and makes every
// block no record holds free, in block order.
bool CGridFileCache::Rebuild() {
    const int blockCount = m_dataHeader.nBlockCount;
    m_keyMap.clear();
    m_touched.clear();
    ClearWrites();
    m_nextBlock.assign(static_cast<size_t>(blockCount), -1);
    ByteVector used(static_cast<size_t>(blockCount), 0);
    IntVector kept, emptied;
    for (int e = m_indexHeader.nNewest; e != -1; e = m_pEntries[e].nOlder) {
        IndexNode& node = m_pEntries[e];
        const int keyLength = KeyFieldLength(node.szKey);
        bool keep = false;
        if (keyLength > 0 && node.nLength > 0 && BlocksFor(static_cast<unsigned int>(node.nLength)) <= blockCount &&
            m_keyMap.find(CVString(node.szKey)) == m_keyMap.end()) {
            keep = ReadChain(e, used, m_blocks);
        }
        if (keep) {
            for (size_t i = 0; i < m_blocks.size(); ++i) {
                m_nextBlock[m_blocks[i]] = i + 1 < m_blocks.size() ? m_blocks[i + 1] : -1;
            }
            m_keyMap.emplace(CVString(node.szKey), e);
            kept.push_back(e);
            continue;
        }
        if (keyLength != 0 || node.nFirstBlock != -1 || node.nLength != 0) {
            node.nFirstBlock = -1;
            node.nLength = 0;
            std::memset(node.szKey, 0, sizeof(node.szKey));
            Touch(e);
        }
        emptied.push_back(e);
    }
    // Relink: the records in their order, then the empty entries.
    kept.insert(kept.end(), emptied.begin(), emptied.end());
    for (size_t i = 0; i < kept.size(); ++i) {
        IndexNode& node = m_pEntries[kept[i]];
        const int newer = i > 0 ? kept[i - 1] : -1;
        const int older = i + 1 < kept.size() ? kept[i + 1] : -1;
        if (node.nNewer != newer || node.nOlder != older) {
            node.nNewer = newer;
            node.nOlder = older;
            Touch(kept[i]);
        }
    }
    m_indexHeader.nNewest = kept.front();
    m_indexHeader.nOldest = kept.back();

    m_nFreeCount = 0;
    int last = -1;
    m_dataHeader.nFirstFree = -1;
    BlockHeader free;
    uint8_t bytes[kBlockHeaderSize];
    for (int b = blockCount - 1; b >= 0; --b) {
        if (used[b]) continue;
        m_nextBlock[b] = last;
        free.next = last;
        free.Store(bytes);
        m_redo.Add(kRedoData, BlockOffset(b), bytes, kBlockHeaderSize);
        last = b;
        ++m_nFreeCount;
    }
    m_dataHeader.nFirstFree = last;
    return Commit();
}

// The blocks of entry's record as its chain on disk gives them, each header
// (and the record header) as a finished record has them, none of them used
// yet; they are marked used when the chain holds.
bool CGridFileCache::ReadChain(int entry, ByteVector& used, IntVector& blocks) {
    const IndexNode& node = m_pEntries[entry];
    const int count = BlocksFor(static_cast<unsigned int>(node.nLength));
    const int blockCount = m_dataHeader.nBlockCount;
    blocks.clear();
    const bool held = Walk(node, count, blockCount, used, blocks);
    for (int b : blocks) used[b] = held ? 1 : 0;
    return held;
}

bool CGridFileCache::Walk(const IndexNode& node, int count, int blockCount, ByteVector& used, IntVector& blocks) {
    int b = node.nFirstBlock;
    uint8_t bytes[kFirstPayloadOffset];
    for (int i = 0; i < count; ++i) {
        if (b < 0 || b >= blockCount || used[b]) return false;
        used[b] = 1;
        blocks.push_back(b);
        const unsigned int want = i == 0 ? kFirstPayloadOffset : kBlockHeaderSize;
        if (m_dataFile.Seek(BlockOffset(b), CVFile::begin) < 0 || m_dataFile.Read(bytes, want) != want) return false;
        const BlockHeader h = BlockHeader::Load(bytes);
        if (h.state != kStateUsed) return false;
        if (i == 0) {
            if (h.kind != kKindFirst || h.payloadOffset != kFirstPayloadOffset ||
                GetI32(bytes + kBlockHeaderSize) != node.nLength) {
                return false;
            }
            unsigned short key[kKeyUnits];
            std::memcpy(key, bytes + kBlockHeaderSize + 8, sizeof(key));
            if (!SameKey(key, node.szKey)) return false;
        } else if (h.kind != kKindNext || h.wholeCheck || h.payloadOffset != kNextPayloadOffset) {
            return false;
        }
        b = h.next;
    }
    return b == -1;
}

// Empties the cache: both files replaced by empty ones (written beside and
// renamed over, so a stop part-way leaves a pair Init can open).
int CGridFileCache::ResetCache() {
    m_bReady = false;
    DropGathered();
    m_keyMap.clear();
    m_touched.clear();
    ClearWrites();
    m_nextBlock.clear();
    m_nFreeCount = 0;
    const int count = m_nEntryCount;
    m_indexHeader = {kIndexHeaderSize, kVersion, count, 0, count - 1};
    for (int i = 0; i < count; ++i) {
        IndexNode& node = m_pEntries[i];
        node.nNewer = i - 1;
        node.nOlder = i + 1 < count ? i + 1 : -1;
        node.nFirstBlock = -1;
        node.nLength = 0;
        std::memset(node.szKey, 0, sizeof(node.szKey));
    }
    m_dataHeader = {kDataHeaderSize, kVersion, 0, -1};
    CloseFiles();
    // No stale redo record may reach the new files.
    if (!m_journal.IsOpen() || !m_journal.MarkEmpty()) return 0;
    try {
        Bytes index(static_cast<size_t>(EntryOffset(count)));
        uint8_t data[kDataHeaderSize];
        PackHeaders(index.data(), data);
        std::memcpy(index.data() + kIndexHeaderSize, m_pEntries, index.size() - kIndexHeaderSize);
        if (!ReplaceFile(m_strIndexPath, index.data(), index.size()) ||
            !ReplaceFile(m_strDataPath, data, sizeof(data)) || !OpenFiles()) {
            CloseFiles();
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_bReady = true;
    return 1;
}

// Logs why the pair goes; a damaged pair is kept as "<path>v2.bad" (one
// copy, the latest).
void CGridFileCache::Discard(const char* check, bool keepCopy) {
    _tavmo_vi::CVMonitor::AddLog(_tavmo_vi::CVMonitor::MONITOR_REPORT, "Engine", "resetFileCache: %s", check);
    if (!keepCopy) return;
    CloseFiles();
    CVFile::Rename(m_strIndexPath, m_strIndexPath + kBadSuffix);
    CVFile::Rename(m_strDataPath, m_strDataPath + kBadSuffix);
}

// The clean-stop record: the data header, the index bytes' CRC-32 and the
// next block of every block.
void CGridFileCache::WriteCleanPicture() {
    try {
        const int blockCount = m_dataHeader.nBlockCount;
        Bytes record(kJournalHeaderSize + 12 + 4 * static_cast<size_t>(blockCount));
        uint8_t* p = record.data() + kJournalHeaderSize;
        uint8_t header[kIndexHeaderSize], data[kDataHeaderSize];
        PackHeaders(header, data);
        uLong crc = crc32(0L, header, sizeof(header));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(m_pEntries),
                    static_cast<uInt>(sizeof(IndexNode) * static_cast<size_t>(m_nEntryCount)));
        PutI32(p, blockCount);
        PutI32(p + 4, m_dataHeader.nFirstFree);
        PutU32(p + 8, static_cast<uint32_t>(crc));
        if (blockCount > 0) std::memcpy(p + 12, m_nextBlock.data(), 4 * static_cast<size_t>(blockCount));
        m_journal.Write(kJournalClean, m_nEntryCount, m_nMaxBlocks, record);
    } catch (const std::bad_alloc&) {
        // The next Init reads the chains from the files instead.
    }
}

// After a failed write: the pair as the files and the journal hold it (the
// chains read again, so blocks of the unfinished write return).
void CGridFileCache::Recover() {
    DropGathered();
    m_touched.clear();
    ClearWrites();
    if (!Load()) CloseFiles();
}

void CGridFileCache::DropGathered() {
    if (m_pending) m_batchLost = true;
    m_pending = false;
}

}  // namespace _tavmo_framework
