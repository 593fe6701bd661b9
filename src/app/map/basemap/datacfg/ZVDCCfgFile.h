// CZVDCCfgFile: the rules of the ".cfg" family of configuration files.
//
// A list or state file is directory + base name + ".cfg"; a server copy of a
// list has the further suffix "_svc". Texts are read whole into a
// NUL-terminated CVMem block; a file above kMaxBytes is refused unread.
// Writes go to "<file>.tmp", are flushed, synced and renamed over the target
// (the folder synced after), so a failed write or a power cut never leaves
// half a file under the real name.
//
// A server list owner derives from CZVDCCfgFile and supplies its checks and
// records (Clear, Accept, Load); Init and Update then run the loading and the
// server-copy rules under the object's recursive mutex:
// - Init: a missing file is no error (1, no records); a file under 2 bytes
//   is deleted (0); a text that does not parse or that Accept refuses gives
//   0 and the file stays; otherwise Load fills the records (1).
// - Update: no server copy gives 1; a copy under 2 bytes is deleted (0); a
//   refused copy stays (0) unless AcceptCopy drops it; an accepted copy is
//   renamed over the local file
//   and the list loads again from it (1). A failed rename gives 0 and keeps
//   the local file and the records as they were.
//
// Lock order: the owner's mutex (Lock) is the only lock taken; Clear,
// Accept and Load run inside it and must not call out.
//
// Threads: any thread; the static functions take no lock.
#pragma once

#include "vi/vos/VJson.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVDCCfgFile {
public:
    enum : unsigned { kMaxBytes = 16u << 20 };

    // Outcome of ReadText.
    enum EReadResult {
        kReadMissing = 0,  // no file, or it does not open
        kReadShort,        // under 2 bytes: deleted
        kReadTooLarge,     // above kMaxBytes: not read
        kReadFailed,       // no memory or a short read
        kReadDone,
    };

    // name: the base name ("DVDirectory"); utf8: convert the text with
    // CVCMMap::Utf8ToAnsic before parsing.
    CZVDCCfgFile(const char* name, bool utf8);
    virtual ~CZVDCCfgFile();
    CZVDCCfgFile(const CZVDCCfgFile&) = delete;
    CZVDCCfgFile& operator=(const CZVDCCfgFile&) = delete;

    // Loads directory + name + ".cfg"; keeps the directory.
    int Init(const CVString& directory);
    // Takes in directory + name + ".cfg_svc" of the kept directory.
    int Update();

    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

    CVString GetDirectory();
    // The base name ("DVDirectory").
    const CVString& GetName() const { return m_name; }
    CVString LocalPath();
    CVString ServerPath();

    // The whole file in a new NUL-terminated CVMem block (caller frees with
    // CVMem::Deallocate); text is set only for kReadDone.
    static EReadResult ReadText(const CVString& path, char*& text, unsigned& length);
    // ReadText, then the JSON tree of the text (null unless it parsed);
    // utf8 converts with CVCMMap::Utf8ToAnsic first.
    static cJSON* ReadJson(const CVString& path, bool utf8, EReadResult& result);
    // JSON of UTF-8 text (null when it does not parse).
    static cJSON* ParseUtf8(const char* text, unsigned length);
    // Writes path through "<path>.tmp": 1 when every byte was written,
    // flushed and renamed over path; 0 otherwise (path untouched).
    static int WriteText(const CVString& path, const char* data, unsigned length);
    // Renames over an existing target durably (VReplaceFileDurably); the test
    // hook answers instead when set.
    static bool Replace(const CVString& from, const CVString& to);

    // Test hook: a rename that answers for every Replace (null restores).
    typedef bool (*RenameHook)(const CVString& from, const CVString& to);
    static void SetRenameHook(RenameHook hook);

protected:
    // Lock held. Empties the records.
    virtual void Clear() = 0;
    // Lock held. Whether the parsed text is acceptable as a whole (the
    // "fver", "dver" and the shape the owner needs).
    virtual int Accept(cJSON* root) = 0;
    // Lock held, after Accept. Fills the records from an accepted text,
    // skipping elements that fail their checks.
    virtual void Load(cJSON* root) = 0;
    // Lock held. Whether a server copy is acceptable; drop set deletes a
    // refused copy. The default is Accept, keeping refused copies.
    virtual int AcceptCopy(cJSON* root, bool& drop) {
        drop = false;
        return Accept(root);
    }

private:
    int LoadLocked();

    CVString m_name;
    bool m_utf8;
    CVString m_directory;
    // Recursive: an owner's Update runs Init in its own hold.
    CVMutex m_mutex;
};

// Deletes a JSON tree at scope end.
struct CZVDCJsonTree {
    cJSON* p = nullptr;
    CZVDCJsonTree() = default;
    CZVDCJsonTree(const CZVDCJsonTree&) = delete;
    CZVDCJsonTree& operator=(const CZVDCJsonTree&) = delete;
    ~CZVDCJsonTree() { cJSON_Delete(p); }
};

// The number under key as an integer; false when absent or no number.
bool ZVDCJsonInt(cJSON* object, const char* key, int& out);
// The string under key; false when absent or no string.
bool ZVDCJsonText(cJSON* object, const char* key, CVString& out);

}  // namespace _tavmo_framework
