/*
 * Finds the source range of a name by searching the text of a declaration or reference, then
 * turning the byte position into a range with the document's line index. Both public searches
 * first cut the span out of the parsed source and give up if that fails. The declaration search
 * looks through the header and falls back to the search for the last occurrence, which covers the
 * whole span.
 */
#include "publication_index/locate.hpp"

#include <string>

#include "publication_index/qualified.hpp"

namespace velmar::sysml_resolution::model {
namespace {

// A borrowed view: the text belongs to the parsed source and the line index to the model, so both
// must outlive it. `offset` is where the text starts in the document.
struct SpanText {
  std::string_view text;
  std::uint64_t offset = 0;
  const syntax::LineIndex* lines = nullptr;
};

std::optional<SpanText> span_text(const lower::FrozenLoweredModel& model, ParsedSources sources,
                                  lower::DocumentIdx document, const lower::Span& span) {
  if (document >= sources.size() || document >= model.positions.size() || !sources[document]) return std::nullopt;
  const std::string_view text = sources[document]->text();
  // Comparing the length with what remains after the offset avoids a sum that could wrap. In a
  // text of 100 bytes, offset 90 with length 20 fails because only 10 remain; offset 100 with
  // length 0 passes as empty text.
  if (span.offset > text.size() || span.len > text.size() - span.offset) return std::nullopt;
  return SpanText{text.substr(span.offset, span.len), span.offset, &model.positions[document].line_index.get()};
}

std::optional<syntax::TextRange> range_at(const SpanText& span, std::size_t at, std::size_t length) {
  // `at` counts from the start of the span, so a hit at 10 in a span starting at 40 is byte 50 of
  // the document.
  return syntax::range_of_bytes(*span.lines, span.offset + at, length);
}

// Whether byte `at` lies between a "<" and the ">" that closes it.
bool inside_short_name(std::string_view header, std::size_t at) {
  // Only the nearest "<" at or before the position matters. One that is never closed counts as
  // still open.
  const std::size_t open = header.rfind('<', at);
  if (open == std::string_view::npos) return false;
  const std::size_t close = header.find('>', open);
  return close == std::string_view::npos || close >= at;
}

}  // namespace

std::optional<syntax::TextRange> declaration_name_range(const lower::FrozenLoweredModel& model, ParsedSources sources,
                                                       lower::DocumentIdx document, const lower::Span& span,
                                                       std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto found = span_text(model, sources, document, span);
  if (!found) return std::nullopt;
  const std::string_view text = found->text;
  // With neither character present both searches give npos, and the whole text is the header.
  const std::string_view header = text.substr(0, std::min(text.find(';'), text.find('{')));
  // A name with escapes is not in the text as it reads: its written form
  // is (the range is what the quotes hold, as for any quoted name).
  if (name.find_first_of("'\\") != std::string_view::npos) {
    // This search covers the whole declaration, takes the first match and has no further fallback.
    // The range skips the quote at each end: a written form of 7 bytes yields 5, starting one byte
    // after the match.
    const std::string written = index::quote_path_segment(name);
    const std::size_t at = text.find(written);
    return at == std::string_view::npos ? std::nullopt : range_at(*found, at + 1, written.size() - 2);
  }
  // Occurrences do not overlap: the search goes on after each match.
  std::optional<std::size_t> in_header;
  for (std::size_t at = header.find(name); at != std::string_view::npos;) {
    if (syntax::is_whole_word_match(header, name, at)) {
      if (!inside_short_name(header, at)) return range_at(*found, at, name.size());
      // A hit in angle brackets is only remembered. In "part <p1> p1;" the name "p1" is first met
      // at 6, inside the brackets, and then at 10, which is returned.
      if (!in_header) in_header = at;
      at = header.find(name, at + name.size());
    } else {
      // A rejected hit advances by one byte only, since a whole word may start inside it.
      at = header.find(name, at + 1);
    }
  }
  if (in_header) return range_at(*found, *in_header, name.size());
  return name_occurrence_range(model, sources, document, span, name);
}

std::optional<syntax::TextRange> name_occurrence_range(const lower::FrozenLoweredModel& model, ParsedSources sources,
                                                      lower::DocumentIdx document, const lower::Span& span,
                                                      std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto found = span_text(model, sources, document, span);
  if (!found) return std::nullopt;
  const std::string_view text = found->text;
  std::optional<std::size_t> last;
  for (std::size_t at = text.find(name); at != std::string_view::npos;) {
    if (syntax::is_whole_word_match(text, name, at)) {
      // Later matches overwrite earlier ones, so "Parts::Wheel::Parts" gives the final "Parts".
      last = at;
      at = text.find(name, at + name.size());
    } else {
      at = text.find(name, at + 1);
    }
  }
  if (!last) return std::nullopt;
  return range_at(*found, *last, name.size());
}

}  // namespace velmar::sysml_resolution::model
