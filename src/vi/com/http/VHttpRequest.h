// HTTP/1.1 requests of the map-side client, streamed by offset: the head and
// the POST body text are built once as UTF-8 bytes, file parts are read slice
// by slice while sending, so nothing is assembled into one big buffer.
//
// Sizes and offsets count bytes. A CR, LF or NUL in a header name or value,
// the path or the host makes the build fail: GetSendDataSize and GetSendData
// answer -1 and nothing is sent. Multipart names and file names escape '"',
// CR and LF as %22, %0D, %0A.
//
// Threads: no locks; a request is filled on one thread, and its clone is
// sent by the socket thread alone.
#pragma once

#include <cstdint>
#include <string>

#include "vi/vos/VFile.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {

class CVHttpRequestBase {
public:
    static constexpr const char* kUserAgent = "VizuvaZov";

    virtual ~CVHttpRequestBase();
    // Total bytes of the request; -1 when it cannot be built.
    virtual int GetSendDataSize() = 0;
    // Bytes of the request from offset into buf (at most len); 0 at or past
    // the end; -1 for bad arguments, a request that cannot be built or a file
    // part that cannot be read in full.
    virtual int GetSendData(char* buf, int offset, int len) = 0;
    // A new request of the same kind and content; null when out of memory.
    virtual CVHttpRequestBase* Clone() = 0;

    void AddHeader(const CVString& name, const CVString& value);
    int GetHeader(const CVString& name, CVString& value);
    void RemoveHeader(const CVString& name);
    void RemoveAllHeader();
    int GetHttpType() const { return m_nRequestType; }

    // Takes the URL apart and sets "Host" and "User-Agent". An engineering-mode
    // override may replace the URL (and the host override).
    void SetUrl(CVString& url, CVString hostOverride);
    // 1, or 0 when a header, the path or the host holds CR, LF or NUL.
    int BuildHttpHeader();
    // The host (bracketed for an IPv6 literal) and ":port" when not 80.
    CVString GetHostAddr() const;

    // 1 on success, 0 without a host or with a bad port. port: the URL's,
    // else 80; ipv6: 1 for a bracketed literal.
    static int ParseURL(const CVString& url, CVString& scheme, CVString& host, CVString& path, int& port, int& ipv6);
    static void GetHttpHostName(const CVString& url, CVString& host);
    // The URL's port, else 443 for "https" and 80 for others.
    static void GetHttpPort(const CVString& url, int& port);
    // Letters, digits, ':', '-', '.', '_'.
    static int ValidHostChar(char c);

    const CVString& GetHost() const { return m_strHost; }
    int GetPort() const { return m_nPort; }
    const CVString& GetPath() const { return m_strPath; }
    int IsSecure() const { return m_bSecure; }
    int IsIPv6() const { return m_bIPv6; }

protected:
    CVHttpRequestBase(const char* method, int type);
    void CopyBaseTo(CVHttpRequestBase& to) const;
    // The head as bytes; false when it cannot be built.
    bool EnsureHead();

    int m_bIPv6 = 0;
    int m_bSecure = 0;
    CVString m_strHost;
    int m_nPort = 80;
    CVString m_strPath;
    CVString m_strMethod;
    CVMapStringToString m_headers{10};
    std::string m_head;  // empty until built; emptied by header changes
    int m_bHeadBad = 0;
    int m_nRequestType = 0;
};

class CVHttpGet : public CVHttpRequestBase {
public:
    CVHttpGet();
    int GetSendDataSize() override;
    int GetSendData(char* buf, int offset, int len) override;
    CVHttpRequestBase* Clone() override;
};

class CVHttpPost : public CVHttpRequestBase {
public:
    static constexpr const char* kBoundary = "-----------------------------98684676334";

    CVHttpPost();
    ~CVHttpPost() override;

    void AddPostField(const CVString& name, const CVString& value);
    // Replaces a part of that name; a file that cannot be opened, null data or
    // len < 1 add nothing (the earlier part stays removed).
    void AddPostFile(const CVString& name, const CVString& path, const CVString& contentType);
    void AddPostBinData(const CVString& name, const unsigned char* data, int len);
    // Assembles the body text and part heads; 1, or 0 when it cannot be built.
    int BuildHttpBody();

    int GetSendDataSize() override;
    int GetSendData(char* buf, int offset, int len) override;
    CVHttpRequestBase* Clone() override;

private:
    struct Part {
        int64_t length = 0;
        unsigned char* data = nullptr;  // owned copy; null for a file part
        CVString path;
        CVString contentType;
        std::string head;
        CVFile file;  // opened while sending
        int64_t filePos = -1;
    };
    static void FreePart(Part* p);
    void RemovePart(const CVString& name);
    Part* MakeFilePart(const CVString& path, const CVString& contentType);
    bool Assemble();
    void SetMultipartType();
    int CopyPart(Part& p, int64_t from, char* out, int64_t n);

protected:
    int m_bUrlEncodeFields = 0;  // urlencoded form: encode names and values

private:
    int64_t m_nBodyLength = -1;
    int m_bBodyBad = 0;
    CVMapStringToString m_fields{10};
    std::string m_body;
    CVMapStringToPtr m_parts{10};
};

}  // namespace vi_map

namespace vi_navi {

// The navigation side's requests: no IPv6 literals or engineering-mode step,
// "Accept" and "Cache-Control" headers, and URL-encoded form fields.
class CVHttpGet : public vi_map::CVHttpGet {
public:
    void SetUrl(CVString& url);
    static void GetHttpHostName(const CVString& hostPort, CVString& host);
    static void GetHttpPort(const CVString& hostPort, int& port);
};

class CVHttpPost : public vi_map::CVHttpPost {
public:
    CVHttpPost() { m_bUrlEncodeFields = 1; }
    void SetUrl(CVString& url);
};

}  // namespace vi_navi

}  // namespace _tavmo_vi
