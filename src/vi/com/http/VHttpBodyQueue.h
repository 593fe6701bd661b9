// The body bytes of one reply on their way from the thread that receives
// them to the thread that reads them: a chain of fixed-size blocks that the
// writer fills and the reader drains, oldest first. Blocks never move once
// written; the writer takes back the blocks the reader has left and reuses
// them, so a steady stream allocates nothing and neither side takes a lock
// (the two byte counts and the reader's block are published with
// acquire/release).
//
// Counts are bytes since construction or the last Clear, 64-bit. Blocks come
// from CVMem; Clear keeps a few for the next reply and frees the rest.
//
// Threads: one writer thread at a time (Append, Clear) and one reader thread
// at a time (Read), which may run together. Buffered and Written from any
// thread. Clear and the destructor only while no Read runs and after the
// reader's last call is ordered before them (the same thread, or the caller's
// own handshake: a lock, a join).
#pragma once

#include <atomic>
#include <cstdint>

namespace _tavmo_vi {
namespace vi_map {

class CVHttpBodyQueue {
public:
    // Payload bytes of one block.
    static constexpr int64_t kBlockBytes = 16 * 1024;
    // Blocks Clear keeps for the next reply.
    static constexpr int kKeepBlocks = 8;

    CVHttpBodyQueue() = default;
    ~CVHttpBodyQueue();
    CVHttpBodyQueue(const CVHttpBodyQueue&) = delete;
    CVHttpBodyQueue& operator=(const CVHttpBodyQueue&) = delete;

    // Writer: stores n bytes after the others. False when a block cannot be
    // allocated: then nothing is stored and the buffered bytes stay.
    bool Append(const char* data, int64_t n);
    // Reader: moves up to len bytes into buf, oldest first; the count moved.
    int64_t Read(char* buf, int64_t len);
    // Bytes stored and not yet read.
    int64_t Buffered() const;
    // Bytes stored since the last Clear.
    int64_t Written() const { return m_nWritten.load(std::memory_order_acquire); }
    // Writer, with the reader out: drops every byte and starts the counts again.
    void Clear();

private:
    struct Block;

    static Block* NewBlock();
    static void FreeBlock(Block* b);
    // Writer: blocks the reader has left go to the spare stack.
    void Reclaim();
    // Writer: at least count spare blocks; false when out of memory.
    bool Reserve(int64_t count);
    // Writer: a spare block becomes the tail.
    void LinkSpare();
    void PushSpare(Block* b);
    void FreeSpareAbove(int keep);

    // Written by the writer (the two atomics are read by the reader too).
    std::atomic<int64_t> m_nWritten{0};
    std::atomic<Block*> m_pFirst{nullptr};  // the first block since Clear
    Block* m_pOldest = nullptr;             // the chain runs from here to m_pTail
    Block* m_pTail = nullptr;
    int64_t m_nTailUsed = 0;
    Block* m_pSpare = nullptr;  // a stack of free blocks
    int64_t m_nSpare = 0;

    [[maybe_unused]] char m_padSides[64] = {};  // keeps the reader's stores off the writer's cache line

    // Written by the reader (the two atomics are read by the writer too).
    std::atomic<int64_t> m_nRead{0};
    std::atomic<Block*> m_pReaderAt{nullptr};  // the block the reader is in
    Block* m_pReadBlock = nullptr;
    int64_t m_nReadOff = 0;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
