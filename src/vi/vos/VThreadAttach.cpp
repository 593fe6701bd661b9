#include "vi/vos/VThreadAttach.h"

#include <atomic>

namespace _tavmo_vi {

namespace {

std::atomic<const VThreadAttachService*> g_service{nullptr};

}  // namespace

void VSetThreadAttachService(const VThreadAttachService* service) {
    g_service.store(service, std::memory_order_release);
}

CVThreadAttach::CVThreadAttach(bool want) : m_detach(nullptr), m_bAttached(false) {
    if (!want) return;
    const VThreadAttachService* service = g_service.load(std::memory_order_acquire);
    if (!service || !service->attach) return;
    bool detach = false;
    m_bAttached = service->attach(&detach);
    if (m_bAttached && detach) m_detach = service->detach;
}

CVThreadAttach::~CVThreadAttach() {
    if (m_detach) m_detach();
}

}  // namespace _tavmo_vi
