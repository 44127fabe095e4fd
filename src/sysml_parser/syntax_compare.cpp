/*
 * Decides whether two parse outputs have the same syntax wherever their pieces stand in the
 * source. The trees are compared with all visited spans blanked; since names and texts are reached
 * through spans, that comparison cannot see them. Two further passes therefore compare the
 * qualified name records and the collected texts, each read from its own source.
 */
#include "velmar/sysml_parser/syntax_compare.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

class SpanReset final : public SyntaxVisitorMut {
 public:
  // Every span becomes the same default value, so spans cannot make two trees differ.
  void visit_span(Span& span) override { span = Span{}; }
};

// The spans that hold text, in walk order.
class TextCollector final : public SyntaxVisitor {
 public:
  void visit_text(const Span& span, TextKind kind) override { texts.emplace_back(span, kind); }
  std::vector<std::pair<Span, TextKind>> texts;
};

std::vector<std::pair<Span, TextKind>> texts_of(const ParseOutput& output) {
  TextCollector collector;
  for (const auto& root : output.roots) collector.visit_RootElement(root);
  // The explicit move is needed: a member of a local object is not moved from implicitly, and the
  // list would be copied.
  return std::move(collector.texts);
}

std::string_view text_of(std::string_view text, const Span& span) {
  // substr throws when the offset lies past the end, so that case gives an empty view; a length
  // running past the end is merely cut short.
  if (span.offset > text.size()) return {};
  return text.substr(span.offset, span.len);
}

// The text with every run of blanks (and form feeds) read as one space and
// none at either end.
std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  for (const char c : text) {
    if (is_wide_blank(static_cast<unsigned char>(c))) {
      // A blank is only remembered here and written when a further character follows. Leading
      // blanks are dropped because out is still empty, trailing ones because nothing comes after
      // them: "  a  b " becomes "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(c);
  }
  return out;
}

// Pairs the texts by their place in the walk, so an extra, missing or differently classed text
// makes the outputs unequal. Comments may differ in their blanks, as after reindenting; other
// kinds must match byte for byte.
bool same_texts(const ParseOutput& a, const ParseOutput& b) {
  const auto texts_a = texts_of(a);
  const auto texts_b = texts_of(b);
  if (texts_a.size() != texts_b.size()) return false;
  const std::string_view source_a = a.source.text();
  const std::string_view source_b = b.source.text();
  for (std::size_t i = 0; i < texts_a.size(); ++i) {
    if (texts_a[i].second != texts_b[i].second) return false;
    const std::string_view x = text_of(source_a, texts_a[i].first);
    const std::string_view y = text_of(source_b, texts_b[i].first);
    if (texts_a[i].second == TextKind::Comment ? collapse_blanks(x) != collapse_blanks(y) : x != y) return false;
  }
  return true;
}

// The referenced names: record by record, the same segments with the same
// separators and texts.
bool same_qualified_names(const ParseOutput& a, const ParseOutput& b) {
  // Records are matched by index, so the same names recorded in another order count as different.
  if (a.qualified_names.size() != b.qualified_names.size()) return false;
  const std::string_view source_a = a.source.text();
  const std::string_view source_b = b.source.text();
  for (std::size_t i = 0; i < a.qualified_names.size(); ++i) {
    const QualifiedNameRecord& x = a.qualified_names[i];
    const QualifiedNameRecord& y = b.qualified_names[i];
    if (x.global != y.global || x.segment_count != y.segment_count) return false;
    const auto sa = record_segments(x, a.name_segments);
    const auto sb = record_segments(y, b.name_segments);
    // A record whose segments cannot be fetched makes the outputs unequal, even if both sides fail
    // alike.
    if (!sa || !sb) return false;
    for (std::uint32_t s = 0; s < x.segment_count; ++s) {
      const NameSegmentRecord& sx = (*sa)[s];
      const NameSegmentRecord& sy = (*sb)[s];
      if (sx.separator != sy.separator) return false;
      if (text_of(source_a, sx.span) != text_of(source_b, sy.span)) return false;
    }
  }
  return true;
}

}  // namespace

// Changes the given trees in place, and their texts can no longer be found through them
// afterwards; strip_spans does the same to a copy.
void reset_spans_in_root_elements(std::vector<Node<RootElement>>& roots) {
  SpanReset reset;
  for (auto& root : roots) reset.visit_RootElement(root);
}

std::vector<Node<RootElement>> strip_spans(const std::vector<Node<RootElement>>& roots) {
  std::vector<Node<RootElement>> copy = roots;
  reset_spans_in_root_elements(copy);
  return copy;
}

bool same_syntax_ignoring_positions(const ParseOutput& a, const ParseOutput& b) {
  if (a.dialect != b.dialect) return false;
  if (a.roots.size() != b.roots.size()) return false;
  // The cheap checks on dialect and root count come first, since this step copies both lists of
  // trees.
  if (strip_spans(a.roots) != strip_spans(b.roots)) return false;
  return same_qualified_names(a, b) && same_texts(a, b);
}

}  // namespace velmar::sysml_parser
