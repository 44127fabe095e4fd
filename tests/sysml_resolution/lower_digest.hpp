/*
 * Folds a whole model or publication index into one 64-bit number. Overloads of add take each
 * structure apart, field by field, until integers and string bytes are left, and these go through
 * a single function that updates the running hash. Every step starts from the state the last one
 * left, so the order of fields, rows and tables is part of the result. The two digest_of functions
 * at the end are the entry points, each working on a fresh TableDigest.
 */
#pragma once

// A digest of every table of a frozen model (and of its text and path
// pools), and of the publication index built over it: two builds that
// lowered the same documents give the same digest. Each row is hashed field
// by field, so padding never enters it; hash-table layouts, which depend on
// per-table random keys, are left out.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "publication_index/publication_index.hpp"
#include "lower/model.hpp"
#include "table_digest.hpp"

namespace velmar::sysml_resolution::lower::testing {

// One instance carries one running hash and has no reset, so a second value added to it is chained
// onto the first. Use a new instance for each digest that is to be compared.
class TableDigest {
 public:
  [[nodiscard]] std::uint64_t value() const noexcept { return hash_; }

  // Hashed by optimised code (table_digest.cpp): as unoptimised test code
  // the loop took most of a stratum test's time.
  void bytes(const void* data, std::size_t size) { hash_ = digest_bytes(hash_, data, size); }
  // Widening to 64 bits first makes the digest depend on the value and not on the width of the
  // field: a 1 in a std::uint8_t and a 1 in a std::uint32_t feed the same eight bytes. Negative
  // values are sign-extended. The constraint leaves class types to the other overloads.
  template <class T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
  void add(T v) {
    const auto wide = static_cast<std::uint64_t>(v);
    bytes(&wide, sizeof(wide));
  }
  // The length goes in first to keep neighbouring strings apart. Without it "ab", "c" and "a",
  // "bc" would feed the same three bytes; with it the sequences are 2, ab, 1, c and 1, a, 2, bc.
  void add(std::string_view s) {
    add(s.size());
    bytes(s.data(), s.size());
  }
  void add(const Span& s) {
    add(s.offset);
    add(s.line);
    add(s.column);
    add(s.len);
  }
  // The presence flag separates an empty optional from one that holds zero: the first feeds 0, the
  // second 1 and then 0.
  template <class T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  // Digested as the optional it stands for.
  template <class T>
  void add(const CompactOptional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  template <class A, class B>
  void add(const std::pair<A, B>& v) {
    add(v.first);
    add(v.second);
  }
  // No length is fed, since N is fixed by the type and cannot differ between two digests of the
  // same field.
  template <class T, std::size_t N>
  void add(const std::array<T, N>& v) {
    for (const T& x : v) add(x);
  }
  // The count marks where one vector ends and the next begins: {1}, {2, 3} feeds 1, 1, 2, 2, 3,
  // while {1, 2}, {3} feeds 2, 1, 2, 1, 3.
  template <class T>
  void add(const std::vector<T>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  // Digested as the vector it reads.
  template <class T>
  void add(const BoxedVector<T>& v) {
    add(v.read());
  }
  // Feeds the same sequence as a vector of the same rows, so how the rows are split into layers
  // does not show in the digest.
  template <class T>
  void add(const LayeredRows<T>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  void add(const index::NameRanges& v) {
    add(v.size());
    for (std::size_t e = 0; e < v.size(); ++e) add(v[e]);
  }
  // The comma fold runs left to right, so the argument order is the hash order, and swapping two
  // arguments changes the digest. The row overloads below list their fields by hand: a field added
  // to a row type is not covered until it is named in its list.
  template <class... T>
  void all(const T&... v) {
    (add(v), ...);
  }

  void add(const NameValue& v) { all(v.state, v.id); }
  void add(const BoundDetail& d) { all(d.span, d.references, d.kind, d.shape); }
  void add(const LoweredMultiplicityRange& r) {
    all(r.upper_class, r.upper_value, r.lower_class, r.lower_value, r.upper_detail, r.lower_detail, r.span);
  }
  // Handled like an optional: the flag first, then the content, which is read just when the box
  // holds something.
  template <class T>
  void add(const ValueBox<T>& v) {
    add(static_cast<bool>(v));
    if (v) add(*v);
  }
  void add(const MultiplicityPair& p) { all(p.first, p.second); }
  void add(const ThenSource& t) { all(t.state, t.element); }
  void add(const ElementRow& r) { all(r.owner, r.anonymous_ordinal, r.name_state, r.name, r.span, r.document, r.kind); }
  // The fields of one detail are spread over the object itself and the part returned by rare(),
  // and some texts are reached through accessors; all of them are hashed here as one row.
  void add(const ElementDetail& d) {
    const RareDetail& r = d.rare();
    all(d.short_name, r.implied_name, r.label_tag, d.label_text(), d.trigger_text(), d.expression_text(),
        d.multiplicity, r.end_multiplicities, d.bound_marker, r.action_clause, r.default_source, r.then_source,
        r.barrier);
    // Splitting the fields over several calls does not affect the result, because the hash state
    // runs on from one call to the next.
    all(d.is_abstract, d.is_variation, d.is_individual, d.is_derived, d.is_end, d.is_reference, d.is_constant,
        d.is_event, d.is_standard, d.is_all, d.is_sufficient, d.is_composite, d.is_portion, d.is_variable,
        d.is_member, d.is_parallel, d.is_ordered, d.is_nonunique, d.is_included, d.open_body, d.annotates_owner,
        d.portion_kind, d.negation, d.else_flag);
    all(r.end_ordinal, r.end_count, r.cross_feature, r.end_membership, r.rendered_reference, d.result_feature,
        r.first_member, r.transition_parameter, r.transition_link, r.transition_payload, r.accept_payload,
        r.transition_succession, r.guard_expression, d.direction, d.trigger_kind, d.feature_position,
        d.argument_position, d.is_named_argument, d.argument_marker, d.constructor_marker, r.property);
    all(r.transition_trigger, r.accept_part, r.accept_form, r.accept_via, r.send_via, r.send_to);
  }
  // Gives the same digest as a view of the same text. With both overloads present a bare string
  // literal is ambiguous, so wrap one in std::string_view before adding it.
  void add(const std::string& s) { add(std::string_view(s)); }
  void add(const MembershipEntry& m) { all(m.span, m.member, m.role, m.role_detail, m.kind, m.visibility); }
  void add(const ImportDescriptor& d) { all(d.form, d.flag); }
  void add(const ReferenceStep& s) { all(s.kind, s.id, s.value); }
  void add(const ReferenceRow& r) {
    all(r.operand_text, r.steps, r.segment_marks, r.document, r.qualified_reference, r.span, r.element, r.path,
        r.sequence, r.import_descriptor, r.clause_bytes, r.import_detail, r.caller_bytes, r.kind);
  }
  void add(const ReferencePair& p) { all(p.span, p.first, p.second, p.flag); }
  void add(const TextualAnnotation& a) { all(a.locale, a.language, a.span, a.element, a.body, a.kind); }
  void add(const FeatureValueRow& v) {
    all(v.span, v.feature, v.expression, v.result, v.is_default, v.is_initial, v.has_operator, v.is_body);
  }
  void add(const OperandList& l) { all(l.expression, l.result, l.list); }
  void add(const OperandEntry& e) { all(e.expression, e.operand, e.operand_result, e.position); }
  void add(const ExpressionPair& p) { all(p.expression, p.result); }
  void add(const ChainFeatures& c) { all(c.expression, c.result, c.first, c.second, c.third); }
  void add(const AnnotationLink& l) { all(l.annotating, l.annotated, l.flag); }
  void add(const SkippedMember& s) { all(s.span, s.document, s.reason); }
  void add(const RecoveredMemberSpan& s) { all(s.span, s.document); }
  void add(const LoweredExpression& e) {
    // The tree by its span and kind (copies compare by content elsewhere).
    add(static_cast<bool>(e.expression));
    // A null expression feeds just the flag above and is not dereferenced. The address itself
    // stays out of the hash, since it can differ between two runs over the same input.
    if (e.expression) all(e.expression->span, e.expression->payload.kind());
    all(e.document, e.first_operand, e.value, e.invocation, e.element);
  }
  void add(const QuantityUnit& q) {
    all(q.single_name, q.unit_reference_ordinal, q.span, q.element, q.document, q.quantity_ordinal, q.unit_text);
  }
  void add(const FormulaNode& n) { all(n.tag, n.value, n.left, n.right); }
  void add(const FilterCondition& f) { all(f.span, f.formula.nodes, f.expression, f.owner, f.document, f.form); }
  void add(const InvocationRow& i) { all(i.span, i.expression, i.document, i.callee, i.argument_count); }
  void add(const TriggerRow& t) { all(t.form, t.literal_kind, t.reserved, t.value, t.expression); }
  void add(const ExpressionCheck& c) { all(c.element, c.span_match); }
  void add(const AssignmentRow& a) { all(a.target, a.assign, a.parameter, a.feature, a.ref); }
  void add(const OwnershipLink& l) { all(l.kind, l.first, l.second, l.owner); }

  // A table added to LoweredTables enters the digest only once it is listed here.
  void add(const LoweredTables& t) {
    all(t.elements, t.details, t.memberships, t.references, t.reference_pairs, t.textual_annotations,
        t.feature_values, t.operand_lists, t.operand_entries, t.body_expressions, t.chain_features,
        t.name_expressions, t.annotation_links, t.skipped_members, t.recovered_member_spans,
        t.retained_expressions, t.quantity_units, t.filter_conditions, t.invocations, t.triggers,
        t.expression_checks, t.assignments, t.ownership_links);
  }
  // The index.
  void add(const index::RangeRow& r) { all(r.start, r.end); }
  // The rows are hashed along with the values so that the grouping counts: the same three values
  // split as 0–1, 1–3 or as 0–2, 2–3 give different input.
  template <class V>
  void add(const index::RangeTable<V>& t) {
    all(t.rows, t.values);
  }
  // A layered table digests as the flat table of the rows it reads.
  template <class V>
  void add(const index::LayeredRangeTable<V>& t) {
    add(t.flat());
  }
  void add(const index::ClosureTable& t) { add(t.flat()); }
  void add(const index::SubtypeTable& t) { add(t.flat()); }
  void add(const index::TypeEdge& e) { all(e.target, e.flags); }
  void add(const index::TypeEntry& e) { all(e.type, e.implied); }
  void add(const index::EffectiveTyping& e) { all(e.type, e.extra); }
  void add(const index::TypeOperand& o) { all(o.order_key, o.op, o.operand); }
  void add(const index::EndFeatureEntry& e) { all(e.index, e.first, e.second, e.third); }
  void add(const index::QualifiedNameLookup& l) { all(l.tag, l.element, l.candidates); }
  void add(const index::TypeIndex& t) {
    all(t.anything, t.binary_link, t.occurrence, t.self_link, t.happens_link, t.action, t.supertype_closure,
        t.on_cycle, t.closed_cycle, t.typings, t.direct_supertype_edges, t.direct_supertypes, t.subtype_edges,
        t.effective_typings, t.featuring_types, t.var_feature_members, t.type_operands, t.owned_end_counts,
        t.end_counts, t.end_features, t.variant_members);
  }
  // Order and ranks are obtained through functions instead of being read as fields. Results
  // returned by value stay alive until the call to all has finished, so binding them to const
  // references is valid.
  void add(const index::IdentityIndex& i) { all(i.sibling_ordinals, index::identity_order(i), index::identity_ranks(i)); }
  // With the lookup's tables, which are made on demand from the model the
  // index is over.
  void add_identities(const index::IdentityIndex& i, const lower::FrozenLoweredModel& model) {
    // Passing the index itself first runs the overload above; the three tables that need the model
    // follow. Calling add on an IdentityIndex alone leaves those three out.
    all(i, index::unique_name_paths(i, model), index::same_identity_chains(i, model),
        index::identity_lengths(i, model));
  }
  void add(const index::QualifiedNameTexts& q) { all(q.first_of_name); }
  void add(const syntax::TextRange& r) { all(r.start_line, r.start_character, r.end_line, r.end_character); }
  void add(const index::PositionEntry& e) { all(e.range, e.payload); }
  void add(const index::SegmentRange& r) { all(r.name, r.range); }
  void add(const index::DocumentPositions& p) { all(p.references, p.names, p.elements, p.element_skips); }
  // The position tables are read through `position_tables` (made first
  // when the index defers them): with `add_documents`.
  void add(const index::DocumentIndex& d) { all(d.document_elements, d.elements_by_document, d.name_ranges); }
  void add(const index::PositionTables& p) { all(p.positions, p.reference_segments, p.segment_ranges); }
  // A plain add of a DocumentIndex covers its element lists and name ranges; the position tables
  // enter the digest through this method.
  void add_documents(const index::DocumentIndex& d, const lower::FrozenLoweredModel& model) {
    all(d, index::position_tables(d, model));
  }
  void add(const index::ElementFlags& f) { all(f.flag, f.visibility, f.membership_code, f.role, f.role_sub_code); }
  void add(const index::ElementIndex& e) {
    all(e.annotations_by_owner, e.feature_values_by_element, e.references_by_element, e.children_by_owner,
        e.evaluated_value_of);
  }
  // Identities and documents go through their own methods because they need the model as well. The
  // identities, element flags, elements and member rows are dereferenced without a check, so they
  // must be set. The tables and pools of the model are included, so a change in the model shows
  // even where the index stays the same.
  void add(const index::PublicationIndex& p) {
    add_identities(*p.identities, p.model);
    add_documents(p.documents, p.model);
    all(p.type_index, p.model.tables, p.model.texts, p.model.paths, p.qualified_names,
        *p.element_flags, p.reference_rows(), p.member_rows->flat(), *p.elements, p.resolved_expressions.value_expressions,
        p.has_evaluated_values, p.completeness_flags);
  }

  // Texts are fed in id order, so the numbering counts: a pool of "a", "b" differs from one of
  // "b", "a". Rows refer to texts by id, and hashing the pool ties those ids to their content. An
  // id without a text is fed as an empty string.
  void add(const TextPool& pool) {
    add(pool.size());
    for (TextId id = 0; id < pool.size(); ++id) add(pool.text(id).value_or(""));
  }
  // An id without a path feeds a single 0. Otherwise a 1, the flag and the segments follow; the
  // segments are hashed as text ids, and their wording comes in with the text pool.
  void add(const PathPool& pool) {
    add(pool.size());
    for (PathId id = 0; id < pool.size(); ++id) {
      const auto path = pool.path(id);
      add(path.has_value());
      if (path) {
        add(path->flag);
        for (const TextId segment : path->segments) add(segment);
      }
    }
  }

 private:
  // The start value is the same for each instance, which is what makes digests from separate
  // instances comparable. Changing it changes every digest.
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Covers the model as well as the index, because the overload for PublicationIndex also adds the
// tables and pools of its model.
inline std::uint64_t digest_of(const index::PublicationIndex& publication) {
  TableDigest digest;
  digest.add(publication);
  return digest.value();
}

// Covers the model alone, so its result is not comparable with the digest of an index built over
// that model. It calls all on the three parts because TableDigest has no overload for the model
// itself.
inline std::uint64_t digest_of(const FrozenLoweredModel& model) {
  TableDigest digest;
  digest.all(model.tables, model.texts, model.paths);
  return digest.value();
}

}  // namespace velmar::sysml_resolution::lower::testing
