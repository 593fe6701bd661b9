// The engine facade (com.tavmo.nplatform.comjni.engine.NAEngine): the
// engine start-up, the message bridge to Java and the service hosts.
//
// Threads: any thread.
#pragma once

#include <jni.h>

#include "vi/vos/VMsg.h"

namespace tavmo_map {
namespace jni {

// Forwards every bus message to NAEngine.onMessage(id, arg1, arg2, handle)
// on the delivering thread, in a local frame; the pointer is the sender's
// handle. A Java exception is cleared and logged; that message is lost.
class JMessageBridge : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~JMessageBridge() override;
    int Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) override;
    // Binds the Java target (a local or global class reference).
    static bool Bind(JNIEnv* env, jclass engineClass);
    static JMessageBridge& Instance();
};

class JEngineManager {
public:
    // The engine start-up, once: platform and message buses, the component
    // registry with its eleven class ids, the message bridge and the font
    // renderer. true once done; a failed step is tried again next call.
    static bool initializeRequisites();
};

jboolean NAEngine_nativeCreate(JNIEnv* env, jclass cls);
jboolean NAEngine_nativeStartSocketProc(JNIEnv* env, jclass cls);
// Lets the socket thread run requests (until then only pre-request sockets run).
void NAEngine_nativeReqRunningEnable(JNIEnv* env, jclass cls);
// family 0: an endpoint of the data services, 1: a walking service host.
jboolean NAEngine_nativeSetServiceHost(JNIEnv* env, jclass cls, jint family, jint endpoint, jstring base);
// The key the service requests are signed with; never logged.
jboolean NAEngine_nativeSetSignKey(JNIEnv* env, jclass cls, jstring key);

bool RegisterEngineNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
