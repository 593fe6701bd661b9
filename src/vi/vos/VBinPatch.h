// Binary patches (bsdiff method, kept in memory). A patch is three streams:
// control entries (diff count, extra count, old-position move; each a 4-byte
// sign-and-magnitude number, least significant byte first), byte-wise
// differences and inserted bytes. The serialized form is a 20-byte header
// (old size, new size, the three stream lengths; 4-byte little-endian) and the
// three streams; the _ex functions wrap it in one zlib stream.
//
// Every failure is -1. Damaged patches (lengths beyond the input, negative
// copy counts, entries that would write past the new size or read past a
// stream) are refused.
//
// Threads: any thread.
#pragma once

namespace _tavmo_vi {

struct bin_patch_block_t {
    int capacity;         // bytes allocated
    int length;           // bytes held
    int readPos;          // next byte read when applying
    unsigned char* data;  // malloc'd, or the caller's when it fills the record
};

struct _bin_patch_data_t {
    int oldSize;
    int newSize;
    bin_patch_block_t ctrl;
    bin_patch_block_t diff;
    bin_patch_block_t extra;
};

enum { BIN_PATCH_HEADER_SIZE = 20, BIN_PATCH_CTRL_ENTRY = 12 };

// Zeroes the record and gives each block a 1 MiB buffer; 0, or -1 (released).
int bin_patch_init(_bin_patch_data_t* pd);
// Frees the three buffers and zeroes the record.
void bin_patch_release(_bin_patch_data_t* pd);
// Zeroes sizes, lengths and read positions, keeping the buffers.
void bin_patch_reset(_bin_patch_data_t* pd);

// Fills the sizes and the three streams; 0, or -1.
int bin_patch_diff(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, const unsigned char* newData,
                   int newLen);
// outLen in: capacity of out, out: the serialized length (also returned);
// -1 when out is too small.
int bin_patch_serialize(_bin_patch_data_t* pd, unsigned char* out, int* outLen);
// bin_patch_init, then reads a serialized patch; the bytes consumed, or -1
// (record released) when the input is shorter than its header says.
int bin_patch_reserialize(_bin_patch_data_t* pd, const unsigned char* in, int inLen);
// Rebuilds the new data into out (outLen in: capacity, out: new length); 0 or -1.
int bin_patch_patch(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, unsigned char* out,
                    int* outLen);
// The same for control entries of three 8-byte numbers.
int bin_patch_patch_origin(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, unsigned char* out,
                           int* outLen);

// The zlib-compressed patch into out (outLen in: capacity, out: length);
// the length, or -1 (also when out is too small).
int bin_patch_diff_ex(unsigned char* out, int* outLen, const unsigned char* oldData, int oldLen,
                      const unsigned char* newData, int newLen);
// The five header numbers of a zlib-compressed patch (old size, new size,
// the three stream lengths), inflating only the header; 0 or -1.
int bin_patch_header_ex(const unsigned char* patch, int patchLen, int header[5]);
// Applies a zlib-compressed patch; the new length, or -1. Only the header
// and the streams it announces are inflated.
int bin_patch_patch_ex(const unsigned char* patch, int patchLen, const unsigned char* oldData, int oldLen,
                       unsigned char* out, int* outLen);

// One control number as 4 bytes / from 4 bytes (exposed for tests).
void bin_patch_write_num(int value, unsigned char* buf);
int bin_patch_read_num(const unsigned char* buf);

}  // namespace _tavmo_vi
