// Helpers of the log file suites: a private directory per test and the
// python reader logfiles.py.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/vitest/thread_names.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

namespace logtest {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vilogXXXXXX";
        m_path = mkdtemp(tmpl) ? tmpl : "";
        m_path += "/";
    }
    ~TempDir() { nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string Utf8(const _tavmo_vi::CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

inline _tavmo_vi::CVString Wide(const std::string& s) { return _tavmo_vi::CVString(s.c_str()); }

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Paths of dir's entries whose names end with suffix.
inline std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(dir + name);
        }
        closedir(d);
    }
    return out;
}

// Runs logfiles.py with args; its output, and its exit code in *code.
inline std::string LogFiles(const std::string& args, int* code = nullptr) {
    const char* source = std::getenv("VI_SOURCE_DIR");
    const std::string script =
        std::string(source ? source : ".") + "/tests/app/base/logstatistics/logfiles.py";
    const std::string cmd = "python3 " + script + " " + args + " 2>&1";
    std::string out;
    FILE* py = popen(cmd.c_str(), "r");
    if (!py) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), py)) > 0) out.append(buf, n);
    const int status = pclose(py);
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace logtest
