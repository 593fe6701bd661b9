package com.tavmo.navisdk.vi;

import com.tavmo.host.HostFake;

/** Recorder peer of the navigation side. */
public class VJavaAudioRecorder {
    private static final String K = "com/tavmo/navisdk/vi/VJavaAudioRecorder.";

    public long mJniData;

    public VJavaAudioRecorder() {}

    public boolean init() { return HostFake.answerBoolean(K + "init", true); }
    public boolean start() { return HostFake.answerBoolean(K + "start", true); }
    public boolean stop() { return HostFake.answerBoolean(K + "stop", true); }
    public void release() { HostFake.record(K + "release"); }
    public boolean isCanRecord() { return HostFake.answerBoolean(K + "isCanRecord", true); }
}
