#pragma once

// Reading qualified names and name tokens back out of a parse result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/sysml_parser/maybe_owned_text.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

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

/// The name a name token stands for; none for a malformed quoted name. A
/// backslash before a quote or a backslash is resolved ('x\\' is the name
/// x and one backslash); any other backslash stays as written.
[[nodiscard]] std::optional<MaybeOwnedText> unescape_name(std::string_view token);

}  // namespace velmar::sysml_parser
