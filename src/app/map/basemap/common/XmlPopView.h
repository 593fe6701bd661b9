// CXmlPopView: the popup of one POI label, built from an XML template of the
// style into a control tree (popupui), laid out above the POI's icon or
// text (EstimatePos), drawn each frame as a billboard (Draw) and asked for
// taps (PopControlUIClicked). The view owns its tree. EstimatePos, Draw and
// the tap test do nothing (false) on a layer without render engine or
// camera.
//
// Threads: no lock of its own; built and laid out by the POI layout and
// drawn with the layer, which keeps the two apart.
#pragma once

#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/popupui/ControlUI.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

class IVStyleInterface;

class CXmlPopView {
public:
    CXmlPopView();
    CXmlPopView(const CXmlPopView&) = delete;
    CXmlPopView& operator=(const CXmlPopView&) = delete;
    virtual ~CXmlPopView();

    void Reset();
    bool buildPopViewByTemplete(IVStyleInterface* style, const _tavmo_vi::CVString& templateId,
                                const _tavmo_vi::CVString& templateName, EMAPSCENE scene);
    _tavmo_framework::CControlUI* findViewByName(const _tavmo_vi::CVString& name);
    _tavmo_framework::CControlUI* GetRoot() const { return m_root; }
    const _tavmo_vi::CVString& GetTemplateId() const { return m_templateId; }
    const _tavmo_vi::CVString& GetTemplateName() const { return m_templateName; }

    bool EstimatePos(CBaseLayer* layer, _tavmo_framework::sPOIMark* mark, IVStyleInterface* style, EMAPSCENE scene);
    bool Draw(CMapStatus& status, CBaseLayer* layer, _tavmo_framework::sPOIMark* mark);
    bool PopControlUIClicked(CBaseLayer* layer, _tavmo_framework::sPOIMark* mark, const _tavmo_vi::CVPoint& point,
                             _tavmo_vi::CVString& action);
    static bool PopControlUIClicked(_tavmo_framework::CControlUI* root, const _tavmo_vi::_VPointF2& origin,
                                    const _tavmo_vi::CVPoint& point, float scale, _tavmo_vi::CVString& action);

    // The half height g and offset f above the point: from the icon's image
    // height when there is an icon (by its anchor type), else from the
    // text's with f = 0; iconHeight or textHeight < 0 means none.
    static void AnchorOffsets(int iconHeight, int textHeight, float scale, int anchor, int& g, int& f);
    // Mirrors a tree laid out top-down at (0, 0, w, h) so that its lower
    // edge is f + g above the point, and centres it on x = 0.
    static void PlaceAbovePoint(_tavmo_framework::CControlUI* root, int w, int h, int g, int f);

private:
    _tavmo_vi::CVString m_templateId;
    _tavmo_vi::CVString m_templateName;
    _tavmo_framework::CControlUI* m_root = nullptr;
};
