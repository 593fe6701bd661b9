#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDInfo.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "offline_support.h"
#include "support/vitest/command.h"

using namespace _tavmo_framework;
using datacfgtest::Quote;
using offlinetest::Field;
using offlinetest::Package;

namespace {

const char kPackageCity[] =
    R"({"city": 289, "format": 4000, "version": 3, "city_bound": [12910000, 4810000, 12950000, 4850000],
        "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "through_road": 6, "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}],
        "empty": [[0, 0, 0, 3, 1]], "names": ["Rue Grimaldi", "Place d'Armes"],
        "units": {"seeds": 3, "objects": 6}})";

// The package read with the records, the way the reader walks it.
class PackageWalk {
public:
    PackageWalk(const Package& p, bool sealed, const std::string& blockKey, const std::string& unitKey)
        : m_p(p), m_sealed(sealed), m_blockKey(blockKey), m_unitKey(unitKey) {}

    bool ReadInfo(CZVMDInfo& info, CZVMDPackageEntries& entries) const {
        const std::string& b = m_p.Bytes();
        uint32_t l = ZVMDReadU32(b.data() + 32);
        if (!ZVMDReadPackageHeader(b.data() + 36, l, entries)) return false;
        std::string section = Slice(entries.m_ulInfoOffset, 256);
        Block(section);
        return info.Read(section.data(), 256) == 256;
    }
    bool ReadLayer(const CZVMDInfo& info, int i, CZVMDLayer& layer) const {
        std::string head = Slice(info.m_arLayers[i]->m_ulHeadOffset, 64);
        Block(head);
        if (layer.ReadHead(head.data(), 64) != 64) return false;
        std::string table = Space(info, layer.m_ulBlockSetOffset, layer.GetDataLength());
        return layer.ReadData(table.data(), static_cast<unsigned>(table.size())) == layer.GetDataLength();
    }
    // The entry of a table of cols x rows at offset, read into T.
    template <class T>
    bool Entry(const CZVMDInfo& info, uint32_t offset, int cols, int rows, unsigned index, uint32_t& value) const {
        T table;
        if (!table.Init(static_cast<char>(cols), static_cast<char>(rows), 4)) return false;
        std::string bytes = Space(info, offset, table.GetLength());
        return table.Read(bytes.data(), static_cast<unsigned>(bytes.size())) == table.GetLength() &&
               table.GetEntry(index, value);
    }
    // The plain unit at a data offset: head and payload (inflated).
    bool Unit(uint32_t offset, CZVMDUnitHead& head, std::string& payload) const {
        std::string h = Slice(offset, 16);
        if (m_sealed) CZVMDUnitCipher::HeadRoutine(m_unitKey, &h[0], 16);
        if (!ZVMDCheckUnitHead(h.data(), head)) return false;
        std::string unit = Slice(offset, 16 + head.StoredLength());
        std::memcpy(&unit[0], h.data(), 16);
        if (m_sealed) CZVMDUnitCipher::UnitRoutine(m_unitKey, &unit[0], static_cast<unsigned>(unit.size()));
        if (head.m_ulPacked == 0) {
            payload = unit.substr(16);
            return true;
        }
        uLongf size = head.m_ulUnpacked;
        payload.assign(size, '\0');
        return uncompress(reinterpret_cast<Bytef*>(&payload[0]), &size, reinterpret_cast<const Bytef*>(&unit[16]),
                          head.m_ulPacked) == Z_OK &&
               size == head.m_ulUnpacked;
    }

private:
    std::string Slice(uint64_t offset, uint64_t length) const {
        uint64_t at = m_p.Number("data_start") + offset;
        if (at + length > m_p.Bytes().size()) return std::string();
        return m_p.Bytes().substr(at, length);
    }
    void Block(std::string& s) const {
        if (m_sealed && !s.empty()) CZVMDUnitCipher::BlockRoutine(m_blockKey, &s[0], static_cast<unsigned>(s.size()));
    }
    // Table bytes: in the sealed variant out of the deciphered spatial index.
    std::string Space(const CZVMDInfo& info, uint32_t offset, uint32_t length) const {
        if (!m_sealed) return Slice(offset, length);
        uint32_t start = 256 + 64 * info.m_ulLayerCount;
        std::string space = Slice(start, info.m_lspaceLen);
        CZVMDUnitCipher::BlockRoutine(m_blockKey, &space[0], info.m_lspaceLen - 4);
        if (offset < start || offset - start + uint64_t(length) > space.size()) return std::string();
        return space.substr(offset - start, length);
    }

    const Package& m_p;
    bool m_sealed;
    std::string m_blockKey, m_unitKey;
};

TEST(CitygenPackage, FormatFourThousandLayoutAsSpecified) {
    Package p;
    ASSERT_TRUE(p.Make(kPackageCity, "unit-key", "block-key"));
    PackageWalk walk(p, true, "block-key", "unit-key");
    CZVMDInfo info;
    CZVMDPackageEntries entries;
    ASSERT_TRUE(walk.ReadInfo(info, entries));
    EXPECT_EQ(2, entries.m_nEntries);
    EXPECT_TRUE(entries.m_bHasNames);
    EXPECT_EQ(289u, info.m_ulCityID);
    EXPECT_EQ(4000u, info.m_ulFormat);
    EXPECT_EQ(3u, info.m_ulDataVersion);
    EXPECT_EQ(12900000, info.m_lIdxMinX);
    EXPECT_EQ(4865536, info.m_lIdxMaxY);
    EXPECT_EQ(12910000, info.m_lCityMinX);
    EXPECT_EQ(11, info.m_nMinLevel);
    EXPECT_EQ(17, info.m_nMaxLevel);
    EXPECT_EQ(92u, info.m_lspaceLen);
    EXPECT_EQ(6u, info.m_ulGuokeRoad);
    ASSERT_EQ(1, info.m_arLayers.GetSize());
    EXPECT_EQ(256u, info.m_arLayers[0]->m_ulHeadOffset);
    unsigned short record = 9, start = 0, dataLevel = 0;
    ASSERT_EQ(1, info.GetLayer(14, record, start, dataLevel));
    EXPECT_EQ(0, record);
    EXPECT_EQ(11, start);
    EXPECT_EQ(15, dataLevel);

    CZVMDLayer layer;
    ASSERT_TRUE(walk.ReadLayer(info, 0, layer));
    EXPECT_EQ(1, layer.m_nBlockSetCols);
    EXPECT_EQ(2, layer.m_nUnitRows);
    EXPECT_EQ(320u, layer.m_ulBlockSetOffset);
    uint32_t blockSet = 0, block = 0;
    ASSERT_EQ(1, layer.GetEntry(0, blockSet));
    ASSERT_TRUE(walk.Entry<CZVMDIdxBlockSet>(info, blockSet, 1, 1, 0, block));
    EXPECT_EQ(328u, block);
    uint32_t parcels[4];
    for (unsigned i = 0; i < 4; ++i) ASSERT_TRUE(walk.Entry<CZVMDIdxBlock>(info, block, 2, 2, i, parcels[i]));
    EXPECT_EQ(344u, parcels[0]);
    EXPECT_EQ(360u, parcels[1]);
    EXPECT_EQ(376u, parcels[2]);
    EXPECT_EQ(392u, parcels[3]);
    uint32_t empty = 1;
    ASSERT_TRUE(walk.Entry<CZVMDIdxParcel>(info, parcels[3], 2, 2, 1, empty));
    EXPECT_EQ(kZVMDEmptyUnitEntry, empty);

    // 16 units of 16384 units square; every one found through the index.
    const cJSON* units = cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units");
    ASSERT_EQ(16, cJSON_GetArraySize(units));
    int emptyUnits = 0;
    const cJSON* unit;
    cJSON_ArrayForEach(unit, units) {
        const cJSON* idx = cJSON_GetObjectItemCaseSensitive(unit, "indices");
        const cJSON* rect = cJSON_GetObjectItemCaseSensitive(unit, "rect");
        EXPECT_EQ(16384, cJSON_GetArrayItem(rect, 2)->valueint - cJSON_GetArrayItem(rect, 0)->valueint);
        EXPECT_EQ(16384, cJSON_GetArrayItem(rect, 3)->valueint - cJSON_GetArrayItem(rect, 1)->valueint);
        unsigned b = cJSON_GetArrayItem(idx, 2)->valueint, u = cJSON_GetArrayItem(idx, 3)->valueint;
        uint32_t offset = 0xFFFFFFFFu;
        ASSERT_TRUE(walk.Entry<CZVMDIdxParcel>(info, parcels[b], 2, 2, u, offset));
        EXPECT_EQ(Field(unit, "offset"), offset);
        if (offset == 0) {
            ++emptyUnits;
            continue;
        }
        CZVMDUnitHead head;
        std::string payload;
        ASSERT_TRUE(walk.Unit(offset, head, payload)) << offset;
        EXPECT_EQ(Field(unit, "U"), head.m_ulUnpacked);
        EXPECT_EQ(Field(unit, "P"), head.m_ulPacked);
        EXPECT_EQ(4000u, head.m_ulFormat);
        EXPECT_EQ(p.Payload(unit), payload);
    }
    EXPECT_EQ(1, emptyUnits);

    // The header as protoc sees it: two entries.
    uint32_t l = ZVMDReadU32(p.Bytes().data() + 32);
    datacfgtest::WriteFile(p.Dir() + "header.bin", p.Bytes().substr(36, l));
    std::string raw = vitest::CommandOutput("protoc --decode_raw < " + Quote(p.Dir() + "header.bin"));
    size_t entriesSeen = 0;
    for (size_t at = raw.find("1 {"); at != std::string::npos; at = raw.find("1 {", at + 1)) ++entriesSeen;
    EXPECT_EQ(2u, entriesSeen) << raw;
    EXPECT_EQ(1, CheckPackageDigest(_tavmo_vi::CVString(p.File().c_str())));
}

TEST(CitygenPackage, WithoutTheKeysTheSealedPartsDoNotRead) {
    Package p;
    ASSERT_TRUE(p.Make(kPackageCity, "unit-key", "block-key"));
    CZVMDInfo info;
    CZVMDPackageEntries entries;
    EXPECT_FALSE(PackageWalk(p, true, "other", "unit-key").ReadInfo(info, entries));
    EXPECT_FALSE(PackageWalk(p, false, "", "").ReadInfo(info, entries));
}

TEST(CitygenPackage, PlainVariantAndTheGeneratorOptions) {
    struct Case {
        const char* name;
        const char* extra;
        int entries;
        bool names;
        uint32_t layers;
        uint32_t space;
    } cases[] = {
        {"plain", R"(, "variant": "plain")", 2, true, 1, 92},
        {"two info entries", R"(, "variant": "plain", "info_entries": 2)", 3, true, 1, 92},
        {"no name set", R"(, "variant": "plain")", 1, false, 1, 92},
        {"absent parcel", R"(, "variant": "plain", "absent": [[0, 0, 0, 2]])", 2, true, 1, 76},
        {"no layers", R"(, "variant": "plain", "layers": [])", 2, true, 0, 4},
    };
    for (const Case& c : cases) {
        std::string spec = kPackageCity;
        spec.pop_back();
        spec += c.extra;
        spec += "}";
        if (std::string(c.name) == "no name set") {
            size_t at = spec.find("\"names\"");
            spec.erase(at, spec.find(']', at) - at + 3);
        }
        Package p;
        ASSERT_TRUE(p.Make(spec, "ignored", "ignored")) << c.name;
        PackageWalk walk(p, false, "", "");
        CZVMDInfo info;
        CZVMDPackageEntries entries;
        ASSERT_TRUE(walk.ReadInfo(info, entries)) << c.name;
        EXPECT_EQ(c.entries, entries.m_nEntries) << c.name;
        EXPECT_EQ(c.names, entries.m_bHasNames != 0) << c.name;
        EXPECT_EQ(0u, entries.m_ulInfoOffset) << c.name;
        EXPECT_EQ(c.layers, info.m_ulLayerCount) << c.name;
        EXPECT_EQ(c.space, info.m_lspaceLen) << c.name;
        EXPECT_EQ(1, CheckPackageDigest(_tavmo_vi::CVString(p.File().c_str()))) << c.name;
        if (c.layers == 0) continue;
        CZVMDLayer layer;
        ASSERT_TRUE(walk.ReadLayer(info, 0, layer)) << c.name;
        uint32_t blockSet = 0, block = 0, parcel = 0;
        ASSERT_EQ(1, layer.GetEntry(0, blockSet));
        ASSERT_TRUE(walk.Entry<CZVMDIdxBlockSet>(info, blockSet, 1, 1, 0, block));
        ASSERT_TRUE(walk.Entry<CZVMDIdxBlock>(info, block, 2, 2, 2, parcel));
        if (std::string(c.name) == "absent parcel") {
            EXPECT_EQ(kZVMDAbsentEntry, parcel);
            continue;
        }
        uint32_t offset = 0;
        ASSERT_TRUE(walk.Entry<CZVMDIdxParcel>(info, parcel, 2, 2, 0, offset));
        CZVMDUnitHead head;
        std::string payload;
        ASSERT_TRUE(walk.Unit(offset, head, payload)) << c.name;
        EXPECT_GT(payload.size(), 0u);
    }
}

// --- Digest ------------------------------------------------------------------

class PackageDigest : public ::testing::Test {
protected:
    std::string Write(size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string s(size, '\0');
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t word = random();
            std::memcpy(&s[i], &word, 4);
        }
        std::string path = m_dir.File("f" + std::to_string(size));
        datacfgtest::WriteFile(path, s);
        return path;
    }
    // hashlib's digests of the files by the rule, each written into the
    // file's first 32 bytes (one python run: it starts slowly).
    std::vector<std::string> Seal(const std::vector<std::string>& paths) {
        std::string script =
            "import hashlib,sys\n"
            "for a in sys.argv[1:]:\n"
            " d=open(a,'rb').read();F=len(d)\n"
            " p=d[32:] if F-32<=1048576 else d[32:32+204800]+d[F//2:F//2+204800]+d[F-204800:]\n"
            " h=hashlib.md5(p).hexdigest()\n"
            " open(a,'r+b').write(h.encode())\n"
            " print(h)\n";
        datacfgtest::WriteFile(m_dir.File("seal.py"), script);
        std::string cmd = "python3 " + Quote(m_dir.File("seal.py"));
        for (const std::string& path : paths) cmd += " " + Quote(path);
        return vitest::CommandLines(cmd);
    }
    static _tavmo_vi::CVString Path(const std::string& p) { return _tavmo_vi::CVString(p.c_str()); }
    static void Flip(const std::string& path, long at) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(at);
        char c = static_cast<char>(f.get());
        f.seekp(at);
        f.put(static_cast<char>(c ^ 1));
    }
    datacfgtest::ScratchDir m_dir;
};

TEST_F(PackageDigest, WholeBodyUpToOneMebibyteThenThreePieces) {
    const std::vector<size_t> sizes = {32u + 1048576u, 32u + 1048577u, 32u, 33u, 1000u};
    std::vector<std::string> paths;
    for (size_t size : sizes) paths.push_back(Write(size));
    std::vector<std::string> digests = Seal(paths);
    ASSERT_EQ(sizes.size(), digests.size());
    for (size_t k = 0; k < sizes.size(); ++k) {
        size_t size = sizes[k];
        const std::string& path = paths[k];
        const std::string& expected = digests[k];
        ASSERT_EQ(32u, expected.size());
        char digest[33];
        ASSERT_EQ(1, ZVMDComputePackageDigest(Path(path), digest)) << size;
        EXPECT_EQ(expected, std::string(digest)) << size;
        EXPECT_EQ(1, CheckPackageDigest(Path(path))) << size;
        if (size > 32) {
            // A byte between the pieces is not covered.
            long middle = static_cast<long>(32 + (size - 32) / 3);
            Flip(path, middle);
            EXPECT_EQ(size == 32u + 1048577u ? 1 : 0, CheckPackageDigest(Path(path))) << size;
            Flip(path, middle);
            Flip(path, static_cast<long>(size) - 1);
            EXPECT_EQ(0, CheckPackageDigest(Path(path))) << size;
        }
    }
}

TEST_F(PackageDigest, ShortAndMissingFilesFail) {
    std::string path = Write(31);
    char digest[33] = "x";
    EXPECT_EQ(0, ZVMDComputePackageDigest(Path(path), digest));
    EXPECT_EQ('\0', digest[0]);
    EXPECT_EQ(0, CheckPackageDigest(Path(path)));
    EXPECT_EQ(0, CheckPackageDigest(Path(m_dir.File("missing.dat"))));
    // A digest in upper case is not the digest.
    std::string sealed = Write(500);
    std::vector<std::string> digests = Seal({sealed});
    ASSERT_EQ(1u, digests.size());
    const std::string& lower = digests[0];
    std::string s = datacfgtest::ReadFile(sealed);
    for (int i = 0; i < 32; ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    datacfgtest::WriteFile(sealed, s);
    EXPECT_EQ(lower.find_first_of("abcdef") == std::string::npos ? 1 : 0, CheckPackageDigest(Path(sealed)));
}

}  // namespace
