#include "app/map/style/ResPackFile.h"

#include <cstring>

#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

int ReadInt32(const unsigned char* p) {
    return static_cast<int>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

CResPackFile::CResPackFile() : m_names(10) {}

CResPackFile::~CResPackFile() {
    FreeTable();
    m_nHeadLength = 0;
    m_nVersion = 0;
    m_nPackFormat = 0;
}

void CResPackFile::FreeTable() {
    m_names.RemoveAll();
    CVMem::Deallocate(m_pEntries);
    m_pEntries = nullptr;
}

int CResPackFile::LoadResPackFile(const CVString& path) {
    // Read by offset (no stdio buffer): the file is kept open for later reads.
    std::shared_ptr<CVFile> file = std::make_shared<CVFile>();
    // Nothing of the pack changes until the new file proved whole: a failed
    // load leaves path, table, version and format as they were.
    if (!file->Open(path, CVFile::modeRead)) return kNoFile;

    unsigned char magic[2] = {0, 0};
    if (file->ReadAt(magic, 2, 0) != 2 || magic[0] != 'R' || magic[1] != 'S') return kInvalid;
    // A file ending inside these 12 bytes is no pack.
    unsigned char numbers[12];
    if (file->ReadAt(numbers, sizeof(numbers), 2) != sizeof(numbers)) return kInvalid;
    const int version = ReadInt32(numbers);
    const int packFormat = ReadInt32(numbers + 4);
    const int headLength = ReadInt32(numbers + 8);

    // The head must lie in the file and stay small; checked before allocating.
    const long long fileLength = file->GetLength();
    if (headLength <= 0 || headLength > kMaxHeadLength || kHeaderLength + static_cast<long long>(headLength) > fileLength)
        return kInvalid;

    char* text = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(headLength) + 1, __FILE__, __LINE__));
    if (!text) return kNoMemory;
    int result = kInvalid;
    if (file->ReadAt(text, static_cast<unsigned int>(headLength), kHeaderLength) == static_cast<unsigned int>(headLength)) {
        // The head ends at its first zero byte or at its end.
        text[headLength] = '\0';
        if (cJSON* head = cJSON_Parse(text, 1)) {
            result = ParseJsonHead(head) ? kLoaded : kInvalid;
            // The offsets of the table count from the end of this head.
            if (result == kLoaded) {
                m_strPath = path;
                m_nVersion = version;
                m_nPackFormat = packFormat;
                m_nHeadLength = headLength;
                m_nPackLength = fileLength;
            }
            cJSON_Delete(head);
        }
    }
    CVMem::Deallocate(text);
    if (result == kLoaded) {
        std::lock_guard<std::mutex> lock(m_fileLock);
        m_file.swap(file);
    }
    // The file held before (if any) is closed here, outside the lock.
    return result;
}

int CResPackFile::ParseJsonHead(cJSON* head) {
    if (!head) return 0;
    const cJSON* ua = cJSON_GetObjectItem(head, "ua");
    const cJSON* files = cJSON_GetObjectItem(head, "files");
    if (!ua || !cJSON_IsNumber(ua) || !files || !cJSON_IsArray(files)) return 0;

    const int count = cJSON_GetArraySize(files);
    if (count <= 0) {
        FreeTable();
        return 1;
    }
    Entry* entries = static_cast<Entry*>(CVMem::Allocate(sizeof(Entry) * static_cast<size_t>(count), __FILE__, __LINE__));
    if (!entries) return 0;
    std::memset(entries, 0, sizeof(Entry) * static_cast<size_t>(count));
    FreeTable();
    m_pEntries = entries;
    m_names.InitHashTable(static_cast<unsigned>(count));

    int position = 0;
    for (const cJSON* item = cJSON_GetFirstChild(files); item && position < count;
         item = cJSON_GetNext(item), ++position) {
        const cJSON* p = cJSON_GetObjectItem(item, "p");
        if (!p || !cJSON_IsNumber(p)) continue;
        const cJSON* l = cJSON_GetObjectItem(item, "l");
        if (!l || !cJSON_IsNumber(l)) continue;
        const cJSON* n = cJSON_GetObjectItem(item, "n");
        if (!n || !cJSON_IsString(n) || !n->valuestring) continue;
        entries[position].nOffset = p->valueint;
        entries[position].nLength = l->valueint;
        // A failed insert only loses that name.
        m_names.SetAt(CVString(n->valuestring), &entries[position]);
    }
    return 1;
}

const CResPackFile::Entry* CResPackFile::Find(const CVString& name) const {
    void* entry = nullptr;
    return m_names.Lookup(name, entry) ? static_cast<const Entry*>(entry) : nullptr;
}

int CResPackFile::GetFileLength(const CVString& name) {
    const Entry* e = Find(name);
    return e ? e->nLength : -1;
}

bool CResPackFile::ReadEntry(const Entry& e, unsigned char* buffer, int length) {
    if (e.nOffset < 0 || e.nLength < 0 || length < 0 || length > e.nLength) return false;
    std::shared_ptr<CVFile> file;
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        file = m_file;
    }
    long long fileLength = -1;
    if (!file || !file->IsFileAt(m_strPath, &fileLength)) {
        // Removed or replaced since it was opened: the path is opened anew.
        std::shared_ptr<CVFile> fresh = std::make_shared<CVFile>();
        if (!fresh->Open(m_strPath, CVFile::modeRead)) {
            // Nothing at the path: a removed pack is not kept open.
            fresh.reset();
            std::lock_guard<std::mutex> lock(m_fileLock);
            m_file.swap(fresh);
            return false;
        }
        fileLength = fresh->GetLength();
        file = fresh;
        std::lock_guard<std::mutex> lock(m_fileLock);
        m_file.swap(fresh);
    }
    const long long start = kHeaderLength + static_cast<long long>(m_nHeadLength) + e.nOffset;
    // The whole entry must lie in the file, whatever part of it is read.
    if (start + e.nLength > fileLength) return false;
    return file->ReadAt(buffer, static_cast<unsigned int>(length), start) == static_cast<unsigned int>(length);
}

int CResPackFile::ReadFileContent(const CVString& name, unsigned char* buffer, int size) {
    const Entry* e = Find(name);
    if (!e || size < 0) return 0;
    const int length = size < e->nLength ? size : e->nLength;
    if (length > 0 && !buffer) return 0;
    return ReadEntry(*e, buffer, length) ? 1 : 0;
}

int CResPackFile::ReadFileContentNoChange(const CVString& name, unsigned char* buffer, int size) {
    const Entry* e = Find(name);
    if (!e || size < 0 || e->nLength < size) return 0;
    if (size > 0 && !buffer) return 0;
    return ReadEntry(*e, buffer, size) ? 1 : 0;
}

int CResPackFile::Merger2RsFiles(const CVString& pack, const CVString& serverCopy, const CVString& target) {
    if (pack.IsEmpty() || serverCopy.IsEmpty() || target.IsEmpty()) return 0;
    {
        CResPackFile scratch;
        if (scratch.LoadResPackFile(serverCopy) != kLoaded) return 0;
    }
    // The rename replaces the target atomically: a failure leaves it in place.
    return CVFile::Rename(serverCopy, target) ? 1 : 0;
}

bool CResPackFile::CheckDigest(const CVString& path) {
    CVFile file;
    if (!file.Open(path, CVFile::modeRead)) return false;
    const long long length = file.GetLength();
    if (length <= kHeaderLength) return false;
    char expected[kDigestLength];
    if (file.Seek(kDigestOffset, CVFile::begin) != kDigestOffset ||
        file.Read(expected, kDigestLength) != static_cast<unsigned int>(kDigestLength))
        return false;

    // (start, length) of the stretches digested, in order.
    struct Stretch {
        long long start, length;
    } stretches[3];
    int count = 0;
    if (length <= kWholeDigestLimit) {
        stretches[count++] = {kHeaderLength, length - kHeaderLength};
    } else {
        stretches[count++] = {kHeaderLength, kDigestSample};
        stretches[count++] = {length / 2, kDigestSample};
        stretches[count++] = {length - kDigestSample, kDigestSample};
    }

    MD5 md5;
    MD5_CTX ctx;
    md5.MD5Init(&ctx);
    unsigned char chunk[16384];
    for (int i = 0; i < count; ++i) {
        if (file.Seek(stretches[i].start, CVFile::begin) != stretches[i].start) return false;
        long long left = stretches[i].length;
        while (left > 0) {
            const unsigned int want = left < static_cast<long long>(sizeof(chunk)) ? static_cast<unsigned int>(left)
                                                                                    : static_cast<unsigned int>(sizeof(chunk));
            if (file.Read(chunk, want) != want) return false;
            md5.MD5Update(&ctx, chunk, want);
            left -= want;
        }
    }
    unsigned char digest[16];
    md5.MD5Final(digest, &ctx);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (expected[2 * i] != kHex[digest[i] >> 4] || expected[2 * i + 1] != kHex[digest[i] & 15]) return false;
    }
    return true;
}

}  // namespace _tavmo_vi
