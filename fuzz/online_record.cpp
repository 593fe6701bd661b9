// Stored online records to entities: arbitrary bytes as a record (the first
// input byte picks the data format, the next four the online data version)
// give an entity exactly when the state says so, never read past the record
// (an exact-size copy), never allocate a block over the unpack bound (16 MiB;
// every allocation of the decode is watched in sanitizer builds) nor size the
// inflate buffer over it,
// decode the same way twice, and give back every CVMem block once the entity
// is dropped. The record's freshness against the version agrees with its
// stamp and with the decode; as a reply unit it keeps its bytes past the
// stamp, which is raised to the version.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ONLINE_RECORD_WATCH_ALLOCS 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ONLINE_RECORD_WATCH_ALLOCS 1
#endif
#ifdef ONLINE_RECORD_WATCH_ALLOCS
#include <sanitizer/allocator_interface.h>
#endif

using namespace _tavmo_framework;
using namespace _tavmo_vi;
using State = CZVMDDataTMP::RecordState;

namespace {

// The largest block allocated while armed (malloc and new alike).
std::atomic<bool> g_armed{false};
std::atomic<size_t> g_largest{0};

#ifdef ONLINE_RECORD_WATCH_ALLOCS
void OnMalloc(const volatile void*, size_t size) {
    if (!g_armed.load(std::memory_order_relaxed)) return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
#endif

std::string DecodeOnce(const uint8_t* data, size_t size, unsigned format) {
    std::vector<char> record(data, data + size);  // exact size: a read past it is caught
    CZVDBID id;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);
    State state = State::kEntity;
    g_largest.store(0);
    g_armed.store(true);
    std::shared_ptr<CZVDBEntiy> e = CZVMDDataTMP::DecodeRecord(id, record.data(), static_cast<unsigned>(size), format, &state);
    g_armed.store(false);
    FUZZ_CHECK(g_largest.load() <= CZVMDDataTMP::kMaxUnpacked);
    FUZZ_CHECK((state == State::kEntity) == static_cast<bool>(e));
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    FUZZ_CHECK(!shared || shared->GetSize() <= CZVMDDataTMP::kMaxUnpacked);
    if (!e) return state == State::kEmpty ? "empty" : "broken";
    if (e->m_bNoData) FUZZ_CHECK(size == 1 && data[0] == 0 && e->GetSize() == 0);
    return tiledump::EntityJson(*e);
}

// IsExisted's judgement and the reply unit's preparation of the same bytes.
void JudgeAndPrepare(const uint8_t* data, size_t size, unsigned format, unsigned online, const std::string& decoded) {
    std::vector<char> record(data, data + size);
    unsigned stamp = 7;
    using F = CZVMDDataTMP::Freshness;
    const F f = CZVMDDataTMP::JudgeRecord(record.data(), static_cast<unsigned>(size), format, online, &stamp);
    if (size < CZVMDDataTMP::kHeadBytes) {
        FUZZ_CHECK(f == F::kFresh && stamp == 0);
        return;
    }
    FUZZ_CHECK(stamp <= CZVMDDataTMP::kMaxStamp);
    if (f == F::kStale) FUZZ_CHECK(stamp < online);
    if (f == F::kFresh) FUZZ_CHECK(stamp >= online);
    // Only a record judged readable can decode.
    if (decoded != "empty" && decoded != "broken") FUZZ_CHECK(f == F::kFresh || f == F::kStale);
    if (f == F::kForeign || f == F::kUnreadable) FUZZ_CHECK(decoded == "empty");

    std::vector<char> unit(data, data + size);
    if (CZVMDDataTMP::PrepareUnit(unit.data(), static_cast<unsigned>(size), format, online)) {
        FUZZ_CHECK(std::memcmp(unit.data() + 4, data + 4, size - 4) == 0);
        int32_t raised = 0, floor = 0;
        std::memcpy(&raised, unit.data(), 4);
        std::memcpy(&floor, &online, 4);
        FUZZ_CHECK(raised >= floor);
    } else {
        FUZZ_CHECK(std::memcmp(unit.data(), data, size) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 18)) return 0;
#ifdef ONLINE_RECORD_WATCH_ALLOCS
    FUZZ_CHECK(g_hooked);
#endif
    const unsigned format = (data[0] & 1) ? 4000 : 2000;
    uint32_t online = 0;
    std::memcpy(&online, data + 1, 4);
    data += 5;
    size -= 5;
    DecodeOnce(data, size, format);  // the thread's shared buffer and singletons, outside the count
    const long start = CVMem::LiveBlocks();
    const std::string first = DecodeOnce(data, size, format);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    FUZZ_CHECK(DecodeOnce(data, size, format) == first);
    JudgeAndPrepare(data, size, format, online, first);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
