#pragma once
// For code that keeps freed blocks of its own. The address sanitizer gets
// marks: a kept block is poisoned, so that a use after free is still reported,
// and unpoisoned when it is handed out again; without the sanitizer the marks
// are nothing. The thread sanitizer learns that the locks inside an object are
// gone only when its memory is freed: under it, blocks are not kept
// (KTX_KEEP_FREED_BLOCKS is 0), or the locks of a new object would be taken
// for those of the old one that had the same block.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KTX_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KTX_HAVE_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KTX_HAVE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KTX_HAVE_TSAN 1
#endif
#endif

#if defined(KTX_HAVE_TSAN)
#define KTX_KEEP_FREED_BLOCKS 0
#else
#define KTX_KEEP_FREED_BLOCKS 1
#endif

#if defined(KTX_HAVE_ASAN)
#include <sanitizer/asan_interface.h>
#define KTX_ASAN_POISON(p_pvBlock, p_szSize) ASAN_POISON_MEMORY_REGION((p_pvBlock), (p_szSize))
#define KTX_ASAN_UNPOISON(p_pvBlock, p_szSize) ASAN_UNPOISON_MEMORY_REGION((p_pvBlock), (p_szSize))
#else
#define KTX_ASAN_POISON(p_pvBlock, p_szSize) ((void)(p_pvBlock), (void)(p_szSize))
#define KTX_ASAN_UNPOISON(p_pvBlock, p_szSize) ((void)(p_pvBlock), (void)(p_szSize))
#endif
