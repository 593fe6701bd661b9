#include "app/map/basemap/dataengine/common/ZVDBMission.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/protocol/style_container_message.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBinPatch.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::BIN_PATCH_HEADER_SIZE;
using _tavmo_vi::bin_patch_header_ex;
using _tavmo_vi::bin_patch_patch_ex;
using _tavmo_vi::MD5;
using _tavmo_vi::nanopb_decode_container_message;
using _tavmo_vi::nanopb_release_container_message;

namespace {

const char* const kTag = "Engine";
constexpr int kMd5Text = 32;
// Resource pack: "RS" and 44 bytes of head, then the body.
constexpr unsigned kPackHead = 46;
// Code-14 patch: "RD", the 32-character digest, 44 head bytes, the patch.
constexpr unsigned kDigestPatchHead = 78;
constexpr unsigned kDigestStart = 34;

void Log(const char* text) { CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, kTag, "%s", text); }

void LogNamed(const char* text, const CVString& name) {
    CVString line(text);
    line += name;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, kTag, &line);
}

// Extensions of a type for RmCache, Refresh and Recevied; null: none. "*"
// stands for ".zip" or ".dat" by the offline data type.
struct Extensions {
    const char* rmCache;
    const char* refresh;
    const char* recevied;
};

Extensions ExtensionsOf(int type) {
    switch (type) {
        case 2: case 3: case 18: case 37: case 47: return {".cfg", ".cfg", ".cfg"};
        case 50: return {".cfg", nullptr, ".cfg"};
        case 53: return {nullptr, nullptr, ".cfg"};
        case 4: case 33: return {".sty", ".sty", ".sty"};
        case 5: case 6: case 19: case 30: case 31: return {nullptr, ".sty", ".sty"};
        case 38: case 39: case 40: case 44: case 46: case 49: case 52: return {nullptr, nullptr, ".sty"};
        case 8: return {"*", "*", "*"};
        case 9: return {".zip", ".zip", ".zip"};
        case 25: return {".dat", "*", ".dat"};
        case 14: case 36: case 55: return {".rs", ".rs", ".rs"};
        case 41: case 42: case 43: case 45: case 51: case 56: return {nullptr, nullptr, ".rs"};
        default: return {nullptr, nullptr, nullptr};
    }
}

const char* Resolve(const char* ext, EOfflineDataType t) {
    if (ext && ext[0] == '*') return t == kOfflineDataZip ? ".zip" : ".dat";
    return ext;
}

// Lower-case hex MD5 of data; empty for no data.
std::string Md5Text(const unsigned char* data, unsigned len) {
    unsigned char out[kMd5Text + 1] = {};
    MD5 md5;
    md5.MD5Check(out, data, len);
    return std::string(reinterpret_cast<char*>(out));
}

// A text field of the container, cut to 32 characters.
std::string DigestField(const pb_callback_s& slot) {
    const char* text = static_cast<const char*>(slot.arg);
    if (!text) return std::string();
    return std::string(text, strnlen(text, kMd5Text));
}

// The digest text must equal the computed one, which has 32 characters.
bool DigestMatches(const std::string& expected, const unsigned char* data, unsigned len) {
    std::string got = Md5Text(data, len);
    return got.size() == static_cast<size_t>(kMd5Text) && got == expected;
}

// A CVMem block holding a whole file.
struct FileBytes {
    unsigned char* data = nullptr;
    unsigned len = 0;
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { CVMem::Deallocate(data); }
};

enum ReadResult { kReadOk, kReadNoFile, kReadEmpty, kReadFailed };

// Reads an open file whole from its start; files above the bound fail.
ReadResult ReadWhole(CVFile& f, FileBytes& out) {
    long long n = f.GetLength();
    if (n < 0) return kReadFailed;
    if (n == 0) return kReadEmpty;
    if (n > static_cast<long long>(CZVDBMission::kMaxDownloadOutput)) return kReadFailed;
    out.data = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(n)));
    if (!out.data) return kReadFailed;
    out.len = static_cast<unsigned>(n);
    if (f.Seek(0, CVFile::begin) != 0 || f.Read(out.data, out.len) != out.len) return kReadFailed;
    return kReadOk;
}

ReadResult ReadWhole(const CVString& path, FileBytes& out) {
    CVFile f;
    if (!f.Open(path, CVFile::modeRead)) return kReadNoFile;
    return ReadWhole(f, out);
}

// The new size a zlib-compressed binary patch announces; -1 when it has no
// readable header or the size passes the bound.
int PatchOutputSize(const unsigned char* patch, unsigned len) {
    int header[5];
    if (len == 0 || len > CZVDBMission::kMaxDownloadOutput) return -1;
    if (bin_patch_header_ex(patch, static_cast<int>(len), header) != 0) return -1;
    long long serial = BIN_PATCH_HEADER_SIZE;
    for (int i = 2; i < 5; ++i) {
        if (header[i] < 0) return -1;
        serial += header[i];
    }
    if (header[1] < 0 || header[1] > static_cast<int>(CZVDBMission::kMaxDownloadOutput)) return -1;
    if (serial > static_cast<long long>(CZVDBMission::kMaxDownloadOutput)) return -1;
    return header[1];
}

// Applies a patch into a new block of the announced size; the new length,
// or -1 (block freed).
int ApplyPatch(const unsigned char* patch, unsigned patchLen, const unsigned char* old, unsigned oldLen,
               FileBytes& out) {
    int size = PatchOutputSize(patch, patchLen);
    if (size < 0) return -1;
    out.data = static_cast<unsigned char*>(VALLOC(size > 0 ? static_cast<size_t>(size) : 1));
    if (!out.data) return -1;
    int outLen = size;
    int rc = bin_patch_patch_ex(patch, static_cast<int>(patchLen), old, static_cast<int>(oldLen), out.data, &outLen);
    if (rc < 0 || rc != outLen) {
        CVMem::Deallocate(out.data);
        out.data = nullptr;
        return -1;
    }
    out.len = static_cast<unsigned>(outLen);
    return outLen;
}

// Writes the parts to a temporary file beside target and renames it into
// place; nothing is left behind on failure.
bool WriteFinished(const CVString& target, const unsigned char* a, unsigned aLen, const unsigned char* b,
                   unsigned bLen) {
    CVString tmp = target + "_tmp";
    bool ok;
    {
        CVFile f;
        ok = f.Open(tmp, CVFile::modeCreate | CVFile::modeReadWrite);
        if (ok && aLen) ok = f.Write(a, aLen) == aLen;
        if (ok && bLen) ok = f.Write(b, bLen) == bLen;
        if (ok) ok = f.Flush();
    }
    if (ok) {
        CVFile::Remove(target);
        ok = CVFile::Rename(tmp, target);
    }
    if (!ok) CVFile::Remove(tmp);
    return ok;
}

// Container fields after a decode; the record is released on destruction.
struct StyleContainer {
    _pb_vevedu_vectorstyle_ContainerMessage rec;
    bool decoded;
    StyleContainer(const unsigned char* data, unsigned len) {
        memset(&rec, 0, sizeof(rec));
        decoded = nanopb_decode_container_message(data, static_cast<int>(len), &rec);
    }
    ~StyleContainer() { nanopb_release_container_message(&rec); }
    StyleContainer(const StyleContainer&) = delete;
    StyleContainer& operator=(const StyleContainer&) = delete;
    const _pb_map_bytes* Data() const {
        const auto* b = static_cast<const _pb_map_bytes*>(rec.data.arg);
        return b && b->length > 0 && b->data ? b : nullptr;
    }
};

}  // namespace

// ---- mission ----

CZVDBMission::CZVDBMission() { Release(); }

CZVDBMission::CZVDBMission(const CZVDBMission& other) : m_mapParams(10) { *this = other; }

CZVDBMission& CZVDBMission::operator=(const CZVDBMission& other) {
    if (this == &other) return *this;
    m_nType = other.m_nType;
    m_strName = other.m_strName;
    m_strUrl = other.m_strUrl;
    m_nReceived = other.m_nReceived;
    m_nPatched = other.m_nPatched;
    m_mapParams.RemoveAll();
    CVString key;
    CVString value;
    for (POSITION pos = other.m_mapParams.GetStartPosition(); pos;) {
        other.m_mapParams.GetNextAssoc(pos, key, value);
        m_mapParams.SetAt(key, value);
    }
    return *this;
}

void CZVDBMission::Release() {
    m_nType = eZVDBMTNone;
    m_strName.Empty();
    m_strUrl.Empty();
    m_nReceived = 0;
    m_nPatched = 0;
    m_mapParams.RemoveAll();
}

bool CZVDBMission::IsValid() const { return m_nType != eZVDBMTNone && !m_strName.IsEmpty() && !m_strUrl.IsEmpty(); }

bool CZVDBMission::IsSafeName(const CVString& name) {
    int n = name.GetLength();
    if (n == 0) return false;
    for (int i = 0; i < n; ++i) {
        unsigned short c = name.GetAt(i);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return !(n == 1 && name.GetAt(0) == '.') && !(n == 2 && name.GetAt(0) == '.' && name.GetAt(1) == '.');
}

int CZVDBMission::RmCache(CVString& dir, EOfflineDataType t) {
    const char* ext = Resolve(ExtensionsOf(m_nType).rmCache, t);
    if (dir.IsEmpty() || !IsSafeName(m_strName) || !ext) return 0;
    CVFile::Remove(dir + m_strName + ext + "_seg");
    return 1;
}

int CZVDBMission::Refresh(CVString& dir, EOfflineDataType t) {
    const char* ext = Resolve(ExtensionsOf(m_nType).refresh, t);
    if (dir.IsEmpty() || !IsSafeName(m_strName) || !ext) return 0;
    CVFile f;
    if (!f.Open(dir + m_strName + ext + "_seg", CVFile::modeRead)) return 0;
    long long n = f.GetLength();
    if (n < 0 || n > 0xFFFFFFFFLL) return 0;
    m_nReceived = static_cast<uint32_t>(n);
    return 1;
}

CZVDBMission::FinishKind CZVDBMission::FinishOf(int type) {
    switch (type) {
        case 2: case 3: case 18: case 37: case 47: case 50: case 53:
        case 8: case 9: case 25: case 56:
            return kFinishRename;
        case 4: case 33: case 5: case 6: case 19: case 30: case 31:
        case 38: case 39: case 40: case 44: case 46: case 49: case 52:
            return kFinishStyle;
        case 14:
            return kFinishResourceDigest;
        case 36: case 55: case 41: case 42: case 43: case 45: case 51:
            return kFinishResource;
        default:
            return kFinishNone;
    }
}

int CZVDBMission::Recevied(CVString& dir, char* data, int len, int finish, EOfflineDataType t) {
    const char* ext = Resolve(ExtensionsOf(m_nType).recevied, t);
    if (dir.IsEmpty() || !IsSafeName(m_strName) || !ext) return 0;
    CVString seg = dir + m_strName + ext + "_seg";
    if (data && len > 0) {
        CVFile f;
        if (!f.Open(seg, CVFile::modeReadWrite) && !f.Open(seg, CVFile::modeCreate | CVFile::modeReadWrite)) return 0;
        if (f.Seek(0, CVFile::end) < 0) return 0;
        if (f.Write(data, static_cast<unsigned>(len)) != static_cast<unsigned>(len)) return 0;
        f.Flush();
    }
    if (!finish) return 1;
    CVString target = dir + m_strName + ext + "_svc";
    switch (FinishOf(m_nType)) {
        case kFinishRename:
            return FinishRename(seg, target);
        case kFinishStyle:
            LogNamed("CZVDBMission::Recevied eZVDBMTMapStyle ", m_strName);
            return FinishStyle(dir, seg, target);
        case kFinishResourceDigest:
            LogNamed("CZVDBMission::Recevied Resource ", m_strName);
            return FinishResource(dir, seg, target, true);
        case kFinishResource:
            return FinishResource(dir, seg, target, false);
        case kFinishNone:
            break;
    }
    return 0;
}

int CZVDBMission::FinishRename(const CVString& seg, const CVString& target) {
    CVFile::Remove(target);
    return CVFile::Rename(seg, target) ? 1 : 0;
}

int CZVDBMission::FinishStyle(const CVString& dir, const CVString& seg, const CVString& target) {
    FileBytes download;
    {
        CVFile f;
        if (!f.Open(seg, CVFile::modeReadWrite)) {
            CVFile::Remove(seg);
            return 0;
        }
        if (ReadWhole(f, download) != kReadOk) {
            f.Close();
            CVFile::Remove(seg);
            return 0;
        }
    }
    StyleContainer style(download.data, download.len);
    if (!style.decoded) {
        CVFile::Remove(seg);
        return 0;
    }
    const std::string fileMd5 = DigestField(style.rec.file_md5);
    const std::string dataMd5 = DigestField(style.rec.data_md5);
    const _pb_map_bytes* body = style.Data();

    if (style.rec.patch != 0) {
        m_nPatched = 1;
        Log("CZVDBMission::Recevied styleFile.is_patch()");
        if (!body) {
            CVFile::Remove(seg);
            Log("CZVDBMission::Recevied patchsize <= 0");
            return 0;
        }
        if (!DigestMatches(dataMd5, body->data, static_cast<unsigned>(body->length))) {
            Log("CZVDBMission::Recevied strPatchMd5 != md5str");
            CVFile::Remove(seg);
            return 0;
        }
        FileBytes old;
        if (ReadWhole(dir + m_strName + ".sty", old) != kReadOk) {
            CVFile::Remove(seg);
            return 0;
        }
        FileBytes patched;
        if (ApplyPatch(body->data, static_cast<unsigned>(body->length), old.data, old.len, patched) < 0 ||
            !DigestMatches(fileMd5, patched.data, patched.len)) {
            Log("CZVDBMission::Recevied strMd5 != md5str");
            CVFile::Remove(seg);
            return 0;
        }
        if (!WriteFinished(target, patched.data, patched.len, nullptr, 0)) {
            CVFile::Remove(seg);
            Log("CZVDBMission::Recevied fileNew.Write != derisize.");
            return 0;
        }
        CVFile::Remove(seg);
        Log("CZVDBMission::Recevied Apply Style Patch Success.");
        return 1;
    }

    Log("CZVDBMission::Recevied !styleFile.is_patch()");
    int32_t size = style.rec.size;
    if (!body || size <= 0 || static_cast<uint32_t>(size) > kMaxDownloadOutput) {
        CVFile::Remove(seg);
        return 0;
    }
    FileBytes file;
    file.data = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(size)));
    uLongf got = static_cast<uLongf>(size);
    int z = file.data ? uncompress(file.data, &got, body->data, static_cast<uLong>(body->length)) : Z_MEM_ERROR;
    if (z != Z_OK || got != static_cast<uLongf>(size)) {
        Log("CZVDBMission::Recevied Style uncompress nRet != 0 || (nDesSize != nPackageSize)");
        CVFile::Remove(seg);
        return 0;
    }
    file.len = static_cast<unsigned>(got);
    if (!DigestMatches(dataMd5, file.data, file.len)) {
        Log("CZVDBMission::Recevied Style strPatchMd5 != md5str");
        CVFile::Remove(seg);
        return 0;
    }
    if (!WriteFinished(target, file.data, file.len, nullptr, 0)) {
        CVFile::Remove(seg);
        return 0;
    }
    CVFile::Remove(seg);
    LogNamed("CZVDBMission::Recevied Update Style Success. file = ", m_strName);
    return 1;
}

int CZVDBMission::FinishResource(const CVString& dir, const CVString& seg, const CVString& target, bool digest) {
    const unsigned least = digest ? kDigestPatchHead : kPackHead;
    FileBytes download;
    {
        CVFile f;
        if (!f.Open(seg, CVFile::modeReadWrite)) return 0;
        long long n = f.GetLength();
        if (n < static_cast<long long>(least) || ReadWhole(f, download) != kReadOk) {
            f.Close();
            CVFile::Remove(seg);
            return 0;
        }
    }
    const unsigned char* d = download.data;
    if (d[0] == 'R' && d[1] == 'S') {
        if (digest) Log("CZVDBMission::Recevied patch_buf_origin[0] == 'R' && patch_buf_origin[1] == 'S'");
        CVFile::Remove(target);
        if (!CVFile::Rename(seg, target)) {
            if (digest) Log("CZVDBMission::Recevied Full Resource. !CVFile::Rename");
            return 0;
        }
        if (digest) Log("CZVDBMission::Recevied Update Resource Success.");
        return 1;
    }
    if (d[0] != 'R' || d[1] != 'D') {
        if (digest) Log("CZVDBMission::Recevied Unkonw Resource.");
        CVFile::Remove(seg);
        return 0;
    }
    if (digest) Log("CZVDBMission::Recevied patch_buf_origin[0] == 'R' && patch_buf_origin[1] == 'D'");

    FileBytes old;
    ReadResult r = ReadWhole(dir + m_strName + ".rs", old);
    if (r != kReadOk || old.len < kPackHead) {
        CVFile::Remove(seg);
        if (digest && r == kReadFailed) Log("CZVDBMission::Recevied Apply Resource Patch. oldsize != fileOld.Read");
        return 0;
    }
    if (digest) {
        std::string expected(reinterpret_cast<const char*>(d + 2), kMd5Text);
        if (!DigestMatches(expected, d + kDigestStart, download.len - kDigestStart)) {
            CVFile::Remove(seg);
            Log("CZVDBMission::Recevied Apply Resource Patch. strPatchMd5 != md5str");
            return 0;
        }
    }
    // The new head: "RS" and the 44 head bytes the download carries.
    unsigned char head[kPackHead];
    head[0] = 'R';
    head[1] = 'S';
    const unsigned headAt = digest ? kDigestStart : 2;
    memcpy(head + 2, d + headAt, kPackHead - 2);
    const unsigned patchAt = digest ? kDigestPatchHead : kPackHead;
    FileBytes body;
    if (ApplyPatch(d + patchAt, download.len - patchAt, old.data + kPackHead, old.len - kPackHead, body) < 0) {
        CVFile::Remove(seg);
        if (digest) {
            Log("CZVDBMission::Recevied Apply Resource Patch. ret!=derisize || derisize<0");
            m_nPatched = 1;
        }
        return 0;
    }
    if (!WriteFinished(target, head, kPackHead, body.data, body.len)) {
        CVFile::Remove(seg);
        if (digest) Log("CZVDBMission::Recevied Apply Resource Patch. fileNew.Write != derisize");
        return 0;
    }
    CVFile::Remove(seg);
    if (digest) LogNamed("CZVDBMission::Recevied Apply Resource Patch Success. file = ", m_strName);
    return 1;
}

// ---- queue ----

CZVDBMissionQueue::CZVDBMissionQueue() { m_lock.Create(nullptr, 1); }

CZVDBMissionQueue::~CZVDBMissionQueue() { Release(); }

int CZVDBMissionQueue::GetSize() {
    CZVMTAutoLock lock(&m_lock);
    return m_arrMissions.GetSize();
}

int CZVDBMissionQueue::SetOmit(EZVDBMissionType t) {
    CZVMTAutoLock lock(&m_lock);
    m_nOmit = t;
    return 1;
}

int CZVDBMissionQueue::AddTail(CZVDBMission& m) {
    CZVMTAutoLock lock(&m_lock);
    return m_arrMissions.Add(m) >= 0 ? 1 : 0;
}

int CZVDBMissionQueue::AddHead(CZVDBMission& m) {
    CZVMTAutoLock lock(&m_lock);
    return m_arrMissions.InsertAt(0, m) ? 1 : 0;
}

bool CZVDBMissionQueue::AddTail(CVArray<CZVDBMission>& a) {
    CZVMTAutoLock lock(&m_lock);
    for (int i = 0; i < a.GetSize(); ++i) m_arrMissions.Add(a[i]);
    return a.GetSize() > 0;
}

bool CZVDBMissionQueue::AddHead(CVArray<CZVDBMission>& a) { return AddTail(a); }

bool CZVDBMissionQueue::IsOmitted(int type) const {
    if (m_nOmit == eZVDBMTNone) return false;
    if (type == m_nOmit) return true;
    return m_nOmit == eZVDBMTOfflineData && (type == eZVDBMTOfflineVersion || type == eZVDBMTOfflineDataZip);
}

int CZVDBMissionQueue::GetHead(CZVDBMission& out) {
    CZVMTAutoLock lock(&m_lock);
    for (int i = 0; i < m_arrMissions.GetSize(); ++i) {
        if (IsOmitted(m_arrMissions[i].m_nType)) continue;
        out = m_arrMissions[i];
        m_arrMissions.RemoveAt(i);
        return 1;
    }
    return 0;
}

int CZVDBMissionQueue::PeekHead(CZVDBMission& out) {
    CZVMTAutoLock lock(&m_lock);
    for (int i = 0; i < m_arrMissions.GetSize(); ++i) {
        if (IsOmitted(m_arrMissions[i].m_nType)) continue;
        out = m_arrMissions[i];
        return 1;
    }
    return 0;
}

bool CZVDBMissionQueue::IsExisted(CVString& url) {
    CZVMTAutoLock lock(&m_lock);
    for (int i = 0; i < m_arrMissions.GetSize(); ++i) {
        if (m_arrMissions[i].m_strUrl.Compare(url) == 0) return true;
    }
    return false;
}

int CZVDBMissionQueue::RemoveAt(CVString const& name, EZVDBMissionType t) {
    CZVMTAutoLock lock(&m_lock);
    for (int i = 0; i < m_arrMissions.GetSize(); ++i) {
        if (m_arrMissions[i].m_nType == t && m_arrMissions[i].m_strName.Compare(name) == 0) {
            m_arrMissions.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

bool CZVDBMissionQueue::RemoveAt(EZVDBMissionType t) {
    CZVMTAutoLock lock(&m_lock);
    bool any = false;
    for (int i = m_arrMissions.GetSize() - 1; i >= 0; --i) {
        if (m_arrMissions[i].m_nType == t) {
            m_arrMissions.RemoveAt(i);
            any = true;
        }
    }
    return any;
}

void CZVDBMissionQueue::Release() {
    CZVMTAutoLock lock(&m_lock);
    m_arrMissions.RemoveAll();
    m_nOmit = eZVDBMTNone;
}

}  // namespace _tavmo_framework
