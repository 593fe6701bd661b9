// The replay's map view as a host makes it: the real controller, data
// engine, style (the democity pack, built by stylegen) and tile layer. With
// frames, tiles come from the local data service on loopback serving a unit
// directory and frames are drawn on an offscreen GL surface; without, the
// view has no surface and asks for no tile.
//
// The walking layers are the real ones: the controller registers their
// factories when the walking logic adds them. Labels are drawn as on a
// device: glyphs from the host's text class (its anti-aliased raster) on the
// view's Java VM, made before a frame is kept.
//
// Threads: everything on the thread that opened the view (the GL thread).
#pragma once

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nodes.h"
#include "support/basemapframe/basemap_view.h"

namespace walkreplay {

class MapView {
public:
    ~MapView() { Close(); }

    // Empty when the view is up, else why not. units empty: no frames.
    std::string Open(const std::string& source, const std::string& units, int width, int height) {
        if (!basemapframe::StartRuntime()) return "runtime";
        const std::string prepared = basemapframe::PrepareRoot(m_root.path(), source);
        if (!prepared.empty()) return prepared;
        m_frames = !units.empty();
        if (m_frames) {
            m_service = std::make_unique<vitest::DataService>(units, std::vector<std::string>{"--key", "basemap-key"},
                                                              source);
            if (m_service->Port() <= 0) return "data service";
            basemapframe::View::SetHosts(m_service->Host());
            m_bus.Attach();
            std::string why;
            if (!m_surface.Create(width, height, &why)) return "surface: " + why;
            // Real letters for a person to read.
            host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
        }
        m_ctx = std::make_shared<_tavmo_framework::CZVDBReqContext>();
        _tavmo_framework::CZVDBReqContext::SetCurrentContext(m_ctx);
        const std::string made = basemapframe::MakeControl(m_root.path(), width, height, control);
        if (!made.empty()) return made;
        if (!m_frames) return "";
        control->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, width, height);
        if (!control->GetRenderEngine()) return "render engine";
        control->OnResume();
        control->Draw();  // the process's first frame only clears
        return "";
    }

    void Close() {
        if (control) {
            while (control->Release() > 0) {
            }
            control = nullptr;
            CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
        }
        if (m_frames) m_bus.Detach();
        m_service.reset();
    }

    bool Frames() const { return m_frames; }

    void Look(double x, double y, float level) {
        CMapStatus s = control->GetMapStatus(1);
        s.centerX = x;
        s.centerY = y;
        s.level = level;
        s.overlooking = 0;
        s.rotation = 0;
        control->SetMapStatus(s, 0, 0, 0);
    }

    // Frames as a host draws them, 16 ms apart on the test clock, until the
    // controller stops asking; at most maxFrames. The replay's clock stands
    // still between fixes: while no frame is asked for it moves on 250 ms a
    // try (timed steps such as a tile load's redraw then come), up to eight
    // tries in a row.
    int Settle(int maxFrames = 120) {
        int n = 0, idle = 0;
        while (n < maxFrames && idle < 8) {
            const long seen = m_bus.FrameRequests();
            _tavmo_vi::CVTestClock::Advance(16);
            const int more = control->Draw();
            ++n;
            // Labels ask frames until the glyph thread made their glyphs.
            _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
            if (more || control->IsFrameRequested() || FrameAskedSince(seen, 250)) {
                idle = 0;
            } else {
                ++idle;
                _tavmo_vi::CVTestClock::Advance(250);
            }
        }
        return n;
    }

    bool Write(const std::string& path) {
        host::Image image;
        return m_surface.ReadFrame(image) && host::WritePng(path, image);
    }

    // The screen point (pixels, y down) of a map point (map units).
    bool Project(double x, double y, float& sx, float& sy) {
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = control->GetCurrentCamera();
        const CMapStatus s = control->GetMapStatus(1);
        return cam && cam->world2Screen(static_cast<float>(x - s.centerX), static_cast<float>(y - s.centerY), 0.0f, sx,
                                        sy);
    }

    // The screen boxes (pixels, y down: x0, y0, x1, y1) around the glyph
    // points of the road names the base POI layer shows.
    std::vector<std::vector<float>> RoadNameBoxes() {
        std::vector<std::vector<float>> boxes;
        auto* poi = dynamic_cast<_tavmo_framework::CPoiMarkLayer*>(control->BasePoiLayer());
        navi_engine_map::_NE_Map_ScreenShot_ImageData_t data;
        if (!poi || !poi->GetBaseRoadName(control->GetMapStatus(1), data)) return boxes;
        for (int i = 0; i < data.roadNames.GetSize(); ++i) {
            const navi_engine_map::_NE_Map_BaseRoad_Name_t& road = data.roadNames[i];
            std::vector<float> box = {1e9f, 1e9f, -1e9f, -1e9f};
            for (int k = 0; k < road.points.GetSize(); ++k) {
                float x, y;
                if (!Project(road.points[k].x, road.points[k].y, x, y)) {
                    box.clear();
                    break;
                }
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
            if (!box.empty() && road.points.GetSize() > 0) boxes.push_back(box);
        }
        return boxes;
    }

    // The elements of the navigation-node layer's shown data (nodes.cpp).
    std::vector<ShownNode> NaviNodes() { return ShownNaviNodes(control); }

    CVMapControl* control = nullptr;

private:
    // Whether a frame request (message 39) came after the count seen, within ms of real time.
    bool FrameAskedSince(long seen, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_bus.FrameRequests() == seen && std::chrono::steady_clock::now() < end) m_bus.WaitForNews(20);
        return m_bus.FrameRequests() != seen;
    }
    ::TempDir m_root;
    bool m_frames = false;
    host::GlSurface m_surface;
    basemapframe::BusWatch m_bus;
    std::unique_ptr<vitest::DataService> m_service;
    std::shared_ptr<_tavmo_framework::CZVDBReqContext> m_ctx;
};

// map.json: per frame written, its level, the probes the tool projected
// (screen pixels, y down) with the line style expected there, or none, and
// the boxes of the road names shown.
class FrameLog {
public:
    FrameLog() : m_root(cJSON_CreateObject()), m_frames(cJSON_AddArrayToObject(m_root, "frames")) {}
    ~FrameLog() { cJSON_Delete(m_root); }
    cJSON* Frame(const std::string& name, float level, const std::vector<std::vector<float>>& roadNames) {
        cJSON* f = cJSON_CreateObject();
        cJSON_AddStringToObject(f, "name", name.c_str());
        cJSON_AddNumberToObject(f, "level", level);
        cJSON_AddArrayToObject(f, "probes");
        cJSON* names = cJSON_AddArrayToObject(f, "roadNames");
        for (const std::vector<float>& box : roadNames) {
            cJSON* b = cJSON_CreateArray();
            for (float v : box) cJSON_AddItemToArray(b, cJSON_CreateNumber(std::lround(v)));
            cJSON_AddItemToArray(names, b);
        }
        cJSON_AddItemToArray(m_frames, f);
        return f;
    }
    // style 0: no walking line expected there.
    static void Probe(cJSON* frame, float x, float y, int style, double metres) {
        cJSON* p = cJSON_CreateObject();
        cJSON_AddNumberToObject(p, "x", std::lround(x));
        cJSON_AddNumberToObject(p, "y", std::lround(y));
        cJSON_AddNumberToObject(p, "style", style);
        cJSON_AddNumberToObject(p, "m", std::lround(metres));
        cJSON_AddItemToArray(cJSON_GetObjectItem(frame, "probes"), p);
    }
    // A node of the navigation-node layer drawn at (x, y) (screen pixels).
    static void Node(cJSON* frame, float x, float y, int type, int style) {
        cJSON* nodes = cJSON_GetObjectItem(frame, "nodes");
        if (!nodes) nodes = cJSON_AddArrayToObject(frame, "nodes");
        cJSON* n = cJSON_CreateObject();
        cJSON_AddNumberToObject(n, "x", std::lround(x));
        cJSON_AddNumberToObject(n, "y", std::lround(y));
        cJSON_AddNumberToObject(n, "type", type);
        cJSON_AddNumberToObject(n, "style", style);
        cJSON_AddItemToArray(nodes, n);
    }
    bool Save(const std::string& path) {
        char* text = cJSON_Print(m_root);
        FILE* f = text ? std::fopen(path.c_str(), "w") : nullptr;
        const bool ok = f && std::fputs(text, f) >= 0;
        if (f) std::fclose(f);
        cJSON_free(text);
        return ok;
    }

private:
    cJSON* m_root;
    cJSON* m_frames;
};

}  // namespace walkreplay
