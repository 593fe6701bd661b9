// URL parsing and request heads: any accepted URL yields a host of host
// characters, a port in range and a path starting with "/"; a GET built from
// it either fails or has a request line and header lines only (no line break
// smuggled in from the URL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/com/http/VHttpRequest.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CVString url(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CVString scheme, host, path;
    int port = 0, ipv6 = 0;
    if (vi_map::CVHttpRequestBase::ParseURL(url, scheme, host, path, port, ipv6)) {
        if (host.IsEmpty() || port < 1 || port > 65535 || path.IsEmpty() || path[0] != '/') abort();
        for (int i = 0; i < host.GetLength(); ++i)
            if (!vi_map::CVHttpRequestBase::ValidHostChar(static_cast<char>(host[i])) || host[i] > 0x7f) abort();
    }
    vi_map::CVHttpGet get;
    get.SetUrl(url, CVString());
    int n = get.GetSendDataSize();
    if (n < 0) return 0;
    std::string head(static_cast<size_t>(n), '\0');
    if (n > 0 && get.GetSendData(&head[0], 0, n) != n) abort();
    // Request line, Host, User-Agent, empty line: four CR LF, no other CR or LF.
    size_t crlf = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r' || head[i] == '\n') {
            if (head[i] != '\r' || i + 1 >= head.size() || head[i + 1] != '\n') abort();
            ++crlf;
            ++i;
        }
    }
    if (crlf != 4) abort();
    return 0;
}
