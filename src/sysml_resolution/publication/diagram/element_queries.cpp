/*
 * Answers the questions a diagram asks about single elements of a publication: relationships,
 * supertypes, predecessors, roles, triggers, port directions, text, names and typings. Most
 * queries take an ordinal, turn it into an element index for the model's tables, and turn the
 * elements they find back into ordinals, where 0 stands for no element. References are read in two
 * steps: the element's reference rows, then the resolution outcome stored under the same row
 * number. The publication is only read; the one state kept between calls is a sorted table of
 * relationship names, built on first use. Outcomes are reported as small numeric codes whose
 * meaning differs from query to query.
 */
#include "publication/diagram/element_queries.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "lower/kinds.hpp"
#include "lower/type_queries.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace element_queries_impl {

using lower::ReferenceKind;
using resolve::ReferenceOutcomeTag;

// The model relationship kinds by name, sorted for a binary search.
struct NamedKind {
  std::string_view name;
  std::uint8_t code = 0;
};
// The code is stored beside the name because sorting loses the position it came from. Should two
// kinds share a name, the stable sort keeps the lower code first, and that is the one a
// lower-bound search finds. The loop counter is a byte, so the number of kinds has to fit in one.
std::array<NamedKind, sysml_source::kModelRelationshipKindCount> sorted_kind_names() {
  std::array<NamedKind, sysml_source::kModelRelationshipKindCount> out{};
  for (std::uint8_t code = 0; code < sysml_source::kModelRelationshipKindCount; ++code) {
    out[code] = {sysml_source::model_relationship_kind_name(code), code};
  }
  std::stable_sort(out.begin(), out.end(), [](const NamedKind& a, const NamedKind& b) { return a.name < b.name; });
  return out;
}

std::uint32_t ordinal_of(const SemanticPublication& p, lower::ElementIdx e) {
  return publication::ordinal_of_element(p, e);
}

// An outcome's candidates are a run inside one array shared by the whole resolution. With first 10
// and count 3 the entries 10, 11 and 12 are read; if the array has 12 entries, the run stops after
// 11. Candidates without an ordinal are left out, so the result can be shorter than
// `candidate_count`.
std::vector<std::uint32_t> candidate_ordinals(const SemanticPublication& p, const resolve::ReferenceOutcome& outcome) {
  std::vector<std::uint32_t> out;
  const auto& candidates = p.index().resolution->candidates;
  for (std::uint64_t i = 0; i < outcome.candidate_count; ++i) {
    // Widened to 64 bits before adding, so a large first index cannot wrap round to the start of
    // the array.
    const std::uint64_t at = std::uint64_t{outcome.first_candidate} + i;
    if (at >= candidates.size()) break;
    if (const std::uint32_t o = ordinal_of(p, candidates[at]); o != 0) out.push_back(o);
  }
  return out;
}

// The references of `e` of one kind, in row order.
template <class F>
void for_each_reference(const SemanticPublication& p, lower::ElementIdx e, F&& f) {
  // The row number handed to `f` is also the key for `outcome_of`, which is why it is passed along
  // with the row. A `return` inside `f` ends that one call and not the walk, so callers wanting
  // the first match must keep their own flag.
  const auto& held = p.index().elements->references_by_element;
  const auto& rows = p.model().tables.references;
  if (e >= held.row_count()) return;
  for (const std::uint32_t r : held.row(e)) {
    if (r < rows.size()) f(r, rows[r]);
  }
}

// Null means that no outcome is held for this row. Callers have to handle it separately from an
// outcome that failed to resolve.
const resolve::ReferenceOutcome* outcome_of(const SemanticPublication& p, std::uint32_t r) {
  const auto& outcomes = p.index().resolution->outcomes;
  return r < outcomes.size() ? &outcomes[r] : nullptr;
}

// The start a `then` member follows when a `first x;` comes right before
// it (`first start; then action a1;`), whatever step came earlier: the
// resolved target of the nearest earlier sibling succession that names
// only its first end, searched back to `floor`. A step met first, or any
// other succession, ends the search.
std::uint32_t first_start_before(const SemanticPublication& p, lower::ElementIdx e, lower::ElementIdx floor) {
  const auto& elements = p.model().tables.elements;
  if (e >= elements.size() || !elements[e].owner) return 0;
  const lower::ElementIdx owner = *elements[e].owner;
  // Visits e-1 down to one past the larger of owner and floor: with owner 4, floor 6 and e 10 it
  // looks at 9, 8 and 7. This relies on members having higher indices than their owner.
  for (lower::ElementIdx i = e; i > std::max(owner, floor) + 1;) {
    --i;
    // Elements in this range with another owner, such as those nested inside an earlier sibling,
    // are passed over without ending the search.
    if (!elements[i].owner || *elements[i].owner != owner) continue;
    if (elements[i].kind != lower::ElementKind::Succession) return 0;
    std::uint32_t ends = 0;
    std::uint32_t found = 0;
    for_each_reference(p, i, [&](std::uint32_t r, const lower::ReferenceRow& row) {
      if (row.kind != ReferenceKind::Succession) return;
      ++ends;
      const resolve::ReferenceOutcome* outcome = outcome_of(p, r);
      if (outcome != nullptr && outcome->is_resolved()) found = ordinal_of(p, outcome->target);
    });
    // The nearest sibling succession decides alone. With two ends, `found` may hold the last
    // resolved one, but it is discarded; with a single unresolved end the answer is 0 as well.
    return ends == 1 ? found : 0;
  }
  return 0;
}

// The direction bytes of an element's directed members, in member order.
void member_directions(const SemanticPublication& p, lower::ElementIdx e, bool turn, std::vector<std::uint8_t>& out) {
  // Appends to `out` without clearing it, so a caller can gather the directions of several
  // elements into one list.
  const auto& details = p.model().tables.details;
  for (const std::uint32_t m : p.index().elements->children_by_owner.row(e)) {
    if (m == e || m >= details.size()) continue;
    std::uint8_t direction = details[m].direction;
    // Values above `kInOut` mean that the member has no direction, so it contributes nothing.
    if (direction > lower::feature_direction::kInOut) continue;
    // Turning swaps the two one-way directions by flipping the lowest bit: 0 (in) becomes 1 (out)
    // and the reverse. `kInOut` reads the same from both sides and must be left out, as the flip
    // would change it into a different code.
    if (turn && direction != lower::feature_direction::kInOut) direction ^= 1u;
    out.push_back(direction);
  }
}

}  // namespace element_queries_impl

using lower::ReferenceKind;

// Scans every ordinal, from 1 because 0 names no element, and copies the summaries that match in
// both metaclass and source kind.
std::vector<index::ElementSummary> collect_elements_of_metaclass(const SemanticPublication& publication,
                                                                 std::uint8_t source, MetaclassKind metaclass) {
  const DiagramTables& t = diagram_tables(publication);
  std::vector<index::ElementSummary> out;
  for (std::uint32_t o = 1; o <= t.ordinals; ++o) {
    const index::ElementSummary* s = t.summary(o);
    if (s != nullptr && s->metaclass == metaclass && t.source_kind_of(o) == source) out.push_back(*s);
  }
  // Documents are ordered by URI and not by their index, then by position in the text. The ordinal
  // comes last to settle elements that share the same range.
  std::stable_sort(out.begin(), out.end(), [&](const index::ElementSummary& a, const index::ElementSummary& b) {
    const auto uri_a = publication::publication_document_uri(publication, a.location.document);
    const auto uri_b = publication::publication_document_uri(publication, b.location.document);
    if (uri_a != uri_b) return uri_a < uri_b;
    return std::tie(a.location.start_line, a.location.start_character, a.location.end_line, a.location.end_character,
                    a.ordinal) < std::tie(b.location.start_line, b.location.start_character, b.location.end_line,
                                          b.location.end_character, b.ordinal);
  });
  return out;
}

std::uint8_t model_relationship_kind_of(std::string_view name) noexcept {
  // Built on the first call and shared afterwards; the language makes the initialisation of a
  // local static safe when several threads arrive at once.
  static const auto kSorted = element_queries_impl::sorted_kind_names();
  const auto found =
      std::lower_bound(kSorted.begin(), kSorted.end(), name,
                       [](const element_queries_impl::NamedKind& k, std::string_view n) { return k.name < n; });
  // The lower bound is merely the first name not less than the one asked for, so equality still
  // has to be tested. An unknown name gives `rel::kNone`.
  return found != kSorted.end() && found->name == name ? found->code : rel::kNone;
}

// Lists the written references first, in row order, and then the implied relationships. `nullopt`
// means the ordinal names no element, while an empty list means the element has no relationships
// to show.
std::optional<std::vector<RelationshipDetail>> element_relationship_details(const SemanticPublication& publication,
                                                                            const DiagramTables& tables,
                                                                            std::uint32_t ordinal) {
  namespace impl = element_queries_impl;
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& model = publication.model();
  if (!e || *e >= model.tables.elements.size()) return std::nullopt;
  std::vector<RelationshipDetail> out;
  const auto& resolution = *publication.index().resolution;
  const lower::DocumentIdx document = model.tables.elements[*e].document;
  impl::for_each_reference(publication, *e, [&](std::uint32_t r, const lower::ReferenceRow& row) {
    RelationshipDetail detail;
    detail.location = span_location(publication, document, row.span.offset, row.span.len);
    // A reference whose span gives no location is dropped whatever its outcome; this leaves the
    // callback only, and the next reference is still visited.
    if (!detail.location.present) return;
    detail.kind_name = lower::reference_kind_name(row.kind);
    if (const resolve::ReferenceOutcome* outcome = impl::outcome_of(publication, r)) {
      switch (outcome->tag) {
        case impl::ReferenceOutcomeTag::Resolved:
          detail.target = impl::ordinal_of(publication, outcome->target);
          // Status codes here: 0 resolved, 1 ambiguous, 2 failed, 3 pending. A target that
          // resolved but has no ordinal cannot be pointed to by the caller, so it is reported as
          // 2.
          detail.status = detail.target != 0 ? 0 : 2;
          break;
        case impl::ReferenceOutcomeTag::Ambiguous:
          detail.status = 1;
          detail.candidates = impl::candidate_ordinals(publication, *outcome);
          break;
        case impl::ReferenceOutcomeTag::Pending: detail.status = 3; break;
        default: detail.status = 2; break;
      }
    }
    const auto* chain = resolution.chain_of(r);
    // The path is spelled out only if resolution recorded a chain for it or the row carries
    // segment marks. Other references leave `chain` as it was constructed.
    if ((chain != nullptr && !chain->empty()) || row.segment_marks) {
      detail.chain = index::reference_path_text(model.texts, model.paths, row.path);
    }
    out.push_back(std::move(detail));
  });
  const auto& implied = resolution.implied_relationships;
  // Implied relationships have no text behind them, so no location is set and provenance 1 tells
  // them apart. One whose target has no ordinal is left out, where a written reference would have
  // been listed with status 2.
  for (const std::uint32_t i : tables.implied_of(*e)) {
    if (i >= implied.size()) continue;
    RelationshipDetail detail;
    detail.target = impl::ordinal_of(publication, implied[i].target);
    if (detail.target == 0) continue;
    detail.status = 0;
    detail.kind_name = lower::reference_kind_name(implied[i].kind);
    detail.provenance = 1;
    out.push_back(std::move(detail));
  }
  return out;
}

// Mode 0 adds the direct supertypes and mode 1 the whole closure; any other mode yields the
// element alone. An incomplete publication is turned away before its type index is read.
std::optional<std::vector<std::uint32_t>> element_related_indices(const SemanticPublication& publication,
                                                                  std::uint32_t ordinal, std::uint8_t mode) {
  if (publication.incomplete()) return std::nullopt;
  const auto e = publication::element_of_ordinal(publication, ordinal);
  if (!e) return std::nullopt;
  const auto& types = *publication.index().type_index;
  std::vector<std::uint32_t> out{ordinal};
  const auto add = [&](const auto& edges) {
    for (const index::TypeEdge& edge : edges) {
      // The type index also holds edges that are not specializations; those without one of the
      // specialization flags are skipped.
      if ((edge.flags & index::specialization_flags::kAny) == 0) continue;
      if (const std::uint32_t o = element_queries_impl::ordinal_of(publication, edge.target); o != 0) out.push_back(o);
    }
  };
  if (mode == 0) add(types.direct_supertype_edges.row(*e));
  if (mode == 1) add(types.supertype_closure.row(*e));
  // `unique` removes neighbouring repeats only, so the sort has to come first. Element 7 with
  // targets 5, 3 and 5 gives 3, 5, 7: the element itself is included, but not necessarily in
  // front.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The `then` source recorded at lowering decides which way the predecessor is found: state 0 names
// an element, state 2 leaves only the search among earlier siblings, and any other state falls
// through to the element's own succession references. 0 means no predecessor was found.
std::uint32_t element_predecessor(const SemanticPublication& publication, std::uint32_t ordinal) {
  namespace impl = element_queries_impl;
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& details = publication.model().tables.details;
  if (!e || *e >= details.size()) return 0;
  const lower::ThenSource& source = details[*e].rare().then_source;
  if (source.state == 0) {
    // The recorded source serves as the floor, so only a `first x;` written after it can replace
    // it. If there is none, the recorded source itself is the answer.
    const std::uint32_t start = impl::first_start_before(publication, *e, source.element);
    return start != 0 ? start : impl::ordinal_of(publication, source.element);
  }
  // With no source element to stop at, floor 0 lets the search run back as far as the owner.
  if (source.state == 2) return impl::first_start_before(publication, *e, 0);
  std::uint32_t found = 0;
  impl::for_each_reference(publication, *e, [&](std::uint32_t r, const lower::ReferenceRow& row) {
    // The first reference that resolves to an element with an ordinal wins. Unresolved ones before
    // it leave `found` at 0, so the walk continues past them.
    if (found != 0 || row.kind != ReferenceKind::Succession) return;
    const resolve::ReferenceOutcome* outcome = impl::outcome_of(publication, r);
    if (outcome != nullptr && outcome->is_resolved()) found = impl::ordinal_of(publication, outcome->target);
  });
  return found;
}

std::uint8_t usage_reference_class(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto e = publication::element_of_ordinal(publication, ordinal);
  // An ordinal without an element gets class 2, so 2 alone does not prove that the element exists.
  if (!e) return 2;
  const auto& model = publication.model();
  const auto& variants = publication.index().type_index->variant_members;
  const index::UsageReference reference = index::is_referential_usage(model, variants, *e);
  // The index's classification is returned as its number with one exception: a usage that counts
  // as referential without being declared so, and whose owner is a namespace kind, becomes 0. A
  // usage declared referential keeps its class wherever it stands.
  if (reference == index::UsageReference::Referential && !index::declared_referential_usage(model, *e)) {
    const auto owner = model.tables.elements[*e].owner;
    if (owner && *owner < model.tables.elements.size() &&
        index::is_namespace_owner_kind(model.tables.elements[*owner].kind)) {
      return 0;
    }
  }
  return static_cast<std::uint8_t>(reference);
}

bool usage_written_as_reference(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& tables = publication.model().tables;
  if (!e || *e >= tables.elements.size() || *e >= tables.details.size()) return false;
  const lower::ElementDetail& detail = tables.details[*e];
  // Ends, events and directed usages are ruled out before the class is asked for, as are the kinds
  // tested next. Class 1 alone is therefore not enough for a true answer.
  if (detail.is_end || detail.is_event || detail.direction != lower::feature_direction::kNone) return false;
  if (index::referential_or_port_kind(tables.elements[*e].kind)) return false;
  return usage_reference_class(publication, ordinal) == 1;
}

// Returns the role together with its sub-code. A role recorded in the element flags wins;
// otherwise a default is derived from the element's kind and from whether it is marked as a
// transition trigger. An element outside the tables has no role.
std::pair<std::uint8_t, std::uint8_t> element_membership_role(const SemanticPublication& publication,
                                                              lower::ElementIdx element) {
  const auto& flags = *publication.index().element_flags;
  const auto& elements = publication.model().tables.elements;
  const auto& details = publication.model().tables.details;
  if (element >= flags.size() || element >= elements.size()) return {lower::membership_role::kNone, 0};
  if (flags[element].role != lower::membership_role::kNone) return {flags[element].role, flags[element].role_sub_code};
  const bool trigger = element < details.size() && details[element].rare().transition_trigger != 0;
  return index::default_membership_role(elements[element].kind, trigger);
}

// Works down two levels: the first member of the transition in the trigger role, then the first
// member of that one that says what is accepted. Result kinds: 1 found, 2 failed or unknown
// element, 3 ambiguous, 4 nothing usable yet.
TransitionEndpoint transition_trigger_lookup(const SemanticPublication& publication, std::uint32_t ordinal) {
  namespace impl = element_queries_impl;
  TransitionEndpoint out;
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& model = publication.model();
  if (!e || *e >= model.tables.elements.size()) {
    out.kind = 2;
    return out;
  }
  const auto& children = publication.index().elements->children_by_owner;
  std::optional<lower::ElementIdx> action;
  for (const std::uint32_t m : children.row(*e)) {
    if (m != *e && element_membership_role(publication, m).first == index::kTransitionTriggerRole) {
      action = m;
      break;
    }
  }
  // A transition without a trigger member is no failure: the result goes back just as it was
  // constructed.
  if (!action) return out;
  const auto& details = model.tables.details;
  for (const std::uint32_t l : children.row(*action)) {
    if (l == *action || l >= details.size()) continue;
    const lower::ElementDetail& detail = details[l];
    const lower::ElementRow& row = model.tables.elements[l];
    // 255 marks a member without a trigger keyword; such a member is examined for a typing below.
    if (detail.trigger_kind != 255) {
      static constexpr std::array<std::string_view, 3> kKeywords = {"when", "at", "after"};
      // Tested before the keyword array is indexed: a missing text or a kind of 3 or more gives
      // result kind 4.
      if (!detail.trigger_text() || detail.trigger_kind >= kKeywords.size()) {
        out.kind = 4;
        return out;
      }
      out.kind = 1;
      out.element = impl::ordinal_of(publication, l);
      // Kind 2 with the text `5 [s]` reads `after 5 [s]`. Here `element` is the member itself,
      // whereas for a typed member below it is the type.
      out.name = std::string(kKeywords[detail.trigger_kind]) + " " + *detail.trigger_text();
      out.location = span_location(publication, row.document, row.span.offset, row.span.len);
      return out;
    }
    // Only the first feature typing of the member counts, and its outcome settles the query even
    // when it fails. Members with neither a keyword nor a typing are passed over.
    std::optional<std::uint32_t> typing;
    impl::for_each_reference(publication, l, [&](std::uint32_t r, const lower::ReferenceRow& reference) {
      if (!typing && reference.kind == ReferenceKind::FeatureTyping) typing = r;
    });
    if (!typing) continue;
    const resolve::ReferenceOutcome* outcome = impl::outcome_of(publication, *typing);
    if (outcome == nullptr) {
      out.kind = 2;
      return out;
    }
    switch (outcome->tag) {
      case impl::ReferenceOutcomeTag::Resolved: {
        out.element = impl::ordinal_of(publication, outcome->target);
        if (out.element == 0) {
          out.kind = 2;
          return out;
        }
        out.kind = 1;
        if (const auto name = publication::publication_element_declared_name(publication, out.element)) {
          out.name = std::string(*name);
        }
        // The location is that of the member inside the transition, although `element` and `name`
        // describe its type, so a caller is led to the use and not to the definition.
        out.location = span_location(publication, row.document, row.span.offset, row.span.len);
        return out;
      }
      case impl::ReferenceOutcomeTag::Ambiguous: out.kind = 3; return out;
      case impl::ReferenceOutcomeTag::Pending: out.kind = 4; return out;
      default: out.kind = 2; return out;
    }
  }
  // Reached when a trigger member exists but none of its own members carries a keyword or a
  // typing.
  out.kind = 4;
  return out;
}

// A feature typing counts as conjugated when the first of its clause bytes is 1. One such typing
// is enough, whether or not its target resolved.
bool has_conjugated_typing(const SemanticPublication& publication, lower::ElementIdx element) {
  bool found = false;
  element_queries_impl::for_each_reference(publication, element, [&](std::uint32_t, const lower::ReferenceRow& row) {
    if (row.kind == ReferenceKind::FeatureTyping && row.clause_bytes[0] == 1) found = true;
  });
  return found;
}

// The written form is tried first, since it needs no resolved type. After that the type index is
// consulted, which catches an element typed by a `ConjugatedPortDef` without the mark on the
// reference.
bool typed_by_conjugated_port(const SemanticPublication& publication, lower::ElementIdx element) {
  if (has_conjugated_typing(publication, element)) return true;
  const auto& elements = publication.model().tables.elements;
  for (const index::TypeEntry& typing : publication.index().type_index->typings.row(element)) {
    if (typing.type < elements.size() && elements[typing.type].kind == lower::ElementKind::ConjugatedPortDef) {
      return true;
    }
  }
  return false;
}

// Sums up the directions of a port's members: 0 all in, 1 all out, 2 mixed or inout, 255 no
// directed member or no such element.
std::uint8_t port_presentation_query(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto e = publication::element_of_ordinal(publication, ordinal);
  if (!e || *e >= publication.model().tables.elements.size()) return 255;
  // Conjugation turns only the members that come from the types; the port's own members are taken
  // as written. For a port conjugating a type whose single member is `in`, the 0 becomes 1 and the
  // answer is 1.
  const bool turn = has_conjugated_typing(publication, *e);
  std::vector<std::uint8_t> directions;
  element_queries_impl::member_directions(publication, *e, false, directions);
  for (const index::EffectiveTyping& typing : publication.index().type_index->effective_typings.row(*e)) {
    element_queries_impl::member_directions(publication, typing.type, turn, directions);
  }
  // Must precede the tests below: `all_of` is true for an empty range, so a port without directed
  // members would otherwise be reported as all out.
  if (directions.empty()) return 255;
  const bool all_out = std::all_of(directions.begin(), directions.end(), [](std::uint8_t d) { return d == 1; });
  if (all_out) return 1;
  const bool all_in = std::all_of(directions.begin(), directions.end(), [](std::uint8_t d) { return d == 0; });
  return all_in ? 0 : 2;
}

// Gives the element's source text on one line. It depends on the publication still holding the
// document's parse; where that is absent, the result is an empty string.
std::string element_written_text(const SemanticPublication& publication, std::uint32_t ordinal) {
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& elements = publication.model().tables.elements;
  if (!e || *e >= elements.size()) return {};
  const lower::ElementRow& row = elements[*e];
  const auto& documents = publication.parsed_documents;
  if (row.document >= documents.size() || !documents[row.document]) return {};
  const std::string_view text = documents[row.document]->text();
  // Written as a subtraction after the offset check, so that a large offset plus length cannot
  // wrap round and pass.
  if (row.span.offset > text.size() || row.span.len > text.size() - row.span.offset) return {};
  std::string out;
  for (const char c : text.substr(row.span.offset, row.span.len)) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // Leading blanks are dropped and a run of blanks or line ends shrinks to one space; trailing
    // spaces and semicolons are removed after the loop. `part  a : A ;` becomes `part a : A`.
    // Blanks inside quoted names and comments shrink too.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

// Tries three sources in order: the declared name, the name implied at lowering, and the effective
// name found by resolution. An implied name whose text cannot be looked up falls through to the
// next source.
std::optional<std::string> element_name_query(const SemanticPublication& publication, std::uint32_t ordinal) {
  if (const auto name = publication::publication_element_declared_name(publication, ordinal)) {
    return std::string(*name);
  }
  const auto e = publication::element_of_ordinal(publication, ordinal);
  const auto& details = publication.model().tables.details;
  if (!e || *e >= details.size()) return std::nullopt;
  if (const auto& implied = details[*e].rare().implied_name) {
    if (const auto text = publication.model().texts.text(*implied)) return std::string(*text);
  }
  // A feature without a name of its own takes the name of the feature it
  // redefines (`attribute redefines mass` is `mass`).
  const auto& effective = publication.index().resolution->effective_names;
  if (*e < effective.size() && effective[*e].name_state == resolve::NameSlot::Named) {
    // An empty effective name counts as none, so the caller gets `nullopt` and not a blank label.
    if (const auto text = publication.model().texts.text(effective[*e].name); text && !text->empty()) {
      return std::string(*text);
    }
  }
  return std::nullopt;
}

// Gathers the outcomes of all feature typings into one status: 1 all resolved, 2 some resolved, 3
// ambiguous, 4 unresolved, 5 pending only, 7 publication incomplete. An element without a typing
// keeps the status it was constructed with.
NodeTyping element_typing(const SemanticPublication& publication, lower::ElementIdx element) {
  namespace impl = element_queries_impl;
  NodeTyping out;
  if (publication.incomplete()) {
    out.status = 7;
    return out;
  }
  bool any = false;
  bool ambiguous = false;
  bool unresolved = false;
  bool unsupported = false;
  std::vector<std::uint32_t> candidates;
  impl::for_each_reference(publication, element, [&](std::uint32_t r, const lower::ReferenceRow& row) {
    if (row.kind != ReferenceKind::FeatureTyping) return;
    any = true;
    const resolve::ReferenceOutcome* outcome = impl::outcome_of(publication, r);
    if (outcome == nullptr) {
      unresolved = true;
      return;
    }
    switch (outcome->tag) {
      case impl::ReferenceOutcomeTag::Resolved:
        // A resolved target without an ordinal counts as unresolved, so 0 never enters `types`.
        if (const std::uint32_t o = impl::ordinal_of(publication, outcome->target); o != 0) {
          out.types.push_back(o);
        } else {
          unresolved = true;
        }
        break;
      case impl::ReferenceOutcomeTag::Ambiguous: {
        ambiguous = true;
        const auto more = impl::candidate_ordinals(publication, *outcome);
        candidates.insert(candidates.end(), more.begin(), more.end());
        break;
      }
      case impl::ReferenceOutcomeTag::Pending: unsupported = true; break;
      default: unresolved = true; break;
    }
  });
  if (!any) return out;
  const bool failed = ambiguous || unresolved || unsupported;
  // One resolved type outranks the failures, and the candidates are then dropped: 12 resolved
  // beside an ambiguous 20 or 21 gives status 2 with types 12. Without the 12 it is status 3 and
  // `types` holds 20 and 21, so the status must be read before the list is taken as actual types.
  if (!out.types.empty()) {
    out.status = failed ? 2 : 1;
  } else if (ambiguous) {
    out.status = 3;
    out.types = std::move(candidates);
  } else if (unresolved) {
    out.status = 4;
  } else {
    out.status = 5;
  }
  return out;
}

}  // namespace velmar::sysml_resolution::model::diagram
