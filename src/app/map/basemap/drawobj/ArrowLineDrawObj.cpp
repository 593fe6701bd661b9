#include "app/map/basemap/drawobj/ArrowLineDrawObj.h"

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"

namespace _tavmo_framework {

CArrowLineDrawObj::CArrowLineDrawObj() {
    m_nGroupKey = 18;
    m_bHaloPass = 0;
    m_bShareVertexData = 0;
}

CArrowLineDrawObj::~CArrowLineDrawObj() { Release(); }

void CArrowLineDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (!id) return;
    FormatLineKeys(m_strPtKey, m_strTxKey, *id, level, m_fOrder, false, "_arrow");
    m_cShowLevel = id->m_cGroupFirstLevel;
    m_cLevel = id->m_cReqLevel;
}

void CArrowLineDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    CalculateTexturedSets(layer, level, scene, [&](CZVDBGeoObjSet& set, const tagMapDisLineStyle& line,
                                                   tagLineDrawKey& key, tagMapDisIconStyle& image) {
        std::vector<_VPointF4>& vertices = m_pVertexData->m_vecVertices;
        std::vector<_VPointF3>& normals = m_pVertexData->m_vecNormals;
        const bool perLine = (line.nFlagsB & 0x10) != 0;
        key.fWidth = static_cast<float>(line.nWidth) * 0.5f;
        key.sOption = perLine ? 2 : 0;
        auto flush = [&]() {
            key.nCount = static_cast<int>(vertices.size()) - key.nFirst;
            if (key.nCount > 0) {
                key.nLength = StripLength(vertices, static_cast<size_t>(key.nFirst), vertices.size());
                AppendWithTexture(m_arrBodyKeys, key, &image, scene);
            }
            key.nFirst = static_cast<int>(vertices.size());
        };
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set.GetData()) {
            std::shared_ptr<CZVDBGeoBArcArrow> arrow = std::dynamic_pointer_cast<CZVDBGeoBArcArrow>(obj);
            if (!arrow || !IsObjectVisible(*arrow)) continue;
            for (const std::shared_ptr<CZVDBGeoBArc>& arc : arrow->m_vecArcs) {
                if (!arc || arc->GetCount() < 2) continue;
                const size_t before = vertices.size();
                if (const _VPointF3* f = arc->GetDataF()) {
                    CShapeAlgorithm::TrangleLine(f, arc->GetCount(), vertices, normals, 0, 0);
                } else if (const _VPointS3* p = arc->GetData()) {
                    CShapeAlgorithm::TrangleLine(p, arc->GetCount(), vertices, normals, 0, 0);
                }
                if (perLine && vertices.size() > before) flush();
            }
        }
        flush();
        return false;  // every key took its own reference
    });
}

}  // namespace _tavmo_framework
