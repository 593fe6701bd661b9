// Java android.os.Bundle to CVBundle and back.
//
// Keys keep their order. Java numbers stay numbers (a Java long never becomes
// a handle); a byte[] becomes a CVMem copy held as a handle, with its length
// under "<key>_len" ("len" for "imge_ext"). Nesting deeper than
// kMaxBundleDepth and byte arrays over kMaxByteArray are refused.
//
// Threads: any thread, with its own env, after InitBundleIds.
#pragma once

#include <jni.h>

#include <cstddef>
#include <vector>

#include "vi/vos/VBundle.h"

namespace tavmo_map {
namespace jni {

constexpr int kMaxBundleDepth = 32;
constexpr size_t kMaxByteArray = size_t(64) << 20;

// The CVMem blocks a conversion made; a refused call frees them, a taken
// one leaves them to the receiver.
using BlockList = std::vector<void*>;
void FreeBlocks(BlockList& blocks);

// Caches the classes and method ids as global references (loading thread).
bool InitBundleIds(JNIEnv* env);

// The key under which a byte array's length goes.
CVString ByteArrayLengthKey(const CVString& key);

// false (out cleared, blocks freed) for a null or refused bundle; a pending
// Java exception is cleared.
bool BundleFromJava(JNIEnv* env, jobject bundle, CVBundle& out, BlockList& blocks);

// A new local Bundle, or null. Handles become longs.
jobject BundleToJava(JNIEnv* env, const CVBundle& in);

// Pushes a local frame; false (nothing pushed, exception cleared) when the
// VM refuses.
bool PushFrame(JNIEnv* env, int capacity);

// Copies the entry under fromKey, of any kind, to toKey; false (to
// unchanged) when there is none.
bool CopyBundleEntry(const CVBundle& from, const CVString& fromKey, CVBundle& to, const CVString& toKey);

// A new local Java string of text, or null.
jstring NewJavaString(JNIEnv* env, const CVString& text);

}  // namespace jni
}  // namespace tavmo_map
