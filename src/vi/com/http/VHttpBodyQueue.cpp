#include "vi/com/http/VHttpBodyQueue.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr uintptr_t kLine = 64;

// Below this size the C library's copy (glibc on x86) reads a block's last
// lines first, which keeps the hardware prefetcher from following a stream
// that arrives block by block: from a cold source it ran at a third of the
// speed of ascending loads. Larger copies go forward.
constexpr size_t kAscendingCopyMax = 8192;

void CopyIn(char* dst, const char* src, size_t n) {
#if defined(__SSE2__)
    if (n < kAscendingCopyMax) {
        for (; n >= 64; n -= 64, src += 64, dst += 64) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        }
    }
#endif
    memcpy(dst, src, n);
}

}  // namespace

// A block starts on a cache line and so does its payload.
struct CVHttpBodyQueue::Block {
    // The next block of the chain (set by the writer before it stores a byte
    // there), or the next spare block.
    std::atomic<Block*> next{nullptr};
    // Payload bytes; final once next is set.
    int64_t end = 0;
    void* raw = nullptr;  // the CVMem allocation
    char pad[kLine - sizeof(std::atomic<Block*>) - sizeof(int64_t) - sizeof(void*)];
    char data[kBlockBytes];
};

CVHttpBodyQueue::Block* CVHttpBodyQueue::NewBlock() {
    void* raw = CVMem::Allocate(sizeof(Block) + kLine - 1, __FILE__, __LINE__);
    if (!raw) return nullptr;
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kLine - 1) & ~(kLine - 1);
    Block* b = new (reinterpret_cast<void*>(at)) Block;
    b->raw = raw;
    return b;
}

void CVHttpBodyQueue::FreeBlock(Block* b) {
    void* raw = b->raw;
    b->~Block();
    CVMem::Deallocate(raw);
}

CVHttpBodyQueue::~CVHttpBodyQueue() {
    Clear();
    FreeSpareAbove(0);
}

void CVHttpBodyQueue::PushSpare(Block* b) {
    b->next.store(m_pSpare, std::memory_order_relaxed);
    m_pSpare = b;
    ++m_nSpare;
}

void CVHttpBodyQueue::FreeSpareAbove(int keep) {
    while (m_nSpare > keep) {
        Block* b = m_pSpare;
        m_pSpare = b->next.load(std::memory_order_relaxed);
        --m_nSpare;
        FreeBlock(b);
    }
}

void CVHttpBodyQueue::Reclaim() {
    // Every block before the one the reader published is behind it for good.
    Block* at = m_pReaderAt.load(std::memory_order_acquire);
    if (!at) return;
    while (m_pOldest != at) {
        Block* b = m_pOldest;
        m_pOldest = b->next.load(std::memory_order_relaxed);
        PushSpare(b);
    }
}

bool CVHttpBodyQueue::Reserve(int64_t count) {
    if (m_nSpare < count) Reclaim();
    while (m_nSpare < count) {
        Block* b = NewBlock();
        if (!b) return false;
        PushSpare(b);
    }
    return true;
}

void CVHttpBodyQueue::LinkSpare() {
    Block* b = m_pSpare;
    m_pSpare = b->next.load(std::memory_order_relaxed);
    --m_nSpare;
    b->next.store(nullptr, std::memory_order_relaxed);
    b->end = 0;
    if (m_pTail) {
        m_pTail->end = m_nTailUsed;
        m_pTail->next.store(b, std::memory_order_release);
    } else {
        m_pOldest = b;
        m_pFirst.store(b, std::memory_order_release);
    }
    m_pTail = b;
    m_nTailUsed = 0;
}

bool CVHttpBodyQueue::Append(const char* data, int64_t n) {
    if (n <= 0) return true;
    const int64_t w = m_nWritten.load(std::memory_order_relaxed);
    // The reader has taken everything: go on at the start of a block it has
    // left, which is still in the cache, rather than further into a cold one.
    if (m_nTailUsed > 0 && m_nRead.load(std::memory_order_acquire) == w) {
        Reclaim();
        if (m_pSpare) LinkSpare();
    }
    const int64_t room = m_pTail ? kBlockBytes - m_nTailUsed : 0;
    if (n > room && !Reserve((n - room + kBlockBytes - 1) / kBlockBytes)) return false;
    int64_t done = 0;
    while (done < n) {
        if (!m_pTail || m_nTailUsed == kBlockBytes) LinkSpare();
        int64_t k = n - done;
        if (k > kBlockBytes - m_nTailUsed) k = kBlockBytes - m_nTailUsed;
        CopyIn(m_pTail->data + m_nTailUsed, data + done, static_cast<size_t>(k));
        m_nTailUsed += k;
        done += k;
    }
    m_nWritten.store(w + n, std::memory_order_release);
    return true;
}

int64_t CVHttpBodyQueue::Read(char* buf, int64_t len) {
    const int64_t r = m_nRead.load(std::memory_order_relaxed);
    int64_t want = m_nWritten.load(std::memory_order_acquire) - r;
    if (want > len) want = len;
    if (want <= 0) return 0;
    Block* b = m_pReadBlock;
    int64_t off = m_nReadOff;
    bool moved = false;
    if (!b) {
        b = m_pFirst.load(std::memory_order_acquire);
        off = 0;
        moved = true;
    }
    int64_t done = 0;
    while (done < want) {
        int64_t k = want - done;
        // Without a next block every byte still to come is in this one.
        Block* next = b->next.load(std::memory_order_acquire);
        if (next) {
            if (off == b->end) {
                b = next;
                off = 0;
                moved = true;
                continue;
            }
            if (k > b->end - off) k = b->end - off;
        }
        memcpy(buf + done, b->data + off, static_cast<size_t>(k));
        off += k;
        done += k;
    }
    m_pReadBlock = b;
    m_nReadOff = off;
    if (moved) m_pReaderAt.store(b, std::memory_order_release);
    m_nRead.store(r + done, std::memory_order_release);
    return done;
}

int64_t CVHttpBodyQueue::Buffered() const {
    // The read count first: the written count loaded after it is never smaller.
    const int64_t r = m_nRead.load(std::memory_order_acquire);
    const int64_t w = m_nWritten.load(std::memory_order_acquire);
    return w - r;
}

void CVHttpBodyQueue::Clear() {
    Block* b = m_pOldest;
    while (b) {
        Block* next = b->next.load(std::memory_order_relaxed);
        PushSpare(b);
        b = next;
    }
    FreeSpareAbove(kKeepBlocks);
    m_pOldest = m_pTail = nullptr;
    m_nTailUsed = 0;
    m_pFirst.store(nullptr, std::memory_order_relaxed);
    m_nWritten.store(0, std::memory_order_relaxed);
    m_pReaderAt.store(nullptr, std::memory_order_relaxed);
    m_nRead.store(0, std::memory_order_relaxed);
    m_pReadBlock = nullptr;
    m_nReadOff = 0;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
