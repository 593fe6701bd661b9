// datademo: the map data engine end to end. Serves a unit directory with the
// local data service on loopback, makes the data engine through the
// component registry as the map controller does, initialises it over a
// temporary data root and asks it for the tiles of an area: prints the tile
// ids, each tile's layer and object counts and the merged road names as JSON.
//
//   datademo OUTDIR                 a small area made by make_area.py (tilegen)
//   datademo --units DIR [--level L] [--rect LEFT,TOP,RIGHT,BOTTOM]
//                                   a unit directory (the rectangle defaults to
//                                   its manifest's "bbox")
//
// Exit status: 0 on success, 1 when the area cannot be made or served or the
// engine fails, 2 on a usage error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

constexpr const char* kCipherKey = "datademo-key";

struct Area {
    int level = 19;
    CVRect rect;
};

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string JsonText(const std::string& s) {
    cJSON* j = cJSON_CreateString(s.c_str());
    char* text = cJSON_PrintUnformatted(j);
    std::string out = text ? text : "\"\"";
    cJSON_free(text);
    cJSON_Delete(j);
    return out;
}

bool ParseRect(const std::string& text, CVRect& r) {
    long v[4];
    if (std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    for (long x : v) {
        if (x < -(1L << 30) || x > (1L << 30)) return false;
    }
    r = CVRect(static_cast<int>(std::min(v[0], v[2])), static_cast<int>(std::max(v[1], v[3])),
               static_cast<int>(std::max(v[0], v[2])), static_cast<int>(std::min(v[1], v[3])));
    return !r.IsRectEmpty();
}

// The area make_area.py printed, or the manifest's "bbox".
bool ReadArea(const std::string& json, const char* rectKey, Area& area) {
    cJSON* j = cJSON_Parse(json.c_str());
    if (!j) return false;
    const cJSON* rect = cJSON_GetObjectItemCaseSensitive(j, rectKey);
    const cJSON* level = cJSON_GetObjectItemCaseSensitive(j, "level");
    bool ok = cJSON_IsArray(rect) && cJSON_GetArraySize(rect) == 4;
    if (ok) {
        std::string text;
        for (int i = 0; i < 4; ++i) {
            const cJSON* v = cJSON_GetArrayItem(rect, i);
            ok = ok && cJSON_IsNumber(v);
            text += (i ? "," : "") + std::to_string(ok ? static_cast<long>(v->valuedouble) : 0);
        }
        ok = ok && ParseRect(text, area.rect);
    }
    if (cJSON_IsNumber(level)) area.level = level->valueint;
    cJSON_Delete(j);
    return ok;
}

int Usage() {
    std::fprintf(stderr, "usage: datademo OUTDIR | datademo --units DIR [--level L] [--rect L,T,R,B]\n");
    return 2;
}

std::string Cid(const CZVDBID& id) {
    CVString cid;
    id.GetMapCID(cid);
    return VUtf8(cid);
}

int Objects(CZVDBEntiy* e) {
    int n = 0;
    CVArray<CZVDBGeoLayer*>& layers = e->GetData();
    for (int i = 0; i < layers.GetSize(); ++i) {
        for (int k = 0; k < layers[i]->GetSize(); ++k) n += static_cast<int>(layers[i]->m_arrObjSets[k]->m_vecObjs.size());
    }
    return n;
}

std::set<std::string> RoadNames(CZVDBEntiySet* labels) {
    std::set<std::string> names;
    if (!labels) return names;
    for (int i = 0; i < labels->GetData().GetSize(); ++i) {
        CVArray<CZVDBGeoLayer*>& layers = labels->GetData()[i]->GetData();
        for (int l = 0; l < layers.GetSize(); ++l) {
            for (int k = 0; k < layers[l]->GetSize(); ++k) {
                for (auto& obj : layers[l]->m_arrObjSets[k]->m_vecObjs) {
                    auto* road = dynamic_cast<CZVDBGeoMArcLable*>(obj.get());
                    if (road) names.insert(VUtf8(CVString(road->m_szName)));
                }
            }
        }
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    std::string units, made, rectText;
    Area area;
    int level = 0;
    if (argc == 2 && argv[1][0] != '-') {
        made = argv[1];
    } else {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (i + 1 >= argc) return Usage();
            if (a == "--units") {
                units = argv[++i];
            } else if (a == "--level") {
                level = std::atoi(argv[++i]);
            } else if (a == "--rect") {
                rectText = argv[++i];
            } else {
                return Usage();
            }
        }
        if (units.empty()) return Usage();
    }
    const char* src = std::getenv("VI_SOURCE_DIR");
    const std::string source = src ? src : VI_SOURCE_TREE;

    if (!made.empty()) {
        int status = 0;
        const std::string json = RunCommand(
            "python3 " + Quote(source + "/tools/datademo/make_area.py") + " " + Quote(made), &status);
        if (status != 0 || !ReadArea(json, "rect", area)) {
            std::fprintf(stderr, "datademo: cannot make the area in %s\n", made.c_str());
            return 1;
        }
        units = made;
    } else {
        if (!ReadArea(ReadFileBytes(units + "/manifest.json"), "bbox", area) && rectText.empty()) {
            std::fprintf(stderr, "datademo: %s has no manifest with a bbox; give --rect\n", units.c_str());
            return 1;
        }
        if (!rectText.empty() && !ParseRect(rectText, area.rect)) return Usage();
        if (level) area.level = level;
    }
    if (area.level < 3 || area.level > 22) return Usage();

    // The runtime the engine needs: registry, HTTP socket thread, bus, base services.
    CVComServer::InitComServer();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) {
        std::fprintf(stderr, "datademo: the message bus does not start\n");
        return 1;
    }
    RegisterBaseServices();
    CVComServer::ComRegist(CVString(CZVDEQuery::kClassId), &IVMapDataengineFactory::CreateInstance);
    _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, kCipherKey);

    vitest::DataService service(units, {"--key", kCipherKey}, source);
    if (service.Port() <= 0) {
        std::fprintf(stderr, "datademo: the data service does not start\n");
        return 1;
    }
    CZVDBServiceHosts::Set(kVectorServiceHost, CVString(service.Host().c_str()));
    CZVDBServiceHosts::Set(kNewDomainHost, CVString(service.Host().c_str()));
    auto ctx = std::make_shared<CZVDBReqContext>();
    CZVDBReqContext::SetCurrentContext(ctx);

    ::TempDir root;
    for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import"}) {
        RunCommand("mkdir -p " + Quote(root.path() + "/" + d));
    }
    auto dir = [&root](const char* d) { return CVString((root.path() + "/" + d + "/").c_str()); };
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CZVDEQuery::kClassId), CVString(CZVDEQuery::kInterfaceId), &out) !=
        V_S_OK) {
        std::fprintf(stderr, "datademo: no data engine\n");
        return 1;
    }
    IVMapDataengineInterface* engine = static_cast<IVMapDataengineInterface*>(out);
    int rc = 1;
    if (!engine->Init(dir("cfg"), dir("style"), dir("idr"), dir("vmp/h"), dir("tmp"), dir("tmp"), dir("import"),
                      CVSize(1080, 1920), 1, 64 << 20, 32 << 20, 16 << 20, 8 << 20)) {
        std::fprintf(stderr, "datademo: the data engine does not start\n");
    } else {
        const CVRect& r = area.rect;
        tagQuadrangle q = {r.left, r.bottom, r.left, r.top, r.right, r.top, r.right, r.bottom};
        CVArray<CZVDBID> ids;
        engine->GetIDSet(ZVDE_QUERY_MAP, static_cast<unsigned short>(area.level), &q, ids, 1, nullptr, 0, nullptr);
        // Requested tiles arrive on the HTTP thread; wait until all are known.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ids.GetSize() && !engine->IsExisted(ZVDE_QUERY_MAP, ids) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        CZVDBEntiySet* backs =
            ids.GetSize() ? engine->GetBacks(ZVDE_QUERY_MAP, ids.GetData(), ids.GetSize(), nullptr) : nullptr;
        // The label set stays the engine's.
        CZVDBEntiySet* labels = engine->GetLable(ZVDE_QUERY_MAP, static_cast<unsigned short>(area.level), &q,
                                                 ZVDE_LABEL_ALL, nullptr);
        std::string text = "{\"level\": " + std::to_string(area.level) + ", \"rect\": [" + std::to_string(r.left) +
                           ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
                           std::to_string(r.bottom) + "],\n \"tiles\": [";
        for (int i = 0; i < ids.GetSize(); ++i) {
            const std::string cid = Cid(ids[i]);
            int layers = 0, objects = 0;
            bool found = false;
            for (int k = 0; backs && k < backs->GetData().GetSize(); ++k) {
                CZVDBEntiy* e = backs->GetData()[k];
                if (Cid(e->GetID()) != cid) continue;
                found = true;
                layers = e->GetData().GetSize();
                objects = Objects(e);
            }
            text += std::string(i ? ",\n  " : "\n  ") + "{\"cid\": " + JsonText(cid) +
                    ", \"data\": " + (found ? "true" : "false") + ", \"layers\": " + std::to_string(layers) +
                    ", \"objects\": " + std::to_string(objects) + "}";
        }
        text += "],\n \"roads\": [";
        int n = 0;
        for (const std::string& name : RoadNames(labels)) text += (n++ ? ", " : "") + JsonText(name);
        text += "]}\n";
        std::fputs(text.c_str(), stdout);
        VDelete(backs);
        rc = ids.GetSize() ? 0 : 1;
    }
    engine->Release();
    CZVDBReqContext::SetCurrentContext(nullptr);
    return rc;
}
