#include "app/map/basemap/vectordata/ZVDBReqContext.h"

#include "vi/vos/VThread.h"

namespace _tavmo_framework {

namespace {

// Address that keys the per-thread slot.
const char kSlotKey = 0;

using WeakCtx = std::weak_ptr<CZVDBReqContext>;

void DeleteSlot(void* p) { delete static_cast<WeakCtx*>(p); }

}  // namespace

void CZVDBReqContext::SetCurrentContext(std::shared_ptr<CZVDBReqContext> const& ctx) {
    auto* slot = static_cast<WeakCtx*>(__tls::get(&kSlotKey));
    if (!ctx) {
        if (slot) slot->reset();
        return;
    }
    if (!slot) {
        slot = new (std::nothrow) WeakCtx();
        if (!slot) return;
        __tls::set(&kSlotKey, slot, DeleteSlot);
    }
    *slot = ctx;
}

std::shared_ptr<CZVDBReqContext> CZVDBReqContext::GetCurrentContext() {
    auto* slot = static_cast<WeakCtx*>(__tls::get(&kSlotKey));
    if (!slot) return nullptr;
    return slot->lock();
}

bool CZVDBReqContext::IsRequired(CZVDBID const& id, SameFn const& same) const {
    if (!same) return false;
    for (const CZVDBID& x : m_lastRequest) {
        if (same(x, id)) return true;
    }
    return false;
}

void CZVDBReqContext::SetLastRequest(CZVDBID** ids, int count) {
    m_lastRequest.clear();
    if (!ids) return;
    for (int i = 0; i < count; ++i) {
        if (ids[i]) m_lastRequest.push_back(*ids[i]);
    }
}

void CZVDBReqContext::GetDiff(CZVDBID** ids, int count, std::vector<CZVDBID>& added,
                              std::vector<CZVDBID>& dropped, SameFn const& same) const {
    if (!ids || count <= 0) {
        dropped.insert(dropped.end(), m_lastRequest.begin(), m_lastRequest.end());
        return;
    }
    if (m_lastRequest.empty()) {
        for (int i = 0; i < count; ++i) {
            if (ids[i]) added.push_back(*ids[i]);
        }
        return;
    }
    if (!same) return;
    for (int i = 0; i < count; ++i) {
        if (!ids[i]) continue;
        bool known = false;
        for (const CZVDBID& x : m_lastRequest) {
            if (same(*ids[i], x)) {
                known = true;
                break;
            }
        }
        if (!known) added.push_back(*ids[i]);
    }
    for (const CZVDBID& x : m_lastRequest) {
        bool wanted = false;
        for (int i = 0; i < count && !wanted; ++i) {
            wanted = ids[i] && same(*ids[i], x);
        }
        if (!wanted) dropped.push_back(x);
    }
}

bool ZVDBIDEqualMapRID(CZVDBID const& a, CZVDBID const& b) { return a.IsEMapRID(&b); }

}  // namespace _tavmo_framework
