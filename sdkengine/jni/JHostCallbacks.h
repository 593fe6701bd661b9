// The bridge's host callbacks: forwarders registered with CVHostCallbacks
// that ask the host's NABaseMap.onHostCallback, and the rewriting of a
// layer-data reply's callback flags into the registry's handles.
//
// Forwarders, by (family, key) and the signature their layer finds them by:
//   ("routeicon", "cb")            void (long long)
//   ("routeicon", "statcb")        void (unsigned long long)
//   ("carlabel", "statcb")         void (unsigned long long)
//   ("carlabel", "camera")         int ()          the host's answer
//   ("carlabel", "nocondition")    int (CVString const&)   the host's answer
// A reply names them by a Java true under "cb", "statcb" or "callback"
// (a car label's "callback" is "camera", its "cb" "nocondition").
//
// Threads: forwarders on the calling thread, which the VM attaches when it
// is not yet; no lock of the bridge is held while Java runs.
#pragma once

#include <jni.h>

#include <string>

#include "vi/vos/VBundle.h"

namespace tavmo_map {
namespace jni {

// Registers the forwarders and keeps onHostCallback of cls (loading
// thread); false when the method is missing (nothing registered).
bool RegisterHostCallbacks(JNIEnv* env, jclass cls);

// The host's answer to (family, key, value, text), or 0 when the host
// cannot be asked or throws (logged).
int CallHost(const char* family, const char* key, long long value, const CVString* text);

// The family of the layer at address: "routeicon" or "carlabel" when a
// listed view names it by that tag (a view's first layer of the tag);
// empty otherwise. The address is never dereferenced.
std::string LayerFamily(unsigned long layer);

// In reply and its nested bundles, "cb", "statcb" and "callback" set to
// true become the handle of the layer's family for that key; every other
// value under those keys is dropped (one log line a reply).
void ResolveHostCallbacks(CVBundle& reply, unsigned long layer);

}  // namespace jni
}  // namespace tavmo_map
