// VITEST_TSAN: defined when the program is built with ThreadSanitizer, by
// gcc (__SANITIZE_THREAD__) or by clang (__has_feature).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VITEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VITEST_TSAN 1
#endif
#endif
