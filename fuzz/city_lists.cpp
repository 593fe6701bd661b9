// City lists. The input is written as "DVDirectory", "DVSDirectory",
// "DVOperation" and "DVWifilog" and loaded: every load answers 0 or 1; every
// loaded directory record has a file-safe "p"; Query over rectangles made
// from the input returns only records of the wanted class whose bound
// overlaps the rectangle strictly; a wifi log that loads saves the
// canonical bytes of its codes and reads them back unchanged.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/datacfg/ZVDCOperation.h"
#include "app/map/basemap/datacfg/ZVDCWifilog.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;

namespace {

struct TempRoot {
    std::string path;
    TempRoot() {
        char tmpl[] = "/tmp/fuzz_city_lists_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        mkdir((path + "/vmp").c_str(), 0700);
        mkdir((path + "/vmp/h").c_str(), 0700);
    }
    ~TempRoot() {
        if (path.empty()) return;
        for (const char* f : {"/DVDirectory.cfg", "/DVSDirectory.cfg", "/DVOperation.cfg", "/vmp/DVWifilog.cfg",
                              "/vmp/DVWifilog.cfg.tmp", "/vmp/h/DVWifilog.cfg"}) {
            remove((path + f).c_str());
        }
        rmdir((path + "/vmp/h").c_str());
        rmdir((path + "/vmp").c_str());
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

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void CheckPinyin(const CZVDCDirectoryRecord& r) {
    FUZZ_CHECK(CZVDCDirectoryRecord::IsSafeFileName(r.m_strPinyin));
    for (int i = 0; i < r.m_arrChildren.GetSize(); ++i) CheckPinyin(*r.m_arrChildren[i]);
}

void CheckDirectory(const std::string& dir, const uint8_t* data, size_t size) {
    Write(dir + "DVDirectory.cfg", data, size);
    Write(dir + "DVSDirectory.cfg", data, size);
    CVString d(dir.c_str());
    CZVDCDirectory directory;
    const int got = directory.Init(d);
    FUZZ_CHECK(got == 0 || got == 1);
    const int gotS = directory.InitS(d);
    FUZZ_CHECK(gotS == 0 || gotS == 1);
    for (int i = 0; i < directory.m_arrRecords.GetSize(); ++i) CheckPinyin(directory.m_arrRecords[i]);
    unsigned h = fuzz::InputHash(data, size);
    const struct {
        int type;
        unsigned short level;
        int cls;
    } queries[] = {{1, 10, 0}, {1, 11, 2}, {16, 9, 0}, {16, 12, 2}, {256, 13, 0}, {256, 14, 2}};
    for (int k = 0; k < 8; ++k) {
        h = h * 1103515245u + 12345u;
        const int x = static_cast<int>(h % 4001) - 2000;
        const int y = static_cast<int>((h >> 8) % 4001) - 2000;
        const int w = static_cast<int>((h >> 16) % 3000);
        CVRect r(x, y + w, x + w, y);
        for (const auto& q : queries) {
            CVArray<CZVDCDirectoryRecord*> found;
            directory.Query(static_cast<EZVDEQueryType>(q.type), q.level, &r, found);
            for (int i = 0; i < found.GetSize(); ++i) {
                const CZVDCDirectoryRecord* rec = found[i];
                FUZZ_CHECK(rec->m_nClass == q.cls);
                FUZZ_CHECK(r.left < rec->m_rcBound.right && rec->m_rcBound.left < r.right &&
                           r.bottom < rec->m_rcBound.top && rec->m_rcBound.bottom < r.top);
            }
        }
    }
}

std::string Canonical(const CZVDCWifilog& log) {
    std::string text = "[\r\n";
    for (int i = 0; i < log.m_arrRecords.GetSize(); ++i) {
        if (i) text += ",\r\n";
        text += "{\"i\":" + std::to_string(log.m_arrRecords[i].m_nId) + "}";
    }
    if (log.m_arrRecords.GetSize()) text += "\r\n";
    return text + "]" + std::string(1, '\0');
}

void CheckWifilog(const std::string& root, const uint8_t* data, size_t size) {
    Write(root + "/vmp/DVWifilog.cfg", data, size);
    CVString offline((root + "/vmp/h/").c_str());
    CZVDCWifilog log;
    const int got = log.Init(offline);
    FUZZ_CHECK(got == 0 || got == 1);
    if (got != 1 || size < 2) return;
    FUZZ_CHECK(log.Save() == 1);
    const std::string saved = Read(root + "/vmp/DVWifilog.cfg");
    FUZZ_CHECK(saved == Canonical(log));
    CZVDCWifilog again;
    FUZZ_CHECK(again.Init(offline) == 1);
    FUZZ_CHECK(Canonical(again) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string& root = Root();
    if (root.empty()) return 0;
    const std::string dir = root + "/";
    CheckDirectory(dir, data, size);
    Write(dir + "DVOperation.cfg", data, size);
    CVString d(dir.c_str());
    CZVDCOperation op;
    const int got = op.Init(d);
    FUZZ_CHECK(got == 0 || got == 1);
    CheckWifilog(root, data, size);
    return 0;
}
