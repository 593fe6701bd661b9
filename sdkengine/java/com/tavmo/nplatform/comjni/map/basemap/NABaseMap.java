package com.tavmo.nplatform.comjni.map.basemap;

import android.os.Bundle;
import android.view.Surface;

/** The base-map facade. A view is a long handle from nativeCreate; 0 is none. */
public final class NABaseMap {
    /** Answers the layers' data requests (on the engine's thread). */
    public interface LayerDataProvider {
        Bundle reqLayerData(Bundle request, long layer);
    }

    private static volatile LayerDataProvider sProvider;

    private NABaseMap() {}

    public static void setLayerDataProvider(LayerDataProvider provider) { sProvider = provider; }

    /** The layer data request of the engine: the provider's answer, or null. */
    public static Bundle reqLayerData(Bundle request, long layer) {
        LayerDataProvider provider = sProvider;
        return provider == null ? null : provider.reqLayerData(request, layer);
    }

    public static native long nativeCreate();
    public static native boolean nativeRelease(long handle);
    public static native boolean nativeInit(long handle, Bundle config);
    /** mode 1: draw into the surface's window; else an engine without window. */
    public static native void nativeRenderInit(long handle, int width, int height, Surface surface, int mode);
    public static native int nativeDraw(long handle);
    public static native void nativeOnPause(long handle);
    public static native void nativeOnResume(long handle);
    public static native void nativeSetMapStatus(long handle, Bundle status);
    public static native void nativeResetImageRes(long handle);
    public static native int nativeSetMapControlMode(long handle, int mode);
    public static native int nativeGetCacheSize(long handle, int type);
    public static native int nativeCleanCache(long handle, int type);
}
