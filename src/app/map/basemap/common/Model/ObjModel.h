// ObjModel: a model read from Wavefront OBJ geometry and MTL materials, from
// files in a directory or from the text of the style engine's model
// description 1 (the built-in model). Each material group of the geometry
// becomes one unindexed mesh; a position (a, b, c) is stored as (a, -c, b).
//
// Threads: loaded on one thread before the model cache publishes it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/basemap/common/Model/Model.h"
#include "app/map/style/StyleExtension.h"

namespace _tavmo_framework {

class ObjModel : public Model {
public:
    // The built-in model's description id.
    static constexpr int kBuiltInModelId = 1;
    // Geometry and material files larger than this are refused.
    static constexpr size_t kMaxFileBytes = 256u << 20;

    ObjModel();
    ~ObjModel() override;

    // Load(directory, file, "").
    bool Load(const std::string& directory, const std::string& file) override;
    // The geometry file, then the material file (when named) after the
    // geometry's own "mtllib" files. False, with a log line, when the
    // geometry cannot be read or is refused, or no mesh results.
    bool Load(const std::string& directory, const std::string& file, const std::string& material) override;
    // The built-in model from the owner layer's style; false without one.
    bool Load(CMapStatus& status) override;
    // Geometry text of length bytes (it ends early at a NUL); "mtllib" reads
    // the description's material text when des is given, else the file beside
    // the geometry. origin names the text in log lines.
    bool LoadText(const char* text, size_t length, const _tavmo_vi::tagMapModelDes* des, const std::string& origin);

    // One geometry statement; false for a face corner that is not three
    // in-range 1-based indices (the statement adds nothing then).
    bool LoadObjLine(const std::string& line, const _tavmo_vi::tagMapModelDes* des, std::vector<Face>& faces);
    // A material file; true even when it cannot be opened.
    bool LoadMtl(const std::string& path);
    // Material text ending at a NUL; false for null.
    bool LoadMtl(const char* text);
    // Material text of length bytes (it ends early at a NUL); false for null.
    bool LoadMtlText(const char* text, size_t length);
    bool LoadMtlLine(const std::string& line, std::string& current);
    // Closes the last group and builds one mesh per group; false when the
    // groups and the "usemtl" names differ in number.
    bool BuildModel(std::vector<Face>& faces);

    const std::vector<Vec3>& Positions() const { return m_positions; }
    const std::vector<Vec2>& TextureCoordinates() const { return m_texCoords; }
    const std::vector<Vec3>& Normals() const { return m_normals; }
    const std::vector<std::vector<Face>>& FaceGroups() const { return m_faceGroups; }
    const std::vector<std::string>& MaterialNames() const { return m_materialNames; }
    const std::map<std::string, MtlInfo>& Materials() const { return m_materials; }
    const std::string& BaseDir() const { return m_baseDir; }

    // Whether a file name stays inside its directory: no "/", "\" or "..".
    static bool IsPlainFileName(std::string_view name);

private:
    bool ApplyObjLine(std::string_view line, const _tavmo_vi::tagMapModelDes* des, std::vector<Face>& faces);
    void ApplyMtlLine(std::string_view line, std::string& current);
    // Every line of the geometry text; false at the first refused statement.
    bool ReadGeometry(std::string_view text, const _tavmo_vi::tagMapModelDes* des, std::vector<Face>& faces,
                      const std::string& origin);
    void ReadMaterials(std::string_view text);
    void AddVertex(const Vec3& stored);
    // Drops what a failed load read.
    void Reset();

    std::vector<Vec3> m_positions;
    std::vector<Vec2> m_texCoords;
    std::vector<Vec3> m_normals;
    std::vector<std::vector<Face>> m_faceGroups;
    std::vector<std::string> m_materialNames;
    std::map<std::string, MtlInfo> m_materials;
    std::string m_baseDir;
    std::string m_origin;  // the geometry being read, for log lines
};

// The bytes of a model file (a CVMem block).
struct ModelFile {
    ModelFile() = default;
    ~ModelFile() { Reset(); }
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
    void Reset();
    std::string_view Text() const { return std::string_view(bytes, size); }

    char* bytes = nullptr;
    size_t size = 0;
};

// Reads a file of at most limit bytes; false (why says so) otherwise.
bool ReadModelFile(const std::string& path, size_t limit, ModelFile& out, std::string& why);

}  // namespace _tavmo_framework
