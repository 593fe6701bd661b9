#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CruiseCarDrawObj.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CruiseLayer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

VHRESULT IVCarExtensionFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CCarExtensionLayer>(iid, out);
}

VHRESULT IVCruiseFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CCruiseLayer>(iid, out);
}

namespace _tavmo_framework {

int GetPkgArcInfoStyleID2IconType(const int& styleId) { return styleId == 547 ? 1 : 0; }

namespace {
CGeoElement3D NoFocus() {
    CGeoElement3D e;
    e.m_attr.m_nIn = -1;
    return e;
}
}  // namespace

CCarExtensionLayer::CCarExtensionLayer() {
    SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(0), 0);
    Show(1);
    for (CCarExtensionData& b : m_buffers) b.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_buffers[0], &m_buffers[1], nullptr);
    m_focusLock.Create(nullptr, 0);
    m_drawnLock.Create(nullptr, 0);
    m_cruiseCar = VNew<CCruiseCarDrawObj>(1, __FILE__, __LINE__);
    m_focusElement.m_attr.m_nIn = -1;
}

CCarExtensionLayer::~CCarExtensionLayer() {
    ClearLayer();
    if (m_cruiseCar) VDelete(m_cruiseCar);
    m_cruiseCar = nullptr;
}

VHRESULT CCarExtensionLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void CCarExtensionLayer::SetTag(const CVString& tag) {
    CBaseLayer::SetTag(tag);
    int mode = kTagNone;
    if (tag == CVString("carpkg"))
        mode = kTagParking;
    else if (tag == CVString("carnavinode"))
        mode = kTagNaviNode;
    else if (tag == CVString("cartrack"))
        mode = kTagTrack;
    else if (tag == CVString("routecruise"))
        mode = kTagRouteCruise;
    m_tagMode.store(mode, std::memory_order_release);
}

void CCarExtensionLayer::SetDataCallBackFunc(VLayerDataCallback fn) {
    if (fn) m_callback.store(fn, std::memory_order_release);
}

int CCarExtensionLayer::Req(CMapStatus& status) {
    const int need = IsNeedLoad(status);
    CollisionControl* cc = GetCollisionControl();
    const int group = GetCollisionOwner();
    const bool recompute = cc && cc->NeedUpdate(group);
    if (!recompute) {
        if (need == LOAD_SWAP_PENDING) return 1;
        if (need == LOAD_NONE) return 0;
    }
    SetNeedLoadState(LOAD_NONE);
    const VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (!m_dataControl.GetBufferData(DATA_SHOWN)) return 0;
    }
    if (!callback) return 1;
    // The host is asked with no lock held; a failed reply changes nothing,
    // so the shown arcs stay drawn and reserved.
    CVBundle reply;
    if (!callback(reply, reinterpret_cast<unsigned long>(this), m_callbackContext)) return 1;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CCarExtensionData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        auto* spare = static_cast<CCarExtensionData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!shown || !spare) return 1;
        m_dataControl.CancelSwap();
        // Releasing the spare buffer releases the group's reservations.
        if (recompute && cc) cc->Release(group);
        spare->Release();
        const PKGArcList arcs = shown->Arcs();
        const PKGLabelList labels = shown->ArcLabels();
        spare->SetData(reply, status, arcs, labels, IsMinimap());
        const int slot = spare == &m_buffers[0] ? 0 : 1;
        m_generation[slot].store(++m_nextGeneration, std::memory_order_release);
    }
    m_dataControl.SwapBuffers();
    return 1;
}

CCarExtensionData* CCarExtensionLayer::ShownBuffer() {
    return static_cast<CCarExtensionData*>(m_dataControl.GetBufferData(DATA_SHOWN));
}

unsigned int CCarExtensionLayer::GenerationOf(const CCarExtensionData* buffer) const {
    if (buffer == &m_buffers[0]) return m_generation[0].load(std::memory_order_acquire);
    if (buffer == &m_buffers[1]) return m_generation[1].load(std::memory_order_acquire);
    return 0;
}

void CCarExtensionLayer::SetFocus(unsigned int index, int value, CVBundle& out) {
    if (!IsShown()) return;
    m_focusIndex.store(index, std::memory_order_release);
    bool cleared = false;
    if (m_tagMode.load(std::memory_order_acquire) == kTagParking && m_focusState.load(std::memory_order_acquire) == 1 &&
        value == 0) {
        Updata();
        m_focusState.store(0, std::memory_order_release);
        cleared = true;
    } else {
        m_focusState.store(value, std::memory_order_release);
    }
    CVMutexLock lock(m_dataControl.Mutex());
    CGeoElement3D result = NoFocus();
    CCarExtensionData* shown = cleared || value == 0 ? nullptr : ShownBuffer();
    if (shown) {
        CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
        const unsigned int count = static_cast<unsigned int>(elements.GetSize());
        if (index < count) {
            int chosen = 0;
            for (unsigned int i = 0; i < count; ++i)
                if (elements[static_cast<int>(i)].m_attr.m_nIn == static_cast<int>(index)) {
                    chosen = static_cast<int>(i);
                    break;
                }
            result = elements[chosen];
            const int type = result.m_geoPt3D.GetType();
            int before = 0;
            if (type == 1 || type == 2) {
                for (unsigned int i = 0; i < index; ++i)
                    if (elements[static_cast<int>(i)].m_geoPt3D.GetType() == type) ++before;
                result.m_attr.m_nIn = before;
            }
            if (type == 1) {
                CVBundle b;
                b.SetString(CVString("tx"), result.m_attr.m_strText);
                const CVArray<_VPoint3>* part = result.m_geoPt3D.GetPart(0);
                if (part && part->GetSize() > 0) {
                    // The host's own point (hundredths), from the reply's element.
                    CComplexPt pt;
                    const CVArray<CGeoElement>& source = shown->Elements();
                    const CVArray<_VPoint>* p = chosen < source.GetSize() ? source[chosen].m_geoPt.GetPart(0) : nullptr;
                    if (p && p->GetSize() > 0) {
                        pt = CComplexPt((*p)[0]);
                    } else {
                        pt = CComplexPt(static_cast<int>((*part)[0].x) * 100, static_cast<int>((*part)[0].y) * 100);
                    }
                    pt.SetType(1);
                    CVString json;
                    if (CComplexPt::ComplexPtToJson(pt, json) && !json.IsEmpty()) b.SetString(CVString("geo"), json);
                    b.SetInt(CVString("in"), before);
                }
                CVArray<CVBundle> list;
                list.Add(b);
                out.SetBundleArray(CVString("dataset"), list);
            } else if (type != 2) {
                result.m_geoPt3D.Clean();
                result.m_attr.m_nIn = -1;
            }
        }
    }
    CVMutexLock focus(m_focusLock);
    m_focusElement = result;
}

void CCarExtensionLayer::ClearFocus() {
    CVMutexLock focus(m_focusLock);
    m_focusElement.m_geoPt3D.Clean();
    m_focusElement.m_attr.m_nIn = -1;
}

void CCarExtensionLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CCarExtensionData& b : m_buffers) b.Release();
    }
    ClearFocus();
    m_iconTextFlag = 0;
}

CGeoElement3D CCarExtensionLayer::FocusElement() {
    CVMutexLock focus(m_focusLock);
    return m_focusElement;
}

void CCarExtensionLayer::SetCruiseCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) {
    if (m_cruiseCar) m_cruiseCar->SetCruiseCarPos(status, type, duration, bundle);
}

int CCarExtensionLayer::GetNavigationLayerCarPosition(CMapStatus& status, _VPointF3& point) {
    if (!m_cruiseCar) return 0;
    status = m_cruiseCar->CarStatus();
    point = _VPointF3{static_cast<float>(status.centerX), static_cast<float>(status.centerY),
                      static_cast<float>(status.centerZ)};
    return 1;
}

// ---- the drawn snapshot

void CCarExtensionLayer::BeginFrame(CMapStatus& status, CCarExtensionData* shown) {
    m_frame.status = status;
    m_frame.drawn = true;
    m_frame.generation = GenerationOf(shown);
    const int n = shown ? shown->GetData()->m_elements.GetSize() : 0;
    m_frame.offsets.assign(static_cast<size_t>(n), 0);
    m_frame.arcRects.clear();
    m_drawIndex = -1;
}

void CCarExtensionLayer::SetIconOffset(int offset) {
    if (m_drawIndex >= 0 && m_drawIndex < static_cast<int>(m_frame.offsets.size()))
        m_frame.offsets[static_cast<size_t>(m_drawIndex)] = offset;
}

void CCarExtensionLayer::PublishFrame() {
    CVMutexLock l(m_drawnLock);
    m_drawn = m_frame;
}

int CCarExtensionLayer::IconCentreOffset(int i) {
    CVMutexLock l(m_drawnLock);
    return i >= 0 && i < static_cast<int>(m_drawn.offsets.size()) ? m_drawn.offsets[static_cast<size_t>(i)] : 0;
}

CMapStatus CCarExtensionLayer::DrawnStatus() {
    CVMutexLock l(m_drawnLock);
    return m_drawn.status;
}

}  // namespace _tavmo_framework
