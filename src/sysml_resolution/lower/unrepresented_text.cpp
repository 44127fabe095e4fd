/*
 * Collects the stretches of a document that the lowered tables do not represent, and searches them
 * for a name. Recovered members, skipped members and error findings each add byte ranges, which
 * are then sorted and merged into disjoint, ascending half-open ranges. The search walks these in
 * order, so its hit is the earliest accepted one in the document.
 */
#include "lower/unrepresented_text.hpp"

#include <algorithm>

#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::lower {

std::vector<std::pair<std::size_t, std::size_t>> unrepresented_text_ranges(const LoweredTables& tables,
                                                                          DocumentIdx document,
                                                                          const syntax::ParsedSource& parse) {
  const std::string_view text = parse.text();
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // Clamps both ends to the text and drops empty ranges, so callers may pass spans that run past
  // the end.
  const auto add = [&](std::size_t begin, std::size_t end) {
    begin = std::min(begin, text.size());
    end = std::min(end, text.size());
    if (begin < end) ranges.emplace_back(begin, end);
  };
  for (const RecoveredMemberSpan& s : tables.recovered_member_spans) {
    if (s.document == document) add(s.span.offset, std::size_t{s.span.offset} + s.span.len);
  }
  for (const SkippedMember& s : tables.skipped_members) {
    if (s.document == document) add(s.span.offset, std::size_t{s.span.offset} + s.span.len);
  }
  // An error finding stands in text the parser could not read as written:
  // its whole line (and the lines it runs over).
  for (const sysml_parser::ParseDiagnostic& finding : parse.parse_diagnostics()) {
    if (!syntax::is_error_class(finding) || !finding.offset) continue;
    const std::size_t at = std::min<std::size_t>(*finding.offset, text.size());
    const std::size_t to = std::min<std::size_t>(at + finding.length.value_or(0), text.size());
    // Searching from the character before the finding keeps a finding on a newline with the line
    // it ends. In "ab\ncd\n", a one-byte finding at 4 gives the range 3 to 5, "cd". Offset 0 is
    // handled apart, as a newline there would otherwise push the start to 1.
    const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t begin = at == 0 || line_start == std::string_view::npos ? 0 : line_start + 1;
    const std::size_t line_end = text.find('\n', to);
    add(begin, line_end == std::string_view::npos ? text.size() : line_end);
  }
  if (parse.parser_failed()) add(0, text.size());
  // The merge compares each range only with the last merged one, which works only in ascending
  // order of start.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second) {
      // The maximum matters for nested ranges: 0-10 followed by 2-5 must still end at 10. Touching
      // ranges such as 0-4 and 4-9 also join, so a name across the seam can be found.
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::optional<std::size_t> name_in_unrepresented_text(const LoweredTables& tables, DocumentIdx document,
                                                      const syntax::ParsedSource& parse, std::string_view name) {
  // An empty name would match at every position.
  if (name.empty()) return std::nullopt;
  const std::string_view text = parse.text();
  for (const auto& [begin, end] : unrepresented_text_ranges(tables, document, parse)) {
    const std::string_view part = text.substr(begin, end - begin);
    // A refused candidate moves the search on by one character, so a later occurrence in the same
    // range is still found.
    for (std::size_t at = part.find(name); at != std::string_view::npos; at = part.find(name, at + 1)) {
      // The match position is relative to the range; adding its start gives the offset in the
      // document, so 8 in a range from 40 becomes 48.
      if (syntax::is_whole_word_match(part, name, at)) return begin + at;
    }
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::lower
