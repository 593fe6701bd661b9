// CZVDEDataCfg: the data configuration engine of the map data engine. It owns
// every configuration record of the data layer, loads them from five
// directories (Init), answers the configuration actions (OnCommand), takes
// over a newly loaded indoor list (onCfgUpdated) and records the local
// versions of an imported map theme (OnMapThemeImport).
//
// Directories end in a path separator; file names are directory + base name
// + suffix. The offline data source and the offline city manager use the
// records in place (public members), under the records' own mutexes.
//
// Lock order: the user city records' mutex before the city directory's
// mutex; the version lock alone. The indoor configuration lock guards the
// indoor configuration pointer only: readers hold lockIDRCfg/unlockIDRCfg
// around every use of getIDRCfg; it is taken with no other lock of this
// class and nothing is called out while it is held.
//
// Threads: Init once, then OnCommand and the other operations from any
// thread; the engine starts no thread.
#pragma once

#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/datacfg/ZVDCListRecords.h"
#include "app/map/basemap/datacfg/ZVDCOperation.h"
#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/datacfg/ZVDCWifilog.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

// The argument of actions 111 and 115: a picture handed over to the engine.
struct tagZVDEImageArg {
    unsigned char* data;
    int length;
};

class CZVDEDataCfg : public ICfgChangeListener {
public:
    CZVDEDataCfg();
    ~CZVDEDataCfg() override;
    CZVDEDataCfg(const CZVDEDataCfg&) = delete;
    CZVDEDataCfg& operator=(const CZVDEDataCfg&) = delete;

    // Configuration, style resource, indoor data, offline map data (".../vmp/h/")
    // and temporary directories. 0 (nothing created or loaded) when any is
    // empty; otherwise creates the missing directories, loads every record
    // (a record that fails to load stays empty) and returns 1.
    int Init(CVString& cfgDir, CVString& styleDir, CVString& idrDir, CVString& vmpDir, CVString& tmpDir);
    // 103, 104, 109, 111, 115, 116, 119; 0 for any other action and for the
    // null arguments of 109, 111, 115, 116 and 119.
    int OnCommand(EZVDBAction action, void* arg, void** out);

    int OnDircityUpdate();
    int OnHotcityUpdate();
    // The engine's directory in *out (not owned by the caller): 1; 0 for null.
    int OnDircityGetHandle(CZVDCDirectory** out);
    int OnDOMResDefault(unsigned char* data, int length);
    int OnHEMResDefault(unsigned char* data, int length);
    // Records the versions of the theme's ".sty" and ".rs" files: 1; 0 for a
    // missing theme folder or an unreadable file (nothing recorded).
    int OnMapThemeImport(int theme);

    // Takes fresh over (it inherits the current one's user records) and
    // frees the current one; the engine listens to fresh from then on.
    void onCfgUpdated(CZVDCIDRCfg* fresh) override;
    // Non-zero when taken.
    int lockIDRCfg() { return m_idrLock.Lock(); }
    void unlockIDRCfg() { m_idrLock.Unlock(); }
    // No lock taken: callers hold lockIDRCfg.
    CZVDCIDRCfg* getIDRCfg() { return m_pIDRCfg; }

    // Empties the records (see the members' own Release).
    void Release();

    CZVDCVersion m_version;
    CZVDCDirectory m_directory;
    CZVDCHotcity m_hotcity;
    CZVDCHEMCfg m_hemCfg;
    CZVDCDOMStyle m_domStyle;
    CZVDCStyle m_idrStyle;
    CZVDCMapRes m_idrRes;
    CZVDCWifilog m_wifilog;
    CZVDCUserdat m_userdat;
    CZVDCTrafficCfg m_trafficCfg;
    CZVDCOperation m_operation;
    CZVDCTravel m_travel;

private:
    // Steps of Init under the user records' mutex.
    void ChangeFormat();
    void RefreshNames();

    // Owned (VNEW); null until Init. Guarded by m_idrLock.
    CZVDCIDRCfg* m_pIDRCfg = nullptr;
    // See the first paragraph; created by Init.
    _tavmo_vi::CVMutex m_idrLock;
};

}  // namespace _tavmo_framework
