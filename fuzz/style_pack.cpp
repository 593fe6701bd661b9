// Resource packs: the bytes as a ".rs" file. The load answers 0 to 3; on 0
// every file the head lists (read here with the same JSON reader, the later
// of a repeated name) answers its length and reads 1 exactly when its whole
// range lies in the file, with the file's bytes. What the reader holds
// after the load grows with the head, never with the numbers in it.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/map/style/ResPackFile.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

int Le32(const uint8_t* p) {
    return static_cast<int>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

struct Listed {
    int offset, length;
};

// The head's valid elements by name, the later one of a repeated name.
std::map<std::string, Listed> ListedFiles(const uint8_t* data, size_t size) {
    std::map<std::string, Listed> out;
    const int headLength = Le32(data + 10);
    std::string text(reinterpret_cast<const char*>(data) + CResPackFile::kHeaderLength, static_cast<size_t>(headLength));
    text = text.c_str();
    cJSON* head = cJSON_Parse(text.c_str(), 1);
    FUZZ_CHECK(head != nullptr);
    const cJSON* files = cJSON_GetObjectItem(head, "files");
    for (const cJSON* item = cJSON_GetFirstChild(files); item; item = cJSON_GetNext(item)) {
        const cJSON* p = cJSON_GetObjectItem(item, "p");
        const cJSON* l = cJSON_GetObjectItem(item, "l");
        const cJSON* n = cJSON_GetObjectItem(item, "n");
        if (cJSON_IsNumber(p) && cJSON_IsNumber(l) && cJSON_IsString(n) && n->valuestring)
            out[n->valuestring] = {p->valueint, l->valueint};
    }
    cJSON_Delete(head);
    (void)size;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzsupport::TempDir() + "/in.rs";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const long long bytesBefore = CVMem::LiveBytes();
    CResPackFile pack;
    const int result = pack.LoadResPackFile(CVString(path.c_str()));
    FUZZ_CHECK(result >= 0 && result <= 3);
    if (result != 0) return 0;
    FUZZ_CHECK(size >= CResPackFile::kHeaderLength);
    if (CVMem::KeepsLiveTable()) FUZZ_CHECK(CVMem::LiveBytes() - bytesBefore <= 64 * static_cast<long long>(size) + 4096);

    const long long dataArea = CResPackFile::kHeaderLength + static_cast<long long>(Le32(data + 10));
    for (const auto& entry : ListedFiles(data, size)) {
        const CVString name(entry.first.c_str());
        const Listed& l = entry.second;
        FUZZ_CHECK(pack.GetFileLength(name) == l.length);
        const bool inside = l.offset >= 0 && l.length >= 0 && dataArea + l.offset + l.length <= static_cast<long long>(size);
        if (!inside) {
            unsigned char one = 0;
            FUZZ_CHECK(pack.ReadFileContent(name, &one, 1) == 0);
            FUZZ_CHECK(pack.ReadFileContentNoChange(name, &one, l.length > 0 ? 1 : 0) == 0);
            continue;
        }
        std::vector<unsigned char> buffer(static_cast<size_t>(l.length) + 1);
        FUZZ_CHECK(pack.ReadFileContent(name, buffer.data(), l.length) == 1);
        FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + l.length, data + dataArea + l.offset));
        FUZZ_CHECK(pack.ReadFileContentNoChange(name, buffer.data(), l.length + 1) == 0);
        FUZZ_CHECK(pack.GetFileLength(name) == l.length);
    }
    return 0;
}
