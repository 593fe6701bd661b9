#include "app/map/basemap/navi/FileLogUploader.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/map/basemap/navi/FileLogger.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVString;
using _tavmo_vi::CVThread;
using _tavmo_vi::MD5;
namespace http = _tavmo_vi::vi_map;

const char FileLogUploader::UPLOAD_FILE_EXTENSION[] = "uf";
const char FileLogUploader::UPLOAD_INFO_FILE_EXTENSION[] = "i";

namespace {

std::string Narrow(const CVString& s) {
    if (s.IsEmpty()) return std::string();
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

CVString Widen(const std::string& s) { return CVCMMap::Utf8ToUnicode(s.c_str(), static_cast<int>(s.size())); }

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void RemoveFile(const std::string& path) { remove(path.c_str()); }

bool ReadFile(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[512];
    size_t n;
    // Info files are a few bytes; more is not read.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && out.size() < 4096) out.append(buf, n);
    fclose(f);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) RemoveFile(tmp);
    return ok;
}

// gzip of the file at from into to.
bool GzipFile(const std::string& from, const std::string& to) {
    FILE* in = fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE* out = fopen(to.c_str(), "wb");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    bool ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> inBuf(65536), outBuf(65536);
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        size_t n = fread(inBuf.data(), 1, inBuf.size(), in);
        if (ferror(in)) {
            ok = false;
            break;
        }
        flush = feof(in) ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = inBuf.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            size_t have = outBuf.size() - zs.avail_out;
            if (fwrite(outBuf.data(), 1, have, out) != have) ok = false;
        } while (ok && zs.avail_out == 0);
    }
    deflateEnd(&zs);
    fclose(in);
    ok = fflush(out) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok) RemoveFile(to);
    return ok;
}

std::string Encoded(const std::string& v) {
    return Narrow(CVCMMap::UrlEncode(v.c_str(), static_cast<int>(v.size())));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

FileLogUploader& FileLogUploader::Shared() {
    static FileLogUploader uploader;
    return uploader;
}

FileLogUploader::FileLogUploader() {
    m_client.Init(1, 204800);
    m_client.SetKeepAlive(1);
    m_client.SetUseGzip(1);
    m_client.SetUseMMProxy(1);
    m_client.SetMaxReadFailedCnt(4);
    m_client.SetTimeOut(60000);
    m_client.AttachHttpEventObserver(this);
    m_event.CreateEvent(0, "FileLogger::Impl::Uploader");
}

FileLogUploader::~FileLogUploader() {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_stop = true;
    }
    m_event.SetEvent();
    m_client.CancelRequest();
    m_thread.Join();
    m_client.CancelRequest();  // a post the thread started meanwhile
    m_client.DetachHttpEventObserver(this);
}

bool FileLogUploader::Stopped() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_stop;
}

void FileLogUploader::setUrl(const std::string& url) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_stop) return;
        m_url = url;
    }
    m_event.SetEvent();
    if (m_thread.GetHandle() == nullptr) m_thread.CreateThread(&FileLogUploader::ThreadProc, this);
}

void FileLogUploader::setRetryDelay(unsigned int ms) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_retryDelayMs = ms;
}

std::string FileLogUploader::uploadDirectory() const {
    std::string root = FileLogger::storageRoot();
    if (root.empty()) return std::string();
    if (root.back() != '/') root += '/';
    return root + "NaviEngineLog/" + UPLOAD_FILE_EXTENSION + "/";
}

std::string FileLogUploader::uploadFilepath(const std::string& logPath) const {
    std::string dir = uploadDirectory();
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned long long micros = ms * 1000ULL + static_cast<unsigned long long>(tv.tv_usec % 1000);
    for (;;) {
        std::string path = dir + FileLogger::filebasename(logPath) + "." + std::to_string(secs) + "." +
                           std::to_string(micros) + "." + UPLOAD_FILE_EXTENSION;
        if (!Exists(path) && !Exists(uploadInfoFilepath(path))) return path;
        ++micros;
    }
}

FileLogUploader::Info FileLogUploader::ParseInfo(const char* data, size_t len) {
    Info info;
    if (data == nullptr) return info;
    std::string lines[3];
    size_t at = 0;
    for (int i = 0; i < 3 && at < len; ++i) {
        size_t end = at;
        while (end < len && data[end] != '\n') ++end;
        lines[i].assign(data + at, end - at);
        at = end + 1;
    }
    auto number = [](const std::string& s, long lo, long hi, long& out) {
        size_t b = 0, e = s.size();
        while (b < e && IsSpace(s[b])) ++b;
        while (e > b && IsSpace(s[e - 1])) --e;
        if (b == e || e - b > 12) return false;
        size_t i = b;
        if (s[i] == '-' || s[i] == '+') ++i;
        if (i == e) return false;
        long v = 0;
        for (; i < e; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        if (s[b] == '-') v = -v;
        if (v < lo || v > hi) return false;
        out = v;
        return true;
    };
    long v = 0;
    if (number(lines[0], -2147483647L - 1, 2147483647L, v)) info.type = static_cast<int>(v);
    const std::string& sub = lines[1];
    size_t b = 0;
    while (b < sub.size() && IsSpace(sub[b])) ++b;
    size_t e = b;
    while (e < sub.size() && !IsSpace(sub[e]) && sub[e] != '\0') ++e;
    info.subType = sub.substr(b, e - b);
    if (number(lines[2], 0, kMaxTries, v)) info.tries = static_cast<int>(v);
    return info;
}

std::string FileLogUploader::FormatInfo(const Info& info) {
    std::string text = std::to_string(info.type) + "\n" + info.subType + "\n";
    if (info.tries > 0) text += std::to_string(info.tries) + "\n";
    return text;
}

std::string FileLogUploader::SignText(const std::string& cuid, const std::string& os, const std::string& sid,
                                      const std::string& subType, const std::string& sv, const std::string& type) {
    return "cuid=" + Encoded(cuid) + "&os=" + Encoded(os) + "&sid=" + Encoded(sid) + "&subType=" + Encoded(subType) +
           "&sv=" + Encoded(sv) + "&type=" + Encoded(type);
}

bool FileLogUploader::upload(const std::string& logPath, int type, const std::string& subType) {
    std::string dir = uploadDirectory();
    if (dir.empty() || logPath.empty()) return false;
    if (!CVFile::IsDirectoryExist(Widen(dir)) && !CVFile::CreateDirectory(Widen(dir))) return false;
    if (!Exists(logPath)) return false;
    std::string path = uploadFilepath(logPath);
    std::string infoPath = uploadInfoFilepath(path);
    Info info;
    info.type = type;
    // One line: line breaks would split the record.
    for (char c : subType) info.subType += (c == '\n' || c == '\r') ? ' ' : c;
    if (!WriteFileAtomically(infoPath, FormatInfo(info))) return false;
    if (rename(logPath.c_str(), path.c_str()) != 0) {
        RemoveFile(infoPath);
        return false;
    }
    m_event.SetEvent();
    return true;
}

unsigned int FileLogUploader::ThreadProc(void* arg) {
    CVThread::SetName("NE-OnlineLogUploader");
    static_cast<FileLogUploader*>(arg)->Run();
    return 0;
}

void FileLogUploader::Run() {
    for (;;) {
        // Reset before looking, so that a signal while looking is not lost.
        m_event.ResetEvent();
        std::string url;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_stop) return;
            url = m_url;
        }
        long long wait = url.empty() ? -1 : Pass(url);
        if (Stopped()) return;
        if (wait == 0) continue;
        m_event.Wait(wait < 0 ? _tavmo_vi::V_INFINITE : static_cast<unsigned int>(wait));
    }
}

long long FileLogUploader::Pass(const std::string& url) {
    std::string dir = uploadDirectory();
    if (dir.empty()) return -1;
    _tavmo_vi::CVArray<CVString> names;
    CVFile::GetDir(Widen(dir), CVString(".uf"), names);
    long long next = -1;
    bool posted = false;
    for (int i = 0; i < names.GetSize(); ++i) {
        if (Stopped()) return -1;
        std::string name = Narrow(names[i]);
        std::string path = dir + name;
        std::string infoPath = uploadInfoFilepath(path);
        long long length = CVFile::GetFileLength(Widen(path));
        if (length < 0) continue;
        if (length > kMaxFileBytes) {
            RemoveFile(path);
            RemoveFile(infoPath);
            m_notBefore.erase(name);
            continue;
        }
        long long now = V_GetTickCountLL();
        auto wait = m_notBefore.find(name);
        if (wait != m_notBefore.end() && wait->second > now) {
            long long left = wait->second - now;
            if (next < 0 || left < next) next = left;
            continue;
        }
        Outcome outcome = Post(url, path, name);
        if (outcome == kStopped) return -1;
        posted = true;
        if (outcome == kSent) {
            RemoveFile(path);
            RemoveFile(infoPath);
            m_notBefore.erase(name);
            continue;
        }
        std::string text;
        ReadFile(infoPath, text);
        Info info = ParseInfo(text.data(), text.size());
        info.tries += 1;
        if (info.tries >= kMaxTries || !WriteFileAtomically(infoPath, FormatInfo(info))) {
            // Given up (or its count cannot be kept): the file goes.
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "log upload of %s given up after %d tries\n", name.c_str(), info.tries);
            RemoveFile(path);
            RemoveFile(infoPath);
            m_notBefore.erase(name);
            continue;
        }
        unsigned int delay;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            delay = m_retryDelayMs;
        }
        long long backoff = static_cast<long long>(delay) << (info.tries - 1);
        m_notBefore[name] = V_GetTickCountLL() + backoff;
        if (next < 0 || backoff < next) next = backoff;
    }
    // Names that are gone need no back-off record.
    for (auto it = m_notBefore.begin(); it != m_notBefore.end();) {
        it = Exists(dir + it->first) ? std::next(it) : m_notBefore.erase(it);
    }
    return posted ? 0 : next;
}

FileLogUploader::Outcome FileLogUploader::Post(const std::string& url, const std::string& path,
                                               const std::string& name) {
    std::string text;
    std::string infoPath = uploadInfoFilepath(path);
    ReadFile(infoPath, text);
    Info info = ParseInfo(text.data(), text.size());

    CVString cuidW, svW;
    _tavmo_vi::vi_navi::CVUtilsAppInfo::GetCUID(cuidW);
    _tavmo_vi::vi_navi::CVUtilsAppInfo::GetAppPackageVersion(svW);
    const std::string cuid = Narrow(cuidW), os = "0", sid = "4", sv = Narrow(svW);
    const std::string type = std::to_string(info.type);
    std::string signText = SignText(cuid, os, sid, info.subType, sv, type);
    unsigned char sign[33] = {0};
    MD5().MD5Check(sign, reinterpret_cast<const unsigned char*>(signText.data()),
                   static_cast<unsigned int>(signText.size()));

    std::string gzDir = uploadDirectory() + "gz/";
    if (!CVFile::IsDirectoryExist(Widen(gzDir))) CVFile::CreateDirectory(Widen(gzDir));
    std::string gzPath = gzDir + name;
    if (!GzipFile(path, gzPath)) return kFailed;

    m_client.ClearPostParam();
    m_client.ClearPostData();
    const std::pair<const char*, std::string> fields[] = {
        {"cuid", cuid}, {"os", os}, {"sid", sid}, {"subType", info.subType},
        {"sv", sv},     {"type", type}, {"sign", reinterpret_cast<const char*>(sign)},
    };
    for (const auto& f : fields) {
        CVString key(f.first);
        CVString value = Widen(f.second);
        m_client.AddPostParam(key, value);
    }
    CVString part("datafile"), file = Widen(gzPath), contentType("application/x-gzip");
    m_client.AddPostFile(part, file, contentType);

    unsigned int id;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_stop) {
            RemoveFile(gzPath);
            return kStopped;
        }
        id = ++m_lastReqId;
        m_inFlight = true;
        m_sent = false;
    }
    CVString address = Widen(url);
    if (!m_client.RequestPost(address, id, 1)) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_inFlight = false;
    }
    bool sent = false, stopped = false;
    for (;;) {
        m_event.ResetEvent();
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_stop || !m_inFlight) {
                sent = m_sent;
                stopped = m_stop && m_inFlight;
                break;
            }
        }
        m_event.Wait();
    }
    RemoveFile(gzPath);
    if (stopped) return kStopped;
    return sent ? kSent : kFailed;
}

int FileLogUploader::Update(void* client, unsigned int event, void* data, unsigned int len,
                            const http::tag_MessageExtParam& ext) {
    (void)data;
    (void)len;
    if (client != &m_client) return 0;
    if (!http::IsHttpEventTerminal(event)) return 1;
    int status = event == http::HTTP_EVENT_COMPLETE ? m_client.GetResStatus() : 0;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_inFlight || ext.requestId != m_lastReqId) return 1;
        m_inFlight = false;
        m_sent = status >= 200 && status < 300;
    }
    m_event.SetEvent();
    return 1;
}
