#include "app/map/favrite/VFavAdapter.h"

#include <string>

#include "app/map/favrite/VFavRecords.h"
#include "app/map/favrite/VFavrite.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

const char* const kPoiCaches[] = {"favpoicache", "fav_poi"};
const char* const kPathCaches[] = {"favpathcache", "fav_route"};

CVBundle Wrapped(const CVBundle& record, const CVString& key, int favType) {
    CVBundle sync = record;
    sync.SetString(CVString("addtimesec"), key);
    CVBundle out;
    out.SetBundle(CVString("Fav_Sync"), sync);
    out.SetString(CVString("Fav_Content"), CVString());
    out.SetInt(CVString("Fav_Type"), favType);
    return out;
}

}  // namespace

bool CVFavAdapter::MakeEntry(const char* cache, const std::string& value, int formatVersion, const CVString& key,
                             CVBundle& out) {
    const std::string name(cache);
    const int n = static_cast<int>(value.size());
    CVBundle record;
    if (name == "favpoicache") {
        tagFavPoiInfo poi;
        if (poi.ReadGen(value.data(), n) == 0) return false;
        poi.GetGenBundle(record);
        out = Wrapped(record, key, 1);
        return true;
    }
    if (name == "favpathcache") {
        tagFavPathInfo path;
        const int read = formatVersion == kCurrentPathFormat ? path.ReadGen(value.data(), n)
                                                             : path.ReadOld(value.data(), n);
        if (read == 0) return false;
        path.GetGenBundle(record);
        out = Wrapped(record, key, 4 + path.PathType());
        return true;
    }
    // A cache of bundle texts: UTF-16LE units.
    if (n % 2 != 0) return false;
    CVString text;
    if (n > 0) {
        unsigned short* buf = text.GetBufferSetLength(n / 2);
        if (!buf) return false;
        for (int i = 0; i < n / 2; ++i) {
            buf[i] = static_cast<unsigned short>(static_cast<unsigned char>(value[2 * i]) |
                                                 static_cast<unsigned char>(value[2 * i + 1]) << 8);
        }
    }
    if (!out.InitWithString(text)) return false;
    if (CVBundle* sync = out.GetBundle(CVString("Fav_Sync"))) sync->SetString(CVString("addtimesec"), key);
    return true;
}

int CVFavAdapter::Import(CVFavrite& fav, CVFavLegacyReader* reader, const CVString& dir, int type) {
    if (type != 1 && type != 2) return 1;
    if (!reader) {
        CVLog::Log(kLogInfo, "favourites: no reader of the old caches, left untouched");
        return 1;
    }
    const char* const* caches = type == 1 ? kPoiCaches : kPathCaches;
    int ok = 1;
    for (int c = 0; c < 2; ++c) {
        std::vector<std::string> values;
        int format = 0;
        if (!reader->ReadCache(dir, caches[c], values, format)) continue;
        std::vector<CVBundle> entries(values.size());
        bool converted = true;
        // Keys only need to differ from each other here; the store steps past stored ones.
        const unsigned long long tick = V_GetTickCount();
        for (size_t i = 0; i < values.size() && converted; ++i) {
            const CVString placeholder(std::to_string(tick + i).c_str());
            converted = MakeEntry(caches[c], values[i], format, placeholder, entries[i]);
        }
        if (!converted || !fav.AddImported(entries, tick) || !reader->DeleteCache(dir, caches[c])) ok = 0;
    }
    return ok;
}

}  // namespace _tavmo_framework
