#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMutexLock;
using _tavmo_vi::ImagePixelFormat;
using _tavmo_vi::VImage;

namespace {

constexpr unsigned kMsgData = 65289;
constexpr unsigned kMsgDom = 31;
constexpr unsigned kBufferStep = 1024;

template <class T>
T* Create(const char* clsid, const char* iid, VComFactoryFn factory) {
    CVComServer::ComRegist(CVString(clsid), factory);  // an earlier registration stays
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) != _tavmo_vi::V_S_OK) return nullptr;
    return static_cast<T*>(out);
}

std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

void MakeDirectory(const CVString& dir) {
    const std::string path = Narrow(dir);
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0755);
    }
}

// An RGBA32 or RGB24 picture turned into RGB565 in its own block (one
// image-sized allocation); any other picture as it is. Each step converts a
// run whose 16-bit words land below the pixels still to be read, so the
// converter sees disjoint source and destination.
std::shared_ptr<VImage> ToRgb565(const std::shared_ptr<VImage>& image) {
    const ImagePixelFormat format = image->GetFormat();
    if (format != ImagePixelFormat::RGBA32 && format != ImagePixelFormat::RGB24) return image;
    unsigned char* pixels = image->GetPixels();
    if (!pixels) return nullptr;
    const bool rgba = format == ImagePixelFormat::RGBA32;
    const unsigned bpp = rgba ? 4 : 3;
    const unsigned count = image->GetWidth() * image->GetHeight();
    unsigned done = 0;
    while (done < count) {
        unsigned run = rgba ? done : done / 2;
        if (run == 0) run = 1;
        if (run > count - done) run = count - done;
        if (rgba)
            _tavmo_vi::ColorConverter::convert_RGBA32toRGB565(pixels + size_t(done) * bpp, run, pixels + size_t(done) * 2);
        else
            _tavmo_vi::ColorConverter::convert_RGB24toRGB565(pixels + size_t(done) * bpp, run, pixels + size_t(done) * 2);
        done += run;
    }
    image->RelabelFormat(ImagePixelFormat::RGB565);
    image->SetPremultipliedAlpha(false);
    return image;
}

CZVDBEntiy* MakeEntity(const CZVDBID& id, const std::shared_ptr<VImage>& image) {
    std::shared_ptr<CZVDBGeoObj> object(new CZVDBGeoImage());
    static_cast<CZVDBGeoImage*>(object.get())->SetImage(image);
    CZVDBEntiy* entity = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    if (!entity) return nullptr;
    CZVDBID copy(id);
    entity->SetID(copy);
    const int kinds[3] = {ZVDB_LAYER_IMAGE, ZVDB_LAYER_ARC, ZVDB_LAYER_ARC};
    for (int i = 0; i < 3; ++i) {
        CZVDBGeoLayer* layer = _tavmo_vi::VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
        if (!layer) {
            _tavmo_vi::VDelete(entity);
            return nullptr;
        }
        layer->m_nType = kinds[i];
        if (i == 0 && !layer->Add(ZVDB_OBJ_IMAGE, 0, object)) {
            _tavmo_vi::VDelete(layer);
            _tavmo_vi::VDelete(entity);
            return nullptr;
        }
        entity->Add(layer);
    }
    return entity;
}

}  // namespace

CZVDDDataTMP::CZVDDDataTMP() {
    m_reqLock.Create(nullptr, 1);
    m_storeLock.Create(nullptr);
    m_pStorage = Create<IVDataStorageInterface>(kDataStorageFileClassId, kDataStorageFileInterfaceId,
                                                &IVDataStorageFactory::CreateInstance);
    m_pEngine = Create<IVHttpEngineInterface>(kHttpEngineClassId, kHttpEngineInterfaceId,
                                              &IVHttpEngineFactory::CreateInstance);
    if (m_pEngine) m_pEngine->SetHttpCallback(this);
    m_protocol.m_nReqType = 1;
    m_protocol.m_nReqTag = kRequesterTag;
    m_protocol.m_bUseGzip = 0;
    m_protocol.m_bUseMMProxy = 0;
    m_protocol.m_bKeepAlive = 1;
    m_protocol.m_nTimeOut = 10000;
    m_protocol.m_bStreamResult = 1;
}

CZVDDDataTMP::~CZVDDDataTMP() {
    if (m_pEngine) {
        // No callback reaches this store once the delegate is removed.
        m_pEngine->RemoveHttpCallback(this);
        m_pEngine->CancelRequest(m_nReqID);
        m_pEngine->Release();
        m_pEngine = nullptr;
    }
    Release();
    CVMutexLock lock(m_storeLock);
    if (m_pStorage) m_pStorage->Release();
    m_pStorage = nullptr;
}

int CZVDDDataTMP::Init(const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg, CZVDBBuffer* buffer,
                       CZVDDCache* cache, int s1, int s2, int s3) {
    if (dir.IsEmpty() || !cfg || !buffer || !cache) return 0;
    {
        // Replies read the configuration under the request lock.
        CVMutexLock lock(m_reqLock);
        m_strTmpPath = dir;
        m_strOldTmpPath = oldDir;
        m_pCfg = cfg;
        m_pBuffer = buffer;
        m_pCache = cache;
    }
    MakeDirectory(dir);
    int opened = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStorage)
            opened = m_pStorage->Open(dir, CVString("DMTempdat"), CVString("fifo"), s1, s2, s3);
    }
    CVMutexLock lock(m_reqLock);
    m_nReqID = 0;
    m_nReqType = -1;
    return opened ? 1 : 0;
}

void CZVDDDataTMP::Collect(CZVDBID* const* ids, int count, bool checkLoaded, CVString& keys,
                           CVArray<CZVDBID>& taken, int& level) {
    int named = 0;
    for (int i = count - 1; i >= 0 && taken.GetSize() < kZVDDMaxIds; --i) {
        CZVDBID* id = ids[i];
        if (!id) continue;
        level = static_cast<unsigned char>(id->m_cReqLevel);
        if (checkLoaded && m_package.IsHaveLoadedData(id)) continue;
        CVString key;
        if (!id->GetDOMRID(key)) continue;
        if (named < kKeysPerUrl) {
            if (named > 0) keys += ",";
            keys += key;
            ++named;
        }
        taken.Add(*id);
    }
}

int CZVDDDataTMP::Start(CVArray<CZVDBID>& taken, const CVString& url) {
    m_nReqType = kReqTypeDom;
    m_package.Release();
    m_package.Copy(taken);
    m_package.m_nReqCount = m_package.GetSize();
    m_recvBuffer.Init(kBufferStep);
    m_protocol.m_strUrl = url;
    m_protocol.m_nReqTag = kRequesterTag;
    if (!m_pEngine) return 0;
    if (!m_pEngine->Request(m_protocol, m_nReqID)) {
        m_package.Release();
        return 0;
    }
    return 1;
}

int CZVDDDataTMP::Request(CZVDBID** ids, int count) {
    if (!ids || count <= 0) return 0;
    CVMutexLock lock(m_reqLock);
    bool allSent = true;
    for (int i = count - 1; i >= 0 && allSent; --i)
        if (ids[i] && !m_package.IsHaveSendedData(ids[i])) allSent = false;
    if (allSent) return 0;
    CVString keys;
    CVArray<CZVDBID> taken;
    int level = 0;
    Collect(ids, count, true, keys, taken, level);
    if (taken.GetSize() == 0) return 0;
    CVString url;
    if (!m_url.GetDomUnits(url, level, keys)) return 0;
    if (!m_pEngine) return 0;
    m_pEngine->CancelRequest(m_nReqID);
    ++m_nReqID;
    return Start(taken, url);
}

int CZVDDDataTMP::Resumed() {
    const int from = m_package.m_nCurParse;
    const int to = std::min(m_package.m_nReqCount, m_package.GetSize());
    if (from >= to) return 0;
    CVArray<CZVDBID*> rest;
    for (int i = to - 1; i >= from; --i) rest.Add(&m_package[i]);  // Collect walks from the end: keep the order
    CVString keys;
    CVArray<CZVDBID> taken;
    int level = 0;
    Collect(rest.GetData(), rest.GetSize(), false, keys, taken, level);
    if (taken.GetSize() == 0) return 0;
    CVString url;
    if (!m_url.GetDomUnits(url, level, keys)) return 0;
    return Start(taken, url);
}

int CZVDDDataTMP::Update(unsigned int event, CHttpReqProtocol& protocol, int requestId) {
    if (protocol.m_nReqTag != kRequesterTag) return 0;
    {
        CVMutexLock lock(m_reqLock);
        if (requestId != m_nReqID) return 0;
        if (event == HTTP_CB_FAILED || event == HTTP_CB_NET_FAILED) {
            m_package.m_nReqCount = 0;
            return 1;
        }
    }
    if (event == HTTP_CB_PIECE || event == HTTP_CB_DONE) RstProc(protocol, requestId);
    return 1;
}

int CZVDDDataTMP::RstProc(CHttpReqProtocol& protocol, int requestId) {
    int posted = 0;
    {
        CVMutexLock lock(m_reqLock);
        if (requestId != m_nReqID) return -1;
        char* data = nullptr;
        int length = 0;
        protocol.GetReqResult(data, length);
        if (data && length > 0 && !AppendBytes(m_recvBuffer, data, static_cast<unsigned>(length))) return -1;
        if (m_nReqType == kReqTypeDom) {
            RstParse(static_cast<const char*>(m_recvBuffer.GetData()), m_recvBuffer.GetUsed(), posted);
            ReserveReply(m_recvBuffer, m_package);
        }
    }
    if (posted) _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgData, kMsgDom, 0, nullptr);
    return 0;
}

int CZVDDDataTMP::AppendBytes(CZVDBBuffer& buffer, const char* data, unsigned length) {
    // Doubling: a reply of many pieces is copied about twice, not once a piece.
    const unsigned growth = buffer.GetSize() > kBufferStep ? buffer.GetSize() : kBufferStep;
    void* at = buffer.GetBytes(length, growth);
    if (!at) return 0;
    std::memcpy(at, data, length);
    buffer.AddUsed(length);
    return 1;
}

void CZVDDDataTMP::ReserveReply(CZVDBBuffer& buffer, const CZVDDBinaryPackage& package) {
    const int64_t whole = package.DirectoryLength();
    if (whole <= static_cast<int64_t>(buffer.GetSize()) || whole > kMaxReplyReserve) return;
    buffer.GetBytes(static_cast<unsigned>(whole - buffer.GetUsed()), 0);  // on failure doubling goes on
}

int CZVDDDataTMP::Store(const CVString& key, const unsigned char* bytes, unsigned length) {
    if (!bytes || length == 0 || length > kMaxTileBytes) return 0;
    CVMutexLock lock(m_storeLock);
    return m_pStorage && m_pStorage->SetKey(key, bytes, length) ? 1 : 0;
}

int CZVDDDataTMP::RstParse(const char* data, unsigned length, int& posted) {
    posted = 0;
    if (!data || length == 0) return -1;
    m_package.Read(data, length);
    if (m_package.IsHeadRead() && m_package.m_nRstCount == 0) {
        m_package.m_nReqCount = 0;  // nothing will come for these ids: forget the request
        return 0;
    }
    if (!m_package.IsHaveReadedData()) return 0;
    int stored = 0;
    for (int i = m_package.m_nPreParse; i < m_package.m_nCurParse && i < m_package.GetSize(); ++i) {
        CVString key;
        if (!m_package[i].GetDOMCID(key)) continue;
        const int size = m_package.m_nUnitSize[i];
        if (size > 0 && m_package.m_pUnitData[i]) {
            stored = Store(key, reinterpret_cast<const unsigned char*>(m_package.m_pUnitData[i]),
                           static_cast<unsigned>(size));
        } else if (size == 0 && m_pCfg) {
            const CZVDCDefaultImage& image = m_pCfg->m_domStyle.m_image;
            if (image.attached && image.data && image.length > 0)
                stored = Store(key, image.data, static_cast<unsigned>(image.length));
        }
    }
    if (m_package.m_nCurParse == m_package.m_nRstCount && m_package.m_nCurParse < m_package.m_nReqCount)
        Resumed();
    posted = stored;
    return 0;
}

void CZVDDDataTMP::ForgetDecodeError(const CVString& key) {
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStorage) m_pStorage->Remove(key);
    }
    const std::string text = "Dom Image Decode Error. BID = " + Narrow(key);
    _tavmo_vi::CVMonitor::AddLog(_tavmo_vi::CVMonitor::MONITOR_REPORT, "Engine", "%s", text.c_str());
}

CZVDBEntiy* CZVDDDataTMP::Query(const CZVDBID* id) {
    if (!id) return nullptr;
    CVString key;
    if (!id->GetDOMCID(key)) return nullptr;
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (!m_pStorage || !m_pStorage->GetKey(key, bytes, length) || !bytes) return nullptr;
    }
    int width = -1, height = -1;
    std::shared_ptr<VImage> image;
    const bool sized = _tavmo_vi::ImageDecoderWH::DecodeImageSize(bytes, static_cast<int>(length), width, height) &&
                       width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
    if (sized) {
        image = std::make_shared<VImage>();
        if (!_tavmo_vi::ImageDecoder::DecodeMemory(bytes, length, image.get(), nullptr)) image.reset();
    }
    _tavmo_vi::CVMem::Deallocate(bytes);
    if (image) image = ToRgb565(image);
    if (!image) {
        ForgetDecodeError(key);
        return nullptr;
    }
    return MakeEntity(*id, image);
}

int CZVDDDataTMP::IsExisted(const CZVDBID* id) {
    if (!id) return 0;
    CVString key;
    if (!id->GetDOMCID(key)) return 0;
    CVMutexLock lock(m_storeLock);
    return m_pStorage && m_pStorage->IsExist(key) ? 1 : 0;
}

int CZVDDDataTMP::OnCommand(int action, void*, void**) {
    switch (action) {
        case 500:
            return static_cast<int>(OnTemporyGetSize());
        case 501:
            return OnTemporyClean();
        case 502:
            return OnTemporySave();
        default:
            return 0;
    }
}

long long CZVDDDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_storeLock);
    return m_pStorage ? m_pStorage->GetLength() : 0;
}

int CZVDDDataTMP::OnTemporySave() {
    CVMutexLock lock(m_storeLock, 2000);
    if (!lock.IsLocked() || !m_pStorage) return 0;
    return m_pStorage->Flush();
}

int CZVDDDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_reqLock);
        m_package.m_nReqCount = 0;
    }
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStorage) m_pStorage->Clear();
    }
    if (m_pCache) m_pCache->Release();
    if (!m_strOldTmpPath.IsEmpty() && m_strOldTmpPath.Compare(m_strTmpPath) != 0) {
        const std::string old = Narrow(m_strOldTmpPath);
        std::remove((old + "DMTempidx.tmp").c_str());
        std::remove((old + "DMTempdat.tmp").c_str());
    }
    return 1;
}

int CZVDDDataTMP::OpenCache() {
    CVMutexLock lock(m_storeLock);
    return m_pStorage ? m_pStorage->Open() : 0;
}

int CZVDDDataTMP::CloseCache() {
    CVMutexLock lock(m_storeLock);
    return m_pStorage ? m_pStorage->Close() : 0;
}

void CZVDDDataTMP::Release() {
    CVMutexLock lock(m_reqLock);
    m_strTmpPath.Empty();
    m_pCfg = nullptr;
    m_pCache = nullptr;
    m_pBuffer = nullptr;
}

}  // namespace _tavmo_framework
