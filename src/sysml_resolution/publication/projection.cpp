/*
 * Turns a resolved publication into projection records: one for each element chosen, and one for
 * each connector, with elements named by ordinal instead of by table row. ProjectionTables gathers
 * the lookups the helpers share, for the whole model or narrowed to one element, and
 * `build_record` reads them to fill a record. A walk first sorts and chooses the elements, which
 * may leave their relationship resolutions in a memo, then builds the records from tables and
 * memo, and takes the connectors last. A query for one element skips the choosing and uses the
 * narrowed tables. Ordinal 0 marks an element that cannot be addressed, and no record is built for
 * one.
 */
#include "velmar/sysml_resolution/publication/projection.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <tuple>
#include <utility>

#include "lower/codes.hpp"
#include "lower/vocabulary.hpp"
#include "publication_index/values.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "publication/orderings.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"

namespace velmar::sysml_resolution::model {

namespace {

using lower::ElementIdx;
using lower::ElementKind;
using lower::ReferenceIdx;
using lower::ReferenceKind;
using publication::SemanticPublication;
using resolve::ReferenceOutcome;
using resolve::ReferenceOutcomeTag;

// The source kind that `referenced_closure` and `choose` treat apart from the other libraries. The
// codes are the ones `model_projection_envelope` counts documents by: 0 workspace, 1 standard
// library, 3 external, and library for the rest.
constexpr std::uint8_t kStandardLibrary = 1;

// The source domain of the element's document. A document without a position entry, or a domain
// above 3, gives 2, the plain library kind: a stored 7 becomes 2. Such an element is therefore
// neither taken for a workspace element (0) nor left out as a standard-library one (1). `e` must
// be a valid row.
std::uint8_t source_kind_of(const SemanticPublication& p, ElementIdx e) {
  const auto& positions = p.model().positions;
  const lower::DocumentIdx document = p.model().tables.elements[e].document;
  if (document >= positions.size()) return 2;
  const std::uint8_t kind = positions[document].source_domain;
  return kind <= 3 ? kind : 2;
}

// The declared name's range for a named element, the declaration's for an
// unnamed one; none when it cannot be placed.
std::optional<ProjectedLocation> element_location(const SemanticPublication& p, ElementIdx e) {
  const lower::ElementRow& row = p.model().tables.elements[e];
  if (row.document >= p.model().positions.size()) return std::nullopt;
  std::optional<syntax::TextRange> range;
  if (row.name_state == lower::NameState::Interned) {
    const auto& names = p.index().documents.name_ranges;
    // A named element whose name range is not held stays without a range. There is no fall back to
    // the declaration, so `sorted_elements` leaves the element out of the listing and
    // `build_record` gives no record for it.
    if (e < names.size()) range = names[e];
  } else {
    range = syntax::range_of_bytes(p.model().positions[row.document].line_index, row.span.offset, row.span.len);
  }
  if (!range) return std::nullopt;
  // Document handles count from one, which leaves 0 free for "no document": document row 0 is
  // written as handle 1, and `listing_less_by_uri` takes the one off again before it looks up the
  // URI.
  return ProjectedLocation{row.document + 1, range->start_line, range->start_character, range->end_line,
                           range->end_character};
}

// Unlike `element_location` this gives a location in any case, because an expression node is
// written with one whether or not it can be placed. The document handle is set first; when the
// document has no positions, or the bytes do not map to a range, the line and character fields
// keep their defaults.
ProjectedLocation span_location(const SemanticPublication& p, lower::DocumentIdx document, const lower::Span& span) {
  ProjectedLocation location;
  location.document = document + 1;
  if (document >= p.model().positions.size()) return location;
  if (auto range = syntax::range_of_bytes(p.model().positions[document].line_index, span.offset, span.len)) {
    location.start_line = range->start_line;
    location.start_character = range->start_character;
    location.end_line = range->end_line;
    location.end_character = range->end_character;
  }
  return location;
}

// Copies the text into a string of its own, so a record can outlive the publication's text pool.
// An id the pool has no text for gives none, not an empty string.
std::optional<std::string> pool_text(const SemanticPublication& p, lower::TextId id) {
  if (auto text = p.model().texts.text(id)) return std::string(*text);
  return std::nullopt;
}

// What the projection reads of the publication more than once: built once
// over every element for a walk, or only what one element's record reads
// (`focus`), so that a single record costs a pass over a few tables rather
// than the tables of the whole model.
struct ProjectionTables {
  // Held by reference, and `uris` holds views of its document identities, so the publication must
  // outlive the tables.
  const SemanticPublication& p;
  std::vector<std::string_view> uris;
  /// (element, annotation link) for every element a link's metadata may
  /// annotate: the link's annotated element and each element an about
  /// reference of its metadata is resolved to; sorted, so each element's
  /// links stand together in link order. For one element, its own only.
  std::vector<std::pair<ElementIdx, std::uint32_t>> annotation_candidates;
  /// Filter conditions by owner (for one element: it alone, if filtered).
  std::set<ElementIdx> filtered;
  /// The elements of "unsupported" evaluation records, sorted: the
  /// per-element lookup passes over those records. For one element: it and
  /// the element that gives its value, where listed.
  std::vector<ElementIdx> unsupported;

  // The whole-model form: `focus_` stays empty, and that is what the accessors test to read the
  // per-element vectors instead of the focus fields. The vectors are sized by the element count,
  // so a valid row can index them directly.
  explicit ProjectionTables(const SemanticPublication& publication) : p(publication) {
    const auto& model = p.model();
    for (const auto& document : model.positions) uris.emplace_back(document.identity);
    multiplicity_of_ = lower::element_multiplicity(model);
    const std::size_t n = model.tables.elements.size();
    collect_annotation_candidates(std::nullopt);
    // UINT32_MAX marks an element without an annotation. The rows are read in ascending order and
    // a filled slot is left alone, so the lowest row wins: annotation rows 4 and 9 for one element
    // give 4.
    annotation_of_.assign(n, UINT32_MAX);
    const auto& annotations = model.tables.textual_annotations;
    for (std::uint32_t i = 0; i < annotations.size(); ++i) {
      const ElementIdx element = annotations[i].element;
      if (element < n && annotation_of_[element] == UINT32_MAX) annotation_of_[element] = i;
    }
    for (const auto& condition : model.tables.filter_conditions) filtered.insert(condition.owner);
    name_state_.assign(n, 0);
    names_.resize(n);
    for (const evaluate::ValueEvaluation& record : p.index().value_evaluations->values) {
      if (record.status == evaluate::EvaluationStatus::Unsupported) unsupported.push_back(record.element);
    }
    // `has_expression` and `only_unsupported` search this list with `binary_search`, which needs
    // it sorted.
    std::sort(unsupported.begin(), unsupported.end());
    unsupported.erase(std::unique(unsupported.begin(), unsupported.end()), unsupported.end());
  }

  /// What the record of `focus` reads, and nothing of other elements.
  ProjectionTables(const SemanticPublication& publication, ElementIdx focus) : p(publication), focus_(focus) {
    const auto& model = p.model();
    for (const auto& document : model.positions) uris.emplace_back(document.identity);
    const auto& elements = model.tables.elements;
    // The owned multiplicity with the smallest span offset, the lower index
    // on ties, as `lower::element_multiplicity` chooses it.
    for (const std::uint32_t child : children(focus)) {
      if (child >= elements.size()) continue;
      const ElementKind kind = elements[child].kind;
      if (kind != ElementKind::KermlMultiplicity && kind != ElementKind::KermlMultiplicityRange) continue;
      // Owned multiplicities at row 7, offset 40, and row 9, offset 12, give row 9. With both at
      // offset 12 row 7 wins, whichever of the two is met first. A choice that differed from the
      // whole-model one would make the single record disagree with the walk's.
      if (!focus_multiplicity_ || elements[child].span.offset < elements[*focus_multiplicity_].span.offset ||
          (elements[child].span.offset == elements[*focus_multiplicity_].span.offset && child < *focus_multiplicity_)) {
        focus_multiplicity_ = child;
      }
    }
    collect_annotation_candidates(focus);
    // The first annotation of each owned element.
    for (const std::uint32_t child : children(focus)) child_annotations_.emplace_back(child, UINT32_MAX);
    // Must stand before the scan of the annotations, which finds a child by `lower_bound`;
    // `annotation_of` searches the same sorted list later.
    std::sort(child_annotations_.begin(), child_annotations_.end());
    const auto& annotations = model.tables.textual_annotations;
    if (!child_annotations_.empty()) {
      for (std::uint32_t i = 0; i < annotations.size(); ++i) {
        // Zero is the smallest second part, so the probe lands on the element's entry whatever
        // that entry holds: {5, 0} sorts before both {5, 3} and {5, UINT32_MAX}. A slot that no
        // longer holds UINT32_MAX has its first annotation already, and later rows pass it by.
        const auto found = std::lower_bound(child_annotations_.begin(), child_annotations_.end(),
                                            std::pair<ElementIdx, std::uint32_t>{annotations[i].element, 0});
        if (found != child_annotations_.end() && found->first == annotations[i].element && found->second == UINT32_MAX) {
          found->second = i;
        }
      }
    }
    for (const auto& condition : model.tables.filter_conditions) {
      if (condition.owner == focus) filtered.insert(focus);
    }
    const auto& links = p.index().resolved_expressions.value_expressions;
    // `evaluation_of` falls back to the element that gives the focus its value, so the unsupported
    // records of that element are collected as well. Without them the single record could not
    // report "unsupported" in a case where the walk does.
    const std::optional<ElementIdx> value = focus < links.size() ? links[focus] : std::nullopt;
    for (const evaluate::ValueEvaluation& record : p.index().value_evaluations->values) {
      if (record.status != evaluate::EvaluationStatus::Unsupported) continue;
      if (record.element == focus || (value && record.element == *value)) unsupported.push_back(record.element);
    }
    std::sort(unsupported.begin(), unsupported.end());
    unsupported.erase(std::unique(unsupported.begin(), unsupported.end()), unsupported.end());
  }

  // Positions in the reference table. The helpers that read them compare each with the table's
  // size before they index it.
  [[nodiscard]] std::span<const std::uint32_t> references(ElementIdx e) const {
    return p.index().elements->references_by_element.row(e);
  }
  /// The annotation links whose metadata may annotate `e`, in link order.
  [[nodiscard]] std::span<const std::pair<ElementIdx, std::uint32_t>> annotation_links_of(ElementIdx e) const {
    // A view into `annotation_candidates`, which must stay unchanged while the span is in use.
    // With candidates (2,0), (5,1), (5,4), (8,0), element 5 gets the two middle ones; the probe's
    // link 0 is the smallest, so the search cannot skip a link of `e`.
    const auto first = std::lower_bound(annotation_candidates.begin(), annotation_candidates.end(),
                                        std::pair<ElementIdx, std::uint32_t>{e, 0});
    auto last = first;
    while (last != annotation_candidates.end() && last->first == e) ++last;
    return {first, last};
  }
  [[nodiscard]] std::span<const std::uint32_t> children(ElementIdx e) const {
    return p.index().elements->children_by_owner.row(e);
  }
  // Rows are the model's own numbering and ordinals are what the records carry. The result is 0
  // for an element that cannot be addressed, which callers test before they write an entry that
  // would need it.
  [[nodiscard]] std::uint32_t ordinal(ElementIdx e) const { return publication::ordinal_of_element(p, e); }
  /// The element's multiplicity (an owned multiplicity element).
  [[nodiscard]] std::optional<ElementIdx> multiplicity_of(ElementIdx e) const {
    // With a focus the multiplicity of that one element is known, and a question about another
    // gives none even if the other owns a multiplicity. `build_record` asks for the record's own
    // element, which is the focus in that case.
    if (focus_) return e == *focus_ ? focus_multiplicity_ : std::nullopt;
    return e < multiplicity_of_.size() ? multiplicity_of_[e] : std::nullopt;
  }
  /// The position of the element's first textual annotation; UINT32_MAX none.
  [[nodiscard]] std::uint32_t annotation_of(ElementIdx e) const {
    // With a focus the answer covers the elements the focus owns, which is what the documentation
    // loop of `build_record` asks for. Another element reads as having no annotation.
    if (!focus_) return e < annotation_of_.size() ? annotation_of_[e] : UINT32_MAX;
    const auto found = std::lower_bound(child_annotations_.begin(), child_annotations_.end(),
                                        std::pair<ElementIdx, std::uint32_t>{e, 0});
    return found != child_annotations_.end() && found->first == e ? found->second : UINT32_MAX;
  }
  /// The memo of effective qualified names: state 0 not built, 1 none, 2
  /// the text.
  [[nodiscard]] std::pair<std::uint8_t&, std::string&> name_memo(ElementIdx e) {
    // Gives references into the memo, so writing through the pair changes the stored name. With a
    // focus, `operator[]` creates a missing slot in state 0 with an empty text; an `unordered_map`
    // keeps references to its elements valid as it grows, so one slot can be read while another is
    // created. Without a focus `e` must be a valid row.
    if (!focus_) return {name_state_[e], names_[e]};
    auto& slot = focus_names_[e];
    return {slot.first, slot.second};
  }

 private:
  // Reads all links even for a single element, since an about reference can attach metadata to an
  // element the link itself does not name. The pairs are candidates and no more:
  // `metadata_annotation_node` decides later whether the link annotates the target.
  void collect_annotation_candidates(std::optional<ElementIdx> only) {
    const auto& links = p.model().tables.annotation_links;
    const auto& rows = p.model().tables.references;
    const auto& outcomes = p.index().resolution->outcomes;
    const auto add = [&](ElementIdx target, std::uint32_t link) {
      if (!only || target == *only) annotation_candidates.emplace_back(target, link);
    };
    for (std::uint32_t i = 0; i < links.size(); ++i) {
      add(links[i].annotated, i);
      // Link 3, written for element 10, with about references resolved to 20 and 21, adds (10,3),
      // (20,3) and (21,3). The pair for 10 is turned away later, because the about part names
      // other elements.
      for (const std::uint32_t r : references(links[i].annotating)) {
        if (r >= rows.size() || rows[r].kind != ReferenceKind::MetadataAnnotationAbout || r >= outcomes.size()) continue;
        if (outcomes[r].tag == ReferenceOutcomeTag::Resolved) add(outcomes[r].target, i);
      }
    }
    // The sort puts the links of one element side by side for `annotation_links_of`. Dropping
    // repeats matters when two about references resolve to the same element, or one to the element
    // the link was written for: the annotation would otherwise be listed twice.
    std::sort(annotation_candidates.begin(), annotation_candidates.end());
    annotation_candidates.erase(std::unique(annotation_candidates.begin(), annotation_candidates.end()),
                                annotation_candidates.end());
  }

  // Set by the one-element constructor alone. It decides which of the two groups of fields below
  // is filled and read.
  std::optional<ElementIdx> focus_;
  // Over every element.
  std::vector<std::optional<ElementIdx>> multiplicity_of_;
  std::vector<std::uint32_t> annotation_of_;
  std::vector<std::uint8_t> name_state_;
  std::vector<std::string> names_;
  // For the focus element: its multiplicity, its owned elements' first
  // annotations (sorted by element) and the names built on its way up.
  std::optional<ElementIdx> focus_multiplicity_;
  std::vector<std::pair<ElementIdx, std::uint32_t>> child_annotations_;
  std::unordered_map<ElementIdx, std::pair<std::uint8_t, std::string>> focus_names_;
};

// Maps a resolution outcome to the published states: 0 resolved, 1 ambiguous, 2 unresolved, 3 for
// the remaining outcomes. A resolved target without an ordinal stays in state 0 with target 0;
// `annotation_reference_state` handles that case differently.
ProjectedReference outcome_state(const ProjectionTables& t, const ReferenceOutcome& outcome) {
  ProjectedReference out;
  switch (outcome.tag) {
    case ReferenceOutcomeTag::Resolved:
      out.state = 0;
      out.target = t.ordinal(outcome.target);
      break;
    case ReferenceOutcomeTag::Ambiguous: {
      out.state = 1;
      const auto& candidates = t.p.index().resolution->candidates;
      for (std::uint32_t i = 0; i < outcome.candidate_count; ++i) {
        // Summed in 64 bits so that it cannot wrap before the bound test. In 32 bits a first
        // candidate of 4294967295 plus 1 would become 0, pass the test and name an unrelated
        // candidate.
        const std::uint64_t at = std::uint64_t{outcome.first_candidate} + i;
        if (at < candidates.size()) out.candidates.push_back(t.ordinal(candidates[at]));
      }
      break;
    }
    case ReferenceOutcomeTag::Unresolved:
      out.state = 2;
      break;
    default:
      out.state = 3;
      break;
  }
  return out;
}

// A reference without a stored outcome gives a default-constructed reference.
ProjectedReference reference_state(const ProjectionTables& t, ReferenceIdx r) {
  const auto& outcomes = t.p.index().resolution->outcomes;
  if (r >= outcomes.size()) return {};
  return outcome_state(t, outcomes[r]);
}

// The references of one kind an element holds, in row order (the row is
// sorted by kind).
std::vector<ReferenceIdx> references_of_kind(const ProjectionTables& t, ElementIdx e,
                                             std::initializer_list<ReferenceKind> kinds) {
  std::vector<ReferenceIdx> out;
  const auto& rows = t.p.model().tables.references;
  for (const std::uint32_t r : t.references(e)) {
    if (r >= rows.size()) continue;
    // The result follows the element's row and not the order of `kinds`. `declared_type_of` and
    // the exposure part of `build_record` take the front of the result, so that order decides
    // which reference speaks for the element.
    if (std::find(kinds.begin(), kinds.end(), rows[r].kind) != kinds.end()) out.push_back(r);
  }
  return out;
}

// Folds the references of the given kinds into one outcome: 1 when they all resolved, 2 when some
// did. With no target at all, ambiguous (4) goes before unresolved (3), and that before
// unsupported (5). One resolved and one unresolved reference give 2 with one target; one ambiguous
// and one unresolved give 4 with the candidates of the first. An element without such references
// keeps the default outcome.
ProjectedResolution resolution_of(const ProjectionTables& t, ElementIdx e, std::initializer_list<ReferenceKind> kinds) {
  ProjectedResolution out;
  const std::vector<ReferenceIdx> references = references_of_kind(t, e, kinds);
  if (references.empty()) return out;
  bool any_ambiguous = false;
  bool any_unresolved = false;
  bool any_unsupported = false;
  for (const ReferenceIdx r : references) {
    ProjectedReference state = reference_state(t, r);
    if (state.state == 0) {
      out.targets.push_back(state.target);
    } else if (state.state == 1) {
      any_ambiguous = true;
      out.candidates.insert(out.candidates.end(), state.candidates.begin(), state.candidates.end());
    } else if (state.state == 2) {
      any_unresolved = true;
    } else {
      any_unsupported = true;
    }
  }
  const bool any_failed = any_ambiguous || any_unresolved || any_unsupported;
  if (!out.targets.empty()) {
    out.outcome = any_failed ? 2 : 1;
  } else if (any_ambiguous) {
    out.outcome = 4;
  } else if (any_unresolved) {
    out.outcome = 3;
  } else {
    // Reached when each reference was in state 3: the list is not empty, and the other three
    // states have been ruled out.
    out.outcome = 5;
  }
  return out;
}

// The four resolutions an element's relationships take; the referenced
// closure and the record read the same ones.
struct FourResolutions {
  ProjectedResolution typing;
  ProjectedResolution specialization;
  ProjectedResolution subsetting;
  ProjectedResolution redefinition;
};

FourResolutions four_resolutions(const ProjectionTables& t, ElementIdx e) {
  FourResolutions out;
  out.typing = resolution_of(t, e, {ReferenceKind::FeatureTyping});
  out.specialization = resolution_of(t, e, {ReferenceKind::Specialization});
  // Reference subsettings count as subsettings. `effective_types_of` groups the two kinds in the
  // same way, so the first step from an element and the later ones follow the same sort of link.
  out.subsetting = resolution_of(t, e, {ReferenceKind::Subsetting, ReferenceKind::ReferenceSubsetting});
  out.redefinition = resolution_of(t, e, {ReferenceKind::Redefinition});
  return out;
}

// The relationships at both ends of an element, authored and implied: its
// resolved references and the references resolved to it, then the implied
// relationships that leave it and reach it. Kinds without a display name
// (imports, endpoints, units) and peers without an ordinal give no row;
// each list is sorted by kind text, peer ordinal, then provenance (authored
// first), one row per such triple.
// The conjugated port definition a port definition owns (the last, should
// there be more than one).
std::optional<ElementIdx> conjugated_definition_of(const ProjectionTables& t, ElementIdx port) {
  const auto& elements = t.p.model().tables.elements;
  std::optional<ElementIdx> found;
  for (const std::uint32_t c : index::index_range_row(t.p.index().elements->children_by_owner, port)) {
    // No early exit, so a later child replaces an earlier one. `relationship_rows` compares
    // against this result to keep both ends of a conjugated typing in agreement.
    if (c < elements.size() && elements[c].kind == ElementKind::ConjugatedPortDef) found = c;
  }
  return found;
}

// Whether a reference row is a typing written as a conjugation ("~P").
bool conjugated_typing_row(const lower::ReferenceRow& row) {
  return row.kind == ReferenceKind::FeatureTyping && row.clause_bytes[0] == 1;
}

// The conjugated port definitions a feature is typed by through typings
// written "~P": the one P owns, for each such typing resolved to P.
template <class F>
void for_conjugated_typings(const ProjectionTables& t, ElementIdx e, F&& f) {
  const auto& references = t.p.model().tables.references;
  const auto& outcomes = t.p.index().resolution->outcomes;
  for (const std::uint32_t r : t.p.index().elements->references_by_element.row(e)) {
    if (r >= references.size() || r >= outcomes.size() || !conjugated_typing_row(references[r])) continue;
    if (!outcomes[r].is_resolved()) continue;
    // Nothing is called for a P that owns no conjugated definition. Two typings "~P" call `f`
    // twice with the same element, so the callers drop repeats themselves: `relationship_rows`
    // after its sort, `effective_types_of` through its set of listed types.
    if (const auto conjugated = conjugated_definition_of(t, outcomes[r].target)) f(*conjugated);
  }
}

// A relationship shows up once from each end: a reference from A resolved to B becomes an outgoing
// row for B in the call for A, and an incoming row for A in the call for B. The rows are appended
// to the lists first, and each list is then sorted and cleared of repeats as a whole.
void relationship_rows(const ProjectionTables& t, ElementIdx e, std::vector<RelationshipEntry>& incoming,
                       std::vector<RelationshipEntry>& outgoing) {
  const auto& built = t.p.index();
  const auto& references = t.p.model().tables.references;
  const auto& outcomes = built.resolution->outcomes;
  const auto& implied = built.resolution->implied_relationships;
  const auto add = [&](std::vector<RelationshipEntry>& list, ReferenceKind kind, ElementIdx peer, bool is_implied) {
    const std::string_view name = index::relationship_display_name(static_cast<std::uint8_t>(kind));
    if (name.empty()) return;
    const std::uint32_t ordinal = t.ordinal(peer);
    if (ordinal == 0) return;
    list.push_back({std::string(name), is_implied, ordinal});
  };
  for (const std::uint32_t r : built.elements->references_by_element.row(e)) {
    if (r < references.size() && r < outcomes.size() && outcomes[r].is_resolved()) {
      add(outgoing, references[r].kind, outcomes[r].target, false);
    }
  }
  // These rows are already grouped by the element the reference resolved to, so the outcome is not
  // tested again. The peer is the element that holds the reference.
  for (const std::uint32_t r : index::index_range_row(built.reference_rows(), e)) {
    if (r < references.size()) add(incoming, references[r].kind, references[r].element, false);
  }
  const index::ImpliedRelationRows& rows = built.implied_rows();
  for (const std::uint32_t at : index::index_range_row(rows.by_source, e)) {
    if (at < implied.size()) add(outgoing, implied[at].kind, implied[at].target, true);
  }
  for (const std::uint32_t at : index::index_range_row(rows.by_target, e)) {
    if (at < implied.size()) add(incoming, implied[at].kind, implied[at].source, true);
  }
  // A feature typed "~P" is typed by P's conjugated definition too.
  for_conjugated_typings(t, e, [&](ElementIdx conjugated) {
    add(outgoing, ReferenceKind::FeatureTyping, conjugated, true);
  });
  const auto& elements = t.p.model().tables.elements;
  // The other end of the rows just added. A typing "~P" resolves to P and not to the definition P
  // owns, so the incoming rows are taken from the references resolved to the owner. The comparison
  // picks the same definition the outgoing rows lead to: where a port owns two, the last gets the
  // rows and the first gets none.
  if (elements[e].kind == ElementKind::ConjugatedPortDef && elements[e].owner &&
      conjugated_definition_of(t, *elements[e].owner) == e) {
    for (const std::uint32_t r : index::index_range_row(built.reference_rows(), *elements[e].owner)) {
      if (r < references.size() && conjugated_typing_row(references[r])) {
        add(incoming, ReferenceKind::FeatureTyping, references[r].element, true);
      }
    }
  }
  for (std::vector<RelationshipEntry>* list : {&incoming, &outgoing}) {
    // The key covers the three fields `add` fills, so equal rows end up side by side, as `unique`
    // needs. Two authored typings to ordinal 7 leave one row. An authored and an implied one leave
    // two, the authored first because false sorts before true.
    const auto key = [](const RelationshipEntry& x) { return std::tie(x.kind, x.peer, x.implied); };
    std::stable_sort(list->begin(), list->end(),
                     [&](const RelationshipEntry& a, const RelationshipEntry& b) { return key(a) < key(b); });
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
}

// A bound carries its number for the Integer class alone; for another class 0 is written in place
// of whatever the lowered range holds. The two flags come from `detail`, so `connector_of` can
// pass a default detail where a range stands without an element of its own.
ProjectedMultiplicity multiplicity_of(const lower::LoweredMultiplicityRange& range, const lower::ElementDetail& detail) {
  const auto bound = [](lower::BoundClass c, std::int64_t value) {
    return ProjectedBound{static_cast<std::uint8_t>(c), c == lower::BoundClass::Integer ? value : 0};
  };
  ProjectedMultiplicity out;
  out.lower = bound(range.lower_class, range.lower_value);
  out.upper = bound(range.upper_class, range.upper_value);
  out.ordered = detail.is_ordered;
  out.nonunique = detail.is_nonunique;
  return out;
}

// The place of a flag in the array is its published code, so a flag inserted or moved would
// renumber those after it. `is_abstract` is 0, `is_ordered` 15 and `is_nonunique` 16: an abstract,
// ordered element gives {0, 15}. The codes come out in ascending order.
std::vector<std::uint8_t> modifiers_of(const lower::ElementDetail& d) {
  const bool flags[] = {d.is_abstract, d.is_variation, d.is_individual, d.is_derived,  d.is_end,  d.is_reference,
                        d.is_constant, d.is_event,     d.is_standard,   d.is_all,      d.is_composite,
                        d.is_portion,  d.is_variable,  d.is_member,     d.is_parallel, d.is_ordered,
                        d.is_nonunique};
  std::vector<std::uint8_t> out;
  for (std::uint8_t code = 0; code < std::size(flags); ++code) {
    if (flags[code]) out.push_back(code);
  }
  return out;
}

// Each kind is mapped by name, so the published codes do not depend on the enum's own numbering. A
// value outside the enum ends as 6, the code of a group.
std::uint8_t node_kind_code(index::ResolvedNodeKind kind) {
  switch (kind) {
    case index::ResolvedNodeKind::Invocation: return 0;
    case index::ResolvedNodeKind::Sequence: return 1;
    case index::ResolvedNodeKind::Cast: return 2;
    case index::ResolvedNodeKind::Literal: return 3;
    case index::ResolvedNodeKind::Reference: return 4;
    case index::ResolvedNodeKind::Operator: return 5;
    case index::ResolvedNodeKind::Group: return 6;
  }
  return 6;
}

// The expression of `owner`'s slot. A root node without a span of its own
// (a lone literal or name) is placed at its element's declaration, which is
// the expression's text, rather than at the document's first character.
ProjectedExpression expression_of_slot(const ProjectionTables& t, const index::ResolvedExpression& slot,
                                       ElementIdx owner) {
  ProjectedExpression out;
  // 1 for a built expression, 2 for a slot in another status. An element without a slot does not
  // get here: `expression_of` returns a default record for it.
  out.outcome = slot.status == index::expression_status::kBuilt ? 1 : 2;
  const auto tag = static_cast<std::uint64_t>(slot.type.tag);
  // Tags above 4 are written as 4. The element types are listed for typings 1 and 3 alone, and one
  // without an ordinal is written as 0 and keeps its place in the list.
  out.typing = tag <= 4 ? static_cast<std::uint8_t>(tag) : 4;
  if (out.typing == 1 || out.typing == 3) {
    for (const ElementIdx e : slot.type.types) out.typing_elements.push_back(t.ordinal(e));
  }
  if (slot.has_root) out.root = slot.root;
  if (!slot.nodes) return out;
  const index::ResolvedNodes& list = *slot.nodes;
  // Bounded by the list as well as by the slot: a count of 6 over a list of 10 nodes writes the
  // first 6, and a count larger than the list cannot read past its end. Nodes are written in list
  // order without gaps, so a node keeps its position in the record.
  const std::size_t count = std::min<std::size_t>(list.nodes.size(), slot.node_count);
  out.nodes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const index::ResolvedNode& node = list.nodes[i];
    ProjectedExpressionNode n;
    n.kind = node_kind_code(node.kind);
    const auto children = list.children_of(node);
    switch (node.kind) {
      case index::ResolvedNodeKind::Invocation:
        if (!children.empty()) {
          // The first child and the rest go to different fields: children {4, 7, 9} give number 4
          // and positions {7, 9}. The empty test matters, since `front()` and `begin() + 1` need
          // at least one child.
          n.number = children.front();
          n.positions.assign(children.begin() + 1, children.end());
        }
        break;
      case index::ResolvedNodeKind::Cast:
        if (!children.empty()) n.number = children[0];
        if (children.size() > 1) n.metaclass = children[1];
        break;
      case index::ResolvedNodeKind::Literal:
        // The payload is a position in a table that depends on the node's kind, `literals` here
        // and `references` in the next case. One past the end leaves the node's fields at their
        // defaults, and the node is still written.
        if (node.payload < list.literals.size()) n.value = list.literals[node.payload];
        break;
      case index::ResolvedNodeKind::Reference:
        if (node.payload < list.references.size()) {
          const index::ResolvedReference& reference = list.references[node.payload];
          n.authored = reference.text;
          if (reference.target) n.target = t.ordinal(*reference.target);
        }
        break;
      case index::ResolvedNodeKind::Operator:
        n.op = static_cast<std::uint8_t>(node.op);
        n.positions.assign(children.begin(), children.end());
        break;
      case index::ResolvedNodeKind::Sequence:
      case index::ResolvedNodeKind::Group:
        n.positions.assign(children.begin(), children.end());
        break;
    }
    lower::Span span = node.span;
    if (span == lower::Span{} && slot.has_root && i == slot.root && owner < t.p.model().tables.elements.size()) {
      const lower::ElementRow& row = t.p.model().tables.elements[owner];
      // Offsets mean something within their own document alone. When the owner is declared in
      // another document than the slot's, its span would point at unrelated text, so the empty
      // span is kept.
      if (row.document == slot.document) span = row.span;
    }
    n.location = span_location(t.p, slot.document, span);
    out.nodes.push_back(std::move(n));
  }
  return out;
}

// The pointer leads into the publication and is valid as long as that is. A row past the table and
// an element without an expression both give null.
const index::ResolvedExpression* slot_of(const ProjectionTables& t, ElementIdx e) {
  const auto& slots = t.p.index().resolved_expressions.expressions;
  if (e >= slots.size() || !slots[e]) return nullptr;
  return &*slots[e];
}

ProjectedExpression expression_of(const ProjectionTables& t, ElementIdx e) {
  if (const index::ResolvedExpression* slot = slot_of(t, e)) return expression_of_slot(t, *slot, e);
  return {};
}

// The record an element's value is read from: its own, else that of the
// element whose expression gives its value.
const evaluate::ValueEvaluation* evaluation_record_of(const ProjectionTables& t, ElementIdx e) {
  const auto& evaluations = *t.p.index().value_evaluations;
  if (const evaluate::ValueEvaluation* own = evaluate::value_evaluation_of(evaluations, e)) return own;
  const auto& links = t.p.index().resolved_expressions.value_expressions;
  // The link is followed one step and no further. A link back to the element itself is skipped,
  // since the lookup above has just failed for it.
  if (e < links.size() && links[e] && *links[e] != e) return evaluate::value_evaluation_of(evaluations, *links[e]);
  return nullptr;
}

// Whether the element, or the element that gives its value, carries an
// expression at all (a resolved slot, or a retained expression the
// evaluation could not take).
bool has_expression(const ProjectionTables& t, ElementIdx e) {
  const auto holds = [&](ElementIdx x) {
    return slot_of(t, x) != nullptr || std::binary_search(t.unsupported.begin(), t.unsupported.end(), x);
  };
  if (holds(e)) return true;
  const auto& links = t.p.index().resolved_expressions.value_expressions;
  return e < links.size() && links[e] && holds(*links[e]);
}

// Tells that an unsupported record exists, not that there is no other. The name holds in
// `evaluation_of` because that asks only after `evaluation_record_of` has found nothing.
bool only_unsupported(const ProjectionTables& t, ElementIdx e) {
  const auto listed = [&](ElementIdx x) { return std::binary_search(t.unsupported.begin(), t.unsupported.end(), x); };
  if (listed(e)) return true;
  const auto& links = t.p.index().resolved_expressions.value_expressions;
  return e < links.size() && links[e] && listed(*links[e]);
}

// The element's own evaluation: its record's status (with the failure for
// status 7 and the value for "literal" and "evaluated"); an element with an
// expression whose records were all unsupported is "unsupported", one the
// evaluation left without a record "not-run", and only an element without
// any expression "not-applicable".
ProjectedEvaluation evaluation_of(const ProjectionTables& t, ElementIdx e) {
  using evaluate::EvaluationStatus;
  ProjectedEvaluation out;
  if (const evaluate::ValueEvaluation* record = evaluation_record_of(t, e)) {
    // The published state is the enum's own number, which `analysis_of` relies on when it casts
    // the state back.
    out.state = static_cast<std::uint8_t>(record->status);
    if (record->status == EvaluationStatus::Failed) out.reason = record->reason;
    if ((record->status == EvaluationStatus::Literal || record->status == EvaluationStatus::Evaluated) &&
        record->value) {
      out.value = *record->value;
    }
    // A record stands for an expression: it is never "not-applicable".
    if (record->status == EvaluationStatus::NotApplicable) out.state = static_cast<std::uint8_t>(EvaluationStatus::NotRun);
    return out;
  }
  if (!has_expression(t, e)) return out;
  out.state = static_cast<std::uint8_t>(only_unsupported(t, e) ? EvaluationStatus::Unsupported
                                                                : EvaluationStatus::NotRun);
  return out;
}

// A reference inside a metadata annotation: resolved to a ranked element,
// ambiguous (its candidates), unsupported when `none` (there is no such
// reference), unresolved otherwise (a target without an ordinal, a
// reference the resolution left open).
ProjectedReference annotation_reference_state(const ProjectionTables& t, std::optional<ReferenceIdx> r) {
  // 3 is the state `outcome_state` gives for outcomes that are neither resolved, ambiguous nor
  // unresolved.
  if (!r) return ProjectedReference{3, 0, {}};
  const auto& outcomes = t.p.index().resolution->outcomes;
  if (*r >= outcomes.size()) return {};
  const ReferenceOutcome& outcome = outcomes[*r];
  if (outcome.tag == ReferenceOutcomeTag::Resolved) {
    const std::uint32_t ordinal = t.ordinal(outcome.target);
    // `outcome_state` would report such a target as resolved with target 0. Here it becomes a
    // default reference, so a resolved state comes with an ordinal that can be looked up.
    return ordinal != 0 ? ProjectedReference{0, ordinal, {}} : ProjectedReference{};
  }
  if (outcome.tag == ReferenceOutcomeTag::Ambiguous) return outcome_state(t, outcome);
  return {};
}

// The values of the features read in the element as a context, in element
// order: outcome 0 to 7 the evaluation's status, 8 names that cannot be
// mapped into the context, 9 several elements that give the value (the
// candidates), as `binding_record` writes them: an entry naming an element
// without an ordinal is left out.
std::vector<ContextualEvaluationEntry> contextual_evaluations_of(const ProjectionTables& t, ElementIdx e) {
  using evaluate::ContextualInput;
  std::vector<ContextualEvaluationEntry> out;
  // The results go through the stored form, so that those computed here and those read back by
  // `collect_binding_records` are checked and coded by the same function. The key's second part is
  // the feature that was read in the context.
  for (const auto& [key, found] : t.p.index().contextual_evaluations().of_context(e)) {
    StoredContextualEvaluation stored;
    stored.element = key.second;
    stored.authored_element = found->value_element;
    stored.effective_element = found->evaluation_key;
    if (found->input == ContextualInput::NotResolvable) {
      // The input code steers `binding_record`: 6 leads to outcome 8, 5 to outcome 9 with the
      // conflicting elements as candidates, and 0 to the evaluation's status. Status, reason and
      // value are left unset for 5 and 6, where they are not read.
      stored.input = 6;
    } else if (found->input == ContextualInput::Conflict) {
      stored.input = 5;
      stored.rows = found->conflicts;
    } else {
      stored.input = 0;
      stored.status = static_cast<std::uint8_t>(found->status);
      stored.reason = found->reason;
      if (found->value) stored.value = *found->value;
      for (const evaluate::ContextualDependency& dependency : found->dependencies) {
        // The name is written plus one, which leaves 0 free for a dependency without a name: name
        // 0 is stored as 1.
        stored.unbound_inputs.emplace_back(dependency.name ? *dependency.name + 1 : 0, dependency.element);
      }
    }
    if (auto entry = binding_record(t.p, stored)) out.push_back(std::move(*entry));
  }
  return out;
}

// The metaclasses whose elements are analysed: constraints, assertions,
// requirements, analysis and verification cases.
bool is_analysed_metaclass(std::uint8_t metaclass) {
  static const std::set<std::uint8_t> analysed = [] {
    std::set<std::uint8_t> out;
    for (const std::string_view name : {"ConstraintUsage", "AssertConstraintUsage", "RequirementDefinition",
                                        "RequirementUsage", "AnalysisCaseDefinition", "AnalysisCaseUsage",
                                        "VerificationCaseDefinition", "VerificationCaseUsage"}) {
      out.insert(sysml_source::kind_from_name(name));
    }
    // A name the metaclass vocabulary lacks would put the unknown code into the set, and elements
    // of unknown metaclass would then count as analysed. The set is built on the first call and
    // shared from then on; initialisation of a local static is thread-safe.
    out.erase(sysml_source::kUnknownMetaclass);
    return out;
  }();
  return analysed.contains(metaclass);
}

// An analysed element's verdict from its expression's evaluation: a Boolean
// value passes or fails, another value is computed, a value that did not
// settle says why; every other element is not applicable.
ProjectedAnalysis analysis_of(std::uint8_t metaclass, const ProjectedEvaluation& evaluation) {
  using evaluate::EvaluationStatus;
  ProjectedAnalysis out;
  if (!is_analysed_metaclass(metaclass)) return out;
  // The evaluation statuses use 0 to 7, and the codes given here start at 8, so the two cannot
  // collide. A status without a case of its own passes through as the code. A Boolean false gives
  // 10 with `passed` false, a computed 42 gives 11 with the value, and a failure keeps its status
  // and takes the reason along.
  switch (static_cast<EvaluationStatus>(evaluation.state)) {
    case EvaluationStatus::NotApplicable: out.code = 8; break;
    case EvaluationStatus::NotRun: out.code = 9; break;
    case EvaluationStatus::Literal:
    case EvaluationStatus::Evaluated:
      if (evaluation.value.kind == evaluate::EvaluatedValue::Kind::Boolean) {
        out.code = 10;
        out.passed = evaluation.value.boolean;
      } else {
        out.code = 11;
        out.value = evaluation.value;
      }
      break;
    default:
      out.code = evaluation.state;
      if (static_cast<EvaluationStatus>(evaluation.state) == EvaluationStatus::Failed) out.reason = evaluation.reason;
      break;
  }
  return out;
}

// Stops at the first match in the element's row, the same reference that `references_of_kind`
// would put in front.
std::optional<ReferenceIdx> first_reference_of_kind(const ProjectionTables& t, ElementIdx e, ReferenceKind kind) {
  const auto& rows = t.p.model().tables.references;
  for (const std::uint32_t r : t.references(e)) {
    if (r < rows.size() && rows[r].kind == kind) return r;
  }
  return std::nullopt;
}

// A feature of a metadata body that redefines a feature: what it redefines,
// the expression of its value (that of its value's expression element when
// it has one, else its own) and the same for its own features. None
// without a redefinition or an ordinal.
std::optional<MetadataBodyItem> redefinition_node(const ProjectionTables& t, ElementIdx e) {
  const auto redefinition = first_reference_of_kind(t, e, ReferenceKind::Redefinition);
  // A feature turned away here takes its whole subtree with it: redefinitions further down are not
  // searched for, as the recursion goes through items that were accepted.
  if (!redefinition || t.ordinal(e) == 0) return std::nullopt;
  MetadataBodyItem item;
  item.redefines = annotation_reference_state(t, redefinition);
  const auto& values = t.p.index().resolved_expressions.value_expressions;
  const ElementIdx value = e < values.size() && values[e] ? *values[e] : e;
  item.value = expression_of(t, value);
  for (const std::uint32_t child : t.children(e)) {
    if (auto nested = redefinition_node(t, child)) item.nested.push_back(std::move(*nested));
  }
  return item;
}

// The annotation of `target` by the metadata of one annotation link. A
// metadata element whose about part names elements annotates those
// elements only; one without a resolved about reference annotates the
// element it was written for. None without an ordinal or a location.
std::optional<MetadataAnnotationEntry> metadata_annotation_node(const ProjectionTables& t,
                                                                const lower::AnnotationLink& link, ElementIdx target) {
  const ElementIdx m = link.annotating;
  const std::vector<ReferenceIdx> about = references_of_kind(t, m, {ReferenceKind::MetadataAnnotationAbout});
  const auto& outcomes = t.p.index().resolution->outcomes;
  bool about_target = false;
  bool about_other = false;
  for (const ReferenceIdx r : about) {
    if (r >= outcomes.size() || outcomes[r].tag != ReferenceOutcomeTag::Resolved) continue;
    (outcomes[r].target == target ? about_target : about_other) = true;
  }
  // With an about part that resolves to 20, target 20 is accepted and target 10, for which the
  // link was written, is refused. When no about reference resolves, 10 is accepted. Naming the
  // target among others is enough, so metadata about 20 and 21 annotates both.
  if (!about_target && (about_other || link.annotated != target)) return std::nullopt;
  if (t.ordinal(m) == 0) return std::nullopt;
  const auto location = element_location(t.p, m);
  if (!location) return std::nullopt;
  MetadataAnnotationEntry out;
  // The published form is not the link's flag: flag 2, the metadata member, becomes form 1, and
  // flag 1 becomes form 2.
  out.form = link.flag == 0 ? 0 : link.flag == 2 ? 1 : 2;
  // A metadata member names its definition as a typing, a prefix as an
  // annotation.
  out.definition = annotation_reference_state(
      t, first_reference_of_kind(t, m, link.flag == 2 ? ReferenceKind::FeatureTyping : ReferenceKind::MetadataAnnotation));
  // About references that did not resolve are listed too, with their state, although they had no
  // say in the decision above.
  for (const ReferenceIdx r : about) out.about.push_back(annotation_reference_state(t, r));
  for (const std::uint32_t child : t.children(m)) {
    if (auto item = redefinition_node(t, child)) out.body.push_back(std::move(*item));
  }
  out.location = *location;
  return out;
}

// Keeps the metadata element's ordinal beside its entry: the sort needs it to order entries at the
// same location, and `build_record` writes it to a list of its own.
struct PlacedAnnotation {
  MetadataAnnotationEntry entry;
  std::uint32_t ordinal = 0;
};

bool listing_less(const ProjectionTables& t, const ProjectedLocation& a, std::uint32_t ao, const ProjectedLocation& b,
                  std::uint32_t bo);

// The metadata annotations of an element, by location (document URI,
// range, the metadata element's ordinal); none for an element without an
// ordinal or in a publication that did not converge.
std::vector<PlacedAnnotation> element_relation_records(const ProjectionTables& t, ElementIdx e) {
  std::vector<PlacedAnnotation> out;
  if (t.p.incomplete() || t.ordinal(e) == 0) return out;
  const auto& links = t.p.model().tables.annotation_links;
  for (const auto& [element, link] : t.annotation_links_of(e)) {
    // `link` is a position that `collect_annotation_candidates` took from this same table, so it
    // is in range. Refused candidates drop out here.
    if (auto entry = metadata_annotation_node(t, links[link], e)) {
      out.push_back({std::move(*entry), t.ordinal(links[link].annotating)});
    }
  }
  std::stable_sort(out.begin(), out.end(), [&](const PlacedAnnotation& a, const PlacedAnnotation& b) {
    return listing_less(t, a.entry.location, a.ordinal, b.entry.location, b.ordinal);
  });
  return out;
}

// The qualified name over declared names, each owner's built once.
std::optional<std::string> effective_qualified_name(ProjectionTables& t, ElementIdx e) {
  const auto& elements = t.p.model().tables.elements;
  // Climbs from `e` to the root, or to the first owner already in the memo, then builds downwards
  // so that an owner's name is ready before it is needed. For C in A::B the chain is C, B, A and
  // the texts built are "A", "A::B" and "A::B::C". A later D in B finds B done and builds its own
  // name alone.
  std::vector<ElementIdx> chain;
  ElementIdx at = e;
  while (true) {
    // An owner outside the table ends the attempt before a name is stored, so the memo holds no
    // half-built chain.
    if (at >= elements.size()) return std::nullopt;
    if (t.name_memo(at).first != 0) break;
    chain.push_back(at);
    if (!elements[at].owner) break;
    at = *elements[at].owner;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ElementIdx row = *it;
    std::optional<std::string_view> segment;
    if (elements[row].name_state == lower::NameState::Interned && t.ordinal(row) != 0) {
      segment = t.p.model().texts.text(elements[row].name);
    }
    // State 1 is the answer unless both a segment and an owner's name are there, and it is
    // inherited: with B unnamed, A::B::C fails for B and for C, while A keeps its name. Storing
    // the failure matters as much as storing a text, since it stops later climbs at this row.
    std::uint8_t state = 1;
    std::string text;
    if (segment) {
      if (!elements[row].owner) {
        state = 2;
        text = std::string(*segment);
      } else {
        const ElementIdx owner = *elements[row].owner;
        if (owner < elements.size() && t.name_memo(owner).first == 2) {
          state = 2;
          text = t.name_memo(owner).second + "::" + std::string(*segment);
        }
      }
    }
    // The pair holds references, so these two assignments write into the memo.
    auto [memo_state, memo_text] = t.name_memo(row);
    memo_state = state;
    memo_text = std::move(text);
  }
  if (auto [state, text] = t.name_memo(e); state == 2) return text;
  return std::nullopt;
}

// The implied typings of an element (sorted by kind, source, target).
template <class F>
void for_implied_typings(const ProjectionTables& t, ElementIdx e, F&& f) {
  const auto& implied = t.p.index().resolution->implied_relationships;
  // Target 0 is the smallest, so the search lands on the element's first implied typing. It
  // depends on the sort order named above; in another order the loop would stop too early or start
  // in the wrong place.
  const resolve::ImpliedRelationship first{ReferenceKind::FeatureTyping, e, 0};
  for (auto it = std::lower_bound(implied.begin(), implied.end(), first);
       it != implied.end() && it->kind == ReferenceKind::FeatureTyping && it->source == e; ++it) {
    f(it->target);
  }
}

// The element's own typings (authored) and its implied ones, then the
// typings of the features it subsets or redefines, along those chains as
// far as they go (implied): a work list, each feature visited once, each
// type listed once.
std::vector<EffectiveTypeEntry> effective_types_of(const ProjectionTables& t, ElementIdx e,
                                                   const ProjectedResolution& typing,
                                                   const ProjectedResolution& subsetting,
                                                   const ProjectedResolution& redefinition) {
  std::vector<EffectiveTypeEntry> out;
  std::set<std::uint32_t> listed;
  const auto add = [&](std::uint32_t type, bool implied) {
    if (type != 0 && listed.insert(type).second) out.push_back({type, implied});
  };
  // The authored types go in first, and the first mention of a type wins. Authored type 5 with
  // implied types 5 and 9 gives 5 as authored and 9 as implied. Types without an ordinal are left
  // out by `add`.
  for (const std::uint32_t type : typing.targets) add(type, false);
  for_implied_typings(t, e, [&](ElementIdx type) { add(t.ordinal(type), true); });
  for_conjugated_typings(t, e, [&](ElementIdx type) { add(t.ordinal(type), true); });
  // Starting with `e` itself makes a cycle end: if A redefines B and B redefines A, the step back
  // to A is not queued again.
  std::set<ElementIdx> visited{e};
  std::vector<ElementIdx> work;
  const auto push_targets = [&](const ProjectedResolution& resolution) {
    for (const std::uint32_t target : resolution.targets) {
      const auto row = publication::element_of_ordinal(t.p, target);
      if (row && visited.insert(*row).second) work.push_back(*row);
    }
  };
  push_targets(subsetting);
  push_targets(redefinition);
  while (!work.empty()) {
    // Taken from the back, so the features pushed last are walked first. That means redefined
    // features come before subsetted ones, and it fixes the order in which inherited types are
    // listed.
    const ElementIdx feature = work.back();
    work.pop_back();
    // Even a typing the feature states itself is implied from the point of view of `e`, which
    // reaches it through a chain.
    for (const std::uint32_t type : resolution_of(t, feature, {ReferenceKind::FeatureTyping}).targets) add(type, true);
    for_implied_typings(t, feature, [&](ElementIdx type) { add(t.ordinal(type), true); });
    for_conjugated_typings(t, feature, [&](ElementIdx type) { add(t.ordinal(type), true); });
    push_targets(resolution_of(t, feature, {ReferenceKind::Subsetting, ReferenceKind::ReferenceSubsetting}));
    push_targets(resolution_of(t, feature, {ReferenceKind::Redefinition}));
  }
  return out;
}

// `known` must hold the resolutions of `e` itself, or be null, in which case they are taken here.
// The result is none for an element without an ordinal, a detail row or a location, and
// `walk_projection` counts that as incomplete. The tables are not const because building the
// qualified name fills their memo.
std::optional<ElementProjectionRecord> build_record(ProjectionTables& t, ElementIdx e, std::uint8_t source_kind,
                                                    const FourResolutions* known) {
  const SemanticPublication& p = t.p;
  const auto& tables = p.model().tables;
  const std::uint32_t ordinal = t.ordinal(e);
  if (ordinal == 0 || e >= tables.details.size()) return std::nullopt;
  const auto location = element_location(p, e);
  if (!location) return std::nullopt;
  const lower::ElementRow& row = tables.elements[e];
  const lower::ElementDetail& detail = tables.details[e];
  ElementProjectionRecord r;
  r.ordinal = ordinal;
  r.source_kind = source_kind;
  r.metaclass = lower::metaclass_kind_of(row.kind);
  if (row.name_state == lower::NameState::Interned) r.name = pool_text(p, row.name);
  if (detail.short_name) r.short_name = pool_text(p, *detail.short_name);
  const auto& effective = p.index().resolution->effective_names;
  if (e < effective.size() && effective[e].name_state == resolve::NameSlot::Named) {
    r.effective_name = pool_text(p, effective[e].name);
  }
  r.effective_qualified_name = effective_qualified_name(t, e);
  if (row.owner) r.owner = t.ordinal(*row.owner);
  r.location = *location;

  const auto& membership = p.index().resolution->membership;
  if (e < membership.size()) {
    const resolve::MembershipInfo& info = membership[e];
    r.membership_kind = info.kind;
    r.visibility = info.visibility;
    // Provenance 0 means that the visibility was written out, 1 that it was not. An element
    // without membership information counts as not written out.
    r.provenance = info.explicit_visibility ? 0 : 1;
  } else {
    r.provenance = 1;
  }
  const publication::MemberRole role = publication::publication_member_role(p, e);
  r.role = role.role;
  r.role_detail = role.detail;
  r.modifiers = modifiers_of(detail);
  if (detail.multiplicity) r.multiplicity = multiplicity_of(*detail.multiplicity, detail);
  if (const std::optional<ElementIdx> multiplicity = t.multiplicity_of(e)) {
    const ElementIdx range = *multiplicity;
    r.multiplicity_range = t.ordinal(range);
    // The marked bounds are taken in child order. A single one is written as the upper bound and
    // the lower stays unset; with two the first is the lower and the second the upper, and further
    // ones are not read. Bounds at ordinals 12 and 15 give lower 12, upper 15.
    std::vector<ElementIdx> bounds;
    for (const std::uint32_t child : t.children(range)) {
      if (child < tables.details.size() && tables.details[child].bound_marker) bounds.push_back(child);
    }
    if (bounds.size() == 1) {
      r.multiplicity_upper = t.ordinal(bounds[0]);
    } else if (bounds.size() >= 2) {
      r.multiplicity_lower = t.ordinal(bounds[0]);
      r.multiplicity_upper = t.ordinal(bounds[1]);
    }
  }
  const auto exposes = references_of_kind(t, e, {ReferenceKind::ViewExpose});
  if (!exposes.empty()) {
    // The first expose speaks for the element; details of further ones are not published. The
    // filter flag belongs to the element as a whole, not to this reference.
    const lower::ReferenceRow& expose = tables.references[exposes.front()];
    r.exposure_namespace = expose.import_detail[2] != 0 ? 1 : 0;
    r.exposure_recursive = expose.import_detail[1] != 0;
    r.exposure_filtered = t.filtered.contains(e);
  }
  r.trigger_kind = detail.trigger_kind;
  r.direction = detail.direction;
  r.evaluation = evaluation_of(t, e);
  r.contextual_evaluations = contextual_evaluations_of(t, e);
  // Reads the metaclass and the evaluation from the record, so both must have been set by now.
  r.analysis = analysis_of(r.metaclass, r.evaluation);

  for (const std::uint32_t child : t.children(e)) {
    if (child >= tables.elements.size()) continue;
    const ElementKind kind = tables.elements[child].kind;
    std::uint8_t form = 0;
    if (kind == ElementKind::Documentation) {
      form = 0;
    } else if (kind == ElementKind::Comment) {
      form = 1;
    } else if (kind == ElementKind::TextualRepresentation) {
      form = 2;
    } else {
      continue;
    }
    const std::uint32_t at = t.annotation_of(child);
    // An owned comment or documentation without an annotation row has no body to point at and is
    // skipped.
    if (at == UINT32_MAX) continue;
    // The body is written plus one, so body 0 becomes 1 and 0 is left free.
    r.documentation.push_back({form, tables.textual_annotations[at].body + 1});
  }

  // A copy and not a move from `known`, which belongs to the caller's memo.
  FourResolutions four = known != nullptr ? *known : four_resolutions(t, e);
  r.typing = std::move(four.typing);
  r.specialization = std::move(four.specialization);
  r.subsetting = std::move(four.subsetting);
  r.redefinition = std::move(four.redefinition);
  // Must follow the four moves: by now `four` has been emptied, and the record holds the
  // resolutions.
  r.effective_types = effective_types_of(t, e, r.typing, r.subsetting, r.redefinition);

  for (PlacedAnnotation& annotation : element_relation_records(t, e)) {
    // The two lists are filled together, so position i in one is the same annotation as position i
    // in the other.
    r.metadata.push_back(annotation.ordinal);
    r.metadata_annotations.push_back(std::move(annotation.entry));
  }

  relationship_rows(t, e, r.incoming, r.outgoing);
  r.conjugated = row.kind == ElementKind::ConjugatedPortDef ||
                 !references_of_kind(t, e, {ReferenceKind::Conjugation}).empty();
  r.expression = expression_of(t, e);
  return r;
}

// Carries the sort key, location and ordinal, beside the row, so that comparisons during the sort
// need not look them up again.
struct ListedElement {
  ElementIdx element = 0;
  std::uint32_t ordinal = 0;
  ProjectedLocation location;
  std::uint8_t source_kind = 0;
};

// The order shared by element listings, metadata annotations and connectors: URI, then range, then
// ordinal. Documents are compared by URI and not by handle, so the result does not depend on how
// they are numbered: with handle 1 for "b" and handle 2 for "a", elements of document 2 come
// first.
bool listing_less_by_uri(std::span<const std::string_view> uris, const ProjectedLocation& a, std::uint32_t ao,
                         const ProjectedLocation& b, std::uint32_t bo) {
  const auto uri = [&](std::uint32_t handle) -> std::optional<std::string_view> {
    if (handle == 0 || handle > uris.size()) return std::nullopt;
    return uris[handle - 1];
  };
  const auto ua = uri(a.document);
  const auto ub = uri(b.document);
  if (ua != ub) return ua < ub;  // a handle naming no document first
  const auto ka = std::tie(a.start_line, a.start_character, a.end_line, a.end_character, ao);
  const auto kb = std::tie(b.start_line, b.start_character, b.end_line, b.end_character, bo);
  return ka < kb;
}

bool listing_less(const ProjectionTables& t, const ProjectedLocation& a, std::uint32_t ao, const ProjectedLocation& b,
                  std::uint32_t bo) {
  return listing_less_by_uri(t.uris, a, ao, b, bo);
}

// Every element that can be listed, in listing order.
std::vector<ListedElement> sorted_elements(const SemanticPublication& p, std::span<const std::string_view> uris) {
  std::vector<ListedElement> listed;
  const std::size_t n = p.model().tables.elements.size();
  listed.reserve(n);
  for (ElementIdx e = 0; e < n; ++e) {
    const std::uint32_t ordinal = publication::ordinal_of_element(p, e);
    if (ordinal == 0) continue;
    const auto location = element_location(p, e);
    if (!location) continue;
    listed.push_back({e, ordinal, *location, source_kind_of(p, e)});
  }
  std::stable_sort(listed.begin(), listed.end(), [&](const ListedElement& a, const ListedElement& b) {
    return listing_less_by_uri(uris, a.location, a.ordinal, b.location, b.ordinal);
  });
  return listed;
}

std::vector<ListedElement> sorted_elements(const ProjectionTables& t) { return sorted_elements(t.p, t.uris); }

// The referenced closure over element rows: the workspace's elements, the
// library targets of their four relationships (a standard-library target
// alone, another with its whole owned subtree), and so on from each added
// element. Each element's resolutions are taken once and kept.
std::set<ElementIdx> referenced_closure(const ProjectionTables& t, const std::vector<ListedElement>& listed,
                                        std::map<ElementIdx, FourResolutions>& memo) {
  // Elements that could not be listed are missing from this map, and the walk below treats a
  // target missing from it as not eligible.
  std::map<ElementIdx, std::uint8_t> kind_of;
  for (const ListedElement& item : listed) kind_of.emplace(item.element, item.source_kind);
  std::set<ElementIdx> chosen;
  std::vector<ElementIdx> work;
  for (const auto& [element, kind] : kind_of) {
    if (kind == 0) {
      chosen.insert(element);
      work.push_back(element);
    }
  }
  // For an incomplete publication the closure is the workspace alone; no relationships are
  // followed.
  if (t.p.incomplete()) return chosen;
  std::vector<ElementIdx> subtree;
  while (!work.empty()) {
    const ElementIdx e = work.back();
    work.pop_back();
    auto [slot, fresh] = memo.try_emplace(e);
    // Kept beyond this walk: `walk_projection` hands the entry to `build_record`, which then need
    // not resolve the element's references again.
    if (fresh) slot->second = four_resolutions(t, e);
    const FourResolutions& four = slot->second;
    for (const ProjectedResolution* resolution :
         {&four.typing, &four.specialization, &four.subsetting, &four.redefinition}) {
      for (const std::uint32_t target_ordinal : resolution->targets) {
        const auto target = publication::element_of_ordinal(t.p, target_ordinal);
        if (!target) continue;
        const auto known = kind_of.find(*target);
        // Workspace elements were all chosen at the start, so a target of kind 0 needs no work.
        // The test on `chosen` also makes relationship cycles end.
        if (known == kind_of.end() || known->second == 0 || chosen.contains(*target)) continue;
        chosen.insert(*target);
        // Chosen but not queued: the relationships of a standard-library element are not followed,
        // which keeps one typing from pulling in large parts of that library.
        if (known->second == kStandardLibrary) continue;
        work.push_back(*target);
        subtree.assign(1, *target);
        // The descent goes on through members that are not added themselves, since one without an
        // ordinal may still own one that has it. Each member that is added is queued too, so its
        // relationships can bring in further elements.
        while (!subtree.empty()) {
          const ElementIdx at = subtree.back();
          subtree.pop_back();
          const auto members = t.children(at);
          for (auto it = members.rbegin(); it != members.rend(); ++it) {
            const ElementIdx member = *it;
            if (t.ordinal(member) != 0 && !chosen.contains(member)) {
              chosen.insert(member);
              work.push_back(member);
            }
            subtree.push_back(member);
          }
        }
      }
    }
  }
  return chosen;
}

// Filters the sorted list in place; `erase_if` keeps the relative order, so the result is still in
// listing order. The memo is filled for the `Referenced` scope alone. In the other scopes it stays
// empty, and `build_record` takes the resolutions itself.
std::vector<ListedElement> choose(const ProjectionTables& t, LibraryElementScope scope,
                                  std::map<ElementIdx, FourResolutions>& memo) {
  std::vector<ListedElement> listed = sorted_elements(t);
  switch (scope) {
    case LibraryElementScope::None:
      std::erase_if(listed, [](const ListedElement& item) { return item.source_kind != 0; });
      break;
    case LibraryElementScope::Referenced: {
      const std::set<ElementIdx> chosen = referenced_closure(t, listed, memo);
      std::erase_if(listed, [&](const ListedElement& item) { return !chosen.contains(item.element); });
      break;
    }
    case LibraryElementScope::All:
      // Library and external elements stay beside the workspace here, and the standard library is
      // left out. `Referenced`, by contrast, keeps the standard-library elements that a
      // relationship leads to.
      std::erase_if(listed, [](const ListedElement& item) { return item.source_kind == kStandardLibrary; });
      break;
  }
  return listed;
}

// The first authored typing decides even when it did not resolve: an ambiguous one is reported as
// ambiguous and hides an implied typing. Without an authored one, the implied typing with the
// lowest target row is taken.
ProjectedReference declared_type_of(const ProjectionTables& t, ElementIdx e) {
  const auto typings = references_of_kind(t, e, {ReferenceKind::FeatureTyping});
  if (!typings.empty()) return reference_state(t, typings.front());
  const auto& implied = t.p.index().resolution->implied_relationships;
  const resolve::ImpliedRelationship first{ReferenceKind::FeatureTyping, e, 0};
  const auto it = std::lower_bound(implied.begin(), implied.end(), first);
  if (it != implied.end() && it->kind == ReferenceKind::FeatureTyping && it->source == e) {
    return ProjectedReference{0, t.ordinal(it->target), {}};
  }
  return {};
}

// The reference as written; its path's text when the source is not held.
std::string authored_text(const SemanticPublication& p, const lower::ReferenceRow& row) {
  if (row.document < p.parsed_documents.size() && p.parsed_documents[row.document]) {
    const std::string_view text = p.parsed_documents[row.document]->text();
    // The length is compared with what remains after the offset, so no sum can wrap. In a text of
    // 100 bytes, offset 90 with length 20 fails because 20 exceeds 10, and the path's text is used
    // instead. The first comparison keeps the subtraction from going below zero.
    if (row.span.offset <= text.size() && row.span.len <= text.size() - row.span.offset) {
      return std::string(text.substr(row.span.offset, row.span.len));
    }
  }
  return index::reference_path_text(p.model().texts, p.model().paths, row.path);
}

// An end that has a chain or segment marks is of kind 1 and carries a state for each step of its
// path; a plain one is of kind 0 with a single target. A reference past the table gives a default
// endpoint.
ConnectorEndpoint endpoint_of(const ProjectionTables& t, ReferenceIdx r) {
  ConnectorEndpoint out;
  const auto& tables = t.p.model().tables;
  if (r >= tables.references.size()) return out;
  const lower::ReferenceRow& row = tables.references[r];
  const auto* chain = t.p.index().resolution->chain_of(r);
  if ((chain != nullptr && !chain->empty()) || row.segment_marks) {
    out.kind = 1;
    out.terminal = reference_state(t, r);
    out.authored = authored_text(t.p, row);
    // Recorded segment outcomes are preferred because they can tell an ambiguous segment from an
    // unresolved one. The chain, used in their absence, gives a resolved or a default state.
    const auto& segments = t.p.index().resolution->extra_outcomes;
    if (const auto found = segments.find(r); found != segments.end()) {
      for (const ReferenceOutcome& segment : found->second) out.path.push_back(outcome_state(t, segment));
    } else if (chain != nullptr) {
      for (const resolve::ChainSegment& segment : *chain) {
        out.path.push_back(segment.resolved() ? ProjectedReference{0, t.ordinal(segment.element), {}}
                                              : ProjectedReference{});
      }
    }
    // Must come after the path is filled. The root is the state of the first step, while
    // `terminal` is the outcome of the reference as a whole: for an end written a.b.c the root is
    // that of a.
    out.root = out.path.empty() ? ProjectedReference{} : out.path.front();
    return out;
  }
  out.kind = 0;
  out.target = reference_state(t, r);
  return out;
}

// Writes one end record for each entry of `element_end_references`, in its order.
// `entries_by_owner` must come from `member_entries_by_owner` for the same model. `e` must be a
// valid row with a detail row.
ConnectorProjectionRecord connector_of(const ProjectionTables& t, std::span<const std::uint32_t> entries_by_owner,
                                       ElementIdx e) {
  const auto& tables = t.p.model().tables;
  ConnectorProjectionRecord out;
  out.ordinal = t.ordinal(e);
  out.interface = tables.elements[e].kind == ElementKind::Interface;
  out.declared_type = declared_type_of(t, e);
  if (auto location = element_location(t.p, e)) out.location = *location;
  const lower::ElementDetail& detail = tables.details[e];
  // Counts the ends the connector holds itself, to match them by position with the pair of
  // multiplicities in its detail: the first takes `pair.first`, the second `pair.second`, a third
  // gets none. Ends found through members do not advance the count; they carry the multiplicity of
  // the member.
  std::uint32_t direct = 0;
  for (const EndReference& reference : element_end_references(t.p.index(), entries_by_owner, e)) {
    ConnectorEndRecord end;
    if (reference.variant == EndReference::Variant::Direct) {
      if (detail.rare().end_multiplicities && direct < 2) {
        const auto& pair = *detail.rare().end_multiplicities;
        const auto& range = direct == 0 ? pair.first : pair.second;
        if (range) end.multiplicity = multiplicity_of(*range, lower::ElementDetail{});
      }
      ++direct;
    } else {
      const ElementIdx member = reference.member;
      end.declaration = member < tables.elements.size() ? t.ordinal(member) : 0;
      if (member < tables.details.size() && tables.details[member].multiplicity) {
        end.multiplicity = multiplicity_of(*tables.details[member].multiplicity, tables.details[member]);
      }
    }
    // A member without an end reference has its `reference` field at the default 0, which is also
    // a real row. Reading it would attach an unrelated reference to the end.
    if (reference.variant != EndReference::Variant::MemberWithout) end.endpoint = endpoint_of(t, reference.reference);
    out.ends.push_back(std::move(end));
  }
  return out;
}

bool is_connector_kind(ElementKind kind) {
  return kind == ElementKind::Connection || kind == ElementKind::Interface || kind == ElementKind::KermlConnector;
}

// Goes over the whole element table, so the connectors do not depend on the library scope or on
// the bound of a walk.
std::vector<ConnectorProjectionRecord> connectors_of(const ProjectionTables& t) {
  struct Placed {
    ProjectedLocation location;
    ElementIdx element = 0;
  };
  std::vector<Placed> placed;
  const auto& elements = t.p.model().tables.elements;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (!is_connector_kind(elements[e].kind)) continue;
    const auto location = element_location(t.p, e);
    // A connector that cannot be placed is not dropped: it stands at the start of its document.
    placed.push_back({location.value_or(ProjectedLocation{elements[e].document + 1, 0, 0, 0, 0}), e});
  }
  // Both ordinals are passed as 0, so connectors at the same location compare equal and the stable
  // sort leaves them in element order.
  std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
    return listing_less(t, a.location, 0, b.location, 0);
  });
  std::vector<ConnectorProjectionRecord> out;
  if (placed.empty()) return out;
  // Built once for all connectors and after the empty test, so a model without connectors does not
  // pay for it.
  const std::vector<std::uint32_t> entries_by_owner = member_entries_by_owner(t.p.model());
  out.reserve(placed.size());
  for (const Placed& item : placed) out.push_back(connector_of(t, entries_by_owner, item.element));
  return out;
}

}  // namespace

std::optional<ContextualEvaluationEntry> binding_record(const SemanticPublication& publication,
                                                       const StoredContextualEvaluation& stored) {
  // Every element named must be addressable, or the entry is not written.
  const auto ordinal = [&](ElementIdx e) { return publication::ordinal_of_element(publication, e); };
  ContextualEvaluationEntry out;
  out.element = ordinal(stored.element);
  if (out.element == 0) return std::nullopt;
  if (stored.authored_element) {
    out.authored_element = ordinal(*stored.authored_element);
    if (out.authored_element == 0) return std::nullopt;
  }
  if (stored.effective_element) {
    out.effective_element = ordinal(*stored.effective_element);
    if (out.effective_element == 0) return std::nullopt;
  }
  out.unbound_inputs.reserve(stored.unbound_inputs.size());
  for (const auto& [text, feature] : stored.unbound_inputs) {
    const std::uint32_t at = ordinal(feature);
    if (at == 0) return std::nullopt;
    out.unbound_inputs.push_back({text, at});
  }
  // Inputs below 5 are settled and carry an evaluation status, 5 stands for several elements that
  // give the value, and higher ones for names that cannot be mapped into the context.
  if (stored.input < 5) {
    // A settled input's evaluation state is one of the eight; 8 and 9
    // would read as an unresolved or ambiguous input.
    if (stored.status > static_cast<std::uint8_t>(evaluate::EvaluationStatus::Failed)) return std::nullopt;
    out.outcome = stored.status;
    // Reason and value are copied for the statuses they belong to and otherwise left at their
    // defaults. A failed evaluation stored with a value is written with its reason alone.
    if (stored.status == static_cast<std::uint8_t>(evaluate::EvaluationStatus::Failed)) out.reason = stored.reason;
    if (stored.status == static_cast<std::uint8_t>(evaluate::EvaluationStatus::Literal) ||
        stored.status == static_cast<std::uint8_t>(evaluate::EvaluationStatus::Evaluated)) {
      out.value = stored.value;
    }
  } else if (stored.input == 5) {
    out.outcome = 9;
    out.candidates.reserve(stored.rows.size());
    for (const ElementIdx row : stored.rows) {
      const std::uint32_t at = ordinal(row);
      if (at == 0) return std::nullopt;
      out.candidates.push_back(at);
    }
  } else {
    out.outcome = 8;
  }
  return out;
}

// The stored map is ordered by (context, feature), so the entries of one context stand together.
// With keys (4,9), (5,2), (5,8), (6,1), context 5 gives the two middle ones. `upper_bound` on
// UINT32_MAX takes in even the largest feature number. Entries that `binding_record` refuses are
// left out.
std::vector<ContextualEvaluationEntry> collect_binding_records(const SemanticPublication& publication,
                                                               const StoredContextualEvaluations& stored,
                                                               lower::ElementIdx element) {
  std::vector<ContextualEvaluationEntry> out;
  const auto first = stored.lower_bound({element, 0});
  const auto last = stored.upper_bound({element, UINT32_MAX});
  for (auto it = first; it != last; ++it) {
    if (auto entry = binding_record(publication, it->second)) out.push_back(std::move(*entry));
  }
  out.shrink_to_fit();
  return out;
}

// The elements a walk with this scope would visit, in the same order but without a bound. They are
// given as rows before records are built, so one for which `build_record` gives nothing is still
// included.
std::vector<lower::ElementIdx> chosen_projection_elements(const SemanticPublication& publication,
                                                          LibraryElementScope scope) {
  ProjectionTables tables(publication);
  std::map<ElementIdx, FourResolutions> memo;
  std::vector<lower::ElementIdx> out;
  for (const ListedElement& item : choose(tables, scope, memo)) out.push_back(item.element);
  return out;
}

std::vector<ConnectorProjectionRecord> collect_model_connectors(const SemanticPublication& publication) {
  ProjectionTables tables(publication);
  return connectors_of(tables);
}

// Works from the URIs alone and does not build ProjectionTables, whose passes over annotations,
// multiplicities and evaluations a plain listing does not need.
std::vector<SortedElementRecord> publication_sorted_elements(const SemanticPublication& publication) {
  std::vector<std::string_view> uris;
  for (const auto& document : publication.model().positions) uris.emplace_back(document.identity);
  const auto& elements = publication.model().tables.elements;
  std::vector<SortedElementRecord> out;
  const std::vector<ListedElement> listed = sorted_elements(publication, uris);
  out.reserve(listed.size());
  for (const ListedElement& item : listed) {
    const lower::ElementRow& row = elements[item.element];
    SortedElementRecord record;
    if (const auto name = publication::publication_element_declared_name(publication, item.ordinal)) {
      record.name = std::string(*name);
    }
    record.location = item.location;
    // 0 stands both for an element without an owner and for an owner that has no ordinal.
    record.owner = row.owner ? publication::ordinal_of_element(publication, *row.owner) : 0;
    record.ordinal = item.ordinal;
    record.metaclass = lower::metaclass_kind_of(row.kind);
    record.source_domain = item.source_kind;
    out.push_back(std::move(record));
  }
  return out;
}

// The part of the summary that depends on the publication alone. The element counts are not set
// here; `walk_projection` adds them.
ModelProjectionSummary model_projection_envelope(const SemanticPublication& publication) {
  ModelProjectionSummary summary;
  summary.source_digest = publication.identity.source_root_identity;
  summary.model_digest = publication::publication_digest(publication);
  for (const auto& document : publication.model().positions) {
    switch (document.source_domain) {
      case 0: ++summary.workspace_documents; break;
      case 1: ++summary.standard_library_documents; break;
      case 3: ++summary.external_documents; break;
      // Takes in domain 2 and unknown ones, which agrees with the fallback of `source_kind_of`.
      default: ++summary.library_documents; break;
    }
  }
  summary.completeness_flags = publication.completeness_flags;
  summary.has_evaluation = publication.index().has_evaluated_values;
  summary.schema_version = 2;
  return summary;
}

namespace {

// The walk; `walking` learns how many elements the walk visits (the
// smaller of the bound and the number chosen) before the first.
ModelProjectionSummary walk_projection(const SemanticPublication& publication, std::uint64_t bound,
                                       LibraryElementScope scope, const std::function<void(std::size_t)>& walking,
                                       const std::function<void(ElementProjectionRecord&&)>& sink,
                                       std::vector<ConnectorProjectionRecord>& connectors) {
  ProjectionTables tables(publication);
  std::map<ElementIdx, FourResolutions> memo;
  // Must come before the records are built, as this call is what fills the memo they read.
  const std::vector<ListedElement> chosen = choose(tables, scope, memo);
  ModelProjectionSummary summary = model_projection_envelope(publication);
  summary.elements_total = chosen.size();
  // The total above is the number chosen, whatever the bound. With 100 chosen and a bound of 30,
  // the total is 100 and 30 are walked; if 2 of those give no record, 28 are returned and 2 are
  // incomplete. The minimum is taken in 64 bits, before the narrowing to `size_t`.
  const std::size_t walked = static_cast<std::size_t>(std::min<std::uint64_t>(bound, chosen.size()));
  if (walking) walking(walked);
  for (std::size_t i = 0; i < walked; ++i) {
    const ListedElement& item = chosen[i];
    std::optional<ElementProjectionRecord> record;
    // In an incomplete publication no record is tried: each walked element is counted as
    // incomplete and the sink is not called.
    if (!publication.incomplete()) {
      const auto known = memo.find(item.element);
      record = build_record(tables, item.element, item.source_kind, known == memo.end() ? nullptr : &known->second);
    }
    if (!record) {
      ++summary.elements_incomplete;
      continue;
    }
    ++summary.elements_returned;
    sink(std::move(*record));
  }
  // Replaces what the caller's list held. The connectors are given in full even when the bound cut
  // the elements short.
  connectors = connectors_of(tables);
  return summary;
}

}  // namespace

// Passes no `walking` callback, since the records go straight to the sink and there is no
// container to reserve.
ModelProjectionSummary walk_model_projection(const SemanticPublication& publication, std::uint64_t bound,
                                             LibraryElementScope scope,
                                             const std::function<void(ElementProjectionRecord&&)>& sink,
                                             std::vector<ConnectorProjectionRecord>& connectors) {
  return walk_projection(publication, bound, scope, {}, sink, connectors);
}

// Builds the record from tables narrowed to the element, with no memo, so `build_record` takes the
// four resolutions itself. The result is none for an incomplete publication, for an ordinal that
// names no element, and for an element `build_record` refuses. The row is checked before the
// tables are built, because their constructor already reads the element's rows.
std::optional<ElementProjectionRecord> element_projection_record(const SemanticPublication& publication,
                                                                 std::uint32_t ordinal) {
  if (publication.incomplete()) return std::nullopt;
  const auto element = publication::element_of_ordinal(publication, ordinal);
  if (!element || *element >= publication.model().tables.elements.size()) return std::nullopt;
  ProjectionTables tables(publication, *element);
  return build_record(tables, *element, source_kind_of(publication, *element), nullptr);
}

ModelProjectionAnswer publication_model_projection(const SemanticPublication& publication, std::uint64_t bound,
                                                   LibraryElementScope scope) {
  ModelProjectionAnswer answer;
  // Room for the elements walked, never for the bound itself (which may
  // be the largest count).
  answer.summary = walk_projection(
      publication, bound, scope, [&](std::size_t walked) { answer.elements.reserve(walked); },
      [&](ElementProjectionRecord&& record) { answer.elements.push_back(std::move(record)); }, answer.connectors);
  // The room was reserved for the elements walked, and those without a record leave part of it
  // unused.
  answer.elements.shrink_to_fit();
  return answer;
}

}  // namespace velmar::sysml_resolution::model
