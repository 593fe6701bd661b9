// IVMapDataengineInterface: the map data engine as the controller and the
// layers see it. Every slot has a body: QueryInterface answers
// not-implemented, operations with a value answer 0 (or null), the others do
// nothing; the engine overrides what it serves.
#pragma once

#include "app/comserver/VComServer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {
class CZVDBID;
class CZVDBEntiySet;
class CZVDEDataNavi;
}  // namespace _tavmo_framework
class IVZVDBaseInterface;

// The kind of data a request is for; each names one sub-engine of the engine.
enum EZVDEQueryType : int {
    ZVDE_QUERY_INVALID = -1,
    ZVDE_QUERY_MAP = 1,
    ZVDE_QUERY_ITS = 16,         // real-time traffic
    ZVDE_QUERY_DOM = 256,        // satellite images
    ZVDE_QUERY_DOM_MAP = 257,    // satellite images with the map's roads
    ZVDE_QUERY_INDOOR = 4112,    // served by the map sub-engine
    ZVDE_QUERY_HEM = 0x1000001,  // heat map
    ZVDE_QUERY_MIST = 0x1000002,
    ZVDE_QUERY_OPT = 0x1000003,
    ZVDE_QUERY_RESERVED4 = 0x1000004,
    ZVDE_QUERY_BAR = 0x1000006,  // POI info bars
    ZVDE_QUERY_RESERVED7 = 0x1000007,
    ZVDE_QUERY_RESERVED8 = 0x1000008,
    ZVDE_QUERY_RESERVED9 = 0x1000009,
};
// The labels GetLable hands out.
enum EZVDELabelType : int {
    ZVDE_LABEL_INVALID = -1,
    ZVDE_LABEL_ALL = 0,  // point labels and merged road names
    ZVDE_LABEL_POI = 1,
    ZVDE_LABEL_ARC = 16,     // road names
    ZVDE_LABEL_EVENT = 256,  // traffic events (query type 16)
};
// Numbered commands of OnCommand; the handlers give the codes their meaning.
enum EZVDBAction : int {
    ZVDB_ACTION_INVALID = -1,
    ZVDB_ACTION_LABELICON_LENGTH = 1400,
    ZVDB_ACTION_LABELICON_CLEAR = 1401,
    ZVDB_ACTION_LABELICON_FLUSH = 1402,
};
typedef EZVDBAction EBVDBAction;

// The in record of command 803: a new heat-map type and the uid that the
// heat-map requests carry.
struct VHeatMapTypeCommand {
    int type = 0;
    CVString uid;
};

// The in record of commands 1504 and 1505: the universal layer type (1504)
// or the filter (1505) first; then, for 1504, the controller, the collision
// value and, when aggregated (collision 3), the four aggregation values.
struct VUniversalLayerCommand {
    CVString text;
    void* controller = nullptr;
    int collision = 0;
    int aggregated = 0;
    int styleId = 0;
    int levelFrom = 0;
    int levelTo = 0;
    int radius = 0;
};

class IVMapDataengineInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int Init(CVString /*cfgRoot*/, CVString /*styleRes*/, CVString /*idrRes*/, CVString /*vmpRoot*/,
                     CVString /*tmpRoot*/, CVString /*tmpPast*/, const CVString& /*importRoot*/,
                     const CVSize& /*viewSize*/, int /*screenType*/, int /*mapTmpMax*/, int /*domTmpMax*/,
                     int /*itsTmpMax*/, int /*ssgTmpMax*/) {
        return 0;
    }
    virtual int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<_tavmo_framework::CZVDBID>&, int,
                         CVBundle*, unsigned int, CVRect*) {
        return 0;
    }
    virtual int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVString, CVArray<_tavmo_framework::CZVDBID>&,
                         int) {
        return 0;
    }
    virtual int IsExisted(EZVDEQueryType, CVArray<_tavmo_framework::CZVDBID>&) { return 0; }
    virtual int GetIDThumb(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<_tavmo_framework::CZVDBID>&, int) {
        return 0;
    }
    virtual int GetIDTab(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<_tavmo_framework::CZVDBID>&,
                         CVArray<_tavmo_framework::CZVDBID>&, CVBundle*) {
        return 0;
    }
    virtual _tavmo_framework::CZVDBEntiySet* GetBacks(EZVDEQueryType, _tavmo_framework::CZVDBID*, int, CVBundle*) {
        return nullptr;
    }
    virtual _tavmo_framework::CZVDBEntiySet* GetLable(EZVDEQueryType, unsigned short, tagQuadrangle*, EZVDELabelType,
                                                      CVBundle*) {
        return nullptr;
    }
    // -1 when nobody handles the command.
    virtual int OnCommand(EZVDBAction, void*, void**) { return 0; }
    virtual void DataRelease() {}
    virtual void ReleaseCacheData() {}
    virtual IVZVDBaseInterface* GetIts() { return nullptr; }
    virtual IVZVDBaseInterface* GetDom() { return nullptr; }
    virtual IVZVDBaseInterface* GetMap() { return nullptr; }
    virtual IVZVDBaseInterface* GetOpt() { return nullptr; }
    virtual IVZVDBaseInterface* GetIdr() { return nullptr; }
    virtual _tavmo_framework::CZVDEDataNavi* GetNavi() { return nullptr; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual void SetNaviReq(int) {}
    virtual void SetSceneType(int) {}
    virtual void RecycleMemory(EZVDEQueryType, int) {}
    virtual void SetLowMemoryMode(int) {}

protected:
    IVMapDataengineInterface() = default;
};
