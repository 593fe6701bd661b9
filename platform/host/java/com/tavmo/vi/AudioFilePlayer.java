package com.tavmo.vi;

import com.tavmo.host.HostFake;

/** Audio file player peer. The listeners receive the native player address,
 *  which completion and errors hand back to the engine. */
public class AudioFilePlayer {
    private static final String K = "com/tavmo/vi/AudioFilePlayer.";
    private static float volume = 1.0f;

    private long completedListener;
    private long errorListener;
    private String dataSource;
    private boolean playing;
    private int position;

    public AudioFilePlayer() {}

    public void SetOnPlayCompletedListener(long player) { completedListener = player; }
    public void SetOnErrorListener(long player) { errorListener = player; }

    public void SetDataSource(String path) { HostFake.record(K + "SetDataSource", path); dataSource = path; }
    public void Start() { HostFake.record(K + "Start"); playing = true; }
    public void Pause() { HostFake.record(K + "Pause"); playing = false; }
    public void Stop() { HostFake.record(K + "Stop"); playing = false; }
    public void Release() { HostFake.record(K + "Release"); playing = false; }
    public void Reset() { HostFake.record(K + "Reset"); playing = false; dataSource = null; position = 0; }
    public boolean IsPlaying() { return playing; }
    public int GetCurrentPosition() { return HostFake.answerInt(K + "GetCurrentPosition", position); }
    public int GetDuration() { return HostFake.answerInt(K + "GetDuration", 1000); }
    public void SeekTo(int ms) { HostFake.record(K + "SeekTo", ms); position = ms; }

    public static float GetVolume() { return HostFake.answerFloat(K + "GetVolume", volume); }
    public static void SetVolume(float v) { HostFake.record(K + "SetVolume", v); volume = v; }

    public String getDataSource() { return dataSource; }

    public static native void onPlayCompleted(long player);
    public static native boolean onErrorOccured(long player, int info, int errorCode);

    /** Ends playback as the device would. */
    public void completePlayback() {
        playing = false;
        onPlayCompleted(completedListener);
    }

    public boolean raiseError(int info, int errorCode) {
        playing = false;
        return onErrorOccured(errorListener, info, errorCode);
    }
}
