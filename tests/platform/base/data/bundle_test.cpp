#include <gtest/gtest.h>

#include <cmath>

#include "vi/vos/VBundle.h"
#include "vi/vos/VJson.h"

namespace {

CVArray<double> Doubles(std::initializer_list<double> v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    return a;
}

// A bundle with every kind, nested bundles and arrays.
CVBundle Sample() {
    CVBundle inner;
    inner.SetString("name", CVString(u"\u5317\u4eac \"quoted\"\n"));
    inner.SetDoubleArray("pts", Doubles({1.5, -2, 3e10}));
    CVBundle item;
    item.SetInt("id", 7);
    CVArray<CVBundle> items;
    items.Add(item);
    item.SetInt("id", 8);
    item.SetBundle("inner", inner);
    items.Add(item);
    CVArray<CVString> tags;
    tags.Add(CVString("a"));
    tags.Add(CVString(""));

    CVBundle b;
    b.SetInt("zoom", 18);
    b.SetBool("night", true);
    b.SetDouble("scale", 0.125);
    b.SetFloat("dis", 12.75f);
    b.SetLong("big", 1LL << 40);
    b.SetBundle("inner", inner);
    b.SetBundleArray("items", items);
    b.SetStringArray("tags", tags);
    return b;
}

TEST(VBundle, DeepCopySurvivesChangesToTheOriginal) {
    CVBundle original = Sample();
    CVBundle copy(original);
    CVBundle assigned;
    assigned.SetInt("old", 1);
    assigned = original;
    EXPECT_TRUE(copy == original);
    EXPECT_TRUE(assigned == original);
    EXPECT_FALSE(assigned.ContainsKey("old"));

    original.GetBundle("inner")->SetString("name", CVString("changed"));
    original.GetBundleArray("items")->GetAt(1).GetBundle("inner")->GetDoubleArray("pts")->SetAt(0, 99);
    original.GetStringArray("tags")->RemoveAll();
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(*copy.GetBundle("inner")->GetString("name") == CVString(u"\u5317\u4eac \"quoted\"\n"));
    EXPECT_EQ(1.5, (*copy.GetBundleArray("items")->GetAt(1).GetBundle("inner")->GetDoubleArray("pts"))[0]);
    EXPECT_EQ(2, copy.GetStringArray("tags")->GetSize());
    EXPECT_TRUE(copy == assigned);

    CVBundle self = Sample();
    self.SetBundle("me", self);
    EXPECT_TRUE(*self.GetBundle("me") == Sample());
}

TEST(VBundle, MissingKeysAndWrongKindsGiveDefaults) {
    CVBundle b = Sample();
    b.SetHandle("cb", &b);
    struct Case {
        const char* key;
    } keys[] = {{"absent"}, {"name"}, {"inner"}, {"tags"}, {"items"}, {"cb"}};
    for (const Case& c : keys) {
        EXPECT_EQ(0, b.GetInt(c.key)) << c.key;
        EXPECT_EQ(0.0, b.GetDouble(c.key)) << c.key;
        EXPECT_EQ(0.0f, b.GetFloat(c.key)) << c.key;
        EXPECT_FALSE(b.GetBool(c.key)) << c.key;
        EXPECT_EQ(nullptr, b.GetString(c.key)) << c.key;
        EXPECT_TRUE(b.GetStringOr(c.key).IsEmpty()) << c.key;
        EXPECT_EQ(nullptr, b.GetDoubleArray(c.key)) << c.key;
    }
    EXPECT_EQ(nullptr, b.GetBundle("tags"));
    EXPECT_EQ(nullptr, b.GetBundleArray("inner"));
    EXPECT_EQ(nullptr, b.GetStringArray("items"));
    EXPECT_EQ(nullptr, b.GetHandle("zoom"));
    EXPECT_EQ(&b, b.GetHandle("cb"));
    EXPECT_TRUE(b.GetStringOr("absent", CVString("def")) == "def");
    EXPECT_EQ(0, b.GetType("absent"));
}

TEST(VBundle, NumbersConvertBetweenIntFloatDoubleAndBool) {
    CVBundle b = Sample();
    EXPECT_EQ(2, b.GetType("dis"));
    EXPECT_EQ(2, b.GetType("zoom"));
    EXPECT_EQ(12, b.GetInt("dis")) << "a float read as int truncates";
    EXPECT_EQ(18.0, b.GetDouble("zoom"));
    EXPECT_EQ(1, b.GetInt("night"));
    EXPECT_TRUE(b.GetBool("zoom"));
    b.SetDouble("neg", -3.9);
    EXPECT_EQ(-3, b.GetInt("neg"));
    b.SetDouble("huge", 1e30);
    EXPECT_EQ(INT_MAX, b.GetInt("huge"));
    EXPECT_EQ(1LL << 40, b.GetLong("big"));
    EXPECT_EQ(INT_MAX, b.GetInt("big"));
}

TEST(VBundle, KeysKeepInsertionOrderWhenValuesAreReplaced) {
    CVBundle b;
    b.SetInt("c", 1);
    b.SetInt("a", 2);
    b.SetInt("b", 3);
    b.SetString("a", CVString("now a string"));
    CVArray<CVString> keys;
    b.GetKeys(keys);
    ASSERT_EQ(3, keys.GetSize());
    EXPECT_TRUE(keys[0] == "c");
    EXPECT_TRUE(keys[1] == "a");
    EXPECT_TRUE(keys[2] == "b");
    EXPECT_EQ(3, b.GetType("a"));
    EXPECT_EQ(0, b.GetInt("a"));
    EXPECT_TRUE(b.Remove("c"));
    EXPECT_FALSE(b.Remove("c"));
    b.SetInt("c", 4);
    keys.RemoveAll();
    b.GetKeys(keys);
    EXPECT_TRUE(keys[2] == "c");
    EXPECT_TRUE(b.ContainsKey("b"));
    EXPECT_FALSE(b.ContainsKey("B")) << "keys match exactly";
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
}

TEST(VBundle, JsonTextRoundTripsEveryKind) {
    CVBundle b = Sample();
    CVString text;
    ASSERT_TRUE(b.SerializeToString(text));
    CVBundle back;
    ASSERT_TRUE(back.InitWithString(text));
    EXPECT_TRUE(back == b);
    CVString again;
    back.SerializeToString(again);
    EXPECT_TRUE(again == text);
    EXPECT_EQ(0, text.Find(CVString("{\"zoom\":18,\"night\":true,\"scale\":0.125,\"dis\":12.75,\"big\":1099511627776,")));
}

TEST(VBundle, JsonTextMapping) {
    CVBundle b;
    ASSERT_TRUE(b.InitWithString(CVString(
        "{\"n\":null,\"e\":[],\"d\":[1,2.5],\"s\":[\"x\",\"\\u00e9\"],\"o\":{\"k\":false},"
        "\"bad\":[[1],[2]],\"mixed\":[1,\"a\"],\"str\":\"42abc\"}")));
    EXPECT_FALSE(b.ContainsKey("n"));
    EXPECT_EQ(7, b.GetType("e")) << "an empty array is a bundle array";
    EXPECT_EQ(5, b.GetType("d"));
    EXPECT_EQ(2.5, (*b.GetDoubleArray("d"))[1]);
    ASSERT_EQ(6, b.GetType("s"));
    EXPECT_EQ(0xE9, (*b.GetStringArray("s"))[1][0]);
    EXPECT_EQ(4, b.GetType("o"));
    EXPECT_EQ(1, b.GetBundle("o")->GetType("k"));
    EXPECT_FALSE(b.ContainsKey("bad"));
    EXPECT_FALSE(b.ContainsKey("mixed"));
    EXPECT_EQ(0, b.GetInt("str")) << "strings do not read as numbers";

    const char* invalid[] = {"", "[1,2]", "{\"a\":1", "{\"a\":1} x", "nonsense", "42"};
    for (const char* t : invalid) {
        CVBundle bad = Sample();
        EXPECT_FALSE(bad.InitWithString(CVString(t))) << t;
        EXPECT_TRUE(bad.IsEmpty()) << t;
    }
}

TEST(VBundle, JsonNumbersBeyondTheDoubleRangeSurviveASecondReading) {
    const char* texts[] = {"{\"a\":1e999}", "{\"a\":-1e999,\"b\":2}", "{\"d\":[1e999,2,-1e400]}",
                           "{\"o\":{\"d\":[3,1e999]}}"};
    for (const char* t : texts) {
        CVBundle first;
        ASSERT_TRUE(first.InitWithString(CVString(t))) << t;
        CVString text;
        first.SerializeToString(text);
        CVBundle second;
        ASSERT_TRUE(second.InitWithString(text)) << t;
        EXPECT_TRUE(second == first) << t;
        CVString again;
        second.SerializeToString(again);
        EXPECT_TRUE(again == text) << t;
    }
    CVBundle b;
    ASSERT_TRUE(b.InitWithString(CVString("{\"d\":[1e999,2,-1e999]}")));
    ASSERT_EQ(3, b.GetDoubleArray("d")->GetSize());
    EXPECT_EQ(HUGE_VAL, (*b.GetDoubleArray("d"))[0]);
    EXPECT_EQ(-HUGE_VAL, (*b.GetDoubleArray("d"))[2]);
}

TEST(VBundle, InitWithJsonObjectReadsASubtree) {
    cJSON* root = cJSON_Parse("{\"sgeo\":{\"type\":2,\"bound\":[1,2,3,4]}}", 1);
    ASSERT_NE(nullptr, root);
    CVBundle b;
    EXPECT_TRUE(b.InitWithJsonObject(cJSON_GetObjectItem(root, "sgeo")));
    EXPECT_EQ(2, b.GetInt("type"));
    EXPECT_EQ(4, b.GetDoubleArray("bound")->GetSize());
    EXPECT_FALSE(b.InitWithJsonObject(nullptr));
    cJSON_Delete(root);
}

}  // namespace
