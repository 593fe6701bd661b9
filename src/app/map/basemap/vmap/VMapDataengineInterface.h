// IVMapDataengineInterface: the map data engine as the controller and the
// layers see it. Every slot has a body: QueryInterface answers
// not-implemented, operations with a value answer 0 (or null), the others do
// nothing; the engine overrides what it serves.
#pragma once

#include "app/map/basemap/vmap/comserver/VComServer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

class CZVDBID;
class CZVDBEntiySet;
class CZVDEDataNavi;
class IVZVDBaseInterface;

enum EZVDEQueryType : int {};
enum EZVDELabelType : int {};
// Numbered commands of OnCommand.
enum EZVDBAction : int {};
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
    virtual int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID, CZVDBID&>&, int, CVBundle*,
                         unsigned int, CVRect*) {
        return 0;
    }
    virtual int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVString, CVArray<CZVDBID, CZVDBID&>&, int) {
        return 0;
    }
    virtual int IsExisted(EZVDEQueryType, CVArray<CZVDBID, CZVDBID&>&) { return 0; }
    virtual int GetIDThumb(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID, CZVDBID&>&, int) {
        return 0;
    }
    virtual int GetIDTab(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID, CZVDBID&>&,
                         CVArray<CZVDBID, CZVDBID&>&, CVBundle*) {
        return 0;
    }
    virtual CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID*, int, CVBundle*) { return nullptr; }
    virtual CZVDBEntiySet* GetLable(EZVDEQueryType, unsigned short, tagQuadrangle*, EZVDELabelType, CVBundle*) {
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
    virtual CZVDEDataNavi* GetNavi() { return nullptr; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual void SetNaviReq(int) {}
    virtual void SetSceneType(int) {}
    virtual void RecycleMemory(EZVDEQueryType, int) {}
    virtual void SetLowMemoryMode(int) {}

protected:
    IVMapDataengineInterface() = default;
};
