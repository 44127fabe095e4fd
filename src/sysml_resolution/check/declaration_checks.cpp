// Declaration facts of single elements: multiplicities that admit nothing
// or whose bounds are no natural numbers, bounds that refer to features of
// a non-integer type, part usages without a type, and allocations that name
// only one of their ends.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
using lower::BoundClass;
namespace severity = diagnose::severity;

// A finding with the code's default message at a multiplicity's span.
Status push_at_multiplicity(DocumentContext& context, ElementIdx element, const lower::LoweredMultiplicityRange& range,
                            DiagnosticTag tag) {
  const auto& model = context.model();
  // The index is tested before the document's position and URI are looked up with it.
  if (context.document >= model.positions.size()) return StorageError::invalid();
  auto placed = document_span_to_range(model, context.document, range.span.offset, range.span.len);
  if (!placed.ok()) return StorageError::invalid();
  const DiagnosticCode code(tag);
  SemanticDiagnostic finding;
  finding.document_uri = document_uri_text(model, context.document);
  finding.range = placed.value();
  finding.message = std::string(diagnose::diagnostic_code_default_message(code));
  finding.code = code;
  finding.element = element_ordinal(context.publication, element);
  finding.severity = severity::kWarning;
  finding.semantic = true;
  context.findings.push_back(std::move(finding));
  return ok_status();
}

// The value counts only for the Integer class: -1 is invalid and 0 is valid. A class other than
// these two is accepted whatever value is stored with it.
bool bound_invalid(BoundClass state, std::int64_t value) {
  return state == BoundClass::OtherLiteral || (state == BoundClass::Integer && value < 0);
}

std::optional<DiagnosticTag> multiplicity_code(const lower::LoweredMultiplicityRange& range) {
  // Invalid bounds are tested first, so a range yields at most one code: 3..-1 gives
  // MultiplicityBoundInvalid although its upper is also below its lower.
  if (bound_invalid(range.lower_class, range.lower_value) || bound_invalid(range.upper_class, range.upper_value)) {
    return DiagnosticTag::MultiplicityBoundInvalid;
  }
  // The order of the bounds is judged only when both are integer literals. 5..2 gives
  // InvalidMultiplicity, while 2..2 passes because the comparison is strict.
  if (range.lower_class == BoundClass::Integer && range.upper_class == BoundClass::Integer &&
      range.upper_value < range.lower_value) {
    return DiagnosticTag::InvalidMultiplicity;
  }
  return std::nullopt;
}

// Looks only at the kinds of the references the element owns, not at whether they resolve; an
// index outside the reference table is passed over.
bool owns_reference_of(const DocumentContext& context, ElementIdx element, std::initializer_list<ReferenceKind> wanted) {
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(element)) {
    if (r < references.size() && std::find(wanted.begin(), wanted.end(), references[r].kind) != wanted.end()) {
      return true;
    }
  }
  return false;
}

constexpr std::initializer_list<ReferenceKind> kTypingKinds = {kinds::kFeatureTyping, kinds::kSubsetting,
                                                                kinds::kRedefinition, kinds::kReferenceSubsetting};

// Whether a bound's operands make it refer to a feature that is not an
// integer: every operand resolved, typed and written with a typing or
// specialization, and one of them of no integral type.
bool bound_operand_not_integral(const DocumentContext& context, ElementIdx bound, ElementIdx integer) {
  const auto& references = context.model().tables.references;
  const auto& types = *context.publication.type_index;
  bool marked = false;
  for (const ReferenceIdx r : context.tables.owned_references_of(bound)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::ExpressionOperand) continue;
    const auto target = context.target_of(r);
    // An unresolved operand settles the answer as false even if an earlier operand has already set
    // marked, so the result does not depend on operand order.
    if (!target) return false;
    const auto typings = types.typings.row(*target);
    if (typings.empty() || !owns_reference_of(context, *target, kTypingKinds)) return false;
    // One integral typing is enough for an operand with several: the integer type itself, or a
    // type whose supertype row contains it.
    const bool integral = std::any_of(typings.begin(), typings.end(), [&](const index::TypeEntry& typing) {
      return typing.type == integer || index::range_row_contains(types.direct_supertype_edges, typing.type, integer, 0);
    });
    if (!integral) marked = true;
  }
  // Still false when the bound has no expression operand at all.
  return marked;
}

}  // namespace

Status check_feature_declarations(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  for (const ElementIdx u : context.tables.elements[context.document]) {
    // Both tables are indexed by u without further tests below, so an element missing from either
    // ends the whole check with an error.
    if (u >= elements.size() || u >= details.size()) return StorageError::invalid();
    if (const auto* range = details[u].multiplicity.get()) {
      if (const auto code = multiplicity_code(*range)) {
        if (auto status = push_at_multiplicity(context, u, *range, *code); !status.ok()) return status;
      }
    }
    // Without an integer anchor there is no type to compare with, and the operand test is left
    // out.
    if (details[u].bound_marker == lower::reference_shape::kSingleReference && context.tables.integer_anchor &&
        bound_operand_not_integral(context, u, *context.tables.integer_anchor)) {
      // Here u is the bound itself. Its owner is the range and the range's owner is the feature,
      // so two steps up lead to the multiplicity where the finding is placed. If either step
      // fails, or the feature has no multiplicity, the tables are treated as broken.
      const auto& range = elements[u].owner;
      const auto feature = range && *range < elements.size() ? elements[*range].owner : std::nullopt;
      if (!feature || *feature >= details.size() || details[*feature].multiplicity.get() == nullptr) {
        return StorageError::invalid();
      }
      if (auto status = push_at_multiplicity(context, *feature, *details[*feature].multiplicity.get(),
                                             DiagnosticTag::MultiplicityBoundInvalid);
          !status.ok()) {
        return status;
      }
    }
    if (elements[u].kind == ElementKind::Part) {
      // Either sign of a type is enough to stay silent: a written typing or specialization, even
      // one that does not resolve, or an entry in the type index.
      if (!owns_reference_of(context, u, kTypingKinds) && context.publication.type_index->typings.row(u).empty()) {
        std::string message = "Part '";
        message.append(element_display_name(model, u)).append("' declares no type.");
        if (auto status = context.push(make_element_span_diagnostic(
                context.publication, u, DiagnosticTag::UntypedPartUsage, severity::kInformation, std::move(message)));
            !status.ok()) {
          return status;
        }
      }
    } else if (elements[u].kind == ElementKind::Allocate) {
      const bool source = owns_reference_of(context, u, {ReferenceKind::AllocateSource});
      const bool target = owns_reference_of(context, u, {ReferenceKind::AllocateTarget});
      // Only exactly one named end is reported; an allocation with both ends or with neither
      // passes.
      if (source != target) {
        if (auto status = push_at_element(context, u, DiagnosticTag::InvalidAllocationEndpoints); !status.ok()) {
          return status;
        }
      }
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
