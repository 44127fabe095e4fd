#pragma once

// Expression typing: every resolved expression of a build, and every
// contextual one (when it is read), gets its static type: the list of model types its value
// conforms to, or the reason it has none. Typing is rule based: literals take
// the four scalar library types, a feature reference the types of the
// feature (with `self` and `that` read in the context), an invocation the
// result types of the function's signature, and the arithmetic and
// comparison operators the result types of the most specific matching
// library function, narrowed from `Natural` to `Positive` where the operands
// allow. Everything else is not typed.
//
// A node list is typed in one pass in node order (children before their
// parent), each node once, so deep expressions cost no stack.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/layered_range_table.hpp"
#include "publication_index/library_base.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/paths.hpp"
#include "resolve/results.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::index {

/// What typing reads, and the expression index it types in place.
struct AnalysisContext {
  const lower::FrozenLoweredModel& model;
  const TypeIndex& types;
  const model::LibraryAnchors& anchors;
  const resolve::ResolutionResults& resolution;
  const resolve::VisibleMemberIndex& members;
  ResolvedExpressionIndex& expressions;
};

/// The parameters and result types of a function.
struct SignatureParameter {
  std::vector<ElementIdx> types;
  bool optional = false;
  friend bool operator==(const SignatureParameter&, const SignatureParameter&) = default;
};
struct FunctionSignature {
  std::vector<SignatureParameter> parameters;
  std::vector<ElementIdx> result_types;  ///< never empty
  friend bool operator==(const FunctionSignature&, const FunctionSignature&) = default;
};
using SharedSignature = std::shared_ptr<const FunctionSignature>;

/// The library functions of one operator code.
struct OperatorCandidates {
  ResolvedOperator code = ResolvedOperator::Add;
  std::optional<ElementIdx> function;
  std::vector<ElementIdx> candidates;
};

/// The signatures a build computed, kept with its typing tables so that a
/// build on it takes those of its functions whose inputs it shares instead
/// of computing them again (a function's parameters read its member row,
/// which an operator's many library candidates hold long). An entry of
/// `base` holds for an element below `base_elements` that is not in
/// `masked` (the base's elements whose member rows the build changed).
struct SignatureTable {
  std::shared_ptr<const SignatureTable> base;
  std::uint32_t base_elements = 0;
  /// Ascending, no repeats.
  std::vector<ElementIdx> masked;
  std::unordered_map<ElementIdx, SharedSignature> own;

  /// The signature kept for `function` (a null signature for a function
  /// without one); null when none is kept or the one kept does not hold.
  [[nodiscard]] const SharedSignature* find(ElementIdx function) const;
};

/// The tables a typing context builds over every element: the operator
/// table, each element's first membership record (UINT32_MAX: none) and the
/// feature members by owner (membership kind 1, in membership order). The
/// publication index keeps them, so a build on the library adds only the
/// workspace's.
struct ExpressionTypingTables {
  std::vector<OperatorCandidates> operators;
  /// Per element its first membership (`UINT32_MAX` without); on a
  /// library base the library's rows are its table's, read in place.
  lower::LayeredRows<std::uint32_t> membership_of;
  /// On a library base the library's rows are its table's, read in place
  /// (a layer's with rows of its own too).
  LayeredRangeTable<ElementIdx> feature_members;
  /// The signatures the build computed, over its base's (null before a
  /// context hands its tables over).
  std::shared_ptr<const SignatureTable> signatures;
};

/// The signatures a context and its forks have computed, shared under a
/// lock (defined with the context).
struct SharedSignatureCache;

/// The typing context of one build: the operator table, three anchors, the
/// analysis context, and the signature cache.
class ExpressionTypingContext {
 public:
  explicit ExpressionTypingContext(const AnalysisContext& analysis);
  /// On a library base: the library's tables with the workspace's
  /// functions, memberships and feature members added. The library's
  /// signatures are taken for its functions but those whose member rows
  /// the build changed (`changed_rows`, the library elements whose rows
  /// differ from the library's).
  ExpressionTypingContext(const AnalysisContext& analysis, const LibraryBase& library,
                          const ExpressionTypingTables& library_tables,
                          std::span<const ElementIdx> changed_rows = {});
  /// Whether a workspace function is the candidate of an operator: a
  /// library expression may then take another type than in the library.
  [[nodiscard]] bool workspace_operators() const noexcept { return workspace_operators_; }
  [[nodiscard]] const ExpressionTypingTables& tables() const noexcept { return *tables_; }
  /// The tables, for a caller done with the context: moved out when no
  /// fork shares them (the context is then left without tables), else a
  /// copy.
  [[nodiscard]] ExpressionTypingTables take_tables();
  /// A context over the same tables with caches of its own (for another
  /// thread); the signatures it computes go to the shared cache as well, so
  /// each function's is computed about once per build, not once per fork.
  [[nodiscard]] ExpressionTypingContext fork() const {
    ExpressionTypingContext copy(*this);
    copy.signatures_.clear();
    copy.plain_reference_types_.clear();
    copy.self_or_that_.clear();
    for (auto& kept : copy.context_reference_types_) kept.clear();
    copy.operator_types_.clear();
    return copy;
  }
  /// A fork that shares no cache either: it computes every signature again
  /// (what a test of the caches compares with).
  [[nodiscard]] ExpressionTypingContext fork_alone() const;

  [[nodiscard]] const AnalysisContext& analysis() const noexcept { return analysis_; }
  [[nodiscard]] const std::vector<OperatorCandidates>& operator_table() const noexcept { return tables_->operators; }
  [[nodiscard]] std::optional<ElementIdx> natural() const noexcept { return natural_; }
  [[nodiscard]] std::optional<ElementIdx> positive() const noexcept { return positive_; }
  [[nodiscard]] std::optional<ElementIdx> size_function() const noexcept { return size_function_; }

  /// The memoised signature of a function; none without a result
  /// parameter with types.
  [[nodiscard]] SharedSignature function_signature(ElementIdx function);
  /// A function's own feature members (membership kind 1), then the
  /// features its member row adds (inherited).
  [[nodiscard]] std::vector<ElementIdx> function_parameters(ElementIdx function) const;
  /// The same with another member index (another build's rows).
  [[nodiscard]] std::vector<ElementIdx> function_parameters(ElementIdx function,
                                                            const resolve::VisibleMemberIndex& members) const;
  /// `reference_types` of a reference read in a context, with its parts
  /// kept: whether an element is self or that (or specializes one), the
  /// most specific types of an element that is neither (the same in every
  /// context), and those of a one-segment name of self or that in a context
  /// (the same in every expression of that context).
  [[nodiscard]] std::vector<ElementIdx> reference_types_in(bool context_is_type, ElementIdx context_element,
                                                           ElementIdx referenced, std::uint32_t chain_flag,
                                                           std::uint32_t chain_key);
  /// Sorted, no repeats, only named elements of the model.
  [[nodiscard]] std::vector<ElementIdx> normalize_type_list(std::vector<ElementIdx> types) const;
  /// The types of operator applications met before, by a key of all they
  /// depend on (the operator, and per operand its types and what its
  /// integer literal, if any, gives).
  [[nodiscard]] std::map<std::vector<std::uint32_t>, ExpressionType>& operator_types() noexcept {
    return operator_types_;
  }

 private:
  void find_anchors();

  ExpressionTypingContext(const ExpressionTypingContext&) = default;

  const AnalysisContext& analysis_;
  std::shared_ptr<ExpressionTypingTables> tables_;
  bool workspace_operators_ = false;
  std::optional<ElementIdx> natural_;
  std::optional<ElementIdx> positive_;
  std::optional<ElementIdx> size_function_;
  std::map<ElementIdx, SharedSignature> signatures_;
  std::shared_ptr<SharedSignatureCache> shared_signatures_;
  /// The base's signatures and which of them hold here (`own` unused).
  SignatureTable base_signatures_;
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> plain_reference_types_;
  std::unordered_map<ElementIdx, bool> self_or_that_;
  /// The types of one-segment references to self or that, by (context,
  /// element) packed in 64 bits; apart for a context that is a type (1) and
  /// one that is a feature (0).
  std::unordered_map<std::uint64_t, std::vector<ElementIdx>> context_reference_types_[2];
  std::map<std::vector<std::uint32_t>, ExpressionType> operator_types_;
};

/// Types the node `node` of a node list (and, on the way, every node before
/// it). `contextual` and `context` are passed to every feature-reference
/// lookup.
[[nodiscard]] ExpressionType type_expressions(ExpressionTypingContext& context, const ResolvedNodes& nodes,
                                              std::uint32_t node, bool contextual, ElementIdx context_element);

/// The type of a contextual entry read in its context (the key's first
/// element): the applied expression's own answer (`slot_answers`, by slot)
/// when the entry shares its node list and names neither `self` nor `that`,
/// else the entry's nodes typed in the context; none for an entry without
/// an expression.
[[nodiscard]] std::optional<ExpressionType> type_keyed_expression(
    ExpressionTypingContext& typing, ContextualMap::Key key, const ContextualExpression& entry,
    std::span<const std::optional<ExpressionType>> slot_answers);
/// The type of a contextual entry of an index whose slots are typed, read
/// in its context: `type_keyed_expression` with every slot's own type as its
/// answer. What the typing of a build would store in the entry.
[[nodiscard]] std::optional<ExpressionType> type_contextual_entry(ExpressionTypingContext& typing,
                                                                  ContextualMap::Key key,
                                                                  const ContextualExpression& entry);
/// Types the map's own entries, the map of an index whose slots are typed,
/// in place (on the pool, each chunk with a fork of `typing`).
void type_contextual_entries(ExpressionTypingContext& typing, ContextualMap& map);
/// Whether `a` and `b` are equal or one conforms to the other (symmetric).
[[nodiscard]] bool element_specializes(const TypeIndex& types, ElementIdx a, ElementIdx b) noexcept;

/// Types every slot of the expression index in place, and with `entries`
/// every own entry of that index's contextual map.
void type_model_expressions(AnalysisContext& context, ContextualMap* entries = nullptr);
/// The typing of a build, optionally on a library base: the slots are typed
/// and the contextual entries are left untyped (no step of the build reads
/// their types: `ContextualEntryTypes` types an entry when it is read). On
/// a base the library's slots keep the library's types (unless a workspace
/// function is an operator's candidate, or a library function whose member
/// row changed has other parameters: then every slot is typed, and the
/// library's entries are to become the map's own copies, read in this
/// build's context: the result is then true); the workspace's are typed.
/// `kept`, when given, receives the typing context's tables.
bool type_model_expressions(AnalysisContext& context, const LibraryBase& library, ExpressionTypingTables* kept,
                            const LibraryRowChanges* changes = nullptr);
/// The types of a resolved feature reference (empty when they cannot be
/// determined); `self` and `that` (and what redefines or subsets them) take
/// the context's types.
[[nodiscard]] std::vector<ElementIdx> reference_types(const AnalysisContext& context, bool context_is_type,
                                                      ElementIdx context_element, ElementIdx referenced,
                                                      std::uint32_t chain_flag, std::uint32_t chain_key);
[[nodiscard]] bool is_self_or_that_reference(const AnalysisContext& context, ElementIdx referenced,
                                             std::uint32_t chain_flag, std::uint32_t chain_key);
/// Sorted, no repeats, and without every type another type of the list
/// specializes.
[[nodiscard]] std::vector<ElementIdx> most_specific_types(const AnalysisContext& context,
                                                          std::vector<ElementIdx> types);

}  // namespace velmar::sysml_resolution::index
