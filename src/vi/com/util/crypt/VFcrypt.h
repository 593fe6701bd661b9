// fcrypt, the engine's keyed codec, and the id codec built on it.
//
// A key text is expanded into a schedule of 16-bit words; data is combined
// with the schedule word by word. The *_hmac forms append four check bytes
// that detect a wrong key or damaged data. Every keyed function has a twin
// without the schedule argument that uses the process schedule of fcrypt_init.
//
// Threads: any thread; fcrypt_init runs before other threads use the forms without a schedule.
#pragma once

#include <cstdint>

namespace _tavmo_vi {

// 150 32-bit words, read as 300 16-bit words (K[2i] low half of word i, K[2i+1]
// its high half); K[0..255] are used.
struct fcrypt_t {
    uint32_t words[150];
};

// State of the BSD random(3) generator (the reentrant form).
struct random_data {
    int32_t* fptr;
    int32_t* rptr;
    int32_t* state;  // the words after the type word
    int rand_type;   // 0 to 4
    int rand_deg;
    int rand_sep;
    int32_t* end_ptr;
};

// Id codec: two 32-bit ids <-> 24 lower-case hex digits. The key is the
// setting VSK_UID_CODEC_KEY; its schedule is built once and reused.
// Text length (24), or -1 when text and terminating zero do not fit in outSize;
// the rest of out is zero-filled.
int FcryptUidCodec_encode(char* out, int outSize, unsigned int first, unsigned int second);
// 8 with both ids written; -1 (ids untouched) for a text that does not decode.
int FcryptUidCodec_decode(const char* text, unsigned int& first, unsigned int& second);

// New schedule (malloc), or null for a null or empty key or no memory.
fcrypt_t* fcrypt_create(const char* key);
// 0, or -1 for null.
int fcrypt_destroy(fcrypt_t* k);
// Fills the process schedule; 0, or -1 for a null or empty key. Not locked:
// call it before the global forms run on other threads.
int fcrypt_init(const char* key);

// len, or -1 (null schedule, outSize < len). out may be in.
int fcrypt_encode(const fcrypt_t* k, const void* in, int len, void* out, int outSize);
int fcrypt_decode(const fcrypt_t* k, const void* in, int len, void* out, int outSize);
// len + 4, or -1 (null schedule, outSize < len + 4).
int fcrypt_encode_hmac(const fcrypt_t* k, const void* in, int len, void* out, int outSize);
// len - 4; -2 when the check bytes do not match; -1 (null schedule, len < 4, outSize < len).
int fcrypt_decode_hmac(const fcrypt_t* k, const void* in, int len, void* out, int outSize);
// Hex text of the encoded data with its check bytes: 2 * (len + 4); -1 null
// argument or no room for the terminating zero; -2 encoding failed; -3 len >
// 1024 or outSize < 2 * (len + 4).
int fcrypt_data_2hstr(const fcrypt_t* k, const void* data, int len, void* out, int outSize);
// What fcrypt_decode_hmac gives for the text's bytes; -1 null argument; -2 a
// character that is not a hex digit; -3 a text longer than 2056 characters.
int fcrypt_hstr_2data(const fcrypt_t* k, const char* text, void* out, int outSize);
// fcrypt_data_2hstr of first and second (little-endian each).
int fcrypt_id_2hstr(const fcrypt_t* k, unsigned int first, unsigned int second, char* out, int outSize);
// 8 with both ids written; -1 otherwise (both ids set to 0 first).
int fcrypt_hstr_2id(const fcrypt_t* k, const char* text, unsigned int* first, unsigned int* second);

int fcrypt_encode(const void* in, int len, void* out, int outSize);
int fcrypt_decode(const void* in, int len, void* out, int outSize);
int fcrypt_encode_hmac(const void* in, int len, void* out, int outSize);
int fcrypt_decode_hmac(const void* in, int len, void* out, int outSize);
int fcrypt_data_2hstr(const void* data, int len, void* out, int outSize);
int fcrypt_hstr_2data(const char* text, void* out, int outSize);
int fcrypt_id_2hstr(unsigned int first, unsigned int second, char* out, int outSize);
int fcrypt_hstr_2id(const char* text, unsigned int* first, unsigned int* second);

// Wrapping 32-bit sum of the data as 16-bit little-endian words (a last odd
// byte by itself).
unsigned int fcrypt_checksum_int(const void* data, unsigned int len);
// The same sum folded to 16 bits.
unsigned short fcrypt_checksum_short(const void* data, unsigned int len);

// The random(3) step and seeding over state (which must be set up: type,
// degree, separation, words). 0, or -1 for a null argument or a type above 4.
int fcrypt_random(random_data* state, int32_t* out);
int fcrypt_srandom(unsigned int seed, random_data* state);

}  // namespace _tavmo_vi
