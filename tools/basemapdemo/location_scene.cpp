#include "location_scene.h"

#include <cstdio>

namespace {

struct LocationMark {
    int x = 0, y = 0, radius = 0;
} g_mark;

// The host's side: one mark with the democity pack's location icons
// (direction 28, focus 29, fan 31; area 69).
int AnswerMark(CVBundle& out, unsigned long, void*&) {
    CVBundle m;
    m.SetInt(CVString("ptx"), g_mark.x);
    m.SetInt(CVString("pty"), g_mark.y);
    m.SetInt(CVString("radius"), g_mark.radius);
    m.SetInt(CVString("direction"), 45);
    m.SetString(CVString("name"), CVString("You are here"));
    m.SetInt(CVString("iconarrownorid"), 28);
    m.SetInt(CVString("iconarrowfocid"), 29);
    m.SetInt(CVString("iconfanid"), 31);
    CVArray<CVBundle> list;
    list.Add(m);
    out.SetBundleArray(CVString("data"), list);
    return 1;
}

}  // namespace

bool ParseLocation(const char* text, int& x, int& y, int& radius) {
    char tail = 0;
    return std::sscanf(text, "%d,%d,%d%c", &x, &y, &radius, &tail) == 3 && radius >= 0 && radius <= 100000;
}

bool AddLocationScene(basemapframe::View& view, int x, int y, int radius) {
    g_mark = LocationMark{x, y, radius};
    const unsigned long id = view.control->AddLayer(&AnswerMark, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("location"));
    if (id == 0) return false;
    reinterpret_cast<CBaseLayer*>(id)->Updata();
    return true;
}
