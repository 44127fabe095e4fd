#pragma once

// The contextual evaluation pass over an assembled index. A feature's value
// can depend on where the feature is used: read in a context element c, a
// name in the value's expression means what it means in c (the contextual
// map of the resolved expressions re-targets it to c's redefinition), and a
// reference to another feature of c means that feature as evaluated in c.
// The pass evaluates every (context, element) entry of the contextual map
// in the context of its group, settles the dependencies between features of
// one context by a worklist, marks what cannot settle as cyclic, and keeps
// per entry its status, value, conflict list and the valueless attribute
// usages its value was computed without.
//
// On a library base the library's entries stand as the library's build
// evaluated them (a library context refers to library elements only, whose
// values are final); the workspace's contexts, and the library contexts
// whose member rows the build changed, are evaluated.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fold/expression_records.hpp"
#include "fold/fold.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::index {
struct PublicationIndex;
struct LibraryBase;
class ContextualMap;
}

namespace velmar::sysml_resolution::evaluate {

using lower::ElementIdx;

/// A valueless attribute usage a contextual value was computed without:
/// the name its reference was written with (none when the reference has no
/// text) and the attribute.
struct ContextualDependency {
  std::optional<lower::TextId> name;
  ElementIdx element = 0;
  friend constexpr auto operator<=>(const ContextualDependency&, const ContextualDependency&) = default;
};

/// What an entry was evaluated from: its contextual expression (`Expression`),
/// several elements that give the feature's value in the context
/// (`Conflict`: `conflicts` lists them), or names that cannot be mapped into
/// the context (`NotResolvable`, never evaluated).
enum class ContextualInput : std::uint8_t { Expression = 0, Conflict = 5, NotResolvable = 6 };

/// An optional value kept on the heap. A table of contextual evaluations
/// holds about ten entries for every expression of the model (the valued
/// features it inherits), and few of them have a value: held inline, the
/// value would more than double the size of every entry.
class HeldValue {
 public:
  HeldValue() = default;
  HeldValue(std::optional<EvaluatedValue> value)  // NOLINT: implicit, as the optional it stands for
      : value_(value ? std::make_unique<EvaluatedValue>(std::move(*value)) : nullptr) {}
  HeldValue(const HeldValue& other) : value_(other.value_ ? std::make_unique<EvaluatedValue>(*other.value_) : nullptr) {}
  HeldValue(HeldValue&&) noexcept = default;
  HeldValue& operator=(const HeldValue& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<EvaluatedValue>(*other.value_) : nullptr;
    return *this;
  }
  HeldValue& operator=(HeldValue&&) noexcept = default;
  ~HeldValue() = default;

  [[nodiscard]] bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] const EvaluatedValue& operator*() const noexcept { return *value_; }
  [[nodiscard]] const EvaluatedValue* operator->() const noexcept { return value_.get(); }
  friend bool operator==(const HeldValue& a, const HeldValue& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a.value_ == *b.value_);
  }

 private:
  std::unique_ptr<EvaluatedValue> value_;
};

/// The evaluation of one element's value in one context. Fields are ordered
/// so that the three small ones and the first index share a word.
struct ContextualEvaluation {
  ContextualInput input = ContextualInput::Expression;
  EvaluationStatus status = EvaluationStatus::NotRun;
  std::uint8_t reason = 0;  ///< the `EvaluationFailure` of status 7, else 0
  /// The element whose expression gives the value (the applied one).
  ElementIdx value_element = 0;
  HeldValue value;  ///< with statuses 2 "literal" and 3 "evaluated"
  /// The value elements that disagree, ascending (with `Conflict`).
  std::vector<ElementIdx> conflicts;
  /// Ordered by name text (no text first), then element.
  std::vector<ContextualDependency> dependencies;
  /// The feature whose value this is in the context (the keyed element's
  /// overrider there); entries of one context with the same key describe
  /// one feature.
  ElementIdx evaluation_key = 0;
  lower::DocumentIdx document = 0;
  friend bool operator==(const ContextualEvaluation&, const ContextualEvaluation&) = default;
};

/// The contextual evaluations of a build, keyed by (context element,
/// element), ascending. On a library base the library's table is read in
/// place (never copied), except the contexts the table hides: their entries,
/// like the workspace's, are the table's own.
class ContextualEvaluationTable {
 public:
  using Key = std::pair<ElementIdx, ElementIdx>;
  /// Entries in ascending key order, one per key.
  using Entries = std::vector<std::pair<Key, ContextualEvaluation>>;
  ContextualEvaluationTable() = default;
  /// An empty table over `base` (which has no base of its own), hiding the
  /// base's entries of `hidden` (ascending, distinct).
  ContextualEvaluationTable(std::shared_ptr<const ContextualEvaluationTable> base, std::vector<ElementIdx> hidden);

  [[nodiscard]] const ContextualEvaluation* find(Key key) const noexcept;
  /// The entries of one context, in element order.
  [[nodiscard]] std::vector<std::pair<Key, const ContextualEvaluation*>> of_context(ElementIdx context) const;
  /// Calls `f(key, entry)` on every entry in key order.
  template <class F>
  void for_each(F&& f) const {
    auto own = own_.begin();
    if (base_) {
      for (const auto& [key, entry] : base_->own_) {
        if (hidden(key.first)) continue;
        for (; own != own_.end() && own->first < key; ++own) f(own->first, own->second);
        f(key, entry);
      }
    }
    for (; own != own_.end(); ++own) f(own->first, own->second);
  }
  [[nodiscard]] std::size_t size() const noexcept;
  /// The table's own entries; appended in ascending key order.
  [[nodiscard]] Entries& own() noexcept { return own_; }
  [[nodiscard]] const Entries& own() const noexcept { return own_; }
  [[nodiscard]] const std::shared_ptr<const ContextualEvaluationTable>& base() const noexcept { return base_; }
  /// The folded expression of every value element the pass read, kept by a
  /// table without a base (a library's): a build on the library reads the
  /// library's value elements from it instead of folding them again.
  using Folds = std::map<ElementIdx, EvaluationCandidate>;
  [[nodiscard]] Folds& folds() noexcept { return folds_; }
  [[nodiscard]] const Folds& folds() const noexcept { return folds_; }

 private:
  [[nodiscard]] bool hidden(ElementIdx context) const noexcept;
  std::shared_ptr<const ContextualEvaluationTable> base_;
  std::vector<ElementIdx> hidden_;
  Entries own_;
  Folds folds_;
};

/// Evaluates the own entries of the index's contextual map (all of them
/// without a library base) and returns the table; `hidden` are the library
/// contexts whose entries the contextual map builds again. A build whose
/// values were skipped gets an empty table. Fails with
/// `InvalidStorage` when an entry's value element has no expression record,
/// or a reference it reads lies outside the model's references; a feature
/// record missing for a work item is an `InternalError` ("no entry found for
/// key").
[[nodiscard]] index::Indexed<ContextualEvaluationTable> evaluate_index(const index::PublicationIndex& index,
                                                                ParsedDocuments documents,
                                                                const index::LibraryBase& library,
                                                                std::span<const ElementIdx> hidden = {});

/// The contextual map of a finished index and its evaluations, each made
/// when first read. No step of a build reads them, so a build keeps what
/// `build_contextual_map` and `evaluate_index` read beside the index (the
/// documents, the library base, the changed library contexts, whether the
/// map has entries and copies the library's) and the first reader makes
/// them: the map and the table are the ones the build would have made. The
/// map of an index on a library base reads the library's map in place (made
/// then, when no one read it before). Readers on several threads wait for
/// the first; all read the same map and table. Copies of a memo share them.
/// A memo made empty reads an empty map and table.
class ContextualEvaluationMemo {
 public:
  ContextualEvaluationMemo() = default;
  /// Clear `entries`: the map is empty and the documents are not kept
  /// (an evaluation of no own entry reads none). `copy_library_entries`:
  /// the library's entries become the map's own copies.
  ContextualEvaluationMemo(std::vector<lower::SharedParsedSource> documents, const index::LibraryBase& library,
                           std::vector<ElementIdx> hidden, bool entries = true, bool copy_library_entries = false);
  /// The contextual map of `index`, the index the memo was made for (empty
  /// when it failed).
  [[nodiscard]] const index::ContextualMap& map(const index::PublicationIndex& index) const;
  /// The map's failure, the map made first.
  [[nodiscard]] std::optional<index::StorageError> map_error(const index::PublicationIndex& index) const;
  /// The table of `index` (empty when its map or evaluation failed).
  [[nodiscard]] const ContextualEvaluationTable& table(const index::PublicationIndex& index) const;
  /// The map's or else the evaluation's failure, the table made first.
  [[nodiscard]] std::optional<index::StorageError> error(const index::PublicationIndex& index) const;
  /// Whether a reader made the map already.
  [[nodiscard]] bool map_made() const noexcept;
  /// Whether a reader made the table already.
  [[nodiscard]] bool made() const noexcept;
  /// Whether the map reads a library's map in place (known before it is
  /// made): such an index is no library base.
  [[nodiscard]] bool reads_library_map() const noexcept;
  /// A memo made for the same index over other parses of its documents
  /// (a text changed only between its tokens): nothing made yet, the
  /// library, the hidden rows and the flags as this one's.
  [[nodiscard]] ContextualEvaluationMemo over_documents(std::vector<lower::SharedParsedSource> documents) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmar::sysml_resolution::evaluate
