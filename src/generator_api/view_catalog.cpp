/*
 * Lists the views of a publication in two forms: the catalogue of diagram views, and the
 * state-transition views with the machine each one exposes. Both queries derive a digest handle
 * for each view and register it with the context, so that the context knows the view behind it,
 * then sort the list and pass it through within_limit. One view that cannot be described fails the
 * whole query instead of being skipped. The second query relies on resolve_view_exposure to reduce
 * the Expose members of a view to a single element.
 */
#include <algorithm>

#include "velmar/generator_api/diagram_publication.hpp"
#include "velmar/sysml_query/generator_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::generator_api {

namespace view_catalog {

namespace q = sysml_query;

// The declared name wins whenever there is one; the qualified name serves only entries without it,
// and an empty label is left when both are missing.
std::string label_of(const GeneratorQueryContext& context, const GeneratorElementEntry& entry) {
  if (entry.name) return *entry.name;
  return q::publication_element_qualified_name(context.publication(), entry.ordinal).value_or("");
}

// The one element a state-transition view exposes.
QueryResult<ElementOrdinal> resolve_view_exposure(const GeneratorQueryContext& context, ElementOrdinal view) {
  // The number of targets is judged only after the loop, so an unresolved or ambiguous member is
  // reported ahead of the complaint about multiple roots, even when two targets were already
  // found.
  std::vector<ElementOrdinal> targets;
  for (const ElementOrdinal member : context.children(view)) {
    const GeneratorElementEntry* entry = context.entry(member);
    if (entry == nullptr || entry->metaclass_kind != sysml_source::metaclass::Expose) continue;
    if (!q::element_of_ordinal(context.publication(), member)) {
      return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "view exposure"));
    }
    std::vector<const q::DetailRelationshipReference*> found;
    const auto references = q::publication_element_relationship_references(context.publication(), member);
    for (const auto& reference : references) {
      if (reference.role == "viewExpose") found.push_back(&reference);
    }
    // An Expose member without a viewExpose reference adds no target. If no other member adds one,
    // the view ends in the error for exposing no state machine.
    if (found.empty()) continue;
    if (found.size() > 1) return common::failure(GeneratorQueryError::ambiguous("multiple `viewExpose` relationships"));
    switch (found.front()->state) {
      case 0:
        // A resolved reference with ordinal 0 names no element and is passed over.
        if (found.front()->target != 0) targets.push_back(found.front()->target);
        break;
      case 1: return common::failure(GeneratorQueryError::ambiguous("viewExpose"));
      case 2: return common::failure(GeneratorQueryError::unresolved("viewExpose"));
      default: return common::failure(GeneratorQueryError::unsupported("viewExpose"));
    }
  }
  if (targets.empty()) return common::failure(GeneratorQueryError::unsupported("state-transition view exposes no state machine"));
  // The list has a slot for each exposing member, not for each distinct element: two members that
  // both expose ordinal 5 give two targets and count as ambiguous.
  if (targets.size() > 1) return common::failure(GeneratorQueryError::ambiguous("state-transition view exposes multiple roots"));
  return targets.front();
}

}  // namespace view_catalog

// Converts the catalogue of sysml_query entry by entry. A failure of the catalogue itself is
// translated into a publication outcome, so callers see the error type of this layer.
QueryResult<std::vector<ViewCatalogEntry>> query_diagram_view_catalog(const GeneratorQueryContext& context) {
  namespace q = sysml_query;
  const q::DiagramViewCatalogue catalogue = q::publication_diagram_views(context.publication());
  if (catalogue.failure) {
    using Kind = q::DiagramQueryFailure::Kind;
    const q::DiagramQueryFailure& failure = *catalogue.failure;
    // Kinds not named here fall through to NotFound, so a new failure kind would be reported that
    // way until it gets a branch of its own.
    const PublicationOutcome outcome = failure.kind == Kind::Ambiguous        ? PublicationOutcome::Ambiguous
                                       : failure.kind == Kind::Unsupported    ? PublicationOutcome::Unsupported
                                       : failure.kind == Kind::ParserRecovery ? PublicationOutcome::InParserRecovery
                                       : failure.kind == Kind::Incomplete     ? PublicationOutcome::Incomplete
                                                                              : PublicationOutcome::NotFound;
    return common::failure(lift_publication_outcome(outcome, "diagram view catalog", failure.candidates.size()));
  }
  std::vector<ViewCatalogEntry> out;
  out.reserve(catalogue.views.size());
  for (const q::ViewCatalogEntry& view : catalogue.views) {
    // The number is carried over unchanged, so both enums must number their view kinds alike. A
    // kind added to one needs the same value in the other.
    const auto kind = static_cast<DiagramViewKind>(static_cast<std::uint8_t>(view.kind));
    const std::string identity = q::publication_element_identity(context.publication(), view.view).value_or("");
    ViewCatalogEntry entry;
    // The digest covers the kind as well as the identity, because a handle stands for an element
    // shown as one kind of diagram.
    entry.handle = diagram_handle_digest(identity, kind);
    context.register_diagram_handle(entry.handle, view.view, kind);
    auto reference = diagram_reference_for_element(context, view.view);
    if (!reference) return common::failure(std::move(reference).error());
    entry.reference = std::move(reference).value();
    entry.kind = kind;
    entry.name = q::publication_element_label(context.publication(), view.view).value_or("");
    entry.source.uri = std::string(q::publication_document_uri(context.publication(), view.location.document).value_or(""));
    entry.source.range = {view.location.start_line, view.location.start_character, view.location.end_line,
                          view.location.end_character};
    out.push_back(std::move(entry));
  }
  // Sorts by name and then by document, so a view "A" in document "z" comes before a view "B" in
  // document "a". Views equal in both keep the order of the catalogue, which is why the sort has
  // to be stable.
  std::stable_sort(out.begin(), out.end(), [](const ViewCatalogEntry& a, const ViewCatalogEntry& b) {
    return std::tie(a.name, a.source.uri) < std::tie(b.name, b.source.uri);
  });
  return within_limit(context, std::move(out));
}

// Finds the library definition first, then keeps the model's own views that are directly typed by
// it, and resolves what each one exposes. Views of other types are skipped before their exposure
// is looked at, so they cannot cause an error there.
QueryResult<std::vector<StateTransitionViewEntry>> query_state_transition_view(const GeneratorQueryContext& context) {
  namespace q = sysml_query;
  namespace m = sysml_source::metaclass;
  std::vector<ElementOrdinal> definitions;
  for (const GeneratorElementEntry& entry : context.entries()) {
    // Definitions need the library value 1 and the views below need 0, so a definition written in
    // the model under the same name is not picked up.
    if (entry.library == 1 && entry.metaclass_kind == m::ViewDefinition && entry.name == "StateTransitionView") {
      definitions.push_back(entry.ordinal);
    }
  }
  // A missing library definition is taken as a sign of an incomplete publication. An empty list
  // would wrongly say that the model has no such views.
  if (definitions.empty()) return common::failure(GeneratorQueryError::incomplete());
  if (definitions.size() > 1) {
    return common::failure(GeneratorQueryError::ambiguous("standard library contains multiple StateTransitionView definitions"));
  }
  const ElementOrdinal definition = definitions.front();
  // Views by ascending ordinal, so that of several failing views the same
  // one is reported on every run.
  std::vector<ElementOrdinal> views;
  for (const GeneratorElementEntry& entry : context.entries()) {
    if (entry.library == 0 && entry.metaclass_kind == m::ViewUsage) views.push_back(entry.ordinal);
  }
  std::sort(views.begin(), views.end());
  std::vector<StateTransitionViewEntry> out;
  for (const ElementOrdinal view : views) {
    const q::DirectTypes types = q::publication_direct_types(context.publication(), view);
    // This comes before the search in the types: a list cut short could lack the definition, and
    // the view would then vanish from the result without an error.
    if (types.code == q::NavigationCode::Incomplete) return common::failure(GeneratorQueryError::incomplete());
    // Types are matched by ordinal and only directly, so a view typed by a specialisation of
    // StateTransitionView is not listed.
    if (std::none_of(types.types.begin(), types.types.end(), [&](const auto& t) { return t.ordinal == definition; })) {
      continue;
    }
    auto machine = view_catalog::resolve_view_exposure(context, view);
    if (!machine) return common::failure(std::move(machine).error());
    const GeneratorElementEntry* exposed = context.entry(*machine);
    if (exposed == nullptr) return common::failure(GeneratorQueryError::unresolved("exposed machine"));
    const auto detail = q::publication_element_detail(context.publication(), view);
    if (!detail) return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "state-transition view"));
    StateTransitionViewEntry entry;
    entry.semantic_id = q::publication_element_identity(context.publication(), view).value_or("");
    entry.handle = element_handle_digest(entry.semantic_id);
    context.register_element_handle(entry.handle, view);
    entry.name = view_catalog::label_of(context, *context.entry(view));
    entry.exposed_machine = {q::publication_element_identity(context.publication(), *machine).value_or(""),
                             view_catalog::label_of(context, *exposed)};
    entry.source.uri = std::string(q::publication_document_uri(context.publication(), detail->whole.document).value_or(""));
    entry.source.range = {detail->whole.start_line, detail->whole.start_character, detail->whole.end_line,
                          detail->whole.end_character};
    out.push_back(std::move(entry));
  }
  // The order of visiting settles only which error is reported; the result itself is ordered by
  // semantic id.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.semantic_id < b.semantic_id; });
  return within_limit(context, std::move(out));
}

}  // namespace velmar::generator_api
