// The focus uids set from several threads while a model draws, on an
// in-memory engine (no GL), so the suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "support/mapfakes/mapfakes.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

class Bytes : public VertexBuffer {
public:
    explicit Bytes(unsigned length) : m_bytes(length) {}
    unsigned getBufferLength() const override { return static_cast<unsigned>(m_bytes.size()); }
    void* getBufferData() const override { return m_bytes.empty() ? nullptr : const_cast<char*>(m_bytes.data()); }

private:
    std::vector<char> m_bytes;
};

class Uniforms : public UniformBuffer {
public:
    explicit Uniforms(unsigned size) : store(size, 0) {}
    void updateUniform(const std::string&, int offset, Uniform_DataType type, const void* value) override {
        const unsigned n = GetUniformDataTypeSize(type);
        if (offset >= 0 && static_cast<size_t>(offset) + n <= store.size())
            std::memcpy(store.data() + offset, value, n);
    }
    std::vector<unsigned char> store;
};

// Keeps the u_color of the fragment buffer bound at each draw.
class Recorder : public Render {
public:
    bool beginFrame(ClearBufferMode, unsigned, float, unsigned char) override { return true; }
    void endFrame() override {}
    bool getFrameBuffer(int, int, int, int, void* out) override { return out != nullptr; }
    void clearFrame(ClearBufferMode, unsigned, float, unsigned char) override {}
    void setVertexBuffer(const std::shared_ptr<VertexBuffer>&, int) override {}
    void setVertexBytes(const void*, unsigned, int) override {}
    void setVertexUniformBuffer(const std::shared_ptr<UniformBuffer>&, int) override {}
    void setFragmentUniformBuffer(const std::shared_ptr<UniformBuffer>& b, int) override { m_frag = b; }
    void setRenderStatus(const RenderStates&) override {}
    void drawPrimitves(PrimitiveMode, int, int count) override {
        auto* u = dynamic_cast<Uniforms*>(m_frag.get());
        if (!u || u->store.size() < 16) return;
        float c[4];
        std::memcpy(c, u->store.data(), sizeof c);
        colours.push_back({c[0], c[1], c[2], c[3]});
        drawn += count;
    }
    void drawIndexedPrimitives(PrimitiveMode, int, IndexType, const std::shared_ptr<VertexBuffer>&, int) override {}
    void setTextureAndSampler(const std::shared_ptr<RenderTexture>&, const std::shared_ptr<TextureSampler>&,
                              int) override {}
    void setStencilReferenceValue(unsigned) override {}

    std::vector<std::vector<float>> colours;
    int drawn = 0;

private:
    std::shared_ptr<UniformBuffer> m_frag;
};

class Engine : public RenderEngine {
public:
    Engine() {
        m_render = std::make_shared<Recorder>();
        m_camera = std::make_shared<RenderCamera>(eProjectionOpenGL);
        m_camera->setCameraViewSize(256, 256);
    }
    Recorder& recorder() { return static_cast<Recorder&>(*m_render); }
    std::shared_ptr<VertexBuffer> createBufferWithLength(unsigned length, StorageMode) override {
        return std::make_shared<Bytes>(length);
    }
    std::shared_ptr<VertexBuffer> createBufferWithBytes(const void*, unsigned length, StorageMode) override {
        return std::make_shared<Bytes>(length);
    }
    std::shared_ptr<VertexBuffer> createBufferWithBytesNoCopy(void*, unsigned length, void (*)(void*, int),
                                                              StorageMode) override {
        return std::make_shared<Bytes>(length);
    }
    std::shared_ptr<RenderTexture> createTextureWithDescriptor(const TextureDescriptor&) override { return nullptr; }
    std::shared_ptr<TextureSampler> createSamplerWithDescriptor(const SamplerDescriptor& d) override {
        return findOrAddState(m_samplerCache, d, [&] { return std::make_shared<TextureSampler>(d); });
    }
    std::shared_ptr<PiplineState> createRenderPipelineWithDescriptor(const RenderPiplineDescriptor& d) override {
        return findOrAddState(m_pipelineCache, d, [&] { return std::make_shared<PiplineState>(d); });
    }
    std::shared_ptr<DepthStencilState> createDepthStencilWithDescriptor(const DepthStencilDescriptor& d) override {
        return findOrAddState(m_depthStencilCache, d, [&] { return std::make_shared<DepthStencilState>(d); });
    }
    std::shared_ptr<UniformBuffer> createUniformBufferWithSize(unsigned bytes) override {
        return std::make_shared<Uniforms>(bytes);
    }
    void createUniformBufferWithType(eKShaderType type, std::shared_ptr<UniformBuffer>& v,
                                     std::shared_ptr<UniformBuffer>& f) override {
        sharedUniformBuffersOfType(type, v, f);
    }
    void resize(int, int) override {}
    bool isSupportsNPOT() const override { return false; }
    void setGPUBufferInvalid() override {}
};

std::shared_ptr<CZVDBGeoBuilding3D> Cube(const char* uid) {
    auto b = std::make_shared<CZVDBGeoBuilding3D>();
    b->m_strUid = uid;
    const size_t bytes = 36 * sizeof(_VPointF3);
    b->m_pVertices = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    b->m_pNormals = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    std::memset(b->m_pVertices, 0, bytes);
    std::memset(b->m_pNormals, 0, bytes);
    b->m_nVertexCount = 36;
    b->m_nVertexBytes = static_cast<int32_t>(bytes);
    auto* mesh = VNew<CZVDBGeoSubMesh>(1, __FILE__, __LINE__);
    mesh->m_nStart = 0;
    mesh->m_nEnd = 35;
    mesh->m_nTextureIndex = -1;
    b->m_arrSubMeshes.Add(mesh);
    return b;
}

TEST(ModelFocusThreads, UidsSetFromFourThreadsWhileFramesDraw) {
    auto engine = std::make_shared<Engine>();
    mapfakes::FakeLayerT<CBaseLayer> layer;
    layer.SetRenderEngine(engine);
    tagMapDisSurface3DStyle style;
    style.nValue8 = static_cast<int32_t>(0xFF0000FFu);  // red
    auto building = Cube("F1");
    CModelDrawObj model;
    model.Init(_VDPoint{0, 0}, &layer, 18, 1.0f);
    model.Calculate(building.get(), &style, nullptr, CVString("k"));

    std::atomic<bool> stop{false};
    std::vector<std::thread> setters;
    for (int t = 0; t < 4; ++t) {
        setters.emplace_back([t, &stop] {
            const CVString uids[] = {CVString("F1"), CVString(""), CVString("other")};
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const CVString& uid = uids[(i + t) % 3];
                if (t % 2) {
                    CModelDrawObj::SetSearchFocusUid(uid);
                } else {
                    CModelDrawObj::SetFocusUid(uid);
                }
            }
        });
    }
    CMapStatus status;
    status.level = 18.0f;
    for (int frame = 0; frame < 300; ++frame) model.Draw(status, DRAW_TYPE());
    stop = true;
    for (std::thread& t : setters) t.join();

    const std::vector<std::vector<float>>& colours = engine->recorder().colours;
    ASSERT_EQ(300u, colours.size());
    for (const auto& c : colours) {
        const bool plain = c == std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f};
        const bool focus = std::abs(c[0] - 0.388f) < 1e-6 && std::abs(c[3] - 0.4f) < 1e-6;
        EXPECT_TRUE(plain || focus) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
    CModelDrawObj::SetFocusUid(CVString(""));
    CModelDrawObj::SetSearchFocusUid(CVString(""));
    model.Draw(status, DRAW_TYPE());
    EXPECT_EQ(1.0f, engine->recorder().colours.back()[0]);
    EXPECT_EQ(1.0f, engine->recorder().colours.back()[3]);
}

}  // namespace
