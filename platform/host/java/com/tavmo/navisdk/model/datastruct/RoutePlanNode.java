package com.tavmo.navisdk.model.datastruct;

import com.tavmo.nplatform.comapi.basestruct.GeoPoint;
import java.util.ArrayList;

/** One node of a route request. */
public class RoutePlanNode {
    public String mName;
    public int mLongitudeE6;
    public int mLatitudeE6;
    public ArrayList<GeoPoint> mSubPosList = new ArrayList<>();

    public RoutePlanNode() {}

    public RoutePlanNode(String name, int longitudeE6, int latitudeE6) {
        mName = name;
        mLongitudeE6 = longitudeE6;
        mLatitudeE6 = latitudeE6;
    }

    public String getName() { return mName; }
    public int getLongitudeE6() { return mLongitudeE6; }
    public int getViewtLatitudeE6() { return mLatitudeE6; }
    public ArrayList<GeoPoint> getSubPosList() { return mSubPosList; }
}
