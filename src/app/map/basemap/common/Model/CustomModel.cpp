#include "app/map/basemap/common/Model/CustomModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace modelfile {

// Little-endian fields of bytes in memory or of a file read through a
// window; a read past the end fails and says so.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_cur(data), m_end(data + size), m_size(size) {}
    Reader(FILE* file, size_t size, uint8_t* window, size_t capacity)
        : m_cur(window), m_end(window), m_size(size), m_file(file), m_window(window), m_capacity(capacity) {}

    size_t Left() const { return m_size - m_pos; }
    // The next n (at most kScratch) bytes, consumed; null past the end.
    // Inlined: it is the reader's inner loop.
    __attribute__((always_inline)) const uint8_t* Take(size_t n) {
        if (n <= static_cast<size_t>(m_end - m_cur)) {
            const uint8_t* p = m_cur;
            m_cur += n;
            m_pos += n;
            return p;
        }
        return TakeAcross(n);
    }
    // The bytes at hand (never past the end), for runs of records.
    const uint8_t* Window(size_t& avail) const {
        avail = static_cast<size_t>(m_end - m_cur);
        return m_cur;
    }
    // Consumes n bytes of the Window.
    void Advance(size_t n) {
        m_cur += n;
        m_pos += n;
    }
    bool Bytes(void* out, size_t n) {
        if (n > Left()) return FailCut();
        return Refill(static_cast<uint8_t*>(out), n);
    }
    bool Skip(size_t n) { return Bytes(nullptr, n); }
    template <class T>
    __attribute__((always_inline)) bool Value(T& v) {
        const uint8_t* p = Take(sizeof v);
        if (!p) return false;
        std::memcpy(&v, p, sizeof v);
        return true;
    }
    // A 50-byte name: its text up to the first NUL (all 50 bytes without one).
    bool Name(std::string& out) {
        const char* field = reinterpret_cast<const char*>(Take(CustomModel::kNameBytes));
        if (!field) return false;
        const void* nul = std::memchr(field, 0, CustomModel::kNameBytes);
        out.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : CustomModel::kNameBytes);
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

    static constexpr size_t kScratch = 64;

private:
    bool FailCut() { return Fail("cut short"); }
    // Take of bytes that cross the window's end: copied into the scratch.
    const uint8_t* TakeAcross(size_t n) {
        if (n > kScratch || n > Left()) {
            FailCut();
            return nullptr;
        }
        return Refill(m_scratch, n) ? m_scratch : nullptr;
    }
    // n bytes (n <= Left()) across window refills; out null skips them.
    bool Refill(uint8_t* out, size_t n) {
        while (n > 0) {
            if (m_cur == m_end) {
                const size_t want = std::min(m_capacity, Left());
                if (!m_file || want == 0 || std::fread(m_window, 1, want, m_file) != want) return Fail("cannot read");
                m_cur = m_window;
                m_end = m_window + want;
            }
            const size_t take = std::min(n, static_cast<size_t>(m_end - m_cur));
            if (out) {
                std::memcpy(out, m_cur, take);
                out += take;
            }
            m_cur += take;
            m_pos += take;
            n -= take;
        }
        return true;
    }

    const uint8_t* m_cur;
    const uint8_t* m_end;
    size_t m_size;
    size_t m_pos = 0;
    FILE* m_file = nullptr;
    uint8_t* m_window = nullptr;
    size_t m_capacity = 0;
    uint8_t m_scratch[kScratch];
    std::string m_why;
};

}  // namespace modelfile

namespace {

using modelfile::Reader;

static_assert(sizeof(Vec3) == 12 && sizeof(Vec2) == 8, "vertex records are copied whole");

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

bool BadIndex(Reader& in, int32_t index, size_t vertices) {
    return in.Fail("index " + std::to_string(index) + " outside a mesh of " + std::to_string(vertices) + " vertices");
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
    Vec3* position = positions.data();
    Vec3* normal = normals.data();
    Vec2* uv = texCoords.data();
    // Records are read in runs straight from the reader's window; a record
    // that crosses the window's end, and weights, go through Take and Skip.
    constexpr size_t kVertex = CustomModel::kVertexBytes;
    for (size_t i = 0; i < vertices;) {
        size_t avail = 0;
        const uint8_t* run = in.Window(avail);
        size_t fit = std::min(avail / kVertex, vertices - i);
        const bool inWindow = fit > 0;
        if (!inWindow) {
            run = in.Take(kVertex);
            if (!run) return false;
            fit = 1;
        }
        // The run ends after the first record with weights.
        size_t done = 0;
        int32_t weights = 0;
        for (const uint8_t* record = run; done < fit && weights <= 0; record += kVertex, ++done) {
            std::memcpy(position++, record, sizeof(Vec3));
            std::memcpy(normal++, record + 12, sizeof(Vec3));
            std::memcpy(uv++, record + 24, sizeof(Vec2));
            std::memcpy(&weights, record + 32, sizeof weights);
        }
        if (inWindow) in.Advance(done * kVertex);
        i += done;
        if (weights > 0) {
            size_t n = 0;
            if (!in.Count(weights, CustomModel::kWeightBytes, n, "weight") || !in.Skip(n * CustomModel::kWeightBytes))
                return false;
        }
    }
    size_t count = 0;
    if (!in.Value(raw) || !in.Count(raw, 4, count, "index")) return false;
    std::vector<uint16_t> indices(count);
    uint16_t* out = indices.data();
    for (size_t i = 0; i < count;) {
        size_t avail = 0;
        const uint8_t* run = in.Window(avail);
        const size_t fit = std::min(avail / 4, count - i);
        if (fit == 0) {
            int32_t index = 0;
            if (!in.Value(index)) return false;
            if (index < 0 || static_cast<size_t>(index) >= vertices) return BadIndex(in, index, vertices);
            *out++ = static_cast<uint16_t>(index);
            ++i;
            continue;
        }
        // The run is stored, then checked as a whole.
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (size_t k = 0; k < fit; ++k) {
            int32_t index = 0;
            std::memcpy(&index, run + 4 * k, sizeof index);
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
            out[k] = static_cast<uint16_t>(index);
        }
        if (lowest < 0 || static_cast<size_t>(highest) >= vertices)
            return BadIndex(in, lowest < 0 ? lowest : highest, vertices);
        out += fit;
        in.Advance(4 * fit);
        i += fit;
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
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        CVLog::Log(kLogWarn, "model %s: cannot open: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (!ok || static_cast<unsigned long>(size) > kMaxFileBytes) {
        CVLog::Log(kLogWarn, "model %s: %s", path.c_str(), ok ? "larger than the limit" : "cannot read");
        std::fclose(f);
        return false;
    }
    // Read through a window, so the file is never held whole.
    constexpr size_t kWindow = 256 * 1024;
    auto* window = static_cast<uint8_t*>(CVMem::Allocate(kWindow, __FILE__, __LINE__));
    if (!window) {
        std::fclose(f);
        return false;
    }
    Reader in(f, static_cast<size_t>(size), window, kWindow);
    ok = Read(in, path);
    CVMem::Deallocate(window);
    std::fclose(f);
    return ok;
}

bool CustomModel::LoadStream(const uint8_t* data, size_t size, const std::string& origin) {
    if (!m_meshes.empty()) return true;
    Reader in(data ? data : reinterpret_cast<const uint8_t*>(""), data ? size : 0);
    return Read(in, origin);
}

bool CustomModel::Read(Reader& in, const std::string& origin) {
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
                   in.Why().empty() ? "cut short" : in.Why().c_str(), in.Offset(), in.Offset() + in.Left());
        return false;
    }
    std::memcpy(m_header, header, sizeof header);
    m_nodes = std::move(nodes);
    m_meshes = std::move(meshes);
    m_animations = std::move(animations);
    return true;
}

}  // namespace _tavmo_framework
