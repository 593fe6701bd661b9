package com.tavmo.navisdk.ui.voice.model;

public class OrgVoiceItem {
    public String orgWrod;
    public int orgLen;
    public short[] orgData;

    public OrgVoiceItem() {}
}
