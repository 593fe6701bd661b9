// Host callback forwarders and the reply's callback flags.
#include "jni/JHostCallbacks.h"

#include <atomic>

#include "app/map/basemap/vmap/HostCallbacks.h"
#include "jni/JBundle.h"
#include "jni/JViewTable.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"

namespace tavmo_map {
namespace jni {

namespace {

std::atomic<jclass> g_class{nullptr};
std::atomic<jmethodID> g_onHostCallback{nullptr};

void RouteIconFirst(long long value) { CallHost("routeicon", "cb", value, nullptr); }
void RouteIconStat(unsigned long long id) { CallHost("routeicon", "statcb", static_cast<long long>(id), nullptr); }
void CarLabelStat(unsigned long long id) { CallHost("carlabel", "statcb", static_cast<long long>(id), nullptr); }
int CarLabelCamera() { return CallHost("carlabel", "camera", 0, nullptr); }
int CarLabelNoCondition(const CVString& key) { return CallHost("carlabel", "nocondition", 0, &key); }

// The registry key a reply key stands for in a family; null: none.
const char* RegistryKey(const std::string& family, const CVString& replyKey) {
    struct Row {
        const char* family;
        const char* replyKey;
        const char* key;
    };
    static const Row kRows[] = {
        {"routeicon", "cb", "cb"},           {"routeicon", "statcb", "statcb"},
        {"carlabel", "statcb", "statcb"},    {"carlabel", "callback", "camera"},
        {"carlabel", "cb", "nocondition"},
    };
    for (const Row& r : kRows)
        if (family == r.family && replyKey == r.replyKey) return r.key;
    return nullptr;
}

bool IsCallbackKey(const CVString& key) {
    return key == CVString("cb") || key == CVString("statcb") || key == CVString("callback");
}

class Resolver {
public:
    explicit Resolver(unsigned long layer) : m_layer(layer) {}
    ~Resolver() {
        if (m_dropped)
            _tavmo_vi::CVLog::Log(5, "jni: %d callback value(s) of a layer reply dropped (only true names a callback)",
                                  m_dropped);
    }

    void Walk(CVBundle& b, int depth) {
        if (depth > kMaxBundleDepth) return;
        CVArray<CVString> keys;
        b.GetKeys(keys);
        for (int i = 0; i < keys.GetSize(); ++i) {
            const CVString& key = keys[i];
            if (IsCallbackKey(key)) {
                Resolve(b, key);
            } else if (CVBundle* inner = b.GetBundle(key)) {
                Walk(*inner, depth + 1);
            } else if (CVArray<CVBundle>* list = b.GetBundleArray(key)) {
                for (int j = 0; j < list->GetSize(); ++j) Walk((*list)[j], depth + 1);
            }
        }
    }

private:
    void Resolve(CVBundle& b, const CVString& key) {
        const void* handle = nullptr;
        if (b.GetType(key) == CVBundle::kBool && b.GetBool(key)) {
            if (!m_familyKnown) {
                m_family = LayerFamily(m_layer);
                m_familyKnown = true;
            }
            if (const char* registryKey = RegistryKey(m_family, key))
                handle = CVHostCallbacks::Handle(m_family, registryKey);
        }
        if (handle) {
            b.SetHandle(key, handle);
        } else {
            b.Remove(key);
            ++m_dropped;
        }
    }

    unsigned long m_layer;
    std::string m_family;
    bool m_familyKnown = false;
    int m_dropped = 0;
};

}  // namespace

bool RegisterHostCallbacks(JNIEnv* env, jclass cls) {
    jmethodID method =
        env->GetStaticMethodID(cls, "onHostCallback", "(Ljava/lang/String;Ljava/lang/String;JLjava/lang/String;)I");
    if (!method) {
        env->ExceptionClear();
        return false;
    }
    if (!g_class.load()) g_class.store(static_cast<jclass>(env->NewGlobalRef(cls)));
    g_onHostCallback.store(method);
    CVHostCallbacks::Register("routeicon", "cb", &RouteIconFirst);
    CVHostCallbacks::Register("routeicon", "statcb", &RouteIconStat);
    CVHostCallbacks::Register("carlabel", "statcb", &CarLabelStat);
    CVHostCallbacks::Register("carlabel", "camera", &CarLabelCamera);
    CVHostCallbacks::Register("carlabel", "nocondition", &CarLabelNoCondition);
    return true;
}

int CallHost(const char* family, const char* key, long long value, const CVString* text) {
    jclass cls = g_class.load();
    jmethodID method = g_onHostCallback.load();
    JNIEnv* env = nullptr;
    if (!cls || !method || JVMContainer::GetEnvironment(&env) != 0 || !env) return 0;
    if (!PushFrame(env, 8)) return 0;
    jstring jfamily = env->NewStringUTF(family);
    jstring jkey = env->NewStringUTF(key);
    jstring jtext = text ? NewJavaString(env, *text) : nullptr;
    int answer = 0;
    if (jfamily && jkey && (!text || jtext)) {
        answer = env->CallStaticIntMethod(cls, method, jfamily, jkey, static_cast<jlong>(value), jtext);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            _tavmo_vi::CVLog::Log(6, "jni: the host callback %s/%s threw", family, key);
            answer = 0;
        }
    } else {
        env->ExceptionClear();
    }
    env->PopLocalFrame(nullptr);
    return answer;
}

std::string LayerFamily(unsigned long layer) {
    std::string family;
    for (IVMapbaseInterface* view : RetainAllViews()) {
        for (const char* known : {"routeicon", "carlabel"})
            if (family.empty() && layer && view->GetLayerIDByTag(CVString(known)) == layer) family = known;
        view->Release();
    }
    return family;
}

void ResolveHostCallbacks(CVBundle& reply, unsigned long layer) {
    Resolver resolver(layer);
    resolver.Walk(reply, 0);
}

}  // namespace jni
}  // namespace tavmo_map
