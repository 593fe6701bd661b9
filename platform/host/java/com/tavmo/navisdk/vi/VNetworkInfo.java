package com.tavmo.navisdk.vi;

/** Details of one network type (navigation side). */
public class VNetworkInfo {
    public String typename;
    public int type;
    public boolean state;

    public VNetworkInfo() {}

    public VNetworkInfo(String typename, int type, boolean state) {
        this.typename = typename;
        this.type = type;
        this.state = state;
    }
}
