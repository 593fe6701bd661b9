// Binary patches. Input: old length (2 bytes LE), old data, patch. A patch,
// zlib-wrapped or plain, applies only within the room given and rebuilds
// exactly the size its header names. Any non-empty old/new pair made from the
// input rebuilds its new data from its own patch.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/vos/VBinPatch.h"

using namespace _tavmo_vi;

namespace {

const int kRoom = 1 << 16;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Applies a plain serialized patch with both control-entry widths, from a
// record the caller fills over the patch bytes (as the offline data does),
// or, for a quarter of the inputs, from bin_patch_reserialize (3 MiB each).
void ApplyPlain(const uint8_t* patch, int patchLen, const uint8_t* old, int oldLen, bool reserialize) {
    if (patchLen < BIN_PATCH_HEADER_SIZE) return;
    _bin_patch_data_t pd;
    std::memset(&pd, 0, sizeof(pd));
    if (reserialize) {
        if (bin_patch_reserialize(&pd, patch, patchLen) <= 0) return;
    } else {
        pd.oldSize = static_cast<int>(Le32(patch));
        pd.newSize = static_cast<int>(Le32(patch + 4));
        const uint8_t* p = patch + BIN_PATCH_HEADER_SIZE;
        long long left = patchLen - BIN_PATCH_HEADER_SIZE;
        bin_patch_block_t* blocks[3] = {&pd.ctrl, &pd.diff, &pd.extra};
        for (int i = 0; i < 3; ++i) {
            long long len = static_cast<int32_t>(Le32(patch + 8 + 4 * i));
            if (len < 0 || len > left) return;
            blocks[i]->data = const_cast<unsigned char*>(p);
            blocks[i]->length = blocks[i]->capacity = static_cast<int>(len);
            p += len;
            left -= len;
        }
    }
    std::vector<unsigned char> out(kRoom);
    for (int origin = 0; origin < 2; ++origin) {
        pd.ctrl.readPos = pd.diff.readPos = pd.extra.readPos = 0;
        int outLen = kRoom;
        int rc = origin ? bin_patch_patch_origin(&pd, old, oldLen, out.data(), &outLen)
                        : bin_patch_patch(&pd, old, oldLen, out.data(), &outLen);
        if (rc == 0) FUZZ_CHECK(outLen == pd.newSize && outLen <= kRoom);
    }
    if (reserialize) bin_patch_release(&pd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const int total = static_cast<int>(size) - 2;
    int oldLen = data[0] | (data[1] << 8);
    if (oldLen > total) oldLen = total;
    const uint8_t* old = data + 2;
    const uint8_t* patch = old + oldLen;
    const int patchLen = total - oldLen;

    if (patchLen > 0) {
        std::vector<unsigned char> a(kRoom);
        int aLen = kRoom;
        int ra = bin_patch_patch_ex(patch, patchLen, old, oldLen, a.data(), &aLen);
        if (ra >= 0) FUZZ_CHECK(ra == aLen && aLen <= kRoom);
        ApplyPlain(patch, patchLen, old, oldLen, (data[size - 1] & 3) == 1);
    }

    // Round trip: old is the first part, new the rest of the input (a patch
    // from or to nothing is refused when applied). Records cost 3 MiB each, so
    // only a quarter of the inputs (by their last byte) make one.
    if (oldLen == 0 || patchLen == 0 || (data[size - 1] & 3) != 0) return 0;
    std::vector<unsigned char> packed(16 * size + 1024);
    int packedLen = static_cast<int>(packed.size());
    FUZZ_CHECK(bin_patch_diff_ex(packed.data(), &packedLen, old, oldLen, patch, patchLen) > 0);
    std::vector<unsigned char> rebuilt(static_cast<size_t>(patchLen) + 16);
    int rebuiltLen = static_cast<int>(rebuilt.size());
    FUZZ_CHECK(bin_patch_patch_ex(packed.data(), packedLen, old, oldLen, rebuilt.data(), &rebuiltLen) == patchLen);
    FUZZ_CHECK(rebuiltLen == patchLen && std::memcmp(rebuilt.data(), patch, static_cast<size_t>(patchLen)) == 0);
    return 0;
}
