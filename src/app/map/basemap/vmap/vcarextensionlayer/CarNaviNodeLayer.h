// CCarNaviNodeLayer: the start, destination and way points of the
// navigation route, on the main map and on the small map. A node's icon is
// the user's own image from the DIY image manager when its key is switched
// on and holds images, else the style icon ("minimap_" ones on the small
// map); in navigation mode 1 a way point without user images gets the
// style-766 delete marker beside it. The focused node is drawn last.
//
// Units: as CCarExtensionLayer. Threads: Draw and the texture lookups on the
// GL thread (the manager's images, switches and way-point indices are read
// under its own mutex); the rest as CCarExtensionLayer.
#pragma once

#include <map>
#include <memory>

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"

namespace _tavmo_framework {

class CCarNaviNodeLayer : public CCarExtensionLayer {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarnavinodelayer_0";
    static constexpr const char* kMiniClassId = "tavmo_minimap_vcarnavinodelayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarnavinodelayer_control";
    static constexpr const char* kMiniInterfaceId = "tavmo_minimap_vcarnavinodelayer_control";
    static constexpr int kDeleteMarkerStyle = 766;

    ~CCarNaviNodeLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int IsFullDrawInScreenRect(CMapStatus& status) override;

    void DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, int focus);
    // 1 with res set when the node has a drawable texture, else 0.
    int GetNodeTextrueRes(CGeoElement3D& element, CMapStatus& status, ImageTextrueRes*& res, int focus);
    int GetNodeDIYTextrueRes(CGeoElement3D& element, CMapStatus& status, ImageTextrueRes*& res, int focus);
    void DrawPointDeletePic(CGeoElement3D& element, CMapStatus& status);

    // The DIY image key of a node: start, destination, way point or passed
    // way point; empty for any other element.
    static CVString NodeKey(const Attribute& a);

private:
    struct KeyLess {
        bool operator()(const CVString& a, const CVString& b) const { return a.Compare(b) < 0; }
    };
    // The texture of a user image under key, added to the group on first use
    // and again when the manager holds another image under it.
    // The style-766 marker's texture, its entry made on first use.
    ImageTextrueRes* DeleteMarkerTexture();
    ImageTextrueRes* UserImageTexture(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image);

    std::atomic<int> m_drawn{0};
    // GL thread: the images of the key looked up last, and the user images
    // this layer put into its texture group.
    std::shared_ptr<const NaviDIYImageManager::ImageList> m_userImages;
    std::map<CVString, std::shared_ptr<_tavmo_vi::VImage>, KeyLess> m_userKeys;
};

}  // namespace _tavmo_framework
