package android.app;

import android.content.Context;
import android.content.res.AssetManager;

/** The one application of the process. Its asset root is the system property
 *  "vi.asset.root" (default: the working directory) until setAssetRoot. */
public class Application extends Context {
    private static String assetRoot = System.getProperty("vi.asset.root", System.getProperty("user.dir"));
    private static final Application INSTANCE = new Application();

    protected Application() {}

    static Application instance() { return INSTANCE; }

    public static synchronized void setAssetRoot(String root) { assetRoot = root; }
    public static synchronized String getAssetRoot() { return assetRoot; }

    @Override
    public AssetManager getAssets() { return new AssetManager(getAssetRoot()); }
}
