// Content updates of the offline data source: the input is taken as the
// "content" text of an element and, wrapped, as its "ext" text. Whatever it
// holds, a source queues at most one mission, only of type 55 with a URL
// that is https or plain http to a loopback name, and every CVMem block
// comes back once the source is gone.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVBundle;

namespace {

struct World {
    std::string root = fuzzsupport::TempDir() + "/";
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    bool ready = false;
    World() {
        CVString d1((root + "cfg/").c_str()), d2((root + "style/").c_str()), d3((root + "idr/").c_str()),
            d4((root + "vmp/h/").c_str()), d5((root + "tmp/").c_str());
        ready = cfg.Init(d1, d2, d3, d4, d5) == 1;
    }
};

CVBundle ContentOf(const CVString& contentText) {
    CVBundle element;
    element.SetString(CVString("content"), contentText);
    CVArray<CVBundle> list;
    list.Add(element);
    CVBundle content;
    content.SetBundleArray(CVString("content_result"), list);
    return content;
}

// One source life that logs a refused URL and queues an accepted one: the
// process-wide state it leaves (smart-level folder, monitor) is made once.
void WarmUp(World& w) {
    CZVMDDataVMP source;
    CVString data((w.root + "vmp/").c_str()), import((w.root + "import/").c_str());
    source.Init(data, import, &w.cfg, &w.buffer, 4);
    for (const char* url : {"http://example.com/u.rs", "https://example.com/u.rs"}) {
        CVBundle content = ContentOf(CVString((std::string("{\"ext\":\"{\\\"ver\\\":7,\\\"url\\\":\\\"") + url +
                                               "\\\"}\"}").c_str()));
        source.ContentUpdate(content);
    }
}

World& TheWorld() {
    static World* world = [] {
        World* w = new World();
        if (w->ready) WarmUp(*w);
        return w;
    }();
    return *world;
}

// Independent of the engine's check: the accepted URL forms.
bool Accepted(const CVString& url) {
    auto starts = [&](const char* prefix) {
        CVString p(prefix);
        return url.GetLength() >= p.GetLength() && url.Left(p.GetLength()) == p;
    };
    if (starts("https://")) return url.GetLength() > 8;
    for (const char* host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        CVString h(host);
        if (!starts(host)) continue;
        if (url.GetLength() == h.GetLength()) return true;
        unsigned short next = url[h.GetLength()];
        if (next == ':' || next == '/' || next == '?' || next == '#') return true;
    }
    return false;
}

void Run(World& w, const CVString& contentText) {
    w.cfg.m_version.local.universalRes = 0;
    const long before = CVMem::LiveBlocks();
    {
        CZVMDDataVMP source;
        CVString data((w.root + "vmp/").c_str()), import((w.root + "import/").c_str());
        FUZZ_CHECK(source.Init(data, import, &w.cfg, &w.buffer, 4) == 1);
        CVBundle content = ContentOf(contentText);
        FUZZ_CHECK(source.ContentUpdate(content) == 1);
        FUZZ_CHECK(source.ContentUpdate(content) == 1);
        CZVDBMissionQueue& queue = source.MissionQueueForTest();
        FUZZ_CHECK(queue.GetSize() <= 1);
        CZVDBMission m;
        if (queue.GetHead(m)) {
            FUZZ_CHECK(m.m_nType == 55);
            FUZZ_CHECK(Accepted(m.m_strUrl));
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    if (!w.ready || size > 4096) return 0;
    CVString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Run(w, text);
    // The same text as the "ext" of a well-formed content.
    CVBundle wrapper;
    wrapper.SetString(CVString("ext"), text);
    CVString wrapped;
    if (wrapper.SerializeToString(wrapped)) Run(w, wrapped);
    return 0;
}
