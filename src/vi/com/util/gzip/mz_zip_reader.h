// The zip reader calls of minizip-ng that the zip helper uses, over the
// minizip 1.x unz* API. Only what UnzipExtract needs is here.
//
// mz_zip_reader_save_all checks every entry before it writes anything: an
// entry whose name is absolute, holds a ".." component or a NUL, or that is a
// symbolic link refuses the whole archive (MZ_PARAM_ERROR). While writing, a
// path through an existing link under the destination is refused too, and
// files are opened without following links. A name that is not UTF-8 is
// written as the UTF-8 of the text CVString reads from it.
//
// Threads: one thread at a time per object (a reader).
#pragma once

#include <cstdint>

enum {
    MZ_OK = 0,
    MZ_STREAM_ERROR = -1,
    MZ_DATA_ERROR = -3,
    MZ_MEM_ERROR = -4,
    MZ_END_OF_LIST = -100,
    MZ_PARAM_ERROR = -102,
    MZ_FORMAT_ERROR = -103,
    MZ_INTERNAL_ERROR = -104,
    MZ_CRC_ERROR = -105,
    MZ_EXIST_ERROR = -107,
    MZ_OPEN_ERROR = -111,
    MZ_CLOSE_ERROR = -112,
    MZ_READ_ERROR = -115,
    MZ_WRITE_ERROR = -116,
};

// One entry of the archive, as the callbacks see it.
struct mz_zip_file {
    uint16_t version_madeby;
    uint16_t flag;
    uint16_t compression_method;
    uint32_t crc;
    int64_t compressed_size;
    int64_t uncompressed_size;
    uint32_t external_fa;
    const char* filename;  // as stored in the archive
};

// Called when the target of an entry exists; MZ_OK lets the extraction
// replace it, anything else skips the entry.
typedef int32_t (*mz_zip_reader_overwrite_cb)(void* handle, void* userdata, mz_zip_file* file_info,
                                             const char* path);
// Called before each entry is extracted, with its target path.
typedef int32_t (*mz_zip_reader_entry_cb)(void* handle, void* userdata, mz_zip_file* file_info,
                                         const char* path);

void* mz_zip_reader_create();
void mz_zip_reader_delete(void** handle);
void mz_zip_reader_set_overwrite_cb(void* handle, void* userdata, mz_zip_reader_overwrite_cb cb);
void mz_zip_reader_set_entry_cb(void* handle, void* userdata, mz_zip_reader_entry_cb cb);
int32_t mz_zip_reader_open_file(void* handle, const char* path);
int32_t mz_zip_reader_save_all(void* handle, const char* destination_dir);
int32_t mz_zip_reader_close(void* handle);

// MZ_OK for a directory by its external attributes and the host system in
// version_madeby (MS-DOS, Windows, Unix, OS X), else MZ_EXIST_ERROR.
int32_t mz_zip_attrib_is_dir(uint32_t attrib, int32_t version_madeby);
