#pragma once

// Text positions of the language service: LSP positions (0-based line,
// 0-based UTF-16 character) against UTF-8 document texts, line slices, the
// end of a text, carrying a position from the editor's newest text to the
// text a publication was built from, the name fragment before the cursor,
// and the document's own line ending. Pure functions; an unusable position
// gives an absent result, an empty text or the stated fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/common/utf8.hpp"

namespace velmar::lsp_server::language_service {

struct TextPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend constexpr bool operator==(const TextPosition&, const TextPosition&) = default;
};

/// The byte offset of a position. Lines break at LF only (a CR is a
/// character of its line); a column past its line's end or between the two
/// halves of a surrogate pair is absent, never clamped.
[[nodiscard]] std::optional<std::size_t> position_to_byte_offset(std::string_view text, std::uint32_t line,
                                                                 std::uint32_t character) noexcept;
/// Terminated line `line` (ending LF or CR LF removed) up to the position;
/// the whole line when the column does not convert; empty when the line
/// does not exist.
[[nodiscard]] std::string line_prefix_to_position(std::string_view text, std::uint32_t line, std::uint32_t character);
/// Terminated line `line` without its ending; empty when missing.
[[nodiscard]] std::string_view line_text(std::string_view text, std::uint32_t line) noexcept;
/// The position in `base` of a position in `current`, through their common
/// prefix and suffix; inside the changed middle it lands at the end of the
/// prefix; an unconvertible position gives (0, 0). Equal texts return the
/// position unchanged.
[[nodiscard]] TextPosition translate_position_to_base(std::string_view base, std::string_view current,
                                                      std::uint32_t line, std::uint32_t character) noexcept;
/// Just after the last character: the number of LFs and the UTF-16 length
/// after the last one.
[[nodiscard]] TextPosition text_end_position(std::string_view text) noexcept;
/// UTF-16 code units of a text (common's count).
using common::utf16_length;
/// The run of name characters (Unicode alphanumeric, ":", ">", "_") that
/// ends the text once trailing white space is removed.
[[nodiscard]] std::string_view trailing_identifier(std::string_view text) noexcept;
/// (qualifier, last segment) around the last "::"; absent without one.
[[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>> split_last_qualifier(
    std::string_view text) noexcept;

/// "\r\n" when the text's first line ends with CR LF, else "\n".
[[nodiscard]] std::string_view document_line_ending(std::string_view text) noexcept;
/// An LF-only text with every LF written as `ending`.
[[nodiscard]] std::string with_line_ending(std::string_view lf_text, std::string_view ending);

}  // namespace velmar::lsp_server::language_service
