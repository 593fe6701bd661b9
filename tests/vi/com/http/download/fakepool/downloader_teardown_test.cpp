// The image download queue over a pool of this test, registered under the
// pool's class id: the test knows the clients the queue borrows and can hold
// a client's return while the queue is being destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/download/HttpDownloader.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVHttpEventObserver;
using _tavmo_vi::vi_map::tag_MessageExtParam;

namespace {

class TestPool : public IVHttpClientPoolInterface {
public:
    VHRESULT QueryInterface(const CVString&, void** out) override {
        *out = static_cast<IVHttpClientPoolInterface*>(this);
        return 0;
    }
    int Release() override { return 1; }
    int AddRef() override { return 1; }
    CVHttpClient* GetHttpClient() override {
        std::lock_guard<std::mutex> lk(mu_);
        return next_ < clients.size() ? clients[next_++] : nullptr;
    }
    int ReleaseHttpClient(CVHttpClient*) override {
        std::unique_lock<std::mutex> lk(mu_);
        ++returns_;
        cv_.notify_all();
        cv_.wait(lk, [this] { return !hold_; });
        return 1;
    }
    void Hold(bool on) {
        std::lock_guard<std::mutex> lk(mu_);
        hold_ = on;
        cv_.notify_all();
    }
    bool WaitReturns(int n) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(5), [&] { return returns_ >= n; });
    }

    std::vector<CVHttpClient*> clients;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t next_ = 0;
    int returns_ = 0;
    bool hold_ = false;
};

TestPool* g_pool = nullptr;

VHRESULT TestPoolFactory(const CVString& iid, void** out) { return g_pool->QueryInterface(iid, out); }

class Quiet : public IHttpDownloadFinishNotify {
public:
    void OnHttpDownloadFinished(const CVString&, HttpDownloadType, std::shared_ptr<IHttpDownloadData>) override {}
};

// Attached to a client before the queue: tells when a delivery has begun.
class Probe : public CVHttpEventObserver {
public:
    int Update(void*, unsigned int, void*, unsigned int, const tag_MessageExtParam&) override {
        called.store(true);
        return 0;
    }
    std::atomic<bool> called{false};
};

// The socket thread delivers an event of one of the queue's clients while
// another thread destroys the queue: both finish.
TEST(HttpDownloaderTeardown, DestroyingTheQueueDuringADeliveryFinishes) {
    ASSERT_EQ(CVComServer::InitComServer(), 0);
    TestPool pool;
    g_pool = &pool;
    ASSERT_EQ(CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &TestPoolFactory), 0);
    // The registration names this test's pool: it goes with the pool, so a
    // repeat (or a later test) registers afresh.
    struct Unregister {
        ~Unregister() { CVComServer::UnitComServer(); }
    } unregister;
    CVHttpClient first, second;
    ASSERT_EQ(first.Init(1, 204800), 1);
    ASSERT_EQ(second.Init(1, 204800), 1);
    Probe probe;
    second.AttachHttpEventObserver(&probe);
    pool.clients = {&first, &second};

    auto* queue = new HttpDownloader();
    queue->SetClientCount(2);
    Quiet quiet;
    queue->Request(&quiet, HTTP_DOWNLOAD_IMAGE, CVString("http://127.0.0.1:9/a.png"));  // borrows both clients

    // The queue is being destroyed and is returning its first client ...
    pool.Hold(true);
    std::atomic<bool> destroyed{false};
    std::thread teardown([&] {
        delete queue;
        destroyed.store(true);
    });
    ASSERT_TRUE(pool.WaitReturns(1));
    // ... when the socket thread delivers an event of the second one.
    std::atomic<bool> delivered{false};
    std::thread socket([&] {
        char byte = 'x';
        second.EventNotify(_tavmo_vi::vi_map::EN_HTTP_GET, 1002, 9, 1, &byte, 1);
        delivered.store(true);
    });
    ASSERT_TRUE(vitest::WaitFor([&] { return probe.called.load(); }, 20000));
    pool.Hold(false);
    if (!vitest::WaitFor([&] { return destroyed.load() && delivered.load(); }, 5000)) {
        // A lock-order deadlock cannot be undone: fail instead of hanging.
        std::fprintf(stderr, "deadlock: queue destroyed %d, delivery returned %d\n", destroyed.load() ? 1 : 0,
                     delivered.load() ? 1 : 0);
        std::fflush(stderr);
        _exit(1);
    }
    teardown.join();
    socket.join();
    second.DetachHttpEventObserver(&probe);
}

}  // namespace
