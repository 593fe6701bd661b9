// Moves a favourites database of the old layout (a table without the id
// column) to the current one, losing nothing: the rows are copied as raw
// bytes, duplicates kept, into "<name>_new.sdb" in rowid order, checked by
// count and digest, and swapped in with "<name>_bak.sdb" kept until the
// reopened file has passed its checks. Repair undoes what an interrupted swap
// left behind.
//
// An adapter object belongs to one component: Init keeps the Load arguments,
// TransferData runs the move on the worker "Quvex-favdb" (through the
// component, under the file's mutex), and the component's destruction waits
// for that worker with KillThread and Join.
//
// Threads: the static moves run with the favourites file's mutex held and the
// database open nowhere else in the process (one storage per file, see
// VFavFiles.h). The member functions from any thread; the adapter's own lock
// guards only its two flags and is taken after the file's mutex, never before.
#pragma once

#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VThread.h"

namespace _tavmo_framework {

class CVFavrite;

class CVDBAdapter {
public:
    CVDBAdapter();
    ~CVDBAdapter();
    CVDBAdapter(const CVDBAdapter&) = delete;
    CVDBAdapter& operator=(const CVDBAdapter&) = delete;

    // Keeps path, name and the component, then Repair; the component calls it
    // under the file's mutex before the database is opened. The move copies
    // raw rows and reopens through the component, so it needs none of mode,
    // a, b and c.
    void Init(const CVString& path, const CVString& name, const CVString& mode, int a, int b, int c,
              CVFavrite* component);
    // Starts the worker unless one runs or Init was not called; returns at
    // once.
    void TransferData();
    // 1 while a started worker has not ended.
    int IsRunning();
    // Asks the worker to end; its move is one pass, which it completes.
    void KillThread();
    void ResetRunningState();
    // Waits until no worker runs.
    void Join();
    // The worker's entry: 1 after a completed move.
    static unsigned int DBAdapterThreadProc(void* adapter);

    enum Step {
        kCopied = 1,
        kCurrentMoved = 2,
        kNewMoved = 3,
        kBeforeBackupRemoved = 4,
        kKillRequested = 5
    };
    // Called after each step of the swap and by KillThread after its request
    // (tests stop or wait there).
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

private:
    CVMutex m_mutex;  // guards the fields below but the thread
    CVFavrite* m_pComponent = nullptr;
    CVString m_path, m_name;
    int m_finishRequest = 0;
    int m_running = 0;
    CVThread m_thread;
};

}  // namespace _tavmo_framework
