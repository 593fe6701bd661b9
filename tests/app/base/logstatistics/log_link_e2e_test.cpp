// Timely records end to end: the manager's uploader on long-link module 1 of
// a real engine, logged in to the loopback frame server.
#include <gtest/gtest.h>

#include <string>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "app/base/longlink/LongLinkEngine.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "app/base/longlink/frame_server.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/wait.h"
#include "vi/vos/VStartupDefaults.h"
#include "log_text.h"

using namespace _tavmo_framework;
using logtest::Wide;

namespace {

constexpr int kBound = 60000;  // waits end on the event; this only catches a hang

// The payload of a type-13 frame: after length, type, product, module, wire
// id, kind and data length.
std::string Payload(const lltest::Frame& f) { return f.bytes.size() > 10 ? f.bytes.substr(10) : std::string(); }

class LogTimelyOverLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_LONGLINK_WORD, "logwords"));
        cache_ = logtest::FreshCacheWithHead();
        ASSERT_NE(cache_, nullptr);
        server_.SetLoginReply("{\"en\":0,\"ht\":60,\"to\":20,\"rv\":30}");
        CVBundle link;
        link.SetString(S("domain"), Wide(server_.Endpoint()));
        link.SetString(S("cuid"), S("cu"));
        link.SetInt(S("app"), 1);
        link.SetString(S("path"), Wide(dir_.Path() + "ll"));
        cache_->SetKey(S("longlink"), link);
        CVComServer::ComRegist(S(kLongLinkClassId), &IVLongLinkFactory::CreateInstance);
        void* out = nullptr;
        ASSERT_EQ(CVComServer::ComCreateInstance(S(kLongLinkClassId), S(kLongLinkInterfaceId), &out),
                  _tavmo_vi::V_S_OK);
        link_ = static_cast<IVLongLinkInterface*>(out);
        table_.Init();
        table_.SetLevelStrategy(LOG_TYPE_1200, 1, LOG_UPLOAD_TIMELY, 0);
    }
    void TearDown() override {
        if (link_) link_->Release();
        cache_->Release();
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_LONGLINK_WORD);
    }
    void Add(CLogManager& m, const char* action) {
        m.AddLog(LOG_TYPE_1200, LOG_LEVEL_1, 1000, S("1"), S(action), nullptr, 0);
    }

    logtest::TempDir dir_;
    lltest::FrameServer server_;
    CVCommonMemCacheEngine* cache_ = nullptr;
    IVLongLinkInterface* link_ = nullptr;
    CLogLevel table_;
};

TEST_F(LogTimelyOverLinkTest, RecordsReachTheServerAndAnErrorReplyPutsThemBack) {
    server_.SetResponseBody("{\"result\":{\"error\":3}}");
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path() + "log"), &table_, cache_), 1);
    ASSERT_EQ(link_->RestartSever(1), 1);
    CLongLinkEngine* engine = static_cast<CLongLinkEngine*>(link_);
    ASSERT_TRUE(vitest::WaitFor([&] { return engine->GetLinkState() == CLongLinkEngine::LINK_LOGGED_IN; }, kBound));
    Add(m, "first");
    ASSERT_TRUE(server_.WaitFrames(13, 1, kBound));
    const lltest::Frame sent = server_.FramesOf(13)[0];
    EXPECT_EQ(static_cast<unsigned char>(sent.bytes[4]), 1u);  // module 1
    const std::string payload = Payload(sent);
    ASSERT_EQ(payload.compare(0, 5, "data="), 0) << payload;
    CVBundle text;
    ASSERT_TRUE(text.InitWithString(Wide(payload.substr(5))));
    EXPECT_EQ(text.GetStringOr(S("ch")), S("store"));  // one record at a time: the head's keys beside "log"
    EXPECT_FALSE(text.ContainsKey(S("channel")));
    const CVBundle* record = text.GetBundle(S("log"));
    ASSERT_NE(record, nullptr) << payload;
    EXPECT_EQ(record->GetStringOr(S("act")), S("first"));
    EXPECT_FALSE(record->ContainsKey(S("lv")));

    // The error reply gives the record back to the list.
    ASSERT_TRUE(vitest::WaitFor([&] { return m.GetRecordCount(0) == 1 && !m.GetNet().IsSending(); }, kBound));

    // Once the server accepts, the next record carries the old one out first.
    server_.SetResponseBody("{\"result\":{\"error\":0}}");
    Add(m, "second");
    ASSERT_TRUE(vitest::WaitFor([&] { return m.GetRecordCount(0) == 0 && !m.GetNet().IsSending(); }, kBound));
    const std::vector<lltest::Frame> frames = server_.FramesOf(13);
    ASSERT_GE(frames.size(), 3u);
    std::vector<std::string> actions;
    for (size_t i = 1; i < frames.size(); ++i) {
        CVBundle t;
        if (!t.InitWithString(Wide(Payload(frames[i]).substr(5)))) continue;
        if (const CVBundle* r = t.GetBundle(S("log"))) actions.push_back(logtest::Utf8(r->GetStringOr(S("act"))));
    }
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions[0], "first");
    EXPECT_EQ(actions[1], "second");
}

}  // namespace
