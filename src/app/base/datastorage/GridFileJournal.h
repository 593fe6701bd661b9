// (internal) The grid file cache's journal "<index path>v2.jnl": one record
// at offset 0 that makes the in-place changes of an operation atomic against
// process death, and keeps a checked picture of the block chains across a
// clean stop.
//
//   0  u32 magic "GJNL"
//   4  u32 kind: 0 empty (the cache is open or stopped uncleanly), 1 redo,
//      2 clean stop
//   8  u32 entry count E, 12 u32 maximum block count of the pair it belongs to
//   16 u32 payload length P, 20 u32 CRC-32 of bytes 4..19 and the payload
//   24 payload
//
// Redo payload: operations "u8 file (0 index, 1 data), 3 zero bytes, u32
// offset, u32 length, bytes", applied in order. Every write of one cache
// operation goes in one redo record, which is written and flushed first,
// then applied to the files and flushed, then emptied by writing kind 0;
// Init replays a complete record again (the writes are idempotent) and
// ignores a torn one, whose checksum fails.
//
// Clean-stop payload: u32 block count, i32 first free block, u32 CRC-32 of
// the index file, then the next-block number of every block (record chains
// and free chain): Init trusts it only while the pair still matches it.
//
// Threads: one thread at a time per object (the cache's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {
namespace gridfile {

using Bytes = std::vector<uint8_t, _tavmo_vi::VSTLAllocator<uint8_t>>;

// CVMem bytes whose growth leaves the new bytes unset: for buffers the
// caller fills right after growing them.
template <class T>
using UnsetAllocator = _tavmo_vi::VDefaultInitAllocator<_tavmo_vi::VSTLAllocator<T>>;
using UnsetBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

enum : uint32_t {
    kJournalMagic = 0x4C4E4A47u,  // "GJNL"
    kJournalHeaderSize = 24,
};
enum JournalKind : uint32_t { kJournalEmpty = 0, kJournalRedo = 1, kJournalClean = 2 };
enum RedoFile : uint8_t { kRedoIndex = 0, kRedoData = 1 };

// The writes of one operation, gathered behind room for the journal header
// so that the record goes out in one write. A write that continues the one
// before it in the same file joins it (one operation, one write when
// applied). Allocation failure throws std::bad_alloc (callers catch it).
class CGridRedo {
public:
    void Add(RedoFile file, int64_t offset, const void* bytes, uint32_t length);
    // Room for length bytes written at offset, for the caller to fill.
    uint8_t* Append(RedoFile file, int64_t offset, uint32_t length);
    // Empties the record (keeping its storage); Release frees the storage.
    void Clear() {
        if (!m_bytes.empty()) m_bytes.resize(kJournalHeaderSize);
        m_last = 0;
    }
    void Release() {
        UnsetBytes().swap(m_bytes);
        m_last = 0;
    }
    // Bytes gathered so far (header room included).
    size_t Size() const { return m_bytes.size(); }
    // The record, header room included.
    UnsetBytes& Record() {
        if (m_bytes.empty()) m_bytes.resize(kJournalHeaderSize);
        return m_bytes;
    }
    // Operations gathered so far (the record less its header room).
    const uint8_t* Payload() { return Record().data() + kJournalHeaderSize; }
    size_t PayloadSize() const { return m_bytes.empty() ? 0 : m_bytes.size() - kJournalHeaderSize; }

private:
    UnsetBytes m_bytes;
    size_t m_last = 0;  // offset of the last operation in m_bytes, 0 for none
};

class CGridJournal {
public:
    // Opens the file, creating it when missing.
    bool Open(const _tavmo_vi::CVString& path);
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpened(); }

    // The record held for a pair of E entries and maxBlocks blocks: its kind
    // and payload when complete, else kJournalEmpty. The payload length is
    // bounded by the file's length before anything is allocated.
    JournalKind Read(int entries, int maxBlocks, Bytes& payload);
    // Fills the header room of record (kJournalHeaderSize bytes, then the
    // payload), writes it at offset 0 and flushes.
    bool Write(JournalKind kind, int entries, int maxBlocks, uint8_t* record, size_t size);
    template <class Buffer>
    bool Write(JournalKind kind, int entries, int maxBlocks, Buffer& record) {
        return Write(kind, entries, maxBlocks, record.data(), record.size());
    }
    // Marks the journal empty and flushes.
    bool MarkEmpty();

    // Applies a redo payload to the pair. Every operation must lie inside
    // its file's bounds (index: indexBytes; data: dataBytes), else nothing is
    // written and the result is false. Flushes both files.
    static bool Apply(const uint8_t* payload, size_t length, _tavmo_vi::CVFile& index, int64_t indexBytes,
                      _tavmo_vi::CVFile& data, int64_t dataBytes);

private:
    _tavmo_vi::CVFile m_file;
};

}  // namespace gridfile
}  // namespace _tavmo_framework
