// The wifi log "DVWifilog.cfg": the city codes the offline city manager
// registers as wifi cities, saved whole after every change as
// "[" CR LF, records {"i":<code>} joined by "," CR LF, CR LF "]" and one
// zero byte (an empty log: "[" CR LF "]" and the zero byte).
//
// The log lives in the parent of the offline data directory, which must end
// in "h/" (".../vmp/h/" keeps it in ".../vmp/"); a log left in the offline
// directory itself is moved there at Init. Saving goes through a temporary
// name; when it fails, Add takes the record out again, so memory and file
// agree.
//
// Threads: one thread at a time (no lock).
#pragma once

#include "vi/vos/VJson.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDCWifilogRecord {
public:
    // 0 without "i"; its value is taken as an integer whatever its type.
    int Init(cJSON* object);
    // {"i":<code>}
    CVString Format() const;

    int m_nId = 0;
};

class CZVDCWifilog {
public:
    CZVDCWifilog() = default;
    ~CZVDCWifilog() { Release(); }
    CZVDCWifilog(const CZVDCWifilog&) = delete;
    CZVDCWifilog& operator=(const CZVDCWifilog&) = delete;

    // 1 (also for a missing log); 0 for a bad directory, a short (deleted)
    // or unreadable log, or text that does not parse.
    int Init(CVString& offlineDirectory);
    // 0 when the code is logged or the log cannot be saved (nothing
    // changes); 1 for the first record, 2 for a later one.
    int Add(CZVDCWifilogRecord& record);
    // Empties the log and saves it; the result of Save.
    int RemoveAll();
    // Writes the whole log; 1 or 0.
    int Save();
    // Forgets the records; the file and the directory stay.
    void Release() { m_arrRecords.RemoveAll(); }

    CVString m_strDirectory;
    CVArray<CZVDCWifilogRecord> m_arrRecords;
};

}  // namespace _tavmo_framework
