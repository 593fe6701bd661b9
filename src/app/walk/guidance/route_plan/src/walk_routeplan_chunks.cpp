#include "app/walk/guidance/route_plan/src/walk_routeplan_chunks.h"

#include "vi/vos/VMem.h"

namespace walk_navi {

void CRouteChunks::Release() {
    while (m_head) {
        Chunk* next = m_head->next;
        _tavmo_vi::CVMem::Deallocate(m_head);
        m_head = next;
    }
    m_count = 0;
}

void* CRouteChunks::Cut(size_t bytes, size_t align) {
    if (align > alignof(std::max_align_t) || bytes > kFirstChunkBytes) return nullptr;
    if (m_head) {
        size_t at = (m_head->used + align - 1) / align * align;
        if (at <= m_head->size && bytes <= m_head->size - at) {
            m_head->used = at + bytes;
            return reinterpret_cast<char*>(m_head) + kHeader + at;
        }
    }
    size_t size = m_head ? m_head->size * 2 : kFirstChunkBytes;
    if (size > kLastChunkBytes) size = kLastChunkBytes;
    void* block = _tavmo_vi::CVMem::Allocate(kHeader + size, __FILE__, __LINE__);
    if (!block) return nullptr;
    Chunk* chunk = static_cast<Chunk*>(block);
    chunk->next = m_head;
    chunk->size = size;
    chunk->used = bytes;
    m_head = chunk;
    ++m_count;
    return static_cast<char*>(block) + kHeader;
}

}  // namespace walk_navi
