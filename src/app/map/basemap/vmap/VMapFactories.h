// Factories of the components the map controller creates by class id. The
// components this build does not carry yet answer not-implemented
// (0x80004001); a family that lands replaces its placeholder body.
#pragma once

#include "app/comserver/VComServer.h"

struct IVBasemapFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVBasemapIndoorFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVTrafficFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVHeatmapFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVBarLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVBasemappoiFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVBasemappoiIndoorFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVMapDataengineFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVStyleFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVExtensionFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVDynamicMapLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVSDKLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVSDKHeatMapLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVSDKTileLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVLocationLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCompassFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVItemFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVNaviNodeFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVWalkArRouteFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVWalkArNodeLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVWalkTrackFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVWalkIndoorLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVNavigationFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVWalkNaviLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarNavigationFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCruiseFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarNaviNodeFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarExtensionFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVRouteIconLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarLabelLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarMGLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVMockLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarCompassFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
// The data engine's sub-engine families (one id each).
struct IVZVDEItsFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVZVDEDomFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVZVDEHemFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVZVDEBarFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVCarMinimapMaskLayerFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
