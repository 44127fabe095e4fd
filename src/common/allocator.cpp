#include "velmar/common/allocator.hpp"

// Any C library header defines the C library's own macros tested below.
#include <cstddef>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmar::common {

namespace {

#if defined(__GLIBC__)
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
// The free memory a heap keeps at its top while a tight scope lives. A
// build's tables are mostly a few megabytes and up, so smaller runs of
// free memory at the top stay for the next small blocks.
constexpr int kTightKeptFreeBytes = 4 * 1024 * 1024;

// Whether `keep_freed_memory_for_reuse` set the bounds, and how many
// engaged scopes live; the bound changes when the count leaves or returns
// to zero, under the lock, so overlapping scopes on several threads agree.
std::mutex tight_scopes_mutex;
bool heap_tuned = false;
int tight_scopes = 0;
#endif

}  // namespace

void keep_freed_memory_for_reuse() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, kSharedHeaps);
  (void)::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  const std::lock_guard<std::mutex> lock(tight_scopes_mutex);
  heap_tuned = true;
  (void)::mallopt(M_TRIM_THRESHOLD, tight_scopes > 0 ? kTightKeptFreeBytes : kKeptFreeBytes);
#endif
}

void release_freed_memory() noexcept {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

TightHeapScope::TightHeapScope(bool engage) noexcept : engaged_(engage) {
#if defined(__GLIBC__)
  if (!engaged_) return;
  const std::lock_guard<std::mutex> lock(tight_scopes_mutex);
  if (tight_scopes++ == 0 && heap_tuned) (void)::mallopt(M_TRIM_THRESHOLD, kTightKeptFreeBytes);
#endif
}

TightHeapScope::~TightHeapScope() {
#if defined(__GLIBC__)
  if (!engaged_) return;
  const std::lock_guard<std::mutex> lock(tight_scopes_mutex);
  if (--tight_scopes == 0 && heap_tuned) (void)::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
}

bool heap_kept_tight() noexcept {
#if defined(__GLIBC__)
  const std::lock_guard<std::mutex> lock(tight_scopes_mutex);
  return tight_scopes > 0;
#else
  return false;
#endif
}

}  // namespace velmar::common
