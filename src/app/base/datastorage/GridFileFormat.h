// (internal) The byte layout of the grid file cache's index and data files,
// shared by the cache and its journal. Integers are little-endian; keys are
// UTF-16LE code units.
//
// Index file: header (20 bytes: header size 20, version 2, entry count E,
// newest entry, oldest entry), then E entries of 80 bytes (IndexNode).
// Data file: header (16 bytes: header size 16, version 2, block count, first
// free block), then blocks of 2048 bytes. A block starts with a 12-byte
// header (kind, state, two reserved bytes, next block, payload offset); a
// record's first block continues with the 72-byte record header (length,
// checksum, key) and carries 1964 payload bytes, a continuation block 2036.
//
// The reserved bytes of a first block hold a 16-bit fold of the CRC-32 of the
// whole record, so a change anywhere in the payload is caught, not only in
// the three checksum windows. Bit 7 of the kind byte (kFlagWholeCheck) marks
// a first block that carries it: every record written now has it, and its
// fold is always checked. A first block without the flag was written before
// the flag existed: its fold is checked when not 0 (records older still have
// none), so files already on disk stay readable.
//
// Threads: plain functions, any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "vi/vos/VString.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the grid files are little-endian images");

namespace _tavmo_framework {
namespace gridfile {

enum : int {
    kIndexHeaderSize = 20,
    kDataHeaderSize = 16,
    kVersion = 2,
    kEntrySize = 80,
    kBlockSize = 2048,
    kBlockHeaderSize = 12,
    kRecordHeaderSize = 72,
    kFirstPayloadOffset = kBlockHeaderSize + kRecordHeaderSize,  // 84
    kNextPayloadOffset = kBlockHeaderSize,                       // 12
    kFirstRoom = kBlockSize - kFirstPayloadOffset,               // 1964
    kNextRoom = kBlockSize - kNextPayloadOffset,                 // 2036
    kKeyUnits = 32,                                              // with the terminator
    kMaxKeyUnits = kKeyUnits - 1,
};

// Block kinds and states.
enum : uint8_t { kKindFirst = 0, kKindNext = 1 };
enum : uint8_t { kStateUsed = 0, kStateFree = 1, kStateWriting = 2 };
enum : uint8_t { kFlagWholeCheck = 0x80 };

// Blocks a record of n bytes (n >= 1) takes: n + 72 bytes in 2036-byte units.
inline int BlocksFor(unsigned int n) { return static_cast<int>((static_cast<uint64_t>(n) + 2107) / 2036); }

inline int64_t BlockOffset(int block) { return kDataHeaderSize + static_cast<int64_t>(kBlockSize) * block; }
inline int64_t EntryOffset(int entry) { return kIndexHeaderSize + static_cast<int64_t>(kEntrySize) * entry; }

inline uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

struct BlockHeader {
    uint8_t kind = kKindNext;
    // kFlagWholeCheck of the kind byte; set only in first blocks.
    bool wholeCheck = false;
    uint8_t state = kStateFree;
    uint16_t reserved = 0;
    int32_t next = -1;
    int32_t payloadOffset = kNextPayloadOffset;

    void Store(uint8_t* p) const {
        p[0] = static_cast<uint8_t>(kind | (wholeCheck ? kFlagWholeCheck : 0));
        p[1] = state;
        std::memcpy(p + 2, &reserved, 2);
        PutI32(p + 4, next);
        PutI32(p + 8, payloadOffset);
    }
    static BlockHeader Load(const uint8_t* p) {
        BlockHeader h;
        h.kind = static_cast<uint8_t>(p[0] & ~kFlagWholeCheck);
        h.wholeCheck = (p[0] & kFlagWholeCheck) != 0;
        h.state = p[1];
        std::memcpy(&h.reserved, p + 2, 2);
        h.next = GetI32(p + 4);
        h.payloadOffset = GetI32(p + 8);
        return h;
    }
};

// The record checksum: CRC-32 from 0 over the whole record below 128 bytes,
// else over three 32-byte windows (start, middle, end) in a row.
uint32_t RecordChecksum(const uint8_t* bytes, unsigned int n);
// The fold kept in a first block's reserved bytes (never 0).
uint16_t RecordFold(const uint8_t* bytes, unsigned int n);
// Whether a record read with its first block's header h passes the
// whole-record check (see kFlagWholeCheck).
bool WholeCheckHolds(const BlockHeader& h, const uint8_t* bytes, unsigned int n);

// Units of a key field (32 units, zero-terminated within them): the length
// before the terminator, or -1 when there is none.
int KeyFieldLength(const unsigned short* field);
// Whether two key fields hold the same key (up to the terminator).
bool SameKey(const unsigned short* a, const unsigned short* b);
// Copies key into a zero-filled 32-unit field; false when it is empty or
// longer than 31 units.
bool FillKeyField(const _tavmo_vi::CVString& key, unsigned short* field);

}  // namespace gridfile
}  // namespace _tavmo_framework
