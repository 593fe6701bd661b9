package com.tavmo.navisdk.comapi.trajectory;

public class NaviTrajectoryStatusInfo {
    public int mOverSpeedCnt;
    public int mRapidAccCnt;
    public int mBrakeCnt;
    public int mCurveCnt;
    public boolean mShowFlag;

    public NaviTrajectoryStatusInfo() {}
}
