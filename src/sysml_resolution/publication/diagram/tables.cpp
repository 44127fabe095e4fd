/*
 * Builds the lookup tables that diagram queries read from one publication, and converts element
 * spans and summaries to diagram locations. Four collectors fill a shared DiagramTables in turn:
 * summaries with members, connector chains, per-row relationship lists, then the view catalogue,
 * which reads the summaries and source kinds filled first. One-to-many relations are flattened
 * into offset and value arrays, and the port and end-feature lists are left sorted because the
 * readers search them by bisection. The tables are reached through the publication's own index,
 * which calls the builder.
 */
#include "publication/diagram/tables.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "lower/kinds.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "publication_index/view_definitions.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/publication/projection.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace tables_impl {

// Offsets of a CSR table of `rows` rows from (row, value) pairs given in
// row order, values in their order within a row.
void fill_csr(std::size_t rows, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
              std::vector<std::uint32_t>& offsets, std::vector<std::uint32_t>& values) {
  // Counts go one slot to the right so that the running sum turns them into start offsets. With 3
  // rows and pairs (0,5), (2,7), (2,8), the counts 0,1,0,2 become offsets 0,1,1,3 and the values
  // are 5,7,8; the empty row 1 has equal start and end.
  offsets.assign(rows + 1, 0);
  for (const auto& [row, value] : pairs) {
    if (row < rows) ++offsets[row + 1];
  }
  for (std::size_t i = 1; i <= rows; ++i) offsets[i] += offsets[i - 1];
  values.assign(offsets[rows], 0);
  // A write cursor for each row, starting at the row's offset; the final offset is an end, not a
  // row, so it is left out.
  std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
  for (const auto& [row, value] : pairs) {
    // The bound must match the counting pass: a pair whose row is out of range got no slot there,
    // so it is dropped here too.
    if (row < rows) values[next[row]++] = value;
  }
}

void collect_summaries(const SemanticPublication& p, DiagramTables& t) {
  const auto& model = p.model();
  t.ordinals = p.index().identities->ordinal_count();
  // One extra slot lets an ordinal index directly with slot 0 unused; widening before the addition
  // keeps it from wrapping at 32 bits.
  t.summaries.assign(std::size_t{t.ordinals} + 1, std::nullopt);
  t.source_kinds.assign(std::size_t{t.ordinals} + 1, source_kind::kNone);
  for (std::uint32_t o = 1; o <= t.ordinals; ++o) {
    const auto e = publication::element_of_ordinal(p, o);
    if (!e || *e >= model.tables.elements.size()) continue;
    const lower::DocumentIdx document = model.tables.elements[*e].document;
    if (document < model.positions.size()) {
      const std::uint8_t kind = model.positions[document].source_domain;
      // A source domain above kExternal is read as a library: 3 stays 3, while 4 becomes 2. The
      // kind is set before the summary is checked, so an ordinal can have a source kind and no
      // summary.
      t.source_kinds[o] = kind <= source_kind::kExternal ? kind : source_kind::kLibrary;
    }
    auto summary = publication::publication_element_summary(p, *e);
    if (!summary || summary->metaclass >= sysml_source::kMetaclassCount) continue;
    t.summaries[o] = std::move(*summary);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (std::uint32_t o = 1; o <= t.ordinals; ++o) {
    // Owner 0 means no owner, so such elements appear in no member list.
    if (t.summaries[o] && t.summaries[o]->owner != 0) pairs.emplace_back(t.summaries[o]->owner, o);
  }
  // Pairs were made in ascending ordinal, and the stable sort compares owners alone, so each
  // owner's members stay ascending.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // One row more than there are ordinals, so that the row number is the owner's ordinal and the
  // last ordinal still has an end offset.
  fill_csr(std::size_t{t.ordinals} + 1, pairs, t.member_offsets, t.members);
}

void collect_connector_chains(const SemanticPublication& p, DiagramTables& t) {
  for (const ConnectorProjectionRecord& record : collect_model_connectors(p)) {
    ConnectorEnds ends;
    ends.connector = record.ordinal;
    for (const ConnectorEndRecord& end : record.ends) {
      if (end.declaration != 0) {
        t.end_declarations[record.ordinal].push_back(end.declaration);
        t.end_features.push_back(end.declaration);
      }
      ConnectorEnd out;
      const ConnectorEndpoint& endpoint = end.endpoint;
      if (endpoint.kind == 0) {
        out.kind = 0;
        out.resolved = endpoint.target.state == 0 && endpoint.target.target != 0;
        out.target = out.resolved ? endpoint.target.target : 0;
        // A single target is stored as a chain of length one, so port lookups treat both forms of
        // end alike.
        if (out.resolved) t.end_chains.emplace_back(record.ordinal, std::vector<std::uint32_t>{out.target});
      } else if (endpoint.kind == 1) {
        out.kind = 1;
        for (const ProjectedReference& segment : endpoint.path) {
          // Later segments are dropped once one fails to resolve: a path 4, 9, unresolved, 12
          // gives the chain 4, 9.
          if (segment.state != 0 || segment.target == 0) break;
          out.chain.push_back(segment.target);
        }
        if (!out.chain.empty()) t.end_chains.emplace_back(record.ordinal, out.chain);
      }
      // Every end is kept, even one with no usable target, so positions here match those in the
      // record.
      ends.ends.push_back(std::move(out));
    }
    t.connectors.push_back(std::move(ends));
  }
  // The named ends of an allocation (`allocate (logical ::> l, physical
  // ::> p)`) are features of it that hold its source and target: ends as a
  // connection's named ends are, never nodes.
  const auto& model = p.model();
  const auto& elements = model.tables.elements;
  std::map<std::uint32_t, std::vector<std::uint32_t>> allocation_ends;
  for (const lower::ReferenceRow& row : model.tables.references) {
    if (row.kind != lower::ReferenceKind::AllocateSource && row.kind != lower::ReferenceKind::AllocateTarget) continue;
    // A reference held by the allocation itself has no separate end feature; the rows wanted
    // belong to a feature whose owner is an allocation.
    if (row.element >= elements.size() || elements[row.element].kind == lower::ElementKind::Allocate) continue;
    const auto owner = elements[row.element].owner;
    if (!owner || *owner >= elements.size() || elements[*owner].kind != lower::ElementKind::Allocate) continue;
    const std::uint32_t allocation = publication::ordinal_of_element(p, *owner);
    const std::uint32_t end = publication::ordinal_of_element(p, row.element);
    if (allocation == 0 || end == 0) continue;
    std::vector<std::uint32_t>& ends = allocation_ends[allocation];
    // An end may be reached through several reference rows; it is listed once, at its first
    // appearance.
    if (std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
  }
  for (auto& [allocation, ends] : allocation_ends) {
    // The copy must precede the move on the next line, which empties the list.
    t.end_features.insert(t.end_features.end(), ends.begin(), ends.end());
    t.end_declarations.emplace(allocation, std::move(ends));
  }
  for (std::uint32_t c = 0; c < t.end_chains.size(); ++c) {
    const auto& chain = t.end_chains[c].second;
    // Chain number 5 holding 4, 9 yields the entries (4,5,0) and (9,5,1). A port that occurs twice
    // in a chain gets two entries.
    for (std::uint32_t k = 0; k < chain.size(); ++k) t.chains_by_port.push_back({chain[k], c, k});
  }
  // Both sorts wait until all ends are gathered, allocations included; chains_naming and
  // is_end_feature bisect these lists and would miss entries otherwise.
  std::sort(t.chains_by_port.begin(), t.chains_by_port.end());
  std::sort(t.end_features.begin(), t.end_features.end());
}

// Rows here are element indices, not ordinals. Each table stores positions in the source list, and
// the stable sort keeps list order within a row.
void collect_element_rows(const SemanticPublication& p, DiagramTables& t) {
  const auto& model = p.model();
  const std::size_t n = model.tables.elements.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const auto& implied = p.index().resolution->implied_relationships;
  for (std::uint32_t i = 0; i < implied.size(); ++i) pairs.emplace_back(implied[i].source, i);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fill_csr(n, pairs, t.implied_offsets, t.implied);
  pairs.clear();
  const auto& conditions = model.tables.filter_conditions;
  for (std::uint32_t i = 0; i < conditions.size(); ++i) pairs.emplace_back(conditions[i].owner, i);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fill_csr(n, pairs, t.condition_offsets, t.conditions);
  pairs.clear();
  const auto& links = model.tables.annotation_links;
  for (std::uint32_t i = 0; i < links.size(); ++i) pairs.emplace_back(links[i].annotated, i);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fill_csr(n, pairs, t.annotation_offsets, t.annotations);
}

std::string document_uri(const SemanticPublication& p, std::uint32_t handle) {
  if (const auto uri = publication::publication_document_uri(p, handle)) return std::string(*uri);
  return {};
}

// A named element is referred to by document and qualified name. An unnamed one is anchored by
// metaclass and source range, with its owner's qualified name when the owner has a summary.
ViewReference view_reference(const SemanticPublication& p, const DiagramTables& t, const index::ElementSummary& s) {
  const std::string document = document_uri(p, s.location.document);
  if (s.name) {
    return ViewQualifiedNameReference{document,
                                      publication::publication_element_qualified_name(p, s.ordinal).value_or("")};
  }
  ViewSourceAnchorReference anchor;
  anchor.metaclass = s.metaclass;
  if (s.owner != 0 && t.summary(s.owner) != nullptr) {
    anchor.owner_qualified_name = publication::publication_element_qualified_name(p, s.owner);
  }
  anchor.range = summary_location(s);
  anchor.document = document;
  return anchor;
}

// The summaries of one metaclass and source kind, in summary order.
std::vector<const index::ElementSummary*> of_metaclass(const SemanticPublication& p, const DiagramTables& t,
                                                       std::uint8_t source, MetaclassKind metaclass) {
  std::vector<const index::ElementSummary*> out;
  for (std::uint32_t o = 1; o <= t.ordinals; ++o) {
    const index::ElementSummary* s = t.summary(o);
    if (s != nullptr && s->metaclass == metaclass && t.source_kind_of(o) == source) out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), [&](const index::ElementSummary* a, const index::ElementSummary* b) {
    const auto uri_a = publication::publication_document_uri(p, a->location.document);
    const auto uri_b = publication::publication_document_uri(p, b->location.document);
    if (uri_a != uri_b) return uri_a < uri_b;
    const auto key = [](const index::ElementSummary* s) {
      // The tie holds references into the summary, which outlives the lambda call. The ordinal
      // comes last to separate elements with the same range.
      return std::tie(s->location.start_line, s->location.start_character, s->location.end_line,
                      s->location.end_character, s->ordinal);
    };
    return key(a) < key(b);
  });
  return out;
}

void collect_catalogue(const SemanticPublication& p, DiagramTables& t) {
  DiagramViewCatalogue& out = t.catalogue;
  out.completeness_flags = p.completeness_flags;
  std::map<std::uint32_t, std::uint8_t> definitions;
  std::array<std::uint32_t, kDiagramViewKindCount> found{};
  for (const index::ElementSummary* s : of_metaclass(p, t, source_kind::kStandardLibrary, meta::kViewDefinition)) {
    const auto e = publication::element_of_ordinal(p, s->ordinal);
    if (!e) continue;
    const auto kind = index::view_kind_of_definition_name(p.model(), *e);
    if (!kind) continue;
    // Each view kind may have one standard library definition. A second one records an ambiguity
    // failure and returns before any view is added, so the catalogue's view list stays empty.
    if (++found[*kind] > 1) {
      out.failure = DiagramQueryFailure{DiagramQueryFailure::Kind::Ambiguous, {}, 0, 0, {}, {}, p.completeness_flags};
      return;
    }
    definitions.emplace(s->ordinal, *kind);
  }
  for (const index::ElementSummary* s : of_metaclass(p, t, source_kind::kWorkspace, meta::kViewUsage)) {
    const auto types = publication::publication_direct_types(p, s->ordinal);
    std::vector<std::uint8_t> kinds;
    for (const publication::DirectType& type : types.types) {
      if (const auto it = definitions.find(type.ordinal); it != definitions.end()) kinds.push_back(it->second);
    }
    std::sort(kinds.begin(), kinds.end());
    // Sorting first brings equal kinds together for unique. A usage whose types give kinds 3, 1, 3
    // gets two entries, for 1 and 3; one with no known kind gets none.
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    for (const std::uint8_t kind : kinds) {
      out.views.push_back(
          ViewCatalogEntry{view_reference(p, t, *s), summary_location(*s), s->ordinal, DiagramViewKind{kind}});
    }
  }
  std::stable_sort(out.views.begin(), out.views.end(),
                   [](const ViewCatalogEntry& a, const ViewCatalogEntry& b) { return a.view < b.view; });
  out.views.shrink_to_fit();
}

std::shared_ptr<const DiagramTables> make_tables(const SemanticPublication& p) {
  auto t = std::make_shared<DiagramTables>();
  // Must run before collect_catalogue, which finds its views through the summaries and source
  // kinds.
  collect_summaries(p, *t);
  collect_connector_chains(p, *t);
  collect_element_rows(p, *t);
  collect_catalogue(p, *t);
  return t;
}

}  // namespace tables_impl

std::span<const PortChain> DiagramTables::chains_naming(std::uint32_t port) const noexcept {
  // Zero is the lowest chain and position, so the bisection lands on the port's first entry, or on
  // the next port's when it has none, which gives an empty span.
  const auto first = std::lower_bound(chains_by_port.begin(), chains_by_port.end(), PortChain{port, 0, 0});
  auto last = first;
  while (last != chains_by_port.end() && last->port == port) ++last;
  return {first, last};
}

const DiagramTables& diagram_tables(const SemanticPublication& publication) {
  return publication.index().diagram_tables.get<DiagramTables>(
      [&] { return tables_impl::make_tables(publication); });
}

DiagramLocation span_location(const SemanticPublication& publication, lower::DocumentIdx document,
                              std::uint64_t offset, std::uint64_t length) {
  // A document index out of range, or bytes that map to no range, return this default value as the
  // absent location.
  DiagramLocation out;
  const auto& positions = publication.model().positions;
  if (document >= positions.size()) return out;
  const auto range = syntax::range_of_bytes(positions[document].line_index, offset, length);
  if (!range) return out;
  // Document handles are one more than the document index: index 0 gives handle 1.
  return DiagramLocation{document + 1,           range->start_line, range->start_character, range->end_line,
                         range->end_character, true};
}

DiagramLocation summary_location(const index::ElementSummary& summary) {
  // The summary already holds a document handle, so nothing is added to it, unlike in
  // span_location.
  return DiagramLocation{summary.location.document,      summary.location.start_line, summary.location.start_character,
                         summary.location.end_line, summary.location.end_character, true};
}

}  // namespace velmar::sysml_resolution::model::diagram
