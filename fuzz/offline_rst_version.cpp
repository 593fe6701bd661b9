// A city's latest-version reply through the offline city manager's
// RstVersion. Each input runs three ways: as raw bytes, as the body of a
// valid frame (a digest-checked "Result" part of type 1 and error 0 and an
// "OfflineVersion" part holding the bytes), and as the map text of that
// message. Properties: the answer is 0 or -1; elements come back only on
// 0 (on -1 the caller's array is untouched), each from a JSON object of
// the input's texts (no more elements than '{' bytes in the input); every
// block allocated is given back.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDOffline.h"
#include "app/comserver/VComServer.h"
#include "app/map/protocol/reply_frame.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;

namespace {

struct Manager {
    CZVDEDataCfg cfg;
    CZVMDOffline offline;
};

Manager& Get() {
    static Manager* manager = [] {
        CVComServer::InitComServer();
        g_FormatVersion = 4000;
        const std::string root = fuzzsupport::TempDir() + "/root/";
        mkdir(root.c_str(), 0755);
        for (const char* d : {"cfg/", "style/", "idr/", "vmp/", "vmp/h/", "tmp/", "import/"})
            mkdir((root + d).c_str(), 0755);
        Manager* m = new Manager();
        CVString c((root + "cfg/").c_str()), s((root + "style/").c_str()), i((root + "idr/").c_str()),
            v((root + "vmp/h/").c_str()), t((root + "tmp/").c_str());
        FUZZ_CHECK(m->cfg.Init(c, s, i, v, t) == 1);
        FUZZ_CHECK(m->offline.Init(CVString((root + "vmp/").c_str()), CVString((root + "import/").c_str()), &m->cfg,
                                   nullptr, nullptr) == 1);
        return m;
    }();
    return *manager;
}

void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

void Bytes(std::string& out, int field, const std::string& data) {
    Varint(out, (static_cast<uint64_t>(field) << 3) | 2);
    Varint(out, data.size());
    out += data;
}

// A frame of a Result part (type 1, error 0) and an OfflineVersion part.
std::string Frame(const std::string& version) {
    const std::string result("\x08\x01\x10\x00", 4);
    const std::string payload = result + version;
    char digest[33];
    FUZZ_CHECK(_tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), digest));
    std::string head;
    Bytes(head, 1, std::string(digest, 32));
    int at = 0;
    for (const auto& part : {std::make_pair(std::string("Result"), result),
                             std::make_pair(std::string("OfflineVersion"), version)}) {
        std::string d;
        Varint(d, 1 << 3);
        Varint(d, static_cast<uint64_t>(at));
        Varint(d, 2 << 3);
        Varint(d, part.second.size());
        Bytes(d, 3, part.first);
        Bytes(head, 3, d);
        at += static_cast<int>(part.second.size());
    }
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    return frame + head + payload;
}

void Check(std::string reply, const std::string& input) {
    Manager& m = Get();
    const long start = CVMem::LiveBlocks();
    {
        CVArray<CZVDCUserdatElement> elements;
        CZVDCUserdatElement sentinel;
        sentinel.cityId = -7;
        elements.Add(sentinel);
        char* data = reply.empty() ? nullptr : &reply[0];
        const int result = m.offline.RstVersion(data, static_cast<unsigned>(reply.size()), elements);
        FUZZ_CHECK(result == 0 || result == -1);
        if (result == -1) {
            FUZZ_CHECK(elements.GetSize() == 1 && elements[0].cityId == -7);
        } else {
            const long objects = static_cast<long>(std::count(input.begin(), input.end(), '{'));
            FUZZ_CHECK(elements.GetSize() <= objects);
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    Check(input, input);
    Check(Frame(input), input);
    std::string message;
    Bytes(message, 1, input);
    Check(Frame(message), input);
    return 0;
}
