#pragma once

// A count of the pieces the walk after a parse hands to its reporter
// (private to the module): unquoted reserved words read as names, imports
// without visibility, bodies cut off by the end of the text, ignored header
// clauses, textual representations and recovered members. The rules note
// each such piece where they read it, even in an alternative that fails
// later; the box operations count every recovered member as it is boxed
// (members are boxed in many places, often by an implicit conversion). A
// parse during which the count did not move holds none of them, and its
// walk may be left out when no ";" follows a "}" either.
//
// The count is shared by the parses of all threads: a parse that sees it
// move walks its tree, and other threads' pieces only make that happen more
// often than needed.

#include <cstdint>

namespace velmar::sysml_parser::detail {

/// The pieces noted so far, by any parse.
[[nodiscard]] std::uint64_t reported_pieces_noted() noexcept;
void note_reported_piece() noexcept;

}  // namespace velmar::sysml_parser::detail
