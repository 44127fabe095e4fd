#pragma once

// What the recovery of stray top-level text learns from the rules (private
// to the module): how far they have read qualified names on this thread,
// and how many root elements that recovery has parsed on this thread.
//
// A failed attempt at a root element leaves the record lists as they were
// and reports its failure where it began, so it says nothing of how much
// text it read; the end of the furthest name read during it does (a
// failed alternative's names count too). Tests read the count of parses to
// bound the recovery's work.

#include <cstdint>

namespace velmar::sysml_parser::detail {

/// Notes that a qualified name was read up to `end` (an offset).
void note_name_read(std::uint64_t end) noexcept;
/// The end of the furthest name read on this thread since the last reset.
[[nodiscard]] std::uint64_t names_read_to() noexcept;
void reset_names_read() noexcept;

/// The root elements the stray-text recovery has parsed on this thread.
[[nodiscard]] std::uint64_t stray_root_parses() noexcept;

}  // namespace velmar::sysml_parser::detail
