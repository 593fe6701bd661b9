#include "app/map/basemap/drawobj/LineStreamStore.h"

#include <cstddef>
#include <utility>

namespace _tavmo_framework {

CLineStreamStore& CLineStreamStore::Instance() {
    static CLineStreamStore* const store = new CLineStreamStore();
    return *store;
}

CLineStreamStore::CLineStreamStore() {
    m_vertices.reserve(kKeepBytes / kMinBytes);
    m_normals.reserve(kKeepBytes / kMinBytes);
}

template <class T>
void CLineStreamStore::Keep(std::vector<std::vector<T>>& shelf, std::vector<T>& stream) {
    std::vector<T> out;
    out.swap(stream);
    const size_t bytes = out.capacity() * sizeof(T);
    if (bytes < kMinBytes || bytes > kKeepBytes) return;
    // Freed unlocked below, like out when it is not kept.
    std::vector<T> doomed[kMaxEvict];
    std::lock_guard<std::mutex> lock(m_mutex);
    // The shelf's oldest streams make room, a few at most.
    size_t drop = 0;
    while (m_nBytes + bytes > kKeepBytes && drop < kMaxEvict && drop < shelf.size()) {
        m_nBytes -= shelf[drop].capacity() * sizeof(T);
        doomed[drop].swap(shelf[drop]);
        ++drop;
    }
    shelf.erase(shelf.begin(), shelf.begin() + static_cast<std::ptrdiff_t>(drop));
    if (m_nBytes + bytes > kKeepBytes || shelf.size() == shelf.capacity()) return;
    // The elements stay: a build sizing the stream again then writes over
    // them instead of filling it first.
    shelf.push_back(std::move(out));
    m_nBytes += bytes;
}

template <class T>
void CLineStreamStore::Fetch(std::vector<std::vector<T>>& shelf, std::vector<T>& stream, size_t count) {
    std::vector<T>().swap(stream);
    if (count * sizeof(T) >= kMinBytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t most = count + count / 8;
        size_t best = shelf.size();
        for (size_t i = 0; i < shelf.size(); ++i) {
            const size_t c = shelf[i].capacity();
            if (c >= count && c <= most && (best == shelf.size() || c < shelf[best].capacity())) best = i;
        }
        if (best != shelf.size()) {
            m_nBytes -= shelf[best].capacity() * sizeof(T);
            stream.swap(shelf[best]);
            shelf.erase(shelf.begin() + static_cast<std::ptrdiff_t>(best));  // an empty vector: frees nothing
            return;
        }
    }
    stream.reserve(count);
}

void CLineStreamStore::Give(std::vector<_VPointF4>& stream) { Keep(m_vertices, stream); }
void CLineStreamStore::Give(std::vector<_VPointF3>& stream) { Keep(m_normals, stream); }
void CLineStreamStore::Take(std::vector<_VPointF4>& stream, size_t count) { Fetch(m_vertices, stream, count); }
void CLineStreamStore::Take(std::vector<_VPointF3>& stream, size_t count) { Fetch(m_normals, stream, count); }

size_t CLineStreamStore::KeptBytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBytes;
}

void CLineStreamStore::Clear() {
    std::vector<std::vector<_VPointF4>> vertices;
    std::vector<std::vector<_VPointF3>> normals;
    vertices.reserve(kKeepBytes / kMinBytes);
    normals.reserve(kKeepBytes / kMinBytes);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vertices.swap(vertices);
        m_normals.swap(normals);
        m_nBytes = 0;
    }
    // The kept streams are freed here, unlocked.
}

}  // namespace _tavmo_framework
