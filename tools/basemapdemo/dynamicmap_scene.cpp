#include "dynamicmap_scene.h"

#include <cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"
#include "vi/vos/VMem.h"

namespace {

constexpr size_t kMaxMarks = 1000;
constexpr size_t kMaxAreas = 100;  // and rank styles

struct SceneMark {
    int type = 0, style = 0, rank = 0, x = 0, y = 0;
    std::string uid, name;
};

// An area of the scene: a w x h rectangle of style, its lower left corner
// (x, y) in map units.
struct SceneArea {
    int style = 0, x = 0, y = 0, w = 0, h = 0;
};

// A rank style of the reply: the style of collect marks (key 1) or of
// their clusters (key 7), shown from level 3 to 22.
struct SceneRankStyle {
    int key = 0, style = 0, rank = 0;
};

std::mutex g_lock;
std::vector<SceneMark> g_marks;
std::vector<SceneArea> g_areas;
std::vector<SceneRankStyle> g_ranks;

// Protocol-buffer writing for the service reply the scene's areas come in.
void Varint(std::string& out, uint64_t v) {
    do {
        const unsigned char b = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
        out += static_cast<char>(v ? b | 0x80 : b);
    } while (v);
}
void Field(std::string& out, int field, uint64_t v) {
    Varint(out, static_cast<uint64_t>(field) << 3);
    Varint(out, v);
}
void Bytes(std::string& out, int field, const std::string& body) {
    Varint(out, static_cast<uint64_t>(field) << 3 | 2);
    Varint(out, body.size());
    out += body;
}
// A signed value as the reply keeps it: the magnitude, then the sign in bit 0.
uint64_t SignBit0(long long v) { return v < 0 ? static_cast<uint64_t>(-v) << 1 | 1 : static_cast<uint64_t>(v) << 1; }

// The reply (DynamicResultMessage) holding the rank styles and the areas
// as unnamed surfaces (geometry layer type 7): origin at a corner, the
// other corners as running offsets, in hundredths of a map unit.
std::string SceneReply(const std::vector<SceneRankStyle>& ranks, const std::vector<SceneArea>& areas) {
    std::string geoLayer;
    Field(geoLayer, 1, 7);
    for (const SceneArea& a : areas) {
        std::string points, style, surface, geo;
        const long long w = a.w * 100LL, h = a.h * 100LL;
        for (long long d : {w, 0LL, 0LL, h, -w, 0LL}) Varint(points, SignBit0(d));
        Bytes(surface, 2, points);
        Field(style, 1, (3u << 16) | 22u);
        Field(style, 2, static_cast<uint64_t>(a.style));
        Bytes(surface, 4, style);
        Field(surface, 5, SignBit0(a.x * 100LL));
        Field(surface, 6, SignBit0(a.y * 100LL));
        Bytes(geo, 2, surface);
        Bytes(geoLayer, 2, geo);
    }
    std::string unit, reply;
    Bytes(unit, 1, geoLayer);
    if (!areas.empty()) Bytes(reply, 7, unit);
    for (const SceneRankStyle& r : ranks) {
        std::string entry;
        Field(entry, 1, (3u << 16) | 22u);
        Field(entry, 2, static_cast<uint64_t>(r.style));
        Field(entry, 4, static_cast<uint64_t>(r.rank));
        Field(entry, 6, static_cast<uint64_t>(r.key));
        Bytes(reply, 8, entry);
    }
    return reply;
}

int AnswerMarks(CVBundle& bundle, unsigned long, void*&) {
    std::vector<SceneMark> marks;
    std::vector<SceneArea> areas;
    std::vector<SceneRankStyle> ranks;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        marks = g_marks;
        areas = g_areas;
        ranks = g_ranks;
    }
    if (!areas.empty() || !ranks.empty()) {
        // As a host hands on the service's reply: a block the layer frees.
        const std::string reply = SceneReply(ranks, areas);
        void* data = CVMem::Allocate(reply.size(), __FILE__, __LINE__);
        if (data) {
            std::memcpy(data, reply.data(), reply.size());
            CVBundle block;
            block.SetHandle("data", data);
            block.SetLong("len", static_cast<long long>(reply.size()));
            CVArray<CVBundle> blocks;
            blocks.Add(block);
            bundle.SetBundleArray("imge_ext", blocks);
        }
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

// The items of root's array key (none when it has none), each read into
// out while read answers true for it, at most limit kept.
template <class T, class Read>
void ReadList(const cJSON* root, const char* key, size_t limit, std::vector<T>& out, Read read) {
    const cJSON* list = cJSON_GetObjectItem(root, key);
    if (!cJSON_IsArray(list)) return;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        if (out.size() >= limit) break;
        T value;
        if (read(item, value)) out.push_back(value);
    }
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
    const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
    std::vector<SceneMark> marks;
    ReadList(root, "marks", kMaxMarks, marks, [&](const cJSON* m, SceneMark& s) {
        s.type = IntOf(m, "type");
        s.style = IntOf(m, "style");
        s.rank = IntOf(m, "rank");
        s.x = x0 + IntOf(m, "dx");
        s.y = y0 + IntOf(m, "dy");
        s.uid = TextOf(m, "uid");
        s.name = TextOf(m, "name");
        return true;
    });
    std::vector<SceneArea> areas;
    ReadList(root, "areas", kMaxAreas, areas, [&](const cJSON* a, SceneArea& s) {
        s.style = IntOf(a, "style");
        s.x = x0 + IntOf(a, "dx");
        s.y = y0 + IntOf(a, "dy");
        s.w = IntOf(a, "w");
        s.h = IntOf(a, "h");
        return s.w > 0 && s.h > 0 && s.w <= 100000 && s.h <= 100000;
    });
    std::vector<SceneRankStyle> ranks;
    ReadList(root, "rank_styles", kMaxAreas, ranks, [](const cJSON* r, SceneRankStyle& s) {
        s.key = IntOf(r, "key");
        s.style = IntOf(r, "style");
        s.rank = IntOf(r, "rank");
        return s.key > 0 && s.key < 0x10000 && s.style > 0 && s.rank >= 0;
    });
    cJSON_Delete(root);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_marks = marks;
        g_areas = areas;
        g_ranks = ranks;
    }
    const unsigned long id = control->AddLayer(&AnswerMarks, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("dynamicmap"));
    if (!id) return "the view takes no dynamic-map layer";
    // As a host does once its data is ready: the layer asks for it.
    control->UpdataLayers(id);
    return "";
}

int ShownDynamicMarks(CVMapControl* control, int* clusters) {
    if (clusters) *clusters = 0;
    auto* layer = dynamic_cast<_tavmo_framework::CDynamicMapLayer*>(
        reinterpret_cast<CBaseLayer*>(control->GetLayerIDByTag(CVString("dynamicmap"))));
    if (!layer) return 0;
    CVMutexLock lock(layer->DataControl().Mutex());
    _tavmo_framework::CDynamicMapData* shown = layer->Buffer(DATA_SHOWN);
    if (!shown) return 0;
    int marks = static_cast<int>(shown->m_mapMarkObj.size());
    for (int i = 0; i < shown->m_arrCollectObj.GetSize(); ++i) {
        auto* cluster = dynamic_cast<_tavmo_framework::CPoiCollectObj*>(shown->m_arrCollectObj[i]);
        if (!cluster) continue;
        marks += cluster->members.GetSize();
        if (clusters) ++*clusters;
    }
    return marks;
}

int SceneDynamicMarks() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_marks.size());
}
