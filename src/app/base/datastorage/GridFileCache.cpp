// CGridFileCache: storing, reading and removing records.
#include "GridFileCache.h"

#include <algorithm>
#include <memory>
#include <new>

#include "GridFileFormat.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using namespace gridfile;

namespace {

// Touched entries at most this far apart go out as one run (the entries
// between them rewritten as they are).
constexpr int kEntryGap = 48;

// Bytes of blocks [i, end) of a record of n bytes in count blocks, when
// written (or read) in a row: whole blocks, but only as much of the
// record's last block as it uses.
unsigned int RunBytes(size_t i, size_t end, size_t count, unsigned int n) {
    if (end < count) return static_cast<unsigned int>((end - i) * kBlockSize);
    const unsigned int before = i == 0 ? 0 : kFirstRoom + static_cast<unsigned int>(i - 1) * kNextRoom;
    const unsigned int headers =
        static_cast<unsigned int>((end - i) * kBlockHeaderSize) + (i == 0 ? kRecordHeaderSize : 0);
    return headers + (n - before);
}

// The record's blocks [i, end) (consecutive in the file) laid out at out;
// done counts the payload bytes placed so far. The first block takes the
// state firstState.
void FillRun(uint8_t* out, const unsigned short* field, const unsigned char* bytes, unsigned int length,
             uint16_t fold, uint32_t checksum, uint8_t firstState, const std::vector<int, _tavmo_vi::VSTLAllocator<int>>& blocks,
             size_t i, size_t end, unsigned int& done) {
    for (size_t j = i; j < end; ++j) {
        BlockHeader h;
        h.next = j + 1 < blocks.size() ? blocks[j + 1] : -1;
        h.state = kStateUsed;
        uint8_t* at = out + h.payloadOffset;
        if (j == 0) {
            h.kind = kKindFirst;
            h.wholeCheck = true;
            h.state = firstState;
            h.reserved = fold;
            h.payloadOffset = kFirstPayloadOffset;
            PutU32(out + kBlockHeaderSize, length);
            PutU32(out + kBlockHeaderSize + 4, checksum);
            std::memcpy(out + kBlockHeaderSize + 8, field, kKeyUnits * sizeof(unsigned short));
            at = out + kFirstPayloadOffset;
        }
        h.Store(out);
        const unsigned int room = static_cast<unsigned int>(kBlockSize - h.payloadOffset);
        const unsigned int part = std::min(room, length - done);
        std::memcpy(at, bytes + done, part);
        done += part;
        out = at + part;
    }
}

}  // namespace

int CGridFileCache::AddGridMemData(const CVString& key, const unsigned char* bytes, unsigned int length) {
    unsigned short field[kKeyUnits];
    if (!bytes || length < 1 || !FillKeyField(key, field)) return 0;
    CVMutexLock lock(m_mutex);
    if (!m_bReady) return 0;
    // A record takes the oldest entry and becomes the newest: a list of one
    // entry cannot take any.
    const int count = m_nEntryCount;
    const IndexNode* e = m_pEntries;
    const int newest = m_indexHeader.nNewest, oldest = m_indexHeader.nOldest;
    if (e[newest].nOlder < 0 || e[newest].nOlder >= count || e[oldest].nNewer < 0 || e[oldest].nNewer >= count) {
        return 0;
    }
    const int needed = BlocksFor(length);
    if (needed > m_nMaxBlocks) {
        _tavmo_vi::CVMonitor::AddLog(_tavmo_vi::CVMonitor::MONITOR_REPORT, "Engine",
                                     "gridFileCache: a record of %u bytes exceeds the data file", length);
        return 0;
    }
    try {
        const bool gather = Gathering();
        // Blocks a batch freed are not free on disk yet.
        if (!gather && m_pending && !CommitOrRecover()) return 0;
        return Store(key, field, bytes, length, gather);
    } catch (const std::bad_alloc&) {
        Recover();
        return 0;
    }
}

bool CGridFileCache::Gathering() {
    const uint64_t id = CGridFileBatch::Current();
    if (id == 0) return false;
    if (m_batch == id) return true;
    // Another batch's changes wait here: this call commits them.
    if (m_pending) return false;
    CGridFileBatch::Join(m_link);
    m_batch = id;
    return true;
}

bool CGridFileCache::EndBatch(uint64_t id) {
    CVMutexLock lock(m_mutex);
    if (m_batch != id) return true;
    m_batch = 0;
    bool ok = !m_batchLost;
    m_batchLost = false;
    if (m_pending && !CommitOrRecover()) ok = false;
    return ok;
}

int CGridFileCache::Store(const CVString& key, const unsigned short* field, const unsigned char* bytes,
                          unsigned int length, bool gather) {
    const int needed = BlocksFor(length);
    // One search finds the key or where it goes; looked up again only when
    // making room removed records.
    auto found = m_keyMap.lower_bound(key);
    const auto held = [&] { return found != m_keyMap.end() && !(key < found->first); };
    const size_t records = m_keyMap.size();
    // Gathered also when the key's own record made the room: its removal and
    // the new record then go in one commit, so a stop between them never
    // loses the key.
    bool gathered = gather;
    if (!MakeRoom(needed, held() ? found->second : -1, gathered)) return 0;
    if (m_keyMap.size() != records) found = m_keyMap.lower_bound(key);
    const int old = held() ? found->second : -1;

    // Blocks free in the committed state (in a batch: free now, as nothing
    // reaches the data file before the commit): the head of the free
    // chain, then new ones at the end of the file.
    IntVector taken;
    m_blocks.clear();
    int b = m_dataHeader.nFirstFree;
    while (static_cast<int>(m_blocks.size()) < needed && b != -1) {
        m_blocks.push_back(b);
        b = m_nextBlock[b];
    }
    const int remainingFree = b;
    taken.assign(m_blocks.begin(), m_blocks.end());
    int blockCount = m_dataHeader.nBlockCount;
    while (static_cast<int>(m_blocks.size()) < needed) m_blocks.push_back(blockCount++);
    m_nextBlock.resize(static_cast<size_t>(blockCount), -1);
    const int target = old >= 0 ? old : m_indexHeader.nOldest;
    if (old < 0) found = m_keyMap.emplace_hint(found, key, target);  // before any change: it may throw

    const uint16_t fold = RecordFold(bytes, length);
    if (!WriteRecord(field, bytes, length, fold, m_blocks, gathered)) {
        if (old < 0) m_keyMap.erase(found);
        m_nextBlock.resize(static_cast<size_t>(m_dataHeader.nBlockCount));
        RestoreFreeHeaders(taken);
        return 0;
    }
    m_dataHeader.nFirstFree = remainingFree;
    m_nFreeCount -= static_cast<int>(taken.size());
    m_dataHeader.nBlockCount = blockCount;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        m_nextBlock[m_blocks[i]] = i + 1 < m_blocks.size() ? m_blocks[i + 1] : -1;
    }
    IndexNode& node = m_pEntries[target];
    if (node.nFirstBlock >= 0) {
        // The old record of the key, or the record of the oldest entry.
        if (old < 0) m_keyMap.erase(CVString(node.szKey));
        FreeRecord(target);
    }
    node.nFirstBlock = m_blocks[0];
    node.nLength = static_cast<int>(length);
    std::memcpy(node.szKey, field, sizeof(node.szKey));
    Touch(target);
    MakeNewest(target);
    if (gather) {
        m_pending = true;
        return 1;
    }
    if (gathered) return CommitOrRecover() ? 1 : 0;
    // The record is finished.
    BlockHeader first;
    first.kind = kKindFirst;
    first.wholeCheck = true;
    first.state = kStateUsed;
    first.reserved = fold;
    first.next = m_blocks.size() > 1 ? m_blocks[1] : -1;
    first.payloadOffset = kFirstPayloadOffset;
    uint8_t header[kBlockHeaderSize];
    first.Store(header);
    m_redo.Add(kRedoData, BlockOffset(m_blocks[0]), header, kBlockHeaderSize);
    return CommitOrRecover() ? 1 : 0;
}

// Evicts records from the old end, in one commit, until needed blocks are
// free or can be added; the record of entry keep goes only when nothing else
// makes room, and then nothing is committed here (gather becomes true).
bool CGridFileCache::MakeRoom(int needed, int keep, bool& gather) {
    const int growth = std::max(0, m_nMaxBlocks - m_dataHeader.nBlockCount);
    int have = m_nFreeCount + growth;
    if (have >= needed) return true;
    IntVector victims;
    for (int pass = 0; pass < 2 && have < needed; ++pass) {
        for (int e = m_indexHeader.nOldest; e != -1 && have < needed; e = m_pEntries[e].nNewer) {
            const IndexNode& node = m_pEntries[e];
            if (node.nFirstBlock < 0 || (pass == 0) == (e == keep)) continue;
            victims.push_back(e);
            have += BlocksFor(static_cast<unsigned int>(node.nLength));
        }
    }
    if (have < needed) return false;
    for (int e : victims) {
        m_keyMap.erase(CVString(m_pEntries[e].szKey));
        FreeRecord(e);
        MoveToOldEnd(e);
    }
    if (!gather && std::find(victims.begin(), victims.end(), keep) != victims.end()) {
        gather = true;
        return true;
    }
    if (gather) {
        m_pending = true;
        return true;
    }
    return CommitOrRecover();
}

// Writes the record's blocks (the first one marked unfinished) and flushes,
// each run of consecutive blocks in one write; gathered for a batch, puts
// them finished into the writes of the commit instead: ahead of the journal
// record when every block is free in the committed state, else into it.
bool CGridFileCache::WriteRecord(const unsigned short* field, const unsigned char* bytes, unsigned int length,
                                 uint16_t fold, const IntVector& blocks, bool gather) {
    const uint32_t checksum = RecordChecksum(bytes, length);
    bool ahead = gather;
    for (size_t i = 0; ahead && i < blocks.size(); ++i) ahead = !FreedSinceCommit(blocks[i]);
    CGridRedo& gathered = ahead ? m_direct : m_redo;
    unsigned int done = 0;
    for (size_t i = 0; i < blocks.size();) {
        size_t end = i + 1;
        while (end < blocks.size() && blocks[end] == blocks[end - 1] + 1) ++end;
        const unsigned int used = RunBytes(i, end, blocks.size(), length);
        // Gathered runs are whole blocks (the last one's rest zero), so that
        // records in a row of blocks join into one write.
        const unsigned int size = gather ? static_cast<unsigned int>((end - i) * kBlockSize) : used;
        uint8_t* out = nullptr;
        if (gather) {
            out = gathered.Append(kRedoData, BlockOffset(blocks[i]), size);
        } else {
            m_scratch.resize(size);
            out = m_scratch.data();
        }
        FillRun(out, field, bytes, length, fold, checksum, gather ? kStateUsed : kStateWriting, blocks, i, end, done);
        std::memset(out + used, 0, size - used);
        if (!gather && (m_dataFile.Seek(BlockOffset(blocks[i]), CVFile::begin) < 0 ||
                        m_dataFile.Write(out, size) != size)) {
            return false;
        }
        i = end;
    }
    return gather || m_dataFile.Flush();
}

// After a failed record write: the free blocks it took get their headers
// back, so the free chain on disk holds again.
void CGridFileCache::RestoreFreeHeaders(const IntVector& taken) {
    BlockHeader free;
    uint8_t bytes[kBlockHeaderSize];
    for (int b : taken) {
        free.next = m_nextBlock[b];
        free.Store(bytes);
        if (m_dataFile.Seek(BlockOffset(b), CVFile::begin) < 0 || m_dataFile.Write(bytes, sizeof(bytes)) != sizeof(bytes)) {
            Recover();
            return;
        }
    }
    if (!m_dataFile.Flush()) Recover();
}

int CGridFileCache::AskForGridMemData(const CVString& key, unsigned char*& buffer, unsigned int& length) {
    buffer = nullptr;
    length = 0;
    CVMutexLock lock(m_mutex);
    if (!m_bReady) return 0;
    // A record gathered for a batch is not in the data file yet.
    if (m_pending && !CommitOrRecover()) return 0;
    auto found = m_keyMap.find(key);
    if (found == m_keyMap.end()) return 0;
    try {
        return ReadRecord(found->second, buffer, length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Reads entry's record into a new buffer, checking every block header, the
// record header and both checksums; a record that fails is removed.
int CGridFileCache::ReadRecord(int entry, unsigned char*& buffer, unsigned int& length) {
    const IndexNode& node = m_pEntries[entry];
    const unsigned int n = static_cast<unsigned int>(node.nLength);
    m_blocks.clear();
    for (int b = node.nFirstBlock, i = BlocksFor(n); i > 0; --i, b = m_nextBlock[b]) m_blocks.push_back(b);
    std::unique_ptr<unsigned char, void (*)(void*)> owned(
        static_cast<unsigned char*>(CVMem::Allocate(n, __FILE__, __LINE__)), &CVMem::Deallocate);
    unsigned char* out = owned.get();
    if (!out) return 0;
    // Runs are read by offset (one call each); written bytes still in the
    // stream's buffer go to the file first (the record is kept when they
    // cannot).
    if (!m_dataFile.Flush()) return 0;
    bool ok = true;
    uint32_t checksum = 0;
    BlockHeader head;
    unsigned int done = 0;
    for (size_t i = 0; ok && i < m_blocks.size();) {
        size_t end = i + 1;
        while (end < m_blocks.size() && m_blocks[end] == m_blocks[end - 1] + 1) ++end;
        const unsigned int want = RunBytes(i, end, m_blocks.size(), n);
        m_scratch.resize(want);
        if (m_dataFile.ReadAt(m_scratch.data(), want, BlockOffset(m_blocks[i])) != want) {
            ok = false;
            break;
        }
        const uint8_t* in = m_scratch.data();
        for (size_t j = i; ok && j < end; ++j) {
            const BlockHeader h = BlockHeader::Load(in);
            const int next = j + 1 < m_blocks.size() ? m_blocks[j + 1] : -1;
            const bool first = j == 0;
            if (h.kind != (first ? kKindFirst : kKindNext) || (h.wholeCheck && !first) || h.state != kStateUsed ||
                h.next != next || h.payloadOffset != (first ? kFirstPayloadOffset : kNextPayloadOffset)) {
                ok = false;
                break;
            }
            const uint8_t* at = in + kBlockHeaderSize;
            if (first) {
                unsigned short key[kKeyUnits];
                std::memcpy(key, at + 8, sizeof(key));
                if (GetU32(at) != n || !SameKey(key, node.szKey)) {
                    ok = false;
                    break;
                }
                checksum = GetU32(at + 4);
                head = h;
                at += kRecordHeaderSize;
            }
            const unsigned int room = static_cast<unsigned int>(kBlockSize - h.payloadOffset);
            const unsigned int part = std::min(room, n - done);
            std::memcpy(out + done, at, part);
            done += part;
            in += kBlockSize;
        }
        i = end;
    }
    if (ok) ok = done == n && RecordChecksum(out, n) == checksum && WholeCheckHolds(head, out, n);
    if (!ok) {
        owned.reset();
        RemoveEntry(entry);
        return 0;
    }
    buffer = owned.release();
    length = n;
    return 1;
}

void CGridFileCache::RemoveAtGridData(const CVString& key) {
    CVMutexLock lock(m_mutex);
    if (!m_bReady) return;
    auto found = m_keyMap.find(key);
    if (found == m_keyMap.end()) return;
    try {
        RemoveEntry(found->second, Gathering());
    } catch (const std::bad_alloc&) {
        Recover();
    }
}

void CGridFileCache::RemoveEntry(int entry, bool gather) {
    m_keyMap.erase(CVString(m_pEntries[entry].szKey));
    FreeRecord(entry);
    MoveToOldEnd(entry);
    if (gather) {
        m_pending = true;
        return;
    }
    CommitOrRecover();
}

// Puts the record's blocks at the front of the free chain and empties the
// entry (it keeps its place on the list).
void CGridFileCache::FreeRecord(int entry) {
    IndexNode& node = m_pEntries[entry];
    const int count = BlocksFor(static_cast<unsigned int>(node.nLength));
    BlockHeader free;
    uint8_t bytes[kBlockHeaderSize];
    int b = node.nFirstBlock;
    for (int i = 0; i < count; ++i) {
        int next = m_nextBlock[b];
        if (i + 1 == count) {
            next = m_dataHeader.nFirstFree;
            m_nextBlock[b] = next;
        }
        free.next = next;
        free.payloadOffset = i == 0 ? kFirstPayloadOffset : kNextPayloadOffset;
        free.Store(bytes);
        m_redo.Add(kRedoData, BlockOffset(b), bytes, kBlockHeaderSize);
        if (m_freed.size() <= static_cast<size_t>(b)) m_freed.resize(m_nextBlock.size(), 0);
        if (!m_freed[b]) {
            m_freed[b] = 1;
            m_freedList.push_back(b);
        }
        b = next;
    }
    m_dataHeader.nFirstFree = node.nFirstBlock;
    m_nFreeCount += count;
    node.nFirstBlock = -1;
    node.nLength = 0;
    std::memset(node.szKey, 0, sizeof(node.szKey));
    Touch(entry);
}

// Takes entry off the list, linking its neighbours (or moving an end).
void CGridFileCache::Unlink(int entry) {
    IndexNode* e = m_pEntries;
    const int newer = e[entry].nNewer, older = e[entry].nOlder;
    if (newer >= 0) {
        e[newer].nOlder = older;
        Touch(newer);
    } else {
        m_indexHeader.nNewest = older;
    }
    if (older >= 0) {
        e[older].nNewer = newer;
        Touch(older);
    } else {
        m_indexHeader.nOldest = newer;
    }
}

void CGridFileCache::MoveToOldEnd(int entry) {
    const int oldest = m_indexHeader.nOldest;
    if (entry == oldest) return;
    Unlink(entry);
    m_pEntries[oldest].nOlder = entry;
    Touch(oldest);
    m_pEntries[entry].nNewer = oldest;
    m_pEntries[entry].nOlder = -1;
    m_indexHeader.nOldest = entry;
    Touch(entry);
}

void CGridFileCache::MakeNewest(int entry) {
    const int newest = m_indexHeader.nNewest;
    if (entry == newest) return;
    Unlink(entry);
    m_pEntries[newest].nNewer = entry;
    Touch(newest);
    m_pEntries[entry].nOlder = newest;
    m_pEntries[entry].nNewer = -1;
    m_indexHeader.nNewest = entry;
    Touch(entry);
}

void CGridFileCache::Touch(int entry) { m_touched.push_back(entry); }

void CGridFileCache::PackHeaders(uint8_t* index, uint8_t* data) const {
    const IndexHeader& i = m_indexHeader;
    PutI32(index, i.nHeaderSize);
    PutI32(index + 4, i.nVersion);
    PutI32(index + 8, i.nEntryCount);
    PutI32(index + 12, i.nNewest);
    PutI32(index + 16, i.nOldest);
    const DataHeader& d = m_dataHeader;
    PutI32(data, d.nHeaderSize);
    PutI32(data + 4, d.nVersion);
    PutI32(data + 8, d.nBlockCount);
    PutI32(data + 12, d.nFirstFree);
}

// Makes the gathered writes of one operation, with both headers and the
// touched entries, durable: journal first, then the files, then the journal
// emptied.
bool CGridFileCache::Commit() {
    std::sort(m_touched.begin(), m_touched.end());
    m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
    uint8_t index[kIndexHeaderSize], data[kDataHeaderSize];
    PackHeaders(index, data);
    m_redo.Add(kRedoIndex, 0, index, kIndexHeaderSize);
    // Runs of touched entries, with the untouched ones between them as
    // they are (memory holds the file's bytes for those).
    for (size_t k = 0; k < m_touched.size();) {
        size_t j = k + 1;
        while (j < m_touched.size() && m_touched[j] - m_touched[j - 1] <= kEntryGap) ++j;
        const int first = m_touched[k], last = m_touched[j - 1];
        m_redo.Add(kRedoIndex, EntryOffset(first), &m_pEntries[first],
                   static_cast<uint32_t>(last - first + 1) * kEntrySize);
        k = j;
    }
    m_redo.Add(kRedoData, 0, data, kDataHeaderSize);
    m_touched.clear();
    const int64_t indexBytes = EntryOffset(m_nEntryCount), dataBytes = BlockOffset(m_dataHeader.nBlockCount);
    // Records in blocks free in the committed state first: until the journal
    // record is complete nothing refers to them.
    // Each stage reaches the disk before the next one refers to it: the
    // records in free blocks, the journal record, then the files it changed
    // (a power cut replays a whole journal record or none).
    bool ok = m_direct.PayloadSize() == 0 ||
              (CGridJournal::Apply(m_direct.Payload(), m_direct.PayloadSize(), m_indexFile, indexBytes, m_dataFile,
                                   dataBytes) &&
               VSyncFile(m_strDataPath));
    UnsetBytes& record = m_redo.Record();
    ok = ok && m_journal.Write(kJournalRedo, m_nEntryCount, m_nMaxBlocks, record) && VSyncFile(m_strJournalPath) &&
         CGridJournal::Apply(record.data() + kJournalHeaderSize, record.size() - kJournalHeaderSize, m_indexFile,
                             indexBytes, m_dataFile, dataBytes) &&
         VSyncFile(m_strIndexPath) && VSyncFile(m_strDataPath) && m_journal.MarkEmpty();
    ClearWrites();
    return ok;
}

void CGridFileCache::ClearWrites() {
    m_redo.Clear();
    m_direct.Clear();
    for (int b : m_freedList) {
        if (static_cast<size_t>(b) < m_freed.size()) m_freed[b] = 0;
    }
    m_freedList.clear();
}

bool CGridFileCache::CommitOrRecover() {
    if (Commit()) {
        m_pending = false;
        return true;
    }
    Recover();
    return false;
}

int CGridFileCache::IsExistGridDataCache(const CVString& key) {
    CVMutexLock lock(m_mutex);
    return m_keyMap.find(key) != m_keyMap.end() ? 1 : 0;
}

int CGridFileCache::GetGridKey(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    for (const auto& item : m_keyMap) keys.Add(item.first);
    return 1;
}

int CGridFileCache::GetGridKeyCount() {
    CVMutexLock lock(m_mutex);
    return static_cast<int>(m_keyMap.size());
}

long long CGridFileCache::GetCacheSize() {
    CVString path;
    {
        CVMutexLock lock(m_mutex);
        path = m_strIndexPath;
    }
    const long long length = path.IsEmpty() ? -1 : CVFile::GetFileLength(path);
    return length < 0 ? 0 : length;
}

long long CGridFileCache::GetGridSize() {
    CVString path;
    {
        CVMutexLock lock(m_mutex);
        path = m_strDataPath;
    }
    const long long length = path.IsEmpty() ? -1 : CVFile::GetFileLength(path);
    return length < 0 ? 0 : length;
}

int CGridFileCache::CleanGridData() {
    CVMutexLock lock(m_mutex);
    if (m_nEntryCount <= 0) return 0;
    return ResetCache();
}

}  // namespace _tavmo_framework
