// The gesture procedure.
#include "jni/MapController.h"

#include <mutex>

#include "jni/JNatives.h"
#include "jni/JViewTable.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLog.h"

namespace tavmo_map {
namespace jni {

namespace {

constexpr unsigned int kDragMs = 300;
constexpr unsigned int kFlingMs = 800;

// Guards the gesture state below.
std::mutex g_gestureLock;
CVPoint g_dwon;
CVPoint g_up;
CVPoint g_move;
CVPoint g_flingfrom;
int g_bdown;
// The view the gesture belongs to, and whether a fling may start.
jlong g_gestureView;
bool g_flingSet;

struct Drag {
    bool run = false;
    CVPoint from, to;
    unsigned int speed = 0, time = 0;
};

// The state change of one event; the drag to make, if any. Lock held.
Drag Step(jlong map, int event, const CVPoint& p, unsigned int speed) {
    Drag d;
    if (event == kMapPress) {
        g_bdown = 1;
        g_dwon = g_move = g_flingfrom = p;
        g_gestureView = map;
        g_flingSet = true;
        return d;
    }
    if (map != g_gestureView) {
        _tavmo_vi::CVLog::Log(5, "jni: gesture event %d of a view that did not press, ignored", event);
        return d;
    }
    switch (event) {
        case kMapMove:
            if (!g_bdown) break;
            d = Drag{true, g_move, p, 0, kDragMs};
            g_flingfrom = g_move;
            g_move = p;
            break;
        case kMapRelease:
            g_bdown = 0;
            g_up = p;
            break;
        case kMapFling:
            if (!g_flingSet) break;
            d = Drag{true, g_flingfrom, p, speed, kFlingMs};
            g_flingfrom = CVPoint();
            g_flingSet = false;
            break;
        default: break;
    }
    return d;
}

}  // namespace

void MapControllerProc(JNIEnv*, jclass, jlong map, jint event, jint x, jint y, jint speed) {
    if (event < kMapPress || event > kMapFling) {
        _tavmo_vi::CVLog::Log(5, "jni: gesture event %d unknown, ignored", static_cast<int>(event));
        return;
    }
    ViewRef view(map);
    if (!view) return;
    Drag d;
    {
        std::lock_guard<std::mutex> lock(g_gestureLock);
        d = Step(map, event, CVPoint(x, y), speed > 0 ? static_cast<unsigned int>(speed) : 0u);
    }
    if (d.run) view->DragMap(d.from, d.to, d.speed, d.time, 0);
}

bool RegisterMapControllerNatives(JNIEnv* env, jclass cls) {
    return BindNatives(env, cls, {{"MapProc", "(JIIII)V", reinterpret_cast<void*>(&MapControllerProc)}});
}

}  // namespace jni
}  // namespace tavmo_map
