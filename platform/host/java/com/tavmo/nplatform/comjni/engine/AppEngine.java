package com.tavmo.nplatform.comjni.engine;

import com.tavmo.host.HostFake;

public final class AppEngine {
    private AppEngine() {}

    public static void despatchMessage(int id, int arg1, int arg2) {
        HostFake.record("com/tavmo/nplatform/comjni/engine/AppEngine.despatchMessage", id, arg1, arg2);
    }
}
