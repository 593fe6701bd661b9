#include "app/map/basemap/common/Model/Model.h"

#include <climits>

namespace _tavmo_framework {

using namespace _tavmo_vi;

Model::Model() : m_rcExtent(INT_MAX, INT_MAX, INT_MIN, INT_MIN) {}

Model::~Model() = default;

bool Model::Load(const std::string&, const std::string&) { return true; }

bool Model::Load(const std::string&, const std::string&, const std::string&) { return true; }

bool Model::Load(CMapStatus&) { return true; }

std::string Model::BaseDirectory(const std::string& directory) {
    if (!directory.empty() && directory.back() == '/') return directory;
    return directory + "/";
}

bool Model::Draw(CMapStatus& status, CBaseLayer* layer, int shadow, const RenderMatrix& model) {
    bool drawn = false;
    if (shadow) {
        if (!DrawShadow(status, layer, model)) return false;
        drawn = true;
    }
    // The model is drawn over the frame and depth-tested against itself only.
    if (layer) {
        std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
        if (std::shared_ptr<Render> render = engine ? engine->getRender() : nullptr)
            render->clearFrame(eClearDepth, 0, 1.0f, 0);
    }
    for (Mesh& mesh : m_meshes) {
        drawn = mesh.Draw(status, layer, 0, model);
        if (!drawn) return false;
    }
    return drawn;
}

bool Model::DrawShadow(CMapStatus& status, CBaseLayer* layer, const RenderMatrix& model) {
    if (m_meshes.empty()) return false;
    for (Mesh& mesh : m_meshes) {
        if (!mesh.Draw(status, layer, 1, model)) return false;
    }
    return true;
}

}  // namespace _tavmo_framework
