// Packs small glyph bitmaps into one texture. Keeps a CPU copy of the pixels,
// a free list of rectangles placed first-fit, the dirty rectangle that limits
// the next upload, and the vertex arrays of the quads queued for drawing with
// its texture. Free space is never given back: an atlas only fills up.
//
// Formats: eTextureFormatA8 (one alpha byte a pixel; distance-field glyphs,
// with border colours and widths per vertex) or eTextureFormatRGBA8888.
// Ownership: the atlas owns its pixels, free list and vertex arrays.
// Threads: one thread at a time per object (the GL thread).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vi/com/render/render_engine.h"
#include "vi/vos/VGeometry.h"

namespace _tavmo_vi {
namespace vi_map {

struct atlas_block_s {
    unsigned short x;
    unsigned short y;
    unsigned short width;
    unsigned short height;
    atlas_block_s* next;
    atlas_block_s* prev;
};

class CTextureAtlas {
public:
    CTextureAtlas();
    ~CTextureAtlas();
    CTextureAtlas(const CTextureAtlas&) = delete;
    CTextureAtlas& operator=(const CTextureAtlas&) = delete;

    // False when the pixels already exist or the format is neither A8 nor RGBA8888.
    bool init(std::shared_ptr<RenderEngine> engine, TextureFormat format, unsigned short width,
              unsigned short height, unsigned int quadCapacity, bool allocateNow);
    // Zero-filled pixels and one free block of the whole atlas.
    bool allocBuffers();

    // Places a w x h bitmap first-fit and reports its top-left corner. An RGBA
    // atlas takes 32 bits a pixel, an alpha atlas 8, 24 (rows padded to 4
    // bytes) or 32. False, with the atlas unchanged, when it does not fit.
    bool cacheBitmap(const unsigned char* data, int bitsPerPixel, int w, int h, unsigned short& x, unsigned short& y);
    void copyBitmap(const unsigned char* data, int bitsPerPixel, int x, int y, int w, int h);
    // That region of the pixels, rows packed (a CVMem block the caller frees).
    unsigned char* cropBitmap(int x, int y, int w, int h) const;

    static atlas_block_s* insertBlock(atlas_block_s* head, atlas_block_s* block);
    static atlas_block_s* removeBlock(atlas_block_s* head, atlas_block_s* block);

    // Brings the texture up to date: the dirty rectangle, or everything when
    // there is no valid texture yet.
    bool upload();
    // Forgets the GPU texture; the next upload makes it again from the pixels.
    void releaseTexture();

    // Appends a quad: for each of four vertices x, y, z, u, v. False when the
    // quad capacity is reached.
    bool addQuad(const float* vertices, unsigned colour);
    bool addQuadEx(const float* vertices, unsigned colour, unsigned borderColour, float borderWidth);
    // The same from separate arrays: 12 floats of corners (x, y, z) and 8 of
    // texture coordinates; the border values only with border (alpha atlases).
    // Inline: text runs add a quad per glyph.
    bool addQuad(const float* corners, const float* uv, unsigned colour, unsigned borderColour, float borderWidth,
                 bool border) {
        if (corners == nullptr || uv == nullptr || (border && m_format != eTextureFormatA8)) return false;
        if (m_quadCount >= m_quadCapacity || m_quadCount < 0) return false;
        const QuadSlots slots = nextSlots();
        std::memcpy(slots.positions, corners, 12 * sizeof(float));
        std::memcpy(slots.texCoords, uv, 8 * sizeof(float));
        uint32_t* c = slots.colours;
        c[0] = c[1] = c[2] = c[3] = colour;
        if (border) {
            uint32_t* b = slots.borderColours;
            b[0] = b[1] = b[2] = b[3] = borderColour;
            float* w = slots.borderWidths;
            w[0] = w[1] = w[2] = w[3] = borderWidth;
        }
        fillQuads(1);
        return true;
    }
    // The slots of the quads after the last one, for a caller that fills n
    // of them (at most quadCapacity() - quadCount()) and then adds n with
    // fillQuads: a run of quads written without a call per quad.
    struct QuadSlots {
        float* positions;         // 12 a quad
        float* texCoords;         // 8 a quad
        uint32_t* colours;        // 4 a quad
        uint32_t* borderColours;  // 4 a quad; null in an RGBA atlas
        float* borderWidths;      // 4 a quad; null in an RGBA atlas
    };
    QuadSlots nextSlots() {
        const size_t q = static_cast<size_t>(m_quadCount);
        const bool border = !m_borderColours.empty();
        return QuadSlots{&m_positions[q * 12], &m_texCoords[q * 8], &m_colours[q * 4],
                         border ? &m_borderColours[q * 4] : nullptr, border ? &m_borderWidths[q * 4] : nullptr};
    }
    void fillQuads(int n) { m_quadCount += n; }

    TextureFormat format() const { return m_format; }
    unsigned short width() const { return m_width; }
    unsigned short height() const { return m_height; }
    const std::shared_ptr<RenderTexture>& texture() const { return m_texture; }
    const atlas_block_s* freeList() const { return m_freeList; }
    const unsigned char* pixels() const { return m_pixels; }
    bool isDirty() const { return m_dirty; }
    const CVRect& dirtyRect() const { return m_dirtyRect; }
    unsigned bitmapCount() const { return m_bitmapCount; }

    int quadCount() const { return m_quadCount; }
    void setQuadCount(int count) { m_quadCount = count; }
    int quadCapacity() const { return m_quadCapacity; }
    const std::vector<float>& positions() const { return m_positions; }
    const std::vector<float>& texCoords() const { return m_texCoords; }
    const std::vector<uint32_t>& colours() const { return m_colours; }
    const std::vector<uint32_t>& borderColours() const { return m_borderColours; }
    const std::vector<float>& borderWidths() const { return m_borderWidths; }

private:
    int bytesPerPixel() const { return m_format == eTextureFormatRGBA8888 ? 4 : 1; }
    bool appendQuad(const float* vertices, unsigned colour);

    TextureFormat m_format;
    unsigned short m_width;
    unsigned short m_height;
    std::shared_ptr<RenderTexture> m_texture;
    std::shared_ptr<RenderEngine> m_engine;
    std::vector<float> m_positions;         // 12 floats a quad
    std::vector<float> m_texCoords;         // 8 floats a quad
    std::vector<uint32_t> m_colours;        // 4 a quad
    std::vector<uint32_t> m_borderColours;  // 4 a quad, alpha atlases
    std::vector<float> m_borderWidths;      // 4 a quad, alpha atlases
    unsigned m_bitmapCount;
    unsigned char* m_pixels;
    atlas_block_s* m_freeList;
    int m_quadCount;
    int m_quadCapacity;
    bool m_dirty;
    CVRect m_dirtyRect;  // empty (all zero) after an upload
};

}  // namespace vi_map
}  // namespace _tavmo_vi
