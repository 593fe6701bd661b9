#include "app/map/basemap/vmap/overlay/SDKLayer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

VHRESULT IVSDKLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CSDKLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {


void DeleteModel(CSDKLayerDataModelBase* m) {
    if (m) _tavmo_vi::VDelete(m);
}

}  // namespace

// --- Layer data ----------------------------------------------------------------

CSDKLayerData::~CSDKLayerData() { Release(); }

void CSDKLayerData::SetLayer(CSDKLayer* layer) {
    m_layer = layer;
    m_pOwnerLayer = layer;
}

void CSDKLayerData::SetData(CSDKLayerDataModelBase** models, int count, CMapStatus& status) {
    Release();
    m_centreX = status.centerX;
    m_centreY = status.centerY;
    if (!models || count <= 0) return;
    m_items = static_cast<CSDKLayerDataModelBase**>(
        CVMem::Allocate(sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(count), __FILE__, __LINE__));
    if (!m_items) return;
    for (int i = 0; i < count; ++i) {
        CSDKLayerDataModelBase* copy =
            models[i] ? CSDKLayer::GenerateItemInstance(static_cast<EOverlayType>(models[i]->type)) : nullptr;
        if (copy) copy->Copy(models[i], status);
        if (!copy) continue;  // a master model always has a type; a failed allocation drops the copy
        m_items[m_count++] = copy;
    }
}

void CSDKLayerData::Release() {
    for (int i = 0; i < m_count; ++i) DeleteModel(m_items[i]);
    CVMem::Deallocate(m_items);
    m_items = nullptr;
    m_count = 0;
}

// --- Layer ---------------------------------------------------------------------

CSDKLayer::CSDKLayer() {
    for (CSDKLayerData& d : m_data) d.SetLayer(this);
    m_itemLock.Create("data_model_array_lock", 1);
    m_imageLock.Create("image_hash_code_to_image_addr_lock", 1);
    m_animationLock.Create("data_animation_lock", 1);
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_items = static_cast<CSDKLayerDataModelBase**>(
        CVMem::Allocate(sizeof(CSDKLayerDataModelBase*) * kInitialCapacity, __FILE__, __LINE__));
    m_capacity = m_items ? kInitialCapacity : 0;
    SetClickable(1);
}

CSDKLayer::~CSDKLayer() {
    ClearLayer();
    {
        CVMutexLock lock(m_itemLock);
        CVMem::Deallocate(m_items);
        m_items = nullptr;
        m_capacity = 0;
    }
    for (CSDKLayerData& d : m_data) d.Release();
}

VHRESULT CSDKLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

CSDKLayerDataModelBase* CSDKLayer::GenerateItemInstance(EOverlayType type) {
    switch (type) {
        case kOverlayPopup:
            return VNEW(CSDKLayerDataModelPopup);
        case kOverlayMarker:
            return VNEW(CSDKLayerDataModelMarker);
        case kOverlayGround:
            return VNEW(CSDKLayerDataModelGround);
        case kOverlayText:
            return VNEW(CSDKLayerDataModelText);
        case kOverlayArc:
            return VNEW(CSDKLayerDataModelArc);
        case kOverlayDot:
            return VNEW(CSDKLayerDataModelDot);
        case kOverlayCircle:
            return VNEW(CSDKLayerDataModelCircle);
        case kOverlayPolyline:
            return VNEW(CSDKLayerDataModelPolyline);
        case kOverlayPolygon:
            return VNEW(CSDKLayerDataModelPolygon);
    }
    return nullptr;
}

_VPointF3 CSDKLayer::CalculateTranslatePoint(const _VPointF3& point, int side, CMapStatus& status) {
    double x = static_cast<double>(point.x) - status.centerX;
    const double y = static_cast<double>(point.y) - status.centerY;
    if (side == 1 && status.centerX < 0) x -= kOverlayWorldWidth;
    if (side == 2 && status.centerX > 0) x += kOverlayWorldWidth;
    return _VPointF3{static_cast<float>(x), static_cast<float>(y), 0.f};
}

CSDKLayerDataModelBase* CSDKLayer::BuildModel(const CVBundle& bundle, CMapStatus& status, int isAdd) {
    const int type = bundle.GetInt(BUNDLE_KEY("type"));
    CSDKLayerDataModelBase* model = GenerateItemInstance(static_cast<EOverlayType>(type));
    if (!model) {
        CVLog::Log(_tavmo_vi::kLogWarn, "overlay: an item of type %d was refused", type);
        return nullptr;
    }
    model->InitFromBundle(bundle, status);
    if (!model->IsUsable()) {
        CVLog::Log(_tavmo_vi::kLogWarn, "overlay: an item of type %d without enough points was refused", type);
        DeleteModel(model);
        return nullptr;
    }
    SpecialProcessWhenAddItem(model, isAdd);
    return model;
}

void CSDKLayer::SpecialProcessWhenAddItem(CSDKLayerDataModelBase* model, int isAdd) {
    switch (model->type) {
        case kOverlayPopup:
        case kOverlayGround:
            InitItemImageRes(model);
            break;
        case kOverlayMarker: {
            auto* marker = static_cast<CSDKLayerDataModelMarker*>(model);
            if (isAdd == 1) {
                CVMutexLock lock(m_animationLock);
                if (marker->animatetype >= 1 && marker->animatetype <= 3) m_animationActive.SetAt(marker->id, 1);
                m_animationProgress.SetAt(marker->id, 0);
                if (marker->animatetype == 3) m_animationRising.SetAt(marker->id, 1);
            }
            if (marker->icons.GetSize() > 0)
                InitItemImageResToMarkerIcons(marker);
            else
                InitItemImageRes(model);
            break;
        }
        case kOverlayPolyline: {
            auto* line = static_cast<CSDKLayerDataModelPolyline*>(model);
            if (line->has_texture_list)
                InitItemImageResList(line);
            else
                InitItemImageRes(model);
            break;
        }
        case kOverlayArc:
        case kOverlayCircle:
        case kOverlayPolygon:
            InitItemImageRes(model);
            break;
        case kOverlayText: {
            // The text's entry, rendered at its first draw.
            _tavmo_vi::CVSpinLockGuard g(m_groupLock);
            void* v = nullptr;
            if (m_imageGroup.Lookup(model->id, v) && v) {
                static_cast<ImageTextrueRes*>(v)->refCount += 1;
                model->held_images.Add(model->id);
            } else if (auto* fresh = _tavmo_vi::VNew<ImageTextrueRes>(1, __FILE__, __LINE__)) {
                fresh->refCount = 1;
                if (m_imageGroup.SetAt(model->id, fresh))
                    model->held_images.Add(model->id);
                else
                    _tavmo_vi::VDelete(fresh);
            }
            break;
        }
        default:
            break;
    }
}

bool CSDKLayer::GrowItems() {
    if (m_count < m_capacity) return true;
    if (m_capacity > INT_MAX - kCapacityStep) return false;
    const int capacity = m_capacity + kCapacityStep;
    auto* grown = static_cast<CSDKLayerDataModelBase**>(
        CVMem::Allocate(sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    if (!grown) return false;
    if (m_count > 0) std::memcpy(grown, m_items, sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(m_count));
    CVMem::Deallocate(m_items);
    m_items = grown;
    m_capacity = capacity;
    return true;
}

int CSDKLayer::FindSameIndex(CSDKLayerDataModelBase* model) {
    for (int i = 0; i < m_count; ++i)
        if (m_items[i] && m_items[i]->id.Compare(model->id) == 0) return i;
    return -1;
}

void CSDKLayer::PlaceItem(int index, bool added) {
    CSDKLayerDataModelBase* item = m_items[index];
    if (item->type == kOverlayMarker && static_cast<CSDKLayerDataModelMarker*>(item)->istop == 1) {
        int top = 0;
        for (int i = 0; i < m_count; ++i)
            if (m_items[i]->type == kOverlayMarker) top = std::max(top, m_items[i]->z_index);
        if (top != INT_MAX) item->z_index = top + 1;
        static_cast<CSDKLayerDataModelMarker*>(item)->istop = 0;
    }
    // The list without the item is sorted; a stable sort of the list puts
    // the item after equal z_index that came before it and before those
    // after it. An added item comes after every equal one.
    const int z = item->z_index;
    std::memmove(m_items + index, m_items + index + 1,
                 sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(m_count - index - 1));
    CSDKLayerDataModelBase** first = m_items;
    CSDKLayerDataModelBase** last = m_items + m_count - 1;
    auto less = [](const CSDKLayerDataModelBase* m, int v) { return m->z_index < v; };
    auto lessEq = [](int v, const CSDKLayerDataModelBase* m) { return v < m->z_index; };
    CSDKLayerDataModelBase** at;
    if (added) {
        at = std::upper_bound(first, last, z, lessEq);
    } else {
        // Equal z_index before the old place stay before it, those after stay after.
        CSDKLayerDataModelBase** lo = std::lower_bound(first, last, z, less);
        CSDKLayerDataModelBase** hi = std::upper_bound(first, last, z, lessEq);
        at = std::min(std::max(first + index, lo), hi);
    }
    const int pos = static_cast<int>(at - first);
    std::memmove(m_items + pos + 1, m_items + pos, sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(m_count - 1 - pos));
    m_items[pos] = item;
}

void CSDKLayer::AddOneItem(CVBundle const& bundle, CMapStatus& status) {
    CSDKLayerDataModelBase* model = BuildModel(bundle, status, 1);
    if (!model) return;
    {
        CVMutexLock lock(m_itemLock);
        if (!m_items || !GrowItems()) {
            DeleteModel(model);
            return;
        }
        m_items[m_count++] = model;
        PlaceItem(m_count - 1, true);
    }
    Updata();
}

void CSDKLayer::CollectKeys(CSDKLayerDataModelBase* m, CVString&, CVArray<CVString>& list) {
    // The keys it took a reference of: a key refused or never reached
    // (an icon or texture without pixels) is not given back.
    list.Copy(m->held_images);
}

void CSDKLayer::ReleaseTextrueFromSDK(const CVString& key) { ReleaseTextrueFromGroup(key); }

void CSDKLayer::ReleaseKeys(const CVString& single, const CVArray<CVString>& list) {
    CVMutexLock lock(m_imageLock);
    auto release = [&](const CVString& key) {
        if (key.IsEmpty()) return;
        ReleaseTextrueFromSDK(key);
        // At zero the entry waits for the purge of the next buffer switch.
        if (!GetImageFromGroup(key)) m_images.erase(key);
    };
    release(single);
    for (int i = 0; i < list.GetSize(); ++i) release(list[i]);
    m_released.store(true, std::memory_order_release);
}

void CSDKLayer::UpdateOneItem(CVBundle const& bundle, CMapStatus& status) {
    CSDKLayerDataModelBase* model = BuildModel(bundle, status, 0);
    if (!model) return;
    CVString single;
    CVArray<CVString> list;
    bool replaced = false;
    {
        CVMutexLock lock(m_itemLock);
        const int at = FindSameIndex(model);
        if (at >= 0) {
            CollectKeys(m_items[at], single, list);
            DeleteModel(m_items[at]);
            m_items[at] = model;
            PlaceItem(at, false);
            replaced = true;
        }
    }
    if (!replaced) {
        // Nothing to update: what the new model took goes back.
        CollectKeys(model, single, list);
        DeleteModel(model);
        ReleaseKeys(single, list);
        return;
    }
    ReleaseKeys(single, list);
    Updata();
}

void CSDKLayer::RemoveOneItem(CVBundle const& bundle) {
    const int type = bundle.GetInt(BUNDLE_KEY("type"));
    CSDKLayerDataModelBase* probe = GenerateItemInstance(static_cast<EOverlayType>(type));
    if (!probe) return;
    probe->InitFromRemoveBundle(bundle);
    CVString single;
    CVArray<CVString> list;
    bool removed = false;
    {
        CVMutexLock lock(m_itemLock);
        const int at = FindSameIndex(probe);
        if (at >= 0) {
            CSDKLayerDataModelBase* item = m_items[at];
            CollectKeys(item, single, list);
            {
                CVMutexLock a(m_animationLock);
                m_animationProgress.RemoveKey(item->id);
                m_animationActive.RemoveKey(item->id);
                m_animationRising.RemoveKey(item->id);
            }
            DeleteModel(item);
            std::memmove(m_items + at, m_items + at + 1,
                         sizeof(CSDKLayerDataModelBase*) * static_cast<size_t>(m_count - at - 1));
            m_items[--m_count] = nullptr;
            removed = true;
        }
    }
    DeleteModel(probe);
    if (!removed) return;
    ReleaseKeys(single, list);
    Updata();
}

void CSDKLayer::ClearLayer() {
    // Every holder gives its images back.
    CVArray<CVString> keys;
    {
        CVMutexLock lock(m_itemLock);
        for (int i = 0; i < m_count; ++i) {
            CVString single;
            CVArray<CVString> list;
            CollectKeys(m_items[i], single, list);
            if (!single.IsEmpty()) keys.Add(single);
            for (int k = 0; k < list.GetSize(); ++k) keys.Add(list[k]);
            DeleteModel(m_items[i]);
            m_items[i] = nullptr;
        }
        m_count = 0;
        CVMutexLock a(m_animationLock);
        m_animationProgress.RemoveAll();
        m_animationActive.RemoveAll();
        m_animationRising.RemoveAll();
    }
    ReleaseKeys(CVString(), keys);
    {
        CVMutexLock lock(m_imageLock);
        m_images.clear();
    }
    Updata();
}

int CSDKLayer::Req(CMapStatus& status) {
    if (!IsNeedLoad(status)) return 0;
    SetNeedLoadState(LOAD_NONE);
    int result = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<CSDKLayerData*>(m_dataControl.GetBufferData(DATA_READY));
        if (ready) {
            m_dataControl.CancelSwap();
            {
                CVMutexLock items(m_itemLock);
                if (m_items) ready->SetData(m_items, m_count, status);
            }
            result = 1;
        }
    }
    // Asks the controller for a frame: outside the layer's locks.
    if (result) m_dataControl.SwapBuffers();
    return result;
}

void CSDKLayer::CreateRenderStates() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!m_matrixUniforms) m_matrixUniforms = engine->createUniformBufferWithSize(64);
    if (!m_colourUniforms) m_colourUniforms = engine->createUniformBufferWithSize(16);
    _tavmo_vi::RenderPiplineDescriptor d;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    d.colorAttachment.destinationRGBBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    d.colorAttachment.sourceAlphaBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    if (!m_colourStates.pipeline) {
        d.shaderType = _tavmo_vi::eKShaderPositionPureColor;
        m_colourStates.pipeline = engine->createRenderPipelineWithDescriptor(d);
    }
    if (!m_textureStates.pipeline) {
        d.shaderType = _tavmo_vi::eKShaderPositionTexturePureColor;
        m_textureStates.pipeline = engine->createRenderPipelineWithDescriptor(d);
    }
}

void CSDKLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return;
    int wait = 0;
    auto* data = static_cast<CSDKLayerData*>(m_dataControl.GetShowData(status, wait));
    if (!data) return;
    CreateRenderStates();
    // Entries at zero holding no pixels (texts never drawn) go here, where
    // no draw holds an entry; the buffer switch frees the others.
    if (m_released.exchange(false, std::memory_order_acq_rel)) ReleaseSizedImageRes();
    if (++m_frame == 0) m_frame = 1;  // 0 marks a table entry not drawn yet
    CSDKLayerDataModelBase** items = data->GetData();
    for (int i = 0; i < data->GetCount(); ++i) DrawOneItem(items[i], status, i);
    TrimFrameTables(data->GetCount());
}

void CSDKLayer::DrawOneItem(CSDKLayerDataModelBase* m, CMapStatus& status, int index) {
    if (!m || m->visibility == 0) return;
    switch (m->type) {
        case kOverlayPopup:
            DrawOnePopup(static_cast<CSDKLayerDataModelPopup*>(m), status);
            break;
        case kOverlayMarker:
            DrawOneMarker(static_cast<CSDKLayerDataModelMarker*>(m), status, index);
            break;
        case kOverlayGround:
            DrawOneGround(static_cast<CSDKLayerDataModelGround*>(m), status);
            break;
        case kOverlayText:
            DrawOneText(static_cast<CSDKLayerDataModelText*>(m), status);
            break;
        case kOverlayArc:
            DrawOneArc(static_cast<CSDKLayerDataModelArc*>(m), status);
            break;
        case kOverlayDot:
            DrawOneDot(static_cast<CSDKLayerDataModelDot*>(m), status);
            break;
        case kOverlayCircle:
            DrawOneCircle(static_cast<CSDKLayerDataModelCircle*>(m), status);
            break;
        case kOverlayPolyline:
            DrawOnePolyline(static_cast<CSDKLayerDataModelPolyline*>(m), status);
            break;
        case kOverlayPolygon:
            DrawOnePolygon(static_cast<CSDKLayerDataModelPolygon*>(m), status);
            break;
        default:
            break;
    }
}

CVArray<CSDKLayer::ItemView> CSDKLayer::Items() {
    CVArray<ItemView> out;
    CVMutexLock lock(m_itemLock);
    for (int i = 0; i < m_count; ++i) out.Add(ItemView{m_items[i]->id, m_items[i]->type, m_items[i]->z_index});
    return out;
}

int CSDKLayer::ItemCapacity() {
    CVMutexLock lock(m_itemLock);
    return m_capacity;
}

void CSDKLayer::AnimationState(const CVString& id, int* progress, int* active, int* rising) {
    CVMutexLock lock(m_animationLock);
    *progress = *active = *rising = -1;
    int v = 0;
    if (m_animationProgress.Lookup(id, v)) *progress = v;
    if (m_animationActive.Lookup(id, v)) *active = v;
    if (m_animationRising.Lookup(id, v)) *rising = v;
}

}  // namespace _tavmo_framework
