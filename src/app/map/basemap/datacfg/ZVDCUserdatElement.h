// CZVDCUserdatElement: one city's offline data as seen from one side (the
// device's or the data service's): versions, sizes, download state and the
// city's names and place. The version replies produce elements; a user city
// record holds two of them.
//
// A new element has every integer 0, every string empty and state -1.
//
// Threads: one thread at a time may change an element; any number may read
// one that nobody changes.
#pragma once

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVDBMission;

class CZVDCUserdatElement {
public:
    CZVDCUserdatElement() = default;
    CZVDCUserdatElement(const CZVDCUserdatElement&) = default;
    CZVDCUserdatElement& operator=(const CZVDCUserdatElement&) = default;

    // Download progress from a mission of the given type (8 city map data,
    // 9 city search data) that received `received` of `total` bytes; ratio
    // is kept at 100 at most. Returns 1.
    int UpdateRation(int missionType, unsigned int received, int total);
    // The same from the mission's type and received byte count.
    int UpdateRation(CZVDBMission& mission, int total);
    // Sizes of an update: total of both data kinds, and the bytes to fetch
    // (-1 when nothing is to be updated, always -1 for a "g" package).
    int GetSize(int& total, int& patch) const;

    int cityId = 0;
    int control = 0;
    int force = 0;
    int note = 0;
    int subNote = 0;
    CVString name;
    CVString packageName;
    CVString hText;
    int level = 0;
    int x = 0;
    int y = 0;
    int version = 0;
    int guokeRoad = 0;
    int currentVersion = 0;
    int size = 0;
    int patchSize = 0;
    int currentSize = 0;
    int ratio = 0;
    int update = 0;
    int state = -1;
    int hasDiff = 0;
    // 1 when the city is served as a "g" package.
    EOfflineDataType dataType = kOfflineDataDat;
    int gVersion = 0;
    int gSize = 0;
    CVString gDir;
    int searchVersion = 0;
    int searchSize = 0;
    int searchPatchSize = 0;
    int searchCurrentSize = 0;
    int searchUpdate = 0;
    // 1 while an archive of the city waits for the package import's worker;
    // not stored in the user data file.
    int importMark = 0;
};

}  // namespace _tavmo_framework
