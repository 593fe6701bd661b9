// CLabel: a composed callout label of the navigation views. A background
// bubble (a nine-patch point image with an arrow corner) holds rows of
// contents (texts, icons and nested labels) laid out with box layouts; the
// label is anchored at a world point and placed in one of four directions
// around it. CLabelManager caches the label-style geometry per label type.
//
// Units: margins, spacings and description offsets are design units, turned
// into screen pixels by the camera's dpi scale (truncated); screen
// coordinates are pixels, origin top-left, y down; the anchor is in world
// units x 100.
// Ownership: a label owns its widget tree and its nested labels; textures
// live in the layer's image group, shared by key, and are never released by
// a label. Labels are made with VNew and freed with VDelete.
// Threads: one thread at a time per label; drawing on the GL thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/Layout.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

class CoordinateTranslator;

namespace _tavmo_framework {

// Where the label lies around its anchor: -1 none (placed at its offset
// alone), 0 above-left, 1 above-right, 2 below-left, 3 below-right.
enum LabelDirection : int32_t {
    kLabelDirNone = -1,
    kLabelDirLeftTop = 0,
    kLabelDirRightTop = 1,
    kLabelDirLeftBottom = 2,
    kLabelDirRightBottom = 3,
};

// The label's kind; stored, never interpreted.
enum LabelType : int32_t { kLabelTypeDefault = 0 };

class CLabel;
class CLabelManager;

struct _LabelContent {
    enum Kind { kNone = -1, kText = 0, kIcon = 1, kLabel = 2 };
    tagMapDisStyle* style = nullptr;  // not owned
    int kind = kNone;
    CVString text;
    CWidget* widget = nullptr;  // not owned (the widget tree owns it)
    CLabel* label = nullptr;    // owned by the label holding the content
    float scale = 1.0f;
    CVString resKey;
    std::shared_ptr<_tavmo_vi::VImage> image;
};

struct _LayoutItem {
    int reserved0 = 0;
    int reserved1 = 0;
    int offsetX = 0;
    int offsetY = 0;
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
    bool operator==(const _LayoutItem& o) const {
        return offsetX == o.offsetX && offsetY == o.offsetY && marginLeft == o.marginLeft &&
               marginTop == o.marginTop && marginRight == o.marginRight && marginBottom == o.marginBottom;
    }
};

// The entries of the directions -1 .. 3; any other direction shares one
// spare entry.
class _LayoutItems {
public:
    _LayoutItem& operator[](LabelDirection d) { return m_slots[Slot(d)]; }
    const _LayoutItem& at(LabelDirection d) const { return m_slots[Slot(d)]; }

private:
    static size_t Slot(LabelDirection d) {
        return d >= kLabelDirNone && d <= kLabelDirRightBottom ? static_cast<size_t>(d + 1) : 5;
    }
    _LayoutItem m_slots[6];
};

struct _LayoutInfo {
    int styleId = -1;
    int pointStyleId = -1;
    int arrowDir = -1;
    _LayoutItems items;
};

class CLabel {
public:
    CLabel(CBaseLayer* layer, LabelType type, CLayout* layout, CLabelManager* manager);
    ~CLabel();
    CLabel(const CLabel&) = delete;
    CLabel& operator=(const CLabel&) = delete;

    void SetShowPos(_VPoint3 pos) { m_showPos = pos; }
    void SetAlpha(float a) { m_fAlpha = a; }
    float GetAlpha() const { return m_fAlpha; }
    void SetScale(float s) { m_fScale = s; }
    // Mirrored by the direction of the moment.
    void SetArrowOffset(_VPoint offset);
    void SetMinSize(int w, int h);
    void SetStencilClip(int on) { m_bStencilClip = on; }
    void SetRenderMode(int mode) { m_nRenderMode = mode; }
    std::shared_ptr<_tavmo_vi::RenderEngine> GetRenderEngine() const;

    // Contents; 1 on success, 0 on failure. Rows count from 1, and a row may
    // be addressed only once the rows before it exist.
    int AddTextContent(tagMapDisFontStyle* style, const CVString& text, int row);
    int AddTextContent(int styleId, const CVString& text, int row);
    // The text of the index-th content of row (a text content) replaced in
    // place, its widget sized to the new text's texture (the group keeps
    // every text's texture by style and text); on failure nothing changes.
    int SetTextContent(int row, int index, const CVString& text);
    int AddIconContent(std::shared_ptr<_tavmo_vi::VImage> image, const CVString& key, tagMapDisIconStyle* style,
                       int row, float scale);
    int AddIconContent(std::shared_ptr<_tavmo_vi::VImage> image, const CVString& key, int row);
    int AddIconContent(int styleId, int row, float scale);
    int AddIconContent(int styleId, int row);
    // Takes ownership of label, also on failure.
    int AddLabelContent(CLabel* label, int row, float scale);
    int AddLabelContent(CLabel* label, int row);
    int AddColumnSpacing(int spacing, int row, int column);
    int AddRowSpacing(int spacing, int row);
    int AddContentMargins(int left, int top, int right, int bottom, int row, int column);
    int AddLabelMargins(int left, int top, int right, int bottom);

    int SetLabelStyle(int labelStyleId, LabelDirection direction);
    int SetLabelPointStyle(int pointStyleId, LabelDirection direction);
    int AddLabelTexture();
    int AddTexture(_LabelContent& content);
    int GetResKey(CVString& key, _LabelContent& content);

    // Geometry.
    int GetLayoutInfo(_LayoutInfo& info, int styleId);
    int Update(CMapStatus& status);
    CVRect GetRect(CMapStatus& status);
    CVRect GetContentRect(CMapStatus& status);
    // Empty when the offsets exceed the margins.
    CVRect GetArrowRect(CMapStatus& status);
    // The same through a translator made for status (one for many labels).
    int Update(CMapStatus& status, CoordinateTranslator& translator);
    CVRect GetRect(CMapStatus& status, CoordinateTranslator& translator);
    CVRect GetContentRect(CMapStatus& status, CoordinateTranslator& translator);
    CVRect GetArrowRect(CMapStatus& status, CoordinateTranslator& translator);

    // Drawing (GL thread).
    void Draw(CMapStatus& status);
    void Draw(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix);
    void Draw2D(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix);
    void Draw3D(CMapStatus&, _tavmo_vi::RenderMatrix&) {}
    void InitRenderResources();
    ImageTextrueRes* AttachTexture(_LabelContent& content);
    void DrawLabel(CMapStatus& status, const _tavmo_vi::RenderMatrix& matrix);
    void DrawContents(CMapStatus& status, const _tavmo_vi::RenderMatrix& matrix);
    void DrawContent(std::shared_ptr<_tavmo_vi::RenderTexture> texture, _VPointF3* corners, _VPointF2* texCoords,
                     unsigned count, const float* mvp);
    void GetTextureCoordinate(ImageTextrueRes* entry, float* out, int top, int bottom);
    void DrawRect(CMapStatus& status, CVRect& rect, unsigned long colour, int);

    // Read access for owners and tests.
    LabelType GetType() const { return m_type; }
    LabelDirection GetDirection() const { return m_direction; }
    int GetAppliedStyleId() const { return m_nStyleId; }
    float GetScale() const { return m_fScale; }
    int GetStencilClip() const { return m_bStencilClip; }
    _VPoint GetArrowOffset() const { return _VPoint{m_nArrowOffsetX, m_nArrowOffsetY}; }
    const _LayoutInfo& GetLayoutInformation() const { return m_layoutInfo; }
    const _LabelContent& GetBackground() const { return m_background; }
    const std::vector<std::vector<_LabelContent>>& GetRows() const { return m_rows; }
    CLabelWidget* GetLabelWidget() const { return m_pWidget; }
    _VPointF2 GetScreenPos() const { return _VPointF2{m_fScreenX, m_fScreenY}; }
    int IsNested() const { return m_bNested; }

private:
    // The camera's dpi scale; false without engine or camera.
    bool Dpi(float& dpi) const;
    // The row layout of row (rows counted from 1), created in order; null on failure.
    CBoxLayout* PrepareRow(int row);
    int AppendContent(_LabelContent& content, int row);
    // AddTexture with content's texture key given.
    int AddTextureUnder(_LabelContent& content, const CVString& key);
    _LayoutItem& Entry(LabelDirection d) { return m_layoutInfo.items[d]; }
    // The rectangles of the widget at the screen position Update set.
    CVRect PlacedRect() const;
    CVRect ContentOf(CVRect rect) const;
    CVRect PlacedArrowRect() const;
    void ApplyMargins(LabelDirection d);
    int LoadBackground(int pointStyleId);
    // The screen shift that keeps the anchor fixed under the label's scale.
    _VPointF2 ScaleShift();
    void SetUniforms(const float* mvp, float alpha);

    LabelType m_type;
    LabelDirection m_direction = kLabelDirNone;
    int m_nStyleId = 0;
    float m_fAlpha = 1.0f;
    float m_fScale = 1.0f;
    int m_nArrowOffsetX = 0;
    int m_nArrowOffsetY = 0;
    _LayoutInfo m_layoutInfo;
    int m_nRenderMode = 0;
    std::vector<std::vector<_LabelContent>> m_rows;
    _LabelContent m_background;
    _VPoint3 m_showPos{0, 0, 0};
    float m_fScreenX = 0.0f;
    float m_fScreenY = 0.0f;
    CLabelWidget* m_pWidget = nullptr;  // owned
    CLabelManager* m_pManager;          // not owned, not used
    CBaseLayer* m_pLayer;               // not owned
    _tavmo_vi::RenderStates m_plainStates;
    _tavmo_vi::RenderStates m_stencilStates;
    _tavmo_vi::RenderStates m_maskStates;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_positionBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_texCoordBuffer;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colourUniforms;
    int m_bInitialised = 0;
    int m_bStencilClip = 0;
    std::vector<_VPointF3> m_quadPositions;
    std::vector<_VPointF2> m_quadTexCoords;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_sampler;
    int m_bNested = 0;  // set by the holder's AddLabelContent
};

class CLabelManager {
public:
    explicit CLabelManager(CBaseLayer* layer) : m_pLayer(layer) {}
    void LoadConfig() {}
    // An owning label (free with VDelete) of the type with the style applied;
    // without a layer only (0, -1) applies. Null when allocation fails.
    CLabel* CreateLabel(LabelType type, int styleId, LabelDirection direction);
    _LayoutInfo GetLayoutItem(LabelType type, int styleId);
    _LayoutInfo GenerateLayoutItem(LabelType type, int styleId);

private:
    std::map<LabelType, std::vector<_LayoutInfo>> m_templates;
    CBaseLayer* m_pLayer;  // not owned
};

}  // namespace _tavmo_framework
