// CZVDBBuffer: a growable scratch byte buffer with a used mark, and per-thread
// shared instances. Memory comes from CVMem.
//
// Allocate hands out a block of at least n bytes whose old content is not kept
// (scratch use: texture uploads, triangulation); GetBytes/AddUsed append after
// the used mark and keep what was written.
//
// Threads: one thread at a time per object. GetTLSSharedBuffer returns the
// calling thread's buffer for a key; it lives until that thread ends.
#pragma once

#include <cstddef>

namespace _tavmo_vi {

class CZVDBBuffer {
public:
    // Key of the shared per-thread buffer that callers use by default.
    static constexpr int DefaultSharedKey = 0;

    CZVDBBuffer() = default;
    ~CZVDBBuffer();
    CZVDBBuffer(const CZVDBBuffer&) = delete;
    CZVDBBuffer& operator=(const CZVDBBuffer&) = delete;

    // Empties the buffer and reserves capacity bytes. 1 on success, 0 when the
    // memory cannot be had (the buffer is then empty, without storage).
    int Init(unsigned capacity);
    // A block of at least n bytes (zero-filled when reset); the used mark goes
    // back to 0 and earlier content is not kept. Null when the memory cannot be
    // had; the buffer keeps its previous storage then.
    void* Allocate(unsigned n, bool reset);
    // Room for n more bytes after the used mark, growing by at least growth
    // bytes; returns the write position and leaves the used mark alone. Null on
    // failure, with the data intact.
    void* GetBytes(unsigned n, unsigned growth);
    // Moves the used mark on by n bytes (at most to the capacity).
    void AddUsed(unsigned n);

    void* GetData() const { return m_data; }
    unsigned GetSize() const { return m_size; }
    unsigned GetUsed() const { return m_used; }
    // Frees the storage.
    void Release();

    // The calling thread's buffer for a key, made on first use and freed when
    // the thread ends. Null when it cannot be made.
    static CZVDBBuffer* GetTLSSharedBuffer(int key = DefaultSharedKey);

private:
    // Replaces the storage with a block of size bytes, keeping the first keep bytes.
    bool Resize(size_t size, unsigned keep);

    unsigned char* m_data = nullptr;
    unsigned m_size = 0;  // capacity in bytes
    unsigned m_used = 0;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CZVDBBuffer;
