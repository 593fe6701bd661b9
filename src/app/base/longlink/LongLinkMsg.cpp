#include "app/base/longlink/LongLinkMsg.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMutexLock;
using _tavmo_vi::V_GetTickCount;

namespace {

bool Due(const LongLinkMsgItem& item, unsigned now) { return now - item.time >= CLongLinkMsg::kDueMs; }

bool IsProtocolReply(int type) { return type == LL_HEART_RES || type == LL_MESSAGE_RES_ACK || type == LL_PUSH_TMP_RES; }

// Frees the frames out holds and empties it.
void ClearFrames(CVArray<SocketData>& out) {
    for (int i = 0; i < out.GetSize(); ++i)
        if (out[i].data) VFREE(out[i].data);
    out.RemoveAll();
}

}  // namespace

CLongLinkMsg::CLongLinkMsg() { m_lock.Create("longlink_msg", 1); }

CLongLinkMsg::~CLongLinkMsg() {
    _tavmo_vi::POSITION pos = m_modules.GetStartPosition();
    while (pos) {
        unsigned short key;
        void* value;
        m_modules.GetNextAssoc(pos, key, value);
        _tavmo_vi::VDelete(static_cast<Module*>(value));
    }
    m_modules.RemoveAll();
}

CLongLinkMsg::Module* CLongLinkMsg::FindModule(int moduleId) {
    if (moduleId < 0 || moduleId > 0xFFFF) return nullptr;
    void* p = nullptr;
    if (!m_modules.Lookup(static_cast<unsigned short>(moduleId), p)) return nullptr;
    return static_cast<Module*>(p);
}

void CLongLinkMsg::Run(const CVArray<Call>& calls) {
    for (int i = 0; i < calls.GetSize(); ++i) {
        const Call& c = calls[i];
        c.callback(c.context, c.status, c.reqId, c.data, c.len, c.push);
    }
}

int CLongLinkMsg::Register(void* context, int moduleId, LongLinkCallback callback) {
    if (!context || !callback || moduleId < 0 || moduleId > 0xFFFF) return 0;
    CVMutexLock lk(m_lock);
    if (Module* m = FindModule(moduleId)) return m->callback == callback && m->context == context ? 1 : 0;
    Module* m = VNEW(Module);
    if (!m) return 0;
    *m = Module{moduleId, callback, 0, context};
    if (!m_modules.SetAt(static_cast<unsigned short>(moduleId), m)) {
        _tavmo_vi::VDelete(m);
        return 0;
    }
    return 1;
}

int CLongLinkMsg::UnRegister(int moduleId) {
    CVMutexLock lk(m_lock);
    Module* m = FindModule(moduleId);
    if (!m) return 0;
    m_modules.RemoveKey(static_cast<unsigned short>(moduleId));
    _tavmo_vi::VDelete(m);
    return 1;
}

int CLongLinkMsg::Cancel(int moduleId) {
    CVMutexLock lk(m_lock);
    Module* m = FindModule(moduleId);
    if (!m) return 0;
    for (CVArray<LongLinkMsgItem>* list : {&m_send, &m_wait, &m_pushWait, &m_reload}) {
        for (int i = list->GetSize() - 1; i >= 0; --i)
            if ((*list)[i].moduleId == moduleId && (*list)[i].type != LL_HEART) list->RemoveAt(i);
    }
    m->pending = 0;
    return 1;
}

int CLongLinkMsg::IsExistMsg(int reqId, int moduleId) {
    CVMutexLock lk(m_lock);
    for (CVArray<LongLinkMsgItem>* list : {&m_send, &m_wait, &m_pushWait, &m_reload}) {
        for (int i = 0; i < list->GetSize(); ++i) {
            const LongLinkMsgItem& it = (*list)[i];
            if (it.moduleId == moduleId && it.reqId == reqId && it.type != LL_HEART && !IsProtocolReply(it.type))
                return 1;
        }
    }
    return 0;
}

int CLongLinkMsg::CheckAdd(int moduleId, int reqId, Module*& m) {
    m = FindModule(moduleId);
    if (!m) return 2;
    if (m->pending >= kMaxPending) return 3;
    if (IsExistMsg(reqId, moduleId)) return 5;
    return 0;
}

int CLongLinkMsg::Add(int moduleId, int reqId, const void* data, int len, int flag) {
    if (!data || len < 1) return 1;
    CVMutexLock lk(m_lock);
    Module* m;
    if (int code = CheckAdd(moduleId, reqId, m)) return code;
    LongLinkMsgItem item;
    if (!item.SetData(data, len)) return 1;
    item.moduleId = moduleId;
    item.reqId = reqId;
    item.time = V_GetTickCount();
    item.type = LL_MESSAGE_REQUEST;
    item.kind = flag ? 3 : 1;
    if (m_send.Add(item) < 0) return 1;
    ++m->pending;
    return 0;
}

int CLongLinkMsg::AddFile(int moduleId, int reqId, const void* data, int len, const CVArray<LongLinkMsgFile>& files) {
    if (files.GetSize() == 0) return 1;
    CVMutexLock lk(m_lock);
    Module* m;
    if (int code = CheckAdd(moduleId, reqId, m)) return code;
    LongLinkMsgItem item;
    if (data && len > 0 && !item.SetData(data, len)) return 1;
    if (!item.files.SetSize(files.GetSize())) return 1;
    for (int i = 0; i < files.GetSize(); ++i) {
        const LongLinkMsgFile& f = files[i];
        if (!f.Valid() || !item.files[i].Set(f.fileName, f.fileNameLen, f.binData, f.binDataLen)) return 1;
    }
    item.moduleId = moduleId;
    item.reqId = reqId;
    item.time = V_GetTickCount();
    item.type = LL_MESSAGE_REQUEST;
    item.kind = 2;
    if (m_send.Add(item) < 0) return 1;
    ++m->pending;
    return 0;
}

int CLongLinkMsg::Reload(int moduleId, int reqId) {
    CVMutexLock lk(m_lock);
    Module* m = FindModule(moduleId);
    if (!m) return 0;
    for (int i = 0; i < m_reload.GetSize(); ++i) {
        LongLinkMsgItem& it = m_reload[i];
        if (it.moduleId != moduleId || it.reqId != reqId) continue;
        LongLinkMsgItem item = it;
        item.time = V_GetTickCount();
        if (m_send.Add(item) < 0) return 0;
        m_reload.RemoveAt(i);
        ++m->pending;
        return 1;
    }
    return 0;
}

int CLongLinkMsg::NextWireId() {
    int id = ++m_seq;
    if (m_seq > 65534) m_seq = 0;
    return id;
}

void CLongLinkMsg::StepBackWireId() { m_seq = m_seq > 0 ? m_seq - 1 : 65534; }

int CLongLinkMsg::FindWire(const CVArray<LongLinkMsgItem>& list, int id, bool heartbeat) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (heartbeat ? list[i].type == LL_HEART : (list[i].wireId == id && list[i].type != LL_HEART)) return i;
    }
    return -1;
}

void CLongLinkMsg::GiveUp(const LongLinkMsgItem& item, CVArray<Call>& calls) {
    if (item.type == LL_HEART) return;
    Module* m = FindModule(item.moduleId);
    if (!m) return;
    if (m->pending > 0) --m->pending;
    calls.Add(Call{m->callback, m->context, LONGLINK_GIVEN_UP, item.reqId, nullptr, 0, 0});
}

int CLongLinkMsg::GetWaitMsgs(CVArray<SocketData>& out, int idle) {
    ClearFrames(out);
    CVArray<Call> calls;
    int result = 0;
    {
        CVMutexLock lk(m_lock);
        if (idle) {
            LongLinkMsgItem beat;
            beat.type = LL_HEART;
            beat.wireId = NextWireId();
            beat.kind = 1;
            beat.time = V_GetTickCount();
            SocketData frame{nullptr, 0};
            if (!m_pack.PackHeart(frame, beat) || out.Add(frame) < 0) {
                if (frame.data) VFREE(frame.data);
                StepBackWireId();
                return 0;
            }
            beat.SetData(frame.data, static_cast<int>(frame.len));
            m_wait.Add(beat);
            return 1;
        }
        if (m_send.GetSize() == 0) return 0;
        LongLinkMsgItem item = m_send[0];
        m_send.RemoveAt(0);
        bool fresh = item.type != LL_PUSH_RES && !IsProtocolReply(item.type);
        if (fresh) item.wireId = NextWireId();
        SocketData frame{nullptr, 0};
        if (item.Complete() && m_pack.PackProtocl(frame, item) && out.Add(frame) >= 0) {
            if (item.type == LL_PUSH_RES)
                m_pushWait.Add(item);
            else if (fresh)
                m_wait.Add(item);
            result = 1;
        } else {
            if (frame.data) VFREE(frame.data);
            if (fresh) StepBackWireId();
            GiveUp(item, calls);
        }
    }
    Run(calls);
    return result;
}

int CLongLinkMsg::GetPushRes(CVArray<SocketData>& out) {
    ClearFrames(out);
    CVMutexLock lk(m_lock);
    NextWireId();
    LongLinkMsgItem ack;
    ack.type = LL_PUSH_ACK;
    SocketData frame{nullptr, 0};
    if (!m_pack.PackPushRespongse(frame, ack) || out.Add(frame) < 0) {
        if (frame.data) VFREE(frame.data);
        StepBackWireId();
        return 0;
    }
    return 1;
}

void CLongLinkMsg::Queue(const LongLinkMsgItem& item, bool front) {
    if (front)
        m_send.InsertAt(0, item);
    else
        m_send.Add(item);
}

int CLongLinkMsg::DispatchMseeage(_EProtoclType type, int id, int moduleId, int status, const void* data, int len) {
    bool lookUp;
    int reply = 0;
    CVArray<LongLinkMsgItem>* removeFrom = nullptr;
    int push = 0;
    switch (type) {
        case LL_LOGIN_RES:
            AddCloudLog(_tavmo_vi::vi_map::SOCKET_STATE_CONNECTED, moduleId, status);
            return 1;
        case LL_HEART:
            lookUp = false;
            reply = LL_HEART_RES;
            break;
        case LL_HEART_RES:
            lookUp = false;
            removeFrom = &m_wait;
            break;
        case LL_MESSAGE_TMP_RES:
            if (status == 0) {  // a receipt only
                AddCloudLog(_tavmo_vi::vi_map::SOCKET_STATE_CONNECTED, moduleId, status);
                return 1;
            }
            lookUp = true;
            removeFrom = &m_wait;
            break;
        case LL_MESSAGE_RES:
            lookUp = true;
            reply = LL_MESSAGE_RES_ACK;
            removeFrom = &m_wait;
            break;
        case LL_PUSH:
            lookUp = true;
            reply = LL_PUSH_TMP_RES;
            push = 1;
            break;
        case LL_PUSH_RES_RES:
            lookUp = true;
            removeFrom = &m_pushWait;
            break;
        case LL_MESSAGE_RESPONSE:
            lookUp = true;
            removeFrom = &m_wait;
            break;
        case LL_PUSH_RECEIVE:
            lookUp = true;
            push = 1;
            break;
        default:
            return 0;
    }
    _ELongLinkStatus cbStatus = status == 0 ? LONGLINK_OK : LONGLINK_SERVER_ERROR;
    AddCloudLog(_tavmo_vi::vi_map::SOCKET_STATE_CONNECTED, moduleId, status);
    Call call{nullptr, nullptr, cbStatus, id, data, len, push};
    {
        CVMutexLock lk(m_lock);
        Module* m = lookUp ? FindModule(moduleId) : nullptr;
        if (reply) {
            LongLinkMsgItem r;
            r.type = static_cast<_EProtoclType>(reply);
            r.moduleId = moduleId;
            r.wireId = id;
            r.time = V_GetTickCount();
            r.kind = 1;
            r.status = reply != LL_HEART_RES && lookUp && !m ? 1 : 0;
            Queue(r, true);
        }
        int found = -1;
        if (type == LL_HEART_RES) {
            found = FindWire(m_wait, id, true);
        } else if (m && type != LL_PUSH_RECEIVE) {
            CVArray<LongLinkMsgItem>& list = type == LL_PUSH || type == LL_PUSH_RES_RES ? m_pushWait : m_wait;
            found = FindWire(list, id, false);
            if (found >= 0) {
                const LongLinkMsgItem& it = list[found];
                call.reqId = it.reqId;
                if (cbStatus == LONGLINK_SERVER_ERROR && it.retries == 0 &&
                    (it.type == LL_MESSAGE || it.type == LL_MESSAGE_REQUEST)) {
                    m_reload.RemoveAll();
                    LongLinkMsgItem copy = it;
                    copy.retries = 1;
                    m_reload.Add(copy);
                }
            }
            if (!removeFrom) found = -1;
        }
        if (removeFrom && found >= 0) {
            removeFrom->RemoveAt(found);
            if (m && m->pending > 0) --m->pending;
        }
        if (m) {
            call.callback = m->callback;
            call.context = m->context;
        }
    }
    if (call.callback) call.callback(call.context, call.status, call.reqId, call.data, call.len, call.push);
    return 1;
}

int CLongLinkMsg::HandleMessage(_tavmo_vi::vi_map::_ESOCKETSTATES state) {
    if (state == _tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR) {
        NotifyAllError(true);
        return 1;
    }
    if (state == _tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR) {
        bool any;
        {
            CVMutexLock lk(m_lock);
            any = m_wait.GetSize() > 0 || m_pushWait.GetSize() > 0;
        }
        NotifyAllError();
        return any ? 1 : 0;
    }
    return 0;
}

void CLongLinkMsg::NotifyAllError(bool failed) {
    CVArray<Call> calls;
    {
        CVMutexLock lk(m_lock);
        unsigned now = V_GetTickCount();
        m_reload.RemoveAll();
        for (int i = 0; i < m_send.GetSize();) {
            LongLinkMsgItem& it = m_send[i];
            if (Due(it, now) && it.retries == 0 && !failed) {
                it.retries = 1;
                it.time = now;
            } else if (Due(it, now)) {
                LongLinkMsgItem gone = it;
                m_send.RemoveAt(i);
                AddCloudLog(_tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR, gone.moduleId, 0);
                GiveUp(gone, calls);
                continue;
            }
            ++i;
        }
        for (int n = m_wait.GetSize(); n > 0; --n) {
            LongLinkMsgItem it = m_wait[0];
            m_wait.RemoveAt(0);
            bool due = Due(it, now);
            if (it.type == LL_HEART || (due && (it.retries > 0 || failed))) {
                AddCloudLog(_tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR, it.moduleId, 0);
                if (it.type != LL_HEART && it.retries == 0 && FindModule(it.moduleId)) {
                    LongLinkMsgItem copy = it;
                    copy.retries = 1;
                    m_reload.Add(copy);
                }
                GiveUp(it, calls);
                continue;
            }
            if (due) {
                it.retries = 1;
                it.time = now;
            }
            m_send.Add(it);
        }
        for (int n = m_pushWait.GetSize(); n > 0; --n) {
            LongLinkMsgItem it = m_pushWait[0];
            m_pushWait.RemoveAt(0);
            GiveUp(it, calls);
        }
    }
    Run(calls);
}

int CLongLinkMsg::AddCloudLog(_tavmo_vi::vi_map::_ESOCKETSTATES state, int, int) {
    switch (state) {
        case _tavmo_vi::vi_map::SOCKET_STATE_CONNECTED:
            m_cloudLog[0].fetch_add(1, std::memory_order_relaxed);
            break;
        case _tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR:
            m_cloudLog[1].fetch_add(1, std::memory_order_relaxed);
            break;
        case _tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR:
            m_cloudLog[2].fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
    return 0;
}

int CLongLinkMsg::GetCloudLogCount(int state) const {
    switch (state) {
        case 7:
            return m_cloudLog[0].load(std::memory_order_relaxed);
        case 12:
            return m_cloudLog[1].load(std::memory_order_relaxed);
        case 16:
            return m_cloudLog[2].load(std::memory_order_relaxed);
        default:
            return 0;
    }
}

int CLongLinkMsg::NetworkChangeNotify(const CVString&) {
    CVMutexLock lk(m_lock);
    unsigned now = V_GetTickCount();
    for (int i = 0; i < m_send.GetSize(); ++i) {
        m_send[i].time = now;
        m_send[i].retries = 0;
    }
    for (int i = 0; i < m_wait.GetSize(); ++i) {
        if (m_wait[i].type == LL_HEART) continue;
        LongLinkMsgItem it = m_wait[i];
        it.time = now;
        it.retries = 0;
        m_send.Add(it);
    }
    m_wait.RemoveAll();
    return 1;
}

void CLongLinkMsg::CallEveryModule(_ELongLinkStatus status, CVArray<Call>& calls) {
    _tavmo_vi::POSITION pos = m_modules.GetStartPosition();
    while (pos) {
        unsigned short key;
        void* value;
        m_modules.GetNextAssoc(pos, key, value);
        Module* m = static_cast<Module*>(value);
        if (status == LONGLINK_STOPPED) m->pending = 0;
        calls.Add(Call{m->callback, m->context, status, 0, nullptr, 0, 0});
    }
}

int CLongLinkMsg::StopSever() {
    CVArray<Call> calls;
    {
        CVMutexLock lk(m_lock);
        CallEveryModule(LONGLINK_STOPPED, calls);
        m_send.RemoveAll();
        m_wait.RemoveAll();
        m_pushWait.RemoveAll();
        m_reload.RemoveAll();
    }
    Run(calls);
    return 1;
}

int CLongLinkMsg::RestartSever() {
    CVArray<Call> calls;
    {
        CVMutexLock lk(m_lock);
        CallEveryModule(LONGLINK_LOGGED_IN, calls);
    }
    Run(calls);
    return 1;
}

void CLongLinkMsg::GetListSizes(int sizes[4]) {
    CVMutexLock lk(m_lock);
    sizes[0] = m_send.GetSize();
    sizes[1] = m_wait.GetSize();
    sizes[2] = m_pushWait.GetSize();
    sizes[3] = m_reload.GetSize();
}

int CLongLinkMsg::GetPending(int moduleId) {
    CVMutexLock lk(m_lock);
    Module* m = FindModule(moduleId);
    return m ? m->pending : -1;
}

// ---------------------------------------------------------------- login

CVString CLongLinkLogin::Nonce(unsigned tick) {
    char digits[16];
    snprintf(digits, sizeof(digits), "%06u", tick % 1000000u);
    return CVString(digits);
}

int CLongLinkLogin::Base64Encode(const CVString& in, CVString& out) {
    if (in.IsEmpty()) return 0;
    char* bytes = _tavmo_vi::CVCMMap::ToString(0, in);
    if (!bytes) return 0;
    int n = static_cast<int>(strlen(bytes));
    int need = _tavmo_vi::encode(nullptr, bytes, n);
    char* text = static_cast<char*>(VALLOC(static_cast<size_t>(need) + 1));
    if (!text) {
        VFREE(bytes);
        return 0;
    }
    _tavmo_vi::encode(text, bytes, n);
    out = text;
    VFREE(text);
    VFREE(bytes);
    return 1;
}

int CLongLinkLogin::GetLonginEncode(CVString& proof, CVString& nonce) {
    CVString word = _tavmo_vi::CVStartupDefaults::GetKeyString(_tavmo_vi::VSK_LONGLINK_WORD);
    if (word.IsEmpty()) return 0;
    CVString n = Nonce(V_GetTickCount());
    CVString step1, step2, step3;
    if (!Base64Encode(word + n.Mid(0, 2), step1) || !Base64Encode(step1 + n.Mid(2, 2), step2) ||
        !Base64Encode(step2 + n.Mid(4, 2), step3))
        return 0;
    nonce = n;
    proof = step3;
    return 1;
}

int CLongLinkLogin::Md5Encode(const CVString& text, char* out) {
    if (!out || text.IsEmpty()) return 0;
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    if (n <= 0) return 0;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!bytes) return 0;
    _tavmo_vi::CVCMMap::UnicodeToUtf8(text, bytes.get(), n + 1);
    unsigned char digest[33] = {0};
    _tavmo_vi::MD5().MD5Check(digest, reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<unsigned>(n));
    if (strlen(reinterpret_cast<const char*>(digest)) != 32) return 0;
    memcpy(out, digest, 33);
    return 1;
}

int CLongLinkLogin::GetLoginData(const CVBundle& params, CVString& text) {
    CVBundle copy(params);
    if (!copy.ContainsKey(CVString("cuid")) || !copy.ContainsKey(CVString("app"))) return 0;
    CVString proof, nonce;
    if (!GetLonginEncode(proof, nonce)) return 0;
    copy.SetString(CVString("skey"), nonce);
    copy.SetString(CVString("ckey"), proof);
    CVString json;
    if (!copy.SerializeToString(json)) return 0;
    text = json;
    return 1;
}

int CLongLinkLogin::ParserLogin(const void* data, int len, CVBundle& reply) {
    if (!data || len <= 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    CVString json = _tavmo_vi::CVCMMap::Utf8ToUnicode(bytes, static_cast<int>(strnlen(bytes, static_cast<size_t>(len))));
    reply.Clear();
    return reply.InitWithString(json) ? 1 : 0;
}

}  // namespace _tavmo_framework
