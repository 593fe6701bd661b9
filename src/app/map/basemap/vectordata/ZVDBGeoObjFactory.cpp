#include "app/map/basemap/vectordata/ZVDBGeoObjFactory.h"

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include <typeinfo>

#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"

namespace _tavmo_framework {

namespace {

typedef std::shared_ptr<CZVDBGeoObj> GeoObjPtr;

struct FactoryEntry {
    GeoObjPtr (*construct)();
    GeoObjPtr (*copy)(GeoObjPtr const& source);
};

template <class T>
GeoObjPtr Construct() {
    return ZVDBShareGeoObj(new T);
}

template <class T>
GeoObjPtr Copy(GeoObjPtr const& source) {
    std::shared_ptr<T> src = std::dynamic_pointer_cast<T>(source);
    if (!src) return GeoObjPtr();
    T* raw = new T;
    if (!raw) return GeoObjPtr();
    *raw = *src;
    GeoObjPtr copy = ZVDBShareGeoObj(raw);
    // Assignment reports no failure: a copy that came out smaller than its
    // source (of the same class) lost storage it could not allocate.
    if (typeid(*src) == typeid(T) && copy->GetMemSize() != src->GetMemSize()) return GeoObjPtr();
    return copy;
}

template <class T>
constexpr FactoryEntry Entry() {
    return FactoryEntry{&Construct<T>, &Copy<T>};
}

constexpr FactoryEntry kNone{nullptr, nullptr};
constexpr int kCodes = 35;

// Indexed by type code.
const FactoryEntry kEntries[kCodes] = {
    kNone,                               // 0
    kNone,                               // 1
    kNone,                               // 2
    Entry<CZVDBGeoMPointLable>(),        // 3
    Entry<CZVDBGeoBArc>(),               // 4
    Entry<CZVDBGeoBArcLable>(),          // 5
    Entry<CZVDBGeoMArcLable>(),          // 6
    Entry<CZVDBGeoBRegion2D>(),          // 7
    Entry<CZVDBGeoBRegion3D>(),          // 8
    Entry<CZVDBGeoImage>(),              // 9
    Entry<CZVDBGeoMEventLable>(),        // 10
    kNone,                               // 11
    Entry<CZVDBGeoBArc3D>(),             // 12
    Entry<CZVDBGeoBArc3DLable>(),        // 13
    kNone,                               // 14
    kNone,                               // 15
    Entry<CZVDBGeoBBorderRegion2D>(),    // 16
    Entry<CZVDBGeoBPointAngle>(),        // 17
    Entry<CZVDBGeoBArcArrow>(),          // 18
    Entry<CZVDBGeoBArcSingleTexture>(),  // 19
    Entry<CZVDBGeoRoadGradient>(),       // 20
    kNone,                               // 21
    kNone,                               // 22
    Entry<CZVDBGeoBRegion2D>(),          // 23
    Entry<CZVDBGeoBridgePier>(),         // 24
    Entry<CZVDBGeoBuilding3D>(),         // 25
    Entry<CZVDBGeoTunnel>(),             // 26
    Entry<CZVDBGeoBillboard>(),          // 27
    Entry<CZVDBGeoRouteAnimation>(),     // 28
    Entry<CZVDBGeoTextureLayer>(),       // 29
    Entry<CZVDBIsolationLine>(),         // 30
    Entry<CZVDBGeoBArc>(),               // 31 traffic line
    Entry<CZVDBGeoTrafficLineStatus>(),  // 32
    kNone,                               // 33
    Entry<CZVDBGeoBArc>(),               // 34 footmark track
};

const FactoryEntry& EntryOf(int code) { return code >= 0 && code < kCodes ? kEntries[code] : kNone; }

}  // namespace

bool ZVDBHasGeoObjClass(int code) { return EntryOf(code).construct != nullptr; }

std::shared_ptr<CZVDBGeoObj> CZVDBGeoObjSet::ConstructGeoObject(EZVDBGeoObjType code) {
    const FactoryEntry& e = EntryOf(code);
    return e.construct ? e.construct() : GeoObjPtr();
}

std::shared_ptr<CZVDBGeoObj> CZVDBGeoObjSet::CopyConstructGeoObject(EZVDBGeoObjType code,
                                                                    std::shared_ptr<CZVDBGeoObj> const& source) {
    const FactoryEntry& e = EntryOf(code);
    return e.copy ? e.copy(source) : GeoObjPtr();
}

}  // namespace _tavmo_framework
