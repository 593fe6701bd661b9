#include "vi/com/http/VHttpRequest.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VDebugHelper.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VLogRedact.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

// Appends the UTF-8 bytes of s to out.
void AppendU8(std::string& out, const CVString& s) {
    const int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    const int written = CVCMMap::UnicodeToUtf8(s, &out[at], n + 1);
    out.resize(at + static_cast<size_t>(written > 0 ? written : 0));
}

std::string U8(const CVString& s) {
    std::string out;
    AppendU8(out, s);
    return out;
}

CVString FromU8(const std::string& s) { return CVString(s.data(), static_cast<int>(s.size())); }

// CR, LF or NUL would end or split a line of the head.
bool HasLineBreak(const CVString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s[i];
        if (c == '\r' || c == '\n' || c == 0) return true;
    }
    return false;
}

std::string EscapeQuoted(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal port of 1 to 5 digits in 1..65535; -1 otherwise.
int PortOf(const std::string& s) {
    if (s.empty() || s.size() > 5) return -1;
    int v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= 65535 ? v : -1;
}

struct UrlParts {
    std::string scheme = "HTTP";
    std::string host;
    std::string path;
    int port = 80;
    int ipv6 = 0;
    bool portGiven = false;
};

// allowIPv6: a bracketed literal is recognised.
bool Parse(const std::string& u, UrlParts& out, bool allowIPv6) {
    UrlParts r;
    size_t i = 0;
    // A scheme is letters, digits, '+', '-', '.' before "://"; without one the
    // URL starts with its host.
    size_t colon = u.find(':');
    if (colon != std::string::npos && colon > 0 && IsAlpha(u[0]) && u.compare(colon, 3, "://") == 0) {
        bool ok = true;
        for (size_t k = 0; k < colon; ++k) {
            char c = u[k];
            if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') ok = false;
        }
        if (ok) {
            r.scheme = u.substr(0, colon);
            for (char& c : r.scheme) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            i = colon + 1;
        }
    }
    if (u.compare(i, 2, "//") == 0) i += 2;
    if (allowIPv6 && i < u.size() && u[i] == '[') {
        r.ipv6 = 1;
        ++i;
    }
    size_t start = i;
    while (i < u.size() && CVHttpRequestBase::ValidHostChar(u[i])) ++i;
    if (i == start) return false;
    std::string portText;
    if (r.ipv6) {
        if (i >= u.size() || u[i] != ']') return false;
        r.host = u.substr(start, i - start);
        ++i;
        if (i < u.size() && u[i] == ':') {
            size_t p = ++i;
            while (i < u.size() && CVHttpRequestBase::ValidHostChar(u[i])) ++i;
            portText = u.substr(p, i - p);
            r.portGiven = true;
        }
    } else {
        std::string stretch = u.substr(start, i - start);
        size_t c = stretch.find(':');
        r.host = stretch.substr(0, c);
        if (c != std::string::npos) {
            portText = stretch.substr(c + 1);
            r.portGiven = true;
        }
    }
    if (r.host.empty()) return false;
    if (r.portGiven) {
        r.port = PortOf(portText);
        if (r.port < 0) return false;
    }
    r.path = u.substr(i);
    if (r.path.empty() || r.path[0] != '/') r.path.insert(r.path.begin(), '/');
    out = r;
    return true;
}

}  // namespace

// ---- CVHttpRequestBase ----

CVHttpRequestBase::CVHttpRequestBase(const char* method, int type) : m_strMethod(method), m_nRequestType(type) {}

CVHttpRequestBase::~CVHttpRequestBase() = default;

void CVHttpRequestBase::AddHeader(const CVString& name, const CVString& value) {
    m_headers.SetAt(name, value);
    m_head.clear();
}

int CVHttpRequestBase::GetHeader(const CVString& name, CVString& value) {
    return m_headers.Lookup(name, value) ? 1 : 0;
}

void CVHttpRequestBase::RemoveHeader(const CVString& name) {
    m_headers.RemoveKey(name);
    m_head.clear();
}

void CVHttpRequestBase::RemoveAllHeader() {
    m_headers.RemoveAll();
    m_head.clear();
}

int CVHttpRequestBase::ValidHostChar(char c) {
    return IsAlpha(c) || IsDigit(c) || c == ':' || c == '-' || c == '.' || c == '_' ? 1 : 0;
}

int CVHttpRequestBase::ParseURL(const CVString& url, CVString& scheme, CVString& host, CVString& path, int& port,
                                int& ipv6) {
    UrlParts p;
    port = 80;
    if (!Parse(U8(url), p, true)) return 0;
    scheme = FromU8(p.scheme);
    host = FromU8(p.host);
    path = FromU8(p.path);
    port = p.port;
    ipv6 = p.ipv6;
    return 1;
}

void CVHttpRequestBase::GetHttpHostName(const CVString& url, CVString& host) {
    CVString scheme, path;
    int port = 80, ipv6 = 0;
    ParseURL(url, scheme, host, path, port, ipv6);
}

void CVHttpRequestBase::GetHttpPort(const CVString& url, int& port) {
    UrlParts p;
    port = 80;
    if (!Parse(U8(url), p, true)) return;
    port = p.portGiven ? p.port : (p.scheme == "HTTPS" ? 443 : 80);
}

void CVHttpRequestBase::SetUrl(CVString& url, CVString hostOverride) {
    if (CVDebugHelper* debug = CVDebugHelper::GetInstance()) {
        CVString newUrl, newHost;
        if (debug->PreSetUrl(url, newUrl, newHost)) {
            url = newUrl;
            hostOverride = newHost;
            if (CVMonitor::GetPriority() <= CVMonitor::MONITOR_DEBUG) {
                std::string redacted = VRedactUrl(U8(url));
                CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "HttpNet, CVHttpRequestBase::SetUrl %s",
                                  redacted.c_str());
            }
        }
    }
    UrlParts p;
    bool https = false;
    if (Parse(U8(url), p, true)) {
        m_strHost = FromU8(p.host);
        m_strPath = FromU8(p.path);
        m_bIPv6 = p.ipv6;
        https = p.scheme == "HTTPS";
        if (https) m_bSecure = 1;
        m_nPort = p.portGiven ? p.port : (https ? 443 : 80);
    }
    CVString bare = m_bIPv6 ? CVString("[") + m_strHost + CVString("]") : m_strHost;
    CVString hostValue;
    if (m_nPort != (https ? 443 : 80)) {
        char port[16] = {':'};
        *std::to_chars(port + 1, port + sizeof(port) - 1, m_nPort).ptr = 0;
        hostValue = bare;
        hostValue += port;
    } else {
        hostValue = hostOverride.IsEmpty() ? bare : hostOverride;
    }
    const CVString kHost("Host"), kAgentName("User-Agent"), kAgent(kUserAgent);
    AddHeader(kHost, hostValue);
    AddHeader(kAgentName, kAgent);
}

CVString CVHttpRequestBase::GetHostAddr() const {
    CVString out = m_bIPv6 ? CVString("[") + m_strHost + CVString("]") : m_strHost;
    if (m_nPort != 80) {
        CVString port;
        port.Format(":%d", m_nPort);
        out += port;
    }
    return out;
}

int CVHttpRequestBase::BuildHttpHeader() {
    m_head.clear();
    m_bHeadBad = 0;
    if (HasLineBreak(m_strMethod) || HasLineBreak(m_strPath) || HasLineBreak(m_strHost) || m_strPath.IsEmpty()) {
        m_bHeadBad = 1;
        return 0;
    }
    std::string head;
    head.reserve(256);
    AppendU8(head, m_strMethod);
    head += ' ';
    AppendU8(head, m_strPath);
    head += " HTTP/1.1\r\n";
    POSITION pos = m_headers.GetStartPosition();
    CVString name, value;
    while (pos) {
        m_headers.GetNextAssoc(pos, name, value);
        if (name.IsEmpty() || HasLineBreak(name) || HasLineBreak(value) || name.Find(':') >= 0) {
            m_bHeadBad = 1;
            return 0;
        }
        AppendU8(head, name);
        head += ": ";
        AppendU8(head, value);
        head += "\r\n";
    }
    head += "\r\n";
    m_head.swap(head);
    return 1;
}

bool CVHttpRequestBase::EnsureHead() {
    if (m_head.empty()) BuildHttpHeader();
    return !m_head.empty();
}

void CVHttpRequestBase::CopyBaseTo(CVHttpRequestBase& to) const {
    to.m_bIPv6 = m_bIPv6;
    to.m_bSecure = m_bSecure;
    to.m_strHost = m_strHost;
    to.m_nPort = m_nPort;
    to.m_strPath = m_strPath;
    to.m_strMethod = m_strMethod;
    to.m_headers = m_headers;
    to.m_nRequestType = m_nRequestType;
}

// ---- CVHttpGet ----

CVHttpGet::CVHttpGet() : CVHttpRequestBase("GET", 0) {}

int CVHttpGet::GetSendDataSize() { return EnsureHead() ? static_cast<int>(m_head.size()) : -1; }

int CVHttpGet::GetSendData(char* buf, int offset, int len) {
    if (!buf || offset < 0 || len < 1) return -1;
    if (!EnsureHead()) return -1;
    if (static_cast<size_t>(offset) >= m_head.size()) return 0;
    size_t n = std::min(m_head.size() - static_cast<size_t>(offset), static_cast<size_t>(len));
    memcpy(buf, m_head.data() + offset, n);
    return static_cast<int>(n);
}

CVHttpRequestBase* CVHttpGet::Clone() {
    CVHttpGet* c = VNew<CVHttpGet>(1, __FILE__, __LINE__);
    if (c) CopyBaseTo(*c);
    return c;
}

// ---- CVHttpPost ----

CVHttpPost::CVHttpPost() : CVHttpRequestBase("POST", 1) {}

CVHttpPost::~CVHttpPost() {
    POSITION pos = m_parts.GetStartPosition();
    while (pos) {
        CVString name;
        void* p = nullptr;
        m_parts.GetNextAssoc(pos, name, p);
        FreePart(static_cast<Part*>(p));
    }
    m_parts.RemoveAll();
}

void CVHttpPost::FreePart(Part* p) {
    if (!p) return;
    CVMem::Deallocate(p->data);
    VDelete(p);
}

void CVHttpPost::RemovePart(const CVString& name) {
    void* p = nullptr;
    if (m_parts.Lookup(name, p)) {
        FreePart(static_cast<Part*>(p));
        m_parts.RemoveKey(name);
    }
}

void CVHttpPost::SetMultipartType() {
    AddHeader(CVString("Content-Type"), CVString("multipart/form-data; boundary=") + CVString(kBoundary));
}

void CVHttpPost::AddPostField(const CVString& name, const CVString& value) {
    m_fields.SetAt(name, value);
    CVString type;
    if (m_parts.IsEmpty() && !GetHeader(CVString("Content-Type"), type))
        AddHeader(CVString("Content-Type"), CVString("application/x-www-form-urlencoded"));
}

CVHttpPost::Part* CVHttpPost::MakeFilePart(const CVString& path, const CVString& contentType) {
    CVFile f;
    if (!f.Open(path, 1)) return nullptr;
    long long len = f.GetLength();
    f.Close();
    if (len < 0) return nullptr;
    Part* p = VNew<Part>(1, __FILE__, __LINE__);
    if (!p) return nullptr;
    p->length = len;
    p->path = path;
    p->contentType = contentType;
    return p;
}

void CVHttpPost::AddPostFile(const CVString& name, const CVString& path, const CVString& contentType) {
    RemovePart(name);
    Part* p = MakeFilePart(path, contentType);
    if (!p) return;
    if (!m_parts.SetAt(name, p)) {
        FreePart(p);
        return;
    }
    SetMultipartType();
}

void CVHttpPost::AddPostBinData(const CVString& name, const unsigned char* data, int len) {
    RemovePart(name);
    if (!data || len < 1) return;
    Part* p = VNew<Part>(1, __FILE__, __LINE__);
    if (!p) return;
    p->data = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(len), __FILE__, __LINE__));
    if (!p->data) {
        FreePart(p);
        return;
    }
    memcpy(p->data, data, static_cast<size_t>(len));
    p->length = len;
    if (!m_parts.SetAt(name, p)) {
        FreePart(p);
        return;
    }
    SetMultipartType();
}

int CVHttpPost::BuildHttpBody() {
    m_body.clear();
    m_bBodyBad = 0;
    const std::string delim = std::string("--") + kBoundary + "\r\n";
    int64_t total = 0;
    if (m_parts.IsEmpty()) {
        POSITION pos = m_fields.GetStartPosition();
        while (pos) {
            CVString name, value;
            m_fields.GetNextAssoc(pos, name, value);
            if (!m_body.empty()) m_body += '&';
            if (m_bUrlEncodeFields) {
                name = CVCMMap::UrlEncode(name);
                value = CVCMMap::UrlEncode(value);
            }
            m_body += U8(name) + "=" + U8(value);
        }
        total = static_cast<int64_t>(m_body.size());
    } else {
        bool first = true;
        POSITION pos = m_fields.GetStartPosition();
        while (pos) {
            CVString name, value;
            m_fields.GetNextAssoc(pos, name, value);
            if (!first) m_body += "\r\n";
            first = false;
            m_body +=
                delim + "Content-Disposition: form-data; name=\"" + EscapeQuoted(U8(name)) + "\"\r\n\r\n" + U8(value);
        }
        total = static_cast<int64_t>(m_body.size());
        pos = m_parts.GetStartPosition();
        while (pos) {
            CVString name;
            void* v = nullptr;
            m_parts.GetNextAssoc(pos, name, v);
            Part* p = static_cast<Part*>(v);
            std::string h = first ? "" : "\r\n";
            first = false;
            h += delim + "Content-Disposition: form-data; name=\"" + EscapeQuoted(U8(name)) + "\"";
            if (!p->data) {
                std::string file = U8(p->path);
                for (char& c : file)
                    if (c == '\\') c = '/';
                size_t slash = file.rfind('/');
                if (slash != std::string::npos) file = file.substr(slash + 1);
                if (HasLineBreak(p->contentType)) m_bBodyBad = 1;
                h += "; filename=\"" + EscapeQuoted(file) + "\"\r\nContent-Type: " + U8(p->contentType);
            }
            h += "\r\n\r\n";
            p->head.swap(h);
            total += static_cast<int64_t>(p->head.size()) + p->length;
        }
        total += 6 + static_cast<int64_t>(strlen(kBoundary));  // CR LF "--" boundary "--"
    }
    m_nBodyLength = total;
    return m_bBodyBad ? 0 : 1;
}

bool CVHttpPost::Assemble() {
    if (m_nBodyLength < 0) {
        BuildHttpBody();
        CVString len;
        len.Format("%lld", static_cast<long long>(m_nBodyLength));
        AddHeader(CVString("Content-Length"), len);
    }
    return !m_bBodyBad && EnsureHead() && static_cast<int64_t>(m_head.size()) + m_nBodyLength <= INT_MAX;
}

int CVHttpPost::GetSendDataSize() { return Assemble() ? static_cast<int>(m_head.size() + m_nBodyLength) : -1; }

int CVHttpPost::CopyPart(Part& p, int64_t from, char* out, int64_t n) {
    if (p.data) {
        memcpy(out, p.data + from, static_cast<size_t>(n));
        return 1;
    }
    if (!p.file.IsOpened()) {
        if (!p.file.Open(p.path, 1)) return 0;
        p.filePos = 0;
    }
    if (p.filePos != from) {
        if (p.file.Seek(from, CVFile::begin) < 0) return 0;
        p.filePos = from;
    }
    unsigned int got = p.file.Read(out, static_cast<unsigned int>(n));
    if (got != static_cast<unsigned int>(n)) {
        p.file.Close();
        return 0;  // shorter than announced
    }
    p.filePos += n;
    if (p.filePos >= p.length) p.file.Close();
    return 1;
}

int CVHttpPost::GetSendData(char* buf, int offset, int len) {
    if (!buf || offset < 0 || len < 1) return -1;
    if (!Assemble()) return -1;
    int64_t at = offset;   // position in the stream
    int64_t segStart = 0;  // stream position of the current segment
    int64_t done = 0;
    auto text = [&](const std::string& s) {
        int64_t end = segStart + static_cast<int64_t>(s.size());
        if (done < len && at < end) {
            int64_t n = std::min<int64_t>(end - at, len - done);
            memcpy(buf + done, s.data() + (at - segStart), static_cast<size_t>(n));
            done += n;
            at += n;
        }
        segStart = end;
    };
    text(m_head);
    text(m_body);
    if (!m_parts.IsEmpty()) {
        POSITION pos = m_parts.GetStartPosition();
        while (pos && done < len) {
            CVString name;
            void* v = nullptr;
            m_parts.GetNextAssoc(pos, name, v);
            Part* p = static_cast<Part*>(v);
            text(p->head);
            int64_t end = segStart + p->length;
            if (done < len && at < end) {
                int64_t n = std::min<int64_t>(end - at, len - done);
                if (!CopyPart(*p, at - segStart, buf + done, n)) return -1;
                done += n;
                at += n;
            }
            segStart = end;
        }
        text(std::string("\r\n--") + kBoundary + "--");
    }
    return static_cast<int>(done);
}

CVHttpRequestBase* CVHttpPost::Clone() {
    CVHttpPost* c = VNew<CVHttpPost>(1, __FILE__, __LINE__);
    if (!c) return nullptr;
    CopyBaseTo(*c);
    c->m_bUrlEncodeFields = m_bUrlEncodeFields;
    c->m_fields = m_fields;
    POSITION pos = m_parts.GetStartPosition();
    while (pos) {
        CVString name;
        void* v = nullptr;
        m_parts.GetNextAssoc(pos, name, v);
        const Part* from = static_cast<const Part*>(v);
        Part* p = VNew<Part>(1, __FILE__, __LINE__);
        if (!p) continue;
        p->length = from->length;
        p->path = from->path;
        p->contentType = from->contentType;
        if (from->data) {
            p->data =
                static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(from->length), __FILE__, __LINE__));
            if (!p->data) {
                FreePart(p);  // left out of the clone
                continue;
            }
            memcpy(p->data, from->data, static_cast<size_t>(from->length));
        }
        if (!c->m_parts.SetAt(name, p)) FreePart(p);
    }
    // Headers were copied; the clone assembles head and body itself.
    c->RemoveHeader(CVString("Content-Length"));
    return c;
}

}  // namespace vi_map

// ---- navigation side ----

namespace vi_navi {

namespace {

void SetNaviUrl(vi_map::CVHttpRequestBase& r, CVString& url) {
    CVString scheme, host, path;
    int port = 80, ipv6 = 0;
    if (!vi_map::CVHttpRequestBase::ParseURL(url, scheme, host, path, port, ipv6)) return;
    // The map side's rules (port, TLS for https); then the navigation headers.
    r.vi_map::CVHttpRequestBase::SetUrl(url, CVString());
    r.AddHeader(CVString("Accept"), CVString("*/*"));
    r.AddHeader(CVString("Cache-Control"), CVString("no-cache"));
}

void SplitHostPort(const CVString& hostPort, CVString& host, int& port) {
    int c = hostPort.Find(':');
    host = c < 0 ? hostPort : hostPort.Left(c);
    port = 80;
    if (c >= 0) {
        std::string digits = vi_map::U8(hostPort.Mid(c + 1));
        int v = vi_map::PortOf(digits);
        if (v > 0) port = v;
    }
}

}  // namespace

void CVHttpGet::SetUrl(CVString& url) { SetNaviUrl(*this, url); }
void CVHttpPost::SetUrl(CVString& url) { SetNaviUrl(*this, url); }

void CVHttpGet::GetHttpHostName(const CVString& hostPort, CVString& host) {
    int port;
    SplitHostPort(hostPort, host, port);
}

void CVHttpGet::GetHttpPort(const CVString& hostPort, int& port) {
    CVString host;
    SplitHostPort(hostPort, host, port);
}

}  // namespace vi_navi

}  // namespace _tavmo_vi
