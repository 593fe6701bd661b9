package com.tavmo.sdktest;

import com.tavmo.nplatform.comjni.map.basemap.NABaseMap;
import java.util.ArrayList;
import java.util.List;

/** Records the engine's host callbacks as "family,key,value,text"; answers the value given. */
public final class HostCalls implements NABaseMap.HostCallbackListener {
    private final List<String> seen = new ArrayList<>();
    private int answer;

    public synchronized void answer(int a) { answer = a; }

    @Override
    public synchronized int onHostCallback(String family, String key, long value, String text) {
        if (seen.size() < 256) seen.add(family + "," + key + "," + value + "," + text);
        return answer;
    }

    public synchronized String[] take() {
        String[] out = seen.toArray(new String[0]);
        seen.clear();
        return out;
    }
}
