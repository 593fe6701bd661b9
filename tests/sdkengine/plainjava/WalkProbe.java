/** The test's pacing of a replayed walk (libwalkprobe): a phone's second in
 *  real time gives the engine what settle waits for. Not a host API. */
final class WalkProbe {
    static {
        System.loadLibrary("walkprobe");
    }

    private WalkProbe() {}

    /** Watches the walking engine of manager; false when it has none. */
    static native boolean attach(long manager);
    static native void detach();
    /** Waits until every fix handed in was taken, the engine's commands are worked off and the voice is done. */
    static native boolean settle();
}
