#pragma once

// The shares of the library that the resolution builder keeps in a seed's
// `LibraryPassShares` (private to the module): one struct per step, each
// computed by that step's passes over the library's range. `additions` are
// the relationships a step implies for library elements that the seed's list
// lacks (none when the library's own build implied them all); a build merges
// them as the step over the whole model would have.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "resolve/default_passes.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/inherited_members.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/pass_records.hpp"
#include "resolve/relation_pairs.hpp"
#include "resolve/resolution_build.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/semantic_metadata.hpp"
#include "resolve/supertype_graph.hpp"
#include "resolve/typings.hpp"

namespace velmar::sysml_resolution::resolve {

/// The steps a share is kept for.
enum class ShareStep : std::uint32_t {
  Facts = 0,
  Apply,
  Operands,
  Graph,
  Typings,
  IndexResults,
  Metadata,
  Invocations,
  Typed,
  Parameters,
  Payloads,
  Successions,
  Roles,
  Constructors,
  Chains,
  Redefinitions,
  ControlLinks,
  ConnectorFeaturing,
};

/// What a build reads of the library before its iterations: which passes
/// have library rows to walk, the library's relationships the first
/// iteration starts from beyond the seed's list, the marks of its
/// invocations and its elements' own results, and the anchors all of it was
/// found with (a build whose anchors differ walks the whole model).
struct LibraryFacts {
  bool payloads = false;
  bool transition_successions = false;
  bool successions = false;
  bool segment_forms = false;
  bool constructors = false;
  bool invocation_marks = false;
  /// Whether a library reference is an import or an expose, and how many
  /// are.
  bool classified = false;
  std::uint64_t classified_count = 0;
  std::vector<ImpliedRelationship> payload_additions;
  /// Per library element: 1 a `new` form, 2 an invocation typed in the loop.
  std::vector<std::uint8_t> marks;
  OwnResultMembers results;
  std::optional<ImpliedAnchors> anchors;
};

/// The implied-specialisation step over the library, under the driver's
/// triples of library elements: what the end-feature step reads of the
/// library (the triples, enumeration literal typings and rule-table
/// supertypes, in the order the step reads them), the objectives' walk and
/// what the library's elements reach of the role anchors.
struct LibraryApplyShares {
  std::vector<ImpliedRelationship> end_feature_input;
  /// Where the input's enumeration literal typings and its rule-table
  /// supertypes begin (the triples lead).
  std::size_t literals_at = 0;
  std::size_t rules_at = 0;
  /// The memo's end-feature walk of the library over that input; null when
  /// it has none.
  std::shared_ptr<const index::EndFeatureBase> end_feature_base;
  InheritedWalk objectives;
  LibraryRoleReach roles;
  std::vector<ImpliedRelationship> additions;
};

/// The explicit supertype graph of the library's elements.
struct LibraryGraphShares {
  ExplicitSupertypeGraph graph;
};

/// The effective typings of the library's elements, as entries and as the
/// computed types the passes read.
struct LibraryTypingShares {
  index::RangeTable<TypingEntry> entries;
  ComputedTypeTable types;
};

/// A step whose library share is only what it implies.
struct LibraryAdditionShares {
  std::vector<ImpliedRelationship> additions;
};

struct LibraryOperandShares {
  std::vector<OperandRecord> records;
  bool incomplete = false;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryMetadataShares {
  LibraryMetadata metadata;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryInvocationShares {
  LibraryCallees callees;
  std::vector<ImpliedRelationship> links;
  std::vector<InvocationTypeRecord> records;
  bool incomplete = false;
  std::vector<ImpliedRelationship> additions;
};

/// The positional parameter redefinitions over the library: what the pass
/// over the workspace reads of it, and the redefinitions themselves (the
/// redefinition share reads them under the same key).
struct LibraryParameterShares {
  LibraryParameters parameters;
  std::vector<ImpliedRelationship> links;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryPayloadShares {
  std::vector<TransitionPayloadRecord> records;
  bool incomplete = false;
  std::vector<ImpliedRelationship> additions;
};

struct LibrarySuccessionShares {
  std::vector<TransitionSourcePair> pairs;
  bool mismatch = false;
};

struct LibraryRoleShares {
  bool has_roles = false;
  TransitionRoleCandidates candidates;
  std::vector<TransitionRoleRecord> records;
  bool incomplete = false;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryConstructorShares {
  std::vector<ConstructorRecord> records;
  bool incomplete = false;
  bool anchor_missing = false;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryChainShares {
  std::vector<FeatureChainRecord> records;
  bool incomplete = false;
  std::vector<ImpliedRelationship> additions;
};

/// The implied redefinitions over the library: what the three passes over
/// the workspace read of it, and whether the library's elements got any.
struct LibraryRedefinitionShares {
  /// The parameter share under the same key, whose lists the parameter pass
  /// reads.
  std::shared_ptr<const LibraryParameterShares> parameters;
  InheritedWalk results;
  LibraryVisitorFeatures visitor;
  bool any = false;
  std::vector<ImpliedRelationship> additions;
};

struct LibraryControlShares {
  std::vector<ControlNodeLink> records;
  std::vector<ControlNodeAttachment> attachments;
  bool decision_anchor_missing = false;
  bool merge_anchor_missing = false;
  std::vector<ImpliedRelationship> additions;
};

/// What the passes of a library's own build (a build without a seed of a
/// model of library documents alone) held after its last iteration of what
/// they read of the model and of the outcomes alone: the step's memo (without
/// its closure), the rule tables' base and the parameter pass's facts, all
/// over the whole model. The build that fills a stratum's shares makes the
/// shares over the library's range, which is that whole model, from them:
/// each part of the memo stands only where what it read is the same.
///
/// A build over a frozen library whose model becomes a layer made on that
/// library's stratum (its later rows given) keeps the same of its passes
/// over its later rows (`later`): the fill of the layer's shares extends the
/// stratum's over those same rows, and its passes start from them.
struct LibraryStepState {
  /// The range the passes walked: none for the whole model.
  std::optional<PassRange> later;
  ImpliedStepMemo memo;
  RuleTableBase rules;
  std::shared_ptr<const ParameterPassFacts> parameter_facts;
  /// The specialisation pairs of the model's references over the outcomes
  /// of the last step that ran (the final record's), with their stated
  /// redefinitions; null when that step made none.
  std::shared_ptr<const SpecializationPairs> reference_pairs;
  /// The invocation marks of every element (1 a constructor expression, 2
  /// an invocation typed inside the loop), which the library's facts hold.
  std::vector<std::uint8_t> invocation_marks;
  /// A layer's build: whether its type index step implied no connector
  /// featuring (the later rows' package-level connectors none over the
  /// final record, which the step then left as it was).
  bool later_featuring_none = false;
};

}  // namespace velmar::sysml_resolution::resolve
