// Stored online records to entities: arbitrary bytes as a record (the first
// input byte picks the data format) give an entity exactly when the state
// says so, never read past the record (an exact-size copy), never size the
// inflate buffer over the unpack bound, decode the same way twice, and give
// back every CVMem block once the entity is dropped.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;
using State = CZVMDDataTMP::RecordState;

namespace {

std::string DecodeOnce(const uint8_t* data, size_t size, unsigned format) {
    std::vector<char> record(data, data + size);  // exact size: a read past it is caught
    CZVDBID id;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);
    State state = State::kEntity;
    std::shared_ptr<CZVDBEntiy> e = CZVMDDataTMP::DecodeRecord(id, record.data(), static_cast<unsigned>(size), format, &state);
    FUZZ_CHECK((state == State::kEntity) == static_cast<bool>(e));
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer();
    FUZZ_CHECK(!shared || shared->GetSize() <= CZVMDDataTMP::kMaxUnpacked);
    if (!e) return state == State::kEmpty ? "empty" : "broken";
    if (e->m_bNoData) FUZZ_CHECK(size == 1 && data[0] == 0 && e->GetSize() == 0);
    return tiledump::EntityJson(*e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    const unsigned format = (data[0] & 1) ? 4000 : 2000;
    ++data;
    --size;
    DecodeOnce(data, size, format);  // the thread's shared buffer and singletons, outside the count
    const long start = CVMem::LiveBlocks();
    const std::string first = DecodeOnce(data, size, format);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    FUZZ_CHECK(DecodeOnce(data, size, format) == first);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
