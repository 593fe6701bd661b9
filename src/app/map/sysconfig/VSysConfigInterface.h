// The settings store component: typed settings under string keys, kept by
// the file key/value storage component. Hosts create it through
// IVSysConfigFactory (interface id kSysConfigInterfaceId), call Load once
// with a storage location, then read and write keys; the engine itself
// neither registers nor loads it.
//
// Results: 1 for success, 0 for failure; QueryInterface and the factory
// answer V_S_OK or V_E_NOTIMPL (out untouched).
//
// Threads: any thread (see CVSysConfig).
#pragma once

#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::CVString;
using _tavmo_vi::VHRESULT;

inline constexpr char kSysConfigInterfaceId[] = "tavmo_map_sysconfig_engine";

// Slots in this order; the bodies are defaults of a store that has nothing.
class IVSysConfigInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // Opens the storage with (first, second, mode, int1, int2, int3) and,
    // when oldFile is not empty, imports that settings file of an earlier
    // version once (CSysConfigMan).
    virtual int Load(const CVString& /*first*/, const CVString& /*second*/, const CVString& /*mode*/, int /*int1*/,
                     int /*int2*/, int /*int3*/, const CVString& /*oldFile*/) {
        return 0;
    }
    // A write replaces whatever the key held, of any type.
    virtual int SetKey(const CVString& /*key*/, int /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, unsigned int /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, const CVString& /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, unsigned short /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, float /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, double /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, char* /*data*/, int /*length*/) { return 0; }
    // A read leaves out untouched when the key is missing (or holds a value
    // of another width).
    virtual int GetKey(const CVString& /*key*/, int& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, unsigned int& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, CVString& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, unsigned short& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, float& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, double& /*out*/) { return 0; }
    // A new buffer the caller frees with CVMem::Deallocate.
    virtual int GetKey(const CVString& /*key*/, char*& /*data*/, int& /*length*/) { return 0; }
    // Writes the default settings.
    virtual int Reset() { return 0; }
    // Makes every write so far durable.
    virtual int Save() { return 0; }

protected:
    ~IVSysConfigInterface() = default;
};

struct IVSysConfigFactory {
    // The process-wide store with one more reference, for kSysConfigInterfaceId.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
