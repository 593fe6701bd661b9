package android.os;

import com.tavmo.host.HostFake;

public final class SystemClock {
    private SystemClock() {}

    /** Milliseconds of the monotonic clock (a configured answer wins). */
    public static long elapsedRealtime() {
        return HostFake.answerLong("android/os/SystemClock.elapsedRealtime", System.nanoTime() / 1000000L);
    }
}
