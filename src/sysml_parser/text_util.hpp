#pragma once

// Small text helpers shared by the parser and its diagnostics code (private
// to the module).

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::sysml_parser::detail {

/// The bytes decoded as UTF-8 with every maximal invalid subsequence replaced
/// by U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

/// Removes Unicode White_Space from both ends of valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text) noexcept;
/// Removes Unicode White_Space from the end of valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_whitespace_end(std::string_view text) noexcept;

/// The largest length <= `max` that does not end inside a UTF-8 character of
/// `text` (a cut never splits a well-formed multi-byte sequence).
[[nodiscard]] std::size_t cut_on_char_boundary(std::string_view text, std::size_t max) noexcept;

/// Index of the first line feed or carriage return, or npos.
[[nodiscard]] std::size_t find_line_break(std::string_view text, std::size_t from = 0) noexcept;

/// Whether a ";" may directly follow a "}" of the text: a "}" anywhere (in
/// a string or comment too) with only blanks and notes between it and a
/// ";". Without one, no empty usage follows a closed body.
[[nodiscard]] bool semicolon_may_follow_brace(std::string_view text) noexcept;

/// Skips leading wide blanks (space, tab, line feed, form feed, carriage return).
[[nodiscard]] std::string_view skip_wide_blanks(std::string_view text) noexcept;
/// Removes trailing wide blanks.
[[nodiscard]] std::string_view trim_wide_blanks_end(std::string_view text) noexcept;

/// Replaces every "{}" of `pattern`, in order, by the arguments.
[[nodiscard]] std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace velmar::sysml_parser::detail
