// CItemLayer: the layer of the host's item bundles (tag "item"). The
// embedded data control keeps the master list and the images; every request
// copies the list into the ready buffer and masks it (earlier items hide
// later overlapping ones), every frame draws the shown buffer as
// camera-facing quads with level filter, delays, animations, GIF frames and
// one focus item on top; hit tests, a press test and the visible list answer
// the host.
//
// Textures: every buffer holds one use of each texture its items name (taken
// when filled, given back when emptied), the focus one of its own; a texture
// nobody uses is parked in the group and freed by the next frame.
//
// Lock order: the data lock (the data control's mutex), m_focusLock, the
// control's item lock, its image lock, the group lock. Draw holds the data
// lock while it touches the shown buffer, so hit tests, the press test and
// the visible list never see it change; frame requests, the bus message and
// click callbacks go out with no lock held.
//
// Threads: Req, AddItemData and RemoveItemData on the map run loop; Draw on
// the GL thread; SetFocus, the hit tests and the list on any thread.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/item/ItemUIDataControl.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"

namespace _tavmo_vi {
namespace vi_map {
class CTextureRenderer;
}
}  // namespace _tavmo_vi

namespace _tavmo_framework {

class CItemLayer;

// One data buffer of the item layer.
class CItemData : public CBaseLayerData {
public:
    ~CItemData() override;
    void SetLayer(CItemLayer* layer);

    CVArray<tagItemDrawParam>& GetData() { return m_items; }
    // Empties the buffer and gives back the texture uses it holds.
    void Release() override;
    // Release, and every item's image leaves the control's store.
    void Clear();
    // Removes the first item of the name; 1 when there was one (its texture
    // use given back, its resources through the layer's ReleaseItemRes).
    int RemoveData(tagItemDrawParam item);
    // Copies of items, masked, with one texture use for each image the
    // control holds. Nothing without an owner layer or a render engine.
    void SetData(CVArray<tagItemDrawParam>& items, CMapStatus& status);
    // Masking by the pairwise look of every earlier item (quadratic): the
    // reference for the grid in SetData.
    void MaskPairwise(CMapStatus& status);
    // 1 when the main rectangles of a and b overlap on screen.
    int Mask(const tagItemDrawParam& a, const tagItemDrawParam& b, CMapStatus& status);

private:
    // The main rectangle of the item on screen; false when it cannot be projected.
    bool ScreenRect(const tagItemDrawParam& item, const _tavmo_vi::RenderCamera& camera, const CMapStatus& status,
                    CVRect& out) const;
    void MaskGrid(CMapStatus& status);
    void GiveBackUses();

    friend class CItemLayer;
    CItemLayer* m_layer = nullptr;
    CVArray<tagItemDrawParam> m_items;
    CVArray<CVString> m_uses;  // texture names this buffer holds one use of
    // The frame budget (a frame of 200 GIF items within 1.3x of bare
    // billboard draws) spares the texture look-up: the entry each item's
    // name found, still its answer while the group epoch stays m_texEpoch.
    // GL thread; emptied whenever the items change.
    std::vector<ImageTextrueRes*> m_tex;
    unsigned int m_texEpoch = 0;
    // Masked before any frame gave the layer a camera (nothing could hide):
    // the first frame that shows it asks for a request.
    bool m_maskedBlind = false;
};

class CItemLayer : public IVItemlayerInterface, public IItemResOwner {
public:
    static constexpr const char* kClassId = "tavmo_map_vitemlayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vitemlayer_control";
    typedef int (*ItemDataCallback)(CVArray<tagItemDrawParam>&, void*&);

    CItemLayer();
    ~CItemLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using IVItemlayerInterface::Req;
    void SetFocus(unsigned int index, int flag, CVBundle& bundle) override;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg) override;
    using IVItemlayerInterface::GetNearlyObjID;
    void ClearLayer() override;
    void Show(int shown) override { CBaseLayer::Show(shown); }
    void SetDataCallBackFunc(VLayerDataCallback cb) override;
    void SetDataCallBackFunc(ItemDataCallback cb);
    void SetTag(const CVString& tag) override;
    int AddItemData(const CVBundle& bundle) override;
    int RemoveItemData(const CVBundle& bundle, int animated) override;
    int GetVisibleData(CVBundle& out) override;
    int IsPressedOnItem(CMapStatus& status, CVPoint& point) override;

    // The seam of the data control and the buffers: the item's first image
    // leaves the store. Texture uses are the buffers' (see above).
    void ReleaseItemRes(tagItemDrawParam& item) override;
    // Screen point of a map point with the frame's camera; 0 when it cannot
    // be projected or before the first frame.
    int GeoPointToScrpt(CMapStatus& status, CVPoint point, _VPointF2& out);

    CItemUIDataControl& UIData() { return m_ui; }
    // The focus item (a copy).
    tagItemDrawParam FocusItem();
    // GIF frame states held (one per GIF texture in use).
    size_t GifStateCount() const { return m_gifStates.size(); }

    // One frame's drawing tools, and what its item draws ask of the frame
    // (sent after the unlock).
    struct FrameAsks {
        _tavmo_vi::RenderCamera* camera = nullptr;
        _tavmo_vi::vi_map::CTextureRenderer* renderer = nullptr;
        unsigned now = 0;  // the tick of the frame
        ImageTextrueRes** texSlot = nullptr;  // the item's kept texture entry, when kept
        bool redraw = false;  // Update(39, 102, 0)
        bool gifFrame = false;  // bus message 39
    };
    // Draws one item and updates its drawn state (GL thread, data lock held);
    // nothing is drawn without the frame's camera and renderer.
    void DrawItemParam(tagItemDrawParam& item, CMapStatus& status, FrameAsks& asks);

private:
    friend class CItemData;
    struct GifState {
        long long last_tick = 0;
        unsigned frame_index = 0;
    };
    // The frame's camera as hit tests read it (copied under the data lock).
    std::shared_ptr<_tavmo_vi::RenderCamera> FrameCamera() const { return m_hitCamera; }
    int ProjectWith(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, double x, double y,
                    _VPointF2& out) const;
    // The texture of an item for this frame, made from the store when needed.
    // key names the item's texture name afterwards (when it has one).
    ImageTextrueRes* ItemTexture(const tagItemDrawParam& item, const CVString*& key);
    void StepGif(const tagItemDrawParam& item, const CVString& name, ImageTextrueRes* tex, FrameAsks& asks);
    // Gives back the focus's texture use and its image; then the default focus.
    void DropFocus(tagItemDrawParam& focus);
    // GIF states of textures that left the group go.
    void DropStaleGifStates();

    VLayerDataCallback m_bundleCallback = nullptr;
    ItemDataCallback m_itemCallback = nullptr;
    CItemData m_data[3];
    CItemUIDataControl m_ui;
    std::unordered_map<CVString, GifState, CVStringHash> m_gifStates;  // GL thread
    unsigned int m_gifEpoch = 0;  // the group epoch when the states were last checked
    _tavmo_vi::RenderMatrix m_model;  // GL thread; kept, so a frame allocates none
    CVMutex m_focusLock;
    tagItemDrawParam m_focus;  // under m_focusLock
    bool m_focusHeld = false;  // the focus holds a texture use; under m_focusLock
    // The last frame's camera and status, for hit tests; under the data lock.
    std::shared_ptr<_tavmo_vi::RenderCamera> m_hitCamera;
    unsigned long long m_hitStamp = 0;
    CMapStatus m_hitStatus;
    void* m_context = nullptr;
};

}  // namespace _tavmo_framework
