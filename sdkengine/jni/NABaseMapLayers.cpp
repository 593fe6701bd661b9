// Layer natives of the base-map facade.
#include "jni/NABaseMapLayers.h"

#include <cstdint>
#include <initializer_list>
#include <unordered_set>

#include "jni/JBundle.h"
#include "jni/JHostCallbacks.h"
#include "jni/JNatives.h"
#include "jni/JViewTable.h"
#include "jni/NABaseMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/JStringUtil.h"

namespace tavmo_map {
namespace jni {

namespace {

constexpr int kMaxUpdateType = 15;  // the update flags together

jboolean Bool(bool b) { return b ? JNI_TRUE : JNI_FALSE; }

// The Java value under key of a Java bundle, a local reference or null.
jobject JavaGet(JNIEnv* env, jobject bundle, const char* key) {
    jclass cls = env->GetObjectClass(bundle);
    jmethodID get = cls ? env->GetMethodID(cls, "get", "(Ljava/lang/String;)Ljava/lang/Object;") : nullptr;
    jstring jkey = get ? env->NewStringUTF(key) : nullptr;
    jobject value = jkey ? env->CallObjectMethod(bundle, get, jkey) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        value = nullptr;
    }
    return value;
}

// The layer handle a Java number under key names; false when there is none.
bool JavaLayerHandle(JNIEnv* env, jobject bundle, const char* key, void*& handle) {
    jobject value = bundle ? JavaGet(env, bundle, key) : nullptr;
    jclass number = env->FindClass("java/lang/Number");
    if (!number) env->ExceptionClear();
    if (!value || !number || !env->IsInstanceOf(value, number)) {
        _tavmo_vi::CVLog::Log(5, "jni: no layer handle under \"%s\"; nothing called", key);
        return false;
    }
    const jlong id = env->CallLongMethod(value, env->GetMethodID(number, "longValue", "()J"));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    handle = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    return true;
}

// Of a converted Java bundle: the number under handleKey as a handle and
// the keys given; false (logged) without the handle.
bool PickKeys(const CVBundle& from, const char* handleKey, std::initializer_list<const char*> keys, CVBundle& to) {
    const CVString hk(handleKey);
    if (from.GetType(hk) != CVBundle::kNumber) {
        _tavmo_vi::CVLog::Log(5, "jni: no layer handle under \"%s\"; nothing called", handleKey);
        return false;
    }
    to.SetHandle(hk, reinterpret_cast<void*>(static_cast<intptr_t>(from.GetLong(hk))));
    for (const char* key : keys) CopyBundleEntry(from, CVString(key), to, CVString(key));
    return true;
}

// A converted Java bundle's keys, its blocks freed (these calls take none).
bool ReadPlain(JNIEnv* env, jobject bundle, CVBundle& out) {
    BlockList blocks;
    if (!bundle || !BundleFromJava(env, bundle, out, blocks)) return false;
    FreeBlocks(blocks);
    return true;
}

// One host image into entry; its pixel block (when there is one) moves to
// kept. False for a bundle the conversion refuses (its blocks freed).
bool ReadImage(JNIEnv* env, jobject image, CVBundle& entry, BlockList& kept) {
    CVBundle in;
    BlockList blocks;
    if (!BundleFromJava(env, image, in, blocks)) return false;
    for (const char* key : {"rotation", "w", "h"})
        if (in.GetType(CVString(key)) == CVBundle::kNumber) entry.SetInt(CVString(key), in.GetInt(CVString(key)));
    if (const CVString* name = in.GetString(CVString("name"))) entry.SetString(CVString("name"), *name);
    const CVString bin("imgbin"), binLength("imgbin_len");
    void* block = in.GetHandle(bin);
    const int length = in.GetInt(binLength);
    if (block && length > 0) {
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (*it != block) continue;
            blocks.erase(it);
            kept.push_back(block);
            break;
        }
        entry.SetHandle(bin, block);
        entry.SetInt(binLength, length);
    } else {
        entry.SetHandle(bin, nullptr);
    }
    FreeBlocks(blocks);
    return true;
}

// The "imagedata" entries of the host's bundle; an entry that is no Bundle is skipped.
void ReadImages(JNIEnv* env, jobject bundle, CVArray<CVBundle>& images, BlockList& kept) {
    jobject list = JavaGet(env, bundle, "imagedata");
    if (!list) return;
    jclass objects = env->FindClass("[Ljava/lang/Object;");
    jclass bundleClass = env->FindClass("android/os/Bundle");
    if (!objects || !bundleClass || !env->IsInstanceOf(list, objects)) {
        env->ExceptionClear();
        _tavmo_vi::CVLog::Log(5, "jni: location \"imagedata\" is no array; no images");
        return;
    }
    auto* array = static_cast<jobjectArray>(list);
    const jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        jobject item = env->GetObjectArrayElement(array, i);
        if (!item || !env->IsInstanceOf(item, bundleClass)) {
            _tavmo_vi::CVLog::Log(5, "jni: location image %d is no Bundle, skipped", static_cast<int>(i));
        } else {
            CVBundle entry;
            if (ReadImage(env, item, entry, kept))
                images.Add(entry);
            else
                _tavmo_vi::CVLog::Log(5, "jni: location image %d refused, skipped", static_cast<int>(i));
        }
        if (item) env->DeleteLocalRef(item);
    }
}

// The handles of bundle and of its nested bundles.
void CollectHandles(const CVBundle& b, std::unordered_set<void*>& out, int depth) {
    if (depth > kMaxBundleDepth) return;
    CVArray<CVString> keys;
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& key = keys[i];
        if (void* h = b.GetHandle(key)) out.insert(h);
        if (const CVBundle* inner = b.GetBundle(key)) CollectHandles(*inner, out, depth + 1);
        if (const CVArray<CVBundle>* list = b.GetBundleArray(key))
            for (int j = 0; j < list->GetSize(); ++j) CollectHandles((*list)[j], out, depth + 1);
    }
}

bool Listed(IVMapbaseInterface& view, jlong layer) {
    if (layer != 0 && view.GetLayerPos(static_cast<unsigned long>(layer)) >= 0) return true;
    _tavmo_vi::CVLog::Log(5, "jni: layer %lld is not listed in the view; nothing called", static_cast<long long>(layer));
    return false;
}

}  // namespace

jlong NABaseMap_nativeAddLayer(JNIEnv* env, jclass, jlong map, jint updateType, jint interval, jstring tag) {
    ViewRef view(map);
    if (!view) return 0;
    if (!tag || updateType < 0 || updateType > kMaxUpdateType || interval < 0) {
        _tavmo_vi::CVLog::Log(5, "jni: add layer refused (tag %s, update type %d, interval %d)", tag ? "given" : "null",
                              static_cast<int>(updateType), static_cast<int>(interval));
        return 0;
    }
    CVString name;
    _tavmo_vi::vi_map::convertJStringToCVString(env, tag, name);
    const unsigned long id = view->AddLayer(&JNI_ReqLayerData, static_cast<EEXTENSIONUPDATATYPE>(updateType),
                                            static_cast<unsigned int>(interval), name);
    if (id == 0 || id == static_cast<unsigned long>(-1)) {
        _tavmo_vi::CVLog::Log(5, "jni: the tag makes no layer");
        return 0;
    }
    return static_cast<jlong>(id);
}

jboolean NABaseMap_nativeSetLocationLayerData(JNIEnv* env, jclass, jlong map, jobject bundle) {
    ViewRef view(map);
    if (!view || !PushFrame(env, 16)) return JNI_FALSE;
    void* layer = nullptr;
    CVBundle data;
    BlockList kept;
    bool called = false;
    if (JavaLayerHandle(env, bundle, "locationaddr", layer)) {
        data.SetHandle(CVString("locationaddr"), layer);
        CVArray<CVBundle> images;
        ReadImages(env, bundle, images, kept);
        data.SetBundleArray(CVString("imagedata"), images);
        called = true;
    }
    env->PopLocalFrame(nullptr);
    // The layer frees the blocks it was handed; a refusal leaves them here.
    const bool taken = called && view->SetLocationLayerData(data) != 0;
    if (!taken) FreeBlocks(kept);
    return Bool(taken);
}

jboolean NABaseMap_nativeClearLocationLayerData(JNIEnv* env, jclass, jlong map, jobject bundle) {
    ViewRef view(map);
    if (!view || !PushFrame(env, 8)) return JNI_FALSE;
    void* layer = nullptr;
    const bool found = JavaLayerHandle(env, bundle, "locationaddr", layer);
    env->PopLocalFrame(nullptr);
    if (!found) return JNI_FALSE;
    CVBundle data;
    data.SetHandle(CVString("locationaddr"), layer);
    return Bool(view->ClearLocationLayerData(data) != 0);
}

jboolean NABaseMap_nativeBeginLocationLayerAnimation(JNIEnv*, jclass, jlong map) {
    ViewRef view(map);
    return Bool(view && view->BeginLocationLayerAnimation() != 0);
}

jboolean NABaseMap_nativeAddTileOverlay(JNIEnv* env, jclass, jlong map, jobject bundle) {
    ViewRef view(map);
    CVBundle in, data;
    if (!view || !ReadPlain(env, bundle, in) ||
        !PickKeys(in, "sdktileaddr", {"datasource", "url", "sdktiletmpmax"}, data))
        return JNI_FALSE;
    return Bool(view->InitSDKTileDataEngine(data) != 0);
}

jboolean NABaseMap_nativeCleanSDKTileDataCache(JNIEnv*, jclass, jlong map, jlong layer) {
    ViewRef view(map);
    if (!view || !Listed(*view.get(), layer)) return JNI_FALSE;
    return Bool(view->CleanSDKTileDataCache(static_cast<unsigned long>(layer)) != 0);
}

jboolean NABaseMap_nativeUpdateSDKTile(JNIEnv* env, jclass, jlong map, jobject bundle) {
    ViewRef view(map);
    CVBundle in, data;
    if (!view || !ReadPlain(env, bundle, in) ||
        !PickKeys(in, "sdktileaddr", {"maxlevel", "minlevel", "rectl", "rectt", "rectr", "rectb"}, data))
        return JNI_FALSE;
    return Bool(view->UpdateSDKTilePara(data) != 0);
}

jboolean NABaseMap_nativeSetSDKTileData(JNIEnv* env, jclass, jlong map, jlong layer, jobject bundle) {
    ViewRef view(map);
    CVBundle data;
    BlockList blocks;
    if (!view || !bundle || !BundleFromJava(env, bundle, data, blocks)) return JNI_FALSE;
    if (!Listed(*view.get(), layer)) {
        FreeBlocks(blocks);
        return JNI_FALSE;
    }
    view->SetSDKTileData(static_cast<unsigned long>(layer), data);
    // A block the tile layer took left the bundle; the rest are freed here.
    std::unordered_set<void*> left;
    CollectHandles(data, left, 0);
    BlockList unused;
    for (void* block : blocks)
        if (left.count(block)) unused.push_back(block);
    FreeBlocks(unused);
    return JNI_TRUE;
}

bool RegisterBaseMapLayerNatives(JNIEnv* env, jclass cls) {
    const bool bound = BindNatives(env, cls, {
        {"nativeAddLayer", "(JIILjava/lang/String;)J", reinterpret_cast<void*>(&NABaseMap_nativeAddLayer)},
        {"nativeSetLocationLayerData", "(JLandroid/os/Bundle;)Z",
         reinterpret_cast<void*>(&NABaseMap_nativeSetLocationLayerData)},
        {"nativeClearLocationLayerData", "(JLandroid/os/Bundle;)Z",
         reinterpret_cast<void*>(&NABaseMap_nativeClearLocationLayerData)},
        {"nativeBeginLocationLayerAnimation", "(J)Z",
         reinterpret_cast<void*>(&NABaseMap_nativeBeginLocationLayerAnimation)},
        {"nativeAddTileOverlay", "(JLandroid/os/Bundle;)Z", reinterpret_cast<void*>(&NABaseMap_nativeAddTileOverlay)},
        {"nativeCleanSDKTileDataCache", "(JJ)Z", reinterpret_cast<void*>(&NABaseMap_nativeCleanSDKTileDataCache)},
        {"nativeUpdateSDKTile", "(JLandroid/os/Bundle;)Z", reinterpret_cast<void*>(&NABaseMap_nativeUpdateSDKTile)},
        {"nativeSetSDKTileData", "(JJLandroid/os/Bundle;)Z", reinterpret_cast<void*>(&NABaseMap_nativeSetSDKTileData)},
    });
    const bool callbacks = RegisterHostCallbacks(env, cls);
    return bound && callbacks;
}

}  // namespace jni
}  // namespace tavmo_map
