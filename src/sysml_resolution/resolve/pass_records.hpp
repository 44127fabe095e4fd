/*
 * Plain data passed from the library-default passes to the resolution results. Most passes have a
 * result struct that pairs the implied relationships with records of the elements involved and
 * with status flags. The two structs at the end gather the records and flags of the passes side by
 * side, without the relationships. Elements are held as indices, so a record is meaningful only
 * beside the model it was made from. Index fields start at 0, which is also the index of the first
 * element, so a default-made record does not read as empty.
 */
#pragma once

// The side records and flags of the library-default passes, as the
// resolution results keep them.

#include <cstdint>
#include <optional>
#include <vector>

#include "resolve/types.hpp"
#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::resolve {

struct ControlNodeLink {
  ElementIdx succession = 0;
  ElementIdx node = 0;
  ElementIdx feature = 0;
  std::uint8_t end = 0;  ///< 0 a decision at the source end, 1 a merge at the target end
  friend constexpr bool operator==(const ControlNodeLink&, const ControlNodeLink&) = default;
};
// The direction code runs opposite to the end code of ControlNodeLink: the source side is 1 here
// but 0 there.
struct ControlNodeAttachment {
  ElementIdx node = 0;
  ElementIdx succession = 0;
  std::uint8_t direction = 0;  ///< 1 the node is the succession's source, 0 its target
  friend constexpr bool operator==(const ControlNodeAttachment&, const ControlNodeAttachment&) = default;
};
// Decision and merge anchors have separate flags, so one can be reported missing while the other
// was found.
struct ControlNodeLinks {
  std::vector<ImpliedRelationship> links;
  std::vector<ControlNodeLink> records;
  std::vector<ControlNodeAttachment> attachments;
  bool decision_anchor_missing = false;
  bool merge_anchor_missing = false;
};

struct TransitionRoleRecord {
  ElementIdx transition = 0;
  ElementIdx member = 0;
  ElementIdx feature = 0;
  std::uint8_t role = 0;  ///< 0 accepter, 1 guard, 2 effect
  friend constexpr bool operator==(const TransitionRoleRecord&, const TransitionRoleRecord&) = default;
};
// The incomplete flag stands for the whole result; it does not tell which transition it came from.
struct TransitionRoleLinks {
  std::vector<ImpliedRelationship> links;
  std::vector<TransitionRoleRecord> records;
  bool incomplete = false;
};

// Holds both payload elements, the transition's own and the accepting one, together with the
// trigger, so the pairing can be read back without searching the model.
struct TransitionPayloadRecord {
  ElementIdx transition = 0;
  ElementIdx transition_payload = 0;
  ElementIdx trigger = 0;
  ElementIdx accept_payload = 0;
  friend constexpr bool operator==(const TransitionPayloadRecord&, const TransitionPayloadRecord&) = default;
};
struct TransitionPayloadLinks {
  std::vector<ImpliedRelationship> links;
  std::vector<TransitionPayloadRecord> records;
  bool incomplete = false;
};

// The sources are optional because index 0 is a real element and cannot stand for an absent
// source. In comparisons two absent sources are equal, while an absent one differs from element 0.
struct TransitionSourcePair {
  std::optional<ElementIdx> transition_source;
  std::optional<ElementIdx> succession_source;
  ElementIdx transition = 0;
  ElementIdx succession = 0;
  friend constexpr bool operator==(const TransitionSourcePair&, const TransitionSourcePair&) = default;
};
// Carries no implied relationships, unlike the other pass results here: its output is the pairs
// and whether a mismatch was noted.
struct TransitionSourcePairs {
  std::vector<TransitionSourcePair> pairs;
  bool mismatch = false;
};

struct ConstructorRecord {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  ElementIdx type = 0;
  friend constexpr bool operator==(const ConstructorRecord&, const ConstructorRecord&) = default;
};
// Keeps the anchor's lookup result beside the flag, and anchor_missing apart from incomplete, so
// the two conditions stay distinguishable.
struct ConstructorEvaluations {
  index::QualifiedNameLookup anchor;
  std::vector<ImpliedRelationship> links;
  std::vector<ConstructorRecord> records;
  bool incomplete = false;
  bool anchor_missing = false;
};

/// How a callee types an invocation: 0 a function-like type, 1 a feature
/// typed by one, 2 a type that is not function-like, 3 a feature whose
/// types are not.
struct InvocationTypeRecord {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  ElementIdx callee = 0;
  // The default 0 is itself a class, a function-like type, so a record whose class is not set
  // already claims one.
  std::uint8_t callee_class = 0;
  friend constexpr bool operator==(const InvocationTypeRecord&, const InvocationTypeRecord&) = default;
};
struct InvocationResultTypes {
  std::vector<ImpliedRelationship> links;
  std::vector<InvocationTypeRecord> records;
  bool incomplete = false;
};

// One record spans the whole chain expression: its result, the two parts, the target and the chain
// element.
struct FeatureChainRecord {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  ElementIdx first = 0;
  ElementIdx second = 0;
  ElementIdx target = 0;
  ElementIdx chain = 0;
  friend constexpr bool operator==(const FeatureChainRecord&, const FeatureChainRecord&) = default;
};
struct OperandRecord {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  ElementIdx operand = 0;
  friend constexpr bool operator==(const OperandRecord&, const OperandRecord&) = default;
};

struct OperandLinks {
  std::vector<ImpliedRelationship> links;
  std::vector<OperandRecord> records;
  bool incomplete = false;
};

struct FeatureChainLinks {
  std::vector<ImpliedRelationship> links;
  std::vector<FeatureChainRecord> records;
  bool incomplete = false;
};

/// The records of the passes, each list empty until its pass runs.
struct DefaultPassRecords {
  // Equality compares the lists element by element in order, so the same records appended in
  // another sequence compare unequal. A pass that fills these must keep a stable order for results
  // to be comparable.
  std::vector<ConstructorRecord> constructors;
  std::vector<FeatureChainRecord> feature_chains;
  std::vector<OperandRecord> operands;
  std::vector<InvocationTypeRecord> invocations;
  // The control node pass supplies two lists, this one and the attachments, which need not have
  // the same length.
  std::vector<ControlNodeLink> control_links;
  std::vector<ControlNodeAttachment> control_attachments;
  std::vector<TransitionPayloadRecord> payloads;
  std::vector<TransitionSourcePair> source_pairs;
  std::vector<TransitionRoleRecord> transition_roles;
  friend bool operator==(const DefaultPassRecords&, const DefaultPassRecords&) = default;
};

/// The status flags of the passes, all clear until a pass sets them.
struct DefaultPassFlags {
  // The two referent flags have no result struct above; the others match flags of those structs.
  bool referent_missing = false;
  bool referent_incomplete = false;
  bool constructor_incomplete = false;
  bool constructor_anchor_missing = false;
  bool feature_chains_incomplete = false;
  bool operands_incomplete = false;
  bool invocations_incomplete = false;
  bool decision_anchor_missing = false;
  bool merge_anchor_missing = false;
  bool payload_incomplete = false;
  // Corresponds to the mismatch flag of TransitionSourcePairs, whose pairs are kept in
  // source_pairs.
  bool source_mismatch = false;
  bool transition_roles_incomplete = false;
  friend bool operator==(const DefaultPassFlags&, const DefaultPassFlags&) = default;
};

}  // namespace velmar::sysml_resolution::resolve
