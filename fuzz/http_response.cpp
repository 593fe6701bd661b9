// Reply parser: the same bytes fed whole, and split at an offset chosen by the
// input, give the same status, flags, errors and body; the body never holds
// more bytes than were fed; no header name or value holds a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vi/com/http/VHttpResponse.h"

using _tavmo_vi::vi_map::CVHttpResponse;

namespace {

struct Outcome {
    int result = 0;
    int status = 0;
    int complete = 0;
    int finished = 0;
    int chunkError = 0;
    long long received = 0;
    std::string body;
};

void Drain(CVHttpResponse& r, std::string& out) {
    char buf[4096];
    int n;
    while ((n = r.ReadData(buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
}

Outcome Run(const uint8_t* data, size_t size, size_t cut) {
    CVHttpResponse r;
    Outcome o;
    const char* p = reinterpret_cast<const char*>(data);
    size_t parts[2][2] = {{0, cut}, {cut, size}};
    for (auto& part : parts) {
        if (part[1] <= part[0]) continue;
        o.result = r.AppendData(p + part[0], static_cast<int>(part[1] - part[0]));
        Drain(r, o.body);
        if (o.result < 0) break;
    }
    o.status = r.m_nStatusCode;
    o.complete = r.m_bHeadersComplete;
    o.finished = r.IsBodyReadFinished();
    o.chunkError = r.m_nChunkError;
    o.received = r.GetReceivedBytes();
    _tavmo_vi::CVString name, value;
    for (_tavmo_vi::POSITION p = r.GetHeaders().GetStartPosition(); p;) {
        r.GetHeaders().GetNextAssoc(p, name, value);
        for (const _tavmo_vi::CVString* t : {&name, &value})
            if (t->Find('\r') >= 0 || t->Find('\n') >= 0) abort();
        if (name.IsEmpty() || name.Find(':') >= 0) abort();
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20)) return 0;
    size_t cut = (static_cast<size_t>(data[0]) << 8 | data[1]) % size;
    data += 2;
    size -= 2;
    if (cut > size) cut = size;
    Outcome whole = Run(data, size, size);
    Outcome split = Run(data, size, cut);
    if (whole.body.size() > size || static_cast<size_t>(whole.received) > size) abort();
    if (whole.body.size() != static_cast<size_t>(whole.received)) abort();
    // Once a block fails the rest is not fed, so a failure may come earlier in
    // the split run only in the same way: compare everything.
    if (whole.result != split.result || whole.status != split.status || whole.complete != split.complete ||
        whole.finished != split.finished || whole.chunkError != split.chunkError || whole.body != split.body)
        abort();
    return 0;
}
