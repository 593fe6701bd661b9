// Shared by the offline storage suites: info sections and layer heads built
// byte by byte, and citygen packages ("dat") with their manifests.
//
// Threads: the test thread.
#pragma once

#include <cJSON.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/datacfg/datacfg_support.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"

namespace offlinetest {

inline void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutU16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

struct LayerRecord {
    uint32_t headOffset;
    uint16_t dataLevel;
    uint16_t span;
};

// A valid info section: city 289, format 4000, signature "TAVMO", index bound
// (0, 0)-(1000, 1000), the given levels and records.
inline std::string InfoSection(uint16_t minLevel, uint16_t maxLevel, const std::vector<LayerRecord>& layers,
                               uint32_t spaceLength = 92) {
    std::string s(256, '\0');
    PutU32(s, 0, 289);
    PutU32(s, 4, 4000);
    PutU32(s, 8, 7);
    std::memcpy(&s[12], "TAVMO", 5);
    for (int i = 0; i < 4; ++i) PutU32(s, 44 + 4 * i, i < 2 ? 10 : 900);
    PutU32(s, 60, 0);
    PutU32(s, 64, 0);
    PutU32(s, 68, 1000);
    PutU32(s, 72, 1000);
    PutU16(s, 76, minLevel);
    PutU16(s, 78, maxLevel);
    PutU32(s, 80, static_cast<uint32_t>(layers.size()));
    for (size_t i = 0; i < layers.size() && 84 + 8 * i + 8 <= 156; ++i) {
        PutU32(s, 84 + 8 * i, layers[i].headOffset);
        PutU16(s, 88 + 8 * i, layers[i].dataLevel);
        PutU16(s, 90 + 8 * i, layers[i].span);
    }
    PutU32(s, 156, spaceLength);
    PutU32(s, 160, 5);
    return s;
}

// A layer head with the eight dimensions, the entry count and table offset.
inline std::string LayerHead(const std::vector<uint8_t>& dims, uint32_t entries, uint32_t offset) {
    std::string s(64, '\0');
    for (size_t i = 0; i < dims.size() && i < 8; ++i) s[i] = static_cast<char>(dims[i]);
    PutU32(s, 8, 0xA5A5A5A5u);
    PutU32(s, 12, entries);
    PutU32(s, 16, offset);
    return s;
}

// A citygen package and its manifest in a scratch directory.
class Package {
public:
    // spec: citygen's JSON; keys: the unit and block keys (may be empty).
    bool Make(const std::string& spec, const std::string& unitKey = "", const std::string& blockKey = "") {
        std::string args = "dat --json " + datacfgtest::Quote(spec) + " --out " + datacfgtest::Quote(File()) +
                           " --manifest " + datacfgtest::Quote(m_dir.File("city.json")) + " --payloads " +
                           datacfgtest::Quote(m_dir.File("payloads"));
        if (!unitKey.empty()) args += " --unit-key " + datacfgtest::Quote(unitKey);
        if (!blockKey.empty()) args += " --block-key " + datacfgtest::Quote(blockKey);
        if (!datacfgtest::Citygen(args)) return false;
        m_bytes = datacfgtest::ReadFile(File());
        cJSON_Delete(m_manifest);
        m_manifest = cJSON_Parse(datacfgtest::ReadFile(m_dir.File("city.json")).c_str());
        return m_manifest != nullptr && !m_bytes.empty();
    }
    ~Package() { cJSON_Delete(m_manifest); }

    std::string File() const { return m_dir.File("city.dat"); }
    std::string Dir() const { return m_dir.Path(); }
    const std::string& Bytes() const { return m_bytes; }
    const cJSON* Manifest() const { return m_manifest; }
    // A number of the manifest's top level (or of its "info" object).
    long long Number(const char* key, const char* object = nullptr) const {
        const cJSON* from = object ? cJSON_GetObjectItemCaseSensitive(m_manifest, object) : m_manifest;
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(from, key);
        return cJSON_IsNumber(item) ? static_cast<long long>(item->valuedouble) : -1;
    }
    // The data area's bytes from data offset at.
    const char* Data(uint32_t at) const { return m_bytes.data() + Number("data_start") + at; }
    std::string Payload(const cJSON* unit) const {
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(unit, "payload");
        return cJSON_IsString(name) ? datacfgtest::ReadFile(m_dir.File(std::string("payloads/") + name->valuestring))
                                    : std::string();
    }

private:
    datacfgtest::ScratchDir m_dir;
    std::string m_bytes;
    cJSON* m_manifest = nullptr;
};

inline long long Field(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? static_cast<long long>(item->valuedouble) : -1;
}

// A unit's payload decoded directly (with the package's names) as tiledump JSON.
inline std::string DirectJson(const std::string& payload, const CVRect& bound, const std::string& names) {
    _tavmo_framework::CZVMDPBContex ctx;
    ctx.SetBound(bound);
    if (!names.empty()) ctx.ParseNameSet(names.data(), static_cast<int>(names.size()));
    _tavmo_framework::CZVDBEntiy e;
    EXPECT_EQ(static_cast<int>(payload.size()),
              e.Read(ctx, payload.data(), static_cast<unsigned>(payload.size()), 4000, 0));
    ctx.Release();
    return tiledump::EntityJson(e);
}

// The inflated name set of a package's bytes; empty without one.
inline std::string NameSet(const cJSON* manifest, const std::string& bytes) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(manifest, "names");
    if (!cJSON_IsObject(n)) return std::string();
    const cJSON* start = cJSON_GetObjectItemCaseSensitive(manifest, "data_start");
    std::string packed = bytes.substr(static_cast<size_t>(start->valuedouble) + Field(n, "offset"), Field(n, "length"));
    uLongf size = Field(n, "unpacked");
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&out[0]), &size,
                               reinterpret_cast<const Bytef*>(packed.data()), packed.size()));
    return out;
}
inline std::string NameSet(const Package& p) { return NameSet(p.Manifest(), p.Bytes()); }

}  // namespace offlinetest
