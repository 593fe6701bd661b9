// The import of the old favourite caches. Their file layout is known to no
// code here, so they are read through a CVFavLegacyReader; without one the
// caches stay as they are. Records become the bundles of VFavRecords.h,
// stored under new unique keys in one commit; a cache is deleted only after
// that commit and a count check.
//
// Threads: the caller's; the component takes its own lock.
#pragma once

#include <string>
#include <vector>

#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CVFavrite;

class CVFavLegacyReader {
public:
    virtual ~CVFavLegacyReader() = default;
    // The values of the cache named cache in dir, in its order, without its
    // "data_version" and "dataformat_version" entries; formatVersion is the
    // latter's value (0 when absent). False when there is no such cache.
    virtual bool ReadCache(const CVString& dir, const char* cache, std::vector<std::string>& values,
                           int& formatVersion) = 0;
    // Removes the cache's files.
    virtual bool DeleteCache(const CVString& dir, const char* cache) = 0;
};

class CVFavAdapter {
public:
    // The route layout of "favpathcache" records with this format version.
    static constexpr int kCurrentPathFormat = 3002;

    // Imports the caches of type (1 places, 2 routes) into fav; 1 when every
    // present cache was imported and deleted, or none was present.
    static int Import(CVFavrite& fav, CVFavLegacyReader* reader, const CVString& dir, int type);
    // The bundle stored for one value of cache under key; false when the
    // value is no record or text of that cache.
    static bool MakeEntry(const char* cache, const std::string& value, int formatVersion, const CVString& key,
                          CVBundle& out);
};

}  // namespace _tavmo_framework
