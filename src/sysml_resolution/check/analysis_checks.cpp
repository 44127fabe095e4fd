// Constraints and analysis bodies whose evaluation came out false, or
// failed. The evaluation step runs before the checks; this pass only reads
// its records: a constraint, analysis or verification of the document that
// owns an expression (itself or through the element holding its value) and
// whose value is the Boolean false, or whose evaluation failed (a division
// by zero, a type mismatch, an operand that did not resolve, a unit
// operation it cannot make), is reported at itself.

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
namespace severity = diagnose::severity;

bool is_analysis_kind(ElementKind kind) {
  switch (kind) {
    case ElementKind::Analysis:
    case ElementKind::Verification:
    case ElementKind::Constraint:
    case ElementKind::AssertConstraint:
    case ElementKind::RequireConstraint: return true;
    default: return false;  // an assumed constraint is never reported
  }
}

bool is_requirement_kind(ElementKind kind) {
  return kind == ElementKind::RequirementDef || kind == ElementKind::Requirement ||
         kind == ElementKind::VerifyRequirement || kind == ElementKind::ObjectiveRequirement;
}

bool owns_expression(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& slots = publication.resolved_expressions.expressions;
  return element < slots.size() && slots[element].has_value();
}

// Whether the element is evaluated as a constraint: an analysis kind whose
// expression, or that of the element holding its value, was resolved.
bool qualifies(const DocumentContext& context, ElementIdx element) {
  if (!is_analysis_kind(context.model().tables.elements[element].kind)) return false;
  if (owns_expression(context.publication, element)) return true;
  const auto link = context.tables.value_link_of(element);
  return link && owns_expression(context.publication, *link);
}

// The declared name, else the name lowering gave the element.
std::optional<std::string_view> name_of(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& elements = model.tables.elements;
  if (element >= elements.size()) return std::nullopt;
  if (elements[element].name_state == lower::NameState::Interned) {
    if (const auto text = model.texts.text(elements[element].name)) return *text;
  }
  const auto& details = model.tables.details;
  if (element < details.size() && details[element].rare().implied_name) {
    if (const auto text = model.texts.text(*details[element].rare().implied_name)) return *text;
  }
  return std::nullopt;
}

// The evaluation record of an element: its own, else that of the element
// that gives its value.
const evaluate::ValueEvaluation* constraint_evaluation_of(const DocumentContext& context, ElementIdx element) {
  const auto& evaluations = *context.publication.value_evaluations;
  if (const auto* own = evaluate::value_evaluation_of(evaluations, element)) return own;
  const auto link = context.tables.value_link_of(element);
  return link && *link != element ? evaluate::value_evaluation_of(evaluations, *link) : nullptr;
}

}  // namespace

std::optional<std::string> required_constraint_label(const index::PublicationIndex& publication,
                                                     ElementIdx element) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || elements[element].kind != ElementKind::RequireConstraint) return std::nullopt;
  std::string label = "Required constraint";
  if (const auto name = name_of(model, element)) label.append(" '").append(*name).append("'");
  for (const ElementIdx owner : owner_chain(model, element).owners) {
    if (!is_requirement_kind(elements[owner].kind)) continue;
    if (const auto name = name_of(model, owner)) label.append(" in requirement '").append(*name).append("'");
    break;
  }
  return label;
}

Status check_analysis_constraints(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  if (context.publication.evaluated_values.empty() && context.publication.value_evaluations->values.empty()) {
    return ok_status();
  }
  for (const ElementIdx m : context.tables.elements[context.document]) {
    if (m >= elements.size() || !qualifies(context, m)) continue;
    if (const auto* record = constraint_evaluation_of(context, m);
        record != nullptr && record->status == evaluate::EvaluationStatus::Failed) {
      std::string message = "Analysis expression on '";
      message.append(element_display_name(model, m))
          .append("' could not be evaluated: ")
          .append(evaluate::evaluation_status_text(evaluate::EvaluationStatus::Failed,
                                                   static_cast<evaluate::EvaluationFailure>(record->reason)))
          .append(".");
      if (auto status = context.push(make_element_span_diagnostic(context.publication, m,
                                                                  DiagnosticTag::AnalysisEvaluationUnresolved,
                                                                  severity::kWarning, std::move(message)));
          !status.ok()) {
        return status;
      }
      continue;
    }
    const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, m);
    if (value == nullptr || value->kind != evaluate::EvaluatedValue::Kind::Boolean || value->is_quantity() ||
        value->boolean) {
      continue;
    }
    std::string subject;
    if (auto label = required_constraint_label(context.publication, m)) {
      subject = std::move(*label);
    } else {
      subject.append("Analysis constraint on '").append(element_display_name(model, m)).append("'");
    }
    subject.append(" evaluated to false.");
    if (auto status = context.push(make_element_span_diagnostic(
            context.publication, m, DiagnosticTag::AnalysisConstraintFailed, severity::kWarning, std::move(subject)));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
