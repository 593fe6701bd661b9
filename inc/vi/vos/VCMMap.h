// CVCMMap: text conversion between UTF-16 and multibyte text, and URL
// encoding. Code pages 0 (the system's multibyte text) and 65001 are both
// UTF-8; any other code page is refused (0 / null). Invalid UTF-8 decodes to
// U+FFFD (one per maximal invalid sequence); a lone surrogate encodes as the
// UTF-8 of U+FFFD. All members are thread-safe.
//
// Threads: any thread.
#pragma once

#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVCMMap {
public:
    enum : unsigned { kCodePageSystem = 0, kCodePageUtf8 = 65001 };

    // Non-zero on success; calls nest (each GlobalInit wants a GlobalUnInit).
    // The conversions work before GlobalInit too.
    static int GlobalInit();
    static int GlobalUnInit();
    // True while GlobalInit calls outnumber GlobalUnInit calls.
    static bool IsInitialized();

    // UTF-8 of s into buf. Null buf (or size <= 0 with null buf): the bytes
    // needed, without the NUL. Otherwise writes at most size - 1 bytes (whole
    // characters only) and a NUL; returns the bytes written; 0 when size <= 0.
    static int UnicodeToUtf8(const CVString& s, char* buf, int size);
    // byteLen -1: up to the NUL. Null s gives an empty string.
    static CVString Utf8ToUnicode(const char* s, int byteLen = -1);

    // srcLen -1: up to and including the NUL (which is then converted and
    // counted too); otherwise exactly srcLen units / bytes, no NUL added.
    // dst null or dstSize 0: returns the size needed. When the result does not
    // fit in dstSize, nothing is written and 0 is returned. 0 also for an
    // unknown code page or bad arguments.
    static int WideCharToMultiByte(unsigned codePage, const unsigned short* src, int srcLen, char* dst, int dstSize);
    static int MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, unsigned short* dst, int dstSize);

    // NUL-terminated multibyte text in a CVMem block (caller frees with
    // CVMem::Deallocate); null on failure or an unknown code page.
    static char* ToString(unsigned codePage, const CVString& s);
    // Validated copy of UTF-8 text (invalid sequences become U+FFFD) in a new
    // NUL-terminated CVMem block; outLen = its bytes without the NUL. len -1:
    // up to the NUL. Null (outLen 0) on failure or null input.
    static char* Utf8ToAnsic(const char* utf8, int len, int& outLen);

    // Percent-encodes the UTF-8 of s: every byte except A-Z a-z 0-9 - _ . ~
    // becomes %XX (upper-case hex).
    static CVString UrlEncode(const CVString& s);
    // The same over bytes as given (len -1: up to the NUL).
    static CVString UrlEncode(const char* utf8, int len = -1);
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVCMMap;
