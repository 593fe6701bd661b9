#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

uint32_t Word(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

bool KnownFormat(uint32_t f) { return f == 2000 || f == 3000 || f == 4000; }

}  // namespace

bool CZVMDDataTMP::PrepareUnit(char* unit, unsigned length, unsigned format, unsigned onlineVersion) {
    if (!unit || length < kHeadBytes) return false;
    char head[kHeadBytes];
    std::memcpy(head, unit, kHeadBytes);
    if (format == 4000) CZVMDUnitCipher::DecipherHead(head, kHeadBytes);
    if (Word(head + 4) != format) return false;
    int32_t stamp = 0, online = 0;
    std::memcpy(&stamp, head, 4);
    std::memcpy(&online, &onlineVersion, 4);
    if (stamp < online) stamp = online;
    std::memcpy(unit, &stamp, 4);
    return true;
}

CZVMDDataTMP::Freshness CZVMDDataTMP::JudgeRecord(char* record, unsigned length, unsigned format,
                                                   unsigned onlineVersion, unsigned* stamp) {
    if (stamp) *stamp = 0;
    if (!record) return Freshness::kUnreadable;
    if (length < kHeadBytes) return Freshness::kFresh;  // the no-data marker
    uint32_t s = Word(record);
    if (s > kMaxStamp) s = 0;
    if (stamp) *stamp = s;
    if (format == 4000) CZVMDUnitCipher::DecipherHead(record, kHeadBytes);
    const uint32_t unitFormat = Word(record + 4), unpacked = Word(record + 8), packed = Word(record + 12);
    if (!KnownFormat(unitFormat)) return Freshness::kForeign;
    if (unpacked == 0 || (packed != 0 && packed >= unpacked)) return Freshness::kUnreadable;
    return s >= onlineVersion ? Freshness::kFresh : Freshness::kStale;
}

std::shared_ptr<CZVDBEntiy> CZVMDDataTMP::DecodeRecord(const CZVDBID& id, char* record, unsigned length,
                                                       unsigned format, RecordState* state) {
    RecordState dummy;
    RecordState& out = state ? *state : dummy;
    out = RecordState::kBroken;
    if (!record || length == 0) return nullptr;
    if (length == kNoDataLength && record[0] == 0) {
        auto e = std::make_shared<CZVDBEntiy>();
        e->SetID(id);
        e->m_bNoData = 1;
        out = RecordState::kEntity;
        return e;
    }
    if (length < kHeadBytes) return nullptr;

    const uint32_t stamp = Word(record);
    if (format == 4000) CZVMDUnitCipher::DecipherHead(record, kHeadBytes);
    const uint32_t unitFormat = Word(record + 4), unpacked = Word(record + 8), packed = Word(record + 12);
    if (!KnownFormat(unitFormat) || unpacked == 0 || (packed != 0 && packed >= unpacked)) {
        out = RecordState::kEmpty;
        return nullptr;
    }
    // The declared body must fit the record and stay within the unpack bound.
    const uint64_t body = packed != 0 ? packed : unpacked;
    if (unpacked > kMaxUnpacked || kHeadBytes + body > length) return nullptr;
    if (format == 4000) CZVMDUnitCipher::DecipherUnit(record, static_cast<unsigned>(kHeadBytes + body));

    const char* bytes = record + kHeadBytes;
    if (packed != 0) {
        CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey);
        char* plain = shared ? static_cast<char*>(shared->Allocate(unpacked, false)) : nullptr;
        if (!plain) {
            out = RecordState::kEmpty;
            return nullptr;
        }
        uLongf size = unpacked;
        if (uncompress(reinterpret_cast<Bytef*>(plain), &size, reinterpret_cast<const Bytef*>(bytes), packed) != Z_OK ||
            size != unpacked) {
            return nullptr;
        }
        bytes = plain;
    }
    auto e = std::make_shared<CZVDBEntiy>();
    if (packed != 0) {
        e->m_nOnlineMark = 1;
        e->m_nDataStamp = stamp;
    }
    e->SetID(id);
    CZVMDPBContex ctx;
    ctx.SetBound(id.m_rcBound);
    if (e->Read(ctx, bytes, unpacked, unitFormat, 0) != static_cast<int>(unpacked)) return nullptr;
    out = RecordState::kEntity;
    return e;
}

}  // namespace _tavmo_framework
