// A program linked with the product library (so its globals come in the
// product's order) that leaves with a style-miss report pending: it writes a
// line to the style-diagnostic log under <root>, holds the diagnostics' loop
// busy, arms the report and returns from main at once.
//
// Usage: exit_diag_child <storage root ending in />
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "app/map/basemap/navi/FileLogger.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/TextureResCache.h"
#include "vi/vos/VEventLoop.h"
#include "vi/vos/VProbDiag.h"

extern FileLogger g_DiagStyleLogger;

namespace {

// Keeps the loop from running the report until exit has cancelled it.
void HoldWhileReportPending(std::promise<void>* started) {
    _tavmo_vi::EventLoop& loop = _tavmo_vi::ProbDiag::_eventLoop;
    started->set_value();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loop.pendingCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (loop.pendingCount() > 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::promise<void> g_started;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FileLogger::setStorageRoot(argv[1]);
    g_DiagStyleLogger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: style 7 missing\n", "get", 1);
    if (_tavmo_vi::ProbDiag::_eventLoop.post(0, [] { HoldWhileReportPending(&g_started); }) == 0) return 3;
    g_started.get_future().wait();
    TextureResCache::_diag.fail();
    if (!TextureResCache::_diag.isPending()) return 4;
    std::printf("report pending\n");
    return 0;
}
