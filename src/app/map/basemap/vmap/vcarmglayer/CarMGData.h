// CarMGData: one data buffer of the MG overlay, the placed items of one host
// reply. Each element of the reply fills a JSON text template of the style
// data with its texts; the JSON describes a POI item (icon and text), a label
// item (a composed callout) or a line item (a styled polyline). Items are
// placed against the collision control and the label masker when the buffer
// is built, and only read afterwards (drawing, hit tests, placement hints).
//
// Units: anchor points in hundredths of world units; rectangles in screen
// pixels; hit rectangles relative to the anchor in unscaled pixels.
// Threads: SetData on the mask thread of the POI layer's label pass; Draw on
// the GL thread; Distance on the tap's thread; the layer keeps them apart.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_types.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

class CBaseLayer;
class CLableMasker;

namespace _tavmo_vi {
class VertexBuffer;
class UniformBuffer;
}  // namespace _tavmo_vi

namespace _tavmo_framework {

class CarMGData : public CBaseLayerData {
public:
    // Bounds on what one reply may size.
    static constexpr int kMaxElements = 16384;       // "datas" elements read
    static constexpr int kMaxPointValues = 3 * 4096; // "points" values of one element
    static constexpr int kMaxContents = 256;         // "contents" entries of one element
    static constexpr size_t kMaxFilled = 1 << 20;    // bytes of a filled template
    static constexpr int kMaxNesting = 8;            // nested label levels

    class MGData {
    public:
        enum Type { kPoi = 1, kLabel = 2, kLine = 3 };

        MGData(CBaseLayer& layer, int type, int bzid, unsigned long long id, int focus, int reduce, int routeIndex,
               int shapeIndex, int accDist, const std::string& ext, const std::vector<_VPoint3>& points);
        virtual ~MGData();
        MGData(const MGData&) = delete;
        MGData& operator=(const MGData&) = delete;

        virtual bool LoadFromJson(cJSON* json) = 0;
        virtual bool Set(CMapStatus& status, CLableMasker& masker, const MGData* previous) = 0;
        virtual void Draw(CMapStatus& status) const = 0;
        // 0 for a hit, the largest float for a miss; point in world units.
        virtual float Distance(_VPoint3 point) const = 0;

        // A new item of the kind json's "type" names, or null.
        static MGData* Create(CBaseLayer& layer, int bzid, unsigned long long id, int focus, int reduce,
                              int routeIndex, int shapeIndex, int accDist, const std::string& ext,
                              const std::vector<_VPoint3>& points, cJSON* json);
        static void Destroy(MGData* item);
        _VPoint3 Location() const;

        CBaseLayer& m_layer;
        int m_type;
        int m_bzid;
        unsigned long long m_id;
        int m_focus;
        int m_reduce;
        int m_routeIndex;
        int m_shapeIndex;
        int m_accDist;
        std::string m_ext;
        std::vector<_VPoint3> m_points;
        std::string m_key;  // identity key
    };

    class MGPoiData : public MGData {
    public:
        using MGData::MGData;
        ~MGPoiData() override;
        bool LoadFromJson(cJSON* json) override;
        bool Set(CMapStatus& status, CLableMasker& masker, const MGData* previous) override;
        void Draw(CMapStatus& status) const override;
        float Distance(_VPoint3 point) const override;

        int m_image = 0;
        int m_imageAlign = 0;
        float m_imageScale = 1.0f;
        std::string m_text;
        std::vector<int> m_textAligns;
        int m_font = 0;
        _VPoint3 m_placed{0, 0, 0};
        int m_placedAlign = 0;
        CVString m_iconKey;
        CVString m_textKey;
        std::vector<CVRect> m_hitRects;

    private:
        struct Sizes;
        bool Trial(CMapStatus& status, CLableMasker& masker, const _VPoint3& point, const std::vector<int>& aligns,
                   bool displayCheck, const Sizes& sizes);
    };

    class MGLabelData : public MGData {
    public:
        using MGData::MGData;
        ~MGLabelData() override;
        bool LoadFromJson(cJSON* json) override;
        bool Set(CMapStatus& status, CLableMasker& masker, const MGData* previous) override;
        void Draw(CMapStatus& status) const override;
        float Distance(_VPoint3 point) const override;

        static LabelDirection ConvertDirection(int align);
        static CVRect LoadMargin(cJSON* json);
        // depth counts the nested labels above (0 for the item's own).
        bool LoadContents(CLabel* label, cJSON* json, std::string& key, int depth = 0);

        std::map<LabelDirection, int> m_directions;  // direction to label style
        _VPoint3 m_placed{0, 0, 0};
        int m_placedDirection = -1;
        CLabel* m_label = nullptr;

    private:
        bool Trial(CMapStatus& status, const std::vector<_VPoint3>& points,
                   const std::map<LabelDirection, int>& directions, bool displayCheck);
    };

    class MGLineData : public MGData {
    public:
        using MGData::MGData;
        ~MGLineData() override;
        bool LoadFromJson(cJSON* json) override;
        bool Set(CMapStatus& status, CLableMasker& masker, const MGData* previous) override;
        void Draw(CMapStatus& status) const override;
        float Distance(_VPoint3 point) const override;

        int m_line = 0;
        int m_styline = 0;
        uint32_t m_colour = 0;
        int m_width = 0;
        CVString m_textureKey;
        _VPoint3 m_origin{0, 0, 0};
        std::shared_ptr<_tavmo_vi::VertexBuffer> m_strip;
        std::shared_ptr<_tavmo_vi::VertexBuffer> m_normals;
        std::shared_ptr<_tavmo_vi::UniformBuffer> m_vertUniforms;
        std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragUniforms;
        _tavmo_vi::RenderStates m_states;

    private:
        bool ApplyStyle(CMapStatus& status);
        // The texture style of the line's texture, null when none.
        tagMapDisStyle* TextureStyle(CMapStatus& status) const;
        // A texture style naming a resource style's texture (one thread at a time).
        mutable tagMapDisIconStyle m_resTexture;
    };

    CarMGData();
    ~CarMGData() override;
    CarMGData(const CarMGData&) = delete;
    CarMGData& operator=(const CarMGData&) = delete;

    // Each q`N` / r`N` (1 <= N <= count, no leading zero) becomes entry N,
    // quoted or not, escaped; one pass, substituted text is never read again.
    // Empty when the result would pass kMaxFilled.
    static std::string FillTemplate(const std::string& templ, const CVArray<CVString>& contents);
    // The entry as the inside of a JSON string literal.
    static std::string EscapeEntry(const CVString& entry);

    void SetData(CMapStatus& status, CVBundle& reply, CarMGData& previous, CLableMasker& masker);
    void Release() override;

    std::vector<MGData*> m_items;  // placed items, reply order
};

}  // namespace _tavmo_framework
