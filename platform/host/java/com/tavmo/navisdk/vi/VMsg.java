package com.tavmo.navisdk.vi;

import com.tavmo.host.HostFake;

/** Receives the navigation messages that the engine relays to Java. */
public final class VMsg {
    private static final String K = "com/tavmo/navisdk/vi/VMsg.";

    private VMsg() {}

    public static void postMessage(int id, int arg1, int arg2) { HostFake.record(K + "postMessage", id, arg1, arg2); }

    /** Form whose third argument carries a pointer-sized value. */
    public static void postMessage(int id, int arg1, long arg2) { HostFake.record(K + "postMessage", id, arg1, arg2); }
}
