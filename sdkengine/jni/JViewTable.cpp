// The bridge's view table.
#include "jni/JViewTable.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "vi/vos/VLog.h"

namespace tavmo_map {
namespace jni {

namespace {

std::mutex g_lock;
std::unordered_set<IVMapbaseInterface*>* Views() {
    static auto* views = new std::unordered_set<IVMapbaseInterface*>();  // lives until exit
    return views;
}

IVMapbaseInterface* FromHandle(jlong handle) { return reinterpret_cast<IVMapbaseInterface*>(static_cast<intptr_t>(handle)); }

}  // namespace

jlong AdoptView(IVMapbaseInterface* view) {
    if (!view) return 0;
    view->AddRef();
    bool added;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        added = Views()->insert(view).second;
    }
    if (!added) view->Release();  // listed already: one table reference is enough
    return static_cast<jlong>(reinterpret_cast<intptr_t>(view));
}

IVMapbaseInterface* RetainView(jlong handle) {
    IVMapbaseInterface* view = FromHandle(handle);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (handle == 0 || Views()->count(view) == 0) {
            view = nullptr;
        } else {
            // AddRef under the lock: a concurrent DropView cannot release first.
            view->AddRef();
        }
    }
    if (!view) _tavmo_vi::CVLog::Log(5, "jni: no view behind handle %lld", static_cast<long long>(handle));
    return view;
}

bool DropView(jlong handle) {
    IVMapbaseInterface* view = FromHandle(handle);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (handle == 0 || Views()->erase(view) == 0) view = nullptr;
    }
    if (!view) {
        _tavmo_vi::CVLog::Log(5, "jni: release of handle %lld, no such view", static_cast<long long>(handle));
        return false;
    }
    view->Release();
    return true;
}

IVMapbaseInterface* RetainAnyView() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (Views()->empty()) return nullptr;
    IVMapbaseInterface* view = *Views()->begin();
    view->AddRef();
    return view;
}

std::vector<IVMapbaseInterface*> RetainAllViews() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<IVMapbaseInterface*> out(Views()->begin(), Views()->end());
    for (IVMapbaseInterface* view : out) view->AddRef();
    return out;
}

}  // namespace jni
}  // namespace tavmo_map
