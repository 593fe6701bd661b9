// Cloud texts of the log topic (CLogCloudControl::CloudUpdate) and long-link
// replies of timely batches (CLogNet::IsReplySuccess).
// The tables change only for a parseable "log" text with a "content" bundle,
// and then the result is 1; "handled" is set only for a "log" text. A reply
// counts as a success only when it parses as an object and holds no
// integral non-zero "result"."error".
#include <cstdint>
#include <string>

#include "app/base/logstatistics/LogEngine.h"
#include "app/base/logstatistics/LogNet.h"
#include "support/fuzz_check.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"

using namespace _tavmo_framework;

namespace {

struct Recorder : CVLogCloudObserver {
    int calls = 0;
    int SetLevelStrategy(_ELogType, _ELogUploadType) override { return ++calls; }
    int SetFilter(_ELogType, int) override { return ++calls; }
    int SetFileSize(int, int) override { return ++calls; }
    int SetEnable(int) override { return ++calls; }
    int SetLonglinkInteral(int) override { return ++calls; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CVString text = _tavmo_vi::CVCMMap::Utf8ToUnicode(bytes.c_str(), static_cast<int>(size));

    Recorder recorder;
    CLogCloudControl control;
    control.Init(&recorder);
    int handled = 0;
    const int result = control.CloudUpdate(text, handled);
    CVBundle parsed;
    const bool isBundle = parsed.InitWithString(text);
    const CVString* type = isBundle ? parsed.GetString(CVString("type")) : nullptr;
    const bool isLog = type && *type == CVString("log");
    const bool hasContent = isLog && parsed.GetBundle(CVString("content")) != nullptr;
    FUZZ_CHECK(handled == (isLog ? 1 : 0));
    FUZZ_CHECK(result == (hasContent ? 1 : 0));
    FUZZ_CHECK((recorder.calls > 0) == hasContent);

    const int success = CLogNet::IsReplySuccess(bytes.data(), static_cast<int>(size));
    if (success) {
        FUZZ_CHECK(isBundle);
        if (cJSON* json = cJSON_ParseWithLength(bytes.data(), size)) {
            const cJSON* res = cJSON_GetObjectItemCaseSensitive(json, "result");
            const cJSON* err = cJSON_IsObject(res) ? cJSON_GetObjectItemCaseSensitive(res, "error") : nullptr;
            const bool errorSet = cJSON_IsNumber(err) && err->valuedouble >= 1.0 && err->valuedouble < 2e9;
            cJSON_Delete(json);
            FUZZ_CHECK(!errorSet);
        }
    }
    return 0;
}
