// The common parameter cache component "tavmo_base_commonmemcache_0": the
// process-wide store of the device and request parameters every
// data-service request carries (screen, density, OS and SDK versions,
// device model, user id, channel, network type, experiment tags...). The
// host fills it with a whole bundle (Init) and then key by key (SetKey);
// engines read single values (GetKey) and the common query-string tail
// (GetPhoneInfoUrl). One instance per process, created by the factory and
// destroyed by the Release that drops its last reference.
//
// Threads: any thread.
#pragma once

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVPoint;

inline constexpr char kCommonMemCacheClassId[] = "tavmo_base_commonmemcache_0";
inline constexpr char kCommonMemCacheInterfaceId[] = "tavmo_base_commonmemcache_interface";

// Slots in this order; the implementing class adds its destructor after them.
class IVCommonMemCacheInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOTIMPL; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // Replaces every parameter with params; fills "os", "im", the screen
    // size and the density from the device where params lack them.
    virtual void Init(const CVBundle& /*params*/) {}
    // Each stores one value (unsigned and 16-bit values as integers, same
    // bits / zero-extended); 1 when stored, 0 for an empty key (or an empty
    // string value, which keeps the old one).
    virtual int SetKey(const CVString&, int) { return 0; }
    virtual int SetKey(const CVString&, unsigned int) { return 0; }
    virtual int SetKey(const CVString&, const CVString&) { return 0; }
    virtual int SetKey(const CVString&, unsigned short) { return 0; }
    virtual int SetKey(const CVString&, float) { return 0; }
    virtual int SetKey(const CVString&, double) { return 0; }
    virtual int SetKey(const CVString&, const CVBundle&) { return 0; }
    // Copies a string value; out untouched (0) when the key holds none.
    virtual int GetKey(const CVString&, CVString&) { return 0; }
    // out = the integer value, 0 for a missing key.
    virtual int GetKey(const CVString&, int&) { return 0; }
    // Copies a bundle value; out untouched (0) when the key holds none.
    virtual int GetKey(const CVString&, CVBundle&) { return 0; }
    // The common query-string tail, ending with "&ctm=" and the time: full
    // (shortForm 0) or short, plain (urlEncode 0) or URL-encoded. extra is
    // not read. 0, out untouched, when "zquid" cannot be enciphered.
    virtual int GetPhoneInfoUrl(CVString& /*out*/, int /*urlEncode*/, int /*shortForm*/, int /*extra*/) { return 0; }
    // The same parameters as string values of out (other keys stay).
    virtual int GetPhoneInfoBundle(CVBundle& /*out*/, int /*urlEncode*/, int /*shortForm*/) { return 0; }
    // The scrambled device summary (mb, os, sv, cuid and, with withLocation,
    // the location); 0, out untouched, on failure.
    virtual int GetSataInfo(CVString& /*out*/, int /*withLocation*/, CVPoint /*location*/) { return 0; }
    // Enciphers in with the key of keyName ("rolde", "kevrant"; any other
    // name: the service key); 0, out untouched, for an empty keyName or a
    // cipher failure.
    virtual int EnCrypt(const CVString& /*in*/, CVString& /*out*/, const CVString& /*keyName*/) { return 0; }
    // A count that rises with every Init and every stored SetKey: a reader
    // that finds it unchanged may keep the values it read before. 0 when the
    // implementation keeps no count (read every time).
    virtual unsigned long long GetChangeCount() { return 0; }

protected:
    ~IVCommonMemCacheInterface() = default;
};

struct IVCommonMemCacheFactory {
    // The process-wide cache for kCommonMemCacheInterfaceId and a non-null
    // out, with one more reference; V_E_NOTIMPL otherwise (out untouched).
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
