// runreplay [KM] [MIN_PER_KM]: a simulated run through the running-mode
// engine on a simulated clock: one fix every 4 s along a straight line at an
// even pace (default 3 km at 5 min/km), the running time handed in by the
// host. Prints every spoken prompt with the running figures of its fix, then
// the last figures. Exit 1 on a bad argument or when the engine stalls.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/walk/guidance/navi_control/walk_runningengine_control.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;

namespace {

constexpr int kStepSecs = 4;
constexpr double kDegreesPerMetre = 1.0 / 111195.0;

struct Listener {
    std::mutex mutex;
    std::condition_variable cv;
    CRunningEngineIF* engine = nullptr;
    int refreshes = 0;
    int prompts = 0;
    _NE_Running_MessageContent_t info{};
    std::string pending;  // prompts not printed yet

    static void Take(void* user, unsigned id, _NE_OutMessage_Type_Enum) {
        Listener* self = static_cast<Listener*>(user);
        _NE_OutMessage_t msg{};
        if (self->engine->GetMessageContent(id, msg) != 1) return;
        std::lock_guard<std::mutex> lock(self->mutex);
        if (msg.type == NE_OutMessage_RunningInfo) std::memcpy(&self->info, &msg.content, sizeof(self->info));
        if (msg.type == NE_OutMessage_PlaySound && msg.content.playSound.text) {
            CVString text(msg.content.playSound.text);
            int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(text, nullptr, 0);
            if (n > 0) {
                std::string utf8(static_cast<size_t>(n) + 1, '\0');
                _tavmo_vi::CVCMMap::UnicodeToUtf8(text, &utf8[0], n + 1);
                utf8.resize(static_cast<size_t>(n));
                self->pending += "  \"" + utf8 + "\"\n";
                ++self->prompts;
            }
        }
        if (msg.type == NE_OutMessage_MapRefresh) ++self->refreshes;
        CRunningEngineIF::ReleaseMessageContent(msg);
        self->cv.notify_all();
    }
    // Waits until the n-th vehicle refresh or prompt; false after 5 s.
    bool WaitRefreshes(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return refreshes >= n; });
    }
    bool WaitPrompts(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return prompts >= n; });
    }
};

_NE_GPS_Pos_t FixAt(double metres) {
    _NE_GPS_Pos_t fix{};
    fix.pos = {7.4246, 43.7384 + metres * kDegreesPerMetre};
    fix.accuracy = 8.0f;
    fix.course = 0.0f;
    return fix;
}

void PrintFigures(const char* what, const _NE_Running_MessageContent_t& info) {
    std::printf("%s %u m in %u:%02u, pace %.2f min/km, %u kcal\n", what, info.distance, info.duration / 60,
                info.duration % 60, info.pace, info.calories);
}

}  // namespace

int main(int argc, char** argv) {
    double km = argc > 1 ? std::atof(argv[1]) : 3.0;
    double minPerKm = argc > 2 ? std::atof(argv[2]) : 5.0;
    if (!(km > 0.1 && km <= 50.0) || !(minPerKm >= 2.0 && minPerKm <= 30.0)) {
        std::fprintf(stderr, "usage: runreplay [KM 0.1-50] [MIN_PER_KM 2-30]\n");
        return 1;
    }
    const double speed = 1000.0 / (minPerKm * 60.0);
    const int secs = static_cast<int>(km * 1000.0 / speed);

    _tavmo_vi::CVTestClock::Freeze();
    Listener listener;
    _NE_Running_Config_t config;
    InitNeRunningConfig(config);
    config.outMessageCallback = &Listener::Take;
    config.userData = &listener;
    config.recordName = CVString("demo-run");
    CRunningEngineIF* engine = CRunningEngineIF::Create(config);
    if (!engine) {
        std::fprintf(stderr, "runreplay: the running engine cannot start\n");
        return 1;
    }
    listener.engine = engine;
    engine->SwitchVoice(CRunningEngineControl::kVoiceOn | CRunningEngineControl::kVoiceSuggestions);
    engine->StartRecord();

    // The first fix only starts the statistics' clock: wait until it is counted.
    engine->TriggerGPSPosChange(FixAt(-speed * kStepSecs));
    _NE_TravelData_t travel{};
    for (int i = 0; i < 5000 && (engine->GetTravelData(travel), travel.seconds > 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    int status = 0;
    int fixes = 0;
    for (int t = 0; t <= secs; t += kStepSecs) {
        _tavmo_vi::CVTestClock::Advance(kStepSecs * 1000);
        engine->TriggerRecordTime(static_cast<unsigned>(t));
        engine->TriggerGPSPosChange(FixAt(speed * t));
        if (!listener.WaitRefreshes(++fixes)) {
            std::fprintf(stderr, "runreplay: no answer to the fix at %d s\n", t);
            status = 1;
            break;
        }
        std::lock_guard<std::mutex> lock(listener.mutex);
        if (!listener.pending.empty()) {
            PrintFigures("at", listener.info);
            std::fputs(listener.pending.c_str(), stdout);
            listener.pending.clear();
        }
    }
    int prompts;
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        prompts = listener.prompts;
    }
    engine->StopRecord();
    if (!listener.WaitPrompts(prompts + 1)) status = 1;
    engine->Stop();
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        PrintFigures("run ended:", listener.info);
        std::fputs(listener.pending.c_str(), stdout);
    }
    CRunningEngineIF::Release(engine);
    return status;
}
