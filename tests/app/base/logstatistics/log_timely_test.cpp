// Timely records over long-link module 1: the send in flight, the replies
// and notices that end it, and the size of batches.
#include <gtest/gtest.h>

#include <string>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "vi/vos/VCMMap.h"
#include "log_text.h"

using namespace _tavmo_framework;
using logtest::Wide;

namespace {

class LogTimelyTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache_ = logtest::FreshCacheWithHead();
        ASSERT_NE(cache_, nullptr);
        table_.Init();
    }
    void TearDown() override { cache_->Release(); }
    void Add(CLogManager& m, const CVString& action) {
        m.AddLog(LOG_TYPE_1200, LOG_LEVEL_1, 1000, S("1"), action, nullptr, 0);
    }
    static int Notice(CLogManager& m, _ELongLinkStatus status, int reqId, const char* reply, int push = 0) {
        return CLogNet::LongLinkDataCallBack(&m.GetNet(), status, reqId, reply, reply ? static_cast<int>(strlen(reply)) : 0,
                                             push);
    }

    logtest::TempDir dir_;
    CVCommonMemCacheEngine* cache_ = nullptr;
    CLogLevel table_;
};

TEST(LogReply, SuccessOnlyForParsedRepliesWithoutError) {
    struct {
        const char* reply;
        int success;
    } cases[] = {
        {"{}", 1},
        {"{\"result\":{\"error\":0}}", 1},
        {"{\"result\":{}}", 1},
        {"{\"result\":{\"error\":3}}", 0},
        {"{\"result\":{\"error\":\"x\"}}", 1},
        {"re", 0},
        {"", 0},
        {"[1]", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CLogNet::IsReplySuccess(c.reply, static_cast<int>(strlen(c.reply))), c.success) << c.reply;
    EXPECT_EQ(CLogNet::IsReplySuccess(nullptr, 4), 0);
}

TEST_F(LogTimelyTest, ReplyDecidesWhetherTheBatchComesBack) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    ASSERT_TRUE(m.GetNet().IsLinkReady());
    table_.SetLevelStrategy(LOG_TYPE_1200, 1, LOG_UPLOAD_TIMELY, 0);
    Add(m, S("a"));
    EXPECT_EQ(m.GetNet().IsSending(), 1);
    EXPECT_EQ(m.GetRecordCount(0), 0);
    // A push and a reply to another request change nothing.
    EXPECT_EQ(Notice(m, LONGLINK_OK, 1, "{\"result\":{\"error\":3}}", 1), 0);
    Notice(m, LONGLINK_OK, 7, "{\"result\":{\"error\":3}}");
    EXPECT_EQ(m.GetNet().IsSending(), 1);
    // An error reply gives the record back.
    EXPECT_EQ(Notice(m, LONGLINK_OK, 1, "{\"result\":{\"error\":3}}"), 1);
    EXPECT_EQ(m.GetNet().IsSending(), 0);
    EXPECT_EQ(m.GetRecordCount(0), 1);
    // The next record sends the oldest again; a reply that does not parse fails too.
    Add(m, S("b"));
    EXPECT_EQ(m.GetRecordCount(0), 1);
    Notice(m, LONGLINK_OK, 2, "re");
    EXPECT_EQ(m.GetRecordCount(0), 2);
    // A time-out gives it back as well.
    EXPECT_EQ(m.GetNet().UpLoadRecord(), 1);
    Notice(m, LONGLINK_GIVEN_UP, 3, nullptr);
    EXPECT_EQ(m.GetRecordCount(0), 2);
    // A good reply keeps the batch and starts the next send.
    EXPECT_EQ(m.GetNet().UpLoadRecord(), 1);
    Notice(m, LONGLINK_OK, 4, "{\"result\":{\"error\":0}}");
    EXPECT_EQ(m.GetNet().IsSending(), 1);
    EXPECT_EQ(m.GetRecordCount(0), 0);
    // A stop gives the batch back and holds sending until the link is back.
    Notice(m, LONGLINK_STOPPED, 0, nullptr);
    EXPECT_FALSE(m.GetNet().IsLinkReady());
    EXPECT_EQ(m.GetRecordCount(0), 1);
    EXPECT_EQ(m.GetNet().UpLoadRecord(), 0);
    Notice(m, LONGLINK_LOGGED_IN, 0, nullptr);
    EXPECT_TRUE(m.GetNet().IsLinkReady());
    EXPECT_EQ(m.GetNet().IsSending(), 1);
    EXPECT_EQ(m.GetRecordCount(0), 0);
}

TEST_F(LogTimelyTest, Failed1300RecordsAreNotTakenBack) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    m.AddLog(LOG_TYPE_1300, LOG_LEVEL_1, 1000, S("1"), S("x"), nullptr, 0);
    ASSERT_EQ(m.GetNet().IsSending(), 1);
    Notice(m, LONGLINK_OK, 1, "{\"result\":{\"error\":3}}");
    EXPECT_EQ(m.GetRecordCount(0), 0);
}

TEST_F(LogTimelyTest, CjkBatchesFitTheLinkAndNoneIsLost) {
    logtest::HoldModuleOne hold;  // the test takes the batches itself
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    m.SetFileSize(0, 1 << 24);
    table_.SetLevelStrategy(LOG_TYPE_1200, 1, LOG_UPLOAD_TIMELY, 0);
    std::string cjk;
    for (int i = 0; i < 200; ++i) cjk += "\xe6\xbc\xa2";  // 200 x U+6F22
    const int records = 100;  // 20,000 characters
    for (int i = 0; i < records; ++i) Add(m, Wide(cjk + std::to_string(i)));
    m.SetLonglinkInteral(1);
    int seen = 0, batches = 0;
    for (int tries = 0; tries < 400 && seen < records; ++tries) {
        CVArray<CVBundle> batch;
        CVString text;
        if (!m.GetUploadData(batch, text)) {
            usleep(20000);
            continue;
        }
        ++batches;
        const int bytes = 5 + _tavmo_vi::CVCMMap::UnicodeToUtf8(text, nullptr, 0);
        EXPECT_LE(bytes, CLogNet::kMaxSendBytes);
        seen += batch.GetSize();
    }
    EXPECT_EQ(seen, records);
    EXPECT_GE(batches, 2);
    EXPECT_EQ(m.GetRecordCount(0), 0);
}

}  // namespace
