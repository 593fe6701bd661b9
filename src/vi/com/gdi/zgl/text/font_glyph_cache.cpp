#include "vi/com/gdi/zgl/text/font_glyph_cache.h"

#include <cstdlib>
#include <functional>
#include <new>

#include "vi/com/gdi/zgl/text/text_sdf.h"

namespace _tavmo_vi {
namespace vi_map {

size_t font_style_hasher::operator()(const font_style_t& s) const {
    uint64_t key;
    if (IsSupportAlphaFont()) {
        key = static_cast<uint64_t>(s.fontWeight) << 16 | static_cast<uint64_t>(s.haloWidth) << 8 | s.sdfBaseSize;
    } else {
        key = static_cast<uint64_t>(s.fontSize) << 56 ^ static_cast<uint64_t>(s.fontWeight) << 48 ^
              static_cast<uint64_t>(s.haloWidth) << 40 ^ static_cast<uint64_t>(s.textColor) ^
              static_cast<uint64_t>(s.backgroundColor) * 0x9E3779B97F4A7C15ull ^
              static_cast<uint64_t>(s.haloColor) << 20;
    }
    return std::hash<uint64_t>()(key);
}

bool font_style_equal::operator()(const font_style_t& a, const font_style_t& b) const {
    if (IsSupportAlphaFont()) {
        return a.fontWeight == b.fontWeight && a.haloWidth == b.haloWidth && a.sdfBaseSize == b.sdfBaseSize;
    }
    return a.fontSize == b.fontSize && a.fontWeight == b.fontWeight && a.haloWidth == b.haloWidth &&
           a.textColor == b.textColor && a.backgroundColor == b.backgroundColor && a.haloColor == b.haloColor;
}

CFontGlyph::~CFontGlyph() {
    for (std::unique_ptr<Page>& page : m_pages) {
        if (!page) continue;
        for (glyph_info_t* glyph : page->glyphs) std::free(glyph);
    }
}

CFontGlyph::Page* CFontGlyph::pageFor(unsigned short character) {
    std::unique_ptr<Page>& page = m_pages[character >> 8];
    if (!page) page.reset(new (std::nothrow) Page);
    return page.get();
}

bool CFontGlyph::findGlyph(const CVString& text, std::vector<glyph_info_t*>& glyphs,
                           std::vector<unsigned short>* unasked) const {
    const int length = text.GetLength();
    if (length <= 0) return true;
    const size_t first = glyphs.size();
    glyphs.resize(first + static_cast<size_t>(length));
    glyph_info_t** out = glyphs.data() + first;
    const unsigned short* units = text.GetCStr();
    bool all = true;
    for (int i = 0; i < length; ++i) {
        const unsigned short c = units[i];
        if (c == '\\') {
            out[i] = kGlyphLineBreak;
            continue;
        }
        const Page* page = m_pages[c >> 8].get();
        glyph_info_t* glyph = page ? page->glyphs[c & 0xFF] : nullptr;
        out[i] = glyph;
        if (glyph != nullptr) continue;
        all = false;
        if (unasked && !(page && Pending(*page, c))) unasked->push_back(c);
    }
    return all;
}

bool CFontGlyph::insert(unsigned short character, glyph_info_t* glyph) {
    if (glyph == nullptr || glyphOf(character) != nullptr) return false;
    Page* page = pageFor(character);
    if (page == nullptr) return false;
    page->glyphs[character & 0xFF] = glyph;
    ++m_count;
    return true;
}

void CFontGlyph::invalidCache(const CTextureAtlas* atlas) {
    for (std::unique_ptr<Page>& page : m_pages) {
        if (!page) continue;
        for (glyph_info_t*& glyph : page->glyphs) {
            if (glyph == nullptr || glyph->atlas != atlas) continue;
            std::free(glyph);
            glyph = nullptr;
            --m_count;
        }
    }
}

int CFontGlyph::noteFailure(unsigned short character) { return ++m_failures[character]; }

void CFontGlyph::setPending(unsigned short character, bool pending) {
    const uint64_t bit = uint64_t{1} << (character & 63);
    if (pending) {
        if (Page* page = pageFor(character)) page->pending[(character & 0xFF) >> 6] |= bit;
    } else if (Page* page = m_pages[character >> 8].get()) {
        page->pending[(character & 0xFF) >> 6] &= ~bit;
    }
}

CFontGlyphCache::~CFontGlyphCache() {
    for (auto& item : m_tables) delete item.second;
    m_tables.clear();
    m_lastTable = nullptr;
}

bool CFontGlyphCache::findGlyph(const font_style_t& style, const CVString& text, std::vector<glyph_info_t*>& glyphs,
                                CVString& missing) {
    CFontGlyph* table = m_lastTable;
    if (table == nullptr || !font_style_equal()(m_lastStyle, style)) {
        auto it = m_tables.find(style);
        if (it == m_tables.end()) {
            glyphs.resize(glyphs.size() + static_cast<size_t>(text.GetLength()), nullptr);
            missing = text;
            return false;
        }
        table = it->second;
        m_lastStyle = style;
        m_lastTable = table;
    }
    std::vector<unsigned short> units;
    if (table->findGlyph(text, glyphs, &units)) return true;
    if (!units.empty()) {
        units.push_back(0);
        missing += CVString(units.data());
    }
    return false;
}

CFontGlyph* CFontGlyphCache::getCache(const font_style_t& style) {
    auto it = m_tables.find(style);
    if (it != m_tables.end()) return it->second;
    CFontGlyph* table = new CFontGlyph;
    m_tables.emplace(style, table);
    return table;
}

bool CFontGlyphCache::insert(const font_style_t& style, unsigned short character, glyph_info_t* glyph) {
    if (glyph == nullptr) return false;
    return getCache(style)->insert(character, glyph);
}

bool CFontGlyphCache::containsKey(const font_style_t& style, unsigned short character) const {
    auto it = m_tables.find(style);
    return it != m_tables.end() && it->second->isPending(character);
}

void CFontGlyphCache::insertKey(const font_style_t& style, unsigned short character) {
    getCache(style)->setPending(character, true);
}

void CFontGlyphCache::insertKey(const font_style_t& style, const CVString& text) {
    CFontGlyph* table = getCache(style);
    for (int i = 0; i < text.GetLength(); ++i) table->setPending(text[i], true);
}

void CFontGlyphCache::removeKey(const font_style_t& style, unsigned short character) {
    auto it = m_tables.find(style);
    if (it != m_tables.end()) it->second->setPending(character, false);
}

void CFontGlyphCache::removeKey(const font_style_t& style, const CVString& text) {
    auto it = m_tables.find(style);
    if (it == m_tables.end()) return;
    for (int i = 0; i < text.GetLength(); ++i) it->second->setPending(text[i], false);
}

void CFontGlyphCache::invalidCache(const CTextureAtlas* atlas) {
    if (atlas == nullptr) return;
    for (auto& item : m_tables) item.second->invalidCache(atlas);
}

CGlyphGenerator::CGlyphGenerator(const CVString& characters, const font_style_t& style)
    : CVTask("GlyphGenerator"), m_characters(characters), m_style(style) {}

CGlyphGenerator::~CGlyphGenerator() {
    for (glyph_info_t* glyph : m_glyphs) {
        if (glyph == nullptr) continue;
        ReleaseFontImage(glyph->atlas);
        std::free(glyph);
    }
}

void CGlyphGenerator::Main() {
    const int count = m_characters.GetLength();
    m_glyphs.assign(static_cast<size_t>(count), nullptr);
    tagFontStyle style = m_style;
    for (int i = 0; i < count; ++i) {
        const unsigned short text[2] = {m_characters[i], 0};
        m_attempted = i + 1;
        CVSize size;
        unsigned char* bitmap;
        if (IsSupportAlphaFont()) {
            style.fontSize = m_style.sdfBaseSize;
            bitmap = CreateTextSDFImage(text, 1, style, size, eTextAlignCenter);
        } else {
            bitmap = CreateTextImageEx(text, style, size, eTextAlignCenter);
        }
        if (bitmap == nullptr) return;
        glyph_info_t* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
        if (glyph == nullptr || size.cx <= 0 || size.cy <= 0 || size.cx > 0xFFFF || size.cy > 0xFFFF) {
            std::free(glyph);
            ReleaseFontImage(bitmap);
            continue;
        }
        glyph->width = static_cast<unsigned short>(size.cx);
        glyph->height = static_cast<unsigned short>(size.cy);
        glyph->atlas = bitmap;
        m_glyphs[static_cast<size_t>(i)] = glyph;
    }
}

}  // namespace vi_map
}  // namespace _tavmo_vi
