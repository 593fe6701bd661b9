// funopen: a stdio stream over caller-supplied functions (as on BSD-derived C
// libraries). glibc lacks it; this declares the stand-in built on fopencookie.
//
// Threads: any thread; one thread at a time per object (a stream).
#pragma once

#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// A null readfn or writefn makes the stream write-only or read-only; both
// null is an error. read and write return the byte count or -1 with errno
// set; seek returns the new offset or -1; close returns 0 or -1.
FILE* funopen(const void* cookie, int (*readfn)(void*, char*, int), int (*writefn)(void*, const char*, int),
              off_t (*seekfn)(void*, off_t, int), int (*closefn)(void*));

#ifdef __cplusplus
}
#endif
