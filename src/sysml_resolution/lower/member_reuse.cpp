#include "lower/member_reuse.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "lower/construct.hpp"

#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_resolution::lower {
namespace member_reuse_impl {

constexpr std::uint32_t kUnmapped = UINT32_MAX;
// Positions in `for_each_lowered_table` order.
constexpr std::size_t kElementTable = 0;
constexpr std::size_t kReferenceTable = 3;

// Moves every span of a copied expression tree at or after the change by
// its bytes and lines (a span before it is a placeholder and stays).
class ExpressionShift final : public sysml_parser::SyntaxVisitorMut {
 public:
  explicit ExpressionShift(const syntax::RootChange& change) : change_(change) {}
  void visit_span(Span& span) override {
    if (span.offset < change_.shifted_from) return;
    span.offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.offset) + change_.bytes);
    span.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.line) + change_.lines);
  }

 private:
  const syntax::RootChange& change_;
};

// Copies the blocks of the unchanged root elements from the lowering
// before into the model, one block at a time, in the order a whole lowering
// makes them. Every index, text, path and position is translated; the
// first one that cannot be marks the copy as given up.
class BlockCopier {
 public:
  /// `dropped` marks, per root element, the ones whose blocks are not
  /// copied (the changed one, lowered afresh; or those a subset leaves
  /// out): a row naming one of their rows gives up. With `recount`, the
  /// anonymous ordinals of root elements are counted again as the copy
  /// goes (the changed element may have become or stopped being one); else
  /// they stay the lowering's.
  BlockCopier(const LoweredDocument& before, const MemberLayout& layout, const syntax::RootChange& change,
              LoweredModel& model, MemberLayout& made, std::vector<std::uint8_t> dropped, bool recount)
      : BlockCopier(before, layout, change, model, made, layout.marks, made.marks, pieces_of(layout, dropped),
                    after_of(layout, change), recount) {}

  /// The same over any pieces: `old_marks` where each piece begins in the
  /// lowering before (and the end), `new_marks` where each placed piece
  /// begins now (pushed by the caller before each piece, copied or not),
  /// `dropped` the pieces not copied, `after` those after the change. With
  /// `enclosing` (the changed member's span before), every span is moved as
  /// the text moved, one around the changed member grown by the change.
  BlockCopier(const LoweredDocument& before, const MemberLayout& layout, const syntax::RootChange& change,
              LoweredModel& model, MemberLayout& made, std::vector<BlockMark> old_marks,
              std::vector<BlockMark>& new_marks, std::vector<std::uint8_t> dropped, std::vector<std::uint8_t> after,
              bool recount, std::optional<Span> enclosing = std::nullopt)
      : before_(before),
        layout_(layout),
        change_(change),
        model_(model),
        made_(made),
        old_marks_(std::move(old_marks)),
        new_marks_(new_marks),
        dropped_(std::move(dropped)),
        after_(std::move(after)),
        recount_(recount),
        enclosing_(enclosing),
        texts_(before.texts.size(), kUnmapped),
        paths_(before.paths.size(), kUnmapped) {}

  static std::vector<std::uint8_t> pieces_of(const MemberLayout& layout, const std::vector<std::uint8_t>& per_root) {
    std::vector<std::uint8_t> pieces(3 * std::size_t{layout.roots});
    for (std::size_t p = 0; p < pieces.size(); ++p) pieces[p] = per_root[p % layout.roots];
    return pieces;
  }
  static std::vector<std::uint8_t> after_of(const MemberLayout& layout, const syntax::RootChange& change) {
    std::vector<std::uint8_t> pieces(3 * std::size_t{layout.roots});
    for (std::size_t p = 0; p < pieces.size(); ++p) pieces[p] = p % layout.roots > change.root ? 1 : 0;
    return pieces;
  }

  [[nodiscard]] bool given_up() const noexcept { return given_up_; }

  /// Lets an element index into a dropped piece name that row where the
  /// dropped pieces' rows lie when they alone are copied (the pieces
  /// copied here left out before it): each such row is listed once in
  /// `rows`, in the order first named, and named here as
  /// `first_outside + k` for its place `k` in the list.
  void name_outside(std::vector<ElementIdx>& rows, ElementIdx first_outside) {
    outside_ = &rows;
    first_outside_ = first_outside;
  }

  /// Lets an element index at or past `count` (a row outside the rows
  /// copied, which the lowering before names as `count + k`) stay as it is:
  /// the rows made must then be as many as before.
  void keep_outside(ElementIdx count) { kept_outside_from_ = count; }

  /// Copies piece `block`, whose mark in the new layout is the last one.
  Status copy(std::size_t block) {
    block_ = block;
    shifted_ = after_[block] != 0 && (change_.bytes != 0 || change_.lines != 0);
    renumbered_ = after_[block] != 0 && change_.records != 0;
    const BlockMark& from = old_marks_[block];
    const BlockMark& to = old_marks_[block + 1];
    if (Status s = replay_texts(from.texts, to.texts); !s.ok() || given_up_) return s;
    if (Status s = replay_paths(from.paths, to.paths); !s.ok() || given_up_) return s;
    copy_rows(from, to);
    return Status::success();
  }

  /// The element `old` of the lowering before where it lies now (none when
  /// it lies in no piece placed and copied).
  std::optional<ElementIdx> element_now(ElementIdx old) {
    const bool was = given_up_;
    const ElementIdx now = moved(old, kElementTable);
    const bool failed = given_up_ && !was;
    given_up_ = was;
    if (failed) return std::nullopt;
    return now;
  }

 private:
  // The texts the block interned, interned again in the same order: each
  // gets the id a whole lowering of the new text gives it.
  Status replay_texts(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      const TextId old = layout_.texts[i];
      if (old >= texts_.size()) return give_up();
      if (texts_[old] != kUnmapped) {
        made_.texts.push_back(texts_[old]);
        continue;
      }
      const auto text = before_.texts.text(old);
      if (!text) return give_up();
      auto id = model_.texts.intern(*text);
      if (!id.ok()) return id.error();
      texts_[old] = id.value();
    }
    return Status::success();
  }

  Status replay_paths(std::uint32_t from, std::uint32_t to) {
    std::vector<TextId> segments;
    for (std::uint32_t i = from; i < to; ++i) {
      const PathId old = layout_.paths[i];
      if (old >= paths_.size()) return give_up();
      if (paths_[old] != kUnmapped) {
        made_.paths.push_back(paths_[old]);
        continue;
      }
      const auto path = before_.paths.path(old);
      if (!path) return give_up();
      segments.clear();
      for (const TextId segment : path->segments) {
        segments.push_back(text(segment));
        if (given_up_) return Status::success();
      }
      auto id = model_.paths.intern(segments, path->flag);
      if (!id.ok()) return id.error();
      paths_[old] = id.value();
    }
    return Status::success();
  }

  Status give_up() {
    given_up_ = true;
    return Status::success();
  }

  // The new index of an old element or reference: its block found among
  // the old marks (the current block first), moved to where that block
  // begins now. An index into the changed element's blocks, or into a
  // block not placed yet, gives up.
  std::uint32_t moved(std::uint32_t old, std::size_t table) {
    if (table == kElementTable && old >= kept_outside_from_) return old;
    const auto begins = [&](std::size_t block) { return old_marks_[block].rows[table]; };
    std::size_t block = block_;
    if (!(begins(block) <= old && old < begins(block + 1))) {
      const auto found = std::partition_point(old_marks_.begin(), old_marks_.end(),
                                              [&](const BlockMark& mark) { return mark.rows[table] <= old; });
      block = static_cast<std::size_t>(found - old_marks_.begin());
      if (block == 0 || block >= old_marks_.size()) {
        given_up_ = true;
        return 0;
      }
      --block;
    }
    if (outside_ != nullptr && table == kElementTable && block < dropped_.size() && dropped_[block] != 0) {
      return outside(old, block);
    }
    if (block > block_ || block >= new_marks_.size() || dropped_[block] != 0) {
      given_up_ = true;
      return 0;
    }
    return old - begins(block) + new_marks_[block].rows[table];
  }
  // The dropped element `old` (in piece `block`) as an outside row.
  ElementIdx outside(ElementIdx old, std::size_t block) {
    std::uint32_t copied_before = 0;
    for (std::size_t p = 0; p < block; ++p) {
      if (dropped_[p] == 0) copied_before += old_marks_[p + 1].rows[kElementTable] - old_marks_[p].rows[kElementTable];
    }
    const ElementIdx there = old - copied_before;
    const auto found = std::find(outside_->begin(), outside_->end(), there);
    const auto k = static_cast<ElementIdx>(found - outside_->begin());
    if (found == outside_->end()) outside_->push_back(there);
    return first_outside_ + k;
  }
  ElementIdx element(ElementIdx old) { return moved(old, kElementTable); }
  ReferenceIdx reference(ReferenceIdx old) { return moved(old, kReferenceTable); }
  template <class T>
  CompactOptional<T> element(const CompactOptional<T>& old) {
    return old ? CompactOptional<T>(element(*old)) : CompactOptional<T>();
  }
  std::optional<ReferenceIdx> reference(const std::optional<ReferenceIdx>& old) {
    return old ? std::optional<ReferenceIdx>(reference(*old)) : std::nullopt;
  }
  CompactOptional<ReferenceIdx> reference(const CompactOptional<ReferenceIdx>& old) {
    return old ? CompactOptional<ReferenceIdx>(reference(*old)) : CompactOptional<ReferenceIdx>();
  }
  TextId text(TextId old) {
    if (old >= texts_.size() || texts_[old] == kUnmapped) {
      given_up_ = true;
      return 0;
    }
    return texts_[old];
  }
  std::optional<TextId> text(const std::optional<TextId>& old) {
    return old ? std::optional<TextId>(text(*old)) : std::nullopt;
  }
  CompactOptional<TextId> text(const CompactOptional<TextId>& old) {
    return old ? CompactOptional<TextId>(text(*old)) : CompactOptional<TextId>();
  }
  PathId path(PathId old) {
    if (old >= paths_.size() || paths_[old] == kUnmapped) {
      given_up_ = true;
      return 0;
    }
    return paths_[old];
  }

  void shift(Span& span) noexcept {
    if (enclosing_) {
      // Any piece: a span past the changed member moves, one around it
      // grows, one that reaches into it cannot be had.
      const std::uint32_t end = span.offset + span.len;
      if (span.offset >= change_.shifted_from) {
        span.offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.offset) + change_.bytes);
        span.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.line) + change_.lines);
      } else if (end > enclosing_->offset) {
        if (span.offset <= enclosing_->offset && end >= enclosing_->end()) {
          span.len = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.len) + change_.bytes);
        } else {
          given_up_ = true;
        }
      }
      return;
    }
    if (!shifted_ || span.offset < change_.shifted_from) return;
    span.offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.offset) + change_.bytes);
    span.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.line) + change_.lines);
  }
  // A bound's span, and the parser records of the names it reads.
  void shift(BoundDetail& bound) {
    shift(bound.span);
    for (std::uint32_t& record : bound.references) renumber(record);
  }
  void shift(LoweredMultiplicityRange& range) {
    shift(range.span);
    shift(range.lower_detail);
    if (range.upper_detail) shift(*range.upper_detail);
  }
  void shift(std::optional<LoweredMultiplicityRange>& range) {
    if (range) shift(*range);
  }
  // A parser record of a root element after the changed one, numbered as
  // the new parse numbers it (one before the changed element's stays; one
  // of the changed element's, which the new parse replaced, gives up).
  void renumber(std::uint32_t& record) {
    if ((!renumbered_ && !(enclosing_ && change_.records != 0)) || record == kNoParserRecord || record < change_.changed_records_from) return;
    const std::int64_t moved = std::int64_t{record} + change_.records;
    if (record < change_.records_from || moved < 0 || moved >= std::int64_t{kNoParserRecord}) {
      given_up_ = true;
      return;
    }
    record = static_cast<std::uint32_t>(moved);
  }
  void shift_expression(LoweredExpression& expression) {
    expression.element = element(expression.element);
    if ((!shifted_ && !renumbered_) || !expression.expression) return;
    std::shared_ptr<sysml_parser::ExpressionNode> copy;
    {
      // Every record the tree holds renumbered as it is copied.
      const sysml_parser::RenumberedCopies renumbering(change_.changed_records_from, change_.records_from,
                                                       renumbered_ ? change_.records : 0);
      copy = std::make_shared<sysml_parser::ExpressionNode>(*expression.expression);
      if (renumbering.broken()) given_up_ = true;
    }
    if (shifted_) {
      ExpressionShift moved(change_);
      moved.visit_Expression(*copy);
    }
    expression.expression = std::move(copy);
  }

  void translate(ElementRow& row) {
    shift(row.span);
    row.owner = element(row.owner);
    if (row.name_state == NameState::Interned) row.name = text(row.name);
    if (recount_ && !row.owner && row.anonymous_ordinal) {
      // A root element's ordinal counts the anonymous root elements before
      // it, the changed one's among them.
      std::uint32_t& counter = model_.anonymous_counters.at(
          std::nullopt, AnonymousSlot{0, row.kind, row.name_state == NameState::Synthetic});
      row.anonymous_ordinal = counter++;
    }
  }
  void translate(ElementDetail& d) {
    d.short_name = text(d.short_name);
    d.result_feature = element(d.result_feature);
    if (d.multiplicity) shift(*d.multiplicity);
    if (!d.rare_box.boxed()) return;
    RareDetail& r = d.edit_rare();
    r.implied_name = text(r.implied_name);
    r.default_source = element(r.default_source);
    if (r.then_source.state == 0 || r.then_source.state == 1) r.then_source.element = element(r.then_source.element);
    if (r.cross_feature) r.cross_feature = std::pair(element(r.cross_feature->first), element(r.cross_feature->second));
    if (r.first_member) r.first_member = std::pair(element(r.first_member->first), element(r.first_member->second));
    r.rendered_reference = reference(r.rendered_reference);
    if (r.end_multiplicities) {
      shift(r.end_multiplicities->first);
      shift(r.end_multiplicities->second);
    }
  }
  void translate(MembershipEntry& r) {
    shift(r.span);
    r.member = element(r.member);
  }
  void translate(ReferenceRow& r) {
    shift(r.span);
    renumber(r.qualified_reference);
    r.operand_text = text(r.operand_text);
    if (!r.steps.empty()) {
      for (ReferenceStep& step : r.steps.edit()) {
        step.id = step.kind == StepKind::Element ? element(step.id) : reference(step.id);
      }
    }
    r.element = element(r.element);
    r.path = path(r.path);
  }
  void translate(ReferencePair& r) {
    shift(r.span);
    r.first = reference(r.first);
    r.second = reference(r.second);
  }
  void translate(TextualAnnotation& r) {
    shift(r.span);
    r.locale = text(r.locale);
    r.language = text(r.language);
    r.element = element(r.element);
    r.body = text(r.body);
  }
  void translate(FeatureValueRow& r) {
    shift(r.span);
    r.feature = element(r.feature);
    r.expression = element(r.expression);
    r.result = element(r.result);
  }
  void translate(OperandList& r) {
    r.expression = element(r.expression);
    r.result = element(r.result);
  }
  void translate(OperandEntry& r) {
    r.expression = element(r.expression);
    r.operand = element(r.operand);
    r.operand_result = element(r.operand_result);
  }
  void translate(ExpressionPair& r) {
    r.expression = element(r.expression);
    r.result = element(r.result);
  }
  void translate(ChainFeatures& r) {
    r.expression = element(r.expression);
    r.result = element(r.result);
    r.first = element(r.first);
    r.second = element(r.second);
    r.third = element(r.third);
  }
  void translate(AnnotationLink& r) {
    r.annotating = element(r.annotating);
    r.annotated = element(r.annotated);
  }
  void translate(SkippedMember& r) { shift(r.span); }
  void translate(RecoveredMemberSpan& r) { shift(r.span); }
  void translate(LoweredExpression& r) { shift_expression(r); }
  void translate(QuantityUnit& r) {
    shift(r.span);
    r.element = element(r.element);
    r.unit_text = text(r.unit_text);
  }
  void translate(FilterCondition& r) {
    shift(r.span);
    r.owner = element(r.owner);
    shift_expression(r.expression);
  }
  void translate(InvocationRow& r) {
    shift(r.span);
    r.expression = element(r.expression);
    r.callee = reference(r.callee);
  }
  void translate(TriggerRow& r) {
    if (r.form == trigger_form::kReference) r.value = reference(r.value);
    r.expression = element(r.expression);
  }
  void translate(ExpressionCheck& r) { r.element = element(r.element); }
  void translate(AssignmentRow& r) {
    r.target = reference(r.target);
    r.assign = element(r.assign);
    r.parameter = element(r.parameter);
    r.feature = element(r.feature);
    r.ref = element(r.ref);
  }
  void translate(OwnershipLink& r) {
    switch (r.kind) {
      case end_kind::kElement: r.first = element(r.first); break;
      case end_kind::kReference: r.first = reference(r.first); break;
      case end_kind::kElementAndReference:
        r.first = element(r.first);
        r.second = reference(r.second);
        break;
      default: given_up_ = true; break;
    }
    r.owner = element(r.owner);
  }

  void copy_rows(const BlockMark& from, const BlockMark& to) {
    std::size_t t = 0;
    for_each_lowered_table([&](const char*, auto member) {
      const auto& rows = before_.tables.*member;
      auto& into = model_.tables.*member;
      for (std::uint32_t i = from.rows[t]; i < to.rows[t] && !given_up_; ++i) translate(into.emplace_back(rows[i]));
      ++t;
    });
  }

  const LoweredDocument& before_;
  const MemberLayout& layout_;
  const syntax::RootChange& change_;
  LoweredModel& model_;
  MemberLayout& made_;
  std::vector<BlockMark> old_marks_;
  std::vector<BlockMark>& new_marks_;
  std::vector<std::uint8_t> dropped_;
  std::vector<std::uint8_t> after_;
  bool recount_;
  std::optional<Span> enclosing_;
  std::vector<TextId> texts_;
  std::vector<PathId> paths_;
  std::size_t block_ = 0;
  bool shifted_ = false;
  bool renumbered_ = false;
  bool given_up_ = false;
  std::vector<ElementIdx>* outside_ = nullptr;
  ElementIdx first_outside_ = 0;
  ElementIdx kept_outside_from_ = kUnmapped;
};

// Whether `marks` never go back in any table or log.
bool marks_ascend(const std::vector<BlockMark>& marks) {
  for (std::size_t p = 0; p + 1 < marks.size(); ++p) {
    for (std::size_t t = 0; t < kLoweredTableCount; ++t) {
      if (marks[p].rows[t] > marks[p + 1].rows[t]) return false;
    }
    if (marks[p].texts > marks[p + 1].texts || marks[p].paths > marks[p + 1].paths) return false;
  }
  return true;
}

// Whether `layout` describes `before`: its marks, in order, end at its
// tables' and logs' ends.
bool layout_describes(const LoweredDocument& before, const MemberLayout& layout) {
  const std::size_t n = layout.roots;
  if (layout.marks.size() != 3 * n + 1 || layout.pending.size() != n + 1) return false;
  const BlockMark& end = layout.marks.back();
  std::size_t t = 0;
  bool fits = end.texts == layout.texts.size() && end.paths == layout.paths.size();
  for_each_lowered_table([&](const char*, auto member) { fits = fits && end.rows[t++] == (before.tables.*member).size(); });
  for (std::size_t b = 0; b + 1 < layout.marks.size() && fits; ++b) {
    for (std::size_t i = 0; i < kLoweredTableCount; ++i) fits = fits && layout.marks[b].rows[i] <= layout.marks[b + 1].rows[i];
    fits = fits && layout.marks[b].texts <= layout.marks[b + 1].texts && layout.marks[b].paths <= layout.marks[b + 1].paths;
  }
  return fits;
}

// Whether `layout` describes `before` and can take `change` of a text with
// `roots` root elements.
bool layout_fits(const LoweredDocument& before, const MemberLayout& layout, const syntax::RootChange& change,
                 std::size_t roots) {
  const std::size_t n = layout.roots;
  if (n < 2 || n != roots || change.roots != n || change.root >= n || !layout_describes(before, layout)) return false;
  // A bare metadata prefix waiting at the changed element's bounds or at
  // the end ties its blocks to their neighbours'.
  return layout.pending[change.root] == 0 && layout.pending[change.root + 1] == 0 && layout.pending[n] == 0;
}

// Notes in the layout what the model interns while it lives (the texts
// and paths a block copied or lowered adds), whatever way the walk ends.
struct InternedLog {
  LoweredModel& model;
  InternedLog(LoweredModel& logged, MemberLayout& layout) : model(logged) {
    model.texts.log_interned(&layout.texts);
    model.paths.log_interned(&layout.paths);
  }
  InternedLog(const InternedLog&) = delete;
  InternedLog& operator=(const InternedLog&) = delete;
  ~InternedLog() {
    model.texts.log_interned(nullptr);
    model.paths.log_interned(nullptr);
  }
};

}  // namespace member_reuse_impl

namespace {

// The walk both relowerings share, in the layout's order of blocks: the
// changed root element (`change.root`) lowered again over the new text, the
// other root elements but the `dropped` ones copied from `before` and moved
// past the change. `whole`: no root element is dropped, so the rows are the
// whole text's and the copier counts them as the whole lowering does; else
// an anonymous root element lowered again refuses, its ordinal counting the
// root elements left out.
Lowered<std::optional<LaidOutDocument>> relower_blocks(const LoweredDocument& before, const MemberLayout& layout,
                                                      const SharedParsedSource& source, std::uint8_t dialect,
                                                      const syntax::RootChange& change,
                                                      const std::vector<std::uint8_t>& dropped, bool whole) {
  using member_reuse_impl::BlockCopier;
  using document_impl::block_mark;
  const sysml_parser::ParseOutput& output = source->output();
  const std::size_t n = layout.roots;
  const std::size_t r = change.root;

  LoweredModel model;
  auto document = insert_document_row(model, "", 0, dialect, empty_text_digest(), source, {});
  if (!document.ok()) return document.error();
  if (whole) document_impl::reserve_lowering(model, output.qualified_names.size(), source->text().size());
  LaidOutDocument made;
  MemberLayout& made_layout = made.layout;
  made_layout.roots = layout.roots;
  made_layout.pending = layout.pending;
  made_layout.nested.resize(n);
  for (std::size_t k = 0; k < n && k < layout.nested.size(); ++k) {
    if (dropped[k] == 0 && k != r) made_layout.nested[k] = layout.nested[k];
  }
  made_layout.marks.reserve(layout.marks.size());
  if (whole) {
    made_layout.texts.reserve(layout.texts.size() + 64);
    made_layout.paths.reserve(layout.paths.size() + 16);
  }
  const member_reuse_impl::InternedLog interned_log(model, made_layout);

  // The copier skips the changed element's blocks too: they are lowered.
  std::vector<std::uint8_t> skipped = dropped;
  skipped[r] = 1;
  BlockCopier copier(before, layout, change, model, made_layout, std::move(skipped), whole);
  MultiplicityBoundScope bounds;
  // The changed element's walk, then its share of each pass.
  for (std::size_t section = 0; section < 3; ++section) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t block = section * n + k;
      made_layout.marks.push_back(block_mark(model, made_layout));
      if (dropped[k] != 0) continue;
      if (k != r) {
        if (Status s = copier.copy(block); !s.ok()) return s.error();
        if (copier.given_up()) return std::optional<LaidOutDocument>();
        continue;
      }
      Status s = Status::success();
      // The changed element's own elements (its walk's block; the blocks
      // after it are placed before its share of a pass is made).
      const ElementIdx first = made_layout.marks[r].rows[member_reuse_impl::kElementTable];
      const ElementIdx end = made_layout.marks[r + 1].rows[member_reuse_impl::kElementTable];
      switch (section) {
        case 0: {
          NestedLog log{&made_layout.nested[r], &made_layout, made_layout.marks[block], output.roots[r].span.offset, {}};
          model.nested_log = &log;
          s = document_impl::lower_root_member(model, document.value(), output.roots[r]);
          model.nested_log = nullptr;
          if (s.ok() && !model.pending_annotations.empty()) return std::optional<LaidOutDocument>();
          if (whole) break;
          const auto& elements = model.tables.elements;
          for (std::size_t e = made_layout.marks[block].rows[member_reuse_impl::kElementTable];
               s.ok() && e < elements.size(); ++e) {
            if (!elements[e].owner && elements[e].anonymous_ordinal) return std::optional<LaidOutDocument>();
          }
          break;
        }
        case 1:
          s = document_impl::split_pass(model, made_layout, made_layout.nested[r], first, made_layout.marks[block],
                                        first, end, true, [&](ElementIdx a, ElementIdx b) {
                                          return document_impl::lower_multiplicity_ranges(model, document.value(),
                                                                                          bounds, a, b);
                                        });
          break;
        default:
          s = document_impl::split_pass(model, made_layout, made_layout.nested[r], first, made_layout.marks[block],
                                        first, end, false, [&](ElementIdx a, ElementIdx b) {
                                          return document_impl::lower_conjugated_port_definitions(
                                              model, document.value(), a, b);
                                        });
          break;
      }
      if (!s.ok()) return s.error();
    }
  }
  made_layout.marks.push_back(block_mark(model, made_layout));
  document_impl::link_first_members(model, document.value(), 0);
  model.texts.log_interned(nullptr);
  model.paths.log_interned(nullptr);
  made.document = freeze_lowered_document(std::move(model), true);
  return std::optional<LaidOutDocument>(std::move(made));
}

}  // namespace

Lowered<std::optional<LaidOutDocument>> relower_changed_root(const LoweredDocument& before,
                                                            const MemberLayout& layout,
                                                            const SharedParsedSource& source, std::uint8_t dialect,
                                                            const syntax::RootChange& change) {
  if (!source || source->tree_released() || source->dialect_byte() != dialect) {
    return LoweringError::InvalidParserReference;
  }
  if (source->output().source.text().size() > kMaxRowSpanText) return LoweringError::Capacity;
  if (!member_reuse_impl::layout_fits(before, layout, change, source->output().roots.size())) {
    return std::optional<LaidOutDocument>();
  }
  return relower_blocks(before, layout, source, dialect, change, std::vector<std::uint8_t>(layout.roots, 0), true);
}

Lowered<std::optional<LaidOutDocument>> keep_root_elements(const LoweredDocument& whole, const MemberLayout& layout,
                                                          std::span<const std::uint32_t> kept) {
  using member_reuse_impl::BlockCopier;
  using document_impl::block_mark;
  const std::size_t n = layout.roots;
  if (!member_reuse_impl::layout_describes(whole, layout)) return std::optional<LaidOutDocument>();
  std::vector<std::uint8_t> dropped(n, 1);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] >= n || (i > 0 && kept[i] <= kept[i - 1])) return std::optional<LaidOutDocument>();
    dropped[kept[i]] = 0;
  }
  // A bare metadata prefix waiting between two root elements ties their
  // blocks together.
  if (std::any_of(layout.pending.begin(), layout.pending.end(), [](std::uint8_t p) { return p != 0; })) {
    return std::optional<LaidOutDocument>();
  }

  LoweredModel model;
  auto document = insert_document_row(model, "", 0, 0, empty_text_digest(), nullptr, {});
  if (!document.ok()) return document.error();
  LaidOutDocument made;
  MemberLayout& made_layout = made.layout;
  made_layout.roots = layout.roots;
  made_layout.pending = layout.pending;
  made_layout.nested.resize(n);
  for (std::size_t k = 0; k < n && k < layout.nested.size(); ++k) {
    if (dropped[k] == 0) made_layout.nested[k] = layout.nested[k];
  }
  made_layout.marks.reserve(layout.marks.size());
  const member_reuse_impl::InternedLog interned_log(model, made_layout);

  // Unchanged text: nothing moves.
  const syntax::RootChange unchanged{};
  BlockCopier copier(whole, layout, unchanged, model, made_layout, dropped, false);
  for (std::size_t block = 0; block < 3 * n; ++block) {
    made_layout.marks.push_back(block_mark(model, made_layout));
    if (dropped[block % n] != 0) continue;
    if (Status s = copier.copy(block); !s.ok()) return s.error();
    if (copier.given_up()) return std::optional<LaidOutDocument>();
  }
  made_layout.marks.push_back(block_mark(model, made_layout));
  model.texts.log_interned(nullptr);
  model.paths.log_interned(nullptr);
  made.document = freeze_lowered_document(std::move(model), true);
  return std::optional<LaidOutDocument>(std::move(made));
}

Lowered<std::optional<LaidOutDocument>> keep_package_members(const LoweredDocument& whole, const MemberLayout& layout,
                                                            std::uint32_t root, std::span<const std::uint32_t> members,
                                                            bool live, std::span<const std::uint32_t> whole_roots) {
  using member_reuse_impl::BlockCopier;
  using document_impl::block_mark;
  const std::optional<LaidOutDocument> none;
  const std::size_t n = layout.roots;
  if (!member_reuse_impl::layout_describes(whole, layout) || root >= n || layout.nested.size() != n ||
      members.empty()) {
    return none;
  }
  if (std::any_of(layout.pending.begin(), layout.pending.end(), [](std::uint8_t p) { return p != 0; })) return none;
  std::vector<std::uint8_t> whole_root(n, 0);
  for (std::size_t i = 0; i < whole_roots.size(); ++i) {
    if (whole_roots[i] >= n || whole_roots[i] == root || (i > 0 && whole_roots[i] <= whole_roots[i - 1])) return none;
    whole_root[whole_roots[i]] = 1;
  }
  const std::vector<NestedMember>& noted = layout.nested[root];
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i] >= noted.size()) return none;
    if (i > 0 && (members[i] <= members[i - 1] ||
                  noted[members[i]].offset < noted[members[i - 1]].offset + noted[members[i - 1]].len)) {
      return none;
    }
  }

  // The pieces: every root element's blocks, the root element's split
  // around each member; a member's pieces are the live ones, and so are
  // the blocks of the root elements live whole.
  const auto absolute = [](const BlockMark& base, const BlockMark& relative) {
    BlockMark mark;
    for (std::size_t t = 0; t < kLoweredTableCount; ++t) mark.rows[t] = base.rows[t] + relative.rows[t];
    mark.texts = base.texts + relative.texts;
    mark.paths = base.paths + relative.paths;
    return mark;
  };
  std::vector<BlockMark> old_marks;
  std::vector<std::uint8_t> is_member;
  std::vector<std::size_t> block_of;  // the piece each block begins with
  old_marks.reserve(3 * n + 6 * members.size() + 1);
  for (std::size_t section = 0; section < 3; ++section) {
    for (std::size_t k = 0; k < n; ++k) {
      const BlockMark& base = layout.marks[section * n + k];
      block_of.push_back(old_marks.size());
      old_marks.push_back(base);
      is_member.push_back(whole_root[k]);
      if (k != root) continue;
      for (const std::uint32_t m : members) {
        const NestedMember& member = noted[m];
        const BlockMark& begin = section == 0 ? member.walk_begin : section == 1 ? member.ranges_begin : member.ports_begin;
        const BlockMark& end = section == 0 ? member.walk_end : section == 1 ? member.ranges_end : member.ports_end;
        old_marks.push_back(absolute(base, begin));
        is_member.push_back(1);
        old_marks.push_back(absolute(base, end));
        is_member.push_back(0);
      }
    }
  }
  old_marks.push_back(layout.marks.back());
  if (!member_reuse_impl::marks_ascend(old_marks)) return none;
  std::vector<std::uint8_t> dropped(is_member.size());
  std::vector<std::uint8_t> after(is_member.size(), 0);
  ElementIdx live_elements = 0;
  for (std::size_t p = 0; p < is_member.size(); ++p) {
    dropped[p] = (is_member[p] != 0) == live ? 0 : 1;
    if (is_member[p] != 0) live_elements += old_marks[p + 1].rows[0] - old_marks[p].rows[0];
  }

  LoweredModel model;
  auto document = insert_document_row(model, "", 0, 0, empty_text_digest(), nullptr, {});
  if (!document.ok()) return document.error();
  LaidOutDocument made;
  MemberLayout& made_layout = made.layout;
  made_layout.roots = layout.roots;
  made_layout.pending = layout.pending;
  made_layout.nested.resize(n);
  if (!live) {
    for (std::size_t k = 0; k < n; ++k) {
      if (k != root && whole_root[k] == 0) made_layout.nested[k] = layout.nested[k];
    }
  }
  made_layout.marks.reserve(layout.marks.size());
  const member_reuse_impl::InternedLog interned_log(model, made_layout);

  // Unchanged text: nothing moves.
  const syntax::RootChange unchanged{};
  std::vector<BlockMark> new_marks;
  new_marks.reserve(old_marks.size());
  BlockCopier copier(whole, layout, unchanged, model, made_layout, old_marks, new_marks, dropped, after, false);
  std::vector<ElementIdx> outside;
  if (live) copier.name_outside(outside, live_elements);
  std::size_t next_block = 0;
  for (std::size_t piece = 0; piece + 1 < old_marks.size(); ++piece) {
    if (next_block < block_of.size() && block_of[next_block] == piece) {
      made_layout.marks.push_back(block_mark(model, made_layout));
      ++next_block;
    }
    new_marks.push_back(block_mark(model, made_layout));
    if (dropped[piece] != 0) continue;
    if (Status s = copier.copy(piece); !s.ok()) return s.error();
    if (copier.given_up()) return none;
  }
  made_layout.marks.push_back(block_mark(model, made_layout));
  model.texts.log_interned(nullptr);
  model.paths.log_interned(nullptr);
  if (live && model.element_count() != live_elements) return none;
  // The live rows note the members inside the live ones, as the whole
  // lowering noted them, from where the live rows' blocks begin: a change
  // inside one lowers it alone over them (`relower_changed_live_member`).
  if (live) {
    std::vector<NestedMember>& inner = made_layout.nested[root];
    // `mark` (from `whole_base`, inside the live member whose piece begins
    // at `piece_begin` there and at `piece_now` in the cut) from `cut_base`.
    const auto rebased = [](const BlockMark& mark, const BlockMark& piece_begin, const BlockMark& piece_now,
                            const BlockMark& cut_base) {
      BlockMark moved;
      for (std::size_t t = 0; t < kLoweredTableCount; ++t) {
        moved.rows[t] = piece_now.rows[t] - cut_base.rows[t] + mark.rows[t] - piece_begin.rows[t];
      }
      moved.texts = piece_now.texts - cut_base.texts + mark.texts - piece_begin.texts;
      moved.paths = piece_now.paths - cut_base.paths + mark.paths - piece_begin.paths;
      return moved;
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::uint32_t m = members[i];
      const NestedMember& outer = noted[m];
      if (outer.inner_end < m + 1 || outer.inner_end > noted.size()) return none;
      const auto first = static_cast<std::uint32_t>(inner.size());
      // The member's piece in each section.
      std::array<BlockMark, 3> now{};
      std::array<BlockMark, 3> cut_base{};
      for (std::size_t section = 0; section < 3; ++section) {
        const std::size_t piece = block_of[section * n + root] + 1 + 2 * i;
        now[section] = new_marks[piece];
        cut_base[section] = made_layout.marks[section * n + root];
      }
      const ElementIdx shift_from = outer.walk_begin.rows[0];
      const ElementIdx shift_to = now[0].rows[0] - cut_base[0].rows[0];
      const ElementIdx outer_end = outer.walk_end.rows[0];
      bool inside = true;
      const auto element = [&](std::uint32_t e) {
        if (e == OwnerState::kNone) return e;
        if (e < shift_from || e >= outer_end) inside = false;
        return e - shift_from + shift_to;
      };
      for (std::uint32_t q = m + 1; q < outer.inner_end; ++q) {
        NestedMember member = noted[q];
        member.owner = element(member.owner);
        member.inner_end = first + (member.inner_end - (m + 1));
        member.walk_begin = rebased(member.walk_begin, outer.walk_begin, now[0], cut_base[0]);
        member.walk_end = rebased(member.walk_end, outer.walk_begin, now[0], cut_base[0]);
        member.ranges_begin = rebased(member.ranges_begin, outer.ranges_begin, now[1], cut_base[1]);
        member.ranges_end = rebased(member.ranges_end, outer.ranges_begin, now[1], cut_base[1]);
        member.ports_begin = rebased(member.ports_begin, outer.ports_begin, now[2], cut_base[2]);
        member.ports_end = rebased(member.ports_end, outer.ports_begin, now[2], cut_base[2]);
        for (OwnerState* state : {&member.before, &member.after}) {
          state->then_candidate = element(state->then_candidate);
          state->last_member = element(state->last_member);
          state->last_child = element(state->last_child);
        }
        inner.push_back(std::move(member));
      }
      // A state naming a row outside the live member cannot be had from
      // its rows alone: nothing is noted.
      if (!inside) {
        inner.clear();
        break;
      }
    }
  }
  made.document = freeze_lowered_document(std::move(model), true);
  made.document.outside = std::move(outside);
  return std::optional<LaidOutDocument>(std::move(made));
}

Lowered<std::optional<LaidOutDocument>> relower_kept_root_elements(const LoweredDocument& before,
                                                                  const MemberLayout& layout,
                                                                  const SharedParsedSource& source,
                                                                  std::uint8_t dialect,
                                                                  const syntax::RootChange& change,
                                                                  std::span<const std::uint32_t> kept) {
  if (!source || source->tree_released() || source->dialect_byte() != dialect) {
    return LoweringError::InvalidParserReference;
  }
  const sysml_parser::ParseOutput& output = source->output();
  if (output.source.text().size() > kMaxRowSpanText) return LoweringError::Capacity;
  if (!member_reuse_impl::layout_fits(before, layout, change, output.roots.size())) {
    return std::optional<LaidOutDocument>();
  }
  const std::size_t n = layout.roots;
  const std::size_t r = change.root;
  std::vector<std::uint8_t> dropped(n, 1);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] >= n || (i > 0 && kept[i] <= kept[i - 1])) return std::optional<LaidOutDocument>();
    dropped[kept[i]] = 0;
  }
  if (dropped[r] != 0) return std::optional<LaidOutDocument>();
  // As for `keep_root_elements`: a bare metadata prefix waiting between two
  // root elements ties their blocks together.
  if (std::any_of(layout.pending.begin(), layout.pending.end(), [](std::uint8_t p) { return p != 0; })) {
    return std::optional<LaidOutDocument>();
  }

  return relower_blocks(before, layout, source, dialect, change, dropped, false);
}

std::optional<std::string> first_lowering_difference(const LaidOutDocument& a, const LaidOutDocument& b) {
  std::optional<std::string> found;
  for_each_lowered_table([&](const char* name, auto member) {
    if (found) return;
    const auto& x = a.document.tables.*member;
    const auto& y = b.document.tables.*member;
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (!(x[i] == y[i])) {
        found = std::string("table ") + name + ", row " + std::to_string(i);
        return;
      }
    }
    if (x.size() != y.size()) {
      found = std::string("table ") + name + ", " + std::to_string(x.size()) + " rows against " +
              std::to_string(y.size());
    }
  });
  if (found) return found;
  if (!(a.document.texts == b.document.texts)) return std::string("text pool");
  if (!(a.document.paths == b.document.paths)) return std::string("path pool");
  if (!(a.layout == b.layout)) return std::string("layout");
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::lower {
namespace document_impl {

BlockMark relative_mark(const BlockMark& mark, const BlockMark& base) {
  BlockMark relative;
  for (std::size_t t = 0; t < kLoweredTableCount; ++t) relative.rows[t] = mark.rows[t] - base.rows[t];
  relative.texts = mark.texts - base.texts;
  relative.paths = mark.paths - base.paths;
  return relative;
}

namespace {

constexpr std::uint32_t kNone = OwnerState::kNone;

std::uint32_t relative_element(const std::vector<ElementIdx>& slots, ElementIdx owner, ElementIdx base,
                               bool& blocked) {
  if (owner >= slots.size() || slots[owner] == LoweredModel::kNoElement) return kNone;
  if (slots[owner] < base) {
    blocked = true;
    return kNone;
  }
  return slots[owner] - base;
}

template <class Map>
std::optional<std::uint32_t> counter_of(const Map& map, ElementIdx owner) {
  const auto found = map.find(owner);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

template <class Map>
void set_counter(Map& map, ElementIdx owner, const std::optional<std::uint32_t>& value) {
  if (value) map[owner] = *value;
}

void set_slot(std::vector<ElementIdx>& slots, ElementIdx owner, std::uint32_t value, ElementIdx base) {
  if (value == kNone) return;
  if (slots.size() <= owner) slots.resize(std::size_t{owner} + 1, LoweredModel::kNoElement);
  slots[owner] = base + value;
}

}  // namespace

OwnerState owner_state(const LoweredModel& model, ElementIdx owner, ElementIdx base) {
  OwnerState state;
  bool blocked = !model.pending_annotations.empty() || model.pending_membership.pending() ||
                 !model.owner_substitutions.empty() || model.operand_ranges.contains(owner) ||
                 model.chain_feature_expressions.contains(owner);
  if (!model.wrapped_operands.empty()) {
    const auto from = model.wrapped_operands.lower_bound(std::pair(owner, SpanKey(Span(0, 0, 0, 0))));
    blocked = blocked || (from != model.wrapped_operands.end() && from->first.first == owner);
  }
  state.then_candidate = relative_element(model.then_candidate, owner, base, blocked);
  state.last_member = relative_element(model.last_member_by_owner, owner, base, blocked);
  state.last_child = relative_element(model.last_child, owner, base, blocked);
  state.feature_counter = owner < model.feature_counters.size() ? model.feature_counters[owner] : 0;
  model.anonymous_counters.for_each_of(owner, [&](const AnonymousSlot& slot, std::uint32_t count) {
    state.anonymous.emplace_back(slot, count);
  });
  std::sort(state.anonymous.begin(), state.anonymous.end(), [](const auto& a, const auto& b) {
    return std::tuple(a.first.document, static_cast<std::uint8_t>(a.first.kind), a.first.synthetic) <
           std::tuple(b.first.document, static_cast<std::uint8_t>(b.first.kind), b.first.synthetic);
  });
  model.reference_counters.for_each_of(owner, [&](const ReferenceKind& kind, std::uint32_t count) {
    state.references.emplace_back(kind, count);
  });
  std::sort(state.references.begin(), state.references.end(), [](const auto& a, const auto& b) {
    return static_cast<std::uint32_t>(a.first) < static_cast<std::uint32_t>(b.first);
  });
  state.counters = {counter_of(model.connection_counters, owner), counter_of(model.element_counters, owner),
                    counter_of(model.quantity_counters, owner), counter_of(model.end_counters, owner)};
  state.blocked = blocked;
  return state;
}

void restore_owner_state(LoweredModel& model, ElementIdx owner, ElementIdx base, const OwnerState& state) {
  set_slot(model.then_candidate, owner, state.then_candidate, base);
  set_slot(model.last_member_by_owner, owner, state.last_member, base);
  set_slot(model.last_child, owner, state.last_child, base);
  if (state.feature_counter != 0) {
    if (model.feature_counters.size() <= owner) model.feature_counters.resize(std::size_t{owner} + 1, 0);
    model.feature_counters[owner] = state.feature_counter;
  }
  for (const auto& [slot, count] : state.anonymous) model.anonymous_counters.at(owner, slot) = count;
  for (const auto& [kind, count] : state.references) model.reference_counters.at(owner, kind) = count;
  set_counter(model.connection_counters, owner, state.counters[0]);
  set_counter(model.element_counters, owner, state.counters[1]);
  set_counter(model.quantity_counters, owner, state.counters[2]);
  set_counter(model.end_counters, owner, state.counters[3]);
}

}  // namespace document_impl

namespace {

// The package body of a root element or of a package member, if it is a
// package.
template <class Value>
const sysml_parser::PackageBody* package_body_in(const Value& value) {
  if (const auto* p = std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageDecl>>>(&value)) {
    return &(**p).payload.body;
  }
  if (const auto* p = std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::LibraryPackageDecl>>>(&value)) {
    return &(**p).payload.body;
  }
  return nullptr;
}

// The member of the root element's packages that begins at `offset`, by
// the members around it.
const sysml_parser::Node<sysml_parser::PackageBodyElement>* package_member_at(
    const sysml_parser::Node<sysml_parser::RootElement>& root, std::uint32_t offset) {
  const sysml_parser::PackageBody* body = package_body_in(root.payload.value);
  if (body == nullptr) {
    if (const auto* element =
            std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(&root.payload.value)) {
      body = package_body_in((**element).payload.value);
    }
  }
  while (body != nullptr) {
    const auto& members = body->members;
    const auto after = std::partition_point(members.begin(), members.end(),
                                            [&](const auto& m) { return m.span.offset <= offset; });
    if (after == members.begin()) return nullptr;
    const auto& member = *(after - 1);
    if (member.span.offset == offset) return &member;
    if (member.span.end() <= offset) return nullptr;
    body = package_body_in(member.payload.value);
  }
  return nullptr;
}

std::uint32_t moved_by(std::uint32_t value, std::int64_t delta) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value) + delta);
}

std::int64_t difference(std::uint32_t a, std::uint32_t b) { return std::int64_t{a} - std::int64_t{b}; }

// `mark` moved by the growth of the changed member, from `was` to `now`.
BlockMark moved_mark(const BlockMark& mark, const BlockMark& was, const BlockMark& now) {
  BlockMark moved = mark;
  for (std::size_t t = 0; t < kLoweredTableCount; ++t) moved.rows[t] = moved_by(mark.rows[t], difference(now.rows[t], was.rows[t]));
  moved.texts = moved_by(mark.texts, difference(now.texts, was.texts));
  moved.paths = moved_by(mark.paths, difference(now.paths, was.paths));
  return moved;
}

// An element of a state or an owner, from the root element's first row:
// moved when it lies past the changed member's rows.
std::uint32_t moved_element(std::uint32_t value, std::uint32_t end, std::int64_t delta) {
  return value != OwnerState::kNone && value >= end ? moved_by(value, delta) : value;
}

void move_state(OwnerState& state, std::uint32_t end, std::int64_t delta) {
  state.then_candidate = moved_element(state.then_candidate, end, delta);
  state.last_member = moved_element(state.last_member, end, delta);
  state.last_child = moved_element(state.last_child, end, delta);
}

// A noted member of the changed root element, not inside the changed
// member `was` (now `now`, whose members the fresh ones are), as the new
// lowering notes it.
NestedMember moved_member(NestedMember member, const NestedMember& was, const NestedMember& now,
                          std::int64_t bytes, std::int64_t noted) {
  const std::uint32_t was_end = was.offset + was.len;
  const bool after = member.offset >= was_end;
  const bool around = !after && member.offset <= was.offset && member.offset + member.len >= was_end;
  if (!after && !around) return member;
  const std::uint32_t elements_end = was.walk_end.rows[0];
  const std::int64_t elements = difference(now.walk_end.rows[0], was.walk_end.rows[0]);
  if (after) {
    member.offset = moved_by(member.offset, bytes);
    member.walk_begin = moved_mark(member.walk_begin, was.walk_end, now.walk_end);
    member.ranges_begin = moved_mark(member.ranges_begin, was.ranges_end, now.ranges_end);
    member.ports_begin = moved_mark(member.ports_begin, was.ports_end, now.ports_end);
    move_state(member.before, elements_end, elements);
  } else {
    member.len = moved_by(member.len, bytes);
  }
  member.owner = moved_element(member.owner, elements_end, elements);
  member.inner_end = moved_by(member.inner_end, noted);
  member.walk_end = moved_mark(member.walk_end, was.walk_end, now.walk_end);
  member.ranges_end = moved_mark(member.ranges_end, was.ranges_end, now.ranges_end);
  member.ports_end = moved_mark(member.ports_end, was.ports_end, now.ports_end);
  move_state(member.after, elements_end, elements);
  return member;
}

}  // namespace

namespace {

// `relower_changed_member` over the rows `before` laid out by `layout`: a
// whole lowering, or with `live` the live rows of a cut of one
// (`keep_package_members`), whose rows past its own (`outside`) stay
// where they are: the changed member must then lower to as many elements
// as before.
Lowered<std::optional<LaidOutDocument>> relower_member_blocks(const LoweredDocument& before,
                                                             const MemberLayout& layout,
                                                             const SharedParsedSource& source, std::uint8_t dialect,
                                                             const syntax::RootChange& change, bool live) {
  using member_reuse_impl::BlockCopier;
  using document_impl::block_mark;
  if (!source || source->tree_released() || source->dialect_byte() != dialect) {
    return LoweringError::InvalidParserReference;
  }
  const sysml_parser::ParseOutput& output = source->output();
  const std::string_view text = output.source.text();
  if (text.size() > kMaxRowSpanText) return LoweringError::Capacity;
  const std::size_t n = layout.roots;
  const std::size_t r = change.root;
  const std::optional<LaidOutDocument> none;
  if (n == 0 || change.roots != n || r >= n || output.roots.size() != n || layout.nested.size() != n ||
      !member_reuse_impl::layout_describes(before, layout)) {
    return none;
  }
  if (layout.pending[r] != 0 || layout.pending[r + 1] != 0 || layout.pending[n] != 0) return none;
  const std::uint32_t root_offset = output.roots[r].span.offset;
  if (change.changed_from <= root_offset || change.changed_to < change.changed_from) return none;
  const std::uint32_t from = change.changed_from - root_offset;
  const std::uint32_t to = change.changed_to - root_offset;
  // The innermost noted member the change lies strictly inside (inner
  // members are noted after the one around them).
  const std::vector<NestedMember>& noted = layout.nested[r];
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < noted.size(); ++i) {
    const NestedMember& m = noted[i];
    if (m.offset < from && to < m.offset + m.len) found = i;
    else if (m.offset >= to) break;
  }
  if (!found) return none;
  const NestedMember& was = noted[*found];
  if (was.before.blocked || was.after.blocked) return none;
  const auto* node = package_member_at(output.roots[r], root_offset + was.offset);
  if (node == nullptr || std::int64_t{node->span.len} != std::int64_t{was.len} + change.bytes) return none;
  // The rows after it keep their columns only when none begins on the line
  // it ends on (closing braces and blanks make no row).
  for (std::size_t at = node->span.end(); at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '}') return none;
  }

  // The change as the copied rows see it: positions past the member moved,
  // its parser records replaced, the later ones renumbered.
  syntax::RootChange moved = change;
  moved.shifted_from = root_offset + was.offset + was.len;
  const auto first_record_at = [&](std::uint64_t offset) {
    const auto& records = output.qualified_names;
    return static_cast<std::int64_t>(
        std::partition_point(records.begin(), records.end(),
                             [&](const sysml_parser::QualifiedNameRecord& q) { return q.span.offset < offset; }) -
        records.begin());
  };
  moved.changed_records_from = static_cast<std::uint32_t>(first_record_at(node->span.offset));
  const std::int64_t records_from = first_record_at(node->span.end()) - change.records;
  if (records_from < moved.changed_records_from) return none;
  moved.records_from = static_cast<std::uint32_t>(records_from);

  // The pieces: every root element's blocks, the changed one's split
  // around the member.
  const auto absolute = [](const BlockMark& base, const BlockMark& relative) {
    BlockMark mark;
    for (std::size_t t = 0; t < kLoweredTableCount; ++t) mark.rows[t] = base.rows[t] + relative.rows[t];
    mark.texts = base.texts + relative.texts;
    mark.paths = base.paths + relative.paths;
    return mark;
  };
  std::vector<BlockMark> old_marks;
  std::vector<std::uint8_t> dropped;
  std::vector<std::uint8_t> after;
  old_marks.reserve(3 * n + 7);
  for (std::size_t section = 0; section < 3; ++section) {
    for (std::size_t k = 0; k < n; ++k) {
      const BlockMark& base = layout.marks[section * n + k];
      old_marks.push_back(base);
      dropped.push_back(0);
      after.push_back(k > r ? 1 : 0);
      if (k != r) continue;
      const BlockMark& begin = section == 0 ? was.walk_begin : section == 1 ? was.ranges_begin : was.ports_begin;
      const BlockMark& end = section == 0 ? was.walk_end : section == 1 ? was.ranges_end : was.ports_end;
      old_marks.push_back(absolute(base, begin));
      dropped.push_back(1);
      after.push_back(0);
      old_marks.push_back(absolute(base, end));
      dropped.push_back(0);
      after.push_back(1);
    }
  }
  old_marks.push_back(layout.marks.back());
  if (!member_reuse_impl::marks_ascend(old_marks)) return none;

  LoweredModel model;
  auto document = insert_document_row(model, "", 0, dialect, empty_text_digest(), source, {});
  if (!document.ok()) return document.error();
  if (!live) document_impl::reserve_lowering(model, output.qualified_names.size(), text.size());
  LaidOutDocument made;
  MemberLayout& made_layout = made.layout;
  made_layout.roots = layout.roots;
  made_layout.pending = layout.pending;
  made_layout.marks.reserve(layout.marks.size());
  made_layout.texts.reserve(layout.texts.size() + 64);
  made_layout.paths.reserve(layout.paths.size() + 16);
  const member_reuse_impl::InternedLog interned_log(model, made_layout);
  std::vector<BlockMark> new_marks;
  new_marks.reserve(old_marks.size());
  BlockCopier copier(before, layout, moved, model, made_layout, old_marks, new_marks, dropped, after, true,
                     Span(root_offset + was.offset, 0, 0, was.len));
  const auto before_elements = static_cast<ElementIdx>(before.tables.elements.size());
  if (live) copier.keep_outside(before_elements);

  std::vector<NestedMember> fresh;
  MultiplicityBoundScope bounds;
  std::size_t piece = 0;
  for (std::size_t section = 0; section < 3; ++section) {
    for (std::size_t k = 0; k < n; ++k) {
      made_layout.marks.push_back(block_mark(model, made_layout));
      const std::size_t pieces = k == r ? 3 : 1;
      for (std::size_t i = 0; i < pieces; ++i, ++piece) {
        new_marks.push_back(block_mark(model, made_layout));
        if (dropped[piece] == 0) {
          if (Status s = copier.copy(piece); !s.ok()) return s.error();
          if (copier.given_up()) return none;
          continue;
        }
        const BlockMark& root_walk = made_layout.marks[r];
        const ElementIdx base = root_walk.rows[0];
        Status s = Status::success();
        if (section == 0) {
          const ElementIdx owner = base + was.owner;
          document_impl::restore_owner_state(model, owner, base, was.before);
          const Scope scope{document.value(), owner, UnsupportedMemberContext::Package, BodyKind::Package};
          NestedLog log{&fresh, &made_layout, root_walk, root_offset, {}};
          model.nested_log = &log;
          s = lower_package_body_node(model, scope, *node);
          model.nested_log = nullptr;
          if (!s.ok()) return s.error();
          if (fresh.empty() || !model.pending_annotations.empty() || fresh.front().offset != was.offset ||
              !(fresh.front().before == was.before) || !(fresh.front().after == was.after)) {
            return none;
          }
          continue;
        }
        const ElementIdx first = base + fresh.front().walk_begin.rows[0];
        const ElementIdx end = base + fresh.front().walk_end.rows[0];
        const BlockMark& pass_base = made_layout.marks.back();
        if (section == 1) {
          s = document_impl::split_pass(model, made_layout, fresh, base, pass_base, first, end, true,
                                        [&](ElementIdx a, ElementIdx b) {
                                          return document_impl::lower_multiplicity_ranges(model, document.value(),
                                                                                          bounds, a, b);
                                        });
        } else {
          s = document_impl::split_pass(model, made_layout, fresh, base, pass_base, first, end, false,
                                        [&](ElementIdx a, ElementIdx b) {
                                          return document_impl::lower_conjugated_port_definitions(
                                              model, document.value(), a, b);
                                        });
        }
        if (!s.ok()) return s.error();
      }
    }
  }
  made_layout.marks.push_back(block_mark(model, made_layout));
  document_impl::link_first_members(model, document.value(), 0);
  model.texts.log_interned(nullptr);
  model.paths.log_interned(nullptr);

  // The noted members: the other root elements' as they were, the changed
  // one's moved past the member, the member's own noted afresh.
  made_layout.nested = layout.nested;
  std::vector<NestedMember>& members = made_layout.nested[r];
  const NestedMember now = fresh.front();
  const std::int64_t noted_delta = static_cast<std::int64_t>(fresh.size()) - (was.inner_end - *found);
  std::vector<NestedMember> merged;
  merged.reserve(members.size() + fresh.size());
  for (std::size_t i = 0; i < *found; ++i) merged.push_back(moved_member(members[i], was, now, change.bytes, noted_delta));
  for (NestedMember& m : fresh) {
    m.inner_end = moved_by(m.inner_end, static_cast<std::int64_t>(*found));
    merged.push_back(std::move(m));
  }
  for (std::size_t i = was.inner_end; i < members.size(); ++i) {
    merged.push_back(moved_member(members[i], was, now, change.bytes, noted_delta));
  }
  members = std::move(merged);
  if (live && model.element_count() != before_elements) return none;
  made.document = freeze_lowered_document(std::move(model), true);
  if (live) made.document.outside = before.outside;
  return std::optional<LaidOutDocument>(std::move(made));
}

}  // namespace

Lowered<std::optional<LaidOutDocument>> relower_changed_member(const LoweredDocument& before,
                                                              const MemberLayout& layout,
                                                              const SharedParsedSource& source, std::uint8_t dialect,
                                                              const syntax::RootChange& change) {
  return relower_member_blocks(before, layout, source, dialect, change, false);
}

Lowered<std::optional<LaidOutDocument>> relower_changed_live_member(const LoweredDocument& before,
                                                                   const MemberLayout& layout,
                                                                   const SharedParsedSource& source,
                                                                   std::uint8_t dialect,
                                                                   const syntax::RootChange& change) {
  if (before.outside.empty()) return std::optional<LaidOutDocument>();
  return relower_member_blocks(before, layout, source, dialect, change, true);
}

}  // namespace velmar::sysml_resolution::lower
