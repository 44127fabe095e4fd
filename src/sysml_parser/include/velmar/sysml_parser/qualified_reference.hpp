#pragma once

// Reading qualified names and name tokens back out of a parse result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// A text that is either a view of the document (nothing had to change) or
/// a string of its own (an escape was resolved).
class MaybeOwnedText {
 public:
  MaybeOwnedText() = default;
  explicit MaybeOwnedText(std::string_view view) : view_(view) {}
  explicit MaybeOwnedText(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}

  [[nodiscard]] std::string_view view() const noexcept { return is_owned_ ? std::string_view(owned_) : view_; }
  [[nodiscard]] bool is_owned() const noexcept { return is_owned_; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  friend bool operator==(const MaybeOwnedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};

/// A qualified-name record with its segments, borrowed from a parse result.
struct QualifiedReferenceView {
  const QualifiedNameRecord* reference = nullptr;
  std::span<const NameSegmentRecord> segments;
  std::string_view text;            // the whole document text
  std::string_view reference_text;  // the text under the record's span
};

/// Opens record `index`; none when the index, the segment range or a span is
/// out of the text or cuts a multi-byte character.
[[nodiscard]] std::optional<QualifiedReferenceView> qualified_reference_segments_at(
    std::span<const QualifiedNameRecord> records, std::span<const NameSegmentRecord> segments,
    std::string_view text, std::uint32_t index);

/// The name segment `i` stands for (quotes removed, escapes resolved).
[[nodiscard]] std::optional<MaybeOwnedText> name_token_text_at(const QualifiedReferenceView& view, std::size_t i);

/// The name a name token stands for; none for a malformed quoted name. Only
/// the escape backslash-quote is resolved.
[[nodiscard]] std::optional<MaybeOwnedText> unescape_name(std::string_view token);

}  // namespace velmar::sysml_parser
