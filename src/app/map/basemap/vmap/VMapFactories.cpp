#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VSearchEngineInterface.h"

#define VMAP_PLACEHOLDER_FACTORY(Name) \
    VHRESULT Name::CreateInstance(const CVString&, void**) { return V_E_NOTIMPL; }

