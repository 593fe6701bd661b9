// The local data service (tools/dataservice) for the block-unit suites: a
// unit directory of tilegen tiles, replies written by the service, and the
// service itself as a child process on 127.0.0.1.
//
// Threads: the test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "support/vitest/text.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/storage/temp_dir.h"

namespace unittest {

inline std::string Source() {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return src ? src : "";
}

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fresh COM registry, the HTTP client's socket thread and the message bus,
// as the online store needs them; false when the bus cannot start.
inline bool StartRuntime() {
    CVComServer::UnitComServer();
    CVComServer::InitComServer();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    return _tavmo_vi::vi_map::CVMsg::GlobalInit();
}

// A tile's store key (GetMapCID) and request key (GetMapRID) as text.
inline std::string Cid(const _tavmo_framework::CZVDBID& id) {
    _tavmo_vi::CVString cid;
    id.GetMapCID(cid);
    return vitest::Narrow(cid);
}
inline std::string Rid(const _tavmo_framework::CZVDBID& id) {
    _tavmo_vi::CVString rid;
    id.GetMapRID(rid);
    return vitest::Narrow(rid);
}

inline std::string ReadFile(const std::string& path) { return ReadFileBytes(path); }
inline std::string Run(const std::string& cmd, int* status = nullptr) { return RunCommand(cmd, status); }

// The tiles of a unit directory's view (level 18 over [0, right] x [0, top];
// by default [0, 4000] x [0, 3000]), in the order the service lists them.
inline std::vector<_tavmo_framework::CZVDBID> ViewIds(int right = 4000, int top = 3000) {
    _tavmo_vi::CVRect rect(0, top, right, 0);
    _tavmo_vi::CVArray<_tavmo_framework::CZVDBID> ids;
    _tavmo_framework::CZVMDID_Query(18, &rect, ids, 0, 0, 0, nullptr, 0, 0);
    std::vector<_tavmo_framework::CZVDBID> out;
    for (int i = 0; i < ids.GetSize(); ++i) out.push_back(ids[i]);
    return out;
}

// A temporary unit directory made by make_units.py (removed at the end).
class UnitDir {
public:
    // level 18 over [0, right] x [0, top] (48 tiles by default); the last
    // `missing` have no unit; with indoor > 0 the first tile's unit holds an
    // indoor building of that many floors.
    explicit UnitDir(int missing = 1, int format = 4000, int right = 4000, int top = 3000, int indoor = 0) {
        m_dir = m_temp.path();
        int rc = 0;
        m_json = Run("python3 " + Quote(Source() + "/tests/app/map/basemap/dataengine/query/make_units.py") + " " +
                         Quote(m_dir) + " --level 18 --rect 0," + std::to_string(top) + "," + std::to_string(right) +
                         ",0 --missing " + std::to_string(missing) +
                         " --format " + std::to_string(format) + " --indoor " + std::to_string(indoor),
                     &rc);
        EXPECT_EQ(0, rc) << m_json;
    }
    const std::string& Path() const { return m_dir; }

    // The service's reply for request keys (comma-joined) and extra options.
    std::string WriteReply(const std::string& rids, const std::string& options = "") const {
        std::string out = m_dir + "/reply.bin";
        std::remove(out.c_str());
        int rc = 0;
        Run("python3 " + Quote(Source() + "/tools/dataservice/dataservice.py") + " --units " + Quote(m_dir) +
                " --write-reply " + Quote(out) + " --ids " + Quote(rids) + " " + options,
            &rc);
        EXPECT_EQ(0, rc);
        return ReadFile(out);
    }

private:
    ::TempDir m_temp;
    std::string m_dir;
    std::string m_json;
};

// A suite sharing one unit directory whose last tile has no unit.
class UnitDirSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_units = new UnitDir(1); }
    static void TearDownTestSuite() {
        delete s_units;
        s_units = nullptr;
    }
    static inline UnitDir* s_units = nullptr;
};

using DataService = vitest::DataService;

}  // namespace unittest
