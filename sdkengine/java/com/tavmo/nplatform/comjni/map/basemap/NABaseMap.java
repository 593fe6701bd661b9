package com.tavmo.nplatform.comjni.map.basemap;

import android.os.Bundle;
import android.view.Surface;

/** The base-map facade. A view is a long handle from nativeCreate; 0 is none. */
public final class NABaseMap {
    /** Answers the layers' data requests (on the engine's thread). */
    public interface LayerDataProvider {
        Bundle reqLayerData(Bundle request, long layer);
    }

    /** Hears the engine's host callbacks (on the calling engine thread). */
    public interface HostCallbackListener {
        int onHostCallback(String family, String key, long value, String text);
    }

    private static volatile LayerDataProvider sProvider;
    private static volatile HostCallbackListener sHostListener;

    private NABaseMap() {}

    public static void setLayerDataProvider(LayerDataProvider provider) { sProvider = provider; }

    /** The layer data request of the engine: the provider's answer, or null. */
    public static Bundle reqLayerData(Bundle request, long layer) {
        LayerDataProvider provider = sProvider;
        return provider == null ? null : provider.reqLayerData(request, layer);
    }

    public static void setHostCallbackListener(HostCallbackListener listener) { sHostListener = listener; }

    /** A host callback of a layer: the listener's answer, or 0. */
    public static int onHostCallback(String family, String key, long value, String text) {
        HostCallbackListener listener = sHostListener;
        return listener == null ? 0 : listener.onHostCallback(family, key, value, text);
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

    /** A layer made by its tag, or 0. */
    public static native long nativeAddLayer(long map, int updateType, int interval, String tag);
    public static native boolean nativeSetLocationLayerData(long map, Bundle data);
    public static native boolean nativeClearLocationLayerData(long map, Bundle data);
    public static native boolean nativeBeginLocationLayerAnimation(long map);
    public static native boolean nativeAddTileOverlay(long map, Bundle data);
    public static native boolean nativeCleanSDKTileDataCache(long map, long layer);
    public static native boolean nativeUpdateSDKTile(long map, Bundle data);
    public static native boolean nativeSetSDKTileData(long map, long layer, Bundle data);
}
