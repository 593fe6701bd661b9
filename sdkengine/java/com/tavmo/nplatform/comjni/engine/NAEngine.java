package com.tavmo.nplatform.comjni.engine;

/** The engine facade: start-up, socket processing, service hosts, and the
 *  engine's bus messages, which reach the listener set here. */
public final class NAEngine {
    /** Receives every bus message: id, two arguments and the sender's handle. */
    public interface MessageListener {
        void onMessage(int id, int arg1, int arg2, long handle);
    }

    private static volatile MessageListener sListener;

    private NAEngine() {}

    public static void setMessageListener(MessageListener listener) { sListener = listener; }

    /** Called by the engine on the thread that delivers the message. */
    public static void onMessage(int id, int arg1, int arg2, long handle) {
        MessageListener listener = sListener;
        if (listener != null) listener.onMessage(id, arg1, arg2, handle);
    }

    /** Runs the engine start-up once; true when it is done. */
    public static native boolean nativeCreate();
    public static native boolean nativeStartSocketProc();
    /** Lets the started socket thread run requests (until then none runs). */
    public static native void nativeReqRunningEnable();
    /** family 0: a data-service endpoint, 1: walking; false when refused. */
    public static native boolean nativeSetServiceHost(int family, int endpoint, String base);
    /** The key requests to the services are signed with (never logged); false when refused. */
    public static native boolean nativeSetSignKey(String key);
}
