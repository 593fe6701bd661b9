// CVStyleTheme: one look of the map, kept in "<style root>mode_<id>/". The
// theme holds its 25 scenes, loads each on first use, and answers lookups by
// walking from the asked scene along its basic scenes until one answers.
// Missing key images of the default theme's map scene are reported to the
// manager's repair list.
//
// Threads: any thread. Scene slots and failure marks are atomics published
// after the load, so a lookup reads them without a lock; m_mutex serialises
// loading and UnInit. OfflineSence takes no lock: the manager calls it under
// the style lock held for writing, while lookups hold it for reading.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/map/style/StyleInterface.h"
#include "app/map/style/StyleSence.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVStyleManager;

class CVStyleTheme {
public:
    CVStyleTheme();
    ~CVStyleTheme();
    CVStyleTheme(const CVStyleTheme&) = delete;
    CVStyleTheme& operator=(const CVStyleTheme&) = delete;

    // 1 when the theme directory exists; the theme is set up either way.
    int Init(CVStyleManager* manager, int themeId);
    void UnInit();
    static int IsExists(const CVString& rootDir, int themeId);
    // 1 when the scene of type is loaded (loading it now if needed).
    int CheckLoad(MapStyleSence::Type type) {
        if (type >= 0 && type < MapStyleSence::Count && Sence(type)) return 1;
        return LoadSence(type);
    }
    // Hands the scene over to the caller and clears its failure mark.
    CVStyleSence* OfflineSence(MapStyleSence::Type type);
    static int IsKeyResource(const CVString& name);

    int GetThemeId() const { return m_nThemeId; }
    const CVString& GetThemeDir() const { return m_strThemeDir; }
    CVStyleManager* GetManager() const { return m_pManager; }

    // Lookups along the chain of basic scenes from type.
    int LoadXml(const CVString& name, MapStyleSence::Type type, unsigned char** out);
    int DecodeImageSize(const CVString& name, int& width, int& height, MapStyleSence::Type type);
    int LoadImage(const CVString& name, MapStyleSence::Type type, std::shared_ptr<VImage>& image);
    int LoadGIFImage(tagMapDisGifStyle* style, MapStyleSence::Type type);
    std::shared_ptr<GIF_Loader> GetGifLoader(const CVString& name, MapStyleSence::Type type);
    void ReleaseUnusedGIF(MapStyleSence::Type type);
    int LoadData(const CVString& name, MapStyleSence::Type type, std::vector<unsigned char>& out);
    // Null with found 1 and otherType set: ask the default theme for otherType.
    void* GetResParam(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind, MapStyleSence::Type type,
                      MapStyleSence::Type& otherType, int& found, int useDefault);
    tagCOLOR4F GetBackgroundColorByLevel(MapStyleSence::Type type, unsigned int level);

    int GetHemDataDefaultImage(unsigned char*& data, int& length);
    int GetDomDataDefaultImage(unsigned char*& data, int& length);

    // Extension tables: scene 8 in theme 14, else scene 0; universal: scene 21.
    void* GetPointDrawParam(int index);
    void* GetLabelDesParam(int id);
    void* GetLineDrawParam(int index);
    void* GetSurfaceDrawParam(int index);
    void* GetTextDrawParam(int index);
    void* GetFontDrawParam(int id);
    void* GetSceneDesParam(int id);
    void* GetModelDesParam(int id);
    std::string GetPatternDesParam(int id);
    void* GetUniversalPointDrawParam(int id, int background);
    void* GetUniversalFontDrawParam(int id);

private:
    CVStyleSence* Sence(MapStyleSence::Type type) const {
        return m_arrSences[type].load(std::memory_order_acquire);
    }
    static MapStyleSence::Type Next(MapStyleSence::Type type);
    // CheckLoad past a loaded scene.
    int LoadSence(MapStyleSence::Type type);
    // The key-resource repair of the default theme's map pack.
    void RepairKeyResource(MapStyleSence::Type type, const CVString& name, const char* what);
    CVStyleSence* ExtensionSence();
    // A lookup of the extension scene; null when it cannot load.
    void* Extension(void* (CVStyleSence::*get)(int), int id);

    int m_nThemeId = 0;
    CVStyleManager* m_pManager = nullptr;
    CVString m_strThemeDir;
    std::atomic<CVStyleSence*> m_arrSences[MapStyleSence::Count];
    std::atomic<int> m_arrLoadFailed[MapStyleSence::Count];
    CVMutex m_mutex;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVStyleTheme;
