package com.tavmo.nplatform.comjni.walknavi;

/** The walking facade. A manager is a long handle from nativeCreate; the
 *  natives answer the flat API's codes: 0 done, 2 for manager 0, 3 for a
 *  handle this library did not hand out or a failure. Prompts reach the
 *  speech listener on the voice thread, vibrations the vibration listener. */
public final class NAWalkNavi {
    /** Hears a prompt: the text, 0, the sound type and the sound level. */
    public interface SpeechListener {
        int onSpeak(String text, int zero, int soundType, int level);
    }

    /** Is told to vibrate. */
    public interface VibrationListener {
        void onVibrate();
    }

    private static volatile SpeechListener sSpeech;
    private static volatile VibrationListener sVibration;

    private NAWalkNavi() {}

    public static void setSpeechListener(SpeechListener listener) { sSpeech = listener; }
    public static void setVibrationListener(VibrationListener listener) { sVibration = listener; }

    /** Called by the engine's voice thread; the listener's answer, 0 without one. */
    public static int onSpeak(String text, int zero, int soundType, int level) {
        SpeechListener listener = sSpeech;
        return listener == null ? 0 : listener.onSpeak(text, zero, soundType, level);
    }

    /** Called by the engine's voice thread. */
    public static void onVibrate() {
        VibrationListener listener = sVibration;
        if (listener != null) listener.onVibrate();
    }

    public static native long nativeCreate();
    /** map: a view handle of NABaseMap; resPath is not read. */
    public static native int nativeInit(long manager, long map, String resPath);
    /** lonLat: start ... destination, WGS-84 degrees in pairs (2 to 32 nodes). */
    public static native int nativeSetNodes(long manager, double[] lonLat);
    /** dataMode 0 plans online; 1 and 2 take the route's bytes from data. */
    public static native int nativeCalcRoute(long manager, int businessId, int dataMode, int routeIndex, byte[] data);
    public static native int nativeStartGuide(long manager);
    public static native int nativeStopGuide(long manager);
    /** A WGS-84 fix: speed m/s, heading degrees from north, accuracy m. */
    public static native int nativeTriggerGps(long manager, double lon, double lat, float speed, float heading,
                                              float accuracy, long timeMs);
    public static native int nativeRelease(long manager);
}
