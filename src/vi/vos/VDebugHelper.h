// Engineering mode: request-address overrides for testing. While the mode is
// on, a request URL that contains every word of a stored key is redirected to
// the address stored for that key, keeping the request's query string.
//
// The mode is only ever switched on by EnterEngineeringMode; Init never turns
// it on, and overrides left in "dh.sdb" by an earlier run are discarded. An
// override is accepted (and applied) only when its host is one of the hosts
// configured with AddAllowedHost; by default none is.
//
// Lock order: database lock, then map lock. The map lock is never held across
// database work or callbacks.
//
// Threads: any thread.
#pragma once

#include <atomic>
#include <functional>

#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

class CVDatabase;

// Hears the events of one key: 0 its override was stored or changed; 1 it was
// deleted, or engineering mode was quit. Allocated with new by the registrant,
// owned by the helper from SetCallBack on.
typedef std::function<void(int)> CVDebugHelperCallBack;

class CVDebugHelper {
public:
    enum { kEventSet = 0, kEventRemoved = 1 };

    // The process-wide instance (created on first use, destroyed at exit).
    static CVDebugHelper* GetInstance();

    // A separate instance (tests simulate a restart with a second one).
    CVDebugHelper();
    ~CVDebugHelper();

    // 1 when it did the work (mode out 0: the mode starts off); 0 when already
    // initialised or the directory is empty (mode out = the mode flag), or the
    // directory cannot be created (mode out untouched).
    int Init(const CVString& directory, int& modeOn);
    int EnterEngineeringMode();
    int QuitEngineeringMode();
    bool IsEngineeringMode();

    // Hosts (host or host:port) that overrides may point to.
    void AddAllowedHost(const CVString& host);
    void ClearAllowedHosts();

    int SetTestAddress(const CVString& key, const CVString& address);
    int DelTestAddress(const CVString& key);
    bool GetTestAddress(const CVString& key, CVString& address);
    bool GetTestAddress(CVMapStringToString& map);
    void SetCallBack(const CVString& key, CVDebugHelperCallBack* callback);

    bool PreSetUrl(const CVString& url, CVString& newUrl, CVString& newHost);

private:
    CVDebugHelper(const CVDebugHelper&) = delete;
    CVDebugHelper& operator=(const CVDebugHelper&) = delete;

    // Host part of an override address as PreSetUrl would give it.
    static CVString HostOf(const CVString& address);
    bool IsHostAllowedLocked(const CVString& host) const;
    void ClearOverrides();
    bool ExecSql(const CVString& sql);
    void Notify(const CVString& key, int event);
    CVString Table() const;

    std::atomic<int> m_nMode;  // written under the database lock
    std::atomic<int> m_bInit;
    CVMapStringToString m_overrides;
    CVString m_tableName;
    CVString m_dbPath;
    CVDatabase* m_pDatabase;
    CVSpinLock m_mapLock;   // guards m_overrides and m_allowedHosts
    CVMutex m_dbLock;       // guards the database and the mode flag
    CVMutex m_callbackLock; // guards m_callbacks
    CVMapStringToPtr m_callbacks;
    CVArray<CVString> m_allowedHosts;
};

}  // namespace _tavmo_vi
