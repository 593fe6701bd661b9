// CPoiMarkObj: one screen-facing point mark (icon and label text at a map
// point, a billboard), drawn as textured quads through the owning layer's
// texture renderer; no vertex buffers. Its images live in the layer's image
// group under keys the owner fills in; the mark looks them up every frame
// and asks its resource handler to build a texture that is not ready.
//
// The variants: CPoiCenterNumObj (a count centred on the icon), CPoiMarkTagObj
// (a tag text in a tinted nine-grid frame under the label), CPoiCollectObj
// (a cluster whose members gather into it) and CPoiUniversalObj (icon, text
// and background at a float position).
//
// Threads: the GL thread only, inside the owner's draw or mask steps.
// Ownership: the mark owns its handler; destroying it gives back the group
// references of textKey and iconKey (and the tag keys of CPoiMarkTagObj).
#pragma once

#include <cstdint>
#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VGeometry.h"

class IVBasemapPoiIndoorLayerInterface;

namespace _tavmo_framework {

// Where the label stands relative to the icon.
enum EPOIPOS : int { POIPOS_BELOW = 0, POIPOS_RIGHT = 1, POIPOS_ABOVE = 2, POIPOS_LEFT = 3, POIPOS_CENTRE = 4 };

// The owner's text position for a level range.
struct PoiMarkTxtDirection {
    int minLevel = 0;
    int maxLevel = 0;
    int textPos = 0;
};

// The owner's overrides for one scene.
struct PoiSceneMessage {
    int sceneId = 0;
    int styleId = 0;  // below 1: the mark's own
    CVString text;    // empty: the mark's own
    int tagStyleId = 0;
    CVString tagText;
    int value1 = 0;
    int value2 = 0;
    int value3 = 0;
    int textPos = -1;  // -1: the mark's own
};

// Chooses a mark's style records and builds its textures.
class CPoiMarkObjResHandler {
public:
    CPoiMarkObjResHandler() = default;
    virtual ~CPoiMarkObjResHandler() = default;
    CPoiMarkObjResHandler(const CPoiMarkObjResHandler&) = delete;
    CPoiMarkObjResHandler& operator=(const CPoiMarkObjResHandler&) = delete;

    // kind 0 icon style, 4 font style; null when there is none.
    virtual tagMapDisStyle* GetMapStyle(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind,
                                        CBaseLayer* layer);
    virtual ImageTextrueRes* AttachIconRes(CVString& key, tagMapDisStyle* style, CBaseLayer* layer);
    virtual ImageTextrueRes* AttachTexRes(CVString& key, tagMapDisStyle* style, CVString* text, CBaseLayer* layer,
                                          int alignment, int withTextPos);
};

// Extension layers: point and font styles by id, the level ignored.
class CPoiMarkObjResHandlerExt : public CPoiMarkObjResHandler {
public:
    tagMapDisStyle* GetMapStyle(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind,
                                CBaseLayer* layer) override;
    ImageTextrueRes* AttachIconRes(CVString& key, tagMapDisStyle* style, CBaseLayer* layer) override;
};

// Universal styles, textures built in the universal scene.
class CPoiMarkObjResHandlerUniver : public CPoiMarkObjResHandler {
public:
    static constexpr int kUniversalScene = 21;
    tagMapDisStyle* GetMapStyle(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind,
                                CBaseLayer* layer) override;
    ImageTextrueRes* AttachIconRes(CVString& key, tagMapDisStyle* style, CBaseLayer* layer) override;
    ImageTextrueRes* AttachTexRes(CVString& key, tagMapDisStyle* style, CVString* text, CBaseLayer* layer,
                                  int alignment, int withTextPos) override;
};

// Quads of point marks gathered by texture: while a Scope is open on the
// thread, marks of the scope's layer queue their untinted quads here (quads
// of one texture go out in one draw, so marks overlap by texture, as the POI
// layer's icons do) and take the layer's engine and texture renderer from
// the scope; closing the scope draws what is queued. Marks drawn outside a
// scope draw each quad at once; so do marks in a scope opened without
// gathering, which only takes the engine and renderer once for all of them
// (the marks keep their drawing order).
//
// Threads: the GL thread; a scope is the drawing thread's own.
class CPoiMarkBatch {
public:
    // Textures gathered at once, quads per texture before a draw.
    static constexpr int kBatches = 8;
    static constexpr int kQuadsPerBatch = _tavmo_vi::vi_map::CBatchRendererQueue::kMaxQuadsPerBatch;

    class Scope {
    public:
        // Opens batch for the marks of layer (nothing is gathered without the
        // layer's engine, camera and texture renderer); without gather the
        // marks draw at once with the scope's engine and renderer.
        Scope(CPoiMarkBatch& batch, CBaseLayer* layer, bool gather = true);
        // Draws what is queued; the scope opened before it is current again.
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CPoiMarkBatch* m_batch;
        CPoiMarkBatch* m_outer;
    };

    CPoiMarkBatch() = default;
    CPoiMarkBatch(const CPoiMarkBatch&) = delete;
    CPoiMarkBatch& operator=(const CPoiMarkBatch&) = delete;

    // The batch open on this thread for layer, else null.
    static CPoiMarkBatch* Current(const CBaseLayer* layer);
    // Queues one quad: corners in view space (matrix is the model, the
    // camera's projection is applied when drawn).
    void Add(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, const _VPointF3* corners, const _VPointF2* uv,
             float alpha, const float* matrix) {
        if (texture && texture->isTextureValid()) m_queue.render(texture, &corners[0].x, &uv[0].x, 4, alpha, matrix, 0);
    }
    // Queues the quad (x0, y0)-(x1, y1) showing (0, 0)-(u, v) of the texture.
    void AddRect(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, float u, float v, float x0, float y0,
                 float x1, float y1, float alpha, const float* matrix) {
        if (texture && texture->isTextureValid()) AddValidRect(texture, u, v, x0, y0, x1, y1, alpha, matrix);
    }
    // AddRect of a texture known to be valid.
    void AddValidRect(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, float u, float v, float x0, float y0,
                      float x1, float y1, float alpha, const float* matrix) {
        m_queue.render(texture, u, v, x0, y0, x1, y1, alpha, matrix);
    }
    // Draws what is queued.
    void Flush();
    // The engine and renderer of the open scope (held by it), and the engine's camera.
    _tavmo_vi::RenderEngine* Engine() const { return m_engine.get(); }
    _tavmo_vi::RenderCamera* Camera() const { return m_camera; }
    _tavmo_vi::vi_map::CTextureRenderer* Renderer() const { return m_renderer.get(); }
    // The indoor mark layer giving the marks' heights, asked of the open
    // scope's map once a scope (null when the map has none).
    IVBasemapPoiIndoorLayerInterface* IndoorLayer();

private:
    friend class CPoiMarkObj;  // reads the open batch inline
    bool Open(CBaseLayer* layer, bool gather);
    void Close();

    _tavmo_vi::vi_map::CBatchRendererQueue m_queue;
    std::shared_ptr<_tavmo_vi::RenderEngine> m_engine;       // held while a scope is open
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> m_renderer;
    _tavmo_vi::RenderCamera* m_camera = nullptr;  // the engine's, while a scope is open
    CBaseLayer* m_layer = nullptr;                // the open scope's layer
    bool m_gather = true;                         // the open scope queues quads
    IVBasemapPoiIndoorLayerInterface* m_indoor = nullptr;  // IndoorLayer's answer
    bool m_indoorAsked = false;                             // once m_indoor holds it
};

class CPoiMarkObj : public CDrawObj {
public:
    // Move animation length, ms.
    static constexpr unsigned int kMoveMs = 150;

    explicit CPoiMarkObj(CPoiMarkObjResHandler* handler);
    ~CPoiMarkObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer*, unsigned int, EMAPSTYLEMODE, EMAPSCENE) override {}
    // Screen rectangles of icon and text (y down); false when not valid.
    virtual bool GetPOIScreenRect(CVRect& iconRect, CVRect& textRect);
    // The same rectangles for the view of kept (GetPOIScreenRect: the layer's kept status).
    bool GetPOIScreenRectAt(const CMapStatus& kept, CVRect& iconRect, CVRect& textRect);
    // The drawing step Draw ends with; billboard is the mark's 4x4 matrix.
    virtual void RealDraw(CMapStatus& status, float* billboard);

    // Adds the alignment offset of the icon to offset (billboard units, y up).
    static void AdjustPOICenter(CVPoint& offset, _EIconAlignType align, ImageTextrueRes* icon, float scale);
    // The height of point from the indoor POI layer for id (0 without one).
    float GetPoiHeight(const CMapStatus& status, CVString& id, _VDPoint& point);
    void DrawPOIAdapt(CMapStatus& status, float alpha, float* billboard);
    void Draw9ggIcon(ImageTextrueRes* frame, ImageTextrueRes* sizeSource, tagMapDisIconStyle* style,
                     unsigned int tint, int originX, int originY, int useTint, float* billboard);
    // Gives back the text and icon references and deletes the handler.
    void Release();

    // The alignment a text takes for textPos: 1 left-aligned lines (text on
    // the right), 2 right-aligned (text on the left), else centred.
    static int TextAlignment(int textPos) { return textPos == POIPOS_RIGHT ? 1 : textPos == POIPOS_LEFT ? 2 : 0; }
    // A resource with a valid texture.
    static bool IsReady(const ImageTextrueRes* res) { return res && res->texture && res->texture->isTextureValid(); }
    // The map status level rounded half away from zero.
    static int RoundLevel(float level) {
        return level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
    }

    // The fields every frame reads or writes come first, together: a frame of
    // many marks then touches a few cache lines of each.
    CVString iconKey;
    CVString textKey;
    CVString imageKey;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    CVString buildingId;
    float alpha = 1.0f;
    float rotation = 0.0f;
    float iconScale = 1.0f;
    int textPos = POIPOS_RIGHT;
    int styleId = 0;
    int markType = 0;
    _EIconAlignType iconAlign = static_cast<_EIconAlignType>(0);
    bool textHidden = false;
    bool flipVertical = false;
    bool isGif = false;
    CPoiMarkObjResHandler* resHandler = nullptr;
    ImageTextrueRes* textRes = nullptr;
    ImageTextrueRes* iconRes = nullptr;
    tagMapDisIconStyle* iconStyle = nullptr;

protected:
    _tavmo_vi::RenderCamera* m_camera = nullptr;
    _tavmo_vi::vi_map::CTextureRenderer* m_renderer = nullptr;
    CPoiMarkBatch* m_batch = nullptr;  // the batch of the current draw, if any
    // Inside Draw's RealDraw: iconRes, textRes found ready by Draw.
    bool m_iconReady = false;
    bool m_textReady = false;
    // The group entries of Draw's image, icon and text keys, kept between
    // frames while the layer's image group has lost no entry or reference
    // (its epoch), the layer is the same and the three keys are (a 64-bit
    // hash of their lengths and units): a frame of unchanged marks looks
    // nothing up. A key without an entry is looked up again every frame.
    struct KeptEntries {
        const CBaseLayer* layer = nullptr;
        unsigned int epoch = 0;
        uint64_t keys = 0;
        ImageTextrueRes* image = nullptr;
        ImageTextrueRes* icon = nullptr;
        ImageTextrueRes* text = nullptr;
    };
    KeptEntries m_kept;

public:
    // Owner data, read by the variants or when something changes.
    CVString gifKey;
    int level = 0;
    float layoutCenterX = 0.0f;
    float layoutCenterY = 0.0f;
    int sortRank = 0;
    CVString text;
    int itemCode = 5000;
    uint8_t minLevel = 0;
    uint8_t maxLevel = 0;
    int tagStyleId = 0;
    int hasTagIcon = 0;
    CVString tagText;
    int altTextPos = 0;
    CVArray<PoiMarkTxtDirection, PoiMarkTxtDirection&> textDirections;
    CVArray<PoiSceneMessage, PoiSceneMessage&> sceneMessages;
    CVString extraKey;
    int ownerValue1 = 0xffff;
    int ownerValue2 = 0xffff;
    int expireTime = 0;
    int specialAlpha = 0;
    int focusStyleId = 0;
    uint32_t moveStartTick = 0;
    int moveMode = 0;
    int moveTargetX = 0;
    int moveTargetY = 0;
    int ownerValue3 = 0;
    uint8_t ownerFlag1 = 0;
    uint8_t ownerFlag2 = 0;
    uint8_t ownerFlag3 = 0;
    uint8_t keepIconOnTextCollision = 0;
    uint8_t indoorSpecial = 0;
    uint8_t ownerFlag4 = 0;
    uint8_t focusScale = 0;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gifLoader;

protected:
    // The engine and texture renderer held for one draw; the mark's camera
    // and renderer pointers serve that draw only.
    struct DrawRefs {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine;
        std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    };
    // Takes the layer's engine and renderer into refs; false without a
    // layer, an engine with a camera or a texture renderer.
    bool BeginDraw(DrawRefs& refs);
    // BeginDraw, Billboard and FindEntries for CPoiMarkObj::Draw, defined
    // inline in its file (a member defined out of line may be interposed in
    // position-independent code, so it is never inlined).
    inline bool BeginDrawInline(DrawRefs& refs);
    inline bool BillboardInline(const CMapStatus& status, double px, double py, float h, _EIconAlignType align,
                                ImageTextrueRes* icon, float scale, float* out) const;
    // The camera of the current draw.
    _tavmo_vi::RenderCamera* Camera() const { return m_camera; }
    // The move animation: p replaced while it runs (asks for a frame).
    // Answers whether it ran.
    bool ApplyMove(double& px, double& py, uint32_t startTick, int mode, int targetX, int targetY) const;
    // The billboard matrix at (px, py, h) with the icon's alignment offset at
    // scale b * scale added.
    bool Billboard(const CMapStatus& status, double px, double py, float h, _EIconAlignType align,
                   ImageTextrueRes* icon, float scale, float* out) const;
    // The matrix of the mark's quads: billboard rotated by degrees about z and
    // scaled by s in x, y; the complete mvp, or the model alone while the
    // draw gathers into a batch.
    void Mvp(const float* billboard, float degrees, float s, float* out);
    // One quad from (x0, y0) with w x h, the texture's visible extent (flipped
    // rows with flip); nothing without a texture or for a non-finite or
    // negative size.
    void DrawQuad(ImageTextrueRes* res, float x0, float y0, float w, float h, float alpha, unsigned int tint,
                  const float* mvp, bool flip = false);
    // A quad with explicit texture extents.
    void DrawQuadUV(ImageTextrueRes* res, float x0, float y0, float w, float h, float u0, float v0, float u1,
                    float v1, float alpha, unsigned int tint, const float* mvp);
    // The nine quads around the box (x0, y0, w, h) from frame cut by style.
    void DrawNineGrid(ImageTextrueRes* frame, tagMapDisIconStyle* style, float x0, float y0, float w, float h,
                      float alpha, unsigned int tint, const float* mvp);
    // When res is set but not ready and the handler has a font for styleId
    // at level: res = the handler's attach of text under key. False when that
    // attach answered null (the draw ends); true otherwise.
    bool AttachText(ImageTextrueRes*& res, CVString& key, int styleId, int level, CVString* text, int alignment,
                    int withTextPos);
    // The entry of key, or null for an empty key.
    ImageTextrueRes* Lookup(const CVString& key) const;
    // The entries of imageKey (image), else of iconKey (icon), and of
    // textKey (text) through m_kept; the mark has a layer.
    inline void FindEntries(ImageTextrueRes*& image, ImageTextrueRes*& icon, ImageTextrueRes*& text);
    // The text of res drawn centred with the count shrink factor of text.
    void DrawCountText(ImageTextrueRes* res, const CVString& text, float alpha, const float* mvp);

    _tavmo_vi::RenderMatrix m_model;  // scratch of Mvp
};

// A count drawn on the icon: long counts shrink, a caption hangs under it.
class CPoiCenterNumObj : public CPoiMarkObj {
public:
    explicit CPoiCenterNumObj(CPoiMarkObjResHandler* handler) : CPoiMarkObj(handler) {}
    void RealDraw(CMapStatus& status, float* billboard) override;

    CVString tagTextKey;
};

// A label with a tag text under it, framed by a tinted nine-grid image.
class CPoiMarkTagObj : public CPoiMarkObj {
public:
    explicit CPoiMarkTagObj(CPoiMarkObjResHandler* handler) : CPoiMarkObj(handler) {}
    ~CPoiMarkTagObj() override;
    void RealDraw(CMapStatus& status, float* billboard) override;

    CVString tagTextKey;
    CVString tagIconKey;
    uint32_t tagTint = 0;
};

// One member of a collection.
struct sCollectPoiMark {
    CVString iconKey;
    CVString textKey;
    double x = 0.0;
    double y = 0.0;
    CVString buildingId;
    int sortRank = 0;
    CVString text;
    int itemCode = 0;
    int markType = 0;
    uint8_t minLevel = 0;
    uint8_t maxLevel = 0;
    int styleId = 0;
    int tagStyleId = 0;
    int hasTagIcon = 0;
    CVString tagText;
    int altTextPos = 0;
    CVArray<PoiMarkTxtDirection, PoiMarkTxtDirection&> textDirections;
    CVArray<PoiSceneMessage, PoiSceneMessage&> sceneMessages;
    CVString extraKey;
    int ownerValue1 = 0;
    int ownerValue2 = 0;
    int expireTime = 0;
    int specialAlpha = 0;
    int iconAlign = 0;
    int focusStyleId = 0;
    int moveStartTick = 0;
    int moveMode = 0;
    int moveTargetX = 0;
    int moveTargetY = 0;
    int ownerValue3 = 0;
    uint8_t ownerFlag1 = 0;
    uint8_t ownerFlag2 = 0;
    uint8_t ownerFlag3 = 0;
    uint8_t keepIconOnTextCollision = 0;
    uint8_t indoorSpecial = 0;
    uint8_t ownerFlag4 = 0;
    uint8_t focusScale = 0;
    CVString imageKey;
};

// A cluster: while it gathers its members move to it, then its own icon.
class CPoiCollectObj : public CPoiMarkObj {
public:
    explicit CPoiCollectObj(CPoiMarkObjResHandler* handler) : CPoiMarkObj(handler) {}
    // Frees every member block (VNew blocks).
    ~CPoiCollectObj() override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawIcon(CMapStatus& status, int animate);
    void DrawCollectIcon(CMapStatus& status, int);

    CVArray<sCollectPoiMark*, sCollectPoiMark*> members;
    CVString tagTextKey;
    float collectScale = 1.0f;

private:
    // collectScale clamped to at most 1 (stored back); 1 when not above 0.
    float ClampedScale();
};

// Icon, text and background at (posX, posY), the text by altTextPos.
class CPoiUniversalObj : public CPoiMarkObj {
public:
    explicit CPoiUniversalObj(CPoiMarkObjResHandler* handler) : CPoiMarkObj(handler) {}
    void Draw(CMapStatus& status, DRAW_TYPE type) override;

    CVString bgKey;
    ImageTextrueRes* bgRes = nullptr;
    float posX = 0.0f;
    float posY = 0.0f;
    float drawScale = 1.0f;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CPoiCenterNumObj;
using _tavmo_framework::CPoiCollectObj;
using _tavmo_framework::CPoiMarkBatch;
using _tavmo_framework::CPoiMarkObj;
using _tavmo_framework::CPoiMarkObjResHandler;
using _tavmo_framework::CPoiMarkObjResHandlerExt;
using _tavmo_framework::CPoiMarkObjResHandlerUniver;
using _tavmo_framework::CPoiMarkTagObj;
using _tavmo_framework::CPoiUniversalObj;
using _tavmo_framework::PoiMarkTxtDirection;
using _tavmo_framework::PoiSceneMessage;
using _tavmo_framework::sCollectPoiMark;
