#include "vi/vos/vsi/VLogRedact.h"

#include <cstring>

namespace _tavmo_vi {

namespace {

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that end a URL inside running text.
bool EndsUrl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '{' ||
           c == '}' || c == '|' || c == '\\' || c == '^';
}

// "name=value&name2" -> "name=*&name2=*" (a parameter without '=' is wholly a value).
void AppendRedactedQuery(std::string& out, const char* q, size_t len) {
    size_t i = 0;
    bool first = true;
    while (i <= len) {
        size_t end = i;
        while (end < len && q[end] != '&' && q[end] != ';') ++end;
        if (end > i) {
            if (!first) out += '&';
            first = false;
            const void* eq = memchr(q + i, '=', end - i);
            if (eq != nullptr) {
                out.append(q + i, static_cast<const char*>(eq) - (q + i));
                out += "=*";
            } else {
                out += '*';
            }
        }
        i = end + 1;
    }
}

}  // namespace

std::string VRedactUrl(const char* url, size_t len) {
    std::string out;
    if (url == nullptr) return out;
    size_t i = 0;
    // Scheme and authority, when the text starts with "scheme://".
    size_t s = 0;
    while (s < len && IsSchemeChar(url[s])) ++s;
    if (s > 0 && IsAlpha(url[0]) && len - s >= 3 && memcmp(url + s, "://", 3) == 0) {
        out.append(url, s + 3);
        i = s + 3;
        size_t authEnd = i;
        while (authEnd < len && url[authEnd] != '/' && url[authEnd] != '?' && url[authEnd] != '#') ++authEnd;
        size_t hostStart = i;
        for (size_t k = i; k < authEnd; ++k) {
            if (url[k] == '@') hostStart = k + 1;  // user information is dropped
        }
        out.append(url + hostStart, authEnd - hostStart);
        i = authEnd;
    }
    size_t pathEnd = i;
    while (pathEnd < len && url[pathEnd] != '?' && url[pathEnd] != '#') ++pathEnd;
    out.append(url + i, pathEnd - i);
    if (pathEnd < len && url[pathEnd] == '?') {
        size_t qEnd = pathEnd + 1;
        while (qEnd < len && url[qEnd] != '#') ++qEnd;
        if (qEnd > pathEnd + 1) {
            out += '?';
            AppendRedactedQuery(out, url + pathEnd + 1, qEnd - pathEnd - 1);
        }
    }
    return out;
}

std::string VRedactUrlsInText(const char* text) {
    if (text == nullptr) return std::string();
    const char* sep = strstr(text, "://");
    if (sep == nullptr) return std::string(text);
    std::string out;
    const char* p = text;  // copied up to here
    while (sep != nullptr) {
        const char* start = sep;
        while (start > p && IsSchemeChar(start[-1])) --start;
        while (start < sep && !IsAlpha(*start)) ++start;  // a scheme begins with a letter
        if (start == sep) {
            sep = strstr(sep + 3, "://");
            continue;
        }
        // End of the URL; brackets are allowed in the authority (IPv6 literals).
        const char* end = sep + 3;
        bool inAuthority = true;
        int brackets = 0;
        while (*end != '\0' && !EndsUrl(*end)) {
            if (inAuthority && (*end == '/' || *end == '?' || *end == '#')) inAuthority = false;
            if (*end == '[') {
                if (!inAuthority) break;
                ++brackets;
            } else if (*end == ']') {
                if (!inAuthority || brackets == 0) break;
                --brackets;
            }
            ++end;
        }
        out.append(p, start - p);
        out += VRedactUrl(start, static_cast<size_t>(end - start));
        p = end;
        sep = strstr(p, "://");
    }
    out += p;
    return out;
}

namespace {

const char* const kCredentialHeaders[] = {"proxy-authorization:", "authorization:", "set-cookie:", "cookie:"};

bool StartsWithNoCase(const char* s, const char* lowerPrefix) {
    for (; *lowerPrefix != '\0'; ++s, ++lowerPrefix) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lowerPrefix) return false;
    }
    return true;
}

}  // namespace

std::string VRedactLogText(const char* text) {
    if (text == nullptr) return std::string();
    std::string in = strstr(text, "://") != nullptr ? VRedactUrlsInText(text) : std::string(text);
    std::string out;
    out.reserve(in.size());
    const char* p = in.c_str();
    const char* end = p + in.size();
    while (p < end) {
        const char* header = nullptr;
        size_t headerLen = 0;
        // A header name counts only at the start of the text, a line or a word.
        if (p == in.c_str() || !IsSchemeChar(p[-1])) {
            for (const char* h : kCredentialHeaders) {
                if (StartsWithNoCase(p, h)) {
                    header = p;
                    headerLen = strlen(h);
                    break;
                }
            }
        }
        if (header == nullptr) {
            out += *p++;
            continue;
        }
        out.append(header, headerLen);
        p += headerLen;
        while (p < end && (*p == ' ' || *p == '\t')) out += *p++;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        out += '*';
    }
    return out;
}

}  // namespace _tavmo_vi
