package com.tavmo.nplatform.comapi.basestruct;

/** A position in millionths of a degree. */
public class GeoPoint {
    private int mLongitudeE6;
    private int mLatitudeE6;

    public GeoPoint() {}

    public GeoPoint(int longitudeE6, int latitudeE6) {
        mLongitudeE6 = longitudeE6;
        mLatitudeE6 = latitudeE6;
    }

    public int getLongitudeE6() { return mLongitudeE6; }
    public int getLatitudeE6() { return mLatitudeE6; }
    public void setLongitudeE6(int v) { mLongitudeE6 = v; }
    public void setLatitudeE6(int v) { mLatitudeE6 = v; }
}
