// Replies of the offline data source's update missions: the input is the
// reply of every mission type (versions, lists, styles, packs, indoor, info
// bar, universal pack), once in two chunks and once as a whole body at the
// end, through RstProc with nothing sent. Properties: each call answers 0 or
// -1; files appear only under the source's roots; the style and indoor
// counters never go below 0; every CVMem block comes back once the source
// and its configuration are gone.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/comserver/VComServer.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;

namespace {

const std::string& Parent() {
    static const std::string parent = fuzzsupport::TempDir() + "/";
    return parent;
}

std::string Root() { return Parent() + "world/"; }

struct Mission {
    int type;
    const char* key;
};

const Mission kMissions[] = {{1, "DVVersion"},     {2, "DVDirectory"},  {3, "DVHotcity"},     {4, "mode_1/map"},
                             {14, "mode_1/map"},   {32, "DVVersion"},   {33, "baseindoormap"}, {36, "ResPackIndoorMap"},
                             {48, "DVVersion"},    {54, "DVVersion"},   {55, "Universal"}};

// One configuration and one source over fresh roots; every reply of input.
void Run(const std::string& input) {
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
    for (const char* d : {"", "cfg/", "style/", "style/mode_1/", "idr/", "vmp/", "vmp/h/", "tmp/", "import/"})
        mkdir((Root() + d).c_str(), 0755);
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CVString c((Root() + "cfg/").c_str()), s((Root() + "style/").c_str()), i((Root() + "idr/").c_str()),
        v((Root() + "vmp/h/").c_str()), t((Root() + "tmp/").c_str());
    FUZZ_CHECK(cfg.Init(c, s, i, v, t) == 1);
    CZVMDDataVMP source;
    source.HoldRequestsForTest(true);
    CVString data((Root() + "vmp/").c_str()), import((Root() + "import/").c_str());
    FUZZ_CHECK(source.Init(data, import, &cfg, &buffer, 4) == 1);
    std::string bytes = input;
    char* whole = bytes.empty() ? nullptr : &bytes[0];
    const int n = static_cast<int>(bytes.size());
    for (const Mission& m : kMissions) {
        CZVDBMission mission;
        mission.m_nType = m.type;
        mission.m_strName = m.key;
        mission.m_strUrl = "http://127.0.0.1/update";
        for (int way = 0; way < 2; ++way) {
            const unsigned id = source.StartMissionForTest(mission);
            if (way == 0) {
                const int half = n / 2;
                const int r1 = source.RstProc(1002, whole, half, id);
                const int r2 = source.RstProc(1002, whole ? whole + half : nullptr, n - half, id);
                const int r3 = source.RstProc(1003, nullptr, 0, id);
                FUZZ_CHECK((r1 == 0 || r1 == -1) && (r2 == 0 || r2 == -1) && (r3 == 0 || r3 == -1));
            } else {
                const int r = source.RstProc(1003, whole, n, id);
                FUZZ_CHECK(r == 0 || r == -1);
                // A reply of an earlier request changes nothing.
                FUZZ_CHECK(source.RstProc(1003, whole, n, id - 1) == -1);
            }
            FUZZ_CHECK(source.StyleResMissionCountForTest() >= 0);
            FUZZ_CHECK(source.IDRStyleResMissionCountForTest() >= 0);
        }
    }
    source.MissionQueueForTest().Release();
}

// Nothing but the world folder beside the roots.
void CheckOnlyWorld() {
    for (const auto& e : std::filesystem::directory_iterator(Parent())) {
        FUZZ_CHECK(e.path().filename() == "world");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static bool warm = [] {
        CVComServer::InitComServer();
        g_FormatVersion = 4000;
        // Process-wide state (pool, smart levels, monitor) is made once.
        Run(std::string());
        return true;
    }();
    (void)warm;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const long start = CVMem::LiveBlocks();
    Run(input);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    CheckOnlyWorld();
    return 0;
}
