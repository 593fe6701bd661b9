// offlinecity ROOT SERVICE CITY: takes an offline city on through the
// offline data source as the host would (action 202), against the local
// data service at SERVICE ("http://127.0.0.1:PORT"). ROOT holds cfg/ (with
// the city directory), style/, idr/, vmp/h/, tmp/ and import/. When the
// city's package is downloaded ("ld" 10) it is taken into use (action 210).
// Prints every change of the city's "ld", then its record; exit 0 when the
// city ended in use ("ld" 4), 1 on a bad argument, 2 on failure or after
// 60 s.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_framework;

namespace {

class Printer : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int code, int value) override {
        if (id == 65289 && code != 8) std::printf("  message 65289 (%d, %d)\n", static_cast<int>(code), value);
        return 0;
    }
};

bool Record(CZVDEDataCfg& cfg, int city, CZVDCUserdatRecord& out) {
    CVMutexLock lock(cfg.m_userdat.mutex);
    CZVDCUserdatRecord* r = cfg.m_userdat.GetAt(city);
    if (r) out = *r;
    return r != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: offlinecity ROOT SERVICE CITY\n");
        return 1;
    }
    const std::string root = std::string(argv[1]) + "/";
    const int city = std::atoi(argv[3]);
    CVComServer::InitComServer();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    _tavmo_vi::vi_map::CVMsg::GlobalInit();
    // The version query is signed; the local service does not check it.
    _tavmo_vi::CVUrlUtility::SetSignKey("offline-city-demo");
    for (EZVDBEndpoint e : {kOfflinePackageHost, kClientServiceHost, kNewDomainHost, kOfflineSearchHost}) {
        if (!CZVDBServiceHosts::Set(e, CVString(argv[2]))) {
            std::fprintf(stderr, "offlinecity: %s is not a service address\n", argv[2]);
            return 1;
        }
    }
    for (const char* d : {"cfg/", "style/", "idr/", "vmp/", "vmp/h/", "tmp/", "import/"})
        mkdir((root + d).c_str(), 0755);
    CZVDEDataCfg cfg;
    CVString c((root + "cfg/").c_str()), s((root + "style/").c_str()), i((root + "idr/").c_str()),
        v((root + "vmp/h/").c_str()), t((root + "tmp/").c_str());
    if (!cfg.Init(c, s, i, v, t)) {
        std::fprintf(stderr, "offlinecity: %s does not start\n", root.c_str());
        return 2;
    }
    Printer printer;
    _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &printer);
    int result = 2;
    {
        _tavmo_vi::CZVDBBuffer buffer;
        CZVMDDataVMP source;
        CVString data((root + "vmp/").c_str()), import((root + "import/").c_str());
        if (!source.Init(data, import, &cfg, &buffer, 16)) {
            std::fprintf(stderr, "offlinecity: the data source does not start\n");
            return 2;
        }
        int arg = city;
        std::printf("action 202 (take city %d on): %d\n", city,
                    source.OnCommand(static_cast<EZVDBAction>(202), &arg, nullptr));
        int last = -100;
        bool imported = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string path;
        while (std::chrono::steady_clock::now() < end) {
            CZVDCUserdatRecord r;
            const int state = Record(cfg, city, r) ? r.local.state : -1;
            if (state != last) {
                path += (path.empty() ? "" : " -> ") + std::to_string(state);
                std::printf("city %d: \"ld\" %d, \"lr\" %d\n", city, state, r.local.ratio);
                last = state;
            }
            if (state == 10 && !imported) {
                int dirPass = 0, removeOnFail = 1;
                void* second = &removeOnFail;
                std::printf("action 210 (take downloaded packages into use): %d\n",
                            source.OnCommand(static_cast<EZVDBAction>(210), &dirPass, &second));
                imported = true;
            }
            if (state == 4 || state == 6 || state == 7) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        CZVDCUserdatRecord r;
        if (Record(cfg, city, r)) {
            std::printf("\"ld\" path: %s\n", path.c_str());
            std::printf("record: \"lp\" %s, \"lv\" %d, \"ls\" %d, \"lr\" %d, \"ld\" %d\n",
                        _tavmo_vi::VUtf8(r.local.packageName).c_str(), r.local.version, r.local.size, r.local.ratio,
                        r.local.state);
            if (r.local.state == 4) result = 0;
        }
    }
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&printer);
    return result;
}
