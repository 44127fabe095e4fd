// Written specializations: variations that specialize variations,
// subsetted features outside the subsetting feature's context, variant
// members of another kind, constant and uniqueness conformance, and the
// redefinition rules, each at the reference that states the specialization.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// An enumeration definition counts as a variation even when its `is_variation` flag is not set, so
// one enumeration specializing another is reported by check_reference. Elements without a details
// row are not variations.
bool is_variation(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& details = model.tables.details;
  if (element >= details.size() || element >= model.tables.elements.size()) return false;
  return details[element].is_variation || model.tables.elements[element].kind == ElementKind::EnumDef;
}

// Expects an element that has a row; subsetted_feature_accessible calls it only after
// featuring_types_known has held for both elements.
std::vector<ElementIdx> featuring_types(const index::TypeIndex& types, ElementIdx element) {
  std::vector<ElementIdx> out;
  for (const auto& entry : types.featuring_types.row(element)) out.push_back(entry.type);
  return out;
}

// Whether some featuring type of the subsetting feature reaches the
// subsetted one: it specializes every featuring type of the subsetted
// feature, or (for a variable subsetted feature) its owning type. None when
// the rule does not apply or some answer was unknown.
std::optional<bool> subsetted_feature_accessible(const DocumentContext& context, ElementIdx holder, ElementIdx target) {
  const auto& publication = context.publication;
  const auto& types = *publication.type_index;
  if (!featuring_types_known(publication, context.tables, holder) ||
      !featuring_types_known(publication, context.tables, target)) {
    return std::nullopt;
  }
  const auto of_target = featuring_types(types, target);
  const auto of_holder = featuring_types(types, holder);
  // Both lists must have entries for the loop to mean anything: an empty target list would make
  // `every` true at once, and an empty holder list would fall through to false.
  if (of_target.empty() || of_holder.empty()) return std::nullopt;
  // Set only for a target known to be variable; otherwise the owning type gives no second way to
  // reach the feature.
  std::optional<ElementIdx> owner;
  if (is_variable_feature(publication, target) == 1) owner = owning_type_of(publication.model, target);
  // Remembers an undecided answer without stopping, since a later holder type may still settle it.
  // With holder types A and B and one target type: A unknown, B yes gives true; A unknown, B no
  // gives none; both no gives false.
  bool unknown = false;
  for (const ElementIdx h : of_holder) {
    bool every = true;
    for (const ElementIdx t : of_target) {
      const Conformance answer = type_specializes(types, h, t);
      if (answer == Conformance::Unknown) unknown = true;
      if (answer != Conformance::Yes) every = false;
    }
    if (every) return true;
    if (owner) {
      const Conformance answer = type_specializes(types, h, *owner);
      if (answer == Conformance::Unknown) unknown = true;
      if (answer == Conformance::Yes) return true;
    }
  }
  if (unknown) return std::nullopt;
  return false;
}

// The family of a variation or of a variant's target; none for an end
// feature or a kind without a family.
std::optional<lower::DefinitionUsageFamily> variation_member_family(const lower::FrozenLoweredModel& model,
                                                                    ElementIdx element) {
  // With no family on either side, check_reference skips the variant comparison, so end features
  // never lead to a member kind finding.
  if (element < model.tables.details.size() && model.tables.details[element].rare().end_membership != 0) {
    return std::nullopt;
  }
  if (element >= model.tables.elements.size()) return std::nullopt;
  const auto classification = lower::classify_element_kind(model.tables.elements[element].kind);
  if (classification.role == lower::DefinitionUsageRole::Unclassified) return std::nullopt;
  return classification.family;
}

// Applies the rules for one reference, chosen by its kind. An unresolved target ends it quietly,
// while a holder outside the element table is an error.
Status check_reference(DocumentContext& context, ReferenceIdx r) {
  const auto& publication = context.publication;
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto& reference = model.tables.references[r];
  const ElementIdx holder = reference.element;
  if (holder >= elements.size()) return StorageError::invalid();
  const auto target_of = context.target_of(r);
  if (!target_of) return ok_status();
  const ElementIdx target = *target_of;
  const ReferenceKind kind = reference.kind;
  // A chain names the feature its last segment reaches through the others:
  // that feature is featured where the chain's first feature is.
  std::optional<ElementIdx> featured = target;
  // For a chain `a.b.c`, `target` is `c` but `featured` becomes `a`. When the first segment is not
  // resolved, `featured` stays empty and the rules about featuring types are skipped, while the
  // others still use `target`.
  if (reference.segment_marks) {
    const auto* segments = context.resolution().chain_of(r);
    featured.reset();
    if (segments != nullptr && !segments->empty() && segments->front().resolved()) featured = segments->front().element;
  }
  const auto report = [&](DiagnosticTag code, std::uint8_t level = severity::kWarning) {
    return context.push(make_element_diagnostic(publication, reference, code, level, target));
  };

  // Does not return after reporting, so the same reference can also break a rule of its own kind
  // below.
  if (kinds::is_specialization_kind(kind) && is_variation(model, holder) && is_variation(model, target)) {
    if (auto status = report(DiagnosticTag::VariationSpecializesVariation); !status.ok()) return status;
  }
  if (kind == kinds::kSubsetting || kind == kinds::kReferenceSubsetting) {
    // Compares an optional with false: an empty answer is not equal to false, so an undecided case
    // is not reported.
    if (featured && subsetted_feature_accessible(context, holder, *featured) == false) {
      if (auto status = report(DiagnosticTag::SubsettingTargetNotAccessible); !status.ok()) return status;
    }
  }
  if (kind == kinds::kSubsetting) {
    const auto role = membership_role_of(publication, holder);
    // A variant is compared by family with the variation that owns it, then returns: the constant
    // and uniqueness rules below do not apply to variants.
    if (role && role->first == kinds::kRoleVariant) {
      const auto& owner = elements[holder].owner;
      if (owner && *owner < elements.size() && *owner < details.size() && is_variation(model, *owner)) {
        const auto of_owner = variation_member_family(model, *owner);
        const auto of_target = variation_member_family(model, target);
        if (of_owner && of_target && !families_compatible(*of_owner, *of_target)) {
          if (auto status = report(DiagnosticTag::InvalidVariationMemberKind); !status.ok()) return status;
        }
      }
      return ok_status();
    }
    // Returns with the first mismatch, so one subsetting gets a constant or a uniqueness finding,
    // not both.
    if (breaks_constant_conformance(publication, holder, target)) return report(DiagnosticTag::SubsettingConstantMismatch);
    const bool nonunique = holder < details.size() && details[holder].is_nonunique;
    // A target without a details row counts as unique. A nonunique holder subsetting a unique
    // target is reported; a unique holder subsetting a nonunique one is not.
    if (nonunique && (target >= details.size() || !details[target].is_nonunique)) {
      return report(DiagnosticTag::SubsettingUniquenessMismatch);
    }
    return ok_status();
  }
  if (kind == kinds::kRedefinition) {
    if (breaks_constant_conformance(publication, holder, target)) {
      if (auto status = report(DiagnosticTag::SubsettingConstantMismatch); !status.ok()) return status;
    }
    // Unlike plain subsetting, a redefinition reports each broken rule in turn, so one reference
    // can carry several findings.
    for (const DiagnosticTag code : redefinition_end_and_direction_codes(publication, holder, target)) {
      if (auto status = report(code); !status.ok()) return status;
    }
    if (!featured) return ok_status();
    // The one rule in this function reported as an error; the others use the default warning level
    // of `report`.
    if (const auto code = redefinition_featuring_type_code(publication, context.tables, holder, *featured)) {
      return report(*code, severity::kError);
    }
    return ok_status();
  }
  if (kind == kinds::kReferenceSubsetting || kind == kinds::kCrossSubsetting) {
    if (breaks_constant_conformance(publication, holder, target)) return report(DiagnosticTag::SubsettingConstantMismatch);
  }
  return ok_status();
}

}  // namespace

// Without a resolution there are no targets to judge, so the document passes with no findings.
// Otherwise the references are checked one by one, and the first failing status ends the walk.
Status check_specialization_references(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    if (r >= references.size()) return StorageError::invalid();
    if (auto status = check_reference(context, r); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
