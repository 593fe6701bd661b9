#include "vi/vos/VZVDBBuffer.h"

#include <climits>
#include <cstring>
#include <map>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

CZVDBBuffer::~CZVDBBuffer() { Release(); }

void CZVDBBuffer::Release() {
    CVMem::Deallocate(m_data);
    m_data = nullptr;
    m_size = 0;
    m_used = 0;
}

bool CZVDBBuffer::Resize(size_t size, unsigned keep) {
    if (size > UINT_MAX) return false;
    // A zero-size request still gets a block, so that success is never null.
    unsigned char* block = static_cast<unsigned char*>(CVMem::Allocate(size == 0 ? 1 : size, __FILE__, __LINE__));
    if (block == nullptr) return false;
    if (keep > 0 && m_data != nullptr) std::memcpy(block, m_data, keep);
    CVMem::Deallocate(m_data);
    m_data = block;
    m_size = static_cast<unsigned>(size);
    return true;
}

int CZVDBBuffer::Init(unsigned capacity) {
    Release();
    return Resize(capacity, 0) ? 1 : 0;
}

void* CZVDBBuffer::Allocate(unsigned n, bool reset) {
    if (m_data == nullptr || n > m_size) {
        if (!Resize(n, 0)) return nullptr;
    }
    m_used = 0;
    if (reset && n > 0) std::memset(m_data, 0, n);
    return m_data;
}

void* CZVDBBuffer::GetBytes(unsigned n, unsigned growth) {
    const size_t need = static_cast<size_t>(m_used) + n;
    if (m_data == nullptr || need > m_size) {
        size_t size = static_cast<size_t>(m_size) + (growth > 0 ? growth : 0);
        if (size < need) size = need;
        if (!Resize(size, m_used)) return nullptr;
    }
    return m_data + m_used;
}

void CZVDBBuffer::AddUsed(unsigned n) {
    const size_t used = static_cast<size_t>(m_used) + n;
    m_used = used > m_size ? m_size : static_cast<unsigned>(used);
}

namespace {

// The buffers of one thread, by key; freed with the thread.
struct ThreadBuffers {
    std::map<int, CZVDBBuffer> buffers;
};

thread_local ThreadBuffers t_buffers;

}  // namespace

CZVDBBuffer* CZVDBBuffer::GetTLSSharedBuffer(int key) { return &t_buffers.buffers[key]; }

}  // namespace _tavmo_vi
