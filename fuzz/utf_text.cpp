// UTF-8 / UTF-16 conversions of CVString and CVCMMap on any bytes: the two
// decoders agree on valid text and its UTF-8 comes back byte for byte; every
// counting entry point agrees with the conversion it sizes; the same bytes read
// as UTF-16 units encode to UTF-8 that decodes back to them (lone surrogates
// aside) and fit any smaller buffer as a prefix of whole characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string Utf8Of(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    Check(CVCMMap::UnicodeToUtf8(s, &out[0], n + 1) == n);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const int len = static_cast<int>(size);

    CVString replaced = CVCMMap::Utf8ToUnicode(text, len);
    CVString latin1(text, len);
    Check(CVCMMap::MultiByteToWideChar(0, text, len, nullptr, 0) == replaced.GetLength() || size == 0);

    int copyLen = 0;
    char* copy = CVCMMap::Utf8ToAnsic(text, len, copyLen);
    Check(copy != nullptr);
    bool valid = static_cast<size_t>(copyLen) == size && std::memcmp(copy, data, size) == 0;
    CVMem::Deallocate(copy);
    if (valid) {
        Check(replaced == latin1);
        Check(Utf8Of(replaced) == std::string(text, size));
    }
    // Decoding the UTF-8 of any text gives the same text again.
    std::string back = Utf8Of(replaced);
    Check(CVCMMap::Utf8ToUnicode(back.data(), static_cast<int>(back.size())) == replaced);

    // The bytes as UTF-16 units.
    std::vector<unsigned short> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    CVString wide(units.data(), static_cast<int>(units.size()));
    std::string utf8 = Utf8Of(wide);
    Check(CVCMMap::WideCharToMultiByte(0, units.data(), static_cast<int>(units.size()), nullptr, 0) ==
              static_cast<int>(utf8.size()) ||
          units.empty());
    CVString again = CVCMMap::Utf8ToUnicode(utf8.data(), static_cast<int>(utf8.size()));
    bool lone = false;
    for (size_t i = 0; i < units.size(); ++i) {
        unsigned short u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            lone = true;
        }
    }
    if (!lone) Check(again == wide);
    for (int room = 1; room <= static_cast<int>(utf8.size()); room += 1 + room / 8) {
        std::vector<char> buf(static_cast<size_t>(room) + 1, '#');
        int n = CVCMMap::UnicodeToUtf8(wide, buf.data(), room);
        Check(n >= 0 && n < room && buf[static_cast<size_t>(n)] == 0 && buf[static_cast<size_t>(room)] == '#');
        Check(std::memcmp(buf.data(), utf8.data(), static_cast<size_t>(n)) == 0);
        // Whole characters only: the next byte of the full text starts one.
        Check((static_cast<unsigned char>(utf8[static_cast<size_t>(n)]) & 0xC0) != 0x80);
    }
    return 0;
}
