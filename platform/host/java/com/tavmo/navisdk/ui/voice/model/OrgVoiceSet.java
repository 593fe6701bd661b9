package com.tavmo.navisdk.ui.voice.model;

public class OrgVoiceSet {
    public String taskId;
    public String tag;
    public String name;
    public int count;
    public OrgVoiceItem[] items;

    public OrgVoiceSet() {}
}
