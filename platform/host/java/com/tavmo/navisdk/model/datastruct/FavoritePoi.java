package com.tavmo.navisdk.model.datastruct;

import com.tavmo.nplatform.comapi.basestruct.GeoPoint;

public class FavoritePoi {
    public int mId;
    public int mType;
    public GeoPoint mStPos;
    public String mStrName;
    public String mStrAlias;
    public String mStrDesc;
    public String mStrAddr;
    public String mStrTels;

    public FavoritePoi() {}
}
