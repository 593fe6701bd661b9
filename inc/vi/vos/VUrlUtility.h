// Request signatures: HMAC-SHA-256 over the UTF-8 of a parameter text, in
// lower-case hex. The key comes from the engine's settings (the URL sign
// key, empty by default) through SetSignKey; it is a secret: never log it.
//
// Threads: any thread; the key is guarded by a leaf lock.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVUrlUtility {
public:
    // signature = the signature of text; extra is not read. 0, signature
    // untouched, when no key is set or hashing fails.
    static int Sign(const CVString& text, CVString& signature, const CVString& extra);
    // A pair other than (0, 0) makes Sign cover text + ":" + first + ":" +
    // second (decimal); (0, 0) the text alone.
    static void SetSelfSalt(int first, int second);
    // Replaces the key (null or empty: none).
    static void SetSignKey(const char* utf8);
    // out = the string values of b as "key=value" joined by "&", in key
    // order; values URL-encoded when encode is non-zero (keys as they are);
    // other kinds of value are left out. 1 (out empty when nothing is left).
    static int STDUri(const CVBundle& b, CVString& out, int encode);
};

}  // namespace _tavmo_vi
