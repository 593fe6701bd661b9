// Redaction of URLs and credential headers before they reach a log.
#include <gtest/gtest.h>

#include <string>

#include "vi/vos/vsi/VLogRedact.h"

using _tavmo_vi::VRedactLogText;
using _tavmo_vi::VRedactUrl;
using _tavmo_vi::VRedactUrlsInText;

namespace {

TEST(LogRedact, UrlKeepsSchemeHostPortPathAndQueryNames) {
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://api.example.com/v1/tile?qt=vtile&x=12&sign=abc", "https://api.example.com/v1/tile?qt=*&x=*&sign=*"},
        {"http://user:secret@host:8080/p", "http://host:8080/p"},
        {"http://host/p#token=abc", "http://host/p"},
        {"http://host/p?", "http://host/p"},
        {"http://host?k=v", "http://host?k=*"},
        {"http://host/p?flag&k=&;j=2", "http://host/p?*&k=*&j=*"},
        {"http://[::1]:9000/x?y=1", "http://[::1]:9000/x?y=*"},
        {"/relative/path?cuid=42", "/relative/path?cuid=*"},
        {"ws://h", "ws://h"},
    };
    for (const Case& c : cases) EXPECT_EQ(VRedactUrl(std::string(c.url)), c.expected) << c.url;
}

TEST(LogRedact, UrlsInsideTextAreFoundAndTheRestIsKept) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no url here", "no url here"},
        {"GET http://a/b?c=d done", "GET http://a/b?c=* done"},
        {"\"https://a/?t=1\",<http://b/?u=2>", "\"https://a/?t=*\",<http://b/?u=*>"},
        {"two: http://a?x=1 and HTTPS://b/c?y=2", "two: http://a?x=* and HTTPS://b/c?y=*"},
        {"[url http://a/p?q=1]", "[url http://a/p?q=*]"},
        {"odd ://x?y=1 and 1x://h?z=2", "odd ://x?y=1 and 1x://h?z=*"},
    };
    for (const Case& c : cases) EXPECT_EQ(VRedactUrlsInText(c.text), c.expected) << c.text;
    EXPECT_EQ(VRedactUrlsInText(nullptr), "");
}

TEST(LogRedact, CredentialHeaderValuesAreMasked) {
    EXPECT_EQ(VRedactLogText("Authorization: Bearer abc\r\nHost: h\r\nCookie: sid=1; t=2\nX-Cookie: keep"),
              "Authorization: *\r\nHost: h\r\nCookie: *\nX-Cookie: keep");
    EXPECT_EQ(VRedactLogText("set-cookie:a=b PROXY-AUTHORIZATION:\tBasic x"), "set-cookie:*");
    EXPECT_EQ(VRedactLogText("req http://h/p?k=v cookie: z"), "req http://h/p?k=* cookie: *");
    EXPECT_EQ(VRedactLogText("cookies are fine"), "cookies are fine");
    EXPECT_EQ(VRedactLogText(nullptr), "");
}

}  // namespace
