// Demo step: a label through the whole text path (host font rasterised on the
// glyph worker, distance-field glyphs packed into an atlas, laid out centred
// and drawn with the outline program), written as demo-out/label.png.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

void DemoLabel(const std::string& outDir) {
    std::printf("\n== text: a label from host-rasterised distance-field glyphs\n");
    if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) {
        std::printf("no Java VM: %s\n", host::JvmError().c_str());
        return;
    }
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    Init_FontRenderer();
    const int width = 320, height = 96;
    host::GlSurface surface;
    std::string error;
    if (!surface.Create(width, height, &error)) {
        std::printf("no GL surface: %s\n", error.c_str());
        return;
    }
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, width, height);
    if (!engine) return;
    {
        CTextRenderer text;
        text.init(engine);
        font_style_t style;
        style.fontSize = 40;
        style.fontWeight = 5;
        style.haloWidth = 3;
        style.sdfBaseSize = static_cast<unsigned char>(GetTextSDFFontSize());
        style.textColor = 0xFF2060F0u;  // red in the low byte
        style.haloColor = 0xFFFFFFFFu;
        const CVString label("Hello, map!");
        std::vector<glyph_info_t*> glyphs;
        int frames = 0;
        bool ready = false;
        while (!ready && frames < 20) {
            ++frames;
            text.beginRender();
            glyphs.clear();
            ready = text.findGlyph(style, label, glyphs, true);
            if (!ready) CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
        }
        std::printf("glyphs of \"Hello, map!\" ready on frame %d (%zu atlas)\n", frames, text.alphaAtlases().size());
        // Pixels (y up) onto the view plane the camera's projection maps back to them.
        const RenderCamera& c = *engine->m_camera;
        float toView[16] = {};
        toView[0] = 2 * (c.getRight() - c.getLeft()) / width;
        toView[5] = 2 * (c.getTop() - c.getBottom()) / height;
        toView[12] = 2 * c.getLeft();
        toView[13] = 2 * c.getBottom();
        toView[14] = -2 * c.getNear();
        toView[15] = 1;
        auto render = engine->getRender();
        render->beginFrame(eClearAll, 0xFF403020u, 1.0f, 0);
        int w = 0, h = 0;
        CTextRenderer::estimateSize(glyphs, style.fontSize, style.sdfBaseSize, w, h);
        text.render(glyphs, eTextAlignCenter, style, 0, 0, width, (height + h) * 0.5f, 1.0f, toView);
        text.endRender();
        std::printf("laid out %dx%d pixels, centred\n", w, h);
    }
    const std::string png = outDir + "/label.png";
    if (surface.WriteFramePng(png, &error)) {
        std::printf("wrote %s\n", png.c_str());
    } else {
        std::printf("could not write %s: %s\n", png.c_str(), error.c_str());
    }
    engine.reset();
    surface.Destroy();
}
