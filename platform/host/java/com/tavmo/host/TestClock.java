package com.tavmo.host;

/** The engine's test clock (libvihostjni moves the clock of libtavmomap). */
public final class TestClock {
    static {
        System.loadLibrary("vihostjni");
    }

    private TestClock() {}

    /** Stops the engine's clocks; advance still moves them. */
    public static native void freeze();
    public static native void advance(long ms);
    /** No offset, not frozen. */
    public static native void reset();
}
