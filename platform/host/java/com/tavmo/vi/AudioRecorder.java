package com.tavmo.vi;

import com.tavmo.host.HostFake;

/** Recorder peer; recorded bytes go back through onReadData. */
public class AudioRecorder {
    private static final String K = "com/tavmo/vi/AudioRecorder.";

    public long mJniData;
    private final int[] format;
    private final int bufferSize;
    private final int readSize;
    private int way;
    private boolean recording;

    public AudioRecorder(int f0, int f1, int f2, int f3, int bufferSize, int readSize, int way) {
        this.format = new int[] {f0, f1, f2, f3};
        this.bufferSize = bufferSize;
        this.readSize = readSize;
        this.way = way;
        HostFake.record(K + "<init>", f0, f1, f2, f3, bufferSize, readSize, way);
    }

    public static int getMinBufferSize(int f0, int f1, int f2, int f3) {
        return HostFake.answerInt(K + "getMinBufferSize", 1024, f0, f1, f2, f3);
    }

    /** 1 when recording cannot start. */
    public int start() {
        int rc = HostFake.answerInt(K + "start", 0);
        recording = rc != 1;
        return rc;
    }
    public void stop() { HostFake.record(K + "stop"); recording = false; }
    public void release() { HostFake.record(K + "release"); recording = false; }
    public void setWay(int way) { HostFake.record(K + "setWay", way); this.way = way; }

    public boolean isRecording() { return recording; }
    public int getReadSize() { return readSize; }
    public int getBufferSize() { return bufferSize; }
    public int getWay() { return way; }
    public int[] getFormat() { return format.clone(); }

    public native void onReadData(byte[] data, int length);
    public native void onReadError();

    /** Delivers recorded bytes to the engine as the recording thread would. */
    public void pushData(byte[] data) { onReadData(data, data.length); }
    public void pushError() { onReadError(); }
}
