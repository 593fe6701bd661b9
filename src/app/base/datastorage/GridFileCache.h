// CGridFileCache: byte records under string keys in a pair of files, the
// index "<index path>v2" (E entries of 80 bytes, IndexNode) and the data
// "<data path>v2" (2048-byte blocks; GridFileFormat.h has both layouts). It
// bounds the number of records (E) and the data file (maximum bytes / 2048
// blocks); the records written longest ago go first when either bound is
// reached (reads do not refresh a record). Records carry CRC-32 checks that
// every read verifies; a record that fails them is removed and reported
// missing.
//
// Crash safety (process death): a change is committed once AddGridMemData or
// RemoveAtGridData has returned, and no committed record is lost at any
// instant. A new record goes into blocks that are free in the committed
// state; the index and data headers, entries and freed block headers that an
// operation changes go first, as one record, into the journal
// "<index path>v2.jnl" (GridFileJournal.h), then into the files. After an
// unclean stop Init replays the journal and rebuilds the free chain from the
// index, so blocks of an unfinished write return. Replacing a key writes the
// new record before the old one goes, unless only the old record's blocks
// could make room. Keys longer than 31 UTF-16 units, and records larger than
// the whole data file, are refused alone.
//
// Under a CGridFileBatch (GridFileCacheBatch.h) the stores and removals of
// the batch's thread are committed together when the batch commits. A new
// record whose blocks are all free in the committed state reaches the data
// file at the commit, before the journal record (like a record written
// outside a batch, it is only garbage in free blocks until the journal
// record is complete); one that takes blocks freed within the batch goes
// into the journal record with the rest and reaches the data file only after
// it.
//
// A pair that fails its checks at Init is kept once as "<path>v2.bad" and
// recreated empty, with the monitor line "resetFileCache: <check>" (tag
// "Engine"); a pair of another version or entry count is recreated.
//
// Buffers handed out are the caller's, released with CVMem::Deallocate.
//
// Threads: any thread. One re-entrant mutex guards the cache; callers that
// hold a lock of their own (the grid data cache) take it before this one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "GridFileCacheBatch.h"
#include "GridFileJournal.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

// One index entry; the same 80 bytes in memory and on disk.
struct IndexNode {
    int nNewer;       // next newer entry, -1 for the newest
    int nOlder;       // next older entry, -1 for the oldest
    int nFirstBlock;  // the record's first block, -1 when empty
    int nLength;      // record bytes, 0 when empty
    unsigned short szKey[32];  // zero-terminated; an empty key marks an empty entry
};
static_assert(sizeof(IndexNode) == 80, "IndexNode is the 80-byte entry of the index file");

class CGridFileCache {
public:
    CGridFileCache();
    ~CGridFileCache();
    CGridFileCache(const CGridFileCache&) = delete;
    CGridFileCache& operator=(const CGridFileCache&) = delete;

    // Opens (loads, repairs or recreates) the pair at the two paths with the
    // suffix "v2"; files at the paths without it are deleted. E <= 0 or
    // unusable files fail (0).
    int Init(const CVString& indexPath, const CVString& dataPath, int entryCount, int maxDataBytes);
    // Closes the pair (a clean stop).
    void Uninit();

    // Stores a copy of length bytes (at least 1) under key; 1 once committed.
    int AddGridMemData(const CVString& key, const unsigned char* bytes, unsigned int length);
    // 1 with a new buffer of the record and its length; 0 (buffer null,
    // length 0) when missing or damaged (a damaged record is removed).
    int AskForGridMemData(const CVString& key, unsigned char*& buffer, unsigned int& length);
    void RemoveAtGridData(const CVString& key);
    int IsExistGridDataCache(const CVString& key);
    // Appends every key in key order; 1.
    int GetGridKey(CVArray<CVString>& keys);
    int GetGridKeyCount();
    // Length of the index / data file; 0 when it cannot be read.
    long long GetCacheSize();
    long long GetGridSize();
    // Recreates both files empty; 1, or 0 when a file cannot be made.
    int CleanGridData();
    // 1: every change is written through at once (a batch's at its commit).
    int Flush() { return 1; }

private:
    friend class CGridFileBatch;
    // Commits what batch id gathered here; false when that failed or was
    // lost.
    bool EndBatch(uint64_t id);

    struct IndexHeader {
        int nHeaderSize, nVersion, nEntryCount, nNewest, nOldest;
    };
    struct DataHeader {
        int nHeaderSize, nVersion, nBlockCount, nFirstFree;
    };
    // What Init found wrong with a pair.
    enum LoadResult { kLoaded, kMissing, kOtherFormat, kDamaged };
    using IntVector = std::vector<int, _tavmo_vi::VSTLAllocator<int>>;
    using ByteVector = std::vector<uint8_t, _tavmo_vi::VSTLAllocator<uint8_t>>;
    using KeyMap = std::map<CVString, int, std::less<CVString>,
                            _tavmo_vi::VSTLAllocator<std::pair<const CVString, int>>>;

    // Lock held for everything below.
    bool OpenFiles();
    void CloseFiles();
    int Load();
    LoadResult LoadIndex(gridfile::Bytes& image, const char*& check);
    LoadResult LoadDataHeader(const char*& check);
    bool UseCleanPicture(const gridfile::Bytes& picture, uint32_t indexCrc);
    bool Rebuild();
    bool ReadChain(int entry, ByteVector& used, IntVector& blocks);
    bool Walk(const IndexNode& node, int count, int blockCount, ByteVector& used, IntVector& blocks);
    int ResetCache();
    void Discard(const char* check, bool keepCopy);
    void WriteCleanPicture();

    // Whether this call's changes wait for the calling thread's batch
    // (joining it when the cache is free to).
    bool Gathering();
    int Store(const CVString& key, const unsigned short* field, const unsigned char* bytes, unsigned int length,
              bool gather);
    // gather true on return: the changes wait for the caller's commit (a
    // batch, or the key's own record was freed to make room).
    bool MakeRoom(int needed, int keep, bool& gather);
    bool WriteRecord(const unsigned short* field, const unsigned char* bytes, unsigned int length, uint16_t fold,
                     const IntVector& blocks, bool gather);
    void RestoreFreeHeaders(const IntVector& taken);
    int ReadRecord(int entry, unsigned char*& buffer, unsigned int& length);
    void RemoveEntry(int entry, bool gather = false);
    void FreeRecord(int entry);
    void Unlink(int entry);
    void MoveToOldEnd(int entry);
    void MakeNewest(int entry);
    void Touch(int entry);
    void PackHeaders(uint8_t* index, uint8_t* data) const;
    // Whether block b was freed by changes not committed yet.
    bool FreedSinceCommit(int b) const { return b < static_cast<int>(m_freed.size()) && m_freed[b] != 0; }
    // Drops the writes gathered since the last commit.
    void ClearWrites();
    bool Commit();
    bool CommitOrRecover();
    void Recover();
    // A batch's uncommitted changes are gone (the batch learns it).
    void DropGathered();

    IndexNode* m_pEntries = nullptr;
    int m_nEntryCount = 0;
    int m_nMaxBlocks = 0;
    CVString m_strIndexPath;  // with the suffix
    CVString m_strDataPath;
    CVString m_strJournalPath;
    _tavmo_vi::CVFile m_dataFile;
    _tavmo_vi::CVFile m_indexFile;
    IndexHeader m_indexHeader = {};
    DataHeader m_dataHeader = {};
    KeyMap m_keyMap;
    // Next block of every block below the block count: the record chains and
    // the free chain (from m_dataHeader.nFirstFree), as committed.
    IntVector m_nextBlock;
    int m_nFreeCount = 0;
    bool m_bReady = false;

    gridfile::CGridJournal m_journal;
    // The writes of the operation in progress: block headers as they
    // change, entries by number (Touch); Commit adds both headers.
    gridfile::CGridRedo m_redo;
    // A batch's records in blocks free in the committed state: written to
    // the data file at the commit, before the journal record, not in it.
    gridfile::CGridRedo m_direct;
    // Blocks freed since the last commit (1), and their numbers.
    ByteVector m_freed;
    IntVector m_freedList;
    IntVector m_touched;
    IntVector m_blocks;        // blocks of the record being read or written
    gridfile::Bytes m_scratch;  // runs of whole blocks

    uint64_t m_batch = 0;      // the batch that gathers changes here, 0 none
    bool m_pending = false;    // changes gathered in m_redo / m_direct / m_touched, not committed
    bool m_batchLost = false;  // gathered changes dropped by a repair or a clean
    std::shared_ptr<gridfile::BatchLink> m_link;

    _tavmo_vi::CVMutex m_mutex;  // re-entrant; after any lock of a caller
};

}  // namespace _tavmo_framework
