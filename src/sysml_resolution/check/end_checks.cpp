// End features and what they end: the multiplicity of an end, cross
// subsettings and crossing features, the end types and related types of
// associations, and the related features of connectors and bindings.

#include <algorithm>
#include <optional>

#include "check/context.hpp"
#include "resolve/end_features.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// The element's types, ascending without repeats, leaving out a type that
// another of them specializes: an end typed `Product` that also inherits
// `Anything` from the end it redefines has one type.
std::vector<ElementIdx> sorted_types(const index::TypeIndex& types, ElementIdx element) {
  std::vector<ElementIdx> all;
  for (const auto& typing : types.effective_typings.row(element)) all.push_back(typing.type);
  // std::unique drops only neighbouring repeats, so the sort has to come first. The ascending
  // order also lets check_crossing_feature compare two results with a plain inequality.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<ElementIdx> out;
  for (const ElementIdx t : all) {
    // Every type specializes `Base::Anything`, written or not.
    const bool top = types.anything == t;
    // A type is dropped when another one in the list is strictly more special. For Anything and
    // Product, Anything goes and Product stays; Anything alone stays, having no other type beside
    // it. Two types that specialize each other are both kept, since otherwise each would remove
    // the other and the list would come out empty.
    const bool general = std::any_of(all.begin(), all.end(), [&](ElementIdx u) {
      return u != t && (top || (types.closure_has(u, t, index::specialization_flags::kAny) &&
                                !types.closure_has(t, u, index::specialization_flags::kAny)));
    });
    if (!general) out.push_back(t);
  }
  return out;
}

bool is_abstract_type(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& details = model.tables.details;
  // Enumeration definitions and variations are treated like abstract types. The element must be
  // within the elements table, which is indexed unchecked; only details is guarded.
  return model.tables.elements[element].kind == ElementKind::EnumDef ||
         (element < details.size() && (details[element].is_abstract || details[element].is_variation));
}

Indexed<index::CrossFeature> crossing_feature(const DocumentContext& context, ElementIdx element) {
  const auto& references = context.publication.elements->references_by_element;
  // An index outside the table is returned as an error, so that callers do not take it for an
  // element without a crossing feature.
  if (element >= context.model().tables.elements.size()) return StorageError::invalid();
  return index::cross_feature_of(context.model().tables, context.resolution(), element, references.row(element));
}

// What the types of one end of an association or connector settle.
struct EndTypeStatus {
  // Typed comes with a count of at least one. Determinate means that the end surely has no type,
  // Indeterminate that this cannot be told, and Unsettled that its specializations are not known
  // yet. For these three the count stays 0.
  enum class Tag { Unsettled, Typed, Determinate, Indeterminate };
  Tag tag = Tag::Unsettled;
  std::size_t count = 0;  ///< Typed
};

EndTypeStatus end_type_status(const index::PublicationIndex& publication, ElementIdx owner, ElementIdx end) {
  using Tag = EndTypeStatus::Tag;
  // Asked first, because a type list read from an unsettled end could be incomplete and would give
  // a wrong count.
  if (specializations_unsettled(publication, end)) return {Tag::Unsettled};
  const auto types = sorted_types(publication.type_index, end);
  if (!types.empty()) return {Tag::Typed, types.size()};
  // Reached only when the end has no types. Whether that is final depends on how the owner relates
  // to the binary link type: answers 0 and 1 settle it, larger ones leave it open.
  const std::uint8_t answer = anchor_conformance(publication.type_index, owner, publication.type_index->binary_link);
  return {answer <= 1 ? Tag::Determinate : Tag::Indeterminate};
}

// One finding at an end: at the end element's span, or at the reference
// that designates it.
Status report_at_end(DocumentContext& context, const lower::EndRecord& end, DiagnosticTag code) {
  // An end that is an element with a reference is reported at the reference, which such a record
  // holds in its second field.
  switch (end.kind) {
    case lower::end_kind::kElement: return push_at_element(context, end.first, code);
    case lower::end_kind::kReference: return push_at_reference(context, end.first, code);
    default: return push_at_reference(context, end.second, code);
  }
}

// The reference of an end entry, if the end is designated by one.
std::optional<ReferenceIdx> end_reference(const index::EndFeatureEntry& entry) {
  // The first field of an entry is its kind, so positions are shifted by one against EndRecord:
  // the reference is the second field of a pure reference end, and the third when an element comes
  // with it.
  if (entry.first == lower::end_kind::kReference) return entry.second;
  if (entry.first == lower::end_kind::kElementAndReference) return entry.third;
  return std::nullopt;
}

// Whether the multiplicity an end usage carries was written right after
// `end` (`end [*] ref cause : Situation;`), before the end's name and the
// references it holds: that is the multiplicity of the end's crossing
// feature, not of the end, which has one value per link.
Indexed<bool> written_after_end_keyword(const DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto* multiplicity = model.tables.details[e].multiplicity.get();
  // Without a multiplicity there is no position to compare, and the answer is no.
  if (multiplicity == nullptr) return false;
  const std::uint64_t at = multiplicity->span.offset;
  const auto& names = context.publication.documents.name_ranges;
  if (e < names.size() && names[e]) {
    // Name ranges are given as line and character, while the multiplicity has an offset and a
    // length, so it is converted before the two are compared.
    const auto range = document_span_to_range(model, model.tables.elements[e].document, at, multiplicity->span.len);
    if (!range.ok()) return range.error();
    const auto& name = *names[e];
    return std::pair(range.value().start_line, range.value().start_character) <
           std::pair(name.start_line, name.start_character);
  }
  const auto& references = model.tables.references;
  // For an end without a name, one owned reference that starts after the multiplicity is enough.
  // If none does, the multiplicity is taken as the end's own.
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r < references.size() && references[r].span.offset > at) return true;
  }
  return false;
}

// The end multiplicity and the cross-subsetting references of one element.
Status check_end_and_crossings(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& references = model.tables.references;
  const auto& types = *context.publication.type_index;
  if (model.tables.details[e].is_end) {
    const auto crossing = written_after_end_keyword(context, e);
    if (!crossing.ok()) return crossing.error();
    // An end whose bounds give no interval is not judged. For the others both bounds must be 1:
    // 0..1 fails on the lower bound and 1..2 on the upper. A multiplicity of the crossing feature
    // is exempt.
    const auto interval = multiplicity_interval(multiplicity_bounds(model, e));
    if (!crossing.value() && interval && (interval->lower != 1 || interval->upper != std::optional<std::int64_t>(1))) {
      if (auto status = push_at_element(context, e, DiagnosticTag::EndFeatureMultiplicityNotOne); !status.ok()) {
        return status;
      }
    }
  }
  const auto& owner = elements[e].owner;
  const bool owned = owner && *owner < elements.size();
  // An element without a usable owner gets an empty row, so the size tests below need no separate
  // case.
  const auto ends = owned ? types.end_features.row(*owner) : std::span<const index::EndFeatureEntry>{};
  // Asked only of an element with a cross subsetting, few of them.
  std::optional<bool> is_end;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != kinds::kCrossSubsetting) continue;
    if (!is_end) is_end = counts_as_end(context.publication, e);
    const bool end = *is_end;
    // The referring element must be an end, and its owner must have at least two ends, or there is
    // nothing to cross to.
    if (!owned || !end || ends.size() < 2) {
      if (auto status = push_at_reference(context, r, DiagnosticTag::CrossSubsettingCrossingFeatureInvalid);
          !status.ok()) {
        return status;
      }
      // An owned end that failed only because its owner has too few ends goes on, so the same
      // reference can also be reported for its crossed feature.
      if (!owned || !end) continue;
    }
    // The crossed feature has to be named by a chain. A reference without segment marks has none,
    // so it is reported and the chain is not looked up.
    if (!references[r].segment_marks) {
      if (auto status = push_at_reference(context, r, DiagnosticTag::CrossSubsettingCrossedFeatureInvalid);
          !status.ok()) {
        return status;
      }
      continue;
    }
    const auto* segments = context.resolution().chain_of(r);
    if (segments == nullptr) continue;
    // The chain needs exactly two segments, the opposite end and a feature reached through it.
    // Three segments are reported just like one.
    if (segments->size() != 2) {
      if (auto status = push_at_reference(context, r, DiagnosticTag::CrossSubsettingCrossedFeatureInvalid);
          !status.ok()) {
        return status;
      }
      continue;
    }
    // With three or more ends no single one is the opposite, so the first segment is not compared.
    if (ends.size() != 2) continue;
    const auto element_end = [](const index::EndFeatureEntry& entry) -> std::optional<ElementIdx> {
      if (entry.first != lower::end_kind::kElement) return std::nullopt;
      return entry.second;
    };
    // The first end is tried, and replaced by the second when it is the element itself: from the
    // ends e and f, in either order, f is chosen for e. An end that is not a plain element yields
    // nothing and the comparison is skipped.
    std::optional<ElementIdx> opposite = element_end(ends[0]);
    if (opposite == e) {
      opposite = element_end(ends[1]);
      if (opposite == e) opposite.reset();
    }
    if (!opposite) continue;
    const auto& first = segments->front();
    // An unresolved first segment cannot be compared with the opposite end, so it is not reported
    // here.
    if (!first.resolved() || first.element == *opposite) continue;
    if (auto status = push_at_reference(context, r, DiagnosticTag::CrossSubsettingCrossedFeatureInvalid);
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// A crossing feature must specialize the crossing features of the ends its
// end redefines, and have the end's types.
Status check_crossing_feature(DocumentContext& context, ElementIdx e) {
  const auto cross = crossing_feature(context, e);
  if (!cross.ok()) return cross.error();
  // An element without a crossing feature, or with one that could not be determined, has nothing
  // to compare.
  if (cross.value().tag != index::CrossFeature::Tag::Found) return ok_status();
  const ElementIdx c = cross.value().element;
  const auto& references = context.model().tables.references;
  // Findings go to the first cross subsetting the end owns. An end whose crossing feature was
  // found without such a reference is reported at the element.
  std::optional<ReferenceIdx> subject;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r < references.size() && references[r].kind == kinds::kCrossSubsetting) {
      subject = r;
      break;
    }
  }
  const auto report = [&](DiagnosticTag code) {
    return subject ? push_at_reference(context, *subject, code) : push_at_element(context, e, code);
  };
  const auto& types = *context.publication.type_index;
  const bool crossing_unsettled = specializations_unsettled(context.publication, c);
  bool undetermined = false;
  bool violated = false;
  for (const ElementIdx f : redefined_features(context.publication, e)) {
    const auto theirs = crossing_feature(context, f);
    if (!theirs.ok()) return theirs.error();
    // Only the redefined ends that have a crossing feature constrain this
    // one: every end also redefines an end of `Links::BinaryLink`, which
    // has none. An unresolved one leaves the rule undecided.
    if (theirs.value().tag == index::CrossFeature::Tag::Absent) continue;
    // If either side is not known for certain, the closure could lack a specialization, so this
    // end is marked as undecided instead of violated.
    if (theirs.value().tag != index::CrossFeature::Tag::Found || crossing_unsettled) {
      undetermined = true;
      continue;
    }
    const ElementIdx g = theirs.value().element;
    // Sharing the very same crossing feature satisfies the rule, as does specializing the other
    // one directly or indirectly.
    if (c != g && !types.closure_has(c, g, index::specialization_flags::kAny)) violated = true;
  }
  // One undecided redefined end holds back the finding even if another was violated. Several
  // violations still give a single finding.
  if (!undetermined && violated) {
    if (auto status = report(DiagnosticTag::CrossFeatureSpecializationIncompatible); !status.ok()) return status;
  }
  // A crossing feature declared without a type (`Anything` at most) is
  // typed by the end's types.
  auto crossing_types = sorted_types(types, c);
  if (crossing_types.size() == 1 && crossing_types.front() == types.anything) crossing_types.clear();
  // Both sides must be settled before their types are compared. The lists have to match in full: a
  // crossing feature typed T at an end typed T and U is reported.
  if (!crossing_unsettled && !specializations_unsettled(context.publication, e) && !crossing_types.empty() &&
      sorted_types(types, e) != crossing_types) {
    if (auto status = report(DiagnosticTag::CrossFeatureTypeMismatch); !status.ok()) return status;
  }
  return ok_status();
}

Status check_association(DocumentContext& context, ElementIdx e) {
  const auto& publication = context.publication;
  const auto& model = context.model();
  const auto records = lower::find_lowered_record(model, e);
  using Tag = EndTypeStatus::Tag;
  for (const auto& record : records) {
    // Records designated by a reference have no end element of their own to be typed, so the rule
    // of one type per end passes them by.
    if (record.kind != lower::end_kind::kElement) continue;
    const auto status = end_type_status(publication, e, record.first);
    // Reports an end with two or more types, and one that surely has none. Unsettled and
    // indeterminate ends pass without a finding.
    if ((status.tag == Tag::Typed && status.count != 1) || status.tag == Tag::Determinate) {
      if (auto pushed = push_at_element(context, record.first, DiagnosticTag::AssociationEndTypeNotOne);
          !pushed.ok()) {
        return pushed;
      }
    }
  }
  if (!is_abstract_type(model, e) && !specializations_unsettled(publication, e)) {
    const auto ends = publication.type_index->end_features.row(e);
    // Turns false as soon as one end cannot be judged. The sum would then be too low and could
    // report an association that has enough types.
    bool applies = true;
    std::size_t sum = 0;
    for (const auto& entry : ends) {
      ElementIdx end = entry.second;
      // For a pure reference end the second field is a reference index, not an element, so it has
      // to be replaced by the resolved target before it is used.
      if (const auto reference = end_reference(entry)) {
        const auto target = context.target_of(*reference);
        if (!target) {
          applies = false;
          break;
        }
        end = *target;
      }
      if (end >= model.tables.elements.size()) {
        applies = false;
        break;
      }
      const auto status = end_type_status(publication, e, end);
      if (status.tag == Tag::Unsettled || status.tag == Tag::Indeterminate) {
        applies = false;
        break;
      }
      // An end that surely has no type adds 0. Two ends with one type each make 2 and pass; one
      // typed end beside an untyped one makes 1 and is reported.
      sum += status.count;
    }
    if (ends.empty() || (applies && sum < 2)) {
      if (auto status = push_at_element(context, e, DiagnosticTag::AssociationRelatedTypesInsufficient);
          !status.ok()) {
        return status;
      }
    }
  }
  if (records.size() >= 3 && anchor_conformance(publication.type_index, e, publication.type_index->binary_link) == 1) {
    // The first two ends stand and each further one is reported: four records give findings at the
    // third and fourth.
    for (std::size_t i = 2; i < records.size(); ++i) {
      if (auto status = report_at_end(context, records[i], DiagnosticTag::BinaryAssociationEndCount); !status.ok()) {
        return status;
      }
    }
  }
  return ok_status();
}

// Whether an end element relates a feature: it holds a reference that
// names one.
bool end_relates_feature(const DocumentContext& context, ElementIdx end) {
  const auto& references = context.model().tables.references;
  if (end >= context.model().tables.elements.size()) return false;
  for (const ReferenceIdx r : context.tables.owned_references_of(end)) {
    if (r >= references.size()) continue;
    // The kind of the reference decides, not whether it resolved, so an end naming an unknown
    // feature still counts as relating one.
    switch (references[r].kind) {
      case ReferenceKind::ReferenceSubsetting:
      case ReferenceKind::ConnectorEnd:
      case ReferenceKind::Succession:
      case ReferenceKind::BindSource:
      case ReferenceKind::BindTarget:
      case ReferenceKind::MemberAccessOperand:
      case ReferenceKind::FlowSource:
      case ReferenceKind::FlowTarget: return true;
      default: break;
    }
  }
  return false;
}

Status check_connector(DocumentContext& context, ElementIdx e) {
  const auto& publication = context.publication;
  const auto& model = context.model();
  // Ends may also come from specializations, so no count is trusted until those are settled.
  if (specializations_unsettled(publication, e)) return ok_status();
  const auto ends = publication.type_index->end_features.row(e);
  std::size_t related = 0;
  for (const auto& entry : ends) {
    // The reference test must stay first: for a pure reference end the second field is a reference
    // index and must not reach end_relates_feature, which expects an element.
    if (end_reference(entry) || end_relates_feature(context, entry.second)) ++related;
  }
  if (!is_abstract_type(model, e) && related < 2) {
    if (auto status = push_at_element(context, e, DiagnosticTag::ConnectorRelatedFeaturesInsufficient); !status.ok()) {
      return status;
    }
  }
  // Unlike the rule above, this one does not exempt abstract types. A binding that is not abstract
  // and relates one feature gets both findings; one that relates three gets only this one.
  if (model.tables.elements[e].kind == kinds::kKermlBinding && related != 2) {
    if (auto status = push_at_element(context, e, DiagnosticTag::BindingConnectorNotBinary); !status.ok()) {
      return status;
    }
  }
  if (ends.size() > 2 && anchor_conformance(publication.type_index, e, publication.type_index->binary_link) == 1) {
    const auto records = lower::find_lowered_record(model, e);
    // The row of ends can be longer than the connector's own records. With no third record to
    // point at, the connector itself is reported once; otherwise each record from the third on is.
    if (records.size() <= 2) return push_at_element(context, e, DiagnosticTag::BinaryConnectorEndCount);
    for (std::size_t i = 2; i < records.size(); ++i) {
      if (auto status = report_at_end(context, records[i], DiagnosticTag::BinaryConnectorEndCount); !status.ok()) {
        return status;
      }
    }
  }
  return ok_status();
}

}  // namespace

Status check_ends_and_connectors(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size() || e >= model.tables.details.size()) return StorageError::invalid();
    // Flows carry at most one payload feature here: a flow's payload is
    // written once, as its `of` clause.
    if (auto status = check_end_and_crossings(context, e); !status.ok()) return status;
    // Runs for each element of the document, as does the check before it. The test for recovered
    // regions further down covers only associations and connectors.
    if (auto status = check_crossing_feature(context, e); !status.ok()) return status;
    const ElementKind kind = elements[e].kind;
    const bool association = kind == kinds::kKermlAssociation || kind == kinds::kKermlAssociationStructure;
    const bool connector = kind == kinds::kKermlConnector || kind == kinds::kKermlBinding;
    if (!association && !connector) continue;
    const auto recovered = element_in_recovered_region(context.publication, context.tables, e);
    if (!recovered.ok()) return recovered.error();
    // Source that was parsed with recovery may have lost some of its ends, so counting them there
    // would give false findings.
    if (recovered.value()) continue;
    if (auto status = association ? check_association(context, e) : check_connector(context, e); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
