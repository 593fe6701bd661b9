// The bookkeeping of the long link: registered modules, the send queue, the
// messages sent and not yet answered (waiting list), the push replies not yet
// acknowledged (push-wait list) and the given-up messages that Reload may
// queue again. It hands out the 16-bit wire ids (1 to 65,535, then 1 again),
// produces one frame per call for the socket and turns received frames into
// module callbacks.
//
// CLongLinkLogin builds the login text and reads the login reply.
//
// Threads: client threads add, reload, register and cancel; the socket
// thread produces and dispatches. m_lock (re-entrant) guards the registry,
// the lists and the counter; it is a leaf: no other lock is taken under it,
// and module callbacks always run after it is released (calls are collected
// under the lock and made afterwards, in order).
#pragma once

#include <atomic>

#include "app/base/longlink/LongLinkFrames.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMutex.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

enum _ELongLinkStatus : int {
    LONGLINK_OK = 0,
    LONGLINK_GIVEN_UP = 6,
    LONGLINK_SERVER_ERROR = 9,
    LONGLINK_STOPPED = 10,
    LONGLINK_LOGGED_IN = 11,
};

// (context, status, reqId, data, len, push); the result is ignored.
typedef int (*LongLinkCallback)(void* context, _ELongLinkStatus status, int reqId, const void* data, int len,
                                int push);

class CLongLinkMsg {
public:
    static constexpr int kMaxPending = 10;
    static constexpr unsigned kDueMs = 5000;

    CLongLinkMsg();
    virtual ~CLongLinkMsg();
    CLongLinkMsg(const CLongLinkMsg&) = delete;
    CLongLinkMsg& operator=(const CLongLinkMsg&) = delete;

    // 1 registered (or already, with the same callback and context); 0 for a
    // null context or callback, an id outside 0..0xFFFF, or another owner.
    int Register(void* context, int moduleId, LongLinkCallback callback);
    int UnRegister(int moduleId);
    // Drops every item of the module from all lists. 0 when not registered.
    int Cancel(int moduleId);

    // 0 queued; 1 nothing to send; 2 not registered; 3 ten pending; 5 reqId
    // already in a list.
    int Add(int moduleId, int reqId, const void* data, int len, int flag);
    int AddFile(int moduleId, int reqId, const void* data, int len, const CVArray<LongLinkMsgFile>& files);
    // Queues a given-up message again: 1, or 0.
    int Reload(int moduleId, int reqId);

    // One frame into out (emptied first): a heartbeat when idle is 1, else
    // the front of the send queue. 1 when out holds a frame.
    int GetWaitMsgs(CVArray<SocketData>& out, int idle);
    // The push acknowledgement carrying the highest push id.
    int GetPushRes(CVArray<SocketData>& out);
    // One received frame; 1 handled, 0 for a type without handling.
    int DispatchMseeage(_EProtoclType type, int id, int moduleId, int status, const void* data, int len);

    // state 12 (failure): gives up what is due (status 6) and retries the
    // rest. state 16 (time-out): retries a due item once and gives it up when
    // it is due again; answers 1 only when something was waiting.
    int HandleMessage(_tavmo_vi::vi_map::_ESOCKETSTATES state);
    // Heartbeats and push replies waiting are dropped (status 6 for the
    // latter). failed: a due item is given up even before its retry.
    void NotifyAllError(bool failed = false);
    // Every queued and waiting message is queued again, fresh. 1.
    int NetworkChangeNotify(const CVString& text);
    // Status 10 to every module, pending counts 0, all lists emptied. 1.
    int StopSever();
    // Status 11 to every module. 1.
    int RestartSever();

    int SetMaxMsgID(int id) { return m_pack.SetMaxMsgID(id); }
    int SetProductID(int id) { return m_pack.SetProductID(id); }
    CLongLinkPack& Packer() { return m_pack; }

    // Accounting hook: counts events by state (7 a dispatched frame, 12 a
    // queued message given up, 16 a waiting message dropped on failure).
    // Touches nothing else; may run under the lock. 0.
    int AddCloudLog(_tavmo_vi::vi_map::_ESOCKETSTATES state, int moduleId, int status);
    // Events counted for state 7, 12 or 16; 0 for any other.
    int GetCloudLogCount(int state) const;

    int IsExistMsg(int reqId, int moduleId);
    // Sizes of the lists (send, waiting, push-wait, reload) and a module's
    // pending count (-1 when not registered).
    void GetListSizes(int sizes[4]);
    int GetPending(int moduleId);

private:
    struct Module {
        int moduleId;
        LongLinkCallback callback;
        int pending;
        void* context;
    };
    struct Call {
        LongLinkCallback callback;
        void* context;
        _ELongLinkStatus status;
        int reqId;
        const void* data;
        int len;
        int push;
    };

    Module* FindModule(int moduleId);
    int CheckAdd(int moduleId, int reqId, Module*& m);
    int NextWireId();
    void StepBackWireId();
    // Index of the item with that wire id (heartbeat: the first heartbeat) in
    // list, -1 when none.
    static int FindWire(const CVArray<LongLinkMsgItem>& list, int id, bool heartbeat);
    // Drops a module's pending count by one (when registered) and collects a
    // status-6 call for the item.
    void GiveUp(const LongLinkMsgItem& item, CVArray<Call>& calls);
    void Queue(const LongLinkMsgItem& item, bool front);
    // Collects a call of status for every module (lock held); status 10 also
    // zeroes the pending counts.
    void CallEveryModule(_ELongLinkStatus status, CVArray<Call>& calls);
    static void Run(const CVArray<Call>& calls);

    CVArray<LongLinkMsgItem> m_send;
    CVArray<LongLinkMsgItem> m_wait;
    CVArray<LongLinkMsgItem> m_pushWait;
    CVArray<LongLinkMsgItem> m_reload;
    _tavmo_vi::CVMapWordToPtr m_modules;
    CLongLinkPack m_pack;
    _tavmo_vi::CVMutex m_lock;
    int m_seq = 0;
    std::atomic<int> m_cloudLog[3] = {{0}, {0}, {0}};  // states 7, 12, 16
};

class CLongLinkLogin {
public:
    CLongLinkLogin() = default;
    virtual ~CLongLinkLogin() = default;

    // params plus "skey" (nonce) and "ckey" (proof) as JSON text: 1, or 0
    // (text unchanged) without "cuid" or "app" or without a proof word.
    int GetLoginData(const CVBundle& params, CVString& text);
    // The reply's JSON into reply: 1, or 0.
    int ParserLogin(const void* data, int len, CVBundle& reply);
    // Six-digit nonce from the tick count and the proof mixed from the
    // shared word and the nonce. An obfuscation, not a secret exchange: the
    // word is a setting and the steps are plain Base64.
    int GetLonginEncode(CVString& proof, CVString& nonce);
    // Base64 of the UTF-8 form of in: 1, or 0 for empty input.
    int Base64Encode(const CVString& in, CVString& out);
    // MD5 of the UTF-8 form of text as 32 lower-case hex digits and a zero
    // into out (33 bytes): 1, or 0 (out untouched) for a null out or empty text.
    int Md5Encode(const CVString& text, char* out);
    // Nonce of a tick count: its last six decimal digits, zero-padded.
    static CVString Nonce(unsigned tick);
};

}  // namespace _tavmo_framework
