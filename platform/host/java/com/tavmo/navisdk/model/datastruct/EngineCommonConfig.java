package com.tavmo.navisdk.model.datastruct;

public class EngineCommonConfig {
    public int mSearchNetMode;
    public int mGuidanceNetMode;
    public int mMapEngineNetMode;
    public int mOtherEngineNetMode;
    public String mStrPath;
    public String mStrProductName;
    public String mStrMapPath;
    public String mStrAppFolderName;

    public EngineCommonConfig() {}
}
