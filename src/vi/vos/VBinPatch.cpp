#include "vi/vos/VBinPatch.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

const int kBlockStep = 1024 * 1024;

// ------------------------------------------------------------------ blocks

int BlockAlloc(bin_patch_block_t* b, int capacity) {
    b->data = static_cast<unsigned char*>(malloc(static_cast<size_t>(capacity)));
    if (b->data == nullptr) return -1;
    b->capacity = capacity;
    b->length = 0;
    b->readPos = 0;
    return 0;
}

int BlockAppend(bin_patch_block_t* b, const unsigned char* src, int n) {
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (static_cast<long long>(b->length) + n > b->capacity || b->data == nullptr) {
        long long cap = static_cast<long long>(b->capacity) + (n > kBlockStep ? n : 0) + kBlockStep;
        if (cap > INT_MAX) return -1;
        unsigned char* grown = static_cast<unsigned char*>(malloc(static_cast<size_t>(cap)));
        if (grown == nullptr) return -1;
        if (b->length > 0 && b->data != nullptr) std::memcpy(grown, b->data, static_cast<size_t>(b->length));
        free(b->data);
        b->data = grown;
        b->capacity = static_cast<int>(cap);
    }
    std::memcpy(b->data + b->length, src, static_cast<size_t>(n));
    b->length += n;
    return 0;
}

int BlockRead(bin_patch_block_t* b, unsigned char* dst, int n) {
    if (n < 0 || b->data == nullptr || b->readPos < 0 || static_cast<long long>(b->readPos) + n > b->length)
        return -1;
    std::memcpy(dst, b->data + b->readPos, static_cast<size_t>(n));
    b->readPos += n;
    return 0;
}

void PutLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// ------------------------------------------------------------ suffix sort
// Larsson-Sadakane doubling sort with bucket initialisation on the first
// byte. The refinement of one group is done with an explicit stack (in the
// same order as the recursive form) so that deep inputs cannot exhaust the
// call stack.

struct SplitFrame {
    int start;
    int len;
    int assign;  // 1: mark the equal part [start, start+len) as one group
};

void Split(int* I, int* V, int start, int len, int h, std::vector<SplitFrame>& stack) {
    stack.clear();
    stack.push_back({start, len, 0});
    while (!stack.empty()) {
        SplitFrame f = stack.back();
        stack.pop_back();
        if (f.assign) {
            int jj = f.start;
            int kk = f.start + f.len;
            for (int i = jj; i < kk; ++i) V[I[i]] = kk - 1;
            if (jj == kk - 1) I[jj] = -1;
            continue;
        }
        start = f.start;
        len = f.len;
        if (len < 16) {
            int j;
            for (int k = start; k < start + len; k += j) {
                j = 1;
                int x = V[I[k] + h];
                for (int i = 1; k + i < start + len; ++i) {
                    if (V[I[k + i] + h] < x) {
                        x = V[I[k + i] + h];
                        j = 0;
                    }
                    if (V[I[k + i] + h] == x) {
                        int tmp = I[k + j];
                        I[k + j] = I[k + i];
                        I[k + i] = tmp;
                        ++j;
                    }
                }
                for (int i = 0; i < j; ++i) V[I[k + i]] = k + j - 1;
                if (j == 1) I[k] = -1;
            }
            continue;
        }
        int x = V[I[start + len / 2] + h];
        int jj = 0;
        int kk = 0;
        for (int i = start; i < start + len; ++i) {
            if (V[I[i] + h] < x) ++jj;
            if (V[I[i] + h] == x) ++kk;
        }
        jj += start;
        kk += jj;
        int i = start;
        int j = 0;
        int k = 0;
        while (i < jj) {
            if (V[I[i] + h] < x) {
                ++i;
            } else if (V[I[i] + h] == x) {
                int tmp = I[i];
                I[i] = I[jj + j];
                I[jj + j] = tmp;
                ++j;
            } else {
                int tmp = I[i];
                I[i] = I[kk + k];
                I[kk + k] = tmp;
                ++k;
            }
        }
        while (jj + j < kk) {
            if (V[I[jj + j] + h] == x) {
                ++j;
            } else {
                int tmp = I[jj + j];
                I[jj + j] = I[kk + k];
                I[kk + k] = tmp;
                ++k;
            }
        }
        // Order of the recursive form: lower part, equal group, upper part.
        if (start + len > kk) stack.push_back({kk, start + len - kk, 0});
        stack.push_back({jj, kk - jj, 1});
        if (jj > start) stack.push_back({start, jj - start, 0});
    }
}

void SuffixSort(int* I, int* V, const unsigned char* old, int oldSize) {
    int buckets[256];
    std::memset(buckets, 0, sizeof(buckets));
    for (int i = 0; i < oldSize; ++i) buckets[old[i]]++;
    for (int i = 1; i < 256; ++i) buckets[i] += buckets[i - 1];
    for (int i = 255; i > 0; --i) buckets[i] = buckets[i - 1];
    buckets[0] = 0;

    for (int i = 0; i < oldSize; ++i) I[++buckets[old[i]]] = i;
    I[0] = oldSize;
    for (int i = 0; i < oldSize; ++i) V[i] = buckets[old[i]];
    V[oldSize] = 0;
    for (int i = 1; i < 256; ++i)
        if (buckets[i] == buckets[i - 1] + 1) I[buckets[i]] = -1;
    I[0] = -1;

    std::vector<SplitFrame> stack;
    for (int h = 1; I[0] != -(oldSize + 1); h += h) {
        int len = 0;
        int i = 0;
        while (i < oldSize + 1) {
            if (I[i] < 0) {
                len -= I[i];
                i -= I[i];
            } else {
                if (len) I[i - len] = -len;
                len = V[I[i]] + 1 - i;
                Split(I, V, i, len, h, stack);
                i += len;
                len = 0;
            }
        }
        if (len) I[i - len] = -len;
    }
    for (int i = 0; i < oldSize + 1; ++i) I[V[i]] = i;
}

int MatchLen(const unsigned char* a, int aLen, const unsigned char* b, int bLen) {
    int i = 0;
    while (i < aLen && i < bLen && a[i] == b[i]) ++i;
    return i;
}

// Longest match of nw[0..nwLen) among the old suffixes (binary search over I).
int Search(const int* I, const unsigned char* old, int oldSize, const unsigned char* nw, int nwLen, int* pos) {
    int st = 0;
    int en = oldSize;
    while (en - st >= 2) {
        int x = st + (en - st) / 2;
        int n = oldSize - I[x] < nwLen ? oldSize - I[x] : nwLen;
        if (std::memcmp(old + I[x], nw, static_cast<size_t>(n)) < 0) {
            st = x;
        } else {
            en = x;
        }
    }
    int x = MatchLen(old + I[st], oldSize - I[st], nw, nwLen);
    int y = MatchLen(old + I[en], oldSize - I[en], nw, nwLen);
    if (x > y) {
        *pos = I[st];
        return x;
    }
    *pos = I[en];
    return y;
}

bool InOld(long long i, int oldSize) { return i >= 0 && i < oldSize; }

int ApplyPatch(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, unsigned char* out, int* outLen,
               int entryBytes) {
    if (pd == nullptr || pd->oldSize == 0 || pd->newSize <= 0 || pd->oldSize < 0) return -1;
    if (pd->ctrl.data == nullptr || pd->diff.data == nullptr || pd->extra.data == nullptr) return -1;
    if (oldData == nullptr || out == nullptr || outLen == nullptr) return -1;
    if (oldLen != pd->oldSize || *outLen < pd->newSize) return -1;

    const int newSize = pd->newSize;
    long long oldPos = 0;
    long long newPos = 0;
    unsigned char entry[24];
    long long num[3];
    while (newPos < newSize) {
        if (BlockRead(&pd->ctrl, entry, entryBytes) != 0) return -1;
        for (int n = 0; n < 3; ++n) {
            const unsigned char* p = entry + n * (entryBytes / 3);
            if (entryBytes == BIN_PATCH_CTRL_ENTRY) {
                num[n] = bin_patch_read_num(p);
            } else {
                long long mag = GetLE32(p);
                num[n] = (p[7] & 0x80) ? -mag : mag;
            }
        }
        long long x = num[0];
        long long y = num[1];
        if (x < 0 || y < 0) return -1;  // damaged: negative copy count
        if (newPos + x > newSize) return -1;
        if (BlockRead(&pd->diff, out + newPos, static_cast<int>(x)) != 0) return -1;
        for (long long i = 0; i < x; ++i) {
            if (InOld(oldPos + i, oldLen)) out[newPos + i] = static_cast<unsigned char>(out[newPos + i] + oldData[oldPos + i]);
        }
        newPos += x;
        oldPos += x;
        if (newPos + y > newSize) return -1;
        if (BlockRead(&pd->extra, out + newPos, static_cast<int>(y)) != 0) return -1;
        newPos += y;
        oldPos += num[2];
    }
    *outLen = newSize;
    return 0;
}

}  // namespace

void bin_patch_write_num(int value, unsigned char* buf) {
    uint32_t mag = value < 0 ? static_cast<uint32_t>(-static_cast<long long>(value)) : static_cast<uint32_t>(value);
    mag &= 0x7fffffffu;
    PutLE32(buf, mag);
    if (value < 0) buf[3] |= 0x80;
}

int bin_patch_read_num(const unsigned char* buf) {
    int mag = static_cast<int>(GetLE32(buf) & 0x7fffffffu);
    return (buf[3] & 0x80) ? -mag : mag;
}

int bin_patch_init(_bin_patch_data_t* pd) {
    if (pd == nullptr) return -1;
    std::memset(pd, 0, sizeof(*pd));
    if (BlockAlloc(&pd->ctrl, kBlockStep) != 0 || BlockAlloc(&pd->diff, kBlockStep) != 0 ||
        BlockAlloc(&pd->extra, kBlockStep) != 0) {
        bin_patch_release(pd);
        return -1;
    }
    return 0;
}

void bin_patch_release(_bin_patch_data_t* pd) {
    if (pd == nullptr) return;
    free(pd->ctrl.data);
    free(pd->diff.data);
    free(pd->extra.data);
    std::memset(pd, 0, sizeof(*pd));
}

void bin_patch_reset(_bin_patch_data_t* pd) {
    if (pd == nullptr) return;
    pd->oldSize = 0;
    pd->newSize = 0;
    for (bin_patch_block_t* b : {&pd->ctrl, &pd->diff, &pd->extra}) {
        b->length = 0;
        b->readPos = 0;
    }
}

int bin_patch_diff(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, const unsigned char* newData,
                   int newLen) {
    if (pd == nullptr || oldLen < 0 || newLen < 0 || oldLen >= INT_MAX / 2 || newLen >= INT_MAX / 2) return -1;
    if ((oldLen > 0 && oldData == nullptr) || (newLen > 0 && newData == nullptr)) return -1;
    static const unsigned char kNone = 0;
    if (oldData == nullptr) oldData = &kNone;
    if (newData == nullptr) newData = &kNone;

    int* I = static_cast<int*>(VALLOC(sizeof(int) * (static_cast<size_t>(oldLen) + 1)));
    int* V = static_cast<int*>(VALLOC(sizeof(int) * (static_cast<size_t>(oldLen) + 1)));
    unsigned char* db = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(newLen) + 1));
    unsigned char* eb = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(newLen) + 1));
    int rc = -1;
    if (I != nullptr && V != nullptr && db != nullptr && eb != nullptr) {
        SuffixSort(I, V, oldData, oldLen);
        CVMem::Deallocate(V);
        V = nullptr;

        pd->oldSize = oldLen;
        pd->newSize = newLen;
        int dbLen = 0;
        int ebLen = 0;
        int scan = 0, len = 0, pos = 0;
        int lastScan = 0, lastPos = 0, lastOffset = 0;
        rc = 0;
        while (scan < newLen && rc == 0) {
            int oldScore = 0;
            int scsc;
            for (scsc = scan += len; scan < newLen; ++scan) {
                len = Search(I, oldData, oldLen, newData + scan, newLen - scan, &pos);
                for (; scsc < scan + len; ++scsc) {
                    if (InOld(static_cast<long long>(scsc) + lastOffset, oldLen) &&
                        oldData[scsc + lastOffset] == newData[scsc])
                        ++oldScore;
                }
                if ((len == oldScore && len != 0) || len > oldScore + 8) break;
                if (InOld(static_cast<long long>(scan) + lastOffset, oldLen) &&
                    oldData[scan + lastOffset] == newData[scan])
                    --oldScore;
            }
            if (len == oldScore && scan != newLen) continue;

            int s = 0, sf = 0, lenf = 0;
            for (int i = 0; lastScan + i < scan && lastPos + i < oldLen;) {
                if (oldData[lastPos + i] == newData[lastScan + i]) ++s;
                ++i;
                if (s * 2 - i > sf * 2 - lenf) {
                    sf = s;
                    lenf = i;
                }
            }
            int lenb = 0;
            if (scan < newLen) {
                int sb = 0;
                s = 0;
                for (int i = 1; scan >= lastScan + i && pos >= i; ++i) {
                    if (oldData[pos - i] == newData[scan - i]) ++s;
                    if (s * 2 - i > sb * 2 - lenb) {
                        sb = s;
                        lenb = i;
                    }
                }
            }
            if (lastScan + lenf > scan - lenb) {
                int overlap = (lastScan + lenf) - (scan - lenb);
                int ss = 0, lens = 0;
                s = 0;
                for (int i = 0; i < overlap; ++i) {
                    if (newData[lastScan + lenf - overlap + i] == oldData[lastPos + lenf - overlap + i]) ++s;
                    if (newData[scan - lenb + i] == oldData[pos - lenb + i]) --s;
                    if (s > ss) {
                        ss = s;
                        lens = i + 1;
                    }
                }
                lenf += lens - overlap;
                lenb -= lens;
            }
            for (int i = 0; i < lenf; ++i)
                db[dbLen + i] = static_cast<unsigned char>(newData[lastScan + i] - oldData[lastPos + i]);
            int extraLen = (scan - lenb) - (lastScan + lenf);
            for (int i = 0; i < extraLen; ++i) eb[ebLen + i] = newData[lastScan + lenf + i];
            dbLen += lenf;
            ebLen += extraLen;

            unsigned char entry[BIN_PATCH_CTRL_ENTRY];
            bin_patch_write_num(lenf, entry);
            bin_patch_write_num(extraLen, entry + 4);
            bin_patch_write_num((pos - lenb) - (lastPos + lenf), entry + 8);
            if (BlockAppend(&pd->ctrl, entry, BIN_PATCH_CTRL_ENTRY) != 0) rc = -1;
            lastScan = scan - lenb;
            lastPos = pos - lenb;
            lastOffset = pos - scan;
        }
        if (rc == 0 && (BlockAppend(&pd->diff, db, dbLen) != 0 || BlockAppend(&pd->extra, eb, ebLen) != 0)) rc = -1;
    }
    CVMem::Deallocate(I);
    CVMem::Deallocate(V);
    CVMem::Deallocate(db);
    CVMem::Deallocate(eb);
    return rc;
}

int bin_patch_serialize(_bin_patch_data_t* pd, unsigned char* out, int* outLen) {
    if (pd == nullptr || out == nullptr || outLen == nullptr) return -1;
    long long total = static_cast<long long>(BIN_PATCH_HEADER_SIZE) + pd->ctrl.length + pd->diff.length +
                      pd->extra.length;
    if (total > INT_MAX || total > *outLen) return -1;
    PutLE32(out, static_cast<uint32_t>(pd->oldSize));
    PutLE32(out + 4, static_cast<uint32_t>(pd->newSize));
    PutLE32(out + 8, static_cast<uint32_t>(pd->ctrl.length));
    PutLE32(out + 12, static_cast<uint32_t>(pd->diff.length));
    PutLE32(out + 16, static_cast<uint32_t>(pd->extra.length));
    unsigned char* p = out + BIN_PATCH_HEADER_SIZE;
    for (const bin_patch_block_t* b : {&pd->ctrl, &pd->diff, &pd->extra}) {
        if (b->length > 0) std::memcpy(p, b->data, static_cast<size_t>(b->length));
        p += b->length;
    }
    *outLen = static_cast<int>(total);
    return *outLen;
}

int bin_patch_reserialize(_bin_patch_data_t* pd, const unsigned char* in, int inLen) {
    if (pd == nullptr) return -1;
    if (bin_patch_init(pd) != 0) return -1;
    if (in == nullptr || inLen < BIN_PATCH_HEADER_SIZE) {
        bin_patch_release(pd);
        return -1;
    }
    int32_t oldSize = static_cast<int32_t>(GetLE32(in));
    int32_t newSize = static_cast<int32_t>(GetLE32(in + 4));
    int32_t lens[3] = {static_cast<int32_t>(GetLE32(in + 8)), static_cast<int32_t>(GetLE32(in + 12)),
                       static_cast<int32_t>(GetLE32(in + 16))};
    long long total = BIN_PATCH_HEADER_SIZE;
    bool ok = oldSize >= 0 && newSize >= 0;
    for (int32_t l : lens) {
        if (l < 0) ok = false;
        total += l;
    }
    // Lengths beyond the input mean a damaged patch.
    if (!ok || total > inLen) {
        bin_patch_release(pd);
        return -1;
    }
    pd->oldSize = oldSize;
    pd->newSize = newSize;
    const unsigned char* p = in + BIN_PATCH_HEADER_SIZE;
    bin_patch_block_t* blocks[3] = {&pd->ctrl, &pd->diff, &pd->extra};
    for (int i = 0; i < 3; ++i) {
        if (BlockAppend(blocks[i], p, lens[i]) != 0) {
            bin_patch_release(pd);
            return -1;
        }
        p += lens[i];
    }
    return static_cast<int>(total);
}

int bin_patch_patch(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, unsigned char* out,
                    int* outLen) {
    return ApplyPatch(pd, oldData, oldLen, out, outLen, BIN_PATCH_CTRL_ENTRY);
}

int bin_patch_patch_origin(_bin_patch_data_t* pd, const unsigned char* oldData, int oldLen, unsigned char* out,
                           int* outLen) {
    return ApplyPatch(pd, oldData, oldLen, out, outLen, 24);
}

int bin_patch_diff_ex(unsigned char* out, int* outLen, const unsigned char* oldData, int oldLen,
                      const unsigned char* newData, int newLen) {
    if (out == nullptr || outLen == nullptr) return -1;
    _bin_patch_data_t pd;
    if (bin_patch_init(&pd) != 0) return -1;
    int rc = -1;
    unsigned char* serial = nullptr;
    unsigned char* packed = nullptr;
    if (bin_patch_diff(&pd, oldData, oldLen, newData, newLen) == 0) {
        long long total = static_cast<long long>(BIN_PATCH_HEADER_SIZE) + pd.ctrl.length + pd.diff.length +
                          pd.extra.length;
        int serialLen = total > INT_MAX ? -1 : static_cast<int>(total);
        if (serialLen > 0) serial = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(serialLen)));
        if (serial != nullptr && bin_patch_serialize(&pd, serial, &serialLen) > 0) {
            uLongf packedLen = compressBound(static_cast<uLong>(serialLen));
            packed = static_cast<unsigned char*>(VALLOC(packedLen));
            if (packed != nullptr && compress(packed, &packedLen, serial, static_cast<uLong>(serialLen)) == Z_OK &&
                packedLen <= static_cast<uLongf>(*outLen)) {
                std::memcpy(out, packed, packedLen);
                *outLen = static_cast<int>(packedLen);
                rc = *outLen;
            }
        }
    }
    CVMem::Deallocate(serial);
    CVMem::Deallocate(packed);
    bin_patch_release(&pd);
    return rc;
}

int bin_patch_header_ex(const unsigned char* patch, int patchLen, int header[5]) {
    if (patch == nullptr || patchLen <= 0 || header == nullptr) return -1;
    unsigned char head[BIN_PATCH_HEADER_SIZE];
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return -1;
    zs.next_in = const_cast<unsigned char*>(patch);
    zs.avail_in = static_cast<uInt>(patchLen);
    zs.next_out = head;
    zs.avail_out = sizeof(head);
    int z = Z_OK;
    while (zs.avail_out > 0 && z == Z_OK) z = inflate(&zs, Z_NO_FLUSH);
    inflateEnd(&zs);
    if (zs.avail_out != 0) return -1;
    for (int i = 0; i < 5; ++i) header[i] = static_cast<int32_t>(GetLE32(head + 4 * i));
    return 0;
}

int bin_patch_patch_ex(const unsigned char* patch, int patchLen, const unsigned char* oldData, int oldLen,
                       unsigned char* out, int* outLen) {
    if (patch == nullptr || patchLen <= 0 || oldLen < 0 || out == nullptr || outLen == nullptr) return -1;
    // The serialized patch is exactly its header and the three streams the
    // header announces: inflate that much and no more.
    int header[5];
    if (bin_patch_header_ex(patch, patchLen, header) != 0) return -1;
    long long room = BIN_PATCH_HEADER_SIZE;
    for (int i = 2; i < 5; ++i) {
        if (header[i] < 0) return -1;
        room += header[i];
    }
    if (room > INT_MAX) return -1;
    unsigned char* serial = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(room)));
    if (serial == nullptr) return -1;
    uLongf serialLen = static_cast<uLongf>(room);
    int z = uncompress(serial, &serialLen, patch, static_cast<uLong>(patchLen));
    int rc = -1;
    // A full buffer with input left over holds the whole serialized patch.
    if (z == Z_OK || (z == Z_BUF_ERROR && serialLen == static_cast<uLongf>(room))) {
        _bin_patch_data_t pd;
        if (bin_patch_reserialize(&pd, serial, static_cast<int>(serialLen)) > 0) {
            if (bin_patch_patch(&pd, oldData, oldLen, out, outLen) == 0) rc = *outLen;
        }
        bin_patch_release(&pd);
    }
    CVMem::Deallocate(serial);
    return rc;
}

}  // namespace _tavmo_vi
