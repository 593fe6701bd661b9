// Zip extraction into a folder of its own: nothing lands outside it (the
// sandbox around it holds only the archive and the folder, and no entry's
// naive target outside the folder appears or changes), every listed file is
// a regular file inside it, and a listed file holds its entry's bytes.
#include <dirent.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;

namespace {

// "." and ".." folded, without touching the file system.
std::string Normalize(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool Inside(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

struct Entry {
    std::string target;
    std::string bytes;
    bool readable = false;
};

// The entries as minizip lists them, with their naive targets under dest.
std::vector<Entry> ListEntries(const std::string& zip, const std::string& dest) {
    std::vector<Entry> out;
    unzFile z = unzOpen64(zip.c_str());
    if (!z) return out;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK && out.size() < 256; rc = unzGoToNextFile(z)) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
        Entry e;
        std::string n(name);
        for (char& c : n) {
            if (c == '\\') c = '/';
        }
        e.target = Normalize(n[0] == '/' ? n : dest + "/" + n);
        if (info.uncompressed_size < (1u << 20) && unzOpenCurrentFile(z) == UNZ_OK) {
            char buf[4096];
            int got;
            while ((got = unzReadCurrentFile(z, buf, sizeof(buf))) > 0) e.bytes.append(buf, static_cast<size_t>(got));
            e.readable = got == 0 && unzCloseCurrentFile(z) == UNZ_OK;
            if (got != 0) unzCloseCurrentFile(z);
        }
        out.push_back(e);
    }
    unzClose(z);
    return out;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

std::string Utf8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(CVCMMap::UnicodeToUtf8(s, nullptr, 0)) + 1);
    CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string box = fuzzsupport::TempDir() + "/box";
    const std::string zip = box + "/in.zip";
    const std::string dest = box + "/deep/er/out";
    mkdir(box.c_str(), 0700);
    fuzzsupport::EmptyDir(box);
    FILE* f = std::fopen(zip.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::vector<Entry> entries = ListEntries(zip, dest);
    // Targets outside the folder: their state before the run.
    std::map<std::string, std::string> outside;
    for (const Entry& e : entries) {
        if (Inside(e.target, dest)) continue;
        struct stat st;
        outside[e.target] = lstat(e.target.c_str(), &st) == 0
                                ? std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
                                : "";
    }

    CVArray<CVString> files;
    files.Add(CVString("kept"));
    bool ok = UnzipExtract(CVString(zip.c_str()), CVString(dest.c_str()), files);

    std::vector<std::string> top = Names(box);
    for (const std::string& n : top) FUZZ_CHECK(n == "in.zip" || n == "deep");
    for (const std::string& n : Names(box + "/deep")) FUZZ_CHECK(n == "er");
    for (const std::string& n : Names(box + "/deep/er")) FUZZ_CHECK(n == "out");
    for (const auto& o : outside) {
        struct stat st;
        std::string now = lstat(o.first.c_str(), &st) == 0
                              ? std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
                              : "";
        FUZZ_CHECK(now == o.second);
    }

    FUZZ_CHECK(files.GetSize() >= 1 && files[0] == "kept");
    if (!ok) FUZZ_CHECK(files.GetSize() == 1);
    for (int i = 1; i < files.GetSize(); ++i) {
        std::string path = Utf8(files[i]);
        FUZZ_CHECK(Inside(Normalize(path), dest));
        struct stat st;
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        char resolved[4096];
        FUZZ_CHECK(realpath(path.c_str(), resolved) != nullptr);
        char destReal[4096];
        FUZZ_CHECK(realpath(dest.c_str(), destReal) != nullptr);
        FUZZ_CHECK(Inside(resolved, destReal));
        // The last entry of a name is the one on disk.
        const Entry* last = nullptr;
        for (const Entry& e : entries) {
            if (e.target == Normalize(path)) last = &e;
        }
        if (last && last->readable) {
            std::string bytes;
            if (FILE* in = std::fopen(path.c_str(), "rb")) {
                char buf[4096];
                size_t got;
                while ((got = std::fread(buf, 1, sizeof(buf), in)) > 0) bytes.append(buf, got);
                std::fclose(in);
            }
            FUZZ_CHECK(bytes == last->bytes);
        }
    }
    return 0;
}
