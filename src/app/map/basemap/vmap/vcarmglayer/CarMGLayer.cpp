#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"

#include <cfloat>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

VHRESULT IVCarMGLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CarMGLayer>(iid, out);
}

namespace _tavmo_framework {

CarMGLayer::CarMGLayer() {
    m_buildLock.Create(nullptr);
    for (CarMGData& b : m_buffers) b.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_buffers[0], &m_buffers[1], nullptr);
}

CarMGLayer::~CarMGLayer() {
    // The items give their textures back to the group while the base still stands.
    for (CarMGData& b : m_buffers) b.Release();
}

VHRESULT CarMGLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void CarMGLayer::SetDataCallBackFunc(VLayerDataCallback fn) { m_callback.store(fn, std::memory_order_release); }

int CarMGLayer::CaluateMask(CMapStatus& status, CLableMasker* masker, int force) {
    const int need = IsNeedLoad(status);
    SetNeedLoadState(LOAD_NONE);
    CollisionControl* collision = GetCollisionControl();
    const VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    if (!collision || !masker || !callback) return 0;
    const int group = GetCollisionOwner();
    {
        // This layer's own uses of the collision control stay apart from ClearLayer's.
        CVMutexLock build(m_buildLock);
        if (force == 0 && (need == 0 || need == LOAD_SWAP_PENDING) && !collision->NeedUpdate(group)) return 0;
        collision->Release(group);
    }
    {
        CVMutexLock lock(m_dataControl.Mutex());
        m_dataControl.CancelSwap();
        if (!m_dataControl.GetBufferData(DATA_READY) || !m_dataControl.GetBufferData(DATA_SHOWN)) return 0;
    }
    // The host is asked with no lock held.
    CVBundle request;
    void* context = nullptr;
    const int answered = callback(request, reinterpret_cast<unsigned long>(this), context);
    {
        CVMutexLock build(m_buildLock);
        // The swap stays cancelled, so the GL thread takes neither buffer away.
        auto* ready = static_cast<CarMGData*>(m_dataControl.GetBufferData(DATA_READY));
        auto* shown = static_cast<CarMGData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (ready && shown) {
            ready->Release();
            if (answered) ready->SetData(status, request, *shown, *masker);
        }
    }
    m_dataControl.SwapBuffers();
    return 1;
}

void CarMGLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    CVMutexLock lock(m_dataControl.Mutex());
    int pending = 0;
    auto* shown = static_cast<CarMGData*>(m_dataControl.GetShowData(status, pending));
    if (!shown) return;
    const int t = static_cast<int>(type);
    static const int kLinesOnly[] = {CarMGData::MGData::kLine};
    static const int kPoisLabels[] = {CarMGData::MGData::kPoi, CarMGData::MGData::kLabel};
    static const int kAll[] = {CarMGData::MGData::kLine, CarMGData::MGData::kPoi, CarMGData::MGData::kLabel};
    const int* kinds = t == 1 ? kLinesOnly : (t == 2 ? kPoisLabels : kAll);
    const int count = t == 1 ? 1 : (t == 2 ? 2 : 3);
    const std::vector<CarMGData::MGData*>& items = shown->m_items;
    for (int k = 0; k < count; ++k)
        for (size_t i = items.size(); i-- > 0;)
            if (items[i] && items[i]->m_type == kinds[k]) items[i]->Draw(status);
}

int CarMGLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int threshold) {
    if (!PinMapControl() || !GetRenderEngine()) return 0;
    CVMutexLock lock(m_dataControl.Mutex());
    // The buffer on show as it is: a tap switches nothing in.
    auto* shown = static_cast<CarMGData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) return 0;
    float best = static_cast<float>(threshold);
    const CarMGData::MGData* hit = nullptr;
    for (const CarMGData::MGData* item : shown->m_items) {
        if (!item) continue;
        const float d = item->Distance(_VPoint3{point.x, point.y, 0});
        if (best > d) {
            best = d;
            hit = item;
        }
    }
    if (!hit) return 0;
    const _VPoint3 first = hit->Location();
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("ty"), 6022);
    result.SetFloat(CVString("dis"), best);
    result.SetInt(CVString("bzid"), hit->m_bzid);
    result.SetDouble(CVString("in"), static_cast<double>(hit->m_id));
    result.SetDouble(CVString("idl"), static_cast<double>(hit->m_id & 0xFFFFFFFFull));
    result.SetDouble(CVString("idh"), static_cast<double>(hit->m_id >> 32));
    result.SetDouble(CVString("x"), first.x / 100.0);
    result.SetDouble(CVString("y"), first.y / 100.0);
    result.SetDouble(CVString("z"), first.z / 100.0);
    result.SetInt(CVString("routeindex"), hit->m_routeIndex);
    result.SetString(CVString("ext"), CVCMMap::Utf8ToUnicode(hit->m_ext.c_str(), static_cast<int>(hit->m_ext.size())));
    return 1;
}

void CarMGLayer::ClearLayer() {
    CVMutexLock build(m_buildLock);
    CVMutexLock lock(m_dataControl.Mutex());
    for (CarMGData& b : m_buffers) b.Release();
    // Only this layer's own group is cleared.
    if (CollisionControl* collision = GetCollisionControl()) collision->Clear(GetCollisionOwner());
}

}  // namespace _tavmo_framework
