// Constraints and calculation usages: constraint definitions and usages,
// `assert` constraints, the `assume` and `require` constraints of
// requirements, and calculation usages. Constraint bodies are walked by
// `lower_constraint_body` (bodies.cpp), calculation bodies by
// `lower_calc_body`.

#include "lower/construct.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace constraints_impl {

// The text of the first result expression of a constraint body, as
// written; none when the body has none or its range does not fit the text.
std::optional<std::string> first_result_text(const LoweredModel& model, DocumentIdx document,
                                             const sp::ConstraintBody& body) {
  // A body without braces has no members, so it gives none before the parser output is even looked
  // up.
  if (!body.is_braced()) return std::nullopt;
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return std::nullopt;
  for (const auto& member : body.members) {
    const auto* result = std::get_if<sp::ResultExpressionMember>(&member.payload.value);
    // Other member kinds and result members without an expression are passed over, so the first
    // member that holds an expression decides the answer.
    if (result == nullptr || !result->expression) continue;
    const auto text = sp::span_text(*output, result->expression->span);
    // An unreadable range ends the search: with two result expressions, the second is not tried
    // when the first one's range does not fit.
    if (!text) return std::nullopt;
    return std::string(*text);
  }
  return std::nullopt;
}

}  // namespace constraints_impl

// The shared header step makes the element with its metadata and specializations; the body is
// walked last because its members need that element as owner. A failure in the body walk does not
// take the element back.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::ConstraintDefinitionDecl>& node) {
  const sp::ConstraintDefinitionDecl& d = node.payload;
  auto element =
      lower_definition_element(model, site, ElementKind::ConstraintDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_constraint_body(model, site.scope.document, element.value(), d.body);
}

// Has no owner check, unlike the assert and assume/require overloads, so a constraint usage at a
// document's root is handed on with an empty owner.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ConstraintUsageDecl>& node) {
  const sp::ConstraintUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  // The detail is moved into the element here, so the prefix flags and the multiplicity have to be
  // set before this call.
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Constraint, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx constraint = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, constraint, d.prefix); !s.ok()) return s;
  // The first caller byte is 1 for a `variation` usage without the `end` form; 255 is the value
  // `record_optional_typing` takes by default for its second caller byte.
  if (Status s =
          record_specialization_part(model, document, constraint, d.specialization, variation_byte(d.prefix), 255);
      !s.ok()) {
    return s;
  }
  return lower_constraint_body(model, document, constraint, d.body);
}

// `assert [not] constraint ...`, declared or naming an existing constraint.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AssertConstraintDecl>& node) {
  const sp::AssertConstraintDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Checked before anything is made, so an assertion at the root leaves a skipped member and no
  // element.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.negation = d.negated ? 1 : 0;
  const bool reference_form = d.reference.has_value();
  // An assertion that names an existing constraint takes neither name nor short name, even if the
  // node holds them. Asserting `not c` by reference gives an unnamed element with negation 1, and
  // `c` is recorded below as its reference subsetting.
  auto element = lower_declared_element(
      model, site.scope, ElementKind::AssertConstraint, reference_form ? std::nullopt : d.name,
      reference_form ? std::nullopt : d.short_name, std::move(detail), membership_kind::kFeature,
      visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx assertion = element.value();
  if (reference_form) {
    if (Status s =
            record_named_reference(model, document, assertion, d.reference->record, ReferenceKind::ReferenceSubsetting);
        !s.ok()) {
      return s;
    }
  }
  // Typing does not depend on the form: an assertion with both a reference and a type records two
  // references, the subsetting first.
  if (d.typing) {
    if (Status s = record_named_reference(model, document, assertion, d.typing->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  return lower_constraint_body(model, document, assertion, d.body);
}

// `assume` or `require` a constraint: declared (with `constraint` or `#`
// metadata), naming an existing constraint, or neither.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::RequirementConstraintDecl>& node) {
  const sp::RequirementConstraintDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Comes before the check for a missing reference, so a root member that has neither a
  // declaration nor a reference is skipped as a root member, not as an unsupported one.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const bool declaration = d.constraint_keyword || !d.metadata.empty();
  // Without a declaration a constraint must be named.
  if (!declaration && !d.reference) return unsupported_member(model, site.scope, site.range);
  const bool require = d.kind == sp::RequirementConstraintKind::Require;
  ElementDetail detail;
  // Only an unnamed, declared `require` keeps its expression text. With a body whose first result
  // expression is written `x > 0`, the text is `x > 0`; an `assume`, a named or a referencing
  // constraint keeps none, and without a readable result the detail's rare part is not touched.
  if (require && declaration && !d.name) {
    if (auto text = constraints_impl::first_result_text(model, document, d.body)) {
      detail.edit_rare().texts.edit().expression_text = std::move(text);
    }
  }
  // The short name is passed as absent and the visibility as 0, which means none written. A name
  // is used only for a declaration.
  auto element = lower_declared_element(model, site.scope,
                                        require ? ElementKind::RequireConstraint : ElementKind::AssumeConstraint,
                                        declaration ? d.name : std::nullopt, std::nullopt, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx constraint = element.value();
  if (Status s = record_metadata_prefixes(model, document, constraint, d.metadata); !s.ok()) return s;
  if (Status s = record_relationship_entries(model, document, constraint, d.relationships); !s.ok()) return s;
  // The value gets the body code of the enclosing scope, while a calculation usage passes its own
  // `CalcDefinition` code.
  if (Status s = lower_member_value(model, document, constraint, d.value, site.scope.code); !s.ok()) return s;
  // A named constraint is the constraint's reference subsetting.
  if (!declaration) {
    if (Status s = record_named_reference(model, document, constraint, d.reference->record,
                                          ReferenceKind::ReferenceSubsetting);
        !s.ok()) {
      return s;
    }
  }
  return lower_constraint_body(model, document, constraint, d.body);
}

// Lowers the value first, then typing, redefinitions, subsettings and references, and the body
// last. References are appended to the model as each step runs, so moving a step changes the order
// of the rows.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::CalcUsageDecl>& node) {
  const sp::CalcUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Calc, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx calc = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, calc, d.prefix); !s.ok()) return s;
  // A value written after the subsetting targets stays with that clause.
  if (d.value) {
    if (Status s = lower_member_value(model, document, calc, d.value, UnsupportedMemberContext::CalcDefinition);
        !s.ok()) {
      return s;
    }
  } else if (d.subsettings && d.subsettings->value && *d.subsettings->value) {
    const sp::ExpressionNode& value = **d.subsettings->value;
    // The expression's own span stands in for the clause span, and the default form applies: not
    // `default`, not initial, with an operator.
    if (Status s =
            lower_written_value(model, document, calc, value, value.span, UnsupportedMemberContext::CalcDefinition);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_typing(model, document, calc, d.typing, variation_byte(d.prefix)); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, calc, d.redefinitions); !s.ok()) return s;
  // Records only the targets of the clause; its value, if used, was lowered above.
  if (d.subsettings) {
    if (Status s = record_relation_clause(model, document, calc, d.subsettings->relationship); !s.ok()) return s;
  }
  if (Status s = record_optional_relation(model, document, calc, d.references); !s.ok()) return s;
  return lower_calc_body(model, document, calc, d.body);
}

}  // namespace velmar::sysml_resolution::lower
