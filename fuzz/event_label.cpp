// Traffic event label from the event service's JSON. Input: a JSON text;
// when it is an object with "event", that item is read with the city code
// of its "city" number (131 otherwise); else the whole text is the event.
// An accepted event has the id "<city>_" followed by the start of the MD5
// of its values and texts (recomputed here), 31 characters in all, and the
// texts of its "title" and "des" items. A refused one has err 3 and leaves
// every field but the city code and time at its default.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "support/fuzz_check.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

bool SameText(const CVString& s, const cJSON* item) {
    return item && cJSON_IsString(item) && s.Compare(CVCMMap::Utf8ToUnicode(item->valuestring)) == 0;
}

std::string ExpectedDigest(const CZVDBGeoMEventLable& l) {
    char head[128];
    std::snprintf(head, sizeof(head), "%d,%d,%d,%d,%d,%d,%d", l.m_nX, l.m_nY, static_cast<int>(l.m_nPointCount),
                  l.m_nType, l.m_nStyle, l.m_nStartTime, l.m_nEndTime);
    std::vector<unsigned char> bytes;
    for (const char* p = head; *p; ++p) {
        bytes.push_back(static_cast<unsigned char>(*p));
        bytes.push_back(0);
    }
    for (const CVString* s : {&l.m_strTitle, &l.m_strDes}) {
        for (int i = 0; i < s->GetLength(); ++i) {
            bytes.push_back(static_cast<unsigned char>(s->GetAt(i) & 0xFF));
            bytes.push_back(static_cast<unsigned char>(s->GetAt(i) >> 8));
        }
    }
    unsigned char out[33] = {};
    MD5 md5;
    md5.MD5Check(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    return reinterpret_cast<char*>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const long start = CVMem::LiveBlocks();
    std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) return 0;
    {
        cJSON* event = root;
        int city = 131;
        if (cJSON_IsObject(root) && cJSON_GetObjectItem(root, "event")) {
            event = cJSON_GetObjectItem(root, "event");
            const cJSON* c = cJSON_GetObjectItem(root, "city");
            if (c && cJSON_IsNumber(c)) city = c->valueint;
        }
        CZVDBGeoMEventLable label;
        label.m_nCityCode = city;
        label.m_nTime = 42;
        int err = 0;
        int r = label.Read(event, err);
        FUZZ_CHECK(r == 0 || r == -1);
        FUZZ_CHECK(label.m_nCityCode == city && label.m_nTime == 42);
        FUZZ_CHECK(label.m_nPointCount == 0 && label.m_pPoints == nullptr);
        if (r == 0) {
            FUZZ_CHECK(cJSON_IsObject(event));
            FUZZ_CHECK(SameText(label.m_strTitle, cJSON_GetObjectItem(event, "title")));
            FUZZ_CHECK(SameText(label.m_strDes, cJSON_GetObjectItem(event, "des")));
            const cJSON* type = cJSON_GetObjectItem(event, "type");
            FUZZ_CHECK(type && cJSON_IsString(type) && label.m_nType == type->valueint);
            char prefix[16];
            int n = std::snprintf(prefix, sizeof(prefix), "%d_", city);
            std::string want = std::string(prefix) + ExpectedDigest(label);
            want.resize(31);
            FUZZ_CHECK(std::strlen(label.m_szId) == 31);
            FUZZ_CHECK(want == label.m_szId);
            for (int i = n; i < 31; ++i) {
                char ch = label.m_szId[i];
                FUZZ_CHECK((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
            }
        } else {
            FUZZ_CHECK(err == 3);
            FUZZ_CHECK(label.m_strTitle.IsEmpty() && label.m_strDes.IsEmpty());
            FUZZ_CHECK(label.m_nX == 0 && label.m_nY == 0 && label.m_nType == -1);
            FUZZ_CHECK(label.m_nStyle == 0 && label.m_nStartTime == 0 && label.m_nEndTime == 0);
            FUZZ_CHECK(label.m_szId[0] == 0);
        }
    }
    cJSON_Delete(root);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
