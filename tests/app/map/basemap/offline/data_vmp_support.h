// Shared by the offline data source suites: a temporary root (cfg/, style/,
// idr/, vmp/h/, tmp/, import/) with citygen packages and user records, the
// data configuration engine over it and one data source.
//
// Threads: the test thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/map/basemap/offline/offline_support.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VStartupDefaults.h"

namespace vmptest {

using datacfgtest::Citygen;
using datacfgtest::Quote;

// 16 units of a city (one empty), levels 11 to 17.
inline const char* CitySpec() {
    return R"({"city": 131, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}],
        "empty": [[0, 0, 0, 3, 1]], "names": ["Rue Grimaldi", "Place d'Armes"],
        "units": {"seeds": 3, "objects": 6}})";
}

// The whole-country package (city 1) over the same place, levels 3 to 10.
inline const char* CountrySpec() {
    return R"({"city": 1, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 3, "max_level": 10,
        "layers": [{"data_level": 10, "span": 8, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}],
        "units": {"seeds": 5, "objects": 4}})";
}

// A user record (downloading: kept without its package) over the packages' place;
// extra: further "key":value texts.
inline std::string Record(const std::string& lp, int id, const std::string& extra = "") {
    return "{\"li\":" + std::to_string(id) + ",\"si\":" + std::to_string(id) + ",\"lp\":\"" + lp + "\",\"sp\":\"" +
           lp + "\",\"ln\":\"" + lp + "\",\"sn\":\"" + lp + "\",\"ld\":3,\"lv\":3," +
           "\"bl\":12900000,\"bt\":4865536,\"br\":12965536,\"bb\":4800000" + (extra.empty() ? "" : "," + extra) + "}";
}

// A zip archive written by python's zipfile: entry name, then a python
// expression of its bytes ("'text'", "b'x' * 1000").
inline void Zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script = "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    for (const auto& e : entries) script += "z.writestr('" + e.first + "'," + e.second + ")\n";
    script += "z.close()\n";
    datacfgtest::WriteFile(path + ".py", script);
    ASSERT_EQ(0, std::system(("python3 " + Quote(path + ".py") + " " + Quote(path)).c_str()));
    std::remove((path + ".py").c_str());
}

// A unit's rectangle shrunk by 10 map units (y upwards).
inline CVRect UnitRect(const cJSON* unit) {
    const cJSON* r = cJSON_GetObjectItemCaseSensitive(unit, "rect");
    int x0 = cJSON_GetArrayItem(r, 0)->valueint, y0 = cJSON_GetArrayItem(r, 1)->valueint;
    int x1 = cJSON_GetArrayItem(r, 2)->valueint, y1 = cJSON_GetArrayItem(r, 3)->valueint;
    return CVRect(x0 + 10, y1 - 10, x1 - 10, y0 + 10);
}

// The first unit of a package manifest that holds data.
inline const cJSON* FirstUnitWithData(const cJSON* manifest) {
    const cJSON* unit;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(manifest, "units")) {
        if (offlinetest::Field(unit, "offset") != 0) return unit;
    }
    return nullptr;
}

// A content bundle of one element whose "ext" holds ver and url.
inline _tavmo_vi::CVBundle Content(int ver, const std::string& url) {
    _tavmo_vi::CVBundle ext;
    ext.SetInt(CVString("ver"), ver);
    ext.SetString(CVString("url"), CVString(url.c_str()));
    CVString extText;
    ext.SerializeToString(extText);
    _tavmo_vi::CVBundle inner;
    inner.SetString(CVString("ext"), extText);
    CVString innerText;
    inner.SerializeToString(innerText);
    _tavmo_vi::CVBundle element;
    element.SetString(CVString("content"), innerText);
    _tavmo_vi::CVArray<_tavmo_vi::CVBundle> list;
    _tavmo_vi::CVBundle skipped;  // no "content": passed over
    list.Add(skipped);
    list.Add(element);
    _tavmo_vi::CVBundle content;
    content.SetBundleArray(CVString("content_result"), list);
    return content;
}

class SourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        _tavmo_framework::g_FormatVersion = 4000;
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key"));
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "block-key"));
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import"}) {
            mkdir(Path(d).c_str(), 0755);
        }
    }
    void TearDown() override {
        m_source.reset();
        _tavmo_framework::g_FormatVersion = 4000;
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
    }

    std::string Path(const std::string& sub) const { return m_root.Path() + sub; }
    CVString Dir(const std::string& sub) const { return CVString(Path(sub).c_str()); }

    // root/vmp/<name>.dat from spec; its manifest stays in m_manifests.
    void MakePackage(const std::string& name, const std::string& spec) {
        const std::string manifest = Path(name + ".json");
        ASSERT_TRUE(Citygen("dat --json " + Quote(spec) + " --out " + Quote(Path("vmp/" + name + ".dat")) +
                            " --manifest " + Quote(manifest) + " --payloads " + Quote(Path("payloads-" + name)) +
                            " --unit-key unit-key --block-key block-key"));
        cJSON_Delete(m_manifest);
        m_manifest = cJSON_Parse(datacfgtest::ReadFile(manifest).c_str());
        ASSERT_NE(nullptr, m_manifest);
    }
    std::string Payload(const std::string& name, const cJSON* unit) const {
        const cJSON* file = cJSON_GetObjectItemCaseSensitive(unit, "payload");
        return cJSON_IsString(file) ? datacfgtest::ReadFile(Path("payloads-" + name + "/" + file->valuestring))
                                    : std::string();
    }
    void WriteRecords(const std::string& list) {
        ASSERT_TRUE(Citygen("userdat --json " + Quote(list) + " --out " + Quote(Path("vmp"))));
    }
    // The engine over the root, then the source; with hold, queued missions
    // stay queued (nothing is sent).
    void Start(bool hold = true) {
        CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
        ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
        m_source.reset(new _tavmo_framework::CZVMDDataVMP());
        m_source->HoldRequestsForTest(hold);
        CVString data = Dir("vmp/"), import = Dir("import/");
        ASSERT_EQ(1, m_source->Init(data, import, &m_cfg, &m_buffer, 64));
    }
    int Command(int action, void* arg = nullptr) {
        return m_source->OnCommand(static_cast<EZVDBAction>(action), arg, nullptr);
    }
    // Takes every queued mission out, in order.
    _tavmo_vi::CVArray<_tavmo_framework::CZVDBMission> Drain() {
        _tavmo_vi::CVArray<_tavmo_framework::CZVDBMission> out;
        _tavmo_framework::CZVDBMission m;
        while (m_source->MissionQueueForTest().GetHead(m)) out.Add(m);
        return out;
    }

    ~SourceFixture() override { cJSON_Delete(m_manifest); }

    datacfgtest::ScratchDir m_root;
    _tavmo_framework::CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    std::unique_ptr<_tavmo_framework::CZVMDDataVMP> m_source;
    cJSON* m_manifest = nullptr;
};

}  // namespace vmptest
