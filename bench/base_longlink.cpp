// The long-link engine sending 10,000 messages of 1 KB (at most 10 in
// flight, the engine's limit per module) to a loopback server that answers
// each with a response frame, beside a blocking socket loop writing the same
// frames to the same server with the same window; and the time from SendData
// to the module's callback at 100 messages per second (p50 and p99 as
// counters, and the same for the frame's arrival at the server), beside the
// blocking loop's round trip at the same pace.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/longlink/LongLinkEngine.h"
#include "app/comserver/VComServer.h"
#include "frame_server.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;
constexpr int kWindow = 10;
constexpr int kPaced = 200;
const std::string kPayload(1024, 'p');

struct Completion {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    std::vector<Clock::time_point> at;
};

Completion g_done;

int OnReply(void*, _ELongLinkStatus status, int reqId, const void*, int, int) {
    if (status != LONGLINK_OK) return 0;
    std::lock_guard<std::mutex> lk(g_done.mu);
    ++g_done.done;
    if (reqId >= 0 && static_cast<size_t>(reqId) < g_done.at.size()) g_done.at[reqId] = Clock::now();
    g_done.cv.notify_all();
    return 0;
}

lltest::FrameServer* NewServer() {
    auto* s = new lltest::FrameServer;
    s->SetLoginReply("{\"en\":0,\"ht\":600,\"to\":60,\"rv\":30}");
    s->SetResponseStatus(0);
    return s;
}

// One server for the engine, an identical one for the peer (each serves one
// connection at a time).
lltest::FrameServer& Server() {
    static lltest::FrameServer* server = NewServer();
    return *server;
}

lltest::FrameServer& PeerServer() {
    static lltest::FrameServer* server = NewServer();
    return *server;
}

CLongLinkEngine* Engine() {
    static CLongLinkEngine* engine = [] {
        CVComServer::InitComServer();
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_LONGLINK_WORD, "benchwrd");
        CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId), &out);
        char dir[] = "/tmp/bench-longlink-XXXXXX";
        mkdtemp(dir);
        CVBundle b;
        b.SetString(CVString("domain"), CVString(Server().Endpoint().c_str()));
        b.SetString(CVString("cuid"), CVString("bench"));
        b.SetInt(CVString("app"), 1);
        b.SetString(CVString("path"), CVString(dir));
        static_cast<IVCommonMemCacheInterface*>(out)->SetKey(CVString("longlink"), b);
        out = nullptr;
        IVLongLinkFactory::CreateInstance(CVString(kLongLinkInterfaceId), &out);
        auto* e = static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(out));
        static int context;
        e->Register(&context, 7, &OnReply);
        e->RestartSever(1);
        for (int i = 0; i < 500 && e->GetLinkState() != CLongLinkEngine::LINK_LOGGED_IN; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return e;
    }();
    return engine;
}

// The blocking peer: one connection, the same type-13 frames, responses read
// whole (11 bytes each).
class BlockingLoop {
public:
    BlockingLoop() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(PeerServer().Port());
        connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    ~BlockingLoop() { close(fd_); }
    static std::string FrameFor(int id) {
        std::string body;
        body += '\x01';
        body += '\x07';
        body += static_cast<char>(id & 0xFF);
        body += static_cast<char>((id >> 8) & 0xFF);
        body += '\x01';
        body += static_cast<char>(kPayload.size() & 0xFF);
        body += static_cast<char>(kPayload.size() >> 8);
        return lltest::MakeFrame(13, body + kPayload);
    }
    void Send(int id) {
        std::string f = FrameFor(id);
        for (size_t at = 0; at < f.size();) {
            ssize_t n = send(fd_, f.data() + at, f.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    void ReadOne() {
        char buf[11];
        for (size_t got = 0; got < sizeof(buf);) {
            ssize_t n = recv(fd_, buf + got, sizeof(buf) - got, 0);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
        }
    }

private:
    int fd_ = -1;
};

// The throughput runs keep no frames in the servers (30,000 frames of 1 KB
// would grow the server thread's heap page by page).
struct NoFramesKept {
    explicit NoFramesKept(lltest::FrameServer& s) : server(s) { server.SetKeepFrames(false); }
    ~NoFramesKept() { server.SetKeepFrames(true); }
    lltest::FrameServer& server;
};

void BM_SendData1KB_Ours(benchmark::State& state) {
    CLongLinkEngine* e = Engine();
    NoFramesKept quiet(Server());
    int reqId = 1 << 20;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lk(g_done.mu);
            g_done.done = 0;
        }
        int sent = 0;
        std::unique_lock<std::mutex> lk(g_done.mu);
        while (g_done.done < kMessages) {
            while (sent < kMessages && sent - g_done.done < kWindow) {
                lk.unlock();
                if (e->SendData(7, reqId++, kPayload.data(), static_cast<int>(kPayload.size()), 0) == 0) ++sent;
                lk.lock();
            }
            g_done.cv.wait_for(lk, std::chrono::milliseconds(200));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_SendData1KB_Peer(benchmark::State& state) {
    NoFramesKept quiet(PeerServer());
    BlockingLoop loop;
    for (auto _ : state) {
        int sent = 0, done = 0;
        while (done < kMessages) {
            while (sent < kMessages && sent - done < kWindow) loop.Send(sent++);
            loop.ReadOne();
            ++done;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// The paced payload carries its index ("P" and five digits) so that each
// frame the server got is matched to its own SendData.
std::string PacedPayload(int i) {
    char mark[8];
    snprintf(mark, sizeof(mark), "P%05d", i);
    std::string p = kPayload;
    p.replace(0, 6, mark);
    return p;
}

// The index of a paced frame (payload from byte 10), -1 for any other.
int PacedIndex(const std::string& frame) {
    if (frame.size() < 16 || frame[10] != 'P') return -1;
    int i = 0;
    for (size_t k = 11; k < 16; ++k) {
        if (frame[k] < '0' || frame[k] > '9') return -1;
        i = i * 10 + (frame[k] - '0');
    }
    return i < kPaced ? i : -1;
}

double Quantile(std::vector<double> v, int percent) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100)];
}

void BM_SendDataPaced_Ours(benchmark::State& state) {
    CLongLinkEngine* e = Engine();
    std::vector<double> ms, arrive;
    for (auto _ : state) {
        std::vector<Clock::time_point> start(kPaced);
        {
            std::lock_guard<std::mutex> lk(g_done.mu);
            g_done.done = 0;
            g_done.at.assign(kPaced, Clock::time_point());
        }
        Clock::time_point next = Clock::now();
        for (int i = 0; i < kPaced; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(10);
            start[i] = Clock::now();
            const std::string payload = PacedPayload(i);
            e->SendData(7, i, payload.data(), static_cast<int>(payload.size()), 0);
        }
        std::unique_lock<std::mutex> lk(g_done.mu);
        g_done.cv.wait_for(lk, std::chrono::seconds(5), [] { return g_done.done >= kPaced; });
        for (int i = 0; i < kPaced; ++i)
            if (g_done.at[i] != Clock::time_point())
                ms.push_back(std::chrono::duration<double, std::milli>(g_done.at[i] - start[i]).count());
        // When each frame reached the server (the last one carrying its
        // index): splits the time into the send side (SendData to the
        // server) and the reply side.
        std::vector<Clock::time_point> reached(kPaced);
        for (const lltest::Frame& f : Server().FramesOf(13)) {
            int i = PacedIndex(f.bytes);
            if (i >= 0) reached[i] = f.at;
        }
        for (int i = 0; i < kPaced; ++i)
            if (reached[i] != Clock::time_point())
                arrive.push_back(std::chrono::duration<double, std::milli>(reached[i] - start[i]).count());
        Server().ClearFrames();
        g_done.at.clear();
    }
    state.counters["p50_ms"] = Quantile(ms, 50);
    state.counters["p99_ms"] = Quantile(ms, 99);
    state.counters["arrive_p50_ms"] = Quantile(arrive, 50);
    state.counters["arrive_p99_ms"] = Quantile(arrive, 99);
}

void BM_SendDataPaced_Peer(benchmark::State& state) {
    BlockingLoop loop;
    std::vector<double> ms;
    for (auto _ : state) {
        Clock::time_point next = Clock::now();
        for (int i = 0; i < kPaced; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(10);
            Clock::time_point t0 = Clock::now();
            loop.Send(i);
            loop.ReadOne();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["p50_ms"] = Quantile(ms, 50);
    state.counters["p99_ms"] = Quantile(ms, 99);
}

}  // namespace

BENCHMARK(BM_SendData1KB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SendData1KB_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SendDataPaced_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SendDataPaced_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
