package com.tavmo.navisdk.comapi.trajectory;

public class MileageInfo {
    public int mDistance;
    public long mCreateTime;

    public MileageInfo() {}
}
