#include "vi/com/gdi/zgl/text/texture_atlas.h"

#include <algorithm>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace vi_map {

CTextureAtlas::CTextureAtlas()
    : m_format(eTextureFormatA8),
      m_width(0),
      m_height(0),
      m_bitmapCount(0),
      m_pixels(nullptr),
      m_freeList(nullptr),
      m_quadCount(0),
      m_quadCapacity(0),
      m_dirty(false) {}

CTextureAtlas::~CTextureAtlas() {
    while (m_freeList != nullptr) m_freeList = removeBlock(m_freeList, m_freeList);
    CVMem::Deallocate(m_pixels);
}

bool CTextureAtlas::init(std::shared_ptr<RenderEngine> engine, TextureFormat format, unsigned short width,
                         unsigned short height, unsigned int quadCapacity, bool allocateNow) {
    if (m_pixels != nullptr) return false;
    if (format != eTextureFormatA8 && format != eTextureFormatRGBA8888) return false;
    m_engine = std::move(engine);
    m_format = format;
    m_width = width;
    m_height = height;
    m_quadCount = 0;
    m_quadCapacity = static_cast<int>(quadCapacity);
    if (allocateNow && !allocBuffers()) return false;
    m_positions.assign(static_cast<size_t>(quadCapacity) * 12, 0.0f);
    m_texCoords.assign(static_cast<size_t>(quadCapacity) * 8, 0.0f);
    m_colours.assign(static_cast<size_t>(quadCapacity) * 4, 0u);
    if (format == eTextureFormatA8) {
        m_borderColours.assign(static_cast<size_t>(quadCapacity) * 4, 0u);
        m_borderWidths.assign(static_cast<size_t>(quadCapacity) * 4, 0.0f);
    }
    return true;
}

bool CTextureAtlas::allocBuffers() {
    if (m_pixels != nullptr) return true;
    if (m_width == 0 || m_height == 0) return false;
    const size_t bytes = static_cast<size_t>(m_width) * m_height * bytesPerPixel();
    m_pixels = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (m_pixels == nullptr) return false;
    std::memset(m_pixels, 0, bytes);
    atlas_block_s* block = static_cast<atlas_block_s*>(CVMem::Allocate(sizeof(atlas_block_s), __FILE__, __LINE__));
    if (block == nullptr) {
        CVMem::Deallocate(m_pixels);
        m_pixels = nullptr;
        return false;
    }
    *block = {0, 0, m_width, m_height, nullptr, nullptr};
    m_freeList = insertBlock(nullptr, block);
    return true;
}

atlas_block_s* CTextureAtlas::insertBlock(atlas_block_s* head, atlas_block_s* block) {
    if (block == nullptr) return head;
    if (head == nullptr) {
        block->next = block->prev = nullptr;
        return block;
    }
    if (head->y == 0 || block->width < head->width) {
        block->prev = nullptr;
        block->next = head;
        head->prev = block;
        return block;
    }
    atlas_block_s* at = head;
    while (at->next != nullptr && at->next->y != 0 && at->next->width <= block->width) at = at->next;
    block->next = at->next;
    block->prev = at;
    if (at->next != nullptr) at->next->prev = block;
    at->next = block;
    return head;
}

atlas_block_s* CTextureAtlas::removeBlock(atlas_block_s* head, atlas_block_s* block) {
    if (block == nullptr) return head;
    if (block->prev != nullptr) block->prev->next = block->next;
    else head = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    CVMem::Deallocate(block);
    return head;
}

bool CTextureAtlas::cacheBitmap(const unsigned char* data, int bitsPerPixel, int w, int h, unsigned short& x,
                                unsigned short& y) {
    if (w <= 0 || h <= 0 || data == nullptr) return false;
    if (m_format == eTextureFormatRGBA8888 ? bitsPerPixel < 32 : bitsPerPixel < 8) return false;
    if (m_pixels == nullptr && !allocBuffers()) return false;
    atlas_block_s* block = m_freeList;
    while (block != nullptr && (block->width < w || block->height < h)) block = block->next;
    if (block == nullptr) return false;
    x = block->x;
    y = block->y;
    copyBitmap(data, bitsPerPixel, x, y, w, h);

    const int bw = block->width, bh = block->height;
    if (h < bh - h && w < bw - w) {
        atlas_block_s* column =
            static_cast<atlas_block_s*>(CVMem::Allocate(sizeof(atlas_block_s), __FILE__, __LINE__));
        if (column != nullptr) {
            *column = {block->x, static_cast<unsigned short>(block->y + h), static_cast<unsigned short>(w),
                       static_cast<unsigned short>(bh - h), nullptr, nullptr};
            m_freeList = insertBlock(m_freeList, column);
        }
        block->x = static_cast<unsigned short>(block->x + w);
        block->width = static_cast<unsigned short>(bw - w);
    } else if (h < bh - h) {
        block->y = static_cast<unsigned short>(block->y + h);
        block->height = static_cast<unsigned short>(bh - h);
    } else {
        block->x = static_cast<unsigned short>(block->x + w);
        block->width = static_cast<unsigned short>(bw - w);
    }
    if (block->width <= 2 || block->height <= 2) m_freeList = removeBlock(m_freeList, block);

    const CVRect placed(x, y, x + w, y + h);
    if (m_dirtyRect.right <= m_dirtyRect.left || m_dirtyRect.bottom <= m_dirtyRect.top) {
        m_dirtyRect = placed;
    } else {
        m_dirtyRect.left = std::min(m_dirtyRect.left, placed.left);
        m_dirtyRect.top = std::min(m_dirtyRect.top, placed.top);
        m_dirtyRect.right = std::max(m_dirtyRect.right, placed.right);
        m_dirtyRect.bottom = std::max(m_dirtyRect.bottom, placed.bottom);
    }
    m_dirty = true;
    ++m_bitmapCount;
    return true;
}

void CTextureAtlas::copyBitmap(const unsigned char* data, int bitsPerPixel, int x, int y, int w, int h) {
    if (data == nullptr || m_pixels == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0) return;
    // Never past the atlas edges.
    if (x + w > m_width || y + h > m_height) return;
    if (m_format == eTextureFormatRGBA8888) {
        if (bitsPerPixel < 32) return;
        for (int row = 0; row < h; ++row) {
            std::memcpy(m_pixels + (static_cast<size_t>(y + row) * m_width + x) * 4,
                        data + static_cast<size_t>(row) * w * 4, static_cast<size_t>(w) * 4);
        }
        return;
    }
    for (int row = 0; row < h; ++row) {
        unsigned char* out = m_pixels + static_cast<size_t>(y + row) * m_width + x;
        switch (bitsPerPixel) {
            case 8:
                std::memcpy(out, data + static_cast<size_t>(row) * w, static_cast<size_t>(w));
                break;
            case 24: {
                const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
                const unsigned char* in = data + stride * row;
                for (int i = 0; i < w; ++i) out[i] = static_cast<unsigned char>((in[i * 3] + in[i * 3 + 1] + in[i * 3 + 2]) / 3);
                break;
            }
            case 32: {
                const unsigned char* in = data + static_cast<size_t>(row) * w * 4;
                for (int i = 0; i < w; ++i) out[i] = in[i * 4 + 3];
                break;
            }
            default:
                return;
        }
    }
}

unsigned char* CTextureAtlas::cropBitmap(int x, int y, int w, int h) const {
    if (m_pixels == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > m_width || y + h > m_height) {
        return nullptr;
    }
    const int bpp = bytesPerPixel();
    const size_t row = static_cast<size_t>(w) * bpp;
    unsigned char* out = static_cast<unsigned char*>(CVMem::Allocate(row * h, __FILE__, __LINE__));
    if (out == nullptr) return nullptr;
    for (int r = 0; r < h; ++r) {
        std::memcpy(out + row * r, m_pixels + (static_cast<size_t>(y + r) * m_width + x) * bpp, row);
    }
    return out;
}

bool CTextureAtlas::upload() {
    if (m_pixels == nullptr || m_bitmapCount == 0) return true;
    if (m_texture && m_texture->isTextureValid()) {
        if (!m_dirty) return true;
        const int w = m_dirtyRect.right - m_dirtyRect.left, h = m_dirtyRect.bottom - m_dirtyRect.top;
        unsigned char* block = cropBitmap(m_dirtyRect.left, m_dirtyRect.top, w, h);
        if (block == nullptr) return false;
        Render_Region region;
        region.x = static_cast<uint32_t>(m_dirtyRect.left);
        region.y = static_cast<uint32_t>(m_dirtyRect.top);
        region.width = static_cast<uint32_t>(w);
        region.height = h;
        m_texture->replaceRegion(region, block, 0);
        CVMem::Deallocate(block);
    } else {
        if (!m_engine) return false;
        TextureDescriptor descriptor;
        descriptor.format = m_format;
        descriptor.width = m_width;
        descriptor.height = m_height;
        m_texture = m_engine->createTextureWithDescriptor(descriptor);
        if (!m_texture) return false;
        m_texture->setTextureData(m_pixels);
    }
    m_dirty = false;
    m_dirtyRect = CVRect();
    return true;
}

void CTextureAtlas::releaseTexture() { m_texture.reset(); }

bool CTextureAtlas::appendQuad(const float* v, unsigned colour) {
    if (v == nullptr || m_quadCount >= m_quadCapacity || m_quadCount < 0) return false;
    float* p = &m_positions[static_cast<size_t>(m_quadCount) * 12];
    float* t = &m_texCoords[static_cast<size_t>(m_quadCount) * 8];
    uint32_t* c = &m_colours[static_cast<size_t>(m_quadCount) * 4];
    for (int i = 0; i < 4; ++i) {
        p[i * 3] = v[i * 5];
        p[i * 3 + 1] = v[i * 5 + 1];
        p[i * 3 + 2] = v[i * 5 + 2];
        t[i * 2] = v[i * 5 + 3];
        t[i * 2 + 1] = v[i * 5 + 4];
        c[i] = colour;
    }
    return true;
}

bool CTextureAtlas::addQuad(const float* vertices, unsigned colour) {
    if (!appendQuad(vertices, colour)) return false;
    ++m_quadCount;
    return true;
}

bool CTextureAtlas::addQuadEx(const float* vertices, unsigned colour, unsigned borderColour, float borderWidth) {
    if (m_format != eTextureFormatA8 || !appendQuad(vertices, colour)) return false;
    for (int i = 0; i < 4; ++i) {
        m_borderColours[static_cast<size_t>(m_quadCount) * 4 + i] = borderColour;
        m_borderWidths[static_cast<size_t>(m_quadCount) * 4 + i] = borderWidth;
    }
    ++m_quadCount;
    return true;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
