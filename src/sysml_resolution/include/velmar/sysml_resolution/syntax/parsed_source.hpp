#pragma once

// The parsed form of one document as the semantic model holds it: the
// parser's output (text, qualified-name records, root elements, findings),
// shared read-only between builds, lowering workers and editor requests;
// and the line index through which byte offsets become editor positions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_resolution::syntax {

/// One parsed document. Immutable once made; held through
/// `std::shared_ptr<const ParsedSource>`.
class ParsedSource {
 public:
  explicit ParsedSource(sysml_parser::ParseOutput output) : output_(std::move(output)) {}

  /// Parses `text` in `dialect` and shares the result.
  [[nodiscard]] static std::shared_ptr<const ParsedSource> parse(std::string text, sysml_parser::Dialect dialect);

  [[nodiscard]] const sysml_parser::ParseOutput& output() const noexcept { return output_; }
  [[nodiscard]] std::string_view text() const noexcept { return output_.source.text(); }
  [[nodiscard]] sysml_parser::Dialect dialect() const noexcept { return output_.dialect; }
  /// The dialect byte: 0 SysML, 1 KerML.
  [[nodiscard]] std::uint8_t dialect_byte() const noexcept { return static_cast<std::uint8_t>(output_.dialect); }

 private:
  sysml_parser::ParseOutput output_;
};

/// A multi-byte character of a text: where it starts and how many bytes and
/// UTF-16 code units it takes.
struct MultiByteChar {
  std::uint32_t offset = 0;
  std::uint8_t bytes = 0;
  std::uint8_t utf16_units = 0;
  friend constexpr bool operator==(const MultiByteChar&, const MultiByteChar&) = default;
};

/// Line starts of a text (entry 0 is 0; then one past every line feed) and
/// its multi-byte characters in offset order. Texts of 4 GiB and more are
/// indexed up to the last offset that fits 32 bits.
struct LineIndex {
  std::vector<std::uint32_t> line_starts;
  std::vector<MultiByteChar> multi_byte_chars;
  std::uint32_t text_length = 0;
  friend bool operator==(const LineIndex&, const LineIndex&) = default;
};

/// An editor position: 0-based line and 0-based UTF-16 character.
struct EditorPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend constexpr bool operator==(const EditorPosition&, const EditorPosition&) = default;
};

[[nodiscard]] LineIndex build_line_index(std::string_view text);

/// The editor position of a byte offset; none past the end of the text or
/// inside a multi-byte character.
[[nodiscard]] std::optional<EditorPosition> position_of_offset(const LineIndex& index, std::uint64_t offset);

}  // namespace velmar::sysml_resolution::syntax
