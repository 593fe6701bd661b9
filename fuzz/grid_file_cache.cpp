// Grid file cache pairs read from outside. Input: byte 0 picks the data
// file's limit ((b % 64 + 1) blocks), bytes 1-4 the index and data lengths
// (u16 each, little-endian); then the index file, the data file, and the
// rest as the journal (none when empty). The entry count comes from the
// index header (1 to 64). Init must open the pair; then every listed key is
// read. Properties: the listed keys are the index's keys; a read either
// returns exactly its entry's length with the record's checksum (and its
// whole-record fold when flagged or set), or fails and drops only that key;
// after Uninit every rule of the layout holds (the list,
// the entries, each record's chain and checksum, the free chain, and every
// block free or in exactly one record); nothing leaks.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/base/datastorage/GridFileCache.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridFileCache;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (!bytes.empty()) FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
}

int32_t I32(const std::string& s, size_t at) {
    int32_t v = 0;
    if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
    return v;
}

uint32_t WindowCrc(const std::string& v) {
    const Bytef* p = reinterpret_cast<const Bytef*>(v.data());
    const uInt n = static_cast<uInt>(v.size());
    if (n < 128) return static_cast<uint32_t>(crc32(0, p, n));
    uLong c = crc32(0, p, 32);
    c = crc32(c, p + (n - 32) / 2, 32);
    return static_cast<uint32_t>(crc32(c, p + n - 32, 32));
}

// A key field of the index or of a record header, as UTF-16 units.
std::u16string KeyAt(const std::string& s, size_t at) {
    std::u16string key;
    for (int i = 0; i < 32; ++i) {
        uint16_t u = 0;
        std::memcpy(&u, s.data() + at + 2 * i, 2);
        if (u == 0) return key;
        key += static_cast<char16_t>(u);
    }
    return u"\xFFFF<unterminated>";
}

struct Entry {
    int first;
    int length;
};

// The records of the index file by key (the layout's rules on the index
// hold, else the check fails).
std::map<std::u16string, Entry> ParseIndex(const std::string& index, int entries) {
    FUZZ_CHECK(index.size() == 20 + 80 * static_cast<size_t>(entries));
    FUZZ_CHECK(I32(index, 0) == 20 && I32(index, 4) == 2 && I32(index, 8) == entries);
    const int newest = I32(index, 12), oldest = I32(index, 16);
    std::map<std::u16string, Entry> records;
    std::set<int> seen;
    int previous = -1, at = newest;
    bool emptySeen = false;
    while (at != -1) {
        FUZZ_CHECK(at >= 0 && at < entries && seen.insert(at).second);
        const size_t base = 20 + 80 * static_cast<size_t>(at);
        FUZZ_CHECK(I32(index, base) == previous);
        const std::u16string key = KeyAt(index, base + 16);
        FUZZ_CHECK(key.empty() || key[0] != u'\xFFFF');
        const Entry e = {I32(index, base + 8), I32(index, base + 12)};
        if (key.empty()) {
            FUZZ_CHECK(e.first == -1 && e.length == 0);
            emptySeen = true;
        } else {
            FUZZ_CHECK(!emptySeen && e.length > 0);
            FUZZ_CHECK(records.emplace(key, e).second);
        }
        previous = at;
        at = I32(index, base + 4);
    }
    FUZZ_CHECK(static_cast<int>(seen.size()) == entries && previous == oldest);
    return records;
}

// Every rule of the data file, given the index's records.
void CheckData(const std::string& data, const std::map<std::u16string, Entry>& records) {
    FUZZ_CHECK(data.size() >= 16 && I32(data, 0) == 16 && I32(data, 4) == 2);
    const int count = I32(data, 8);
    FUZZ_CHECK(count >= 0);
    std::vector<int> owner(static_cast<size_t>(count), 0);
    auto header = [&](int b, size_t field) {
        const size_t at = 16 + 2048 * static_cast<size_t>(b);
        FUZZ_CHECK(at + 12 <= data.size());
        return at + field;
    };
    for (const auto& r : records) {
        const int blocks = (r.second.length + 2107) / 2036;
        std::string payload;
        int b = r.second.first;
        for (int i = 0; i < blocks; ++i) {
            FUZZ_CHECK(b >= 0 && b < count && owner[b] == 0);
            owner[b] = 1;
            const size_t at = header(b, 0);
            const int offset = i == 0 ? 84 : 12;
            // A first block may carry the whole-check flag (bit 7), no other does.
            const uint8_t kind = static_cast<uint8_t>(data[at]);
            FUZZ_CHECK((i == 0 ? (kind & 0x7F) == 0 : kind == 1) && data[at + 1] == 0 && I32(data, at + 8) == offset);
            if (i == 0) FUZZ_CHECK(I32(data, at + 12) == r.second.length && KeyAt(data, at + 20) == r.first);
            const size_t part = std::min<size_t>(2048 - offset, r.second.length - payload.size());
            FUZZ_CHECK(at + offset + part <= data.size());
            payload.append(data, at + offset, part);
            b = I32(data, at + 4);
        }
        FUZZ_CHECK(b == -1);
        const size_t first = header(r.second.first, 0);
        FUZZ_CHECK(WindowCrc(payload) == static_cast<uint32_t>(I32(data, first + 16)));
        uint16_t fold = 0;
        std::memcpy(&fold, data.data() + first + 2, 2);
        const uint32_t whole = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
        const uint16_t want = static_cast<uint16_t>(whole ^ (whole >> 16));
        const bool flagged = (static_cast<uint8_t>(data[first]) & 0x80) != 0;
        FUZZ_CHECK((!flagged && fold == 0) || fold == (want ? want : 0xFFFF));
    }
    for (int b = I32(data, 12); b != -1; b = I32(data, header(b, 4))) {
        FUZZ_CHECK(b >= 0 && b < count && owner[b] == 0);
        owner[b] = 2;
        FUZZ_CHECK(data[header(b, 0)] == 1 && data[header(b, 1)] == 1);
    }
    for (int b = 0; b < count; ++b) FUZZ_CHECK(owner[b] != 0);
}

std::vector<std::u16string> ListedKeys(CGridFileCache& cache) {
    CVArray<CVString> keys;
    cache.GetGridKey(keys);
    std::vector<std::u16string> out;
    for (int i = 0; i < keys.GetSize(); ++i) {
        const unsigned short* u = keys[i];
        out.emplace_back(reinterpret_cast<const char16_t*>(u), static_cast<size_t>(keys[i].GetLength()));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 17)) return 0;
    const int maxBytes = (data[0] % 64 + 1) * 2048;
    const size_t indexLength = data[1] | (data[2] << 8);
    const size_t dataLength = data[3] | (data[4] << 8);
    if (5 + indexLength + dataLength > size) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string index = input.substr(5, indexLength);
    const std::string dataFile = input.substr(5 + indexLength, dataLength);
    const std::string journal = input.substr(5 + indexLength + dataLength);
    int entries = I32(index, 8);
    if (entries < 1 || entries > 64) entries = 4;

    const std::string& dir = fuzzsupport::TempDir();
    fuzzsupport::EmptyDir(dir);
    const std::string base = dir + "/g";
    WriteAll(base + ".idxv2", index);
    WriteAll(base + ".datv2", dataFile);
    if (!journal.empty()) WriteAll(base + ".idxv2.jnl", journal);

    const long liveBefore = CVMem::LiveBlocks();
    {
        CGridFileCache cache;
        FUZZ_CHECK(cache.Init(CVString((base + ".idx").c_str()), CVString((base + ".dat").c_str()), entries, maxBytes) ==
                   1);
        const std::string opened = ReadAll(base + ".idxv2");
        const auto records = ParseIndex(opened, entries);
        std::vector<std::u16string> keys = ListedKeys(cache);
        FUZZ_CHECK(keys.size() == records.size());
        for (const auto& k : keys) FUZZ_CHECK(records.count(k) == 1);

        const std::string dataNow = ReadAll(base + ".datv2");
        for (const auto& k : keys) {
            const CVString key(reinterpret_cast<const unsigned short*>(k.data()), static_cast<int>(k.size()));
            unsigned char* buffer = nullptr;
            unsigned int length = 0;
            const size_t before = ListedKeys(cache).size();
            if (cache.AskForGridMemData(key, buffer, length)) {
                const Entry& e = records.at(k);
                FUZZ_CHECK(buffer != nullptr && length == static_cast<unsigned>(e.length));
                const std::string value(reinterpret_cast<char*>(buffer), length);
                FUZZ_CHECK(WindowCrc(value) == static_cast<uint32_t>(I32(dataNow, 16 + 2048 * size_t(e.first) + 16)));
                CVMem::Deallocate(buffer);
                FUZZ_CHECK(ListedKeys(cache).size() == before);
            } else {
                FUZZ_CHECK(buffer == nullptr && length == 0);
                FUZZ_CHECK(cache.IsExistGridDataCache(key) == 0 && ListedKeys(cache).size() == before - 1);
            }
        }
        cache.Uninit();
    }
    if (CVMem::KeepsLiveTable()) FUZZ_CHECK(CVMem::LiveBlocks() == liveBefore);
    const std::string finalIndex = ReadAll(base + ".idxv2");
    CheckData(ReadAll(base + ".datv2"), ParseIndex(finalIndex, entries));
    return 0;
}
