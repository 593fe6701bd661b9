#include <gtest/gtest.h>

#include <memory>

#include "curl_recorder.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/thread_names.h"
#include "support/vitest/wait.h"

namespace {

using curltest::Recorder;
using vitest::held::HttpReply;
using vitest::held::HttpRequest;
using vitest::held::HttpServer;
namespace vn = _tavmo_vi::vi_navi;

// Threads of this process named "NE-HttpThread".
int PoolThreads() { return vitest::CountThreadsNamed("NE-HttpThread"); }

// A joined thread can stay listed for a moment after the join returns.
bool PoolThreadsSettleAt(int want) {
    return vitest::WaitFor([want] { return PoolThreads() == want; }, 2000);
}

struct PoolClient {
    vn::CVHttpClient http;
    Recorder rec;
    PoolClient() {
        http.Init(1, 1);
        http.AttachHttpEventObserver(&rec);
    }
    bool Get(const std::string& url, unsigned int id = 1) {
        CVString u(url.c_str());
        return http.RequestGet(u, id) == 1;
    }
};

class HttpThreadPool : public ::testing::Test {
protected:
    void TearDown() override {
        // Each test starts from an empty pool.
        vn::CVHttpClient::s_cThreadPool.DestroyThreadPool();
        EXPECT_TRUE(PoolThreadsSettleAt(0)) << PoolThreads();
        vn::CVHttpClient::s_cThreadPool.Init();
    }
};

TEST_F(HttpThreadPool, SixThreadsAtMostThenTasksWait) {
    vn::CVHttpClient::s_cThreadPool.DestroyThreadPool();
    vn::CVHttpClient::s_cThreadPool.Init();
    HttpServer server([](const HttpRequest& r) {
        HttpReply reply = HttpReply::Text(r.path);
        reply.hold = true;
        return reply;
    });
    std::vector<std::unique_ptr<PoolClient>> clients;
    for (int i = 0; i < 7; ++i) {
        clients.push_back(std::make_unique<PoolClient>());
        clients.back()->http.SetTransferTimeOut(20000);
        ASSERT_TRUE(clients.back()->Get(server.Url("/r" + std::to_string(i)), static_cast<unsigned>(i)));
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Held() == 6; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.RequestCount(), 6u);
    EXPECT_EQ(PoolThreads(), 6);
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.GetThreadNum(), 6);
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.GetQueuedTaskNum(), 1);

    // A queued request cancelled before its turn never reaches the server.
    clients[6]->http.CancelRequest();
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.GetQueuedTaskNum(), 0);
    ASSERT_EQ(clients[6]->rec.Events().size(), 1u);
    EXPECT_EQ(clients[6]->rec.Events()[0].code, 1010u);

    server.Release();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(clients[i]->rec.WaitEnds());
        EXPECT_EQ(clients[i]->rec.End().code, 1003u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.RequestCount(), 6u);
    for (const HttpRequest& r : server.requests()) EXPECT_NE(r.path, "/r6");
}

TEST_F(HttpThreadPool, UrgentRequestsStartFirst) {
    HttpServer server([](const HttpRequest& r) {
        HttpReply reply = HttpReply::Text(r.path);
        reply.hold = r.path.rfind("/block", 0) == 0;
        return reply;
    });
    std::vector<std::unique_ptr<PoolClient>> blockers;
    for (int i = 0; i < 6; ++i) {
        blockers.push_back(std::make_unique<PoolClient>());
        blockers.back()->http.SetTransferTimeOut(20000);
        ASSERT_TRUE(blockers.back()->Get(server.Url("/block" + std::to_string(i))));
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Held() == 6; }));
    PoolClient first, second, urgent;
    urgent.http.SetRequestPriority(1);
    ASSERT_TRUE(first.Get(server.Url("/first")));
    ASSERT_TRUE(second.Get(server.Url("/second")));
    ASSERT_TRUE(urgent.Get(server.Url("/urgent")));
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.GetQueuedTaskNum(), 3);

    server.ReleaseOne();
    for (PoolClient* c : {&first, &second, &urgent}) ASSERT_TRUE(c->rec.WaitEnds());
    std::vector<std::string> order;
    for (const HttpRequest& r : server.requests()) {
        if (r.path.rfind("/block", 0) != 0) order.push_back(r.path);
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "/urgent");
    EXPECT_EQ(order[1], "/first");
    EXPECT_EQ(order[2], "/second");
    server.Release();
    for (auto& b : blockers) ASSERT_TRUE(b->rec.WaitEnds());
}

TEST_F(HttpThreadPool, DuplicateTasksAndDestroyedPoolsAreRefused) {
    HttpServer server([](const HttpRequest&) {
        HttpReply reply = HttpReply::Text("x");
        reply.hold = true;
        return reply;
    });
    PoolClient busy, queued;
    busy.http.SetTransferTimeOut(20000);
    ASSERT_TRUE(busy.Get(server.Url("/busy")));
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Held() == 1; }));
    // Fill the pool so that the next task stays queued.
    std::vector<std::unique_ptr<PoolClient>> more;
    for (int i = 0; i < 5; ++i) {
        more.push_back(std::make_unique<PoolClient>());
        more.back()->http.SetTransferTimeOut(20000);
        ASSERT_TRUE(more.back()->Get(server.Url("/more")));
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Held() == 6; }));
    vn::_HttpClient_t task;
    task.client = &queued.http;
    task.reqId = 9;
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.AddTask(task, vn::PRIORITY_NORMAL), 1);
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.AddTask(task, vn::PRIORITY_NORMAL), 0);
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.RemoveTasksOf(&queued.http), 1);
    server.Release();
    vn::CVHttpClient::s_cThreadPool.DestroyThreadPool();
    EXPECT_TRUE(PoolThreadsSettleAt(0)) << PoolThreads();
    EXPECT_EQ(vn::CVHttpClient::s_cThreadPool.AddTask(task, vn::PRIORITY_NORMAL), 0);
    CVString url(server.Url("/late").c_str());
    EXPECT_EQ(queued.http.RequestGet(url, 1), 0);
}

}  // namespace
