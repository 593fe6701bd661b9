// Files of the download-mission harnesses: the names in a directory, a
// file's bytes and the MD5 text of bytes.
#pragma once

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "vi/com/util/md5/VMD5.h"

namespace missionfuzz {

// The names in dir, without "." and "..".
inline std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The bytes of path (empty when it cannot be read).
inline std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// 32 lower-case hex digits.
inline std::string Md5Text(const std::string& s) {
    unsigned char out[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(out, reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
    return reinterpret_cast<char*>(out);
}

}  // namespace missionfuzz
