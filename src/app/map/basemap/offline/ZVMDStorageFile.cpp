#include "app/map/basemap/offline/ZVMDStorageFile.h"

#include <cstring>

#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/protocol/vmap_data_message.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr long long kWholeDigestLimit = 1048576;
constexpr unsigned kDigestPiece = 204800;
constexpr unsigned kReadChunk = 65536;

// MD5 of length bytes at offset, added to ctx in chunks. false on a short read.
bool DigestRange(_tavmo_vi::CVFile& file, _tavmo_vi::MD5& md5, _tavmo_vi::MD5_CTX& ctx, long long offset,
                 long long length, unsigned char* chunk) {
    if (file.Seek(offset, _tavmo_vi::CVFile::begin) != offset) return false;
    while (length > 0) {
        unsigned n = length < kReadChunk ? static_cast<unsigned>(length) : kReadChunk;
        if (file.Read(chunk, n) != n) return false;
        md5.MD5Update(&ctx, chunk, n);
        length -= n;
    }
    return true;
}

}  // namespace

int ZVMDReadPackageHeader(const char* data, unsigned int len, CZVMDPackageEntries& out) {
    out = CZVMDPackageEntries();
    if (!data || len == 0 || len > 0x7FFFFFFFu) return 0;
    _pb_vevedu_vectordata_PackageHeader header;
    std::memset(&header, 0, sizeof header);
    bool decoded = _tavmo_vi::nanopb_decode_vmap_package_header(data, static_cast<int>(len), &header);
    auto* entries = static_cast<_tavmo_vi::CVPbSubDataIndexArray*>(header.sub_data_index.arg);
    if (decoded && entries) {
        out.m_nEntries = entries->GetSize();
        for (int i = 0; i < entries->GetSize(); ++i) {
            const _pb_vevedu_vectordata_SubDataIndex& e = (*entries)[i];
            if (e.type == 0) {
                out.m_bHasInfo = 1;
                out.m_ulInfoOffset = e.offset;
            } else if (e.type == 1) {
                out.m_bHasNames = 1;
                out.m_ulNamesOffset = e.offset;
                out.m_ulNamesLength = e.length;
                out.m_ulNamesUnpacked = e.unzip_length;
            }
        }
    }
    _tavmo_vi::nanopb_release_vmap_package_header(&header);
    return decoded && out.m_nEntries > 0 && out.m_bHasInfo ? 1 : 0;
}

int ZVMDCheckUnitHead(const char* head, CZVMDUnitHead& out) {
    if (!head) return 0;
    out.m_ulStamp = ZVMDReadU32(head);
    out.m_ulFormat = ZVMDReadU32(head + 4);
    out.m_ulUnpacked = ZVMDReadU32(head + 8);
    out.m_ulPacked = ZVMDReadU32(head + 12);
    if (out.m_ulFormat != 2000 && out.m_ulFormat != 3000 && out.m_ulFormat != 4000) return 0;
    if (out.m_ulUnpacked == 0) return 0;
    return out.m_ulPacked == 0 || out.m_ulPacked < out.m_ulUnpacked ? 1 : 0;
}

void CZVMDStorageRange::SetFile(uint64_t fileLength, uint64_t dataStart) {
    m_ullFileLength = fileLength;
    m_ullDataStart = dataStart;
    m_bSpatialIndex = 0;
    m_ullSpaceOffset = m_ullSpaceLength = 0;
}

int CZVMDStorageRange::SetSpatialIndex(uint32_t offset, uint32_t length) {
    if (!InFile(offset, length)) return 0;
    m_bSpatialIndex = 1;
    m_ullSpaceOffset = offset;
    m_ullSpaceLength = length;
    return 1;
}

int CZVMDStorageRange::InFile(uint32_t offset, uint64_t length) const {
    if (m_ullDataStart > m_ullFileLength) return 0;
    uint64_t room = m_ullFileLength - m_ullDataStart;
    return offset <= room && length <= room - offset ? 1 : 0;
}

int CZVMDStorageRange::TableInside(uint32_t offset, uint64_t length) const {
    if (!m_bSpatialIndex) return InFile(offset, length);
    if (offset < m_ullSpaceOffset) return 0;
    uint64_t at = offset - m_ullSpaceOffset;
    return at <= m_ullSpaceLength && length <= m_ullSpaceLength - at ? 1 : 0;
}

int ZVMDComputePackageDigest(const _tavmo_vi::CVString& path, char out[kZVMDDigestBytes + 1]) {
    if (!out) return 0;
    out[0] = '\0';
    _tavmo_vi::CVFile file;
    if (!file.Open(path, _tavmo_vi::CVFile::modeRead)) return 0;
    long long size = file.GetLength();
    if (size < static_cast<long long>(kZVMDDigestBytes)) return 0;
    unsigned char* chunk = static_cast<unsigned char*>(VALLOC(kReadChunk));
    if (!chunk) return 0;
    _tavmo_vi::MD5 md5;
    _tavmo_vi::MD5_CTX ctx;
    md5.MD5Init(&ctx);
    long long body = size - kZVMDDigestBytes;
    bool ok;
    if (body <= kWholeDigestLimit) {
        ok = DigestRange(file, md5, ctx, kZVMDDigestBytes, body, chunk);
    } else {
        ok = DigestRange(file, md5, ctx, kZVMDDigestBytes, kDigestPiece, chunk) &&
             DigestRange(file, md5, ctx, size / 2, kDigestPiece, chunk) &&
             DigestRange(file, md5, ctx, size - kDigestPiece, kDigestPiece, chunk);
    }
    VFREE(chunk);
    unsigned char digest[16];
    md5.MD5Final(digest, &ctx);
    if (!ok) return 0;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[kZVMDDigestBytes] = '\0';
    return 1;
}

int CheckPackageDigest(const _tavmo_vi::CVString& path) {
    char digest[kZVMDDigestBytes + 1];
    if (!ZVMDComputePackageDigest(path, digest)) return 0;
    _tavmo_vi::CVFile file;
    char stored[kZVMDDigestBytes];
    if (!file.Open(path, _tavmo_vi::CVFile::modeRead) || file.Read(stored, kZVMDDigestBytes) != kZVMDDigestBytes)
        return 0;
    return std::memcmp(stored, digest, kZVMDDigestBytes) == 0 ? 1 : 0;
}

}  // namespace _tavmo_framework
