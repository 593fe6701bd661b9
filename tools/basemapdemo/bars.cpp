// The info-bar scene: the bar blocks come from the local data service (signed
// with its key) into the data engine's info-bar store; the view's info-bar
// layer chooses the bar whose outline lies under the centre and draws its
// border in the bar's style (the democity pack's red border).
#include "bars.h"

#include <cJSON.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "open_view.h"
#include "support/basemapframe/basemap_view.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

namespace {

std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// BARS/scene.json: the point looked at and the uid and name of its bar.
bool ReadScene(const std::string& bars, double& x, double& y, std::string& uid, std::string& name) {
    std::ifstream in(bars + "/scene.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cJSON* root = cJSON_Parse(text.c_str());
    const cJSON* centre = root ? cJSON_GetObjectItem(root, "centre") : nullptr;
    const cJSON* u = root ? cJSON_GetObjectItem(root, "uid") : nullptr;
    const cJSON* n = root ? cJSON_GetObjectItem(root, "name") : nullptr;
    const bool ok = cJSON_GetArraySize(centre) == 2 && cJSON_IsString(u) && cJSON_IsString(n);
    if (ok) {
        x = cJSON_GetArrayItem(centre, 0)->valuedouble;
        y = cJSON_GetArrayItem(centre, 1)->valuedouble;
        uid = u->valuestring;
        name = n->valuestring;
    }
    cJSON_Delete(root);
    return ok;
}

}  // namespace

int RunBars(const std::string& units, const std::string& bars, const std::string& frame, int width, int height) {
    double x = 0, y = 0;
    std::string uid, name;
    if (!ReadScene(bars, x, y, uid, name)) {
        std::fprintf(stderr, "basemapdemo: %s/scene.json has no centre, uid and name\n", bars.c_str());
        return 1;
    }
    const size_t colon = frame.rfind(':');
    float level = 0;
    if (colon == std::string::npos || std::sscanf(frame.c_str() + colon + 1, "%f", &level) != 1 || level < 16 ||
        level > 19) {
        std::fprintf(stderr, "basemapdemo: --bars takes one frame OUT.png:LEVEL, level 16 to 19\n");
        return 1;
    }
    const std::string out = frame.substr(0, colon);
    // The bar requests are signed with the key the service checks.
    _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "basemap-key");
    double box[4];
    basemapframe::View view;
    if (!OpenDemoView(units, width, height, view, box, {"--bars", bars})) return 1;
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    view.Look(x, y, level);
    // The blocks arrive on the service's time; the layer asks again once they are stored.
    CVBundle bar;
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!view.control->GetMapBarData(bar) && std::chrono::steady_clock::now() < deadline) {
        frames += view.Settle().frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const basemapframe::Settled settled = view.Settle();
    frames += settled.frames;
    if (!settled.ok()) std::fprintf(stderr, "basemapdemo: %s: %s\n", out.c_str(), settled.error.c_str());
    const std::string got = Utf8(bar.GetStringOr(CVString("uid")));
    void* content = bar.GetHandle(CVString("barinfo"));
    const int size = bar.GetInt(CVString("barinfo_size"));
    const std::string shown = content && size > 0 ? std::string(static_cast<const char*>(content), size) : "";
    if (content) CVMem::Deallocate(content);
    host::Image image;
    if (!view.Read(image) || !host::WritePng(out, image)) {
        std::fprintf(stderr, "basemapdemo: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: level %g, %dx%d: focus bar %s \"%s\" (%d bytes of bar data), %d frames drawn\n", out.c_str(),
                level, width, height, got.empty() ? "none" : got.c_str(), shown.c_str(), size, frames);
    view.Close();
    if (got != uid || shown != name) {
        std::fprintf(stderr, "basemapdemo: the focus bar is not %s \"%s\"\n", uid.c_str(), name.c_str());
        return 1;
    }
    return 0;
}
