// The bridge to the host's text class vi/com/gdi/zgl/android/java/EnvDrawText:
// the engine has no font engine; every string is measured and rasterised in
// Java through JNI. Also the font style record, the alignment codes and the
// switches of the text system.
//
// Colours inside the engine have red in bits 0-7 and alpha in 24-31; they are
// handed to Java as ARGB (red and blue bytes swapped). Strings are UTF-16
// units, zero-terminated unless a length is given.
//
// Text images are heap blocks released with ReleaseFontImage: RGBA images are
// 4 premultiplied bytes a pixel, alpha images 1 byte, rows packed.
//
// Threads: any thread; each call attaches its thread to the VM when needed
// (threads attached here are detached when they end). Init_FontRenderer runs
// once at start-up before any text is drawn.
#pragma once

#include <memory>

#include "vi/com/render/render_engine.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class VImage;

namespace vi_map {

struct tagFontStyle {
    unsigned char fontSize = 0;
    unsigned char fontWeight = 0;  // 0..9, passed to Java unchanged
    unsigned char haloWidth = 0;
    unsigned char sdfBaseSize = 0;  // size distance-field glyphs are generated at
    unsigned int textColor = 0;
    unsigned int backgroundColor = 0;
    unsigned int haloColor = 0;
};
typedef tagFontStyle font_style_t;

enum TextAlignedType : int { eTextAlignCenter = 0, eTextAlignLeft = 1, eTextAlignRight = 2 };

// Distance-field glyphs are in use (true).
bool IsSupportAlphaFont();
// 50: the base size of label glyphs.
int GetTextSDFFontSize();
// 128: the base size of area watermark glyphs.
int GetWaterMarkSDFFontSize();

// Binds the Java class and its methods once; silent when the VM or the class
// is missing (the class then stays unbound).
void Init_FontRenderer();
// Drops the binding (library unload).
void Release_FontRenderer();
bool IsFontRendererBound();

bool JNI_IsSystemFontChanged();
struct FontDetector {
    static bool IsSystemFontChanged();
};

// Engine colour to Java ARGB and back (the red and blue bytes swap).
unsigned int ToJavaColor(unsigned int colour);

// RGBA pixels of drawTextExt. width and height receive the text size Java
// reports; imageWidth and imageHeight the size of the returned pixels (with
// withImageSize they also carry the requested size in). Null on failure.
unsigned char* JNI_GenTextImage(const unsigned short* text, int fontSize, int fontWeight, int* width, int* height,
                                int* imageWidth, int* imageHeight, unsigned textColor, unsigned haloColor,
                                unsigned backgroundColor, int haloWidth, bool withImageSize, int align);
unsigned char* CreateTextImageOS(const unsigned short* text, int fontSize, int fontWeight, int* width, int* height,
                                 int* imageWidth, int* imageHeight, unsigned textColor, unsigned haloColor,
                                 unsigned backgroundColor, int haloWidth, bool withImageSize, int align);
unsigned char* CreateTextImage(const unsigned short* text, tagFontStyle& style, CVSize& size, CVSize& imageSize,
                               TextAlignedType align);
unsigned char* CreateTextImageEx(const unsigned short* text, tagFontStyle& style, CVSize& size,
                                 TextAlignedType align);
// The pixels as an RGBA32 premultiplied image; empty on failure.
std::shared_ptr<VImage> CreateTextImage(const unsigned short* text, int fontSize, int fontWeight, unsigned textColor,
                                        unsigned haloColor, unsigned backgroundColor, int haloWidth,
                                        TextAlignedType align);
// Alpha pixels of drawTextAlpha for length units of text.
unsigned char* GenTextAlphaImage(const unsigned short* text, int length, int fontSize, int fontWeight, int haloWidth,
                                 int& width, int& height);
// An RGBA texture holding the text in its top-left corner; power-of-two sized
// when the engine lacks non-power-of-two support.
std::shared_ptr<RenderTexture> CreateFontTextrue(const std::shared_ptr<RenderEngine>& engine,
                                                 const unsigned short* text, int fontSize, int fontWeight,
                                                 int* width, int* height, int* textureWidth, int* textureHeight,
                                                 unsigned textColor, unsigned haloColor, unsigned backgroundColor,
                                                 int haloWidth, int align);
std::shared_ptr<RenderTexture> CreateFontTextrueOS(const std::shared_ptr<RenderEngine>& engine,
                                                   const unsigned short* text, int fontSize, int fontWeight,
                                                   int* width, int* height, int* textureWidth, int* textureHeight,
                                                   unsigned textColor, unsigned haloColor, unsigned backgroundColor,
                                                   int haloWidth, int align);
void ReleaseFontImage(void* image);

// One width per unit of text from getTextSize.
bool JNI_GenTextTextrueSize(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths);
bool GetFontTextrueSizeOS(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths);
// Measured at fontSize x scale, widths divided by scale.
bool GetFontTextrueSize(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths,
                        float scale);
// Width and height of length units from getTextSizeExt; false when Java
// cannot be reached, throws, or answers null or a wrong-length array.
bool MetricTextFontSizeOS(const unsigned short* text, int length, int fontSize, int fontWeight, float& width,
                          float& height);

// True when every unit lies in U+0000..U+052F, U+4E00..U+9FA5, U+FF00..U+FFEF
// or is U+3000 (the characters the width cache measures one by one).
bool IsSimpleText(const unsigned short* text, int length);

class TextSizeMetrics {
public:
    // One line, with per-character widths cached.
    static bool MetricTextFontSize(const unsigned short* text, int length, int fontSize, int fontWeight,
                                   float& width, float& height);
    // Lines separated by backslashes: the widest line by the sum of heights.
    static bool GetTextMetrics(const CVString* text, int fontSize, int fontWeight, float& width, float& height);
};

// Process-wide cache of character sizes: per (character, size, weight) for
// characters that are not Han ideographs, per (size, weight) for all Han
// ideographs. Entries are never removed. Any thread.
class FontSizeCache {
public:
    struct CharFontSize {
        float width;
        float height;
    };

    static FontSizeCache* GetInstance();

    bool FindChar(unsigned short character, unsigned fontSize, unsigned fontWeight, CharFontSize& out);
    // Keeps an entry another thread inserted first.
    void InsertChar(unsigned short character, unsigned fontSize, unsigned fontWeight, const CharFontSize& size);
    bool FindHan(unsigned fontSize, unsigned fontWeight, CharFontSize& out);
    void InsertHan(unsigned fontSize, unsigned fontWeight, const CharFontSize& size);
    // Width sum and largest height of a simple text (IsSimpleText) when every
    // character is cached; false at the first miss. Reads no lock.
    bool MeasureCached(const unsigned short* text, int length, unsigned fontSize, unsigned fontWeight, float& width,
                       float& height);

private:
    FontSizeCache();
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
