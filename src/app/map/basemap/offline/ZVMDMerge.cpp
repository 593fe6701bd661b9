#include "app/map/basemap/offline/ZVMDMerge.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "app/map/protocol/vmap_data_message.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBinPatch.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

namespace _tavmo_framework {

using _tavmo_vi::CVFile;
using _tavmo_vi::CVString;

std::atomic<int> g_MapMergeState{kZVMDMergeIdle};
CVString g_MapMergePath;
std::mutex g_MapMergePathMutex;

namespace {

constexpr uint32_t kMaxRecordBytes = 64u << 20;    // Z and S
constexpr uint64_t kMaxPlainRange = 256ull << 20;  // a kind-8 record's unpacked old range
constexpr uint32_t kMaxHeaderBytes = 4096;
constexpr uint32_t kMaxLayerHeads = 12;
constexpr uint32_t kHeadBytes = 64;
constexpr uint32_t kInfoBytes = 256;
constexpr long long kMinPatchBytes = 69;
constexpr long long kPatchBodyStart = 33;
constexpr long long kWholePatchDigest = 999999;
constexpr long long kPatchPiece = 200000;
constexpr unsigned kReadChunk = 1u << 20;
constexpr unsigned kDigestChunk = 256u << 10;
constexpr size_t kGrowStep = 65536;
constexpr unsigned kUnitHead = kZVMDUnitHeadBytes;

enum : unsigned { kKindPatch = 8, kKindUnits = 9, kKindCopy = 11 };

std::mutex s_hooksMutex;  // leaf lock: guards s_hooks only
CZVMDMergeHooks s_hooks;
std::atomic<long long> s_heldBytes{0};
std::atomic<long long> s_peakBytes{0};

void NoteHeld(long long delta) {
    long long now = s_heldBytes.fetch_add(delta) + delta;
    long long peak = s_peakBytes.load();
    while (now > peak && !s_peakBytes.compare_exchange_weak(peak, now)) {
    }
}

CZVMDMergeHooks Hooks() {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    return s_hooks;
}

// A byte buffer that only grows: by 65536 when the shortfall is at most
// that, else to the size needed plus 65536. The content is kept.
class MergeBuffer {
public:
    MergeBuffer() = default;
    MergeBuffer(const MergeBuffer&) = delete;
    MergeBuffer& operator=(const MergeBuffer&) = delete;
    ~MergeBuffer() {
        VFREE(m_data);
        NoteHeld(-static_cast<long long>(m_capacity));
    }

    bool Reserve(size_t need) {
        if (need <= m_capacity) return true;
        size_t shortfall = need - m_capacity;
        size_t grown = shortfall <= kGrowStep ? m_capacity + kGrowStep : need + kGrowStep;
        void* p = _tavmo_vi::CVMem::Reallocate(m_data, grown, __FILE__, __LINE__);
        if (!p) return false;
        NoteHeld(static_cast<long long>(grown - m_capacity));
        m_data = static_cast<unsigned char*>(p);
        m_capacity = grown;
        return true;
    }
    unsigned char* Data() { return m_data; }
    size_t Capacity() const { return m_capacity; }

    size_t m_length = 0;

private:
    unsigned char* m_data = nullptr;
    size_t m_capacity = 0;
};

uint32_t U32(const unsigned char* p) { return ZVMDReadU32(reinterpret_cast<const char*>(p)); }

bool ReadExact(CVFile& file, void* buf, size_t n) {
    unsigned char* at = static_cast<unsigned char*>(buf);
    while (n > 0) {
        unsigned step = n < kReadChunk ? static_cast<unsigned>(n) : kReadChunk;
        if (file.Read(at, step) != step) return false;
        at += step;
        n -= step;
    }
    return true;
}

bool WriteAll(CVFile& file, const void* buf, size_t n) {
    const unsigned char* at = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        unsigned step = n < kReadChunk ? static_cast<unsigned>(n) : kReadChunk;
        if (file.Write(at, step) != step) return false;
        at += step;
        n -= step;
    }
    return true;
}

// The three files of a part. The old file's length, the patch bytes left and
// the output position are taken once and then tracked here: the files change
// only through this part.
struct PartFiles {
    PartFiles(CVFile& oldFile, CVFile& patchFile, CVFile& outFile)
        : m_old(oldFile), m_patch(patchFile), m_out(outFile) {
        m_oldLength = oldFile.GetLength();
        m_oldAt = oldFile.GetPosition();
        long long length = patchFile.GetLength(), at = patchFile.GetPosition();
        m_patchLeft = length < 0 || at < 0 || at > length ? -1 : length - at;
        m_outAt = outFile.GetPosition();
    }
    bool Valid() const { return m_oldLength >= 0 && m_oldAt >= 0 && m_patchLeft >= 0 && m_outAt >= 0; }
    // Moves the old file to offset (no call when it stands there).
    bool SeekOld(long long offset) {
        if (offset != m_oldAt && m_old.Seek(offset, CVFile::begin) != offset) return false;
        m_oldAt = offset;
        return true;
    }
    bool ReadOld(void* buf, size_t n) {
        if (!ReadExact(m_old, buf, n)) return false;
        m_oldAt += static_cast<long long>(n);
        return true;
    }
    bool ReadPatch(void* buf, size_t n) {
        if (static_cast<unsigned long long>(m_patchLeft) < n || !ReadExact(m_patch, buf, n)) return false;
        m_patchLeft -= static_cast<long long>(n);
        return true;
    }
    bool Write(const void* buf, size_t n) {
        if (!WriteAll(m_out, buf, n)) return false;
        m_outAt += static_cast<long long>(n);
        return true;
    }
    // True when length bytes at offset lie inside the old file.
    bool InOld(uint64_t offset, uint64_t length) const {
        uint64_t size = static_cast<uint64_t>(m_oldLength);
        return offset <= size && length <= size - offset;
    }

    CVFile& m_old;
    CVFile& m_patch;
    CVFile& m_out;
    long long m_oldLength = -1;
    long long m_oldAt = -1;
    long long m_patchLeft = -1;
    long long m_outAt = -1;
};

std::string Narrow(const CVString& s) {
    const unsigned short* wide = s;
    if (s.GetLength() == 0 || !wide) return std::string();
    int need = _tavmo_vi::CVCMMap::WideCharToMultiByte(0, wide, s.GetLength(), nullptr, 0);
    if (need <= 0) return std::string();
    std::string out(static_cast<size_t>(need), '\0');
    if (_tavmo_vi::CVCMMap::WideCharToMultiByte(0, wide, s.GetLength(), &out[0], need) != need) return std::string();
    return out;
}

struct CipherKeys {
    std::string m_unit = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    std::string m_block = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
};

struct PatchRecord {
    uint32_t m_oldOffset = 0;
    uint32_t m_oldLength = 0;  // n
    unsigned m_kind = 0;
    uint32_t m_unitsLength = 0;  // kind 9: L
    unsigned char* m_units = nullptr;
    uint32_t m_oldSize = 0;  // kind 8
    uint32_t m_newSize = 0;
    uint32_t m_streams[3] = {0, 0, 0};  // control, difference, extra
    unsigned char* m_streamStart = nullptr;
};

// Reads the next record's body into body (the stored bytes pass through
// stored) and parses its fields.
bool ReadRecord(PartFiles& files, MergeBuffer& stored, MergeBuffer& body, PatchRecord& rec) {
    unsigned char frame[8];
    if (!files.ReadPatch(frame, sizeof frame)) return false;
    uint32_t z = U32(frame), s = U32(frame + 4);
    if (z > kMaxRecordBytes || s > kMaxRecordBytes || s < 9) return false;
    if (files.m_patchLeft < static_cast<long long>(z ? z : s)) return false;
    if (!body.Reserve(s)) return false;
    if (z > 0) {
        if (!stored.Reserve(z) || !files.ReadPatch(stored.Data(), z)) return false;
        stored.m_length = z;
        uLongf got = s;
        if (uncompress(body.Data(), &got, stored.Data(), z) != Z_OK || got != s) return false;
    } else if (!files.ReadPatch(body.Data(), s)) {
        return false;
    }
    body.m_length = s;

    unsigned char* b = body.Data();
    rec = PatchRecord();
    rec.m_oldOffset = U32(b);
    rec.m_oldLength = U32(b + 4);
    rec.m_kind = b[8];
    if (rec.m_kind == kKindUnits) {
        if (s < 12) return false;
        rec.m_unitsLength = static_cast<uint32_t>(b[9]) | static_cast<uint32_t>(b[10]) << 8 |
                            static_cast<uint32_t>(b[11]) << 16;
        if (rec.m_unitsLength > s - 12) return false;
        rec.m_units = b + 12;
    } else if (rec.m_kind == kKindPatch) {
        if (s < 32) return false;
        rec.m_oldSize = U32(b + 12);
        rec.m_newSize = U32(b + 16);
        uint64_t streams = 0;
        for (int i = 0; i < 3; ++i) {
            rec.m_streams[i] = U32(b + 20 + 4 * i);
            streams += rec.m_streams[i];
        }
        if (streams > s - 32u) return false;
        // Every result byte comes from the difference or the extra stream.
        if (rec.m_newSize > static_cast<uint64_t>(rec.m_streams[1]) + rec.m_streams[2]) return false;
        if (rec.m_oldSize > static_cast<uint32_t>(INT_MAX)) return false;
        rec.m_streamStart = b + 32;
    }
    return true;
}

// Applies a kind-8 record to the plain old range; the result goes to out.
bool ApplyRecord(const PatchRecord& rec, const unsigned char* plainOld, size_t plainLength, MergeBuffer& out) {
    if (rec.m_oldSize > plainLength) return false;
    out.m_length = 0;
    if (rec.m_newSize == 0) return true;
    if (rec.m_oldSize == 0 || !out.Reserve(rec.m_newSize)) return false;
    _tavmo_vi::_bin_patch_data_t pd;
    std::memset(&pd, 0, sizeof pd);
    pd.oldSize = static_cast<int>(rec.m_oldSize);
    pd.newSize = static_cast<int>(rec.m_newSize);
    _tavmo_vi::bin_patch_block_t* blocks[3] = {&pd.ctrl, &pd.diff, &pd.extra};
    unsigned char* at = rec.m_streamStart;
    for (int i = 0; i < 3; ++i) {
        blocks[i]->capacity = blocks[i]->length = static_cast<int>(rec.m_streams[i]);
        blocks[i]->readPos = 0;
        blocks[i]->data = at;
        at += rec.m_streams[i];
    }
    int length = pd.newSize;
    if (_tavmo_vi::bin_patch_patch(&pd, plainOld, pd.oldSize, out.Data(), &length) != 0 || length != pd.newSize)
        return false;
    out.m_length = rec.m_newSize;
    return true;
}

// Reads n bytes of the old file at offset into buf.
bool ReadOldRange(PartFiles& files, uint32_t offset, uint32_t n, MergeBuffer& buf) {
    buf.m_length = 0;
    if (!files.InOld(offset, n) || !files.SeekOld(offset)) return false;
    if (!buf.Reserve(n) || !files.ReadOld(buf.Data(), n)) return false;
    buf.m_length = n;
    return true;
}

// Copies n bytes of the old file at offset to the output in chunks.
bool CopyOldRange(PartFiles& files, uint32_t offset, uint32_t n, MergeBuffer& chunk) {
    if (!files.InOld(offset, n) || !files.SeekOld(offset)) return false;
    size_t step = n < kReadChunk ? n : kReadChunk;
    if (!chunk.Reserve(step)) return false;
    for (uint32_t left = n; left > 0;) {
        unsigned part = left < kReadChunk ? left : kReadChunk;
        if (!files.ReadOld(chunk.Data(), part) || !files.Write(chunk.Data(), part)) return false;
        left -= part;
    }
    return true;
}

// The plain length of the stored units in range (heads deciphered on a
// copy): false when a unit does not fit or is out of bounds.
bool PlainLength(const unsigned char* range, size_t n, const std::string& key, uint64_t& plain) {
    plain = 0;
    for (size_t pos = 0; pos < n;) {
        if (n - pos < kUnitHead) return false;
        unsigned char head[kUnitHead];
        std::memcpy(head, range + pos, kUnitHead);
        CZVMDUnitCipher::HeadRoutine(key, reinterpret_cast<char*>(head), kUnitHead);
        uint32_t u = U32(head + 8), p = U32(head + 12);
        uint64_t stored = kUnitHead + static_cast<uint64_t>(p ? p : u);
        if (stored > n - pos || u > CZVMDFrame::kMaxUnitBytes) return false;
        plain += kUnitHead + static_cast<uint64_t>(u);
        if (plain > kMaxPlainRange) return false;
        pos += static_cast<size_t>(stored);
    }
    return true;
}

// Deciphers and unpacks the stored units of range into work.
bool UnpackUnits(unsigned char* range, size_t n, const std::string& key, MergeBuffer& work) {
    uint64_t plain = 0;
    if (!PlainLength(range, n, key, plain) || !work.Reserve(static_cast<size_t>(plain))) return false;
    size_t w = 0;
    for (size_t pos = 0; pos < n;) {
        unsigned char* unit = range + pos;
        unsigned char* head = work.Data() + w;
        std::memcpy(head, unit, kUnitHead);
        CZVMDUnitCipher::HeadRoutine(key, reinterpret_cast<char*>(head), kUnitHead);
        uint32_t u = U32(head + 8), p = U32(head + 12);
        size_t stored = kUnitHead + (p ? p : u);
        CZVMDUnitCipher::UnitRoutine(key, reinterpret_cast<char*>(unit), static_cast<unsigned>(stored));
        if (p > 0) {
            uLongf got = u;
            if (uncompress(head + kUnitHead, &got, unit + kUnitHead, p) != Z_OK || got != u) return false;
        } else {
            std::memcpy(head + kUnitHead, unit + kUnitHead, u);
        }
        w += kUnitHead + u;
        pos += stored;
    }
    work.m_length = w;
    return true;
}

// Packs and enciphers the plain units of result into work.
bool PackUnits(const unsigned char* result, size_t n, const std::string& key, MergeBuffer& work) {
    uint64_t packed = 0;
    for (size_t pos = 0; pos < n;) {
        if (n - pos < kUnitHead) return false;
        uint32_t u = U32(result + pos + 8), p = U32(result + pos + 12);
        if (u > n - pos - kUnitHead) return false;
        if (p > compressBound(u)) return false;
        packed += kUnitHead + static_cast<uint64_t>(p ? p : u);
        pos += kUnitHead + u;
    }
    if (packed > SIZE_MAX || !work.Reserve(static_cast<size_t>(packed))) return false;
    size_t w = 0;
    for (size_t pos = 0; pos < n;) {
        const unsigned char* plain = result + pos;
        uint32_t u = U32(plain + 8), p = U32(plain + 12);
        unsigned char* unit = work.Data() + w;
        std::memcpy(unit, plain, kUnitHead);
        if (p > 0) {
            uLongf got = p;
            if (compress(unit + kUnitHead, &got, plain + kUnitHead, u) != Z_OK || got != p) return false;
        } else {
            std::memcpy(unit + kUnitHead, plain + kUnitHead, u);
        }
        size_t stored = kUnitHead + (p ? p : u);
        CZVMDUnitCipher::HeadRoutine(key, reinterpret_cast<char*>(unit), kUnitHead);
        CZVMDUnitCipher::UnitRoutine(key, reinterpret_cast<char*>(unit), static_cast<unsigned>(stored));
        w += stored;
        pos += kUnitHead + u;
    }
    work.m_length = w;
    return true;
}

// Enciphers the plain units of a kind-9 record in place.
bool SealNewUnits(unsigned char* units, uint32_t length, const std::string& key) {
    if (length > 0 && length < kUnitHead) return false;
    for (size_t pos = 0; pos < length;) {
        if (length - pos < kUnitHead) return false;
        uint32_t u = U32(units + pos + 8), p = U32(units + pos + 12);
        uint64_t stored = kUnitHead + static_cast<uint64_t>(p ? p : u);
        if (stored > length - pos) return false;
        CZVMDUnitCipher::HeadRoutine(key, reinterpret_cast<char*>(units + pos), kUnitHead);
        CZVMDUnitCipher::UnitRoutine(key, reinterpret_cast<char*>(units + pos), static_cast<unsigned>(stored));
        pos += static_cast<size_t>(stored);
    }
    return true;
}

bool Cancelled() { return g_MapMergeState.load() == kZVMDMergeCancelRequested; }

// The MD5 of length bytes at offset, added to ctx.
bool DigestPatchRange(CVFile& file, _tavmo_vi::MD5& md5, _tavmo_vi::MD5_CTX& ctx, long long offset,
                      long long length, MergeBuffer& chunk) {
    if (file.Seek(offset, CVFile::begin) != offset) return false;
    for (; length > 0;) {
        unsigned n = length < kDigestChunk ? static_cast<unsigned>(length) : kDigestChunk;
        if (file.Read(chunk.Data(), n) != n) return false;
        md5.MD5Update(&ctx, chunk.Data(), n);
        length -= n;
    }
    return true;
}

struct HeaderSizes {
    uint32_t m_info = 0;   // S0
    uint32_t m_names = 0;  // S1
};

bool DecodeHeader(const unsigned char* data, uint32_t length, HeaderSizes& sizes) {
    _pb_vevedu_vectordata_PackageHeader header;
    std::memset(&header, 0, sizeof header);
    _tavmo_vi::nanopb_decode_vmap_package_header(data, static_cast<int>(length), &header);
    auto* entries = static_cast<_tavmo_vi::CVPbSubDataIndexArray*>(header.sub_data_index.arg);
    bool ok = entries != nullptr;
    if (ok) {
        for (int i = 0; i < entries->GetSize(); ++i) {
            const _pb_vevedu_vectordata_SubDataIndex& e = (*entries)[i];
            if (e.type == 0) sizes.m_info = e.length;
            if (e.type == 1) sizes.m_names = e.length;
        }
    }
    _tavmo_vi::nanopb_release_vmap_package_header(&header);
    return ok;
}

enum class Outcome { kDone, kStopped, kFailed };

// Steps 4 to 13 of a merge with the three files.
Outcome RunMerge(CVFile& oldFile, CVFile& patch, CVFile& out, const CVString& oldPath, const CVString& patchPath,
                 const CVString& outPath, const CZVMDMergeHooks& hooks) {
    if (!oldFile.Open(oldPath, CVFile::modeRead | CVFile::modeBinary)) return Outcome::kFailed;
    if (!patch.Open(patchPath, CVFile::modeRead | CVFile::modeBinary)) return Outcome::kFailed;
    if (!out.Open(outPath, CVFile::modeCreate | CVFile::modeBinary)) return Outcome::kFailed;
    if (!CheckPatchMd5(patch)) return Outcome::kFailed;

    unsigned char head[kZVMDHeadBytes];
    if (!ReadExact(patch, head, sizeof head) || !WriteAll(out, head, sizeof head)) return Outcome::kFailed;
    uint32_t h = U32(head + kZVMDDigestBytes);
    if (h > kMaxHeaderBytes) return Outcome::kFailed;
    unsigned char header[kMaxHeaderBytes];
    if (!ReadExact(patch, header, h) || !WriteAll(out, header, h)) return Outcome::kFailed;
    HeaderSizes sizes;
    if (!DecodeHeader(header, h, sizes)) return Outcome::kFailed;

    CipherKeys keys;
    tagVectorMapFile info;
    unsigned char sealed[kInfoBytes];
    if (!ReadExact(patch, info.m_data, kInfoBytes)) return Outcome::kFailed;
    std::memcpy(sealed, info.m_data, kInfoBytes);
    CZVMDUnitCipher::BlockRoutine(keys.m_block, reinterpret_cast<char*>(sealed), kInfoBytes);
    if (!WriteAll(out, sealed, kInfoBytes)) return Outcome::kFailed;
    uint32_t n = U32(info.m_data + 80);
    if (n > kMaxLayerHeads) return Outcome::kFailed;
    unsigned char heads[kMaxLayerHeads * kHeadBytes];
    uint32_t headBytes = n * kHeadBytes;
    if (!ReadExact(patch, heads, headBytes)) return Outcome::kFailed;
    CZVMDUnitCipher::BlockRoutine(keys.m_block, reinterpret_cast<char*>(heads), headBytes);
    if (!WriteAll(out, heads, headBytes)) return Outcome::kFailed;
    if (hooks.m_pfnAfterHeads) hooks.m_pfnAfterHeads(hooks.m_pContext);

    if (Cancelled()) return Outcome::kStopped;
    if (!MergeIndexPart(oldFile, patch, out)) return Outcome::kFailed;
    if (Cancelled()) return Outcome::kStopped;
    long long end = static_cast<long long>(kZVMDHeadBytes) + h + sizes.m_info;
    if (end > INT_MAX) return Outcome::kFailed;
    if (!MergeDataPart(oldFile, patch, out, info, static_cast<int>(end))) return Outcome::kFailed;
    if (Cancelled()) return Outcome::kStopped;
    int names = sizes.m_names > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(sizes.m_names);
    if (!MergeNamePart(oldFile, patch, out, names)) return Outcome::kFailed;
    return out.Flush() ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace

bool CheckPatchMd5(CVFile& patch) {
    long long size = patch.GetLength();
    if (size < kMinPatchBytes) return false;
    char stored[kZVMDDigestBytes];
    if (patch.Seek(1, CVFile::begin) != 1 || patch.Read(stored, kZVMDDigestBytes) != kZVMDDigestBytes) return false;
    long long body = size - kPatchBodyStart;
    MergeBuffer chunk;
    if (!chunk.Reserve(kDigestChunk)) return false;
    _tavmo_vi::MD5 md5;
    _tavmo_vi::MD5_CTX ctx;
    md5.MD5Init(&ctx);
    bool ok;
    if (body <= kWholePatchDigest) {
        ok = DigestPatchRange(patch, md5, ctx, kPatchBodyStart, body, chunk);
    } else {
        ok = DigestPatchRange(patch, md5, ctx, kPatchBodyStart, kPatchPiece, chunk) &&
             DigestPatchRange(patch, md5, ctx, kPatchBodyStart + body / 2, kPatchPiece, chunk) &&
             DigestPatchRange(patch, md5, ctx, size - kPatchPiece, kPatchPiece, chunk);
    }
    unsigned char digest[16];
    md5.MD5Final(digest, &ctx);
    if (!ok) return false;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (stored[2 * i] != kHex[digest[i] >> 4] || stored[2 * i + 1] != kHex[digest[i] & 15]) return false;
    }
    return patch.Seek(kPatchBodyStart, CVFile::begin) == kPatchBodyStart;
}

bool MergeIndexPart(CVFile& oldFile, CVFile& patch, CVFile& out) {
    CipherKeys keys;
    PartFiles files(oldFile, patch, out);
    MergeBuffer stored, body, range, result;
    PatchRecord rec;
    if (!files.Valid() || !ReadRecord(files, stored, body, rec)) return false;
    uint32_t n = rec.m_oldLength;
    if (n < 4 || !ReadOldRange(files, rec.m_oldOffset, n, range)) return false;
    CZVMDUnitCipher::BlockRoutine(keys.m_block, reinterpret_cast<char*>(range.Data()), n - 4);
    if (rec.m_kind != kKindPatch || !ApplyRecord(rec, range.Data(), n, result)) return false;
    size_t r = result.m_length;
    if (r < 4) return false;
    CZVMDUnitCipher::BlockRoutine(keys.m_block, reinterpret_cast<char*>(result.Data()), static_cast<unsigned>(r - 4));
    return files.Write(result.Data(), r);
}

int MergeDataPart(CVFile& oldFile, CVFile& patch, CVFile& out, tagVectorMapFile&, int end) {
    CipherKeys keys;
    PartFiles files(oldFile, patch, out);
    MergeBuffer body, stored, range, work;
    auto stop = [] { return Cancelled() ? 1 : 0; };
    if (!files.Valid() || oldFile.Seek(0, CVFile::begin) != 0) return stop();
    files.m_oldAt = 0;
    for (;;) {
        if (files.m_outAt >= end) return 1;
        if (Cancelled()) return 1;
        PatchRecord rec;
        if (!ReadRecord(files, stored, body, rec)) return stop();
        uint32_t n = rec.m_oldLength;
        if (rec.m_kind == kKindCopy) {
            if (Cancelled()) return 1;
            if (n > 0 && !CopyOldRange(files, rec.m_oldOffset, n, range)) return stop();
            continue;
        }
        if (rec.m_kind == kKindPatch) {
            if (n > 0 && !ReadOldRange(files, rec.m_oldOffset, n, range)) return stop();
        } else if (n > 0) {
            // Other kinds read nothing of the old range but still move past it.
            if (!files.InOld(rec.m_oldOffset, n) || !files.SeekOld(static_cast<long long>(rec.m_oldOffset) + n))
                return stop();
        }
        if (Cancelled()) return 1;
        if (rec.m_kind == kKindUnits) {
            if (!SealNewUnits(rec.m_units, rec.m_unitsLength, keys.m_unit) ||
                !files.Write(rec.m_units, rec.m_unitsLength))
                return stop();
        } else if (rec.m_kind == kKindPatch) {
            size_t have = n > 0 ? range.m_length : 0;
            work.m_length = 0;
            if (have > 0 && !UnpackUnits(range.Data(), have, keys.m_unit, work)) return stop();
            // The result goes to the old-range buffer, the packed units to the work area.
            if (!ApplyRecord(rec, work.Data(), work.m_length, range)) return stop();
            if (range.m_length == 0) continue;
            if (!PackUnits(range.Data(), range.m_length, keys.m_unit, work) ||
                !files.Write(work.Data(), work.m_length))
                return stop();
        } else {
            return stop();
        }
    }
}

bool MergeNamePart(CVFile& oldFile, CVFile& patch, CVFile& out, int size) {
    if (size < 1) return true;
    PartFiles files(oldFile, patch, out);
    MergeBuffer stored, body, range, plain, result;
    PatchRecord rec;
    if (!files.Valid() || !ReadRecord(files, stored, body, rec)) return false;
    uint32_t n = rec.m_oldLength;
    long long at = oldFile.GetPosition();
    if (at < 0 || !files.InOld(static_cast<uint64_t>(at), n) || !range.Reserve(n) ||
        !ReadExact(oldFile, range.Data(), n))
        return false;
    if (rec.m_kind != kKindPatch || rec.m_oldSize == 0) return false;
    // A zlib stream inflates to at most 1032 times its length.
    if (rec.m_oldSize > kMaxPlainRange || rec.m_oldSize > 1032ull * n + 64) return false;
    if (!plain.Reserve(rec.m_oldSize)) return false;
    uLongf got = rec.m_oldSize;
    if (uncompress(plain.Data(), &got, range.Data(), n) != Z_OK || got != rec.m_oldSize) return false;
    if (!ApplyRecord(rec, plain.Data(), rec.m_oldSize, result)) return false;
    MergeBuffer packed;
    uLongf room = result.m_length;
    if (room == 0 || !packed.Reserve(room)) return false;
    if (compress(packed.Data(), &room, result.Data(), result.m_length) != Z_OK) return false;
    return files.Write(packed.Data(), room);
}

void HandleMapMergeFailed(const char*, const char*, const char*) {
    CZVMDMergeHooks hooks = Hooks();
    if (hooks.m_pfnFailed) hooks.m_pfnFailed(hooks.m_pContext);
}

int HandleBasemapMerge(const CVString& oldPath, const CVString& patchPath, const CVString& outPath, const char*) {
    std::string oldName = Narrow(oldPath), patchName = Narrow(patchPath), outName = Narrow(outPath);
    if (outName.empty() || patchName.empty() || outName == oldName || outName == patchName) return kZVMDMergeFailed;

    CZVMDMergeHooks hooks = Hooks();
    s_peakBytes.store(s_heldBytes.load());
    {
        std::lock_guard<std::mutex> lock(g_MapMergePathMutex);
        g_MapMergePath = oldPath;
        g_MapMergeState.store(kZVMDMergeRunning);
    }
    Outcome outcome;
    {
        CVFile oldFile, patch, out;
        outcome = RunMerge(oldFile, patch, out, oldPath, patchPath, outPath, hooks);
    }
    int result = kZVMDMergeDone;
    if (outcome == Outcome::kStopped) {
        CVFile::Remove(outPath);
        result = kZVMDMergeCancelled;
    } else if (outcome == Outcome::kFailed) {
        HandleMapMergeFailed(oldName.c_str(), patchName.c_str(), outName.c_str());
        result = kZVMDMergeFailed;
    }
    g_MapMergeState.store(kZVMDMergeIdle);
    return result;
}

void CancelMapMerge(const CVString& oldPath) {
    std::lock_guard<std::mutex> lock(g_MapMergePathMutex);
    if (g_MapMergePath.Compare(oldPath) != 0) return;
    int running = kZVMDMergeRunning;
    g_MapMergeState.compare_exchange_strong(running, kZVMDMergeCancelRequested);
}

void ZVMDSetMergeHooks(const CZVMDMergeHooks& hooks) {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    s_hooks = hooks;
}

long long ZVMDLastMergePeakBytes() { return s_peakBytes.load() - s_heldBytes.load(); }

}  // namespace _tavmo_framework
