// Record shape and head rules of the usage records.
#include <gtest/gtest.h>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogManager.h"
#include "log_text.h"

using namespace _tavmo_framework;

namespace {

TEST(LogRecord, BuildRecordShapesOneCall) {
    CVBundle record;
    record.SetInt(S("stale"), 1);
    ASSERT_EQ(CLogManager::BuildRecord(nullptr, LOG_TYPE_2240, LOG_LEVEL_2, 1700000000123LL, S("wifi"),
                                       S("engine_longlink_login"), nullptr, record),
              1);
    EXPECT_FALSE(record.ContainsKey(S("stale")));
    EXPECT_FALSE(record.ContainsKey(S("ActParam")));
    EXPECT_DOUBLE_EQ(record.GetDouble(S("tm")), 1700000000.123);
    EXPECT_EQ(record.GetInt(S("lt")), 2240);
    EXPECT_EQ(record.GetInt(S("lv")), 2);
    EXPECT_EQ(record.GetStringOr(S("net")), S("wifi"));
    EXPECT_EQ(record.GetStringOr(S("act")), S("engine_longlink_login"));
    for (const char* key : {"abtest", "sesid", "rolde", "resid"}) EXPECT_FALSE(record.ContainsKey(S(key))) << key;
}

TEST(LogRecord, ParametersAndTheirInnerActParam) {
    CVBundle plain;
    plain.SetInt(S("x"), 5);
    CVBundle record;
    CLogManager::BuildRecord(nullptr, LOG_TYPE_1200, LOG_LEVEL_1, 999, CVString(), S("a"), &plain, record);
    ASSERT_NE(record.GetBundle(S("ActParam")), nullptr);
    EXPECT_EQ(*record.GetBundle(S("ActParam")), plain);
    EXPECT_DOUBLE_EQ(record.GetDouble(S("tm")), 0.999);

    CVBundle inner, wrapped;
    inner.SetString(S("poi"), S("p1"));
    wrapped.SetBundle(S("ActParam"), inner);
    wrapped.SetInt(S("other"), 1);
    CLogManager::BuildRecord(nullptr, LOG_TYPE_1200, LOG_LEVEL_1, 1000, CVString(), S("a"), &wrapped, record);
    ASSERT_NE(record.GetBundle(S("ActParam")), nullptr);
    EXPECT_EQ(*record.GetBundle(S("ActParam")), inner);

    CVBundle empty;
    CLogManager::BuildRecord(nullptr, LOG_TYPE_1200, LOG_LEVEL_1, 1000, CVString(), S("a"), &empty, record);
    EXPECT_TRUE(record.ContainsKey(S("ActParam")));
}

TEST(LogRecord, CacheStringsOnlyWhenSet) {
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    ASSERT_NE(cache, nullptr);
    cache->AddRef();
    cache->SetKey(S("abtest"), S("group-b"));
    cache->SetKey(S("resid"), S("r-7"));
    CVBundle record;
    CLogManager::BuildRecord(cache, LOG_TYPE_1100, LOG_LEVEL_1, 1, S("4g"), S("longlink_err"), nullptr, record);
    EXPECT_EQ(record.GetStringOr(S("abtest")), S("group-b"));
    EXPECT_EQ(record.GetStringOr(S("resid")), S("r-7"));
    EXPECT_FALSE(record.ContainsKey(S("sesid")));
    EXPECT_FALSE(record.ContainsKey(S("rolde")));
    cache->Release();
}

CVBundle ValidHead() {
    CVBundle head;
    for (const char* key : {"pd", "os", "sv", "ov", "ver", "cuid"}) head.SetString(S(key), S("v"));
    for (const char* key : {"sw", "sh", "mb"}) head.SetInt(S(key), 1);
    head.SetString(S("channel"), S("store"));
    head.SetString(S("path"), S("/data/logs"));
    head.SetString(S("test_url"), S("http://test"));
    head.SetString(S("extra"), S("kept"));
    return head;
}

TEST(LogHead, ValidityMovesTheChannel) {
    CVBundle head = ValidHead();
    ASSERT_EQ(CLogManager::IsHeadInfoValid(head), 1);
    EXPECT_EQ(head.GetStringOr(S("ch")), S("store"));
    for (const char* gone : {"channel", "path", "test_url"}) EXPECT_FALSE(head.ContainsKey(S(gone))) << gone;
    EXPECT_EQ(head.GetStringOr(S("extra")), S("kept"));
    EXPECT_EQ(head.GetInt(S("mb")), 1);
}

TEST(LogHead, InvalidHeadsStayAsTheyWere) {
    struct Case {
        const char* what;
        void (*change)(CVBundle&);
    };
    const Case cases[] = {
        {"no mb", [](CVBundle& h) { h.Remove(S("mb")); }},
        {"no cuid", [](CVBundle& h) { h.Remove(S("cuid")); }},
        {"empty channel", [](CVBundle& h) { h.SetString(S("channel"), CVString()); }},
        {"channel not a string", [](CVBundle& h) { h.SetInt(S("channel"), 3); }},
        {"no channel", [](CVBundle& h) { h.Remove(S("channel")); }},
    };
    for (const Case& c : cases) {
        CVBundle head = ValidHead();
        c.change(head);
        const CVBundle before = head;
        EXPECT_EQ(CLogManager::IsHeadInfoValid(head), 0) << c.what;
        EXPECT_EQ(head, before) << c.what;
    }
}

TEST(LogHead, CompareByVersionAndDropLevels) {
    CVBundle a, b;
    a.SetString(S("sv"), S("10.1"));
    b.SetString(S("sv"), S("10.1"));
    b.SetString(S("os"), S("other"));
    EXPECT_EQ(CLogManager::CompareFileHead(a, b), 1);
    b.SetString(S("sv"), S("10.2"));
    EXPECT_EQ(CLogManager::CompareFileHead(a, b), 0);
    EXPECT_EQ(CLogManager::CompareFileHead(CVBundle(), CVBundle()), 0);

    CVArray<CVBundle> records;
    for (int i = 0; i < 3; ++i) {
        CVBundle r;
        CLogManager::BuildRecord(nullptr, LOG_TYPE_1100, LOG_LEVEL_2, i, CVString(), S("a"), nullptr, r);
        records.Add(r);
    }
    EXPECT_EQ(CLogManager::RemoveNoUseKey(records), 1);
    for (int i = 0; i < records.GetSize(); ++i) {
        EXPECT_FALSE(records[i].ContainsKey(S("lv")));
        EXPECT_EQ(records[i].GetInt(S("lt")), 1100);
    }
}

}  // namespace
