// CVMem as optimised builds have it (per-thread counts, no live-block
// table), linked into this suite in place of the library's own.
#define VI_MEM_TABLE 0
#include "../../../../platform/base/VMem.cpp"
