package com.tavmo.vi;

import com.tavmo.host.HostFake;

/** Voice front end peer. Every operation answers a configurable int (default 0). */
public class MFE {
    private static final String K = "com/tavmo/vi/MFE.";

    public MFE() {}

    public int mfeInit() { return HostFake.answerInt(K + "mfeInit", 0); }
    public int mfeInit(int a, int b) { return HostFake.answerInt(K + "mfeInit", 0, a, b); }
    public int mfeExit() { return HostFake.answerInt(K + "mfeExit", 0); }
    public int mfeOpen() { return HostFake.answerInt(K + "mfeOpen", 0); }
    public int mfeClose() { return HostFake.answerInt(K + "mfeClose", 0); }
    public int mfeStart() { return HostFake.answerInt(K + "mfeStart", 0); }
    public int mfeStop() { return HostFake.answerInt(K + "mfeStop", 0); }
    public int mfeDetect() { return HostFake.answerInt(K + "mfeDetect", 0); }

    /** Records the sample count it was given. */
    public int mfeSendData(short[] samples, int count) {
        return HostFake.answerInt(K + "mfeSendData", 0, samples == null ? -1 : samples.length, count);
    }

    /** Copies the configured bytes ("com/tavmo/vi/MFE.callbackData", a byte[])
     *  into out and answers their count, or the configured int result. */
    public int mfeGetCallbackData(byte[] out, int capacity) {
        Object data = HostFake.answer(K + "callbackData", null);
        int rc = HostFake.answerInt(K + "mfeGetCallbackData", 0, capacity);
        if (data instanceof byte[] && out != null) {
            byte[] bytes = (byte[]) data;
            int n = Math.min(Math.min(bytes.length, out.length), Math.max(capacity, 0));
            System.arraycopy(bytes, 0, out, 0, n);
            return rc != 0 ? rc : n;
        }
        return rc;
    }
}
