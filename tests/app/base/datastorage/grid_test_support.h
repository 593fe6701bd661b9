// Helpers of the grid cache suites: values, the python checker, monitor lines.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "support/vitest/text.h"
#include "vi/vos/VString.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/VMonitor.h"

namespace gridtest {

// length bytes that depend on seed and on their position.
inline std::string Value(uint32_t seed, size_t length) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

inline const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// gridcheck.py in --serve mode, started once per process (a python start
// can take a second on a loaded machine).
class GridChecker {
public:
    static GridChecker& Instance() {
        static GridChecker* checker = new GridChecker();  // lives until exit
        return *checker;
    }
    // The summary and FAIL lines for the pair "<base>.idxv2" / "<base>.datv2"
    // and its journal; the checker's status (0: every rule holds) in *status.
    std::string Check(const std::string& base, int* status, int entries) {
        std::lock_guard<std::mutex> lk(m_lock);
        *status = -1;
        if (!m_in || !m_out) return "gridcheck.py did not start";
        std::fprintf(m_in, "%s.idxv2\t%s.datv2\t%s.idxv2.jnl\t%d\n", base.c_str(), base.c_str(), base.c_str(),
                     entries);
        std::fflush(m_in);
        std::string text;
        char line[4096];
        while (std::fgets(line, sizeof(line), m_out)) {
            std::string l(line);
            if (l == "end\n") return text;
            if (l.rfind("status ", 0) == 0) {
                *status = std::atoi(l.c_str() + 7);
                continue;
            }
            text += l;
        }
        return text + "gridcheck.py stopped";
    }

private:
    GridChecker() {
        const char* src = getenv("VI_SOURCE_DIR");
        const std::string script =
            std::string(src ? src : "../../../..") + "/tests/app/base/datastorage/gridcheck.py";
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            execlp("python3", "python3", script.c_str(), "--serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        if (pid < 0) return;
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    std::mutex m_lock;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

inline std::string GridCheck(const std::string& base, int* status, int entries = 0) {
    return GridChecker::Instance().Check(base, status, entries);
}

// Lines of the monitor log with the tag "Engine", while it lives.
class EngineLines {
public:
    EngineLines() {
        CVMonitor::GetInstance();
        CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
        CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
        CVMonitor::SetLogCallBack(&EngineLines::Callback, this);
    }
    ~EngineLines() { CVMonitor::SetLogCallBack(nullptr, nullptr); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }
    // Whether a taken line contains text.
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static void Callback(void* data, _tavmo_vi::CVString& tag, _tavmo_vi::CVString& line, int) {
        EngineLines* self = static_cast<EngineLines*>(data);
        if (vitest::Narrow(tag) != "Engine") return;
        std::lock_guard<std::mutex> lk(self->m_lock);
        self->m_lines.push_back(vitest::Narrow(line));
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace gridtest
