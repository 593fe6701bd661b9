#include "app/walk/guidance/navi_control/walk_naviengine_store.h"

#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

constexpr unsigned kLastMessageId = 4294967294u;

}  // namespace

unsigned CNOutMessageStore::NextId() {
    unsigned id = m_nextId;
    m_nextId = id >= kLastMessageId ? 0 : id + 1;
    return id;
}

int CNOutMessageStore::Append(_NE_OutMessage_t& msg) {
    _NE_OutMessage_t dropped{};
    bool haveDropped = false;
    int appended;
    {
        CNLocked lock(m_mutex);
        msg.id = NextId();
        if (m_records.GetCount() >= kMaxStoredMessages) {
            dropped = m_records[0];
            m_records.RemoveAt(0);
            haveDropped = true;
        }
        appended = m_records.PushBack(msg);
    }
    // Released outside the lock: the release function may take others.
    if (haveDropped) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "%s: out-message %u (type %d) never fetched, released", m_owner,
                              dropped.id, static_cast<int>(dropped.type));
        m_release(dropped);
    }
    if (!appended) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "%s: out-message %u dropped, store cannot grow", m_owner, msg.id);
        m_release(msg);
        return 0;
    }
    return 1;
}

int CNOutMessageStore::Fetch(unsigned id, _NE_OutMessage_t& out) {
    CNLocked lock(m_mutex);
    for (int i = 0; i < m_records.GetCount(); ++i) {
        if (m_records[i].id != id) continue;
        out = m_records[i];
        m_records.RemoveAt(i);
        return 1;
    }
    return 2;
}

void CNOutMessageStore::ReleaseAll() {
    // One record at a time leaves the store, then is released with no lock
    // held, as in Append.
    for (;;) {
        _NE_OutMessage_t record{};
        {
            CNLocked lock(m_mutex);
            if (!m_records.PopFront(record)) return;
        }
        m_release(record);
    }
}

void CNOutMessageStore::SetNextId(unsigned id) {
    CNLocked lock(m_mutex);
    m_nextId = id;
}

int CNOutMessageStore::Count() {
    CNLocked lock(m_mutex);
    return m_records.GetCount();
}

}  // namespace walk_navi
