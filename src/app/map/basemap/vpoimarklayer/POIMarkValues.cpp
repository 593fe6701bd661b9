// A point label's values copied into its mark: the label's own, its first
// tag and scene entry of the scene read, and the style's.
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"

namespace _tavmo_framework {

void CPOIData::SetPOIMarkVale(sPOIMark* mark, CZVDBGeoMPointLable* label) {
    IVStyleInterface* style = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
    SetPOIMarkVale(mark, label, style != nullptr ? style->GetMapSceneAttr() : 0);
}

void CPOIData::SetPOIMarkVale(sPOIMark* mark, CZVDBGeoMPointLable* label, int sceneAttr) {
    if (mark == nullptr || label == nullptr) return;
    mark->flags = 0;
    mark->styleId = label->m_nStyle;
    mark->position = _VPoint3{label->m_nX, label->m_nY, 0};
    mark->uid0 = label->m_nUidHigh;
    mark->uid1 = label->m_nUidLow;
    mark->rank = static_cast<unsigned int>(label->GetRankbySceneType(sceneAttr));
    mark->text = label->m_strName;
    mark->iconMargin = 4;
    mark->textMargin = 4;
    mark->clickable = static_cast<unsigned int>(label->m_nPoiValue10);
    mark->objectWord = label->m_nTimeId;
    mark->noMask = label->m_cNoMask;
    mark->textPos = static_cast<EPOIPOS>(label->m_cTextPos);
    mark->interveneType = label->m_nIntervene;
    mark->extraValue = static_cast<unsigned int>(label->m_bUgc);
    mark->tapMessage = label->m_nPoiValue29;
    mark->uidFlag = label->m_nPoiValue25 != 0 ? 1 : 0;
    mark->isSimpleText = _tavmo_vi::vi_map::CTextRenderer::isSimpleText(label->m_strName) ? 1 : 0;
    mark->forceShow = label->m_nPoiValue27 != 0 ? 1 : 0;

    for (int i = 0; i < label->m_arrTags.GetSize(); ++i) {
        const PoiTagMessage& tag = label->m_arrTags[i];
        if (tag.sceneType != sceneAttr) continue;
        mark->tagStyleId = tag.style;
        mark->tagText = tag.text;
        break;
    }
    const CVArray<PoiScene_attr>* attrs = label->m_pSceneAttrs;
    for (int i = 0; attrs != nullptr && i < attrs->GetSize(); ++i) {
        const PoiScene_attr& a = (*attrs)[i];
        if (a.sceneType != sceneAttr) continue;
        if (a.style > 0) mark->styleId = a.style;
        if (a.tagStyle > 0) mark->tagStyleId = a.tagStyle;
        if (a.rank > 0) mark->rank = static_cast<unsigned int>(a.rank);
        if (m_isOpenStreet) {
            mark->extraIconStyleId = a.streetExtraStyle;
            mark->streetKind = static_cast<int>(a.streetExtraValue);
            mark->extraIconPos = 2;
        } else {
            mark->extraIconStyleId = a.extraStyle;
            mark->streetKind = 0;
            mark->extraIconPos = a.extraKind;
        }
        if (a.hasTextPos) mark->textPos = static_cast<EPOIPOS>(a.textPos);
        if (!a.tagText.IsEmpty()) mark->tagText = a.tagText;
        break;
    }
}

}  // namespace _tavmo_framework
