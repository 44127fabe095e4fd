/*
 * Appends the rows a lowering makes to the tables of one `LoweredModel`: documents first, then
 * elements, memberships, references and side rows that name earlier rows by index. Creators check
 * the indexes they are given against the current table sizes and answer a `LoweringError` instead
 * of a row when one is out of range or a table or counter is full. Control usually runs from
 * creating an element to recording its membership and then its references. The calls share state
 * in the model: the counters, the per-element sibling and member links, the one pending membership
 * and the scratch buffer for path segments.
 */
#include "lower/model.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "lower/helpers.hpp"
#include "lower/limits.hpp"
#include "lower/recording.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using limits::kCounterMax;
using limits::kMaxRows;

// Takes the next value of a counter (0 when new); `Capacity` when the
// counter is exhausted.
template <class Key>
Lowered<std::uint32_t> take_counter(ElementCounters<Key>& counters, std::optional<ElementIdx> element,
                                    const Key& key) {
  std::uint32_t& counter = counters.at(element, key);
  // The value before the increment is handed out, so three calls for one element and key give 0, 1
  // and 2. A counter that has reached `kCounterMax` is left there, so later calls are refused too
  // instead of wrapping round to 0 and giving a number twice.
  if (counter == kCounterMax) return LoweringError::Capacity;
  return counter++;
}

// The size a per-element vector grows to when it must hold `needed`
// entries: all the room it has when that is enough (what was reserved for
// the document), else twice its size.
template <class T>
std::size_t grown_size(const std::vector<T>& slots, std::size_t needed) {
  // With room reserved for 1000 entries, needing 5 gives 1000 and nothing is reallocated; with
  // size and capacity both 8, needing 9 gives 16. The size of such a vector is therefore not an
  // element count: slots past the last element exist and hold the fill value.
  return needed <= slots.capacity() ? slots.capacity() : std::max(needed, slots.size() * 2);
}

// The entry of `element` in a per-element vector, grown (with `fill`) to
// hold it.
template <class T>
T* take_slot(std::vector<T>& slots, ElementIdx element, T fill) {
  // Widened before the 1 is added, so the largest element index can't wrap to 0. The pointer
  // returned is good only until the same vector grows again.
  const std::size_t needed = static_cast<std::size_t>(element) + 1;
  if (slots.size() < needed) slots.resize(grown_size(slots, needed), fill);
  return &slots[element];
}

// An absent id passes; a present one must name a text already interned in this model.
bool text_id_ok(const LoweredModel& model, const std::optional<TextId>& id) {
  return !id || *id < model.texts.size();
}

// Whether elements of the kind are occurrence usages other than transitions:
// the elements a then-source search stops at.
bool occurrence_usage_kind(ElementKind kind) {
  // Built on the first call and kept, so the metaclass look-ups run once per kind rather than once
  // per new element.
  static const std::array<bool, kElementKindCount> table = [] {
    std::array<bool, kElementKindCount> t{};
    const sysml_source::MetaclassKind occurrence_usage = sysml_source::kind_from_name("OccurrenceUsage");
    for (std::uint8_t k = 0; k < kElementKindCount; ++k) {
      const auto kind_k = static_cast<ElementKind>(k);
      t[k] = kind_k != ElementKind::Transition &&
             sysml_source::metaclass_conforms(metaclass_kind_of(kind_k), occurrence_usage);
    }
    return t;
  }();
  // The kind is tested before it is used as an index, so a value that is no element kind answers
  // false and does not reach the table.
  return is_element_kind(static_cast<std::uint8_t>(kind)) && table[static_cast<std::uint8_t>(kind)];
}

// Links a new element into its owner's child list and notes it as the
// owner's then-source candidate when it is one.
void link_new_element(LoweredModel& model, ElementIdx index, std::optional<ElementIdx> owner, ElementKind kind,
                      bool barrier) {
  // `last_child`, `previous_sibling` and `then_candidate` are kept at one size: only the first is
  // measured, and all three grow together. Growing one of them elsewhere would break the indexing
  // below. The owner's slot exists as well, because an owner always has a lower index than its
  // child.
  constexpr ElementIdx none = LoweredModel::kNoElement;
  const std::size_t needed = static_cast<std::size_t>(index) + 1;
  if (model.last_child.size() < needed) {
    const std::size_t grown = grown_size(model.last_child, needed);
    model.last_child.resize(grown, none);
    model.previous_sibling.resize(grown, none);
    model.then_candidate.resize(grown, none);
  }
  if (owner) {
    // The old last child must be read before it is overwritten. If owner 4 gets children 7 and
    // then 9, `previous_sibling[9]` is 7, `previous_sibling[7]` is `none` and `last_child[4]` is
    // 9, so the list is walked from the newest child back.
    model.previous_sibling[index] = model.last_child[*owner];
    model.last_child[*owner] = index;
    // A later candidate replaces an earlier one, so the slot names the latest barrier or
    // occurrence usage among the owner's children.
    if (barrier || occurrence_usage_kind(kind)) model.then_candidate[*owner] = index;
  } else {
    // Elements without an owner are chained the same way, with `last_root_element` in place of an
    // owner's slot.
    model.previous_sibling[index] = model.last_root_element;
    model.last_root_element = index;
  }
}

}  // namespace

bool operator==(const LoweredExpression& a, const LoweredExpression& b) {
  // Equal pointers, two nulls included, settle the tree comparison without walking it. Otherwise
  // both must be set and the trees are compared by content, so separately built but equal trees
  // count as the same; one null against a tree is a difference.
  const bool same_tree = a.expression == b.expression ||
                         (a.expression && b.expression && *a.expression == *b.expression);
  return same_tree && a.document == b.document && a.first_operand == b.first_operand && a.value == b.value &&
         a.invocation == b.invocation && a.element == b.element;
}

LoweredModel::LoweredModel() = default;
LoweredModel::LoweredModel(LoweredModel&&) noexcept = default;
LoweredModel& LoweredModel::operator=(LoweredModel&&) noexcept = default;
LoweredModel::~LoweredModel() = default;

// ---------------------------------------------------------------------------
// Documents

const ContentDigest& empty_text_digest() noexcept {
  // BLAKE3 of the empty input.
  static const ContentDigest digest{0xaf, 0x13, 0x49, 0xb9, 0xf5, 0xf9, 0xa1, 0xa6, 0xa0, 0x40, 0x4d,
                                    0xea, 0x36, 0xdc, 0xc9, 0x49, 0x9b, 0xcb, 0x25, 0xc9, 0xad, 0xc1,
                                    0x12, 0xb7, 0xcc, 0x9a, 0x93, 0xca, 0xe4, 0x1f, 0x32, 0x62};
  return digest;
}

Lowered<DocumentIdx> insert_lowered_document(LoweredModel& model, std::string identity, std::uint8_t source_domain,
                                             std::uint8_t dialect, const ContentDigest& digest,
                                             SharedParsedSource source,
                                             std::vector<sysml_parser::ParseDiagnostic> diagnostics) {
  // The room is checked before the identity is entered, so a full model never gains an index entry
  // without a row. A repeated identity is still reported as a duplicate when the table is full.
  if (model.documents.size() >= kMaxRows) {
    return model.document_index.contains(identity) ? LoweringError::DuplicateDocumentIdentity : LoweringError::Capacity;
  }
  const auto index = static_cast<DocumentIdx>(model.documents.size());
  // One look-up: the identity is hashed once.
  if (!model.document_index.try_emplace(identity, index).second) return LoweringError::DuplicateDocumentIdentity;
  // No document is added between the look-up and this call, so the row gets exactly the index just
  // stored under its identity.
  return append_new_document(model, std::move(identity), source_domain, dialect, digest, std::move(source),
                             std::move(diagnostics));
}

// Does not consult or fill `document_index`: the caller must already know that the identity is
// new, and must enter it there itself if the document is to be found by identity.
Lowered<DocumentIdx> append_new_document(LoweredModel& model, std::string identity, std::uint8_t source_domain,
                                         std::uint8_t dialect, const ContentDigest& digest, SharedParsedSource source,
                                         std::vector<sysml_parser::ParseDiagnostic> diagnostics) {
  if (model.documents.size() >= kMaxRows) return LoweringError::Capacity;
  const auto index = static_cast<DocumentIdx>(model.documents.size());
  // The vector stays in the document row, so its spare capacity is given back before it is moved
  // there.
  diagnostics.shrink_to_fit();
  model.documents.push_back(DocumentRow{digest, std::move(identity), std::move(diagnostics), std::move(source),
                                        source_domain, dialect});
  return index;
}

Lowered<DocumentIdx> insert_document_row(LoweredModel& model, std::string_view identity, std::uint8_t source_domain,
                                         std::uint8_t dialect, const ContentDigest& digest, SharedParsedSource source,
                                         std::vector<sysml_parser::ParseDiagnostic> diagnostics) {
  return insert_lowered_document(model, std::string(identity), source_domain, dialect, digest, std::move(source),
                                 std::move(diagnostics));
}

// ---------------------------------------------------------------------------
// Elements

namespace {

// `detail` is moved into the table once: the creators hand theirs on
// without another copy.
Lowered<ElementIdx> append_element(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                   ElementKind kind, NameValue name, const Span& span, ElementDetail&& detail,
                                   bool implicit_multiplicity_allowed) {
  // The indexes the new row would hold are checked before anything is written. The owner must
  // already be in the table, so an owner's index is always below its child's and owner chains
  // can't form a cycle.
  if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
  if (owner && *owner >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  if (name.state == NameState::Interned && name.id >= model.texts.size()) return LoweringError::InvalidIdentity;
  if (!text_id_ok(model, detail.short_name) || !text_id_ok(model, detail.rare().implied_name)) {
    return LoweringError::InvalidIdentity;
  }
  if (model.tables.elements.size() >= kMaxRows) return LoweringError::Capacity;
  // An owner whose end count would overflow refuses the element before it
  // is appended.
  const bool links_to_owner = owner && (detail.rare().end_ordinal || detail.is_end);
  if (links_to_owner) {
    const auto& owner_count = model.tables.details[*owner].rare().end_count;
    if (owner_count && *owner_count == kCounterMax) return LoweringError::Capacity;
  }

  ElementRow row;
  row.owner = owner;
  row.name_state = name.state;
  // An element without an interned name stores 0 here, which can also be a real text id. Readers
  // must look at `name_state` before they use `name`.
  row.name = name.state == NameState::Interned ? name.id : 0;
  row.span = span;
  row.document = document;
  row.kind = kind;
  // Elements without an interned name are told apart by an ordinal counted per owner, document,
  // kind and whether the name is synthetic. Two absent-name elements of one kind under one owner
  // get 0 and 1, while a synthetic one beside them starts again at 0. Root elements have no owner,
  // so theirs count per document.
  if (name.state != NameState::Interned) {
    auto ordinal =
        take_counter(model.anonymous_counters, owner, AnonymousSlot{document, kind, name.state == NameState::Synthetic});
    if (!ordinal.ok()) return ordinal.error();
    row.anonymous_ordinal = ordinal.value();
  }

  const auto index = static_cast<ElementIdx>(model.tables.elements.size());
  // This flag and `barrier` are read now because `detail` is moved into its table a few lines down
  // and can't be relied on afterwards.
  const bool implicit_multiplicity = implicit_multiplicity_allowed && detail.is_individual;
  const bool barrier = detail.rare().barrier != 0;
  // `elements` and `details` are parallel tables: both get a row here, so one index serves both.
  // Pushing to one alone would shift the details of every later element.
  model.tables.elements.push_back(row);
  model.tables.details.push_back(std::move(detail));
  link_new_element(model, index, owner, kind, barrier);

  if (links_to_owner) {
    // The link is recorded whether or not the owner keeps an end count. The count goes up only
    // where there is one: 2 becomes 3, an absent count stays absent. The overflow check above has
    // already made sure that the increment fits.
    model.tables.ownership_links.push_back(OwnershipLink{end_kind::kElement, index, 0, *owner});
    if (model.tables.details[*owner].rare().end_count) {
      auto& owner_count = model.tables.details.edit(*owner).edit_rare().end_count;
      owner_count = *owner_count + 1;
    }
  }

  // An individual definition, other than an attribute or enumeration one, gets a multiplicity
  // element of its own in the next row, with the same span. The inner call passes false, so the
  // recursion stops after one level.
  if (implicit_multiplicity) {
    const KindClassification c = classify_element_kind(kind);
    if (c.role == DefinitionUsageRole::Definition && c.family != DefinitionUsageFamily::Attribute &&
        c.family != DefinitionUsageFamily::Enumeration) {
      auto multiplicity = append_element(model, document, index, ElementKind::KermlMultiplicity, NameValue::absent(),
                                         span, ElementDetail{}, false);
      if (!multiplicity.ok()) return multiplicity.error();
      // Pushed directly and not through `record_membership`, which would use up a pending
      // membership meant for the outer element and make the multiplicity count as a last member.
      model.tables.memberships.push_back(
          MembershipEntry{span, multiplicity.value(), membership_role::kNone, 0, membership_kind::kOwned, 0});
    }
  }
  // This is the outer element's index. When a multiplicity was added it is not the last row of the
  // table, so callers must use the returned index and not the table's size.
  return index;
}

}  // namespace

Lowered<ElementIdx> create_named_element(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                         ElementKind kind, NameValue name, const Span& span, ElementDetail&& detail) {
  return append_element(model, document, owner, kind, name, span, std::move(detail), true);
}

Lowered<ElementIdx> create_element(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                   ElementKind kind, std::optional<TextId> name, const Span& span,
                                   ElementDetail&& detail) {
  // Only `create_named_element` makes implicit multiplicities.
  return append_element(model, document, owner, kind, name ? NameValue::interned(*name) : NameValue::absent(), span,
                        std::move(detail), false);
}

// ---------------------------------------------------------------------------
// Memberships

Status set_pending_membership(LoweredModel& model, std::uint8_t kind, std::uint8_t visibility, std::uint8_t role,
                              std::uint8_t role_detail, const Span& span) {
  // Only one membership can wait at a time. It stays until `record_membership` takes it for the
  // next member recorded, so a second one set before then is refused rather than replacing the
  // first.
  if (model.pending_membership.pending()) return LoweringError::InvalidMembership;
  model.pending_membership = PendingMembership{kind, visibility, role, role_detail, span};
  return Status::success();
}

Status record_membership(LoweredModel& model, ElementIdx member, std::uint8_t kind, std::uint8_t visibility,
                         const Span& span) {
  if (member >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  MembershipEntry entry{span, member, membership_role::kNone, 0, kind, visibility};
  if (model.pending_membership.pending()) {
    // The waiting membership wins over the arguments: its kind, visibility, span and role all
    // replace what the caller passed. It is cleared at once, so it applies to this member alone.
    const PendingMembership pending = model.pending_membership;
    model.pending_membership = PendingMembership{};
    entry = MembershipEntry{pending.span, member, pending.role, pending.role_detail, pending.kind, pending.visibility};
  }
  const ElementRow& row = model.tables.elements[member];
  if (entry.kind == membership_kind::kFeature && row.owner) {
    // The slot holds the last position given and is raised before it is read, so an owner's
    // feature members are numbered 1, 2, 3, unlike the counters of `take_counter`, which start at
    // 0. A member without an owner gets no position.
    auto position = take_slot(model.feature_counters, *row.owner, 0u);
    if (*position == kCounterMax) return LoweringError::Capacity;
    model.tables.details.edit(member).feature_position = ++*position;
  }
  model.tables.memberships.push_back(entry);
  // A state always becomes its owner's last member; an element of another kind does so only when
  // its membership has neither a role nor a role detail. A later member that qualifies replaces
  // the earlier one.
  if ((row.kind == ElementKind::State || (entry.role == 0 && entry.role_detail == 0)) && row.owner) {
    *take_slot(model.last_member_by_owner, *row.owner, LoweredModel::kNoElement) = member;
  }
  return Status::success();
}

// ---------------------------------------------------------------------------
// References

namespace recording {

// The caller must have checked `request.document`, which is used as an index here without a test,
// and must pass a path already interned.
Lowered<ReferenceIdx> append_reference(LoweredModel& model, const ReferenceRequest& request, PathId path,
                                       std::vector<std::uint32_t> segment_marks) {
  const SharedParsedSource& source = model.documents[request.document].parsed_source;
  std::optional<TextId> operand_text;
  // Operand references also keep the source text under their span, taken as written: offset 10 and
  // length 3 give bytes 10 to 12. Other kinds leave `operand_text` empty.
  if (request.kind == ReferenceKind::ExpressionOperand || request.kind == ReferenceKind::MemberAccessOperand) {
    const Span& s = request.span;
    if (!source || !sysml_parser::span_fits_text(source->text(), s)) return LoweringError::InvalidParserReference;
    auto id = model.texts.intern(source->text().substr(s.offset, s.len));
    if (!id.ok()) return id.error();
    operand_text = id.value();
  }
  // The room is checked before the counter is taken, so a refused row uses up no sequence number.
  // Sequences run per element and kind: an element's first two expression operands get 0 and 1,
  // and its first metadata annotation gets 0 again.
  if (model.tables.references.size() >= kMaxRows) return LoweringError::Capacity;
  auto sequence = take_counter(model.reference_counters, request.element, request.kind);
  if (!sequence.ok()) return sequence.error();

  // Filled in place: a reference row is large, and nothing below can fail.
  const auto index = static_cast<ReferenceIdx>(model.tables.references.size());
  ReferenceRow& row = model.tables.references.emplace_back();
  row.operand_text = operand_text;
  if (!segment_marks.empty()) row.segment_marks = std::move(segment_marks);
  row.document = request.document;
  row.qualified_reference = request.qualified_reference;
  row.span = request.span;
  row.element = request.element;
  row.path = path;
  row.sequence = sequence.value();
  row.import_descriptor = request.import_descriptor;
  row.clause_bytes = request.clause_bytes;
  row.import_detail = request.import_detail;
  row.caller_bytes = request.caller_bytes;
  row.kind = request.kind;
  return index;
}

// Adds to `scratch_ids` without clearing it, so several views can be strung into one path;
// `joins_chain` says that this view continues what is already there. On failure the ids added so
// far stay in the buffer, and the caller has to clear it.
Status append_segment_ids(LoweredModel& model, const sysml_parser::QualifiedReferenceView& view, bool joins_chain,
                          std::vector<std::uint32_t>& marks) {
  for (std::size_t i = 0; i < view.segments.size(); ++i) {
    // A view is only ever opened with every segment span checked against
    // the text (inside it, on character boundaries), so the segment's text
    // is cut out here without checking its span once more.
    const Span& span = view.segments[i].span;
    // Segments are interned in unescaped form, so two spellings that unescape to the same name get
    // the same id.
    const auto text = sysml_parser::unescape_name(view.text.substr(span.offset, span.len));
    if (!text) return LoweringError::InvalidParserReference;
    auto id = model.texts.intern(text->view());
    if (!id.ok()) return id.error();
    // A mark is the place in `scratch_ids` that the segment is about to take, so it must be noted
    // before the id is pushed. With three segments of which only the last carries a dot, the mark
    // is 2. If two ids are already there and the view joins them, its first segment is marked 2 as
    // well.
    if (view.segments[i].separator == sysml_parser::SegmentSeparator::Dot || (i == 0 && joins_chain)) {
      marks.push_back(static_cast<std::uint32_t>(model.scratch_ids.size()));
    }
    model.scratch_ids.push_back(id.value());
  }
  return Status::success();
}

}  // namespace recording

Lowered<ReferenceIdx> record_reference(LoweredModel& model, const ReferenceRequest& request) {
  // The document and its parse are tested first because both are needed to open the view; the
  // element is checked in `record_reference_at`.
  if (request.document >= model.documents.size() || !model.documents[request.document].parsed_source) {
    return LoweringError::InvalidParserReference;
  }
  const auto view = sysml_parser::qualified_reference_at(model.documents[request.document].parsed_source->output(),
                                                         request.qualified_reference);
  if (!view) return LoweringError::InvalidParserReference;
  return recording::record_reference_at(model, request, *view);
}

namespace recording {

Lowered<ReferenceIdx> record_reference_at(LoweredModel& model, const ReferenceRequest& request,
                                          const sysml_parser::QualifiedReferenceView& view) {
  // The document is checked here again because this function can be called with a view that the
  // caller opened itself, without passing through `record_reference`.
  if (request.element >= model.tables.elements.size() || request.document >= model.documents.size()) {
    return LoweringError::InvalidParserReference;
  }
  const SharedParsedSource& source = model.documents[request.document].parsed_source;
  if (!source || view.segments.empty()) return LoweringError::InvalidParserReference;
  // The operand text is checked before anything is interned, so a refused
  // request leaves the model as it was.
  if (request.kind == ReferenceKind::ExpressionOperand || request.kind == ReferenceKind::MemberAccessOperand) {
    const Span& s = request.span;
    if (!sysml_parser::span_fits_text(source->text(), s)) return LoweringError::InvalidParserReference;
  }

  // The buffer is shared by the whole model, so it is emptied before use and again on each way out
  // once the segments have been added. Ids left behind would become the start of another
  // reference's path.
  model.scratch_ids.clear();
  std::vector<std::uint32_t> marks;
  if (Status segments = append_segment_ids(model, view, false, marks); !segments.ok()) {
    model.scratch_ids.clear();
    return segments.error();
  }
  // The path is made from the segment ids and the global flag only. References that differ just in
  // their separators therefore share a path, and the marks kept on the reference row preserve the
  // difference.
  auto path = model.paths.intern(model.scratch_ids, view.reference->global ? 1 : 0);
  model.scratch_ids.clear();
  if (!path.ok()) return path.error();
  return append_reference(model, request, path.value(), std::move(marks));
}

}  // namespace recording

// Interns the text that the parser gives for the span, with no `unescape_name` step, unlike the
// segments of a reference. A span for which the parser has no text is refused.
Lowered<TextId> intern_identifier(LoweredModel& model, DocumentIdx document, const Span& span) {
  if (document >= model.documents.size() || !model.documents[document].parsed_source) {
    return LoweringError::InvalidParserReference;
  }
  const auto text = sysml_parser::span_text(model.documents[document].parsed_source->output(), span);
  if (!text) return LoweringError::InvalidParserReference;
  return model.texts.intern(*text);
}

// ---------------------------------------------------------------------------
// Side tables

Lowered<TextId> lower_documentation(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                    const DocumentationInput& member) {
  // Locale and body are interned before the element is created, so a span that can't be read is
  // refused without leaving a documentation element that has no annotation row.
  auto locale = intern_span_name(model, document, member.locale);
  if (!locale.ok()) return locale.error();
  auto body = intern_identifier(model, document, member.body);
  if (!body.ok()) return body.error();
  auto element = create_textual_annotation_element(model, document, owner, ElementKind::Documentation, member.name,
                                                   member.short_name, member.span);
  if (!element.ok()) return element.error();
  // A locale that was not interned is stored as none, so its `id` is not mistaken for a text.
  const std::optional<TextId> locale_id =
      locale.value().state == NameState::Interned ? std::optional<TextId>(locale.value().id) : std::nullopt;
  if (element.value() >= model.tables.elements.size() || !text_id_ok(model, locale_id) ||
      body.value() >= model.texts.size()) {
    return LoweringError::InvalidIdentity;
  }
  model.tables.textual_annotations.push_back(TextualAnnotation{locale_id, std::nullopt, member.span, element.value(),
                                                               body.value(), AnnotationKind::Documentation});
  // The caller gets the body's text id, not the index of the documentation element.
  return body.value();
}

Lowered<ExpressionElements> lower_feature_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                                                const sysml_parser::Node<sysml_parser::FeatureValue>& clause) {
  // A clause without an expression is refused before any element is made for it.
  const sysml_parser::ExprBox& value = clause.payload.value;
  if (!value) return LoweringError::InvalidParserReference;
  auto created = lower_expression_element(model, document, feature, *value, membership_role::kNone);
  if (!created.ok()) return created.error();
  if (feature >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  // Ties the feature to the two elements made for its value, the expression and its result, and
  // copies the clause's flags so that later readers need not go back to the parse tree.
  model.tables.feature_values.push_back(FeatureValueRow{
      clause.span, feature, created.value().expression, created.value().result, clause.payload.is_default,
      clause.payload.is_initial, clause.payload.has_operator,
      value->payload.kind() == sysml_parser::ExpressionKind::Body});
  return created.value();
}

// Leaves a check row for an expression unless its form rules one out. The early returns are the
// whole filter, and an expression that passes them all is noted with its element and a flag.
void record_expression_value_check(LoweredModel& model, ElementIdx element,
                                   const sysml_parser::ExpressionNode& expression) {
  using sysml_parser::ExpressionKind;
  const ExpressionKind code = expression.payload.kind();
  switch (code) {
    case ExpressionKind::IntegerLiteral:
    case ExpressionKind::RealLiteral:
    case ExpressionKind::StringLiteral:
    case ExpressionKind::BooleanLiteral:
    case ExpressionKind::Invocation:
    case ExpressionKind::Null:
    case ExpressionKind::Instantiation:
      return;
    default:
      break;
  }
  // A sequence with exactly one element gets no row; an empty one, or one with two or more, goes
  // on to the tests below.
  if (const auto* sequence = expression.payload.as<sysml_parser::expr::Sequence>();
      sequence && sequence->arguments->elements.size() == 1) {
    return;
  }
  // The flag is true only when the element is itself an expression and covers exactly this span,
  // which tells the element made for this expression from one that merely contains it. An element
  // index out of range leaves it false.
  bool flag = false;
  if (element < model.tables.elements.size()) {
    const ElementRow& row = model.tables.elements[element];
    static const sysml_source::MetaclassKind expression_metaclass = sysml_source::kind_from_name("Expression");
    flag = sysml_source::metaclass_conforms(metaclass_kind_of(row.kind), expression_metaclass) &&
           row.span == expression.span;
  }
  if (const auto* access = expression.payload.as<sysml_parser::expr::MetadataAccess>();
      access && access->target && access->target->payload.kind() == ExpressionKind::NameReference) {
    return;
  }
  // Names, member accesses, feature chains and bodies are skipped only when the element stands for
  // the expression itself. Under an element that merely contains them they still get a row, with
  // the flag false.
  if (flag && (code == ExpressionKind::NameReference || code == ExpressionKind::MemberAccess ||
               code == ExpressionKind::FeatureChainReference || code == ExpressionKind::Body)) {
    return;
  }
  // The walk of one expression notes its element at every node: keep one
  // row per run (the finished model keeps one per element and flag).
  const ExpressionCheck check{element, flag};
  // Only the row just before is compared, so notes for A, A, B, A leave A, B, A.
  if (!model.tables.expression_checks.empty() && model.tables.expression_checks.back() == check) return;
  model.tables.expression_checks.push_back(check);
}

// Whatever element the expression carried before is overwritten with the one given here.
void retain_expression(LoweredModel& model, ElementIdx element, LoweredExpression expression) {
  expression.element = element;
  model.tables.retained_expressions.push_back(std::move(expression));
}

// None means that no range was noted for the expression, while an empty vector means a range
// without entries. The entries are copied, so the answer stays good when the table grows later.
std::optional<std::vector<OperandEntry>> operand_range_of(const LoweredModel& model, ElementIdx expression) {
  const auto it = model.operand_ranges.find(expression);
  if (it == model.operand_ranges.end()) return std::nullopt;
  const auto& entries = model.tables.operand_entries;
  // Both ends are held within the table, and the end is never below the start. A range from 4 to 9
  // over 6 entries gives entries 4 and 5; a range from 4 to 2 gives nothing.
  const std::size_t first = std::min<std::size_t>(it->second.first, entries.size());
  const std::size_t end = std::min<std::size_t>(std::max(it->second.end, it->second.first), entries.size());
  return std::vector<OperandEntry>(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                   entries.begin() + static_cast<std::ptrdiff_t>(end));
}

Status lower_metadata_annotations(LoweredModel& model, DocumentIdx document, ElementIdx annotated,
                                  std::vector<MetadataAnnotationInput> entries) {
  const std::vector<MetadataAnnotationInput> taken = std::move(entries);
  // Each entry makes an element owned by the annotated one, then its membership, its link and its
  // reference, in that order, since the later rows name the element. The first failure ends the
  // loop, and rows made up to then stay in the tables.
  for (const MetadataAnnotationInput& entry : taken) {
    if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
    const ElementKind kind =
        model.documents[document].dialect == dialect_code::kKerML ? ElementKind::KermlMetadataFeature : ElementKind::Metadata;
    auto element = create_element(model, document, annotated, kind, std::nullopt, entry.span, ElementDetail{});
    if (!element.ok()) return element.error();
    // If a membership is pending at this point, the annotation's element takes it, not the
    // annotated one.
    if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, entry.span); !s.ok()) return s;
    model.tables.annotation_links.push_back(AnnotationLink{element.value(), annotated, 0});
    const SharedParsedSource& source = model.documents[document].parsed_source;
    const auto view =
        source ? sysml_parser::qualified_reference_at(source->output(), entry.qualified_reference) : std::nullopt;
    if (!view) return LoweringError::InvalidParserReference;
    ReferenceRequest request;
    // The span is that of the reference itself, not of the whole annotation, which the element
    // already carries.
    request.span = view->reference->span;
    request.element = element.value();
    request.document = document;
    request.qualified_reference = entry.qualified_reference;
    request.kind = ReferenceKind::MetadataAnnotation;
    auto reference = record_reference(model, request);
    if (!reference.ok()) return reference.error();
  }
  return Status::success();
}

void record_skipped_member(LoweredModel& model, DocumentIdx document, const Span& span,
                           UnsupportedMemberContext reason) {
  model.tables.skipped_members.push_back(SkippedMember{span, document, reason});
}

void record_recovered_member(LoweredModel& model, DocumentIdx document, const Span& span) {
  model.tables.recovered_member_spans.push_back(RecoveredMemberSpan{span, document});
}

// The depth is saved before the new pair is pushed, which lets the destructor restore the stack on
// every way out of a scope, early error returns included. The object keeps a reference to the
// model, so the model must stay in place and outlive it, and nested substitutions must end in
// reverse order.
OwnerSubstitution::OwnerSubstitution(LoweredModel& model, ElementIdx owner, ElementIdx substitute)
    : model_(model), depth_(model.owner_substitutions.size()) {
  model_.owner_substitutions.emplace_back(owner, substitute);
}

OwnerSubstitution::~OwnerSubstitution() { model_.owner_substitutions.resize(depth_); }

// Only the innermost substitution counts, and it is applied once. With 3 to 8 and then 5 to 9 on
// the stack, owner 5 gives 9 but owner 3 gives 3 until the inner one ends.
ElementIdx substituted_owner(const LoweredModel& model, ElementIdx owner) noexcept {
  if (!model.owner_substitutions.empty() && model.owner_substitutions.back().first == owner) {
    return model.owner_substitutions.back().second;
  }
  return owner;
}

}  // namespace velmar::sysml_resolution::lower
