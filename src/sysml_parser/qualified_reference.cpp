/*
 * Resolves an index in the table of qualified names to a view of its record, segments and source
 * text, and reads single segments as names. Spans are checked against the text before it is cut,
 * and a bad index, span or quote gives none instead of a partial result.
 */
#include "velmar/sysml_parser/qualified_reference.hpp"

#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {
namespace {

// The end is tested first, so that both boundary tests stay within the text.
bool span_inside(std::string_view text, const Span& span) noexcept {
  const std::uint64_t end = span.end();
  if (end > text.size()) return false;
  return is_char_boundary(text, span.offset) && is_char_boundary(text, end);
}

}  // namespace

std::optional<QualifiedReferenceView> qualified_reference_segments_at(std::span<const QualifiedNameRecord> records,
                                                                      std::span<const NameSegmentRecord> segments,
                                                                      std::string_view text, std::uint32_t index) {
  if (index >= records.size()) return std::nullopt;
  const QualifiedNameRecord& record = records[index];
  if (!span_inside(text, record.span)) return std::nullopt;
  const auto own = record_segments(record, segments);
  if (!own) return std::nullopt;
  if (record.first_segment != kImpliedSegment) {
    // (An implied segment is the record's span, checked above.)
    for (const NameSegmentRecord& segment : *own) {
      if (!span_inside(text, segment.span)) return std::nullopt;
    }
  }
  // The view points into the records and the text, so both must outlive it.
  return QualifiedReferenceView{&record, *own, text, text.substr(record.span.offset, record.span.len)};
}

std::optional<MaybeOwnedText> name_token_text_at(const QualifiedReferenceView& view, std::size_t i) {
  if (i >= view.segments.size()) return std::nullopt;
  const Span& span = view.segments[i].span;
  if (!span_inside(view.text, span)) return std::nullopt;
  return unescape_name(view.text.substr(span.offset, span.len));
}

std::optional<MaybeOwnedText> unescape_name(std::string_view token) {
  if (token.empty() || token.front() != '\'') return MaybeOwnedText(token);
  // A quote that is never closed gives no name; a lone quote is caught by its size, as it would
  // otherwise pass for its own closing quote.
  if (token.size() == 1 || token.back() != '\'') return std::nullopt;
  const std::string_view content = token.substr(1, token.size() - 2);
  if (content.find('\\') == std::string_view::npos) return MaybeOwnedText(content);
  // The token 'a\'b' has the content a\'b and becomes a'b, while 'a\nb' keeps its backslash and
  // the n.
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    // An escaped quote or backslash stands for itself; any other backslash
    // stays in the name as written.
    if (content[i] == '\\' && i + 1 < content.size() && (content[i + 1] == '\'' || content[i + 1] == '\\')) ++i;
    out.push_back(content[i]);
  }
  return MaybeOwnedText(std::move(out));
}

}  // namespace velmar::sysml_parser
