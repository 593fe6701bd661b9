// CZVMDBinaryPackage: indexes a block-unit reply in place as its chunks
// arrive, so each unit can be stored as soon as its last byte is in.
//
// Reply (little-endian): int32 n, then n entries of two int32 (length, an
// unread word), then the units of the entries with a positive length back
// to back. n = -3 is a format notice: int32 format follows; 2000 or 4000,
// when it differs from g_FormatVersion, switches it, saves the version file
// under the version record's lock and posts message 65289 (106, 0) once.
// Entry lengths: > 0 a unit of that many bytes, -1 no data for the tile,
// -2 unchanged since the version asked for, others nothing.
//
// A unit starts with a 16-byte head (stamp, format, unpacked size, packed
// size; the head enciphered in format 4000). A complete unit under 16
// bytes, whose packed size is not below its unpacked size, whose body does
// not fit its entry, or unpacking to 0 or over kMaxUnpacked bytes is
// failed: GetUnit never hands it out. Offsets are 64-bit and checked
// against the bytes received before any pointer is formed; a reply with
// more than 500 entries or more than the requested count is ignored.
//
// Locks: the request table's lock, then the previous table's; neither is
// held while anything is called out. Read and Release run under the
// owner's request lock; IsHaveSendedData and SetRequest from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVMDBinaryPackage {
public:
    enum : int { kMaxEntries = 500, kFormatNotice = -3, kNoData = -1, kUnchanged = -2 };
    enum : unsigned { kHeadBytes = 16, kMaxUnpacked = 16u << 20 };
    enum : unsigned { kFormatMessage = 65289, kFormatChanged = 106 };

    CZVMDBinaryPackage();
    ~CZVMDBinaryPackage();
    CZVMDBinaryPackage(const CZVMDBinaryPackage&) = delete;
    CZVMDBinaryPackage& operator=(const CZVMDBinaryPackage&) = delete;

    // bytes: the whole body received so far (it may have moved since the
    // last call). version: the record a format notice saves (may be null).
    // Returns length.
    unsigned Read(const char* bytes, unsigned length, CZVDCVersion* version);

    // 1 when units became complete in the last Read.
    int IsHaveReadedData() const;
    // 1 when the id (same blocks, version, data level and key flag) is in
    // the request in flight.
    int IsHaveSendedData(CZVDBID* id);
    int IsHaveLoadedData(CZVDBID* id) { return IsHaveSendedData(id); }
    // 1 when a complete entry has a length of 0 or below.
    int IsHaveInvalidIdx() const;
    // Forgets the reply and the request. 0.
    int Release();
    // Release and empty the previous table. 1.
    int Init();

    // Replaces the request table under its lock; count is clamped to
    // 0..kMaxEntries. The requested count becomes the ids kept.
    int SetRequest(const CZVDBID* ids, int count);
    // 0 makes the package ignore the rest of the reply.
    void SetRequestedCount(int count) { m_requested.store(count); }
    int GetRequestedCount() const { return m_requested.load(); }

    int GetEntryCount() const { return m_entries; }
    int GetCompleteCount() const { return m_complete; }
    int GetProcessedCount() const { return m_processed; }
    // Entry i's length (its -1/-2 marks included); 0 outside the complete ones.
    int GetEntryLength(int i) const;
    // Entry i's unit (in the buffer of the last Read) when it is complete and
    // sound, else null.
    const char* GetUnit(int i, unsigned& length) const;

private:
    bool UnitSound(const char* unit, unsigned length) const;
    void FormatNotice(int format, CZVDCVersion* version);

    CVArray<CZVDBID, const CZVDBID&> m_request;
    CVMutex m_requestLock;  // first
    CVArray<CZVDBID, const CZVDBID&> m_previous;
    CVMutex m_previousLock;  // after m_requestLock
    std::atomic<int> m_previousRequested{0};
    std::atomic<int> m_requested{0};
    int m_entries = 0;
    int m_complete = 0;
    int m_processed = 0;
    // The buffer of the last Read; units are offsets into it.
    const char* m_base = nullptr;
    uint64_t m_received = 0;
    uint64_t m_next = 0;  // offset of the first unit not yet complete
    uint64_t m_offsets[kMaxEntries];
    int m_lengths[kMaxEntries];
    bool m_failed[kMaxEntries];
};

}  // namespace _tavmo_framework
