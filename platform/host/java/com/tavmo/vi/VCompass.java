package com.tavmo.vi;

import com.tavmo.host.HostFake;

/** Compass peer: started and stopped by the engine; headings go back through updateCompass. */
public class VCompass {
    private static final String K = "com/tavmo/vi/VCompass.";

    public long mJniData;

    public VCompass() {}

    public void init() { HostFake.record(K + "init"); }
    public void unInit() { HostFake.record(K + "unInit"); }

    public static native void updateCompass(float heading);

    public static void pushHeading(float heading) { updateCompass(heading); }
}
