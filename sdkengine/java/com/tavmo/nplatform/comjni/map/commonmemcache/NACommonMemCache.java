package com.tavmo.nplatform.comjni.map.commonmemcache;

/** The common memory cache facade: the user-sync text cipher. */
public final class NACommonMemCache {
    /** Scrambled text, or null when the text cannot be scrambled. */
    public native String nativeEnCryptWithUsync(long handle, String text);
    /** The plain text, or null when the text is no scrambled text of this key. */
    public native String nativeDecodeUsync(long handle, String text);
}
