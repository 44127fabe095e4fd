// The steps the constructs share: names, prefixes, multiplicities, clause
// references, feature values, cross features and the records of members
// that are not lowered.

#include "lower/construct.hpp"

#include <algorithm>

#include "lower/multiplicity_bounds.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "syntax/multiplicity_clause.hpp"

namespace velmar::sysml_resolution::lower {

// Gives null both for an index past the end of the documents and for a document without a parsed
// source, so callers test one pointer. What null means is up to the caller:
// intern_identification_name reports an invalid parser reference, while intern_last_segment treats
// the name as absent. The output stays owned by the document's parsed source.
const sp::ParseOutput* parse_output_of(const LoweredModel& model, DocumentIdx document) noexcept {
  if (document >= model.documents.size() || !model.documents[document].parsed_source) return nullptr;
  return &model.documents[document].parsed_source->output();
}

// Zero is reserved for "no visibility written", so a written one is its enumerator value plus one.
// An enumerator of value 0 therefore becomes 1 and stays distinct from an absent one.
std::uint8_t visibility_code(const std::optional<sp::Visibility>& visibility) noexcept {
  return visibility ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*visibility) + 1) : 0;
}

// The id is meaningful only in the Interned state; every other state gives an empty optional, so
// no caller reads an id that was never set.
std::optional<TextId> interned_text(const NameValue& name) noexcept {
  if (name.state == NameState::Interned) return name.id;
  return std::nullopt;
}

// Assigns the short name on every success, so a missing token can also clear one set earlier. On
// an interning failure the detail is left as it was. Callers run this before they move the detail
// into the new element.
Status intern_short_name(LoweredModel& model, DocumentIdx document, const std::optional<sp::NameToken>& token,
                         ElementDetail& detail) {
  auto short_name = intern_optional_name(model, document, token);
  if (!short_name.ok()) return short_name.error();
  detail.short_name = interned_text(short_name.value());
  return Status::success();
}

// A plain name wins over a qualified one. A qualified name is interned as its whole reference
// text, not by its last segment, so a declaration written with `A::B` gets the single text of that
// reference. Contrast intern_last_segment, which keeps only the final part.
Lowered<NameValue> intern_identification_name(LoweredModel& model, DocumentIdx document,
                                              const sp::Identification& identification) {
  // This branch also takes an identification with neither name, and passes the empty token on to
  // intern_optional_name.
  if (identification.name || !identification.qualified_name) {
    return intern_optional_name(model, document, identification.name);
  }
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const auto view = sp::qualified_reference_at(*output, identification.qualified_name->record);
  if (!view) return LoweringError::InvalidParserReference;
  // An empty reference text is an absent name and not an error; only a record that can't be looked
  // up fails.
  if (view->reference_text.empty()) return NameValue::absent();
  auto id = model.texts.intern(view->reference_text);
  if (!id.ok()) return id.error();
  return NameValue::interned(id.value());
}

// Lenient where intern_identification_name is strict: an unknown document, an unknown record, no
// segments or an empty last segment all give an absent name. Only a failure to intern the text is
// reported as an error. For a reference of three segments the text at index 2 is used.
Lowered<NameValue> intern_last_segment(LoweredModel& model, DocumentIdx document, std::uint32_t qualified_reference) {
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return NameValue::absent();
  const auto view = sp::qualified_reference_at(*output, qualified_reference);
  if (!view || view->segments.empty()) return NameValue::absent();
  // The test for no segments above must come first, as size() - 1 would wrap around on an empty
  // list.
  const auto text = sp::name_token_text_at(*view, view->segments.size() - 1);
  if (!text || text->view().empty()) return NameValue::absent();
  auto id = model.texts.intern(text->view());
  if (!id.ok()) return id.error();
  return NameValue::interned(id.value());
}

// A null declaration leaves both name and detail untouched, so a caller may fill in a name first
// and have it kept, as the control nodes do. A declaration that is present replaces the name, even
// when it yields an absent one, and also sets the short name and the multiplicity fields.
Status name_from_declaration(LoweredModel& model, DocumentIdx document, const sp::FeatureSpecialization* declaration,
                             NameValue& name, ElementDetail& detail) {
  if (declaration == nullptr) return Status::success();
  auto interned = intern_identification_name(model, document, declaration->identification);
  if (!interned.ok()) return interned.error();
  name = interned.value();
  if (Status s = intern_short_name(model, document, declaration->identification.short_name, detail); !s.ok()) {
    return s;
  }
  set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  return Status::success();
}

// Creates the parameter first, because record_membership needs its index, then records the feature
// membership with the return role. A failure in a later step returns the error without removing
// the element already made.
Lowered<ElementIdx> create_return_parameter(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                            NameValue name, const Span& span, ElementDetail&& detail,
                                            std::uint8_t visibility) {
  auto element = create_named_element(model, document, owner, ElementKind::Parameter, name, span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx parameter = element.value();
  // The role travels through the model's pending membership, since record_membership takes no role
  // argument. The two calls therefore belong together, in this order and with the same kind,
  // visibility and span.
  if (Status s = set_pending_membership(model, membership_kind::kFeature, visibility, membership_role::kReturnParameter,
                                        0, span);
      !s.ok()) {
    return s.error();
  }
  if (Status s = record_membership(model, parameter, membership_kind::kFeature, visibility, span); !s.ok()) {
    return s.error();
  }
  return parameter;
}

// ---------------------------------------------------------------------------
// Detail fields

namespace {
// The innermost scope open on this thread, or null when none is. Being thread-local, a scope
// opened on one thread never collects bounds noted on another.
thread_local MultiplicityBoundScope* open_bound_scope = nullptr;
}  // namespace

// Scopes nest like a stack: the new one remembers the scope that was open and takes its place, so
// bounds go to the innermost scope only.
MultiplicityBoundScope::MultiplicityBoundScope() : outer_(open_bound_scope) { open_bound_scope = this; }

// Puts the enclosing scope back. This holds only if scopes end in the reverse order of their
// creation and on the thread that opened them. Bounds collected here are not handed to the outer
// scope.
MultiplicityBoundScope::~MultiplicityBoundScope() { open_bound_scope = outer_; }

// Stores a pointer and not a copy, so the expression node must outlive the lookups made through
// this scope. Clearing the flag makes the next lookup sort again, as the new bound may belong
// anywhere in the order.
void MultiplicityBoundScope::record(const sp::ExpressionNode& bound) {
  bounds_.push_back(Bound{bound.span.offset, bound.span.len, &bound});
  sorted_ = false;
}

// Null entries in the list of bounds are passed over, so only bounds with an expression can be
// found later.
void MultiplicityBoundScope::note(const sp::Node<sp::MultiplicityClause>& node) {
  for (const sp::ExpressionNode* bound : syntax::multiplicity_bounds(node.payload)) {
    if (bound != nullptr) record(*bound);
  }
}

// Finds a noted bound by its exact source range. With bounds (10,1), (10,3) and (20,2), a lookup
// of (10,3) searches past it to (20,2), steps back one and matches. A lookup of (10,2) steps back
// to (10,1), whose length differs, and gives null. It may reorder the list, so it is not a
// read-only call.
const sp::ExpressionNode* MultiplicityBoundScope::lookup(std::uint64_t offset, std::uint64_t length) {
  // Sort and search must share this order, offset first and then length, or the binary search
  // below would be meaningless.
  const auto before = [](const Bound& a, const Bound& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  };
  // Sorting waits for the first lookup after a change, so a run of notes costs one sort and
  // repeated lookups cost a binary search each.
  if (!sorted_) {
    // Stable: among bounds with one range, the last noted stays last.
    std::stable_sort(bounds_.begin(), bounds_.end(), before);
    sorted_ = true;
  }
  const Bound key{offset, length, nullptr};
  // The upper bound lies past every entry equal to the key, so the entry just before it is the
  // last noted of several with the same range. A lower bound would find the first one instead.
  const auto end = std::upper_bound(bounds_.begin(), bounds_.end(), key, before);
  // Reached when the list is empty or when every bound sorts after the key; there is then no entry
  // to step back to.
  if (end == bounds_.begin()) return nullptr;
  const Bound& last = *(end - 1);
  return last.offset == offset && last.length == length ? last.expression : nullptr;
}

// Does nothing when no scope is open on this thread. Because the scope is found through the
// thread-local pointer, set_multiplicity can report bounds without every caller handing a scope
// down.
void note_multiplicity_bounds(const sp::Node<sp::MultiplicityClause>& clause) {
  if (open_bound_scope != nullptr) open_bound_scope->note(clause);
}

// A missing clause keeps whatever range the detail already holds, whereas the ordered and
// nonunique flags are overwritten on each call. A caller that calls this twice on one detail gets
// the flags of the second call.
void set_multiplicity(ElementDetail& detail, const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                      const sp::MultiplicityProperties& properties) {
  if (multiplicity) {
    detail.multiplicity = ValueBox<LoweredMultiplicityRange>(lower_multiplicity_range(*multiplicity));
    // The detail receives only the lowered range, so the expressions behind it are noted here for
    // a later search by source range.
    note_multiplicity_bounds(*multiplicity);
  }
  // A missing keyword and the opposite keyword both come out as false, so the detail doesn't tell
  // `unordered` from nothing written.
  detail.is_ordered = properties.ordering && properties.ordering->value == sp::OrderingKeyword::Ordered;
  detail.is_nonunique = properties.uniqueness && properties.uniqueness->value == sp::UniquenessKeyword::Nonunique;
}

// An empty optional compares unequal to either marker, so no marker clears both flags. At most one
// of them can be true afterwards.
void set_definition_prefix(ElementDetail& detail, const std::optional<sp::AbstractOrVariation>& marker) noexcept {
  detail.is_abstract = marker == sp::AbstractOrVariation::Abstract;
  detail.is_variation = marker == sp::AbstractOrVariation::Variation;
}

// Direction and the abstract or variation marker are written only when present, so values already
// in the detail survive otherwise. The derived and constant flags are always overwritten.
void set_basic_prefix(ElementDetail& detail, const sp::BasicUsagePrefix& prefix) noexcept {
  if (prefix.direction) detail.direction = static_cast<std::uint8_t>(prefix.direction->value);
  detail.is_derived = prefix.derived.has_value();
  detail.is_constant = prefix.constant.has_value();
  if (prefix.abstract_or_variation) set_definition_prefix(detail, prefix.abstract_or_variation->value);
}

// Fills only fields of the detail, so it can run before the element exists. The parts of a prefix
// that need an element index, the cross feature and the metadata, are left to
// lower_usage_prefix_parts or to the caller.
void set_usage_prefix(ElementDetail& detail, const sp::UsagePrefix& prefix) noexcept {
  if (const auto* basic = std::get_if<sp::BasicUsagePrefixHead>(&prefix.head)) {
    set_basic_prefix(detail, basic->basic);
    detail.is_reference = basic->reference.has_value();
    detail.is_individual = basic->individual.has_value();
    if (basic->portion) detail.portion_kind = static_cast<std::uint8_t>(basic->portion->value);
    return;
  }
  // Any head that is not the basic one counts as an end. An end carries no direction here, so one
  // set earlier in the detail is reset.
  detail.is_end = true;
  detail.direction = feature_direction::kNone;
}

// Gives 1 only for a basic head marked as a variation. An end head, no marker and an abstract
// marker all give 0. The null test must stay first, since the rest of the condition reads through
// that pointer.
std::uint8_t variation_byte(const sp::UsagePrefix& prefix) noexcept {
  const auto* basic = std::get_if<sp::BasicUsagePrefixHead>(&prefix.head);
  return basic != nullptr && basic->basic.abstract_or_variation &&
                 basic->basic.abstract_or_variation->value == sp::AbstractOrVariation::Variation
             ? 1
             : 0;
}

// ---------------------------------------------------------------------------
// References

Status record_named_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              std::uint32_t qualified_reference, ReferenceKind kind) {
  // Keeps only success or failure and drops the value that record_qualified_reference returns, for
  // callers that have no use for it.
  return record_qualified_reference(model, document, element, qualified_reference, kind).status();
}

// Hands all prefixes over in one batch, in written order. Each entry pairs the record of the
// metadata name with the span of the whole prefix, not just of the name. With no prefixes the
// lowering call is not made at all.
Status record_metadata_prefixes(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const std::vector<sp::Node<sp::PrefixMetadata>>& prefixes) {
  if (prefixes.empty()) return Status::success();
  std::vector<MetadataAnnotationInput> entries;
  entries.reserve(prefixes.size());
  for (const auto& prefix : prefixes)
    entries.push_back(MetadataAnnotationInput{prefix.payload.name.record, prefix.span});
  return lower_metadata_annotations(model, document, element, std::move(entries));
}

// One list has one form, so the reference kind is chosen once and applies to all targets:
// specialization for the specialization form, feature typing otherwise. Targets are recorded in
// written order, and the first failure stops the loop with the earlier references already in the
// model.
Status record_specialization_list(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const std::optional<sp::Node<sp::SpecializationList>>& list) {
  if (!list) return Status::success();
  const sp::SpecializationList& l = list->payload;
  const ReferenceKind kind = l.is_specialization_form ? ReferenceKind::Specialization : ReferenceKind::FeatureTyping;
  // Byte 0 tells whether the list is conjugated and byte 1 whether it was written with a keyword.
  // A conjugated list written with a symbol gives {1, 0}, and each target of the list carries the
  // same pair.
  const std::array<std::uint8_t, 2> clause_bytes{static_cast<std::uint8_t>(l.conjugated ? 1 : 0),
                                                 static_cast<std::uint8_t>(l.keyword_form ? 1 : 0)};
  for (const std::uint32_t target : l.targets) {
    auto reference =
        record_qualified_reference(model, document, element, target, kind, clause_bytes, kDefaultCallerBytes);
    if (!reference.ok()) return reference.error();
  }
  return Status::success();
}

// A missing clause is a success with nothing recorded. The two caller bytes are passed on
// unchanged for record_typing_clause to use.
Status record_optional_typing(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              const std::optional<sp::Node<sp::TypingClause>>& typing, std::uint8_t caller0,
                              std::uint8_t caller1) {
  if (!typing) return Status::success();
  return record_typing_clause(model, document, element, typing->payload, caller0, caller1);
}

// Treats a missing clause as success, which lets record_relationship_set run over all its clauses
// without testing each.
Status record_optional_relation(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const std::optional<sp::FeatureRelationship>& clause) {
  if (!clause) return Status::success();
  return record_relation_clause(model, document, element, *clause);
}

// References come out in the fixed order of the list below, whatever order the source used. Where
// the written order matters, record_relationship_entries is the one that keeps it.
Status record_relationship_set(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               const sp::FeatureRelationshipSet& set) {
  // The list holds pointers, so the optional clauses are not copied on their way through the loop.
  for (const auto* clause : {&set.subsets, &set.references, &set.redefines, &set.crosses, &set.intersects}) {
    if (Status s = record_optional_relation(model, document, element, *clause); !s.ok()) return s;
  }
  return Status::success();
}

// Records typings, subsettings and other relationships in written order, mixed as the source has
// them, and stops at the first failure.
Status record_relationship_entries(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                   const std::vector<sp::FeatureRelationshipEntry>& entries) {
  for (const sp::FeatureRelationshipEntry& entry : entries) {
    Status s;
    if (const auto* typing = std::get_if<sp::Node<sp::TypingClause>>(&entry.value)) {
      s = record_typing_clause(model, document, element, typing->payload, 0, 255);
    } else if (const auto* subsetting = std::get_if<sp::SubsettingClause>(&entry.value)) {
      s = record_relation_clause(model, document, element, subsetting->relationship);
    } else {
      // The last form is taken without a test: std::get throws if the entry holds anything else,
      // so a new alternative in the variant needs its own branch above.
      s = record_relation_clause(model, document, element, std::get<sp::FeatureRelationship>(entry.value));
    }
    if (!s.ok()) return s;
  }
  return Status::success();
}

// ---------------------------------------------------------------------------
// Values and cross features

Status lower_written_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                           const sp::ExpressionNode& value, const Span& clause, UnsupportedMemberContext code,
                           WrittenValueForm form) {
  // The value becomes an element of its own under the feature. It must exist before the row below,
  // which stores both its index and its result.
  auto created = lower_expression_element(model, document, feature, value, membership_role::kNone);
  if (!created.ok()) return created.error();
  const ElementIdx expression = created.value().expression;
  // The row ties the feature to its value: the span of the whole clause, the two elements, the
  // result, how the value was written, and whether the expression is a body expression.
  model.tables.feature_values.push_back(FeatureValueRow{clause, feature, expression, created.value().result,
                                                        form.is_default, form.is_initial, form.has_operator,
                                                        value.payload.kind() == sp::ExpressionKind::Body});
  // The expression is kept on the new expression element and not on the feature, so its references
  // are recorded there too.
  return lower_retained_expression(model, document, expression, code, value, 1);
}

// Keeps a shared handle to the parsed expression on the element, then records the references
// inside it. The value byte comes from the caller: conditions kept directly on an `if` or `while`
// pass 0, while feature values, assigned values, `until` expressions and the sequence of a `for`
// pass 1.
Status lower_retained_expression(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                 UnsupportedMemberContext code, const sp::ExpressionNode& expression,
                                 std::uint8_t value) {
  LoweredExpression retained;
  retained.expression = share_expression(expression);
  retained.document = document;
  // Read before record_expression_references runs, so it holds the operand count the element had
  // before this expression. An element that already has two operand references gives 2, and one
  // without a counter gives 0.
  retained.first_operand = model.reference_counters.find(element, ReferenceKind::ExpressionOperand).value_or(0);
  retained.value = value;
  retain_expression(model, element, std::move(retained));
  return record_expression_references(model, document, element, code, expression);
}

// A clause without an expression is treated like no clause: success, and no feature value row.
// Otherwise the span passed on is that of the whole value clause, not of the expression alone.
Status lower_member_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                          const std::optional<sp::Node<sp::FeatureValue>>& value, UnsupportedMemberContext code) {
  if (!value || !value->payload.value) return Status::success();
  const sp::FeatureValue& v = value->payload;
  return lower_written_value(model, document, feature, *v.value, value->span, code,
                             {.is_default = v.is_default, .is_initial = v.is_initial, .has_operator = v.has_operator});
}

// Turns the cross feature written in an end prefix into a Ref element owned by the end usage, then
// links the two. The end usage must already be in the model, because it is both the owner and the
// element whose detail is edited.
Status lower_cross_feature(LoweredModel& model, DocumentIdx document, ElementIdx end_usage,
                           const sp::UsagePrefix& prefix) {
  const auto* end = std::get_if<sp::EndUsagePrefixHead>(&prefix.head);
  // Covers a prefix that is not an end, an end without a cross feature, and an empty box; in each
  // case there is nothing to lower.
  if (end == nullptr || !end->cross_feature || end->cross_feature->get() == nullptr) return Status::success();
  const sp::EndCrossFeature& cross = (*end->cross_feature)->payload;
  const sp::Node<sp::FeatureSpecialization>& declaration = cross.declaration;
  const sp::FeatureSpecialization& d = declaration.payload;
  auto name = intern_optional_name(model, document, d.identification.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  if (Status s = intern_short_name(model, document, d.identification.short_name, detail); !s.ok()) return s;
  set_basic_prefix(detail, cross.basic);
  detail.is_reference = cross.reference.has_value();
  set_multiplicity(detail, d.multiplicity, d.properties);
  // Both values are copied out now because the detail is moved into the new element below, while
  // record_specialization_part still needs them at the end.
  const std::uint8_t variation = detail.is_variation ? 1 : 0;
  const std::uint8_t direction = detail.direction;
  auto element = create_named_element(model, document, end_usage, ElementKind::Ref, name.value(), declaration.span,
                                      std::move(detail));
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, declaration.span); !s.ok()) {
    return s;
  }
  // The link can be written only once the cross feature has an index. Both halves of the pair are
  // that same index here.
  model.tables.details.edit(end_usage).edit_rare().cross_feature = std::make_pair(element.value(), element.value());
  return record_specialization_part(model, document, element.value(), d, variation, direction);
}

// The counterpart of set_usage_prefix for the parts that need an existing element. The cross
// feature comes first, so a failure there leaves the metadata of the usage unrecorded.
Status lower_usage_prefix_parts(LoweredModel& model, DocumentIdx document, ElementIdx usage,
                                const sp::UsagePrefix& prefix) {
  if (Status s = lower_cross_feature(model, document, usage, prefix); !s.ok()) return s;
  return record_metadata_prefixes(model, document, usage, prefix.metadata);
}

// ---------------------------------------------------------------------------
// Then-sources

ThenSource find_then_source(const LoweredModel& model, ElementIdx owner) {
  // A candidate recorded for the owner takes precedence over the owner itself. The bounds test is
  // needed because an owner may have an index past the end of this table, which then simply counts
  // as having no candidate.
  if (owner < model.then_candidate.size()) {
    const ElementIdx candidate = model.then_candidate[owner];
    if (candidate != LoweredModel::kNoElement) {
      // The first field is 1 when the candidate has a barrier set and 0 otherwise; the candidate
      // is named in both cases.
      return ThenSource{model.tables.details[candidate].rare().barrier != 0 ? 1u : 0u, candidate};
    }
  }
  if (owner < model.tables.elements.size()) {
    const auto kind = static_cast<std::uint8_t>(model.tables.elements[owner].kind);
    // A control node without a candidate is its own source. The test is a numeric range from
    // Decide to Join, both included, so it depends on the order of the enumerators; a kind
    // inserted between them would be accepted too.
    if (kind >= static_cast<std::uint8_t>(ElementKind::Decide) &&
        kind <= static_cast<std::uint8_t>(ElementKind::Join)) {
      return ThenSource{0, owner};
    }
  }
  // None: the record names no element (a copied or joined row's index is
  // translated only where it names one).
  return ThenSource{};
}

// Siblings are linked only backwards, so the walk starts at the newest child and overwrites its
// result until it passes the limit. With children 4, 7 and 9 and a limit of 6 it visits 9, then 7,
// stops at 4 and gives 7. It relies on later siblings having larger indices. An owner without an
// entry gives an empty result.
std::optional<ElementIdx> first_child_since(const LoweredModel& model, ElementIdx owner, ElementIdx first) {
  constexpr ElementIdx none = LoweredModel::kNoElement;
  if (owner >= model.last_child.size()) return std::nullopt;
  std::optional<ElementIdx> found;
  for (ElementIdx child = model.last_child[owner]; child != none && child >= first;
       child = model.previous_sibling[child]) {
    found = child;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Members that are not lowered

Status unsupported_member(LoweredModel& model, const Scope& scope, const Span& span) {
  // A membership prepared for this member is dropped, so that it can't carry over to the next
  // element. The member is then recorded as skipped and success is returned, which lets the
  // lowering go on with the members after it.
  model.pending_membership = PendingMembership{};
  record_skipped_member(model, scope.document, span, scope.code);
  return Status::success();
}

// Takes the same steps as unsupported_member, for a member whose kind of membership is not
// accepted where it stands. No element is made, so callers must decide on this before they create
// one.
Status refuse_membership(LoweredModel& model, const Scope& scope, const Span& span) {
  model.pending_membership = PendingMembership{};
  record_skipped_member(model, scope.document, span, scope.code);
  return Status::success();
}

// For constructs that need an owning element but have none. The skip is recorded under the package
// context instead of the code of the scope, and the pending membership is left alone.
Status skip_at_root(LoweredModel& model, const Scope& scope, const Span& span) {
  record_skipped_member(model, scope.document, span, UnsupportedMemberContext::Package);
  return Status::success();
}

// Creates the element under the owner of the scope and then records its membership, which needs
// the new index. The membership has its own span because it may cover more or less source than the
// element. The detail is moved from, so callers must not read it afterwards.
Lowered<ElementIdx> create_member_element(LoweredModel& model, const Scope& scope, ElementKind kind, NameValue name,
                                          const Span& span, ElementDetail&& detail, std::uint8_t membership,
                                          std::uint8_t visibility, const Span& membership_span) {
  auto element = create_named_element(model, scope.document, scope.owner, kind, name, span, std::move(detail));
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership, visibility, membership_span); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// Lowers everything in a definition header but leaves the body to the caller, as
// lower_flow_definition shows. Flags go into the detail before the element is made; metadata and
// specializations follow, since they are recorded against its index.
Lowered<ElementIdx> lower_definition_element(LoweredModel& model, const MemberSite& site, ElementKind kind,
                                             const sp::DefinitionHeader& header, const Span& span, bool individual) {
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_definition_prefix(detail, header.abstract_or_variation);
  detail.is_individual = individual;
  auto element = lower_declared_element(model, site.scope, kind, header.identification, std::move(detail),
                                        membership_kind::kOwned, visibility_code(header.visibility), span);
  if (!element.ok()) return element.error();
  if (Status s = record_metadata_prefixes(model, document, element.value(), header.prefix_metadata); !s.ok()) {
    return s.error();
  }
  if (Status s = record_specialization_list(model, document, element.value(), header.specialization); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// Takes the two name tokens separately, so it never falls back to a qualified name. The overload
// for an identification does.
Lowered<ElementIdx> lower_declared_element(LoweredModel& model, const Scope& scope, ElementKind kind,
                                           const std::optional<sp::NameToken>& name,
                                           const std::optional<sp::NameToken>& short_name, ElementDetail&& detail,
                                           std::uint8_t membership, std::uint8_t visibility, const Span& span) {
  auto interned = intern_optional_name(model, scope.document, name);
  if (!interned.ok()) return interned.error();
  // The short name has to be in the detail before the move in the next statement.
  if (Status s = intern_short_name(model, scope.document, short_name, detail); !s.ok()) return s.error();
  return create_member_element(model, scope, kind, interned.value(), span, std::move(detail), membership, visibility,
                               span);
}

// Same steps as the overload above, except that an identification without a plain name may be
// named by its qualified reference. The one span serves both the element and its membership.
Lowered<ElementIdx> lower_declared_element(LoweredModel& model, const Scope& scope, ElementKind kind,
                                           const sp::Identification& identification, ElementDetail&& detail,
                                           std::uint8_t membership, std::uint8_t visibility, const Span& span) {
  auto interned = intern_identification_name(model, scope.document, identification);
  if (!interned.ok()) return interned.error();
  if (Status s = intern_short_name(model, scope.document, identification.short_name, detail); !s.ok()) {
    return s.error();
  }
  return create_member_element(model, scope, kind, interned.value(), span, std::move(detail), membership, visibility,
                               span);
}

}  // namespace velmar::sysml_resolution::lower
