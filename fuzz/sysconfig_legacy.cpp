// The settings store's import of an old settings file: the input is the
// file, imported into a memory-only store. A 316-byte file with 1010 at
// offset 8 always imports; no account name is ever stored; the old file is
// gone (neither it nor "<file>.bad" left) exactly when the import answered 1,
// and otherwise its bytes are kept.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/sysconfig/SysConfigMan.h"
#include "app/map/sysconfig/VSysConfig.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CSysConfigMan;
using _tavmo_framework::IVSysConfigFactory;
using _tavmo_framework::IVSysConfigInterface;
using _tavmo_vi::CVString;

namespace {

IVSysConfigInterface* Store() {
    static IVSysConfigInterface* store = [] {
        CVComServer::InitComServer();
        void* out = nullptr;
        IVSysConfigFactory::CreateInstance(CVString("tavmo_map_sysconfig_engine"), &out);
        IVSysConfigInterface* s = static_cast<IVSysConfigInterface*>(out);
        // No name: the storage lives in memory only.
        if (s) s->Load(CVString(fuzzsupport::TempDir().c_str()), CVString(), CVString("fifo"), 20480, 0, 0, CVString());
        return s;
    }();
    return store;
}

bool ReadAll(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    IVSysConfigInterface* store = Store();
    FUZZ_CHECK(store != nullptr);
    const std::string path = fuzzsupport::TempDir() + "/legacy";
    const std::string bad = path + ".bad";
    std::remove(bad.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    int imported;
    {
        CSysConfigMan man;
        imported = man.LoadSysConfigMan(CVString(path.c_str()), store);
    }
    const bool record =
        size == 316 && (data[8] | data[9] << 8 | data[10] << 16 | static_cast<uint32_t>(data[11]) << 24) == 1010;
    if (record) FUZZ_CHECK(imported == 1);

    CVString account;
    FUZZ_CHECK(store->GetKey(CVString("accountname"), account) == 0);

    std::string kept;
    const bool left = ReadAll(path, kept) || ReadAll(bad, kept);
    FUZZ_CHECK(left == (imported != 1));
    if (left) FUZZ_CHECK(kept == std::string(reinterpret_cast<const char*>(data), size));
    std::remove(path.c_str());
    std::remove(bad.c_str());
    return 0;
}
