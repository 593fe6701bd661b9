// Monitor files: the XOR codec and the rotated-file names read back from a
// directory. The first byte picks the key position, the second a split
// point. Properties: encoding twice restores the bytes; encoding in two
// pieces equals encoding at once; bytes at cycle position 23 are unchanged.
// A name accepted as rotated has only decimal digits after ".dat-", whose
// value is the stamp.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/fuzz_check.h"
#include "vi/vos/vsi/VMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const unsigned char kKey[] = "Tq7wXb2Lm9Re4Hs6Ju8Kc3N";
    if (size < 2) return 0;
    const int pos = data[0] % CVMonitor::kKeyCycle;
    const std::string plain(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = plain.empty() ? 0 : data[1] % (plain.size() + 1);

    std::string whole = plain;
    unsigned char* w = reinterpret_cast<unsigned char*>(&whole[0]);
    int end = CVMonitor::EncodeBytes(w, whole.size(), pos, kKey);
    FUZZ_CHECK(end == static_cast<int>((pos + whole.size()) % CVMonitor::kKeyCycle));
    for (size_t i = 0; i < whole.size(); ++i) {
        if ((pos + i) % CVMonitor::kKeyCycle == CVMonitor::kKeyLength) FUZZ_CHECK(whole[i] == plain[i]);
    }
    std::string pieces = plain;
    unsigned char* p = reinterpret_cast<unsigned char*>(&pieces[0]);
    int mid = CVMonitor::EncodeBytes(p, split, pos, kKey);
    CVMonitor::EncodeBytes(p + split, pieces.size() - split, mid, kKey);
    FUZZ_CHECK(pieces == whole);
    CVMonitor::EncodeBytes(w, whole.size(), pos, kKey);
    FUZZ_CHECK(whole == plain);

    std::string name(plain.c_str());  // up to the first zero byte, as a file name
    uint64_t stamp = 0;
    if (CVMonitor::ParseRotatedName(name.c_str(), stamp)) {
        size_t at = name.find(".dat-");
        FUZZ_CHECK(at != std::string::npos && at > 0);
        std::string digits = name.substr(at + 5);
        FUZZ_CHECK(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
        size_t nz = digits.find_first_not_of('0');
        FUZZ_CHECK((nz == std::string::npos ? std::string("0") : digits.substr(nz)) == std::to_string(stamp));
        FUZZ_CHECK(stamp <= UINT64_C(0x7fffffffffffffff));
    }
    return 0;
}
