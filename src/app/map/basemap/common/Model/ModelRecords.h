// Plain records of the 3D model library: vertex components, triangle corners
// and materials, copied by value.
//
// Threads: one thread at a time per record.
#pragma once

#include <cstdint>
#include <string>

namespace _tavmo_framework {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

// One corner of a triangle: 0-based indices of its position, texture
// coordinate and normal.
struct Face {
    uint32_t v = 0;
    uint32_t vt = 0;
    uint32_t vn = 0;
};

// A texture slot: an integer nothing reads and a texture file name.
struct MtlTexture {
    int32_t value = 0;
    std::string name;
};

// One material with the values of a new one.
struct MtlInfo {
    std::string name;
    float ambient[3] = {0.0f, 0.0f, 0.0f};   // "Ka"
    float diffuse[3] = {1.0f, 1.0f, 1.0f};   // "Kd"
    float specular[3] = {0.0f, 0.0f, 0.0f};  // "Ks"
    float extra[3] = {0.0f, 0.0f, 0.0f};
    float value = 0.0f;
    float alpha = 1.0f;      // paired with the diffuse colour when drawn
    float shininess = 0.0f;  // "Ns"
    float value2 = 0.0f;
    // Slot 1 is the diffuse texture ("map_Kd").
    MtlTexture textures[6];
};

}  // namespace _tavmo_framework
