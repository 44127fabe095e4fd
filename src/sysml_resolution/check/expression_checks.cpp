// The value checks of the expression group: assignments to features that
// cannot vary, unit symbols that name no admitted unit or several,
// constraints whose value, or whose typed expression, is known not to be a
// Boolean, and operators over incompatible quantity dimensions.

#include "context.hpp"
#include "velmar/sysml_resolution/resolve/relation_pairs.hpp"

namespace velmar::sysml_resolution::check {

namespace boolean_constraints_impl {

bool is_constraint_kind(ElementKind kind) {
  switch (kind) {
    case ElementKind::ConstraintDef:
    case ElementKind::Constraint:
    case ElementKind::AssertConstraint:
    case ElementKind::AssumeConstraint:
    case ElementKind::RequireConstraint: return true;
    default: return false;
  }
}

// The resolved expression that gives the element's result: its own, else
// the one of the element its value links to.
const index::ResolvedExpression* result_expression(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& expressions = publication.resolved_expressions;
  const auto record_of = [&](ElementIdx e) -> const index::ResolvedExpression* {
    return e < expressions.expressions.size() && expressions.expressions[e] ? &*expressions.expressions[e] : nullptr;
  };
  const index::ResolvedExpression* record = record_of(element);
  if (record == nullptr && element < expressions.value_expressions.size() && expressions.value_expressions[element]) {
    record = record_of(*expressions.value_expressions[element]);
  }
  return record;
}

// A value that is no Boolean; without a value, an expression whose result
// is known not to conform to `ScalarValues::Boolean` (never without that
// library type).
bool is_not_boolean(const DocumentContext& context, ElementIdx element) {
  if (const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, element)) {
    return value->kind != evaluate::EvaluatedValue::Kind::Boolean || value->is_quantity();
  }
  const model::LibraryAnchors& anchors = context.publication.type_tables.anchors;
  if (!anchors.boolean) return false;
  const index::ResolvedExpression* record = result_expression(context.publication, element);
  if (record == nullptr || record->status != index::expression_status::kBuilt || !record->has_root || !record->nodes) {
    return false;
  }
  return expression_result_conformance(context.publication, *record->nodes, record->root, *anchors.boolean, anchors) ==
         Conformance::No;
}

}  // namespace boolean_constraints_impl

Status check_boolean_constraints(DocumentContext& context) {
  namespace impl = boolean_constraints_impl;
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) return index::StorageError::invalid();
    if (!impl::is_constraint_kind(elements[e].kind) || !impl::is_not_boolean(context, e)) continue;
    if (auto status = push_at_element(context, e, diagnose::DiagnosticTag::NonBooleanExpression); !status.ok()) return status;
  }
  return ok_status();
}

Status check_assignment_targets(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.assign_targets[context.document]) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.element >= elements.size()) return index::StorageError::invalid();
    const auto target = context.target_of(r);
    if (!target || feature_may_vary(context.publication, *target) != 0) continue;
    auto finding = make_element_span_diagnostic(context.publication, row.element,
                                                diagnose::DiagnosticTag::AssignmentTargetNotTimeVarying,
                                                diagnose::severity::kWarning);
    if (!finding.ok()) return finding.error();
    auto related = related_location(context.publication, *target, "Declared here.");
    if (!related.ok()) return related.error();
    finding.value().related = {std::move(related).value()};
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

Status check_unit_symbols(DocumentContext& context) {
  using Tag = index::UnitSiteClass::Tag;
  const auto& model = context.model();
  const auto& sites = context.publication.type_tables.unit_sites;
  for (const std::uint32_t i : context.tables.unit_sites[context.document]) {
    const index::UnitSiteRecord& record = sites[i];
    const Tag tag = record.site_class.tag;
    if (tag != Tag::NoMatch && tag != Tag::SeveralUnits) continue;
    const bool several = tag == Tag::SeveralUnits;
    auto finding = make_element_span_diagnostic(
        context.publication, record.site.element,
        several ? diagnose::DiagnosticTag::AmbiguousUnitSymbol : diagnose::DiagnosticTag::UnknownUnitSymbol,
        diagnose::severity::kWarning);
    if (!finding.ok()) return finding.error();
    auto range = document_span_to_range(model, context.document, record.site.span.offset, record.site.span.len);
    if (!range.ok()) return range.error();
    finding.value().range = range.value();
    if (several) {
      for (const ElementIdx unit : record.site_class.units) {
        auto related = related_location(context.publication, unit, "Admitted unit with this symbol.");
        if (!related.ok()) return related.error();
        finding.value().related.push_back(std::move(related).value());
      }
    }
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

Status check_dimension_conflicts(DocumentContext& context) {
  const auto& conflicts = context.publication.quantity_dimensions.conflicts;
  const auto found = conflicts.find(context.document);
  if (found == conflicts.end()) return ok_status();
  const auto& model = context.model();
  for (const index::DimensionConflict& conflict : found->second) {
    std::string message = "Operator '";
    message.append(index::resolved_operator_text(static_cast<index::ResolvedOperator>(conflict.op)))
        .append("' combines incompatible quantity dimensions ")
        .append(resolve::dimension_text(conflict.left, model))
        .append(" and ")
        .append(resolve::dimension_text(conflict.right, model))
        .append(".");
    auto finding = make_element_span_diagnostic(context.publication, conflict.element,
                                                diagnose::DiagnosticTag::IncompatibleQuantityDimensions,
                                                diagnose::severity::kWarning, std::move(message));
    if (!finding.ok()) return finding.error();
    auto range = document_span_to_range(model, context.document, conflict.span.offset, conflict.span.len);
    if (!range.ok()) return range.error();
    finding.value().range = range.value();
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
