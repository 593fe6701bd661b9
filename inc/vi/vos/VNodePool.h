// CVNodePool: the free-node pool behind the linked containers (CVList, CVMap).
// Nodes are carved from blocks of blockSize nodes (storage from CVMem) and,
// while free, chained through their pNext field. Take hands out raw storage
// (nothing constructed); Give takes back a node whose contents are already
// destroyed; Release drops the free list and returns every block, so the
// owner calls it only when no node is in use.
//
// Threads: one thread at a time per object (the container's).
#pragma once

#include <cstddef>
#include <utility>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

template <class NODE>
class CVNodePool {
public:
    explicit CVNodePool(int blockSize) : m_nBlockSize(blockSize > 0 ? blockSize : 10) {}
    ~CVNodePool() { Release(); }
    CVNodePool(const CVNodePool&) = delete;
    CVNodePool& operator=(const CVNodePool&) = delete;

    int GetBlockSize() const { return m_nBlockSize; }

    // A free node, null when out of memory.
    NODE* Take() {
        if (!m_pFree) {
            size_t bytes = kBlockHeader + sizeof(NODE) * static_cast<size_t>(m_nBlockSize);
            void* p = CVMem::Allocate(bytes, __FILE__, __LINE__);
            if (!p) return nullptr;
            Block* b = static_cast<Block*>(p);
            b->pNext = m_pBlocks;
            m_pBlocks = b;
            NODE* nodes = reinterpret_cast<NODE*>(static_cast<char*>(p) + kBlockHeader);
            // Chain the new nodes into the free list, first node first.
            for (int i = m_nBlockSize - 1; i >= 0; --i) {
                nodes[i].pNext = m_pFree;
                m_pFree = &nodes[i];
            }
        }
        NODE* n = m_pFree;
        m_pFree = n->pNext;
        return n;
    }

    void Give(NODE* n) {
        n->pNext = m_pFree;
        m_pFree = n;
    }

    void Release() {
        m_pFree = nullptr;
        while (m_pBlocks) {
            Block* next = m_pBlocks->pNext;
            CVMem::Deallocate(m_pBlocks);
            m_pBlocks = next;
        }
    }

    // Blocks currently held (for tests and memory statistics).
    int GetBlockCount() const {
        int n = 0;
        for (Block* b = m_pBlocks; b; b = b->pNext) ++n;
        return n;
    }

    void Swap(CVNodePool& other) noexcept {
        std::swap(m_pFree, other.m_pFree);
        std::swap(m_pBlocks, other.m_pBlocks);
        std::swap(m_nBlockSize, other.m_nBlockSize);
    }

private:
    struct Block {
        Block* pNext;
    };
    // Nodes follow the block header, aligned for NODE.
    static constexpr size_t kBlockHeader = (sizeof(Block) + alignof(NODE) - 1) / alignof(NODE) * alignof(NODE);

    NODE* m_pFree = nullptr;
    Block* m_pBlocks = nullptr;
    int m_nBlockSize;
};

}  // namespace _tavmo_vi
