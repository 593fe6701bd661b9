// The reply parsers on bytes made here: framing, digest, entries and images,
// and that nothing they decode outlives a refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/protocol/reply_frame.h"
#include "app/walk/panodata/walk_panorama_data_storeroom.h"
#include "support/vitest/pb_writer.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using vdtest::Pb;

namespace {

std::string Frame(const std::vector<std::pair<std::string, std::string>>& parts, bool goodDigest = true) {
    std::string payload;
    Pb head;
    std::vector<Pb> descriptors;
    for (const auto& p : parts) {
        Pb d;
        d.U(1, payload.size()).U(2, p.second.size()).Bytes(3, p.first);
        descriptors.push_back(d);
        payload += p.second;
    }
    char digest[33] = {};
    _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), digest);
    if (!goodDigest) digest[0] = digest[0] == '0' ? '1' : '0';
    head.Bytes(1, digest);
    for (const Pb& d : descriptors) head.Msg(3, d);
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(head.b.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + head.b + payload;
}

std::string Result(int error) {
    Pb r;
    const uint32_t bits = static_cast<uint32_t>(error);
    r.U(1, 1).U(2, (bits << 1) ^ (error < 0 ? 0xFFFFFFFFu : 0u));
    return r.b;
}

Pb Point(const char* id, int x, int y, bool all = true) {
    Pb p;
    p.Bytes(1, id)
        .U(2, static_cast<uint64_t>(static_cast<int64_t>(x)))
        .U(3, static_cast<uint64_t>(static_cast<int64_t>(y)));
    if (all)
        p.U(4, static_cast<uint64_t>(static_cast<int64_t>(x + 1)))
            .U(5, static_cast<uint64_t>(static_cast<int64_t>(y + 1)));
    return p;
}

std::string Links(const std::vector<std::pair<std::string, std::vector<Pb>>>& groups) {
    Pb pano;
    for (const auto& g : groups) {
        Pb links;
        for (const Pb& p : g.second) links.Msg(1, p);
        links.Bytes(2, g.first);
        pano.Msg(1, links);
    }
    return pano.b;
}

std::string NoIdEntry() {
    Pb pano, links;
    links.Msg(1, Point("p", 1, 1));
    pano.Msg(1, links);
    return pano.b;
}

std::string Image(const std::string& bytes, int flag) {
    Pb pano, option;
    option.U(2, static_cast<uint64_t>(flag));
    if (!bytes.empty()) pano.Bytes(2, bytes);
    pano.Msg(3, option);
    return pano.b;
}

}  // namespace

TEST(PanoReplyParser, RouteRepliesAndTheirRefusals) {
    const std::string good = Links({{"L1", {Point("p1", -5, 7), Point("p2", 100, 200)}}, {"L2", {}}});
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        int entries;
    } cases[] = {
        {"good", Frame({{"Result", Result(0)}, {"WalkPano", good}}), 0, 2},
        {"three bytes", std::string("\x00\x00\x01", 3), 3, 0},
        {"negative head", std::string("\x80\x00\x00\x01", 4) + std::string(8, 'a'), 3, 0},
        {"head past the end", std::string("\x00\x00\x10\x00", 4) + std::string(8, 'a'), 3, 0},
        {"digest", Frame({{"Result", Result(0)}, {"WalkPano", good}}, false), 3, 0},
        {"error code", Frame({{"Result", Result(4)}, {"WalkPano", good}}), 3, 0},
        {"no result", Frame({{"WalkPano", good}}), 3, 0},
        {"no entries", Frame({{"Result", Result(0)}, {"WalkPano", Image("x", 1)}}), 3, 0},
        {"point without route xy",
         Frame({{"Result", Result(0)}, {"WalkPano", Links({{"L1", {Point("p", 1, 1, false)}}})}}), 3, 0},
        {"entry without id", Frame({{"Result", Result(0)}, {"WalkPano", NoIdEntry()}}), 3, 0},
    };
    { CPanoramaRouteDataFactory first; }  // the HTTP client's process-wide texts
    for (const Case& c : cases) {
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        {
            CPanoramaRouteDataFactory factory;
            CVArray<CPDLinkPanoNodes> entries;
            _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Success;
            std::string bytes = c.bytes;
            factory.ParserPanoRoute(&bytes[0], static_cast<unsigned>(bytes.size()), status, entries);
            EXPECT_EQ(c.status, status) << c.name;
            EXPECT_EQ(c.entries, entries.GetSize()) << c.name;
            if (c.entries == 2) {
                EXPECT_STREQ("L1", entries[0].linkId);
                ASSERT_EQ(2, entries[0].nodes.GetSize());
                EXPECT_STREQ("p1", entries[0].nodes[0].panoId);
                EXPECT_EQ(-5, entries[0].nodes[0].panoX);
                EXPECT_EQ(8, entries[0].nodes[0].routeY);
                EXPECT_EQ(0, entries[1].nodes.GetSize());
            }
        }
        EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks()) << c.name << ": nothing decoded outlives the factory";
    }
}

TEST(PanoReplyParser, LongIdsAreCut) {
    const std::string id20 = "abcdefghijklmnopqrst";
    const std::string longPano(80, 'p');
    std::string bytes = Frame({{"Result", Result(0)}, {"WalkPano", Links({{id20, {Point(longPano.c_str(), 1, 2)}}})}});
    CPanoramaRouteDataFactory factory;
    CVArray<CPDLinkPanoNodes> entries;
    _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Bad;
    factory.ParserPanoRoute(&bytes[0], static_cast<unsigned>(bytes.size()), status, entries);
    ASSERT_EQ(NE_RoutePanoData_Result_Success, status);
    ASSERT_EQ(1, entries.GetSize());
    EXPECT_EQ(id20.substr(0, 15), entries[0].linkId);
    EXPECT_EQ(longPano.substr(0, 63), entries[0].nodes[0].panoId);
}

TEST(PanoReplyParser, ImageReplies) {
    const std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12);
    struct Case {
        const char* name;
        std::string bytes;
        int answer;
        int status;
    } cases[] = {
        {"image", Frame({{"Result", Result(0)}, {"WalkPano", Image(jpeg, 1)}}), 1, 0},
        {"no image", Frame({{"Result", Result(0)}, {"WalkPano", Image(jpeg, 0)}}), 1, 2},
        {"flag without bytes", Frame({{"Result", Result(0)}, {"WalkPano", Image("", 1)}}), 1, 3},
        {"error", Frame({{"Result", Result(-3)}, {"WalkPano", Image(jpeg, 1)}}), 1, 3},
        {"no option", Frame({{"Result", Result(0)}, {"WalkPano", Links({{"L", {}}})}}), 2, -1},
        {"no result", Frame({{"WalkPano", Image(jpeg, 1)}}), 2, -1},
        {"cut", Frame({{"Result", Result(0)}, {"WalkPano", Image(jpeg, 1)}}).substr(0, 20), 2, -1},
    };
    for (const Case& c : cases) {
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        {
            CPanoramaImageDataFactory factory;
            _NE_RoutePanoData_Result_Enum status = static_cast<_NE_RoutePanoData_Result_Enum>(-1);
            std::string bytes = c.bytes;
            EXPECT_EQ(c.answer, factory.ParserPanoImage(&bytes[0], static_cast<unsigned>(bytes.size()), status))
                << c.name;
            EXPECT_EQ(c.status, status) << c.name;
        }
        EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks()) << c.name;
    }
    // The panorama image service's reply must be an image.
    struct Raw {
        std::string bytes;
        int status;
    } raws[] = {{jpeg, 0}, {std::string("\x89PNG\r\n\x1a\n....", 12), 0}, {"<html>busy</html>", 3}, {"\xff\xd8", 3}};
    for (const Raw& r : raws) {
        CPanoramaImageDataFactory factory;
        _NE_RoutePanoData_Result_Enum status = static_cast<_NE_RoutePanoData_Result_Enum>(-1);
        std::string bytes = r.bytes;
        factory.ParserPanoImageForUsePanoIdRequest(&bytes[0], static_cast<unsigned>(bytes.size()), status);
        EXPECT_EQ(r.status, status) << r.bytes;
    }
}
