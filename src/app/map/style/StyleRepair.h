// CVStyleRepair: the list of style files (style files, resource packs,
// resource images) that failed to load, named relative to the style root
// ("mode_1/map.sty"). Each file is recorded once per process and offered to
// the host as bus message 65289 with code 107, sent with a list holding its
// name; a file no observer accepted stays pending until it is offered again.
//
// Lock: m_mutex guards both lists; it is never held while the message is sent.
//
// Threads: any thread.
#pragma once

#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

class CVStyleRepair {
public:
    enum { kStyleMessage = 65289, kRepairCode = 107 };

    struct StyleFileItem {
        int nThemeId = 0;
        int nSceneType = 0;
        CVString strFile;
    };

    CVStyleRepair();
    ~CVStyleRepair();
    CVStyleRepair(const CVStyleRepair&) = delete;
    CVStyleRepair& operator=(const CVStyleRepair&) = delete;

    // Records file and sends the repair message, the first time only.
    void RepairFile(int themeId, int sceneType, const CVString& file);
    // Replaces list with the recorded names from position start on, in
    // report order; a start outside the list leaves it empty.
    void GetFiles(CVArray<CVString>& list, int start);

    // Pending items (not accepted by any observer), for offering again.
    void GetPendingFiles(CVArray<StyleFileItem>& list);
    // Sends the pending names again in one repair message; the ones sent
    // leave the pending list when an observer accepts it.
    void OfferPending();

private:
    CVMutex m_mutex;
    CVArray<StyleFileItem> m_recorded;
    CVArray<StyleFileItem> m_pending;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVStyleRepair;
