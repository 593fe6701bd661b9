// The object factory behind CZVDBGeoObjSet::ConstructGeoObject and
// CopyConstructGeoObject: one entry per geo-object type code, naming the
// class its objects are built as. Several codes share a class (4, 31 and 34
// the arc; 7 and 23 the flat region). Objects are made with the class's own
// (pooled) operator new and owned by a shared pointer that deletes them.
//
// Threads: any thread (the table is constant).
#pragma once

#include <memory>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"

namespace _tavmo_framework {

// True when the code builds a class.
bool ZVDBHasGeoObjClass(int code);

// Wraps a pooled object in an owning shared pointer; empty for null.
template <class T>
std::shared_ptr<CZVDBGeoObj> ZVDBShareGeoObj(T* raw) {
    if (!raw) return std::shared_ptr<CZVDBGeoObj>();
    return std::shared_ptr<CZVDBGeoObj>(raw);
}

}  // namespace _tavmo_framework
