#include "vi/com/util/roaring/VRoaringPair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vi/com/util/md5/VMD5.h"

namespace _tavmo_vi {
namespace {

const unsigned long long kPairingModulus = 805306457ULL;

uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

struct BufferFree {
    unsigned char* p;
    ~BufferFree() { std::free(p); }
};

// Reads the entries of a checked body into out. false when an entry runs past the body.
bool ParseBody(const unsigned char* body, size_t size, std::vector<RoaringMap>& out) {
    if (size < 12) return false;
    uint32_t count = ReadU32(body + 8);
    size_t pos = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < 12) return false;
        uint32_t first = ReadU32(body + pos);
        uint32_t second = ReadU32(body + pos + 4);
        uint32_t n = ReadU32(body + pos + 8);
        pos += 12;
        if (size - pos < n) return false;
        if (n > 0) {
            roaring_bitmap_t* r =
                roaring_bitmap_portable_deserialize_safe(reinterpret_cast<const char*>(body + pos), n);
            if (r) out.push_back(RoaringMap{first, second, Roaring(r)});
        }
        pos += n;
    }
    return true;
}

}  // namespace

unsigned long long get_pairing_number(const unsigned long long& a, const unsigned long long& b) {
    unsigned long long s = a + b;
    unsigned long long product = s * (s + 1);
    return (product / 2 + a) % kPairingModulus;
}

bool checkisExistInRoaringMap(Roaring& bitmap, int a, int b) {
    unsigned long long wa = static_cast<unsigned long long>(static_cast<long long>(a));
    unsigned long long wb = static_cast<unsigned long long>(static_cast<long long>(b));
    return bitmap.contains(static_cast<uint32_t>(get_pairing_number(wa, wb)));
}

bool loadRoaringFromFile(const char* path, std::vector<RoaringMap>& maps) {
    if (!path) return false;
    FileCloser file{std::fopen(path, "rb")};
    if (!file.f) return false;

    unsigned char head[4] = {0};
    size_t got = std::fread(head, 1, 4, file.f);
    uint32_t total = got == 4 ? ReadU32(head) : 0;
    if (total <= 32) return true;

    char digest[32];
    if (std::fread(digest, 1, 32, file.f) != 32) return false;

    // The body length comes from the file: it must fit in what the file holds.
    long here = std::ftell(file.f);
    if (here < 0 || std::fseek(file.f, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file.f);
    if (end < 0 || std::fseek(file.f, here, SEEK_SET) != 0) return false;
    size_t bodyLen = total - 32;
    if (static_cast<unsigned long long>(end - here) < bodyLen) return false;

    BufferFree body{static_cast<unsigned char*>(std::malloc(bodyLen))};
    if (!body.p) return false;
    if (std::fread(body.p, 1, bodyLen, file.f) != bodyLen) return false;

    unsigned char check[33] = {0};
    MD5 md5;
    md5.MD5Check(check, body.p, static_cast<unsigned int>(bodyLen));
    if (std::memcmp(check, digest, 32) != 0) return false;

    // Parse into a list of our own so that a damaged file leaves maps as it was.
    std::vector<RoaringMap> loaded;
    if (!ParseBody(body.p, bodyLen, loaded)) return false;
    maps.reserve(maps.size() + loaded.size());
    for (RoaringMap& m : loaded) maps.push_back(std::move(m));
    return true;
}

}  // namespace _tavmo_vi
