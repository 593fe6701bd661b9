package com.tavmo.host;

/** The host's offscreen GL surface (libvihostjni): made on any thread, made
 *  current and read back on the host's GL thread. A device gives its own. */
public final class OffscreenGl {
    static {
        System.loadLibrary("vihostjni");
    }

    private long handle;

    private OffscreenGl(long handle) { this.handle = handle; }

    /** A surface of w x h pixels, current on no thread; null when none can be made. */
    public static OffscreenGl create(int w, int h) {
        long handle = nativeCreate(w, h);
        return handle == 0 ? null : new OffscreenGl(handle);
    }

    public synchronized boolean makeCurrent() { return handle != 0 && nativeMakeCurrent(handle); }

    /** The frame drawn so far as a PNG at path. */
    public synchronized boolean writePng(String path) { return handle != 0 && nativeWritePng(handle, path); }

    public synchronized void destroy() {
        if (handle != 0) nativeDestroy(handle);
        handle = 0;
    }

    private static native long nativeCreate(int w, int h);
    private static native boolean nativeMakeCurrent(long handle);
    private static native boolean nativeWritePng(long handle, String path);
    private static native void nativeDestroy(long handle);
}
