/*
 * Turns fixed lists of library element names into lookups against one frozen model, so that
 * implied relationships can find their targets by rule id or small numeric code.
 * `resolve_implied_rule_anchors` drives the work: it builds the qualified name index first, then
 * passes it to the collectors for rule supertypes, redefinition paths, role paths and library
 * metaclasses, and moves their results into one `ImpliedAnchors`. A code is the position of a path
 * in its table, so table order is part of the contract between the path getters and the resolved
 * maps. `shadowed_library_roots` and `list_enabled_flags4` stand apart and use neither the index
 * nor the anchors.
 */
#include "resolve/implied_anchors.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "lower/model.hpp"
#include "resolve/paths.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using Path = std::span<const std::string_view>;

constexpr std::array<std::string_view, 3> kForLoopVariable{"Actions", "ForLoopAction", "var"};
// The second segment is an element name made of a single dot, which is why the path is kept as
// separate segments and not as joined text.
constexpr std::array<std::string_view, 4> kChainTarget{"ControlFunctions", ".", "source", "target"};
constexpr std::array<std::string_view, 3> kEntryAction{"States", "StateAction", "entryAction"};
constexpr std::array<std::string_view, 3> kDoAction{"States", "StateAction", "doAction"};
constexpr std::array<std::string_view, 3> kExitAction{"States", "StateAction", "exitAction"};
constexpr std::array<std::string_view, 4> kStartingAt{"FeatureReferencingPerformances", "FeatureAccessPerformance",
                                                      "onOccurrence", "startingAt"};
constexpr std::array<std::string_view, 5> kAccessedFeature{"FeatureReferencingPerformances",
                                                           "FeatureAccessPerformance", "onOccurrence", "startingAt",
                                                           "accessedFeature"};
constexpr std::array<std::string_view, 4> kSourceOutput{"Transfers", "Transfer", "source", "sourceOutput"};
constexpr std::array<std::string_view, 4> kTargetInput{"Transfers", "Transfer", "target", "targetInput"};
constexpr std::array<std::string_view, 3> kViewRendering{"Views", "View", "viewRendering"};
// The position here is the redefinition code: code 2 is `States`, `StateAction`, `entryAction`.
// Inserting or reordering entries renumbers the codes for `redefinition_anchor_path` and for the
// resolved map alike.
constexpr std::array<Path, kRedefinitionAnchorCount> kRedefinitionPaths{
    kForLoopVariable, kChainTarget, kEntryAction,  kDoAction,     kExitAction,
    kStartingAt,      kAccessedFeature, kSourceOutput, kTargetInput, kViewRendering};

constexpr std::array<std::string_view, 3> kExclusiveStates{"States", "StateAction", "exclusiveStates"};
constexpr std::array<std::string_view, 3> kSubstates{"States", "StateAction", "substates"};
constexpr std::array<std::string_view, 3> kStateTransitions{"States", "StateAction", "stateTransitions"};
constexpr std::array<std::string_view, 3> kDecisionTransitions{"Actions", "Action", "decisionTransitions"};
constexpr std::array<std::string_view, 3> kSuboccurrences{"Occurrences", "Occurrence", "suboccurrences"};
constexpr std::array<std::string_view, 3> kPortions{"Occurrences", "Occurrence", "portions"};
constexpr std::array<std::string_view, 3> kSubobjects{"Objects", "Object", "subobjects"};
// The position is the role code. `kSuboccurrences` stands at both 4 and 7, so two roles share one
// path, and each still gets its own entry when the paths are resolved.
constexpr std::array<Path, kRoleAnchorCount> kRolePaths{kExclusiveStates,     kSubstates,      kStateTransitions,
                                                        kDecisionTransitions, kSuboccurrences, kPortions,
                                                        kSubobjects,          kSuboccurrences};

// The four packages whose metaclasses model the language.
constexpr std::array<std::string_view, 2> kKermlRoot{"KerML", "Root"};
constexpr std::array<std::string_view, 2> kKermlCore{"KerML", "Core"};
constexpr std::array<std::string_view, 2> kKermlKernel{"KerML", "Kernel"};
constexpr std::array<std::string_view, 2> kSysmlSystems{"SysML", "Systems"};
constexpr std::array<Path, 4> kMetaclassPackages{kKermlRoot, kKermlCore, kKermlKernel, kSysmlSystems};

// Variant 0 is a rule's main supertype and variant 1 its alternative. A conditional rule with an
// alternative therefore gives two entries with the same id, which the variant keeps apart as map
// keys.
std::vector<RuleSupertype> build_rule_supertypes() {
  std::vector<RuleSupertype> list;
  list.reserve(kRuleAnchorCount);
  list.push_back({occurrence_definition_multiplicity_rule.rule_id, 0,
                  occurrence_definition_multiplicity_rule.supertype});
  for (const ConditionalSpecializationRule& rule : conditional_specialization_rules()) {
    list.push_back({rule.rule_id, 0, rule.supertype});
    if (rule.alternative_supertype) list.push_back({rule.rule_id, 1, *rule.alternative_supertype});
  }
  for (const ImpliedSpecializationRule& rule : implied_specialization_rules()) {
    list.push_back({rule.rule_id, 0, rule.supertype});
  }
  list.push_back({payload_redefinition_rule.rule_id, 0, payload_redefinition_rule.supertype});
  return list;
}

// The result of `find_path` is stored without a check, so every code has an entry whatever the
// lookup gave. The cast to eight bits keeps codes distinct for up to 256 paths; the tables here
// hold 10 and 8.
std::vector<std::pair<std::uint8_t, AnchorLookup>> resolve_paths(const QualifiedNameIndex& names,
                                                                 const lower::FrozenLoweredModel& model,
                                                                 std::span<const Path> paths) {
  std::vector<std::pair<std::uint8_t, AnchorLookup>> resolved;
  resolved.reserve(paths.size());
  for (std::size_t code = 0; code < paths.size(); ++code) {
    resolved.emplace_back(static_cast<std::uint8_t>(code), names.find_path(model, paths[code]));
  }
  return resolved;
}

// Moves the lookups out of `pairs`, so pass a temporary or a list that is no longer needed. Should
// a code repeat, `emplace` keeps the first entry.
template <class Pairs>
std::map<std::uint8_t, AnchorLookup> to_code_map(Pairs&& pairs) {
  std::map<std::uint8_t, AnchorLookup> map;
  for (auto& [code, lookup] : pairs) map.emplace(code, std::move(lookup));
  return map;
}

// Writes `text` only when it returns true; on false the caller's earlier value stays. `e` must be
// a valid element position, as it is not checked here.
bool named_text(const lower::FrozenLoweredModel& model, lower::ElementIdx e, std::string_view& text) {
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.name_state != lower::NameState::Interned) return false;
  const auto found = model.texts.text(row.name);
  if (!found) return false;
  text = *found;
  return true;
}

// The source kind of an element's document; none for a document out of
// range.
std::optional<std::uint8_t> document_kind(const lower::FrozenLoweredModel& model, lower::ElementIdx e) {
  const lower::DocumentIdx document = model.tables.elements[e].document;
  if (document >= model.positions.size()) return std::nullopt;
  return model.positions[document].source_domain;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned span stays
// valid.
std::span<const RuleSupertype> implied_rule_supertypes() {
  static const std::vector<RuleSupertype> list = build_rule_supertypes();
  return list;
}

// A code past the table gives an empty path: 9 is the last valid one, 10 gives an empty span.
std::span<const std::string_view> redefinition_anchor_path(std::uint8_t code) noexcept {
  return code < kRedefinitionPaths.size() ? kRedefinitionPaths[code] : Path();
}

std::span<const std::string_view> role_anchor_path(std::uint8_t code) noexcept {
  return code < kRolePaths.size() ? kRolePaths[code] : Path();
}

std::vector<RuleSupertypeLookup> collect_implied_rule_supertypes(const QualifiedNameIndex& names,
                                                                 const lower::FrozenLoweredModel& model) {
  std::vector<RuleSupertypeLookup> lookups;
  lookups.reserve(implied_rule_supertypes().size());
  for (const RuleSupertype& item : implied_rule_supertypes()) {
    lookups.push_back({item.rule_id, item.variant, names.find(model, item.supertype)});
  }
  return lookups;
}

std::vector<std::pair<std::uint8_t, AnchorLookup>> resolve_feature_anchors(const QualifiedNameIndex& names,
                                                                           const lower::FrozenLoweredModel& model) {
  return resolve_paths(names, model, kRedefinitionPaths);
}

std::vector<std::pair<std::uint8_t, AnchorLookup>> resolve_nesting_anchors(const QualifiedNameIndex& names,
                                                                           const lower::FrozenLoweredModel& model) {
  return resolve_paths(names, model, kRolePaths);
}

LibraryMetaclasses library_metaclass_elements(const QualifiedNameIndex& names, const lower::FrozenLoweredModel& model) {
  static const sysml_source::MetaclassKind metaclass = sysml_source::kind_from_name("Metaclass");
  LibraryMetaclasses found;
  const auto& elements = model.tables.elements;
  // Each metaclass through the elements bearing its name: the map holds
  // standard-library elements only, ascending.
  for (sysml_source::MetaclassKind code = 0; code < sysml_source::kMetaclassCount; ++code) {
    // When the model's texts do not hold the metaclass name, no element can bear it, and the list
    // for this code stays empty.
    const auto name = model.texts.find(sysml_source::kind_name(code));
    if (!name) continue;
    for (const lower::ElementIdx e : names.elements_named(*name)) {
      if (e >= elements.size()) continue;
      const sysml_source::MetaclassKind kind = lower::metaclass_kind_of(elements[e].kind);
      // The range check comes first, so `metaclass_conforms` is asked only about kinds below the
      // count.
      if (kind >= sysml_source::kMetaclassCount || !sysml_source::metaclass_conforms(kind, metaclass)) continue;
      const auto owner = elements[e].owner;
      // The name alone is not enough: the element's owner must be one of the four packages, so a
      // metaclass of the same name declared elsewhere is left out.
      const bool in_package = std::any_of(kMetaclassPackages.begin(), kMetaclassPackages.end(), [&](Path path) {
        return model::qualified_name_matches_path(model, owner, path);
      });
      // Several elements may qualify for one code; all are kept, in the order of the index.
      if (in_package) found.elements[code].push_back(e);
    }
  }
  const auto annotated = split_qualified_name(kAnnotatedElementAnchor);
  found.annotated_element = names.find_path(model, annotated);
  return found;
}

// Lists the ownerless library elements whose name is also borne by an ownerless workspace element,
// ascending. With workspace roots `A` and `B` and a library root `B` at position 40, the result is
// {40}; a `B` nested inside a library package is not listed.
std::vector<lower::ElementIdx> shadowed_library_roots(const lower::FrozenLoweredModel& model) {
  constexpr std::uint8_t kWorkspaceSource = 0;
  constexpr std::uint8_t kLibrarySource = 2;
  const auto& elements = model.tables.elements;
  std::vector<std::string_view> workspace_roots;
  std::string_view text;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (!elements[e].owner && document_kind(model, e) == kWorkspaceSource && named_text(model, e, text)) {
      workspace_roots.push_back(text);
    }
  }
  std::vector<lower::ElementIdx> shadowed;
  if (workspace_roots.empty()) return shadowed;
  // The binary search below needs sorted names. Dropping repeats only shortens the list.
  std::sort(workspace_roots.begin(), workspace_roots.end());
  workspace_roots.erase(std::unique(workspace_roots.begin(), workspace_roots.end()), workspace_roots.end());
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].owner) continue;
    const auto kind = document_kind(model, e);
    // An element whose document is out of range has an empty kind, which differs from both
    // constants, so it is skipped here too.
    if (kind != kStandardLibrarySource && kind != kLibrarySource) continue;
    if (named_text(model, e, text) && std::binary_search(workspace_roots.begin(), workspace_roots.end(), text)) {
      shadowed.push_back(e);
    }
  }
  return shadowed;
}

ImpliedAnchors resolve_implied_rule_anchors(const lower::FrozenLoweredModel& model) {
  ImpliedAnchors anchors;
  // The index must be in place before the collectors run, since each of them searches through
  // `anchors.names`.
  anchors.names = QualifiedNameIndex(model);
  for (RuleSupertypeLookup& item : collect_implied_rule_supertypes(anchors.names, model)) {
    anchors.rule_anchors.emplace(RuleAnchorKey{item.rule_id, item.variant}, std::move(item.lookup));
  }
  anchors.redefinition_anchors = to_code_map(resolve_feature_anchors(anchors.names, model));
  anchors.role_anchors = to_code_map(resolve_nesting_anchors(anchors.names, model));
  LibraryMetaclasses metaclasses = library_metaclass_elements(anchors.names, model);
  anchors.annotated_element_anchor = std::move(metaclasses.annotated_element);
  anchors.library_metaclasses = std::move(metaclasses.elements);
  return anchors;
}

// Null means that no entry exists for this id and variant. A non-null result only says that the
// rule was listed, because lookups are stored whatever they found; the caller still has to inspect
// it. The pointer refers into `anchors` and must not outlive it.
const AnchorLookup* rule_anchor(const ImpliedAnchors& anchors, std::string_view rule_id,
                                std::uint8_t variant) noexcept {
  const auto it = anchors.rule_anchors.find(RuleAnchorKey{rule_id, variant});
  return it == anchors.rule_anchors.end() ? nullptr : &it->second;
}

const AnchorLookup* rule_anchor_primary(const ImpliedAnchors& anchors, std::string_view rule_id) noexcept {
  return rule_anchor(anchors, rule_id, 0);
}

// Keeps the codes of `run` whose bit is set in `flags`, in the order of `run` and with repeats.
// Codes of 4 and above are dropped before the shift, so the upper four bits of `flags` have no
// effect. With flags 0b0101 and run {2, 1, 0, 5} the result is {2, 0}.
std::vector<std::uint8_t> list_enabled_flags4(std::uint8_t flags, std::span<const std::uint8_t> run) {
  std::vector<std::uint8_t> enabled;
  for (const std::uint8_t code : run) {
    if (code < 4 && (flags & (1u << code)) != 0) enabled.push_back(code);
  }
  return enabled;
}

}  // namespace velmar::sysml_resolution::resolve
