#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/vsi/VMonitor.h"

using namespace _tavmo_vi;
using vi_map::CVHttpClient;
using vi_map::CVHttpSocket;

namespace {

std::string Narrow(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    return out;
}

TEST(HttpSocket, TokenQueueKeepsOneStartAndCancelReplacesIt) {
    CVHttpSocket s;  // not registered: no pass consumes its tokens
    CVString a("http://127.0.0.1:1/a"), b("http://127.0.0.1:1/b");
    s.AddRequest(a);
    s.AddRequest(b);
    EXPECT_EQ(Narrow(s.GetCurUrl()), "http://127.0.0.1:1/b");
    EXPECT_EQ(s.GetTokenCount(), 1);

    vi_map::CVHttpGet req;
    CVString url("http://127.0.0.1:1/x");
    req.SetUrl(url, CVString());
    EXPECT_EQ(s.Execute(req), 1);
    EXPECT_EQ(s.GetState(), CVHttpSocket::kStateWaiting);
    EXPECT_EQ(s.IsBusy(), 1);

    s.CancelRequest(CVString());  // marks only
    EXPECT_EQ(s.IsCancelled(), 1);
    EXPECT_EQ(s.IsBusy(), 0);
    EXPECT_EQ(s.GetTokenCount(), 1);
    EXPECT_EQ(Narrow(s.GetCurUrl()), "http://127.0.0.1:1/b");

    s.CancelRequest(CVString("any"));
    EXPECT_EQ(s.GetTokenCount(), 1);  // the cancel key alone
    EXPECT_TRUE(s.GetCurUrl().IsEmpty());
    s.AddRequest(a);  // a start after a cancel key is kept
    EXPECT_EQ(s.GetTokenCount(), 2);
}

// A cancel is queued as a token and met on the socket's next pass. The owner
// may meanwhile have taken its next request (MarkStart) and set it on this
// socket from another socket's pass: that request is not the one cancelled.
TEST(HttpSocket, AQueuedCancelDropsOnlyRequestsSetBeforeIt) {
    const struct {
        const char* name;
        bool cancelFirst, mark, cancelLast, kept;
    } rows[] = {
        {"cancel, start, request", true, true, false, true},
        {"cancel, request, no start mark", true, false, false, false},
        {"start, request, cancel", false, true, true, false},
    };
    for (const auto& r : rows) {
        CVHttpSocket s;  // not registered: the test runs its pass
        if (r.cancelFirst) s.CancelRequest(CVString("any"));
        if (r.mark) s.MarkStart();
        vi_map::CVHttpGet req;
        CVString url("http://127.0.0.1:1/x");
        req.SetUrl(url, CVString());
        ASSERT_EQ(s.Execute(req), 1) << r.name;
        if (r.cancelLast) s.CancelRequest(CVString("any"));
        ASSERT_EQ(s.GetTokenCount(), 1) << r.name;
        s.InternalHttpTaskProcCallBack();  // meets the cancel token only: starts nothing
        EXPECT_EQ(s.GetTokenCount(), 0) << r.name;
        EXPECT_EQ(s.GetState(), r.kept ? CVHttpSocket::kStateWaiting : CVHttpSocket::kStateIdle) << r.name;
        EXPECT_EQ(s.IsBusy(), r.kept ? 1 : 0) << r.name;
    }
}

struct Lines {
    static void Callback(void* data, CVString& tag, CVString& line, int) {
        auto* self = static_cast<Lines*>(data);
        std::lock_guard<std::mutex> lk(self->mu);
        if (Narrow(tag) == "Net") self->lines.push_back(Narrow(line));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

class Ender : public vi_map::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void*, unsigned int, const vi_map::tag_MessageExtParam&) override {
        if (vi_map::IsHttpEventTerminal(event)) ++ends;
        return 0;
    }
    std::atomic<int> ends{0};
};

TEST(HttpSocket, FinishedRequestWritesUploadAndDownloadTrafficLines) {
    vitest::HttpServer server;
    server.Route("/t", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, std::string(2000, 'd')); });
    ASSERT_NE(CVMonitor::GetInstance(), nullptr);
    CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_REPORT);
    Lines lines;
    CVMonitor::SetLogCallBack(&Lines::Callback, &lines);
    CVHttpClient::StartSocketProc();
    CVHttpClient::ReqRunningEnable();
    struct Case {
        std::string query;
        std::string label;
    };
    for (const Case& k : {Case{"?a=1", "0"}, Case{"?net=wifi&a=1", "wifi"}}) {
        SCOPED_TRACE(k.query);
        CVHttpClient c;
        ASSERT_EQ(c.Init(1, 204800), 1);
        CVHttpClient::StartSocketProc();
        Ender ender;
        c.AttachHttpEventObserver(&ender);
        CVString url((server.Url("/t") + k.query).c_str());
        ASSERT_EQ(c.RequestGet(url, 1, 1, 1), 1);
        ASSERT_TRUE(vitest::WaitFor([&] { return ender.ends.load() == 1; }));
        ASSERT_TRUE(vitest::WaitFor([&] {
            std::lock_guard<std::mutex> lk(lines.mu);
            return lines.lines.size() >= 2;
        }));
        std::vector<std::string> got = lines.Take();
        ASSERT_EQ(got.size(), 2u);
        size_t head = server.requests().back().head.size();
        EXPECT_NE(got[0].find(k.label + "|U|" + std::to_string(head) + "|200|"), std::string::npos) << got[0];
        EXPECT_NE(got[1].find(k.label + "|D|"), std::string::npos) << got[1];
        EXPECT_NE(got[1].find("|200|"), std::string::npos) << got[1];
    }
    CVMonitor::SetLogCallBack(nullptr, nullptr);
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_INFO);
}

}  // namespace
