#include "app/base/logstatistics/LogManager.h"

namespace _tavmo_framework {

namespace {

const char* const kCacheKeys[] = {"abtest", "sesid", "rolde", "resid"};
const char* const kHeadKeys[] = {"pd", "os", "sv", "ov", "sw", "sh", "mb", "ver", "cuid"};
const char kActParam[] = "ActParam";

}  // namespace

int CLogManager::BuildRecord(IVCommonMemCacheInterface* cache, _ELogType type, _ELogLevel level, long long timeMs,
                             const CVString& net, const CVString& action, const CVBundle* parameters,
                             CVBundle& record) {
    record.Clear();
    const double seconds = static_cast<double>(timeMs / 1000) + static_cast<double>(timeMs % 1000) / 1000.0;
    record.SetDouble(CVString("tm"), seconds);
    record.SetInt(CVString("lt"), type);
    record.SetInt(CVString("lv"), level);
    record.SetString(CVString("net"), net);
    record.SetString(CVString("act"), action);
    if (cache) {
        for (const char* key : kCacheKeys) {
            const CVString name(key);
            CVString value;
            if (cache->GetKey(name, value) && !value.IsEmpty()) record.SetString(name, value);
        }
    }
    if (parameters) {
        const CVString name(kActParam);
        const CVBundle* inner = parameters->GetBundle(name);
        record.SetBundle(name, inner ? *inner : *parameters);
    }
    return 1;
}

int CLogManager::IsHeadInfoValid(CVBundle& head) {
    for (const char* key : kHeadKeys) {
        if (!head.ContainsKey(CVString(key))) return 0;
    }
    const CVString channelKey("channel");
    const CVString* channel = head.GetString(channelKey);
    if (!channel || channel->IsEmpty()) return 0;
    const CVString value = *channel;
    head.Remove(channelKey);
    head.SetString(CVString("ch"), value);
    head.Remove(CVString("path"));
    head.Remove(CVString("test_url"));
    return 1;
}

int CLogManager::CompareFileHead(const CVBundle& a, const CVBundle& b) {
    const CVString key("sv");
    const CVString* left = a.GetString(key);
    const CVString* right = b.GetString(key);
    return left && right && *left == *right ? 1 : 0;
}

int CLogManager::RemoveNoUseKey(CVArray<CVBundle>& records) {
    const CVString key("lv");
    for (int i = 0; i < records.GetSize(); ++i) records[i].Remove(key);
    return 1;
}

}  // namespace _tavmo_framework
