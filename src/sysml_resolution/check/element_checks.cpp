// The per-element structure checks of a document, in their fixed order
// for each element of the document's list: end features, root imports,
// composite members of ports, multiplicities, result expressions and
// return parameters, control nodes, parallel states, variations and
// variants, the owners special memberships need, entry/do/exit actions,
// what exhibit, assert and event references name, the metadata rules and
// the end counts of connection-like definitions.

#include <array>

#include "context.hpp"
#include "velmar/sysml_resolution/index/kinds.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
using sysml_source::MetaclassKind;
namespace role = lower::membership_role;

// The metaclasses the rules name, looked up once.
struct Metaclasses {
  MetaclassKind type = sysml_source::kind_from_name("Type");
  MetaclassKind multiplicity = sysml_source::kind_from_name("Multiplicity");
  MetaclassKind function = sysml_source::kind_from_name("Function");
  MetaclassKind expression = sysml_source::kind_from_name("Expression");
  MetaclassKind view_usage = sysml_source::kind_from_name("ViewUsage");
  MetaclassKind requirement_definition = sysml_source::kind_from_name("RequirementDefinition");
  MetaclassKind requirement_usage = sysml_source::kind_from_name("RequirementUsage");
  MetaclassKind verification_definition = sysml_source::kind_from_name("VerificationCaseDefinition");
  MetaclassKind verification_usage = sysml_source::kind_from_name("VerificationCaseUsage");
  MetaclassKind state_definition = sysml_source::kind_from_name("StateDefinition");
  MetaclassKind state_usage = sysml_source::kind_from_name("StateUsage");
  MetaclassKind control_node = sysml_source::kind_from_name("ControlNode");
  MetaclassKind action_definition = sysml_source::kind_from_name("ActionDefinition");
  MetaclassKind action_usage = sysml_source::kind_from_name("ActionUsage");
  MetaclassKind exhibit_state_usage = sysml_source::kind_from_name("ExhibitStateUsage");
  MetaclassKind assert_constraint_usage = sysml_source::kind_from_name("AssertConstraintUsage");
  MetaclassKind constraint_usage = sysml_source::kind_from_name("ConstraintUsage");
  MetaclassKind occurrence_usage = sysml_source::kind_from_name("OccurrenceUsage");
};

const Metaclasses& metaclasses() {
  static const Metaclasses table;
  return table;
}

struct ElementRules {
  DocumentContext& context;
  ElementIdx e;
  const lower::FrozenLoweredModel& model = context.model();
  const lower::LayeredRows<lower::ElementRow>& elements = model.tables.elements;
  const lower::LayeredRows<lower::ElementDetail>& details = model.tables.details;
  const Metaclasses& meta = metaclasses();

  [[nodiscard]] ElementKind kind() const { return elements[e].kind; }
  [[nodiscard]] bool conforms(ElementIdx x, MetaclassKind metaclass) const {
    return x < elements.size() && kind_conforms(elements[x].kind, metaclass);
  }
  [[nodiscard]] std::optional<ElementIdx> owner() const {
    const auto& o = elements[e].owner;
    if (!o || *o >= elements.size()) return std::nullopt;
    return *o;
  }
  [[nodiscard]] bool owner_conforms(MetaclassKind a, MetaclassKind b) const {
    const auto o = owner();
    return o && (conforms(*o, a) || conforms(*o, b));
  }
  [[nodiscard]] std::span<const ElementIdx> children() const { return context.tables.children_of(e); }
  [[nodiscard]] bool applied_metadata(ElementIdx c) const {
    return context.tables.is_applied_metadata(c);
  }
  [[nodiscard]] std::optional<std::pair<std::uint8_t, std::uint8_t>> role_of(ElementIdx c) const {
    return membership_role_of(context.publication, c);
  }
  [[nodiscard]] bool has_role(ElementIdx c, std::uint8_t wanted) const {
    const auto r = role_of(c);
    return r && r->first == wanted;
  }
  Status at(ElementIdx x, DiagnosticTag code) { return push_at_element(context, x, code); }
  // Every later element of `members` that `matches` after the first.
  template <class Matches>
  Status report_after_first(Matches matches, DiagnosticTag code) {
    bool first = true;
    for (const ElementIdx c : children()) {
      if (c >= elements.size() || !matches(c)) continue;
      if (first) {
        first = false;
        continue;
      }
      if (auto status = at(c, code); !status.ok()) return status;
    }
    return ok_status();
  }

  Status end_features() {
    if (!counts_as_end(context.publication, e)) return ok_status();
    const auto& d = details[e];
    if (d.is_derived || d.is_abstract || kind() == ElementKind::EnumDef || d.is_variation || d.is_composite ||
        d.is_portion) {
      if (auto status = at(e, DiagnosticTag::EndFeatureInvalidRestrictions); !status.ok()) return status;
    }
    if (d.direction != lower::feature_direction::kNone) return at(e, DiagnosticTag::EndFeatureHasDirection);
    return ok_status();
  }

  Status root_import() {
    if (kind() != kinds::kImport || elements[e].owner) return ok_status();
    // An import without a written visibility is private.
    const std::uint8_t written = context.tables.written_visibility_of(e);
    if (written != 1 && written != 3) return ok_status();
    return at(e, DiagnosticTag::TopLevelImportNotPrivate);
  }

  Status port_members() {
    const bool definition = kind() == ElementKind::PortDef;
    if (!definition && kind() != ElementKind::Port) return ok_status();
    for (const ElementIdx c : children()) {
      if (c >= elements.size() || elements[c].kind == ElementKind::Port || applied_metadata(c)) continue;
      if (!element_is_composite(context.publication, c)) continue;
      if (auto status = at(c, definition ? DiagnosticTag::PortOwnedUsageComposite
                                         : DiagnosticTag::PortNestedUsageComposite);
          !status.ok()) {
        return status;
      }
    }
    return ok_status();
  }

  Status multiplicities() {
    if (!conforms(e, meta.type)) return ok_status();
    return report_after_first([&](ElementIdx c) { return conforms(c, meta.multiplicity); },
                              DiagnosticTag::TypeMultipleMultiplicities);
  }

  Status result_expressions() {
    std::size_t count = 0;
    for (const ElementIdx c : children()) count += has_role(c, role::kResultExpression) ? 1 : 0;
    if (count == 0) return ok_status();
    if (conforms(e, meta.function)) {
      return count == 1 ? ok_status() : at(e, DiagnosticTag::FunctionMultipleResultExpressions);
    }
    if (conforms(e, meta.expression)) {
      return count == 1 ? ok_status() : at(e, DiagnosticTag::ExpressionMultipleResultExpressions);
    }
    return at(e, DiagnosticTag::ResultExpressionMembershipInvalidOwner);
  }

  Status control_nodes_and_parallel_states() {
    const ElementKind k = kind();
    if (k == ElementKind::Decide || k == ElementKind::Merge || k == ElementKind::Fork || k == ElementKind::Join) {
      if (element_is_composite(context.publication, e)) return ok_status();
      return at(e, DiagnosticTag::ControlNodeNotComposite);
    }
    const bool state = k == ElementKind::StateDef || k == ElementKind::State || k == ElementKind::ExhibitState;
    if (!state || !details[e].is_parallel) return ok_status();
    for (const ElementIdx c : children()) {
      if (c >= elements.size()) continue;
      if (elements[c].kind != ElementKind::Transition && elements[c].kind != ElementKind::Succession) continue;
      if (auto status = at(c, DiagnosticTag::ParallelStateSubstateTransition); !status.ok()) return status;
    }
    return ok_status();
  }

  [[nodiscard]] bool is_variation(ElementIdx x) const {
    return x < elements.size() && x < details.size() &&
           (details[x].is_variation || elements[x].kind == ElementKind::EnumDef);
  }

  Status variations() {
    const auto& flags = context.publication.element_flags;
    if (is_variation(e)) {
      for (const ElementIdx c : children()) {
        if (c == e || c >= flags.size() || flags[c].membership_code != lower::membership_kind::kFeature) continue;
        if (has_role(c, role::kVariant)) continue;
        if (auto status = at(c, DiagnosticTag::VariationOwnsFeatureMembership); !status.ok()) return status;
      }
    }
    if (has_role(e, role::kVariant)) {
      const auto o = owner();
      if (!o || !is_variation(*o)) return at(e, DiagnosticTag::VariantOutsideVariation);
    }
    return ok_status();
  }

  Status expose_owner() {
    if (kind() != ElementKind::Expose || owner_conforms(meta.view_usage, meta.view_usage)) return ok_status();
    return at(e, DiagnosticTag::ExposeInvalidOwner);
  }

  Status membership_owners() {
    const auto r = role_of(e);
    if (!r) return ok_status();
    if (r->first == role::kRequirementConstraint) {
      if (owner_conforms(meta.requirement_definition, meta.requirement_usage)) return ok_status();
      return at(e, DiagnosticTag::RequirementConstraintInvalidOwner);
    }
    if (r->first == role::kRequirementVerification) {
      const auto o = owner();
      bool passes = o && conforms(*o, meta.requirement_usage) && has_role(*o, role::kObjective);
      if (passes) {
        const auto& p = elements[*o].owner;
        passes = p && (conforms(*p, meta.verification_definition) || conforms(*p, meta.verification_usage));
      }
      return passes ? ok_status() : at(e, DiagnosticTag::VerificationMembershipInvalidOwner);
    }
    if (r->first == index::kTransitionTriggerRole) {
      const auto o = owner();
      if (!o) return ok_status();
      const auto& references = model.tables.references;
      for (const ReferenceIdx ref : context.tables.owned_references_of(*o)) {
        if (ref >= references.size() || references[ref].kind != ReferenceKind::TransitionSource) continue;
        const auto target = context.target_of(ref);
        if (!target) continue;
        if (conforms(*target, meta.state_usage)) return ok_status();
        return at(e, DiagnosticTag::TransitionTriggerSourceNotState);
      }
    }
    return ok_status();
  }

  Status control_node_owner() {
    if (!conforms(e, meta.control_node) || owner_conforms(meta.action_definition, meta.action_usage)) {
      return ok_status();
    }
    return at(e, DiagnosticTag::ControlNodeInvalidOwner);
  }

  Status return_parameters() {
    if (has_role(e, role::kReturnParameter) && !owner_conforms(meta.function, meta.expression)) {
      if (auto status = at(e, DiagnosticTag::ReturnParameterMembershipInvalidOwner); !status.ok()) return status;
    }
    std::optional<DiagnosticTag> code;
    if (conforms(e, meta.function)) {
      code = DiagnosticTag::FunctionResultParameterCount;
    } else if (conforms(e, meta.expression)) {
      code = DiagnosticTag::ExpressionResultParameterCount;
    }
    if (!code) return ok_status();
    return report_after_first([&](ElementIdx c) { return has_role(c, role::kReturnParameter); }, *code);
  }

  Status state_subactions() {
    if (!conforms(e, meta.state_definition) && !conforms(e, meta.state_usage)) return ok_status();
    for (std::uint8_t detail = 0; detail < 3; ++detail) {
      auto status = report_after_first(
          [&](ElementIdx c) {
            const auto r = role_of(c);
            return r && r->first == role::kStateSubaction && r->second == detail;
          },
          DiagnosticTag::StateDuplicateSubactionKind);
      if (!status.ok()) return status;
    }
    return ok_status();
  }

  // Each resolved reference subsetting of the element names a `required`
  // element, else a warning at the reference naming what it resolved to.
  Status reference_target_kinds(MetaclassKind required, DiagnosticTag code) {
    const auto& references = model.tables.references;
    for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
      if (r >= references.size() || references[r].kind != kinds::kReferenceSubsetting) continue;
      const auto target = context.target_of(r);
      if (!target || conforms(*target, required)) continue;
      auto status = context.push(
          make_element_diagnostic(context.publication, references[r], code, diagnose::severity::kWarning, *target));
      if (!status.ok()) return status;
    }
    return ok_status();
  }

  Status referenced_kinds() {
    if (conforms(e, meta.exhibit_state_usage)) {
      if (auto status = reference_target_kinds(meta.state_usage, DiagnosticTag::ExhibitTargetInvalidKind);
          !status.ok()) {
        return status;
      }
    }
    if (conforms(e, meta.assert_constraint_usage)) {
      if (auto status = reference_target_kinds(meta.constraint_usage, DiagnosticTag::AssertTargetInvalidKind);
          !status.ok()) {
        return status;
      }
    }
    if (conforms(e, meta.occurrence_usage) && details[e].is_event) {
      return reference_target_kinds(meta.occurrence_usage, DiagnosticTag::EventOccurrenceReferenceNotOccurrence);
    }
    return ok_status();
  }

  Status connection_like_ends() {
    const ElementKind k = kind();
    if (k != ElementKind::ConnectionDef && k != ElementKind::InterfaceDef && k != ElementKind::AllocationDef &&
        k != ElementKind::FlowDef) {
      return ok_status();
    }
    if (details[e].is_abstract || details[e].is_variation) return ok_status();
    const auto recovered = element_in_recovered_region(context.publication, context.tables, e);
    if (!recovered.ok()) return recovered.error();
    if (recovered.value()) return ok_status();
    // The ends it declares or inherits, the most of any of its generals.
    const auto& counts = context.publication.type_index.end_counts;
    if (e >= counts.size()) return ok_status();
    const std::uint32_t n = counts[e];
    if (n == 1) return at(e, DiagnosticTag::IncompleteConnectionLikeEndPair);
    if ((k == ElementKind::AllocationDef || k == ElementKind::FlowDef) && n >= 3) {
      return at(e, DiagnosticTag::InvalidBinaryConnectionLikeEndCount);
    }
    return ok_status();
  }
};

}  // namespace

Status check_document_elements(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size() || e >= model.tables.details.size()) return StorageError::invalid();
    ElementRules rules{context, e};
    using Step = Status (ElementRules::*)();
    const auto run = [&](Step step) { return (rules.*step)(); };
    for (const Step step : {&ElementRules::end_features, &ElementRules::root_import}) {
      if (auto status = run(step); !status.ok()) return status;
    }
    if (auto status = check_metadata_body_features(context, e); !status.ok()) return status;
    if (auto status = check_metadata_annotated_elements(context, e); !status.ok()) return status;
    for (const Step step :
         {&ElementRules::port_members, &ElementRules::multiplicities, &ElementRules::result_expressions,
          &ElementRules::control_nodes_and_parallel_states, &ElementRules::variations, &ElementRules::expose_owner,
          &ElementRules::membership_owners, &ElementRules::control_node_owner, &ElementRules::return_parameters,
          &ElementRules::state_subactions, &ElementRules::referenced_kinds}) {
      if (auto status = run(step); !status.ok()) return status;
    }
    if (auto status = check_metadata_metaclass_typing(context, e); !status.ok()) return status;
    if (auto status = rules.connection_like_ends(); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
