// The frame of an offline storage file (".dat") around its records:
//
//   @0   32 bytes  MD5 of the rest as lower-case hex (see CheckPackageDigest)
//   @32  uint32 L  length of the package header message
//   @36  L bytes   package header: sub-data entries (type 0 info section,
//                  type 1 name set; the last entry of a type counts)
//   @36+L          the data area: every offset in the file but these two
//                  counts from here (D = 36 + L)
//
// A unit is a 16-byte head (stamp, format, unpacked size U, packed size P)
// and its payload: U raw bytes when P is 0, else a zlib stream of P < U bytes.
//
// CZVMDStorageRange answers whether a table or a unit lies inside the file
// (plain variant) or a table inside the spatial-index block (format 4000),
// in 64-bit arithmetic, before anything is read or sized from it.
//
// Threads: no shared state; any thread (one thread at a time per object).
#pragma once

#include <cstdint>

#include "vi/vos/VString.h"

namespace _tavmo_framework {

enum : unsigned int {
    kZVMDDigestBytes = 32,
    kZVMDHeadBytes = 36,           // digest and L
    kZVMDUnitHeadBytes = 16,
    kZVMDLayerHeadsOffset = 256,   // format 4000: the layer heads, then the spatial index
};

// The entries of a package header that the reader uses.
struct CZVMDPackageEntries {
    int m_nEntries = 0;
    int m_bHasInfo = 0;
    uint32_t m_ulInfoOffset = 0;
    int m_bHasNames = 0;
    uint32_t m_ulNamesOffset = 0;
    uint32_t m_ulNamesLength = 0;    // stored (deflated) bytes
    uint32_t m_ulNamesUnpacked = 0;  // inflated bytes, at most
};

// Decodes the L header bytes. 1 when the message decodes, holds at least one
// entry and an info entry; 0 otherwise.
int ZVMDReadPackageHeader(const char* data, unsigned int len, CZVMDPackageEntries& out);

struct CZVMDUnitHead {
    uint32_t m_ulStamp = 0;
    uint32_t m_ulFormat = 0;
    uint32_t m_ulUnpacked = 0;  // U
    uint32_t m_ulPacked = 0;    // P; 0: raw payload
    // Payload bytes as stored: P, or U when P is 0.
    uint32_t StoredLength() const { return m_ulPacked ? m_ulPacked : m_ulUnpacked; }
};

// Reads 16 plain head bytes and applies the head rules (format 2000, 3000 or
// 4000; U not 0; P 0 or below U). 1, or 0 for null data or a broken rule.
int ZVMDCheckUnitHead(const char* head, CZVMDUnitHead& out);

class CZVMDStorageRange {
public:
    // The file's length and the file offset of data offset 0.
    void SetFile(uint64_t fileLength, uint64_t dataStart);
    // Format 4000: the spatial-index block (data offset, length). 1 when the
    // block lies inside the file (then tables are checked against it).
    int SetSpatialIndex(uint32_t offset, uint32_t length);

    // 1 when length bytes at data offset lie inside the file.
    int InFile(uint32_t offset, uint64_t length) const;
    // 1 when a table of length bytes at data offset lies inside the spatial
    // index (when set) or else the file.
    int TableInside(uint32_t offset, uint64_t length) const;
    // 1 when a unit of length bytes (head included) lies inside the file.
    int UnitInside(uint32_t offset, uint64_t length) const { return InFile(offset, length); }

    uint64_t FileLength() const { return m_ullFileLength; }
    uint64_t DataStart() const { return m_ullDataStart; }

private:
    uint64_t m_ullFileLength = 0;
    uint64_t m_ullDataStart = 0;
    int m_bSpatialIndex = 0;
    uint64_t m_ullSpaceOffset = 0;
    uint64_t m_ullSpaceLength = 0;
};

// The content digest of a storage file: MD5 over the bytes after offset 32
// when there are at most 1048576 of them, else over three 204800-byte pieces
// at file offsets 32, F / 2 and F - 204800. The file is streamed. 1 and 32
// lower-case hex digits plus a zero in out; 0 for a missing file or one
// shorter than 32 bytes.
int ZVMDComputePackageDigest(const _tavmo_vi::CVString& path, char out[kZVMDDigestBytes + 1]);
// 1 when the first 32 bytes of the file equal its digest.
int CheckPackageDigest(const _tavmo_vi::CVString& path);

}  // namespace _tavmo_framework
