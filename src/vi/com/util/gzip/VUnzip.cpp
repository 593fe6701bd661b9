#include <cstdio>
#include <cstring>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/com/util/gzip/mz_zip_reader.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

struct ExtractList {
    CVArray<CVString> paths;
};

int32_t ReplaceExisting(void*, void*, mz_zip_file*, const char* path) {
    remove(path);
    return MZ_OK;
}

int32_t RecordEntry(void*, void* userdata, mz_zip_file* info, const char* path) {
    if (mz_zip_attrib_is_dir(info->external_fa, info->version_madeby) == MZ_OK) return MZ_OK;
    size_t n = info->filename != nullptr ? std::strlen(info->filename) : 0;
    if (n > 0 && (info->filename[n - 1] == '/' || info->filename[n - 1] == '\\')) return MZ_OK;
    // The target path: the destination joined with the entry's cleaned name.
    static_cast<ExtractList*>(userdata)->paths.Add(CVString(path));
    return MZ_OK;
}

void CloseReader(void** reader) {
    int32_t err = mz_zip_reader_close(*reader);
    if (err != MZ_OK) printf("Error %d closing zip for reading\n", err);
    mz_zip_reader_delete(reader);
}

}  // namespace

bool UnzipExtract(const CVString& zipPath, const CVString& destDir, CVArray<CVString>& files) {
    char* path = CVCMMap::ToString(0, zipPath);
    char* dest = CVCMMap::ToString(0, destDir);
    bool ok = false;
    if (path == nullptr || dest == nullptr) {
        CVMem::Deallocate(path);
        CVMem::Deallocate(dest);
        return false;
    }
    printf("Archive %s\n", path);

    ExtractList list;
    void* reader = mz_zip_reader_create();
    if (reader != nullptr) {
        mz_zip_reader_set_overwrite_cb(reader, nullptr, ReplaceExisting);
        mz_zip_reader_set_entry_cb(reader, &list, RecordEntry);
        int32_t err = mz_zip_reader_open_file(reader, path);
        if (err != MZ_OK) {
            printf("Error %d opening zip file %s\n", err, path);
            CloseReader(&reader);
        } else if ((err = mz_zip_reader_save_all(reader, dest)) != MZ_OK) {
            printf("Error %d saving zip entries to disk %s\n", err, path);
            CloseReader(&reader);
        } else {
            err = mz_zip_reader_close(reader);
            mz_zip_reader_delete(&reader);
            if (err != MZ_OK) {
                printf("Error %d closing zip for reading\n", err);
            } else {
                for (int i = 0; i < list.paths.GetSize(); ++i) files.Add(list.paths[i]);
                ok = true;
            }
        }
    }
    CVMem::Deallocate(path);
    CVMem::Deallocate(dest);
    return ok;
}

}  // namespace _tavmo_vi
