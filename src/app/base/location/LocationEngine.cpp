#include "app/base/location/LocationEngine.h"

#include "app/base/common/VComponentInstance.h"
#include "vi/vos/VCoord.h"

namespace _tavmo_framework {

using _tavmo_vi::V_E_NOTIMPL;
using _tavmo_vi::V_S_OK;
using _tavmo_vi::vi_map::CVMsg;

namespace {

// The process's engine (lpLocation).
VComponentInstance<CLocationEngine> lpLocation;

}  // namespace

VHRESULT IVLocationFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLocationInterfaceId)) return V_E_NOTIMPL;
    return lpLocation.Create(iid, out);
}

CLocationEngine::CLocationEngine() { m_app.SetSpan(m_nScanSpan); }

CLocationEngine::~CLocationEngine() {
    // Waits for a delivery in progress; none reaches this object after it.
    CVMsg::DetachAllMsgsObserver(this);
    m_app.UnInitialize();
}

VHRESULT CLocationEngine::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLocationInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVLocationInterface*>(this);
    return V_S_OK;
}

int CLocationEngine::AddRef() { return ++m_nRef; }

int CLocationEngine::Release() { return lpLocation.Release(this, m_nRef); }

int CLocationEngine::SetLocOption(CVBundle& options) {
    CVMsg::AttachAllMsgsObserver(this);
    m_nServiceMode = options.GetInt(CVString("nServiceMode"));
    // A missing or non-positive span keeps the one before.
    int span = options.GetInt(CVString("nScanSpan"));
    if (span >= 1) m_nScanSpan = span;
    m_nLocType = options.GetInt(CVString("nLocType"));
    m_app.SetLocationMode(m_nLocType);
    m_app.SetSpan(m_nScanSpan);
    m_app.Initialize();
    return 1;
}

int CLocationEngine::SetLocListener(LocListener listener) {
    if (!listener) return 0;
    m_app.SetListener(listener);
    return 1;
}

int CLocationEngine::GetLocInfo(CVBundle& out) {
    CAppLocation::RecordToBundle(m_app.GetLocationInfo(), out, false);
    return 1;
}

int CLocationEngine::Coordinate_encryptEx(float x, float y, CVBundle& out, const CVString& type) {
    _VDPoint p{x, y};
    if (type.IsEmpty() || type.CompareNoCase(CVString("zq09ll")) == 0) {
        p = _tavmo_vi::ll2mc(p);
    } else if (type.CompareNoCase(CVString("gcj02")) == 0) {
        _VDPoint zq{0, 0};
        _tavmo_vi::gcjll_to_zqll(p, &zq);
        p = _tavmo_vi::ll2mc(zq);
    } else if (type.CompareNoCase(CVString("wgs84")) == 0) {
        p = CAppLocation::Coordinate_encrypt(p.x, p.y);
    } else {
        return 0;
    }
    out.SetDouble(CVString("x"), p.x);
    out.SetDouble(CVString("y"), p.y);
    return 1;
}

int CLocationEngine::Update(void*, unsigned int message, unsigned int argument1, int argument2) {
    return MsgProc(message, argument1, argument2);
}

int CLocationEngine::MsgProc(unsigned int message, unsigned int argument1, int) {
    if (message == _tavmo_vi::vi_map::VMSG_TIMER && argument1 == CAppLocation::kTimerId) m_app.LocationProc();
    return 0;
}

}  // namespace _tavmo_framework
