// The local walking service (tools/walkservice/walkservice.py) as a child
// process on 127.0.0.1, with its request log (one JSON line per request).
//
// Threads: the creating thread.
#pragma once

#include <cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/vitest/command.h"
#include "support/vitest/data_service.h"

namespace walkroute {

class WalkService {
public:
    // options: extra arguments after the script (--graph FILE, --sign-key K...).
    WalkService(const std::vector<std::string>& options, const std::string& logPath) : m_log(logPath) {
        std::remove(logPath.c_str());
        const char* src = std::getenv("VI_SOURCE_DIR");
        std::string script = std::string(src ? src : "") + "/tools/walkservice/walkservice.py";
        std::vector<std::string> args = {"python3", script};
        args.insert(args.end(), options.begin(), options.end());
        vitest::StartServiceChild(args, logPath, m_pid, m_port);
    }
    ~WalkService() { vitest::StopServiceChild(m_pid); }
    WalkService(const WalkService&) = delete;
    WalkService& operator=(const WalkService&) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The body of GET path (bytes).
    std::string Get(const std::string& path) const {
        return vitest::CommandOutput("curl -s --max-time 30 '" + Base() + path + "'");
    }
    // Switches for the next replies ("reset=1&delay=300"...).
    void Switch(const std::string& query) const { Get("/ctl?" + query); }

    // Later calls of Requests see only the requests logged from now on.
    void Mark() {
        std::ifstream in(m_log);
        std::string line;
        m_skip = 0;
        while (std::getline(in, line)) ++m_skip;
    }

    // Logged requests (since the last Mark) whose "qt" is qt, in order; each
    // a parsed JSON object (freed by the caller with cJSON_Delete).
    std::vector<cJSON*> Requests(const std::string& qt) const {
        std::vector<cJSON*> out;
        std::ifstream in(m_log);
        std::string line;
        for (size_t skipped = 0; skipped < m_skip && std::getline(in, line);) ++skipped;
        while (std::getline(in, line)) {
            cJSON* j = cJSON_Parse(line.c_str());
            if (!j) continue;
            const cJSON* q = cJSON_GetObjectItem(j, "qt");
            if (cJSON_IsString(q) && qt == q->valuestring)
                out.push_back(j);
            else
                cJSON_Delete(j);
        }
        return out;
    }
    int Count(const std::string& qt) const {
        std::vector<cJSON*> all = Requests(qt);
        for (cJSON* j : all) cJSON_Delete(j);
        return static_cast<int>(all.size());
    }

private:
    std::string m_log;
    size_t m_skip = 0;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A string member of a logged request ("" when absent); key "params.x" reads a parameter.
inline std::string Field(const cJSON* j, const std::string& key) {
    const cJSON* at = j;
    std::string k = key;
    size_t dot = k.find('.');
    if (dot != std::string::npos) {
        at = cJSON_GetObjectItem(j, k.substr(0, dot).c_str());
        k = k.substr(dot + 1);
    }
    const cJSON* v = at ? cJSON_GetObjectItem(at, k.c_str()) : nullptr;
    if (cJSON_IsString(v)) return v->valuestring;
    if (cJSON_IsBool(v)) return cJSON_IsTrue(v) ? "true" : "false";
    if (cJSON_IsNumber(v)) return std::to_string(v->valueint);
    return "";
}

}  // namespace walkroute
