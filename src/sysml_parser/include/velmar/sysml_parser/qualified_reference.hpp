#pragma once

// Reading qualified names and name tokens back out of a parse result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/sysml_parser/maybe_owned_text.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The `first_segment` of a record that keeps no segment record. A name of
/// one segment written alone (no "$::" before it, its token its whole
/// text), by far the most common kind, has that segment in its own span:
/// the views below read it back from there.
inline constexpr std::uint32_t kImpliedSegment = UINT32_MAX;

/// The segments of a qualified-name record: the records borrowed from the
/// parse result, or the one segment a record of one implies, held here by
/// value (so it lives as long as this list, not as the parse result).
class NameSegments {
 public:
  NameSegments() = default;
  explicit NameSegments(std::span<const NameSegmentRecord> stored) noexcept : stored_(stored) {}
  explicit NameSegments(const NameSegmentRecord& implied) noexcept : implied_(implied), implies_(true) {}

  [[nodiscard]] std::size_t size() const noexcept { return implies_ ? 1 : stored_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const NameSegmentRecord* begin() const noexcept { return implies_ ? &implied_ : stored_.data(); }
  [[nodiscard]] const NameSegmentRecord* end() const noexcept { return begin() + size(); }
  [[nodiscard]] const NameSegmentRecord& operator[](std::size_t i) const noexcept { return begin()[i]; }
  [[nodiscard]] const NameSegmentRecord& front() const noexcept { return *begin(); }
  [[nodiscard]] const NameSegmentRecord& back() const noexcept { return begin()[size() - 1]; }

 private:
  std::span<const NameSegmentRecord> stored_;
  NameSegmentRecord implied_;
  bool implies_ = false;
};

/// A qualified-name record with its segments, borrowed from a parse result.
struct QualifiedReferenceView {
  const QualifiedNameRecord* reference = nullptr;
  NameSegments segments;
  std::string_view text;            // the whole document text
  std::string_view reference_text;  // the text under the record's span
};

/// The segments of `record` among `segments`, unchecked against the text;
/// none when its segment range lies outside the list.
[[nodiscard]] inline std::optional<NameSegments> record_segments(const QualifiedNameRecord& record,
                                                                 std::span<const NameSegmentRecord> segments) {
  if (record.first_segment == kImpliedSegment) {
    if (record.segment_count != 1) return std::nullopt;
    return NameSegments(NameSegmentRecord{record.span, SegmentSeparator::None});
  }
  const std::uint64_t last = std::uint64_t{record.first_segment} + record.segment_count;
  if (last > segments.size()) return std::nullopt;
  return NameSegments(segments.subspan(record.first_segment, record.segment_count));
}

/// Opens record `index`; none when the index, the segment range or a span is
/// out of the text or cuts a multi-byte character.
[[nodiscard]] std::optional<QualifiedReferenceView> qualified_reference_segments_at(
    std::span<const QualifiedNameRecord> records, std::span<const NameSegmentRecord> segments,
    std::string_view text, std::uint32_t index);

/// The name segment `i` stands for (quotes removed, escapes resolved).
[[nodiscard]] std::optional<MaybeOwnedText> name_token_text_at(const QualifiedReferenceView& view, std::size_t i);

/// The name a name token stands for; none for a malformed quoted name. A
/// backslash before a quote or a backslash is resolved ('x\\' is the name
/// x and one backslash); any other backslash stays as written.
[[nodiscard]] std::optional<MaybeOwnedText> unescape_name(std::string_view token);

}  // namespace velmar::sysml_parser
