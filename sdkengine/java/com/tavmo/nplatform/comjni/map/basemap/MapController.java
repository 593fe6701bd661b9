package com.tavmo.nplatform.comjni.map.basemap;

/** The map gestures of a view (a handle of NABaseMap.nativeCreate). */
public final class MapController {
    public static final int EVENT_PRESS = 1;
    public static final int EVENT_MOVE = 2;
    public static final int EVENT_RELEASE = 3;
    public static final int EVENT_FLING = 4;

    private MapController() {}

    public static native void MapProc(long map, int event, int x, int y, int speed);
}
