// CResPackFile: reader of a resource pack (".rs"), the file that bundles the
// images, animations and data files of a style scene. Layout (integers 32-bit
// little-endian):
//   0  "RS"   2  version   6  pack format   10  head length   14  body digest
//   (32 lower-case hex digits)   46  head (JSON)   46 + head length  data area
// The head is {"ua": number, "files": [{"n": name, "p": offset, "l": length}]},
// offsets counted from the start of the data area. Only the header and the
// table of contents are held, and the pack stays open between reads: each
// read reads the file its path names at that moment (the open one while the
// path still names it, else the path opened anew), so a pack removed or
// replaced on disk behaves as if it were opened for every read.
//
// Bounds: a head longer than kMaxHeadLength or running past the file end is
// refused before anything is allocated; a packed file whose range leaves the
// file reads nothing.
//
// Threads: one thread at a time loads; any number of threads read and look
// up between loads; the static operations from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "vi/vos/VFile.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CResPackFile {
public:
    enum {
        kHeaderLength = 46,
        kDigestOffset = 14,
        kDigestLength = 32,
        kMaxHeadLength = 1 << 20,
        // Bodies of larger packs are digested over three samples.
        kWholeDigestLimit = 1048622,
        kDigestSample = 204800,
    };
    // Results of LoadResPackFile.
    enum { kLoaded = 0, kNoFile = 1, kInvalid = 2, kNoMemory = 3 };

    CResPackFile();
    ~CResPackFile();
    CResPackFile(const CResPackFile&) = delete;
    CResPackFile& operator=(const CResPackFile&) = delete;

    // Reads the header and the table of contents; one of the results above.
    // A later successful load replaces the table; a failed one changes
    // nothing (path, table, version and format stay those of the last load).
    int LoadResPackFile(const CVString& path);
    // Builds the table from a parsed head; 1 on success, 0 otherwise (the
    // earlier table then stays).
    int ParseJsonHead(cJSON* head);
    // Length of the packed file, -1 when the pack has none of that name.
    int GetFileLength(const CVString& name);
    int GetResVersion() const { return m_nVersion; }
    int GetPackFormat() const { return m_nPackFormat; }
    // Number of named files (0 before a load or after a failed one).
    int GetFileCount() const { return m_names.GetCount(); }
    // Length of the pack file at its last successful load: no packed file is longer.
    long long GetPackLength() const { return m_nPackLength; }
    // Reads min(size, length) bytes of the packed file into buffer; 1 when
    // they were all read. The stored length never changes.
    int ReadFileContent(const CVString& name, unsigned char* buffer, int size);
    // Reads exactly the first size bytes; 0 when the file is shorter.
    int ReadFileContentNoChange(const CVString& name, unsigned char* buffer, int size);

    // Moves serverCopy over target when serverCopy is a valid pack (a rename
    // that replaces the target; target is never removed first). pack is only
    // tested for being non-empty. 1 when moved.
    static int Merger2RsFiles(const CVString& pack, const CVString& serverCopy, const CVString& target);
    // Whether the digest stored in the pack's header matches its body
    // (streamed; three samples above kWholeDigestLimit bytes).
    static bool CheckDigest(const CVString& path);

private:
    struct Entry {
        int nOffset;
        int nLength;
    };
    void FreeTable();
    const Entry* Find(const CVString& name) const;
    // Reads length bytes of the entry into buffer from the file the path
    // names now; false when the whole entry is not inside that file.
    bool ReadEntry(const Entry& e, unsigned char* buffer, int length);

    CVString m_strPath;
    // The pack as last opened (null before); swapped under m_fileLock.
    std::mutex m_fileLock;
    std::shared_ptr<CVFile> m_file;
    CVMapStringToPtr m_names;
    Entry* m_pEntries = nullptr;
    int m_nHeadLength = 0;
    int m_nVersion = 0;
    int m_nPackFormat = 0;
    long long m_nPackLength = 0;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CResPackFile;
