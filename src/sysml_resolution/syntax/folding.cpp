#include "syntax/folding.hpp"

#include <algorithm>
#include <optional>

#include "syntax/byte_range.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_resolution::syntax {

namespace folding_walk {

// The body walk hands over a body's closing span (closed or cut off) and
// then, as the very next span, its "{": the pair is one body.
class FoldingRangeVisitor final : public sysml_parser::SyntaxVisitor {
 public:
  FoldingRangeVisitor(const sysml_parser::ParseOutput& output, const LineIndex& index) : output_(output), index_(index) {}

  void visit_closed_body(const sysml_parser::Span& closing) override { closing_ = closing; }
  void visit_site(const sysml_parser::DiagnosticSite& site) override {
    if (const auto* unclosed = std::get_if<sysml_parser::UnclosedBodySite>(&site)) closing_ = unclosed->closing;
  }
  void visit_span(const sysml_parser::Span& span) override {
    if (!closing_) return;
    const sysml_parser::Span closing = *closing_;
    closing_.reset();
    fold_body(span, closing);
  }

  std::vector<SyntaxFoldingRange> ranges;

 private:
  // A body left open at the end of the text has an empty closing span and
  // never folds; nor does a body whose spans were reset.
  void fold_body(const sysml_parser::Span& open, const sysml_parser::Span& closing) {
    if (open.len == 0 || closing.len == 0) return;
    const std::uint32_t start = span_byte_range(index_, output_.source.text(), open).start_line;
    const std::uint32_t end = span_byte_range(index_, output_.source.text(), closing).end_line;
    if (end > start) ranges.push_back({start, end, FoldingKind::Region});
  }

  const sysml_parser::ParseOutput& output_;
  const LineIndex& index_;
  std::optional<sysml_parser::Span> closing_;
};

}  // namespace folding_walk

void finish_folding_ranges(std::vector<SyntaxFoldingRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const SyntaxFoldingRange& a, const SyntaxFoldingRange& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line < b.end_line;
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
}

std::vector<SyntaxFoldingRange> collect_folding_ranges(const sysml_parser::ParseOutput& output, const LineIndex& index) {
  folding_walk::FoldingRangeVisitor visitor(output, index);
  for (const auto& root : output.roots) visitor.visit_RootElement(root);
  finish_folding_ranges(visitor.ranges);
  return std::move(visitor.ranges);
}

}  // namespace velmar::sysml_resolution::syntax
