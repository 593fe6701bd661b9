// The soak scene of basemapdemo: the view driven as a phone app would be for
// a long session, compressed, with the figures that drift when something is
// kept too long.
//
//   basemapdemo --units DIR --soak FRAMES VIEWS
//
// Phases: "map" (FRAMES frames of pans across the manifest's box, zooms
// 14-19, tilts to 50 degrees and turns), "views" (VIEWS views released and
// made again on the same GL context) and "faults" (FRAMES / 4 frames: the
// data service stopped, then back spoiling every 8th unit, then back whole).
// After each phase a line: frames or views, RSS, the engine's live blocks,
// open descriptors, threads and the drawing thread's CPU per frame or per
// view (p50 and p99); ten samples a phase. Exit 1 when a figure still grows
// in a phase's last third (all of it above the middle third, beyond a slack,
// and still climbing), when the view does not settle once the service is
// whole again, or when the frame at the box's centre (labels hidden)
// differs from the one the fresh view drew.
#include "soak.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "open_view.h"
#include "support/basemapframe/basemap_view.h"

namespace {

struct Sample {
    double rssMb = 0, blocks = 0, fds = 0, threads = 0;
};

long ProcStatus(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, want.size(), want) == 0) return std::atol(line.c_str() + want.size());
    return -1;
}

int OpenFds() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n - 3;  // ".", ".." and the listing's own descriptor
}

Sample Take() {
    Sample s;
    s.rssMb = static_cast<double>(ProcStatus("VmRSS")) / 1024.0;
    s.blocks = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks());
    s.fds = OpenFds();
    s.threads = static_cast<double>(ProcStatus("Threads"));
    return s;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Whether v still rises in its last third: all of it above all of the
// middle third by more than slack, and still climbing within it (a figure
// that swings with what the view shows has levelled off when its swings
// overlap; one that stepped up once and stays has levelled off too).
bool StillGrows(const std::vector<double>& v, double slack) {
    const size_t n = v.size();
    if (n < 6) return false;
    const auto third = v.begin() + static_cast<long>(2 * n / 3);
    const double middle = *std::max_element(v.begin() + static_cast<long>(n / 3), third);
    const double last = *std::min_element(third, v.end());
    return last > middle + slack && v.back() > *third;
}

class Phase {
public:
    // cpu names what one CPU figure is spent on ("frame", "view").
    Phase(const char* name, const char* cpu) : m_name(name), m_cpuUnit(cpu) {}
    void Frame(double cpuMs) { m_cpu.push_back(cpuMs); }
    void Mark() { m_samples.push_back(Take()); }
    // Prints the phase's line; false when a figure still grows.
    bool Report(const char* unit, int count) const {
        const Sample end = m_samples.empty() ? Take() : m_samples.back();
        std::printf("%-7s %6d %-6s RSS %7.1f MB  blocks %8.0f  fds %4.0f  threads %3.0f  %s CPU p50 %.2f ms p99 %.2f ms\n",
                    m_name, count, unit, end.rssMb, end.blocks, end.fds, end.threads, m_cpuUnit,
                    Percentile(m_cpu, 0.5), Percentile(m_cpu, 0.99));
        bool ok = true;
        const auto check = [&](const char* what, double Sample::*field, double floor, double share) {
            std::vector<double> v;
            for (const Sample& s : m_samples) v.push_back(s.*field);
            const double top = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
            if (!StillGrows(v, std::max(floor, top * share))) return;
            std::string seen;
            for (double x : v) seen += " " + std::to_string(static_cast<long>(x));
            std::printf("%-7s %s grows without levelling off:%s\n", m_name, what, seen.c_str());
            ok = false;
        };
        check("RSS (MB)", &Sample::rssMb, 16.0, 0.05);
        check("live blocks", &Sample::blocks, 500.0, 0.05);
        check("descriptors", &Sample::fds, 2.0, 0.0);
        check("threads", &Sample::threads, 2.0, 0.0);
        return ok;
    }

private:
    const char* m_name;
    const char* m_cpuUnit;
    std::vector<double> m_cpu;
    std::vector<Sample> m_samples;
};

// One frame as a host draws it: the test clock a frame on, the view drawn,
// the frame finished.
double DrawFrame(basemapframe::View& view) {
    _tavmo_vi::CVTestClock::Advance(16);
    const double before = ThreadCpuMs();
    view.control->Draw();
    view.surface.FinishFrame();
    return ThreadCpuMs() - before;
}

// Frame i of n of the map run: the centre wanders the box, the level swings
// over 14-19, the tilt over 0-50 degrees, the view turns.
void Pose(basemapframe::View& view, const double box[4], int i, int n) {
    const double t = static_cast<double>(i) / static_cast<double>(std::max(1, n));
    const double w = box[2] - box[0], h = box[1] - box[3];
    CMapStatus s = view.control->GetMapStatus(1);
    s.centerX = box[0] + w * (0.5 + 0.45 * std::sin(2 * M_PI * 3 * t));
    s.centerY = box[3] + h * (0.5 + 0.45 * std::sin(2 * M_PI * 2 * t + 1));
    s.level = static_cast<float>(16.5 + 2.5 * std::sin(2 * M_PI * 5 * t));
    s.overlooking = static_cast<float>(-25.0 * (1.0 + std::sin(2 * M_PI * 7 * t)));
    s.rotation = static_cast<float>(std::fmod(360.0 * 4 * t, 360.0));
    view.control->SetMapStatus(s, 0, 0, 0);
}

// The frame at the box's centre, level 18, POI layer hidden.
bool CentreFrame(basemapframe::View& view, const double box[4], host::Image& out) {
    view.Look((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, 18.0f, 0.0f);
    view.control->ShowLayers(4, 0);
    const bool settled = view.Settle().ok();
    const bool read = view.Read(out);
    view.control->ShowLayers(4, 1);
    return settled && read;
}

// Store keys of every 8th unit of the directory, joined with ",".
std::string SpoiledKeys(const std::string& units, int* count) {
    std::vector<std::string> keys;
    if (DIR* d = opendir(units.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".pb") == 0) keys.push_back(name.substr(0, name.size() - 3));
        }
        closedir(d);
    }
    std::sort(keys.begin(), keys.end());
    std::string joined;
    *count = 0;
    for (size_t i = 0; i < keys.size(); i += 8, ++*count) joined += (joined.empty() ? "" : ",") + keys[i];
    return joined;
}

}  // namespace

int RunSoak(const std::string& units, int frames, int views, int width, int height) {
    double box[4];
    basemapframe::View view;
    if (!OpenDemoView(units, width, height, view, box)) return 1;
    bool ok = true;
    host::Image fresh;
    if (!CentreFrame(view, box, fresh)) {
        std::fprintf(stderr, "basemapdemo: the fresh view does not settle\n");
        return 1;
    }

    Phase map("map", "frame");
    for (int i = 0; i < frames; ++i) {
        Pose(view, box, i, frames);
        map.Frame(DrawFrame(view));
        // Now and then the view rests long enough for its tiles to come.
        if (i % 100 == 99) view.Settle(60, 30000);
        if (i % std::max(1, frames / 10) == 0) map.Mark();
    }
    map.Mark();
    ok = map.Report("frames", frames) && ok;

    Phase cycles("views", "view");
    for (int i = 0; i < views; ++i) {
        const double before = ThreadCpuMs();
        const std::string made = view.Remake();
        if (!made.empty()) {
            std::fprintf(stderr, "basemapdemo: view %d does not open: %s\n", i, made.c_str());
            return 1;
        }
        Pose(view, box, i * 37, views * 37);
        view.Settle(60, 30000);
        cycles.Frame(ThreadCpuMs() - before);
        if (i % std::max(1, views / 10) == 0) cycles.Mark();
    }
    cycles.Mark();
    ok = cycles.Report("views", views) && ok;

    Phase faults("faults", "frame");
    const int faultFrames = std::max(30, frames / 4);
    int spoiledCount = 0;
    const std::string spoiled = SpoiledKeys(units, &spoiledCount);
    for (int i = 0; i < faultFrames; ++i) {
        if (i == 0) view.StopService();
        if (i == faultFrames / 3 && (!view.StartService() || !view.Service()->Switch("corrupt_zlib=" + spoiled))) {
            std::fprintf(stderr, "basemapdemo: the data service does not come back\n");
            return 1;
        }
        if (i == 2 * faultFrames / 3 && !view.Service()->Switch("reset=1")) {
            std::fprintf(stderr, "basemapdemo: the data service does not mend its units\n");
            return 1;
        }
        Pose(view, box, i, faultFrames);
        faults.Frame(DrawFrame(view));
        if (i % 50 == 49) view.Settle(60, 30000);
        if (i % std::max(1, faultFrames / 10) == 0) faults.Mark();
    }
    const basemapframe::Settled recovered = view.Settle();
    faults.Mark();
    ok = faults.Report("frames", faultFrames) && ok;
    int most = 0;
    for (const auto& [key, n] : view.ServedIds()) most = std::max(most, n);
    std::printf("faults  %d units spoiled; the most asked tile was asked %d times\n", spoiledCount, most);
    if (!recovered.ok()) {
        std::printf("faults  the view does not settle with the service whole: %s\n", recovered.error.c_str());
        ok = false;
    }

    host::Image again;
    if (!CentreFrame(view, box, again) || again.rgba != fresh.rgba) {
        int differ = 0;
        for (size_t i = 0; i + 3 < std::min(again.rgba.size(), fresh.rgba.size()); i += 4)
            differ += !std::equal(again.rgba.begin() + static_cast<long>(i), again.rgba.begin() + static_cast<long>(i + 4),
                                  fresh.rgba.begin() + static_cast<long>(i));
        std::printf("frame   the centre frame differs from the fresh view's in %d pixels\n", differ);
        ok = false;
    } else {
        std::printf("frame   the centre frame equals the fresh view's\n");
    }
    view.Close();
    return ok ? 0 : 1;
}
