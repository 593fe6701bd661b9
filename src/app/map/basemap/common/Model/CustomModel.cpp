#include "app/map/basemap/common/Model/CustomModel.h"

#include <cstring>

#include "app/map/basemap/common/Model/ObjModel.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

// Little-endian fields of a byte span; a read past the end fails and says so.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_pos; }
    bool Bytes(void* out, size_t n) {
        if (n > Left()) return Fail("cut short");
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Left()) return Fail("cut short");
        m_pos += n;
        return true;
    }
    template <class T>
    bool Value(T& v) {
        return Bytes(&v, sizeof v);
    }
    // A 50-byte name: its text up to the first NUL (all 50 bytes without one).
    bool Name(std::string& out) {
        if (CustomModel::kNameBytes > Left()) return Fail("cut short");
        const char* p = reinterpret_cast<const char*>(m_data + m_pos);
        const void* nul = std::memchr(p, 0, CustomModel::kNameBytes);
        out.assign(p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : CustomModel::kNameBytes);
        m_pos += CustomModel::kNameBytes;
        return true;
    }
    // A count (negative: none) of records of at least minBytes each, checked
    // against the bytes left before anything is sized by it.
    bool Count(int64_t raw, size_t minBytes, size_t& count, const char* what) {
        count = raw > 0 ? static_cast<size_t>(raw) : 0;
        if (minBytes && count > Left() / minBytes) {
            m_why = std::string(what) + " count " + std::to_string(raw) + " larger than the " + std::to_string(Left()) +
                    " bytes left";
            return false;
        }
        return true;
    }
    bool Fail(const std::string& why) {
        if (m_why.empty()) m_why = why;
        return false;
    }
    const std::string& Why() const { return m_why; }
    size_t Offset() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_why;
};

bool ReadKey(Reader& in, AnimationChannelKeyVec3& k) {
    float v[3];
    if (!in.Value(k.time) || !in.Bytes(v, sizeof v)) return false;
    k.value = Vec3{v[0], v[1], v[2]};
    return true;
}

bool ReadKey(Reader& in, AnimationChannelKeyQuat& k) { return in.Value(k.time) && in.Bytes(k.value, sizeof k.value); }

// A key count and its keys of keyBytes each.
template <class Key>
bool ReadKeys(Reader& in, std::vector<Key>& keys, size_t keyBytes) {
    uint32_t raw = 0;
    size_t n = 0;
    if (!in.Value(raw) || !in.Count(raw, keyBytes, n, "key")) return false;
    keys.resize(n);
    for (Key& k : keys) {
        if (!ReadKey(in, k)) return false;
    }
    return true;
}

bool ReadMesh(Reader& in, CBaseLayer* layer, std::vector<Mesh>& meshes) {
    std::string name;
    int32_t raw = 0;
    size_t vertices = 0;
    if (!in.Name(name) || !in.Value(raw) || !in.Count(raw, CustomModel::kVertexBytes, vertices, "vertex"))
        return false;
    if (vertices > static_cast<size_t>(CustomModel::kMaxMeshVertices))
        return in.Fail("a mesh of " + std::to_string(vertices) + " vertices, more than 16-bit indices address");
    std::vector<Vec3> positions(vertices), normals(vertices);
    std::vector<Vec2> texCoords(vertices);
    for (size_t i = 0; i < vertices; ++i) {
        float v[8];
        int32_t weights = 0;
        if (!in.Bytes(v, sizeof v) || !in.Value(weights)) return false;
        positions[i] = Vec3{v[0], v[1], v[2]};
        normals[i] = Vec3{v[3], v[4], v[5]};
        texCoords[i] = Vec2{v[6], v[7]};
        if (weights > 0) {
            size_t n = 0;
            if (!in.Count(weights, CustomModel::kWeightBytes, n, "weight") || !in.Skip(n * CustomModel::kWeightBytes))
                return false;
        }
    }
    size_t count = 0;
    if (!in.Value(raw) || !in.Count(raw, 4, count, "index")) return false;
    std::vector<uint16_t> indices(count);
    for (size_t i = 0; i < count; ++i) {
        int32_t index = 0;
        if (!in.Value(index)) return false;
        if (index < 0 || static_cast<size_t>(index) >= vertices)
            return in.Fail("index " + std::to_string(index) + " outside a mesh of " + std::to_string(vertices) +
                           " vertices");
        indices[i] = static_cast<uint16_t>(index);
    }
    if ((count ? count : vertices) % 3 != 0) return in.Fail("a mesh of no whole triangles");
    for (size_t record : {CustomModel::kTextureBytes, CustomModel::kExtraBytes}) {
        size_t n = 0;
        if (!in.Value(raw) || !in.Count(raw, record, n, "record") || !in.Skip(n * record)) return false;
    }
    meshes.emplace_back(std::move(positions), std::move(texCoords), std::move(normals), MtlInfo(), layer);
    meshes.back().SetIndices(std::move(indices));
    return true;
}

}  // namespace

CustomModel::CustomModel() = default;

CustomModel::~CustomModel() = default;

bool CustomModel::Load(const std::string& directory, const std::string& file) {
    if (!m_meshes.empty()) return true;
    const std::string path = BaseDirectory(directory) + file;
    ModelFile bytes;
    std::string why;
    if (!ReadModelFile(path, kMaxFileBytes, bytes, why)) {
        CVLog::Log(kLogWarn, "model %s: %s", path.c_str(), why.c_str());
        return false;
    }
    return LoadStream(reinterpret_cast<const uint8_t*>(bytes.bytes), bytes.size, path);
}

bool CustomModel::LoadStream(const uint8_t* data, size_t size, const std::string& origin) {
    if (!m_meshes.empty()) return true;
    Reader in(data ? data : reinterpret_cast<const uint8_t*>(""), data ? size : 0);
    uint8_t header[kHeaderBytes];
    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<AnimationModel> animations;
    auto read = [&]() -> bool {
        int32_t raw = 0;
        size_t n = 0;
        if (!in.Bytes(header, sizeof header) || !in.Value(raw) || !in.Count(raw, kNodeBytes, n, "node")) return false;
        nodes.resize(n);
        for (Node& node : nodes) {
            if (!in.Name(node.name) || !in.Name(node.name2) || !in.Bytes(node.block, sizeof node.block)) return false;
        }
        // A mesh record holds at least its name and four counts.
        if (!in.Value(raw) || !in.Count(raw, kNameBytes + 16, n, "mesh")) return false;
        meshes.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (!ReadMesh(in, m_pLayer, meshes)) return false;
        }
        if (meshes.empty()) return in.Fail("no mesh");
        uint32_t animationCount = 0;
        if (!in.Value(animationCount) || !in.Count(animationCount, kNameBytes + 20, n, "animation")) return false;
        animations.resize(n);
        for (AnimationModel& a : animations) {
            uint32_t channels = 0;
            size_t c = 0;
            if (!in.Name(a.name) || !in.Bytes(a.values, sizeof a.values) || !in.Value(channels) ||
                !in.Count(channels, kNameBytes + 12, c, "channel"))
                return false;
            a.channels.resize(c);
            for (AnimationChannel& ch : a.channels) {
                if (!in.Name(ch.name) || !ReadKeys(in, ch.keys1, 20) || !ReadKeys(in, ch.rotations, 24) ||
                    !ReadKeys(in, ch.keys2, 20))
                    return false;
            }
        }
        return true;
    };
    if (!read()) {
        CVLog::Log(kLogWarn, "model %s: %s (at byte %zu of %zu)", origin.c_str(),
                   in.Why().empty() ? "cut short" : in.Why().c_str(), in.Offset(), size);
        return false;
    }
    std::memcpy(m_header, header, sizeof header);
    m_nodes = std::move(nodes);
    m_meshes = std::move(meshes);
    m_animations = std::move(animations);
    return true;
}

}  // namespace _tavmo_framework
