// Redaction of URLs before they reach a log: a URL keeps its scheme, host,
// port and path; user information and the fragment are dropped and every
// query value becomes "*" (names are kept), so tokens, keys and user data in
// query strings never reach a log line.
//
// Threads: any thread.
#pragma once

#include <cstddef>
#include <string>

namespace _tavmo_vi {

// The redacted form of one URL ("scheme://host[:port]/path[?name=*&...]").
// Text without "scheme://" is treated as a path with an optional query.
std::string VRedactUrl(const char* url, size_t len);
inline std::string VRedactUrl(const std::string& url) { return VRedactUrl(url.data(), url.size()); }

// Copy of text in which every "scheme://..." URL is redacted as above. Text
// without "://" comes back unchanged. Null gives "".
std::string VRedactUrlsInText(const char* text);

// URLs redacted as above, and the values of credential headers
// ("Authorization:", "Proxy-Authorization:", "Cookie:", "Set-Cookie:", any
// case) replaced by "*" up to the end of their line. Null gives "".
std::string VRedactLogText(const char* text);

}  // namespace _tavmo_vi
