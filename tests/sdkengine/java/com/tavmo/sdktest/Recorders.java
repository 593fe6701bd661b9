package com.tavmo.sdktest;

import android.os.Bundle;
import com.tavmo.nplatform.comjni.engine.NAEngine;
import com.tavmo.nplatform.comjni.map.basemap.NABaseMap;
import com.tavmo.nplatform.comjni.walknavi.NAWalkNavi;
import java.util.ArrayList;
import java.util.List;

/** Listeners and providers of the bridge's tests. */
public final class Recorders {
    private Recorders() {}

    /** Records messages; throws on the message id given to throwOn. */
    public static final class Messages implements NAEngine.MessageListener {
        private final List<String> seen = new ArrayList<>();
        private int throwOn = -1;
        private int count;

        public synchronized void throwOn(int id) { throwOn = id; }
        public synchronized int count() { return count; }

        @Override
        public synchronized void onMessage(int id, int arg1, int arg2, long handle) {
            ++count;
            notifyAll();
            if (id == throwOn) throw new IllegalStateException("listener refuses " + id);
            if (seen.size() < 64) seen.add(id + "," + arg1 + "," + arg2 + "," + handle);
        }

        /** Waits until the entry "id,arg1,arg2,handle" came, at most timeoutMs. */
        public synchronized boolean awaitSeen(String entry, long timeoutMs) throws InterruptedException {
            long end = System.currentTimeMillis() + timeoutMs;
            while (!seen.contains(entry)) {
                long left = end - System.currentTimeMillis();
                if (left <= 0) break;
                wait(left);
            }
            return seen.contains(entry);
        }

        public synchronized String[] take() {
            String[] out = seen.toArray(new String[0]);
            seen.clear();
            return out;
        }
    }

    /** Answers every request with the bundle given; keeps the last request. */
    public static final class Provider implements NABaseMap.LayerDataProvider {
        private Bundle answer;
        private boolean fail;
        private Bundle lastRequest;
        private long lastLayer;

        public synchronized void answer(Bundle b) { answer = b; }
        public synchronized void fail(boolean f) { fail = f; }
        public synchronized Bundle lastRequest() { return lastRequest; }
        public synchronized long lastLayer() { return lastLayer; }

        @Override
        public synchronized Bundle reqLayerData(Bundle request, long layer) {
            lastRequest = request;
            lastLayer = layer;
            if (fail) throw new IllegalStateException("provider fails");
            return answer;
        }
    }

    /** Records prompts ("text|zero|type|level|thread") and vibrations; answers
     *  every prompt with the value given. */
    public static final class Speech implements NAWalkNavi.SpeechListener, NAWalkNavi.VibrationListener {
        private final List<String> heard = new ArrayList<>();
        private int answer;
        private int vibrations;

        public synchronized void answer(int a) { answer = a; }
        public synchronized int vibrations() { return vibrations; }

        @Override
        public synchronized int onSpeak(String text, int zero, int soundType, int level) {
            heard.add(text + "|" + zero + "|" + soundType + "|" + level + "|" + Thread.currentThread().getName());
            return answer;
        }

        @Override
        public synchronized void onVibrate() { ++vibrations; }

        public synchronized String[] take() {
            String[] out = heard.toArray(new String[0]);
            heard.clear();
            return out;
        }
    }

    /** A bundle nested depth levels deep (the outer one counts). */
    public static Bundle nested(int depth) {
        Bundle root = new Bundle();
        Bundle at = root;
        for (int i = 1; i < depth; ++i) {
            Bundle inner = new Bundle();
            at.putByteArray("bytes", new byte[] {1, 2, 3});
            at.putBundle("inner", inner);
            at = inner;
        }
        return root;
    }
}
