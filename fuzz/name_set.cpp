// Name sets: a successful decode holds at most three blocks whatever the
// number of names (list object, slot array, one text block); its texts are
// zero-terminated runs of input bytes that fit the message together (each
// name with its terminator takes no more than the bytes it came from), and
// they come from the input in order. Every decode releases back to the live
// blocks it started from, also when an allocation fails part-way.
#include <cstdint>
#include <cstring>

#include "app/map/protocol/vmap_data_message.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

typedef _pb_vevedu_vectordata_AllNameMessage Names;

// Checks the texts of a decoded set against the input.
void CheckTexts(const Names& names, const uint8_t* data, size_t size) {
    const auto* list = static_cast<const CVPbSlotArray*>(names.name.arg);
    if (!list) return;
    FUZZ_CHECK(list->GetSize() > 0);
    size_t total = 0;
    const uint8_t* from = data;
    for (int i = 0; i < list->GetSize(); ++i) {
        const char* text = static_cast<const char*>(list->GetAt(i).arg);
        FUZZ_CHECK(text != nullptr);
        const size_t length = strlen(text);
        total += length + 1;
        FUZZ_CHECK(total <= size);
        // The text (up to a zero byte of its own) is a run of the input
        // after the previous one.
        const size_t left = size - static_cast<size_t>(from - data);
        const void* at = length ? memmem(from, left, text, length) : from;
        FUZZ_CHECK(at != nullptr);
        from = static_cast<const uint8_t*>(at) + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    auto run = [&](bool* ok) {
        return fuzz::DecodeAndRelease<Names>(
            [&](Names& r) {
                bool decoded = nanopb_decode_repeated_all_name_message(data, n, &r);
                if (decoded) CheckTexts(r, data, size);
                return decoded;
            },
            [&](Names& r) { nanopb_release_repeated_all_name_message(&r); }, ok);
    };
    bool ok = false;
    const long held = run(&ok);
    if (ok) FUZZ_CHECK(held <= 3);
    fuzz::CheckRepeatableAndFailSafe<bool>(fuzz::InputHash(data, size), run);
    return 0;
}
