package android.net.wifi;

/** One Wi-Fi scan result. */
public class ScanResult {
    public String SSID;
    public String BSSID;
    public String capabilities;
    public int frequency;
    public int level;

    public ScanResult() {}

    public ScanResult(String ssid, String bssid, String capabilities, int frequency, int level) {
        this.SSID = ssid;
        this.BSSID = bssid;
        this.capabilities = capabilities;
        this.frequency = frequency;
        this.level = level;
    }
}
