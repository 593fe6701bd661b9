// Any bytes as a record file of the older layout, converted by the record
// manager's start-up: the first byte picks the normal file "crashlog" (even)
// or a timely "*.tmp" file (odd), the rest is the file.
// Properties: the old file is gone afterwards (a normal one of 36 bytes or
// less stays unchanged); the saved list beside it is restored whole; at most
// one data file appears, only for a timely file whose length chain is whole,
// and it inflates to {"head", "log"} with every record of a text that held
// one, none with "lv"; no leak.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/comserver/VComServer.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vitest/zlib_text.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMem;

namespace {

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> DataFiles(const std::string& dir) {
    CVArray<CVString> names;
    CVFile::GetDir(CVString(dir.c_str()), CVString(".dat"), names);
    std::vector<std::string> out;
    for (int i = 0; i < names.GetSize(); ++i) {
        char name[512] = {};
        CVCMMap::UnicodeToUtf8(names[i], name, sizeof(name));
        out.push_back(dir + name);
    }
    return out;
}

// Records of the timely file when its length chain is whole: -1 otherwise.
int TimelyRecords(const uint8_t* data, size_t size) {
    int records = 0;
    for (size_t at = 0; at < size;) {
        if (size - at < 4) return -1;
        const uint32_t n = U32(data + at);
        at += 4;
        if (n < 1 || n > size - at) return -1;
        const CVString text = CVCMMap::Utf8ToUnicode(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        if (text.IsEmpty()) return -1;  // not convertible: the whole file is dropped
        CVBundle one;
        if (one.InitWithString(text) && one.GetBundle(CVString("log"))) {
            ++records;
        }
        at += n;
    }
    return records;
}

IVCommonMemCacheInterface* Cache() {
    static IVCommonMemCacheInterface* cache = [] {
        CVComServer::InitComServer();
        CVCommonMemCacheEngine* c = CVCommonMemCacheEngine::GetInstance();
        c->AddRef();
        CVBundle head;
        for (const char* key : {"pd", "os", "sv", "ov", "ver", "cuid"}) head.SetString(CVString(key), CVString("v"));
        for (const char* key : {"sw", "sh", "mb"}) head.SetInt(CVString(key), 1);
        head.SetString(CVString("channel"), CVString("store"));
        c->SetKey(CVString("logstatistics"), head);
        return c;
    }();
    return cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const bool timely = data[0] & 1;
    ++data;
    --size;
    const std::string root = fuzzsupport::TempDir() + "/";
    fuzzsupport::EmptyDir(root);
    const std::string old = root + (timely ? "old.tmp" : "crashlog");
    {
        std::FILE* f = std::fopen(old.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
        std::fclose(f);
    }
    IVCommonMemCacheInterface* cache = Cache();
    CLogLevel table;
    table.Init();
    // A saved list beside the old file.
    {
        CLogManager saver;
        FUZZ_CHECK(saver.Init(CVString(root.c_str()), &table, cache) == 1);
        saver.AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1000, CVString("1"), CVString("saved"), nullptr, 0);
        saver.Save();
    }
    const std::string list = timely ? root + "tm/" : root + "lt/";
    const int expected = timely ? TimelyRecords(data, size) : 0;
    const long start = CVMem::LiveBlocks();
    {
        CLogManager m;
        FUZZ_CHECK(m.Init(CVString(root.c_str()), &table, cache) == 1);
        FUZZ_CHECK(m.GetRecordCount(1) == 1);
        m.WaitLoader();
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    if (!timely && size <= 36) {
        FUZZ_CHECK(ReadAll(old) == std::string(reinterpret_cast<const char*>(data), size));
    } else {
        FUZZ_CHECK(!Exists(old));
    }
    const std::vector<std::string> files = DataFiles(list);
    FUZZ_CHECK(files.size() <= 1);
    if (timely) FUZZ_CHECK(files.size() == (expected > 0 ? 1u : 0u));
    for (const std::string& path : files) {
        const std::string text = vitest::InflateAll(ReadAll(path));
        CVBundle bundle;
        FUZZ_CHECK(bundle.InitWithString(CVCMMap::Utf8ToUnicode(text.data(), static_cast<int>(text.size()))));
        FUZZ_CHECK(bundle.GetBundle(CVString("head")) != nullptr);
        const CVArray<CVBundle>* log = bundle.GetBundleArray(CVString("log"));
        FUZZ_CHECK(log != nullptr && log->GetSize() > 0);
        if (timely) FUZZ_CHECK(log->GetSize() == expected);
        for (int i = 0; i < log->GetSize(); ++i) FUZZ_CHECK(!(*log)[i].ContainsKey(CVString("lv")));
    }
    return 0;
}
