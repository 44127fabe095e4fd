// The value checks of the expression group: feature and assigned values
// that do not fit their receiving feature, assignments to features that
// cannot vary, unit symbols that name no admitted unit or several, or a
// unit the feature's quantity type does not admit,
// constraints whose value, or whose typed expression, is known not to be a
// Boolean, and operators over incompatible quantity dimensions.

#include <algorithm>
#include <optional>
#include <set>

#include "check/context.hpp"
#include "publication_index/expression_typing.hpp"
#include "resolve/relation_pairs.hpp"
#include "publication_index/type_tables.hpp"

namespace velmar::sysml_resolution::check {

namespace boolean_constraints_impl {

// A kind outside this list is passed over by check_boolean_constraints without a finding, and the
// default branch hides an unlisted kind from compiler switch warnings, so a new constraint-like
// kind has to be added here by hand.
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
  // One link is followed at most: if the linked element has no record either, the result is null,
  // even when that element links further. The pointer refers into the publication and is usable as
  // long as the publication's tables are.
  const auto& expressions = publication.resolved_expressions;
  const auto record_of = [&](ElementIdx e) -> const index::ResolvedExpression* {
    // The size test comes first because an element index may lie beyond the end of this table; an
    // empty slot and an index past the end both give null.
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
  // An evaluated value settles the question alone, so the typed expression is not consulted after
  // it. A constraint that evaluates to the integer 3 is reported, one that evaluates to true is
  // not, and a value carrying a quantity counts as non-Boolean whatever its kind.
  if (const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, element)) {
    return value->kind != evaluate::EvaluatedValue::Kind::Boolean || value->is_quantity();
  }
  const model::LibraryAnchors& anchors = context.publication.type_tables.anchors;
  if (!anchors.boolean) return false;
  const index::ResolvedExpression* record = result_expression(context.publication, element);
  // These tests guard the dereference of the node tree and the use of its root below. An
  // expression that was not fully built gives false, so nothing is reported on partial
  // information.
  if (record == nullptr || record->status != index::expression_status::kBuilt || !record->has_root || !record->nodes) {
    return false;
  }
  // Any answer other than a certain No, such as one that leaves conformance open, keeps the
  // constraint unreported.
  return expression_result_conformance(context.publication, *record->nodes, record->root, *anchors.boolean, anchors) ==
         Conformance::No;
}

}  // namespace boolean_constraints_impl

// Walks the elements listed for the context's document and pushes at most one finding for each
// entry. The kind test runs before the value test, so values are looked up for constraints alone.
// The first failed push ends the pass and its status is returned.
Status check_boolean_constraints(DocumentContext& context) {
  namespace impl = boolean_constraints_impl;
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    // The index is checked before it is used; an entry outside the model means inconsistent
    // tables, which stops the check with a storage error instead of being skipped.
    if (e >= elements.size()) return index::StorageError::invalid();
    if (!impl::is_constraint_kind(elements[e].kind) || !impl::is_not_boolean(context, e)) continue;
    if (auto status = push_at_element(context, e, diagnose::DiagnosticTag::NonBooleanExpression); !status.ok()) return status;
  }
  return ok_status();
}

namespace value_binding_impl {

namespace mismatch = type_mismatch;

// Null stands for three cases alike: no index given, an index past the table, and an empty slot.
// That lets result_record try a list of optional candidates without testing each one.
const index::ResolvedExpression* record_at(const index::PublicationIndex& publication, std::optional<ElementIdx> e) {
  const auto& expressions = publication.resolved_expressions.expressions;
  return e && *e < expressions.size() && expressions[*e] ? &*expressions[*e] : nullptr;
}

// A table shorter than the element list reads as having no link, so callers need no bounds check
// of their own.
std::optional<ElementIdx> link_of(const lower::LayeredRows<std::optional<ElementIdx>>& links, ElementIdx e) {
  return e < links.size() ? links[e] : std::nullopt;
}

// The record of the result types of the value `holder` holds: its own, that
// of its value expression, else the same for the element holding its value.
const index::ResolvedExpression* result_record(const DocumentContext& context, ElementIdx holder) {
  const index::PublicationIndex& publication = context.publication;
  const auto& result_links = publication.resolved_expressions.value_expressions;
  const ElementIdx source = link_of(publication.resolved_expressions.value_expressions, holder).value_or(holder);
  // The order is the priority: the first candidate with a record wins. With holder 7 linked to 12
  // and 12 linked to 15, the lookups go to 7, 12, 12 and 15, so a record on 7 hides those further
  // along.
  for (const std::optional<ElementIdx> e : {std::optional<ElementIdx>(holder), link_of(result_links, holder),
                                            std::optional<ElementIdx>(source), link_of(result_links, source)}) {
    if (const index::ResolvedExpression* record = record_at(publication, e)) return record;
  }
  return nullptr;
}

// A reference feature (the `ref` kind or modifier) none of whose types is a
// data type.
bool is_reference_receiver(const index::PublicationIndex& publication, ElementIdx receiver) {
  // The receiver must be a valid element index, since it is used below without a check;
  // value_binding_severity and check_feature_values both test it before they call.
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const bool reference = elements[receiver].kind == ElementKind::Ref ||
                         (receiver < details.size() && details[receiver].is_reference);
  if (!reference) return false;
  const auto& typings = publication.type_index->effective_typings;
  // A receiver with no row of typings has no data type that could rule it out, so it counts as a
  // reference. The same holds for an empty row, where none_of is true.
  if (receiver >= typings.row_count()) return true;
  // A single data type among the typings is enough to turn the answer to false, however many other
  // types there are.
  return std::none_of(typings.row(receiver).begin(), typings.row(receiver).end(), [&](const index::EffectiveTyping& t) {
    return t.type < elements.size() && kind_conforms(elements[t.type].kind, kinds::kMetaDataType);
  });
}

// Whether one of the element's unit sites names exactly one unit.
bool has_resolved_unit(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& tables = publication.type_tables;
  if (element >= tables.unit_site_ranges.size()) return false;
  // The range is half open: start 4 and end 6 cover sites 4 and 5. The loop also stops at the end
  // of the site table, so a range that runs past it is cut short.
  const index::RangeRow range = tables.unit_site_ranges[element];
  for (std::uint32_t i = range.start; i < range.end && i < tables.unit_sites.size(); ++i) {
    if (tables.unit_sites[i].site_class.tag == index::UnitSiteClass::Tag::SingleUnit) return true;
  }
  return false;
}

// Scalar receivers against the value's result types: a receiver type no
// result type reaches is an error, unless it specializes one of them. A
// value more general than the receiver says nothing: an operator's result
// types are its library function's declared ones (`-3` is a
// `NumericalValue`), while the value itself may well fit.
std::optional<std::uint8_t> scalar_receiver_answer(const index::PublicationIndex& publication,
                                                   std::span<const index::EffectiveTyping> typings,
                                                   std::span<const ElementIdx> values) {
  // The result has three meanings for the caller: empty means no typing is scalar and another test
  // must decide, kNone means the types fit and the question is closed, and kDefinite means a
  // mismatch.
  const index::TypeIndex& types = publication.type_index;
  bool scalar = false;
  for (const index::EffectiveTyping& typing : typings) {
    const ElementIdx declared = typing.type;
    if (!is_scalar_value_type(publication, declared)) continue;
    scalar = true;
    // A scalar receiver with a known but empty list of result types is a mismatch, because nothing
    // in the list could conform to it.
    if (values.empty()) return mismatch::kDefinite;
    // One fitting result type is enough for a given receiver type, but each scalar receiver type
    // has to be satisfied. For a Real receiver, a value typed Integer passes here if Integer
    // conforms to Real in the library.
    if (std::any_of(values.begin(), values.end(), [&](ElementIdx v) { return types.conforms(v, declared); })) {
      continue;
    }
    // This is the tolerated reverse direction: an Integer receiver with a result type of
    // NumericalValue is accepted, while a Boolean receiver with a String result passes neither
    // test and falls through to the mismatch.
    if (std::any_of(values.begin(), values.end(), [&](ElementIdx v) { return types.conforms(declared, v); })) {
      continue;
    }
    return mismatch::kDefinite;
  }
  // Tells a receiver without scalar types apart from one whose scalar types all fit; merging the
  // two would stop the caller from going on to the evaluated value.
  if (!scalar) return std::nullopt;
  return mismatch::kNone;
}

// The evaluated value against the receiver's types: a scalar whose library
// type is unrelated to one of them is an error.
std::uint8_t evaluated_value_answer(const DocumentContext& context, ElementIdx holder,
                                    std::span<const index::EffectiveTyping> typings) {
  const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, holder);
  // Nothing is concluded without an evaluated value, and quantities are left out because the
  // scalar anchors below do not describe them.
  if (value == nullptr || value->is_quantity()) return mismatch::kNone;
  const model::LibraryAnchors& anchors = context.publication.type_tables.anchors;
  std::optional<ElementIdx> anchor;
  // Picks the library type that stands for the kind of value. An anchor can be empty when the
  // library type was not found, and then the test below gives no mismatch.
  switch (value->kind) {
    case evaluate::EvaluatedValue::Kind::Boolean: anchor = anchors.boolean; break;
    case evaluate::EvaluatedValue::Kind::String: anchor = anchors.string; break;
    case evaluate::EvaluatedValue::Kind::Integer: anchor = anchors.integer; break;
    case evaluate::EvaluatedValue::Kind::Real: anchor = anchors.real; break;
  }
  if (!anchor || typings.empty()) return mismatch::kNone;
  const index::TypeIndex& types = context.publication.type_index;
  // The first typing that fails the specialization test decides; a receiver with two types needs
  // both to pass.
  for (const index::EffectiveTyping& typing : typings) {
    if (!index::element_specializes(types, typing.type, *anchor)) return mismatch::kDefinite;
  }
  return mismatch::kNone;
}

}  // namespace value_binding_impl

// Shared by check_feature_values, where holder and receiver are the same feature, and
// check_assignment_values, where they differ. Evidence is tried in a fixed order: reference
// receivers by expression tree and result types, then unit-carrying literals, then scalar result
// types, and last the evaluated value. The first conclusive answer is returned, so moving a step
// changes which rule wins.
std::uint8_t value_binding_severity(const DocumentContext& context, ElementIdx holder, ElementIdx receiver) {
  namespace impl = value_binding_impl;
  namespace mismatch = type_mismatch;
  const index::PublicationIndex& publication = context.publication;
  const auto& elements = publication.model.tables.elements;
  // Assignment targets are not range checked by their caller, so this test is what keeps the
  // unchecked indexing in is_reference_receiver within bounds. An index out of range gives no
  // mismatch, not an error.
  if (holder >= elements.size() || receiver >= elements.size()) return mismatch::kNone;
  // A receiver whose types are not all known takes any value.
  if (type_information_incomplete(publication, receiver)) return mismatch::kNone;
  // A receiver beyond the table gets an empty span, which the later steps test for instead of
  // treating it as a failure.
  const auto& effective = publication.type_index->effective_typings;
  const std::span<const index::EffectiveTyping> typings =
      receiver < effective.row_count() ? effective.row(receiver) : std::span<const index::EffectiveTyping>{};
  if (const index::ResolvedExpression* record = impl::result_record(context, holder)) {
    // True when the root node can really be read: the tree exists, has a root, and the root index
    // is inside the node list. The direct indexing further down relies on it.
    const bool tree = record->status == index::expression_status::kBuilt && record->has_root && record->nodes &&
                      record->root < record->nodes->nodes.size();
    // Independent of the tree: a record may have a known type list without a usable tree, or the
    // reverse, and each source is used on its own.
    const bool listed = record->type.tag == index::ExpressionType::Tag::Known;
    if (impl::is_reference_receiver(publication, receiver)) {
      const std::uint8_t by_tree =
          tree ? expression_type_mismatch(publication, *record->nodes, record->root, receiver) : mismatch::kNone;
      const std::uint8_t by_types =
          listed ? value_type_mismatch(publication, record->type.types, receiver) : mismatch::kNone;
      // A certain mismatch found by the tree ends the matter. A lesser one is raised to definite
      // if the type list is certain, and otherwise stays lesser.
      if (by_tree == mismatch::kDefinite) return mismatch::kDefinite;
      if (by_tree == mismatch::kLesser) return by_types == mismatch::kDefinite ? mismatch::kDefinite : mismatch::kLesser;
      // Here the tree found nothing, so the type list alone decides. If it finds nothing either,
      // control goes on to the scalar tests below, even though the receiver is a reference.
      if (by_types != mismatch::kNone) return by_types;
    }
    // Literal roots take a separate path that skips the comparison of result types; a plain
    // literal such as 3 is thus judged by its evaluated value at the end.
    const index::ResolvedNode* root = tree ? &record->nodes->nodes[record->root] : nullptr;
    if (root != nullptr && root->kind == index::ResolvedNodeKind::Literal) {
      // A quantity with a resolved unit given to a scalar receiver.
      const auto& literals = record->nodes->literals;
      // The unit is looked for on the linked value expression if there is one, otherwise on the
      // holder itself.
      const ElementIdx source = impl::link_of(publication.resolved_expressions.value_expressions, holder).value_or(holder);
      // The unit has to be resolved to exactly one, so a symbol that names no unit or several does
      // not also produce a type mismatch here; check_unit_symbols reports those.
      if (root->payload < literals.size() && literals[root->payload].is_quantity() && !typings.empty() &&
          impl::has_resolved_unit(publication, source)) {
        const model::LibraryAnchors& anchors = publication.type_tables.anchors;
        // One receiver type that conforms to one of the four scalar anchors is enough. With kg
        // resolved, 5 [kg] given to a feature typed by Real is a definite mismatch. Anchors that
        // the library lacks are passed over.
        for (const index::EffectiveTyping& typing : typings) {
          for (const auto& anchor : {anchors.boolean, anchors.string, anchors.real, anchors.integer}) {
            if (anchor && publication.type_index->conforms(typing.type, *anchor)) return mismatch::kDefinite;
          }
        }
      }
    } else if (listed && !typings.empty()) {
      // An answer of kNone returns as well, so once the scalar types fit, the evaluated value is
      // not consulted.
      if (const auto answer = impl::scalar_receiver_answer(publication, typings, record->type.types)) return *answer;
    }
  }
  // Reached when there is no record, when the root is a literal not rejected above, when no type
  // list is known, or when no receiver type is scalar.
  return impl::evaluated_value_answer(context, holder, typings);
}

// Each value row that is not a body is tested against its own feature, and the computed severity
// goes straight into the diagnostic, so a lesser mismatch is reported less strongly than a
// definite one.
Status check_feature_values(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& values = model.tables.feature_values;
  for (const std::uint32_t i : context.tables.feature_values[context.document]) {
    const lower::FeatureValueRow& value = values[i];
    const ElementIdx f = value.feature;
    if (f >= elements.size()) return index::StorageError::invalid();
    if (value.is_body) continue;
    // The feature is passed twice because it holds the value and also receives it.
    const std::uint8_t severity = value_binding_severity(context, f, f);
    if (severity == type_mismatch::kNone) continue;
    // The same test that chose the path in value_binding_severity now chooses the diagnostic tag,
    // which keeps the reported kind in line with how the receiver was judged.
    const bool reference = value_binding_impl::is_reference_receiver(context.publication, f);
    auto finding = make_element_span_diagnostic(context.publication, f,
                                                reference ? diagnose::DiagnosticTag::ReferenceValueTypeMismatch
                                                          : diagnose::DiagnosticTag::AttributeValueTypeMismatch,
                                                severity);
    if (!finding.ok()) return finding.error();
    // The finding starts with the span of the whole feature; this narrows it to the value text, so
    // the feature's name and typing are not marked.
    auto range = document_span_to_range(model, context.document, value.span.offset, value.span.len);
    if (!range.ok()) return range.error();
    finding.value().range = range.value();
    if (reference) {
      // Since the range now points at the value, the receiving feature is added as a related
      // location for references.
      auto related = related_location(context.publication, f, "Receiving feature declared here.");
      if (!related.ok()) return related.error();
      finding.value().related = {std::move(related).value()};
    }
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

// Each row is an assignment's reference to its target; the element owning that reference holds the
// value and the resolved target receives it. Unlike feature values, lesser and definite mismatches
// are both reported as warnings.
Status check_assignment_values(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.assign_targets[context.document]) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.element >= elements.size()) return index::StorageError::invalid();
    const auto target = context.target_of(r);
    // An unresolved target is skipped, as there is no receiver to compare the value with. The test
    // also protects the dereference that follows it.
    if (!target || value_binding_severity(context, row.element, *target) == type_mismatch::kNone) continue;
    auto finding = make_element_span_diagnostic(context.publication, row.element,
                                                diagnose::DiagnosticTag::AssignmentValueIncompatible,
                                                diagnose::severity::kWarning);
    if (!finding.ok()) return finding.error();
    if (auto status = context.push_related(std::move(finding), *target, "Declared here."); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// Goes over the same target references as check_assignment_values but ignores the assigned value,
// so one assignment can receive a finding from both checks.
Status check_assignment_targets(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.assign_targets[context.document]) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.element >= elements.size()) return index::StorageError::invalid();
    const auto target = context.target_of(r);
    // A result of 0 is what leads to a finding; any other result lets the assignment through, and
    // so does an unresolved target.
    if (!target || feature_may_vary(context.publication, *target) != 0) continue;
    auto finding = make_element_span_diagnostic(context.publication, row.element,
                                                diagnose::DiagnosticTag::AssignmentTargetNotTimeVarying,
                                                diagnose::severity::kWarning);
    if (!finding.ok()) return finding.error();
    if (auto status = context.push_related(std::move(finding), *target, "Declared here."); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

namespace unit_dimension_impl {

// Whether the element is named `name` and owned by a root package named
// `root`, both in a library document.
bool is_library_member(const lower::FrozenLoweredModel& model, ElementIdx element, std::string_view name,
                       std::string_view root) {
  const auto& elements = model.tables.elements;
  // Indexes the element without a bounds check, so each call below is preceded by a range test. A
  // row whose name is not interned matches no text.
  const auto named = [&](ElementIdx e, std::string_view text) {
    const auto& row = elements[e];
    return row.name_state == lower::NameState::Interned && model.texts.text(row.name) == std::optional(text);
  };
  if (element >= elements.size() || !named(element, name)) return false;
  const auto& owner = elements[element].owner;
  // The owner must itself have no owner, so a package SI nested inside another package does not
  // qualify.
  if (!owner || *owner >= elements.size() || elements[*owner].owner || !named(*owner, root)) return false;
  // Both documents need a nonzero source domain. A user model that declares its own root package
  // SI with a unit volt therefore does not get the library exception.
  for (const ElementIdx e : {element, *owner}) {
    const DocumentIdx document = elements[e].document;
    if (document >= model.positions.size() || model.positions[document].source_domain == 0) return false;
  }
  return true;
}

// The two library units whose declared measurement reference differs from
// the one the quantity kinds they are used with admit.
bool is_admitted_library_unit(const lower::FrozenLoweredModel& model, ElementIdx unit, ElementIdx candidate,
                              ElementIdx admitted) {
  // All three names must match together, and the direction matters: volt declared with
  // ElectricPotentialUnit is accepted where ElectricPotentialDifferenceUnit is admitted, but not
  // with those two swapped.
  return (is_library_member(model, unit, "volt", "SI") &&
          is_library_member(model, candidate, "ElectricPotentialUnit", "ISQElectromagnetism") &&
          is_library_member(model, admitted, "ElectricPotentialDifferenceUnit", "ISQElectromagnetism")) ||
         (is_library_member(model, unit, "degree celsius (temperature difference)", "SI") &&
          is_library_member(model, candidate, "TemperatureDifferenceUnit", "ISQ") &&
          is_library_member(model, admitted, "CelsiusTemperatureUnit", "ISQThermodynamics"));
}

// The feature whose type admits the unit of a site: the site's element, or
// its owner when the element is an expression holding that feature's value.
ElementIdx receiving_feature(const lower::FrozenLoweredModel& model, ElementIdx element) {
  // The element must be a valid index, which check_unit_dimension tests beforehand. An element
  // marked as a result feature but without an owner falls back to itself.
  const auto& details = model.tables.details;
  const auto& owner = model.tables.elements[element].owner;
  if (element < details.size() && details[element].result_feature && owner) return *owner;
  return element;
}

// The feature whose unit types a unit at `f` is checked against: `f`
// itself, or, when `f` declares no typing of its own (`:>> mass = 2 [kg]`),
// the nearest feature it redefines or subsets (breadth first) that has unit
// types; none when no such feature has them.
std::optional<ElementIdx> unit_typed_feature(const index::TypeIndex& types,
                                             const resolve::UnitTypeTable& unit_types, ElementIdx f) {
  const auto typed = [&](ElementIdx e) {
    return e < unit_types.size() && unit_types[e].tag == resolve::UnitTypeEntry::Tag::UnitTypes;
  };
  if (typed(f)) return f;
  // A feature with typings of its own that carry no unit types stops the search here: its declared
  // typing counts, and unit types are not borrowed from a more general feature.
  if (f >= types.typings.row_count() || !types.typings.row(f).empty()) return std::nullopt;
  // The queue is read by position and its entries are kept, so appending during the loop is
  // harmless. The set of seen elements makes the search end on cyclic specializations and avoids a
  // second visit when two paths meet.
  std::vector<ElementIdx> queue{f};
  std::set<ElementIdx> seen{f};
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const ElementIdx e = queue[at];
    if (e >= types.direct_supertype_edges.row_count()) continue;
    for (const index::TypeEdge& edge : types.direct_supertype_edges.row(e)) {
      // The flag is tested before the insertion, so a target first met over another kind of edge
      // is not marked as seen and can still be reached by subsetting.
      if ((edge.flags & index::specialization_flags::kSubsetting) == 0 || !seen.insert(edge.target).second) continue;
      // Targets are tested as they are found, level by level. If f subsets a and b, and a subsets
      // c, the order is a, b, c; among features at the same distance, edge order decides.
      if (typed(edge.target)) return edge.target;
      queue.push_back(edge.target);
    }
  }
  return std::nullopt;
}

}  // namespace unit_dimension_impl

// Called for sites whose symbol names a single unit. Missing unit types, or a value that is not a
// quantity, end it without a finding; a warning needs both sides known and no pairing between them
// that fits.
Status check_unit_dimension(DocumentContext& context, const index::UnitSiteRecord& record) {
  namespace impl = unit_dimension_impl;
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const ElementIdx e = record.site.element;
  if (e >= elements.size()) return index::StorageError::invalid();
  // From here on two elements are in play: f supplies the admitted unit types and carries the
  // finding, while e, the element of the site, supplies the evaluated value.
  const ElementIdx f = impl::receiving_feature(model, e);
  const auto& unit_types = context.publication.type_tables.unit_types;
  const index::TypeIndex& types = context.publication.type_index;
  const std::optional<ElementIdx> typed = impl::unit_typed_feature(types, unit_types, f);
  if (!typed) return ok_status();
  const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, e);
  if (value == nullptr || !value->is_quantity()) return ok_status();
  const std::vector<ElementIdx>& admitted = unit_types[*typed].types;
  const std::vector<ElementIdx>& candidates = record.site_class.units;
  // One match among all pairs is enough: the candidate is the admitted type itself or reaches it
  // through specialization of any kind.
  for (const ElementIdx u : candidates) {
    for (const ElementIdx a : admitted) {
      if (u == a || types.closure_has(u, a, index::specialization_flags::kAny)) return ok_status();
    }
  }
  // The exception applies to a plain one-to-one comparison; with several candidates or several
  // admitted types the warning stands.
  if (candidates.size() == 1 && admitted.size() == 1 &&
      impl::is_admitted_library_unit(model, record.site_class.unit, candidates.front(), admitted.front())) {
    return ok_status();
  }
  auto finding = make_element_span_diagnostic(context.publication, f, diagnose::DiagnosticTag::IncompatibleUnitDimension,
                                              diagnose::severity::kWarning);
  if (!finding.ok()) return finding.error();
  auto range = document_span_to_range(model, context.document, record.site.span.offset, record.site.span.len);
  if (!range.ok()) return range.error();
  finding.value().range = range.value();
  // Every admitted type is listed, so the reader can see which measurement references would have
  // been accepted.
  for (const ElementIdx a : admitted) {
    auto related = related_location(context.publication, a, "Measurement reference the feature's type admits.");
    if (!related.ok()) return related.error();
    finding.value().related.push_back(std::move(related).value());
  }
  return context.push(std::move(finding));
}

// Sorts the unit sites of the document by how their symbol resolved. Single units go on to the
// dimension check, unknown and ambiguous symbols become warnings here, and sites with any other
// tag are ignored.
Status check_unit_symbols(DocumentContext& context) {
  using Tag = index::UnitSiteClass::Tag;
  const auto& model = context.model();
  const auto& sites = context.publication.type_tables.unit_sites;
  for (const std::uint32_t i : context.tables.unit_sites[context.document]) {
    const index::UnitSiteRecord& record = sites[i];
    const Tag tag = record.site_class.tag;
    if (tag == Tag::SingleUnit) {
      if (auto status = check_unit_dimension(context, record); !status.ok()) return status;
      continue;
    }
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
      // For an ambiguous symbol, each matching unit is attached as a related location; an unknown
      // symbol has none to show.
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

// The conflicts were worked out earlier and are stored per document in the publication; this pass
// turns them into warnings and compares no dimensions itself. A document without an entry has no
// conflicts and is a normal case.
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
    // The range comes from the conflict's own span, so that several conflicts inside one element
    // are marked separately.
    auto range = document_span_to_range(model, context.document, conflict.span.offset, conflict.span.len);
    if (!range.ok()) return range.error();
    finding.value().range = range.value();
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

namespace calculation_binding_impl {

// The input parameters a calculation owns that an invocation must bind:
// `in` and `inout` parameters without a default value.
std::uint32_t required_inputs(const DocumentContext& context, ElementIdx calculation) {
  // Counts parameters among the direct children alone. For a calculation with in a, in b = 2 and
  // out c, the result is 1: b has a value and c is not an input.
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  std::uint32_t count = 0;
  for (const ElementIdx c : context.tables.children_of(calculation)) {
    // A child without a details row is skipped, because its direction cannot be read.
    if (c >= elements.size() || elements[c].kind != ElementKind::Parameter || c >= details.size()) continue;
    const auto direction = details[c].direction;
    if (direction != lower::feature_direction::kIn && direction != lower::feature_direction::kInOut) continue;
    if (!context.tables.has_value(c)) ++count;
  }
  return count;
}

}  // namespace calculation_binding_impl

// Compares numbers, not names: an invocation is reported when it passes fewer arguments than the
// calculation has inputs without a default. With one required input, zero arguments give a warning
// and one argument does not.
Status check_calculation_bindings(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto& invocations = model.tables.invocations;
  for (const std::uint32_t i : context.tables.invocations[context.document]) {
    const lower::InvocationRow& row = invocations[i];
    // Expressions marked as constructors are not treated as invocations of a calculation, so their
    // argument count is not judged.
    if (row.expression < details.size() && details[row.expression].constructor_marker != 0) continue;
    const auto invoked = context.target_of(row.callee);
    if (!invoked) continue;
    if (*invoked >= elements.size()) return index::StorageError::invalid();
    const ElementKind kind = elements[*invoked].kind;
    // Other callee kinds are passed over, so the count applies to calculation definitions and
    // usages.
    if (kind != ElementKind::CalcDef && kind != ElementKind::Calc) continue;
    if (row.argument_count >= calculation_binding_impl::required_inputs(context, *invoked)) continue;
    auto finding = make_element_span_diagnostic(context.publication, row.expression,
                                                diagnose::DiagnosticTag::CalculationBindingMismatch,
                                                diagnose::severity::kWarning);
    if (!finding.ok()) return finding.error();
    auto range = document_span_to_range(model, context.document, row.span.offset, row.span.len);
    if (!range.ok()) return range.error();
    finding.value().range = range.value();
    if (auto status = context.push_related(std::move(finding), *invoked, "Calculation invoked here."); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

namespace filter_impl {

constexpr sysml_source::MetaclassKind kMetaExpression = 100;
// The three answers of model_level_evaluable; check_filter_conditions reports kNotEvaluable and
// treats the other two alike.
constexpr std::uint8_t kEvaluable = 0;
constexpr std::uint8_t kNotEvaluable = 1;
constexpr std::uint8_t kUnknown = 2;

// Whether a condition that names these features can be evaluated on the
// model itself: 0 yes, 1 no (a feature of an instance), 2 unknown.
std::uint8_t model_level_evaluable(const index::PublicationIndex& publication,
                                   std::span<const std::optional<ElementIdx>> referenced) {
  const auto& elements = publication.model.tables.elements;
  const index::TypeIndex& types = publication.type_index;
  const std::optional<ElementIdx> self = publication.type_tables.anchors.self;
  const auto& expressions = publication.resolved_expressions.expressions;
  std::uint8_t answer = kEvaluable;
  for (const std::optional<ElementIdx>& entry : referenced) {
    if (!entry || *entry >= elements.size()) {
      // An unresolved name makes the answer uncertain but does not end the loop, since a later
      // feature may still prove the condition not evaluable.
      answer = kUnknown;
      continue;
    }
    const ElementIdx feature = *entry;
    // A feature that conforms to the library's self feature is accepted before its owner or
    // featuring types are looked at; without that anchor the test is skipped.
    if (self && types.conforms(feature, *self)) continue;
    const auto& owner = elements[feature].owner;
    if (owner && *owner < elements.size() &&
        (kind_conforms(elements[*owner].kind, kinds::kMetaMetaclass) ||
         kind_conforms(elements[*owner].kind, kinds::kMetaMetadataFeature))) {
      continue;
    }
    // Having a featuring type marks a feature that belongs to instances. This must come after the
    // metaclass and metadata test above, because features accepted there may have featuring types
    // too.
    if (feature < types.featuring_types.row_count() && !types.featuring_types.row(feature).empty()) {
      if (kind_conforms(elements[feature].kind, kMetaExpression)) {
        answer = kUnknown;
        continue;
      }
      // Returns at once and so overrides an earlier unknown: an unresolved name followed by a
      // feature of an instance gives kNotEvaluable.
      return kNotEvaluable;
    }
    // The feature's own expression is not followed, so whether it can be evaluated stays open.
    if (feature < expressions.size() && expressions[feature]) answer = kUnknown;
  }
  return answer;
}

// The value of a filter's operand: the evaluated value of the feature its
// reference names; not constant without one.
std::optional<evaluate::EvaluationOutcome> operand_value(const DocumentContext& context, ElementIdx owner,
                                                         evaluate::OperandKey key) {
  const auto not_constant = evaluate::EvaluationOutcome::marker(evaluate::OutcomeCode::NonConstant);
  // Operands are matched by their ordinal, which is compared with the sequence number of the
  // owner's operand references; a key of another form cannot be matched and counts as not
  // constant.
  if (key.form != evaluate::OperandKey::Form::Ordinal) return not_constant;
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(owner)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::ExpressionOperand ||
        references[r].sequence != key.value) {
      continue;
    }
    const auto target = context.target_of(r);
    // A reference that exists but has no target gets its own marker, distinct from a resolved
    // feature that merely has no evaluated value.
    if (!target) return evaluate::EvaluationOutcome::marker(evaluate::OutcomeCode::UnresolvedOperand);
    const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, *target);
    if (value == nullptr) return not_constant;
    return evaluate::evaluated_value_to_outcome(*value, std::nullopt);
  }
  return not_constant;
}

}  // namespace filter_impl

// Makes two separate tests on each condition: whether the features it names allow evaluation on
// the model, and whether its value is a Boolean. The first does not stop the second, so one
// condition can receive two findings.
Status check_filter_conditions(DocumentContext& context) {
  namespace impl = filter_impl;
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& references = model.tables.references;
  const auto& conditions = model.tables.filter_conditions;
  evaluate::ParsedDocuments documents = context.tables.parsed_documents;
  const evaluate::UnitTable units;
  for (const std::uint32_t i : context.tables.filter_conditions[context.document]) {
    const lower::FilterCondition& condition = conditions[i];
    if (condition.owner >= elements.size()) return index::StorageError::invalid();
    // The features the condition names: the operand references of its
    // owner written inside it.
    std::vector<std::optional<ElementIdx>> referenced;
    // Widened to 64 bits so that offset plus length cannot wrap around and wrongly exclude
    // references.
    const std::uint64_t end = std::uint64_t{condition.span.offset} + condition.span.len;
    for (const ReferenceIdx r : context.tables.owned_references_of(condition.owner)) {
      if (r >= references.size() || references[r].kind != ReferenceKind::ExpressionOperand) continue;
      const lower::Span span = references[r].span;
      // Keeps references lying wholly inside the condition, as an owner may have several
      // conditions. For a condition at offset 40 with length 20, a reference at 45 with length 5
      // is kept, and one at 58 with length 5 ends at 63 and is dropped.
      if (span.offset < condition.span.offset || std::uint64_t{span.offset} + span.len > end) continue;
      // Unresolved references are kept as empty entries, because model_level_evaluable needs them
      // to answer unknown.
      referenced.push_back(context.target_of(r));
    }
    // Both tests report through this helper, which attaches the finding to the condition's owner
    // but marks the text of the condition itself.
    const auto push = [&](diagnose::DiagnosticTag code) -> Status {
      auto finding = make_element_span_diagnostic(context.publication, condition.owner, code,
                                                  diagnose::severity::kWarning);
      if (!finding.ok()) return finding.error();
      auto range = document_span_to_range(model, context.document, condition.span.offset, condition.span.len);
      if (!range.ok()) return range.error();
      finding.value().range = range.value();
      return context.push(std::move(finding));
    };
    if (impl::model_level_evaluable(context.publication, referenced) == impl::kNotEvaluable) {
      if (auto status = push(diagnose::DiagnosticTag::FilterConditionNotModelLevelEvaluable); !status.ok()) {
        return status;
      }
    }
    // Renderings' conditions are not checked for their value.
    if (condition.form == 1) continue;
    // Folding either yields a value straight away, leaves a tree that waits for its operands, or
    // gives neither; in the last case the value stays empty and nothing is reported.
    const evaluate::EvaluationCandidate folded = evaluate::fold_expression(documents, condition.expression, units);
    std::optional<evaluate::EvaluatedValue> value;
    if (folded.kind == evaluate::EvaluationCandidate::Kind::Literal ||
        folded.kind == evaluate::EvaluationCandidate::Kind::Folded) {
      value = evaluate::literal_to_value(folded.value);
    } else if (folded.kind == evaluate::EvaluationCandidate::Kind::Pending) {
      // The names read the values the evaluation gave their features.
      const auto outcome = evaluate::fold_with_operands(folded.tree, [&](evaluate::OperandKey key) {
        return impl::operand_value(context, condition.owner, key);
      });
      // The outcome may be a marker, such as one for a non-constant operand, and not a literal, so
      // the value can still be empty after this step.
      if (outcome) value = evaluate::literal_to_value(*outcome);
    }
    // A finding needs a known value that is not a plain Boolean: a filter folding to 3 is
    // reported, while one whose value could not be determined is not.
    if (!value || (value->kind == evaluate::EvaluatedValue::Kind::Boolean && !value->is_quantity())) continue;
    // Form 1 has already been left out, so form 0 gets the view filter tag and the remaining forms
    // get the import filter tag.
    if (auto status = push(condition.form == 0 ? diagnose::DiagnosticTag::ViewFilterNonBoolean
                                               : diagnose::DiagnosticTag::InvalidImportFilter);
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
