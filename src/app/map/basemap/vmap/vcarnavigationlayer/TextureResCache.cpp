#include "app/map/basemap/vmap/vcarnavigationlayer/TextureResCache.h"

#include <atomic>

#include "app/map/style/StyleInterface.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_vi;

FileLogger g_DiagStyleLogger("NaviEngineLog/Map/d-routestyle.log", FileLogger::LEVEL_ALL, false, false);

ContinualFailProbDiag TextureResCache::_diag(TextureResCache::kMissReportMs,
                                             [] { g_DiagStyleLogger.upload(99, "NEMAP-STY-MISS"); });

namespace Utils {
std::string CVString2String(const CVString& s) { return VUtf8(s); }
}  // namespace Utils

namespace {

bool Ready(const ImageTextrueRes* res) { return res && res->texture; }

}  // namespace

void TextureResCache::ClearLogOnce() {
    static std::atomic<bool> cleared{false};
    if (!cleared.exchange(true)) g_DiagStyleLogger.clear();
}

TextureResCache::TextureResCache() { ClearLogOnce(); }

TextureResCache::TextureResCache(CBaseLayer* owner) {
    ClearLogOnce();
    setOwnerLayer(owner);
}

void TextureResCache::setOwnerLayer(CBaseLayer* owner) {
    if (ownerLayer()) clear();
    std::lock_guard<std::mutex> l(m_mutex);
    m_owner = owner;
}

CBaseLayer* TextureResCache::ownerLayer() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_owner;
}

int TextureResCache::size() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return static_cast<int>(m_entries.size());
}

long long TextureResCache::lookups() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_lookups;
}

void TextureResCache::clear() {
    if (g_DiagStyleLogger.level() <= FileLogger::LEVEL_INFO)
        g_DiagStyleLogger.log(FileLogger::LEVEL_INFO, "[%s:%d]: clear res cache\n", "clear", 93);
    std::map<int, std::pair<CVString, ImageTextrueRes*>> taken;
    CBaseLayer* owner;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        taken.swap(m_entries);
        owner = m_owner;
    }
    if (!owner) return;
    for (const auto& e : taken) owner->ReleaseTextrueFromGroup(e.second.first);
}

ImageTextrueRes* TextureResCache::Miss() {
    _diag.fail();
    return nullptr;
}

ImageTextrueRes* TextureResCache::get(int styleId) {
    CBaseLayer* owner;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        ++m_lookups;
        owner = m_owner;
        if (!owner || !owner->GetStyle()) return nullptr;
        auto it = m_entries.find(styleId);
        if (it != m_entries.end() && Ready(it->second.second)) {
            ImageTextrueRes* res = it->second.second;
            _diag.succeed();
            return res;
        }
    }
    const bool warn = g_DiagStyleLogger.level() <= FileLogger::LEVEL_WARNING;
    auto* style = static_cast<tagMapDisStyle*>(owner->GetStyle()->GetPointDrawParam(styleId));
    // Only icon entries name an image.
    if (!style || (style->nKind != 0 && style->nKind != 5)) {
        if (warn) g_DiagStyleLogger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: get style failed: %d\n", "get", 57, styleId);
        return Miss();
    }
    const CVString key = static_cast<tagMapDisIconStyle*>(style)->strImage;
    ImageTextrueRes* res = owner->AddTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0));
    if (!res) {
        if (warn)
            g_DiagStyleLogger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: add texture failed: %d %s\n", "get", 65, styleId,
                                  Utils::CVString2String(key).c_str());
        return Miss();
    }
    if (!Ready(res)) {
        ImageTextrueRes* attached = owner->AttachTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0));
        if (!Ready(attached)) {
            // The reference the add took goes back with the failure.
            owner->ReleaseTextrueFromGroup(key);
            if (warn)
                g_DiagStyleLogger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: attach texture failed: %d %s\n", "get", 75,
                                      styleId, Utils::CVString2String(key).c_str());
            return Miss();
        }
        res = attached;
    }
    // An entry stored meanwhile (or one no longer ready) gives back its reference.
    CVString dropped;
    bool drop = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_owner != owner) {
            dropped = key;
            drop = true;
            res = nullptr;
        } else {
            auto it = m_entries.find(styleId);
            if (it != m_entries.end()) {
                dropped = it->second.first;
                drop = true;
                it->second = {key, res};
            } else {
                m_entries.emplace(styleId, std::make_pair(key, res));
            }
        }
    }
    if (drop) owner->ReleaseTextrueFromGroup(dropped);
    if (!res) return nullptr;
    _diag.succeed();
    return res;
}
