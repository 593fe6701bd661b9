// A map view made as a host makes it, for the base-map frame suites: the
// real controller, data engine, style and tile layer (families not built
// are left out by the controller), tiles from the local data service on
// 127.0.0.1, the style pack "democity" built by stylegen, frames on an
// offscreen GL surface. Also: the pack's colours, world points projected
// through the view's camera, pixel helpers and the service log.
//
// Threads: everything on the thread that opened the view (the GL thread).
#pragma once

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/style/VStyle.h"
#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "host/Image.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace basemapframe {

// 0xRRGGBB of "#RRGGBB"; 0 for anything else.
static inline unsigned int Rgb(const char* text) {
    return text && text[0] == '#' ? static_cast<unsigned int>(std::strtoul(text + 1, nullptr, 16)) : 0u;
}

// The colours of the democity pack (tools/stylegen/packs/democity.json).
struct Pack {
    unsigned int background = 0;
    unsigned int grid[2] = {0, 0};
    std::map<int, unsigned int> roads, areas, pois;
    unsigned int wall = 0, roof = 0;

    static Pack Read(const std::string& path) {
        Pack p;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        cJSON* j = cJSON_Parse(text.str().c_str());
        if (!j) return p;
        p.background = Rgb(cJSON_GetStringValue(cJSON_GetObjectItem(j, "background")));
        cJSON* grid = cJSON_GetObjectItem(j, "grid");
        for (int i = 0; i < 2; ++i) p.grid[i] = Rgb(cJSON_GetStringValue(cJSON_GetArrayItem(grid, i)));
        auto table = [&](const char* name, std::map<int, unsigned int>& out) {
            cJSON* t = cJSON_GetObjectItem(j, name);
            for (cJSON* e = t ? t->child : nullptr; e; e = e->next)
                out[std::atoi(e->string)] = Rgb(cJSON_GetStringValue(cJSON_GetObjectItem(e, "colour")));
        };
        table("roads", p.roads);
        table("areas", p.areas);
        table("pois", p.pois);
        cJSON* b = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "buildings"), "1");
        p.wall = Rgb(cJSON_GetStringValue(cJSON_GetObjectItem(b, "wall")));
        p.roof = Rgb(cJSON_GetStringValue(cJSON_GetObjectItem(b, "roof")));
        cJSON_Delete(j);
        return p;
    }
};

// A frame pixel (0xRRGGBBAA) against 0xRRGGBB, each channel within tol.
static inline bool Near(uint32_t px, unsigned int rgb, int tol = 8) {
    const int d[3] = {static_cast<int>((px >> 24) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF),
                      static_cast<int>((px >> 16) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF),
                      static_cast<int>((px >> 8) & 0xFF) - static_cast<int>(rgb & 0xFF)};
    return std::abs(d[0]) <= tol && std::abs(d[1]) <= tol && std::abs(d[2]) <= tol;
}

static inline int Brightness(uint32_t px) {
    return static_cast<int>((px >> 24) & 0xFF) + static_cast<int>((px >> 16) & 0xFF) +
           static_cast<int>((px >> 8) & 0xFF);
}

static inline std::string Hex(uint32_t px) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", px);
    return s;
}

// What the view tells the host over the bus: frame requests (message 39),
// stored tiles (65289) and the harness's own barrier messages, which arrive
// after every message posted before them.
class BusWatch : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr unsigned int kBarrier = 61017;

    ~BusWatch() override { Detach(); }
    void Attach() {
        for (unsigned int id : {39u, 65289u, kBarrier}) _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(id, this);
    }
    void Detach() {
        for (unsigned int id : {39u, 65289u, kBarrier}) _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(id, this);
    }
    int Update(void*, unsigned int id, unsigned int arg1, int) override {
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (id == 39) ++m_frames;
            if (id == kBarrier) m_barrier = std::max(m_barrier, static_cast<long>(arg1));
            ++m_events;
        }
        m_cv.notify_all();
        return 0;
    }
    long FrameRequests() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_frames;
    }
    // Waits until every message posted before this call was delivered;
    // false when the bus did not answer by deadline.
    bool Barrier(std::chrono::steady_clock::time_point deadline) {
        long token = 0;
        {
            std::lock_guard<std::mutex> l(m_lock);
            token = ++m_nextToken;
        }
        if (!_tavmo_vi::vi_map::CVMsg::PostMessage(kBarrier, static_cast<unsigned int>(token), 0, nullptr))
            return false;
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_until(l, deadline, [&] { return m_barrier >= token; });
    }
    // Waits for the next message of any kind, at most ms of real time: a
    // wake-up for a state that is checked again, not a synchronisation.
    void WaitForNews(int ms) {
        std::unique_lock<std::mutex> l(m_lock);
        const long seen = m_events;
        m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_events != seen; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    long m_frames = 0, m_events = 0, m_barrier = 0, m_nextToken = 0;
};

using ShownLayout = _tavmo_framework::CPoiMarkLayer::ShownLayout;

// How a Settle ended: frames drawn, and why it did not settle (empty when
// it did).
struct Settled {
    int frames = 0;
    std::string error;
    bool ok() const { return error.empty(); }
};

struct Options {
    std::string units;  // the unit directory the service serves
    int width = 1024, height = 768;
    std::vector<std::string> serviceOptions;
    // Called with the view's root once its folders exist, before the view is
    // made (files a test puts under cfg/, ...); empty when done, else why not.
    std::function<std::string(const std::string& root)> prepare;
};

// The "bbox" of a unit directory's manifest (left, top, right, bottom).
static inline bool ReadManifestBox(const std::string& units, double box[4]) {
    std::ifstream in(units + "/manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    cJSON* j = cJSON_Parse(text.str().c_str());
    cJSON* b = j ? cJSON_GetObjectItem(j, "bbox") : nullptr;
    const bool ok = cJSON_IsArray(b) && cJSON_GetArraySize(b) == 4;
    for (int i = 0; ok && i < 4; ++i) box[i] = cJSON_GetArrayItem(b, i)->valuedouble;
    cJSON_Delete(j);
    return ok;
}

// The process's runtime and the real factories, once.
static inline bool StartRuntime() {
    static const bool started = [] {
        CVComServer::InitComServer();
        // Label glyphs come from the host's text class on the Java VM, as on a
        // device: without it no name, and no POI waiting for its name, draws.
        if (!host::StartJvm(&_tavmo_vi::VAndroidOnLoad)) {
            std::fprintf(stderr, "basemapframe: no Java VM: %s\n", host::JvmError().c_str());
            return false;
        }
        _tavmo_vi::vi_map::Init_FontRenderer();
        // The navigation-side bus, which a host starts with the engine: the
        // view posts on it (the shown level, first loads).
        if (!_tavmo_vi::vi_navi::CVMsg::GlobalInit()) return false;
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) return false;
        _tavmo_framework::RegisterBaseServices();
        CVComServer::ComRegist(CVString(_tavmo_framework::CZVDEQuery::kClassId),
                               &IVMapDataengineFactory::CreateInstance);
        CVComServer::ComRegist(CVString(CVStyle::kClassId), &IVStyleFactory::CreateInstance);
        CVComServer::ComRegist(CVString("tavmo_map_vbaselayer_0"), &IVBasemapFactory::CreateInstance);
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        _tavmo_framework::g_FormatVersion = 4000;
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "basemap-key");
        CVMapSchedule* s = CVMapSchedule::GetInstance();
        for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return s->RunLoopQueue() != nullptr;
    }();
    return started;
}

// The folders a view's Init bundle names under root, and its style: the
// democity pack, built by stylegen from the source tree src. Empty when done.
static inline std::string PrepareRoot(const std::string& root, const std::string& src) {
    for (const char* d : {"cfg", "idr", "vmp", "vmp/h", "tmp", "import", "past"})
        mkdir((root + "/" + d).c_str(), 0755);
    const std::string build = "python3 '" + src + "/tools/stylegen/stylegen.py' build '" + src +
                              "/tools/stylegen/packs/democity.json' '" + root + "/style' --root";
    return std::system(build.c_str()) == 0 ? "" : "stylegen build";
}

// A map controller made by the registry and initialised as a host does over
// PrepareRoot's folders, its style started. Empty when up, else why not.
static inline std::string MakeControl(const std::string& root, int width, int height, CVMapControl*& control) {
    auto Dir = [&](const char* sub) { return CVString((root + "/" + sub).c_str()); };
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId),
                                       &out) != V_S_OK ||
        !out)
        return "controller";
    control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    CVBundle b, size;
    size.SetInt(CVString("cx"), width);
    size.SetInt(CVString("cy"), height);
    b.SetBundle(CVString("viewsize"), size);
    b.SetString(CVString("stylerespath"), Dir("style/"));
    b.SetString(CVString("idrdataroot"), Dir("style/indoor/"));
    b.SetString(CVString("cfgdataroot"), Dir("cfg/"));
    b.SetString(CVString("vmpdataroot"), Dir("vmp/h/"));
    b.SetString(CVString("tmpdataroot"), Dir("tmp/"));
    b.SetString(CVString("tmpdatapast"), Dir("past/"));
    b.SetString(CVString("importroot"), Dir("import/"));
    b.SetInt(CVString("maptmpmax"), 64 << 20);
    b.SetInt(CVString("domtmpmax"), 8 << 20);
    b.SetInt(CVString("itstmpmax"), 8 << 20);
    b.SetInt(CVString("ssgtmpmax"), 8 << 20);
    if (control->Init(b) != 1) return "Init";
    IVStyleInterface* style = control->GetStyle();
    if (!dynamic_cast<CVStyle*>(style)) return "no real style";
    for (int i = 0; i < 2000 && !style->IsStyleInited(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!style->IsStyleInited()) return "style not started";
    return "";
}

class View {
public:
    // Empty when the view is up, else why not.
    std::string Open(const Options& o) {
        m_options = o;
        const std::string src = SourceDir();
        if (!StartRuntime()) return "runtime";
        const std::string prepared = PrepareRoot(m_root.path(), src);
        if (!prepared.empty()) return prepared;
        if (o.prepare) {
            const std::string why = o.prepare(m_root.path());
            if (!why.empty()) return why;
        }
        std::vector<std::string> opts = {"--key", "basemap-key"};
        opts.insert(opts.end(), o.serviceOptions.begin(), o.serviceOptions.end());
        m_service = std::make_unique<vitest::DataService>(o.units, opts, src);
        if (m_service->Port() <= 0) return "data service";
        SetHosts(m_service->Host());
        m_ctx = std::make_shared<_tavmo_framework::CZVDBReqContext>();
        _tavmo_framework::CZVDBReqContext::SetCurrentContext(m_ctx);
        bus.Attach();

        std::string why;
        if (!surface.Create(o.width, o.height, &why)) return "surface: " + why;
        return StartControl();
    }
    // Releases the controller and makes a new one on the same surface and GL
    // context, as a host that keeps its context across views does. Empty
    // when the new view is up.
    std::string Remake() {
        ReleaseControl();
        if (!surface.MakeCurrent()) return "surface";
        return StartControl();
    }
    ~View() { Close(); }
    void Close() {
        ReleaseControl();
        // The shader cache writer compiles on a context of its own once the
        // map was stable: the GL surface goes only after it ended (it has no
        // event to wait on; bounded).
        for (int i = 0; i < 3000 && _tavmo_vi::GLShaderCacheHelper::GetInstance()->IsGenerating(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bus.Detach();
        m_service.reset();
    }

    static void SetHosts(const std::string& host) {
        const CVString h(host.c_str());
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kVectorServiceHost, h);
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kNewDomainHost, h);
    }
    // Stops the service (the port stays unanswered) or starts it again.
    void StopService() { m_service.reset(); }
    bool StartService() {
        std::vector<std::string> opts = {"--key", "basemap-key"};
        opts.insert(opts.end(), m_options.serviceOptions.begin(), m_options.serviceOptions.end());
        m_service = std::make_unique<vitest::DataService>(m_options.units, opts, SourceDir());
        if (m_service->Port() <= 0) return false;
        SetHosts(m_service->Host());
        return true;
    }
    vitest::DataService* Service() { return m_service.get(); }

    // Looks at world point (x, y) from level, tilted by overlooking (negative).
    void Look(double x, double y, float level, float overlooking = 0.0f) {
        CMapStatus s = control->GetMapStatus(1);
        s.centerX = x;
        s.centerY = y;
        s.level = level;
        s.overlooking = overlooking;
        s.rotation = 0;
        control->SetMapStatus(s, 0, 0, 0);
    }
    // Draws frames as a host does, 16 ms apart on the test clock, while the
    // view asks for them, until it is settled: no frame asked, no tile load
    // queued or running, no data request pending or in flight, no label
    // layout waiting for the view to rest, and nothing left on the run loop
    // or the bus that could change that. Fails after maxFrames frames drawn
    // with nothing else to wait for, or timeoutMs of real time without
    // settling.
    //
    // A view asks frames while it waits on work of other threads (the first
    // tile load holds the run loop until its tiles came, requests are on the
    // wire): a host draws those frames as real time passes, the harness
    // would draw them back to back and spend its frame budget before the
    // tiles came. Such frames wait for news and are not counted.
    Settled Settle(int maxFrames = 60, int timeoutMs = 120000) {
        Settled r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int counted = 0;
        for (;;) {
            if (counted >= maxFrames) {
                r.error = "still busy after " + std::to_string(r.frames) + " frames: " + Busy(deadline);
                return r;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                r.error = "not settled after " + std::to_string(timeoutMs) + " ms: " + Busy(deadline);
                return r;
            }
            _tavmo_vi::CVTestClock::Advance(16);
            const int more = control->Draw();
            // As a host's buffer swap: software GL would otherwise queue the
            // frames' commands without bound.
            surface.FinishFrame();
            ++r.frames;
            ++counted;
            // Labels ask frames until the glyph thread made their glyphs:
            // frames drawn back to back would outrun it on a loaded machine.
            _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
            if (more) {
                const std::string why = Busy(deadline);
                if (!why.empty() && why != kFrameAsked) {
                    --counted;
                    bus.WaitForNews(20);
                }
                continue;
            }
            for (;;) {
                // Settled when two checks in a row find nothing to wait for,
                // and still so once the work a view puts off on the test
                // clock came due (a layer asks its tiles once the view has
                // rested for its interval).
                std::string why = Busy(deadline);
                if (why.empty()) why = Busy(deadline);
                if (why.empty()) {
                    _tavmo_vi::CVTestClock::Advance(kRestMs);
                    why = Busy(deadline);
                    if (why.empty()) why = Busy(deadline);
                }
                if (why.empty()) return r;
                if (why == kFrameAsked) break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    r.error = "not settled after " + std::to_string(timeoutMs) + " ms: " + why;
                    return r;
                }
                bus.WaitForNews(20);
            }
        }
    }
    bool Read(host::Image& image) { return surface.ReadFrame(image); }
    // The shown layout of the base POI layer (empty when the view has none).
    ShownLayout Shown() const {
        auto* poi = dynamic_cast<_tavmo_framework::CPoiMarkLayer*>(control->BasePoiLayer());
        return poi ? poi->GetShownLayout() : ShownLayout();
    }

    // Longer than the base layers' rest interval (50 ms).
    static constexpr int kRestMs = 100;
    // What the view still waits for; empty when nothing.
    static constexpr const char* kFrameAsked = "a frame is asked";
    std::string Busy(std::chrono::steady_clock::time_point deadline) {
        if (!RunLoopBarrier(deadline)) return "the run loop does not answer";
        if (CVMapSchedule::GetInstance()->WorkerQueue()->IsBusy()) return "tile loads queued or running";
        if (_tavmo_framework::CZVMDDataTMP* store = OnlineStore()) {
            if (store->GetPendingCount() > 0) return "data requests pending";
            if (store->GetInFlightCount() > 0) return "a data request in flight";
        }
        if (Shown().restPending) return "a POI layout waits for the view to rest";
        if (!bus.Barrier(deadline)) return "the bus does not answer";
        if (control->IsFrameRequested()) return kFrameAsked;
        return "";
    }
    // The screen point (pixels, y down) of world point (x, y, z), map units.
    bool Project(double x, double y, double z, float& sx, float& sy) {
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = control->GetCurrentCamera();
        const CMapStatus s = control->GetMapStatus(1);
        return cam && cam->world2Screen(static_cast<float>(x - s.centerX), static_cast<float>(y - s.centerY),
                                        static_cast<float>(z), sx, sy);
    }

    // Request keys the service was asked for in whole-reply requests, with
    // how often each.
    std::map<std::string, int> ServedIds() const {
        std::map<std::string, int> ids;
        std::ifstream in(m_options.units + "/service.log");
        std::string line;
        while (std::getline(in, line)) {
            cJSON* j = cJSON_Parse(line.c_str());
            if (!j) continue;
            cJSON* range = cJSON_GetObjectItem(j, "range");
            cJSON* c = cJSON_GetObjectItem(j, "c");
            const bool whole = !range || cJSON_GetArraySize(range) < 1 || cJSON_GetArrayItem(range, 0)->valueint == 0;
            for (cJSON* e = c ? c->child : nullptr; whole && e; e = e->next)
                if (cJSON_IsString(e)) ids[e->valuestring]++;
            cJSON_Delete(j);
        }
        return ids;
    }

    static std::string SourceDir() {
        const char* s = std::getenv("VI_SOURCE_DIR");
        return s ? s : ".";
    }

    host::GlSurface surface;
    CVMapControl* control = nullptr;
    BusWatch bus;

private:
    // Waits until the run loop ran everything posted to it before.
    static bool RunLoopBarrier(std::chrono::steady_clock::time_point deadline) {
        CVRunLoopQueue* q = CVMapSchedule::GetInstance()->RunLoopQueue();
        if (!q) return false;
        struct Flag {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
        };
        auto flag = std::make_shared<Flag>();
        q->Async(
            [flag] {
                {
                    std::lock_guard<std::mutex> l(flag->m);
                    flag->done = true;
                }
                flag->cv.notify_all();
            },
            "settle");
        std::unique_lock<std::mutex> l(flag->m);
        return flag->cv.wait_until(l, deadline, [&] { return flag->done; });
    }
    static _tavmo_framework::CZVMDDataTMP* OnlineStore() {
        auto* query = dynamic_cast<_tavmo_framework::CZVDEQuery*>(CVMapControl::DataEngine());
        auto* map = query ? dynamic_cast<_tavmo_framework::CZVDEDataMap*>(query->GetMap()) : nullptr;
        return map ? &map->Dataset().OnlineStore() : nullptr;
    }

    std::string StartControl() {
        const std::string made = MakeControl(m_root.path(), m_options.width, m_options.height, control);
        if (!made.empty()) return made;
        control->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, m_options.width,
                                  m_options.height);
        if (!control->GetRenderEngine()) return "render engine";
        control->OnResume();
        control->Draw();  // the process's first frame only clears
        return "";
    }
    void ReleaseControl() {
        if (!control) return;
        while (control->Release() > 0) {
        }
        control = nullptr;
        CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    }

    Options m_options;
    ::TempDir m_root;
    std::unique_ptr<vitest::DataService> m_service;
    std::shared_ptr<_tavmo_framework::CZVDBReqContext> m_ctx;
};

// Counts of a frame region (x0..x1, y0..y1, clipped).
struct Census {
    int pixels = 0, grid = 0, background = 0;
};
static inline Census Count(const host::Image& im, const Pack& pack, int x0, int y0, int x1, int y1) {
    Census c;
    for (int y = std::max(0, y0); y <= std::min(im.height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(im.width - 1, x1); ++x) {
            const uint32_t px = im.At(x, y);
            ++c.pixels;
            if (Near(px, pack.grid[0], 2) || Near(px, pack.grid[1], 2)) ++c.grid;
            if (Near(px, pack.background, 2)) ++c.background;
        }
    }
    return c;
}

}  // namespace basemapframe
