// Intervened POIs met while the POI layout walks the tile labels: added and
// recommended POIs to place first, and hidden or replaced tile labels.
// Threads: one layout pass at a time on the map's run loop; no lock.
#pragma once

#include <unordered_map>
#include <vector>

#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

struct sInterPOIKey {
    unsigned int uid0 = 0;
    unsigned int uid1 = 0;
    unsigned int flag = 0;
    unsigned int reserved0 = 0;
    unsigned int reserved1 = 0;

    bool operator==(const sInterPOIKey& o) const {
        return uid0 == o.uid0 && uid1 == o.uid1 && flag == o.flag && reserved0 == o.reserved0 &&
               reserved1 == o.reserved1;
    }
};

struct sInterPOIKeyHasher {
    size_t operator()(const sInterPOIKey& k) const {
        unsigned int h = k.uid0;
        h ^= k.uid1 + 0x9e3779b9u + (h << 6) + (h >> 2);
        h ^= k.flag + 0x9e3779b9u + (h << 6) + (h >> 2);
        return h;
    }
};

class CIntervePOIManager {
public:
    enum : unsigned int { TYPE_NONE = 0, TYPE_ADD = 1, TYPE_CHANGE = 2, TYPE_HIDE = 3, TYPE_RECOMMEND = 4 };

    CIntervePOIManager();
    ~CIntervePOIManager();
    CIntervePOIManager(const CIntervePOIManager&) = delete;
    CIntervePOIManager& operator=(const CIntervePOIManager&) = delete;

    // The first mark of a key wins; a mark that cannot be copied is not kept.
    void SetIntervePOIData(sPOIMark* mark);
    // Sets suppress to 1 when the label must not be shown; may rewrite mark.
    void GetIntervePOIData(sPOIMark* mark, int& suppress);
    // Whether GetIntervePOIData would rewrite mark (a change record of its key).
    bool Rewrites(const sPOIMark& mark) const;
    // Added marks (and recommended ones in scene 1); the manager keeps them.
    void GetAllAddPOIMark(std::vector<sPOIMark*>& out);
    void SetRecommendPOIScene(RECOMMEND_POI_SCENE scene) { m_scene = scene; }
    RECOMMEND_POI_SCENE GetRecommendPOIScene() const { return m_scene; }
    // No mark stored: GetIntervePOIData changes nothing.
    bool IsEmpty() const { return m_added.empty() && m_changed.empty(); }
    // Frees every stored mark; answers the CVMem live block count after.
    long Clear();

    static sInterPOIKey KeyOf(const sPOIMark& mark);

private:
    using Table = std::unordered_map<sInterPOIKey, sPOIMark*, sInterPOIKeyHasher, std::equal_to<sInterPOIKey>,
                                     VSTLAllocator<std::pair<const sInterPOIKey, sPOIMark*>>>;
    static void Empty(Table& table);

    Table m_added;
    Table m_changed;
    RECOMMEND_POI_SCENE m_scene = RECOMMEND_POI_SCENE(0);
};

// "_x=<x*100>,y=<y*100>_level=<level>" followed by the label text.
CVString GetPoiKey(const sPOIMark* mark);

}  // namespace _tavmo_framework
