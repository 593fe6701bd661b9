// CResultAdapter: a JSON search reply to the host's bundle. The reply's
// "result"."type" (or the caller's type) picks the parser of
// CCommonDetailResult or CSugBCListResult; the type is stored as the int
// "result_type" before the parser fills the rest.
//
// Threads: any thread; no state.
#pragma once

#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

class CResultAdapter {
public:
    // length bytes of UTF-8 JSON text; resultType -1 when the caller names
    // none. 1 when the parser of the type answered 1; 0 for an empty or
    // unparsable text, no type, a type without a parser or a failed parse
    // ("result_type" is set whenever a type was found).
    static int ParserJsonBufToBundle(const char* buffer, int length, int resultType, CVBundle& result);
};

}  // namespace _tavmo_framework
