// CVCommonMemCacheEngine: the parameter cache behind
// IVCommonMemCacheInterface, and the query-string tail built from it.
//
// The tail comes in four forms, cached together and rebuilt on the first
// GetPhoneInfoUrl after any Init or SetKey: the full form ("&mb=...&os=...
// &ver=1&screen=(w,h)&dpi=(x,y)" and the optional keys that are set) and the
// short form, each plain or URL-encoded. The "zquid" value travels
// enciphered; "&token=" follows the full forms while "token" is set; the time
// ("&ctm=", seconds with six decimals) is appended to every answer and never
// cached.
//
// Threads: any thread. m_mutex guards the parameters, the cached strings and
// the changed flag; it is never held with the instance lock, and the
// startup-defaults lock (read by the cipher) is taken inside it. No device
// query or other call-out runs under it.
#pragma once

#include <atomic>
#include <mutex>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"

namespace _tavmo_framework {

class CVCommonMemCacheEngine : public IVCommonMemCacheInterface {
public:
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    void Init(const CVBundle& params) override;
    int SetKey(const CVString& key, int value) override;
    int SetKey(const CVString& key, unsigned int value) override;
    int SetKey(const CVString& key, const CVString& value) override;
    int SetKey(const CVString& key, unsigned short value) override;
    int SetKey(const CVString& key, float value) override;
    int SetKey(const CVString& key, double value) override;
    int SetKey(const CVString& key, const CVBundle& value) override;
    int GetKey(const CVString& key, CVString& out) override;
    int GetKey(const CVString& key, int& out) override;
    int GetKey(const CVString& key, CVBundle& out) override;
    int GetPhoneInfoUrl(CVString& out, int urlEncode, int shortForm, int extra) override;
    int GetPhoneInfoBundle(CVBundle& out, int urlEncode, int shortForm) override;
    int GetSataInfo(CVString& out, int withLocation, CVPoint location) override;
    int EnCrypt(const CVString& in, CVString& out, const CVString& keyName) override;
    unsigned long long GetChangeCount() override;
    virtual ~CVCommonMemCacheEngine();

    // The process-wide instance, created (count 0) on the first call; null
    // when memory runs out. Only the factory calls it.
    static CVCommonMemCacheEngine* GetInstance();

    // The string under key, or empty when key is missing or holds another kind.
    static CVString GetSafeBundleString(const CVBundle& bundle, const CVString& key);

    // out = in with digits paired (0,5) (1,6) (2,7) (3,8) (4,9) and the case
    // of ASCII letters swapped: applied twice it gives the text back. An
    // empty in leaves out untouched. Always 1.
    static int CharacterReplace(const CVString& in, CVString& out);

    // Through GetInstance and Release only.
    CVCommonMemCacheEngine();

private:
    // Lock held. Rebuilds the four cached forms and the token part; 0 when
    // "zquid" cannot be enciphered (nothing changed then).
    int RebuildLocked();
    // Lock taken inside. Stores with set when key is not empty.
    template <class Set>
    int Store(const CVString& key, Set set);

    CVBundle m_bundle;
    CVString m_strFullPlain;  // empty: the cached forms are invalid
    CVString m_strFullEncoded;
    CVString m_strShortPlain;
    CVString m_strShortEncoded;
    CVString m_strToken;  // "&token=" and the encoded token, or empty
    // Guards every member above and m_bChanged. Held for a rebuild, or for
    // one copy of a cached form into a block allocated before taking it.
    std::mutex m_mutex;
    int m_bChanged = 0;                  // a parameter changed since the last rebuild
    std::atomic<int> m_nLongestForm{0};  // units of the longest form with the token: a size hint
    std::atomic<int> m_nRef{0};
    // Raised under m_mutex after each change of the parameters; read
    // without it. Each instance starts 2^32 above the last one, so the
    // counts of a cache and of one made later at the same address never meet.
    std::atomic<unsigned long long> m_nChanges;
};

// The summary scramble: Base64 of in's UTF-8 bytes followed by the 11th to
// 20th characters of their MD5 digest (lower-case hex). An obfuscation, not
// a protection. 1 on success; 0, out untouched, for empty text or when
// memory runs out.
int Md5AndBase64Encode(const CVString& in, CVString& out);

}  // namespace _tavmo_framework
