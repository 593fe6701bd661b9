// Where glyphs come from: the glyph cache (per style key, a table from
// character to glyph record, and the characters queued for generation) and
// the generator task that rasterises missing characters on the glyph worker.
//
// Style keys: in distance-field mode font weight, halo width and base size
// (one glyph serves every size and colour); in bitmap mode font size, weight,
// halo width and the three colours.
//
// Glyph vectors hold one entry per character: a record, null when missing,
// or the marker value 1 for a backslash (line break). Entries of value 0 or
// 1 carry no glyph.
//
// Ownership: records are calloc'd and freed with free; a table owns its
// records; a generator owns the records it made until they are cached.
// Threads: the cache is used on the GL thread only; a generator's Main runs
// on the glyph worker and touches only its own fields until its task state
// says it is done.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_vi {
namespace vi_map {

class CTextureAtlas;

struct glyph_info_t {
    unsigned short x;  // top-left corner in the atlas, pixels
    unsigned short y;
    unsigned short width;
    unsigned short height;
    float left;  // texture coordinates of the corners
    float top;
    float right;
    float bottom;
    // The atlas holding the glyph; while a generated glyph waits to be
    // cached, its bitmap.
    void* atlas;
};

// The line-break marker of glyph vectors.
glyph_info_t* const kGlyphLineBreak = reinterpret_cast<glyph_info_t*>(1);
inline bool HasGlyph(const glyph_info_t* g) { return reinterpret_cast<uintptr_t>(g) > 1; }

struct font_style_hasher {
    size_t operator()(const font_style_t& style) const;
};
struct font_style_equal {
    bool operator()(const font_style_t& a, const font_style_t& b) const;
};

// One style's glyphs and pending characters, indexed by character: a label's
// look-up reads one entry per character, without hashing.
class CFontGlyph {
public:
    CFontGlyph() = default;
    ~CFontGlyph();
    CFontGlyph(const CFontGlyph&) = delete;
    CFontGlyph& operator=(const CFontGlyph&) = delete;

    // Appends one entry per character; true when none is null. unasked,
    // when given, receives the characters neither found nor pending, in
    // their order in text.
    bool findGlyph(const CVString& text, std::vector<glyph_info_t*>& glyphs,
                   std::vector<unsigned short>* unasked = nullptr) const;
    // False for null, a character already present (the table keeps its
    // glyph) or no memory for its page.
    bool insert(unsigned short character, glyph_info_t* glyph);
    // Frees every glyph lying in atlas.
    void invalidCache(const CTextureAtlas* atlas);

    bool isPending(unsigned short character) const {
        const Page* page = m_pages[character >> 8].get();
        return page && Pending(*page, character);
    }
    void setPending(unsigned short character, bool pending);
    size_t size() const { return m_count; }
    // Counts one more failed generation of character; answers the count.
    int noteFailure(unsigned short character);

private:
    // The glyphs and pending flags of 256 characters sharing their high byte;
    // made when one of them is first stored.
    struct Page {
        glyph_info_t* glyphs[256] = {};
        uint64_t pending[4] = {};
    };
    static bool Pending(const Page& page, unsigned short character) {
        return (page.pending[(character & 0xFF) >> 6] >> (character & 63) & 1u) != 0;
    }
    glyph_info_t* glyphOf(unsigned short character) const {
        const Page* page = m_pages[character >> 8].get();
        return page ? page->glyphs[character & 0xFF] : nullptr;
    }
    // Null without memory.
    Page* pageFor(unsigned short character);

    std::unique_ptr<Page> m_pages[256];
    size_t m_count = 0;
    std::unordered_map<unsigned short, int> m_failures;
};

class CFontGlyphCache {
public:
    CFontGlyphCache() = default;
    ~CFontGlyphCache();
    CFontGlyphCache(const CFontGlyphCache&) = delete;
    CFontGlyphCache& operator=(const CFontGlyphCache&) = delete;

    // Fills glyphs; missing receives the characters neither cached nor pending.
    bool findGlyph(const font_style_t& style, const CVString& text, std::vector<glyph_info_t*>& glyphs,
                   CVString& missing);
    CFontGlyph* getCache(const font_style_t& style);
    bool insert(const font_style_t& style, unsigned short character, glyph_info_t* glyph);
    bool containsKey(const font_style_t& style, unsigned short character) const;
    void insertKey(const font_style_t& style, unsigned short character);
    void insertKey(const font_style_t& style, const CVString& text);
    void removeKey(const font_style_t& style, unsigned short character);
    void removeKey(const font_style_t& style, const CVString& text);
    void invalidCache(const CTextureAtlas* atlas);

private:
    std::unordered_map<font_style_t, CFontGlyph*, font_style_hasher, font_style_equal> m_tables;
    // The table of the previous look-up (tables live as long as the cache).
    font_style_t m_lastStyle;
    CFontGlyph* m_lastTable = nullptr;
};

// Rasterises characters on the glyph worker: distance fields at the style's
// base size, or RGBA bitmaps at its font size. The first character that
// cannot be rasterised ends the run; later entries stay null.
class CGlyphGenerator : public CVTask {
public:
    CGlyphGenerator(const CVString& characters, const font_style_t& style);
    ~CGlyphGenerator() override;
    void Main() override;

    CVString m_characters;
    font_style_t m_style;
    std::vector<glyph_info_t*> m_glyphs;  // one per character, null when not generated
    int m_attempted = 0;                  // characters the host was asked for
};

}  // namespace vi_map
}  // namespace _tavmo_vi
