// The local data service (tools/dataservice) for the block-unit suites: a
// unit directory of tilegen tiles, replies written by the service, and the
// service itself as a child process on 127.0.0.1.
//
// Threads: the test thread.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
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

inline std::string ReadFile(const std::string& path) { return ReadFileBytes(path); }
inline std::string Run(const std::string& cmd, int* status = nullptr) { return RunCommand(cmd, status); }

// The tiles of the unit directory's view (level 18 over [0, 4000] x [0, 3000]),
// in the order the service lists them.
inline std::vector<_tavmo_framework::CZVDBID> ViewIds() {
    _tavmo_vi::CVRect rect(0, 3000, 4000, 0);
    _tavmo_vi::CVArray<_tavmo_framework::CZVDBID> ids;
    _tavmo_framework::CZVMDID_Query(18, &rect, ids, 0, 0, 0, nullptr, 0, 0);
    std::vector<_tavmo_framework::CZVDBID> out;
    for (int i = 0; i < ids.GetSize(); ++i) out.push_back(ids[i]);
    return out;
}

// A temporary unit directory made by make_units.py (removed at the end).
class UnitDir {
public:
    // level 18 over [0, 4000] x [0, 3000]: 48 tiles; the last `missing` have no unit.
    explicit UnitDir(int missing = 1, int format = 4000) {
        m_dir = m_temp.path();
        int rc = 0;
        m_json = Run("python3 " + Quote(Source() + "/tests/app/map/basemap/dataengine/query/make_units.py") + " " +
                         Quote(m_dir) + " --level 18 --rect 0,3000,4000,0 --missing " + std::to_string(missing) +
                         " --format " + std::to_string(format),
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

// dataservice.py serving a unit directory; stopped (SIGTERM to its pid) at the end.
class DataService {
public:
    DataService(const std::string& units, const std::vector<std::string>& options = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string script = Source() + "/tools/dataservice/dataservice.py";
        std::vector<std::string> args = {"python3", script, "--units", units, "--log", units + "/service.log"};
        args.insert(args.end(), options.begin(), options.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE* in = fdopen(fds[0], "r");
        if (in) {
            if (std::fscanf(in, "%d", &m_port) != 1) m_port = 0;
            std::fclose(in);
        }
    }
    ~DataService() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    DataService(const DataService&) = delete;
    DataService& operator=(const DataService&) = delete;

    int Port() const { return m_port; }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace unittest
