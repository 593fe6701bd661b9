// CControlUI: the base of every element of a popup view. It holds what every
// control has (name, text, click action, background and foreground image,
// position, sizes and limits, paddings, margins, visibility, colours,
// borders, custom attributes), applies template attributes through its
// table (SetAttribute), takes part in the two-pass layout (EstimateSize
// bottom-up, SetPos top-down, then reverseY/offsetY/offsetX into the layer's
// bottom-up coordinates) and answers tap tests. Texts are UTF-16; template
// values arrive as UTF-8. A control owns its fields only; containers own
// their children. Colours, borders and the like are stored, never drawn.
//
// PopImage and ParseImageTag: an image as a template writes it, "https://…"
// (remote), a plain style image key, or key='value' pairs (res, file, dial,
// fillArea, scaleX, scaleY).
//
// Threads: one thread at a time per control tree.
#pragma once

#include <vector>

#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/popupui/PopTypes.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

class CBaseLayer;
class IVStyleInterface;
struct ImageTextrueRes;

namespace _tavmo_framework {

using _tavmo_vi::CVString;

// Image record of a control. source: 0 style resource, 1 remote URL, 2 file.
// mode: 0 plain, 1 fill area (point-9), 2 dial (nine-grid). area: dial lines
// x1, x2, y1, y2, or the fill area's left, right, top, bottom.
struct PopImage {
    CVString name;
    int width = 0;  // recorded by layout from the style's image size
    int height = 0;
    int source = 0;
    int mode = 0;
    _tavmo_vi::CVArray<short, short> scaleX;
    _tavmo_vi::CVArray<short, short> scaleY;
    short area[4] = {0, 0, 0, 0};
};

enum PopVisibility { kPopVisible = 0, kPopInvisible = 1, kPopGone = 2 };

// One textured quad: four corners with their texture coordinates.
struct PopQuad {
    _tavmo_vi::_VPointF3 v[4];
    _tavmo_vi::_VPointF2 t[4];
};

// Image and texture sizes of a texture resource, in pixels.
struct PopTextureSize {
    float width;
    float height;
    float textureWidth;
    float textureHeight;
};

class CControlUI {
public:
    CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;
    virtual ~CControlUI();

    static CControlUI* CreateControl();

    virtual const char* GetClass() const;
    virtual void* GetInterface(const char* name);
    virtual bool Activate();
    virtual CControlUI* GetParent() const;
    virtual CVString GetText() const;
    virtual void SetText(const CVString& text);
    virtual void SetText(const char* utf8);
    virtual bool IsResourceText() const;
    virtual void SetResourceText(bool resource);
    virtual void SetTextColor(unsigned int color);
    virtual void SetFontSize(int size);
    virtual tagRECT GetRelativePos() const;
    virtual tagRECT GetClientPos() const;
    virtual const tagRECT& GetPos() const;
    virtual void SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual tagRECT GetMargin() const;
    virtual void SetMargin(const tagRECT& margin);
    virtual tagRECT GetPadding() const;
    virtual void SetPadding(const tagRECT& padding);
    virtual tagSIZE GetFixedXY() const;
    virtual void SetFixedXY(const tagSIZE& xy);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int cy);
    virtual void SetFloatAlign(unsigned int align);
    virtual unsigned int GetFloatAlign() const;
    virtual void setVisibility(int visibility);
    virtual int getVisibility() const;
    virtual void SetLocation(const tagSIZE& location);
    virtual void reverseY(int height);
    virtual void offsetY(int distance);
    virtual void offsetX(int width);
    virtual bool IsVisible() const;
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool enabled = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool isFloat = true);
    virtual CControlUI* findViewByName(const CVString& name);
    virtual void Init();
    virtual void DoInit();
    virtual void SetAttribute(const char* name, const char* value);
    virtual tagSIZE EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available);
    virtual bool GetAutoCalcWidth() const;
    virtual void SetAutoCalcWidth(bool autoCalc);
    virtual bool GetAutoCalcHeight() const;
    virtual void SetAutoCalcHeight(bool autoCalc);
    virtual void SetVCenterInparent(bool center);
    virtual bool IsInterceptClick() const;
    virtual void SetInterceptClick(int intercept);
    virtual void SetClickAction(const CVString& action);
    virtual void SetClickAction(const char* utf8);
    virtual CVString GetClickAction() const;
    // origin: the popup's origin on the screen; point: the tap in screen
    // pixels; scale: popup units to pixels. True when this control takes the
    // tap; action then holds its click action (empty for a swallowed tap).
    virtual bool onInterceptClickEvent(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale,
                                       CVString& action);
    // Painting into a layer with the frame's popup matrices (16 floats);
    // positions are in layer coordinates (after reverseY). Invisible and
    // gone controls paint nothing.
    virtual bool DoPaint(CBaseLayer* layer, const float* imageMatrix, const float* textMatrix);
    virtual void PaintBkImage(CBaseLayer* layer, const float* matrix);
    virtual void PaintForeImage(CBaseLayer* layer, const float* matrix);
    virtual void PaintText(CBaseLayer* layer, const float* matrix);
    virtual void PaintPonit9Image(CBaseLayer* layer, const float* matrix, PopImage image);
    virtual void Paint9ggImage(CBaseLayer* layer, const float* matrix, PopImage image);
    virtual void PaintImage(CBaseLayer* layer, const float* matrix, PopImage image);
    // The texture resource of an image: style images from the layer's image
    // group (loaded and given a texture on first use), remote images once
    // downloaded (CPopHttpDownloadFinishNotify asks for them), file images
    // never. Null when there is none.
    virtual ImageTextrueRes* GetImageTextrueRes(CBaseLayer* layer, const PopImage& image);

    // The quads of an image drawn over rc by mode: 0 one stretched quad
    // (lower-left, upper-left, upper-right, lower-right), 2 nine-grid cells
    // in that order, 1 point-9 cells row by row from the top (upper-left,
    // lower-left, lower-right, upper-right).
    static void BuildImageQuads(int mode, const tagRECT& rc, const PopImage& image, const PopTextureSize& size,
                                std::vector<PopQuad>& out);

    void SetName(const char* utf8);
    const CVString& GetName() const { return m_sName; }
    void SetForeImage(const CVString& tag);
    const PopImage& GetBkImage() const { return m_bkImage; }
    const PopImage& GetForeImage() const { return m_foreImage; }
    static void ParseImageTag(const char* text, PopImage& image);
    void ApplyAttributeList(const char* list);

    void AddCustomAttribute(const char* name, const char* value);
    const char* GetCustomAttribute(const char* name);
    bool RemoveCustomAttribute(const char* name);
    void RemoveAllCustomAttribute();

    const char* GetGradient() const { return m_sGradient; }
    void SetGradient(const char* gradient);
    unsigned int GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(unsigned int color);
    unsigned int GetBkColor2() const { return m_dwBackColor2; }
    void SetBkColor2(unsigned int color);
    unsigned int GetBkColor3() const { return m_dwBackColor3; }
    void SetBkColor3(unsigned int color);
    unsigned int GetForeColor() const { return m_dwForeColor; }
    void SetForeColor(unsigned int color);
    unsigned int GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(unsigned int color);
    unsigned int GetFocusBorderColor() const { return m_dwFocusBorderColor; }
    void SetFocusBorderColor(unsigned int color);
    bool IsColorHSL() const { return m_bColorHSL; }
    void SetColorHSL(bool hsl);
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int size);
    void SetBorderSize(const tagRECT& sides);
    tagSIZE GetBorderRound() const { return m_cxyBorderRound; }
    void SetBorderRound(const tagSIZE& round);
    int GetLeftBorderSize() const { return m_nLeftBorderSize; }
    void SetLeftBorderSize(int size);
    int GetTopBorderSize() const { return m_nTopBorderSize; }
    void SetTopBorderSize(int size);
    int GetRightBorderSize() const { return m_nRightBorderSize; }
    void SetRightBorderSize(int size);
    int GetBottomBorderSize() const { return m_nBottomBorderSize; }
    void SetBottomBorderSize(int size);
    int GetBorderStyle() const { return m_nBorderStyle; }
    void SetBorderStyle(int style);
    tagSIZE GetLocation() const { return m_location; }
    bool IsVCenterInparent() const { return m_bVCenterInparent; }

    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void NeedParentUpdate();
    void Invalidate() {}

protected:
    // Grows (w, h) by the background image when it is a style image whose
    // size the style decodes; records that size in the image.
    void SizeByBkImage(IVStyleInterface* style, EMAPSCENE scene, int& w, int& h);
    // The control's own tap test and action (no children).
    bool HitSelf(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale) const;
    bool ReportClick(CVString& action) const;

    CControlUI* m_pParent = nullptr;
    CVString m_sName;
    CVString m_sText;
    CVString m_sClickAction;
    PopImage m_bkImage;
    PopImage m_foreImage;
    bool m_bUpdateNeeded = true;
    tagSIZE m_location{0, 0};
    tagRECT m_rcItem{0, 0, 0, 0};
    tagRECT m_rcPadding{0, 0, 0, 0};
    tagRECT m_rcMargin{0, 0, 0, 0};
    tagSIZE m_cXY{0, 0};
    int m_cxFixed = 0;
    int m_cyFixed = 0;
    int m_cxMin = 0;
    int m_cyMin = 0;
    int m_cxMax = 9999;
    int m_cyMax = 9999;
    int m_visibility = kPopVisible;
    bool m_bAutoCalcWidth = false;
    bool m_bAutoCalcHeight = false;
    bool m_bVCenterInparent = false;
    bool m_bInterceptClick = false;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    unsigned int m_uFloatAlign = 0;
    bool m_bResourceText = false;
    CPopString m_sGradient;
    unsigned int m_dwBackColor = 0;
    unsigned int m_dwBackColor2 = 0;
    unsigned int m_dwBackColor3 = 0;
    unsigned int m_dwForeColor = 0;
    unsigned int m_dwBorderColor = 0;
    unsigned int m_dwFocusBorderColor = 0;
    bool m_bColorHSL = false;
    int m_nBorderSize = 0;
    int m_nBorderStyle = 0;
    tagSIZE m_cxyBorderRound{0, 0};
    int m_nLeftBorderSize = 0;
    int m_nTopBorderSize = 0;
    int m_nRightBorderSize = 0;
    int m_nBottomBorderSize = 0;
    CStdStringPtrMap m_mCustomAttrHash{83};
};

// Number readers of attribute values: decimal, a sign and leading
// whitespace allowed; the next number starts one byte after the previous
// one ends. Numbers missing at the end of the text read as 0.
int PopReadInts(const char* text, int* out, int count);
// An optional leading "#", then hexadecimal.
unsigned int PopReadColor(const char* text, bool skipWhitespace);

}  // namespace _tavmo_framework
