#include "app/base/logstatistics/LogCache.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVMutexLock;

namespace {

constexpr int kMaxTextUnits = 1 << 30;
// A UTF-16 unit takes at most 3 UTF-8 bytes (a surrogate pair 4 for 2 units).
constexpr unsigned int kBytesPerUnit = 3;
// zlib inflates at most about 1032 bytes per input byte.
constexpr unsigned long long kMaxInflateRatio = 1032;

const char kTmpName[] = "crashlog.tmp";
const char kNewSuffix[] = ".new";
const char kDatSuffix[] = ".dat";
const char kPartSuffix[] = ".part";

struct MemBlock {
    char* p = nullptr;
    ~MemBlock() { CVMem::Deallocate(p); }
};

void PutU32(unsigned char* out, unsigned int v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned int GetU32(const unsigned char* in) {
    return static_cast<unsigned int>(in[0]) | static_cast<unsigned int>(in[1]) << 8 |
           static_cast<unsigned int>(in[2]) << 16 | static_cast<unsigned int>(in[3]) << 24;
}

// Modification stamp in seconds since 1970; false when it cannot be read.
bool Stamp(const CVString& path, unsigned int& stamp) {
    unsigned int changed = 0, accessed = 0;
    return CVFile::GetTimeStamp1970Seconds(path, stamp, changed, accessed) != 0;
}

bool TooOld(unsigned int stamp, unsigned int now) {
    // A stamp ahead of the clock (the clock was set back) is not old.
    return now > stamp && now - stamp > CLogCache::kMaxAgeSeconds;
}

const std::vector<unsigned char>& ProcessSalt() {
    static const std::vector<unsigned char> salt = [] {
        std::random_device rd;
        std::vector<unsigned char> s(16);
        for (unsigned char& c : s) c = static_cast<unsigned char>(rd());
        return s;
    }();
    return salt;
}

}  // namespace

CLogCache::CLogCache() : m_tmpName(kTmpName) { m_mutex.Create(nullptr, 0); }

CLogCache::~CLogCache() {
    if (m_deflate) {
        z_stream* z = static_cast<z_stream*>(m_deflate);
        deflateEnd(z);
        VDelete(z);
    }
    CVMem::Deallocate(m_bytes);
    CVMem::Deallocate(m_block);
}

namespace {

// Grows a scratch buffer to at least size; false when memory is short.
bool Reserve(char*& buf, unsigned int& capacity, unsigned int size) {
    if (capacity >= size) return true;
    CVMem::Deallocate(buf);
    buf = static_cast<char*>(VALLOC(size));
    capacity = buf ? size : 0;
    return buf != nullptr;
}

}  // namespace

const char* CLogCache::CompressLocked(const CVString& text, unsigned int& byteLength, unsigned int& zipLength) {
    const int units = text.GetLength();
    if (units <= 0 || units >= kMaxTextUnits) return nullptr;
    const unsigned int capacity = static_cast<unsigned int>(units) * kBytesPerUnit + 1;
    if (!Reserve(m_bytes, m_bytesCapacity, capacity)) return nullptr;
    // Code page 0 is UTF-8; the buffer holds the whole text, so the one-pass
    // encoder gives what WideCharToMultiByte would.
    const int n = CVCMMap::UnicodeToUtf8(text, m_bytes, static_cast<int>(capacity));
    if (n <= 0) return nullptr;
    const unsigned int bound = static_cast<unsigned int>(compressBound(static_cast<uLong>(n)));
    if (!Reserve(m_block, m_blockCapacity, bound)) return nullptr;
    z_stream* z = static_cast<z_stream*>(m_deflate);
    if (!z) {
        z = VNEW(z_stream);
        if (!z) return nullptr;
        std::memset(z, 0, sizeof(*z));
        if (deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            VDelete(z);
            return nullptr;
        }
        m_deflate = z;
    } else if (deflateReset(z) != Z_OK) {
        return nullptr;
    }
    z->next_in = reinterpret_cast<Bytef*>(m_bytes);
    z->avail_in = static_cast<uInt>(n);
    z->next_out = reinterpret_cast<Bytef*>(m_block);
    z->avail_out = bound;
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return nullptr;
    byteLength = static_cast<unsigned int>(n);
    zipLength = static_cast<unsigned int>(z->total_out);
    return m_block;
}

void CLogCache::TrimLocked() {
    constexpr unsigned int kKeep = 256 * 1024;
    if (m_bytesCapacity > kKeep) {
        CVMem::Deallocate(m_bytes);
        m_bytes = nullptr;
        m_bytesCapacity = 0;
    }
    if (m_blockCapacity > kKeep) {
        CVMem::Deallocate(m_block);
        m_block = nullptr;
        m_blockCapacity = 0;
    }
}

int CLogCache::Init(const CVString& dir) {
    if (dir.IsEmpty()) return 0;
    CVString d = dir;
    d.Replace('\\', '/');
    if (d[d.GetLength() - 1] != '/') d += '/';
    CVMutexLock lock(m_mutex);
    if (!CVFile::IsDirectoryExist(d) && !CVFile::CreateDirectory(d)) return 0;
    m_dir = d;
    return 1;
}

char* CLogCache::CVStringToGZipBuffer(const CVString& text, unsigned int& byteLength, unsigned int& zipLength) {
    CLogCache scratch;
    CVMutexLock lock(scratch.m_mutex);
    unsigned int bytes = 0, zipped = 0;
    const char* block = scratch.CompressLocked(text, bytes, zipped);
    if (!block) return nullptr;
    char* out = static_cast<char*>(VALLOC(zipped));
    if (!out) return nullptr;
    std::memcpy(out, block, zipped);
    byteLength = bytes;
    zipLength = zipped;
    return out;
}

int CLogCache::WriteRecordToTmpFile(const CVString& text) { return WriteTmp(&text, 1, 1); }

int CLogCache::ReplaceTmpFile(const CVString& text) { return WriteTmp(&text, 1, 0); }

int CLogCache::ReplaceTmpFile(const CVArray<CVString>& texts) {
    return texts.GetSize() > 0 ? WriteTmp(&texts[0], texts.GetSize(), 0) : 0;
}

int CLogCache::WriteTmp(const CVString* texts, int count, int keepOld) {
    if (count < 1 || m_dir.IsEmpty()) return 0;
    CVMutexLock lock(m_mutex);
    const TrimOnExit trim{this};
    std::string records;
    for (int i = 0; i < count; ++i) {
        if (texts[i].IsEmpty()) return 0;
        unsigned int byteLength = 0, zipLength = 0;
        const char* block = CompressLocked(texts[i], byteLength, zipLength);
        if (!block || records.size() + 8 + zipLength > 0x7fffffffULL) return 0;
        unsigned char header[8];
        PutU32(header, byteLength);
        PutU32(header + 4, zipLength);
        records.append(reinterpret_cast<const char*>(header), 8);
        records.append(block, zipLength);
    }

    const CVString path = m_dir + m_tmpName;
    // The records already there go first, all of them: a file that does not
    // read whole is never replaced by a cut copy.
    MemBlock old;
    unsigned int oldLength = 0;
    const long long existing = keepOld ? CVFile::GetFileLength(path) : 0;
    if (existing > 0) {
        if (static_cast<unsigned long long>(existing) > 0x7fffffffULL - records.size()) return 0;
        CVFile in;
        if (!in.Open(path, CVFile::modeRead | CVFile::modeBinary)) return 0;
        old.p = static_cast<char*>(VALLOC(static_cast<size_t>(existing)));
        if (!old.p) return 0;
        oldLength = static_cast<unsigned int>(existing);
        if (in.Read(old.p, oldLength) != oldLength) return 0;
    }
    const void* parts[] = {old.p, records.data()};
    const unsigned int sizes[] = {oldLength, static_cast<unsigned int>(records.size())};
    return VWriteFileDurably(path, path + kNewSuffix, parts, sizes, 2) ? 1 : 0;
}

int CLogCache::RemoveTmpFile() {
    CVMutexLock lock(m_mutex);
    if (m_dir.IsEmpty()) return 0;
    return CVFile::Remove(m_dir + m_tmpName) ? 1 : 0;
}

int CLogCache::IsNeedChangeTmpToData() {
    CVMutexLock lock(m_mutex);
    return IsNeedChangeLocked();
}

int CLogCache::IsNeedChangeLocked() {
    if (m_dir.IsEmpty()) return 0;
    const CVString path = m_dir + m_tmpName;
    unsigned int stamp = 0;
    if (!Stamp(path, stamp)) return 0;
    const unsigned int now = V_GetTimeSecs();
    if (TooOld(stamp, now)) {
        CVFile::Remove(path);
        return 0;
    }
    _tavmo_vi::tagVTime then{}, today{};
    VTime_FromSeconds(stamp, &then);
    VTime_FromSeconds(now, &today);
    return then.day != today.day ? 1 : 0;
}

int CLogCache::LoadTmpFile(CVArray<CVString>& texts, int& needChange, int keepFile) {
    CVMutexLock lock(m_mutex);
    needChange = IsNeedChangeLocked();
    if (m_dir.IsEmpty()) return 0;
    const CVString path = m_dir + m_tmpName;
    int read = 0;
    {
        CVFile file;
        if (!file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return 0;
        const long long length = file.GetLength();
        long long consumed = 0;
        while (length > 0 && consumed < length) {
            unsigned char header[8];
            if (file.Read(header, 8) != 8) break;
            const unsigned int byteLength = GetU32(header);
            const unsigned int zipLength = GetU32(header + 4);
            if (zipLength < 1 || zipLength > length - consumed - 8 || byteLength < 1 ||
                byteLength > zipLength * kMaxInflateRatio) {
                break;
            }
            MemBlock block, bytes;
            block.p = static_cast<char*>(VALLOC(zipLength));
            bytes.p = static_cast<char*>(VALLOC(byteLength));
            if (!block.p || !bytes.p || file.Read(block.p, zipLength) != zipLength) break;
            unsigned int inflated = byteLength;
            if (!_tavmo_vi::UncompressGzipData(bytes.p, &inflated, block.p, zipLength) || inflated != byteLength) {
                break;
            }
            texts.Add(CVCMMap::Utf8ToUnicode(bytes.p, static_cast<int>(byteLength)));
            ++read;
            consumed += 8 + static_cast<long long>(zipLength);
        }
    }
    if (!keepFile) CVFile::Remove(path);
    return read > 0 ? 1 : 0;
}

void CLogCache::EncryptCode(const char* data, unsigned int length, CVString& code) {
    if (!data || length == 0) return;
    const std::vector<unsigned char>& salt = ProcessSalt();
    const unsigned int tick = V_GetTickCount();
    const size_t total = salt.size() + length + sizeof(tick);
    MemBlock buf;
    buf.p = static_cast<char*>(VALLOC(total));
    if (!buf.p) return;
    std::memcpy(buf.p, salt.data(), salt.size());
    std::memcpy(buf.p + salt.size(), data, length);
    std::memcpy(buf.p + salt.size() + length, &tick, sizeof(tick));
    unsigned char digest[33] = {0};
    _tavmo_vi::MD5().MD5Check(digest, reinterpret_cast<const unsigned char*>(buf.p), static_cast<unsigned int>(total));
    if (std::strlen(reinterpret_cast<const char*>(digest)) != 32) return;
    code = CVString(reinterpret_cast<const char*>(digest));
}

int CLogCache::WriteRecordToFile(const CVString& text, CVString& path, int removeTmp) {
    if (text.IsEmpty() || m_dir.IsEmpty()) return 0;
    CVMutexLock lock(m_mutex);
    const TrimOnExit trim{this};
    unsigned int byteLength = 0, zipLength = 0;
    const char* block = CompressLocked(text, byteLength, zipLength);
    if (!block) return 0;
    CVString code;
    EncryptCode(block, zipLength, code);
    if (code.IsEmpty()) return 0;

    CVString target = m_dir + code + kDatSuffix;
    for (int n = 1; CVFile::IsFileExist(target); ++n) {
        CVString numbered;
        numbered.Format("%s_%d%s", code, n, kDatSuffix);
        target = m_dir + numbered;
    }
    path = target;
    const void* parts[] = {block};
    const unsigned int sizes[] = {zipLength};
    if (!VWriteFileDurably(target, target + kPartSuffix, parts, sizes, 1)) return 0;
    if (removeTmp) CVFile::Remove(m_dir + m_tmpName);
    return 1;
}

int CLogCache::GetExistFiles(CVArray<CVString>& paths) {
    CVMutexLock lock(m_mutex);
    if (m_dir.IsEmpty()) return 0;
    // Parts are left only by a writer that died: nobody finishes them.
    CVArray<CVString> parts;
    CVFile::GetDir(m_dir, CVString(".dat.part"), parts);
    for (int i = 0; i < parts.GetSize(); ++i) CVFile::Remove(m_dir + parts[i]);

    CVArray<CVString> names;
    CVFile::GetDir(m_dir, CVString(kDatSuffix), names);
    const unsigned int now = V_GetTimeSecs();
    std::vector<_tagFileSort> kept;
    for (int i = 0; i < names.GetSize(); ++i) {
        const CVString full = m_dir + names[i];
        unsigned int stamp = 0;
        if (!Stamp(full, stamp)) {
            if (CVFile::IsFileExist(full)) kept.push_back(_tagFileSort{full, 0});  // kept, listed last
            continue;
        }
        if (TooOld(stamp, now)) {
            CVFile::Remove(full);
            continue;
        }
        kept.push_back(_tagFileSort{full, stamp});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const _tagFileSort& a, const _tagFileSort& b) { return a.stamp > b.stamp; });
    for (const _tagFileSort& f : kept) paths.Add(f.path);
    return kept.empty() ? 0 : 1;
}

}  // namespace _tavmo_framework
