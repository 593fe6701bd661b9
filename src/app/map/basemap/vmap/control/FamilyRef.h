// (internal) A layer of one family with a reference held: dropped with the
// last copy. Copies travel into posted tasks.
#pragma once

#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"

// Takes over one reference of retained (may be null); null when the layer is
// not of family T (the reference is given back).
template <class T>
std::shared_ptr<T> AsFamily(CBaseLayer* retained) {
    if (!retained) return nullptr;
    T* p = dynamic_cast<T*>(retained);
    if (!p) {
        retained->Release();
        return nullptr;
    }
    return std::shared_ptr<T>(p, [retained](T*) { retained->Release(); });
}
