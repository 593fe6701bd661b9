// Style scenes: the table of the 25 scene types (their style and pack file
// names, fallbacks and options) and CVStyleSence, one scene of a theme. A
// scene loads one style file (".sty", a serialized scene message) into draw
// style records, per-level maps from a style id to its draw ids, and the
// background colours; and one resource pack (".rs") with its difference pack.
//
// Ownership: the scene owns its records (VNew, one each) and its level maps;
// the draw-id lists inside the maps are taken over from the decoder's plain
// heap and freed with free() in Unload. GetResParam answers a pointer into
// these tables, valid until the next Load or Unload.
//
// Pack files (FindResource ... GetDomDataDefaultImage): read from the main
// pack, then the difference pack; every one but the cache and GIF-map calls
// answers 0 while no pack is loaded. Decoded images with premultiplied alpha
// are kept in a cache of the 100 most recently used; a cached image is shared
// and never changed: copy it before touching its pixels. GIF loaders stay in a
// map by name until ReleaseUnusedGIF finds nobody else holding them.
//
// Threads: one thread at a time loads or unloads a scene; once loaded, any
// number of threads may look up in it while nobody changes it (the style
// manager's lock orders the two). The pack-file calls from any thread: the
// cache and the GIF map have each their spin lock (never held together, never
// held while reading or decoding).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/protocol/style_scene_message.h"
#include "app/map/style/ResPackFile.h"
#include "app/map/style/StyleHitTable.h"
#include "app/map/style/StyleIdTable.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

class CVStyleRepair;
class CVStyleTheme;
class CVExtensionStyleData;
class CVUniversalStyleData;

namespace MapStyleSence {
enum Type {
    Map = 0,
    Reduct = 1,
    Car = 2,
    Bus = 3,
    Cycle = 4,
    FootMap = 5,
    Traffic = 6,
    IndoorMap = 7,
    Day = 8,
    Night = 9,
    MapViewAllDay = 10,
    MapViewAllNight = 11,
    NavDayMapIts = 12,
    NavNightMapIts = 13,
    NavDayViewAllIts = 14,
    NavNightViewAllIts = 15,
    NaviPoiDay = 16,
    NaviPoiLockDay = 17,
    SmallScreenNav = 18,
    SmallScreenOverview = 19,
    CarTraffic = 20,
    Universal = 21,
    MapCopy = 22,
    Commute = 23,
    FeedMap = 24,
    Count = 25,  // also "no scene"
};
}  // namespace MapStyleSence

struct MapStyleSenceOption {
    int32_t bOptional;     // 1: a missing file leaves the scene empty
    int32_t bFollowTheme;  // read by the style component
    int32_t nBasicSence;   // fallback scene; MapStyleSence::Count ends the chain
    CVString strStyleName;
    CVString strPackName;
};

// Row of a type 0-24; null (and a log line) for any other type.
MapStyleSenceOption* GetMapStyleSenceOption(MapStyleSence::Type type);

// File name suffixes and the difference pack's word.
extern const CVString s_mapStyleStyFileNameExt;       // ".sty"
extern const CVString s_mapStyleResFileNameExt;       // ".rs"
extern const CVString s_mapStyleResFileNameExt_New;   // ".rs_new"
extern const CVString s_mapStyleResFileNameExt_Svc;   // ".rs_svc"
extern const CVString s_mapStyleResExtendName;        // "diff"
// Key images of a theme.
extern const CVString s_mapStyleDaySkyImage;          // "daysky.png"
extern const CVString s_mapStyleRoadHaloHatImage;     // "roadhalohat.png"
extern const CVString s_mapStyleBackgroundGridImage;  // "background_grid.png"
extern const CVString s_mapStyleSkyImage;             // "sky.png"

class CVStyleSence {
public:
    // Draw ids of the default records: kDefaultDrawId - kind (kinds 0-5).
    static constexpr unsigned int kDefaultDrawId = 0xFFFFFFFEu;
    // In a draw-id list: the style has no record at this level.
    static constexpr unsigned int kNoRecordId = 0xFFFFFFFFu;
    // Longest style string kept, in bytes.
    static constexpr int kMaxStyleText = 511;

    explicit CVStyleSence(MapStyleSence::Type type);
    ~CVStyleSence();
    CVStyleSence(const CVStyleSence&) = delete;
    CVStyleSence& operator=(const CVStyleSence&) = delete;

    // Loads the scene's style file from dir for a theme; failures are
    // reported to repair (may be null). 1 on success or nothing to load.
    int Load(int themeId, CVStyleRepair* repair, const CVString& dir, float scale, int density);
    // The same for a theme: its id and its manager's repair list.
    int Load(CVStyleTheme* theme, const CVString& dir, float scale, int density);
    int InitResPack(CVStyleTheme* theme, const CVString& dir);
    // Custom style: the style file and, when packPath is not empty, its pack.
    int Load(const CVString& stylePath, const CVString& packPath, float scale, int density);
    // Loads the scene's packs from dir (adopting waiting ".rs_new" copies).
    int InitResPack(int themeId, CVStyleRepair* repair, const CVString& dir);
    // Adopts next over cur unless it is older or no pack, then loads cur into
    // pack; 1 when that load succeeded. svc is not used.
    int LoadRes(const CVString& cur, const CVString& next, const CVString& svc, CResPackFile& pack);
    // Reads and applies one style file; 1 or 0. density is not used.
    int LoadMapStyle(const CVString& path, float scale, int density);

    // The record of the scene for a style id at a level (1 first), or null.
    // A draw id 0xFFFFFFFF in the list clears found.
    void* GetResParam(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind, int& found, int useDefault) {
        if (!m_bStyleLoaded) return nullptr;
        if (useDefault || level == 0 || level > static_cast<unsigned int>(m_hits.GetLevelCount()))
            return GetDefaultOrReport(level, kind, useDefault);
        return m_hits.Find(level, styleId, kind, found);
    }
    int GetBackgroundColorByLevel(unsigned int level, tagCOLOR4F& colour) const;
    int GetBasicSence() const;
    // Parses the base style path ("mode_3/night.sty"): theme and scene type.
    int GetBasicStyle(int& theme, MapStyleSence::Type& type);
    void Unload();

    MapStyleSence::Type GetType() const { return m_eType; }
    int IsStyleLoaded() const { return m_bStyleLoaded; }
    int IsResLoaded() const { return m_bResLoaded; }
    int IsInherit() const { return m_bInherit; }
    const CVString& GetBasicStylePath() const { return m_strBasicStyle; }
    int GetLevelCount() const { return m_arrLevelMaps.GetSize(); }
    int GetRecordCount() const { return m_mapDrawIds.GetCount(); }
    // The draw-id list of a style id at a level (1 first), or null.
    const tagVStyleDrawIds* GetDrawIds(unsigned int level, unsigned int styleId) const;
    // The record stored under a draw id, or null.
    tagMapDisStyle* GetRecord(unsigned int drawId) const;
    // --- Pack files and images ---
    // The pack holding name (main pack first), or null; length gets its length.
    CResPackFile* FindResource(const CVString& name, int& length);
    // A new zero-terminated copy of the file (freed with CVMem::Deallocate).
    int LoadXml(const CVString& name, unsigned char** out);
    int LoadData(const CVString& name, std::vector<unsigned char>& out);
    // Size from the first 32 bytes, else from a whole decode.
    int DecodeImageSize(const CVString& name, int& width, int& height);
    // Decodes name into image (a cached image when image is empty or
    // premultiplied); RGB24 comes back as RGB565, gray-alpha as RGBA32.
    int LoadImage(const CVString& name, std::shared_ptr<VImage>& image);
    std::shared_ptr<VImage> GetImageFromCache(const CVString& name);
    // Puts image first; an entry of the same name is replaced.
    void PutImageToCache(const CVString& name, std::shared_ptr<VImage>& image);
    int GetImageCacheSize();
    // Decodes the GIF the record names once; a GIF that does not decode
    // keeps an empty loader.
    int LoadGIFImage(tagMapDisGifStyle* style);
    std::shared_ptr<GIF_Loader> GetGifLoader(const CVString& name);
    void ReleaseUnusedGIF();
    // "EmptyHeatMap.png" / "SatEmptyMap.jpeg" of the main pack, in a new
    // buffer (freed with CVMem::Deallocate).
    int GetHemDataDefaultImage(unsigned char*& data, int& length);
    int GetDomDataDefaultImage(unsigned char*& data, int& length);

    // --- Extension and universal tables (map and day scenes; universal scene) ---
    int LoadExtensionStyle(CVExtensionStyleData* data);
    // Makes m_pExtension and fills it; dropped again on failure.
    int LoadExtensionStyle();
    int LoadSceneExtentionStyle(CVExtensionStyleData* data);
    int LoadModelExtentionStyle(CVExtensionStyleData* data);
    int LoadLabelExtentionStyle(CVExtensionStyleData* data);
    int LoadFontExtentionStyle(CVExtensionStyleData* data);
    int LoadPatternExtentionStyle(CVExtensionStyleData* data);
    int LoadUniversalStyle(CVUniversalStyleData* data);
    // Points count from 1, lines and surfaces from 60, texts from 30.
    void* GetPointDrawParam(int index);
    void* GetLineDrawParam(int index);
    void* GetSurfaceDrawParam(int index);
    void* GetTextDrawParam(int index);
    void* GetLabelDesParam(int id);
    void* GetFontDrawParam(int id);
    void* GetSceneDesParam(int id);
    // The model with its obj and mtl bytes (read with the tables), or null.
    void* GetModelDesParam(int id);
    std::string GetPatternDesParam(int id);
    void* GetUniversalPointDrawParam(int id, int background);
    void* GetUniversalFontDrawParam(int id);
    static uint32_t ParseColor(const char* text);
    CVExtensionStyleData* GetExtension() const { return m_pExtension; }
    CVUniversalStyleData* GetUniversal() const { return m_pUniversal; }

    CResPackFile& GetResPack() { return m_resPack; }
    CResPackFile& GetResPackDiff() { return m_resPackDiff; }

private:
    typedef CVStyleIdTable<tagVStyleDrawIds> LevelMap;
    typedef CVStyleIdTable<tagMapDisStyle> RecordMap;

    void FreeLevelMaps();
    void FreeRecords();
    static void FreeRecord(tagMapDisStyle* record);
    // Stores record under drawId, freeing a record stored there before.
    bool StoreRecord(unsigned int drawId, tagMapDisStyle* record);
    bool ReadLevels(_pb_vevedu_vectorstyle_SceneMessage& scene);
    bool ReadBody(_pb_vevedu_vectorstyle_SceneMessage& scene, float scale);
    // GetResParam past a loaded scene, for a level out of range (reported,
    // null) or useDefault (the default record of kind).
    void* GetDefaultOrReport(unsigned int level, EMAPDISSTYLE kind, int useDefault);
    // Works out m_hits from the level maps and records; false when out of memory.
    bool BuildHits();
    void ReportFailure(int themeId, CVStyleRepair* repair, const char* what, const CVString& name);
    // The parsed JSON of a file of the main pack, or null.
    cJSON* ReadPackJson(const char* file);
    void ReadModelFile(const CVString& name, unsigned char*& bytes, int32_t& length);

    MapStyleSence::Type m_eType;
    int m_bStyleLoaded = 0;
    int m_bResLoaded = 0;
    int m_bInherit = 1;
    CVString m_strBasicStyle;
    CVArray<LevelMap*> m_arrLevelMaps;
    RecordMap m_mapDrawIds;
    CVStyleHitTable m_hits;  // what GetResParam answers, from the two above
    tagCOLOR4F m_clrBackground = {0.0f, 0.0f, 0.0f, 0.0f};
    CVArray<tagCOLOR4F> m_vecLevelColors;
    CVExtensionStyleData* m_pExtension = nullptr;
    CVUniversalStyleData* m_pUniversal = nullptr;
    CResPackFile m_resPack;
    CResPackFile m_resPackDiff;

    // The image cache: its entries in order of use (most recent first) and
    // a hash index of them, open addressing with linear probing over a
    // power-of-two table made at the first put.
    struct CacheEntry {
        CVString name;
        std::shared_ptr<VImage> image;
        size_t hash;
        const unsigned short* units;  // name's text, set once the entry is in the list
    };
    typedef std::list<CacheEntry, VSTLAllocator<CacheEntry>> CacheList;
    struct CacheSlot {
        size_t hash;  // 0: free
        CacheList::iterator entry;
    };
    // Hash of a cache name (its UTF-16 units four at a time); never 0.
    static size_t CacheHash(const CVString& name);
    // The slot of the entry with this name and hash, or kNoCacheSlot.
    size_t FindCacheSlot(const CVString& name, size_t hash) const;
    void InsertCacheSlot(size_t hash, CacheList::iterator entry);
    void EraseCacheSlot(size_t slot);
    static constexpr size_t kNoCacheSlot = ~static_cast<size_t>(0);
    // Guards m_lstImageCache and m_cacheIndex: a spin lock, as it is held
    // only for a look-up or an insert (what leaves the cache is released after it).
    CVSpinLock m_imageCacheMutex;
    CacheList m_lstImageCache;
    std::vector<CacheSlot, VSTLAllocator<CacheSlot>> m_cacheIndex;
    // Guards m_mapGifLoaders.
    CVSpinLock m_gifLock;
    std::unordered_map<CVString, std::shared_ptr<GIF_Loader>, CVStringHash, std::equal_to<CVString>,
                       VSTLAllocator<std::pair<const CVString, std::shared_ptr<GIF_Loader>>>>
        m_mapGifLoaders;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVStyleSence;
using _tavmo_vi::GetMapStyleSenceOption;
using _tavmo_vi::MapStyleSenceOption;
namespace MapStyleSence = _tavmo_vi::MapStyleSence;
