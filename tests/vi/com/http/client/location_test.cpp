#include <gtest/gtest.h>

#include <string>

#include "vi/com/http/VHttpClient.h"

using namespace _tavmo_vi;

namespace {

std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// The reference resolution examples of RFC 3986 (5.4), fragments left out
// (never sent), and the forms servers put in "Location".
TEST(HttpClientLocation, RelativeTargetsResolveAgainstTheRequest) {
    struct {
        const char* base;
        const char* location;
        const char* want;
    } const cases[] = {
        {"http://a/b/c/d;p?q", "g:h", "g:h"},
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../..", "http://a/"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
        {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
        {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
        {"https://127.0.0.1:8443/tiles/a?x=1", " /text.txt ", "https://127.0.0.1:8443/text.txt"},
        {"http://[::1]:8080", "next", "http://[::1]:8080/next"},
        {"http://h:81/a/b", "HTTPS://other/x", "HTTPS://other/x"},
        {"no-scheme", "/x", "/x"},
        {"1ttp://h/a", "b", "b"},  // no scheme starts with a digit
        {"http://h/a #top", "", "http://h/a"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.base) + " + " + k.location);
        EXPECT_EQ(Ascii(vi_map::CVHttpClient::ResolveLocation(CVString(k.base), CVString(k.location))), k.want);
    }
}

}  // namespace
