// Panorama replies: arbitrary bytes into the route and image reply parsers,
// raw or (first byte odd) wrapped into a frame with a correct digest so that
// the decoders are reached. Properties: a reply is used only when its frame
// and digest check out (or, for the panorama image service, when it starts
// like an image); the entries stored never exceed the links asked for and a
// link takes only the entry with its own id; nothing decoded is leaked.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/protocol/reply_frame.h"
#include "app/walk/panodata/walk_panorama_data_storeroom.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using _tavmo_vi::CVMem;

namespace {

void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void Field(std::string& out, int tag, const std::string& bytes) {
    Varint(out, (static_cast<uint64_t>(tag) << 3) | 2);
    Varint(out, bytes.size());
    out += bytes;
}

// A frame of a "Result" part (error 0) and a "WalkPano" part holding body.
std::string Framed(const uint8_t* body, size_t size) {
    const std::string result("\x08\x01\x10\x00", 4);
    std::string payload = result + std::string(reinterpret_cast<const char*>(body), size);
    std::string head, d1, d2;
    char digest[33] = {};
    _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), digest);
    Field(head, 1, digest);
    Varint(d1, 1 << 3), Varint(d1, 0), Varint(d1, 2 << 3), Varint(d1, result.size()), Field(d1, 3, "Result");
    Varint(d2, 1 << 3), Varint(d2, result.size()), Varint(d2, 2 << 3), Varint(d2, size), Field(d2, 3, "WalkPano");
    Field(head, 3, d1);
    Field(head, 3, d2);
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(head.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
    return out + head + payload;
}

bool CheckedFrame(const std::string& bytes) {
    _tavmo_vi::ReplyFrameView view;
    return _tavmo_vi::ReadReplyFrame(bytes.data(), static_cast<int>(bytes.size()), view) &&
           _tavmo_vi::ReplyDigestMatches(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const std::string bytes =
        (data[0] & 1) ? Framed(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data), size);
    const bool checked = CheckedFrame(bytes);
    static const bool warmed = [] {
        // The HTTP client's process-wide texts are made by the first client.
        CPanoramaImageDataFactory first;
        return true;
    }();
    (void)warmed;
    const long start = CVMem::LiveBlocks();
    {
        // Route replies, stored into three links asked for (and one not asked).
        CPanoramaRouteDataFactory factory;
        CVArray<CPDLinkPanoNodes> entries;
        _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Success;
        std::string copy = bytes;
        factory.ParserPanoRoute(&copy[0], static_cast<unsigned>(copy.size()), status, entries);
        FUZZ_CHECK(status == NE_RoutePanoData_Result_Success || status == NE_RoutePanoData_Result_Bad);
        if (status == NE_RoutePanoData_Result_Success) FUZZ_CHECK(checked);
        for (int e = 0; e < entries.GetSize(); ++e) {
            FUZZ_CHECK(std::memchr(entries[e].linkId, 0, sizeof entries[e].linkId) != nullptr);
            for (int k = 0; k < entries[e].nodes.GetSize(); ++k)
                FUZZ_CHECK(std::memchr(entries[e].nodes[k].panoId, 0, 64) != nullptr);
        }
        CRPLink links[4];
        const char* ids[4] = {"", "0", "L1", "pano"};
        CVArray<CRPLink*> asked;
        for (int i = 0; i < 4; ++i) {
            std::strcpy(links[i].m_dataLinkId.id, ids[i]);
            links[i].m_shapePoints.Add(_NE_Pos_t{7.42, 43.73});
            if (i < 3) asked.Add(&links[i]);
        }
        if (status == NE_RoutePanoData_Result_Success) {
            const int stored = CPanoramaRouteDataFactory::StoreEntries(asked, entries);
            int loaded = 0;
            for (int i = 0; i < 4; ++i) {
                if (links[i].GetPanoDataStatus() != RP_Link_PanoData_Loaded) continue;
                ++loaded;
                FUZZ_CHECK(i < 3);
                bool own = false;
                for (int e = 0; e < entries.GetSize() && !own; ++e) own = std::strcmp(entries[e].linkId, ids[i]) == 0;
                FUZZ_CHECK(own);
                FUZZ_CHECK(links[i].m_panoNodes.GetSize() > 0);
            }
            FUZZ_CHECK(loaded <= asked.GetSize());
            if (entries.GetSize() != asked.GetSize()) FUZZ_CHECK(loaded == 0 && stored == NE_RoutePanoData_Result_Bad);
        }
    }
    {
        // Route image replies and the panorama image service's raw replies.
        CPanoramaImageDataFactory factory;
        _NE_RoutePanoData_Result_Enum status = static_cast<_NE_RoutePanoData_Result_Enum>(-1);
        std::string copy = bytes;
        const int answer = factory.ParserPanoImage(&copy[0], static_cast<unsigned>(copy.size()), status);
        FUZZ_CHECK(answer == 1 || answer == 2);
        if (answer == 1) FUZZ_CHECK(checked);
        status = static_cast<_NE_RoutePanoData_Result_Enum>(-1);
        factory.ParserPanoImageForUsePanoIdRequest(&copy[0], static_cast<unsigned>(copy.size()), status);
        if (status == NE_RoutePanoData_Result_Success)
            FUZZ_CHECK((copy.size() >= 3 && static_cast<unsigned char>(copy[0]) == 0xFF &&
                        static_cast<unsigned char>(copy[1]) == 0xD8) ||
                       (copy.size() >= 8 && std::memcmp(copy.data(), "\x89PNG", 4) == 0));
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
