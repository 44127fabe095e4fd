#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// A byte offset resolved to its 1-based line and 1-based byte column.
struct SourcePosition {
  std::uint64_t offset = 0;
  std::uint32_t line = 1;
  std::uint64_t column = 1;

  friend constexpr bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

/// Line-start table of a text: entry 0 is 0, then i + 1 for every line feed
/// at offset i. Only 0x0A ends a line.
[[nodiscard]] std::vector<std::uint64_t> build_line_starts(std::string_view text);

/// The text of one document as the parser receives it (one leading UTF-8
/// byte-order mark removed). Its line-start table is built once, on the
/// first position query, and may be queried from several threads at once.
/// The text itself is immutable and shared: copies of a `SourceText`, and
/// the holder of a text handed in shared, read the same bytes.
class SourceText {
 public:
  using Shared = std::shared_ptr<const std::string>;

  SourceText();
  /// Takes the document text; drops one leading byte-order mark.
  explicit SourceText(std::string text);
  /// Shares the text with its other holders; a text that starts with a
  /// byte-order mark is copied without it instead. Null reads as empty.
  explicit SourceText(Shared text);
  SourceText(const SourceText& other);
  SourceText(SourceText&& other) noexcept;
  SourceText& operator=(const SourceText& other);
  SourceText& operator=(SourceText&& other) noexcept;
  ~SourceText();

  [[nodiscard]] std::string_view text() const noexcept { return str(); }
  [[nodiscard]] const std::string& str() const noexcept { return text_ ? *text_ : empty_text(); }
  [[nodiscard]] std::size_t size() const noexcept { return str().size(); }
  /// The text as held, to share with another reader (null when empty from
  /// the start or moved from).
  [[nodiscard]] const Shared& shared() const noexcept { return text_; }

  /// The line-start table; built on first use, thread-safely.
  [[nodiscard]] const std::vector<std::uint64_t>& line_starts() const;
  /// Whether the line-start table has been built yet.
  [[nodiscard]] bool line_starts_built() const noexcept;

  /// Line and column of a byte offset; none past the end of the text or
  /// inside a multi-byte character. The end of the text is a valid position.
  [[nodiscard]] std::optional<SourcePosition> offset_to_line_column(std::uint64_t offset) const;
  /// Start and (exclusive) end positions of a span; only its offset and len
  /// are read.
  [[nodiscard]] std::optional<std::pair<SourcePosition, SourcePosition>>
  offset_range_to_line_columns(const Span& span) const;

  friend bool operator==(const SourceText& a, const SourceText& b) noexcept { return a.text() == b.text(); }

 private:
  struct LineIndex;
  [[nodiscard]] static const std::string& empty_text() noexcept;
  Shared text_;
  mutable std::unique_ptr<LineIndex> index_;  // null only in a moved-from text
};

/// Makes the `SourceText` of a document (drops one leading byte-order mark).
[[nodiscard]] SourceText new_source_text(std::string text);

[[nodiscard]] inline std::optional<SourcePosition> offset_to_line_column(const SourceText& source,
                                                                         std::uint64_t offset) {
  return source.offset_to_line_column(offset);
}

[[nodiscard]] inline std::optional<std::pair<SourcePosition, SourcePosition>>
offset_range_to_line_columns(const SourceText& source, const Span& span) {
  return source.offset_range_to_line_columns(span);
}

/// True when `offset` is 0, the text length, or not on a UTF-8 continuation
/// byte. Offsets past the end are not boundaries.
[[nodiscard]] bool is_char_boundary(std::string_view text, std::uint64_t offset) noexcept;

}  // namespace velmar::sysml_parser
