// A redirect's "Location" resolved against the request's URL (the input's
// first line; a fixed URL when there is no line break): the result has no
// fragment, keeps the base's scheme and host unless the location names its
// own scheme, and resolving it again changes nothing.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/com/http/VHttpClient.h"

using namespace _tavmo_vi;

namespace {

bool StartsWith(const CVString& s, const CVString& prefix) {
    if (s.GetLength() < prefix.GetLength()) return false;
    for (int i = 0; i < prefix.GetLength(); ++i)
        if (s[i] != prefix[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string base = nl == std::string::npos ? "http://h.test:8080/a/b/c?q=1" : in.substr(0, nl);
    const std::string loc = nl == std::string::npos ? in : in.substr(nl + 1);
    const CVString b(base.data(), static_cast<int>(base.size()));
    const CVString l(loc.data(), static_cast<int>(loc.size()));
    const CVString once = vi_map::CVHttpClient::ResolveLocation(b, l);
    if (once.Find('#') >= 0) abort();
    if (vi_map::CVHttpClient::ResolveLocation(b, once).Compare(once) != 0) abort();
    // A base "scheme://..." (letters, digits, "+", "-", "." after a first
    // letter) and a location without a scheme of its own.
    const int sep = b.Find("://");
    auto ascii = [](unsigned short c, int (*is)(int)) { return c < 128 && is(c) != 0; };
    bool url = sep > 0 && ascii(b[0], isalpha);
    for (int i = 1; url && i < sep; ++i) url = ascii(b[i], isalnum) || b[i] == '+' || b[i] == '-' || b[i] == '.';
    bool ownScheme = false;
    for (int i = 0; i < l.GetLength() && l[i] != '/' && l[i] != '?' && l[i] != '#'; ++i)
        ownScheme = ownScheme || l[i] == ':';
    if (url && !ownScheme && !once.IsEmpty() && !StartsWith(once, b.Left(sep + 3))) abort();
    return 0;
}
