// Helpers of the walk-end operation uploads shared by the guidance control
// and the flat API: the operation service's base, the signing of a bundle's
// standard text and the process-wide request ids.
//
// Threads: any thread.
#pragma once

#include <string>

#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

namespace walk_navi {

// The operation service's base with its path ("<client base>/opn/zt/" while
// the new-domain switch is on, else "<operation base>/"): 1, or 0 and out
// empty without a usable base.
int GetOperationServiceBase(_tavmo_vi::CVString& out);
// Signs b's standard text (values URL-encoded) with the application key and
// desKey: sign = MD5 of text + "&token=" + key, des = URL-encoded Base64 of
// its DES. 1, or 0 with both outputs untouched (no key, empty text).
int SignOperationBundle(const _tavmo_vi::CVBundle& b, const std::string& desKey, _tavmo_vi::CVString& sign,
                        _tavmo_vi::CVString& des);
// The next request id: 4096 ... 65534, then 4096 again; never the same one
// to two callers in a round.
unsigned NextOperationRequestId();

}  // namespace walk_navi
