package com.tavmo.navisdk.model.datastruct;

public class ApkInfo {
    public String mUptime;
    public String mApkVer;
    public int mApkSize;
    public String mInfo;

    public ApkInfo() {}
}
