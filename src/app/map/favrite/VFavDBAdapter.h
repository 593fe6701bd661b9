// Moves a favourites database of the old layout (a table without the id
// column) to the current one, losing nothing: the rows are copied as raw
// bytes, duplicates kept, into "<name>_new.sdb" in rowid order, checked by
// count and digest, and swapped in with "<name>_bak.sdb" kept until the
// reopened file has passed its checks. Repair undoes what an interrupted swap
// left behind.
//
// Threads: callers hold the favourites component's mutex; the database must
// not be open elsewhere in the process.
#pragma once

#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CVDBAdapter {
public:
    enum Step { kCopied = 1, kCurrentMoved = 2, kNewMoved = 3, kBeforeBackupRemoved = 4 };
    // Called after each step of the swap (tests stop the process there).
    using StepHook = void (*)(int step);
    static void SetStepHook(StepHook hook);

    // Puts back a backup a swap left: without a current file the backup
    // becomes it; with both, the current stays only when it passes the checks.
    // A leftover new file is removed.
    static void Repair(const CVString& dir, const CVString& name);
    // 1 when the table exists without an id column.
    static int IsOldLayout(const CVString& dir, const CVString& name);
    // 1 when the current file now holds the rows in the current layout; 0
    // with the old file as it was.
    static int Migrate(const CVString& dir, const CVString& name);
};

}  // namespace _tavmo_framework
