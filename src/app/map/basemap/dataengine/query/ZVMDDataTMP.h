// CZVMDDataTMP: the online temporary store of map block units.
//
// This file holds the record side so far: how a stored record becomes an
// entity. A record is a unit as received, its first word the deciphered
// stamp: stamp, format, unpacked size, packed size (16-byte head, the
// format/size words enciphered in data format 4000), then the packed
// (zlib) or raw unit. The one-byte record 0 marks a tile without data.
//
// Threads: any thread (the inflate buffer is the calling thread's).
#pragma once

#include <memory>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"

namespace _tavmo_framework {

class CZVMDDataTMP {
public:
    enum : unsigned { kHeadBytes = 16, kMaxUnpacked = 16u << 20, kNoDataLength = 1 };

    enum class RecordState {
        kEntity,  // decoded
        kEmpty,   // not a unit this engine reads (unknown format, bad sizes): kept
        kBroken,  // cut short, fails to inflate or to decode: to be removed
    };

    // Turns a unit of a reply (at least a head long) into its record in
    // place: the first word becomes the deciphered stamp, raised to the
    // online data version when lower. False, unit untouched, when the unit's
    // format is not the current data format `format`.
    static bool PrepareUnit(char* unit, unsigned length, unsigned format, unsigned onlineVersion);

    enum class Freshness {
        kFresh,       // a no-data marker, or stamped at or above the online version
        kStale,       // older than the online version: ask again with *stamp
        kUnreadable,  // bad sizes: not fresh, kept
        kForeign,     // not a format this engine reads: to be removed
    };
    // Stamps above this count as 0 (always stale).
    enum : unsigned { kMaxStamp = 1000000000u };

    // Judges a stored record (its head deciphered in place; the caller's copy)
    // against the current online data version; *stamp receives its stamp.
    static Freshness JudgeRecord(char* record, unsigned length, unsigned format, unsigned onlineVersion,
                                 unsigned* stamp);

    // Decodes a record (deciphered in place; the caller's copy) for the
    // tile id in data format `format` (2000/4000 as the service sends).
    // An entity, or null with *state saying whether to drop the record.
    static std::shared_ptr<CZVDBEntiy> DecodeRecord(const CZVDBID& id, char* record, unsigned length,
                                                    unsigned format, RecordState* state);
};

}  // namespace _tavmo_framework
