// Route overlay text.
#include "jni/RouteOverlay.h"

#include <cstdio>
#include <mutex>

#include "jni/JBundle.h"
#include "vi/vos/VLog.h"

namespace tavmo_map {
namespace jni {

namespace {

// Guards mRouteBundle: the "routes" part of each overlay, by route key.
std::mutex g_routeLock;
CVBundle mRouteBundle;

// The route key of the request, or false (logged) without a usable "mcar".
bool RouteKey(const CVBundle& request, CVBundle& result, CVString& key) {
    const CVString mcarKey("mcar");
    if (request.GetInt(CVString("idenMcar")) != 1) {
        key = CVString("1");
        return true;
    }
    const CVBundle* mcar = request.GetBundle(mcarKey);
    if (!mcar) {
        _tavmo_vi::CVLog::Log(5, "jni: route overlay with \"idenMcar\" 1 and no \"mcar\" part, refused");
        return false;
    }
    result.SetBundle(mcarKey, *mcar);
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", mcar->GetLong(CVString("id")));
    key = CVString(text);
    return true;
}

}  // namespace

int ParseITSRouteOverlay(CVBundle& result, CVString& text) {
    CVBundle request;
    if (!request.InitWithString(text)) {
        _tavmo_vi::CVLog::Log(5, "jni: route overlay text is no JSON object, refused");
        return 0;
    }
    CVBundle made = result;
    CVString key;
    if (!RouteKey(request, made, key)) return 0;
    const CVString routes("routes");
    const CVBundle* traffic = request.GetBundle(CVString("traffic"));
    const bool carries = traffic && traffic->ContainsKey(CVString("legs")) && traffic->ContainsKey(routes);
    {
        std::lock_guard<std::mutex> lock(g_routeLock);
        if (carries) {
            if (!mRouteBundle.ContainsKey(key) && mRouteBundle.GetSize() >= kMaxOverlayRoutes) {
                CVArray<CVString> keys;
                mRouteBundle.GetKeys(keys);
                mRouteBundle.Remove(keys[0]);
            }
            CopyBundleEntry(*traffic, routes, mRouteBundle, key);
        }
        if (!CopyBundleEntry(mRouteBundle, key, made, routes)) {
            _tavmo_vi::CVLog::Log(5, "jni: route overlay without routes and none remembered for its key");
            return 0;
        }
    }
    result = made;
    return 1;
}

}  // namespace jni
}  // namespace tavmo_map
