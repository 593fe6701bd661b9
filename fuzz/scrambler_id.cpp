// String scrambler and id codec. Any text without NUL scrambles and
// unscrambles back (default key and a key from the input); text that
// unscrambles is the multibyte form of a text, which scrambles back to
// itself. Any id pair encodes to 24 lower-case hex digits that decode to the
// same pair (a first id of 2^32 - 1 comes back as 0); a text that decodes
// re-encodes to one that decodes to the same pair.
#include <cstdint>
#include <cstring>
#include <string>

#include "support/fuzz_check.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/com/util/crypt/VStringCipher.h"

using namespace _tavmo_vi;

namespace {

void Scrambler(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t split = size > 0 ? data[0] % 16 : 0;
    if (split > size) split = size;
    const CVString key(text, static_cast<int>(split));
    const CVString plain(text + split, static_cast<int>(size - split));
    for (const CVString& k : {CVString(""), key}) {
        CVString cipher("untouched");
        if (!encrypt(plain, cipher, k)) {
            // Only texts that could not come back are refused.
            bool nul = false;
            for (int i = 0; i < plain.GetLength(); ++i) nul = nul || plain.GetAt(i) == 0;
            FUZZ_CHECK((plain.IsEmpty() || nul) && cipher == "untouched");
            continue;
        }
        CVString back;
        FUZZ_CHECK(decrypt(back, cipher, k));
        FUZZ_CHECK(back.Compare(plain) == 0);
    }
    // The input as scrambled text.
    CVString out("untouched");
    const CVString cipher(text, static_cast<int>(size));
    if (decrypt(out, cipher, CVString(""))) {
        CVString again, back;
        FUZZ_CHECK(encrypt(out, again, CVString("")));
        FUZZ_CHECK(decrypt(back, again, CVString("")));
        FUZZ_CHECK(back.Compare(out) == 0);
    } else {
        FUZZ_CHECK(out == "untouched");
    }
}

void IdCodec(const uint8_t* data, size_t size) {
    unsigned int first = 0, second = 0;
    if (size >= 8) {
        std::memcpy(&first, data, 4);
        std::memcpy(&second, data + 4, 4);
    }
    char text[32];
    FUZZ_CHECK(FcryptUidCodec_encode(text, sizeof(text), first, second) == 24);
    for (int i = 0; i < 24; ++i) FUZZ_CHECK((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'));
    unsigned int a = 1, b = 1;
    FUZZ_CHECK(FcryptUidCodec_decode(text, a, b) == 8);
    FUZZ_CHECK(a == (first == 0xFFFFFFFFu ? 0u : first) && b == second);  // the first id is kept mod 2^32 - 1
    FUZZ_CHECK(FcryptUidCodec_encode(text, 24, first, second) == -1);     // no room for the zero

    // The input as an id text.
    std::string in(reinterpret_cast<const char*>(data), size);
    in = in.substr(0, in.find('\0'));
    unsigned int x = 7, y = 9;
    if (FcryptUidCodec_decode(in.c_str(), x, y) == 8) {
        FUZZ_CHECK(FcryptUidCodec_encode(text, sizeof(text), x, y) == 24);
        unsigned int x2 = 0, y2 = 0;
        FUZZ_CHECK(FcryptUidCodec_decode(text, x2, y2) == 8 && x2 == x && y2 == y);
    } else {
        FUZZ_CHECK(x == 7 && y == 9);
    }
    // fcrypt hex texts with the process schedule.
    unsigned int p = 0, q = 0;
    if (fcrypt_hstr_2id(in.c_str(), &p, &q) == 8) {
        char hex[64];
        FUZZ_CHECK(fcrypt_id_2hstr(p, q, hex, sizeof(hex)) == 24);
        unsigned int p2 = 0, q2 = 0;
        FUZZ_CHECK(fcrypt_hstr_2id(hex, &p2, &q2) == 8 && p2 == p && q2 == q);
    } else {
        FUZZ_CHECK(p == 0 && q == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fcrypt_init("fuzz schedule");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Scrambler(data, size);
    IdCodec(data, size);
    return 0;
}
