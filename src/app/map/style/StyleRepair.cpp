#include "app/map/style/StyleRepair.h"

#include "vi/vos/VMsg.h"

namespace _tavmo_vi {

CVStyleRepair::CVStyleRepair() { m_mutex.Create(nullptr); }

CVStyleRepair::~CVStyleRepair() = default;

void CVStyleRepair::RepairFile(int themeId, int sceneType, const CVString& file) {
    StyleFileItem item;
    item.nThemeId = themeId;
    item.nSceneType = sceneType;
    item.strFile = file;
    CVArray<CVString> names;
    {
        CVMutexLock lock(m_mutex);
        for (int i = 0; i < m_recorded.GetSize(); ++i) {
            if (m_recorded[i].strFile == file) return;
        }
        if (m_recorded.Add(item) < 0 || names.Add(file) < 0) return;
    }
    // Sent outside the lock: the observer may call back into the style system.
    const bool handled =
        vi_map::CVMsg::SendMessage(kStyleMessage, kRepairCode, 0, static_cast<void*>(&names));
    if (handled) return;
    CVMutexLock lock(m_mutex);
    m_pending.Add(item);
}

void CVStyleRepair::GetFiles(CVArray<CVString>& list, int start) {
    CVMutexLock lock(m_mutex);
    list.RemoveAll();
    list.SetSize(0, m_recorded.GetSize());
    if (start < 0) return;
    for (int i = start; i < m_recorded.GetSize(); ++i) list.Add(m_recorded[i].strFile);
}

void CVStyleRepair::GetPendingFiles(CVArray<StyleFileItem>& list) {
    CVMutexLock lock(m_mutex);
    list = m_pending;
}

void CVStyleRepair::OfferPending() {
    CVArray<CVString> names;
    {
        CVMutexLock lock(m_mutex);
        for (int i = 0; i < m_pending.GetSize(); ++i) names.Add(m_pending[i].strFile);
    }
    if (names.GetSize() == 0) return;
    if (!vi_map::CVMsg::SendMessage(kStyleMessage, kRepairCode, 0, static_cast<void*>(&names))) return;
    // Items pended while the message was out stay for the next offer.
    CVMutexLock lock(m_mutex);
    const int sent = names.GetSize() < m_pending.GetSize() ? names.GetSize() : m_pending.GetSize();
    m_pending.RemoveAt(0, sent);
}

}  // namespace _tavmo_vi
