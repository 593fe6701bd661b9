// Heat-map, indoor and offline-traffic lists. The input is taken in as an
// indoor server copy "DVIndoor.cfg_svc" (Update, with a listener that swaps
// the instance), as the heat-map list "DVHotMap.cfg" (from the file and from
// memory) and as "offlinetraffic.cfg": every call answers 0 or 1, every CVMem
// block comes back once the objects are gone, and a traffic list that loads
// saves and loads back to the same records.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/map/basemap/datacfg/ZVDCListRecords.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

struct TempRoot {
    std::string path;
    TempRoot() {
        char tmpl[] = "/tmp/fuzz_datacfg_lists_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        mkdir((path + "/traffic").c_str(), 0700);
    }
    ~TempRoot() {
        if (path.empty()) return;
        for (const char* f : {"/DVIndoor.cfg", "/DVIndoor.cfg_svc", "/DVHotMap.cfg", "/DVHotMap.cfg.tmp",
                              "/traffic/offlinetraffic.cfg", "/traffic/offlinetraffic.cfg.tmp"}) {
            remove((path + f).c_str());
        }
        rmdir((path + "/traffic").c_str());
        rmdir(path.c_str());
    }
};

const std::string& Root() {
    static TempRoot root;
    return root.path;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class Owner : public ICfgChangeListener {
public:
    ~Owner() override { VDelete(current); }
    void onCfgUpdated(CZVDCIDRCfg* fresh) override {
        VDelete(current);
        current = fresh;
        current->setCfgChangeListener(this);
    }
    CZVDCIDRCfg* current = VNew<CZVDCIDRCfg>(1, __FILE__, __LINE__);
};

void CheckIndoor(const std::string& dir, const uint8_t* data, size_t size) {
    remove((dir + "DVIndoor.cfg").c_str());
    Write(dir + "DVIndoor.cfg_svc", data, size);
    Owner owner;
    CVString d(dir.c_str());
    FUZZ_CHECK(owner.current->Init(d) == 1);  // no list yet
    owner.current->setCfgChangeListener(&owner);
    const int got = owner.current->Update();
    FUZZ_CHECK(got == 0 || got == 1);
    CVRect everything(-2000000000, 2000000000, 2000000000, -2000000000);
    CVArray<CZVDCIDRCfgRecord*> found;
    owner.current->Query(17, &everything, found);
    for (int i = 0; i < found.GetSize(); ++i) {
        const CVRect& b = found[i]->m_rcBound;
        FUZZ_CHECK(ZVDCOverlaps(everything, b));
    }
}

void CheckHeatMap(const std::string& dir, const uint8_t* data, size_t size) {
    Write(dir + "DVHotMap.cfg", data, size);
    CZVDCHEMCfg cfg;
    CVString d(dir.c_str());
    const int got = cfg.Init(d, nullptr, 0);
    FUZZ_CHECK(got == 0 || got == 1);
    const int fromMemory = cfg.Init(CVString(), reinterpret_cast<const char*>(data), static_cast<int>(size));
    FUZZ_CHECK(fromMemory == 0 || fromMemory == 1);
    CVBundle query;
    query.SetInt("code", 1);
    const int q = cfg.Query(&query);
    FUZZ_CHECK(q == 0 || q == 1);
}

bool SameRecords(const CZVDCTrafficCfg& a, const CZVDCTrafficCfg& b) {
    if (a.m_arrRecords.GetSize() != b.m_arrRecords.GetSize()) return false;
    for (int i = 0; i < a.m_arrRecords.GetSize(); ++i) {
        const CZVDCTrafficRecord& x = a.m_arrRecords.GetAt(i);
        const CZVDCTrafficRecord& y = b.m_arrRecords.GetAt(i);
        if (x.m_nId != y.m_nId || !(x.m_strName == y.m_strName) || !(x.m_strMd5 == y.m_strMd5) ||
            x.m_nFlag != y.m_nFlag || x.m_nFv != y.m_nFv || x.m_nGv != y.m_nGv ||
            x.m_rcBound.left != y.m_rcBound.left || x.m_rcBound.top != y.m_rcBound.top ||
            x.m_rcBound.right != y.m_rcBound.right || x.m_rcBound.bottom != y.m_rcBound.bottom) {
            return false;
        }
    }
    return true;
}

void CheckTraffic(const std::string& dir, const uint8_t* data, size_t size) {
    Write(dir + "traffic/offlinetraffic.cfg", data, size);
    CVString d(dir.c_str());
    CZVDCTrafficCfg cfg;
    const int got = cfg.Init(d);
    FUZZ_CHECK(got == 0 || got == 1);
    if (got != 1 || size < 2) return;
    FUZZ_CHECK(cfg.Save() == 1);
    CZVDCTrafficCfg again;
    FUZZ_CHECK(again.Init(d) == 1);
    FUZZ_CHECK(SameRecords(cfg, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string& root = Root();
    if (root.empty()) return 0;
    const std::string dir = root + "/";
    const long start = CVMem::LiveBlocks();
    CheckIndoor(dir, data, size);
    CheckHeatMap(dir, data, size);
    CheckTraffic(dir, data, size);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
