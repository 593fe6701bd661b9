#include "app/map/basemap/vmap/item/ItemLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/BundleKey.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

VHRESULT IVItemFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CItemLayer>(iid, out);
}

namespace _tavmo_framework {

using _tavmo_vi::RenderCamera;
using _tavmo_vi::RenderMatrix;

namespace {

// Masking grid: cells of this many pixels; a rectangle over more cells than
// kMaxCells is checked against every later item instead.
constexpr int kCell = 64;
constexpr long long kMaxCells = 64;

int FloorCell(int v) { return v >= 0 ? v / kCell : -((-static_cast<long long>(v) + kCell - 1) / kCell); }

long long CellKey(int cx, int cy) {
    return (static_cast<long long>(cx) << 32) ^ static_cast<long long>(static_cast<unsigned>(cy));
}

int Trunc(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(v);
}

// Whether the levels let an item show at the status's level.
bool AtLevel(const tagItemDrawParam& item, const CMapStatus& status) {
    return static_cast<float>(item.level) <= status.level;
}

}  // namespace

// ---------------------------------------------------------------- buffers

CItemData::~CItemData() { Release(); }

void CItemData::SetLayer(CItemLayer* layer) {
    m_layer = layer;
    m_pOwnerLayer = layer;
}

void CItemData::GiveBackUses() {
    if (m_layer) {
        for (const CVString& name : m_uses) m_layer->ReleaseTextrueFromGroup(name);
    }
    m_uses.RemoveAll();
}

void CItemData::Release() {
    GiveBackUses();
    m_items.RemoveAll();
    m_tex.clear();
    m_maskedBlind = false;
}

void CItemData::Clear() {
    if (m_layer) {
        for (tagItemDrawParam& item : m_items) m_layer->ReleaseItemRes(item);
    }
    Release();
}

int CItemData::RemoveData(tagItemDrawParam item) {
    int at = -1;
    for (int i = 0; i < m_items.GetSize() && at < 0; ++i) {
        if (m_items[i].name == item.name) at = i;
    }
    if (at < 0) return 0;
    m_items.RemoveAt(at);
    m_tex.clear();
    // The buffer's use of the item's texture goes back; the image is the
    // data control's to drop (it knows whether another item shares it).
    if (m_layer && item.tex_index >= 0 && item.tex_index < item.tex_names.GetSize()) {
        const CVString& name = item.tex_names[item.tex_index];
        for (int i = 0; i < m_uses.GetSize(); ++i) {
            if (m_uses[i] == name) {
                m_layer->ReleaseTextrueFromGroup(name);
                m_uses.RemoveAt(i);
                break;
            }
        }
    }
    return 1;
}

bool CItemData::ScreenRect(const tagItemDrawParam& item, const RenderCamera& camera, const CMapStatus& status,
                           CVRect& out) const {
    if (item.rects.IsEmpty()) return false;
    float sx = 0, sy = 0;
    if (!camera.world2Screen(static_cast<float>(Trunc(item.x) - status.centerX),
                             static_cast<float>(Trunc(item.y) - status.centerY), 0.0f, sx, sy))
        return false;
    sx -= static_cast<float>(Trunc(item.w * (static_cast<double>(item.ax) - 0.5)));
    sy -= static_cast<float>(Trunc(static_cast<float>(item.h) * (item.ay - 1.0f)));
    const _VRect& r = item.rects[0];
    out = CVRect(Trunc(r.left + sx), Trunc(r.top + sy), Trunc(r.right + sx), Trunc(r.bottom + sy));
    out.NormalizeRect();
    return true;
}

int CItemData::Mask(const tagItemDrawParam& a, const tagItemDrawParam& b, CMapStatus& status) {
    std::shared_ptr<RenderCamera> camera = m_layer ? m_layer->FrameCamera() : nullptr;
    CVRect ra, rb;
    if (!camera || !ScreenRect(a, *camera, status, ra) || !ScreenRect(b, *camera, status, rb)) return 0;
    return ra.IsIntersect(rb) ? 1 : 0;
}

void CItemData::MaskPairwise(CMapStatus& status) {
    for (int k = 0; k < m_items.GetSize(); ++k) {
        tagItemDrawParam& item = m_items[k];
        item.visible = 1;
        if (!item.mask || !AtLevel(item, status)) continue;
        for (int j = k - 1; j >= 0; --j) {
            const tagItemDrawParam& e = m_items[j];
            if (e.mask && AtLevel(e, status) && e.visible == 1 && Mask(item, e, status)) item.visible = 0;
        }
    }
}

// The pairwise rule through a grid of screen cells: each shown masking
// item's rectangle is entered in the cells it covers, and a later item is
// tested only against the items of its own cells (the same IsIntersect).
void CItemData::MaskGrid(CMapStatus& status) {
    std::shared_ptr<RenderCamera> camera = m_layer ? m_layer->FrameCamera() : nullptr;
    std::unordered_map<long long, std::vector<int>> cells;
    std::vector<int> wide;  // shown masking items over too many cells
    std::vector<CVRect> rects(static_cast<size_t>(m_items.GetSize()));
    for (int k = 0; k < m_items.GetSize(); ++k) {
        tagItemDrawParam& item = m_items[k];
        item.visible = 1;
        CVRect& r = rects[static_cast<size_t>(k)];
        if (!item.mask || !AtLevel(item, status) || !camera || !ScreenRect(item, *camera, status, r)) continue;
        const int x0 = FloorCell(r.left), x1 = FloorCell(r.right), y0 = FloorCell(r.top), y1 = FloorCell(r.bottom);
        const bool isWide = (static_cast<long long>(x1) - x0 + 1) * (static_cast<long long>(y1) - y0 + 1) > kMaxCells;
        bool hidden = false;
        for (int j : wide) hidden = hidden || r.IsIntersect(rects[static_cast<size_t>(j)]);
        if (!hidden && isWide) {
            // Every shown item so far may touch it.
            for (int j = 0; j < k && !hidden; ++j) {
                const tagItemDrawParam& e = m_items[j];
                hidden = e.visible == 1 && e.mask && AtLevel(e, status) && !rects[static_cast<size_t>(j)].IsRectNull() &&
                         r.IsIntersect(rects[static_cast<size_t>(j)]);
            }
        }
        for (int cx = x0; !hidden && !isWide && cx <= x1; ++cx) {
            for (int cy = y0; !hidden && cy <= y1; ++cy) {
                auto it = cells.find(CellKey(cx, cy));
                if (it == cells.end()) continue;
                for (int j : it->second) {
                    if (r.IsIntersect(rects[static_cast<size_t>(j)])) {
                        hidden = true;
                        break;
                    }
                }
            }
        }
        if (hidden) {
            item.visible = 0;
            r = CVRect();
            continue;
        }
        if (isWide) {
            wide.push_back(k);
            continue;
        }
        for (int cx = x0; cx <= x1; ++cx)
            for (int cy = y0; cy <= y1; ++cy) cells[CellKey(cx, cy)].push_back(k);
    }
}

void CItemData::SetData(CVArray<tagItemDrawParam>& items, CMapStatus& status) {
    if (!m_layer || !m_layer->GetRenderEngine()) {
        Release();
        return;
    }
    CVArray<tagItemDrawParam> fresh;
    if (fresh.Append(items) < 0) {
        CVLog::Log(_tavmo_vi::kLogError, "CItemData: out of memory, %d items not copied", items.GetSize());
        return;
    }
    fresh.Swap(m_items);
    m_tex.clear();
    m_maskedBlind = !m_layer->FrameCamera() && !m_items.IsEmpty();
    MaskGrid(status);
    // New uses first, so that a texture in both stays in the group.
    CVArray<CVString> uses;
    for (const tagItemDrawParam& item : m_items) {
        const int n = std::min(item.img_ids.GetSize(), item.tex_names.GetSize());
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<_tavmo_vi::VImage> image = m_layer->m_ui.GetImgRes(item.img_ids[i]);
            if (image && m_layer->AddImageToGroup(item.tex_names[i], image)) uses.Add(item.tex_names[i]);
        }
    }
    GiveBackUses();
    m_uses.Swap(uses);
}

// ---------------------------------------------------------------- layer

CItemLayer::CItemLayer() : m_ui(static_cast<CBaseLayer*>(this), this) {
    for (CItemData& d : m_data) d.SetLayer(this);
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_focusLock.Create(nullptr, 1);
    m_focus.imgindex = -1;
    SetClickable(1);
}

CItemLayer::~CItemLayer() {
    ClearLayer();
    ReleaseImageRes();
}

VHRESULT CItemLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != kInterfaceId) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CItemLayer::SetDataCallBackFunc(VLayerDataCallback cb) {
    if (cb) m_bundleCallback = cb;
}

void CItemLayer::SetDataCallBackFunc(ItemDataCallback cb) {
    if (cb) m_itemCallback = cb;
}

void CItemLayer::SetTag(const CVString& tag) {
    // The pop-up tags deliver no data through the layer either: its items
    // always come from the data control, so no callback is chosen by tag.
    CBaseLayer::SetTag(tag);
}

int CItemLayer::AddItemData(const CVBundle& bundle) {
    m_ui.AddItemData(bundle);
    Updata();  // the next request copies the new items
    return 1;
}

int CItemLayer::RemoveItemData(const CVBundle& bundle, int animated) {
    int removed = 0;
    if (animated) {
        removed = m_ui.RemoveItemWithAnimation(bundle);
    } else {
        const CVString* id = bundle.GetString(BUNDLE_KEY("id"));
        void* addr = bundle.GetHandle(BUNDLE_KEY("itemaddr"));
        if (!id || addr != static_cast<CBaseLayer*>(this)) return 0;
        removed = m_ui.RemoveItem(*id, addr);
    }
    if (removed) Updata();
    return removed;
}

void CItemLayer::ReleaseItemRes(tagItemDrawParam& item) {
    if (item.tex_names.IsEmpty() || item.img_ids.IsEmpty()) return;
    m_ui.ReleaseItemImgRes(item.img_ids[0]);
}

int CItemLayer::Req(CMapStatus& status) {
    const int need = IsNeedLoad(status);
    if (need == LOAD_SWAP_PENDING) return 1;
    if (need == LOAD_NONE) return 0;
    SetNeedLoadState(LOAD_NONE);
    int result = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!ready) return 0;
        CVArray<tagItemDrawParam> items;
        if (m_ui.GetItemDrawDataCallBack(items, m_context)) {
            m_dataControl.CancelSwap();
            ready->SetData(items, status);
            result = 1;
        } else {
            // The last items left the list: an empty buffer takes the place
            // of shown ones (again when a pending one was cancelled). The
            // shown buffer changes only under the data lock.
            auto* shown = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_SHOWN));
            if (shown && shown->GetData().GetSize() > 0) {
                m_dataControl.CancelSwap();
                ready->Release();
                result = 1;
            }
        }
    }
    if (result) m_dataControl.SwapBuffers();
    return result;
}

tagItemDrawParam CItemLayer::FocusItem() {
    CVMutexLock lock(m_focusLock);
    return m_focus;
}

void CItemLayer::DropFocus(tagItemDrawParam& focus) {
    if (m_focusHeld && !focus.tex_names.IsEmpty()) ReleaseTextrueFromGroup(focus.tex_names[0]);
    m_focusHeld = false;
    ReleaseItemRes(focus);
    focus = tagItemDrawParam();
    focus.imgindex = -1;
}

void CItemLayer::SetFocus(unsigned int index, int flag, CVBundle& bundle) {
    if (!IsShown()) return;
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    CItemData* chosen = shown && shown->GetData().GetSize() > 0 ? shown : static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_READY));
    if (!flag || !chosen || index >= static_cast<unsigned>(chosen->GetData().GetSize())) {
        CVMutexLock f(m_focusLock);
        DropFocus(m_focus);
        return;
    }
    tagItemDrawParam next = chosen->GetData()[static_cast<int>(index)];
    next.ax = bundle.GetFloat(BUNDLE_KEY("ax"));
    next.ay = bundle.GetFloat(BUNDLE_KEY("ay"));
    next.imgindex = bundle.GetInt(BUNDLE_KEY("imgindex"));
    next.w = bundle.GetInt(BUNDLE_KEY("w"));
    next.h = bundle.GetInt(BUNDLE_KEY("h"));
    next.gifsize = bundle.GetInt(BUNDLE_KEY("gifsize"));
    next.gifscale = bundle.GetFloat(BUNDLE_KEY("gifscale"));
    const char* data = static_cast<const char*>(bundle.GetHandle(BUNDLE_KEY("imgdata")));
    const long long len =
        bundle.ContainsKey(BUNDLE_KEY("imgdata_len")) ? bundle.GetLong(BUNDLE_KEY("imgdata_len")) : -1;
    {
        CVMutexLock f(m_focusLock);
        if (next.name == m_focus.name && next.imgindex == m_focus.imgindex && next.ax == m_focus.ax &&
            next.ay == m_focus.ay)
            return;
    }
    if (data) {
        const long long need = next.gifsize > 0 ? next.gifsize
                               : (next.w > 0 && next.h > 0 && next.w <= kItemMaxImageSide && next.h <= kItemMaxImageSide)
                                   ? static_cast<long long>(next.w) * next.h * 4
                                   : -1;
        if (need < 0 || len < need) {
            CVLog::Log(_tavmo_vi::kLogWarn, "CItemLayer: focus image of %lld bytes refused (needs %lld)", len, need);
            return;
        }
    }
    next.tex_names.RemoveAll();
    next.img_ids.RemoveAll();
    next.gif_loader.reset();
    CVMutexLock f(m_focusLock);
    DropFocus(m_focus);
    m_ui.InitItemDrawParam(next);
    m_ui.InitItemImgRes(next, data, len);
    bool held = false;
    for (int i = 0; i < next.img_ids.GetSize() && i < next.tex_names.GetSize(); ++i) {
        if (std::shared_ptr<_tavmo_vi::VImage> image = m_ui.GetImgRes(next.img_ids[i]))
            held = AddImageToGroup(next.tex_names[i], image) != nullptr || held;
    }
    m_focus = std::move(next);
    m_focusHeld = held;
}

void CItemLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CItemData& d : m_data) d.Clear();
    }
    m_ui.UnInit();
    CVMutexLock f(m_focusLock);
    DropFocus(m_focus);
}

int CItemLayer::ProjectWith(const RenderCamera& camera, const CMapStatus& status, double x, double y,
                            _VPointF2& out) const {
    float sx = 0, sy = 0;
    const bool ok = camera.world2Screen(static_cast<float>(x - Trunc(status.centerX)),
                                        static_cast<float>(y - Trunc(status.centerY)), 0.0f, sx, sy);
    out.x = sx;
    out.y = sy;
    return ok ? 1 : 0;
}

int CItemLayer::GeoPointToScrpt(CMapStatus& status, CVPoint point, _VPointF2& out) {
    std::shared_ptr<RenderCamera> camera = FrameCamera();
    if (!camera || !GetRenderEngine()) return 0;
    return ProjectWith(*camera, status, point.x, point.y, out);
}

int CItemLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    if (!IsClickable() || !IsShown() || !GetRenderEngine()) return 0;
    ItemClickCallback cb = nullptr;
    int hitIndex = -1, clickIndex = -1;
    CVString name, extparam;
    double hx = 0, hy = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown || !m_hitCamera) return 0;
        CMapStatus& status = m_hitStatus;
        _VPointF2 click{};
        if (!GeoPointToScrpt(status, point, click)) return 0;
        const CVPoint at(static_cast<int>(click.x), static_cast<int>(click.y));
        CVArray<tagItemDrawParam>& items = shown->GetData();
        for (int i = items.GetSize() - 1; i >= 0 && hitIndex < 0; --i) {
            const tagItemDrawParam& item = items[i];
            if (!item.level_show || !item.visible || item.rects.IsEmpty()) continue;
            _VPointF2 s{};
            if (!GeoPointToScrpt(status, CVPoint(Trunc(item.x), Trunc(item.y)), s)) continue;
            const int sx = static_cast<int>(s.x), sy = static_cast<int>(s.y);
            if (!status.screenRect.PtInRect(sx, sy)) continue;
            const int bx = sx - item.offset_x, by = sy - item.offset_y;
            CVRect main(item.rects[0]);
            main.OffsetRect(bx, by);
            main.NormalizeRect();
            if (!main.PtInRect(at)) continue;
            hitIndex = i;
            cb = item.click_cb;
            for (int r = 1; r < item.rects.GetSize() && clickIndex < 0; ++r) {
                CVRect part(item.rects[r]);
                part.OffsetRect(bx, by);
                part.NormalizeRect();
                if (part.PtInRect(at)) clickIndex = r - 1;
            }
            name = item.name;
            extparam = item.extparam;
            hx = item.x;
            hy = item.y;
        }
    }
    if (hitIndex < 0) return 0;
    if (cb) cb(hitIndex, CVString());
    CVBundle hit;
    hit.SetInt(BUNDLE_KEY("ty"), -1);
    hit.SetInt(BUNDLE_KEY("itemindex"), hitIndex);
    hit.SetString(BUNDLE_KEY("tx"), name);
    CVString geo;
    if (CComplexPt::ComplexPtToJson(CComplexPt(Trunc(hx), Trunc(hy)), geo) && !geo.IsEmpty())
        hit.SetString(BUNDLE_KEY("geo"), geo);
    hit.SetInt(BUNDLE_KEY("clickindex"), clickIndex);
    CVArray<CVBundle> set;
    set.Add(hit);
    result.SetBundleArray(BUNDLE_KEY("dataset"), set);
    result.SetString(BUNDLE_KEY("extparam"), extparam);
    return 1;
}

int CItemLayer::IsPressedOnItem(CMapStatus& status, CVPoint& point) {
    if (!IsClickable() || !IsShown()) return 0;
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown || !m_hitCamera) return 0;
    for (const tagItemDrawParam& item : shown->GetData()) {
        _VPointF2 s{};
        if (!ProjectWith(*m_hitCamera, status, Trunc(item.x), Trunc(item.y), s)) s = _VPointF2{0, 0};
        const int sx = static_cast<int>(s.x), sy = static_cast<int>(s.y) - item.offset_y;
        for (const _VRect& r : item.rects) {
            CVRect moved(r);
            moved.OffsetRect(sx, sy);
            moved.NormalizeRect();
            if (moved.PtInRect(point)) return 1;
        }
    }
    return 0;
}

int CItemLayer::GetVisibleData(CVBundle& out) {
    if (!IsClickable() || !IsShown()) return 0;
    CVArray<CVBundle> list;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CItemData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown) return 0;
        for (const tagItemDrawParam& item : shown->GetData()) {
            if (!item.level_show || !item.visible) continue;
            CVBundle b;
            b.SetString(BUNDLE_KEY("name"), item.name);
            list.Add(b);
        }
    }
    out.SetBundleArray(BUNDLE_KEY("itemdatas"), list);
    return 1;
}

// ---------------------------------------------------------------- drawing

void CItemLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    int wait = 0;
    auto* shown = static_cast<CItemData*>(m_dataControl.GetShowData(status, wait));
    if (!shown) return;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    FrameAsks asks;
    bool remask = false;
    asks.camera = engine->m_camera.get();
    asks.renderer = renderer.get();
    asks.now = V_GetTickCount();
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (engine->m_camera && (!m_hitCamera || m_hitStamp != engine->m_camera->stamp())) {
            m_hitCamera = engine->m_camera->clone();
            m_hitStamp = engine->m_camera->stamp();
        }
        m_hitStatus = status;
        remask = shown->m_maskedBlind && m_hitCamera;
        shown->m_maskedBlind = false;
        CVArray<tagItemDrawParam>& items = shown->GetData();
        CVArray<tagItemDrawParam> retired;
        bool focusShown = false;
        tagItemDrawParam focus = FocusItem();
        const unsigned int epoch = ImageGroupEpoch();
        if (epoch != shown->m_texEpoch || shown->m_tex.size() != static_cast<size_t>(items.GetSize())) {
            shown->m_tex.assign(static_cast<size_t>(items.GetSize()), nullptr);
            shown->m_texEpoch = epoch;
        }
        for (int i = 0; i < items.GetSize(); ++i) {
            tagItemDrawParam& item = items[i];
            asks.texSlot = &shown->m_tex[static_cast<size_t>(i)];
            DrawItemParam(item, status, asks);
            if (item.delay_type == 2 && item.delay_pending == 0) retired.Add(item);
            focusShown = focusShown || (!focus.name.IsEmpty() && item.name == focus.name);
        }
        asks.texSlot = nullptr;
        if (focusShown) {
            // The focus shows while its item does, without a delay or an
            // animation of its own (the copy's changes are not kept).
            focus.delay_type = 0;
            focus.type = 0;
            DrawItemParam(focus, status, asks);
        }
        for (tagItemDrawParam& gone : retired) {
            shown->RemoveData(gone);
            m_ui.RemoveItem(gone.name, gone.itemaddr);
        }
    }
    TrimImageRes();
    DropStaleGifStates();
    if (remask) Updata();
    IVMapbaseInterface* map = GetMapControl();
    if (asks.redraw && map) map->Update(39, 102, 0);
    if (asks.gifFrame) _tavmo_vi::vi_map::CVMsg::PostMessage(39, 1, 0, map);
}

void CItemLayer::DropStaleGifStates() {
    const unsigned int epoch = ImageGroupEpoch();
    if (epoch == m_gifEpoch || m_gifStates.empty()) return;
    m_gifEpoch = epoch;
    for (auto it = m_gifStates.begin(); it != m_gifStates.end();) {
        it = GetImageFromGroup(it->first) ? std::next(it) : m_gifStates.erase(it);
    }
}

ImageTextrueRes* CItemLayer::ItemTexture(const tagItemDrawParam& item, const CVString*& key) {
    if (item.tex_index < 0 || item.tex_index >= item.img_ids.GetSize() || item.tex_index >= item.tex_names.GetSize())
        return nullptr;
    key = &item.tex_names[item.tex_index];
    const CVString& name = *key;
    ImageTextrueRes* tex = GetImageFromGroup(name);
    if (tex && tex->texture && tex->texture->isTextureValid()) return tex;
    // The image is shared: a removal meanwhile cannot free it under us.
    std::shared_ptr<_tavmo_vi::VImage> image = m_ui.GetImgRes(item.img_ids[item.tex_index]);
    if (!image) return nullptr;
    tex = AttachImageToGroup(name, image, false);
    if (tex) m_gifStates.erase(name);  // a new texture plays its GIF from the start
    return tex;
}

void CItemLayer::StepGif(const tagItemDrawParam& item, const CVString& name, ImageTextrueRes* tex, FrameAsks& asks) {
    _tavmo_vi::GIF_Loader* gif = item.gif_loader.get();
    if (!gif) return;
    auto it = m_gifStates.find(name);
    if (it == m_gifStates.end()) {
        m_gifStates.emplace(name, GifState());
        return;
    }
    GifState& st = it->second;
    const unsigned count = _tavmo_vi::GifLoaderGetFrameCount(gif);
    if (st.frame_index >= count) return;
    asks.gifFrame = true;
    const long long now = V_GetTickCountLL();
    if (now < st.last_tick + _tavmo_vi::GifLoaderGetDelay(gif, st.frame_index)) return;
    const unsigned gw = _tavmo_vi::GifLoaderGetWidth(gif), gh = _tavmo_vi::GifLoaderGetHeight(gif);
    const unsigned char* pixels = _tavmo_vi::GifLoaderGetFrame(gif, st.frame_index);
    if (pixels && gw <= tex->textureWidth && gh <= tex->textureHeight) {
        _tavmo_vi::Render_Region region;
        region.width = gw;
        region.height = static_cast<int32_t>(gh);
        tex->texture->replaceRegion(region, pixels, 0);
    }
    // A frame that cannot be had is passed, so the GIF still ends.
    ++st.frame_index;
    st.last_tick = now;
}

void CItemLayer::DrawItemParam(tagItemDrawParam& item, CMapStatus& status, FrameAsks& asks) {
    const unsigned now = asks.now;
    if (item.delay_type != 0) {
        if (item.delay_start == 0) {
            item.delay_start = now;
            m_ui.SetItemDataDelayStartTime(item.name, now);
        }
        if (now - item.delay_start < item.delay_time) {
            asks.redraw = true;
            if (item.delay_type == 1) return;
        } else {
            if (item.delay_pending) {
                asks.redraw = true;
                item.delay_pending = 0;
            }
            if (item.delay_type == 2) return;
        }
    }
    item.release_tex.Empty();  // the buffers hold and give back the texture uses
    item.level_show = AtLevel(item, status) ? 1 : 0;
    if (!item.level_show || (item.mask && !item.visible)) return;

    if (!asks.camera || !asks.renderer) return;
    RenderCamera& camera = *asks.camera;
    float bb[16];
    camera.getBillBoardMatrix(bb, static_cast<float>(item.x - status.centerX),
                              static_cast<float>(item.y - status.centerY), 0.0f);
    RenderMatrix& model = m_model;
    model.loadMatrixf(bb);
    const float dpi = camera.getDpiScale();
    if (dpi > 0 && dpi != 1.0f) model.setScalef(1.0f / dpi, 1.0f / dpi, 1.0f / dpi);

    const CVString* name = nullptr;
    ImageTextrueRes* tex = asks.texSlot ? *asks.texSlot : nullptr;
    if (tex && tex->texture && tex->texture->isTextureValid()) {
        name = &item.tex_names[item.tex_index];
    } else {
        tex = ItemTexture(item, name);
        if (asks.texSlot) *asks.texSlot = tex;
    }
    if (!tex || !tex->texture || tex->width == 0 || tex->height == 0) return;
    if (item.gifsize > 0) {
        if (item.gifscale > 0) model.setScalef(item.gifscale, item.gifscale, 0.0f);
        StepGif(item, *name, tex, asks);
    }
    const float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
    const float tw = static_cast<float>(tex->textureWidth ? tex->textureWidth : tex->width);
    const float th = static_cast<float>(tex->textureHeight ? tex->textureHeight : tex->height);

    float opacity = 1.0f;
    if (item.type != 0) {
        if (item.anim_start == 0) {
            item.anim_start = now ? now : 1;
            m_ui.SetItemDataAnimationStartTime(item.name, item.anim_start);
        }
        const unsigned e = now - item.anim_start;
        const bool running = e < item.dur;
        const float p = running ? static_cast<float>(e) / static_cast<float>(item.dur) : 1.0f;
        if (running && item.type <= 10) asks.redraw = true;
        auto growScale = [&]() {
            model.setScalef(std::min(1.0f, (item.st_w + (w - item.st_w) * p) / w),
                            std::min(1.0f, (item.st_h + (h - item.st_h) * p) / h), 0.0f);
        };
        auto resizeScale = [&]() {
            if (running)
                model.setScalef(((item.en_w - w) * p + w) / w, ((item.en_h - h) * p + h) / h, 0.0f);
            else
                model.setScalef(item.en_w / w, item.en_h / h, 0.0f);
        };
        switch (item.type) {
            case 1:
                if (running) growScale();
                break;
            case 3:
                resizeScale();
                break;
            case 4:
                opacity = running ? (1 - p) * (1 - p) : 0.0f;
                break;
            case 5:
                opacity = running ? p * p : 1.0f;
                break;
            case 6:
                if (running) {
                    growScale();
                    opacity = p * p;
                }
                break;
            case 7:
                resizeScale();
                opacity = running ? (1 - p) * (1 - p) : 0.0f;
                break;
            case 8:
                if (running) {
                    const double s = static_cast<double>(p) - 1.0;
                    const double k = 1.0 + 2.0 * s * s + 3.0 * s * s * s;
                    model.setScalef(static_cast<float>(std::min(1.0, 1.0 + (k - 1.0) * (1.0 - item.st_w / w))),
                                    static_cast<float>(1.0 + (k - 1.0) * (1.0 - item.st_h / h)), 0.0f);
                }
                break;
            case 10:
                if (running) {
                    model.setTranslatef((1 - p) * item.st_w, (1 - p) * item.st_h, 0.0f);
                    model.setScalef(p, p, 0.0f);
                }
                break;
            default:
                break;
        }
    }

    const float m = -w * item.ax, o = h * (1.0f - item.ay);
    const _VPointF3 quad[4] = {{m, -o, 0}, {m, h - o, 0}, {m + w, h - o, 0}, {m + w, -o, 0}};
    const _VPointF2 uv[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};
    item.offset_x = Trunc(w * (static_cast<double>(item.ax) - 0.5));
    item.offset_y = Trunc(-(1.0f - item.ay) * h);
    float mvp[16];
    camera.getBillBoardMVPMatrix(model, mvp);
    asks.renderer->Draw(tex->texture, quad, uv, 4, opacity, 0, mvp);
}

}  // namespace _tavmo_framework
