#include "app/map/basemap/common/Model/ObjModel.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whitespace-separated tokens of a text.
class Tokens {
public:
    explicit Tokens(std::string_view text) : m_text(text) {}
    bool Next(std::string_view& token) {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
        if (m_pos >= m_text.size()) return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
        token = m_text.substr(start, m_pos - start);
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// The number at the start of token into value. 0: nothing read (value
// unchanged), 1: the whole token, 2: a number followed by other characters.
int ParseFloat(std::string_view token, float& value) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') ++first;
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a float: its sign's limit; below the smallest: 0.
        double d = 0.0;
        std::from_chars(first, last, d);
        const float most = std::numeric_limits<float>::max();
        v = d > 1.0 ? most : d < -1.0 ? -most : 0.0f;
    }
    value = v;
    return r.ptr == last ? 1 : 2;
}

// Up to n float operands: a missing one keeps its value; a token that is not
// a number gives 0 and ends the reading (zeroRest: the later ones become 0).
void ReadFloats(Tokens& tokens, float* values, int n, bool zeroRest) {
    std::string_view token;
    for (int i = 0; i < n; ++i) {
        if (!tokens.Next(token)) return;
        float v = 0.0f;
        const int read = ParseFloat(token, v);
        values[i] = read ? v : 0.0f;
        if (read != 1) {
            if (zeroRest)
                for (int j = i + 1; j < n; ++j) values[j] = 0.0f;
            return;
        }
    }
}

// A corner v/vt/vn: three unsigned numbers and nothing else.
bool ParseCorner(std::string_view token, uint32_t (&index)[3]) {
    const char* p = token.data();
    const char* end = p + token.size();
    int n = 0;
    while (p < end) {
        if (*p == '/') {
            ++p;
            continue;
        }
        if (n == 3) return false;
        uint32_t v = 0;
        const std::from_chars_result r = std::from_chars(p, end, v);
        if (r.ec != std::errc() || (r.ptr < end && *r.ptr != '/')) return false;
        index[n++] = v;
        p = r.ptr;
    }
    return n == 3;
}

bool StartsWith(std::string_view line, std::string_view word) {
    return line.size() >= word.size() && line.compare(0, word.size(), word) == 0;
}

// Float bound stored truncated toward zero, clamped to the int range.
int Truncate(float v) {
    if (!(v < 2147483648.0f)) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

// The lines of a text: a '\n' ends one; the text ends at its length or a NUL.
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (!fn(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

}  // namespace

void ModelFile::Reset() {
    CVMem::Deallocate(bytes);
    bytes = nullptr;
    size = 0;
}

bool ReadModelFile(const std::string& path, size_t limit, ModelFile& out, std::string& why) {
    out.Reset();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (!ok) {
        why = "cannot read";
    } else if (static_cast<unsigned long>(size) > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
    } else {
        out.bytes = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(size) + 1, __FILE__, __LINE__));
        out.size = static_cast<size_t>(size);
        if (!out.bytes) {
            why = "out of memory";
            ok = false;
        } else if (size > 0 && std::fread(out.bytes, 1, out.size, f) != out.size) {
            why = "cannot read";
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok) out.Reset();
    return ok;
}

ObjModel::ObjModel() = default;

ObjModel::~ObjModel() = default;

bool ObjModel::IsPlainFileName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

bool ObjModel::Load(const std::string& directory, const std::string& file) { return Load(directory, file, ""); }

bool ObjModel::Load(const std::string& directory, const std::string& file, const std::string& material) {
    if (!m_meshes.empty()) return true;
    m_baseDir = BaseDirectory(directory);
    const std::string path = m_baseDir + file;
    ModelFile geometry;
    std::string why;
    if (!ReadModelFile(path, kMaxFileBytes, geometry, why)) {
        CVLog::Log(kLogWarn, "model %s: %s", path.c_str(), why.c_str());
        return false;
    }
    std::vector<Face> faces;
    if (!ReadGeometry(geometry.Text(), nullptr, faces, path)) {
        Reset();
        return false;
    }
    if (!material.empty()) {
        if (IsPlainFileName(material)) {
            LoadMtl(m_baseDir + material);
        } else {
            CVLog::Log(kLogWarn, "model %s: material file \"%s\" refused: outside the model's directory", path.c_str(),
                       material.c_str());
        }
    }
    if (!BuildModel(faces) || m_meshes.empty()) {
        CVLog::Log(kLogWarn, "model %s: no mesh (%zu groups, %zu usemtl)", path.c_str(), m_faceGroups.size(),
                   m_materialNames.size());
        Reset();
        return false;
    }
    return true;
}

bool ObjModel::Load(CMapStatus&) {
    if (!m_meshes.empty()) return true;
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    auto* des = style ? static_cast<const tagMapModelDes*>(style->GetModelDesParam(kBuiltInModelId)) : nullptr;
    if (!des || !des->pObjData || des->nObjLen <= 0) {
        CVLog::Log(kLogWarn, "built-in model: no model description %d yet", kBuiltInModelId);
        return false;
    }
    return LoadText(reinterpret_cast<const char*>(des->pObjData), static_cast<size_t>(des->nObjLen), des,
                    "built-in model");
}

bool ObjModel::LoadText(const char* text, size_t length, const tagMapModelDes* des, const std::string& origin) {
    if (!m_meshes.empty()) return true;
    if (!text) return false;
    std::vector<Face> faces;
    if (!ReadGeometry(std::string_view(text, length), des, faces, origin)) {
        Reset();
        return false;
    }
    if (!BuildModel(faces) || m_meshes.empty()) {
        CVLog::Log(kLogWarn, "model %s: no mesh (%zu groups, %zu usemtl)", origin.c_str(), m_faceGroups.size(),
                   m_materialNames.size());
        Reset();
        return false;
    }
    return true;
}

bool ObjModel::ReadGeometry(std::string_view text, const tagMapModelDes* des, std::vector<Face>& faces,
                            const std::string& origin) {
    m_origin = origin;
    // The lists take their size at once: one pass counts the statements.
    size_t vertices = 0, texCoords = 0, normals = 0, faceLines = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (line.size() >= 2) {
            if (line[0] == 'f') {
                ++faceLines;
            } else if (line[0] == 'v') {
                vertices += line[1] == ' ' || line[1] == '\t';
                texCoords += line[1] == 't';
                normals += line[1] == 'n';
            }
        }
        return true;
    });
    m_positions.reserve(m_positions.size() + vertices);
    m_texCoords.reserve(m_texCoords.size() + texCoords);
    m_normals.reserve(m_normals.size() + normals);
    faces.reserve(faces.size() + 3 * faceLines);
    size_t number = 0;
    bool ok = true;
    ForEachLine(text, [&](std::string_view line) {
        ++number;
        if (line.size() < 2) return true;
        if (ApplyObjLine(line, des, faces)) return true;
        CVLog::Log(kLogWarn, "model %s: line %zu: a face corner is not three in-range 1-based indices", origin.c_str(),
                   number);
        ok = false;
        return false;
    });
    return ok;
}

void ObjModel::AddVertex(const Vec3& p) {
    m_rcExtent.left = Truncate(std::min(static_cast<float>(m_rcExtent.left), p.x));
    m_rcExtent.right = Truncate(std::max(static_cast<float>(m_rcExtent.right), p.x));
    m_rcExtent.top = Truncate(std::min(static_cast<float>(m_rcExtent.top), p.y));
    m_rcExtent.bottom = Truncate(std::max(static_cast<float>(m_rcExtent.bottom), p.y));
    m_fHeight = std::max(m_fHeight, p.z);
    m_positions.push_back(p);
}

bool ObjModel::LoadObjLine(const std::string& line, const tagMapModelDes* des, std::vector<Face>& faces) {
    return ApplyObjLine(line, des, faces);
}

bool ObjModel::ApplyObjLine(std::string_view line, const tagMapModelDes* des, std::vector<Face>& faces) {
    std::string_view token;
    if (StartsWith(line, "usemtl")) {
        Tokens tokens(line.substr(6));
        m_materialNames.emplace_back(tokens.Next(token) ? token : std::string_view());
        if (!faces.empty()) {
            m_faceGroups.push_back(std::move(faces));
            faces.clear();
        }
    } else if (StartsWith(line, "mtllib")) {
        if (des) {
            if (des->pMtlData && des->nMtlLen > 0)
                LoadMtlText(reinterpret_cast<const char*>(des->pMtlData), static_cast<size_t>(des->nMtlLen));
            return true;
        }
        Tokens tokens(line.substr(6));
        if (!tokens.Next(token)) token = std::string_view();
        if (!IsPlainFileName(token)) {
            CVLog::Log(kLogWarn, "model %s: mtllib \"%.*s\" refused: outside the model's directory", m_origin.c_str(),
                       static_cast<int>(token.size()), token.data());
            return true;
        }
        LoadMtl(m_baseDir + std::string(token));
    } else if (StartsWith(line, "vn")) {
        float v[3] = {0, 0, 0};
        Tokens tokens(line.substr(2));
        ReadFloats(tokens, v, 3, true);
        m_normals.push_back(Vec3{v[0], -v[2], v[1]});
    } else if (StartsWith(line, "vt")) {
        float v[2] = {0, 0};
        Tokens tokens(line.substr(2));
        ReadFloats(tokens, v, 2, true);
        m_texCoords.push_back(Vec2{v[0], v[1]});
    } else if (line[0] == 'v' && (line[1] == ' ' || line[1] == '\t')) {
        float v[3] = {0, 0, 0};
        Tokens tokens(line.substr(1));
        ReadFloats(tokens, v, 3, true);
        AddVertex(Vec3{v[0], -v[2], v[1]});
    } else if (line[0] == 'f') {
        // Corners are checked first, so a refused face adds nothing.
        Tokens tokens(line.size() > 2 ? line.substr(2) : std::string_view());
        const size_t before = faces.size();
        Face first, previous;
        size_t n = 0;
        while (tokens.Next(token)) {
            uint32_t index[3] = {0, 0, 0};
            if (!ParseCorner(token, index) || index[0] == 0 || index[0] > m_positions.size() || index[1] == 0 ||
                index[1] > m_texCoords.size() || index[2] == 0 || index[2] > m_normals.size()) {
                faces.resize(before);
                return false;
            }
            const Face corner{index[0] - 1, index[1] - 1, index[2] - 1};
            if (n == 0) {
                first = corner;
            } else if (n >= 2) {
                faces.push_back(first);
                faces.push_back(previous);
                faces.push_back(corner);
            }
            previous = corner;
            ++n;
        }
    }
    return true;
}

bool ObjModel::LoadMtl(const std::string& path) {
    ModelFile file;
    std::string why;
    if (!ReadModelFile(path, kMaxFileBytes, file, why)) {
        CVLog::Log(kLogWarn, "model material %s: %s", path.c_str(), why.c_str());
        return true;
    }
    ReadMaterials(file.Text());
    return true;
}

bool ObjModel::LoadMtl(const char* text) {
    if (!text) return false;
    ReadMaterials(std::string_view(text));
    return true;
}

bool ObjModel::LoadMtlText(const char* text, size_t length) {
    if (!text) return false;
    ReadMaterials(std::string_view(text, length));
    return true;
}

void ObjModel::ReadMaterials(std::string_view text) {
    std::string current;
    ForEachLine(text, [&](std::string_view line) {
        ApplyMtlLine(line, current);
        return true;
    });
}

bool ObjModel::LoadMtlLine(const std::string& line, std::string& current) {
    ApplyMtlLine(line, current);
    return true;
}

void ObjModel::ApplyMtlLine(std::string_view line, std::string& current) {
    std::string_view token;
    if (StartsWith(line, "newmtl")) {
        Tokens tokens(line.substr(6));
        current.assign(tokens.Next(token) ? token : std::string_view());
        MtlInfo fresh;
        fresh.name = current;
        m_materials[current] = std::move(fresh);
        return;
    }
    struct Statement {
        const char* word;
        int kind;
    };
    static const Statement kStatements[] = {{"Ka", 0}, {"Kd", 1}, {"Ks", 2}, {"Ns", 3}, {"illum", 4}, {"map_Kd", 5}};
    for (const Statement& s : kStatements) {
        const std::string_view word(s.word);
        if (!StartsWith(line, word)) continue;
        if (s.kind == 4) return;
        MtlInfo& m = m_materials[current];
        Tokens tokens(line.substr(word.size()));
        switch (s.kind) {
            case 0: ReadFloats(tokens, m.ambient, 3, false); break;
            case 1: ReadFloats(tokens, m.diffuse, 3, false); break;
            case 2: ReadFloats(tokens, m.specular, 3, false); break;
            case 3: ReadFloats(tokens, &m.shininess, 1, false); break;
            default:
                if (tokens.Next(token)) m.textures[1].name.assign(token);
                break;
        }
        return;
    }
}

bool ObjModel::BuildModel(std::vector<Face>& faces) {
    if (!faces.empty()) {
        m_faceGroups.push_back(std::move(faces));
        faces.clear();
    }
    if (m_faceGroups.size() != m_materialNames.size()) return false;
    m_meshes.reserve(m_meshes.size() + m_faceGroups.size());
    for (size_t i = 0; i < m_faceGroups.size(); ++i) {
        const std::vector<Face>& group = m_faceGroups[i];
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> texCoords;
        positions.reserve(group.size());
        texCoords.reserve(group.size());
        normals.reserve(group.size());
        // Corners were checked against the lists when their face was read.
        for (const Face& f : group) {
            positions.push_back(m_positions[f.v]);
            texCoords.push_back(m_texCoords[f.vt]);
            normals.push_back(m_normals[f.vn]);
        }
        const MtlInfo& material = m_materials[m_materialNames[i]];
        m_meshes.emplace_back(std::move(positions), std::move(texCoords), std::move(normals), material, m_pLayer);
    }
    return true;
}

void ObjModel::Reset() {
    m_meshes.clear();
    m_positions.clear();
    m_texCoords.clear();
    m_normals.clear();
    m_faceGroups.clear();
    m_materialNames.clear();
    m_materials.clear();
    m_rcExtent = CVRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    m_fHeight = 0.0f;
}

}  // namespace _tavmo_framework
