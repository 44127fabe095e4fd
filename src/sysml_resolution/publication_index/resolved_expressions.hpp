#pragma once

// Resolved expressions: the expressions an element owns, walked once more
// over their syntax with the element's recorded references consumed in
// recording order, so that every name carries its resolved element. One
// `ResolvedExpression` per element that owns expressions; one
// `ContextualExpression` per (context, element) pair whose expression is
// read through a context that may redefine the names it uses.
//
// Node lists are flat (children before their parent) and shared: a
// contextual entry that re-targets nothing shares its slot's list. Building
// walks the syntax with an explicit stack.

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "fold/fold.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/layered_rows.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::index {

using lower::DocumentIdx;
using lower::ElementIdx;
using lower::ReferenceIdx;
using lower::Span;

/// The static type of an expression: tag 0 not typed yet, 1 `Known` (its
/// types), 2 `Unresolved`, 3 `Ambiguous` (the candidate functions), 4
/// `NotTyped`. Lists are ascending without repeats.
struct ExpressionType {
  enum class Tag : std::uint64_t { Untyped = 0, Known = 1, Unresolved = 2, Ambiguous = 3, NotTyped = 4 };
  Tag tag = Tag::Untyped;
  std::vector<ElementIdx> types;

  [[nodiscard]] static ExpressionType known(std::vector<ElementIdx> types) {
    return {Tag::Known, std::move(types)};
  }
  [[nodiscard]] static ExpressionType of(Tag tag) { return {tag, {}}; }
  friend bool operator==(const ExpressionType&, const ExpressionType&) = default;
};

/// The operators of resolved expressions.
enum class ResolvedOperator : std::uint8_t {
  Equal = 0, NotEqual = 1, TripleEqual = 2, NotTripleEqual = 3, Less = 4, LessEqual = 5, Greater = 6,
  GreaterEqual = 7, Add = 8, Subtract = 9, Multiply = 10, Divide = 11, Modulo = 12, Power = 13, And = 14,
  Or = 15, Xor = 16, Implies = 17, Negate = 18, Not = 19,
};
/// The canonical text ("==", ..., "implies"); "-" and "not" for 18 and 19.
[[nodiscard]] std::string_view resolved_operator_text(ResolvedOperator op) noexcept;
/// The operator of a binary operator code of the grammar; none for ".." and
/// "??" and unknown codes.
[[nodiscard]] std::optional<ResolvedOperator> resolved_operator_of(std::uint8_t binary_code) noexcept;

enum class ResolvedNodeKind : std::uint8_t {
  Invocation = 0,  ///< children: the callee reference, then the arguments
  Sequence = 1,    ///< children: the items
  Cast = 2,        ///< children: the operand, the type's reference
  Literal = 3,     ///< `payload`: its value in `ResolvedNodes::literals`
  Reference = 4,   ///< `payload`: its record in `ResolvedNodes::references`
  Operator = 5,    ///< `op`; children: the operands; `payload`: its token's span (see `operator_span`)
  Group = 6,       ///< children
};

// The one-byte kind and operator sit last so they share the padding after
// the three counts instead of taking a word of their own. Few nodes are
// binary operators with their token found: those tokens' spans are kept
// beside the nodes, not as an optional span in every node.
struct ResolvedNode {
  Span span;
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
  std::uint32_t payload = 0;
  ResolvedNodeKind kind = ResolvedNodeKind::Group;
  ResolvedOperator op = ResolvedOperator::And;
  friend bool operator==(const ResolvedNode&, const ResolvedNode&) = default;
};

/// A name of a resolved expression: its qualified name as written, its
/// resolved element and the recorded reference it came from.
struct ResolvedReference {
  std::string text;
  std::optional<ElementIdx> target;
  std::optional<ReferenceIdx> reference;
  friend bool operator==(const ResolvedReference&, const ResolvedReference&) = default;
};

/// The node list of one expression, children before their parent.
struct ResolvedNodes {
  std::vector<ResolvedNode> nodes;
  std::vector<std::uint32_t> children;
  std::vector<evaluate::EvaluatedValue> literals;
  std::vector<ResolvedReference> references;
  /// The spans of the operator tokens found: an operator node's `payload`
  /// is its token's position here plus one (0: not found).
  std::vector<Span> operator_spans;

  /// The span of an operator node's token, when it was found.
  [[nodiscard]] std::optional<Span> operator_span(const ResolvedNode& node) const noexcept {
    if (node.kind != ResolvedNodeKind::Operator || node.payload == 0 || node.payload > operator_spans.size()) {
      return std::nullopt;
    }
    return operator_spans[node.payload - 1];
  }
  [[nodiscard]] std::span<const std::uint32_t> children_of(const ResolvedNode& node) const noexcept {
    return std::span<const std::uint32_t>(children).subspan(node.first_child, node.child_count);
  }
  [[nodiscard]] const ResolvedReference* reference_of(const ResolvedNode& node) const noexcept {
    return node.kind == ResolvedNodeKind::Reference ? &references[node.payload] : nullptr;
  }
  friend bool operator==(const ResolvedNodes&, const ResolvedNodes&) = default;
};
using SharedResolvedNodes = std::shared_ptr<const ResolvedNodes>;

/// `status`: 1 built; 2 not representable (no root, no nodes).
namespace expression_status {
inline constexpr std::uint8_t kBuilt = 1;
inline constexpr std::uint8_t kNotRepresentable = 2;
}  // namespace expression_status

// Fields ordered widest first: slots and contextual entries hold one each.
struct ResolvedExpression {
  ExpressionType type;
  SharedResolvedNodes nodes;
  std::uint32_t root = 0;
  std::uint32_t node_count = 0;
  DocumentIdx document = 0;
  bool has_root = false;
  std::uint8_t status = expression_status::kNotRepresentable;
};

/// An expression read in a context: the applied expression (re-targeted
/// where needed), several candidate elements, or names that cannot be
/// mapped into the context. A build leaves the expression's type untyped:
/// its type in the context is made when read (`ContextualEntryTypes`).
struct ContextualExpression {
  enum class Outcome : std::uint8_t { Expression = 0, Candidates = 5, NotResolvable = 6 };
  ResolvedExpression expression;      ///< Expression
  std::vector<ElementIdx> candidates;  ///< Candidates
  ElementIdx applied = 0;              ///< the element whose expression is used
  ElementIdx overrider = 0;            ///< the element that overrides the keyed one in the context
  Outcome outcome = Outcome::NotResolvable;

  /// The outcome code: the expression's type tag (0 to 4), 5 or 6.
  [[nodiscard]] std::uint64_t tag() const noexcept {
    return outcome == Outcome::Expression ? static_cast<std::uint64_t>(expression.type.tag)
                                          : static_cast<std::uint64_t>(outcome);
  }
};

/// (context element, element) keys in ascending order, one entry each. A
/// map may start from a shared, frozen base map (a library's) whose keys
/// come before its own: the base's entries are read in place, never copied,
/// except those of the contexts the map hides (their entries are the map's
/// own). The own entries are kept in runs (a pass appends the runs its
/// chunks collected without moving them again).
class ContextualMap {
 public:
  using Key = std::pair<ElementIdx, ElementIdx>;
  using Entry = std::pair<Key, ContextualExpression>;
  ContextualMap() = default;
  /// An empty map over `base` (which has no base of its own).
  explicit ContextualMap(std::shared_ptr<const ContextualMap> base);

  /// Hides the base's entries of these contexts (ascending, distinct);
  /// before any own entry is put.
  void hide_base_contexts(std::vector<ElementIdx> contexts);
  /// Appends or replaces one of the map's own entries; keys must come in
  /// ascending order, each after every base key or of a hidden context.
  void put(Key key, ContextualExpression entry);
  /// Appends runs of own entries, each in ascending key order and after
  /// the one before (as `put` would, one by one); empty runs are dropped.
  void append_runs(std::vector<std::vector<Entry>>&& runs);
  [[nodiscard]] const ContextualExpression* find(Key key) const noexcept;
  /// Whether the entry of `key` is the base's (read in place), not one of
  /// the map's own.
  [[nodiscard]] bool in_base(Key key) const noexcept;
  /// An own entry, for the caller to change; none for a base entry.
  [[nodiscard]] ContextualExpression* find(Key key) noexcept;
  /// The entries: the base's that are not hidden, and the own ones.
  [[nodiscard]] std::size_t size() const noexcept { return base_size() - hidden_entries_ + own_size(); }
  /// Calls `f` on every entry in key order.
  template <class F>
  void for_each(F&& f) const {
    std::size_t run = 0;
    std::size_t at = 0;
    // The own entries before `limit` (all of them without one).
    const auto own_before = [&](const Key* limit) {
      for (; run < runs_.size(); ++run, at = 0) {
        for (; at < runs_[run].size(); ++at) {
          if (limit != nullptr && !(runs_[run][at].first < *limit)) return;
          f(runs_[run][at]);
        }
      }
    };
    if (base_) {
      for (const std::vector<Entry>& base_run : base_->runs_) {
        for (const Entry& entry : base_run) {
          if (hidden(entry.first.first)) continue;
          own_before(&entry.first);
          f(entry);
        }
      }
    }
    own_before(nullptr);
  }
  /// The map's own entries (all of them without a base), run by run.
  [[nodiscard]] std::size_t own_size() const noexcept { return own_size_; }
  [[nodiscard]] const std::vector<std::vector<Entry>>& own_runs() const noexcept { return runs_; }
  /// The own entries, for the caller to change in place (not their keys),
  /// in key order.
  [[nodiscard]] std::vector<Entry*> own_entry_list();
  [[nodiscard]] const std::shared_ptr<const ContextualMap>& base() const noexcept { return base_; }
  /// Copies the base's entries that are not hidden among the own ones and
  /// drops the base.
  void take_base_entries();

 private:
  [[nodiscard]] std::size_t base_size() const noexcept { return base_ ? base_->own_size_ : 0; }
  [[nodiscard]] bool hidden(ElementIdx context) const noexcept {
    return !hidden_.empty() && std::binary_search(hidden_.begin(), hidden_.end(), context);
  }
  [[nodiscard]] const Key* last_key() const noexcept {
    return runs_.empty() ? nullptr : &runs_.back().back().first;
  }
  std::shared_ptr<const ContextualMap> base_;
  std::vector<ElementIdx> hidden_;
  std::size_t hidden_entries_ = 0;
  /// Non-empty runs in key order.
  std::vector<std::vector<Entry>> runs_;
  std::size_t own_size_ = 0;
};

/// One optional expression slot per element, kept sparse: most elements own
/// no expression, so an element holds only the position of its slot among
/// the filled ones (0: none). The leading elements may read a shared,
/// frozen base (a library's table) in place; the later ones are the
/// table's own. A few base slots can be replaced in place (`replace`: a
/// stratum whose edited document moved), the base staying shared. Read as
/// a row table of optional slots.
class ExpressionSlots {
 public:
  using Slot = std::optional<ResolvedExpression>;
  using value_type = Slot;
  using const_iterator = lower::layered_detail::PositionIterator<ExpressionSlots, Slot>;
  using iterator = const_iterator;
  /// A frozen table: per element the position plus one of its slot.
  struct Frozen {
    std::vector<std::uint32_t> positions;
    std::vector<Slot> slots;
  };
  using Base = std::shared_ptr<const Frozen>;

  ExpressionSlots() = default;
  /// A table that starts with `frozen`'s elements: its base when it has no
  /// own elements (nothing is copied), else its base and a copy of its own.
  [[nodiscard]] static ExpressionSlots over(const ExpressionSlots& frozen) { return frozen; }

  [[nodiscard]] std::size_t size() const noexcept { return base_size_ + positions_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const Slot& operator[](std::size_t e) const noexcept {
    if (e < base_size_) {
      if (e >= plain_) [[unlikely]] {
        if (const Slot* slot = replaced_slot(e)) return *slot;
      }
      const std::uint32_t at = base_->positions[e];
      return at != 0 ? base_->slots[at - 1] : kNone;
    }
    const std::uint32_t at = positions_[e - base_size_];
    return at != 0 ? slots_[at - 1] : kNone;
  }
  /// Base element `e` reads `slot` from now on, the base staying shared (a
  /// slot replaced before is replaced again); an own element's slot is
  /// overwritten.
  void replace(std::size_t e, Slot slot) {
    if (e >= base_size_) {
      slot_of(e) = std::move(slot);
      return;
    }
    const auto at = std::lower_bound(replaced_.begin(), replaced_.end(), e,
                                     [](const auto& entry, std::size_t position) { return entry.first < position; });
    if (at != replaced_.end() && at->first == e) {
      at->second = std::move(slot);
    } else {
      replaced_.emplace(at, e, std::move(slot));
    }
    plain_ = std::min(plain_, e);
  }
  [[nodiscard]] const_iterator begin() const noexcept { return const_iterator(this, 0); }
  [[nodiscard]] const_iterator end() const noexcept { return const_iterator(this, size()); }

  /// Makes an (empty) own slot for each element of `elements` that has
  /// none, so that `edit` of them can run side by side afterwards.
  void make_slots(std::span<const lower::ElementIdx> elements) {
    for (const lower::ElementIdx e : elements) (void)slot_of(e);
  }
  /// Element `e`'s slot to change, made when it has none; a base element
  /// first moves the base into the own rows. Making a slot moves the
  /// others: slots being changed at once must be made before.
  Slot& edit(std::size_t e) { return slot_of(e); }
  /// `n` elements; elements past the old end have no slot.
  void resize(std::size_t n) {
    if (n < base_size_) detach();
    positions_.resize(n - base_size_, 0);
  }
  void shrink_to_fit() {
    positions_.shrink_to_fit();
    slots_.shrink_to_fit();
  }
  /// Turns the own rows into the shared base when there is no base yet.
  void freeze() {
    if (base_ || positions_.empty()) return;
    shrink_to_fit();
    base_size_ = positions_.size();
    plain_ = base_size_;
    base_ = std::make_shared<const Frozen>(Frozen{std::move(positions_), std::move(slots_)});
    positions_ = {};
    slots_ = {};
  }
  [[nodiscard]] const Base& base() const noexcept { return base_; }
  [[nodiscard]] std::size_t base_size() const noexcept { return base_size_; }
  /// The own elements' slot positions (one per element after the base's).
  [[nodiscard]] const std::vector<std::uint32_t>& own_rows() const noexcept { return positions_; }

 private:
  static inline const Slot kNone{};
  [[nodiscard]] const Slot* replaced_slot(std::size_t e) const noexcept {
    const auto at = std::lower_bound(replaced_.begin(), replaced_.end(), e,
                                     [](const auto& entry, std::size_t position) { return entry.first < position; });
    return at != replaced_.end() && at->first == e ? &at->second : nullptr;
  }
  Slot& slot_of(std::size_t e) {
    if (e < base_size_) detach();
    std::uint32_t& at = positions_[e - base_size_];
    if (at == 0) {
      slots_.emplace_back();
      at = static_cast<std::uint32_t>(slots_.size());
    }
    return slots_[at - 1];
  }
  void detach() {
    if (!base_) return;
    std::vector<std::uint32_t> positions(base_->positions);
    std::vector<Slot> slots(base_->slots);
    const auto shift = static_cast<std::uint32_t>(slots.size());
    for (const std::uint32_t at : positions_) positions.push_back(at == 0 ? 0 : at + shift);
    slots.insert(slots.end(), std::make_move_iterator(slots_.begin()), std::make_move_iterator(slots_.end()));
    for (auto& [e, slot] : replaced_) {
      std::uint32_t& at = positions[e];
      if (at == 0) {
        slots.emplace_back();
        at = static_cast<std::uint32_t>(slots.size());
      }
      slots[at - 1] = std::move(slot);
    }
    replaced_.clear();
    positions_ = std::move(positions);
    slots_ = std::move(slots);
    base_.reset();
    base_size_ = 0;
    plain_ = 0;
  }

  Base base_;
  std::size_t base_size_ = 0;
  /// The base elements below it read the base at once: the base size, or
  /// the first replaced element.
  std::size_t plain_ = 0;
  std::vector<std::uint32_t> positions_;
  std::vector<Slot> slots_;
  /// Base slots read in place of the base's, by element ascending.
  std::vector<std::pair<std::size_t, Slot>> replaced_;
};

/// The expressions of a build and the marks its contextual map is made
/// from (`build_contextual_map`; a publication index makes its map when
/// first read, `PublicationIndex::contextual_map`).
struct ResolvedExpressionIndex {
  /// One optional slot per element. A finished index freezes the slots
  /// (once they are typed); an index built on a library reads the library's
  /// slots in place as their shared base.
  ExpressionSlots expressions;
  /// Per element, the element whose expression gives its value. This and
  /// the marks below read the library's rows in place on a library base
  /// (a finished index freezes its own as their base).
  lower::LayeredRows<std::optional<ElementIdx>> value_expressions;
  /// Per element, 1 when it, or an element it redefines, has an expression
  /// of its own (a slot, or a value expression with one).
  lower::LayeredRows<std::uint8_t> has_expression;
  /// Per element, 1 when it has an expression (as above) or a slot's
  /// reference (its target or its chain's head) names it (a library
  /// element a later slot names is marked beside the library's rows).
  lower::LayeredRows<std::uint8_t> referenced;
};

/// What the contextual resolver answers for a reference read in a context.
struct ContextResolution {
  enum class Tag : std::uint8_t { Element = 0, Candidates = 1, None = 2 };
  Tag tag = Tag::None;
  ElementIdx element = 0;
  std::vector<ElementIdx> candidates;
};
/// Resolves a recorded reference again in a context element (name
/// resolution supplies it). An empty function answers `None`.
using ContextResolver =
    std::function<Indexed<ContextResolution>(const lower::ReferenceRow& reference, ReferenceIdx index, ElementIdx context)>;

/// The inputs of `index_resolved_expressions`.
struct ResolvedExpressionInputs {
  const lower::FrozenLoweredModel& model;
  evaluate::ParsedDocuments documents;
  const resolve::ResolutionResults& resolution;
  const TypeIndex& types;
  const resolve::VisibleMemberIndex& members;
  ContextResolver resolver;
  /// On a library base the library's slots and the entries of its contexts
  /// stand (a library context's members are library elements, and the
  /// resolver re-resolves nothing there); the workspace's are built, and
  /// those of the library contexts whose member row changed.
  LibraryBase library = {};
  const LibraryRowChanges* changes = nullptr;
  /// Clear: the contextual map is empty (without the library's entries
  /// too); the marks are made all the same, but on a library base (where
  /// only a map reads them).
  bool contextual_entries = true;
};

/// Builds every element's resolved expression, the value-expression table
/// and the marks.
[[nodiscard]] Indexed<ResolvedExpressionIndex> index_resolved_expressions(const ResolvedExpressionInputs& inputs);

/// Builds the contextual map of `index`, the expressions
/// `index_resolved_expressions` made from the same inputs (their types are
/// not read). On a library base the map reads the library's map in place
/// (`PublicationIndex::contextual_map` of the library's index, made then if
/// no one read it before), hiding the contexts whose member row changed;
/// with `copy_library_entries` (the build typed the library's expressions
/// again) the library's entries become the map's own copies. Fails with the
/// resolver's error, `InvalidStorage` when an applied element has no
/// expression, or the library map's failure.
[[nodiscard]] Indexed<ContextualMap> build_contextual_map(const ResolvedExpressionInputs& inputs,
                                                          const ResolvedExpressionIndex& index,
                                                          bool copy_library_entries = false);

/// The display text of an interned path: "$::" first for a global one, the
/// names joined with "::" (an unreadable name adds nothing).
[[nodiscard]] std::string reference_path_text(const lower::TextPool& texts, const lower::PathPool& paths,
                                              lower::PathId path);
/// The span of an operator's token between the left operand and the right
/// operand's start, when the trimmed text there is the operator's text.
[[nodiscard]] std::optional<Span> find_operator_span(std::string_view source, const Span& left,
                                                     std::uint64_t right_offset, ResolvedOperator op);

/// Why an element's expressions are not representable: the form of the first
/// expression that fails (an invocation flag counts as form 11, a missing
/// document as none).
[[nodiscard]] std::optional<sysml_parser::ExpressionKind> unrepresentable_form(
    evaluate::ParsedDocuments documents, const lower::LoweredExpression& expression);

}  // namespace velmar::sysml_resolution::index
