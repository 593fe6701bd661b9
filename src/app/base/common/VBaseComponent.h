// The shape every base-service component shares.
//
// An interface class IV<Name>Interface (namespace _tavmo_framework) whose
// first three virtual operations are, in slot order, QueryInterface,
// Release and AddRef, followed by the service's own; every operation has a
// default body (QueryInterface answers V_E_NOINTERFACE, the others 0). One
// implementing class overrides them all and keeps the reference count. A
// factory IV<Name>Factory with a static CreateInstance(iid, out) is what the
// component registry calls by class id.
//
// Status codes (vi/vos/VTypes.h): V_S_OK; V_E_NOTIMPL for a null out, an
// interface id that is not exactly the component's own, or a service this
// build does not provide (the out target is then left alone); V_E_FAIL from
// the registry (class id unknown, or registered already).
//
// Threads: any thread.
#pragma once

#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::CVString;
using _tavmo_vi::VHRESULT;

// Whether a factory or QueryInterface may answer: out is not null and iid
// equals own exactly.
inline bool VAsksFor(const CVString& iid, void** out, const char* own) { return out != nullptr && iid == own; }

}  // namespace _tavmo_framework
