// The message table: return codes, wire ids, dispatch and giving up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/base/longlink/LongLinkMsg.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;
using _tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR;
using _tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR;

namespace {

struct SeenMsg {
    int status, reqId, push;
    std::string data;
};

int RecordMsg(void* ctx, _ELongLinkStatus status, int reqId, const void* data, int len, int push) {
    static_cast<std::vector<SeenMsg>*>(ctx)->push_back(
        {status, reqId, push, std::string(static_cast<const char*>(data ? data : ""), data ? len : 0)});
    return 0;
}

struct Sent {
    int type = 0, module = 0, wire = 0, status = 0;
    std::string bytes;
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(table_.Register(&seen_, 7, &RecordMsg), 1); }
    void TearDown() override { CVTestClock::Reset(); }

    // The next frame the table sends (idle 0), decoded; type 0 when none.
    Sent Next(int idle = 0) {
        CVArray<SocketData> out;
        Sent s;
        if (!table_.GetWaitMsgs(out, idle) || out.GetSize() != 1) return s;
        s.bytes.assign(out[0].data, out[0].len);
        VFREE(out[0].data);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.bytes.data());
        s.type = p[2];
        if (s.type == LL_MESSAGE_REQUEST) {
            s.module = p[4];
            s.wire = p[5] | (p[6] << 8);
        } else if (s.bytes.size() >= 7) {
            s.module = p[3];
            s.wire = p[4] | (p[5] << 8);
            s.status = p[6];
        }
        return s;
    }
    int Add(int reqId, int module = 7) { return table_.Add(module, reqId, "data", 4, 0); }
    std::vector<int> Sizes() {
        int s[4];
        table_.GetListSizes(s);
        return {s[0], s[1], s[2], s[3]};
    }

    CLongLinkMsg table_;
    std::vector<SeenMsg> seen_;
};

}  // namespace

TEST_F(TableTest, AddCodes) {
    EXPECT_EQ(table_.Add(7, 1, nullptr, 4, 0), 1);
    EXPECT_EQ(table_.Add(7, 1, "x", 0, 0), 1);
    EXPECT_EQ(Add(1, 8), 2);
    EXPECT_EQ(Add(1), 0);
    EXPECT_EQ(Add(1), 5);
    Next();  // sent and waiting: still a repeat
    EXPECT_EQ(Add(1), 5);
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(Add(i), 0);
    EXPECT_EQ(Add(11), 3);
    EXPECT_EQ(table_.GetPending(7), 10);
    CVArray<LongLinkMsgFile> none;
    EXPECT_EQ(table_.AddFile(7, 20, "x", 1, none), 1);
}

TEST_F(TableTest, RegisterRefusesOtherOwnersAndWideIds) {
    int other = 0;
    EXPECT_EQ(table_.Register(&seen_, 7, &RecordMsg), 1);
    EXPECT_EQ(table_.Register(&other, 7, &RecordMsg), 0);
    EXPECT_EQ(table_.Register(&other, 0x10000, &RecordMsg), 0);
    EXPECT_EQ(table_.Register(&other, -1, &RecordMsg), 0);
    EXPECT_EQ(table_.Register(nullptr, 9, &RecordMsg), 0);
    EXPECT_EQ(table_.UnRegister(9), 0);
}

TEST_F(TableTest, ReplyCallsBackWithTheModulesRequestIdAndFreesASlot) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Add(40 + i), 0);
    Sent first = Next();
    ASSERT_EQ(first.type, LL_MESSAGE_REQUEST);
    EXPECT_EQ(first.module, 7);
    EXPECT_EQ(first.wire, 1);
    EXPECT_EQ(table_.DispatchMseeage(LL_MESSAGE_RES, first.wire, 7, 0, "ok", 2), 1);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].status, LONGLINK_OK);
    EXPECT_EQ(seen_[0].reqId, 40);
    EXPECT_EQ(seen_[0].data, "ok");
    Sent ack = Next();  // the acknowledgement goes first
    EXPECT_EQ(ack.type, LL_MESSAGE_RES_ACK);
    EXPECT_EQ(ack.wire, 1);
    EXPECT_EQ(ack.status, 0);
    EXPECT_EQ(Add(50), 0);
    // A reply matching nothing reports its wire id.
    EXPECT_EQ(table_.DispatchMseeage(LL_MESSAGE_RESPONSE, 999, 7, 0, nullptr, 0), 1);
    EXPECT_EQ(seen_.back().reqId, 999);
}

TEST_F(TableTest, ServerErrorGivesNineAndKeepsACopyForReload) {
    ASSERT_EQ(Add(40), 0);
    Sent s = Next();
    table_.DispatchMseeage(LL_MESSAGE_RESPONSE, s.wire, 7, 3, nullptr, 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].status, LONGLINK_SERVER_ERROR);
    EXPECT_EQ(seen_[0].reqId, 40);
    EXPECT_EQ(Sizes(), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(Add(40), 5);  // kept for reload
    EXPECT_EQ(table_.Reload(7, 40), 1);
    EXPECT_EQ(Next().type, LL_MESSAGE_REQUEST);
}

TEST_F(TableTest, PushForAnUnregisteredModuleIsRefusedAndCallsNobody) {
    EXPECT_EQ(table_.DispatchMseeage(LL_PUSH, 77, 9, 0, "p", 1), 1);
    EXPECT_TRUE(seen_.empty());
    Sent r = Next();
    EXPECT_EQ(r.type, LL_PUSH_TMP_RES);
    EXPECT_EQ(r.module, 9);
    EXPECT_EQ(r.wire, 77);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(table_.DispatchMseeage(LL_PUSH, 78, 7, 0, "p", 1), 1);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].push, 1);
    EXPECT_EQ(seen_[0].reqId, 78);
    EXPECT_EQ(Next().status, 0);
}

TEST_F(TableTest, HeartbeatReplyRemovesOnlyTheOldestHeartbeat) {
    EXPECT_EQ(Next(1).type, LL_HEART);
    EXPECT_EQ(Next(1).type, LL_HEART);
    EXPECT_EQ(Sizes()[1], 2);
    table_.DispatchMseeage(LL_HEART_RES, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(Sizes()[1], 1);
    EXPECT_TRUE(seen_.empty());
    table_.DispatchMseeage(LL_HEART, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(Next().type, LL_HEART_RES);
}

TEST_F(TableTest, WireIdsWrapFrom65535ToOne) {
    for (int i = 1; i < 65535; ++i) {
        CVArray<SocketData> out;
        ASSERT_EQ(table_.GetWaitMsgs(out, 1), 1);
        VFREE(out[0].data);
    }
    ASSERT_EQ(Add(1), 0);
    ASSERT_EQ(Add(2), 0);
    EXPECT_EQ(Next().wire, 65535);
    EXPECT_EQ(Next().wire, 1);
}

TEST_F(TableTest, FailureRetriesOnceThenGivesUp) {
    ASSERT_EQ(Add(1), 0);
    ASSERT_EQ(Add(2), 0);
    Next();  // 1 waits
    CVTestClock::Freeze();
    CVTestClock::Advance(2000);
    EXPECT_EQ(table_.HandleMessage(SOCKET_STATE_SEND_ERROR), 1);  // not due: queued again as it was
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(Sizes(), (std::vector<int>{2, 0, 0, 0}));
    Next();
    CVTestClock::Advance(6000);
    EXPECT_EQ(table_.HandleMessage(SOCKET_STATE_SEND_ERROR), 1);  // due: retried, re-stamped
    EXPECT_TRUE(seen_.empty());
    CVTestClock::Advance(5000);
    table_.NotifyAllError();  // due again: given up
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].status, LONGLINK_GIVEN_UP);
    EXPECT_EQ(seen_[1].status, LONGLINK_GIVEN_UP);
    EXPECT_EQ(table_.GetPending(7), 0);
    EXPECT_EQ(table_.HandleMessage(SOCKET_STATE_SEND_ERROR), 0);  // nothing waiting
}

TEST_F(TableTest, FailedConnectionGivesUpDueMessagesAtOnce) {
    ASSERT_EQ(Add(1), 0);
    ASSERT_EQ(Add(2), 0);
    Next();  // 1 waits, 2 queued
    ASSERT_EQ(Add(3), 0);
    CVTestClock::Freeze();
    CVTestClock::Advance(6000);
    ASSERT_EQ(Add(4), 0);  // fresh: retried
    EXPECT_EQ(table_.HandleMessage(SOCKET_STATE_CONNECT_ERROR), 1);
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].reqId, 2);
    EXPECT_EQ(seen_[1].reqId, 3);
    EXPECT_EQ(seen_[2].reqId, 1);
    for (const SeenMsg& s : seen_) EXPECT_EQ(s.status, LONGLINK_GIVEN_UP);
    EXPECT_EQ(Sizes(), (std::vector<int>{1, 0, 0, 1}));  // 4 stays; 1 kept for reload
    EXPECT_EQ(table_.GetPending(7), 1);
}

TEST_F(TableTest, UnpackableItemIsGivenUp) {
    std::vector<char> big(70000, 'x');
    ASSERT_EQ(table_.Add(7, 5, big.data(), static_cast<int>(big.size()), 0), 0);
    EXPECT_EQ(Next().type, 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].status, LONGLINK_GIVEN_UP);
    EXPECT_EQ(seen_[0].reqId, 5);
    EXPECT_EQ(Sizes(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(table_.GetPending(7), 0);
}

TEST_F(TableTest, StopCallsEveryModuleAndEmptiesTheLists) {
    std::vector<SeenMsg> other;
    ASSERT_EQ(table_.Register(&other, 8, &RecordMsg), 1);
    ASSERT_EQ(Add(1), 0);
    ASSERT_EQ(Add(2, 8), 0);
    Next();
    EXPECT_EQ(table_.StopSever(), 1);
    ASSERT_EQ(seen_.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(seen_[0].status, LONGLINK_STOPPED);
    EXPECT_EQ(other[0].status, LONGLINK_STOPPED);
    EXPECT_EQ(Sizes(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(table_.GetPending(7), 0);
    EXPECT_EQ(table_.GetPending(8), 0);
}

TEST_F(TableTest, CallbackMayCallBackIntoTheTable) {
    struct Ctx {
        CLongLinkMsg* table;
        int added = -1;
    } ctx{&table_};
    ASSERT_EQ(table_.Register(&ctx, 9,
                              [](void* c, _ELongLinkStatus, int, const void*, int, int) {
                                  auto* x = static_cast<Ctx*>(c);
                                  x->added = x->table->Add(9, 1, "a", 1, 0);
                                  return 0;
                              }),
              1);
    table_.RestartSever();
    EXPECT_EQ(ctx.added, 0);
}

TEST(LongLinkLogin, NonceIsSixDigitsPadded) {
    EXPECT_TRUE(CLongLinkLogin::Nonce(42) == CVString("000042"));
    EXPECT_TRUE(CLongLinkLogin::Nonce(1234567890u) == CVString("567890"));
}

TEST(LongLinkLogin, Md5EncodeWritesTheDigestOfTheUtf8Text) {
    CLongLinkLogin login;
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"\xe6\xbc\xa2x", "92fab77e796cf1251e1af2f32a5ba33f"},
    };
    for (const auto& c : cases) {
        char out[33];
        memset(out, '#', sizeof(out));
        ASSERT_EQ(login.Md5Encode(CVString(c.text), out), 1) << c.text;
        EXPECT_STREQ(out, c.digest);
    }
    char untouched[33] = "keep";
    EXPECT_EQ(login.Md5Encode(CVString(), untouched), 0);
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(login.Md5Encode(CVString("abc"), nullptr), 0);
}

TEST_F(TableTest, CloudLogCountsDispatchesAndWhatFailureDrops) {
    for (int state : {7, 12, 16, 3}) EXPECT_EQ(table_.GetCloudLogCount(state), 0);
    Next(1);  // a heartbeat waits
    ASSERT_EQ(Add(1), 0);
    ASSERT_EQ(Add(2), 0);
    Next();  // 1 waits, 2 queued
    CVTestClock::Freeze();
    CVTestClock::Advance(6000);
    EXPECT_EQ(table_.HandleMessage(SOCKET_STATE_CONNECT_ERROR), 1);
    EXPECT_EQ(table_.GetCloudLogCount(12), 1);  // queued 2
    EXPECT_EQ(table_.GetCloudLogCount(16), 2);  // the heartbeat and 1
    EXPECT_EQ(table_.GetCloudLogCount(7), 0);
    EXPECT_EQ(table_.DispatchMseeage(LL_MESSAGE_RESPONSE, 5, 7, 0, nullptr, 0), 1);
    EXPECT_EQ(table_.DispatchMseeage(LL_PUSH, 6, 8, 0, nullptr, 0), 1);  // unregistered: counted too
    EXPECT_EQ(table_.DispatchMseeage(LL_MESSAGE_TMP_RES, 5, 7, 0, nullptr, 0), 1);  // a receipt
    EXPECT_EQ(table_.DispatchMseeage(static_cast<_EProtoclType>(1), 7, 7, 0, nullptr, 0), 0);
    EXPECT_EQ(table_.GetCloudLogCount(7), 3);
    EXPECT_EQ(table_.GetCloudLogCount(12), 1);
}
