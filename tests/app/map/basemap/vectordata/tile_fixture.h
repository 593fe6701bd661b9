// Tile fixtures of the vector data tests: encoded units and the manifests
// tilegen wrote beside them (the oracle of what a reader must find).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "vi/vos/VJson.h"

inline std::string LoadUnit(const std::string& name) {
    std::ifstream in(std::string(VECTORDATA_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A parsed manifest JSON; accessors give 0 / empty for missing members.
class Manifest {
public:
    explicit Manifest(const std::string& name) {
        std::string text = LoadUnit(name + ".manifest.json");
        m_root = cJSON_Parse(text.c_str(), 1);
        EXPECT_NE(m_root, nullptr) << "manifest " << name;
    }
    ~Manifest() { cJSON_Delete(m_root); }
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    const cJSON* Root() const { return m_root; }

    static const cJSON* Get(const cJSON* obj, const char* key) { return cJSON_GetObjectItem(obj, key); }
    static int Size(const cJSON* obj, const char* key) { return cJSON_GetArraySize(Get(obj, key)); }
    static const cJSON* At(const cJSON* obj, const char* key, int i) { return cJSON_GetArrayItem(Get(obj, key), i); }
    static double Num(const cJSON* obj, const char* key) {
        const cJSON* v = Get(obj, key);
        return v ? v->valuedouble : 0;
    }
    static std::string Str(const cJSON* obj, const char* key) {
        const cJSON* v = Get(obj, key);
        return v && cJSON_IsString(v) ? v->valuestring : "";
    }

private:
    cJSON* m_root = nullptr;
};
