// Framed server replies through the protocol component: a refused reply
// hands nothing out and leaves the bundle alone; an accepted one hands out
// exactly the non-Result parts in order (a part without name as zeros),
// re-framed with a head whose descriptors point at the copied bytes; nothing
// leaks. Each input also runs re-signed (its digest appended to the head) so
// that the checks past the digest are reached.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/protocol/component/VProtocol.h"
#include "app/map/protocol/reply_frame.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;
using _tavmo_vi::ReplyFrameView;
using _tavmo_vi::ReplyPart;

namespace {

IVProtocolInterface* Protocol() {
    static IVProtocolInterface* protocol = [] {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kProtocolClassId), IVProtocolFactory::CreateInstance);
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out);
        return static_cast<IVProtocolInterface*>(out);
    }();
    return protocol;
}

struct Expect {
    const unsigned char* payload;
    std::string bytes;       // the gathered parts
    std::string described;   // the named parts, as a re-framed head describes them
    int describedParts = 0;
    bool result = false;
};

bool Collect(const ReplyPart& part, void* context) {
    Expect* e = static_cast<Expect*>(context);
    FUZZ_CHECK(part.offset >= 0 && part.length >= 0);
    if (part.NameIs("Result")) {
        e->result = true;
        return true;
    }
    if (part.nameLength > 0) {
        e->bytes.append(reinterpret_cast<const char*>(e->payload) + part.offset, static_cast<size_t>(part.length));
        if (part.length > 0) {
            e->described.append(reinterpret_cast<const char*>(e->payload) + part.offset, part.length);
            ++e->describedParts;
        }
    } else {
        e->bytes.append(static_cast<size_t>(part.length), '\0');
    }
    return true;
}

bool Described(const ReplyPart& part, void* context) {
    Expect* e = static_cast<Expect*>(context);
    FUZZ_CHECK(part.nameLength > 0 && part.length > 0);
    e->described.append(reinterpret_cast<const char*>(e->payload) + part.offset, static_cast<size_t>(part.length));
    return true;
}

void Check(std::string reply) {
    IVProtocolInterface* protocol = Protocol();
    const long start = CVMem::LiveBlocks();
    ReplyFrameView view;
    const bool framed = _tavmo_vi::ReadReplyFrame(reply.data(), static_cast<int>(reply.size()), view);
    const bool accepted = framed && view.partCount > 0 && _tavmo_vi::ReplyDigestMatches(view);
    Expect expect;
    if (framed) {
        FUZZ_CHECK(view.payload + view.payloadLength == reinterpret_cast<const unsigned char*>(reply.data()) + reply.size());
        expect.payload = view.payload;
        FUZZ_CHECK(_tavmo_vi::ForEachReplyPart(view, Collect, &expect));
    }
    {
        CVBundle bundle;
        const int ok = protocol->ParseResultData(&reply[0], static_cast<int>(reply.size()), bundle, 1);
        if (!accepted || !expect.result) FUZZ_CHECK(ok == 0 && !bundle.ContainsKey(CVString("type")) &&
                                                    !bundle.ContainsKey(CVString("error")));
    }
    for (int withHead = 0; withHead < 2; ++withHead) {
        void* out = nullptr;
        int outLen = 0;
        const int ok = protocol->ParseDataGetBuffer(&reply[0], static_cast<int>(reply.size()), &out, outLen, 1, withHead);
        if (!ok) {
            FUZZ_CHECK(out == nullptr);
            continue;
        }
        FUZZ_CHECK(accepted);
        std::string got(static_cast<const char*>(out), static_cast<size_t>(outLen));
        CVMem::Deallocate(out);
        if (!withHead) {
            FUZZ_CHECK(got == expect.bytes);
            continue;
        }
        if (expect.describedParts == 0) {
            // An empty head: a zero head length, then the gathered bytes.
            FUZZ_CHECK(got.size() >= 4 && got.compare(0, 4, std::string(4, '\0')) == 0);
            FUZZ_CHECK(got.substr(4) == expect.bytes);
            continue;
        }
        ReplyFrameView again;
        FUZZ_CHECK(_tavmo_vi::ReadReplyFrame(got.data(), static_cast<int>(got.size()), again));
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(again.payload), again.payloadLength) == expect.bytes);
        FUZZ_CHECK(again.digest == nullptr);
        Expect described;
        described.payload = again.payload;
        FUZZ_CHECK(_tavmo_vi::ForEachReplyPart(again, Described, &described));
        FUZZ_CHECK(described.described == expect.described);
        CVBundle bundle;
        FUZZ_CHECK(protocol->ParseResultData(&got[0], static_cast<int>(got.size()), bundle, 1) == 0);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string reply(reinterpret_cast<const char*>(data), size);
    Check(reply);
    ReplyFrameView view;
    if (!_tavmo_vi::ReadReplyFrame(reply.data(), static_cast<int>(reply.size()), view) || view.payloadLength < 1) {
        return 0;
    }
    // Re-signed: the digest field appended to the head (the last one counts).
    char digest[33];
    FUZZ_CHECK(_tavmo_vi::ReplyDigestText(view.payload, view.payloadLength, digest));
    std::string head(reinterpret_cast<const char*>(view.head), static_cast<size_t>(view.headLength));
    head += std::string("\x0a\x20", 2) + std::string(digest, 32);
    std::string signedReply(4, '\0');
    for (int i = 0; i < 4; ++i) signedReply[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    signedReply += head;
    signedReply.append(reinterpret_cast<const char*>(view.payload), static_cast<size_t>(view.payloadLength));
    Check(signedReply);
    return 0;
}
