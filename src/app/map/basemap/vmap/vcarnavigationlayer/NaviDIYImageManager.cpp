#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"

#include <climits>
#include <cstdlib>

#include "app/map/basemap/navi/FileLogger.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;

const CVString NaviDIYImageManager::CARIMAGEKEY("diy_icon_carlogo");
const CVString NaviDIYImageManager::CAR3DIMAGEKEY("diy_icon_3dcar");
const CVString NaviDIYImageManager::CAR3DMODELKEY("diy_model_3dcar");
const CVString NaviDIYImageManager::STARTPOINTKEY("diy_icon_start");
const CVString NaviDIYImageManager::DESTPOINTKEY("diy_icon_dest");
const CVString NaviDIYImageManager::WAYPOINTKEY("diy_icon_way");
const CVString NaviDIYImageManager::WAYPOINTPASSEDKEY("diy_icon_way_passed");

NaviDIYImageManager::NaviDIYImageManager() {
    m_mutex.Create(nullptr, 0);
    m_imageSources.reserve(10);
    m_imageSources.max_load_factor(1.0f);
}

NaviDIYImageManager* NaviDIYImageManager::getInstance() {
    // Made once, before any caller can use it, and never destroyed.
    static NaviDIYImageManager* instance = new NaviDIYImageManager();
    return instance;
}

bool NaviDIYImageManager::DecodeHostImage(const unsigned char* data, unsigned int length, const char* what,
                                          std::shared_ptr<VImage>& out) {
    if (!data || length == 0 || length > static_cast<unsigned int>(INT_MAX)) {
        CVLog::Log(kLogWarn, "car image: %s refused, %u bytes\n", what, length);
        return false;
    }
    int w = -1, h = -1;
    if (!ImageDecoderWH::DecodeImageSize(data, static_cast<int>(length), w, h) || w <= 0 || h <= 0 || w > kMaxSide ||
        h > kMaxSide) {
        CVLog::Log(kLogWarn, "car image: %s refused, size %d x %d (at most %d x %d)\n", what, w, h, kMaxSide, kMaxSide);
        return false;
    }
    auto image = std::make_shared<VImage>();
    if (!ImageDecoder::DecodeMemory(data, length, image.get(), nullptr)) {
        CVLog::Log(kLogWarn, "car image: %s does not decode\n", what);
        return false;
    }
    if (image->GetFormat() == ImagePixelFormat::RGB24) {
        auto converted = std::make_shared<VImage>();
        if (!ColorConverter::convert_RGB24toRGB565(image, converted)) {
            CVLog::Log(kLogWarn, "car image: %s not converted\n", what);
            return false;
        }
        image = converted;
    }
    out = std::move(image);
    return true;
}

int NaviDIYImageManager::SetImageSource(unsigned int width, unsigned int height, unsigned char* data,
                                        unsigned int length, unsigned int format, const CVString& key) {
    if (width == 0 || height == 0 || !data || format == 0) {
        ClearImageSource(key);
        return 0;
    }
    std::shared_ptr<VImage> image;
    // Refused before decoding when the key is full.
    if (ImageCount(key) >= kMaxImages) {
        CVLog::Log(kLogWarn, "car image: key full (%d images)\n", kMaxImages);
        return 0;
    }
    if (!DecodeHostImage(data, length, "store image", image)) return 0;
    std::shared_ptr<const ImageList> replaced;
    {
        CVMutexLock l(m_mutex);
        std::shared_ptr<const ImageList>& slot = m_imageSources[key];
        if (!slot || slot->size() < static_cast<size_t>(kMaxImages)) {
            auto list = std::make_shared<ImageList>();
            if (slot) *list = *slot;
            list->push_back(std::move(image));
            replaced = std::move(slot);
            slot = std::move(list);
            m_version.fetch_add(1, std::memory_order_acq_rel);
            return 1;
        }
    }
    CVLog::Log(kLogWarn, "car image: key full (%d images)\n", kMaxImages);
    return 0;
}

int NaviDIYImageManager::ImageCount(const CVString& key) {
    CVMutexLock l(m_mutex);
    auto it = m_imageSources.find(key);
    return it == m_imageSources.end() ? 0 : static_cast<int>(it->second->size());
}

std::shared_ptr<const NaviDIYImageManager::ImageList> NaviDIYImageManager::GetImageSource(const CVString& key) {
    CVMutexLock l(m_mutex);
    auto it = m_imageSources.find(key);
    return it == m_imageSources.end() ? nullptr : it->second;
}

void NaviDIYImageManager::ClearImageSource(const CVString& key) {
    std::shared_ptr<const ImageList> dropped;
    CVMutexLock l(m_mutex);
    auto it = m_imageSources.find(key);
    if (it == m_imageSources.end()) return;
    dropped = std::move(it->second);
    m_imageSources.erase(it);
    m_version.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

bool PlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The resolved path, or "" when it does not resolve.
std::string Resolved(const std::string& path) {
    if (path.empty()) return std::string();
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

}  // namespace

bool NaviDIYImageManager::ModelDataAllowed(const ModelData& data) {
    if (data.type != 1 && data.type != 2) {
        CVLog::Log(kLogWarn, "car model refused: type %d\n", data.type);
        return false;
    }
    if (!PlainName(data.file) || (!data.material.empty() && !PlainName(data.material))) {
        CVLog::Log(kLogWarn, "car model refused: file names must be plain names\n");
        return false;
    }
    const std::string root = Resolved(FileLogger::storageRoot());
    const std::string dir = Resolved(data.directory);
    if (root.empty() || dir.empty() ||
        !(dir == root || (dir.compare(0, root.size(), root) == 0 && (root.back() == '/' || dir[root.size()] == '/')))) {
        CVLog::Log(kLogWarn, "car model refused: directory outside the storage root\n");
        return false;
    }
    return true;
}

void NaviDIYImageManager::SetModelData(const CVString& key, const ModelData& data) {
    // The empty description gives the key back to the default model.
    const bool empty = data.type == 0 && data.directory.empty() && data.file.empty() && data.material.empty();
    if (!empty && !ModelDataAllowed(data)) return;
    CVMutexLock l(m_mutex);
    if (empty)
        m_modelDatas.erase(key);
    else
        m_modelDatas[key] = data;
    m_version.fetch_add(1, std::memory_order_acq_rel);
}

void NaviDIYImageManager::SetModelData(const CVString& key, const std::string& directory, const std::string& file,
                                       const int& type) {
    ModelData data;
    data.directory = directory;
    data.file = file;
    data.type = type;
    SetModelData(key, data);
}

ModelData NaviDIYImageManager::GetModelData(const CVString& key) {
    CVMutexLock l(m_mutex);
    auto it = m_modelDatas.find(key);
    return it == m_modelDatas.end() ? ModelData() : it->second;
}

void NaviDIYImageManager::SetImageFlag(const CVString& key, int flag) {
    CVMutexLock l(m_mutex);
    m_imageFlags[key] = flag;
    m_version.fetch_add(1, std::memory_order_acq_rel);
}

int NaviDIYImageManager::GetImageFlag(const CVString& key) {
    CVMutexLock l(m_mutex);
    auto it = m_imageFlags.find(key);
    return it == m_imageFlags.end() ? 0 : it->second;
}

void NaviDIYImageManager::SetWayPointIndices(const std::vector<int>& indices) {
    std::vector<int> copy(indices);
    CVMutexLock l(m_mutex);
    m_wayPointIndices.swap(copy);
}

std::vector<int> NaviDIYImageManager::GetWayPointIndices() {
    CVMutexLock l(m_mutex);
    return m_wayPointIndices;
}
