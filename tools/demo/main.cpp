// Demo: starts what the engine has so far and prints what it did.
//   demo [output directory]   (default: ./demo-out)
#include <GLES3/gl3.h>
#include <jni.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VCoord.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VRunLoop.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VTimer.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_vi;

namespace {

std::string Utf8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

void Section(const char* title) { std::printf("\n== %s\n", title); }

void DemoText() {
    Section("base library: text");
    CVString name("步行导航 walk 🚶");
    CVString line;
    line.Format("%s: %d units, url-encoded %s", name, name.GetLength(), CVCMMap::UrlEncode(name));
    std::printf("%s\n", Utf8(line).c_str());

    MD5 md5;
    unsigned char hex[33] = {0};
    const char* text = "tavmomap";
    md5.MD5Check(hex, reinterpret_cast<const unsigned char*>(text), 8);
    std::printf("md5(\"%s\") = %s\n", text, hex);

    CVString scrambled, back;
    bool ok = encrypt(CVString("cuid=12345&os=android"), scrambled, CVString()) && decrypt(back, scrambled, CVString());
    std::printf("scrambled: %s -> %s (%s)\n", Utf8(scrambled).c_str(), Utf8(back).c_str(), ok ? "ok" : "failed");
}

void DemoCoordinates() {
    Section("base library: coordinates");
    _VDPoint wgs = {116.404, 39.915};
    _VDPoint gcj = {0, 0}, zq = {0, 0};
    int r1 = wgsll_to_gcjll(wgs, &gcj);
    int r2 = gcjll_to_zqll(gcj, &zq);
    _VDPoint mc = ll2mc(zq);
    std::printf("WGS-84 (%.6f, %.6f) -> GCJ-02 (%.6f, %.6f) [%d] -> map (%.6f, %.6f) [%d] -> metres (%.1f, %.1f)\n",
                wgs.x, wgs.y, gcj.x, gcj.y, r1, zq.x, zq.y, r2, mc.x, mc.y);
}

void DemoTasks() {
    Section("task queue and run loop");
    CVTaskQueue queue;
    queue.Init(2, false);
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        queue.PushTask(std::make_shared<CVTaskFn>("demo-task", [&done] { done.fetch_add(1); }), nullptr);
    }
    queue.WaitAllTaskFinish();
    queue.Exit();
    std::printf("2-worker queue ran %d tasks\n", done.load());

    // A run-loop thread receiving delayed closures.
    CVEvent started;
    started.CreateEvent(0);
    CVEvent finished;
    finished.CreateEvent(0);
    struct Ctx {
        CVEvent* started;
        CVEvent* finished;
        CVRunLoopQueue* queue = nullptr;
        CVRunLoop* loop = nullptr;
    } ctx{&started, &finished};
    CVThread thread;
    thread.CreateThread(
        [](void* arg) -> unsigned int {
            auto* c = static_cast<Ctx*>(arg);
            c->loop = CVRunLoop::Current();
            c->queue = new CVRunLoopQueue(c->loop);
            c->started->SetEvent();
            c->loop->Run(c->queue);
            delete c->queue;
            c->finished->SetEvent();
            return 0;
        },
        &ctx, 0, "demo-runloop");
    started.Wait();
    std::vector<int> order;
    std::mutex lock;
    long long t0 = V_GetTickCountLL();
    for (int delay : {30, 10, 20}) {
        ctx.queue->After(
            [&, delay] {
                std::lock_guard<std::mutex> g(lock);
                order.push_back(delay);
                std::printf("closure due after %d ms ran after %lld ms\n", delay, V_GetTickCountLL() - t0);
            },
            delay, "demo-after");
    }
    CVEvent allRan;
    allRan.CreateEvent(0);
    ctx.queue->After([&] { allRan.SetEvent(); }, 60, "demo-done");
    allRan.Wait(2000);
    ctx.queue->Async([&] { ctx.loop->Quit(); }, "demo-quit");
    finished.Wait(2000);
    thread.Join();
}

// Prints what the bus delivers: posted messages and the timer's message 17.
class PrintingObserver : public vi_map::CVMsgObserver {
public:
    PrintingObserver() { ticks.CreateEvent(0); }
    ~PrintingObserver() override { vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned int id, unsigned int arg1, int arg2) override {
        std::printf("bus delivered message %u (%u, %d, %p) on its looper thread\n", id, arg1, arg2, data);
        if (id == 17 && ++timerFirings == 3) ticks.SetEvent();
        return 0;
    }
    std::atomic<int> timerFirings{0};
    CVEvent ticks;
};

void DemoMessages() {
    Section("platform start-up, message bus and timers");
    _VosEnv_t env = {0, 0};
    bool ok = CVVos::GlobalInit(env) && CVVos::GlobalInitMapMsg();
    std::printf("platform start-up %s, bus thread \"com.tavmo.msg\" %s\n", ok ? "done" : "failed",
                vi_map::CVMsg::m_hMsg.load() ? "running" : "missing");
    if (!ok) return;
    PrintingObserver observer;
    vi_map::CVMsg::AttachAllMsgsObserver(&observer);
    vi_map::CVMsg::PostMessage(65289, 1, 2);
    vi_map::CVMsg::PostMessageAfter(20, 39, 0, 0);
    vi_map::CVTimer::Init();
    vi_map::CVTimer::SetTimer(7, nullptr, &observer, 100, 100, 3);  // three firings, 100 ms apart
    observer.ticks.Wait(3000);
    std::printf("timer table: %d timers left, thread %s\n", vi_map::CVTimer::Count(),
                vi_map::CVTimer::IsRunning() ? "still running" : "ended");
    vi_map::CVMsg::DetachAllMsgsObserver(&observer);
    CVVos::GlobalUnInitMapMsg();
    CVVos::GlobalUnInit();
}

void DemoJava() {
    Section("host: Java VM and device API");
    JavaVM* vm = host::StartJvm(&_tavmo_vi::VAndroidOnLoad);
    if (!vm) {
        std::printf("no Java VM: %s\n", host::JvmError().c_str());
        return;
    }
    JNIEnv* env = nullptr;
    JVMContainer::GetEnvironment(&env);
    jclass cls = JVMContainer::_s_gClassVDevice;  // cached at load
    jmethodID mid = cls ? GetStaticMethodID(env, cls, "getOsVersion", "()Ljava/lang/String;") : nullptr;
    if (!mid) {
        std::printf("device API not reachable: %s\n", env ? host::TakeJavaException(env).c_str() : "no JNIEnv");
        return;
    }
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(cls, mid));
    const char* chars = text ? env->GetStringUTFChars(text, nullptr) : nullptr;
    std::printf("VDeviceAPI.getOsVersion() = %s\n", chars ? chars : "(null)");
    if (chars) env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
}

void DemoFrame(const std::string& outDir) {
    Section("host: offscreen GL surface");
    host::GlSurface surface;
    std::string error;
    if (!surface.Create(256, 256, &error)) {
        std::printf("no GL surface: %s\n", error.c_str());
        return;
    }
    std::printf("GL_RENDERER = %s, GL_VERSION = %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    glClearColor(0.96f, 0.95f, 0.92f, 1.0f);  // map background
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    std::string png = outDir + "/frame.png";
    if (surface.WriteFramePng(png, &error)) {
        std::printf("wrote %s\n", png.c_str());
    } else {
        std::printf("could not write %s: %s\n", png.c_str(), error.c_str());
    }
}

// A frame drawn through the render engine (gradient, vertex colours, an indexed
// textured quad, a blended overlay), read back through Render as demo-out/render.png.
void DemoRender(const std::string& outDir) {
    Section("render engine: a frame through Render");
    const int size = 256;
    host::GlSurface surface;
    std::string error;
    if (!surface.Create(size, size, &error)) {
        std::printf("no GL surface: %s\n", error.c_str());
        return;
    }
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, size, size);
    if (!engine) {
        std::printf("no render engine\n");
        return;
    }
    auto* gl = static_cast<GLRenderEngine*>(engine.get());
    int linked = 0;
    for (int type = 0; type < kShaderTypeCount; ++type) linked += gl->getShaderCache()->getShader(type)->isLinked();
    std::printf("%d of %d programs linked; program binaries %s\n", linked, kShaderTypeCount,
                gl->getConfiguration()->isSupportBinaryShader() ? "supported" : "not supported");

    auto render = engine->getRender();
    MVPMatrix_Uniforms ortho{};
    ortho.u_MVPMatrix[0] = 2.0f / size;
    ortho.u_MVPMatrix[5] = 2.0f / size;
    ortho.u_MVPMatrix[10] = 1.0f;
    ortho.u_MVPMatrix[12] = -1.0f;
    ortho.u_MVPMatrix[13] = -1.0f;
    ortho.u_MVPMatrix[15] = 1.0f;
    auto mvp = engine->createUniformBufferWithSize(sizeof ortho);
    mvp->updateUniforms(&ortho);
    auto pipeline = [&](eKShaderType type, bool blend) {
        RenderPiplineDescriptor d;
        d.shaderType = type;
        d.colorAttachment.blendingEnabled = blend;
        RenderStates states;
        states.pipeline = engine->createRenderPipelineWithDescriptor(d);
        return states;
    };

    render->beginFrame(eClearAll, 0xffebf2f5u, 1.0f, 0);  // map background

    // Type 5: a gradient across the lower band.
    Gradient_Vert_Uniforms gradient{{0, 0}, {256, 0}, {0.2f, 0.5f, 0.9f, 1}, {0.1f, 0.8f, 0.4f, 1}, {}};
    std::copy(ortho.u_MVPMatrix, ortho.u_MVPMatrix + 16, gradient.u_MVPMatrix);
    auto gradientBuffer = engine->createUniformBufferWithSize(sizeof gradient);
    gradientBuffer->updateUniforms(&gradient);
    PositionColor_Frag_Uniforms opaque{false, 1.0f};
    auto opaqueBuffer = engine->createUniformBufferWithSize(sizeof opaque);
    opaqueBuffer->updateUniforms(&opaque);
    const float band[] = {16, 16, 0, 240, 16, 0, 16, 80, 0, 240, 80, 0};
    render->setRenderStatus(pipeline(eKShaderGradient, false));
    render->setVertexBytes(band, sizeof band, 0);
    render->setVertexUniformBuffer(gradientBuffer, 0);
    render->setFragmentUniformBuffer(opaqueBuffer, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);

    // Type 2: a triangle with a colour per corner, from a GPU buffer.
    const float corners[] = {24, 100, 0, 120, 100, 0, 72, 230, 0};
    const uint8_t colours[] = {230, 60, 60, 255, 250, 200, 40, 255, 60, 90, 220, 255};
    auto cornerBuffer = engine->createBufferWithBytes(corners, sizeof corners, eStorageModeGPU);
    auto colourBuffer = engine->createBufferWithBytes(colours, sizeof colours, eStorageModeGPU);
    render->setRenderStatus(pipeline(eKShaderPositionColor, false));
    render->setVertexBuffer(cornerBuffer, 0);
    render->setVertexBuffer(colourBuffer, 1);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(opaqueBuffer, 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);

    // Type 3: an 8x8 checker texture, nearest sampling, drawn by indices.
    std::vector<uint8_t> checker(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool dark = (x + y) % 2 == 0;
            uint8_t* p = &checker[static_cast<size_t>(y * 8 + x) * 4];
            p[0] = dark ? 40 : 240;
            p[1] = dark ? 60 : 240;
            p[2] = dark ? 90 : 230;
            p[3] = 255;
        }
    }
    TextureDescriptor texture;
    texture.width = 8;
    texture.height = 8;
    auto checkerTexture = engine->createTextureWithDescriptor(texture);
    checkerTexture->setTextureData(checker.data());
    SamplerDescriptor nearest;
    nearest.magFilter = eMagFilterNearest;
    nearest.minFilter = eMinFilterNearest;
    const float quad[] = {140, 100, 0, 240, 100, 0, 140, 200, 0, 240, 200, 0};
    const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    auto indexBuffer = engine->createBufferWithBytes(indices, sizeof indices, eStorageModeGPU);
    render->setRenderStatus(pipeline(eKShaderPositionTexture, false));
    render->setVertexBytes(quad, sizeof quad, 0);
    render->setVertexBytes(uv, sizeof uv, 1);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(opaqueBuffer, 0);
    render->setTextureAndSampler(checkerTexture, engine->createSamplerWithDescriptor(nearest), 0);
    render->drawIndexedPrimitives(ePrimitiveTriangles, 6, eIndexUInt16, indexBuffer, 0);

    // Type 0, blended: a translucent overlay across the texture and the triangle.
    SingleColor_Frag_Uniforms tint{{1.0f, 0.55f, 0.0f, 0.45f}};
    auto tintBuffer = engine->createUniformBufferWithSize(sizeof tint);
    tintBuffer->updateUniforms(&tint);
    const float overlay[] = {90, 130, 0, 180, 130, 0, 90, 170, 0, 180, 170, 0};
    render->setRenderStatus(pipeline(eKShaderPositionPureColor, true));
    render->setVertexBytes(overlay, sizeof overlay, 0);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(tintBuffer, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
    render->endFrame();

    std::vector<uint8_t> bottomUp(static_cast<size_t>(size) * size * 4);
    render->getFrameBuffer(0, 0, size, size, bottomUp.data());
    host::Image image;
    image.width = size;
    image.height = size;
    image.rgba.resize(bottomUp.size());
    for (int y = 0; y < size; ++y) {
        std::copy(bottomUp.begin() + static_cast<long>(size - 1 - y) * size * 4,
                  bottomUp.begin() + static_cast<long>(size - y) * size * 4,
                  image.rgba.begin() + static_cast<long>(y) * size * 4);
    }
    const std::string png = outDir + "/render.png";
    if (host::WritePng(png, image, &error)) {
        std::printf("wrote %s (gradient, vertex colours, checker texture, blended overlay)\n", png.c_str());
    } else {
        std::printf("could not write %s: %s\n", png.c_str(), error.c_str());
    }
}

}  // namespace

void DemoLabel(const std::string& outDir);  // text_smoke.cpp

int main(int argc, char** argv) {
    std::string outDir = argc > 1 ? argv[1] : "demo-out";
    mkdir(outDir.c_str(), 0755);
    std::printf("tavmomap demo: the engine's platform layer at work\n");
    DemoText();
    DemoCoordinates();
    DemoTasks();
    DemoMessages();
    DemoJava();
    DemoFrame(outDir);
    DemoRender(outDir);
    DemoLabel(outDir);
    std::printf("\ndone\n");
    return 0;
}
