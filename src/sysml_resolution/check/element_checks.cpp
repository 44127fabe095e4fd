// The per-element structure checks of a document, in their fixed order
// for each element of the document's list: end features, root imports,
// composite members of ports, multiplicities, result expressions and
// return parameters, control nodes, parallel states, variations and
// variants, the owners special memberships need, entry/do/exit actions,
// what exhibit, assert and event references name, the metadata rules and
// the end counts of connection-like definitions.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "check/context.hpp"
#include "lower/kinds.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace role = lower::membership_role;

// The metaclasses the rules name, as bits of a kind's row.
namespace rule_meta {
// Each value is its own bit, so one row can hold several metaclasses and a mask such as
// kStateDefinition | kStateUsage asks for either with a single AND. Bits 0 to 18 are taken. A new
// bit also needs an entry in make_kind_rows; without one no row carries it and each test for it
// answers false.
enum : std::uint32_t {
  kType = 1u << 0,
  kMultiplicity = 1u << 1,
  kFunction = 1u << 2,
  kExpression = 1u << 3,
  kViewUsage = 1u << 4,
  kRequirementDefinition = 1u << 5,
  kRequirementUsage = 1u << 6,
  kVerificationDefinition = 1u << 7,
  kVerificationUsage = 1u << 8,
  kStateDefinition = 1u << 9,
  kStateUsage = 1u << 10,
  kControlNode = 1u << 11,
  kActionDefinition = 1u << 12,
  kActionUsage = 1u << 13,
  kExhibitStateUsage = 1u << 14,
  kAssertConstraintUsage = 1u << 15,
  kConstraintUsage = 1u << 16,
  kOccurrenceUsage = 1u << 17,
  kMetadataFeature = 1u << 18,
};
}  // namespace rule_meta

// Per kind byte, the rule metaclasses its metaclass conforms to: one
// lookup answers every conformance question of the rules.
[[gnu::noinline]] std::array<std::uint32_t, 256> make_kind_rows() {
  // These names are turned into metaclass kinds at run time, so the compiler does not check their
  // spelling.
  constexpr std::pair<std::uint32_t, std::string_view> kNamed[] = {
      {rule_meta::kType, "Type"},
      {rule_meta::kMultiplicity, "Multiplicity"},
      {rule_meta::kFunction, "Function"},
      {rule_meta::kExpression, "Expression"},
      {rule_meta::kViewUsage, "ViewUsage"},
      {rule_meta::kRequirementDefinition, "RequirementDefinition"},
      {rule_meta::kRequirementUsage, "RequirementUsage"},
      {rule_meta::kVerificationDefinition, "VerificationCaseDefinition"},
      {rule_meta::kVerificationUsage, "VerificationCaseUsage"},
      {rule_meta::kStateDefinition, "StateDefinition"},
      {rule_meta::kStateUsage, "StateUsage"},
      {rule_meta::kControlNode, "ControlNode"},
      {rule_meta::kActionDefinition, "ActionDefinition"},
      {rule_meta::kActionUsage, "ActionUsage"},
      {rule_meta::kExhibitStateUsage, "ExhibitStateUsage"},
      {rule_meta::kAssertConstraintUsage, "AssertConstraintUsage"},
      {rule_meta::kConstraintUsage, "ConstraintUsage"},
      {rule_meta::kOccurrenceUsage, "OccurrenceUsage"},
  };
  // The names are resolved once, before the double loop, so that the 256 passes compare kinds and
  // not strings.
  std::vector<std::pair<std::uint32_t, sysml_source::MetaclassKind>> metaclasses;
  for (const auto& [bit, name] : kNamed) metaclasses.emplace_back(bit, sysml_source::kind_from_name(name));
  metaclasses.emplace_back(rule_meta::kMetadataFeature, kinds::kMetaMetadataFeature);
  // The rows start at zero because the loop only adds bits. A kind that conforms to none of the
  // metaclasses keeps 0 and so fails every mask.
  std::array<std::uint32_t, 256> out{};
  // All 256 byte values get a row, including those that stand for no kind, so an index cast to
  // std::uint8_t is in range without a check.
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (const auto& [bit, metaclass] : metaclasses) {
      if (kind_conforms(static_cast<ElementKind>(k), metaclass)) out[k] |= bit;
    }
  }
  return out;
}

// The table is built on the first call and lives until the program ends, which lets ElementRules
// keep a reference to it. Initialization of a local static is thread-safe in C++.
const std::array<std::uint32_t, 256>& kind_rows() {
  static const std::array<std::uint32_t, 256> rows = make_kind_rows();
  return rows;
}

using MemberRole = std::optional<std::pair<std::uint8_t, std::uint8_t>>;

// The rules of one element. What every rule asks of the element and of its
// owner (kind, metaclasses, role) is read once, when the rules are made.
struct ElementRules {
  // The order of the members matters. Default initializers run in declaration order and each reads
  // members above it: model feeds elements, elements and e feed kind_, rows feeds meta_, owner_
  // feeds owner_meta_, and counts_ calls conforms and role_of. Moving a member above one it
  // depends on would read an uninitialized value.
  DocumentContext& context;
  // Must be below the sizes of both elements and details: kind_ and several rules index those
  // tables with it unchecked. check_document_elements tests this before it makes the rules.
  ElementIdx e;
  const lower::FrozenLoweredModel& model = context.model();
  const lower::LayeredRows<lower::ElementRow>& elements = model.tables.elements;
  const lower::LayeredRows<lower::ElementDetail>& details = model.tables.details;
  const std::array<std::uint32_t, 256>& rows = kind_rows();
  const ElementKind kind_ = elements[e].kind;
  const std::uint32_t meta_ = rows[static_cast<std::uint8_t>(kind_)];
  // An owner index past the end of the table becomes no owner, so code that holds a value from
  // owner() may index elements with it directly.
  const std::optional<ElementIdx> owner_ = [&]() -> std::optional<ElementIdx> {
    const auto& o = elements[e].owner;
    if (!o || *o >= elements.size()) return std::nullopt;
    return *o;
  }();
  // Zero for an element without an owner, so owner_conforms answers false for each mask and a rule
  // that demands a certain owner reports an unowned element.
  const std::uint32_t owner_meta_ = owner_ ? rows[static_cast<std::uint8_t>(elements[*owner_].kind)] : 0;
  // The first number of the pair is the role, the second a detail within it; for a state subaction
  // the detail tells which of the three subactions it is.
  const MemberRole role_ = membership_role_of(context.publication, e);

  [[nodiscard]] ElementKind kind() const { return kind_; }
  // True when at least one of the given bits is set, not when all of them are.
  [[nodiscard]] bool is(std::uint32_t metaclasses) const { return (meta_ & metaclasses) != 0; }
  // An index outside the table conforms to nothing, so callers may pass an owner or a reference
  // target that they have not range-checked.
  [[nodiscard]] bool conforms(ElementIdx x, std::uint32_t metaclasses) const {
    return x < elements.size() && (rows[static_cast<std::uint8_t>(elements[x].kind)] & metaclasses) != 0;
  }
  [[nodiscard]] std::optional<ElementIdx> owner() const { return owner_; }
  /// Whether the owner conforms to one of `metaclasses`.
  [[nodiscard]] bool owner_conforms(std::uint32_t metaclasses) const { return (owner_meta_ & metaclasses) != 0; }
  [[nodiscard]] bool has_own_role(std::uint8_t wanted) const { return role_ && role_->first == wanted; }
  [[nodiscard]] std::span<const ElementIdx> children() const { return context.tables.children_of(e); }
  [[nodiscard]] bool applied_metadata(ElementIdx c) const {
    return context.tables.is_applied_metadata(c);
  }
  [[nodiscard]] std::optional<std::pair<std::uint8_t, std::uint8_t>> role_of(ElementIdx c) const {
    return membership_role_of(context.publication, c);
  }
  // Looks the role up anew for any element; for the element itself has_own_role answers from the
  // stored role_.
  [[nodiscard]] bool has_role(ElementIdx c, std::uint8_t wanted) const {
    const auto r = role_of(c);
    return r && r->first == wanted;
  }
  // What the rules count among the children, in one walk: multiplicities
  // and the roles that may be held once.
  struct ChildCounts {
    // These totals let a rule return early and walk the children a second time only when there is
    // something to report.
    std::uint32_t multiplicities = 0;
    std::uint32_t result_expressions = 0;
    std::uint32_t return_parameters = 0;
    std::array<std::uint32_t, 3> subactions{};
  };
  const ChildCounts counts_ = [&] {
    ChildCounts counts;
    for (const ElementIdx c : context.tables.children_of(e)) {
      if (c >= elements.size()) continue;
      // Counted before the role is read, because a multiplicity child without a membership role
      // still counts.
      if (conforms(c, rule_meta::kMultiplicity)) ++counts.multiplicities;
      const auto r = role_of(c);
      if (!r) continue;
      if (r->first == role::kResultExpression) ++counts.result_expressions;
      if (r->first == role::kReturnParameter) ++counts.return_parameters;
      // The detail is checked against the three slots before it is used as an index; a subaction
      // with a detail of 3 or more is left out of the counts.
      if (r->first == role::kStateSubaction && r->second < counts.subactions.size()) ++counts.subactions[r->second];
    }
    return counts;
  }();

  Status at(ElementIdx x, DiagnosticTag code) { return push_at_element(context, x, code); }
  // Every later element of `members` that `matches` after the first.
  template <class Matches>
  Status report_after_first(Matches matches, DiagnosticTag code) {
    // The first match is accepted in silence. With matches at the second, fourth and fifth child,
    // the findings land on the fourth and fifth, in the order of children(). The walk stops early
    // only if a push fails.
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

  // Can give two findings for one end. The flags share one code, so an end that is both derived
  // and abstract is reported once for them, and a direction adds a second finding of its own.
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
    // Reads the raw owner field and not owner(), so any recorded owner, even one outside the
    // table, takes the import out of this rule.
    if (kind() != kinds::kImport || elements[e].owner) return ok_status();
    // An import without a written visibility is private.
    const std::uint8_t written = context.tables.written_visibility_of(e);
    // Codes 1 and 3 are the ones reported; any other value passes.
    if (written != 1 && written != 3) return ok_status();
    return at(e, DiagnosticTag::TopLevelImportNotPrivate);
  }

  Status port_members() {
    // Kinds are compared exactly here, not by conformance. The choice between definition and usage
    // only picks the code; the rule on the children is the same for both.
    const bool definition = kind() == ElementKind::PortDef;
    if (!definition && kind() != ElementKind::Port) return ok_status();
    for (const ElementIdx c : children()) {
      // Nested ports and applied metadata may be composite inside a port, so they are passed over
      // before the composite test.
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
    // One multiplicity is allowed. With two or more, the findings go to the second and later ones,
    // not to the type that owns them.
    if (!is(rule_meta::kType) || counts_.multiplicities < 2) return ok_status();
    return report_after_first([&](ElementIdx c) { return conforms(c, rule_meta::kMultiplicity); },
                              DiagnosticTag::TypeMultipleMultiplicities);
  }

  Status result_expressions() {
    const std::uint32_t count = counts_.result_expressions;
    if (count == 0) return ok_status();
    // Function is asked before Expression, so an element that conforms to both is reported with
    // the function's code. The finding sits on the owner and comes once however many there are:
    // three result expressions in a function give one finding. In an owner that is neither, a
    // single one is already an error.
    if (is(rule_meta::kFunction)) {
      return count == 1 ? ok_status() : at(e, DiagnosticTag::FunctionMultipleResultExpressions);
    }
    if (is(rule_meta::kExpression)) {
      return count == 1 ? ok_status() : at(e, DiagnosticTag::ExpressionMultipleResultExpressions);
    }
    return at(e, DiagnosticTag::ResultExpressionMembershipInvalidOwner);
  }

  Status control_nodes_and_parallel_states() {
    const ElementKind k = kind();
    // A control node returns from inside this branch, so the state rule below is not reached for
    // it.
    if (k == ElementKind::Decide || k == ElementKind::Merge || k == ElementKind::Fork || k == ElementKind::Join) {
      if (element_is_composite(context.publication, e)) return ok_status();
      return at(e, DiagnosticTag::ControlNodeNotComposite);
    }
    const bool state = k == ElementKind::StateDef || k == ElementKind::State || k == ElementKind::ExhibitState;
    if (!state || !details[e].is_parallel) return ok_status();
    for (const ElementIdx c : children()) {
      if (c >= elements.size()) continue;
      // Only direct children of the parallel state are looked at; a transition nested deeper
      // belongs to the check of its own parent.
      if (elements[c].kind != ElementKind::Transition && elements[c].kind != ElementKind::Succession) continue;
      if (auto status = at(c, DiagnosticTag::ParallelStateSubstateTransition); !status.ok()) return status;
    }
    return ok_status();
  }

  [[nodiscard]] bool is_variation(ElementIdx x) const {
    // An enumeration definition counts as a variation even without the flag. Both tables are
    // range-checked because an owner index may be passed in.
    return x < elements.size() && x < details.size() &&
           (details[x].is_variation || elements[x].kind == ElementKind::EnumDef);
  }

  // Checks the relation from both sides: a variation may hold features only as variants, reported
  // at the child, and a variant must be owned by a variation, reported at the variant itself.
  Status variations() {
    const auto& flags = *context.publication.element_flags;
    if (is_variation(e)) {
      for (const ElementIdx c : children()) {
        // Children held by another kind of membership are not the concern of this rule. The flags
        // table has its own length, so the index is checked against it and not against elements.
        if (c == e || c >= flags.size() || flags[c].membership_code != lower::membership_kind::kFeature) continue;
        if (has_role(c, role::kVariant)) continue;
        if (auto status = at(c, DiagnosticTag::VariationOwnsFeatureMembership); !status.ok()) return status;
      }
    }
    if (has_own_role(role::kVariant)) {
      const auto o = owner();
      if (!o || !is_variation(*o)) return at(e, DiagnosticTag::VariantOutsideVariation);
    }
    return ok_status();
  }

  Status expose_owner() {
    if (kind() != ElementKind::Expose || owner_conforms(rule_meta::kViewUsage)) return ok_status();
    return at(e, DiagnosticTag::ExposeInvalidOwner);
  }

  Status membership_owners() {
    // An element has at most one role here, so at most one of the three branches applies to it.
    const auto& r = role_;
    if (!r) return ok_status();
    if (r->first == role::kRequirementConstraint) {
      if (owner_conforms(rule_meta::kRequirementDefinition | rule_meta::kRequirementUsage)) return ok_status();
      return at(e, DiagnosticTag::RequirementConstraintInvalidOwner);
    }
    if (r->first == role::kRequirementVerification) {
      const auto o = owner();
      // Two levels of ownership have to fit. The owner must be a requirement usage held as an
      // objective, and that objective must in turn belong to a verification case definition or
      // usage. An objective owned by anything else fails at the second step.
      bool passes = o && owner_conforms(rule_meta::kRequirementUsage) && has_role(*o, role::kObjective);
      if (passes) {
        const auto& p = elements[*o].owner;
        passes = p && conforms(*p, rule_meta::kVerificationDefinition | rule_meta::kVerificationUsage);
      }
      return passes ? ok_status() : at(e, DiagnosticTag::VerificationMembershipInvalidOwner);
    }
    if (r->first == index::kTransitionTriggerRole) {
      const auto o = owner();
      if (!o) return ok_status();
      const auto& references = model.tables.references;
      // The owner's first source reference that resolves decides the outcome. Unresolved ones are
      // skipped, and if none resolves the trigger is not reported.
      for (const ReferenceIdx ref : context.tables.owned_references_of(*o)) {
        if (ref >= references.size() || references[ref].kind != ReferenceKind::TransitionSource) continue;
        const auto target = context.target_of(ref);
        if (!target) continue;
        if (conforms(*target, rule_meta::kStateUsage)) return ok_status();
        return at(e, DiagnosticTag::TransitionTriggerSourceNotState);
      }
    }
    return ok_status();
  }

  Status control_node_owner() {
    // This asks by conformance, while control_nodes_and_parallel_states compares exact kinds. The
    // two are independent, so one node may be reported by both.
    if (!is(rule_meta::kControlNode) || owner_conforms(rule_meta::kActionDefinition | rule_meta::kActionUsage)) {
      return ok_status();
    }
    return at(e, DiagnosticTag::ControlNodeInvalidOwner);
  }

  Status return_parameters() {
    // Looks at the element as a child of its owner; the rest of the method looks at it as the
    // owner of return parameters. A wrong owner therefore does not end the method.
    if (has_own_role(role::kReturnParameter) && !owner_conforms(rule_meta::kFunction | rule_meta::kExpression)) {
      if (auto status = at(e, DiagnosticTag::ReturnParameterMembershipInvalidOwner); !status.ok()) return status;
    }
    std::optional<DiagnosticTag> code;
    if (is(rule_meta::kFunction)) {
      code = DiagnosticTag::FunctionResultParameterCount;
    } else if (is(rule_meta::kExpression)) {
      code = DiagnosticTag::ExpressionResultParameterCount;
    }
    // The code stays empty for an element that is neither function nor expression, and duplicates
    // are then not reported here.
    if (!code || counts_.return_parameters < 2) return ok_status();
    return report_after_first([&](ElementIdx c) { return has_role(c, role::kReturnParameter); }, *code);
  }

  Status state_subactions() {
    if (!is(rule_meta::kStateDefinition | rule_meta::kStateUsage)) return ok_status();
    for (std::uint8_t detail = 0; detail < 3; ++detail) {
      // The three details are judged apart. Counts of 2, 1 and 0 give one finding, on the second
      // child with detail 0.
      if (counts_.subactions[detail] < 2) continue;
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
  Status reference_target_kinds(std::uint32_t required, DiagnosticTag code) {
    const auto& references = model.tables.references;
    for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
      if (r >= references.size() || references[r].kind != kinds::kReferenceSubsetting) continue;
      const auto target = context.target_of(r);
      // A reference that did not resolve says nothing about the kind of its target, so it gives no
      // finding.
      if (!target || conforms(*target, required)) continue;
      // Built by hand instead of through at(), because the finding belongs at the reference, is a
      // warning and carries the resolved target.
      auto status = context.push(
          make_element_diagnostic(context.publication, references[r], code, diagnose::severity::kWarning, *target));
      if (!status.ok()) return status;
    }
    return ok_status();
  }

  Status referenced_kinds() {
    if (is(rule_meta::kExhibitStateUsage)) {
      if (auto status = reference_target_kinds(rule_meta::kStateUsage, DiagnosticTag::ExhibitTargetInvalidKind);
          !status.ok()) {
        return status;
      }
    }
    if (is(rule_meta::kAssertConstraintUsage)) {
      if (auto status = reference_target_kinds(rule_meta::kConstraintUsage, DiagnosticTag::AssertTargetInvalidKind);
          !status.ok()) {
        return status;
      }
    }
    // Conformance alone would also take in occurrence usages that are not events, hence the extra
    // flag.
    if (is(rule_meta::kOccurrenceUsage) && details[e].is_event) {
      return reference_target_kinds(rule_meta::kOccurrenceUsage, DiagnosticTag::EventOccurrenceReferenceNotOccurrence);
    }
    return ok_status();
  }

  Status connection_like_ends() {
    const ElementKind k = kind();
    if (k != ElementKind::ConnectionDef && k != ElementKind::InterfaceDef && k != ElementKind::AllocationDef &&
        k != ElementKind::FlowDef) {
      return ok_status();
    }
    // An abstract or variation definition may leave its ends open, so no count is asked of it.
    if (details[e].is_abstract || details[e].is_variation) return ok_status();
    const auto recovered = element_in_recovered_region(context.publication, context.tables, e);
    if (!recovered.ok()) return recovered.error();
    if (recovered.value()) return ok_status();
    // The ends it declares or inherits, the most of any of its generals.
    const auto& counts = context.publication.type_index->end_counts;
    // Without an entry in the table the number of ends is unknown, and nothing is reported.
    if (e >= counts.size()) return ok_status();
    const std::uint32_t n = counts[e];
    // With 0 or 2 ends nothing is reported. One end is incomplete for all four kinds. Three or
    // more are wrong for an allocation or flow definition, while a connection or interface
    // definition may have them.
    if (n == 1) return at(e, DiagnosticTag::IncompleteConnectionLikeEndPair);
    if ((k == ElementKind::AllocationDef || k == ElementKind::FlowDef) && n >= 3) {
      return at(e, DiagnosticTag::InvalidBinaryConnectionLikeEndCount);
    }
    return ok_status();
  }
};

}  // namespace

// Needs resolution to have run, since several rules follow references to their targets. Without it
// the document passes with no findings.
Status check_document_elements(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    // A listed element outside the tables is an error of the stored data and ends the check,
    // rather than being skipped.
    if (e >= elements.size() || e >= model.tables.details.size()) return StorageError::invalid();
    // Making the rules already walks the children once to fill counts_, before any rule is asked.
    ElementRules rules{context, e};
    // A metadata feature's rules pass every other element.
    const bool metadata = rules.is(rule_meta::kMetadataFeature);
    // A finding that was pushed leaves the status ok, so later rules still run and one element can
    // collect several. Only a failure, such as a push that could not be done, stops the chain, and
    // the guards keep that first failure. The order of the calls is the order of the findings.
    Status status = rules.end_features();
    if (status.ok()) status = rules.root_import();
    if (status.ok() && metadata) status = check_metadata_body_features(context, e);
    if (status.ok() && metadata) status = check_metadata_annotated_elements(context, e);
    if (status.ok()) status = rules.port_members();
    if (status.ok()) status = rules.multiplicities();
    if (status.ok()) status = rules.result_expressions();
    if (status.ok()) status = rules.control_nodes_and_parallel_states();
    if (status.ok()) status = rules.variations();
    if (status.ok()) status = rules.expose_owner();
    if (status.ok()) status = rules.membership_owners();
    if (status.ok()) status = rules.control_node_owner();
    if (status.ok()) status = rules.return_parameters();
    if (status.ok()) status = rules.state_subactions();
    if (status.ok()) status = rules.referenced_kinds();
    // Kept apart from the two metadata checks above; moving it would change the order in which
    // findings appear.
    if (status.ok() && metadata) status = check_metadata_metaclass_typing(context, e);
    if (status.ok()) status = rules.connection_like_ends();
    if (!status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
