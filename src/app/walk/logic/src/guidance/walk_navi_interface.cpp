#include "app/walk/logic/src/guidance/walk_navi_interface.h"

#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"
#include "vi/vos/VMem.h"

namespace walk_navi {

CWalkNaviInterface::CWalkNaviInterface() {
    if (NL_LogicManger_Create(&m_manager) != 0) m_manager = nullptr;
    if (m_manager) NL_LogicManger_GetSubSysHandle(m_manager, NL_SubSys_Guidance, &m_guidance);
}

CWalkNaviInterface::~CWalkNaviInterface() {
    if (m_manager) NL_LogicManger_Release(m_manager);
}

VHRESULT CWalkNaviInterface::QueryInterface(const CVString& id, void** out) {
    if (!out || id.Compare(CVString(kWalkNaviEngineIID)) != 0) return kWalkNaviNotImpl;
    AddRef();
    *out = this;
    return 0;
}

int CWalkNaviInterface::AddRef() { return ++m_ref; }

int CWalkNaviInterface::Release() {
    const int left = --m_ref;
    if (left == 0) _tavmo_vi::VDelete(this);
    return left;
}

int CWalkNaviInterface::Init(const _NL_Config_t& config) {
    if (!m_manager) return 3;
    return NL_LogicManger_Init(m_manager, config);
}

int CWalkNaviInterface::GetRouteDataBuffer(unsigned int& length, char* buffer) {
    return m_guidance ? NL_Guidance_GetRouteDataBuffer(m_guidance, length, buffer) : 3;
}

int CWalkNaviInterface::GetRouteInfoItemPano(unsigned int index, _NE_PanoramaRequestData_t& out) {
    return m_guidance ? NL_Guidance_GetRouteInfoItemPano(m_guidance, index, out) : 3;
}

int CWalkNaviInterface::GetCurPanoramaRoute(unsigned int index, const _NE_Pos_Ex_t& position, unsigned int distance,
                                            _NE_PanoramaRoute_t& out) {
    return m_guidance ? NL_Guidance_GetCurPanoramaRoute(m_guidance, index, position, distance, out) : 3;
}

int CWalkNaviInterface::ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) {
    return m_guidance ? NL_Guidance_ReleasePanoramaRoute(m_guidance, route) : 3;
}

VHRESULT IVWalkNaviFactory::CreateInstance(const CVString& id, void** out) {
    CWalkNaviInterface* c = _tavmo_vi::VNew<CWalkNaviInterface>(1, __FILE__, __LINE__);
    if (!c) return kWalkNaviNotImpl;
    const VHRESULT r = c->QueryInterface(id, out);
    if (r == 0) return 0;
    _tavmo_vi::VDelete(c);
    if (out) *out = nullptr;
    return r;
}

}  // namespace walk_navi
