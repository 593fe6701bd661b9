// Request signatures and tokens: HMAC-SHA-256 over the UTF-8 of a parameter
// text, in lower-case hex. The keys come from the engine's settings (the URL
// sign key and the URL token key, empty by default) through SetSignKey and
// SetTokenKey; they are secrets: never log them.
//
// Threads: any thread; the keys and paths are guarded by a leaf lock.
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
    // token = the HMAC of text under the token key (no salt); extra is not
    // read. 0, token untouched, when no token key is set or hashing fails.
    static int SignNew(const CVString& text, CVString& token, const CVString& extra);
    // Replaces the token key (null or empty: none).
    static void SetTokenKey(const char* utf8);
    // The two directories a search initialisation names ("path": the data
    // directory, "pathd": the download directory), kept for their readers.
    static void SetPath(const CVString& path, const CVString& pathd);
    static void GetPath(CVString& path, CVString& pathd);
    // out = the string values of b as "key=value" joined by "&", in key
    // order; values URL-encoded when encode is non-zero (keys as they are);
    // other kinds of value are left out. 1 (out empty when nothing is left).
    static int STDUri(const CVBundle& b, CVString& out, int encode);
    // URL-encodes every string value of b in place when encode is non-zero
    // (keys and other kinds of value as they are); 1.
    static int STDLUrl(CVBundle& b, int encode);
};

}  // namespace _tavmo_vi
