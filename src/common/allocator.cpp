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
// The heaps the threads share. Left to itself the C library gives nearly
// every pool thread a heap of its own, and a build's stages run on
// different threads one after another: each stage then grows its own heap
// while the memory the stages before it freed stays with theirs, held in
// pieces among the tables that live on (a page partly in use cannot be
// handed back). Fewer heaps let each stage reuse more of what the last one
// freed; below eight, the parallel stages start to wait on one another.
constexpr int kSharedHeaps = 8;

}  // namespace

void keep_freed_memory_for_reuse() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, kSharedHeaps);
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
