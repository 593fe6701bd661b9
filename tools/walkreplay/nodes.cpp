#include "nodes.h"

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/navinode/NaviNodeLayer.h"

namespace walkreplay {

std::vector<ShownNode> ShownNaviNodes(CVMapControl* control) {
    std::vector<ShownNode> out;
    if (!control) return out;
    const unsigned long id = control->GetLayerIDByTag(CVString("navinode"));
    if (id == 0 || id == static_cast<unsigned long>(-1)) return out;
    auto* layer = dynamic_cast<_tavmo_framework::CNaviNodeLayer*>(reinterpret_cast<CBaseLayer*>(id));
    auto* data = layer ? static_cast<_tavmo_framework::CExtensionData*>(
                             layer->DataControl().GetBufferData(DATA_SHOWN))
                       : nullptr;
    if (!data) return out;
    const CVArray<CGeoElement3D>& elements = data->GetData().m_elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CGeoElement3D& e = elements[i];
        const int geo = e.m_geoPt3D.GetType();
        if (geo != 1 && geo != 2) continue;
        for (int p = 0; p < e.m_geoPt3D.GetPartSize(); ++p) {
            const CVArray<_VPoint3>* part = e.m_geoPt3D.GetPart(p);
            ShownNode n;
            n.line = geo == 2;
            n.type = e.m_attr.m_nType;
            n.style = e.m_attr.m_nNormalStyle;
            for (int k = 0; part && k < part->GetSize(); ++k) {
                n.points.push_back({static_cast<double>((*part)[k].x), static_cast<double>((*part)[k].y)});
                if (!n.line) {
                    out.push_back(n);
                    n.points.clear();
                }
            }
            if (n.line && n.points.size() >= 2) out.push_back(n);
        }
    }
    return out;
}

}  // namespace walkreplay
