#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace {

TEST(VJson, StrictParseOfValidAndInvalidTexts) {
    struct Case {
        const char* text;
        bool ok;
        int type;  // of the root
    } cases[] = {
        {"{\"a\":1}", true, cJSON_Object},
        {"  [1, 2, 3]  \n", true, cJSON_Array},
        {"\"text\"", true, cJSON_String},
        {"-12.5e2", true, cJSON_Number},
        {"true", true, cJSON_True},
        {"false", true, cJSON_False},
        {"null", true, cJSON_NULL},
        {"", false, 0},
        {"{\"a\":1", false, 0},        // incomplete: fails until the rest arrives
        {"{\"a\":1}{\"b\":2}", false, 0},  // two values
        {"{\"a\":1} trailing", false, 0},
        {"{a:1}", false, 0},
        {"[1,]", false, 0},
        {"\"unterminated", false, 0},
    };
    for (const Case& c : cases) {
        cJSON* root = cJSON_Parse(c.text, 1);
        EXPECT_EQ(c.ok, root != nullptr) << c.text;
        if (root) {
            EXPECT_EQ(c.type, root->type & 0xFF) << c.text;
            cJSON_Delete(root);
        }
    }
    cJSON* lenient = cJSON_Parse("{\"a\":1} trailing");
    EXPECT_NE(nullptr, lenient) << "the one-argument form accepts trailing text";
    cJSON_Delete(lenient);
    EXPECT_EQ(nullptr, cJSON_Parse(nullptr, 1));
}

TEST(VJson, TreeWalkAndItemValues) {
    cJSON* root = cJSON_Parse(
        "{\"num\":3.75,\"big\":1e12,\"neg\":-7,\"str\":\"128px\",\"u\":\"\\u5730x\",\"arr\":[10,20],\"Key\":1}", 1);
    ASSERT_NE(nullptr, root);
    const char* order[] = {"num", "big", "neg", "str", "u", "arr", "Key"};
    int i = 0;
    for (cJSON* item = cJSON_GetFirstChild(root); item; item = cJSON_GetNext(item), ++i) {
        ASSERT_LT(i, 7);
        EXPECT_STREQ(order[i], item->string);
    }
    EXPECT_EQ(7, i);

    cJSON* num = cJSON_GetObjectItem(root, "num");
    EXPECT_EQ(cJSON_Number, num->type);
    EXPECT_EQ(3, num->valueint);
    EXPECT_EQ(3.75, num->valuedouble);
    EXPECT_EQ(INT_MAX, cJSON_GetObjectItem(root, "big")->valueint) << "saturates";
    EXPECT_EQ(-7, cJSON_GetObjectItem(root, "neg")->valueint);
    cJSON* str = cJSON_GetObjectItem(root, "str");
    EXPECT_EQ(cJSON_String, str->type);
    EXPECT_EQ(128, str->valueint) << "a string item carries its leading number";
    EXPECT_EQ(128.0, str->valuedouble);
    EXPECT_STREQ("\xe5\x9c\xb0x", cJSON_GetObjectItem(root, "u")->valuestring);
    cJSON* arr = cJSON_GetObjectItem(root, "arr");
    EXPECT_EQ(cJSON_Array, arr->type);
    EXPECT_EQ(2, cJSON_GetArraySize(arr));
    EXPECT_EQ(20, cJSON_GetArrayItem(arr, 1)->valueint);
    EXPECT_EQ(nullptr, cJSON_GetObjectItem(root, "key")) << "keys match case-sensitively";
    EXPECT_NE(nullptr, cJSON_GetObjectItem(root, "Key"));
    cJSON_Delete(root);
}

TEST(VJson, BuildAndPrintFreedWithCVMem) {
    cJSON* obj = cJSON_CreateObject();
    cJSON_AddNumberToObject(obj, "month", 5);
    cJSON_AddStringToObject(obj, "city", "Beijing");
    cJSON* arr = cJSON_CreateArray();
    cJSON_AddItemToArray(arr, cJSON_CreateNumber(1));
    cJSON_AddItemToObject(obj, "list", arr);
    cJSON_ReplaceItemInObject(obj, "month", cJSON_CreateNumber(6));
    char* text = cJSON_PrintUnformatted(obj);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("{\"month\":6,\"city\":\"Beijing\",\"list\":[1]}", text);
    CVMem::Deallocate(text);
    cJSON_Delete(obj);
}

}  // namespace
