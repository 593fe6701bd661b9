package com.tavmo.vi;

/** Details of one network type. */
public class VNetworkInfo {
    public String typename;
    public int type;
    public int state;

    public VNetworkInfo() {}

    public VNetworkInfo(String typename, int type, int state) {
        this.typename = typename;
        this.type = type;
        this.state = state;
    }
}
