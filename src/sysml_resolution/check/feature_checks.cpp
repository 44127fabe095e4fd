// Features that vary over time and portions of occurrences, individual
// occurrence usages, how many reference and cross subsettings a feature
// has, initial values and values that override inherited ones, and
// feature chains.

#include <algorithm>
#include <array>
#include <tuple>

#include "check/context.hpp"
#include "lower/type_queries.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// Per kind byte, whether its metaclass conforms to OccurrenceDefinition and
// to OccurrenceUsage: the checks below ask both of every element and of its
// owner, and a lookup is cheaper than the conformance tests.
enum : std::uint8_t { kOccurrenceDefinitionRow = 1, kOccurrenceUsageRow = 2 };

// Fills a row for each of the 256 byte values, so that occurrence_row can index the table with any
// kind cast to a byte and needs no bounds check.
[[gnu::noinline]] std::array<std::uint8_t, 256> make_occurrence_rows() {
  std::array<std::uint8_t, 256> out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto kind = static_cast<ElementKind>(k);
    // The two tests are independent: a kind that conforms to both metaclasses holds 1 | 2 = 3, and
    // one that conforms to neither holds 0.
    if (kind_conforms(kind, kinds::kMetaOccurrenceDefinition)) out[k] |= kOccurrenceDefinitionRow;
    if (kind_conforms(kind, kinds::kMetaOccurrenceUsage)) out[k] |= kOccurrenceUsageRow;
  }
  return out;
}

std::uint8_t occurrence_row(ElementKind kind) {
  // Built on the first call and only read after that; the language makes this initialization safe
  // when several threads arrive at once.
  static const std::array<std::uint8_t, 256> rows = make_occurrence_rows();
  return rows[static_cast<std::uint8_t>(kind)];
}

// Variability, portions, individuals and subsetting counts of one element.
Status check_feature_element(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  // Both tables are indexed by `e` below, so both must hold it. A row missing from either is a
  // storage error and not a finding about the model.
  if (e >= elements.size() || e >= details.size()) return StorageError::invalid();
  const auto& types = *context.publication.type_index;
  const ElementKind kind = elements[e].kind;
  const lower::ElementDetail& detail = details[e];
  // A byte with more answers than yes and no: check_feature_chain also tests it for 255. Compare
  // it with a value; used as a plain condition, 255 would pass for 1.
  const std::uint8_t variable = is_variable_feature(context.publication, e);

  if (!index::is_sysml_usage_kind(kind) && variable == 1) {
    const auto owner = owning_type_of(model, e);
    // No owning type reports, and so does a conformance of exactly 0. The individual check further
    // down asks for exactly 1, so an answer that is neither raises no finding in either place.
    if (!owner || anchor_conformance(types, *owner, types.occurrence) == 0) {
      if (auto status = push_at_element(context, e, DiagnosticTag::VariableFeatureOwnerNotOccurrence); !status.ok()) {
        return status;
      }
    }
  }
  // Not an alternative to the check above: a variable portion with an unsuitable owner gets both
  // findings.
  if (variable == 1 && detail.is_portion) {
    if (auto status = push_at_element(context, e, DiagnosticTag::PortionFeatureIsVariable); !status.ok()) return status;
  }
  // Only the value 2 skips the owner check; any other value, 0 included, requires a fitting owner.
  if (detail.portion_kind != 2) {
    const auto& owner = elements[e].owner;
    // The owner must be present and in range before its kind is read. A missing or out-of-range
    // owner makes `passes` false and is reported as a finding, unlike the range check on `e`,
    // which returns an error.
    const bool passes = owner && *owner < elements.size() && !index::is_namespace_owner_kind(elements[*owner].kind) &&
                        (occurrence_row(elements[*owner].kind) & (kOccurrenceDefinitionRow | kOccurrenceUsageRow)) != 0;
    if (!passes) {
      if (auto status = push_at_element(context, e, DiagnosticTag::PortionOwnerNotOccurrence); !status.ok()) {
        return status;
      }
    }
  }
  // Selects kinds that conform to the usage metaclass but not to the definition one: a row of 2
  // masks to 2 and enters, while 0, 1 and 3 do not.
  if ((occurrence_row(kind) & (kOccurrenceDefinitionRow | kOccurrenceUsageRow)) == kOccurrenceUsageRow) {
    // Its effective types: a usage that subsets a typed one is typed too.
    std::vector<ElementIdx> typed;
    for (const auto& typing : types.effective_typings.row(e)) typed.push_back(typing.type);
    // A type can be reached through several typings. Sorting brings equal rows together for
    // std::unique, so typings A, B, A count as A and B, and one individual definition is not taken
    // for two.
    std::sort(typed.begin(), typed.end());
    typed.erase(std::unique(typed.begin(), typed.end()), typed.end());
    // Types outside either table are passed over here, not treated as errors.
    const auto individuals = std::count_if(typed.begin(), typed.end(), [&](ElementIdx t) {
      return t < elements.size() && t < details.size() && (occurrence_row(elements[t].kind) & kOccurrenceDefinitionRow) != 0 &&
             details[t].is_individual;
    });
    if (individuals >= 2) {
      if (auto status = push_at_element(context, e, DiagnosticTag::OccurrenceMultipleIndividualDefinitions);
          !status.ok()) {
        return status;
      }
    } else if (individuals == 0 && detail.is_individual &&
               anchor_conformance(types, e, types.occurrence) == 1 &&
               !specializations_unsettled(context.publication, e)) {
      // Reported only where the usage surely conforms to the occurrence anchor and its
      // specializations are settled; before that, the lack of an individual definition among its
      // types proves nothing.
      if (auto status = push_at_element(context, e, DiagnosticTag::IndividualUsageWithoutIndividualDefinition);
          !status.ok()) {
        return status;
      }
    }
  }
  const auto& references = model.tables.references;
  // One walk counts both kinds; a kind held at most once reports nothing.
  std::size_t reference_subsettings = 0;
  std::size_t cross_subsettings = 0;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size()) continue;
    reference_subsettings += references[r].kind == kinds::kReferenceSubsetting ? 1 : 0;
    cross_subsettings += references[r].kind == kinds::kCrossSubsetting ? 1 : 0;
  }
  // The usual way out: the second walk, its vector and the sort are spent only on elements that
  // hold at least two of one kind.
  if (reference_subsettings < 2 && cross_subsettings < 2) return ok_status();
  for (const auto& [role, code] : {std::pair{kinds::kReferenceSubsetting, DiagnosticTag::FeatureMultipleReferenceSubsettings},
                                   std::pair{kinds::kCrossSubsetting, DiagnosticTag::FeatureMultipleCrossSubsettings}}) {
    if ((role == kinds::kReferenceSubsetting ? reference_subsettings : cross_subsettings) < 2) continue;
    std::vector<ReferenceIdx> held;
    for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
      // The range test here lets the comparator below index the references table without one.
      if (r < references.size() && references[r].kind == role) held.push_back(r);
    }
    // The list order need not be the sequence order. Sorting decides which subsetting counts as
    // the first and so goes unreported; equal sequences keep their list order.
    std::stable_sort(held.begin(), held.end(),
                     [&](ReferenceIdx a, ReferenceIdx b) { return references[a].sequence < references[b].sequence; });
    // Starts at 1 because the first is allowed: three subsettings of one kind give two findings,
    // at the second and the third.
    for (std::size_t i = 1; i < held.size(); ++i) {
      if (auto status = push_at_reference(context, held[i], code); !status.ok()) return status;
    }
  }
  return ok_status();
}

// Initial values and values that override a redefined feature's own
// non-default value, for the feature values of one feature.
Status check_feature_values(DocumentContext& context, ElementIdx f) {
  const auto& model = context.model();
  const auto& values = model.tables.feature_values;
  const auto& by_feature = context.publication.elements->feature_values_by_element;
  const auto held = by_feature.row(f);
  for (const std::uint32_t v : held) {
    if (v >= values.size()) return StorageError::invalid();
    // Only a definite 0 reports; a feature whose variability has any other answer passes. Each
    // initial value adds its own finding, placed at the feature.
    if (values[v].is_initial && is_variable_feature(context.publication, f) == 0) {
      if (auto status = push_at_element(context, f, DiagnosticTag::InitialValueFeatureNotVariable); !status.ok()) {
        return status;
      }
    }
  }
  if (held.empty()) return ok_status();
  // The redefined features whose values each value of `f` overrides: the
  // same for every value, so found once; one finding per value.
  const auto& elements = model.tables.elements;
  std::vector<ElementIdx> overridden;
  // The closure also holds supertypes reached through others, so a value set further up a line of
  // redefinitions is found too. The flags are tested by mask because an edge can carry more than
  // one.
  for (const auto& edge : context.publication.type_index->supertype_closure.row(f)) {
    if ((edge.flags & index::specialization_flags::kRedefinition) == 0) continue;
    const auto theirs = by_feature.row(edge.target);
    // One value that is not a default is enough. A feature whose values are all defaults may be
    // given a new value without a finding.
    const bool valued = std::any_of(theirs.begin(), theirs.end(), [&](std::uint32_t w) {
      return w < values.size() && !values[w].is_default;
    });
    // `positions` indexes the elements table unchecked and relies on this range test.
    if (valued && edge.target < elements.size()) overridden.push_back(edge.target);
  }
  if (overridden.empty()) return ok_status();
  const auto positions = [&](ElementIdx x) {
    const auto& row = elements[x];
    return std::tuple(row.document, row.span.offset, row.span.offset + row.span.len);
  };
  // Puts the earliest declaration first, whatever order the closure has: document 0 at offset 40
  // comes before document 1 at offset 5, as the tuple compares the document first.
  std::stable_sort(overridden.begin(), overridden.end(),
                   [&](ElementIdx a, ElementIdx b) { return positions(a) < positions(b); });
  for (std::size_t i = 0; i < held.size(); ++i) {
    auto finding = make_element_span_diagnostic(context.publication, f, DiagnosticTag::FeatureValueOverridesNonDefault,
                                                severity::kWarning);
    if (!finding.ok()) return finding.error();
    // Only the first overridden feature is named, even when the value overrides several.
    auto related = related_location(context.publication, overridden.front(), "Declared here.");
    if (!related.ok()) return related.error();
    finding.value().related.push_back(std::move(related).value());
    context.findings.push_back(std::move(finding).value());
  }
  return ok_status();
}

// One feature-chaining reference: a lone operand, a chain through its own
// holder, and each feature featured within the one before it.
Status check_feature_chain(DocumentContext& context, ReferenceIdx r) {
  const auto& model = context.model();
  // `r` must be a valid row: it is not tested here, and the caller has already read references[r].
  const auto& reference = model.tables.references[r];
  const ElementIdx holder = reference.element;
  const auto* segments = context.resolution().chain_of(r);
  const bool written_as_chain = reference.segment_marks.has_value();
  // A reference with segment marks carries several operands by itself, so being the holder's only
  // chaining reference does not make it a lone operand.
  if (!written_as_chain && context.tables.chaining_references_of(holder) == 1) {
    if (auto status = push_at_reference(context, r, DiagnosticTag::FeatureChainingSingleOperand); !status.ok()) {
      return status;
    }
  }
  // With segments, any resolved one that is the holder counts. Without them only the final target
  // can be compared, and an empty target equals no holder.
  const bool through_self =
      segments != nullptr
          ? std::any_of(segments->begin(), segments->end(),
                        [&](const resolve::ChainSegment& s) { return s.resolved() && s.element == holder; })
          : context.target_of(r) == holder;
  if (through_self) {
    if (auto status = push_at_reference(context, r, DiagnosticTag::FeatureChainingIncludesSelf); !status.ok()) {
      return status;
    }
  }
  // Each pair below reads two segment elements, so one unresolved segment rules out the whole
  // walk. The findings above have already been made by then.
  if (segments == nullptr ||
      !std::all_of(segments->begin(), segments->end(), [](const resolve::ChainSegment& s) { return s.resolved(); })) {
    return ok_status();
  }
  const auto& types = *context.publication.type_index;
  const auto& elements = model.tables.elements;
  // Works on neighbouring pairs: for a.b.c it tests b against a, then c against b. A chain of one
  // segment has no pair.
  for (std::size_t i = 1; i < segments->size(); ++i) {
    const ElementIdx previous = (*segments)[i - 1].element;
    const ElementIdx current = (*segments)[i].element;
    if (context.tables.chain_check_exempt(current)) continue;
    const auto featuring = types.featuring_types.row(current);
    if (featuring.empty()) continue;
    bool unknown = false;
    bool all_featured = true;
    for (const auto& entry : featuring) {
      // 1 means the previous feature fits this featuring type and 2 that it cannot be told.
      // Statuses 1 and 0 go on to the test below, while 0 and 2 are dropped as unknown.
      const std::uint8_t status = direct_specialization_status(types, previous, entry.type);
      if (status == 2) unknown = true;
      if (status != 1) all_featured = false;
    }
    if (unknown || all_featured) continue;
    const std::uint8_t variable = is_variable_feature(context.publication, current);
    bool report = variable == 0 || variable == 255;
    // A variable feature gets a second chance through its owner: it is accepted when the owner is
    // the previous feature or among its supertypes, and also when it has no owner.
    if (variable == 1 && current < elements.size()) {
      const auto& owner = elements[current].owner;
      report = owner && *owner != previous &&
               !types.closure_has(previous, *owner, index::specialization_flags::kAny);
    }
    if (!report) continue;
    // Returns at the first pair that fails, so a reference gets at most one finding of this code.
    return push_at_reference(context, r, DiagnosticTag::FeatureChainingNotFeaturedWithinPrevious);
  }
  return ok_status();
}

}  // namespace

Status check_variable_features(DocumentContext& context) {
  // The checks below read resolved targets and chains, so without resolution there is nothing to
  // check and the result is success.
  if (!context.input.resolution_available) return ok_status();
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (auto status = check_feature_element(context, e); !status.ok()) return status;
  }
  for (const ElementIdx f : context.tables.elements[context.document]) {
    // check_feature_values does not test `f` against the elements table itself.
    if (f >= elements.size()) return StorageError::invalid();
    if (auto status = check_feature_values(context, f); !status.ok()) return status;
  }
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    if (references[r].kind != kinds::kFeatureChaining) continue;
    if (auto status = check_feature_chain(context, r); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
