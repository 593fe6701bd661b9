#define OPENSSL_SUPPRESS_DEPRECATED  // the reference: OpenSSL's DES block function
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "support/vitest/command.h"
#include "support/vitest/text.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"

using namespace walk_navi;
using _tavmo_vi::CVStartupDefaults;
using vitest::Utf8;

namespace {

const char kSalt[] = "s4lt-of-the-track-upload-2026";  // 29 characters

std::string Shell(const std::string& cmd) { return vitest::CommandAnswer(cmd); }

std::string TempFile(const std::string& name, const std::string& bytes) {
    // Other programs may run this suite at the same time: one name per process.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string LibcryptoDes(const std::string& plain, const char key[8]) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    std::string padded = plain;
    padded.resize((plain.size() + 7) / 8 * 8, '\0');
    std::string out(padded.size(), '\0');
    for (size_t b = 0; b < padded.size(); b += 8) {
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(&padded[b]), reinterpret_cast<DES_cblock*>(&out[b]), &ks,
                        DES_ENCRYPT);
    }
    return out;
}

class Settings : public ::testing::Test {
protected:
    void TearDown() override {
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_RECORD_SALT);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_DES_KEY);
    }
};

}  // namespace

TEST(NaviUtilityText, RoundingAndDistanceTexts) {
    struct {
        int in, out;
    } dists[] = {{0, 0},       {4, 0},       {99, 95},  {100, 100}, {999, 990}, {1000, 1000},
                 {1049, 1000}, {1050, 1100}, {-30, 0},  {-60, 0},   {-160, -100}};
    for (const auto& c : dists) {
        int out = 12345;
        CNaviUtility::AdjustDist(c.in, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    struct {
        int in, out;
    } times[] = {{59, 0}, {3599, 3540}, {3661, 3660}, {86399, 86340}, {86400, 86400}, {90061, 90000}};
    for (const auto& c : times) {
        int out = 12345;
        CNaviUtility::AdjustTime(c.in, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    struct {
        int in;
        const char* text;
    } texts[] = {{999, "999米"},          {1000, "1公里"},    {1001, "1.0公里"},
                 {1999, "1.9公里"},       {12345, "12.3公里"}, {0, "0米"}};
    for (const auto& c : texts) {
        CVString out("old");
        CNaviUtility::GenDistStr(c.in, out);
        EXPECT_EQ(Utf8(out), c.text) << c.in;
    }
}

TEST(NaviUtilityText, SplitStringMarksEmptyPieces) {
    struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"a,b", {"a", "b"}},  {"a,,b", {"a", "null", "b"}}, {",a", {"null", "a"}},
                 {"a,", {"a"}},        {"", {}},                     {"abc", {"abc"}}};
    for (const auto& c : cases) {
        CNaviAStringArray out;
        CNaviAString stale("stale");
        out.Add(stale);
        EXPECT_EQ(CNaviUtility::SplitString(c.text, out, ','), 1);
        ASSERT_EQ(out.GetSize(), static_cast<int>(c.pieces.size())) << c.text;
        for (int i = 0; i < out.GetSize(); ++i) EXPECT_STREQ(out[i].GetBuffer(), c.pieces[i].c_str()) << c.text;
    }
    CNaviAStringArray out;
    EXPECT_EQ(CNaviUtility::SplitString(nullptr, out, ','), 1);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(NaviUtilityText, CodeMappings) {
    struct {
        int turn, walk, ring, maneuver;
    } guides[] = {{5, 3, 1, 36}, {9, 6, 0, 56}, {0, 0, 0, 0},   {1, 0, 0, 2},   {31, 0, 0, 32},
                  {32, 0, 0, 40}, {47, 0, 0, 55}, {48, 0, 0, 0}, {-3, 0, 0, 0}, {1, 16, 0, 70}};
    for (const auto& c : guides) {
        _NE_Maneuver_Kind_Enum out = static_cast<_NE_Maneuver_Kind_Enum>(99);
        _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(c.turn);
        _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(c.walk);
        CNaviUtility::ChangeGuideCode(turn, walk, c.ring, out);
        EXPECT_EQ(out, c.maneuver) << c.turn << "/" << c.walk << "/" << c.ring;
    }
    struct {
        int type, before, after;
    } indoor[] = {{0, 17, 17}, {1, 0, 59}, {2, 0, 61}, {3, 0, 60}, {4, 0, 62}, {5, 17, 0}};
    for (const auto& c : indoor) {
        _NE_Maneuver_Kind_Enum out = static_cast<_NE_Maneuver_Kind_Enum>(c.before);
        CNaviUtility::ChangeIndoorGuideCode(static_cast<_NE_ConnectedPoiType_Enum>(c.type), out);
        EXPECT_EQ(out, c.after) << c.type;
    }
    const int walkTable[20] = {0, 34, 35, 37, 38, 39, 56, 56, 65, 36, 66, 34, 35, 67, 68, 0, 70, 70, 72, 72};
    for (int w = -1; w <= 20; ++w) {
        _NE_Maneuver_Kind_Enum out = static_cast<_NE_Maneuver_Kind_Enum>(99);
        CNaviUtility::ChangeWalkKindGuideCode(static_cast<_RP_Walk_Kind_Enum>(w), out);
        EXPECT_EQ(out, w >= 0 && w < 20 ? walkTable[w] : 0) << w;
    }
    _NE_Maneuver_Kind_Enum m;
    CNaviUtility::ChangeWalkKindInsertDirectGuideCode(static_cast<_RP_Walk_Kind_Enum>(18), m);
    EXPECT_EQ(m, 71);
    CNaviUtility::ChangeWalkKindInsertDirectGuideCode(static_cast<_RP_Walk_Kind_Enum>(3), m);
    EXPECT_EQ(m, 2);
    CNaviUtility::ChangeNoNeedGuideWalkKindGuideCode(static_cast<_RP_Walk_Kind_Enum>(13), m);
    EXPECT_EQ(m, 67);
    int code = -1;
    CNaviUtility::ChangeLocationType(static_cast<_NE_Locatin_Kind_Enum>(8), code);
    EXPECT_EQ(code, 2);
    CNaviUtility::ChangeLocationScene(static_cast<_NE_Location_Scene_Enum>(3), code);
    EXPECT_EQ(code, 0);

    // Each predicate's set, as a bit mask over walk kinds 0..19.
    auto mask = [](int (*pred)(_RP_Walk_Kind_Enum)) {
        unsigned bits = 0;
        for (int w = 0; w < 20; ++w) bits |= pred(static_cast<_RP_Walk_Kind_Enum>(w)) ? 1u << w : 0u;
        return bits;
    };
    EXPECT_EQ(mask(CNaviUtility::IsNeedShowIconWalkKind), 0x67FEu);
    EXPECT_EQ(mask(CNaviUtility::IsWalkKind), 0xF18FEu);
    EXPECT_EQ(mask(CNaviUtility::IsNoNeedGuideWalkKind), 0x6700u);
    EXPECT_EQ(mask(CNaviUtility::IsTurnBeforeWalkKind), 0x51800u);
    EXPECT_EQ(mask(CNaviUtility::IsNeedRoadNameWalkKind), 0x20000u);
    EXPECT_EQ(mask(CNaviUtility::IsNextStepHasWalkKind), 0x1880u);
    EXPECT_EQ(CNaviUtility::IsPassRoad(static_cast<_NE_Maneuver_Kind_Enum>(28)), 1);
    EXPECT_EQ(CNaviUtility::IsPassRoad(static_cast<_NE_Maneuver_Kind_Enum>(8)), 0);
}

TEST(NaviUtilityData, JsonWalkPanoImagesAndNullInput) {
    EXPECT_EQ(CNaviUtility::cJSON_GetFirstChild(nullptr), nullptr);
    EXPECT_EQ(CNaviUtility::cJSON_GetNext(nullptr), nullptr);
    cJSON* root = cJSON_Parse("{\"a\":1,\"b\":2}");
    ASSERT_NE(root, nullptr);
    cJSON* first = CNaviUtility::cJSON_GetFirstChild(root);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->string, "a");
    EXPECT_STREQ(CNaviUtility::cJSON_GetNext(first)->string, "b");
    cJSON_Delete(root);

    EXPECT_EQ(CNaviUtility::SerializeMessageFromBuffer(nullptr, nullptr, nullptr, 0), 0);

    long live = CVMem::LiveBlocks();
    char bytes[] = "panorama";
    _NE_PanoramaImage_t from{3, 8, bytes};
    _NE_PanoramaImage_t to{};
    CNaviUtility::ClonePanoImage(from, to);
    ASSERT_NE(to.bytes, nullptr);
    EXPECT_NE(to.bytes, bytes);
    EXPECT_EQ(std::string(to.bytes, to.length), "panorama");
    EXPECT_EQ(to.category, 3);
    CNaviUtility::ClonePanoImage(from, to);  // what to held is released
    EXPECT_EQ(CVMem::LiveBlocks(), live + 1);
    _NE_PanoramaImage_t lengthless{3, 0, to.bytes};
    CNaviUtility::ReleasePanoImage(lengthless);
    EXPECT_EQ(lengthless.bytes, to.bytes);
    EXPECT_EQ(lengthless.category, 3);
    CNaviUtility::ReleasePanoImage(to);
    EXPECT_EQ(to.bytes, nullptr);
    EXPECT_EQ(to.length, 0u);
    EXPECT_EQ(to.category, 0);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(NaviUtilityCipher, DesMatchesLibcryptoAndDeciphersBack) {
    const char key[] = "k3y-8byt and more";
    const std::string plain = "ninebytes";
    char* out = nullptr;
    int n = CNaviUtility::DesEncode(out, plain.data(), 9, key, 1);
    ASSERT_EQ(n, 16);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, 16), LibcryptoDes(plain, key));
    char* back = nullptr;
    ASSERT_EQ(CNaviUtility::DesEncode(back, out, 16, key, 0), 16);
    EXPECT_EQ(std::string(back, 9), plain);
    EXPECT_EQ(back[9], 0);
    NDelete(out);
    NDelete(back);

    for (int len = 1; len <= 8; ++len) {
        char* one = nullptr;
        EXPECT_EQ(CNaviUtility::DesEncode(one, "abcdefgh", len, key, 1), 8);
        NDelete(one);
    }
    char sentinel = 'x';
    char* untouched = &sentinel;
    EXPECT_EQ(CNaviUtility::DesEncode(untouched, "abc", 0, key, 1), -1);
    EXPECT_EQ(untouched, &sentinel);
    EXPECT_EQ(CNaviUtility::DesEncode(untouched, nullptr, 3, key, 1), -1);
    EXPECT_EQ(CNaviUtility::DesEncode(untouched, "abc", 3, nullptr, 1), -1);
    EXPECT_EQ(untouched, &sentinel);
}

TEST(NaviUtilityCipher, Base64OfTheCipherEqualsTheBase64Tool) {
    long live = CVMem::LiveBlocks();
    const char key[] = "12345678";
    const std::string plain = "cuid=abc&os=android&x=\xe5\x9c\xb0\xe5\x9b\xbe";
    char* text = nullptr;
    ASSERT_EQ(CNaviUtility::DesAndBase64Encode(&text, plain.data(), static_cast<int>(plain.size()), key), 1);
    std::string file = TempFile("walk_des.bin", LibcryptoDes(plain, key));
    EXPECT_EQ(std::string(text), Shell("base64 -w0 " + file));
    NDelete(text);
    EXPECT_EQ(CNaviUtility::DesAndBase64Encode(&text, plain.data(), 0, key), 0);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST_F(Settings, DefaultKeyCipherUsesTheSetting) {
    CVString out("kept");
    EXPECT_EQ(CNaviUtility::DesAndBase64EncodeWithDefaultKey(CVString(""), out), 0);
    EXPECT_EQ(Utf8(out), "kept");
    const char* key = "abcdefgh-and-twenty-two-more!!";  // 30 characters
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_DES_KEY, key));
    ASSERT_EQ(CNaviUtility::DesAndBase64EncodeWithDefaultKey(CVString("walk"), out), 1);
    std::string file = TempFile("walk_default.bin", LibcryptoDes("walk", key));
    EXPECT_EQ(Utf8(out), Shell("base64 -w0 " + file));
    EXPECT_FALSE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_DES_KEY, "short"));
    EXPECT_FALSE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_DES_KEY, "abcdefgh-and-twenty-two-more!\x01"));
}

TEST(NaviUtilityDigest, Md5OfTheUtf8TextAndCaseSensitiveCheck) {
    const std::string utf8 = "\xe6\xad\xa5\xe8\xa1\x8c\xe5\xaf\xbc\xe8\x88\xaa walk";
    CVString digest;
    ASSERT_EQ(CNaviUtility::MD5Encrypt(CVString(utf8.c_str()), digest), 1);
    std::string file = TempFile("walk_md5.txt", utf8);
    EXPECT_EQ(Utf8(digest), Shell("md5sum " + file + " | cut -d' ' -f1"));
    EXPECT_EQ(CNaviUtility::MD5Encrypt(CVString(""), digest), 0);
    EXPECT_TRUE(digest.IsEmpty());

    std::string lower = Shell("md5sum " + file + " | cut -d' ' -f1");
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(CNaviUtility::CheckData(utf8.data(), static_cast<int>(utf8.size()), CVString(lower.c_str())), 1);
    EXPECT_EQ(CNaviUtility::CheckData(utf8.data(), static_cast<int>(utf8.size()), CVString(upper.c_str())), 0);
    EXPECT_EQ(CNaviUtility::CheckData(nullptr, 5, CVString(lower.c_str())), 0);
    EXPECT_EQ(CNaviUtility::CheckData(utf8.data(), 0, CVString(lower.c_str())), 0);
}

TEST(NaviUtilityDigest, SignDesSignsWithTheTokenAndCiphersTheTextAlone) {
    const char key[] = "deskey88";
    CVString sign, cipher;
    ASSERT_EQ(CNaviUtility::GetSignDes(CVString("qt=walk&sn=1"), "tok", key, sign, cipher), 1);
    EXPECT_EQ(Utf8(sign), Shell("printf '%s' 'qt=walk&sn=1&token=tok' | md5sum | cut -d' ' -f1"));
    std::string file = TempFile("walk_sign.bin", LibcryptoDes("qt=walk&sn=1", key));
    EXPECT_EQ(Utf8(cipher), Shell("base64 -w0 " + file));

    CVString emptySign, emptyCipher("kept");
    EXPECT_EQ(CNaviUtility::GetSignDes(CVString(""), "tok", key, emptySign, emptyCipher), 0);
    EXPECT_EQ(Utf8(emptySign), Shell("printf '%s' '&token=tok' | md5sum | cut -d' ' -f1"));
    EXPECT_EQ(Utf8(emptyCipher), "kept");
}

TEST_F(Settings, UploadTextOfAnEmptyBundle) {
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_RECORD_SALT, kSalt));
    CVString out("old");
    CNaviUtility::UploadRecordBundleToString(CVBundle(), out);
    std::string sign = Shell(std::string("python3 -c \"import hashlib; print(hashlib.md5(b'cityId=&tripStartTime=&"
                                         "tripType=unknow&") +
                             kSalt + "').hexdigest())\"");
    ASSERT_EQ(sign.size(), 32u);
    EXPECT_EQ(Utf8(out), "cuid=&appVersion=&sessionId=&cityId=&tripStartTime=&tripDistance=&avgSpeed=&seInfo=&"
                         "tripType=unknow&os=android&uploadSign=" +
                             sign);
}

TEST_F(Settings, UploadTextEncodesValuesAndSignsTheRawOnes) {
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_RECORD_SALT, kSalt));
    CVBundle b;
    b.SetString(CVString("sessionId"), CVString("a&cityId=9"));
    b.SetInt(CVString("cityId"), 131);
    b.SetInt(CVString("tripStartTime"), 1700000000);
    b.SetString(CVString("tripType"), CVString("walk run"));
    b.SetString(CVString("idfArr"), CVString("r1,r2"));
    CVString out;
    CNaviUtility::UploadRecordBundleToString(b, out);
    std::string text = Utf8(out);
    EXPECT_NE(text.find("&sessionId=a%26cityId%3D9&"), std::string::npos) << text;
    EXPECT_EQ(text.find("cityId="), text.rfind("cityId=")) << text;  // one "cityId=" parameter
    EXPECT_NE(text.find("&cityId=131&"), std::string::npos) << text;
    EXPECT_NE(text.find("&idfArr=r1%2Cr2&tripType=walk%20run&os=android&"), std::string::npos) << text;
    std::string sign = Shell(std::string("python3 -c \"import hashlib; print(hashlib.md5(b'cityId=131&"
                                         "tripStartTime=1700000000&tripType=walk run&") +
                             kSalt + "').hexdigest())\"");
    EXPECT_EQ(text.substr(text.size() - 32), sign);
}

TEST_F(Settings, WithoutASaltTheSignStaysEmptyWithAWarning) {
    _tavmo_vi::CVLogCapture::Clear();
    CVString out;
    CNaviUtility::UploadRecordBundleToString(CVBundle(), out);
    std::string text = Utf8(out);
    EXPECT_EQ(text.substr(text.size() - 12), "&uploadSign=");
    EXPECT_TRUE(_tavmo_vi::CVLogCapture::Contains("no record salt"));

    EXPECT_FALSE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_RECORD_SALT, "twenty-eight-characters-salt"));
    EXPECT_EQ(CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_RECORD_SALT), "");
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_RECORD_SALT, kSalt));
    CVString sign;
    CNaviUtility::GenerateUploadRecordSign(CVString("1"), CVString("2"), CVString("3"), sign);
    EXPECT_EQ(sign.GetLength(), 32);
    for (const auto& r : _tavmo_vi::CVLogCapture::Records()) EXPECT_EQ(r.text.find(kSalt), std::string::npos);
}
