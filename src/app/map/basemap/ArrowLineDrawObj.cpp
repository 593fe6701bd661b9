#include "app/map/basemap/ArrowLineDrawObj.h"

#include "app/map/basemap/ShapeAlgorithm.h"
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
    FormatLongKey(m_strPtKey, *id, level, m_fOrder, "_arrow_PolyLine_pt");
    FormatLongKey(m_strTxKey, *id, level, m_fOrder, "_arrow_PolyLine_tx");
    m_cShowLevel = id->m_cGroupFirstLevel;
    m_cLevel = id->m_cReqLevel;
}

void CArrowLineDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    Release();
    m_bShareVertexData = 0;
    m_pVertexData = new CVertexDataLine();
    if (!m_pVertexData || !m_pLayer) return;
    std::vector<_VPointF4>& vertices = m_pVertexData->m_vecVertices;
    std::vector<_VPointF3>& normals = m_pVertexData->m_vecNormals;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        CVString name;
        const tagMapDisLineStyle* line = TakeSetTexture(set->GetStyle(), level, scene, name);
        if (!line) continue;
        tagMapDisIconStyle image;
        image.nKind = MAPDIS_ICON;
        image.strImage = name;
        image.nOne = 1;
        const bool perLine = (line->nFlagsB & 0x10) != 0;
        tagLineDrawKey key;
        key.fWidth = static_cast<float>(line->nWidth) * 0.5f;
        key.nStyleId = static_cast<int>(set->GetStyle());
        key.cLevel = static_cast<uint8_t>(level);
        key.sOption = perLine ? 2 : 0;
        key.strTexKey = name;
        key.nFirst = static_cast<int>(vertices.size());
        auto flush = [&]() {
            key.nCount = static_cast<int>(vertices.size()) - key.nFirst;
            if (key.nCount > 0) {
                key.nLength = StripLength(vertices, static_cast<size_t>(key.nFirst), vertices.size());
                AppendWithTexture(m_arrBodyKeys, key, &image, scene);
            }
            key.nFirst = static_cast<int>(vertices.size());
        };
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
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
        m_pLayer->ReleaseTextrueFromGroup(name);
    }
    MoveOwnDataToGpu();
}

}  // namespace _tavmo_framework
