package android.app;

/** The main thread's record; reaches the application object. */
public final class ActivityThread {
    private static final ActivityThread MAIN = new ActivityThread();
    private static volatile boolean present = true;

    private ActivityThread() {}

    /** The current activity thread, or null while hidden with setPresent(false). */
    public static ActivityThread currentActivityThread() { return present ? MAIN : null; }

    public static void setPresent(boolean value) { present = value; }

    public Application getApplication() { return Application.instance(); }
}
