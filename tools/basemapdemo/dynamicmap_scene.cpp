#include "dynamicmap_scene.h"

#include <cJSON.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"

namespace {

constexpr int kMaxMarks = 1000;

struct SceneMark {
    int type = 0, style = 0, rank = 0, x = 0, y = 0;
    std::string uid, name;
};

std::mutex g_lock;
std::vector<SceneMark> g_marks;

int AnswerMarks(CVBundle& bundle, unsigned long, void*&) {
    std::vector<SceneMark> marks;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        marks = g_marks;
    }
    CVArray<CVBundle> data;
    for (const SceneMark& m : marks) {
        CVBundle b;
        b.SetInt("usermap_type", m.type);
        b.SetInt("x", m.x);
        b.SetInt("y", m.y);
        b.SetString("uid", CVString(m.uid.c_str()));
        b.SetString("name", CVString(m.name.c_str()));
        b.SetInt("usermap_styleid", m.style);
        b.SetInt("usermap_rank", m.rank);
        b.SetInt("usermap_fromto", (3 << 16) | 22);
        data.Add(b);
    }
    bundle.SetBundleArray("usermap_data", data);
    return 1;
}

int IntOf(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItem(o, key);
    return cJSON_IsNumber(v) && std::isfinite(v->valuedouble) && std::fabs(v->valuedouble) < 1e8
               ? static_cast<int>(v->valuedouble)
               : 0;
}

std::string TextOf(const cJSON* o, const char* key) {
    const cJSON* v = cJSON_GetObjectItem(o, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

}  // namespace

std::string AddDynamicMapScene(CVMapControl* control, const std::string& file, double cx, double cy) {
    std::ifstream in(file);
    if (!in) return "cannot read " + file;
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    const cJSON* list = root ? cJSON_GetObjectItem(root, "marks") : nullptr;
    if (!cJSON_IsArray(list)) {
        cJSON_Delete(root);
        return file + " has no \"marks\" array";
    }
    std::vector<SceneMark> marks;
    const cJSON* m = nullptr;
    cJSON_ArrayForEach(m, list) {
        if (static_cast<int>(marks.size()) >= kMaxMarks) break;
        SceneMark s;
        s.type = IntOf(m, "type");
        s.style = IntOf(m, "style");
        s.rank = IntOf(m, "rank");
        s.x = static_cast<int>(cx) + IntOf(m, "dx");
        s.y = static_cast<int>(cy) + IntOf(m, "dy");
        s.uid = TextOf(m, "uid");
        s.name = TextOf(m, "name");
        marks.push_back(s);
    }
    cJSON_Delete(root);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_marks = marks;
    }
    const unsigned long id = control->AddLayer(&AnswerMarks, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("dynamicmap"));
    if (!id) return "the view takes no dynamic-map layer";
    // As a host does once its data is ready: the layer asks for it.
    control->UpdataLayers(id);
    return "";
}

int ShownDynamicMarks(CVMapControl* control) {
    auto* layer = dynamic_cast<_tavmo_framework::CDynamicMapLayer*>(
        reinterpret_cast<CBaseLayer*>(control->GetLayerIDByTag(CVString("dynamicmap"))));
    if (!layer) return 0;
    CVMutexLock lock(layer->DataControl().Mutex());
    _tavmo_framework::CDynamicMapData* shown = layer->Buffer(DATA_SHOWN);
    return shown ? static_cast<int>(shown->m_mapMarkObj.size()) : 0;
}

int SceneDynamicMarks() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_marks.size());
}
