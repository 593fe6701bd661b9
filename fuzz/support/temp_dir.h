// A private temporary folder for one harness process, removed at exit.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzsupport {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Removes everything below path (path itself stays).
inline void EmptyDir(const std::string& path) {
    struct Walk {
        static int Child(const char* p, const struct stat*, int, struct FTW* ftw) {
            return ftw->level > 0 ? ::remove(p) : 0;
        }
    };
    nftw(path.c_str(), Walk::Child, 16, FTW_DEPTH | FTW_PHYS);
}

inline const std::string& TempDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vifuzzXXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        static std::string keep = d;
        std::atexit([] { nftw(keep.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
        return d;
    }();
    return dir;
}

}  // namespace fuzzsupport
