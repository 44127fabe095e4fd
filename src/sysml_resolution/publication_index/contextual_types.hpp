#pragma once

// The types of contextual entries, made when read. A build types every
// expression slot but leaves the entries of its contextual map untyped: no
// step of the build reads them, and most readers never do. A reader types
// the entries it reads with a typing context over the finished index, and
// gets what typing every entry in the build would have stored: an entry of
// the map's own is typed in this index's context, an entry read in place
// from the library's map in the library's.

#include <memory>
#include <optional>

#include "publication_index/resolved_expressions.hpp"

namespace velmar::sysml_resolution::index {

struct PublicationIndex;

/// One reader's typing of the contextual entries of a finished index (the
/// index must outlive it). Not safe to share between threads: each thread
/// makes its own.
class ContextualEntryTypes {
 public:
  explicit ContextualEntryTypes(const PublicationIndex& index);
  ~ContextualEntryTypes();
  ContextualEntryTypes(const ContextualEntryTypes&) = delete;
  ContextualEntryTypes& operator=(const ContextualEntryTypes&) = delete;

  /// The type of the entry of `key` read in its context; none when the map
  /// has no such entry or the entry has no expression (candidates, names
  /// that cannot be mapped).
  [[nodiscard]] std::optional<ExpressionType> type_of(ContextualMap::Key key);

 private:
  struct State;
  const PublicationIndex& index_;
  std::unique_ptr<State> state_;
  std::unique_ptr<ContextualEntryTypes> library_;
};

}  // namespace velmar::sysml_resolution::index
