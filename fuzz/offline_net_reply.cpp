// Replies of the offline download client. Input: one byte choosing the
// mission (city directory list, hot-city list, latest-version query, map
// package, search package), then chunks, each a length byte and that many
// bytes, handed to the reply handler as chunks (1002) and a completion
// (1003) of a slot without an HTTP client (status 0, no headers) over a
// temporary data root. Properties: the handler answers 0 or -1; files
// appear only under the root; the city's state stays one the client sets
// (or the one it had); every byte allocated while handling is given back.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDOfflineNet.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// Every plain file below dir, as paths relative to it.
void ListFiles(const std::string& dir, const std::string& rel, std::string& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(dir + "/" + name, rel + name + "/", out);
        else
            out += rel + name + "\n";
    }
    closedir(d);
}

bool KnownState(int s) { return s == 2 || s == 3 || s == 6 || s == 7 || s == 10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    g_FormatVersion = 4000;
    const std::string base = fuzzsupport::TempDir();
    fuzzsupport::EmptyDir(base);
    const std::string root = base + "/root/";
    const std::string outside = base + "/outside";
    mkdir(root.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    for (const char* d : {"cfg/", "style/", "idr/", "vmp/", "vmp/h/", "tmp/"}) mkdir((root + d).c_str(), 0755);

    const long long before = CVMem::LiveBytes();
    {
        CZVDEDataCfg cfg;
        CVString c((root + "cfg/").c_str()), s((root + "style/").c_str()), i((root + "idr/").c_str()),
            v((root + "vmp/h/").c_str()), t((root + "tmp/").c_str());
        FUZZ_CHECK(cfg.Init(c, s, i, v, t) == 1);
        CZVDCUserdatRecord record;
        record.local.cityId = 131;
        record.local.packageName = CVString("bj");
        record.local.currentVersion = 5;
        record.local.size = 5000;
        record.local.patchSize = 5000;
        record.local.searchPatchSize = 3000;
        record.local.state = 2;
        {
            CVMutexLock lk(cfg.m_userdat.mutex);
            cfg.m_userdat.Add(record);
        }
        CZVMDOfflineNet net;
        FUZZ_CHECK(net.Init(CVString((root + "vmp/").c_str()), &cfg, nullptr, nullptr, nullptr, nullptr) == 1);

        static const int kTypes[] = {eZVDBMTDirectory, eZVDBMTHotCity, eZVDBMTOfflineVersion, eZVDBMTOfflineData,
                                     eZVDBMTOfflineDataZip};
        CZVMDOfflineNet::NetClient_s slot;
        slot.m_mission.m_nType = kTypes[data[0] % 5];
        slot.m_mission.m_strName = CVString(slot.m_mission.m_nType == eZVDBMTDirectory  ? "DVDirectory"
                                            : slot.m_mission.m_nType == eZVDBMTHotCity ? "DVHotcity"
                                                                                       : "bj");
        slot.m_mission.m_strUrl = CVString("http://127.0.0.1:1/131.dat.5-5?qt=vCity&c=131&v=5&serv=5&fv=4000");
        slot.m_nRequestId = 3;
        slot.m_buffer.Init(1024);
        size_t at = 1;
        while (at < size) {
            const size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
            const int r = net.RstProc(slot, 1002, const_cast<uint8_t*>(data + at + 1), static_cast<int>(n), 3);
            FUZZ_CHECK(r == 0 || r == -1);
            at += 1 + n;
        }
        const int r = net.RstProc(slot, 1003, nullptr, 0, 3);
        FUZZ_CHECK(r == 0 || r == -1);
        // A late event of an older request changes nothing.
        FUZZ_CHECK(net.RstProc(slot, 1003, nullptr, 0, 0) == -1);
        {
            CVMutexLock lk(cfg.m_userdat.mutex);
            CZVDCUserdatRecord* after = cfg.m_userdat.GetAt(CVString("bj"));
            FUZZ_CHECK(after != nullptr);
            if (after) FUZZ_CHECK(KnownState(after->local.state));
        }
    }
    std::string files;
    ListFiles(outside, "", files);
    FUZZ_CHECK(files.empty());
    files.clear();
    ListFiles(base, "", files);
    size_t pos = 0;
    while (pos < files.size()) {
        const size_t end = files.find('\n', pos);
        FUZZ_CHECK(files.compare(pos, 5, "root/") == 0);
        pos = end + 1;
    }
    if (before >= 0) FUZZ_CHECK(CVMem::LiveBytes() == before);
    g_FormatVersion = 4000;
    return 0;
}
