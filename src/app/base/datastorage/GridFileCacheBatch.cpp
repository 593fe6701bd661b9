#include "GridFileCacheBatch.h"

#include <atomic>

#include "GridFileCache.h"

namespace _tavmo_framework {

namespace {

std::atomic<uint64_t> g_nextBatch{1};
thread_local CGridFileBatch* t_batch = nullptr;

}  // namespace

CGridFileBatch::CGridFileBatch() {
    if (t_batch) return;
    m_id = g_nextBatch.fetch_add(1, std::memory_order_relaxed);
    t_batch = this;
}

CGridFileBatch::~CGridFileBatch() {
    if (!m_id) return;
    Commit();
    t_batch = nullptr;
}

bool CGridFileBatch::Commit() {
    std::vector<std::shared_ptr<gridfile::BatchLink>> links;
    links.swap(m_links);
    bool ok = true;
    for (const auto& link : links) {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->cache && !link->cache->EndBatch(m_id)) ok = false;
    }
    return ok;
}

uint64_t CGridFileBatch::Current() { return t_batch ? t_batch->m_id : 0; }

void CGridFileBatch::Join(const std::shared_ptr<gridfile::BatchLink>& link) {
    if (t_batch) t_batch->m_links.push_back(link);
}

}  // namespace _tavmo_framework
