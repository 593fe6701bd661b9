package android.content.res;

/** The application's packaged assets: the files below one directory. */
public final class AssetManager {
    // Read by the native AAssetManager_fromJava.
    private final String root;

    public AssetManager(String root) { this.root = root; }

    public String getRoot() { return root; }
}
