#pragma once

// Where two parsed texts differ, read from the change a parse made from
// the other one holds (`RootChange`) instead of comparing the texts.

#include <cstddef>
#include <optional>
#include <string_view>

#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::syntax {

/// The bytes two texts differ in: from `from` (the length of their common
/// prefix) to `to` of the first text (where their common suffix begins in
/// it).
struct DifferingBytes {
  std::size_t from = 0;
  std::size_t to = 0;
  friend constexpr bool operator==(const DifferingBytes&, const DifferingBytes&) = default;
};

/// The bytes the texts of `before` and `after` differ in, when one of the
/// two parses was made from the other's text (its `root_change` names that
/// text's digest): a letter typed, or the same letter taken away again.
/// None when neither was, or when the two are the same text.
[[nodiscard]] inline std::optional<DifferingBytes> differing_bytes_of(const ParsedSource& before,
                                                                      const ParsedSource& after) noexcept {
  const std::string_view a = before.text();
  const std::string_view b = after.text();
  if (before.digest() == after.digest()) return std::nullopt;
  // The change as the parse made from the other holds it: its bytes in the
  // text it was made from, which is `before` for `after`'s and `after` for
  // `before`'s (the bytes at the two texts' ends are the same count).
  const auto fits = [](const RootChange& change, std::string_view from, std::string_view to) {
    return change.changed_from <= change.changed_to && change.changed_to <= from.size() &&
           from.size() - change.changed_to <= to.size() - change.changed_from;
  };
  if (const auto& change = after.root_change(); change && change->previous == before.digest() && fits(*change, a, b)) {
    return DifferingBytes{change->changed_from, change->changed_to};
  }
  if (const auto& change = before.root_change(); change && change->previous == after.digest() && fits(*change, b, a)) {
    return DifferingBytes{change->changed_from, a.size() - (b.size() - change->changed_to)};
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::syntax
