// The component registry: one factory function per class-id string. A caller
// asks for a component by class id and interface id; the registry hands the
// interface id and the out pointer to the registered factory.
// Threads: any thread; registrations and creations take the registry lock.
#pragma once

#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

using _tavmo_vi::V_E_FAIL;
using _tavmo_vi::V_E_NOINTERFACE;
using _tavmo_vi::V_E_NOTIMPL;
using _tavmo_vi::V_S_OK;

// Base of every component interface: these three come first, in this order.
// No destructor: a component is destroyed through its own class.
class IVInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& iid, void** out) = 0;
    virtual int Release() = 0;
    virtual int AddRef() = 0;
};

typedef VHRESULT (*VComFactoryFn)(const CVString& iid, void** out);

class CVComServer {
public:
    static VHRESULT InitComServer();
    static VHRESULT UnitComServer();
    // V_E_FAIL when the registry is not initialised or the class id is
    // registered already (the first factory stays).
    static VHRESULT ComRegist(const CVString& clsid, VComFactoryFn factory);
    // V_E_FAIL (out untouched) when the registry is not initialised or the
    // class id is unknown; else the factory's status. The factory runs under
    // the registry lock, which the same thread may take again.
    static VHRESULT ComCreateInstance(const CVString& clsid, const CVString& iid, void** out);

private:
    static CVMapStringToPtr* m_pCLSID2FFMap;
    static CVMutex m_mutex;
};

// Factories of components this build does not carry: V_E_NOTIMPL always.
struct IVDiagnoseFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVDiagnoseMonitorFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVMsgCenterFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVUserInfoSecuryFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVIntegralFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
struct IVSyncDataFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
