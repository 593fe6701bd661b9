// Texture and layout keys of POI marks: the ASCII key texts, the style
// parts of font, icon and GIF keys, and the few keys last made.
#include <charconv>
#include <new>

#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"

namespace _tavmo_framework {

void AppendAscii(CVString& out, const char* s, int n) {
    if (n <= 0) return;
    const int at = out.GetLength();
    unsigned short* units = out.GetBufferSetLength(at + n);
    if (units == nullptr) return;
    for (int i = 0; i < n; ++i) units[at + i] = static_cast<unsigned char>(s[i]);
}

KeyText& KeyText::Text(const char* s) {
    while (*s != 0 && m_len < static_cast<int>(sizeof(m_buf))) m_buf[m_len++] = *s++;
    return *this;
}

KeyText& KeyText::Int(long long v) {
    const std::to_chars_result r = std::to_chars(m_buf + m_len, m_buf + sizeof(m_buf), v);
    if (r.ec == std::errc()) m_len = static_cast<int>(r.ptr - m_buf);
    return *this;
}

// "%u_%u_%u_%u_%d_%d_%d" of kind, the three colours, size, weight, halo.
KeyText FontHead(const tagMapDisFontStyle& font) {
    KeyText head;
    head.Int(static_cast<unsigned int>(font.nKind)).Text("_").Int(static_cast<unsigned int>(font.clrText));
    head.Text("_").Int(static_cast<unsigned int>(font.clrHalo)).Text("_");
    head.Int(static_cast<unsigned int>(font.clrBackground)).Text("_").Int(static_cast<int>(font.nSize));
    head.Text("_").Int(static_cast<int>(font.nWeight)).Text("_").Int(static_cast<int>(font.nHaloWidth));
    return head;
}

CVString FontKey(const tagMapDisFontStyle& font, const unsigned short* text) { return FontKeyOf(FontHead(font), text); }

CVString FontKeyOf(const KeyText& head, const unsigned short* text) {
    CVString key;
    // One block for the whole key, with room for a text position after it.
    key.GetBuffer(head.Length() + (text != nullptr ? static_cast<int>(V_wcslen(text)) : 0) + 4);
    head.AppendTo(key);
    if (text != nullptr) key += text;
    return key;
}

namespace {

// image + tail in one block.
CVString ImageKey(const CVString& image, const KeyText& tail) {
    CVString key;
    key.GetBuffer(image.GetLength() + tail.Length());
    key += image;
    tail.AppendTo(key);
    return key;
}

}  // namespace

CVString IconKey(const tagMapDisIconStyle& icon) {
    KeyText tail;
    tail.Text("_").Int(static_cast<unsigned int>(icon.nKind)).Text("_").Int(static_cast<int>(icon.bNinePatch));
    tail.Text("_").Int(static_cast<int>(icon.nTheme)).Text("_").Int(static_cast<int>(icon.nSence));
    return ImageKey(icon.strImage, tail);
}

CVString GifKey(const tagMapDisGifStyle& gif) {
    KeyText tail;
    tail.Text("map_pic_gif_").Int(static_cast<unsigned int>(gif.nKind)).Text("_").Int(static_cast<int>(gif.nTheme));
    tail.Text("_").Int(static_cast<int>(gif.nSence));
    return ImageKey(gif.strImage, tail);
}

CVString ComplexTextKey(const tagMapDisFontStyle& font, const sPOIMark& mark) {
    return ComplexTextKeyOf(FontHead(font), mark);
}

CVString ComplexTextKeyOf(const KeyText& head, const sPOIMark& mark) {
    CVString key = FontKeyOf(head, static_cast<const unsigned short*>(mark.text));
    if (!mark.isSimpleText && (mark.textPos == POI_POS_RIGHT || mark.textPos == POI_POS_LEFT)) {
        KeyText().Text("_").Int(static_cast<int>(mark.textPos)).AppendTo(key);
    }
    return key;
}

}  // namespace _tavmo_framework
