#include "vi/com/http/VHttpFlowStatics.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"

namespace _tavmo_vi {
namespace vi_navi {

namespace {

// Guards the singleton pointer and the reference count. Never destroyed, so
// clients released during exit still find it.
std::mutex& InstanceMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::string Utf8(const CVString& s) {
    int need = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (need <= 0) return std::string();
    std::string out(static_cast<size_t>(need) + 1, '\0');
    int n = CVCMMap::UnicodeToUtf8(s, &out[0], need + 1);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// Length of the longest prefix of s, at most max bytes, that ends on a
// character boundary.
size_t Utf8Prefix(const std::string& s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// The directory set by SetStorageDir, under its own lock (never destroyed).
std::mutex& StorageDirMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
CVString& StorageDir() {
    static CVString* dir = new CVString;
    return *dir;
}

}  // namespace

CVHttpFlowStatics* CVHttpFlowStatics::m_pclFlowStatics = nullptr;

void CVHttpFlowStatics::SetStorageDir(const CVString& dir) {
    std::lock_guard<std::mutex> lk(StorageDirMutex());
    StorageDir() = dir;
}

CVHttpFlowStatics::CVHttpFlowStatics() {
    m_mutex.Create("HttpFlowStatics", 1);
    EnsurePath();
}

CVHttpFlowStatics::~CVHttpFlowStatics() { m_path.Empty(); }

CVHttpFlowStatics* CVHttpFlowStatics::GetIntance() {
    std::lock_guard<std::mutex> lk(InstanceMutex());
    if (m_pclFlowStatics == nullptr) m_pclFlowStatics = new CVHttpFlowStatics();
    ++m_pclFlowStatics->m_nRef;
    return m_pclFlowStatics;
}

int CVHttpFlowStatics::AddRef() {
    std::lock_guard<std::mutex> lk(InstanceMutex());
    return ++m_nRef;
}

int CVHttpFlowStatics::Release() {
    std::lock_guard<std::mutex> lk(InstanceMutex());
    int left = --m_nRef;
    if (left <= 0) {
        if (m_pclFlowStatics == this) m_pclFlowStatics = nullptr;
        delete this;
        return 0;
    }
    return left;
}

void CVHttpFlowStatics::EnsurePath() {
    if (!m_path.IsEmpty()) return;
    CVString dir;
    {
        std::lock_guard<std::mutex> lk(StorageDirMutex());
        dir = StorageDir();
    }
    if (dir.IsEmpty() && (!CVUtilsAppInfo::GetSdcardPath(dir, 1) || dir.IsEmpty())) return;
    if (dir.GetAt(dir.GetLength() - 1) != '/') dir += "/";
    dir += "netStatic.dat";
    m_path = dir;
}

CVString CVHttpFlowStatics::GetPath() {
    CVMutexLock lk(m_mutex);
    EnsurePath();
    return m_path;
}

void CVHttpFlowStatics::NetWorkMonitorBegin(const void*, const CVString&) {}

void CVHttpFlowStatics::NetWorkMonitorEnd(const void* owner, _Request_DataSize_t record, const CVString&) {
    if (owner == nullptr) return;
    CVMutexLock lk(m_mutex);
    static_cast<CVHttpFlowStatics*>(const_cast<void*>(owner))->RecordNetWorkStaticData(record);
}

int CVHttpFlowStatics::RecordNetWorkStaticData(_Request_DataSize_t record) {
    CVMutexLock lk(m_mutex);
    EnsurePath();
    if (m_path.IsEmpty()) return 0;
    CVArray<_Request_DataSize_t> table;
    ReadLocked(table);
    record.key = EscapeKey(record.key);
    bool found = false;
    for (int i = 0; i < table.GetSize(); ++i) {
        if (table[i].key.Compare(record.key) == 0) {
            table[i].total += record.total;
            table[i].body += record.body;
            found = true;
            break;
        }
    }
    if (!found) table.Add(record);
    return WriteLocked(table);
}

int CVHttpFlowStatics::ReadNetWorkStaticsDataTable(CVArray<_Request_DataSize_t>& out) {
    CVMutexLock lk(m_mutex);
    return ReadLocked(out);
}

int CVHttpFlowStatics::WriteNetWorkStaticsDataItem(CVArray<_Request_DataSize_t>& table) {
    CVMutexLock lk(m_mutex);
    return WriteLocked(table);
}

void CVHttpFlowStatics::GetRecordNewWordDataInfo(CVArray<_Request_DataSize_t>& out) {
    CVMutexLock lk(m_mutex);
    ReadLocked(out);
}

void CVHttpFlowStatics::ClearOldRecordData() {
    CVMutexLock lk(m_mutex);
    EnsurePath();
    if (!m_path.IsEmpty()) CVFile::Remove(m_path);
}

int CVHttpFlowStatics::ReadLocked(CVArray<_Request_DataSize_t>& out) {
    EnsurePath();
    if (m_path.IsEmpty()) return 0;
    CVFile file;
    if (!file.Open(m_path, CVFile::modeRead)) return 0;
    long long len = file.GetLength();
    if (len <= 0 || static_cast<unsigned long long>(len) > kMaxText) return 0;
    std::vector<char> data(static_cast<size_t>(len));
    if (file.Read(data.data(), static_cast<unsigned int>(len)) != static_cast<unsigned int>(len)) return 0;
    file.Close();
    std::string text;
    if (!Inflate(data.data(), data.size(), text)) return 0;
    return ParseTable(text.data(), text.size(), out);
}

int CVHttpFlowStatics::WriteLocked(const CVArray<_Request_DataSize_t>& table) {
    EnsurePath();
    if (m_path.IsEmpty()) return 0;
    std::string text = FormatTable(table);
    uLong bound = compressBound(static_cast<uLong>(text.size()));
    std::vector<char> packed(bound);
    unsigned int packedLen = static_cast<unsigned int>(bound);
    if (!CompressGzip(packed.data(), &packedLen, text.data(), static_cast<unsigned int>(text.size()))) return 0;
    CVString tmp = m_path;
    tmp += ".tmp";
    {
        CVFile file;
        if (!file.Open(tmp, CVFile::modeCreate | CVFile::modeReadWrite)) return 0;
        bool ok = file.Write(packed.data(), packedLen) == packedLen && file.Flush();
        file.Close();
        if (!ok) {
            CVFile::Remove(tmp);
            return 0;
        }
    }
    if (!CVFile::Rename(tmp, m_path)) {
        CVFile::Remove(tmp);
        return 0;
    }
    return 1;
}

CVString CVHttpFlowStatics::EscapeKey(const CVString& key) {
    if (key.Find(';') < 0 && key.Find('^') < 0) return key;
    CVString out;
    for (int i = 0; i < key.GetLength(); ++i) {
        unsigned short c = key.GetAt(i);
        if (c == ';') {
            out += "%3B";
        } else if (c == '^') {
            out += "%5E";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CVHttpFlowStatics::FormatTable(const CVArray<_Request_DataSize_t>& table) {
    std::string text;
    text.reserve(static_cast<size_t>(table.GetSize()) * 96);
    char head[64];
    char tail[48];
    for (int i = 0; i < table.GetSize(); ++i) {
        const _Request_DataSize_t& e = table[i];
        std::string key = Utf8(EscapeKey(e.key));
        int h = snprintf(head, sizeof(head), "%u;%0.3f;", e.time, e.total);
        int t = snprintf(tail, sizeof(tail), ";%0.3f", e.body);
        if (h < 0 || t < 0 || h >= static_cast<int>(sizeof(head)) || t >= static_cast<int>(sizeof(tail))) continue;
        size_t room = static_cast<size_t>(kMaxLine) - static_cast<size_t>(h) - static_cast<size_t>(t);
        if (static_cast<size_t>(h + t) >= static_cast<size_t>(kMaxLine)) continue;  // volumes beyond any real size
        key.resize(Utf8Prefix(key, room));
        text.append(head, static_cast<size_t>(h));
        text += key;
        text.append(tail, static_cast<size_t>(t));
        text += '^';
    }
    return text;
}

int CVHttpFlowStatics::ParseTable(const char* text, size_t len, CVArray<_Request_DataSize_t>& out) {
    std::string line;
    CVArray<CVString> pieces;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c != '^') {
            if (line.size() >= static_cast<size_t>(kMaxLine)) return 0;
            line += c;
            continue;
        }
        // Splits on the raw bytes so that a NUL inside a line cannot hide a field.
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t j = 0; j <= line.size(); ++j) {
            if (j == line.size() || line[j] == ';') {
                fields.push_back(line.substr(start, j - start));
                start = j + 1;
            }
        }
        if (!line.empty() && line.back() == ';') fields.pop_back();
        if (fields.size() == 4 && fields[0].find('\0') == std::string::npos &&
            fields[1].find('\0') == std::string::npos && fields[3].find('\0') == std::string::npos) {
            _Request_DataSize_t e;
            e.time = static_cast<unsigned int>(strtoul(fields[0].c_str(), nullptr, 10));
            e.total = strtod(fields[1].c_str(), nullptr);
            e.key = CVCMMap::Utf8ToUnicode(fields[2].data(), static_cast<int>(fields[2].size()));
            e.body = strtod(fields[3].c_str(), nullptr);
            out.Add(e);
        }
        line.clear();
    }
    return 1;
}

bool CVHttpFlowStatics::Inflate(const char* data, size_t len, std::string& text) {
    text.clear();
    if (data == nullptr || len == 0 || len > kMaxText) return false;
    z_stream s;
    memset(&s, 0, sizeof(s));
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.avail_in = static_cast<uInt>(len);
    // Inflates straight into text, doubling it as needed.
    size_t cap = len * 4 < 4096 ? 4096 : len * 4;
    if (cap > kMaxText) cap = kMaxText;
    text.resize(cap);
    size_t used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (used == text.size()) {
            if (text.size() >= kMaxText) {
                rc = Z_MEM_ERROR;
                break;
            }
            text.resize(text.size() * 2 < kMaxText ? text.size() * 2 : kMaxText);
        }
        s.next_out = reinterpret_cast<Bytef*>(&text[used]);
        s.avail_out = static_cast<uInt>(text.size() - used);
        rc = inflate(&s, Z_NO_FLUSH);
        size_t got = text.size() - used - s.avail_out;
        used += got;
        if (rc == Z_OK && got == 0 && s.avail_in == 0) rc = Z_BUF_ERROR;  // input ended inside the stream
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END) {
        text.clear();
        return false;
    }
    text.resize(used);
    return true;
}

int CVHttpFlowStatics::SpliteString(const char* text, CVArray<CVString>& out, char separator) {
    out.RemoveAll();
    if (text == nullptr || *text == '\0') return 1;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            if (*p == separator || p != start) out.Add(CVCMMap::Utf8ToUnicode(start, static_cast<int>(p - start)));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return 1;
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
