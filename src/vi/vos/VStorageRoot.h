// Threads: any thread.
//
// The device's storage root as the platform layer reports it. The Android
// adapters install the source at library load; without one the root is
// unknown. Portable code (the file logger) asks here instead of calling the
// device services itself.
#pragma once

#include <string>

namespace _tavmo_vi {

// Fills root (UTF-8) and returns 1, or returns 0 when the device gives none.
typedef int (*VStorageRootSource)(std::string& root);

// null removes the source.
void VSetStorageRootSource(VStorageRootSource source);
// 1 with root set when the source answers a non-empty path; else 0, root untouched.
int VGetDeviceStorageRoot(std::string& root);

}  // namespace _tavmo_vi

using _tavmo_vi::VGetDeviceStorageRoot;
using _tavmo_vi::VSetStorageRootSource;
using _tavmo_vi::VStorageRootSource;
