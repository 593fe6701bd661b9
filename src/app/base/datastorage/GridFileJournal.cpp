#include "GridFileJournal.h"

#include <zlib.h>

#include "GridFileFormat.h"

namespace _tavmo_framework {
namespace gridfile {

namespace {

constexpr size_t kOpHeaderSize = 12;

uint32_t HeaderCrc(const uint8_t* header, const uint8_t* payload, size_t length) {
    uLong crc = crc32(0L, header + 4, 16);
    // crc32 takes an unsigned int length: feed long payloads in parts.
    while (length > 0) {
        const uInt part = static_cast<uInt>(length > 0x40000000u ? 0x40000000u : length);
        crc = crc32(crc, payload, part);
        payload += part;
        length -= part;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

void CGridRedo::Add(RedoFile file, int64_t offset, const void* bytes, uint32_t length) {
    if (length > 0) std::memcpy(Append(file, offset, length), bytes, length);
}

uint8_t* CGridRedo::Append(RedoFile file, int64_t offset, uint32_t length) {
    const size_t at = Record().size();
    if (m_last != 0) {
        uint8_t* last = m_bytes.data() + m_last;
        const uint32_t lastLength = GetU32(last + 8);
        if (last[0] == file && GetU32(last + 4) + static_cast<int64_t>(lastLength) == offset &&
            static_cast<uint64_t>(lastLength) + length <= 0x7FFFFFFFu) {
            m_bytes.resize(at + length);
            PutU32(m_bytes.data() + m_last + 8, lastLength + length);
            return m_bytes.data() + at;
        }
    }
    m_bytes.resize(at + kOpHeaderSize + length);
    uint8_t* p = m_bytes.data() + at;
    p[0] = file;
    p[1] = p[2] = p[3] = 0;
    PutU32(p + 4, static_cast<uint32_t>(offset));
    PutU32(p + 8, length);
    m_last = at;
    return p + kOpHeaderSize;
}

bool CGridJournal::Open(const _tavmo_vi::CVString& path) {
    if (CVFile::IsFileExist(path) && m_file.Open(path, CVFile::modeReadWrite | CVFile::modeBinary)) return true;
    return m_file.Open(path, CVFile::modeCreate | CVFile::modeBinary);
}

JournalKind CGridJournal::Read(int entries, int maxBlocks, Bytes& payload) {
    payload.clear();
    const long long fileLength = m_file.GetLength();
    if (fileLength < kJournalHeaderSize || m_file.Seek(0, CVFile::begin) != 0) return kJournalEmpty;
    uint8_t header[kJournalHeaderSize];
    if (m_file.Read(header, sizeof(header)) != sizeof(header)) return kJournalEmpty;
    const uint32_t kind = GetU32(header + 4);
    const uint32_t length = GetU32(header + 16);
    if (GetU32(header) != kJournalMagic || (kind != kJournalRedo && kind != kJournalClean) ||
        GetI32(header + 8) != entries || GetI32(header + 12) != maxBlocks ||
        length > static_cast<unsigned long long>(fileLength - kJournalHeaderSize)) {
        return kJournalEmpty;
    }
    payload.resize(length);
    if (length > 0 && m_file.Read(payload.data(), length) != length) {
        payload.clear();
        return kJournalEmpty;
    }
    if (HeaderCrc(header, payload.data(), length) != GetU32(header + 20)) {
        payload.clear();
        return kJournalEmpty;
    }
    return static_cast<JournalKind>(kind);
}

bool CGridJournal::Write(JournalKind kind, int entries, int maxBlocks, uint8_t* record, size_t size) {
    if (!record || size < kJournalHeaderSize || size - kJournalHeaderSize > 0xFFFFFFFFu) return false;
    uint8_t* header = record;
    const size_t length = size - kJournalHeaderSize;
    PutU32(header, kJournalMagic);
    PutU32(header + 4, kind);
    PutI32(header + 8, entries);
    PutI32(header + 12, maxBlocks);
    PutU32(header + 16, static_cast<uint32_t>(length));
    PutU32(header + 20, HeaderCrc(header, header + kJournalHeaderSize, length));
    if (m_file.Seek(0, CVFile::begin) != 0) return false;
    for (size_t done = 0; done < size;) {
        const unsigned int part = static_cast<unsigned int>(size - done > 0x40000000u ? 0x40000000u : size - done);
        if (m_file.Write(record + done, part) != part) return false;
        done += part;
    }
    return m_file.Flush();
}

bool CGridJournal::MarkEmpty() {
    uint8_t kind[4];
    PutU32(kind, kJournalEmpty);
    if (m_file.Seek(4, CVFile::begin) != 4) return false;
    if (m_file.Write(kind, 4) != 4) return false;
    return m_file.Flush();
}

bool CGridJournal::Apply(const uint8_t* payload, size_t length, CVFile& index, int64_t indexBytes, CVFile& data,
                         int64_t dataBytes) {
    // Check every operation before the first write.
    for (size_t at = 0; at < length;) {
        if (length - at < kOpHeaderSize) return false;
        const uint8_t* p = payload + at;
        const int64_t offset = GetU32(p + 4);
        const uint32_t n = GetU32(p + 8);
        if (p[0] > kRedoData || n > length - at - kOpHeaderSize) return false;
        if (offset + n > (p[0] == kRedoIndex ? indexBytes : dataBytes)) return false;
        at += kOpHeaderSize + n;
    }
    for (size_t at = 0; at < length;) {
        const uint8_t* p = payload + at;
        const uint32_t n = GetU32(p + 8);
        CVFile& file = p[0] == kRedoIndex ? index : data;
        if (file.Seek(GetU32(p + 4), CVFile::begin) < 0) return false;
        if (file.Write(p + kOpHeaderSize, n) != n) return false;
        at += kOpHeaderSize + n;
    }
    return index.Flush() && data.Flush();
}

}  // namespace gridfile
}  // namespace _tavmo_framework
