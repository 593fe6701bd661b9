// The frame codec: packing, reassembly and routing, endpoint splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/longlink/LongLinkFrames.h"
#include "app/base/longlink/LongLinkMsg.h"
#include "frame_server.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVString;

namespace {

using lltest::MakeFrame;

std::string Bytes(const SocketData& d) { return std::string(d.data, d.len); }

struct Seen {
    int status, reqId, push;
    std::string data;
};

class Owner : public CLongLinkFrameOwner {
public:
    int ParserLogin(const void* data, int len) override {
        logins.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
        return 1;
    }
    int SaveMaxMsgID(int id) override {
        saved.push_back(id);
        return 1;
    }
    std::vector<std::string> logins;
    std::vector<int> saved;
};

int Record(void* ctx, _ELongLinkStatus status, int reqId, const void* data, int len, int push) {
    static_cast<std::vector<Seen>*>(ctx)->push_back(
        {status, reqId, push, std::string(static_cast<const char*>(data ? data : ""), data ? len : 0)});
    return 0;
}

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(parser_.SetObject(&owner_, &table_), 1);
        ASSERT_EQ(table_.Register(&seen_, 7, &Record), 1);
    }
    // A type-14 response for module 7 with the given id and payload.
    static std::string Response(int id, const std::string& payload) {
        std::string b;
        b += '\x01';  // product
        b += '\x07';
        b += static_cast<char>(id & 0xFF);
        b += static_cast<char>(id >> 8);
        b += '\0';  // status
        b += '\0';
        return MakeFrame(14, b + payload);
    }
    Owner owner_;
    CLongLinkMsg table_;
    CLongLinkParser parser_;
    std::vector<Seen> seen_;
};

}  // namespace

TEST_F(ParserTest, TwoFramesInOneReadDispatchInOrder) {
    std::string in = Response(1, "one") + Response(2, "second");
    ASSERT_EQ(parser_.ParserProtocl(in.data(), static_cast<int>(in.size()), 0), 1);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].reqId, 1);
    EXPECT_EQ(seen_[0].data, "one");
    EXPECT_EQ(seen_[1].reqId, 2);
    EXPECT_EQ(seen_[1].data, "second");
    EXPECT_EQ(parser_.GetHeld(), 0);
}

TEST_F(ParserTest, FrameSplitOverThreeReadsDispatchesOnceOnItsLastByte) {
    std::string in = Response(9, "payload");
    ASSERT_EQ(parser_.ParserProtocl(in.data(), 1, 0), 1);
    ASSERT_EQ(parser_.ParserProtocl(in.data() + 1, 5, 0), 1);
    EXPECT_TRUE(seen_.empty());
    ASSERT_EQ(parser_.ParserProtocl(in.data() + 6, static_cast<int>(in.size()) - 6, 0), 1);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].data, "payload");
}

TEST_F(ParserTest, TypeFourteenOfExactlyNineBytesHasNoData) {
    std::string in = Response(3, "");
    ASSERT_EQ(in.size(), 9u);
    ASSERT_EQ(parser_.ParserProtocl(in.data(), 9, 0), 1);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].data, "");
}

TEST_F(ParserTest, RejectedFramesDropTheBufferedBytes) {
    const struct {
        const char* name;
        std::string frame;
    } cases[] = {
        {"L is 0", std::string("\0\0", 2)},
        {"type without handler", MakeFrame(5, "abcdef")},
        {"type above 15", MakeFrame(16, "abcdefgh")},
        {"below header size", MakeFrame(14, "\x01\x07")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = c.frame + Response(1, "x");
        EXPECT_EQ(parser_.ParserProtocl(in.data(), static_cast<int>(in.size()), 0), 0);
        EXPECT_EQ(parser_.GetHeld(), 0);
    }
    EXPECT_TRUE(seen_.empty());
}

TEST_F(ParserTest, PushReceiveSavesItsIdBeforeDispatch) {
    std::string body("\0\x07", 2);
    body += std::string("\x05\x00\x00\x80", 4);  // id 0x80000005
    std::string in = MakeFrame(15, body + "p");
    ASSERT_EQ(parser_.ParserProtocl(in.data(), static_cast<int>(in.size()), 0), 1);
    ASSERT_EQ(owner_.saved.size(), 1u);
    EXPECT_EQ(static_cast<unsigned>(owner_.saved[0]), 0x80000005u);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].push, 1);
    EXPECT_EQ(seen_[0].data, "p");
}

TEST_F(ParserTest, LoginReplyGoesToTheOwner) {
    std::string in = MakeFrame(2, "{\"en\":0}");
    ASSERT_EQ(parser_.ParserProtocl(in.data(), static_cast<int>(in.size()), 0), 1);
    ASSERT_EQ(owner_.logins.size(), 1u);
    EXPECT_EQ(owner_.logins[0], "{\"en\":0}");
}

TEST(LongLinkPack, HeartbeatCountsItsDataButLeavesItZero) {
    CLongLinkPack pack;
    LongLinkMsgItem beat;
    beat.type = LL_HEART;
    ASSERT_TRUE(beat.SetData("abc", 3));
    SocketData out{nullptr, 0};
    ASSERT_EQ(pack.PackProtocl(out, beat), 1);
    EXPECT_EQ(Bytes(out), std::string("\x04\x00\x03\x00\x00\x00", 6));
    VFREE(out.data);
}

TEST(LongLinkPack, MessageRequestWithoutDataPutsAttachmentsAtTen) {
    CLongLinkPack pack;
    pack.SetProductID(0x1FE);
    LongLinkMsgItem item;
    item.type = LL_MESSAGE_REQUEST;
    item.moduleId = 7;
    item.wireId = 0x1234;
    item.kind = 2;
    ASSERT_TRUE(item.files.SetSize(2));
    item.files[0].Set("a", 1, "xy", 2);
    item.files[1].Set("bc", 2, "z", 1);
    SocketData out{nullptr, 0};
    ASSERT_EQ(pack.PackProtocl(out, item), 1);
    std::string want("\x16\x00\x0D\xFE\x07\x34\x12\x02\x00\x00", 10);
    want += std::string("\x01\x00" "a" "\x02\x00" "xy", 7);
    want += std::string("\x02\x00" "bc" "\x01\x00" "z", 7);
    EXPECT_EQ(Bytes(out), want);
    VFREE(out.data);
}

TEST(LongLinkPack, PushAcknowledgementCarriesTheHighestId) {
    CLongLinkPack pack;
    pack.SetProductID(3);
    pack.SetMaxMsgID(7);
    pack.SetMaxMsgID(5);
    LongLinkMsgItem ack;
    ack.type = LL_PUSH_ACK;
    SocketData out{nullptr, 0};
    ASSERT_EQ(pack.PackProtocl(out, ack), 1);
    EXPECT_EQ(Bytes(out), std::string("\x07\x00\x10\x03\x00\x07\x00\x00\x00", 9));
    VFREE(out.data);
}

TEST(LongLinkPack, RefusesEmptyLoginsAndUnpackableTypes) {
    CLongLinkPack pack;
    LongLinkMsgItem item;
    SocketData out{nullptr, 0};
    for (_EProtoclType t : {LL_LOGIN, LL_MESSAGE, LL_LOGIN_RES, LL_MESSAGE_RESPONSE, LL_TYPE_NONE}) {
        item.type = t;
        EXPECT_EQ(pack.PackProtocl(out, item), 0) << t;
        EXPECT_EQ(out.data, nullptr);
    }
}

TEST(LongLinkParserHost, SplitsEndpoints) {
    const struct {
        const char* endpoint;
        int ok;
        const char* host;
        unsigned short port;
    } cases[] = {
        {"[::1]:8080", 1, "::1", 8080}, {"example.test:443", 1, "example.test", 443},
        {"127.0.0.1:80", 1, "127.0.0.1", 80}, {":80", 0, "", 0},
        {"host:", 0, "", 0},            {"host", 0, "", 0},
        {"[::1]8080", 0, "", 0},        {"", 0, "", 0},
        {"host:70000", 0, "", 0},       {"host:8a", 0, "", 0},
    };
    for (const auto& c : cases) {
        CVString host;
        unsigned short port = 0;
        EXPECT_EQ(CLongLinkParser::ParserHost(CVString(c.endpoint), host, port), c.ok) << c.endpoint;
        if (c.ok) {
            EXPECT_TRUE(host == CVString(c.host)) << c.endpoint;
            EXPECT_EQ(port, c.port) << c.endpoint;
        }
    }
}
