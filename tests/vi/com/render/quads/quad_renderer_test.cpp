#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "gljournal/gl_journal.h"
#include "quad_fixture.h"
#include "../../../../../bench/support/counting_render.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/render_math.h"
#include "vi/com/render/texture_renderer.h"

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;
using gltest::kSize;
using gltest::Rgba;
namespace journal = vitest::gl;

// A queue that records what its dependants ask of it.
class RecordingQueue : public CRenderQueue {
public:
    void issuesCommand(bool force) override { flushes.push_back(force); }
    void reset() override { ++resets; }
    std::vector<bool> flushes;
    int resets = 0;
};

class QuadRenderer : public quadtest::QuadTest {
protected:
    void SetUp() override {
        QuadTest::SetUp();
        toView = PixelToView();
        Clear();
    }

    // One quad covering cell (cx, cy) of size cell, in pixels.
    static std::array<float, 12> Cell(int cx, int cy, int cell) {
        const float x0 = cx * cell + 1.0f, y0 = cy * cell + 1.0f, x1 = x0 + cell - 2, y1 = y0 + cell - 2;
        return {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
    }

    void QueueCell(CBatchRendererQueue& queue, const std::shared_ptr<RenderTexture>& texture, int index,
                   unsigned long colour = 0, float alpha = 1.0f) {
        const auto quad = Cell(index % 16, index / 16, 8);
        static const float kUv[8] = {0, 1, 0, 0, 1, 0, 1, 1};
        queue.render(texture, quad.data(), kUv, 4, alpha, toView.data(), colour);
    }

    std::vector<float> toView;
};

// The one-quad call queues the bytes the general call queues for the same
// quad at z = 0: positions bit for bit (signed zeros, NaN, rounding order),
// texture corners and colours, in a middle slot and in a batch's last slot
// (nothing written past it); a quad that fills its batch draws at once.
TEST_F(QuadRenderer, OneQuadCallQueuesTheBytesOfTheGeneralCall) {
    struct Case {
        const char* what;
        float m[16];
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"pixel to view", {}, 3, 5, 17.5f, 29.25f},
        {"a zero sum stays negative only without the z term",
         {-1, 0, 0, 0, -1, 0, 0, 0, 1, 1, 1, 0, -0.0f, -0.0f, -0.0f, 1}, 0, 0, 0, 0},
        {"an infinite z column makes NaN", {1, 0, 0, 0, 0, 1, 0, 0, INFINITY, 0, 0, 0, 0, 0, 0, 1}, 1, 2, 3, 4},
        {"the translation is added last", {1e8f, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, -1e8f, 3, 7, 1}, 1, 1, 1, 1},
        {"both products are summed before the translation",
         {0.1f, 0.1f, 0, 0, 0.1f, 0.1f, 0, 0, 0, 0, 1, 0, 0.7f, 0.7f, 0, 1}, 1, 1, 1, 1},
        {"rotated and tilted", {0.6f, -0.8f, 0.1f, 0, 0.8f, 0.6f, -0.3f, 0, 0.2f, 0.4f, 0.9f, 0, 11, -7, -200, 1},
         -12.5f, -8, 12.5f, 8},
    };
    auto white = Solid(255, 255, 255);
    const auto Bytes = [](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        return std::vector<unsigned char>(b, b + n);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float* m = c.m[15] == 0.0f ? toView.data() : c.m;
        // Batch capacity and alpha.
        const std::pair<int, float> runs[] = {{4, 1.0f}, {4, 0.5f}, {2, 1.0f}, {2, 0.5f}};
        for (const auto& [capacity, alpha] : runs) {
            SCOPED_TRACE(capacity);
            CBatchRendererQueue one, general;
            one.init(engine, 1, capacity);
            general.init(engine, 1, capacity);
            // A quad queued before, so the compared quad is not the first of its batch.
            for (CBatchRendererQueue* q : {&one, &general}) QueueCell(*q, white, 0);
            one.render(white, 0.75f, 0.5f, c.x0, c.y0, c.x1, c.y1, alpha, m);
            const float positions[12] = {c.x0, c.y0, 0, c.x0, c.y1, 0, c.x1, c.y1, 0, c.x1, c.y0, 0};
            const float uv[8] = {0, 0.5f, 0, 0, 0.75f, 0, 0.75f, 0.5f};
            general.render(white, positions, uv, 4, alpha, m, 0);
            const auto* a = one.batches()[0];
            const auto* b = general.batches()[0];
            // The last slot's quad is drawn at once; its bytes stay in the batch.
            const int queued = capacity == 2 ? 0 : 2;
            ASSERT_EQ(a->count, queued);
            ASSERT_EQ(b->count, queued);
            EXPECT_EQ(a->texture, queued ? white : nullptr);
            EXPECT_EQ(a->colourMode, b->colourMode);
            EXPECT_EQ(Bytes(&a->positions[12], 48), Bytes(&b->positions[12], 48));
            EXPECT_EQ(Bytes(&a->texCoords[8], 32), Bytes(&b->texCoords[8], 32));
            EXPECT_EQ(Bytes(&a->colours[4], 16), Bytes(&b->colours[4], 16));
        }
    }

    // A quad that fills its batch draws at once and frees the batch.
    Clear();
    CBatchRendererQueue queue;
    queue.init(engine, 1, 2);
    QueueCell(queue, white, 0);
    queue.render(white, 1, 1, 9, 1, 15, 7, 1.0f, toView.data());
    EXPECT_EQ(queue.batches()[0]->count, 0);
    EXPECT_FALSE(queue.batches()[0]->texture);
    EXPECT_EQ(CoveredCells(8), 2);
}

TEST_F(QuadRenderer, FullBatchesDrawAtOnceAndTheRestOnForcedFlush) {
    CBatchRendererQueue queue;
    queue.init(engine, 4, 20);
    auto white = Solid(255, 255, 255);
    for (int i = 0; i < 45; ++i) QueueCell(queue, white, i);
    EXPECT_EQ(CoveredCells(8), 40);
    queue.issuesCommand(false);
    EXPECT_EQ(CoveredCells(8), 40) << "a flush without force leaves partial batches";
    queue.issuesCommand(true);
    EXPECT_EQ(CoveredCells(8), 45);
    for (auto* batch : queue.batches()) {
        EXPECT_EQ(batch->count, 0);
        EXPECT_FALSE(batch->texture);
    }
}

TEST_F(QuadRenderer, OneCallOfManyQuadsFillsBatchAfterBatch) {
    // 25 quads in one call into batches of 10: two full batches draw during
    // the call, the last 5 wait for the flush; every quad lands on its cell.
    CBatchRendererQueue queue;
    queue.init(engine, 2, 10);
    auto white = Solid(255, 255, 255);
    std::vector<float> positions, uv;
    for (int i = 0; i < 25; ++i) {
        const auto quad = Cell(i % 16, i / 16, 8);
        positions.insert(positions.end(), quad.begin(), quad.end());
        uv.insert(uv.end(), {0, 1, 0, 0, 1, 0, 1, 1});
    }
    // Two stray vertices at the end are ignored.
    positions.insert(positions.end(), {100, 100, 0, 124, 124, 0});
    uv.insert(uv.end(), {0, 0, 1, 1});
    queue.render(white, positions.data(), uv.data(), 25 * 4 + 2, 1.0f, toView.data(), 0);
    EXPECT_EQ(CoveredCells(8), 20);
    const auto* batch = queue.batches()[0];
    ASSERT_EQ(batch->count, 5);
    EXPECT_EQ(batch->texture, white);
    EXPECT_FALSE(queue.batches()[1]->texture);
    // The batch holds the last five quads, transformed as mtxTransformVec4 does.
    for (int v = 0; v < 20; ++v) {
        const float* in = &positions[(20 * 4 + v) * 3];
        const float point[4] = {in[0], in[1], in[2], 1.0f};
        float expected[4];
        mtxTransformVec4(expected, toView.data(), point);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(batch->positions[v * 3 + k], expected[k]) << v << " " << k;
        EXPECT_EQ(batch->texCoords[v * 2], uv[(20 * 4 + v) * 2]);
    }
    queue.issuesCommand(true);
    EXPECT_EQ(CoveredCells(8), 25);
    EXPECT_PIXEL(Pixel(8 * 8 + 4, 8 + 4), gltest::kWhite, 2);
    EXPECT_PIXEL(Pixel(112, 112), gltest::kBlack, 0);
}

TEST_F(QuadRenderer, EveryQuadOfAFullOrPartBatchReachesTheFrameOnBothGLVersions) {
    // A batch names only its first count quads' vertices to GL: every corner
    // of the last quad must still be drawn, with and without ranged draws.
    struct Case {
        bool es2;
        int quads;  // in batches of 12: one partial, one full, one full and a partial
    } cases[] = {{false, 7}, {false, 12}, {false, 19}, {true, 7}, {true, 12}, {true, 19}};
    auto white = Solid(255, 255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.es2 ? "OpenGL ES 2.0" : "OpenGL ES 3.0") << ", " << c.quads << " quads");
        OpenGLESContext::ForceES2ForTesting(c.es2);
        Clear();
        CBatchRendererQueue queue;
        queue.init(engine, 2, 12);
        journal::StartRecording();
        for (int i = 0; i < c.quads; ++i) QueueCell(queue, white, i);
        queue.issuesCommand(true);
        const auto calls = journal::StopRecording();
        OpenGLESContext::ForceES2ForTesting(false);

        const int draws = (c.quads + 11) / 12;
        EXPECT_EQ(journal::Count(calls, "glDrawRangeElements"), c.es2 ? 0 : draws);
        EXPECT_EQ(journal::Count(calls, "glDrawElements"), c.es2 ? draws : 0);
        EXPECT_EQ(CoveredCells(8), c.quads);
        for (int i : {c.quads - 1, std::min(c.quads - 1, 11)}) {
            const int x0 = (i % 16) * 8 + 1, y0 = (i / 16) * 8 + 1, x1 = x0 + 5, y1 = y0 + 5;
            for (const auto& corner : {std::array<int, 2>{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
                EXPECT_PIXEL(Pixel(corner[0], corner[1]), gltest::kWhite, 2)
                    << " quad " << i << ", corner " << corner[0] << "," << corner[1];
            }
        }
        EXPECT_PIXEL(Pixel((c.quads % 16) * 8 + 4, (c.quads / 16) * 8 + 4), gltest::kBlack, 0)
            << "nothing past the last quad";
    }
}

TEST_F(QuadRenderer, AFifthTextureFlushesEveryBatchAndTheDependencies) {
    CBatchRendererQueue queue;
    queue.init(engine, 4, 10);
    RecordingQueue dependency;
    ASSERT_TRUE(queue.registerDependency(&dependency));
    std::vector<std::shared_ptr<RenderTexture>> textures;
    for (int i = 0; i < 5; ++i) textures.push_back(Solid(255, 255, 255));
    for (int i = 0; i < 4; ++i) QueueCell(queue, textures[i], i);
    EXPECT_EQ(CoveredCells(8), 0);
    EXPECT_TRUE(dependency.flushes.empty());
    QueueCell(queue, textures[4], 4);
    EXPECT_EQ(CoveredCells(8), 4);
    EXPECT_EQ(dependency.flushes, std::vector<bool>{true});
    EXPECT_EQ(queue.batches()[0]->texture, textures[4]);
    EXPECT_EQ(queue.batches()[0]->count, 1);
}

TEST_F(QuadRenderer, BatchesGroupQuadsByTextureIdentity) {
    CBatchRendererQueue queue;
    queue.init(engine, 4, 10);
    auto a = Solid(255, 255, 255), b = Solid(255, 255, 255);
    QueueCell(queue, a, 0);
    QueueCell(queue, b, 1);
    QueueCell(queue, a, 2);
    EXPECT_EQ(queue.batches()[0]->texture, a);
    EXPECT_EQ(queue.batches()[0]->count, 2);
    EXPECT_EQ(queue.batches()[1]->texture, b);
    EXPECT_FALSE(queue.batches()[2]->texture);

    // Six vertices make one quad; the remainder is ignored.
    const auto quad = Cell(3, 0, 8);
    std::vector<float> six(quad.begin(), quad.end());
    six.insert(six.end(), {0, 0, 0, 1, 1, 0});
    const float uv[12] = {0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0};
    queue.render(b, six.data(), uv, 6, 1.0f, toView.data(), 0);
    EXPECT_EQ(queue.batches()[1]->count, 2);
}

TEST_F(QuadRenderer, VertexColoursTakeTheTintAlphaAndTheLastModeWins) {
    struct Case {
        unsigned long colour;
        float alpha;
        uint32_t expected;  // as stored, bytes R, G, B, A
    };
    const Case cases[] = {
        {0x80FF0000ul, 0.5f, 0x40FF0000u},  // blue, alpha 128 x 0.5
        {0, 0.5f, 0x7FFFFFFFu},             // white, 255 x 0.5 truncated
        {0xFF0000FFul, 1.0f, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        CBatchRendererQueue queue;
        queue.init(engine, 1, 4);
        QueueCell(queue, Solid(255, 255, 255), 0, c.colour, c.alpha);
        const auto* batch = queue.batches()[0];
        for (int v = 0; v < 4; ++v) EXPECT_EQ(batch->colours[v], c.expected) << std::hex << c.colour;
        EXPECT_EQ(batch->colourMode, c.colour != 0 ? 1 : 0);
    }

    // The mode in force when the batch draws applies to all its quads: a red
    // texture queued without colour, then with a green tint. In tint mode the
    // first quad shows its white vertex colour instead of the texture's red.
    CBatchRendererQueue queue;
    queue.init(engine, 1, 4);
    auto red = Solid(255, 0, 0);
    QueueCell(queue, red, 0, 0);
    QueueCell(queue, red, 1, 0xFF00FF00ul);
    queue.issuesCommand(true);
    EXPECT_PIXEL(Pixel(4, 4), gltest::kWhite, 2);
    EXPECT_PIXEL(Pixel(12, 4), gltest::kGreen, 2);

    // Without any tint the texture shows as it is.
    QueueCell(queue, red, 2, 0);
    queue.issuesCommand(true);
    EXPECT_PIXEL(Pixel(20, 4), gltest::kRed, 2);
}

// The queue writes its uniforms only when they change; a changed projection
// or mode still reaches the next draw.
TEST_F(QuadRenderer, AChangedProjectionOrModeReachesTheNextDraw) {
    CBatchRendererQueue queue;
    queue.init(engine, 1, 4);
    auto red = Solid(255, 0, 0);
    struct Step {
        const char* what;
        float fov;
        unsigned long colour;
        uint32_t expected;
    };
    const Step steps[] = {
        {"first", 0, 0, gltest::kRed},
        {"same again", 0, 0, gltest::kRed},
        {"narrower view", 30, 0, gltest::kRed},
        {"tinted", 30, 0xFF00FF00ul, gltest::kGreen},
        {"wider view, untinted", 60, 0, gltest::kRed},
    };
    int cell = 0;
    for (const Step& step : steps) {
        if (step.fov > 0) engine->m_camera->setFov(step.fov);
        toView = PixelToView();
        QueueCell(queue, red, cell, step.colour);
        queue.issuesCommand(true);
        EXPECT_PIXEL(Pixel(cell * 8 + 4, 4), step.expected, 2) << ", " << step.what;
        ++cell;
    }
}

TEST_F(QuadRenderer, ADependencyIsDrawnBeneathTheDependentQueue) {
    CBatchRendererQueue icons, labels;
    icons.init(engine, 2, 10);
    labels.init(engine, 2, 10);
    ASSERT_TRUE(labels.registerDependency(&icons));
    EXPECT_FALSE(labels.registerDependency(&icons));
    EXPECT_FALSE(labels.registerDependency(nullptr));
    QueueCell(labels, Solid(0, 0, 255), 0);
    QueueCell(icons, Solid(255, 0, 0), 0);
    labels.issuesCommand(true);
    EXPECT_PIXEL(Pixel(4, 4), gltest::kBlue, 2);
    EXPECT_EQ(icons.batches()[0]->count, 0);

    // A cycle of dependencies flushes each queue once instead of recursing.
    ASSERT_TRUE(icons.registerDependency(&labels));
    QueueCell(icons, Solid(0, 255, 0), 1);
    labels.issuesCommand(true);
    EXPECT_PIXEL(Pixel(12, 4), gltest::kGreen, 2);
    EXPECT_TRUE(icons.unregisterDependency(&labels));
    EXPECT_FALSE(icons.unregisterDependency(&labels));
}

TEST_F(QuadRenderer, ResetDropsQueuedQuadsAndResetsTheDependencies) {
    CBatchRendererQueue queue;
    queue.init(engine, 2, 10);
    RecordingQueue dependency;
    queue.registerDependency(&dependency);
    QueueCell(queue, Solid(255, 255, 255), 0);
    queue.reset();
    EXPECT_EQ(dependency.resets, 1);
    queue.issuesCommand(true);
    EXPECT_EQ(CoveredCells(8), 0);
}

TEST_F(QuadRenderer, InvalidTextureQuadsAreDroppedAtTheFlush) {
    CBatchRendererQueue queue;
    queue.init(engine, 2, 10);
    TextureDescriptor descriptor;
    descriptor.width = 4;
    descriptor.height = 4;
    auto empty = engine->createTextureWithDescriptor(descriptor);
    QueueCell(queue, empty, 0);
    queue.issuesCommand(true);
    EXPECT_EQ(CoveredCells(8), 0);
    EXPECT_EQ(queue.batches()[0]->count, 0);
}

TEST_F(QuadRenderer, TextureRendererColourIsPremultipliedAlphaOrTheTint) {
    CTextureRenderer renderer;
    renderer.Init(engine);
    const auto ortho = gltest::PixelOrtho();
    auto white = Solid(255, 255, 255);
    const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    struct Case {
        float alpha;
        unsigned colour;
        uint32_t expected;
    };
    const Case cases[] = {
        {0.5f, 0, Rgba(128, 128, 128, 255)},
        {1.0f, 0x000000FFu, gltest::kRed},
        {1.0f, 0xFF00FF00u, gltest::kGreen},  // the top byte is not used
    };
    int x = 0;
    for (const Case& c : cases) {
        const _VPointF3 quad[4] = {{x + 1.0f, 1, 0}, {x + 1.0f, 15, 0}, {x + 15.0f, 15, 0}, {x + 15.0f, 1, 0}};
        renderer.Draw(white, quad, uv, 4, c.alpha, c.colour, ortho.u_MVPMatrix);
        EXPECT_PIXEL(Pixel(x + 8, 8), c.expected, 2) << c.colour;
        x += 16;
    }

    // An invalid texture draws nothing through the checked form; the form
    // without alpha does not check validity but still needs a texture.
    TextureDescriptor descriptor;
    descriptor.width = 4;
    descriptor.height = 4;
    auto empty = engine->createTextureWithDescriptor(descriptor);
    const _VPointF3 quad[4] = {{65, 1, 0}, {65, 15, 0}, {79, 15, 0}, {79, 1, 0}};
    renderer.Draw(empty, quad, uv, 4, 1.0f, 0, ortho.u_MVPMatrix);
    renderer.Draw(nullptr, quad, uv, 4, ortho.u_MVPMatrix);
    EXPECT_PIXEL(Pixel(72, 8), gltest::kBlack, 0);

    // The embedded renderer of a queue draws at once with the full matrix.
    CBatchRendererQueue queue;
    queue.init(engine, 1, 4);
    queue.draw(white, 1, 1, 97, 1, 111, 15, 1.0f, false, ortho.u_MVPMatrix);
    EXPECT_PIXEL(Pixel(104, 8), gltest::kWhite, 2);
}

// A queue initialised again with another engine sends both its at-once and
// its batched draws there, and nothing to the first.
TEST_F(QuadRenderer, AnotherEngineTakesBothKindsOfDraw) {
    CBatchRendererQueue queue;
    queue.init(engine, 1, 4);
    auto other = std::make_shared<benchsupport::CountingEngine>();
    queue.init(other, 1, 4);
    auto white = Solid(255, 255, 255);
    const auto ortho = gltest::PixelOrtho();
    queue.draw(white, 1.0f, 1.0f, 1, 1, 15, 15, 1.0f, true, ortho.u_MVPMatrix);
    EXPECT_EQ(other->counts.draws, 1) << "at-once draw";
    EXPECT_PIXEL(Pixel(8, 8), gltest::kBlack, 0);
    QueueCell(queue, white, 3);
    queue.issuesCommand(true);
    EXPECT_EQ(other->counts.draws, 2) << "batched draw";
}

}  // namespace
