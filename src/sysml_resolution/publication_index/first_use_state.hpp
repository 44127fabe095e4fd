#pragma once

// The state of a table an index makes on first use (the reference rows, the
// bindings): made once, by whichever reader asks first, while the others
// wait; a failure of its making is kept beside the empty table.

#include <atomic>
#include <mutex>
#include <optional>

#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::index {

template <class Table>
struct FirstUseState {
  std::once_flag once;
  std::atomic<bool> made{false};
  Table table;
  std::optional<StorageError> error;

  /// The table, made by `make` (returning an `Indexed<Table>`) for the
  /// first reader.
  template <class Make>
  const Table& get(Make make) {
    std::call_once(once, [&] {
      auto result = make();
      if (result.ok()) {
        table = std::move(result).value();
      } else {
        error = result.error();
      }
      made.store(true, std::memory_order_release);
    });
    return table;
  }
};

}  // namespace velmar::sysml_resolution::index
