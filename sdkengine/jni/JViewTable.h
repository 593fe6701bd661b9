// The views Java holds: a handle is the view's address, valid while the view
// is in this table.
//
// Threads: any thread.
#pragma once

#include <jni.h>

#include <vector>

#include "app/map/basemap/vmap/VMapbaseInterface.h"

namespace tavmo_map {
namespace jni {

// Lists view with a reference of its own; its handle, 0 for null.
jlong AdoptView(IVMapbaseInterface* view);
// The view behind handle with a reference the caller releases, or null
// (0, unknown or released; logged).
IVMapbaseInterface* RetainView(jlong handle);
// Takes the view out and drops the table's reference; false when unknown.
bool DropView(jlong handle);
// Any listed view with a reference the caller releases, or null.
IVMapbaseInterface* RetainAnyView();
// Every listed view, each with a reference the caller releases.
std::vector<IVMapbaseInterface*> RetainAllViews();

// A reference for the scope of a native call.
class ViewRef {
public:
    explicit ViewRef(jlong handle) : m_view(RetainView(handle)) {}
    ~ViewRef() {
        if (m_view) m_view->Release();
    }
    ViewRef(const ViewRef&) = delete;
    ViewRef& operator=(const ViewRef&) = delete;
    IVMapbaseInterface* operator->() const { return m_view; }
    IVMapbaseInterface* get() const { return m_view; }
    explicit operator bool() const { return m_view != nullptr; }

private:
    IVMapbaseInterface* m_view;
};

}  // namespace jni
}  // namespace tavmo_map
