// NaviDIYImageManager: the process-wide store of the user's car images, 3-D
// car frames, 3-D car model and route node images, by key. The host hands it
// encoded images (PNG or JPEG), enable flags and model descriptions; the car
// and the node layer read them. It keeps decoded images only: no textures.
//
// Host bytes are checked before decoding: at least one byte, a header size
// of at most kMaxSide x kMaxSide, at most kMaxImages per key; a refusal is
// one log line and leaves the store unchanged. A model description is kept
// only with a plain file name, type 1 or 2 and a directory under the
// storage root (FileLogger::storageRoot).
//
// Threads: any. One mutex (a leaf) guards the maps; a key's list is replaced
// whole on every change, so a list handed out is never written again and
// its holder reads it without the lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <map>
#include <vector>

#include "app/map/basemap/common/Model/ModelManager.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

class NaviDIYImageManager {
public:
    using ImageList = std::vector<std::shared_ptr<_tavmo_vi::VImage>>;

    static const CVString CARIMAGEKEY;        // "diy_icon_carlogo"
    static const CVString CAR3DIMAGEKEY;      // "diy_icon_3dcar"
    static const CVString CAR3DMODELKEY;      // "diy_model_3dcar"
    static const CVString STARTPOINTKEY;      // "diy_icon_start"
    static const CVString DESTPOINTKEY;       // "diy_icon_dest"
    static const CVString WAYPOINTKEY;        // "diy_icon_way"
    static const CVString WAYPOINTPASSEDKEY;  // "diy_icon_way_passed"

    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxImages = 360;

    static NaviDIYImageManager* getInstance();

    // 1 when the image was added to the key's list. width, height or format
    // 0 (or no data) clears the key and answers 0; bytes refused or not
    // decoded answer 0 and change nothing.
    int SetImageSource(unsigned int width, unsigned int height, unsigned char* data, unsigned int length,
                       unsigned int format, const CVString& key);
    // The key's list, or null.
    std::shared_ptr<const ImageList> GetImageSource(const CVString& key);
    int ImageCount(const CVString& key);
    void ClearImageSource(const CVString& key);

    // The empty description (type 0, no names) clears the key.
    void SetModelData(const CVString& key, const ModelData& data);
    void SetModelData(const CVString& key, const std::string& directory, const std::string& file, const int& type);
    // The key's description, or the empty one (the default model).
    ModelData GetModelData(const CVString& key);

    // The key's enable flag (0 without one): readers draw a key's images
    // only while it is non-zero.
    void SetImageFlag(const CVString& key, int flag);
    int GetImageFlag(const CVString& key);

    // Moves on with every change of images, flags or model descriptions: a
    // reader's copies of them are current while it has not moved.
    unsigned int Version() const { return m_version.load(std::memory_order_acquire); }

    // The waypoint indices of the route's nodes.
    void SetWayPointIndices(const std::vector<int>& indices);
    std::vector<int> GetWayPointIndices();

    // Host bytes to an image: the checks above, then the decode; a 24-bit
    // RGB image is converted to RGB565. False (one log line naming what) on
    // a refusal or a failed decode.
    static bool DecodeHostImage(const unsigned char* data, unsigned int length, const char* what,
                                std::shared_ptr<_tavmo_vi::VImage>& out);
    // Whether a description may be kept (logged when not).
    static bool ModelDataAllowed(const ModelData& data);

private:
    NaviDIYImageManager();

    struct KeyLess {
        bool operator()(const CVString& a, const CVString& b) const { return a.Compare(b) < 0; }
    };

    _tavmo_vi::CVMutex m_mutex;
    std::atomic<unsigned int> m_version{0};
    std::unordered_map<CVString, std::shared_ptr<const ImageList>, CVStringHash> m_imageSources;
    std::map<CVString, int, KeyLess> m_imageFlags;
    std::map<CVString, ModelData, KeyLess> m_modelDatas;
    std::vector<int> m_wayPointIndices;
};
