// The library-load sequence of the platform layer on Android: keeps the VM
// (JVMContainer), checks that a JNI 1.6 environment exists, initialises the
// NDK utilities and the application class loader with the device API class
// "com/tavmo/vi/VDeviceAPI", and installs into the portable core the
// services that live in this folder: thread attach (VThreadAttach.h), the
// navigation relay's start and stop (VVos.h) and its timer post (VTimer.h);
// last, it builds the Java object bridge's tables (JavaObjectBase::Init)
// and names the navigation device class's storage path as the storage
// root (VStorageRoot.h).
// Portable code declares what it needs; this is where the two are wired.
//
// Threads: the loading thread, once, before other threads use the VM
// (JNI_OnLoad's thread, or the host stand-in's StartJvm).
#pragma once

#include <jni.h>

namespace _tavmo_vi {

// JNI_VERSION_1_6, or -1 when the VM gives no 1.6 environment (the VM is
// then kept, nothing else is done).
jint VAndroidLoad(JavaVM* vm);

// The same, with the signature of a library's JNI_OnLoad.
jint VAndroidOnLoad(JavaVM* vm, void* reserved);

}  // namespace _tavmo_vi
