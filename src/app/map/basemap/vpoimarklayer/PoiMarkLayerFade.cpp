// Label fades of the POI mark layer (200 ms per key) and the frames of GIF
// icons, driven from the drawing code on the GL thread.
#include <cmath>

#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/basemap/common/IntervePOIManager.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

CPoiMarkLayer::FadeClock CPoiMarkLayer::ReadFadeClock() {
    FadeClock clock;
    // GL thread while drawing: the controller lives, no pin needed.
    if (IVMapbaseInterface* map = GetMapControl())
        clock.noFade = map->IsNaviMode() && map->GetMapStatus(1).naviStatus.naviState() == 0 ? 1 : 0;
    clock.now = V_GetTickCount();
    return clock;
}

int CPoiMarkLayer::RunAlphaAnimation(CVMapStringToPtr& map, const CVString& key, float& alpha, int show) {
    if (m_bInFrame) return RunAlphaAnimation(map, key, alpha, show, m_frameClock);
    return RunAlphaAnimation(map, key, alpha, show, ReadFadeClock());
}

int CPoiMarkLayer::RunAlphaAnimation(CVMapStringToPtr& map, const CVString& key, float& alpha, int show,
                                     const FadeClock& clock) {
    FadeRecord* record = clock.noFade ? nullptr : FindFade(map, key);
    return StepFade(map, key, record, alpha, show, clock);
}

CPoiMarkLayer::FadeRecord* CPoiMarkLayer::FindFade(CVMapStringToPtr& map, const CVString& key) {
    void* value = nullptr;
    return !key.IsEmpty() && map.Lookup(key, value) ? static_cast<FadeRecord*>(value) : nullptr;
}

int CPoiMarkLayer::StepFade(CVMapStringToPtr& map, const CVString& key, FadeRecord*& record, float& alpha, int show,
                            const FadeClock& clock) {
    if (clock.noFade) {
        alpha = show ? 1.0f : 0.0f;
        return 0;
    }
    const unsigned int now = clock.now;
    if (key.IsEmpty()) return 0;

    if (!m_bPoiAnimation) {
        if (!show) {
            alpha = 0.0f;
            return 0;
        }
        alpha = 1.0f;
        if (!record) {
            record = _tavmo_vi::VNew<FadeRecord>(1, __FILE__, __LINE__);
            if (record) {
                record->alpha = 1.0f;
                record->start = now;
                record->show = 1;
                record->keyHash = CVMapStringToPtr::Hash(key);
                map.SetAt(key, record->keyHash, record);
            }
        }
        return 0;
    }

    if (!record) {
        record = _tavmo_vi::VNew<FadeRecord>(1, __FILE__, __LINE__);
        alpha = show ? 0.0f : 1.0f;
        if (!record) return 1;
        record->alpha = alpha;
        record->start = now;
        record->show = show;
        record->keyHash = CVMapStringToPtr::Hash(key);
        map.SetAt(key, record->keyHash, record);
        return 1;
    }

    unsigned int t;
    if (!show) {
        t = now - record->start;
        if (record->show) {
            // A fully shown label starts a fresh fade-out.
            if (t >= kFadeMs && std::fabs(record->alpha - 1.0f) <= 1e-6f) {
                record->start = now;
                t = 20;
            }
            record->show = 0;
        }
        if (t <= kFadeMs) {
            record->alpha = 1.0f - static_cast<float>(m_fadeOutInterp.GetValue(t));
            alpha = record->alpha;
            return 1;
        }
        record->alpha = 0.0f;
        alpha = 0.0f;
        return 0;
    }

    if (record->start == 0) {
        record->start = now;
        t = 0;
    } else {
        t = now - record->start;
        if (record->show != show && t >= kFadeMs) {
            record->start = now;
            t = 20;
        }
    }
    record->show = show;
    if (t <= kFadeMs) {
        record->alpha = static_cast<float>(m_fadeInInterp.GetValue(t));
        alpha = record->alpha;
        return 1;
    }
    record->alpha = 1.0f;
    alpha = 1.0f;
    return 0;
}

void CPoiMarkLayer::ClearAlphaAnimationValue(CVMapStringToPtr& map, CVMapStringToPtr& keep1,
                                             CVMapStringToPtr& keep2) {
    CVArray<CVString> gone;
    POSITION pos = map.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        const CVString& key = map.GetNextAssoc(pos, value);
        auto* record = static_cast<FadeRecord*>(value);
        const size_t hash = record ? record->keyHash : CVMapStringToPtr::Hash(key);
        if (keep1.HasKey(key, hash) || keep2.HasKey(key, hash)) continue;
        gone.Add(key);
        _tavmo_vi::VDelete(record);
    }
    for (int i = 0; i < gone.GetSize(); ++i) map.RemoveKey(gone[i]);
}

void CPoiMarkLayer::FreeFades(CVMapStringToPtr& map) {
    POSITION pos = map.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        _tavmo_vi::VDelete(static_cast<FadeRecord*>(value));
    }
    map.RemoveAll();
}

void CPoiMarkLayer::ReleaseAlphaAnimationValue() {
    FreeFades(m_mapPoiAlpha);
    FreeFades(m_mapArcAlpha);
}

int CPoiMarkLayer::SetAlphaAnimationValue(float& a) {
    if (a < 1.0f) {
        a += 0.5f;
        if (CMapControlLink::Pin map = m_mapControl.Get()) map->Update(39, 102, 0);
        return 1;
    }
    a = 1.0f;
    return 0;
}

int CPoiMarkLayer::StepGIFFrame(sPOIMark* mark, unsigned int& frame, int& changed) {
    changed = 0;
    frame = 0;
    if (!mark || !mark->gifLoader) return 0;
    _tavmo_vi::GIF_Loader* gif = mark->gifLoader.get();
    const CVString key = GetPoiKey(mark);
    const long long now = V_GetTickCountLL();
    auto it = m_mapGifFrame.find(key);
    int playing;
    if (it == m_mapGifFrame.end()) {
        GIFFrameContext ctx;
        ctx.frameIndex = 0;
        ctx.lastTick = now;
        ctx.delay = _tavmo_vi::GifLoaderGetDelay(gif, 0);
        ctx.level = mark->level;
        m_mapGifFrame.emplace(key, ctx);
        playing = 1;
    } else {
        GIFFrameContext& ctx = it->second;
        const unsigned int count = _tavmo_vi::GifLoaderGetFrameCount(gif);
        if (now >= ctx.lastTick + static_cast<long long>(ctx.delay) && ctx.frameIndex < count) {
            ctx.frameIndex += 1;
            ctx.lastTick = now;
            ctx.delay = _tavmo_vi::GifLoaderGetDelay(gif, ctx.frameIndex);
            changed = 1;
        }
        frame = ctx.frameIndex;
        playing = ctx.frameIndex < count ? 1 : 0;
    }
    if (playing) {
        // A frame draws asks once at its end.
        if (m_bInFrame)
            m_bGlyphMissing = 1;
        else if (CMapControlLink::Pin map = m_mapControl.Get())
            map->Update(39, 102, 0);
    }
    return playing;
}

void CPoiMarkLayer::RemoveUnusedGIFPoi(sPOIMark* mark) {
    if (mark) m_mapGifFrame.erase(GetPoiKey(mark));
}

void CPoiMarkLayer::RemoveGIFContextsNotAt(float level) {
    const int rounded = static_cast<int>(level < 0.0f ? level - 0.5f : level + 0.5f);
    for (auto it = m_mapGifFrame.begin(); it != m_mapGifFrame.end();) {
        if (static_cast<int>(it->second.level) != rounded)
            it = m_mapGifFrame.erase(it);
        else
            ++it;
    }
}

}  // namespace _tavmo_framework
