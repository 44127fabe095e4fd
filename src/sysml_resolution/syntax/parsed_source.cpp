#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmar::sysml_resolution::syntax {

std::shared_ptr<const ParsedSource> ParsedSource::parse(std::string text, sysml_parser::Dialect dialect) {
  return std::make_shared<const ParsedSource>(sysml_parser::parse_source(std::move(text), dialect));
}

LineIndex build_line_index(std::string_view text) {
  LineIndex index;
  const std::size_t limit = std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max());
  index.text_length = static_cast<std::uint32_t>(limit);
  index.line_starts.push_back(0);
  std::size_t i = 0;
  while (i < limit) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      if (i + 1 <= limit) index.line_starts.push_back(static_cast<std::uint32_t>(i + 1));
      ++i;
      continue;
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // A lead byte gives the sequence length; a stray continuation byte or a
    // cut sequence counts as one byte of one unit.
    std::uint8_t bytes = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (i + bytes > limit) bytes = 1;
    for (std::uint8_t k = 1; k < bytes; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        bytes = 1;
        break;
      }
    }
    index.multi_byte_chars.push_back({static_cast<std::uint32_t>(i), bytes, static_cast<std::uint8_t>(bytes == 4 ? 2 : 1)});
    i += bytes;
  }
  return index;
}

std::optional<EditorPosition> position_of_offset(const LineIndex& index, std::uint64_t offset) {
  if (offset > index.text_length || index.line_starts.empty()) return std::nullopt;
  const auto at = static_cast<std::uint32_t>(offset);
  const auto line_it = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), at) - 1;
  const std::uint32_t line_start = *line_it;
  // Multi-byte characters between the line start and the offset.
  auto first = std::lower_bound(index.multi_byte_chars.begin(), index.multi_byte_chars.end(), line_start,
                                [](const MultiByteChar& c, std::uint32_t o) { return c.offset < o; });
  std::uint64_t character = at - line_start;
  for (auto it = first; it != index.multi_byte_chars.end() && it->offset < at; ++it) {
    if (at < it->offset + it->bytes) return std::nullopt;  // inside the character
    character -= it->bytes;
    character += it->utf16_units;
  }
  return EditorPosition{static_cast<std::uint32_t>(line_it - index.line_starts.begin()),
                        static_cast<std::uint32_t>(character)};
}

}  // namespace velmar::sysml_resolution::syntax
