// The leaf controls of a popup view. CLabelUI shows one text and sizes
// itself from the text measured through the host's font code (at size 24,
// scaled to its font size), its text padding and its background image.
// CButtonUI is a label with stored button-state attributes that a popup
// never enters. CImageViewUI is a plain control showing its images.
//
// Threads: one thread at a time per control tree; measuring needs a thread
// the Java VM can reach.
#pragma once

#include <vector>

#include "app/map/popupui/ControlUI.h"

namespace _tavmo_vi {
namespace vi_map {
struct glyph_info_t;
}
}  // namespace _tavmo_vi

namespace _tavmo_framework {

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    ~CLabelUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;
    void SetText(const CVString& text) override;
    void SetText(const char* utf8) override;
    // Stored with its lowest and third-lowest bytes exchanged (ARGB to ABGR).
    void SetTextColor(unsigned int color) override;
    void SetFontSize(int size) override;
    void SetAttribute(const char* name, const char* value) override;
    tagSIZE EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) override;
    // The text in the position less the text padding (and a fill-area
    // background's insets), through the layer's distance-field renderer.
    void PaintText(CBaseLayer* layer, const float* matrix) override;

    unsigned int GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(unsigned int color) { m_dwDisabledTextColor = color; }
    unsigned int GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    int GetFontSize() const { return m_iFont; }
    void SetTextStyle(unsigned int style) { m_uTextStyle = style; }
    unsigned int GetTextStyle() const { return m_uTextStyle; }
    void SetTextPadding(const tagRECT& padding);
    tagRECT GetTextPadding() const { return m_rcTextPadding; }
    void SetShowHtml(bool showHtml);
    bool IsShowHtml() const { return m_bShowHtml; }

    // The text's size in pixels at the font size; 0 by 0 without a layer,
    // for an empty text or when it cannot be measured.
    tagSIZE CalculateTextWH(CBaseLayer* layer) const;
    // The glyphs of the text at size 24 from the layer's text renderer
    // (missing ones are requested); false, with glyphs emptied, until all
    // are there.
    bool CalculateTextGlyphs(CBaseLayer* layer, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs) const;

protected:
    unsigned int m_dwTextColor = 0;
    unsigned int m_dwDisabledTextColor = 0;
    int m_iFont = 20;
    unsigned int m_uTextStyle = 320;
    tagRECT m_rcTextPadding{0, 0, 0, 0};
    tagSIZE m_szAvailableLast{0, 0};
    int m_cxWidth = 0;
    int m_cyHeight = 0;
    bool m_bNeedEstimateSize = false;
    bool m_bShowHtml = false;
};

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    ~CButtonUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;
    bool Activate() override;
    void SetEnabled(bool enabled = true) override;
    void SetAttribute(const char* name, const char* value) override;
    tagSIZE EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) override;

    virtual const char* GetNormalImage() const { return m_sNormalImage; }
    virtual void SetNormalImage(const char* image) { m_sNormalImage = image; }
    virtual const char* GetHotImage() const { return m_sHotImage; }
    virtual void SetHotImage(const char* image) { m_sHotImage = image; }
    virtual const char* GetPushedImage() const { return m_sPushedImage; }
    virtual void SetPushedImage(const char* image) { m_sPushedImage = image; }
    virtual const char* GetFocusedImage() const { return m_sFocusedImage; }
    virtual void SetFocusedImage(const char* image) { m_sFocusedImage = image; }
    virtual const char* GetDisabledImage() const { return m_sDisabledImage; }
    virtual void SetDisabledImage(const char* image) { m_sDisabledImage = image; }
    virtual const char* GetHotForeImage() const { return m_sHotForeImage; }
    virtual void SetHotForeImage(const char* image) { m_sHotForeImage = image; }
    virtual const char* GetStateImage() const { return m_sStateImage; }
    virtual void SetStateImage(const char* image);

    unsigned int GetButtonState() const { return m_uButtonState; }
    int GetStateCount() const { return m_nStateCount; }
    void SetStateCount(int count) { m_nStateCount = count; }
    void BindTabIndex(int index);
    void BindTabLayoutName(const char* name);
    void RemoveBindTabIndex();
    int GetBindTabLayoutIndex() const { return m_iBindTabIndex; }
    const char* GetBindTabLayoutName() const { return m_sBindTabLayoutName; }
    unsigned int GetHotBkColor() const { return m_dwHotBkColor; }
    unsigned int GetPushedBkColor() const { return m_dwPushedBkColor; }
    unsigned int GetDisabledBkColor() const { return m_dwDisabledBkColor; }
    unsigned int GetHotTextColor() const { return m_dwHotTextColor; }
    unsigned int GetPushedTextColor() const { return m_dwPushedTextColor; }
    unsigned int GetFocusedTextColor() const { return m_dwFocusedTextColor; }
    int GetHotFont() const { return m_iHotFont; }
    int GetPushedFont() const { return m_iPushedFont; }
    int GetFocusedFont() const { return m_iFocusedFont; }

private:
    unsigned int m_uButtonState = 0;
    int m_iHotFont = -1;
    int m_iPushedFont = -1;
    int m_iFocusedFont = -1;
    unsigned int m_dwHotBkColor = 0;
    unsigned int m_dwPushedBkColor = 0;
    unsigned int m_dwDisabledBkColor = 0;
    unsigned int m_dwHotTextColor = 0;
    unsigned int m_dwPushedTextColor = 0;
    unsigned int m_dwFocusedTextColor = 0;
    CPopString m_sNormalImage;
    CPopString m_sHotImage;
    CPopString m_sHotForeImage;
    CPopString m_sPushedImage;
    CPopString m_sFocusedImage;
    CPopString m_sDisabledImage;
    int m_nStateCount = 0;
    CPopString m_sStateImage;
    int m_iBindTabIndex = -1;
    CPopString m_sBindTabLayoutName;
};

class CImageViewUI : public CControlUI {
public:
    CImageViewUI();
    ~CImageViewUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;
};

}  // namespace _tavmo_framework
