package com.tavmo.navisdk.comapi.tts;

public class MediaDownloadStatus {
    public long unDwonloadSize;
    public long unTotalSize;
    public int status;

    public MediaDownloadStatus() {}
}
