// Reads the parts of a multipart/form-data body as test servers receive it.
//
// Threads: any thread.
#pragma once

#include <map>
#include <string>

namespace vitest {

struct FormPart {
    std::string filename;     // empty for a plain field
    std::string contentType;  // empty when the part has none
    std::string body;
};

// The parts of body by name; boundary as in the Content-Type header.
inline std::map<std::string, FormPart> ParseMultipart(const std::string& body, const std::string& boundary) {
    std::map<std::string, FormPart> parts;
    const std::string delim = "--" + boundary;
    size_t at = body.find(delim);
    while (at != std::string::npos) {
        at += delim.size();
        if (body.compare(at, 2, "--") == 0) break;
        at += 2;  // CR LF
        size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) break;
        std::string head = body.substr(at, headEnd - at);
        size_t next = body.find("\r\n" + delim, headEnd + 4);
        if (next == std::string::npos) break;
        FormPart p;
        p.body = body.substr(headEnd + 4, next - headEnd - 4);
        auto quoted = [&head](const std::string& key) {
            size_t k = head.find(key + "=\"");
            if (k == std::string::npos) return std::string();
            size_t b = k + key.size() + 2, e = head.find('"', b);
            return head.substr(b, e - b);
        };
        p.filename = quoted("filename");
        size_t ct = head.find("Content-Type: ");
        if (ct != std::string::npos) {
            size_t e = head.find("\r\n", ct);
            p.contentType = head.substr(ct + 14, e == std::string::npos ? std::string::npos : e - ct - 14);
        }
        parts[quoted("name")] = p;
        at = next + 2;
    }
    return parts;
}

// The boundary of a "multipart/form-data; boundary=..." content type.
inline std::string BoundaryOf(const std::string& contentType) {
    size_t b = contentType.find("boundary=");
    if (b == std::string::npos) return std::string();
    std::string v = contentType.substr(b + 9);
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.find('"', 1) - 1);
    return v;
}

}  // namespace vitest
