#pragma once

namespace velmar::common {

// Tunes the process's heap for a program that builds models over and over.
//
// Each build (a keystroke in the editor, the one build of a check) allocates
// and frees tables of about the library's size. Left to itself the C heap
// hands the freed pages of a pool thread's heap back to the system at once
// and serves the next large table from fresh pages, so a build on a held
// library spends a third or more of its time in page faults that zero
// memory the process had a moment before. Keeping up to a bounded amount of
// free memory for reuse, and serving tables up to a fixed size from the heap
// rather than from fresh mappings, removes that cost; the peak of a build is
// unchanged, only memory the process already held is kept a while longer.
// The threads share a bounded number of heaps rather than one each, so that
// more of what one stage of a build frees serves the next, whatever thread
// it runs on.
//
// Call once, early, before the pool threads start. Does nothing where the
// C library offers no such settings.
void keep_freed_memory_for_reuse() noexcept;

// Hands the free pages of every heap back to the system. Memory freed on
// one thread's heap serves only the threads allocating from that heap:
// what the pool's threads free before a stage that runs on another thread
// (or a report made after the model is gone) would stay with the process
// unused. Does nothing where the C library offers no such call.
void release_freed_memory() noexcept;

// While a scope that engaged lives, free memory that gathers at the top of
// a heap goes back to the system once it passes a few megabytes, rather than
// up to the bound `keep_freed_memory_for_reuse` sets.
//
// For the build of a large model: its stages make and drop tables of tens
// of megabytes on several threads' heaps, and a table that a heap keeps
// free does not serve the next stage's tables on the other heaps, so the
// resident peak would stand well above the live heap. Handed back early,
// that memory costs a fault again when it is reused, which a large build
// pays in a few percent of its time and a small build would not repay.
//
// Scopes may nest and overlap on several threads; the bound returns when
// the last engaged scope ends. Does nothing unless the heap was tuned by
// `keep_freed_memory_for_reuse` (the C library's own setting already
// trims) or where the C library offers no such setting. A build may hand
// its freed pages back at more points while one lives (`heap_kept_tight`).
class TightHeapScope {
 public:
  explicit TightHeapScope(bool engage) noexcept;
  ~TightHeapScope();
  TightHeapScope(const TightHeapScope&) = delete;
  TightHeapScope& operator=(const TightHeapScope&) = delete;

 private:
  bool engaged_ = false;
};

// Whether an engaged `TightHeapScope` lives.
[[nodiscard]] bool heap_kept_tight() noexcept;

}  // namespace velmar::common
