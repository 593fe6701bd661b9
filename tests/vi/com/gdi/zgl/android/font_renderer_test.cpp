// The Java font bridge over the host's EnvDrawText stand-in (box raster:
// every unit advances 0.6 x the font size, glyphs are solid boxes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/GlSurface.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "support/vitest/jvm.h"

extern "C" jboolean Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(JNIEnv*, jclass, jobject,
                                                                                    jobject);

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

const char kText[] = "vi/com/gdi/zgl/android/java/EnvDrawText.";

std::string Key(const char* member) { return std::string(kText) + member; }

std::u16string U(const char16_t* s) { return s; }
const unsigned short* P(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }

class FontBridge : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        Init_FontRenderer();
        ASSERT_TRUE(IsFontRendererBound());
        host::fake::Reset();
    }
    void TearDown() override {
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }

    int Calls(const char* member) { return host::fake::CountCalls(Key(member).c_str()); }

    // A Java bitmap of the config name filled with one ARGB colour.
    jobject Bitmap(int w, int h, const char* config, int argb) {
        jclass cls = env->FindClass("android/graphics/Bitmap");
        jclass configClass = env->FindClass("android/graphics/Bitmap$Config");
        jfieldID field = env->GetStaticFieldID(configClass, config, "Landroid/graphics/Bitmap$Config;");
        jobject cfg = env->GetStaticObjectField(configClass, field);
        jmethodID create = env->GetStaticMethodID(cls, "createBitmap",
                                                  "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
        jobject bmp = env->CallStaticObjectMethod(cls, create, w, h, cfg);
        jmethodID erase = env->GetMethodID(cls, "eraseColor", "(I)V");
        env->CallVoidMethod(bmp, erase, argb);
        return bmp;
    }
    void SetPixel(jobject bmp, int x, int y, int argb) {
        jclass cls = env->GetObjectClass(bmp);
        env->CallVoidMethod(bmp, env->GetMethodID(cls, "setPixel", "(III)V"), x, y, argb);
    }
};

// Runs first: before binding, every entry point fails quietly.
TEST_F(FontBridge, UnboundBridgeGivesNullImagesAndFalseMeasurements) {
    Release_FontRenderer();
    ASSERT_FALSE(IsFontRendererBound());
    const std::u16string text = U(u"AB");
    int w = 0, h = 0;
    float fw = -1, fh = -1;
    unsigned short widths[2] = {0, 0};
    EXPECT_EQ(GenTextAlphaImage(P(text), 2, 20, 0, 0, w, h), nullptr);
    EXPECT_EQ(CreateTextImageOS(P(text), 20, 0, &w, &h, nullptr, nullptr, 0xFF000000u, 0, 0, 0, false, 0), nullptr);
    EXPECT_FALSE(CreateTextImage(P(text), 20, 0, 0xFF000000u, 0, 0, 0, eTextAlignLeft));
    EXPECT_FALSE(MetricTextFontSizeOS(P(text), 2, 20, 0, fw, fh));
    EXPECT_FALSE(GetFontTextrueSize(P(text), 20, 0, widths, 1.0f));
    EXPECT_FALSE(JNI_IsSystemFontChanged());
    EXPECT_EQ(host::fake::TakeCalls().size(), 0u);
    Init_FontRenderer();
    EXPECT_TRUE(IsFontRendererBound());
}

TEST_F(FontBridge, CharacterWidthsAreCachedPerCharacterAndOncePerHanSize) {
    const std::u16string latin = U(u"AB");
    float w = 0, h = 0;
    ASSERT_TRUE(TextSizeMetrics::MetricTextFontSize(P(latin), 2, 20, 3, w, h));
    EXPECT_FLOAT_EQ(w, 24.0f);
    EXPECT_FLOAT_EQ(h, 20.0f);
    ASSERT_TRUE(TextSizeMetrics::MetricTextFontSize(P(latin), 2, 20, 3, w, h));
    EXPECT_EQ(Calls("getTextSizeExt"), 2) << "one call per letter, none the second time";

    host::fake::Reset();
    const std::u16string han = U(u"\u4e2d\u6587\u5b57");
    ASSERT_TRUE(TextSizeMetrics::MetricTextFontSize(P(han), 3, 30, 3, w, h));
    EXPECT_EQ(Calls("getTextSizeExt"), 1);
    EXPECT_FLOAT_EQ(w, 3 * 18.0f);

    // Outside the simple ranges: the whole text in one call, never cached.
    host::fake::Reset();
    const std::u16string arabic = U(u"a\u0600b");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(TextSizeMetrics::MetricTextFontSize(P(arabic), 3, 20, 3, w, h));
    EXPECT_EQ(Calls("getTextSizeExt"), 2);
    EXPECT_FLOAT_EQ(w, 36.0f);

    // Only the measured units decide: a complex unit after them does not.
    host::fake::Reset();
    const std::u16string tail = U(u"AB\u0600");
    ASSERT_TRUE(TextSizeMetrics::MetricTextFontSize(P(tail), 2, 20, 3, w, h));
    EXPECT_EQ(Calls("getTextSizeExt"), 0);
    EXPECT_FLOAT_EQ(w, 24.0f);
}

TEST(FontSizeCacheTable, EntriesKeepTheirFirstSizeInAndBeyondTheLockFreePages) {
    // Sizes far from the other tests' sizes; the last pairs outrun the pages
    // and live in the maps.
    FontSizeCache* cache = FontSizeCache::GetInstance();
    struct Entry {
        unsigned short character;
        float width;
    } entries[] = {
        {'A', 11}, {0x052F, 12}, {0x0530, 13}, {0xFF00, 14}, {0xFFEF, 15}, {0xFFF0, 16}, {0x3000, 17}, {0x0600, 18},
    };
    for (unsigned size = 5000; size < 5080; ++size) {
        const unsigned weight = size % 3;
        FontSizeCache::CharFontSize got{};
        EXPECT_FALSE(cache->FindChar('A', size, weight, got));
        EXPECT_FALSE(cache->FindHan(size, weight, got));
        for (const Entry& e : entries) {
            cache->InsertChar(e.character, size, weight, {e.width, float(size)});
            cache->InsertChar(e.character, size, weight, {99, 99});  // the first stays
        }
        cache->InsertHan(size, weight, {30, 31});
        cache->InsertHan(size, weight, {99, 99});
        for (const Entry& e : entries) {
            ASSERT_TRUE(cache->FindChar(e.character, size, weight, got)) << size << " " << e.character;
            EXPECT_EQ(got.width, e.width);
            EXPECT_EQ(got.height, float(size));
            EXPECT_FALSE(cache->FindChar(e.character, size, weight + 1, got));
        }
        ASSERT_TRUE(cache->FindHan(size, weight, got));
        EXPECT_EQ(got.width, 30);

        // A whole text: widths summed in order, Han ones once per character.
        const std::u16string text = U(u"A\uff00\u4e2d\u3000\u4e2d");
        float w = 0, h = 0;
        // Pages exist for the first pairs; beyond 64 pairs only the maps answer.
        const bool fast = cache->MeasureCached(P(text), 5, size, weight, w, h);
        if (size == 5000) {
            EXPECT_TRUE(fast);
        }
        if (size >= 5064) {
            EXPECT_FALSE(fast);
        }
        if (fast) {
            EXPECT_FLOAT_EQ(w, 11 + 14 + 17 + 2 * 30);
            EXPECT_FLOAT_EQ(h, std::max(31.0f, float(size)));
        }
        const std::u16string missing = U(u"AZ");
        EXPECT_FALSE(cache->MeasureCached(P(missing), 2, size, weight, w, h));
        const std::u16string complex = U(u"A\u0600");
        EXPECT_FALSE(cache->MeasureCached(P(complex), 2, size, weight, w, h)) << "not a simple text";
    }
}

TEST_F(FontBridge, MultiLineMetricsTakeTheWidestLineAndSumTheHeights) {
    CVString text("ab\\cde\\");
    float w = 0, h = 0;
    ASSERT_TRUE(TextSizeMetrics::GetTextMetrics(&text, 10, 1, w, h));
    EXPECT_FLOAT_EQ(w, 18.0f);
    EXPECT_FLOAT_EQ(h, 20.0f) << "two lines of 10, the empty last line adds nothing";
    CVString empty;
    EXPECT_FALSE(TextSizeMetrics::GetTextMetrics(&empty, 10, 1, w, h));
    EXPECT_FALSE(TextSizeMetrics::GetTextMetrics(nullptr, 10, 1, w, h));
}

TEST_F(FontBridge, ScaledWidthsAreMeasuredLargerAndDivided) {
    const std::u16string text = U(u"AB");
    unsigned short widths[2] = {0, 0};
    ASSERT_TRUE(GetFontTextrueSize(P(text), 20, 0, widths, 2.0f));
    const auto calls = host::fake::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Key("getTextSize") + "(AB,40,0)");
    EXPECT_EQ(widths[0], 12);
    EXPECT_EQ(widths[1], 12);
    EXPECT_FALSE(GetFontTextrueSize(P(U(u"")), 20, 0, widths, 2.0f));
    EXPECT_FALSE(GetFontTextrueSize(nullptr, 20, 0, widths, 2.0f));
}

TEST_F(FontBridge, AJavaExceptionIsClearedAndTakenAsFailure) {
    struct Case {
        const char* member;
        bool (*call)();
    };
    const Case cases[] = {
        {"getTextSizeExt",
         [] {
             float w = 0, h = 0;
             const std::u16string t = U(u"\u0600");
             return MetricTextFontSizeOS(P(t), 1, 20, 0, w, h);
         }},
        {"getTextSize",
         [] {
             unsigned short widths[1];
             return GetFontTextrueSizeOS(P(U(u"A")), 20, 0, widths);
         }},
        {"drawTextAlpha",
         [] {
             int w = 0, h = 0;
             unsigned char* p = GenTextAlphaImage(P(U(u"A")), 1, 20, 0, 0, w, h);
             ReleaseFontImage(p);
             return p != nullptr;
         }},
        {"drawTextExt",
         [] {
             int w = 0, h = 0, iw = 0, ih = 0;
             unsigned char* p =
                 JNI_GenTextImage(P(U(u"A")), 20, 0, &w, &h, &iw, &ih, 0xFF000000u, 0, 0, 0, false, 0);
             ReleaseFontImage(p);
             return p != nullptr;
         }},
        {"isSystemFontChanged", [] { return JNI_IsSystemFontChanged(); }},
    };
    host::fake::SetBool(Key("isSystemFontChanged").c_str(), true);
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.member << " works";
        host::fake::SetThrows(Key(c.member).c_str(), true);
        EXPECT_FALSE(c.call()) << c.member << " throwing";
        EXPECT_FALSE(env->ExceptionCheck()) << c.member;
        host::fake::SetThrows(Key(c.member).c_str(), false);
    }
}

TEST_F(FontBridge, ColoursReachJavaAsArgbAndAlignmentCodesPlaceTheText) {
    EXPECT_EQ(ToJavaColor(0x80FF0000u), 0x800000FFu);
    int w = 0, h = 0, iw = 0, ih = 0;
    unsigned char* pixels =
        JNI_GenTextImage(P(U(u"A")), 20, 0, &w, &h, &iw, &ih, 0x80FF0000u, 0x00000000u, 0, 0, false, 0);
    ASSERT_NE(pixels, nullptr);
    const auto calls = host::fake::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(",20,0," + std::to_string(static_cast<int32_t>(0x800000FFu)) + ","), std::string::npos)
        << calls[0];
    // Premultiplied half blue in the box.
    const unsigned char* inside = pixels + (10 * iw + 6) * 4;
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[2], 128);
    EXPECT_EQ(inside[3], 128);
    ReleaseFontImage(pixels);

    struct Case {
        int align;
        int firstInk;
    };
    const Case cases[] = {{0, 45}, {1, 1}, {2, 89}};  // 12-pixel text in a 100-pixel bitmap
    for (const Case& c : cases) {
        iw = 100;
        ih = 20;
        pixels = JNI_GenTextImage(P(U(u"A")), 20, 0, &w, &h, &iw, &ih, 0xFF000000u, 0, 0, 0, true, c.align);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(iw, 100);
        int first = -1;
        for (int x = 0; x < iw && first < 0; ++x) {
            if (pixels[(10 * iw + x) * 4 + 3] != 0) first = x;
        }
        EXPECT_EQ(first, c.firstInk) << "align " << c.align;
        ReleaseFontImage(pixels);
    }
}

TEST_F(FontBridge, AlphaAndImageFormsCarryTheRasterisedSize) {
    int w = 0, h = 0;
    unsigned char* mask = GenTextAlphaImage(P(U(u"AB")), 2, 20, 0, 1, w, h);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(w, 24 + 2);
    EXPECT_EQ(h, 20 + 2);
    EXPECT_EQ(mask[11 * w + 6], 255);
    EXPECT_EQ(mask[0], 0);
    ReleaseFontImage(mask);
    EXPECT_EQ(GenTextAlphaImage(P(U(u"AB")), 0, 20, 0, 0, w, h), nullptr);
    EXPECT_EQ(GenTextAlphaImage(P(U(u"AB")), 2, 0, 0, 0, w, h), nullptr);

    auto image = CreateTextImage(P(U(u"ABC")), 20, 0, 0xFF0000FFu, 0, 0, 0, eTextAlignLeft);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 36u);
    EXPECT_EQ(image->GetHeight(), 20u);
    EXPECT_EQ(image->GetFormat(), ImagePixelFormat::RGBA32);
    EXPECT_TRUE(image->HasPremultipliedAlpha());
    const unsigned char* red = image->GetPixels() + (10 * 36 + 6) * 4;
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[3], 255);
}

// The JVM's direct-buffer memory in use (the pool the stand-in Bitmap's
// pixels come from); -1 when it cannot be read.
long long DirectMemoryUsed(JNIEnv* env) {
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    jclass pool = env->FindClass("java/lang/management/BufferPoolMXBean");
    jclass list = env->FindClass("java/util/List");
    if (!factory || !pool || !list) return -1;
    jmethodID beans = env->GetStaticMethodID(factory, "getPlatformMXBeans", "(Ljava/lang/Class;)Ljava/util/List;");
    jobject all = env->CallStaticObjectMethod(factory, beans, pool);
    if (!all) return -1;
    const jint n = env->CallIntMethod(all, env->GetMethodID(list, "size", "()I"));
    for (jint i = 0; i < n; ++i) {
        jobject bean = env->CallObjectMethod(all, env->GetMethodID(list, "get", "(I)Ljava/lang/Object;"), i);
        auto name = static_cast<jstring>(env->CallObjectMethod(bean, env->GetMethodID(pool, "getName", "()Ljava/lang/String;")));
        const char* chars = env->GetStringUTFChars(name, nullptr);
        const bool direct = std::string(chars) == "direct";
        env->ReleaseStringUTFChars(name, chars);
        if (direct) return env->CallLongMethod(bean, env->GetMethodID(pool, "getMemoryUsed", "()J"));
    }
    return -1;
}

// Each image the bridge has Java draw is copied out and its bitmap freed at
// once: drawing hundreds leaves the JVM's native pixel memory where it was.
TEST_F(FontBridge, DrawnBitmapsAreFreedOnceCopied) {
    const long long before = DirectMemoryUsed(env);
    ASSERT_GE(before, 0);
    for (int i = 0; i < 200; ++i) {
        int w = 0, h = 0;
        unsigned char* mask = GenTextAlphaImage(P(U(u"ABCDEF")), 6, 40, 0, 1, w, h);
        ASSERT_NE(mask, nullptr);
        ReleaseFontImage(mask);
        ASSERT_TRUE(CreateTextImage(P(U(u"ABCDEF")), 40, 0, 0xFF0000FFu, 0, 0, 0, eTextAlignLeft));
    }
    // 200 of each would hold about 2.4 MB.
    EXPECT_LT(DirectMemoryUsed(env) - before, 64 * 1024);
}

TEST_F(FontBridge, BitmapsCompareByFormatSizeAndEveryByte) {
    jobject a = Bitmap(5, 3, "ARGB_8888", 0xff102030);
    jobject b = Bitmap(5, 3, "ARGB_8888", 0xff102030);
    EXPECT_TRUE(Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(env, nullptr, a, b));
    SetPixel(b, 4, 2, 0xff102031);
    EXPECT_FALSE(Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(env, nullptr, a, b))
        << "the last pixel differs";
    jobject alpha = Bitmap(20, 3, "ALPHA_8", 0);
    jobject zeros = Bitmap(5, 3, "ARGB_8888", 0);
    EXPECT_FALSE(Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(env, nullptr, zeros, alpha));
    EXPECT_FALSE(Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(env, nullptr, a, nullptr));
}

// A text texture drawn on a GL surface.
class FontTexture : public FontBridge {
protected:
    void SetUp() override {
        FontBridge::SetUp();
        std::string error;
        ASSERT_TRUE(surface.Create(128, 64, &error)) << error;
        engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, 128, 64);
        ASSERT_TRUE(engine);
    }
    void TearDown() override {
        engine.reset();
        surface.Destroy();
        FontBridge::TearDown();
    }

    host::GlSurface surface;
    std::shared_ptr<RenderEngine> engine;
};

TEST_F(FontTexture, TextTextureIsPowerOfTwoWithTheTextInItsTopLeft) {
    int w = 0, h = 0, tw = 0, th = 0;
    auto texture = CreateFontTextrue(engine, P(U(u"ABCDEFGH")), 20, 0, &w, &h, &tw, &th, 0xFFFFFFFFu, 0, 0, 0,
                                     eTextAlignLeft);
    ASSERT_TRUE(texture);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(tw, 128);
    EXPECT_EQ(th, 32);
    EXPECT_EQ(CreateFontTextrue(engine, P(U(u"")), 20, 0, &w, &h, &tw, &th, 0xFFFFFFFFu, 0, 0, 0, eTextAlignLeft),
              nullptr);

    auto render = engine->getRender();
    render->beginFrame(eClearAll, 0xFF000000u, 1.0f, 0);
    CTextureRenderer renderer;
    renderer.Init(engine);
    MVPMatrix_Uniforms ortho{};
    ortho.u_MVPMatrix[0] = 2.0f / 128;
    ortho.u_MVPMatrix[5] = 2.0f / 64;
    ortho.u_MVPMatrix[10] = 1.0f;
    ortho.u_MVPMatrix[12] = -1.0f;
    ortho.u_MVPMatrix[13] = -1.0f;
    ortho.u_MVPMatrix[15] = 1.0f;
    // The texture's first row at the top (y = 32), its whole 128 x 32 on screen.
    const _VPointF3 quad[4] = {{0, 32, 0}, {0, 0, 0}, {128, 0, 0}, {128, 32, 0}};
    const _VPointF2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    renderer.Draw(texture, quad, uv, 4, ortho.u_MVPMatrix);
    std::vector<uint8_t> frame(128 * 64 * 4);
    ASSERT_TRUE(render->getFrameBuffer(0, 0, 128, 64, frame.data()));
    int inside = 0, outside = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            const bool ink = frame[(y * 128 + x) * 4] > 64;
            const bool inText = x < 96 && y >= 32 - 20;
            (inText ? inside : outside) += ink ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 96 * 20 / 2);
    EXPECT_EQ(outside, 0);
}

}  // namespace
