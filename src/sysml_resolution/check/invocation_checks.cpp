// What expressions name: an invocation (not a constructor expression) must
// invoke a behaviour (or a feature typed by one), a feature reference must name a feature, an
// argument must redefine an input parameter of its invocation once (a
// constructor argument a feature once), and a trigger's argument must fit
// its keyword (`when` a Boolean, `at` a time instant, `after` a duration).

#include <algorithm>
#include <set>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// Compared with the third caller byte of an expression operand; check_feature_references leaves
// out operands that hold another value there.
constexpr std::uint8_t kPlainOperand = 0;

bool is_feature(ElementKind kind) { return kind_conforms(kind, kinds::kMetaFeature); }

Status check_invoked_types(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& invocations = model.tables.invocations;
  const auto behaviour = [&](ElementIdx type) {
    return type < elements.size() && kind_conforms(elements[type].kind, kinds::kMetaBehavior);
  };
  const auto& details = model.tables.details;
  for (const std::uint32_t i : context.tables.invocations[context.document]) {
    const lower::InvocationRow& row = invocations[i];
    // A constructor expression instantiates any type.
    if (row.expression < details.size() && details[row.expression].constructor_marker != 0) continue;
    // A callee without a target is passed over: there is no element whose kind could be judged.
    const auto invoked = context.target_of(row.callee);
    if (!invoked) continue;
    if (*invoked >= elements.size()) return StorageError::invalid();
    if (behaviour(*invoked)) continue;
    // A target that is neither a behaviour nor a feature skips this block and is reported at once;
    // a feature is judged by its types.
    if (is_feature(elements[*invoked].kind)) {
      // While type information is incomplete, a behaviour may still be among the types, so nothing
      // is reported.
      if (type_information_incomplete(context.publication, *invoked)) continue;
      const std::vector<ElementIdx> types = effective_types(context.publication, *invoked);
      // One behaviour among several types is enough, and a feature without types passes. Only a
      // feature that has types, none of them a behaviour, goes on to the finding.
      if (types.empty() || std::any_of(types.begin(), types.end(), behaviour)) continue;
    }
    auto finding = make_element_span_diagnostic(context.publication, row.expression,
                                                DiagnosticTag::InvocationInstantiatedTypeNotBehavior,
                                                severity::kWarning);
    if (!finding.ok()) return finding.error();
    auto range = document_span_to_range(model, context.document, row.span.offset, row.span.len);
    if (!range.ok()) return range.error();
    // Replaces the range made from the expression element with that of the invocation row's own
    // span.
    finding.value().range = range.value();
    if (auto status = context.push_related(std::move(finding), *invoked, "Calculation invoked here."); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

Status check_feature_references(DocumentContext& context) {
  const auto& model = context.model();
  const auto& references = model.tables.references;
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    const lower::ReferenceRow& reference = references[r];
    // All three conditions guard the target lookup: the reference must be an expression operand,
    // plain, and belong to the document being checked.
    if (reference.kind != ReferenceKind::ExpressionOperand || reference.caller_bytes[2] != kPlainOperand ||
        reference.document != context.document) {
      continue;
    }
    const auto target = context.target_of(r);
    if (!target) continue;
    if (*target >= elements.size()) return StorageError::invalid();
    if (is_feature(elements[*target].kind)) continue;
    if (auto status = context.push(make_element_diagnostic(
            context.publication, reference, DiagnosticCode(DiagnosticTag::FeatureReferenceReferentNotFeature),
            severity::kWarning, *target));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// The parameter an argument redefines: the target of its last redefinition
// that is not ambiguous, if that one resolved.
std::optional<ElementIdx> redefined_parameter(const DocumentContext& context, ElementIdx argument) {
  const auto& references = context.model().tables.references;
  const auto& outcomes = context.resolution().outcomes;
  // Chosen before asking whether it resolved: an unresolved last redefinition yields no parameter,
  // even if an earlier one resolved. With resolved A, unresolved B and ambiguous C, C is skipped,
  // B is chosen and the result is empty.
  std::optional<ReferenceIdx> last;
  for (const ReferenceIdx r : context.tables.owned_references_of(argument)) {
    if (r >= references.size() || references[r].kind != kinds::kRedefinition) continue;
    if (r < outcomes.size() && outcomes[r].tag == resolve::ReferenceOutcomeTag::Ambiguous) continue;
    last = r;
  }
  if (!last) return std::nullopt;
  return context.target_of(*last);
}

// An input parameter: a subject, stakeholder or actor, or a parameter with
// direction `in` or `inout`; never a return parameter.
bool is_input_parameter(const DocumentContext& context, ElementIdx parameter) {
  // The role decides before the direction does: a subject needs no `in` to count, and a return
  // parameter is refused even with direction `inout`. Any other role falls through to the
  // direction.
  const auto role = membership_role_of(context.publication, parameter);
  if (role) {
    namespace roles = lower::membership_role;
    if (role->first == roles::kSubject || role->first == roles::kStakeholder || role->first == roles::kActor) {
      return true;
    }
    if (role->first == roles::kReturnParameter) return false;
  }
  const auto& details = context.model().tables.details;
  if (parameter >= details.size()) return false;
  const std::uint8_t direction = details[parameter].direction;
  return direction == lower::feature_direction::kIn || direction == lower::feature_direction::kInOut;
}

Status check_argument_bindings(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  // Pairs of the argument's owner and the parameter it redefines. The set spans the whole
  // document, so the owner must be in the key: two invocations may bind the same parameter, one
  // invocation may not do so twice.
  std::set<std::pair<ElementIdx, ElementIdx>> bound;
  for (const ElementIdx k : context.tables.elements[context.document]) {
    if (k >= details.size()) return StorageError::invalid();
    if (details[k].argument_marker != 1) continue;
    // An argument is owned by the expression it belongs to; without an owner the row is malformed,
    // which is an error and not a finding.
    if (!elements[k].owner) return StorageError::invalid();
    const auto parameter = redefined_parameter(context, k);
    if (!parameter) continue;
    const bool constructor = details[k].constructor_marker != 0;
    std::optional<DiagnosticTag> code;
    // Tested before the pair is entered, so an argument that redefines no input parameter never
    // joins `bound`: a second one like it gets this code again and not the duplicate one.
    // Constructor arguments skip the test, as they redefine features.
    if (!constructor && !is_input_parameter(context, *parameter)) {
      code = DiagnosticTag::InvocationArgumentRedefinesNoParameter;
    } else if (!bound.emplace(*elements[k].owner, *parameter).second) {
      // Reached when emplace finds the pair already present. For two arguments that redefine x in
      // one invocation, the first is entered silently and the second gets the code.
      code = constructor ? DiagnosticTag::ConstructorDuplicateFeatureRedefinition
                         : DiagnosticTag::InvocationDuplicateParameterRedefinition;
    }
    if (!code) continue;
    auto finding = make_element_span_diagnostic(context.publication, k, *code, severity::kWarning);
    if (!finding.ok()) return finding.error();
    if (auto status = context.push_related(std::move(finding), *parameter, "Declared here."); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

Status check_trigger_arguments(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto& triggers = model.tables.triggers;
  const TriggerAnchors& anchors = context.tables.trigger_anchors;
  for (const std::uint32_t t : context.tables.triggers[context.document]) {
    const lower::TriggerRow& row = triggers[t];
    const ElementIdx v = row.expression;
    if (v >= details.size()) return StorageError::invalid();
    DiagnosticTag code{};
    std::optional<ElementIdx> anchor;
    // Stays true for `at` and `after`, which therefore reject every literal; `when` narrows it to
    // literals whose kind is not 0.
    bool literal_fails = true;
    switch (details[v].trigger_kind) {
      case 0:
        code = DiagnosticTag::TriggerWhenArgumentNotBoolean;
        anchor = anchors.boolean;
        literal_fails = row.literal_kind != 0;
        break;
      case 1:
        code = DiagnosticTag::TriggerAtArgumentNotTimeInstant;
        anchor = anchors.time_instant;
        break;
      case 2:
        code = DiagnosticTag::TriggerAfterArgumentNotDuration;
        anchor = anchors.duration;
        break;
      // An unknown trigger kind has no code to report under, so it ends the pass as an error.
      default: return StorageError::invalid();
    }
    bool report = false;
    // A literal is judged without an anchor. A reference needs one, so when the anchor type was
    // not found no reference is reported; other forms are not judged.
    if (row.form == lower::trigger_form::kLiteral) {
      report = literal_fails;
    } else if (row.form == lower::trigger_form::kReference && anchor) {
      const auto target = context.target_of(row.value);
      if (target && *target < elements.size() && is_feature(elements[*target].kind) &&
          !type_information_incomplete(context.publication, *target)) {
        const std::vector<ElementIdx> types = effective_types(context.publication, *target);
        // Each type must answer a definite No; one that fits or cannot be decided keeps the
        // trigger silent. The empty test is needed because all_of is true for an empty list, which
        // would report an untyped feature.
        report = !types.empty() && std::all_of(types.begin(), types.end(), [&](ElementIdx type) {
          return type_specializes(context.publication.type_index, type, *anchor) == Conformance::No;
        });
      }
    }
    if (!report) continue;
    if (auto status = push_at_element(context, v, code); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace

Status run_invocation_checks(DocumentContext& context) {
  using Step = Status (*)(DocumentContext&);
  // The steps append to the same findings in this order.
  for (Step step : {check_invoked_types, check_feature_references, check_argument_bindings,
                    check_trigger_arguments}) {
    // The first failure ends the run, and the findings appended before it stay in the context.
    if (auto status = step(context); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
