// (internal) A counted reference to a layer, held by a queued task or by a
// copy of a list taken under the layer lock, so that the layer can be called
// after the lock is released; dropped with its holder.
#pragma once

#include "app/map/basemap/layer/BaseLayer.h"

class LayerRef {
public:
    explicit LayerRef(CBaseLayer* l) : m_p(l) { m_p->AddRef(); }
    LayerRef(const LayerRef& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    LayerRef(LayerRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    LayerRef& operator=(const LayerRef&) = delete;
    ~LayerRef() {
        if (m_p) m_p->Release();
    }
    CBaseLayer* operator->() const { return m_p; }

private:
    CBaseLayer* m_p;
};

inline LayerRef Hold(CBaseLayer* l) { return LayerRef(l); }
