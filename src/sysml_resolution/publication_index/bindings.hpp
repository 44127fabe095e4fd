#pragma once

// The binding index of a publication: every pair of features the model binds
// together, so the checks can compare the types at both ends. It holds the
// binding connectors written in the model (`bind` and KerML `binding`) with
// the state of both ends, and the bindings the language implies: feature
// values, initial values, the operand and invocation results of
// expressions, transition sources and payloads, and the results of
// functions and expressions. Categories that could not be collected
// completely are listed, so the checks stay silent where the index is
// partial.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/inherited_members.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {
struct OwnResultMembers;
}

namespace velmar::sysml_resolution::index {

struct PublicationIndex;

/// One end of a binding. The state numbers are stored.
struct BindingEnd {
  enum class State : std::uint32_t { Resolved = 0, Ambiguous = 1, Unresolved = 2, Absent = 3 };
  State state = State::Absent;
  ElementIdx element = 0;               ///< meaningful for `Resolved`
  std::vector<ElementIdx> candidates;  ///< `Ambiguous` only
  [[nodiscard]] static BindingEnd resolved(ElementIdx element) { return {State::Resolved, element, {}}; }
  friend bool operator==(const BindingEnd&, const BindingEnd&) = default;
};

/// Where an implied binding comes from; `kNoOrigin` marks a written one.
namespace binding_origin {
inline constexpr std::uint32_t kFeatureValue = 0;
inline constexpr std::uint32_t kInitialValue = 1;
inline constexpr std::uint32_t kInitialValueWithoutAnchors = 2;
inline constexpr std::uint32_t kOperandResult = 3;
inline constexpr std::uint32_t kInvocationResult = 4;
inline constexpr std::uint32_t kResultBinding = 5;
inline constexpr std::uint32_t kTransitionSource = 6;
inline constexpr std::uint32_t kTransitionPayload = 7;
inline constexpr std::uint32_t kNoOrigin = 0xFFFFFFFFu;
}  // namespace binding_origin

/// The categories of implied bindings that can be listed as incomplete.
namespace binding_category {
inline constexpr std::uint8_t kOperandResults = 4;
inline constexpr std::uint8_t kInvocationResults = 5;
inline constexpr std::uint8_t kResultBindings = 6;
inline constexpr std::uint8_t kTransitions = 8;
}  // namespace binding_category

struct BindingRecord {
  BindingEnd source;
  BindingEnd target;
  std::uint32_t origin = binding_origin::kNoOrigin;
  /// The binding element of a written binding, else the origin's first word.
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
  /// The related feature of an implied binding.
  std::uint32_t word3 = 0;
  std::uint8_t implied = 0;
  friend bool operator==(const BindingRecord&, const BindingRecord&) = default;
};

/// One result-binding candidate: the result member `target` of the function
/// or expression `origin` is bound to its result expression (the first of
/// `sources`) when `bound` is set; a clear flag lists `category` as
/// incomplete.
struct ResultBindingRecord {
  std::uint32_t bound = 0;
  ElementIdx target = 0;
  std::vector<ElementIdx> sources;
  std::uint32_t origin = 0;
  std::uint8_t category = 0;
  friend bool operator==(const ResultBindingRecord&, const ResultBindingRecord&) = default;
};

struct BindingIndex {
  /// Written bindings first (by binding element), then the implied ones.
  std::vector<BindingRecord> records;
  /// Distinct category codes, in the order found.
  std::vector<std::uint8_t> incomplete_categories;
  std::vector<ResultBindingRecord> result_bindings;
  friend bool operator==(const BindingIndex&, const BindingIndex&) = default;
};

/// The total order of binding records: written ones first by binding
/// element; implied ones by related feature, then origin group, then words;
/// ties by source end, target end and implied flag.
[[nodiscard]] bool binding_record_less(const BindingRecord& a, const BindingRecord& b);

/// An implied-binding candidate of one selector.
struct BindingCandidate {
  std::uint32_t origin = 0;
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
  std::uint32_t word3 = 0;
  ElementIdx source = 0;
  ElementIdx target = 0;
  friend constexpr bool operator==(const BindingCandidate&, const BindingCandidate&) = default;
};

/// (element, effective result member) of each candidate, in candidate
/// order: its own result member, else the one it inherits through the
/// type index's general types (stated redefinitions hide what they
/// redefine).
struct EffectiveResultMember {
  ElementIdx element = 0;
  resolve::InheritedMember member;
  friend constexpr bool operator==(const EffectiveResultMember&, const EffectiveResultMember&) = default;
};
[[nodiscard]] Indexed<std::vector<EffectiveResultMember>> effective_result_members(
    const resolve::OwnResultMembers& own, const TypeIndex& types, const resolve::RedefinitionPairs& stated,
    std::span<const ElementIdx> candidates);

/// One record per owner of the map (function and expression owners with
/// their result expressions): bound to the owner's unique effective result
/// member unless the owner's type information is incomplete (`incomplete`
/// holds it) or its result member is missing or ambiguous.
[[nodiscard]] Indexed<std::vector<ResultBindingRecord>> result_binding_derivation(
    const std::map<std::uint32_t, std::vector<std::uint32_t>>& result_expressions,
    std::span<const EffectiveResultMember> effective, std::span<const std::uint8_t> incomplete);

/// The binding index of a build. `Capacity` for an element or reference
/// past 32 bits; `InvalidStorage` for a result expression without its
/// result feature or a membership outside the tables.
[[nodiscard]] Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   const TypeIndex& types);
/// The same on a library base: the library's records and result bindings
/// stand, the workspace's are collected from its own elements, references,
/// memberships, values and pass records and merged in; the categories are
/// the whole build's.
[[nodiscard]] Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   const TypeIndex& types, const LibraryBase& library);

/// The binding index of a publication, made from its model, resolution
/// results, type index and library base by the first reader (no check, no
/// finding and no editor request reads it, so a build makes it only when a
/// later build on it as a base, or a tool, asks); other readers wait. Made
/// of none of the positions, it holds for every copy of the index whose
/// positions a layout edit moved: the copies share it. A memo made empty
/// (`BindingMemo()`) reads as an empty index: a build that keeps only what
/// its checks read.
class BindingMemo {
 public:
  BindingMemo() = default;
  /// A memo whose index is made on first use.
  [[nodiscard]] static BindingMemo on_first_use();

  /// The binding index of `index`, the index the memo was made for (empty
  /// when its making failed or the memo was made empty).
  [[nodiscard]] const BindingIndex& get(const PublicationIndex& index) const;
  /// The failure of its making, made first.
  [[nodiscard]] std::optional<StorageError> error(const PublicationIndex& index) const;
  /// Whether a reader made it already (an empty memo never is).
  [[nodiscard]] bool made() const noexcept;

  /// Every memo reads as equal: it holds what the index's tables give.
  friend bool operator==(const BindingMemo&, const BindingMemo&) noexcept { return true; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmar::sysml_resolution::index
