// Read access to the application's packaged assets.
//
// Threads: any thread; one thread at a time per object for an AAsset.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AAssetManager;
typedef struct AAssetManager AAssetManager;
struct AAsset;
typedef struct AAsset AAsset;

enum {
    AASSET_MODE_UNKNOWN = 0,
    AASSET_MODE_RANDOM = 1,
    AASSET_MODE_STREAMING = 2,
    AASSET_MODE_BUFFER = 3,
};

// Opens an asset by its path below the asset root; null when it does not exist.
AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode);

// Bytes read, 0 at the end, negative on error.
int AAsset_read(AAsset* asset, void* buf, size_t count);
// New position, or -1 on error (the position is then unchanged).
off_t AAsset_seek(AAsset* asset, off_t offset, int whence);
int64_t AAsset_seek64(AAsset* asset, int64_t offset, int whence);
void AAsset_close(AAsset* asset);
off_t AAsset_getLength(AAsset* asset);
int64_t AAsset_getLength64(AAsset* asset);
off_t AAsset_getRemainingLength(AAsset* asset);
int64_t AAsset_getRemainingLength64(AAsset* asset);

#ifdef __cplusplus
}
#endif
