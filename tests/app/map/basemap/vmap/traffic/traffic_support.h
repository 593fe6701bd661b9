// Helpers of the traffic suites: the repository's tools (grid.py,
// trafficgen.py), temporary directories and byte buffers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/vitest/command.h"
#include "vi/vos/VString.h"

namespace traffictest {

inline std::string Root() {
    char const* src = std::getenv("VI_SOURCE_DIR");
    return src ? src : "../../../../../../..";
}

inline std::string Narrow(CVString const& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// A fresh directory under the test temp dir, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = testing::TempDir() + "traffic_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        char* made = mkdtemp(buf.data());
        m_path = made ? std::string(made) + "/" : testing::TempDir();
    }
    ~TempDir() { vitest::CommandOutput("rm -rf '" + m_path + "'"); }
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(std::string const& path, std::string const& text) { std::ofstream(path) << text; }

// Runs trafficgen.py with the arguments; the bytes it wrote.
inline std::string TrafficGen(std::string const& dir, std::string const& args) {
    std::string const out = dir + "gen.bin";
    std::remove(out.c_str());
    vitest::CommandOutput("python3 '" + Root() + "/tools/dataservice/trafficgen.py' " + args + " --out '" + out +
                          "'");
    return ReadAll(out);
}

// A reply of the scene (JSON text).
inline std::string Reply(std::string const& dir, std::string const& scene) {
    WriteAll(dir + "scene.json", scene);
    return TrafficGen(dir, "reply --scene '" + dir + "scene.json'");
}

inline void PutInt(std::string& s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }
inline int32_t GetInt(std::string const& s, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

}  // namespace traffictest
