#include "vi/com/gdi/zgl/android/font_renderer.h"

#include <android/bitmap.h>
#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "vi/com/image/vimage.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/JVMContainer.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

const char kClassPath[] = "vi/com/gdi/zgl/android/java/EnvDrawText";

// The bound class and methods; written under g_bindMutex, read lock-free
// once g_bound is seen true.
std::mutex g_bindMutex;
std::atomic<bool> g_bound{false};
jclass g_class = nullptr;
jmethodID g_getTextSizeExt = nullptr;
jmethodID g_getTextSize = nullptr;
jmethodID g_drawTextExt = nullptr;
jmethodID g_drawTextAlpha = nullptr;
jmethodID g_isSystemFontChanged = nullptr;
jmethodID g_recycle = nullptr;  // Bitmap.recycle

JNIEnv* Env() {
    JNIEnv* env = nullptr;
    if (JVMContainer::GetJVM() == nullptr) return nullptr;
    if (JVMContainer::GetEnvironment(&env) != 0) return nullptr;
    return env;
}

// Clears a pending Java exception; true (and a log line) when there was one.
bool TakeException(JNIEnv* env, const char* method) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    CVLog::LogTag(kLogWarn, "VLog", "EnvDrawText.%s threw; taken as failure", method);
    return true;
}

int Length(const unsigned short* text) { return text != nullptr ? static_cast<int>(V_wcslen(text)) : 0; }

jstring NewText(JNIEnv* env, const unsigned short* text, int length) {
    jstring s = env->NewString(reinterpret_cast<const jchar*>(text), length);
    if (s == nullptr) env->ExceptionClear();
    return s;
}

// Frees a bitmap the text class drew (Bitmap.recycle, as on a device: its
// pixels go now, not at the next collection) and its local reference.
void DropBitmap(JNIEnv* env, jobject bitmap) {
    if (bitmap == nullptr) return;
    if (g_recycle != nullptr) {
        env->CallVoidMethod(bitmap, g_recycle);
        TakeException(env, "recycle");
    }
    env->DeleteLocalRef(bitmap);
}

// Copies a bitmap of the given format row by row into a packed block
// (malloc'd; CVMem::Deallocate and free both release it). Null when the
// format differs, the bitmap is empty or its pixels cannot be read.
unsigned char* CopyBitmap(JNIEnv* env, jobject bitmap, int format, int bytesPerPixel, int& width, int& height) {
    AndroidBitmapInfo info;
    if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
    if (info.format != format || info.width == 0 || info.height == 0) return nullptr;
    const size_t row = static_cast<size_t>(info.width) * bytesPerPixel;
    if (info.stride < row || info.width > 0x7FFF || info.height > 0x7FFF) return nullptr;
    void* pixels = nullptr;
    if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS || pixels == nullptr) {
        return nullptr;
    }
    unsigned char* out = static_cast<unsigned char*>(std::malloc(row * info.height));
    if (out != nullptr) {
        for (uint32_t y = 0; y < info.height; ++y) {
            std::memcpy(out + row * y, static_cast<const unsigned char*>(pixels) + static_cast<size_t>(info.stride) * y,
                        row);
        }
        width = static_cast<int>(info.width);
        height = static_cast<int>(info.height);
    }
    AndroidBitmap_unlockPixels(env, bitmap);
    return out;
}

bool IsHan(unsigned short c) { return c >= 0x4E00 && c <= 0x9FA5; }

}  // namespace

bool IsSupportAlphaFont() { return true; }
int GetTextSDFFontSize() { return 50; }
int GetWaterMarkSDFFontSize() { return 128; }

unsigned int ToJavaColor(unsigned int c) { return (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | ((c >> 16) & 0xFFu); }

void Init_FontRenderer() {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (g_bound.load(std::memory_order_acquire)) return;
    JNIEnv* env = Env();
    if (env == nullptr) return;
    jclass local = env->FindClass(kClassPath);
    if (local == nullptr) {
        env->ExceptionClear();
        local = JVMContainer::FindClass(env, kClassPath);
        if (local == nullptr) {
            env->ExceptionClear();
            return;
        }
    }
    g_class = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (g_class == nullptr) return;
    g_getTextSizeExt = GetStaticMethodID(env, g_class, "getTextSizeExt", "(Ljava/lang/String;II)[F");
    g_getTextSize = GetStaticMethodID(env, g_class, "getTextSize", "(Ljava/lang/String;II)[S");
    g_drawTextExt =
        GetStaticMethodID(env, g_class, "drawTextExt", "(Ljava/lang/String;II[IIIIII)Landroid/graphics/Bitmap;");
    g_drawTextAlpha = GetStaticMethodID(env, g_class, "drawTextAlpha", "(Ljava/lang/String;III)Landroid/graphics/Bitmap;");
    g_isSystemFontChanged = GetStaticMethodID(env, g_class, "isSystemFontChanged", "()Z");
    jclass bitmap = env->FindClass("android/graphics/Bitmap");
    if (bitmap == nullptr) {
        env->ExceptionClear();
        bitmap = JVMContainer::FindClass(env, "android/graphics/Bitmap");
    }
    if (bitmap != nullptr) {
        g_recycle = env->GetMethodID(bitmap, "recycle", "()V");
        env->DeleteLocalRef(bitmap);
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    g_bound.store(true, std::memory_order_release);
}

void Release_FontRenderer() {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    if (!g_bound.load(std::memory_order_acquire)) return;
    g_bound.store(false, std::memory_order_release);
    JNIEnv* env = Env();
    if (env != nullptr && g_class != nullptr) env->DeleteGlobalRef(g_class);
    g_class = nullptr;
    g_getTextSizeExt = g_getTextSize = g_drawTextExt = g_drawTextAlpha = g_isSystemFontChanged = g_recycle = nullptr;
}

bool IsFontRendererBound() { return g_bound.load(std::memory_order_acquire); }

bool JNI_IsSystemFontChanged() {
    if (!IsFontRendererBound() || g_isSystemFontChanged == nullptr) return false;
    JNIEnv* env = Env();
    if (env == nullptr) return false;
    const jboolean changed = env->CallStaticBooleanMethod(g_class, g_isSystemFontChanged);
    if (TakeException(env, "isSystemFontChanged")) return false;
    return changed != JNI_FALSE;
}

bool FontDetector::IsSystemFontChanged() { return JNI_IsSystemFontChanged(); }

unsigned char* JNI_GenTextImage(const unsigned short* text, int fontSize, int fontWeight, int* width, int* height,
                                int* imageWidth, int* imageHeight, unsigned textColor, unsigned haloColor,
                                unsigned backgroundColor, int haloWidth, bool withImageSize, int align) {
    if (text == nullptr || !IsFontRendererBound() || g_drawTextExt == nullptr) return nullptr;
    if (withImageSize && (imageWidth == nullptr || imageHeight == nullptr)) return nullptr;
    JNIEnv* env = Env();
    if (env == nullptr) return nullptr;
    jstring string = NewText(env, text, Length(text));
    if (string == nullptr) return nullptr;
    jintArray sizes = env->NewIntArray(withImageSize ? 4 : 2);
    if (sizes == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(string);
        return nullptr;
    }
    if (withImageSize) {
        const jint wanted[2] = {*imageWidth, *imageHeight};
        env->SetIntArrayRegion(sizes, 2, 2, wanted);
    }
    jobject bitmap = env->CallStaticObjectMethod(
        g_class, g_drawTextExt, string, fontSize, fontWeight, sizes, static_cast<jint>(ToJavaColor(textColor)),
        static_cast<jint>(ToJavaColor(haloColor)), static_cast<jint>(ToJavaColor(backgroundColor)), haloWidth, align);
    const bool threw = TakeException(env, "drawTextExt");
    jint got[4] = {0, 0, 0, 0};
    if (!threw) env->GetIntArrayRegion(sizes, 0, withImageSize ? 4 : 2, got);
    env->DeleteLocalRef(sizes);
    env->DeleteLocalRef(string);
    if (threw || bitmap == nullptr) {
        if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
        return nullptr;
    }
    int bw = 0, bh = 0;
    unsigned char* pixels = CopyBitmap(env, bitmap, ANDROID_BITMAP_FORMAT_RGBA_8888, 4, bw, bh);
    DropBitmap(env, bitmap);
    if (pixels == nullptr) return nullptr;
    if (width != nullptr) *width = got[0];
    if (height != nullptr) *height = got[1];
    // The pixels' own size, whatever was reported: readers of the block use it.
    if (imageWidth != nullptr) *imageWidth = bw;
    if (imageHeight != nullptr) *imageHeight = bh;
    return pixels;
}

unsigned char* CreateTextImageOS(const unsigned short* text, int fontSize, int fontWeight, int* width, int* height,
                                 int* imageWidth, int* imageHeight, unsigned textColor, unsigned haloColor,
                                 unsigned backgroundColor, int haloWidth, bool withImageSize, int align) {
    if (text == nullptr || text[0] == 0) return nullptr;
    return JNI_GenTextImage(text, fontSize, fontWeight, width, height, imageWidth, imageHeight, textColor, haloColor,
                            backgroundColor, haloWidth, withImageSize, align);
}

unsigned char* CreateTextImage(const unsigned short* text, tagFontStyle& style, CVSize& size, CVSize& imageSize,
                               TextAlignedType align) {
    int w = 0, h = 0, iw = 0, ih = 0;
    unsigned char* pixels = CreateTextImageOS(text, style.fontSize, style.fontWeight, &w, &h, &iw, &ih,
                                              style.textColor, style.haloColor, style.backgroundColor,
                                              style.haloWidth, false, align);
    if (pixels != nullptr) {
        size = CVSize(w, h);
        imageSize = CVSize(iw, ih);
    }
    return pixels;
}

unsigned char* CreateTextImageEx(const unsigned short* text, tagFontStyle& style, CVSize& size,
                                 TextAlignedType align) {
    CVSize imageSize;
    unsigned char* pixels = CreateTextImage(text, style, imageSize, imageSize, align);
    // The pixels' size: what a reader of the block needs.
    if (pixels != nullptr) size = imageSize;
    return pixels;
}

std::shared_ptr<VImage> CreateTextImage(const unsigned short* text, int fontSize, int fontWeight, unsigned textColor,
                                        unsigned haloColor, unsigned backgroundColor, int haloWidth,
                                        TextAlignedType align) {
    int w = 0, h = 0, iw = 0, ih = 0;
    unsigned char* pixels = JNI_GenTextImage(text, fontSize, fontWeight, &w, &h, &iw, &ih, textColor, haloColor,
                                             backgroundColor, haloWidth, false, align);
    if (pixels == nullptr) return nullptr;
    auto image = std::make_shared<VImage>();
    image->SetImageInfo(ImagePixelFormat::RGBA32, static_cast<unsigned>(iw), static_cast<unsigned>(ih), pixels, free,
                        nullptr);
    image->SetPremultipliedAlpha(true);
    return image;
}

unsigned char* GenTextAlphaImage(const unsigned short* text, int length, int fontSize, int fontWeight, int haloWidth,
                                 int& width, int& height) {
    width = 0;
    height = 0;
    if (text == nullptr || length <= 0 || fontSize == 0 || !IsFontRendererBound() || g_drawTextAlpha == nullptr) {
        return nullptr;
    }
    JNIEnv* env = Env();
    if (env == nullptr) return nullptr;
    jstring string = NewText(env, text, length);
    if (string == nullptr) return nullptr;
    jobject bitmap = env->CallStaticObjectMethod(g_class, g_drawTextAlpha, string, fontSize, fontWeight, haloWidth);
    const bool threw = TakeException(env, "drawTextAlpha");
    env->DeleteLocalRef(string);
    if (threw || bitmap == nullptr) {
        if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
        return nullptr;
    }
    int w = 0, h = 0;
    unsigned char* pixels = CopyBitmap(env, bitmap, ANDROID_BITMAP_FORMAT_A_8, 1, w, h);
    DropBitmap(env, bitmap);
    if (pixels != nullptr) {
        width = w;
        height = h;
    }
    return pixels;
}

std::shared_ptr<RenderTexture> CreateFontTextrue(const std::shared_ptr<RenderEngine>& engine,
                                                 const unsigned short* text, int fontSize, int fontWeight,
                                                 int* width, int* height, int* textureWidth, int* textureHeight,
                                                 unsigned textColor, unsigned haloColor, unsigned backgroundColor,
                                                 int haloWidth, int align) {
    return CreateFontTextrueOS(engine, text, fontSize, fontWeight, width, height, textureWidth, textureHeight,
                               textColor, haloColor, backgroundColor, haloWidth, align);
}

std::shared_ptr<RenderTexture> CreateFontTextrueOS(const std::shared_ptr<RenderEngine>& engine,
                                                   const unsigned short* text, int fontSize, int fontWeight,
                                                   int* width, int* height, int* textureWidth, int* textureHeight,
                                                   unsigned textColor, unsigned haloColor, unsigned backgroundColor,
                                                   int haloWidth, int align) {
    if (text == nullptr || text[0] == 0 || !engine) return nullptr;
    int w = 0, h = 0, iw = 0, ih = 0;
    unsigned char* pixels = JNI_GenTextImage(text, fontSize, fontWeight, &w, &h, &iw, &ih, textColor, haloColor,
                                             backgroundColor, haloWidth, false, align);
    if (pixels == nullptr) return nullptr;
    // The texture holds at least the pixels handed back.
    unsigned tw = static_cast<unsigned>(std::max(w, iw));
    unsigned th = static_cast<unsigned>(std::max(h, ih));
    if (!engine->isSupportsNPOT()) {
        tw = V_NextPowerOfTwo(tw);
        th = V_NextPowerOfTwo(th);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (textureWidth != nullptr) *textureWidth = static_cast<int>(tw);
    if (textureHeight != nullptr) *textureHeight = static_cast<int>(th);
    TextureDescriptor descriptor;
    descriptor.format = eTextureFormatRGBA8888;
    descriptor.width = tw;
    descriptor.height = th;
    std::shared_ptr<RenderTexture> texture = engine->createTextureWithDescriptor(descriptor);
    if (texture) {
        Render_Region region;
        region.width = static_cast<uint32_t>(iw);
        region.height = ih;
        texture->replaceRegion(region, pixels, 0);
    }
    std::free(pixels);
    return texture;
}

void ReleaseFontImage(void* image) { CVMem::Deallocate(image); }

bool JNI_GenTextTextrueSize(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths) {
    if (text == nullptr || widths == nullptr || !IsFontRendererBound() || g_getTextSize == nullptr) return false;
    JNIEnv* env = Env();
    if (env == nullptr) return false;
    const int length = Length(text);
    jstring string = NewText(env, text, length);
    if (string == nullptr) return false;
    jshortArray result =
        static_cast<jshortArray>(env->CallStaticObjectMethod(g_class, g_getTextSize, string, fontSize, fontWeight));
    const bool threw = TakeException(env, "getTextSize");
    env->DeleteLocalRef(string);
    if (threw) return false;
    if (result == nullptr) return length == 0;
    bool ok = env->GetArrayLength(result) == length;
    if (ok && length > 0) env->GetShortArrayRegion(result, 0, length, reinterpret_cast<jshort*>(widths));
    env->DeleteLocalRef(result);
    return ok;
}

bool GetFontTextrueSizeOS(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths) {
    if (text == nullptr || widths == nullptr || text[0] == 0) return false;
    return JNI_GenTextTextrueSize(text, fontSize, fontWeight, widths);
}

bool GetFontTextrueSize(const unsigned short* text, int fontSize, int fontWeight, unsigned short* widths,
                        float scale) {
    if (!(scale > 0.0f)) return false;
    const unsigned size = static_cast<unsigned>(static_cast<float>(fontSize) * scale);
    const bool ok = GetFontTextrueSizeOS(text, static_cast<int>(size), fontWeight, widths);
    if (!ok) return false;
    const float inverse = 1.0f / scale;
    const int length = Length(text);
    for (int i = 0; i < length; ++i) {
        widths[i] = static_cast<unsigned short>(static_cast<float>(widths[i]) * inverse);
    }
    return true;
}

bool MetricTextFontSizeOS(const unsigned short* text, int length, int fontSize, int fontWeight, float& width,
                          float& height) {
    if (text == nullptr || length < 0 || !IsFontRendererBound() || g_getTextSizeExt == nullptr) return false;
    JNIEnv* env = Env();
    if (env == nullptr) return false;
    jstring string = NewText(env, text, length);
    if (string == nullptr) return false;
    jfloatArray result =
        static_cast<jfloatArray>(env->CallStaticObjectMethod(g_class, g_getTextSizeExt, string, fontSize, fontWeight));
    const bool threw = TakeException(env, "getTextSizeExt");
    env->DeleteLocalRef(string);
    if (threw || result == nullptr) return false;
    bool ok = env->GetArrayLength(result) == 2;
    if (ok) {
        jfloat wh[2];
        env->GetFloatArrayRegion(result, 0, 2, wh);
        width = wh[0];
        height = wh[1];
    }
    env->DeleteLocalRef(result);
    return ok;
}

bool IsSimpleText(const unsigned short* text, int length) {
    for (int i = 0; i < length; ++i) {
        const unsigned short c = text[i];
        if (c <= 0x052F || IsHan(c) || (c >= 0xFF00 && c <= 0xFFEF) || c == 0x3000) continue;
        return false;
    }
    return true;
}

bool TextSizeMetrics::MetricTextFontSize(const unsigned short* text, int length, int fontSize, int fontWeight,
                                         float& width, float& height) {
    if (text == nullptr || length < 1 || fontSize == 0) return false;
    FontSizeCache* cache = FontSizeCache::GetInstance();
    const unsigned size = static_cast<unsigned>(fontSize), weight = static_cast<unsigned>(fontWeight);
    // Every character cached (only simple texts are): no Java call.
    if (cache->MeasureCached(text, length, size, weight, width, height)) return true;
    if (!IsSimpleText(text, length)) {
        return MetricTextFontSizeOS(text, length, fontSize, fontWeight, width, height);
    }
    float w = 0.0f, h = 0.0f;
    int hanCount = 0;
    unsigned short firstHan = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned short c = text[i];
        if (IsHan(c)) {
            if (hanCount++ == 0) firstHan = c;
            continue;
        }
        FontSizeCache::CharFontSize s;
        if (!cache->FindChar(c, size, weight, s)) {
            if (!MetricTextFontSizeOS(&c, 1, fontSize, fontWeight, s.width, s.height)) return false;
            cache->InsertChar(c, size, weight, s);
            cache->FindChar(c, size, weight, s);
        }
        w += s.width;
        if (s.height > h) h = s.height;
    }
    if (hanCount > 0) {
        FontSizeCache::CharFontSize s;
        if (!cache->FindHan(size, weight, s)) {
            if (!MetricTextFontSizeOS(&firstHan, 1, fontSize, fontWeight, s.width, s.height)) return false;
            cache->InsertHan(size, weight, s);
            cache->FindHan(size, weight, s);
        }
        w += static_cast<float>(hanCount) * s.width;
        if (s.height > h) h = s.height;
    }
    width = w;
    height = h;
    return true;
}

bool TextSizeMetrics::GetTextMetrics(const CVString* text, int fontSize, int fontWeight, float& width,
                                     float& height) {
    if (text == nullptr || text->IsEmpty()) return false;
    const unsigned short* units = static_cast<const unsigned short*>(*text);
    const int length = text->GetLength();
    bool hasBreak = false;
    for (int i = 0; i < length && !hasBreak; ++i) hasBreak = units[i] == '\\';
    if (!hasBreak) {
        MetricTextFontSize(units, length, fontSize, fontWeight, width, height);
        return true;
    }
    float widest = 0.0f, total = 0.0f;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && units[i] != '\\') continue;
        float w = 0.0f, h = 0.0f;
        MetricTextFontSize(units + start, i - start, fontSize, fontWeight, w, h);
        if (w > widest) widest = w;
        total += h;
        start = i + 1;
    }
    width = widest;
    height = total;
    return true;
}

namespace {

// Slot of a simple non-Han character in a page: U+0000..U+052F, then
// U+FF00..U+FFEF, then U+3000; -1 for others.
constexpr int kPageChars = 0x530 + 0xF0 + 1;
int PageSlot(unsigned short c) {
    if (c <= 0x052F) return c;
    if (c >= 0xFF00 && c <= 0xFFEF) return 0x530 + (c - 0xFF00);
    if (c == 0x3000) return 0x530 + 0xF0;
    return -1;
}

constexpr uint64_t kEmptySlot = ~uint64_t(0);

uint64_t PackSize(const FontSizeCache::CharFontSize& s) {
    uint32_t w, h;
    std::memcpy(&w, &s.width, 4);
    std::memcpy(&h, &s.height, 4);
    return static_cast<uint64_t>(h) << 32 | w;
}

FontSizeCache::CharFontSize UnpackSize(uint64_t v) {
    FontSizeCache::CharFontSize s;
    const uint32_t w = static_cast<uint32_t>(v), h = static_cast<uint32_t>(v >> 32);
    std::memcpy(&s.width, &w, 4);
    std::memcpy(&s.height, &h, 4);
    return s;
}

}  // namespace

struct FontSizeCache::Impl {
    struct CharKey {
        unsigned short character;
        unsigned size;
        unsigned weight;
        bool operator==(const CharKey& o) const {
            return character == o.character && size == o.size && weight == o.weight;
        }
    };
    struct CharHash {
        size_t operator()(const CharKey& k) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.character) << 48 ^
                                         static_cast<uint64_t>(k.size) << 24 ^ k.weight);
        }
    };
    struct HanHash {
        size_t operator()(uint64_t k) const { return std::hash<uint64_t>()(k); }
    };
    // Sizes of the simple characters of one (size, weight), read without a
    // lock: a slot goes once from kEmptySlot to its packed size (release) and
    // never changes again, so a reader that sees it (acquire) sees a whole entry.
    struct Page {
        unsigned size = 0;
        unsigned weight = 0;
        std::atomic<uint64_t> han{kEmptySlot};
        std::atomic<uint64_t> chars[kPageChars];
        Page(unsigned s, unsigned w) : size(s), weight(w) {
            for (auto& c : chars) c.store(kEmptySlot, std::memory_order_relaxed);
        }
    };
    static constexpr int kMaxPages = 64;  // further (size, weight) pairs use the maps
    std::atomic<Page*> pages[kMaxPages] = {};
    std::atomic<int> pageCount{0};

    Page* FindPage(unsigned size, unsigned weight) const {
        const int n = pageCount.load(std::memory_order_acquire);
        for (int i = 0; i < n; ++i) {
            Page* p = pages[i].load(std::memory_order_acquire);
            if (p && p->size == size && p->weight == weight) return p;
        }
        return nullptr;
    }
    // Called with pageLock held.
    Page* FindOrAddPage(unsigned size, unsigned weight) {
        if (Page* p = FindPage(size, weight)) return p;
        const int n = pageCount.load(std::memory_order_relaxed);
        if (n >= kMaxPages) return nullptr;
        Page* p = new (std::nothrow) Page(size, weight);
        if (!p) return nullptr;
        pages[n].store(p, std::memory_order_release);
        pageCount.store(n + 1, std::memory_order_release);
        return p;
    }
    static void Publish(std::atomic<uint64_t>& slot, const CharFontSize& size) {
        if (slot.load(std::memory_order_relaxed) == kEmptySlot) slot.store(PackSize(size), std::memory_order_release);
    }

    CVSpinLock pageLock;  // guards adding pages and filling their slots; never held with the others
    CVSpinLock charLock;  // guards chars; held for one lookup or insertion, never across Java
    std::unordered_map<CharKey, CharFontSize, CharHash> chars;
    CVSpinLock hanLock;  // guards han, the same way; never held with charLock
    std::unordered_map<uint64_t, CharFontSize, HanHash> han;
};

FontSizeCache::FontSizeCache() : m_pImpl(new Impl) {
    m_pImpl->pageLock.Create("FontSizeCache.pages");
    m_pImpl->charLock.Create("FontSizeCache.chars");
    m_pImpl->hanLock.Create("FontSizeCache.han");
}

FontSizeCache* FontSizeCache::GetInstance() {
    // Never destroyed: measurements may run on threads that outlive exit.
    static FontSizeCache* instance = new FontSizeCache;
    return instance;
}

bool FontSizeCache::FindChar(unsigned short character, unsigned fontSize, unsigned fontWeight, CharFontSize& out) {
    const int slot = PageSlot(character);
    if (slot >= 0) {
        if (const Impl::Page* page = m_pImpl->FindPage(fontSize, fontWeight)) {
            const uint64_t v = page->chars[slot].load(std::memory_order_acquire);
            if (v == kEmptySlot) return false;
            out = UnpackSize(v);
            return true;
        }
    }
    m_pImpl->charLock.Lock();
    auto it = m_pImpl->chars.find({character, fontSize, fontWeight});
    const bool found = it != m_pImpl->chars.end();
    if (found) out = it->second;
    m_pImpl->charLock.Unlock();
    return found;
}

void FontSizeCache::InsertChar(unsigned short character, unsigned fontSize, unsigned fontWeight,
                               const CharFontSize& size) {
    const int slot = PageSlot(character);
    if (slot >= 0) {
        m_pImpl->pageLock.Lock();
        Impl::Page* page = m_pImpl->FindOrAddPage(fontSize, fontWeight);
        if (page) Impl::Publish(page->chars[slot], size);
        m_pImpl->pageLock.Unlock();
        if (page) return;
    }
    m_pImpl->charLock.Lock();
    m_pImpl->chars.emplace(Impl::CharKey{character, fontSize, fontWeight}, size);
    m_pImpl->charLock.Unlock();
}

bool FontSizeCache::FindHan(unsigned fontSize, unsigned fontWeight, CharFontSize& out) {
    if (const Impl::Page* page = m_pImpl->FindPage(fontSize, fontWeight)) {
        const uint64_t v = page->han.load(std::memory_order_acquire);
        if (v != kEmptySlot) {
            out = UnpackSize(v);
            return true;
        }
    }
    m_pImpl->hanLock.Lock();
    auto it = m_pImpl->han.find(static_cast<uint64_t>(fontSize) << 32 | fontWeight);
    const bool found = it != m_pImpl->han.end();
    if (found) out = it->second;
    m_pImpl->hanLock.Unlock();
    return found;
}

void FontSizeCache::InsertHan(unsigned fontSize, unsigned fontWeight, const CharFontSize& size) {
    m_pImpl->pageLock.Lock();
    Impl::Page* page = m_pImpl->FindOrAddPage(fontSize, fontWeight);
    if (page) Impl::Publish(page->han, size);
    m_pImpl->pageLock.Unlock();
    if (page) return;
    m_pImpl->hanLock.Lock();
    m_pImpl->han.emplace(static_cast<uint64_t>(fontSize) << 32 | fontWeight, size);
    m_pImpl->hanLock.Unlock();
}

bool FontSizeCache::MeasureCached(const unsigned short* text, int length, unsigned fontSize, unsigned fontWeight,
                                  float& width, float& height) {
    const Impl::Page* page = m_pImpl->FindPage(fontSize, fontWeight);
    if (!page || !text) return false;
    float w = 0.0f, h = 0.0f;
    int hanCount = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned short c = text[i];
        if (IsHan(c)) {
            ++hanCount;
            continue;
        }
        const int slot = PageSlot(c);
        if (slot < 0) return false;
        const uint64_t v = page->chars[slot].load(std::memory_order_acquire);
        if (v == kEmptySlot) return false;
        const CharFontSize s = UnpackSize(v);
        w += s.width;
        if (s.height > h) h = s.height;
    }
    if (hanCount > 0) {
        const uint64_t v = page->han.load(std::memory_order_acquire);
        if (v == kEmptySlot) return false;
        const CharFontSize s = UnpackSize(v);
        w += static_cast<float>(hanCount) * s.width;
        if (s.height > h) h = s.height;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace vi_map
}  // namespace _tavmo_vi

// Native method of EnvDrawText: same format and size, and equal rows.
extern "C" JNIEXPORT jboolean JNICALL Java_vi_com_gdi_zgl_android_java_EnvDrawText_nativeIsBitmapSame(JNIEnv* env,
                                                                                                   jclass,
                                                                                                   jobject a,
                                                                                                   jobject b) {
    if (env == nullptr || a == nullptr || b == nullptr) return JNI_FALSE;
    AndroidBitmapInfo ia, ib;
    if (AndroidBitmap_getInfo(env, a, &ia) != ANDROID_BITMAP_RESULT_SUCCESS ||
        AndroidBitmap_getInfo(env, b, &ib) != ANDROID_BITMAP_RESULT_SUCCESS) {
        return JNI_FALSE;
    }
    if (ia.width != ib.width || ia.height != ib.height || ia.format != ib.format || ia.stride != ib.stride) {
        return JNI_FALSE;
    }
    if (static_cast<uint64_t>(ia.width) * ia.height == 0) return JNI_FALSE;
    void* pa = nullptr;
    void* pb = nullptr;
    if (AndroidBitmap_lockPixels(env, a, &pa) != ANDROID_BITMAP_RESULT_SUCCESS || pa == nullptr) return JNI_FALSE;
    if (AndroidBitmap_lockPixels(env, b, &pb) != ANDROID_BITMAP_RESULT_SUCCESS || pb == nullptr) {
        AndroidBitmap_unlockPixels(env, a);
        return JNI_FALSE;
    }
    const bool same = std::memcmp(pa, pb, static_cast<size_t>(ia.stride) * ia.height) == 0;
    AndroidBitmap_unlockPixels(env, a);
    AndroidBitmap_unlockPixels(env, b);
    return same ? JNI_TRUE : JNI_FALSE;
}
