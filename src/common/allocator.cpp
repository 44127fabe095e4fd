#include "velmar/common/allocator.hpp"

// Any C library header defines the C library's own macros tested below.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmar::common {

namespace {

// Free memory at the top of a heap above this is given back to the system.
constexpr int kKeptFreeBytes = 256 * 1024 * 1024;
// Blocks from this size up get a mapping of their own (the C library's
// largest dynamic threshold); smaller ones come from the heaps.
constexpr int kOwnMappingBytes = 32 * 1024 * 1024;

}  // namespace

void keep_freed_memory_for_reuse() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  (void)::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
}

void release_freed_memory() noexcept {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace velmar::common
