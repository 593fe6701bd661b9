package com.tavmo.vi;

import com.tavmo.host.HostFake;

/** GPS peer: started and stopped by the engine; fixes go back through updateGps. */
public class VGps {
    private static final String K = "com/tavmo/vi/VGps.";

    public long mJniData;

    public VGps() {}

    public boolean init() { return HostFake.answerBoolean(K + "init", true); }
    public boolean unInit() { return HostFake.answerBoolean(K + "unInit", true); }

    public static native void updateGps(double longitude, double latitude, float a, float b, float c, int d);

    /** Hands a fix to the engine as the device would. */
    public static void pushFix(double longitude, double latitude, float a, float b, float c, int d) {
        updateGps(longitude, latitude, a, b, c, d);
    }
}
