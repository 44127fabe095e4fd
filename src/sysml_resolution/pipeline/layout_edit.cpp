#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/member_layer_move.hpp"
#include "pipeline/pipeline.hpp"
#include "publication_index/publication_index.hpp"
#include "stratum/stratum.hpp"
#include "syntax/differing_bytes.hpp"
#include "velmar/sysml_parser/ast/expression_records.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::pipeline {
namespace {

using lower::DocumentIdx;
using lower::Span;
using publication::SemanticPublication;

using LayoutChange = sysml_parser::LayoutEditBytes;

// Adds the time since the last mark to a field of a move's timings (none
// given: nothing is read of the clock).
class MoveLap {
 public:
  explicit MoveLap(MemberLayerMoveTimings* timings) noexcept : timings_(timings) {
    if (timings_ != nullptr) mark_ = std::chrono::steady_clock::now();
  }
  void operator()(double MemberLayerMoveTimings::*field) {
    if (timings_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    timings_->*field += std::chrono::duration<double, std::milli>(now - mark_).count();
    mark_ = now;
  }

 private:
  MemberLayerMoveTimings* timings_ = nullptr;
  std::chrono::steady_clock::time_point mark_;
};

// Moves positions over a change. A start at or after the change's old end
// moves (a start at an insertion's place too: the text there moved), an
// end moves when it lies after the change's start; a position strictly
// inside removed bytes cannot be mapped and marks the shift broken.
class LayoutShift {
 public:
  /// `apart`: every position must lie wholly before or wholly after the
  /// change (its bytes in the texts' common prefix or suffix), or wholly
  /// around it, which grows; one that reaches into it marks the shift
  /// broken (the rows of the members an edit cannot reach, moved past it,
  /// and of the package that owns them).
  explicit LayoutShift(const LayoutChange& change, bool apart = false) noexcept : change_(change), apart_(apart) {}

  [[nodiscard]] bool broken() const noexcept { return broken_; }
  /// Marks the shift broken: a row cannot be moved for another reason.
  void refuse() noexcept { broken_ = true; }
  /// Bytes typed at the end of the run [offset, end) that recovery read over
  /// become part of it: a span of exactly those bytes (the finding and the
  /// recovered member) takes in the typed bytes, as the new parse reads them.
  void grow(std::uint64_t offset, std::uint64_t end) { grown_.emplace_back(offset, end); }

  // Whether `shift` would change the span (or find it broken): it ends
  // after the change's start, or is empty at it.
  [[nodiscard, gnu::always_inline]] bool reaches(const Span& span) const noexcept {
    const std::uint64_t end = span.end();
    if (!grown_.empty() && grows(span.offset, end)) return true;
    return !(end < change_.start || (end == change_.start && span.offset < change_.start));
  }

  [[gnu::always_inline]] void shift(Span& span) noexcept {
    // Most spans a move meets lie wholly past the change (the rows after
    // it): their bytes and lines move, and their column where they start
    // on the change's last line; the length stays.
    if (grown_.empty() && (span.offset > change_.old_end || (span.offset == change_.old_end && span.len != 0)))
        [[likely]] {
      span.offset = Span::narrow(moved(span.offset));
      move_line_column(span.line, span.column);
      return;
    }
    shift_other(span);
  }

  // A span that does not lie wholly past the change: before it (kept),
  // around it (grown), or reaching into it (the shift broken).
  void shift_other(Span& span) noexcept {
    if (!reaches(span)) return;
    const std::uint64_t end = span.end();
    // Apart: bytes wholly in the common prefix or suffix; an empty span
    // anywhere from the change's start to its end could be either.
    if (apart_ && (span.offset < change_.old_end || (span.len == 0 && span.offset == change_.old_end))) {
      // Apart, a span wholly around the change grows by it: the package
      // that owns the live member the change lies in.
      if (!(span.offset < change_.start && end > change_.old_end)) {
        broken_ = true;
        return;
      }
    }
    std::uint32_t line = span.line;
    std::uint32_t column = span.column;
    std::uint64_t offset = span.offset;
    if (span.offset >= change_.old_end) {
      offset = moved(span.offset);
      move_line_column(line, column);
    } else if (span.offset >= change_.start) {
      broken_ = true;
      return;
    }
    std::uint64_t new_end = 0;
    if (span.len == 0) {
      new_end = offset;
    } else if (grows(span.offset, end)) {
      new_end = moved(end);
    } else if (end <= change_.start) {
      new_end = end;
    } else if (end >= change_.old_end) {
      new_end = moved(end);
    } else {
      broken_ = true;
      return;
    }
    span = Span(offset, line, column, new_end - offset);
  }

  // A byte offset of the old text as a start, in the new text.
  [[nodiscard]] std::optional<std::uint64_t> start_offset(std::uint64_t offset) const noexcept {
    if (offset < change_.start) return offset;
    if (offset >= change_.old_end) return moved(offset);
    return std::nullopt;
  }
  // A byte offset of the old text as the end of a run from `start`, in the
  // new text.
  [[nodiscard]] std::optional<std::uint64_t> end_offset(std::uint64_t start, std::uint64_t offset) const noexcept {
    if (grows(start, offset)) return moved(offset);
    if (offset <= change_.start) return offset;
    if (offset >= change_.old_end) return moved(offset);
    return std::nullopt;
  }

 private:
  [[nodiscard]] std::uint64_t moved(std::uint64_t offset) const noexcept {
    return offset - change_.old_end + change_.new_end;
  }
  [[nodiscard]] bool grows(std::uint64_t offset, std::uint64_t end) const noexcept {
    return std::find(grown_.begin(), grown_.end(), std::pair{offset, end}) != grown_.end();
  }
  void move_line_column(std::uint32_t& line, std::uint32_t& column) const noexcept {
    if (line == change_.old_end_line) column = column - change_.old_end_column + change_.new_end_column;
    line = line - change_.old_end_line + change_.new_end_line;
  }

  LayoutChange change_;
  bool apart_ = false;
  bool broken_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> grown_;
};

// How the parser's records (qualified names and their segments) of the
// old parse are numbered in the new one: those that end before the change
// are the same ones at the same numbers; of those after it, the run from
// the last one back that are the same ones moved by its bytes (from `from`
// on) stand at numbers moved by `delta` (the records the changed member
// gained or lost: a letter typed into a declaration word makes its body
// skipped text, whose names the parser does not record). A row past the
// change that holds a record before `from` names one the new parse does
// not hold at a known number.
struct RecordShift {
  std::uint32_t from = 0;         ///< the first record of the old parse that moves
  std::int64_t delta = 0;         ///< what its number moves by
  std::uint32_t kept_before = 0;  ///< the records before the change, the same in both
  /// The new parse, whose trees stand in for those renumbering cannot reach.
  const sysml_parser::ParseOutput* parse = nullptr;

  /// The record `r` of the old parse in the new one; none when it is not
  /// known there (it lies in the change or between it and `from`).
  [[nodiscard]] std::optional<std::uint32_t> moved(std::uint32_t r) const noexcept {
    if (r == lower::kNoParserRecord || r < kept_before) return r;
    if (r < from) return std::nullopt;
    return static_cast<std::uint32_t>(std::int64_t{r} + delta);
  }
};

class ExpressionSpanShift final : public sysml_parser::SyntaxVisitorMut {
 public:
  explicit ExpressionSpanShift(LayoutShift& shift) noexcept : shift_(shift) {}
  void visit_span(Span& span) override { shift_.shift(span); }

 private:
  LayoutShift& shift_;
};

// The 1-based line and byte column of a byte offset, from the text's line
// index (lines break at line feeds only, as the lexer counts them).
void line_column_of(const syntax::LineIndex& lines, std::uint32_t offset, std::uint32_t& line,
                    std::uint32_t& column) {
  const auto next = std::upper_bound(lines.line_starts.begin(), lines.line_starts.end(), offset);
  const auto at = static_cast<std::size_t>(next - lines.line_starts.begin());  // >= 1: the table starts with 0
  line = static_cast<std::uint32_t>(at);
  column = 1 + offset - lines.line_starts[at - 1];
}

// The change between two texts that differ: the bytes between their common
// prefix and common suffix. A parse of `after` made from `before`'s holds
// them; else the texts are compared.
LayoutChange change_between(const syntax::ParsedSource& before, const syntax::ParsedSource& after) {
  const std::string_view old_text = before.text();
  const std::string_view new_text = after.text();
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  if (const auto known = syntax::differing_bytes_of(before, after)) {
    prefix = known->from;
    suffix = old_text.size() - known->to;
#ifndef NDEBUG
    // Checked builds: the change the parse holds is where the texts differ.
    const std::size_t common = sysml_parser::common_prefix_length(old_text, new_text);
    if (prefix != common || suffix != sysml_parser::common_suffix_length(old_text, new_text, common)) {
      throw index::InternalError("layout move: the parse's change is not where the texts differ");
    }
#endif
  } else {
    prefix = sysml_parser::common_prefix_length(old_text, new_text);
    suffix = sysml_parser::common_suffix_length(old_text, new_text, prefix);
  }
  LayoutChange change;
  change.start = static_cast<std::uint32_t>(prefix);
  change.old_end = static_cast<std::uint32_t>(old_text.size() - suffix);
  change.new_end = static_cast<std::uint32_t>(new_text.size() - suffix);
  line_column_of(before.line_index(), change.old_end, change.old_end_line, change.old_end_column);
  line_column_of(after.line_index(), change.new_end, change.new_end_line, change.new_end_column);
  return change;
}

// The change from `before` to `after` when positions can be moved by it:
// the texts differ, each fits a row's span, and the change is not at the
// first byte (that would move the empty spans of parts not written, which
// stand there too).
std::optional<LayoutChange> movable_change(const syntax::ParsedSource& before, const syntax::ParsedSource& after) {
  const std::string_view old_text = before.text();
  const std::string_view new_text = after.text();
  if (old_text == new_text || old_text.size() > lower::kMaxRowSpanText || new_text.size() > lower::kMaxRowSpanText) {
    return std::nullopt;
  }
  const LayoutChange change = change_between(before, after);
  if (change.start == 0) return std::nullopt;
  return change;
}

// Whether the parse findings of `after` are those of `before`, each moved
// over the change: the same findings in the same order, those after it at
// their offsets moved by its bytes, one that holds it longer by what it
// gained, none that starts or ends inside it.
// A text with error findings is read by recovery, which stops at line
// breaks: a change there that adds or removes one may recover differently,
// so it must hold none. (The members recovery made are kept by their spans
// alone, which move as every other row's.) Blanks typed just where a
// finding over the text recovery read ends (the start of the line after
// it) may be read as part of it: such a finding is the same one, longer by
// what was typed, and its run is noted in `shift` to grow with it.
bool parse_findings_move(const syntax::ParsedSource& before, const syntax::ParsedSource& after,
                         const LayoutChange& change, LayoutShift& shift) {
  const auto& old_findings = before.parse_diagnostics();
  const auto& new_findings = after.parse_diagnostics();
  if (old_findings.empty() && new_findings.empty()) return true;
  if (old_findings.size() != new_findings.size()) return false;
  const std::string_view old_text = before.text();
  const std::string_view new_text = after.text();
  const auto holds_line_break = [](std::string_view bytes) {
    return bytes.find_first_of("\r\n") != std::string_view::npos;
  };
  if (holds_line_break(old_text.substr(change.start, change.old_end - change.start)) ||
      holds_line_break(new_text.substr(change.start, change.new_end - change.start))) {
    return false;
  }
  for (std::size_t k = 0; k < old_findings.size(); ++k) {
    sysml_parser::ParseDiagnostic moved = old_findings[k];
    const sysml_parser::ParseDiagnostic& now = new_findings[k];
    if (moved.offset.has_value() != now.offset.has_value()) return false;
    if (moved.offset) {
      const std::uint64_t from = *moved.offset;
      const std::uint64_t to = from + moved.length.value_or(0);
      if (from >= change.old_end) {
        moved.offset = from - change.old_end + change.new_end;
      } else if (from < change.start && to > change.start && to >= change.old_end) {
        // A finding over a statement recovery read past the change: it
        // holds the change, and its end moves with the text after it.
        moved.length = to - from - (change.old_end - change.start) + (change.new_end - change.start);
      } else if (to > change.start || from >= change.start) {
        return false;
      }
    }
    // Lines and columns follow the offsets in the new text: compared as
    // the new parse counts them, the rest as written.
    moved.line = now.line;
    moved.column = now.column;
    if (moved == now) continue;
    const bool inserted_at_end = change.old_end == change.start && moved.offset && moved.length &&
                                 *moved.offset < change.start && *moved.offset + *moved.length == change.start;
    if (!inserted_at_end) return false;
    moved.length = *moved.length + (change.new_end - change.start);
    if (!(moved == now)) return false;
    shift.grow(*moved.offset, change.start);
  }
  return true;
}

// Whether the change falls strictly inside the span.
bool inside(const Span& span, const LayoutChange& change) noexcept {
  return span.offset < std::max(change.start, change.old_end) && span.end() > change.start;
}

using BlockComment = sysml_parser::BlockCommentBytes;

// An edit inside the body of one "/* */" comment: the comment opens at the
// same byte in both texts, the change lies in its body, and the text after
// it is the same, moved. `annotation` is the textual annotation row whose
// body it is (none when the model keeps no element for the comment).
struct BodyEdit {
  BlockComment comment;  ///< in the old text
  std::string_view old_body;
  std::string_view new_body;
  std::optional<std::size_t> annotation;
};

std::optional<BodyEdit> body_edit_between(std::string_view before, std::string_view after, const LayoutChange& change,
                                          std::uint32_t scan_from) {
  const auto old_comment = sysml_parser::block_comment_around(before, change.start, change.old_end, scan_from);
  const auto new_comment = sysml_parser::block_comment_around(after, change.start, change.new_end, scan_from);
  if (!old_comment || !new_comment || old_comment->open != new_comment->open ||
      old_comment->close - change.old_end != new_comment->close - change.new_end) {
    return std::nullopt;
  }
  const std::uint32_t body = old_comment->open + 2;
  BodyEdit edit;
  edit.comment = *old_comment;
  edit.old_body = before.substr(body, old_comment->close - 2 - body);
  edit.new_body = after.substr(body, new_comment->close - 2 - body);
  return edit;
}

// Whether a text could be a name some stage looks up by its text: a blank
// or a line break in it makes it none that the model's names or the
// stages' own words are (a body without one is built).
bool holds_blank(std::string_view text) noexcept {
  return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

// The first row of a table that can belong to the edited document: the
// rows of a table's shared base are the stratum's (the library's and the
// project layer's documents, all before the edited one), so only its own
// rows are looked at.
template <class Rows>
std::size_t first_own_row(const Rows& rows) noexcept {
  return rows.base_size();
}

// Where the moves look for the edited document's rows: past a table's
// shared base (a build's own rows), or from the first row (a stratum's
// publication, whose own documents are in its frozen base).
struct RowsFrom {
  bool whole = false;
  template <class Rows>
  [[nodiscard]] std::size_t operator()(const Rows& rows) const noexcept {
    return whole ? 0 : rows.base_size();
  }
};

// The rows of a table that can belong to the document: past the table's
// shared base (a build's own rows), or, over a stratum's publication, the
// run whose `key` (the row's document, or the element or reference it
// belongs to) lies in the document's range [lo, hi), found by bisection: a
// stratum's tables hold each document's rows in one run, in document
// order, as its join appended them (checked builds look at every row).
template <class Rows, class Key>
std::pair<std::size_t, std::size_t> document_rows(const Rows& rows, RowsFrom first, Key key, std::uint64_t lo,
                                                  std::uint64_t hi) {
  if (!first.whole) return {rows.base_size(), rows.size()};
  const auto begin = std::partition_point(rows.begin(), rows.end(), [&](const auto& row) { return key(row) < lo; });
  const auto end = std::partition_point(begin, rows.end(), [&](const auto& row) { return key(row) < hi; });
  const auto from = static_cast<std::size_t>(begin - rows.begin());
  const auto to = static_cast<std::size_t>(end - rows.begin());
#ifndef NDEBUG
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint64_t k = key(rows[i]);
    if ((i < from || i >= to) && k >= lo && k < hi) {
      throw index::InternalError("layout move: a stratum's rows of one document do not lie in one run");
    }
  }
#endif
  return {from, to};
}

// Whether any row or path but the annotation row `annotation` holds the
// text `id`: a text of the stratum is never asked about (its rows stand
// before the own rows looked at here).
bool text_held_elsewhere(const lower::FrozenLoweredModel& model, lower::TextId id, std::size_t annotation) {
  const lower::LoweredTables& t = model.tables;
  for (std::size_t e = first_own_row(t.elements); e < t.elements.size(); ++e) {
    const lower::ElementRow& row = t.elements[e];
    if (row.name_state == lower::NameState::Interned && row.name == id) return true;
  }
  for (std::size_t e = first_own_row(t.details); e < t.details.size(); ++e) {
    const lower::ElementDetail& detail = t.details[e];
    if (detail.short_name && *detail.short_name == id) return true;
    if (detail.rare_box.boxed() && detail.rare().implied_name && *detail.rare().implied_name == id) return true;
  }
  for (std::size_t r = first_own_row(t.references); r < t.references.size(); ++r) {
    const auto& text = t.references[r].operand_text;
    if (text && *text == id) return true;
  }
  for (std::size_t i = first_own_row(t.textual_annotations); i < t.textual_annotations.size(); ++i) {
    const lower::TextualAnnotation& row = t.textual_annotations[i];
    if (i != annotation && (row.body == id || row.locale == id || row.language == id)) return true;
  }
  for (std::size_t i = first_own_row(t.quantity_units); i < t.quantity_units.size(); ++i) {
    if (t.quantity_units[i].unit_text == id) return true;
  }
  const std::vector<lower::TextId>& segments = model.paths.values();
  return std::find(segments.begin(), segments.end(), id) != segments.end();
}

// The textual annotation row of the document whose "/* */" comment the
// edit is in, when the model keeps one; refuses (false) when two rows
// would hold it or the row's body is not the comment's.
bool find_edited_annotation(const lower::FrozenLoweredModel& model, DocumentIdx document, BodyEdit& edit) {
  const lower::LoweredTables& t = model.tables;
  for (std::size_t i = first_own_row(t.textual_annotations); i < t.textual_annotations.size(); ++i) {
    const lower::TextualAnnotation& row = t.textual_annotations[i];
    if (row.element >= t.elements.size() || t.elements[row.element].document != document) continue;
    if (row.span.offset > edit.comment.open || row.span.end() < edit.comment.close) continue;
    if (edit.annotation) return false;
    if (model.texts.text(row.body) != std::optional<std::string_view>(edit.old_body)) return false;
    edit.annotation = i;
  }
  return true;
}

// Whether the body of the annotation can be replaced in the text pool in
// place: its text is the build's own (not the stratum's), held by that row
// alone, the new text is in no pool yet, and neither text could be a name
// looked up by its text. The pool is then the one a build of the new text
// makes, every other text under its id.
bool body_replaceable(const lower::FrozenLoweredModel& model, std::uint32_t stratum_texts, const BodyEdit& edit) {
  if (!edit.annotation) return true;
  const lower::TextId id = model.tables.textual_annotations[*edit.annotation].body;
  if (id < stratum_texts || id < model.texts.base_size()) return false;
  if (!holds_blank(edit.old_body) || !holds_blank(edit.new_body)) return false;
  if (model.texts.find(edit.new_body)) return false;
  return !text_held_elsewhere(model, id, *edit.annotation);
}

// A rows' text or tree that the later stages read lies over the change:
// the derivation cannot keep it. The annotation whose body the edit
// replaces (`edited_annotation`) is the one text it keeps.
bool change_reaches_read_text(const lower::FrozenLoweredModel& model, DocumentIdx document,
                              const LayoutChange& change, std::optional<std::size_t> edited_annotation) {
  const lower::LoweredTables& t = model.tables;
  for (std::size_t r = first_own_row(t.references); r < t.references.size(); ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.document == document && inside(row.span, change)) return true;
  }
  for (std::size_t i = first_own_row(t.retained_expressions); i < t.retained_expressions.size(); ++i) {
    const lower::LoweredExpression& row = t.retained_expressions[i];
    if (row.document == document && row.expression && inside(row.expression->span, change)) return true;
  }
  for (std::size_t i = first_own_row(t.textual_annotations); i < t.textual_annotations.size(); ++i) {
    const lower::TextualAnnotation& row = t.textual_annotations[i];
    if (i == edited_annotation) continue;
    if (row.element < t.elements.size() && t.elements[row.element].document == document && inside(row.span, change)) {
      return true;
    }
  }
  for (std::size_t i = first_own_row(t.quantity_units); i < t.quantity_units.size(); ++i) {
    const lower::QuantityUnit& row = t.quantity_units[i];
    if (row.document == document && inside(row.span, change)) return true;
  }
  for (std::size_t i = first_own_row(t.filter_conditions); i < t.filter_conditions.size(); ++i) {
    const lower::FilterCondition& row = t.filter_conditions[i];
    if (row.document == document && inside(row.span, change)) return true;
  }
  for (std::size_t i = first_own_row(t.invocations); i < t.invocations.size(); ++i) {
    const lower::InvocationRow& row = t.invocations[i];
    if (row.document == document && inside(row.span, change)) return true;
  }
  for (std::size_t e = first_own_row(t.elements); e < t.elements.size() && e < t.details.size(); ++e) {
    if (t.elements[e].document != document) continue;
    const lower::ElementDetail& detail = t.details[e];
    if (detail.rare().texts.boxed() && inside(t.elements[e].span, change)) return true;
  }
  return false;
}

void shift_multiplicity(lower::LoweredMultiplicityRange& range, LayoutShift& shift) {
  shift.shift(range.span);
  shift.shift(range.lower_detail.span);
  if (range.upper_detail) shift.shift(range.upper_detail->span);
}

// Finds the expression tree a declaration or clause of a root element
// holds at a span (the outermost one there).
class ExpressionTreeAt final : public sysml_parser::SyntaxVisitor {
 public:
  explicit ExpressionTreeAt(const Span& span) noexcept : span_(span) {}
  void visit_Expression(const sysml_parser::ExpressionNode& node) override {
    if (found_ != nullptr) return;
    if (node.span == span_) {
      found_ = &node;
    } else if (node.span.offset <= span_.offset && span_.end() <= node.span.end()) {
      sysml_parser::walk_Expression(*this, node);
    }
  }
  [[nodiscard]] const sysml_parser::ExpressionNode* found() const noexcept { return found_; }

 private:
  Span span_;
  const sysml_parser::ExpressionNode* found_ = nullptr;
};

// The tree of `parse` at `span` of the same kind as `like`: the one the
// lowering of that parse retains there. None when no declaration or clause
// of the root element around the span holds one.
const sysml_parser::ExpressionNode* expression_tree_at(const sysml_parser::ParseOutput& parse, const Span& span,
                                                       const sysml_parser::ExpressionNode& like) {
  const auto& roots = parse.roots;
  const auto after = std::partition_point(roots.begin(), roots.end(), [&](const auto& root) {
    return root.span.offset <= span.offset;
  });
  if (after == roots.begin()) return nullptr;
  const auto& root = *(after - 1);
  if (span.end() > root.span.end()) return nullptr;
  ExpressionTreeAt finder(span);
  finder.visit_RootElement(root);
  const sysml_parser::ExpressionNode* found = finder.found();
  return found != nullptr && found->payload.kind() == like.payload.kind() ? found : nullptr;
}

// The tree moved: a copy when it ends at or after `from`. With `records`,
// a tree past the change has its parser records renumbered as the new
// parse numbers them; one whose records renumbering cannot reach (a body
// expression's members) is the new parse's tree at its moved span, the
// same bytes parsed. The shift is refused when neither can be had.
lower::SharedExpression shifted_expression(const lower::SharedExpression& tree, LayoutShift& shift,
                                           std::uint32_t from, const RecordShift* records = nullptr) {
  if (!tree || tree->span.end() < from) return tree;
  const bool renumbered = records != nullptr && shift.reaches(tree->span);
  auto copy = std::make_shared<sysml_parser::ExpressionNode>(*tree);
  ExpressionSpanShift visitor(shift);
  visitor.visit_Expression(*copy);
  if (renumbered && !sysml_parser::shift_expression_records(*copy, records->from, records->delta)) {
    const sysml_parser::ExpressionNode* parsed =
        records->parse != nullptr ? expression_tree_at(*records->parse, copy->span, *tree) : nullptr;
    if (parsed == nullptr) {
      shift.refuse();
      return copy;
    }
    return std::make_shared<const sysml_parser::ExpressionNode>(*parsed);
  }
  return copy;
}

// The rows of one table to change, asked for in ascending order. An own
// row is changed where it is; the base rows asked for are changed in a run
// read in place of the base's (`LayeredRows::replace_run`), from the first
// of them (or of the run replaced before) to the last (or that run's end),
// so the base stays shared: moving a stratum's document past a change
// copies the rows from the first one that moves on, not the table.
template <class T>
class RowEdits {
 public:
  /// `end`: where the rows that may be asked for end (room for the run up
  /// to it is made at the first).
  explicit RowEdits(lower::LayeredRows<T>& rows, std::size_t end = 0) : rows_(rows), end_(end) {}
  RowEdits(const RowEdits&) = delete;
  RowEdits& operator=(const RowEdits&) = delete;
  ~RowEdits() { finish(); }

  T& edit(std::size_t i) {
    // (A row of the run copied so far: the common case, kept inline.)
    if (started_ && i >= start_ && i - start_ < run_.size()) [[likely]] return run_[i - start_];
    return edit_other(i);
  }

 private:
  T& edit_other(std::size_t i) {
    if (i >= rows_.base_size()) return rows_.edit(i);
    if (!started_) {
      started_ = true;
      start_ = i;
      if (rows_.replaced_run()) start_ = std::min(start_, rows_.replaced_run_start());
      if (end_ > start_) run_.reserve(std::min(end_, rows_.base_size()) - start_);
    }
    extend_to(i + 1);
    return run_[i - start_];
  }

  // The run reaches `end` at least: the rows up to it copied in one go, and
  // a stretch more of those that may be asked for, so that rows asked for
  // one by one do not each copy alone (a row copied unchanged reads the
  // same as the base's).
  void extend_to(std::size_t end) {
    const std::size_t from = start_ + run_.size();
    if (end <= from) return;
    const std::size_t limit = std::min(std::max(end_, end), rows_.base_size());
    const std::size_t to = std::min(limit, std::max(end, from + kStretch));
    rows_.append_rows(run_, from, to);
  }
  static constexpr std::size_t kStretch = 256;
  void finish() {
    if (!started_) return;
    if (const auto& before = rows_.replaced_run()) extend_to(rows_.replaced_run_start() + before->size());
    rows_.replace_run(start_, std::move(run_));
    started_ = false;
  }

  lower::LayeredRows<T>& rows_;
  std::size_t end_ = 0;
  bool started_ = false;
  std::size_t start_ = 0;
  std::vector<T> run_;
};

// The rows of a stratum's document that a move looks at, by the elements
// they belong to: those of the elements that hold the change (the package
// and the packages around the live member, in text order, grown by it),
// then those of every element from `after` on, the first that lies past
// the change. The elements between the first one the change reaches and
// `after` lie wholly before it, and so do their rows in the other tables:
// a letter typed in the middle of a file of one package does not read the
// rows of the members before it again (checked builds look at them).
struct MovedElements {
  std::vector<std::size_t> holders;
  std::size_t after = 0;

  // Calls `visit(i)` for every row of `rows` (by key ascending) that
  // belongs to a holder or to an element from `after` to `end`, in
  // ascending order; `bounds(lo, hi)` gives the rows whose key lies in
  // [lo, hi) as the move finds them.
  template <class Bounds, class Visit>
  void for_each(Bounds bounds, std::size_t end, Visit visit) const {
    for (const std::size_t e : holders) {
      const auto [from_row, to_row] = bounds(e, e + 1);
      for (std::size_t i = from_row; i < to_row; ++i) visit(i);
    }
    const auto [from_row, to_row] = bounds(after, end);
    for (std::size_t i = from_row; i < to_row; ++i) visit(i);
  }
};

// Every lowered row of `document` with a position, moved. Gives the first
// element that can have moved (over a stratum's publication, the first row
// of the first root element after the change).
// With `records` (a stratum's publication, `first.whole`), the parser
// records the rows past the change hold are renumbered as the new parse
// numbers them.
std::size_t shift_lowered_rows(lower::FrozenLoweredModel& model, DocumentIdx document, LayoutShift& shift,
                               std::uint32_t from, RowsFrom first = {}, const RecordShift* records = nullptr,
                               MoveLap* timed = nullptr) {
  lower::LoweredTables& t = model.tables;
  MoveLap untimed(nullptr);
  MoveLap& lap = timed != nullptr ? *timed : untimed;
  const auto of_rows = [](const auto& row) -> std::uint64_t { return row.document; };
  const auto of_element = [](const auto& row) -> std::uint64_t { return row.element; };
  const auto [first_element, end_element] = document_rows(t.elements, first, of_rows, document, document + 1);
  const auto [first_reference, end_reference] = document_rows(t.references, first, of_rows, document, document + 1);
  // Over a stratum's publication (`first.whole`) the document's rows lie in
  // one run per table, by root element in text order, and the rows of each
  // root element lie in its own text, wholly before the change or wholly
  // after it (a row that reaches into it breaks the shift). The first
  // element the change reaches is then the first row of the first root
  // element after it: the rows of the other tables that belong to an
  // element before it (or to a reference of one) are not looked at.
  std::size_t moved_element = first_element;
  std::size_t moved_reference = first_reference;
  std::vector<std::uint8_t> in_document;
  if (first.whole) {
    while (moved_element < end_element && !shift.reaches(t.elements[moved_element].span)) ++moved_element;
    moved_reference = document_rows(t.references, first, of_element, moved_element, end_element).first;
  } else {
    in_document.assign(t.elements.size(), 0);
  }
  // The tables are moved one after another, each timed when asked: the
  // elements first, as the others ask which belong to the document. (Moved
  // side by side, the rows were made in the allocator's arenas of several
  // threads, which kept about 300 MB more of freed memory over an editing
  // session.)
  // Over a stratum's publication the elements also tell which rows of the
  // other tables are looked at (`MovedElements`): an element whose span is
  // empty stands wherever its maker put it, so the elements from the first
  // such one on are all looked at.
  MovedElements moved{{}, end_element};
  {
    RowEdits elements(t.elements, end_element);
    for (std::size_t e = moved_element; e < end_element; ++e) {
      const lower::ElementRow& row = t.elements[e];
      if (row.document != document) continue;
      if (!first.whole) in_document[e] = 1;
      const bool reaches = row.span.end() >= from && shift.reaches(row.span);
      if (first.whole && moved.after == end_element && (reaches || row.span.len == 0)) {
        if (reaches && row.span.offset < from && row.span.len != 0) {
          moved.holders.push_back(e);
        } else {
          moved.after = e;
        }
      }
      if (reaches) shift.shift(elements.edit(e).span);
    }
  }
  lap(&MemberLayerMoveTimings::elements_ms);
  if (!first.whole) {
    moved.holders.clear();
    moved.after = moved_element;
  }
  if (first.whole) {
#ifndef NDEBUG
    // Checked builds look at the rows passed over: none reaches the change.
    const auto passed_over = [&](const auto& table, auto span_of, auto before) {
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (before(table[i]) && shift.reaches(span_of(table[i]))) {
          throw index::InternalError("layout move: a row before the first moved element reaches the change");
        }
      }
    };
    const auto span_of = [](const auto& row) { return row.span; };
    const auto of_element_before = [&](lower::ElementIdx e) {
      return e >= first_element &&
             (e < moved_element || (e < moved.after && std::find(moved.holders.begin(), moved.holders.end(), e) ==
                                                            moved.holders.end()));
    };
    const auto of_reference_before = [&](std::size_t r) {
      return r >= first_reference && r < end_reference && of_element_before(t.references[r].element);
    };
    passed_over(t.references, span_of, [&](const lower::ReferenceRow& row) { return of_element_before(row.element); });
    for (std::size_t r = first_reference; r < end_reference; ++r) {
      if (r < moved_reference && !of_element_before(t.references[r].element)) {
        throw index::InternalError("layout move: a reference before the first moved element belongs to a later one");
      }
      if (!of_reference_before(r)) continue;
      if (records != nullptr && records->moved(t.references[r].qualified_reference) !=
                                    std::optional<std::uint32_t>(t.references[r].qualified_reference)) {
        throw index::InternalError("layout move: a reference before the change holds a record that moves");
      }
    }
    passed_over(t.memberships, span_of, [&](const lower::MembershipEntry& row) { return of_element_before(row.member); });
    passed_over(t.reference_pairs, span_of,
                [&](const lower::ReferencePair& row) { return of_reference_before(row.first); });
    passed_over(t.textual_annotations, span_of,
                [&](const lower::TextualAnnotation& row) { return of_element_before(row.element); });
    passed_over(t.feature_values, span_of,
                [&](const lower::FeatureValueRow& row) { return of_element_before(row.feature); });
    passed_over(
        t.retained_expressions,
        [](const lower::LoweredExpression& row) { return row.expression ? row.expression->span : Span(); },
        [&](const lower::LoweredExpression& row) { return row.document == document && of_element_before(row.element); });
    for (std::size_t e = first_element; e < t.details.size() && e < end_element; ++e) {
      const auto& multiplicity = t.details[e].multiplicity;
      if (of_element_before(static_cast<lower::ElementIdx>(e)) && multiplicity && shift.reaches(multiplicity->span)) {
        throw index::InternalError("layout move: a row before the first moved element reaches the change");
      }
    }
#endif
  }
  // (A stratum holds the document's elements in one run.)
  const auto of_document = [&](lower::ElementIdx e) {
    if (first.whole) return e >= first_element && e < end_element;
    return e < in_document.size() && in_document[e] != 0;
  };
  {
    RowEdits details(t.details, end_element);
    const std::size_t details_end = std::min(t.details.size(), end_element);
    const auto detail_rows = [&](std::size_t lo, std::size_t hi) {
      const std::size_t start = std::max(first(t.details), lo);
      return std::pair{start, std::max(start, std::min(hi, details_end))};
    };
    moved.for_each(detail_rows, end_element, [&](std::size_t e) {
      if (!of_document(static_cast<lower::ElementIdx>(e))) return;
      const lower::ElementDetail& detail = t.details[e];
      const bool multiplicity = static_cast<bool>(detail.multiplicity);
      const bool ends = detail.rare_box.boxed() && static_cast<bool>(detail.rare().end_multiplicities);
      if (!multiplicity && !ends) return;
      if (multiplicity && !ends && !shift.reaches(detail.multiplicity->span) &&
          !shift.reaches(detail.multiplicity->lower_detail.span) &&
          !(detail.multiplicity->upper_detail && shift.reaches(detail.multiplicity->upper_detail->span))) {
        return;
      }
      lower::ElementDetail& edited = details.edit(e);
      if (multiplicity) shift_multiplicity(*edited.multiplicity, shift);
      if (ends) {
        lower::MultiplicityPair& pair = *edited.rare_box.edit().end_multiplicities;
        if (pair.first) shift_multiplicity(*pair.first, shift);
        if (pair.second) shift_multiplicity(*pair.second, shift);
      }
    });
  }
  lap(&MemberLayerMoveTimings::details_ms);
  {
    const auto rows_of = [&](std::size_t lo, std::size_t hi) {
      return document_rows(t.memberships, first, [](const auto& row) -> std::uint64_t { return row.member; }, lo, hi);
    };
    RowEdits memberships(t.memberships, rows_of(moved_element, end_element).second);
    moved.for_each(rows_of, end_element, [&](std::size_t i) {
      if (of_document(t.memberships[i].member) && t.memberships[i].span.end() >= from &&
          shift.reaches(t.memberships[i].span)) {
        shift.shift(memberships.edit(i).span);
      }
    });
  }
  lap(&MemberLayerMoveTimings::memberships_ms);
  // (The pairs read the references: one job.)
  // The references of the elements [lo, hi) (over a build's own rows, all
  // of the document's from the first moved element).
  const auto reference_rows = [&](std::size_t lo, std::size_t hi) -> std::pair<std::size_t, std::size_t> {
    if (!first.whole) return {moved_reference, end_reference};
    return document_rows(t.references, first, of_element, lo, hi);
  };
  {
    {
      RowEdits references(t.references, end_reference);
      bool refused = false;
      moved.for_each(reference_rows, end_element, [&](std::size_t i) {
        if (refused) return;
        const lower::ReferenceRow& row = t.references[i];
        if (row.document != document) return;
        const bool moves = row.span.end() >= from && shift.reaches(row.span);
        std::uint32_t record = row.qualified_reference;
        if (records != nullptr) {
          const auto moved_record = records->moved(record);
          if (!moved_record) {
            shift.refuse();
            refused = true;
            return;
          }
          record = *moved_record;
        }
        if (!moves && record == row.qualified_reference) return;
        lower::ReferenceRow& edited = references.edit(i);
        if (moves) shift.shift(edited.span);
        edited.qualified_reference = record;
      });
    }
    // The pairs of the references looked at.
    const auto pair_rows = [&](std::size_t lo, std::size_t hi) {
      const auto [from_reference, to_reference] = reference_rows(lo, hi);
      return document_rows(
          t.reference_pairs, first, [](const auto& row) -> std::uint64_t { return row.first; }, from_reference,
          to_reference);
    };
    RowEdits pairs(t.reference_pairs, pair_rows(moved_element, end_element).second);
    moved.for_each(pair_rows, end_element, [&](std::size_t i) {
      const lower::ReferencePair& row = t.reference_pairs[i];
      if (row.first < t.references.size() && t.references[row.first].document == document &&
          shift.reaches(row.span)) {
        shift.shift(pairs.edit(i).span);
      }
    });
  }
  lap(&MemberLayerMoveTimings::references_ms);
  // The tables whose rows of the document are found by one field and hold
  // one span.
  // (`key` gives the element of a row, or its document with `by_document`.)
  const auto shift_spans = [&](auto& table, auto key, bool by_document) {
    const auto visit = [&](RowEdits<typename std::remove_cvref_t<decltype(table)>::value_type>& edits, std::size_t i) {
      const std::uint64_t k = key(table[i]);
      const bool of = by_document ? k == document : of_document(static_cast<lower::ElementIdx>(k));
      if (of && shift.reaches(table[i].span)) shift.shift(edits.edit(i).span);
    };
    if (by_document) {
      const auto [from_row, to_row] = document_rows(table, first, key, document, document + 1);
      RowEdits edits(table, to_row);
      for (std::size_t i = from_row; i < to_row; ++i) visit(edits, i);
      return;
    }
    const auto rows_of = [&](std::size_t lo, std::size_t hi) { return document_rows(table, first, key, lo, hi); };
    RowEdits edits(table, rows_of(moved_element, end_element).second);
    moved.for_each(rows_of, end_element, [&](std::size_t i) { visit(edits, i); });
  };
  {
    shift_spans(t.textual_annotations, [](const auto& row) -> std::uint64_t { return row.element; }, false);
    shift_spans(t.feature_values, [](const auto& row) -> std::uint64_t { return row.feature; }, false);
    shift_spans(t.skipped_members, of_rows, true);
    shift_spans(t.recovered_member_spans, of_rows, true);
    shift_spans(t.quantity_units, of_rows, true);
    shift_spans(t.invocations, of_rows, true);
  }
  lap(&MemberLayerMoveTimings::other_rows_ms);
  {
    const auto rows_of = [&](std::size_t lo, std::size_t hi) {
      return first.whole ? document_rows(t.retained_expressions, first, of_element, lo, hi)
                         : document_rows(t.retained_expressions, first, of_rows, document, document + 1);
    };
    RowEdits expressions(t.retained_expressions, rows_of(moved_element, end_element).second);
    moved.for_each(rows_of, end_element, [&](std::size_t i) {
      const lower::LoweredExpression& row = t.retained_expressions[i];
      if (row.document != document || !row.expression || row.expression->span.end() < from) return;
      auto shifted = shifted_expression(row.expression, shift, from, records);
      if (shifted == row.expression) return;
      expressions.edit(i).expression = std::move(shifted);
    });
  }
  lap(&MemberLayerMoveTimings::expressions_ms);
  {
    const auto [from_row, to_row] = document_rows(t.filter_conditions, first, of_rows, document, document + 1);
    RowEdits filters(t.filter_conditions, to_row);
    for (std::size_t i = from_row; i < to_row; ++i) {
      if (t.filter_conditions[i].document != document) continue;
      lower::FilterCondition& row = filters.edit(i);
      shift.shift(row.span);
      row.expression.expression = shifted_expression(row.expression.expression, shift, from, records);
    }
  }
  lap(&MemberLayerMoveTimings::expressions_ms);
  return moved_element;
}

// An editor range of the old text in the new one.
std::optional<syntax::TextRange> shifted_range(const syntax::TextRange& range, const syntax::LineIndex& before,
                                               const syntax::LineIndex& after, const LayoutShift& shift) {
  const auto start = syntax::offset_of_position(before, range.start_line, range.start_character);
  const auto end = syntax::offset_of_position(before, range.end_line, range.end_character);
  if (!start || !end) return std::nullopt;
  const auto new_start = shift.start_offset(*start);
  const auto new_end = *end == *start ? new_start : shift.end_offset(*start, *end);
  if (!new_start || !new_end) return std::nullopt;
  const auto a = syntax::position_of_offset(after, *new_start);
  const auto b = syntax::position_of_offset(after, *new_end);
  if (!a || !b) return std::nullopt;
  return syntax::TextRange{a->line, a->character, b->line, b->character};
}

// Moves the editor ranges of the edited document without a look-up where
// the change's place settles it: a range that ends before the change's
// first byte stays; one that starts on a line after the line the change
// ends on keeps its characters (the text from there on is the same) and
// moves by the lines the change added or took away. Any other range goes
// through its byte offsets.
class EditorRangeShift {
 public:
  EditorRangeShift(const syntax::LineIndex& before, const syntax::LineIndex& after, const LayoutShift& shift,
                   const LayoutChange& change)
      : before_(before), after_(after), shift_(shift), change_(change),
        lines_kept_(change.old_end_line == change.new_end_line) {
    if (const auto start = syntax::position_of_offset(before, change.start)) {
      has_start_ = true;
      start_line_ = start->line;
      start_character_ = start->character;
    }
  }

  [[nodiscard]] std::optional<syntax::TextRange> operator()(const syntax::TextRange& range) const {
    syntax::TextRange moved = range;
    if (move(moved)) return moved;
    return std::nullopt;
  }

  /// `range` moved in place; false (and left as it was) when it cannot be.
  /// (The two cases the change's place settles are read here, inline: a
  /// document's tables hold tens of thousands of ranges, nearly all of
  /// them one of those.)
  [[nodiscard]] bool move(syntax::TextRange& range) const {
    const bool ordered = range.start_line < range.end_line ||
                         (range.start_line == range.end_line && range.start_character <= range.end_character);
    if (ordered) {
      if (has_start_ && (range.end_line < start_line_ ||
                         (range.end_line == start_line_ && range.end_character < start_character_))) {
        return true;
      }
      // `old_end_line` is 1-based, the range's lines 0-based.
      if (range.start_line >= change_.old_end_line) {
        if (lines_kept_) return true;
        range.start_line = range.start_line - change_.old_end_line + change_.new_end_line;
        range.end_line = range.end_line - change_.old_end_line + change_.new_end_line;
        return true;
      }
    }
    return move_through_offsets(range);
  }

 private:
  // Any other range: through its byte offsets in both texts.
  [[nodiscard]] bool move_through_offsets(syntax::TextRange& range) const;

  const syntax::LineIndex& before_;
  const syntax::LineIndex& after_;
  const LayoutShift& shift_;
  const LayoutChange& change_;
  bool has_start_ = false;
  std::uint32_t start_line_ = 0;
  std::uint32_t start_character_ = 0;
  // The change takes away as many line breaks as it adds.
  bool lines_kept_ = false;
};

bool EditorRangeShift::move_through_offsets(syntax::TextRange& range) const {
  const auto moved = shifted_range(range, before_, after_, shift_);
  if (!moved) return false;
  range = *moved;
  return true;
}

// The parse of a source of the request, through the request's authority.
// The text of a source, when it holds one.
std::optional<std::string_view> text_of_source(const BuildSource& source) {
  if (const auto* parsed = std::get_if<syntax::SharedParsedSource>(&source.text)) {
    if (*parsed) return (*parsed)->text();
  } else if (const auto* shared = std::get_if<sysml_source::SharedText>(&source.text)) {
    if (*shared) return std::string_view(**shared);
  } else if (const auto* owned = std::get_if<BuildSource::OwnedText>(&source.text)) {
    return std::string_view(*owned);
  }
  return std::nullopt;
}

syntax::SharedParsedSource parse_of_source(const PublicationBuildRequest& request, const BuildSource& source) {
  if (const auto* parsed = std::get_if<syntax::SharedParsedSource>(&source.text)) return *parsed;
  const auto* shared = std::get_if<sysml_source::SharedText>(&source.text);
  if (shared == nullptr || !request.syntax_authority || !*shared) return nullptr;
  return request.syntax_authority->parse(static_cast<std::uint8_t>(source.dialect), source.digest, *shared);
}


using ExpressionSlotsSlot = index::ExpressionSlots::Slot;

// The nodes of the document's resolved expressions, moved; trees that lie
// wholly before the change stay shared.
// The document's rows are looked up in `elements`: the index's own table,
// or the same rows of the publication it was copied from (read while the
// copy's is moved).
void move_resolved_expressions(index::PublicationIndex& index, const lower::LayeredRows<lower::ElementRow>& elements,
                               DocumentIdx document, LayoutShift& shift, RowsFrom first, std::size_t from_element = 0) {
  index::ExpressionSlots& slots = index.resolved_expressions.expressions;
  std::map<const index::ResolvedNodes*, index::SharedResolvedNodes> moved_nodes;
  const auto reached = [&](const index::ResolvedNodes& nodes) {
    for (const index::ResolvedNode& node : nodes.nodes) {
      if (shift.reaches(node.span)) return true;
    }
    for (const Span& span : nodes.operator_spans) {
      if (shift.reaches(span)) return true;
    }
    return false;
  };
  const auto [first_element, end_element] = document_rows(
      elements, first, [](const auto& row) -> std::uint64_t { return row.document; }, document, document + 1);
  // The slots of the elements before `from_element` lie before the change
  // (checked builds look at them).
  const std::size_t start = std::max({first(slots), first_element, from_element});
#ifndef NDEBUG
  for (std::size_t e = std::max(first(slots), first_element); e < start && e < slots.size(); ++e) {
    const auto& slot = slots[e];
    if (slot && slot->document == document && slot->nodes && reached(*slot->nodes)) {
      throw index::InternalError("layout move: a resolved expression before the first moved element reaches the change");
    }
  }
#endif
  std::vector<std::pair<std::size_t, ExpressionSlotsSlot>> replaced;
  for (std::size_t e = start; e < slots.size() && e < end_element; ++e) {
    const auto& slot = slots[e];
    if (!slot || slot->document != document || !slot->nodes) continue;
    auto found = moved_nodes.find(slot->nodes.get());
    if (found == moved_nodes.end()) {
      if (!reached(*slot->nodes)) continue;
      auto nodes = std::make_shared<index::ResolvedNodes>(*slot->nodes);
      for (index::ResolvedNode& node : nodes->nodes) shift.shift(node.span);
      for (Span& span : nodes->operator_spans) shift.shift(span);
      found = moved_nodes.emplace(slot->nodes.get(), std::move(nodes)).first;
    }
    if (found->second == slot->nodes) continue;
    if (e < slots.base_size()) {
      // A stratum's slot: replaced beside the base, which stays shared
      // (after the walk, which then reads the base at once).
      ExpressionSlotsSlot moved = slot;
      moved->nodes = found->second;
      replaced.emplace_back(e, std::move(moved));
    } else {
      slots.edit(e)->nodes = found->second;
    }
  }
  for (auto& [e, slot] : replaced) slots.replace(e, std::move(slot));
}

// The type tables' sites in the document and its dimension conflicts. The
// unit sites are sorted by element and the resolved sites by reference:
// the document's are those of its run of elements or references, found by
// bisection, and those that move are replaced beside the shared rows (the
// sites before them and the other documents' stay shared).
// (`references`: the index's own table, or the same rows of the
// publication it was copied from.)
void move_type_sites(index::PublicationIndex& index, const lower::LayeredRows<lower::ReferenceRow>& references,
                     DocumentIdx document, LayoutShift& shift, RowsFrom first) {
  {
    const auto [first_element, end_element] = document_rows(
        index.model.tables.elements, first, [](const lower::ElementRow& row) -> std::uint64_t { return row.document; },
        document, document + 1);
    auto& unit_sites = index.type_tables.unit_sites;
    const auto of_element = [](const index::UnitSiteRecord& site) -> std::uint64_t { return site.site.element; };
    const auto [from_site, to_site] = document_rows(unit_sites, first, of_element, first_element, end_element);
    RowEdits edits(unit_sites, to_site);
    for (std::size_t i = from_site; i < to_site; ++i) {
      const index::UnitSiteRecord& site = unit_sites[i];
      if (site.site.document == document && shift.reaches(site.site.span)) shift.shift(edits.edit(i).site.span);
    }
  }
  const auto [first_reference, end_reference] =
      document_rows(references, first, [](const lower::ReferenceRow& row) -> std::uint64_t { return row.document; },
                    document, document + 1);
  auto& sites = index.type_tables.resolved_sites;
  const auto of_reference = [](const resolve::ResolvedSiteRecord& site) -> std::uint64_t { return site.reference; };
  const auto [from_site, to_site] = document_rows(sites, RowsFrom{true}, of_reference, first_reference, end_reference);
  RowEdits edits(sites, to_site);
  for (std::size_t k = from_site; k < to_site; ++k) {
    if (sites[k].document == document && shift.reaches(sites[k].span)) shift.shift(edits.edit(k).span);
  }
  if (auto found = index.quantity_dimensions.conflicts.find(document);
      found != index.quantity_dimensions.conflicts.end()) {
    for (index::DimensionConflict& conflict : found->second) shift.shift(conflict.span);
  }
}

// The name ranges of the document's elements, moved. Held past the table's
// base (a build's own elements), the own entries are set again; when
// `whole`, the document's entries may lie in the base (a stratum's
// publication): the table is then the library's shared entries (`library`,
// which hold none of the document's) and the later elements' as its own,
// or, without such a library, made again flat and frozen.
bool move_name_ranges(index::DocumentIndex& documents, DocumentIdx document, const EditorRangeShift& move_range,
                      std::size_t element_count, bool whole, const index::NameRanges* library = nullptr) {
  const std::span<const lower::ElementIdx> elements = index::document_elements(documents, document);
  // The document's elements: one run of positions in a stratum (looked up
  // by its ends), else marked one by one.
  std::size_t lo = 0;
  std::size_t hi = 0;
  if (!elements.empty()) {
    const auto [min, max] = std::minmax_element(elements.begin(), elements.end());
    lo = *min;
    hi = std::size_t{*max} + 1;
  }
  const bool run = hi - lo == elements.size();
  std::vector<std::uint8_t> in_document(run ? 0 : element_count, 0);
  if (!run) {
    for (const lower::ElementIdx e : elements) {
      if (e < in_document.size()) in_document[e] = 1;
    }
  }
  const auto of_document = [&](lower::ElementIdx e) {
    return run ? e >= lo && e < hi : e < in_document.size() && in_document[e] != 0;
  };
  index::NameRanges& names = documents.name_ranges;
  std::vector<std::pair<lower::ElementIdx, syntax::TextRange>> own;
  const auto take = [&](lower::ElementIdx e, const std::optional<syntax::TextRange>& range) {
    if (!range) return true;
    if (of_document(e)) {
      const auto moved = move_range(*range);
      if (!moved) return false;
      own.emplace_back(e, *moved);
    } else {
      own.emplace_back(e, *range);
    }
    return true;
  };
  // The entries of `entries` from element `from` on.
  const auto take_from = [&](const index::NameRanges::Entries& entries, std::size_t from) {
    const auto first = std::lower_bound(entries.elements.begin(), entries.elements.end(), from);
    for (auto k = static_cast<std::size_t>(first - entries.elements.begin()); k < entries.elements.size(); ++k) {
      if (!take(entries.elements[k], entries.ranges[k])) return false;
    }
    return true;
  };
  if (whole) {
    const std::size_t shared =
        library != nullptr && library->base_size() == library->size() && library->size() <= names.size() &&
                (elements.empty() || lo >= library->size())
            ? library->size()
            : 0;
    if (shared > 0) {
      // The library's entries stay shared; the later ones are the table's own.
      own.reserve(names.size() - shared);
      if (const auto& base = names.base(); base && !take_from(*base, shared)) return false;
      if (!take_from(names.own_entries(), shared)) return false;
      index::NameRanges layered = index::NameRanges::over(*library);
      layered.resize(names.size());
      layered.set_own(std::move(own));
      names = std::move(layered);
      return true;
    }
    if (const auto& base = names.base(); base && !take_from(*base, 0)) return false;
    if (!take_from(names.own_entries(), 0)) return false;
    index::NameRanges flat;
    flat.resize(names.size());
    flat.set_own(std::move(own));
    flat.freeze();
    names = std::move(flat);
    return true;
  }
  if (!take_from(names.own_entries(), 0)) return false;
  for (const lower::ElementIdx e : elements) {
    if (e < names.base_size() && names[e]) return false;
  }
  names.set_own(std::move(own));
  return true;
}

// The findings in the document and every related location in it, moved.
bool move_findings(SemanticPublication& derived, std::string_view uri, const EditorRangeShift& move_range) {
  for (diagnose::SemanticDiagnostic& finding : derived.diagnostics) {
    if (std::string_view(finding.document_uri) == uri) {
      const auto moved = move_range(finding.range);
      if (!moved) return false;
      finding.range = *moved;
    }
    for (diagnose::RelatedLocation& related : finding.related) {
      if (related.document_uri != uri) continue;
      const auto moved = move_range(related.range);
      if (!moved) return false;
      related.range = *moved;
    }
  }
  return true;
}


// Whether the parser's records (qualified names and their segments) of the
// two texts are the same ones at the same numbers on both sides of the
// change: those that end before it equal, those that start after it moved
// by its bytes. A row that holds a record number then names the same
// record in either parse.
bool records_kept_around(const sysml_parser::ParseOutput& a, const sysml_parser::ParseOutput& b,
                         const LayoutChange& change) {
  if (a.qualified_names.size() != b.qualified_names.size() || a.name_segments.size() != b.name_segments.size()) {
    return false;
  }
  // Before the change (0), over it (1) or after it (2), in the old text
  // or the new one.
  const auto side = [&](const Span& span, std::uint32_t end) {
    return span.end() <= change.start ? 0 : span.offset < end ? 1 : 2;
  };
  const auto kept = [&](const Span& x, const Span& y) {
    const int at = side(x, change.old_end);
    const int now = side(y, change.new_end);
    // A record over the change in one text holds changed bytes, so it lies
    // in the changed member, whichever side it touches in the other (a
    // letter typed at the end of a name, or taken from it).
    if (at != now) return at == 1 || now == 1;
    if (at == 0) return x == y;
    return at == 1 || (y.offset == x.offset - change.old_end + change.new_end && y.len == x.len);
  };
  for (std::size_t i = 0; i < a.qualified_names.size(); ++i) {
    const sysml_parser::QualifiedNameRecord& x = a.qualified_names[i];
    const sysml_parser::QualifiedNameRecord& y = b.qualified_names[i];
    if (!kept(x.span, y.span)) return false;
    const bool outside = x.span.end() <= change.start || x.span.offset >= change.old_end;
    if (outside && (x.first_segment != y.first_segment || x.segment_count != y.segment_count || x.global != y.global)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.name_segments.size(); ++i) {
    const sysml_parser::NameSegmentRecord& x = a.name_segments[i];
    const sysml_parser::NameSegmentRecord& y = b.name_segments[i];
    if (!kept(x.span, y.span)) return false;
    const bool outside = x.span.end() <= change.start || x.span.offset >= change.old_end;
    if (outside && x.separator != y.separator) return false;
  }
  return true;
}

// The records of the two parses around the change (`RecordShift`): none
// when a record that ends before the change is not the same at the same
// number in both.
std::optional<RecordShift> records_around(const sysml_parser::ParseOutput& a, const sysml_parser::ParseOutput& b,
                                          const LayoutChange& change) {
  const auto& names_a = a.qualified_names;
  const auto& names_b = b.qualified_names;
  const auto& segments_a = a.name_segments;
  const auto& segments_b = b.name_segments;
  const auto segments_of = [](const sysml_parser::QualifiedNameRecord& record,
                              const std::vector<sysml_parser::NameSegmentRecord>& segments)
      -> std::optional<std::span<const sysml_parser::NameSegmentRecord>> {
    if (record.first_segment == sysml_parser::kImpliedSegment) return std::span<const sysml_parser::NameSegmentRecord>{};
    if (std::uint64_t{record.first_segment} + record.segment_count > segments.size()) return std::nullopt;
    return std::span<const sysml_parser::NameSegmentRecord>(segments).subspan(record.first_segment,
                                                                              record.segment_count);
  };
  RecordShift shift;
  // Before the change: the same records (and segments) at the same numbers.
  std::size_t before = 0;
  while (before < names_a.size() && names_a[before].span.end() <= change.start) {
    if (before >= names_b.size() || !(names_a[before] == names_b[before])) return std::nullopt;
    const auto x = segments_of(names_a[before], segments_a);
    const auto y = segments_of(names_b[before], segments_b);
    if (!x || !y || !std::equal(x->begin(), x->end(), y->begin(), y->end())) return std::nullopt;
    ++before;
  }
  shift.kept_before = static_cast<std::uint32_t>(before);
  // After it: from the last record back, the same ones moved by its bytes.
  const std::int64_t bytes = std::int64_t{change.new_end} - std::int64_t{change.old_end};
  const auto moved_span = [&](const Span& x, const Span& y) {
    return x.offset >= change.old_end && y.offset >= change.new_end &&
           std::int64_t{y.offset} == std::int64_t{x.offset} + bytes && x.len == y.len;
  };
  std::size_t kept_after = 0;
  while (kept_after < names_a.size() - before && kept_after < names_b.size() - before) {
    const sysml_parser::QualifiedNameRecord& x = names_a[names_a.size() - 1 - kept_after];
    const sysml_parser::QualifiedNameRecord& y = names_b[names_b.size() - 1 - kept_after];
    if (!moved_span(x.span, y.span) || x.segment_count != y.segment_count || x.global != y.global ||
        (x.first_segment == sysml_parser::kImpliedSegment) != (y.first_segment == sysml_parser::kImpliedSegment)) {
      break;
    }
    const auto xs = segments_of(x, segments_a);
    const auto ys = segments_of(y, segments_b);
    if (!xs || !ys || xs->size() != ys->size()) break;
    bool same = true;
    for (std::size_t k = 0; k < xs->size() && same; ++k) {
      same = moved_span((*xs)[k].span, (*ys)[k].span) && (*xs)[k].separator == (*ys)[k].separator;
    }
    if (!same) break;
    ++kept_after;
  }
  shift.from = static_cast<std::uint32_t>(names_a.size() - kept_after);
  shift.delta = static_cast<std::int64_t>(names_b.size()) - static_cast<std::int64_t>(names_a.size());
  return shift;
}

// The editor ranges of an entry list, moved.
bool move_entries(std::vector<index::PositionEntry>& entries, const EditorRangeShift& move_range) {
  for (index::PositionEntry& entry : entries) {
    if (!move_range.move(entry.range)) return false;
  }
  return true;
}

// The document's position entries and its references' segment ranges,
// moved into `index` (a copy of the publication `held` was read from): the
// tables stay shared as bases, the rows that move replaced beside them.
// The references are read in `references` (the same rows as the index's:
// their spans past the change moved or not, they reach it alike).
bool move_position_tables(index::PublicationIndex& index, const lower::LayeredRows<lower::ReferenceRow>& references,
                          const index::PositionTables& held, DocumentIdx document,
                          const EditorRangeShift& move_range, const LayoutShift& shift) {
  // `references` holds the moved rows: a reference row before the change
  // is as it was.
  const auto reaches_change = [&](const Span& span) { return shift.reaches(span); };
  index::DocumentIndex& documents = index.documents;
  if (document >= held.positions.size()) return false;
  // The copy's tables are the layer's, copied with it, and are changed in
  // place (copied once more, they copied again the document's row the move
  // before replaced beside the base: every entry of the document); when
  // the layer makes them on first use, they start as the tables it made,
  // their rows shared.
  if (documents.deferred) {
    documents.positions = lower::LayeredRows<index::DocumentPositions>::over(held.positions);
    documents.reference_segments = lower::LayeredRows<index::RangeRow>::over(held.reference_segments);
    documents.segment_ranges = lower::LayeredRows<index::SegmentRange>::over(held.segment_ranges);
    documents.deferred.reset();
  }
  auto& positions = documents.positions;
  auto& segment_ranges = documents.segment_ranges;
  // The document's row: moved where it is when it is the copy's own (the
  // copy of the table holds it already), else replaced beside the base.
  const auto move_row = [&](index::DocumentPositions& row) {
    return move_entries(row.references, move_range) && move_entries(row.names, move_range) &&
           move_entries(row.elements, move_range);
  };
  if (document >= positions.base_size()) {
    if (!move_row(positions.edit(document))) return false;
  } else {
    index::DocumentPositions row = held.positions[document];
    if (!move_row(row)) return false;
    positions.replace(document, std::move(row));
  }
  // The document's references, found by bisection (a stratum holds each
  // document's in one run); the segments of those that end before the
  // change stay.
  const auto [first_reference, end_reference] = document_rows(
      references, RowsFrom{true}, [](const lower::ReferenceRow& row) -> std::uint64_t { return row.document; },
      document, document + 1);
  for (std::size_t r = first_reference; r < end_reference && r < held.reference_segments.size(); ++r) {
    if (references[r].document != document || !reaches_change(references[r].span)) continue;
    const index::RangeRow run = held.reference_segments[r];
    for (std::size_t k = run.start; k < run.end && k < held.segment_ranges.size(); ++k) {
      index::SegmentRange segment = held.segment_ranges[k];
      const auto moved = move_range(segment.range);
      if (!moved) return false;
      if (*moved == segment.range) continue;
      segment.range = *moved;
      segment_ranges.replace(k, segment);
    }
  }
  return true;
}

}  // namespace

std::optional<SemanticPublication> move_member_layer_publication(const SemanticPublication& layer,
                                                                 DocumentIdx document,
                                                                 const syntax::SharedParsedSource& after,
                                                                 MemberLayerMoveTimings* timings) {
  MoveLap lap(timings);
  const lower::FrozenLoweredModel& model = layer.model();
  if (document >= model.positions.size() || document >= layer.parsed_documents.size()) return std::nullopt;
  const syntax::SharedParsedSource& before = layer.parsed_documents[document];
  // Parse findings may stand in either text: the layer holds rows of the
  // frozen members alone, and its placement has seen that every finding
  // lies in a live one.
  if (!before || !after || before->parser_failed() || after->parser_failed() ||
      before->dialect_byte() != after->dialect_byte()) {
    return std::nullopt;
  }
  const std::optional<LayoutChange> movable = movable_change(*before, *after);
  if (!movable) return std::nullopt;
  const LayoutChange change = *movable;
  // The rows past the change hold the layer text's parser records: kept at
  // their numbers, or renumbered as the new parse numbers them when the
  // records after the change stand at other numbers (all moved by one).
  std::optional<RecordShift> renumbered;
  if (!records_kept_around(before->output(), after->output(), change)) {
    renumbered = records_around(before->output(), after->output(), change);
    if (!renumbered) return std::nullopt;
    renumbered->parse = &after->output();
  }

  // The position tables of the layer's own text (made first over its
  // parses when they are made on first use), before any row is moved.
  lap(&MemberLayerMoveTimings::checks_ms);
  const index::PositionTables held = index::position_tables(layer.index().documents, layer.index().model);
  lap(&MemberLayerMoveTimings::held_ms);
  SemanticPublication derived = layer;
  lap(&MemberLayerMoveTimings::copy_ms);
  derived.findings_layer.reset();
  derived.findings_layer_documents = 0;
  index::PublicationIndex& index = derived.index();
  LayoutShift shift(change, true);
  const RowsFrom whole{true};
  // The first element the change reaches, found in the layer's rows (the
  // copy's are moved meanwhile).
  const lower::LoweredTables& held_rows = model.tables;
  std::size_t moved_element = 0;
  {
    const auto [first_element, end_element] = document_rows(
        held_rows.elements, whole, [](const auto& row) -> std::uint64_t { return row.document; }, document,
        document + 1);
    moved_element = first_element;
    while (moved_element < end_element && !shift.reaches(held_rows.elements[moved_element].span)) ++moved_element;
  }
  // (The new parse's line index, shared with it: the publication holds the parse.)
  index.model.positions[document].line_index = lower::SharedLineIndex::of_parse(after);
  derived.parsed_documents[document] = after;
  const EditorRangeShift move_range(before->line_index(), after->line_index(), shift, change);
  const index::NameRanges* library_names = index.library ? &index.library->documents.name_ranges : nullptr;
  const std::size_t element_count = index.model.tables.elements.size();
  // The parts (the lowered tables; the resolved expressions; the type
  // sites; the name ranges; the position tables and findings), each
  // reading the layer's rows as they were. Each part that moves rows has
  // its own shift, which it may find broken.
  LayoutShift rows_shift = shift;
  LayoutShift resolved_shift = shift;
  LayoutShift sites_shift = shift;
  bool names_moved = false;
  bool positions_moved = false;
  bool findings_moved = false;
  const auto move_rows = [&] {
    (void)shift_lowered_rows(index.model, document, rows_shift, change.start, whole,
                             renumbered ? &*renumbered : nullptr, timings != nullptr ? &lap : nullptr);
    // The tables a row was moved in are the copy's own now: frozen again,
    // so that builds on the layer read them in place.
    lower::for_each_lowered_table([&](const char*, auto member) { (index.model.tables.*member).freeze(); });
    lap(&MemberLayerMoveTimings::freeze_ms);
  };
  const auto move_resolved = [&] {
    move_resolved_expressions(index, held_rows.elements, document, resolved_shift, whole, moved_element);
    index.resolved_expressions.expressions.freeze();
    lap(&MemberLayerMoveTimings::resolved_ms);
  };
  const auto move_sites = [&] {
    move_type_sites(index, held_rows.references, document, sites_shift, whole);
    lap(&MemberLayerMoveTimings::type_sites_ms);
  };
  const auto move_names = [&] {
    names_moved = move_name_ranges(index.documents, document, move_range, element_count, true, library_names);
    lap(&MemberLayerMoveTimings::name_ranges_ms);
  };
  const auto move_positions = [&] {
    positions_moved = move_position_tables(index, held_rows.references, held, document, move_range, shift);
    lap(&MemberLayerMoveTimings::positions_ms);
    findings_moved = move_findings(derived, model.positions[document].identity, move_range);
    lap(&MemberLayerMoveTimings::findings_ms);
  };
  move_rows();
  move_resolved();
  move_sites();
  move_names();
  move_positions();
  if (rows_shift.broken() || resolved_shift.broken() || sites_shift.broken() || !names_moved || !positions_moved ||
      !findings_moved) {
    return std::nullopt;
  }
  index.contextual_memo = index.contextual_memo.over_documents(derived.parsed_documents);
  index.diagram_tables = index::QueryTablesMemo();
  lap(&MemberLayerMoveTimings::memo_ms);
  return derived;
}


std::optional<SemanticPublication> derive_layout_edit_publication(const SemanticPublication& previous,
                                                                  const PublicationBuildRequest& request,
                                                                  LayoutEditTimings* timings) {
  // Adds the time since the last mark to `field` of `timings` (none: only
  // marks the time).
  auto mark = std::chrono::steady_clock::now();
  const auto lap = [&](double LayoutEditTimings::*field) {
    if (timings == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (field != nullptr) timings->*field += std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
  };
  // 1. The same kind of build: the editor's, over the same library.
  if (request.retention != RetentionPolicy::keep_all() || request.evaluation_disabled ||
      !request.check_scope_entries.empty()) {
    return std::nullopt;
  }
  if (previous.identity.build_tag != request.identity.build_tag ||
      previous.identity.identity_texts != request.identity.identity_texts ||
      previous.identity.library_baseline != request.identity.library_baseline) {
    return std::nullopt;
  }
  const library::LibraryStratum* stratum = request.library_stratum.get();
  const index::PublicationIndex* library =
      stratum != nullptr && stratum->seed.publication ? &stratum->seed.publication->index() : nullptr;
  if (previous.index().library.get() != library) return std::nullopt;

  // 2. The same documents in the same order, one text changed.
  const lower::FrozenLoweredModel& model = previous.model();
  const std::size_t held = stratum != nullptr ? stratum->documents.size() : 0;
  if (model.positions.size() != held + request.sources.size() ||
      previous.parsed_documents.size() != model.positions.size()) {
    return std::nullopt;
  }
  // A publication built on the stratum's library rows (the same library
  // index) found its first documents to be the library's, URI by URI, when
  // it was built; they are the stratum's when the stratum's documents are
  // its lowering's: not compared again (but in builds with checks). A
  // document still holding the stratum's parse holds its text.
  const bool on_stratum = library != nullptr && library->model.positions.size() == held &&
                          stratum->documents_match_lowering();
#ifdef NDEBUG
  constexpr bool kChecked = false;
#else
  constexpr bool kChecked = true;
#endif
  for (std::size_t d = 0; d < held; ++d) {
    if ((!on_stratum || kChecked) && model.positions[d].identity != stratum->documents[d].uri) {
      if (on_stratum) throw index::InternalError("layout edit: a publication on the stratum names other documents");
      return std::nullopt;
    }
    const syntax::SharedParsedSource& parsed = previous.parsed_documents[d];
    if (!parsed || (parsed != stratum->documents[d].syntax && parsed->digest() != stratum->documents[d].digest)) {
      return std::nullopt;
    }
  }
  std::vector<const BuildSource*> sorted;
  sorted.reserve(request.sources.size());
  for (const BuildSource& source : request.sources) sorted.push_back(&source);
  std::stable_sort(sorted.begin(), sorted.end(), [](const BuildSource* a, const BuildSource* b) {
    const auto ra = source_kind_rank(static_cast<std::uint8_t>(a->kind));
    const auto rb = source_kind_rank(static_cast<std::uint8_t>(b->kind));
    return ra != rb ? ra < rb : a->uri < b->uri;
  });
  std::optional<std::size_t> edited;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::size_t d = held + i;
    const BuildSource& source = *sorted[i];
    const syntax::SharedParsedSource& before = previous.parsed_documents[d];
    if (model.positions[d].identity != source.uri || !before ||
        before->dialect_byte() != static_cast<std::uint8_t>(source.dialect) ||
        model.positions[d].source_domain != static_cast<std::uint8_t>(source.kind)) {
      return std::nullopt;
    }
    if (before->digest() == source.digest) continue;
    if (edited) return std::nullopt;
    edited = i;
  }
  if (!edited) return std::nullopt;
  const DocumentIdx document = static_cast<DocumentIdx>(held + *edited);
  const syntax::SharedParsedSource& before = previous.parsed_documents[document];
  // Either only blanks and notes changed, or the body of one comment: told
  // from the two texts (their one run of changed bytes) before a parse pass
  // is opened for the new one, so that a change of a token (a letter typed
  // into a name) costs no pass that notes every document of the build (the
  // build that follows opens its own).
  const std::optional<std::string_view> edited_text = text_of_source(*sorted[*edited]);
  if (!edited_text || before->tree_released()) return std::nullopt;
  bool layout_only = false;
  {
    const std::string_view old_text = before->text();
    const std::size_t prefix = sysml_parser::common_prefix_length(old_text, *edited_text);
    const std::size_t suffix = sysml_parser::common_suffix_length(old_text, *edited_text, prefix);
    const auto start = static_cast<std::uint32_t>(prefix);
    const auto old_end = static_cast<std::uint32_t>(old_text.size() - suffix);
    const auto new_end = static_cast<std::uint32_t>(edited_text->size() - suffix);
    const std::uint32_t scan_from = sysml_parser::layout_scan_start(before->output(), start);
    layout_only = sysml_parser::only_layout_between(old_text, *edited_text, start, old_end, new_end, scan_from);
    if (!layout_only &&
        !sysml_parser::only_comment_body_between(old_text, *edited_text, start, old_end, new_end, scan_from)) {
      return std::nullopt;
    }
  }
  // The parse is asked for in a parse pass of its own, as a build asks for
  // its parses, every other source and the stratum's documents noted: the
  // memo then keeps what the next build reads and lets go of the texts
  // typed through (a run of moved publications holds no parse of each).
  syntax::SharedParsedSource after;
  {
    struct ParsePass {
      syntax::SyntaxAuthority* authority;
      ~ParsePass() {
        if (authority != nullptr) authority->finish_parse_pass();
      }
    } pass{request.syntax_authority.get()};
    if (pass.authority != nullptr) {
      pass.authority->begin_parse_pass();
      // The stratum's documents are noted as the layer a build notes them
      // as (held from one keystroke to the next), the sources one by one.
      if (held != 0 && !pass.authority->note_layer_again(request.library_stratum)) {
        std::vector<syntax::SyntaxKey> layer_keys;
        layer_keys.reserve(held);
        for (std::size_t d = 0; d < held; ++d) {
          layer_keys.push_back(syntax::SyntaxKey{stratum->documents[d].dialect, stratum->documents[d].digest});
        }
        pass.authority->note_layer(request.library_stratum, layer_keys);
      }
      std::vector<syntax::SyntaxKey> keys;
      keys.reserve(sorted.size());
      for (const BuildSource* source : sorted) {
        keys.push_back(syntax::SyntaxKey{static_cast<std::uint8_t>(source->dialect), source->digest});
      }
      pass.authority->note_requested(keys);
    }
    lap(nullptr);
    after = parse_of_source(request, *sorted[*edited]);
  }
  lap(&LayoutEditTimings::parse_ms);
  if (!after || after->digest() != sorted[*edited]->digest || after->parser_failed() || before->parser_failed() ||
      before->tree_released()) {
    return std::nullopt;
  }

  // 3. One change, between tokens, under no text a later stage reads, away
  // from the text's syntax errors.
  const std::optional<LayoutChange> movable = movable_change(*before, *after);
  if (!movable) return std::nullopt;
  const LayoutChange change = *movable;
  LayoutShift shift(change);
  if (!parse_findings_move(*before, *after, change, shift)) return std::nullopt;
  const std::string_view old_text = before->text();
  const std::string_view new_text = after->text();
  std::optional<BodyEdit> body;
  if (!layout_only) {
    body = body_edit_between(old_text, new_text, change,
                             sysml_parser::layout_scan_start(before->output(), change.start));
    if (!body || !find_edited_annotation(model, document, *body)) return std::nullopt;
    const std::uint32_t stratum_texts = library != nullptr ? library->model.texts.size() : 0;
    if (!body_replaceable(model, stratum_texts, *body)) return std::nullopt;
  }
  if (change_reaches_read_text(model, document, change, body ? body->annotation : std::nullopt)) return std::nullopt;

  // 4. The previous publication, its document's positions moved.
  lap(&LayoutEditTimings::checks_ms);
  SemanticPublication derived = previous;
  lap(&LayoutEditTimings::copy_ms);
  // The layer's documents keep its findings only while the one moved is
  // not among them.
  if (document < derived.findings_layer_documents) {
    derived.findings_layer.reset();
    derived.findings_layer_documents = 0;
  }
  index::PublicationIndex& index = derived.index();
  shift_lowered_rows(index.model, document, shift, change.start);
  index.model.positions[document].line_index = after->line_index();
  derived.parsed_documents[document] = after;
  derived.identity = request.identity;
  // The edited body's text, under the id it had: every reader (the
  // element tables, the documentation queries, the export) reads it there.
  lap(&LayoutEditTimings::lowered_rows_ms);
  if (body && body->annotation) {
    const lower::TextId id = index.model.tables.textual_annotations[*body->annotation].body;
    if (!index.model.texts.replace_text(id, body->new_body)) return std::nullopt;
  }
  lap(&LayoutEditTimings::text_ms);

  move_resolved_expressions(index, index.model.tables.elements, document, shift, RowsFrom{});

  lap(&LayoutEditTimings::expressions_ms);

  move_type_sites(index, index.model.tables.references, document, shift, RowsFrom{});
  if (shift.broken()) return std::nullopt;
  lap(&LayoutEditTimings::type_sites_ms);

  // The documents' position tables, made by their first reader over the
  // new parses; the name ranges moved; the contextual readings made again
  // by their first reader.
  if (!index::defer_positions_over(index.documents, derived.parsed_documents)) return std::nullopt;
  if (!move_name_ranges(index.documents, document, EditorRangeShift(before->line_index(), after->line_index(), shift, change),
                        index.model.tables.elements.size(), false)) {
    return std::nullopt;
  }
  index.contextual_memo = index.contextual_memo.over_documents(derived.parsed_documents);
  index.diagram_tables = index::QueryTablesMemo();
  lap(&LayoutEditTimings::positions_ms);

  // 5. The findings: the document's, and every related location in it.
  if (!move_findings(derived, model.positions[document].identity,
                     EditorRangeShift(before->line_index(), after->line_index(), shift, change))) {
    return std::nullopt;
  }
  lap(&LayoutEditTimings::findings_ms);
  return derived;
}

std::optional<std::string> derived_publication_difference(const SemanticPublication& derived,
                                                          const SemanticPublication& built) {
  if (!(derived.identity == built.identity)) return std::string("the identity differs");
  if (derived.completeness_flags != built.completeness_flags || derived.flags != built.flags) {
    return std::string("the completeness differs");
  }
  const index::PublicationIndex& a = derived.index();
  const index::PublicationIndex& b = built.index();
  bool tables_differ = false;
  std::string table;
  lower::for_each_lowered_table([&](const char* name, auto member) {
    if (!tables_differ && !(a.model.tables.*member == b.model.tables.*member)) {
      tables_differ = true;
      table = name;
    }
  });
  if (tables_differ) return "the lowered table " + table + " differs";
  // The texts under their ids: a body left as it was, or under another id,
  // shows here, and in what the documentation queries and the export read.
  const auto& annotations = a.model.tables.textual_annotations;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    const lower::TextId body = annotations[i].body;
    if (a.model.texts.text(body) != b.model.texts.text(body)) {
      return "the body of textual annotation " + std::to_string(i) + " differs";
    }
  }
  if (!(a.model.texts == b.model.texts)) return std::string("the text pool differs");
  if (!(a.model.paths == b.model.paths)) return std::string("the path pool differs");
  if (!(a.qualified_names == b.qualified_names)) return std::string("the qualified names differ");
  if (!(a.elements == b.elements)) return std::string("the element tables differ");
  if (!(a.model.positions == b.model.positions)) return std::string("a line index differs");
  if (!(a.documents.name_ranges == b.documents.name_ranges)) return std::string("the name ranges differ");
  {
    // The position tables (each made by its first reader when deferred),
    // and each reference's segment ranges as read through its run.
    const index::PositionTables x = index::position_tables(a.documents, a.model);
    const index::PositionTables y = index::position_tables(b.documents, b.model);
    if (x.positions.size() != y.positions.size()) return std::string("the position tables differ in number");
    for (std::size_t d = 0; d < x.positions.size(); ++d) {
      const index::DocumentPositions& p = x.positions[d];
      const index::DocumentPositions& q = y.positions[d];
      if (p.references != q.references || p.names != q.names || p.elements != q.elements ||
          p.element_skips != q.element_skips) {
        return "the position entries of document " + std::to_string(d) + " differ";
      }
    }
    if (x.reference_segments.size() != y.reference_segments.size()) {
      return std::string("the segment ranges differ in number");
    }
    for (std::size_t r = 0; r < x.reference_segments.size(); ++r) {
      const index::RangeRow u = x.reference_segments[r];
      const index::RangeRow v = y.reference_segments[r];
      bool same = u.end - u.start == v.end - v.start && u.end <= x.segment_ranges.size() &&
                  v.end <= y.segment_ranges.size();
      for (std::uint32_t k = 0; same && k < u.end - u.start; ++k) {
        same = x.segment_ranges[u.start + k] == y.segment_ranges[v.start + k];
      }
      if (!same) return "the segment ranges of reference " + std::to_string(r) + " differ";
    }
  }
  if (a.resolved_expressions.expressions.size() != b.resolved_expressions.expressions.size()) {
    return std::string("the resolved expressions differ in number");
  }
  for (std::size_t e = 0; e < a.resolved_expressions.expressions.size(); ++e) {
    const auto& x = a.resolved_expressions.expressions[e];
    const auto& y = b.resolved_expressions.expressions[e];
    if (x.has_value() != y.has_value()) return "the resolved expression of element " + std::to_string(e) + " differs";
    if (!x) continue;
    if (x->root != y->root || x->node_count != y->node_count || x->document != y->document ||
        x->status != y->status || x->has_root != y->has_root || static_cast<bool>(x->nodes) != static_cast<bool>(y->nodes) ||
        (x->nodes && !(*x->nodes == *y->nodes))) {
      return "the resolved expression of element " + std::to_string(e) + " differs";
    }
  }
  if (!(a.type_tables == b.type_tables)) return std::string("the type tables differ");
  if (!(a.quantity_dimensions == b.quantity_dimensions)) return std::string("the dimension conflicts differ");
  if (derived.parsed_documents.size() != built.parsed_documents.size()) return std::string("the parses differ");
  for (std::size_t d = 0; d < derived.parsed_documents.size(); ++d) {
    const auto& x = derived.parsed_documents[d];
    const auto& y = built.parsed_documents[d];
    if (static_cast<bool>(x) != static_cast<bool>(y) || (x && (x->digest() != y->digest() || x->text() != y->text()))) {
      return "the parse of document " + std::to_string(d) + " differs";
    }
  }
  if (derived.diagnostic_ranges.size() != built.diagnostic_ranges.size() ||
      derived.diagnostics.size() != built.diagnostics.size()) {
    return std::string("the findings differ in number");
  }
  for (std::size_t i = 0; i < derived.diagnostics.size(); ++i) {
    if (!(derived.diagnostics[i] == built.diagnostics[i])) {
      const auto& x = derived.diagnostics[i];
      return "finding " + std::to_string(i) + " (" + std::string(std::string_view(x.message)) + " at " +
             std::to_string(x.range.start_line) + ":" + std::to_string(x.range.start_character) + ") differs";
    }
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::pipeline
