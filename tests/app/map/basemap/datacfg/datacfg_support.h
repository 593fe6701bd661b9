// Shared by the data configuration suites: temporary directories, whole
// files, and citygen (tools/citygen/citygen.py) run as a child process.
//
// Threads: any thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vi/vos/VString.h"
#include "vi/vos/storage/temp_dir.h"

namespace datacfgtest {

// A scratch directory whose path ends in "/", as engine directories do.
class ScratchDir : public ::TempDir {
public:
    std::string Path() const { return path() + "/"; }
    _tavmo_vi::CVString Dir() const { return _tavmo_vi::CVString(Path().c_str()); }
    std::string File(const std::string& name) const { return *this / name; }
};

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
inline std::string ReadFile(const std::string& path) { return ReadFileBytes(path); }
inline void WriteFile(const std::string& path, const std::string& data) { WriteFileBytes(path, data); }

// Single-quoted for the shell.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs citygen with args (already quoted where needed); true on exit 0.
inline bool Citygen(const std::string& args) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    if (!src) {
        ADD_FAILURE() << "VI_SOURCE_DIR not set";
        return false;
    }
    std::string cmd = "python3 " + Quote(std::string(src) + "/tools/citygen/citygen.py") + " " + args;
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(0, rc) << cmd;
    return rc == 0;
}

inline std::string CitygenVersion(const ScratchDir& dir, const std::string& values, bool pkg = false) {
    Citygen("version --json " + Quote(values) + " --out " + Quote(dir.Path()) + (pkg ? " --pkg" : ""));
    return ReadFile(dir.File(pkg ? "DVVersion_pkg.cfg" : "DVVersion.cfg"));
}

// A reply text as citygen writes it.
inline std::string CitygenReply(const ScratchDir& dir, const std::string& kind, const std::string& content,
                                int error = 0) {
    std::string out = dir.File("reply-" + kind + ".json");
    Citygen("reply " + kind + " --json " + Quote(content) + " --out " + Quote(out) + " --error " +
            std::to_string(error));
    return ReadFile(out);
}

}  // namespace datacfgtest
