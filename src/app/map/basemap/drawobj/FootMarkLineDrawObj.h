// CFootMarkLineDrawObj: footmark tracks, each polyline drawn as a wide line
// whose opacity and width grow with the value the footmark data attaches to
// it (the arc's width value), in the colour of the layer's line style. The
// vertex data is shared by key like the road line's (short key when shared);
// every track with vertices gets one key, in every scene. Drawn with the
// textured line program over the controller's road-hat texture, once per
// pass it is handed (it has no halo pass).
#pragma once

#include <memory>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/style/StyleExtension.h"

namespace _tavmo_framework {

using _tavmo_vi::tagLineStyle;

class CFootMarkLineDrawObj : public CDrawObj {
public:
    // The colour of tracks without a line style (0x43, 0x31, 0xF8, alpha 1).
    static constexpr uint32_t kDefaultColour = 0x01F83143u;

    CFootMarkLineDrawObj();
    ~CFootMarkLineDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void FormatVBOKey(CZVDBID* id, int level) override;

    CVertexDataLine* CalculateData(CZVDBGeoLayer* layer, unsigned int level, _tavmo_vi::RenderEngine* engine);
    void GenerateDrawKeys(unsigned int level, EMAPSCENE scene);
    // Keys of [first, end) in the colour and width of the first key's value.
    void GeneratePolyLineKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                              const tagLineStyle* style, unsigned int level, EMAPSCENE scene);
    void InitRenderStatus();
    void TransfromMatirx(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix);
    void DrawGridRoad(CMapStatus& status);
    void Release();

    int m_bShared;
    CVertexDataLine* m_pVertexData;
    CVString m_strPtKey;
    CVString m_strTxKey;
    CVArray<tagLineDrawKey, tagLineDrawKey&> m_arrDrawKeys;
    _tavmo_vi::RenderStates m_stRenderStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pFragUniforms;
    int m_bRenderReady;

private:
    const CVString& ShareKey() const;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CFootMarkLineDrawObj;
