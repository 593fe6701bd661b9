// The location suites' world: the drawharness view (the real controller on a
// 1024 x 1024 GL surface, magenta grid) whose style pack also carries the
// location styles below, location layers added by the tag "location" with a
// test data callback, requests run on the map run loop, frames drawn on the
// test's thread and the quads a layer draws recorded.
//
// Styles of the pack (point.sty / imgres.cfg / line.sty):
//   point 26 locnor.png 16 x 16 green, 27 locfoc.png 16 x 16 cyan,
//   28 arrow.png 12 x 12 white, 29 focus.png 12 x 12 yellow, 30 fan.png
//   32 x 32 grey
//   line 69 opaque blue, 71 opaque green (60-68 and 70 clear)
//
// Threads: the GL thread (the test's); the callback on the map run loop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/location/LocationLayer.h"
#include "support/drawharness/drawharness.h"
#include "vi/vos/VLog.h"

namespace locationtest {

using _tavmo_framework::CLocationLayer;
using _tavmo_framework::LocationEntries;
using _tavmo_framework::LocationQuad;
using _tavmo_framework::tagLocationDrawParam;

constexpr int kMid = drawharness::kSize / 2;
constexpr uint32_t kBlue = 0x0000FFFFu;  // line 69 as a frame pixel
constexpr int kFanStyle = 30, kArrowStyle = 28, kFocusStyle = 29;

// One mark as the host's bundle gives it; keys with value kLeaveOut are not set.
constexpr int kLeaveOut = -1000000;
struct Mark {
    int x = 0, y = 0, radius = 0, direction = 0;
    int arrowId = kArrowStyle, focusId = kFocusStyle, fanId = kFanStyle, areaId = kLeaveOut;
    std::string name;
};

// What the callback answers for each layer (by the address it is given).
struct Answer {
    int result = 1;
    std::vector<Mark> marks;
    int calls = 0;
    int calledUnderDataLock = 0;  // calls made while the layer held its data control's mutex
};

inline std::mutex& AnswerLock() {
    static std::mutex m;
    return m;
}
inline std::map<unsigned long, Answer>& Answers() {
    static std::map<unsigned long, Answer> a;
    return a;
}

inline int Callback(CVBundle& out, unsigned long layer, void*&) {
    std::lock_guard<std::mutex> g(AnswerLock());
    Answer& a = Answers()[layer];
    ++a.calls;
    if (reinterpret_cast<CLocationLayer*>(layer)->DataControl().Mutex().IsLockedByCurrentThread())
        ++a.calledUnderDataLock;
    CVArray<CVBundle> list;
    for (const Mark& m : a.marks) {
        CVBundle b;
        b.SetInt(CVString("ptx"), m.x);
        b.SetInt(CVString("pty"), m.y);
        b.SetInt(CVString("radius"), m.radius);
        b.SetInt(CVString("direction"), m.direction);
        if (!m.name.empty()) b.SetString(CVString("name"), CVString(m.name.c_str()));
        if (m.arrowId != kLeaveOut) b.SetInt(CVString("iconarrownorid"), m.arrowId);
        if (m.focusId != kLeaveOut) b.SetInt(CVString("iconarrowfocid"), m.focusId);
        if (m.fanId != kLeaveOut) b.SetInt(CVString("iconfanid"), m.fanId);
        if (m.areaId != kLeaveOut) b.SetInt(CVString("areaid"), m.areaId);
        list.Add(b);
    }
    out.SetBundleArray(CVString("data"), list);
    return a.result;
}

// The quads of a layer, recorded per frame.
class QuadRecorder : public CLocationLayer::QuadObserver {
public:
    void OnQuad(const LocationQuad& q) override { quads.push_back(q); }
    std::vector<LocationQuad> Of(LocationQuad::Kind kind) const {
        std::vector<LocationQuad> out;
        for (const LocationQuad& q : quads)
            if (q.kind == kind) out.push_back(q);
        return out;
    }
    std::vector<LocationQuad> quads;
};

// The pack files of the location styles, written once; their "name=path"
// entries go into the harness's map pack.
inline void AddLocationPack() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("location_pack_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    static struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup;
    auto& entries = drawharness::View::PackEntries();
    auto add = [&](const std::string& name) { entries.push_back(name + "=" + (dir / name).string()); };
    const struct {
        const char* name;
        int side;
        uint32_t colour;
    } pictures[] = {{"locnor.png", 16, 0x00FF00FFu},
                    {"locfoc.png", 16, 0x00FFFFFFu},
                    {"arrow.png", 12, 0xFFFFFFFFu},
                    {"focus.png", 12, 0xFFFF00FFu},
                    {"fan.png", 32, 0x808080FFu}};
    std::string imgres = "[";
    for (int i = 0; i < 5; ++i) {
        const int side = pictures[i].side;
        ASSERT_TRUE(host::WritePng(dir / pictures[i].name, drawharness::SolidPicture(side, side, pictures[i].colour)));
        add(pictures[i].name);
        imgres += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i + 1) + ",\"src\":\"/" + pictures[i].name +
                  "\"}";
    }
    imgres += "]";
    std::string points = "[";
    for (int id = 1; id <= 30; ++id)
        points += std::string(id > 1 ? "," : "") + "{\"id\":" + std::to_string(id) +
                  ",\"srcID\":" + std::to_string(id >= 26 ? id - 25 : 0) + "}";
    points += "]";
    std::string lines = "[";
    for (int id = 60; id <= 71; ++id) {
        const int b = id == 69 ? 255 : 0, g = id == 71 ? 255 : 0;
        const bool shown = id == 69 || id == 71;
        lines += std::string(id > 60 ? "," : "") + "{\"id\":" + std::to_string(id) + ",\"r\":0,\"g\":" +
                 std::to_string(g) + ",\"b\":" + std::to_string(b) + ",\"weight\":4,\"endcap\":0,\"opacity\":" +
                 (shown ? "1.0" : "0.0") + ",\"startArrow\":0,\"endArrow\":0,\"dashstyle\":0}";
    }
    lines += "]";
    for (const auto& file : {std::make_pair("point.sty", points), std::make_pair("imgres.cfg", imgres),
                             std::make_pair("line.sty", lines)}) {
        FILE* f = std::fopen((dir / file.first).c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs(file.second.c_str(), f);
        std::fclose(f);
        add(file.first);
    }
}

// The harness view with the location styles.
inline drawharness::View* World() {
    static drawharness::View* view = [] {
        AddLocationPack();
        return ::testing::Test::HasFatalFailure() ? nullptr : drawharness::View::Get();
    }();
    return view;
}

// The suites' fixture: the view at level 18 around (kCx, kCy), the clock
// frozen, and the layers a test adds removed afterwards.
class LocationSuite : public ::testing::Test {
protected:
    static constexpr double kCx = 200000.0, kCy = 300000.0;

    void SetUp() override {
        view = World();
        ASSERT_NE(view, nullptr) << drawharness::View::Error();
        _tavmo_vi::CVTestClock::Freeze();
        Look(drawharness::Status(kCx, kCy, 18.0f));
    }
    void TearDown() override {
        if (!view) return;
        for (unsigned long id : added) {
            if (auto* layer = reinterpret_cast<CLocationLayer*>(id)) layer->SetQuadObserver(nullptr);
            view->control->RemoveLayer(id);
        }
        view->Draw();
        _tavmo_vi::CVTestClock::Reset();
    }

    // Makes status the view's and draws one frame (the camera follows it).
    void Look(const CMapStatus& status) {
        view->control->SetMapStatus(const_cast<CMapStatus&>(status), 0, 0, 0);
        view->Draw();
    }
    // A new location layer of the view answering marks; its quads go to recorder.
    CLocationLayer* AddLocation(const std::vector<Mark>& marks, QuadRecorder* recorder = nullptr) {
        const unsigned long id = view->control->AddLayer(&Callback, EXTENSION_UPDATE_NONE, 0, CVString("location"));
        auto* layer = dynamic_cast<CLocationLayer*>(reinterpret_cast<CBaseLayer*>(id));
        EXPECT_NE(nullptr, layer);
        if (!layer) return nullptr;
        added.push_back(id);
        layer->SetQuadObserver(recorder);
        Answer(layer, marks, 1);
        return layer;
    }
    void Answer(CLocationLayer* layer, const std::vector<Mark>& marks, int result) {
        std::lock_guard<std::mutex> g(AnswerLock());
        locationtest::Answer& a = Answers()[reinterpret_cast<unsigned long>(layer)];
        a.marks = marks;
        a.result = result;
    }
    // One request of layer on the map run loop with the view's status; its answer.
    int Request(CLocationLayer* layer) {
        std::promise<int> done;
        std::future<int> answer = done.get_future();
        view->control->Invoke(
            [this, layer, &done] {
                CMapStatus s = view->control->GetMapStatus(0);
                layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
                done.set_value(layer->Req(s));
            },
            "location_test_req");
        return answer.get();
    }
    // Draws a frame (recording afresh) and reads it back.
    std::unique_ptr<drawharness::Frame> Frame(QuadRecorder* recorder = nullptr) {
        if (recorder) recorder->quads.clear();
        view->Draw();
        return std::make_unique<drawharness::Frame>(view->surface);
    }

    drawharness::View* view = nullptr;
    std::vector<unsigned long> added;
};

}  // namespace locationtest
