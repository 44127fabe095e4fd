/*
 * Turns the spans and name ids kept in a parsed document back into text, names and line positions.
 * The span lookups first check that the span lies inside the source and splits no UTF-8 character,
 * and give nullopt otherwise. The piece they find then goes through the rule for its kind: comment
 * bodies are normalized, names unescaped, string literals unquoted. The document itself is only
 * read.
 */
#include "velmar/sysml_parser/source_access.hpp"

#include <string>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/comment_text.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {

// The end is compared with the size before either offset is looked at. An empty span at the very
// end of the text fits, since that offset counts as a boundary.
bool span_fits_text(std::string_view text, const Span& span) noexcept {
  const std::uint64_t end = span.end();
  if (end > text.size()) return false;
  return is_char_boundary(text, span.offset) && is_char_boundary(text, end);
}

// The result is a view into the document's text, so it must not outlive that text.
std::optional<std::string_view> span_text(const ParseOutput& document, const Span& span) {
  const std::string_view text = document.source.text();
  if (!span_fits_text(text, span)) return std::nullopt;
  return text.substr(span.offset, span.len);
}

std::optional<QualifiedReferenceView> qualified_reference_at(const ParseOutput& document, std::uint32_t id) {
  return qualified_reference_segments_at(document.qualified_names, document.name_segments, document.source.text(), id);
}

std::optional<MaybeOwnedText> span_string_text(const ParseOutput& document, const Span& span) {
  return span_literal_text(document.source, span);
}

std::optional<MaybeOwnedText> span_comment_text(const ParseOutput& document, const Span& span) {
  const auto text = span_text(document, span);
  if (!text) return std::nullopt;
  return normalize_comment_body(*text);
}

std::optional<MaybeOwnedText> identifier_text(const ParseOutput& document, const NameToken& name) {
  // A reserved word read as a name yields no text here, which also keeps it out of
  // top_level_names.
  if (name.reserved) return std::nullopt;
  const auto text = span_text(document, name.span);
  if (!text) return std::nullopt;
  return unescape_name(*text);
}

// Names come in document order with duplicates kept. Roots other than packages and library
// packages, and those without a usable name, are skipped, so an index into the result is not an
// index into the roots.
std::vector<std::string> top_level_names(const ParseOutput& document) {
  std::vector<std::string> names;
  for (const Node<RootElement>& root : document.roots) {
    const Identification* identification = nullptr;
    if (const auto* package = std::get_if<Box<Node<PackageDecl>>>(&root.payload.value)) {
      identification = &(**package).payload.identification;
    } else if (const auto* library = std::get_if<Box<Node<LibraryPackageDecl>>>(&root.payload.value)) {
      identification = &(**library).payload.identification;
    }
    if (identification == nullptr || !identification->name) continue;
    if (auto text = identifier_text(document, *identification->name)) names.push_back(text->str());
  }
  return names;
}

std::optional<SourceLineRange> span_line_range(const ParseOutput& document, const Span& span) {
  if (!span_fits_text(document.source.text(), span)) return std::nullopt;
  const auto positions = document.source.offset_range_to_line_columns(span);
  if (!positions) return std::nullopt;
  const auto& [start, end] = *positions;
  // Filled by position: offset, column, line for each end, whereas SourcePosition is built as
  // offset, line, column.
  return SourceLineRange{start.offset, start.column, start.line, end.offset, end.column, end.line};
}

std::optional<MaybeOwnedText> unquote_string_literal(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string_view content = text.substr(1);
  // The closing quote is optional, so a literal cut off before it still gives its content.
  if (!content.empty() && content.back() == '"') content.remove_suffix(1);
  constexpr std::string_view escaped_quote = "\\\"";
  std::size_t at = content.find(escaped_quote);
  if (at == std::string_view::npos) return MaybeOwnedText(content);
  std::string out;
  out.reserve(content.size());
  std::size_t from = 0;
  // Only a backslash followed by a quote is rewritten; other backslashes stay. For content a\"b
  // the first hit is at 1: "a" and a quote are appended, from becomes 3, and "b" is added after
  // the loop.
  while (at != std::string_view::npos) {
    out.append(content.substr(from, at - from));
    out.push_back('"');
    from = at + escaped_quote.size();
    at = content.find(escaped_quote, from);
  }
  out.append(content.substr(from));
  return MaybeOwnedText(std::move(out));
}

std::optional<MaybeOwnedText> span_literal_text(const SourceText& source, const Span& span) {
  const std::string_view text = source.text();
  if (!span_fits_text(text, span)) return std::nullopt;
  return unquote_string_literal(text.substr(span.offset, span.len));
}

}  // namespace velmar::sysml_parser
