/*
 * Answers a diagram query: a handle is resolved, the semantic layer computes the view's
 * projection, and the builders turn its ordinals and codes into a DiagramPublication of
 * references, texts and digests. query_diagram_view drives them, building nodes, relationships,
 * edges, roots, incomplete reasons and scene, and finally the metadata, which is selected from
 * those parts and so must come last. The builders share one Scope, which caches references and
 * texts for the length of the query. A failure in a builder is passed straight up, so a caller
 * gets a whole publication or an error.
 */
#include "velmar/generator_api/diagram_publication.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "velmar/sysml_query/generator_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::generator_api {

// The builders of one publication, in the order the query runs them; the
// first failure ends the query.
namespace diagram_build {

namespace q = sysml_query;
using Path = q::DiagramOccurrencePath;

// The texts of one reference: its document's URI and an element's
// qualified name.
template <typename Texts>
QueryResult<DiagramReference> reference_of(const GeneratorQueryContext& context, ElementOrdinal ordinal, Texts& texts);

// Texts made afresh for each reference.
struct FreshTexts {
  const GeneratorQueryContext& context;
  // A document the publication does not know gives an empty text here, not a failure.
  [[nodiscard]] common::SharedText document(std::uint32_t document) const {
    return std::string(q::publication_document_uri(context.publication(), document).value_or(""));
  }
  [[nodiscard]] common::SharedText qualified_name(ElementOrdinal ordinal) const {
    return q::publication_element_qualified_name(context.publication(), ordinal).value_or("");
  }
};

// One query's view of the context: the references it has built, by
// ordinal, so that an element on many paths is named once, and the texts
// they share: each document's URI and each element's qualified name made
// once.
struct Scope {
  // Held by reference, so a Scope must not outlive its context. It is filled without locking and
  // belongs to a single query.
  const GeneratorQueryContext& base;
  std::unordered_map<ElementOrdinal, DiagramReference> references;
  std::unordered_map<std::uint32_t, common::SharedText> documents{};
  std::unordered_map<ElementOrdinal, common::SharedText> qualified_names{};

  [[nodiscard]] const GeneratorElementEntry* entry(ElementOrdinal ordinal) const { return base.entry(ordinal); }
  [[nodiscard]] const sysml_query::SemanticPublication& publication() const { return base.publication(); }
  const common::SharedText& document(std::uint32_t document) {
    // try_emplace inserts an empty text when the key is new, and `fresh` says that it still has to
    // be made. Presence of the key decides, so an empty URI is cached as well. References into an
    // unordered_map survive rehashing, so the returned one stays good while other documents are
    // added.
    auto [at, fresh] = documents.try_emplace(document);
    if (fresh) at->second = FreshTexts{base}.document(document);
    return at->second;
  }
  const common::SharedText& qualified_name(ElementOrdinal ordinal) {
    auto [at, fresh] = qualified_names.try_emplace(ordinal);
    if (fresh) at->second = FreshTexts{base}.qualified_name(ordinal);
    return at->second;
  }
};

// Passes the scope itself as the source of texts, so that reference_of draws on the cached URIs
// and qualified names instead of making them afresh. Only a success is stored; a failure is left
// to end the query.
QueryResult<DiagramReference> diagram_reference_for_element(Scope& scope, ElementOrdinal ordinal) {
  if (const auto found = scope.references.find(ordinal); found != scope.references.end()) return found->second;
  auto reference = reference_of(scope.base, ordinal, scope);
  if (reference) scope.references.emplace(ordinal, reference.value());
  return reference;
}

// Turns a path of ordinals into references in the same order. An empty path gives an empty
// identity and no failure, while one step missing from the context fails the whole path.
QueryResult<DiagramOccurrenceIdentity> collect_semantic_path(Scope& scope, std::span<const ElementOrdinal> steps) {
  DiagramOccurrenceIdentity out;
  out.semantic_path.reserve(steps.size());
  for (const ElementOrdinal step : steps) {
    auto reference = diagram_reference_for_element(scope, step);
    if (!reference) return common::failure(std::move(reference).error());
    out.semantic_path.push_back(std::move(reference).value());
  }
  return out;
}

SourceRange range_of(const q::DiagramLocation& location) {
  return {location.start_line, location.start_character, location.end_line, location.end_character};
}

template <typename Context>
std::string uri_of(const Context& context, std::uint32_t document) {
  return std::string(q::publication_document_uri(context.publication(), document).value_or(""));
}

SourceReference source_of(Scope& context, const q::DiagramLocation& location) {
  return {uri_of(context, location.document), range_of(location)};
}

// Unlike source_of, this respects the location's presence flag, so an absent location becomes no
// reference instead of a range made from whatever the record holds.
std::optional<SourceReference> navigation_of(Scope& context, const q::DiagramLocation& location) {
  if (!location.present) return std::nullopt;
  return source_of(context, location);
}

// A template because the builders pass a Scope and reference_of passes the context; all it needs
// is publication(). An unknown element gives an empty identity.
template <typename Context>
std::string identity_of(const Context& context, ElementOrdinal ordinal) {
  return q::publication_element_identity(context.publication(), ordinal).value_or("");
}

// The code is an index into the texts given, so their order is the code table: with "in", "out",
// "inout", code 1 gives "out", and 3 or more gives nothing.
std::optional<std::string> code_text(std::uint8_t code, std::initializer_list<const char*> texts) {
  if (code >= texts.size()) return std::nullopt;
  return std::string(*(texts.begin() + code));
}

QueryResult<DiagramOccurrenceIdentity> identity_of_path(Scope& context, const Path& path) {
  return collect_semantic_path(context, path.steps);
}

QueryResult<std::vector<DiagramOccurrenceIdentity>> identities_of(Scope& context,
                                                                  const std::vector<Path>& paths) {
  std::vector<DiagramOccurrenceIdentity> out;
  out.reserve(paths.size());
  for (const Path& path : paths) {
    auto identity = identity_of_path(context, path);
    if (!identity) return common::failure(std::move(identity).error());
    out.push_back(std::move(identity).value());
  }
  return out;
}

// The label is the declared name, or the qualified name when there is none, which may itself be
// empty. The caller's message is used when the element is not listed, so the error says which role
// the missing type played.
QueryResult<DiagramTypeTarget> type_target(Scope& context, ElementOrdinal ordinal,
                                           std::string_view message) {
  const GeneratorElementEntry* entry = context.entry(ordinal);
  if (entry == nullptr) return common::failure(GeneratorQueryError::unresolved(std::string(message)));
  auto reference = diagram_reference_for_element(context, ordinal);
  if (!reference) return common::failure(std::move(reference).error());
  std::string label = entry->name ? *entry->name
                                  : q::publication_element_qualified_name(context.publication(), ordinal).value_or("");
  return DiagramTypeTarget{std::move(reference).value(), std::move(label)};
}

QueryResult<std::vector<DiagramTypeTarget>> type_targets(Scope& context,
                                                         const std::vector<std::uint32_t>& ordinals,
                                                         std::string_view message) {
  std::vector<DiagramTypeTarget> out;
  for (const std::uint32_t ordinal : ordinals) {
    auto target = type_target(context, ordinal, message);
    if (!target) return common::failure(std::move(target).error());
    out.push_back(std::move(target).value());
  }
  return out;
}

// A relationship has no name of its own here, so it is identified by its source element, its kind
// and its position in the projected list. Callers must therefore pass the index in that list, not
// in a filtered one.
QueryResult<DiagramReference> relationship_reference(Scope& context, ElementOrdinal source,
                                                     RelationshipKind kind, std::uint64_t position) {
  const GeneratorElementEntry* entry = context.entry(source);
  if (entry == nullptr) return common::failure(GeneratorQueryError::unresolved("diagram relationship source is absent"));
  // The position is narrowed to 32 bits below. Refusing larger ones keeps two relationships 2^32
  // places apart from getting the same ordinal.
  if (position > UINT32_MAX) return common::failure(GeneratorQueryError::result_limit(position, UINT32_MAX));
  RelationshipReference out;
  out.document = context.document(entry->document);
  out.source_qualified_name = context.qualified_name(source);
  out.relationship_kind = std::move(kind);
  out.ordinal = static_cast<std::uint32_t>(position);
  out.source_domain = static_cast<SourceDomain>(entry->library);
  return DiagramReference(std::move(out));
}

std::optional<GeneratorMultiplicity> node_multiplicity(const std::optional<q::NodeMultiplicity>& model) {
  if (!model) return std::nullopt;
  // The outer optional says whether the bound can be shown and the inner one whether it has a
  // text. Kind 0 is a usable bound without a text, kind 1 is an integer, and any other kind drops
  // the multiplicity as a whole. An integer lower bound with an upper bound of kind 0 gives a text
  // and an empty optional.
  const auto bound = [](const q::NodeMultiplicityBound& b) -> std::optional<std::optional<std::string>> {
    if (b.kind == 0) return std::optional<std::string>();
    if (b.kind == 1) return std::optional<std::string>(integer_text(b.value));
    return std::nullopt;
  };
  const auto lower = bound(model->lower);
  const auto upper = bound(model->upper);
  if (!lower || !upper) return std::nullopt;
  // The model records nonunique and the result holds its opposite, hence the negation.
  return GeneratorMultiplicity{*lower, *upper, model->ordered, !model->nonunique, false};
}

QueryResult<PublishedDiagramNode> node_of(Scope& context, const q::DiagramOccurrence& node) {
  PublishedDiagramNode out;
  // The presentation key is a digest of the occurrence key's raw bytes. Browser rows and
  // transition ids carry that same key undigested, so the two forms cannot be compared directly.
  out.presentation_key = presentation_digest(node.occurrence.key);
  auto occurrence = identity_of_path(context, node.occurrence);
  if (!occurrence) return common::failure(std::move(occurrence).error());
  out.occurrence = std::move(occurrence).value();
  // The entry is tested for presence only. The metaclass and the name below come from the
  // projected node, not from the entry.
  if (context.entry(node.element) == nullptr) {
    return common::failure(GeneratorQueryError::unresolved("published diagram element"));
  }
  auto reference = diagram_reference_for_element(context, node.element);
  if (!reference) return common::failure(std::move(reference).error());
  out.reference = std::move(reference).value();
  out.metaclass = element_metaclass(node.metaclass);
  out.notation_role = notation_role(node.metaclass);
  out.name = node.name;
  out.required_constraint_text = node.required_constraint_text;
  // A status above 7 is taken as 5. Statuses 1 and 2 list types with labels, 3 lists candidates,
  // and the others leave both lists empty.
  out.typing.variant = node.typing.status <= 7 ? node.typing.status : 5;
  if (out.typing.variant == 1 || out.typing.variant == 2) {
    auto types = type_targets(context, node.typing.types, "diagram typing target is absent from the publication");
    if (!types) return common::failure(std::move(types).error());
    out.typing.types = std::move(types).value();
  } else if (out.typing.variant == 3) {
    // The path helper serves here as a plain conversion from ordinals to references. These
    // ordinals are rival candidates and not steps of one path, so just the list is taken from the
    // result.
    auto candidates = collect_semantic_path(context, node.typing.types);
    if (!candidates) return common::failure(std::move(candidates).error());
    out.typing.candidates = std::move(candidates).value().semantic_path;
  }
  // A node without a parent keeps its owner unset, which differs from an owner with an empty path.
  if (node.parent) {
    auto owner = identity_of_path(context, *node.parent);
    if (!owner) return common::failure(std::move(owner).error());
    out.owner = std::move(owner).value();
  }
  out.source = source_of(context, node.location);
  out.multiplicity = node_multiplicity(node.multiplicity);
  // Compartments keep the projection's order, and one without members is kept with an empty list.
  for (const q::DiagramCompartment& compartment : node.compartments) {
    auto members = identities_of(context, compartment.members);
    if (!members) return common::failure(std::move(members).error());
    out.compartments.push_back({compartment.kind, compartment.provenance, std::move(members).value()});
  }
  out.direction = code_text(node.direction, {"in", "out", "inout"});
  out.conjugated = node.conjugated;
  out.state_subaction = code_text(node.state_subaction, {"entry", "do", "exit"});
  // A guard in neither of these two states leaves the text unset.
  switch (node.guard.state) {
    case q::SuccessionGuard::State::Else: out.succession_guard = "else"; break;
    case q::SuccessionGuard::State::Text: out.succession_guard = node.guard.text; break;
    default: break;
  }
  out.feature_direction = code_text(node.feature_direction, {"in", "out", "inout"});
  out.is_end = node.is_end;
  out.is_reference = node.is_reference;
  return out;
}

// The element a target of form 0 or 1 stands for: the last step of its
// (first) occurrence; form 2 names it.
ElementOrdinal target_element(std::uint8_t form, const std::vector<Path>& occurrences, std::uint32_t element) {
  // An empty occurrence list or an empty first path also falls back to the named element, so the
  // front() and back() calls below are reached only when there is something to read.
  if (form == 2 || occurrences.empty() || occurrences.front().steps.empty()) return element;
  return occurrences.front().steps.back();
}

QueryResult<DiagramResolvedTarget> resolved_target(Scope& context, std::uint8_t form,
                                                   const std::vector<Path>& occurrences, std::uint32_t element) {
  auto reference = diagram_reference_for_element(context, target_element(form, occurrences, element));
  if (!reference) return common::failure(std::move(reference).error());
  // NoOccurrence stands unless replaced below: it stays for form 2 and for form 0 with an empty
  // list. Form 1 replaces it with a list, even an empty one, so a reader can still tell the forms
  // apart.
  DiagramResolvedTarget out{std::move(reference).value(), NoOccurrence{}};
  if (form == 0 && !occurrences.empty()) {
    auto one = identity_of_path(context, occurrences.front());
    if (!one) return common::failure(std::move(one).error());
    out.occurrence = std::move(one).value();
  } else if (form == 1) {
    auto several = identities_of(context, occurrences);
    if (!several) return common::failure(std::move(several).error());
    out.occurrence = std::move(several).value();
  }
  return out;
}

// Two model names are rewritten to the words used for diagram kinds before the lookup:
// "featureTyping" is looked up as "typing". Other names pass through unchanged.
RelationshipKind diagram_kind_of_model_name(std::string_view name) {
  if (name == "specialization") name = "specializes";
  if (name == "featureTyping") name = "typing";
  return relationship_kind_from_name(name);
}

QueryResult<PublishedDiagramRelationship> relationship_of(Scope& context,
                                                          const q::ProjectedRelationship& relationship,
                                                          std::uint64_t position) {
  PublishedDiagramRelationship out;
  out.kind = diagram_kind_of_model_name(sysml_source::model_relationship_kind_name(relationship.kind));
  auto reference = relationship_reference(context, relationship.source_element, out.kind, position);
  if (!reference) return common::failure(std::move(reference).error());
  out.reference = std::move(reference).value();
  auto source = diagram_reference_for_element(context, relationship.source_element);
  if (!source) return common::failure(std::move(source).error());
  out.source = std::move(source).value();
  auto source_occurrence = collect_semantic_path(context, relationship.source.steps);
  if (!source_occurrence) return common::failure(std::move(source_occurrence).error());
  out.source_occurrence = std::move(source_occurrence).value();
  const q::RelationshipTarget& target = relationship.target;
  // Forms 0 to 2 are a single target and form 3 a list of candidates, each with a form of its own.
  // Form 4 is unresolved, and any higher form counts as unsupported. A candidate that cannot be
  // referenced fails the relationship and with it the query, so the list is never shortened
  // silently.
  if (target.form <= 2) {
    auto resolved = resolved_target(context, target.form, target.occurrences, target.element);
    if (!resolved) return common::failure(std::move(resolved).error());
    out.target = std::move(resolved).value();
  } else if (target.form == 3) {
    std::vector<DiagramResolvedTarget> candidates;
    for (const q::OccurrenceTarget& candidate : target.candidates) {
      auto resolved = resolved_target(context, candidate.form, candidate.occurrences, candidate.element);
      if (!resolved) return common::failure(std::move(resolved).error());
      candidates.push_back(std::move(resolved).value());
    }
    out.target = std::move(candidates);
  } else if (target.form == 4) {
    out.target = UnresolvedEnd{};
  } else {
    out.target = UnsupportedEnd{};
  }
  out.provenance = relationship.provenance == 0 ? DiagramProvenance::Authored : DiagramProvenance::Implied;
  out.location = navigation_of(context, relationship.location);
  return out;
}

DiagramEdgeKind edge_kind_of(const q::ProjectedEdge& edge) {
  DiagramEdgeKind out;
  // Codes 0 to 5 pick a fixed relationship kind by index, so the array order is part of the code
  // table: code 2 is Flow. Code 6, and anything above it, takes its kind from the edge's label.
  out.code = edge.kind <= 6 ? edge.kind : 6;
  static constexpr RelationshipKindCode fixed[] = {RelationshipKindCode::Containment, RelationshipKindCode::Connection,
                                                   RelationshipKindCode::Flow,        RelationshipKindCode::Succession,
                                                   RelationshipKindCode::Transition,  RelationshipKindCode::InitialState};
  out.relationship = out.code < 6 ? RelationshipKind(fixed[out.code]) : relationship_kind_from_name(edge.label);
  return out;
}

QueryResult<PublishedDiagramEdge> edge_of(Scope& context, const q::ViewProjection& projection,
                                          const q::ProjectedEdge& edge, std::uint64_t position) {
  PublishedDiagramEdge out;
  out.kind = edge_kind_of(edge);
  // The position is used as an index near the end of this function. It is tested up front, so an
  // edge pointing outside the node list ends the query as incomplete before any reference is
  // built.
  if (edge.node_position >= projection.nodes.size()) return common::failure(GeneratorQueryError::incomplete());
  // Here the position is the index among the edges. Relationships are numbered in their own list,
  // so an edge and a relationship may share an ordinal.
  auto reference = relationship_reference(context, edge.source_element, out.kind.relationship, position);
  if (!reference) return common::failure(std::move(reference).error());
  out.reference = std::move(reference).value();
  auto source = diagram_reference_for_element(context, edge.source_element);
  if (!source) return common::failure(std::move(source).error());
  out.source = std::move(source).value();
  auto target = diagram_reference_for_element(context, edge.target_element);
  if (!target) return common::failure(std::move(target).error());
  out.target = std::move(target).value();
  auto from = identity_of_path(context, edge.source);
  if (!from) return common::failure(std::move(from).error());
  out.source_occurrence = std::move(from).value();
  auto to = identity_of_path(context, edge.target);
  if (!to) return common::failure(std::move(to).error());
  out.target_occurrence = std::move(to).value();
  // The origin is the occurrence of the node that the edge is attached to, which is recorded apart
  // from its two ends. The grid metadata later uses it to tell which roots to leave out of a
  // table.
  auto origin = identity_of_path(context, projection.nodes[edge.node_position].occurrence);
  if (!origin) return common::failure(std::move(origin).error());
  out.origin = std::move(origin).value();
  out.provenance = edge.flag ? DiagramProvenance::Implied : DiagramProvenance::Authored;
  out.navigation = navigation_of(context, edge.location);
  return out;
}

// One entry per step of the cycle, in the witness's order, with the preceding occurrence as source
// and the following one as target. A step without events is kept with an empty list.
QueryResult<std::vector<SequenceCycleStep>> cycle_steps(Scope& context,
                                                        const std::vector<q::SequenceCycleStep>& steps) {
  std::vector<SequenceCycleStep> out;
  for (const q::SequenceCycleStep& step : steps) {
    auto source = identity_of_path(context, step.preceding);
    if (!source) return common::failure(std::move(source).error());
    auto target = identity_of_path(context, step.following);
    if (!target) return common::failure(std::move(target).error());
    auto events = identities_of(context, step.events);
    if (!events) return common::failure(std::move(events).error());
    out.push_back({std::move(source).value(), std::move(target).value(), std::move(events).value(),
                   step.direct != 0 ? DiagramProvenance::Authored : DiagramProvenance::Implied});
  }
  return out;
}

QueryResult<DiagramIncompleteReason> reason_of(Scope& context, const q::IncompleteReason& reason) {
  using R = DiagramIncompleteReason;
  using M = q::IncompleteReason;
  // Shared by the three exposure reasons, which differ only in the numbered type around the
  // reference. `wrap` supplies that type, so each case below needs just its element and its
  // wrapper.
  const auto exposure = [&](std::uint32_t element, auto wrap) -> QueryResult<R> {
    auto reference = diagram_reference_for_element(context, element);
    if (!reference) return common::failure(std::move(reference).error());
    return R{wrap(std::move(reference).value())};
  };
  const auto kind_name = [](std::uint8_t kind) { return std::string(sysml_source::model_relationship_kind_name(kind)); };
  // The cases are the positions of the alternatives in the model's variant, and the result types
  // carry the same numbers. Inserting or moving an alternative on either side means renumbering
  // here.
  switch (reason.value.index()) {
    case 0: return R{R::Marker<0>{}};
    case 1: {
      R::UnsupportedSyntax syntax;
      for (const std::uint64_t handle : std::get<M::UnsupportedSyntax>(reason.value).diagnostics) {
        // A diagnostic handle or a document that cannot be found fails the query. This is stricter
        // than uri_of, which would put an empty text in the place of an unknown document.
        const auto found = q::publication_syntax_diagnostic(context.publication(), handle);
        if (!found) return common::failure(GeneratorQueryError::unresolved("diagram diagnostic handle"));
        const auto uri = q::publication_document_uri(context.publication(), found->document);
        if (!uri) return common::failure(GeneratorQueryError::unresolved("diagram diagnostic document"));
        syntax.diagnostics.push_back(
            {found->code, found->message,
             {std::string(*uri),
              {found->range.start_line, found->range.start_character, found->range.end_line, found->range.end_character}}});
      }
      return R{std::move(syntax)};
    }
    case 2: return R{R::Marker<2>{}};
    case 3:
      return exposure(std::get<M::ExposureUnresolved>(reason.value).exposure,
                      [](DiagramReference r) { return R::Exposure<3>{std::move(r)}; });
    case 4:
      return exposure(std::get<M::ExposureAmbiguous>(reason.value).exposure,
                      [](DiagramReference r) { return R::Exposure<4>{std::move(r)}; });
    case 5:
      return exposure(std::get<M::ExposureUnsupported>(reason.value).exposure,
                      [](DiagramReference r) { return R::Exposure<5>{std::move(r)}; });
    case 6: return R{R::Relationship<6>{kind_name(std::get<M::RelationshipUnresolved>(reason.value).relationship_kind)}};
    case 7: return R{R::Relationship<7>{kind_name(std::get<M::RelationshipAmbiguous>(reason.value).relationship_kind)}};
    case 8: return R{R::Relationship<8>{kind_name(std::get<M::RelationshipUnsupported>(reason.value).relationship_kind)}};
    case 9: return R{R::Marker<9>{}};
    case 10: return R{R::Marker<10>{}};
    case 11: return R{R::Marker<11>{}};
    case 12: return R{R::Marker<12>{}};
    case 13: return R{R::Marker<13>{}};
    case 14: {
      auto witness = cycle_steps(context, std::get<M::SequenceOrderingCycle>(reason.value).witness);
      if (!witness) return common::failure(std::move(witness).error());
      return R{R::SequenceOrderingCycle{std::move(witness).value()}};
    }
    // Stands for the one alternative not listed above. std::get throws when the variant holds
    // something else, so a new alternative needs a case of its own before this one.
    default: {
      auto elements = identities_of(context, std::get<M::SequenceContentOmitted>(reason.value).elements);
      if (!elements) return common::failure(std::move(elements).error());
      return R{R::SequenceContentOmitted{std::move(elements).value()}};
    }
  }
}

// The frame takes its place from the machine's own entry, not from the projection. A machine
// without a declared name is labelled with its qualified name.
QueryResult<DiagramStateFrame> state_frame(Scope& context, ElementOrdinal machine) {
  const GeneratorElementEntry* entry = context.entry(machine);
  if (entry == nullptr) {
    return common::failure(GeneratorQueryError::unresolved("state-machine scene frame is absent from publication"));
  }
  DiagramStateFrame out;
  out.identity = identity_of(context, machine);
  out.name = entry->name ? *entry->name
                         : q::publication_element_qualified_name(context.publication(), machine).value_or("");
  out.source = {uri_of(context, entry->document), entry->range};
  return out;
}

// Trigger, guard and effect codes: 0 absent, 1 the element or text, 2
// unresolved, 3 ambiguous, 4 unsupported.
DiagramSceneFeature scene_feature(Scope& context, std::uint8_t code, const std::string& text,
                                  const q::DiagramLocation& location) {
  DiagramSceneFeature out;
  // The variants are numbered differently from the codes: code 2 becomes variant 3, code 3 becomes
  // 4, and code 4 becomes 2, the variant that carries an explanation. An unknown code leaves the
  // default, the same as an absent feature.
  switch (code) {
    case 1:
      out.variant = 1;
      out.label = text;
      out.source = source_of(context, location);
      break;
    case 2: out.variant = 3; break;
    case 3: out.variant = 4; break;
    case 4:
      out.variant = 2;
      out.unsupported = new_unsupported_feature("scene-feature", "the semantic feature is unsupported");
      break;
    default: break;
  }
  return out;
}

DiagramStateTransition state_transition(Scope& context, const q::ViewProjection& projection,
                                        const q::StateTransitionEntry& entry) {
  DiagramStateTransition out;
  // The id is the origin node's occurrence key with a suffix, so a node with key "k" gives
  // "k#edge" or "k#initial", and the two do not clash. An origin outside the node list leaves the
  // id empty; it is not treated as a failure.
  if (entry.origin < projection.nodes.size()) {
    const auto& key = projection.nodes[entry.origin].occurrence.key;
    out.id = std::string(key.begin(), key.end()) + "#" + (entry.is_edge ? "edge" : "initial");
  }
  out.label = entry.label;
  out.source = identity_of(context, entry.source_element);
  out.target = identity_of(context, entry.target_element);
  // Renumbered in the same way as in scene_feature. Variant 1 alone carries an element and a
  // location, and its name serves both as the label and as the element's name.
  switch (entry.trigger.kind) {
    case 1:
      out.trigger.variant = 1;
      out.trigger.label = entry.trigger.name;
      out.trigger.element = DiagramTriggerElement{identity_of(context, entry.trigger.element), entry.trigger.name};
      out.trigger.source = source_of(context, entry.trigger.location);
      break;
    case 2: out.trigger.variant = 3; break;
    case 3: out.trigger.variant = 4; break;
    case 4:
      out.trigger.variant = 2;
      out.trigger.unsupported = new_unsupported_feature("trigger", "the transition trigger is unsupported");
      break;
    default: break;
  }
  // A guard that is present has a text, so it goes in with code 1; the other codes do not arise
  // for guards.
  if (entry.guard) out.guard = scene_feature(context, 1, entry.guard->text, entry.guard->location);
  out.effect = scene_feature(context, entry.effect.kind, entry.effect.name, entry.effect.location);
  out.provenance = entry.marked ? DiagramProvenance::Implied : DiagramProvenance::Authored;
  out.navigation = source_of(context, entry.location);
  return out;
}

QueryResult<DiagramSequenceMessage> sequence_message(Scope& context,
                                                     const q::ViewProjection& projection,
                                                     const q::SequenceMessageEntry& message) {
  DiagramSequenceMessage out;
  // A message whose node lies outside the projection fails the query, in contrast to a transition,
  // which merely loses its id.
  if (message.position >= projection.nodes.size()) return common::failure(GeneratorQueryError::incomplete());
  auto node = identity_of_path(context, projection.nodes[message.position].occurrence);
  if (!node) return common::failure(std::move(node).error());
  out.node = std::move(node).value();
  out.label = message.label;
  const auto endpoint = [&](const q::SequenceEndpoint& end) -> QueryResult<DiagramSequenceEndpoint> {
    DiagramSequenceEndpoint converted;
    // Tags 0 to 4 are kept and larger ones are taken as 3. Tag 0 alone means a lifeline, so the
    // lifeline's path is read in that case only.
    converted.variant = end.tag <= 4 ? end.tag : 3;
    if (converted.variant == 0) {
      auto occurrence = identity_of_path(context, end.lifeline);
      if (!occurrence) return common::failure(std::move(occurrence).error());
      converted.occurrence = std::move(occurrence).value();
    }
    return converted;
  };
  auto source = endpoint(message.source);
  if (!source) return common::failure(std::move(source).error());
  out.source = std::move(source).value();
  auto target = endpoint(message.target);
  if (!target) return common::failure(std::move(target).error());
  out.target = std::move(target).value();
  // An order above 2 is taken as 2. The rank is copied for variant 0 alone; for the others the
  // index keeps its default and should not be read as a position.
  out.order.variant = message.order <= 2 ? static_cast<std::uint8_t>(message.order) : 2;
  if (out.order.variant == 0) out.order.index = message.rank;
  out.provenance = message.end_flag ? DiagramProvenance::Implied : DiagramProvenance::Authored;
  out.navigation = source_of(context, message.location);
  return out;
}

bool has_metaclass(const PublishedDiagramNode& node, std::initializer_list<MetaclassCode> codes) {
  // The test for "other" comes first, because such a metaclass has a name but no code to compare.
  return !node.metaclass.is_other() &&
         std::find(codes.begin(), codes.end(), node.metaclass.code()) != codes.end();
}
// Compares names instead of codes, for callers that list their kinds by name. The spelling has to
// match metaclass_name exactly.
bool has_metaclass_name(const PublishedDiagramNode& node, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), metaclass_name(node.metaclass)) != names.end();
}

// A hash of an occurrence identity, from the fields that tell references
// apart; equal identities hash alike.
struct IdentityHash {
  // Fields left out of the hash, such as a qualified reference's document, cost at most an extra
  // collision, since the containers settle a match with ==. A field may be added here only if ==
  // compares it too, or equal identities could land in different buckets.
  std::size_t operator()(const DiagramOccurrenceIdentity& identity) const noexcept {
    std::size_t h = identity.semantic_path.size();
    // The running value feeds each step, so the order of the references counts and a path and its
    // reverse normally hash apart.
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    const std::hash<std::string_view> text;
    for (const DiagramReference& reference : identity.semantic_path) {
      // The alternative's index goes in as well, so the same text held by two kinds of reference
      // tends to hash differently.
      mix(reference.index());
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QualifiedReference>) {
              mix(text(v.qualified_name));
            } else if constexpr (std::is_same_v<T, SourceAnchorReference>) {
              mix(text(v.document));
              mix(v.range.start_line);
              mix(v.range.start_character);
            } else if constexpr (std::is_same_v<T, RelationshipReference>) {
              mix(text(v.source_qualified_name));
              mix(v.ordinal);
            } else {
              mix(text(v.element_id));
            }
          },
          reference);
    }
    return h;
  }
};

// Occurrences compared as a set built once: the same lists as a linear
// search of the comparison list, in time proportional to the sum of the
// two lengths rather than their product.
struct OccurrenceSet {
  std::unordered_set<DiagramOccurrenceIdentity, IdentityHash> items;
  OccurrenceSet() = default;
  explicit OccurrenceSet(const std::vector<DiagramOccurrenceIdentity>& list) : items(list.begin(), list.end()) {}
  void insert(const DiagramOccurrenceIdentity& identity) { items.insert(identity); }
  [[nodiscard]] bool contains(const DiagramOccurrenceIdentity& identity) const { return items.contains(identity); }
};

// Fills the fields that belong to the given kind and leaves the rest at their defaults. It reads
// nodes, relationships, edges, roots and scene from the publication, so all of them must be in
// place. Rows and families are taken over for the browser and interconnection views and dropped
// for the others.
DiagramViewMetadata metadata_of(DiagramViewKind kind, const DiagramPublication& publication,
                                std::vector<DiagramBrowserRow> rows, std::vector<DiagramPortFamily> families) {
  DiagramViewMetadata out;
  out.kind = kind;
  const auto& nodes = publication.nodes;
  // Keeps node order and adds one occurrence per matching node. Duplicates are not removed, so an
  // occurrence shown by two nodes is listed twice.
  const auto select = [&](auto&& keep) {
    std::vector<DiagramOccurrenceIdentity> list;
    for (const auto& node : nodes) {
      if (keep(node)) list.push_back(node.occurrence);
    }
    return list;
  };
  switch (kind) {
    case DiagramViewKind::GeneralView: out.roots = publication.exposed_roots; break;
    case DiagramViewKind::InterconnectionView:
      out.parts = select([](const auto& n) { return has_metaclass(n, {MetaclassCode::PartDefinition, MetaclassCode::PartUsage}); });
      out.ports = select([](const auto& n) {
        return has_metaclass(n, {MetaclassCode::PortDefinition, MetaclassCode::PortUsage,
                                 MetaclassCode::ConjugatedPortDefinition});
      });
      out.connectors = select([](const auto& n) {
        return has_metaclass(n, {MetaclassCode::ConnectionDefinition, MetaclassCode::ConnectionUsage,
                                 MetaclassCode::BindingConnectorUsage});
      });
      out.port_families = std::move(families);
      break;
    case DiagramViewKind::ActionFlowView:
      out.actions = select([](const auto& n) {
        return has_metaclass_name(n, {"ActionDefinition", "ActionUsage", "PerformActionUsage", "PerformUsage",
                                      "AcceptActionUsage", "SendActionUsage", "AssignmentActionUsage", "IfActionUsage",
                                      "WhileLoopActionUsage", "ForLoopActionUsage", "TerminateActionUsage"});
      });
      out.control_nodes =
          select([](const auto& n) { return has_metaclass_name(n, {"DecisionNode", "MergeNode", "ForkNode", "JoinNode"}); });
      break;
    case DiagramViewKind::StateTransitionView: {
      // The final nodes are found first because the states below leave them out. Matching needs a
      // qualified reference, so an unnamed element, which is referenced by its place in the
      // source, is not taken for a final node.
      out.final_nodes = select([](const auto& n) {
        const auto* qualified = std::get_if<QualifiedReference>(&n.reference);
        return qualified != nullptr && qualified->qualified_name == "States::StateAction::done";
      });
      const OccurrenceSet finals(out.final_nodes);
      out.states = select([&](const auto& n) {
        return has_metaclass(n, {MetaclassCode::StateDefinition, MetaclassCode::StateUsage}) && !finals.contains(n.occurrence);
      });
      // Initial nodes are the sources of initial-state relationships, read from the relationships
      // and not from the edges. Two such relationships from one source list it twice.
      for (const auto& relationship : publication.relationships) {
        if (!relationship.kind.is_other() && relationship.kind.code() == RelationshipKindCode::InitialState) {
          out.initial_nodes.push_back(relationship.source_occurrence);
        }
      }
      break;
    }
    case DiagramViewKind::SequenceView:
      // Both lists come from the scene, which is why the query builds the scene before the
      // metadata.
      out.participants = publication.scene.lifelines;
      for (const auto& message : publication.scene.messages) out.messages.push_back(message.node);
      break;
    case DiagramViewKind::BrowserView: {
      const OccurrenceSet roots(publication.exposed_roots);
      // Roots are listed in node order, and a root that no node shows is dropped. The general
      // view, by contrast, copies the exposed roots as they are.
      out.roots = select([&](const auto& n) { return roots.contains(n.occurrence); });
      out.rows = std::move(rows);
      break;
    }
    case DiagramViewKind::GeometryView: out.elements = select([](const auto&) { return true; }); break;
    case DiagramViewKind::GridView: {
      const auto& roots = publication.exposed_roots;
      std::vector<std::size_t> order(roots.size());
      // Starts as the identity order, which is already right for fewer than two roots, so the sort
      // keys are built only when there is something to compare.
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (roots.size() >= 2) {
        struct Key {
          bool matched;
          std::string uri;
          std::uint32_t line;
          std::uint32_t character;
          std::size_t index;
        };
        // The first node of each occurrence.
        std::unordered_map<DiagramOccurrenceIdentity, std::size_t, IdentityHash> first_node;
        // try_emplace leaves an existing entry alone, so the earliest node of an occurrence
        // supplies its place in the source.
        for (std::size_t n = 0; n < nodes.size(); ++n) first_node.try_emplace(nodes[n].occurrence, n);
        std::vector<Key> keys;
        for (std::size_t i = 0; i < roots.size(); ++i) {
          const auto found = first_node.find(roots[i]);
          if (found == first_node.end()) {
            keys.push_back({false, {}, 0, 0, i});
          } else {
            const auto& source = nodes[found->second].source;
            keys.push_back({true, source.uri, source.range.start_line, source.range.start_character, i});
          }
        }
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
          return std::tie(keys[a].matched, keys[a].uri, keys[a].line, keys[a].character, keys[a].index) <
                 std::tie(keys[b].matched, keys[b].uri, keys[b].line, keys[b].character, keys[b].index);
        });
      }
      std::vector<DiagramOccurrenceIdentity> ordered;
      for (const std::size_t i : order) ordered.push_back(roots[i]);
      const OccurrenceSet root_set(ordered);
      // Keeps the edges whose kind comes from their label and is a known one. Containment,
      // connection and the other fixed kinds do not make a grid a matrix.
      const auto named = [](const PublishedDiagramEdge& edge) { return edge.kind.code == 6 && !edge.kind.relationship.is_other(); };
      std::vector<const PublishedDiagramEdge*> matrix;
      for (const auto& edge : publication.edges) {
        // Both ends must be exposed roots. An edge leading out of the roots has no row or no
        // column to stand in.
        if (named(edge) && root_set.contains(edge.source_occurrence) && root_set.contains(edge.target_occurrence)) {
          matrix.push_back(&edge);
        }
      }
      // One qualifying edge is enough to choose the matrix. With roots A, B, C and a single edge
      // from A to B, the rows are A, the columns B, there is one cell, and C is not listed.
      if (!matrix.empty()) {
        out.layout = DiagramGridLayout::RelationshipMatrix;
        OccurrenceSet sources;
        OccurrenceSet targets;
        for (const auto* edge : matrix) {
          sources.insert(edge->source_occurrence);
          targets.insert(edge->target_occurrence);
        }
        // Walking the sorted roots, and not the sets, gives rows and columns the source order. A
        // root may be both a row and a column.
        for (const auto& root : ordered) {
          if (sources.contains(root)) out.grid_rows.push_back(root);
          if (targets.contains(root)) out.columns.push_back(root);
        }
        for (const auto* edge : matrix) {
          // Cells follow the edges, one for each, so two edges between the same pair of roots give
          // two cells with the same row and column.
          out.cells.push_back({edge->source_occurrence, edge->target_occurrence, edge->origin, edge->kind});
        }
      } else {
        out.layout = DiagramGridLayout::ElementTable;
        // In a table, a root that is itself the origin of a named edge is left out of the rows.
        // All named edges count here, including those with an end outside the roots.
        OccurrenceSet origins;
        for (const auto& edge : publication.edges) {
          if (named(edge)) origins.insert(edge.origin);
        }
        for (const auto& root : ordered) {
          if (!origins.contains(root)) out.grid_rows.push_back(root);
        }
      }
      break;
    }
  }
  return out;
}

GeneratorQueryError failure_of(const q::DiagramQueryFailure& failure) {
  using Kind = q::DiagramQueryFailure::Kind;
  // An ambiguous view passes on the number of candidates, and a too large one both the actual
  // count and the limit. A kind without a case is reported as not found.
  switch (failure.kind) {
    case Kind::Ambiguous: return lift_publication_outcome(PublicationOutcome::Ambiguous, "diagram view", failure.candidates.size());
    case Kind::Unsupported: return lift_publication_outcome(PublicationOutcome::Unsupported, "diagram view");
    case Kind::ParserRecovery: return lift_publication_outcome(PublicationOutcome::InParserRecovery, "diagram view");
    case Kind::Incomplete: return GeneratorQueryError::incomplete();
    case Kind::TooLarge: return GeneratorQueryError::result_limit(failure.actual, failure.limit);
    case Kind::Internal: return GeneratorQueryError::unsupported("diagram view: " + failure.message);
    default: return lift_publication_outcome(PublicationOutcome::NotFound, "diagram view");
  }
}

// Runs `build` on each input with its index, which the relationship and edge builders use as the
// ordinal in their references. Results match the inputs one to one, and the first failure discards
// what was built so far.
template <typename T, typename In, typename F>
QueryResult<std::vector<T>> build_all(const std::vector<In>& inputs, F&& build) {
  std::vector<T> out;
  out.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto built = build(inputs[i], i);
    if (!built) return common::failure(std::move(built).error());
    out.push_back(std::move(built).value());
  }
  return out;
}

}  // namespace diagram_build

UnsupportedFeature new_unsupported_feature(std::string_view feature, std::string_view message) {
  return {std::string(feature), std::string(message)};
}

// Exact names are looked up first, and the metaclass hierarchy is asked only about names in none
// of the lists. The order matters: a name listed as unsupported stays so even where it conforms to
// Usage, and ReferenceUsage keeps its own role.
NotationRole notation_role(std::uint8_t metaclass_kind) {
  namespace m = sysml_source::metaclass;
  // Has to come before kind_name, so that a code past the table is answered without a lookup.
  if (metaclass_kind >= sysml_source::kMetaclassCount) return NotationRole::Unsupported;
  const std::string_view name = sysml_source::kind_name(metaclass_kind);
  static constexpr std::string_view definitions[] = {
      "PartDefinition", "AttributeDefinition", "EnumerationDefinition", "ItemDefinition", "PortDefinition",
      "ConjugatedPortDefinition", "OccurrenceDefinition", "ConnectionDefinition", "InterfaceDefinition",
      "AllocationDefinition", "FlowConnectionDefinition", "ActionDefinition", "StateDefinition",
      "CalculationDefinition", "ConstraintDefinition", "RequirementDefinition", "ConcernDefinition", "CaseDefinition",
      "AnalysisCaseDefinition", "VerificationCaseDefinition", "UseCaseDefinition", "ViewDefinition",
      "ViewpointDefinition", "RenderingDefinition", "MetadataDefinition"};
  static constexpr std::string_view usages[] = {
      "PartUsage", "AttributeUsage", "EnumerationUsage", "ItemUsage", "PortUsage", "OccurrenceUsage",
      "ConnectionUsage", "InterfaceUsage", "AllocationUsage", "FlowConnectionUsage", "SuccessionFlowUsage",
      "ActionUsage", "TerminateActionUsage", "StateUsage", "CalculationUsage", "ConstraintUsage",
      "AssertConstraintUsage", "RequirementUsage", "ConcernUsage", "CaseUsage", "AnalysisCaseUsage",
      "VerificationCaseUsage", "UseCaseUsage", "ViewUsage", "ViewpointUsage", "RenderingUsage", "TransitionUsage",
      "AssignmentActionUsage", "IfActionUsage", "WhileLoopActionUsage", "ForLoopActionUsage", "DecisionNode",
      "MergeNode", "ForkNode", "JoinNode", "Dependency"};
  static constexpr std::string_view namespaces[] = {"Package", "Import", "Alias"};
  static constexpr std::string_view annotations[] = {"MetadataUsage", "Comment", "Documentation", "TextualRepresentation"};
  static constexpr std::string_view unsupported[] = {
      "MultiplicityRange", "Feature", "Expression", "LiteralBoolean", "LiteralInteger", "LiteralRational",
      "LiteralString", "LiteralInfinity", "NullExpression", "MetadataAccessExpression", "FlowEnd",
      "SuccessionAsUsage", "BindingConnectorAsUsage"};
  // Takes any of the arrays, whose lengths differ, by a generic parameter. The names must be
  // spelled exactly as kind_name returns them, or the kind falls through to the conformance tests.
  const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), name) != std::end(list); };
  if (in(definitions)) return NotationRole::Definition;
  if (in(usages)) return NotationRole::Usage;
  if (name == "ReferenceUsage") return NotationRole::ReferenceUsage;
  if (in(namespaces)) return NotationRole::Namespace;
  if (in(annotations)) return NotationRole::Annotation;
  if (in(unsupported)) return NotationRole::Unsupported;
  if (sysml_source::metaclass_conforms(metaclass_kind, m::Usage)) return NotationRole::Usage;
  if (sysml_source::metaclass_conforms(metaclass_kind, m::Definition)) return NotationRole::Definition;
  return NotationRole::Unsupported;
}

namespace diagram_build {

// Builds the reference by one of two rules. A named element is known by document and qualified
// name. An unnamed one is anchored by its document, owner, metaclass and source range, so its
// reference changes when the text above it shifts. `texts` decides whether the strings are cached
// or made afresh.
template <typename Texts>
QueryResult<DiagramReference> reference_of(const GeneratorQueryContext& context, ElementOrdinal ordinal, Texts& texts) {
  const GeneratorElementEntry* entry = context.entry(ordinal);
  if (entry == nullptr) {
    return common::failure(GeneratorQueryError::unresolved("diagram reference target `" + identity_of(context, ordinal) +
                                                           "` is absent from the publication"));
  }
  const auto domain = static_cast<SourceDomain>(entry->library);
  if (entry->name) {
    return DiagramReference(QualifiedReference{texts.document(entry->document), texts.qualified_name(ordinal), domain});
  }
  SourceAnchorReference anchor;
  anchor.document = texts.document(entry->document);
  // Owner 0 and an owner that is not listed both leave the owner's name unset; neither stops the
  // anchor from being made.
  if (entry->owner != 0 && context.entry(entry->owner) != nullptr) {
    anchor.owner_qualified_name = texts.qualified_name(entry->owner);
  }
  anchor.metaclass = element_metaclass(entry->metaclass_kind);
  anchor.source_domain = domain;
  anchor.range = entry->range;
  return DiagramReference(std::move(anchor));
}

}  // namespace diagram_build

// The overload for callers without a Scope. It follows the same rules as the cached one through
// reference_of, so both give equal references, but it makes its texts anew on each call.
QueryResult<DiagramReference> diagram_reference_for_element(const GeneratorQueryContext& context,
                                                            ElementOrdinal ordinal) {
  diagram_build::FreshTexts texts{context};
  return diagram_build::reference_of(context, ordinal, texts);
}

QueryResult<DiagramOccurrenceIdentity> collect_semantic_path(const GeneratorQueryContext& context,
                                                             std::span<const ElementOrdinal> steps) {
  DiagramOccurrenceIdentity out;
  out.semantic_path.reserve(steps.size());
  // No cache stands behind this loop, so an element that occurs twice in the steps is looked up
  // and named twice. The builders use the Scope overload for that reason.
  for (const ElementOrdinal step : steps) {
    auto reference = diagram_reference_for_element(context, step);
    if (!reference) return common::failure(std::move(reference).error());
    out.semantic_path.push_back(std::move(reference).value());
  }
  return out;
}

QueryResult<DiagramPublication> query_diagram_view_unexpanded(const GeneratorQueryContext& context,
                                                              std::string_view handle) {
  return query_diagram_view(context, handle, {});
}

// The handle must have been registered on this same context, or the query ends with an
// unknown-handle error. Keys in `expanded` that match no occurrence are not reported, and their
// order and repetition make no difference.
QueryResult<DiagramPublication> query_diagram_view(const GeneratorQueryContext& context, std::string_view handle,
                                                   const std::vector<std::string>& expanded) {
  namespace b = diagram_build;
  namespace q = sysml_query;
  auto view = context.resolve_element_handle(handle);
  if (!view) return common::failure(std::move(view).error());
  const std::optional<DiagramViewKind> kind = context.view_kind_of(handle);

  // Expansion keys compared byte for byte, through one sorted copy.
  std::vector<std::string> keys = expanded;
  std::sort(keys.begin(), keys.end());
  q::DiagramOccurrenceQuery request;
  request.view = *view;
  // A handle registered without a kind asks for any kind, and the projection then says which one
  // it is. From there on view_kind, taken from the projection, is used and not the kind of the
  // handle.
  request.kind = kind ? static_cast<std::uint8_t>(*kind) : q::kAnyDiagramViewKind;
  // binary_search needs the keys sorted in the same byte order, which the sort above provides. The
  // function refers to the local copy, so that copy has to live until the projection has been
  // computed.
  request.expanded = [&keys](std::string_view key) { return std::binary_search(keys.begin(), keys.end(), key); };
  request.limits.occurrences = context.result_limit();
  const q::DiagramOccurrencesAnswer answer = q::publication_diagram_occurrences(context.publication(), request);
  // No projection and no stated failure is reported as a view that was not found.
  if (!answer.projection) {
    if (answer.failure) return common::failure(b::failure_of(*answer.failure));
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "diagram view"));
  }
  // A reference into `answer`, which must therefore stay alive until the last builder has run.
  const q::ViewProjection& projection = *answer.projection;
  const auto view_kind = static_cast<DiagramViewKind>(static_cast<std::uint8_t>(projection.view.kind));

  // One cache for the whole query. An element met in nodes, edges and scene alike is then named
  // once.
  b::Scope scope{context, {}};
  DiagramPublication out;
  out.selected_view.handle = std::string(handle);
  auto reference = diagram_reference_for_element(context, *view);
  if (!reference) return common::failure(std::move(reference).error());
  out.selected_view.reference = std::move(reference).value();
  out.selected_view.kind = view_kind;
  out.selected_view.name = q::publication_element_label(context.publication(), *view).value_or("");
  out.selected_view.source = b::source_of(scope, projection.view.location);

  auto nodes = b::build_all<PublishedDiagramNode>(projection.nodes,
                                                  [&](const auto& node, std::size_t) { return b::node_of(scope, node); });
  if (!nodes) return common::failure(std::move(nodes).error());
  out.nodes = std::move(nodes).value();
  // The index handed on here is the place in the projection's own list, and it ends up as the
  // ordinal in the reference.
  auto relationships = b::build_all<PublishedDiagramRelationship>(
      projection.relationships, [&](const auto& r, std::size_t i) { return b::relationship_of(scope, r, i); });
  if (!relationships) return common::failure(std::move(relationships).error());
  out.relationships = std::move(relationships).value();
  auto edges = b::build_all<PublishedDiagramEdge>(
      projection.edges, [&](const auto& e, std::size_t i) { return b::edge_of(scope, projection, e, i); });
  if (!edges) return common::failure(std::move(edges).error());
  out.edges = std::move(edges).value();
  // Roots arrive as bare elements, while the rest of the diagram speaks of occurrences. Looking up
  // the path gives them the same form of identity as the nodes, and the browser and grid metadata
  // depend on that when they match roots with nodes and edge ends.
  for (const std::uint32_t root : projection.roots) {
    const auto path = q::publication_element_occurrence_path(context.publication(), root);
    if (!path) return common::failure(GeneratorQueryError::unresolved("exposed diagram root is absent from the publication"));
    auto identity = b::identity_of_path(scope, *path);
    if (!identity) return common::failure(std::move(identity).error());
    out.exposed_roots.push_back(std::move(identity).value());
  }
  auto reasons = b::build_all<DiagramIncompleteReason>(
      projection.incomplete_reasons, [&](const auto& r, std::size_t) { return b::reason_of(scope, r); });
  if (!reasons) return common::failure(std::move(reasons).error());
  out.incomplete_reasons = std::move(reasons).value();

  // The scene's kind is set for all views, but contents follow for state transition and sequence
  // views alone. Elsewhere the scene stays empty.
  out.scene.kind = view_kind;
  if (view_kind == DiagramViewKind::StateTransitionView) {
    // Element 0 means that there is no frame. A frame that is named but not listed fails the
    // query.
    if (projection.scene.frame != 0) {
      auto frame = b::state_frame(scope, projection.scene.frame);
      if (!frame) return common::failure(std::move(frame).error());
      out.scene.frame = std::move(frame).value();
    }
    for (const auto& vertex : projection.scene.vertices) {
      // A vertex without a declared name gets an empty one; the frame, in contrast, falls back to
      // the qualified name.
      out.scene.vertices.push_back({b::identity_of(scope, vertex.element),
                                    std::string(q::publication_element_declared_name(context.publication(), vertex.element)
                                                    .value_or("")),
                                    vertex.kind, b::source_of(scope, vertex.location)});
    }
    for (const auto& transition : projection.scene.transitions) {
      // Transitions cannot fail: what is missing shows up as empty texts or default variants, so
      // there is no result to test.
      out.scene.transitions.push_back(b::state_transition(scope, projection, transition));
    }
  } else if (view_kind == DiagramViewKind::SequenceView) {
    auto lifelines = b::identities_of(scope, projection.scene.lifelines);
    if (!lifelines) return common::failure(std::move(lifelines).error());
    out.scene.lifelines = std::move(lifelines).value();
    auto messages = b::build_all<DiagramSequenceMessage>(
        projection.scene.messages, [&](const auto& m, std::size_t) { return b::sequence_message(scope, projection, m); });
    if (!messages) return common::failure(std::move(messages).error());
    out.scene.messages = std::move(messages).value();
  }

  std::vector<DiagramBrowserRow> rows;
  for (const q::DiagramOccurrence& node : projection.nodes) {
    // Nodes without browser data give no row. The rows are gathered before the kind is looked at,
    // and metadata_of keeps them for the browser view alone.
    if (!node.browser) continue;
    auto identity = b::identity_of_path(scope, node.occurrence);
    if (!identity) return common::failure(std::move(identity).error());
    rows.push_back({std::move(identity).value(), std::string(node.occurrence.key.begin(), node.occurrence.key.end()),
                    static_cast<std::uint8_t>(node.browser->inherited ? 1 : 0), node.browser->disclosure});
  }
  std::vector<DiagramPortFamily> families;
  for (const q::PortFamily& family : projection.port_families) {
    // Both type lists share one failure text, so the error does not tell which of the two held the
    // missing type.
    constexpr std::string_view message = "diagram port family type is absent from the publication";
    auto general = b::type_targets(scope, family.general, message);
    if (!general) return common::failure(std::move(general).error());
    auto types = b::type_targets(scope, family.types, message);
    if (!types) return common::failure(std::move(types).error());
    auto connectors = b::identities_of(scope, family.ports);
    if (!connectors) return common::failure(std::move(connectors).error());
    families.push_back({std::move(general).value(), std::move(types).value(), std::move(connectors).value()});
  }
  // metadata_of reads `out` and returns a value of its own, which is assigned only after it has
  // finished, so reading and writing the same object do not overlap. Moving this above the scene
  // would leave a sequence view without participants and messages.
  out.metadata = b::metadata_of(view_kind, out, std::move(rows), std::move(families));
  out.model_digest = context.model_digest();
  // One note for each reason, in the same order. When the projection is complete the field is left
  // unset, not set to an empty list.
  if (!out.incomplete_reasons.empty()) {
    std::vector<UnsupportedFeature> notes;
    for (const auto& reason : out.incomplete_reasons) {
      notes.push_back(new_unsupported_feature("diagram", render_incomplete_reason(reason)));
    }
    out.unsupported_features = std::move(notes);
  }
  return out;
}

}  // namespace velmar::generator_api
