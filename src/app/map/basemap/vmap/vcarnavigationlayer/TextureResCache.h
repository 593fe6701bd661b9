// TextureResCache: style ids turned into ready textures of an owner layer's
// image group, kept by id so a frame finds them without a style query.
// Misses are written to the style diagnostics log; a miss standing 1000 ms
// without a success uploads that log (type 99, "NEMAP-STY-MISS").
//
// Each cached id holds one reference on its image-group key; clear (or a
// change of owner) gives them back. Destruction frees the entries without
// releasing: the owner clears the cache before it goes.
//
// Threads: get on the GL thread, clear on the run loop or the GL thread; the
// entries are guarded by the cache's mutex, which is never held while the
// style interface or the image group is called.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/FileLogger.h"
#include "vi/vos/VProbDiag.h"
#include "vi/vos/VString.h"

// The style diagnostics log "NaviEngineLog/Map/d-routestyle.log" (level 0).
extern FileLogger g_DiagStyleLogger;

namespace Utils {
// s as UTF-8 ("" when it does not convert).
std::string CVString2String(const CVString& s);
}  // namespace Utils

class TextureResCache {
public:
    // The first cache of the process removes the diagnostics log.
    TextureResCache();
    explicit TextureResCache(CBaseLayer* owner);
    ~TextureResCache() = default;
    TextureResCache(const TextureResCache&) = delete;
    TextureResCache& operator=(const TextureResCache&) = delete;

    // A change of owner clears the cache first.
    void setOwnerLayer(CBaseLayer* owner);
    CBaseLayer* ownerLayer() const;
    // Releases every cached texture and empties the cache.
    void clear();
    // The ready texture of the style id, or null (logged, counted as a miss).
    ImageTextrueRes* get(int styleId);
    // Cached ids (inspection).
    int size() const;
    // Calls of get so far (inspection).
    long long lookups() const;

    // Failures standing this long without a success upload the log.
    static constexpr int kMissReportMs = 1000;
    static _tavmo_vi::ContinualFailProbDiag _diag;

private:
    static void ClearLogOnce();
    ImageTextrueRes* Miss();

    mutable std::mutex m_mutex;
    CBaseLayer* m_owner = nullptr;
    std::map<int, std::pair<CVString, ImageTextrueRes*>> m_entries;
    long long m_lookups = 0;
};
