#include "app/map/basemap/vmap/location/LocationData.h"

#include <cmath>

#include "app/map/style/StyleExtension.h"

namespace _tavmo_framework {

CLocationData::~CLocationData() { Release(); }

void CLocationData::SetData(LocationEntries& entries, CMapStatus&) {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    if (!engine) return;
    if (m_entries.SetSize(entries.GetSize()))
        for (int i = 0; i < entries.GetSize(); ++i) {
            m_entries[i] = entries[i];
            m_entries[i].heldKeys = 0;
            for (ImageEntryRef& ref : m_entries[i].keyRefs) ref = ImageEntryRef();
        }
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        tagLocationDrawParam& e = m_entries[i];
        ResolveKeys(e);
        if (e.radius != 0.0f) BuildCircle(e, *engine);
    }
}

void CLocationData::ResolveKeys(tagLocationDrawParam& e) {
    CBaseLayer* layer = m_pOwnerLayer;
    IVStyleInterface* style = layer->GetStyle();
    if (!style) return;
    struct Pair {
        int id;
        CVString* key;
    };
    const Pair pairs[] = {{e.locNormalStyleId, &e.locNormalKey},
                          {e.locFocusStyleId, &e.locFocusKey},
                          {e.arrowNormalStyleId, &e.arrowNormalKey},
                          {e.arrowFocusStyleId, &e.arrowFocusKey},
                          {e.fanStyleId, &e.fanKey}};
    for (int i = 0; i < 5; ++i) {
        const Pair& p = pairs[i];
        if (p.id == 0) continue;
        auto* icon = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(p.id));
        if (!icon || icon->strImage.IsEmpty()) continue;
        *p.key = icon->GetKey(nullptr);
        if (layer->AddTextrueToGroup(*p.key, icon, nullptr, static_cast<EMAPSCENE>(0), &e.keyRefs[i]))
            e.heldKeys = static_cast<unsigned char>(e.heldKeys | (1u << i));
    }
}

void CLocationData::BuildCircle(tagLocationDrawParam& e, _tavmo_vi::RenderEngine& engine) {
    // Point 0 at angle 0, point k at k / 50 of a turn; point 50 closes the ring.
    _VPointF3 points[kCirclePoints];
    points[0] = _VPointF3{e.radius, 0.0f, 0.0f};
    for (int k = kCirclePoints - 1; k >= 1; --k) {
        const float a = static_cast<float>(k) * 6.2831855f / 50.0f;
        points[k] = _VPointF3{static_cast<float>(static_cast<double>(e.radius) * std::cos(static_cast<double>(a))),
                              static_cast<float>(static_cast<double>(e.radius) * std::sin(static_cast<double>(a))),
                              0.0f};
    }
    _VPointF3 fan[kCircleVertices];
    int n = 0;
    for (int k = 1; k < kCirclePoints - 1; ++k) {
        fan[n++] = points[0];
        fan[n++] = points[k];
        fan[n++] = points[k + 1];
    }
    e.circleBuffer = engine.createBufferWithBytes(fan, sizeof fan, _tavmo_vi::eStorageModeGPU);

    IVStyleInterface* style = m_pOwnerLayer->GetStyle();
    if (!style) return;
    if (const auto* line = static_cast<const _tavmo_vi::tagLineStyle*>(style->GetLineDrawParam(static_cast<int>(e.areaColor)))) {
        e.areaColor = line->clrLine;
        e.areaResolved = true;
    }
    if (const auto* line = static_cast<const _tavmo_vi::tagLineStyle*>(style->GetLineDrawParam(static_cast<int>(e.lineColor))))
        e.lineColor = line->clrLine;
}

void CLocationData::Release() {
    if (CBaseLayer* layer = m_pOwnerLayer) {
        for (int i = 0; i < m_entries.GetSize(); ++i) {
            const tagLocationDrawParam& e = m_entries[i];
            const CVString* keys[] = {&e.locNormalKey, &e.locFocusKey, &e.arrowNormalKey, &e.arrowFocusKey, &e.fanKey};
            for (int k = 0; k < 5; ++k)
                if ((e.heldKeys >> k) & 1u) layer->ReleaseTextrueFromGroup(*keys[k], e.keyRefs[k]);
        }
    }
    m_entries.SetSize(0);
}

}  // namespace _tavmo_framework
