/*
 * Flattens nested records into a sequence of plain values and reduces each sequence to one 64-bit
 * number stored under a part name. In `StratumHasher`, the `add` overload for a record passes its
 * fields to `all`, which calls `add` on each one, so nested tables unfold recursively until the
 * base class takes the plain values. `stratum_digest` starts from the map of `summary_digest`,
 * which in turn lets `add_publication_parts` write the library's parts into the same map. Field
 * lists are written by hand: a field that is not named in its overload does not affect the result.
 */
#pragma once

// A digest of everything a library stratum holds that later builds read:
// its documents, manifest and URI set, the seed tables (outcomes,
// candidates, implied relationships, root names, first segments of the
// unresolved references, element count) and the library's own frozen
// publication (model tables and pools, type index, identities, documents,
// element tables, resolution results with their member tables and
// inherited members, anchors, relation and binding tables, type tables,
// resolved expressions, findings, flags and identity). Each part is hashed
// on its own, so a failing comparison names what changed.
//
// The seed's memo is left out: builds on the stratum fill it by design.
// The addresses of the shared parses form a part of their own
// (`documents.parse_objects`), since two strata built apart share no parse.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lower_digest.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::testing {

/// The field-by-field hasher of the model digest, extended to the records
/// of name resolution, the index tables it leaves out and the findings.
class StratumHasher : public lower::testing::TableDigest {
 public:
  using TableDigest::add;

  // Presence is fed before the value, so an empty optional differs from one holding a zero: the
  // first feeds only false, the second feeds true and then 0.
  template <class T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  template <class A, class B>
  void add(const std::pair<A, B>& v) {
    add(v.first);
    add(v.second);
  }
  // The length goes in first to mark where one list ends and the next begins. Without it, the
  // neighbours {1,2},{3} and {1},{2,3} would both feed 1,2,3; with it they feed 2,1,2,1,3 and
  // 1,1,2,2,3.
  template <class T>
  void add(const std::vector<T>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  // Uses only the size and the rows as iterated, so the way rows are divided between layers is not
  // itself part of the digest.
  template <class T>
  void add(const lower::LayeredRows<T>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  void add(const index::ExpressionSlots& v) {
    add(v.size());
    for (const auto& x : v) add(x);
  }
  // A set iterates in comparator order, so equal sets feed the same sequence whatever order their
  // elements were inserted in. The map overload below relies on the same property.
  template <class T, class C>
  void add(const std::set<T, C>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  template <class K, class V, class C>
  void add(const std::map<K, V, C>& v) {
    add(v.size());
    for (const auto& [key, value] : v) all(key, value);
  }
  void add(const resolve::SegmentOutcomeTable& v) {
    add(v.size());
    for (const auto& [key, value] : v) all(key, value);
  }
  // The comma fold runs strictly left to right, so argument order is part of the digest.
  // Reordering a field list changes the value even though the data is the same; that is harmless
  // only while both sides of a comparison come from the same build of this code.
  template <class... T>
  void all(const T&... v) {
    (add(v), ...);
  }
  // The length is fixed by the type, so no size is fed before the bytes.
  void add(const std::array<std::uint8_t, 32>& digest) { bytes(digest.data(), digest.size()); }

  // Name resolution.
  void add(const resolve::ReferenceOutcome& o) { all(o.tag, o.target, o.first_candidate, o.candidate_count); }
  void add(const resolve::ImpliedRelationship& r) { all(r.kind, r.source, r.target); }
  void add(const resolve::EndpointPair& p) { all(p.first_target, p.second_target, p.first_reference, p.kind); }
  void add(const resolve::ChainSegment& s) { all(s.status, s.element, s.extra); }
  void add(const resolve::RelationEdge& e) { all(e.source, e.target, e.role); }
  void add(const resolve::EffectiveName& n) { all(n.name_state, n.name, n.short_state, n.short_name, n.origin); }
  void add(const resolve::MembershipInfo& m) {
    all(m.explicit_visibility, m.visibility, m.kind, m.role, m.role_detail);
  }
  // Feeds all keys first and then the member lists in key order; position `k` ties a list to its
  // key. `has_scope()` is hashed beside `scope()`, so a key without a scope stays distinct
  // whatever `scope()` returns for it. Each list carries its own length, which keeps a member from
  // sliding unnoticed from one key to the next.
  void add(const resolve::ScopeMemberTable& table) {
    add(table.keys().size());
    for (const auto& key : table.keys()) all(key.has_scope(), key.scope(), key.name);
    for (std::size_t k = 0; k < table.keys().size(); ++k) {
      const auto members = table.members_at(k);
      add(members.size());
      for (const auto m : members) add(m);
    }
  }
  void add(const resolve::InheritanceTable& table) {
    add(table.representatives.to_vector());
    add(table.members);
    // What each element inherits through its representative, read the way
    // lookups read it.
    for (std::size_t e = 0; e < table.representatives.size(); ++e) {
      const auto representative = table.representatives[e];
      // Skipping loses nothing, because the empty slot was already hashed with the representatives
      // above.
      if (!representative) continue;
      for (const resolve::ScopeEntry entry : table.members.entries(*representative)) {
        // The element index precedes every entry, tying it to the element that inherits it. If
        // elements 3 and 5 both have representative 3, the entries of 3 are fed twice, once under
        // 3 and once under 5. An element whose representative has no entries feeds nothing here.
        add(e);
        add(entry.name);
        add(entry.members.size());
        for (const auto member : entry.members) add(member);
      }
    }
  }
  void add(const resolve::ConstructorRecord& r) { all(r.expression, r.result, r.type); }
  void add(const resolve::FeatureChainRecord& r) { all(r.expression, r.result, r.first, r.second, r.target, r.chain); }
  void add(const resolve::OperandRecord& r) { all(r.expression, r.result, r.operand); }
  void add(const resolve::InvocationTypeRecord& r) { all(r.expression, r.result, r.callee, r.callee_class); }
  void add(const resolve::ControlNodeLink& r) { all(r.succession, r.node, r.feature, r.end); }
  void add(const resolve::ControlNodeAttachment& r) { all(r.node, r.succession, r.direction); }
  void add(const resolve::TransitionPayloadRecord& r) {
    all(r.transition, r.transition_payload, r.trigger, r.accept_payload);
  }
  void add(const resolve::TransitionSourcePair& r) {
    all(r.transition_source, r.succession_source, r.transition, r.succession);
  }
  void add(const resolve::TransitionRoleRecord& r) { all(r.transition, r.member, r.feature, r.role); }
  void add(const resolve::DefaultPassRecords& r) {
    all(r.constructors, r.feature_chains, r.operands, r.invocations, r.control_links, r.control_attachments,
        r.payloads, r.source_pairs, r.transition_roles);
  }
  void add(const resolve::DefaultPassFlags& f) {
    all(f.referent_missing, f.referent_incomplete, f.constructor_incomplete, f.constructor_anchor_missing,
        f.feature_chains_incomplete, f.operands_incomplete, f.invocations_incomplete, f.decision_anchor_missing,
        f.merge_anchor_missing, f.payload_incomplete, f.source_mismatch, f.transition_roles_incomplete);
  }
  void add(const resolve::RuleAnchorKey& k) { all(k.rule_id, k.variant); }
  // Takes a second argument because the name map is read by asking for one name at a time, so the
  // caller must supply the exclusive upper bound of the ids to ask for. That also means this
  // overload cannot be reached through `all` or `hash_parts`, which pass one value per `add`.
  void add(const resolve::ImpliedAnchors& a, std::uint32_t name_ids) {
    all(a.annotated_element_anchor, a.library_metaclasses, a.rule_anchors, a.redefinition_anchors, a.role_anchors);
    // The kept name map, through its one reader.
    add(a.names.built());
    // Names without elements are skipped, and the id is fed with each hit to keep its place. With
    // `name_ids` 3 and only name 1 mapped, to element 7, the loop feeds 1, 1, 7: the name, the
    // count and the element. An id at or above the bound would go unseen.
    for (std::uint32_t name = 0; name < name_ids; ++name) {
      const auto named = a.names.elements_named(name);
      if (named.empty()) continue;
      add(name);
      add(named.size());
      for (const auto element : named) add(element);
    }
  }

  // Index tables the model digest leaves out.
  void add(const model::LibraryAnchors& a) {
    all(a.measurement_unit, a.tensor_measurement_reference, a.tensor_quantity_value, a.tensor_quantity_reference,
        a.boolean, a.string, a.integer, a.real, a.self, a.that);
  }
  void add(const index::UnitSiteClass& c) { all(c.tag, c.unit, c.units); }
  void add(const index::UnitSiteRecord& r) {
    add(r.site_class);
    add(r.site);
  }
  void add(const resolve::UnitTypeEntry& e) { all(e.tag, e.types); }
  // The visitor's key is hashed with its entry, so the same entry moved to another key changes
  // what is fed.
  void add(const resolve::UnitTypeTable& t) {
    add(t.size());
    t.for_each([&](auto e, const resolve::UnitTypeEntry& entry) { all(e, entry); });
  }
  void add(const resolve::TypeIndexEvaluation& e) { all(e.element, e.key, e.record); }
  void add(const resolve::ResolvedSiteRecord& r) {
    all(r.document, r.span, r.reference, r.target, r.datum, r.input_count);
  }
  void add(const resolve::PublicationTypeIndex& t) {
    all(t.anchors, t.unit_sites, t.unit_site_ranges, t.unit_types, t.evaluations, t.evaluation_ranges,
        t.resolved_sites);
  }
  void add(const resolve::RelationTable& t) { all(t.records, t.rows); }
  void add(const index::BindingEnd& e) { all(e.state, e.element, e.candidates); }
  void add(const index::BindingRecord& r) { all(r.source, r.target, r.origin, r.word1, r.word2, r.word3, r.implied); }
  void add(const index::ResultBindingRecord& r) { all(r.bound, r.target, r.sources, r.origin, r.category); }
  void add(const index::BindingIndex& b) { all(b.records, b.incomplete_categories, b.result_bindings); }
  void add(const evaluate::EvaluatedValue& v) {
    // The real is hashed by its bit pattern, not by numeric equality. 0.0 and -0.0 compare equal
    // but differ in the sign bit, so they feed different values, while a NaN with unchanged bits
    // feeds the same value although it never equals itself. `memcpy` reads the bits without
    // breaking the aliasing rules.
    std::uint64_t real_bits = 0;
    static_assert(sizeof(real_bits) == sizeof(v.real));
    std::memcpy(&real_bits, &v.real, sizeof(real_bits));
    all(v.kind, v.boolean, v.integer, real_bits, v.text, v.units);
  }
  void add(const index::EvaluatedValueRecord& r) { all(r.value, r.element); }
  void add(const index::ExpressionType& t) { all(t.tag, t.types); }
  void add(const index::ResolvedNode& n) { all(n.kind, n.op, n.span, n.first_child, n.child_count, n.payload); }
  void add(const index::ResolvedReference& r) { all(r.text, r.target, r.reference); }
  // `nodes` is followed, not hashed as an address, so two expressions holding separate but equal
  // node tables feed the same values. Its presence goes in first, which separates a missing table
  // from one whose lists are all empty.
  void add(const index::ResolvedExpression& e) {
    all(e.type, e.has_root, e.root, e.node_count, e.document, e.status);
    add(static_cast<bool>(e.nodes));
    if (e.nodes) all(e.nodes->nodes, e.nodes->children, e.nodes->literals, e.nodes->references, e.nodes->operator_spans);
  }
  void add(const index::ContextualExpression& c) { all(c.outcome, c.expression, c.candidates, c.applied, c.overrider); }
  void add(const index::ResolvedExpressionIndex& r) { all(r.expressions, r.value_expressions); }
  void add(const index::ContextualMap& m) {
    add(m.size());
    m.for_each([&](const auto& keyed) { all(keyed.first, keyed.second); });
  }
  void add(const lower::DocumentPositionIndex& p) { all(p.identity, p.source_domain); }

  // Findings. A finding's authored target and related locations hash as
  // the optional and the vector they read as.
  void add(const diagnose::RelatedLocation& r) { all(r.document_uri, r.range, r.message); }
  void add(const diagnose::SharedText& t) { add(t.view()); }
  // Feeds the same shape as the `std::optional` overload: presence, then the text if there is one.
  void add(const diagnose::OptionalText& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  void add(const diagnose::RelatedLocations& v) {
    add(v.size());
    for (const diagnose::RelatedLocation& x : v) add(x);
  }
  // The code is taken apart through `text()` and `category()`, so a change in either one reaches
  // the digest.
  void add(const diagnose::SemanticDiagnostic& d) {
    all(d.document_uri, d.range, d.authored_target, d.message, d.related, d.code.text(), d.code.category(), d.element,
        d.severity, d.semantic);
  }
  void add(const sysml_parser::ParseDiagnostic& d) {
    all(d.offset, d.column, d.length, d.message, d.code, d.expected, d.found, d.hint, d.line, d.advisory, d.cascade,
        d.category);
  }
  void add(const sysml_source::SourceManifestEntry& e) {
    all(e.uri, e.kind, e.language, e.digest, e.content_length, e.library_root_slot, e.library_relative_path);
  }
  void add(const index::ModelIdentity& i) {
    all(i.source_root_identity, i.build_tag, i.identity_texts, i.library_baseline);
  }
};

/// The named parts of a stratum's digest.
using StratumDigest = std::map<std::string, std::uint64_t>;

// Every call starts a fresh hasher, so a part's value depends on its own arguments alone and not
// on the parts computed before it.
template <class... T>
std::uint64_t hash_parts(const T&... parts) {
  StratumHasher hasher;
  hasher.all(parts...);
  return hasher.value();
}

/// The parts of a publication's digest, each name prefixed by `prefix`.
inline void add_publication_parts(StratumDigest& out, std::string_view prefix,
                                  const publication::SemanticPublication& publication) {
  // The pointer-like members below (`identities`, `element_flags`, `elements`, `member_rows`, the
  // three relation tables, `evaluated_values`) are dereferenced without a test, so the publication
  // must already hold them.
  const index::PublicationIndex& p = publication.index();
  const resolve::ResolutionResults& r = p.resolution;
  // Copied into a `std::string` so that the part names can be appended with `+`. The prefix must
  // bring its own separator: "library." gives "library.model.tables".
  const std::string at(prefix);
  out[at + "model.tables"] = hash_parts(p.model.tables);
  out[at + "model.pools"] = hash_parts(p.model.texts, p.model.paths, p.model.positions);
  out[at + "type_index"] = hash_parts(p.type_index);
  out[at + "type_tables"] = hash_parts(p.type_tables);
  // The three helper tables are computed here from the identities and the model, so whatever they
  // read from the model counts towards this part as well as towards the `model.` parts.
  out[at + "identities"] = hash_parts(*p.identities, index::unique_name_paths(*p.identities, p.model),
                                      index::same_identity_chains(*p.identities, p.model),
                                      index::identity_lengths(*p.identities, p.model), p.qualified_names);
  out[at + "documents"] = hash_parts(p.documents, index::position_tables(p.documents, p.model));
  out[at + "element_flags"] = hash_parts(*p.element_flags);
  out[at + "elements"] = hash_parts(*p.elements, p.reference_rows(), p.member_rows->flat());
  out[at + "relations"] = hash_parts(*p.relations_1, *p.relations_2, *p.relations_3);
  out[at + "bindings"] = hash_parts(p.bindings());
  out[at + "resolved_expressions"] = hash_parts(p.resolved_expressions, p.contextual_map());
  out[at + "evaluated_values"] = hash_parts(*p.evaluated_values, p.has_evaluated_values, p.completeness_flags);
  out[at + "resolution.outcomes"] = hash_parts(r.outcomes, r.candidates, r.extra_outcomes, r.alias_rewritten_rows);
  out[at + "resolution.implied"] = hash_parts(r.implied_relationships, r.endpoint_pairs, r.feature_chains);
  out[at + "resolution.member_tables"] =
      hash_parts(r.own_members, r.own_public_members, r.imported_members, r.imported_public_members);
  out[at + "resolution.inheritance"] = hash_parts(r.inheritance);
  out[at + "resolution.names"] = hash_parts(r.effective_names, r.membership);
  out[at + "resolution.passes"] = hash_parts(r.pass_records, r.pass_flags, r.non_converged, r.driver_gave_up);
  {
    // Needs a hasher of its own, since the anchors take the name bound as a second argument. The
    // number of texts in the model serves as that bound.
    StratumHasher anchors;
    anchors.add(r.implied_anchors, p.model.texts.size());
    anchors.all(r.array_anchor, r.constructor_evaluations_anchor);
    out[at + "resolution.anchors"] = anchors.value();
  }
  out[at + "diagnostics"] = hash_parts(publication.diagnostics, publication.diagnostic_ranges);
  // These are the publication's own `completeness_flags`; the index has a member of the same name,
  // which is hashed under `evaluated_values`.
  out[at + "flags"] = hash_parts(publication.flags, publication.completeness_flags, publication.identity);
  StratumHasher parses;
  parses.add(publication.parsed_documents.size());
  // A null parse feeds just its false flag, so it still holds its place in the list. The others
  // are hashed by content, which lets separately made but equal parses agree.
  for (const auto& parsed : publication.parsed_documents) {
    parses.add(static_cast<bool>(parsed));
    if (parsed) parses.all(parsed->digest(), parsed->text(), parsed->parse_diagnostics());
  }
  out[at + "parsed_documents"] = parses.value();
}

/// The digest of a seed: its tables and, when it has one, the library's
/// publication.
inline StratumDigest summary_digest(const library::LibraryStratumSummary& seed) {
  StratumDigest out;
  out["seed.outcomes"] = hash_parts(seed.outcomes);
  out["seed.candidates"] = hash_parts(seed.candidates);
  out["seed.implied_relationships"] = hash_parts(seed.implied_relationships);
  out["seed.names"] = hash_parts(seed.root_names, seed.unresolved_first_segments, seed.element_count);
  // This part is written in either case. A seed without a publication yields only the five `seed.`
  // parts, so comparing it with a full one shows both this value and the absent `library.` names.
  out["seed.has_library"] = seed.publication ? 1 : 0;
  if (seed.publication) add_publication_parts(out, "library.", *seed.publication);
  return out;
}

/// The digest of a whole stratum.
inline StratumDigest stratum_digest(const library::LibraryStratum& stratum) {
  // The names added below cannot overwrite the earlier ones, which all begin with "seed." or
  // "library.": the stratum's own "documents" stands beside "library.documents".
  StratumDigest out = summary_digest(stratum.seed);
  StratumHasher documents;
  StratumHasher objects;
  documents.add(stratum.documents.size());
  // Two hashers run side by side: `documents` takes what each document contains, `objects` takes
  // which parse object it points to. Replacing a parse with an equal copy therefore changes only
  // the second.
  for (const library::LibraryDocument& document : stratum.documents) {
    documents.all(document.uri, document.digest, document.dialect, document.kind, document.parse_diagnostics);
    documents.add(static_cast<bool>(document.syntax));
    if (document.syntax) documents.all(document.syntax->digest(), document.syntax->text());
    // An address means something only within one process and while the object lives, so this part
    // suits a comparison of the same stratum before and after some work, not a stored value.
    objects.add(reinterpret_cast<std::uintptr_t>(document.syntax.get()));
  }
  if (stratum.seed.publication) {
    // The publication's parses follow the stratum's in the same hasher, so swapping an object in
    // either list shows up under `documents.parse_objects`.
    for (const auto& parsed : stratum.seed.publication->parsed_documents) {
      objects.add(reinterpret_cast<std::uintptr_t>(parsed.get()));
    }
  }
  out["documents"] = documents.value();
  out["documents.parse_objects"] = objects.value();
  out["manifest"] = hash_parts(stratum.manifest, stratum.source_uris);
  return out;
}

}  // namespace velmar::sysml_resolution::testing
