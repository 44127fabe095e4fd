#pragma once

// The keyword line above a node's name and the character cut of node
// texts. Characters are Unicode scalar values here (not bytes, not UTF-16
// units).
//
// `metaclass_keyword_label` gives "«" + word + "»": a leading "ref " or
// "end " (four bytes exactly) is taken off and put back as "«ref " + word
// + "»" (or "«end "); the rest is looked up in the 53 rows of keywords.cpp
// ("PartDefinition" is "part def", "PerformActionUsage" "perform action");
// a name without a row keeps its text with every "_" as a blank.
//
// `truncate_chars_with_ellipsis` keeps a text of at most `max_chars`
// characters; a longer one becomes its first max_chars - 1 characters and
// "…" (U+2026), or "…" alone when max_chars is below 2.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::diagram {

[[nodiscard]] std::string metaclass_keyword_label(std::string_view name);
[[nodiscard]] std::string truncate_chars_with_ellipsis(std::string_view text, std::size_t max_chars);

// The number of characters of a UTF-8 text (a byte that starts no
// well-formed sequence counts one).
[[nodiscard]] std::size_t count_chars(std::string_view text) noexcept;
// The byte length of the first `chars` characters (the whole text when it
// has fewer).
[[nodiscard]] std::size_t char_prefix_bytes(std::string_view text, std::size_t chars) noexcept;

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace velmar::diagram
