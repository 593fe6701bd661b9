// CVFile: files by UTF-16 path (converted to UTF-8).
//
// Open modes (0x8000, binary, may be added to any and changes nothing):
//   1       read an existing file; fails when it is missing (nothing is created)
//   4       read/write an existing file from position 0; never truncates
//   0x1000  create or truncate, then read/write
//   0x1004  the same (create/truncate + read/write)
// Any other combination is refused.
//
// Threads: one thread at a time per object; the static functions from any thread.
#pragma once

#include <cstdio>

#include "vi/vos/VTempl.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVFile {
public:
    enum : unsigned int {
        modeRead = 1,
        modeReadWrite = 4,
        modeCreate = 0x1000,
        modeBinary = 0x8000,
    };
    enum { begin = 0, current = 1, end = 2 };

    CVFile() = default;
    ~CVFile() { Close(); }
    CVFile(const CVFile&) = delete;
    CVFile& operator=(const CVFile&) = delete;

    // Closes a file open before. False on failure or an unknown mode.
    bool Open(const CVString& path, unsigned int mode);
    void Close();
    bool IsOpened() const { return m_fp != nullptr; }

    // Bytes read (short at the end of the file, 0 on error).
    unsigned int Read(void* buf, unsigned int n);
    // Bytes written (short when the disk refuses).
    unsigned int Write(const void* buf, unsigned int n);
    // origin 0 begin, 1 current, 2 end. New position, or -1.
    long long Seek(long long off, int origin);
    long long GetPosition();
    // Length of the open file; -1 when none is open.
    long long GetLength();
    // Reads n bytes at offset without moving the position (short at the end
    // of the file, 0 on error); bytes written through Write only after Flush.
    // Any number of threads may call it at once while nobody else uses the object.
    unsigned int ReadAt(void* buf, unsigned int n, long long offset) const;
    // Whether path names this open file now (the same file on the same
    // device); length (may be null) then gets its current length.
    bool IsFileAt(const CVString& path, long long* length) const;
    bool Flush();

    // Regular file.
    static bool IsFileExist(const CVString& path);
    static bool IsDirectoryExist(const CVString& path);
    // Creates the missing parents too; true when the directory exists afterwards.
    static bool CreateDirectory(const CVString& path);
    // A file or an empty directory.
    static bool Remove(const CVString& path);
    // Replaces an existing target atomically.
    static bool Rename(const CVString& from, const CVString& to);
    // -1 when missing.
    static long long GetFileLength(const CVString& path);
    // Appends the names (without directory) of the regular files in dir whose
    // name ends with suffix (empty = all), sorted by name; returns how many.
    static int GetDir(const CVString& dir, const CVString& suffix, CVArray<CVString>& names);
    // Appends the names of dir's sub-directories (links not followed), sorted
    // by name; returns how many.
    static int GetSubDirs(const CVString& dir, CVArray<CVString>& names);
    // t1 modification, t2 status change, t3 access time (seconds since 1970);
    // 0 on failure.
    static int GetTimeStamp1970Seconds(const CVString& path, unsigned int& t1, unsigned int& t2, unsigned int& t3);
    static int InitFileSystem() { return 1; }
    static int UnInitFileSystem() { return 1; }

private:
    enum LastOp { kNone, kRead, kWrite };
    void Switch(LastOp op);

    FILE* m_fp = nullptr;
    LastOp m_last = kNone;
    // Identity of the open file.
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVFile;
