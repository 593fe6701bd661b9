// Block-unit replies. Input: a 16-bit requested count (little-endian, taken
// modulo 501), a byte seeding the piece sizes, then the reply. The reply is
// read whole and, by a second package, in pieces (each Read gets an
// exact-size copy of the prefix received so far). Properties: both give the
// same complete count and the same entries, never more than the request or
// 500, and every unit handed out lies inside the bytes received.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;

namespace {

void CheckUnits(const CZVMDBinaryPackage& p, const char* bytes, size_t size) {
    for (int i = 0; i < p.GetCompleteCount(); ++i) {
        unsigned length = 0;
        const char* unit = p.GetUnit(i, length);
        if (!unit) continue;
        FUZZ_CHECK(length >= CZVMDBinaryPackage::kHeadBytes);
        FUZZ_CHECK(unit >= bytes && unit + length <= bytes + size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    g_FormatVersion.store(4000);
    int requested = (data[0] | data[1] << 8) % 501;
    uint32_t seed = data[2] * 2654435761u + 1;
    std::vector<char> reply(data + 3, data + size);

    std::vector<CZVDBID> ids(static_cast<size_t>(requested > 0 ? requested : 1));
    CZVMDBinaryPackage whole;
    whole.SetRequest(ids.data(), requested);
    std::vector<char> all(reply);
    whole.Read(all.empty() ? nullptr : all.data(), static_cast<unsigned>(all.size()), nullptr);
    FUZZ_CHECK(whole.GetCompleteCount() <= requested && whole.GetCompleteCount() <= 500);
    CheckUnits(whole, all.data(), all.size());

    g_FormatVersion.store(4000);
    CZVMDBinaryPackage pieces;
    pieces.SetRequest(ids.data(), requested);
    size_t received = 0;
    int last = 0;
    while (received < reply.size()) {
        seed = seed * 1103515245u + 12345u;
        received += 1 + (seed >> 16) % 700;
        if (received > reply.size()) received = reply.size();
        std::vector<char> prefix(reply.begin(), reply.begin() + static_cast<long>(received));
        pieces.Read(prefix.data(), static_cast<unsigned>(prefix.size()), nullptr);
        FUZZ_CHECK(pieces.GetCompleteCount() >= last);
        last = pieces.GetCompleteCount();
        CheckUnits(pieces, prefix.data(), prefix.size());
        if (received == reply.size()) {
            for (int i = 0; i < pieces.GetCompleteCount(); ++i) {
                unsigned a = 0, b = 0;
                FUZZ_CHECK((whole.GetUnit(i, a) != nullptr) == (pieces.GetUnit(i, b) != nullptr) && a == b);
                FUZZ_CHECK(whole.GetEntryLength(i) == pieces.GetEntryLength(i));
            }
        }
    }
    FUZZ_CHECK(pieces.GetCompleteCount() == whole.GetCompleteCount());
    g_FormatVersion.store(4000);
    return 0;
}
