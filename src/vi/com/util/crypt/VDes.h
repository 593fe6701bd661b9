// Single-block DES (FIPS 46).
//
// Threads: any thread.
#pragma once

#include <cstddef>

namespace _tavmo_vi {

// The 16 round keys of the key schedule, 48 bits each, one bit per byte.
typedef bool DesSubKey[16][48];

// Fills the round keys from 8 key bytes (the parity bits are dropped).
void Des_SetKey(const char key[8], DesSubKey& subKeys);
// One block: encrypt true applies the round keys first to last, false last to
// first. out may be in.
void Des_Run(char out[8], const char in[8], const DesSubKey& subKeys, bool encrypt);
// blocks consecutive 8-byte blocks (ECB), each as Des_Run would. out may be in.
void Des_RunBlocks(char* out, const char* in, size_t blocks, const DesSubKey& subKeys, bool encrypt);

}  // namespace _tavmo_vi
