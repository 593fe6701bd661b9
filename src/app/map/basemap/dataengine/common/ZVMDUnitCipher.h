// CZVMDUnitCipher: the decipher routines of format-4000 block units.
//
// The head routine XORs bytes 0-15 of a buffer with the first 16 bytes of
// SHA-256(key); the unit routine XORs byte j >= 16 with byte j - 16 of the
// stream SHA-256(key | n) for n = 0, 1, ... (n as 4 little-endian bytes).
// Each byte depends only on its position, so bytes 4-15 of a head decipher
// correctly after bytes 0-3 were replaced by the deciphered stamp. XOR is
// its own inverse: the same routines encipher. An empty key makes both
// routines identities. This is obfuscation, not protection.
//
// The block routine (offline packages: info section, layer heads, spatial
// index) XORs byte i with byte i % 64 of SHA-256(key | 0) | SHA-256(key | 1)
// (n as in the unit routine), so the heads enciphered in one piece equal each
// 64-byte head enciphered alone.
//
// The key is the setting VSK_UNIT_CIPHER_KEY (block routine:
// VSK_BLOCK_CIPHER_KEY) unless one is passed.
//
// Threads: any thread.
#pragma once

#include <string>

namespace _tavmo_framework {

class CZVMDUnitCipher {
public:
    enum : unsigned { kHeadBytes = 16, kBlockPeriod = 64 };

    // With the setting's key.
    static void DecipherHead(char* buf, unsigned length);
    static void DecipherUnit(char* buf, unsigned length);
    static void DecipherBlock(char* buf, unsigned length);

    // With an explicit key.
    static void HeadRoutine(const std::string& key, char* buf, unsigned length);
    static void UnitRoutine(const std::string& key, char* buf, unsigned length);
    static void BlockRoutine(const std::string& key, char* buf, unsigned length);
};

}  // namespace _tavmo_framework
