// funopen over glibc's fopencookie.
#include "ndkshim/funopen.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

struct Cookie {
    void* user;
    int (*readfn)(void*, char*, int);
    int (*writefn)(void*, const char*, int);
    off_t (*seekfn)(void*, off_t, int);
    int (*closefn)(void*);
};

ssize_t CookieRead(void* c, char* buf, size_t size) {
    Cookie* cookie = static_cast<Cookie*>(c);
    int n = cookie->readfn(cookie->user, buf, size > INT_MAX ? INT_MAX : static_cast<int>(size));
    return n < 0 ? -1 : n;
}

ssize_t CookieWrite(void* c, const char* buf, size_t size) {
    Cookie* cookie = static_cast<Cookie*>(c);
    int n = cookie->writefn(cookie->user, buf, size > INT_MAX ? INT_MAX : static_cast<int>(size));
    // glibc treats 0 as an error as well; never report more than was asked.
    if (n <= 0) return -1;
    return static_cast<size_t>(n) > size ? static_cast<ssize_t>(size) : n;
}

int CookieSeek(void* c, off64_t* pos, int whence) {
    Cookie* cookie = static_cast<Cookie*>(c);
    if (!cookie->seekfn) {
        errno = ESPIPE;
        return -1;
    }
    off_t result = cookie->seekfn(cookie->user, static_cast<off_t>(*pos), whence);
    if (result < 0) return -1;
    *pos = result;
    return 0;
}

int CookieClose(void* c) {
    Cookie* cookie = static_cast<Cookie*>(c);
    int rc = cookie->closefn ? cookie->closefn(cookie->user) : 0;
    free(cookie);
    return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" FILE* funopen(const void* user, int (*readfn)(void*, char*, int), int (*writefn)(void*, const char*, int),
                         off_t (*seekfn)(void*, off_t, int), int (*closefn)(void*)) {
    if (!readfn && !writefn) {
        errno = EINVAL;
        return nullptr;
    }
    Cookie* cookie = static_cast<Cookie*>(malloc(sizeof(Cookie)));
    if (!cookie) return nullptr;
    *cookie = Cookie{const_cast<void*>(user), readfn, writefn, seekfn, closefn};
    cookie_io_functions_t io = {};
    io.read = readfn ? CookieRead : nullptr;
    io.write = writefn ? CookieWrite : nullptr;
    io.seek = CookieSeek;
    io.close = CookieClose;
    const char* mode = readfn && writefn ? "r+" : (readfn ? "r" : "w");
    FILE* f = fopencookie(cookie, mode, io);
    if (!f) free(cookie);
    return f;
}
