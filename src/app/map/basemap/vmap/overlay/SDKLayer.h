// CSDKLayer: the map layer of the host's overlay items (layers tagged
// "android_sdk", "android_ground", "info_window", "geometry"). It keeps the
// master item models in drawing order (ascending z_index, stable: equal
// z_index keep the order they came in; a marker with "istop" rises above
// every other marker), hands deep copies of them to the drawing through its
// two-buffer data control at each request, and draws the copies one by one
// by item type.
//
// Threads: AddOneItem, UpdateOneItem and RemoveOneItem on the host's
// threads; Req and ClearLayer on the map run loop; Draw on the GL thread.
// Lock order: the data control's mutex, then "data_model_array_lock", then
// "data_animation_lock" or "image_hash_code_to_image_addr_lock", then the
// base's group lock. Nothing calls out under these locks.
#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/overlay/OverlayLineStrips.h"
#include "app/map/basemap/vmap/overlay/OverlayPolyline.h"

namespace _tavmo_framework {

class CSDKLayer;
struct OverlayLineFrame;

// One buffer of the layer's data: copies of the master models.
class CSDKLayerData : public CBaseLayerData {
public:
    CSDKLayerData() = default;
    ~CSDKLayerData() override;
    CSDKLayerData(const CSDKLayerData&) = delete;
    CSDKLayerData& operator=(const CSDKLayerData&) = delete;

    void SetLayer(CSDKLayer* layer);
    // Replaces the copies with fresh copies of models.
    void SetData(CSDKLayerDataModelBase** models, int count, CMapStatus& status);
    CSDKLayerDataModelBase** GetData() { return m_items; }
    int GetCount() const { return m_count; }
    // The map centre of the request that made the copies.
    double CentreX() const { return m_centreX; }
    double CentreY() const { return m_centreY; }
    void Release() override;

private:
    double m_centreX = 0, m_centreY = 0;
    CSDKLayer* m_layer = nullptr;
    CSDKLayerDataModelBase** m_items = nullptr;  // CVMem
    int m_count = 0;
};

class CSDKLayer : public IVSDKLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vsdklayer_control";
    static constexpr const char* kClassId = "tavmo_map_vsdklayer_0";
    static constexpr int kInitialCapacity = 5000;
    static constexpr int kCapacityStep = 1000;

    CSDKLayer();
    ~CSDKLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    void ClearLayer() override;
    // The hit test (the caller's thread, the frame kept out as the
    // controller's pick keeps it: the camera is the GL thread's): the last
    // shown pop-up or marker under the screen point, or a polyline within
    // tolerance screen units; result gets "dataset" on a hit (1), else
    // nothing (0). Items not shown (visibility 0) are not hit.
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int tolerance) override;
    using IVSDKLayerInterface::GetNearlyObjID;
    // Whether item is hit at point; out receives nothing.
    int CheckClick(CSDKLayerDataModelBase* item, CVPoint& point, unsigned int tolerance, CVBundle& out);
    void AddOneItem(CVBundle const& bundle, CMapStatus& status) override;
    void RemoveOneItem(CVBundle const& bundle) override;
    void UpdateOneItem(CVBundle const& bundle, CMapStatus& status) override;

    // A new, empty model of the type, or null for a type outside 1-9.
    static CSDKLayerDataModelBase* GenerateItemInstance(EOverlayType type);
    // x and y relative to the map centre; side 1 (centre x below 0) moves x
    // one world width west, side 2 (centre x above 0) east.
    static _VPointF3 CalculateTranslatePoint(const _VPointF3& point, int side, CMapStatus& status);

    // The strip builders, for the item drawing.
    static void CreateRoundHatPoints(VertexArray& out, _VPointF3 a, _VPointF3 b, float width) {
        _tavmo_framework::CreateRoundHatPoints(out, a, b, width);
    }
    static void ZGLCreatePolyLineCropFixedList2(VertexArray& out, const _VPointF3* points, unsigned count,
                                                float width, int closed, int joinEnds) {
        _tavmo_framework::ZGLCreatePolyLineCropFixedList2(out, points, count, width, closed, joinEnds);
    }
    static void CreatePolyLineTextrueRepeatListS2F(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                                                   const _VPointF3* points, unsigned count, float repeatLength,
                                                   float width, int useWidth) {
        _tavmo_framework::CreatePolyLineTextrueRepeatListS2F(positions, tex, indices, points, count,
                                                             repeatLength, width, useWidth);
    }
    static void CreatePolyLineTextrueRepeatListS2(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                                                  const _VPoint3* points, unsigned count, float repeatLength,
                                                  float width, int useWidth) {
        _tavmo_framework::CreatePolyLineTextrueRepeatListS2(positions, tex, indices, points, count, repeatLength,
                                                            width, useWidth);
    }
    static void CreatePolyLineCropFixedListF(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                                             const _VPointF3* points, unsigned count, float width) {
        _tavmo_framework::CreatePolyLineCropFixedListF(positions, tex, indices, points, count, width);
    }

    // The master list as it stands: ids and z_index in drawing order (any thread).
    struct ItemView {
        CVString id;
        int type;
        int z_index;
    };
    CVArray<ItemView> Items();
    int ItemCapacity();
    // Whether the animation tables hold the id (progress, active, rising).
    void AnimationState(const CVString& id, int* progress, int* active, int* rising);
    // The image table as it stands: its size and whether it holds hash (any thread).
    int ImageCount();
    bool HasImage(const CVString& hash);
    // The texture group as it stands: its entries, and the count of key's
    // entry (-1 without one) and whether it has a texture (any thread).
    int GroupEntryCount();
    int GroupRefCount(const CVString& key, bool* hasTexture = nullptr);

protected:
    // The item images (host threads, item lock held): one reference to the
    // image of each hash code the model holds, its pixels copied once per
    // new hash code. Pixels count only with a length covering w x h x 4 bytes
    // for w and h in 1-4096; else the image is refused (logged), the item kept.
    virtual void InitItemImageRes(CSDKLayerDataModelBase* model);
    virtual void InitItemImageResToMarkerIcons(CSDKLayerDataModelMarker* marker);
    virtual void InitItemImageResList(CSDKLayerDataModelGraphicImageBase* model);
    // The table's image of the model's image_hashcode (or of its texture
    // list's entry i), or empty. Image lock held.
    std::shared_ptr<_tavmo_vi::VImage> GetItemImageRes(CSDKLayerDataModelImageBase* model);
    std::shared_ptr<_tavmo_vi::VImage> GetItemImageRes(CSDKLayerDataModelGraphicImageBase* model);
    std::shared_ptr<_tavmo_vi::VImage> GetItemImageResList(CSDKLayerDataModelGraphicImageBase* model, int i);
    // The group entry of hash with its texture, made from the table's image
    // at its first use; null (drawn next frame) when there is none (GL thread).
    ImageTextrueRes* TextureOfHash(const CVString& hash);
    // One quad of the entry's image at scale s with its anchor at the origin.
    void setCoordAndVerticesArray(CSDKLayerDataModelImageBase* model, ImageTextrueRes* entry, float* vertices,
                                  float* texcoords, float s);
    // The text's entry under its id with the text rendered into it (anew
    // with rerender, or when the text or its look changed); null when the
    // text is empty, has no entry or cannot be rendered (GL thread).
    ImageTextrueRes* AttachTextTextrueToGroup(CSDKLayerDataModelText* text, int rerender);
    // Skips an invisible model, else draws it by its type.
    virtual void DrawOneItem(CSDKLayerDataModelBase* model, CMapStatus& status, int index);
    virtual void DrawOnePopup(CSDKLayerDataModelPopup* popup, CMapStatus& status);
    virtual void DrawOneMarker(CSDKLayerDataModelMarker* marker, CMapStatus& status, int index);
    virtual void DrawOneGround(CSDKLayerDataModelGround* ground, CMapStatus& status);
    virtual void DrawOneText(CSDKLayerDataModelText* text, CMapStatus& status);
    // Lines and shapes (OverlayLineDraw.cpp, OverlayShapeDraw.cpp).
    virtual void DrawOneArc(CSDKLayerDataModelArc* item, CMapStatus& status);
    virtual void DrawOneDot(CSDKLayerDataModelDot* item, CMapStatus& status);
    virtual void DrawOneCircle(CSDKLayerDataModelCircle* item, CMapStatus& status);
    virtual void DrawOnePolyline(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    virtual void DrawOnePolygon(CSDKLayerDataModelPolygon* item, CMapStatus& status);
    void DrawOnePolylineDottedSingleTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    void DrawOnePolylineFulledSingleTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    void DrawOnePolylineDottedMultiTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    void DrawOnePolylineFulledMultiTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    void DrawOnePolylineFulledMultiTextureAndJoin(CSDKLayerDataModelPolyline* item, CMapStatus& status);
    // The dotted outline of a circle or polygon.
    void DrawOneDottedStroke(CSDKLayerDataModelGraphicImageBase* item, CMapStatus& status);

public:
    // A dotted arc (not drawn by the dispatch).
    void DrawOneDottedArc(CSDKLayerDataModelArc* item, CMapStatus& status);

protected:

private:
    // Per-type preparation of a new model; isAdd 1 for an add, 0 for an update.
    void SpecialProcessWhenAddItem(CSDKLayerDataModelBase* model, int isAdd);
    // The smallest index whose model has model's id, or -1. Item lock held.
    int FindSameIndex(CSDKLayerDataModelBase* model);
    // Moves the model at index to its place in the z-order (raising an
    // "istop" marker first). Item lock held.
    void PlaceItem(int index, bool added);
    bool GrowItems();
    // The image keys a model holds (all in the list).
    static void CollectKeys(CSDKLayerDataModelBase* model, CVString& single, CVArray<CVString>& list);
    void ReleaseKeys(const CVString& single, const CVArray<CVString>& list);
    void ReleaseTextrueFromSDK(const CVString& key);
    // A model built from bundle, prepared; null when the bundle makes none.
    CSDKLayerDataModelBase* BuildModel(const CVBundle& bundle, CMapStatus& status, int isAdd);
    void CreateRenderStates();
    // Draws the quad with the model matrix through the camera's MVP of kind
    // (GL thread): the map plane, the screen plane (pixels from the screen
    // centre, y up) or eye space (billboards).
    enum class Mvp { kWorld, kScreen, kBillboard };
    void DrawQuad(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, float alpha, Mvp kind);
    // The marker's animation step under the animation lock: 0 when it is
    // not drawn this frame, else 1 (stepped set, f its progress).
    int StepAnimation(CSDKLayerDataModelMarker* marker, float sy, int* stepped, int* f);
    // Asks the controller for a frame (no lock held).
    void RequestFrame();
    // Forgets the GL-thread tables' entries of items no longer drawn.
    void TrimFrameTables(int drawn);

    // The table's image under hash, else one made from the pixels (none
    // when refused); then one reference in the group, noted in the holder.
    void AcquireImage(CSDKLayerDataModelBase* holder, const CVString& hash, const void* pixels, long long len,
                      int width, int height);
    // The table's image under hash (image lock held), or empty.
    std::shared_ptr<_tavmo_vi::VImage> TableImage(const CVString& hash);
    // TextureOfHash of the item's own image (index -1) or of its list
    // entry index (GL thread).
    ImageTextrueRes* GraphicTexture(CSDKLayerDataModelGraphicImageBase* item, int index);
    // The textures of the item's list by position (null where one failed);
    // stopAtFailure ends the list at the first failure.
    std::vector<ImageTextrueRes*> LineTextures(CSDKLayerDataModelGraphicImageBase* item, bool stopAtFailure);
    // The render with the layer's uniform buffers, or null.
    std::shared_ptr<_tavmo_vi::Render> DrawRender(std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    void SetColour(_tavmo_vi::Render& render, float r, float g, float b, float a);
    // A polyline's frame set-up: texture state, matrix anchored at origin
    // (relative to the location), white; false when nothing can be drawn.
    bool BeginLine(CSDKLayerDataModelPolyline* item, CMapStatus& status, const _VDPoint3& origin,
                   OverlayLineFrame& frame);
    // A circle's or polygon's fill (the strip when given, else the mesh)
    // and its outline.
    struct OverlayOutline {
        int has_stroke;
        int has_dotted_stroke;
        const Stroke& stroke;
        const VertexArray& line;
        bool viaBuffer;
    };
    void DrawArea(CSDKLayerDataModelGraphicImageBase* item, CMapStatus& status, const VertexArray* fillStrip,
                  const VertexArray& meshPoints, const IndexArray& meshIndices, const OverlayOutline& outline);

    CSDKLayerData m_data[2];
    // Guards the item list and the master models.
    CVMutex m_itemLock;
    CSDKLayerDataModelBase** m_items = nullptr;  // CVMem, m_capacity slots
    int m_count = 0;
    int m_capacity = 0;
    // Guards the image table.
    CVMutex m_imageLock;
    std::unordered_map<CVString, std::shared_ptr<_tavmo_vi::VImage>, CVStringHash> m_images;
    // Guards the three animation tables.
    CVMutex m_animationLock;
    CVMapStringToInt m_animationProgress{10};
    CVMapStringToInt m_animationActive{10};
    CVMapStringToInt m_animationRising{10};
    // GL thread only: the per-frame state kept out of the copies, by item
    // id. An icon marker's frame count and icon; what a text's entry shows.
    struct IconState {
        int frame_count = 1;
        int icon_index = 0;
        unsigned seen = 0;
    };
    struct TextShown {
        CVString text;
        int font_size = 0, type_face = 0, font_color = 0, bg_color = 0;
        unsigned seen = 0;
    };
    // Set by a release (any thread), taken by the next frame.
    std::atomic<bool> m_released{false};
    std::unordered_map<CVString, IconState, CVStringHash> m_iconStates;
    std::unordered_map<CVString, TextShown, CVStringHash> m_textShown;
    unsigned m_frame = 0;
    _tavmo_vi::RenderMatrix m_matrix;
    _VPointF3 m_quad[4];
    _VPointF2 m_quadTex[4];
    _tavmo_vi::RenderStates m_textureStates;
    _tavmo_vi::RenderStates m_colourStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colourUniforms;
};

}  // namespace _tavmo_framework
