#include "vi/vos/VStorageRoot.h"

#include <atomic>

namespace _tavmo_vi {

namespace {
std::atomic<VStorageRootSource> g_source{nullptr};
}  // namespace

void VSetStorageRootSource(VStorageRootSource source) { g_source.store(source, std::memory_order_release); }

int VGetDeviceStorageRoot(std::string& root) {
    VStorageRootSource source = g_source.load(std::memory_order_acquire);
    std::string found;
    if (!source || !source(found) || found.empty()) return 0;
    root = found;
    return 1;
}

}  // namespace _tavmo_vi
