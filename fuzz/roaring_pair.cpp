// Pair-membership files. Input: the body (the harness adds length and digest,
// or, when the first byte is 'R', the whole file as it is). A failed load
// leaves the list as it was; a load appends what the file holds, and a file
// written back from those sets loads to the same sets.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <roaring/roaring.hh>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/com/util/roaring/VRoaringPair.h"

using namespace _tavmo_vi;

namespace {

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Wrap(const std::string& body) {
    unsigned char digest[33] = {0};
    MD5 md5;
    md5.MD5Check(digest, reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned>(body.size()));
    std::string file;
    PutU32(file, static_cast<uint32_t>(32 + body.size()));
    return file + std::string(reinterpret_cast<char*>(digest), 32) + body;
}

std::string Write(const std::string& bytes) {
    std::string path = fuzzsupport::TempDir() + "/pairs.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string file = size > 0 && data[0] == 'R' ? input.substr(1) : Wrap(input);

    std::vector<RoaringMap> maps(1);
    maps[0].first = 11;
    maps[0].second = 22;
    maps[0].bitmap.add(33);
    if (!loadRoaringFromFile(Write(file).c_str(), maps)) {
        FUZZ_CHECK(maps.size() == 1 && maps[0].first == 11 && maps[0].bitmap.cardinality() == 1);
        return 0;
    }
    FUZZ_CHECK(maps.size() >= 1 && maps[0].first == 11 && maps[0].second == 22);
    const size_t loaded = maps.size() - 1;

    // Written back and loaded again: the same sets.
    std::string body(8, '\0');
    PutU32(body, static_cast<uint32_t>(loaded));
    for (size_t i = 1; i < maps.size(); ++i) {
        std::string bytes(maps[i].bitmap.getSizeInBytes(true), '\0');
        maps[i].bitmap.write(&bytes[0], true);
        PutU32(body, maps[i].first);
        PutU32(body, maps[i].second);
        PutU32(body, static_cast<uint32_t>(bytes.size()));
        body += bytes;
    }
    std::vector<RoaringMap> again;
    FUZZ_CHECK(loadRoaringFromFile(Write(Wrap(body)).c_str(), again));
    FUZZ_CHECK(again.size() == loaded);
    for (size_t i = 0; i < loaded; ++i) {
        FUZZ_CHECK(again[i].first == maps[i + 1].first && again[i].second == maps[i + 1].second);
        FUZZ_CHECK(again[i].bitmap == maps[i + 1].bitmap);
    }
    return 0;
}
