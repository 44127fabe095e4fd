// Linked into every bench program: the heap is tuned before main runs, as
// the velmar program tunes it first thing, so the figures are the program's.

#include "velmar/common/allocator.hpp"

namespace {

const bool heap_tuned = [] {
  velmar::common::keep_freed_memory_for_reuse();
  return true;
}();

}  // namespace
