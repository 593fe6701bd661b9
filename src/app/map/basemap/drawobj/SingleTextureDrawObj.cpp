#include "app/map/basemap/drawobj/SingleTextureDrawObj.h"

#include <cmath>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"

namespace _tavmo_framework {

namespace {
constexpr float kSameWidth = 1e-6f;
}

CSingleTextureDrawObj::CSingleTextureDrawObj() {
    m_nGroupKey = 19;
    m_bHaloPass = 0;
    m_bShareVertexData = 0;
}

CSingleTextureDrawObj::~CSingleTextureDrawObj() { Release(); }

void CSingleTextureDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (!id) return;
    FormatLineKeys(m_strPtKey, m_strTxKey, *id, level, m_fOrder, false, "_singletex");
    m_cShowLevel = id->m_cGroupFirstLevel;
    m_cLevel = id->m_cReqLevel;
}

void CSingleTextureDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    CalculateTexturedSets(layer, level, scene, [&](CZVDBGeoObjSet& set, const tagMapDisLineStyle& line,
                                                   tagLineDrawKey& key, tagMapDisIconStyle& image) {
        std::vector<_VPointF4>& vertices = m_pVertexData->m_vecVertices;
        std::vector<_VPointF3>& normals = m_pVertexData->m_vecNormals;
        key.sOption = 4;
        int value = 0;  // the open key's width value, whole
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set.GetData()) {
            std::shared_ptr<CZVDBGeoBArc> arc = std::dynamic_pointer_cast<CZVDBGeoBArc>(obj);
            if (!arc || !IsObjectVisible(*arc) || arc->GetCount() != 2) continue;
            const int width = static_cast<int>(arc->m_nLineAttr);
            const float t = static_cast<float>(width ? line.nValue20 : line.nWidth) * 0.5f;
            if (std::fabs(t - key.fWidth) > kSameWidth || value != width) {
                key.nCount = static_cast<int>(vertices.size()) - key.nFirst;
                if (key.nCount > 0) AppendWithTexture(m_arrBodyKeys, key, &image, scene);
                key.nFirst = static_cast<int>(vertices.size());
                key.fWidth = t;
                key.sExtraWidth = static_cast<short>(width);
                value = width;
            }
            if (const _VPointF3* f = arc->GetDataF()) {
                CShapeAlgorithm::TrangleLine(f, 2, vertices, normals, 0, 0);
            } else if (const _VPointS3* p = arc->GetData()) {
                CShapeAlgorithm::TrangleLine(p, 2, vertices, normals, 0, 0);
            }
        }
        key.nCount = static_cast<int>(vertices.size()) - key.nFirst;
        // The open key keeps the set's lookup reference as its own.
        return key.nCount > 0 && m_arrBodyKeys.Add(key) >= 0;
    });
}

}  // namespace _tavmo_framework
