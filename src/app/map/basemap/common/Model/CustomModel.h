// CustomModel: a model of the engine's own binary format, a scene of named
// nodes, indexed triangle meshes and keyframe animations in little-endian
// fields without padding:
//   header (64 bytes), node count (int32), nodes (164 bytes each),
//   mesh count (int32), meshes, animation count (uint32), animations.
// A mesh: name (50), vertex count (int32), vertices (36 bytes plus 8 per
// weight), index count (int32), int32 indices, texture count (int32) and
// 60-byte records, extra count (int32) and 180-byte records. An animation:
// name, two doubles, channel count (uint32), channels: name and three key
// lists (uint32 count each) of 20-, 24- and 20-byte keys. A name is a 50-byte
// NUL-padded field. Positions and normals are used as stored.
//
// Threads: loaded on one thread before the model cache publishes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/common/Model/Model.h"

namespace _tavmo_framework {

namespace modelfile {
class Reader;
}

struct Node {
    std::string name;
    std::string name2;
    uint32_t block[16] = {};
};

struct Texture {
    uint32_t values[15] = {};
};

struct AnimationChannelKeyVec3 {
    double time = 0.0;
    Vec3 value;
};

struct AnimationChannelKeyQuat {
    double time = 0.0;
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct AnimationChannel {
    std::string name;
    std::vector<AnimationChannelKeyVec3> keys1;
    std::vector<AnimationChannelKeyQuat> rotations;
    std::vector<AnimationChannelKeyVec3> keys2;
};

struct AnimationModel {
    std::string name;
    double values[2] = {0.0, 0.0};
    std::vector<AnimationChannel> channels;
};

class CustomModel : public Model {
public:
    static constexpr size_t kHeaderBytes = 64;
    static constexpr size_t kNameBytes = 50;
    static constexpr size_t kNodeBytes = 164;
    static constexpr size_t kVertexBytes = 36;
    static constexpr size_t kWeightBytes = 8;
    static constexpr size_t kTextureBytes = 60;
    static constexpr size_t kExtraBytes = 180;
    // A mesh's 16-bit indices address at most this many vertices.
    static constexpr int kMaxMeshVertices = 65536;
    // Files larger than this are refused.
    static constexpr size_t kMaxFileBytes = 256u << 20;

    CustomModel();
    ~CustomModel() override;

    // Reads directory/file unless the model has meshes. False, with a log
    // line naming the file and the reason, for a file that does not open, is
    // cut short, declares more than its bytes hold, holds an index outside its
    // mesh, a mesh of more than kMaxMeshVertices vertices or of no whole
    // triangles, or no mesh at all; the model stays empty then.
    bool Load(const std::string& directory, const std::string& file) override;
    using Model::Load;
    // The same over bytes in memory; origin names them in log lines.
    bool LoadStream(const uint8_t* data, size_t size, const std::string& origin);

    const uint8_t* Header() const { return m_header; }
    const std::vector<Node>& Nodes() const { return m_nodes; }
    const std::vector<AnimationModel>& Animations() const { return m_animations; }

private:
    // The model from a reader; false, logged with origin, when the bytes
    // are refused.
    bool Read(modelfile::Reader& in, const std::string& origin);

    uint8_t m_header[kHeaderBytes] = {};
    std::vector<Node> m_nodes;
    std::vector<AnimationModel> m_animations;
};

}  // namespace _tavmo_framework
