#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"

#include <cmath>
#include <cstring>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr const char* kTag = "dem";
// Bytes the decoders are handed at most (the tile model's own limit).
constexpr size_t kMaxBytes = CZVDBGeoTextureLayer::kMaxData;

}  // namespace

CTextureLayerDrawObj::CTextureLayerDrawObj() { m_nGroupKey = 29; }

CTextureLayerDrawObj::~CTextureLayerDrawObj() { Release(); }

void CTextureLayerDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (id) m_tileId = *id;
}

void CTextureLayerDrawObj::Release() {
    if (m_pLayer) {
        for (const ImageItem& item : m_items) m_pLayer->ReleaseTextrueFromGroup(item.key);
    }
    m_items.clear();
}

float CTextureLayerDrawObj::Opacity(float L, float o, float m, float M) {
    const float low = static_cast<float>(static_cast<double>(m) - 0.5);
    const float high = static_cast<float>(static_cast<double>(M) + 0.5);
    if (L < low) return 0.0f;
    if (L <= m) return o * (L - low) * 2.0f;
    if (L >= M && L <= high) return o - o * (L - M) * 2.0f;
    if (L > high) return 0.0f;
    return o;
}

std::shared_ptr<_tavmo_vi::VImage> CTextureLayerDrawObj::DecodeRaster(const uint8_t* bytes, size_t length) {
    using _tavmo_vi::VImage;
    if (!bytes || length == 0 || length > kMaxBytes) {
        CVLog::LogTag(kLogWarn, kTag, "raster of %zu bytes refused", length);
        return nullptr;
    }
    // The announced size first, so a huge raster allocates nothing.
    int w = -1, h = -1;
    if (_tavmo_vi::ImageDecoderWH::DecodeImageSize(bytes, static_cast<int>(length), w, h) &&
        (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)) {
        CVLog::LogTag(kLogWarn, kTag, "raster of %d x %d refused", w, h);
        return nullptr;
    }
    auto image = std::make_shared<VImage>();
    if (!_tavmo_vi::ImageDecoder::DecodeMemory(bytes, static_cast<unsigned>(length), image.get(), nullptr) ||
        image->GetWidth() == 0 || image->GetHeight() == 0 || !image->GetPixels()) {
        CVLog::LogTag(kLogWarn, kTag, "raster of %zu bytes does not decode", length);
        return nullptr;
    }
    if (image->GetWidth() > static_cast<unsigned>(kMaxSide) || image->GetHeight() > static_cast<unsigned>(kMaxSide)) {
        CVLog::LogTag(kLogWarn, kTag, "raster of %u x %u refused", image->GetWidth(), image->GetHeight());
        return nullptr;
    }
    if (image->GetFormat() != _tavmo_vi::ImagePixelFormat::RGB24) return image;
    auto small = std::make_shared<VImage>();
    if (!_tavmo_vi::ColorConverter::convert_RGB24toRGB565(image, small)) {
        CVLog::LogTag(kLogWarn, kTag, "raster of %u x %u not converted", image->GetWidth(), image->GetHeight());
        return nullptr;
    }
    return small;
}

void CTextureLayerDrawObj::Calculate(CZVDBGeoLayer* geoLayer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    if (!m_pLayer || !geoLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = geoLayer->GetData(sets);
    if (!sets && setCount > 0) return;
    m_items.reserve(m_items.size() + static_cast<size_t>(setCount > 0 ? setCount : 0));

    const CVRect& b = m_tileId.m_rcBound;
    const int tileLevel = m_tileId.m_cDataLevel;
    const float s = static_cast<float>(std::pow(2.0, tileLevel - 18.0));
    const float w = (static_cast<float>(b.right) - static_cast<float>(b.left)) * s;
    const float h = (static_cast<float>(b.top) - static_cast<float>(b.bottom)) * s;
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    int index = 0;
    for (int i = 0; i < setCount; ++i) {
        CZVDBGeoObjSet* set = sets[i];
        if (!set) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* raster = dynamic_cast<const CZVDBGeoTextureLayer*>(obj.get());
            if (!raster || raster->m_cMaxLevel < level) continue;
            CVString key;
            key.Format("texture_layer_%d_%d_%d_%d_%d_%d", tileLevel, b.left, b.right, b.top, b.bottom, index++);
            std::shared_ptr<_tavmo_vi::VImage> image;
            if (ImageTextrueRes* res = m_pLayer->GetImageFromGroup(key)) image = res->image;
            if (image) {
                CVLog::LogTag(kLogVerbose, kTag, "hit cache");
            } else {
                if (!raster->m_pData || raster->m_pData->empty()) continue;
                image = DecodeRaster(raster->m_pData->data(), raster->m_pData->size());
                if (!image) continue;
                CVLog::LogTag(kLogVerbose, kTag, "not hit cache");
            }
            auto vertices = engine->createBufferWithLength(48, _tavmo_vi::eStorageModeMemory);
            auto coords = engine->createBufferWithLength(32, _tavmo_vi::eStorageModeMemory);
            auto indices = engine->createBufferWithBytes(kIndices, sizeof kIndices, _tavmo_vi::eStorageModeGPU);
            if (!vertices || !coords || !indices || !vertices->getBufferData() || !coords->getBufferData()) continue;
            const float p[12] = {0.0f, 0.0f, 0.0f, w, 0.0f, 0.0f, w, h, 0.0f, 0.0f, h, 0.0f};
            const float t[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
            std::memcpy(vertices->getBufferData(), p, sizeof p);
            std::memcpy(coords->getBufferData(), t, sizeof t);
            if (!m_pLayer->AddImageToGroup(key, image)) continue;
            m_items.emplace_back(key, image, static_cast<float>(raster->m_cOpacity / 255.0), raster->m_cMinLevel,
                                 raster->m_cMaxLevel, vertices, coords, indices);
        }
    }

    m_states = _tavmo_vi::RenderStates();
    m_states.pipeline = engine->createRenderPipelineWithDescriptor(
        BlendedPipeline(_tavmo_vi::eKShaderHillShade, _tavmo_vi::eBlendSourceAlpha));
    m_vertUniforms = engine->createUniformBufferWithSize(64);
    m_fragUniforms = engine->createUniformBufferWithSize(16);
}

void CTextureLayerDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer || m_items.empty()) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_vertUniforms || !m_fragUniforms || !m_states.pipeline) return;
    const std::shared_ptr<_tavmo_vi::TextureSampler>& sampler = m_sampler.Get(engine, [](_tavmo_vi::RenderEngine& e) {
        return e.createSamplerWithDescriptor(ClampedSampler(_tavmo_vi::eMinFilterLinearMipmapLinear));
    });

    const CVRect& b = m_tileId.m_rcBound;
    const float L = status.level;
    const float f = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(L)));
    const float k = static_cast<float>(std::pow(2.0, static_cast<double>(L) - m_tileId.m_cDataLevel));
    const double left = WrapOriginX(static_cast<double>(static_cast<float>(b.left)), status.centerX);
    _tavmo_vi::RenderMatrix model;
    model.loadIdentity();
    model.setTranslatef(static_cast<float>(left - status.centerX) / f,
                        static_cast<float>(static_cast<double>(static_cast<float>(b.bottom)) - status.centerY) / f,
                        0.0f);
    model.setScalef(k, k, 1.0f);
    _tavmo_vi::MVPMatrix_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);

    for (const ImageItem& item : m_items) {
        ImageTextrueRes* res = m_pLayer->GetImageFromGroup(item.key);
        if (!res) continue;
        if (!res->texture) {
            res = m_pLayer->AttachImageToGroup(item.key, item.image, true);
            if (!res || !res->texture) continue;
        }
        render->setRenderStatus(m_states);
        render->setVertexBuffer(item.vertices, 0);
        render->setVertexBuffer(item.texCoords, 1);
        m_vertUniforms->updateUniforms(&vert);
        m_vertUniforms->syncUniformData();
        render->setVertexUniformBuffer(m_vertUniforms, 2);
        const float a = Opacity(L, item.opacity, item.minLevel, item.maxLevel);
        const _tavmo_vi::SingleColor_Frag_Uniforms frag{{1.0f, 1.0f, 1.0f, a}};
        m_fragUniforms->updateUniforms(&frag);
        m_fragUniforms->syncUniformData();
        render->setFragmentUniformBuffer(m_fragUniforms, 0);
        render->setTextureAndSampler(res->texture, sampler, 0);
        render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, 6, _tavmo_vi::eIndexUInt16, item.indices, 0);
    }
}

}  // namespace _tavmo_framework
