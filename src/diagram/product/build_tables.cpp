// Interning a publication into the builder's tables, and the lookups the
// projection steps read them with.

#include <algorithm>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "builder_tables.hpp"

namespace velmar::diagram {

namespace {

namespace ga = generator_api;

std::array<std::uint32_t, 4> range_array(const ga::SourceRange& range) {
  return {range.start_line, range.start_character, range.end_line, range.end_character};
}

std::uint8_t domain_code(SourceDomain domain) { return static_cast<std::uint8_t>(domain); }

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

struct SourceKeyHash {
  std::size_t operator()(const SourceKey& key) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(key.uri);
    for (const std::uint32_t at : key.range) h = mix(h, at);
    return h;
  }
};

struct DocumentKeyHash {
  std::size_t operator()(const DocumentKey& key) const noexcept {
    return mix(std::hash<std::string_view>{}(key.uri), key.source_domain);
  }
};

// The walk of the filling step: the reference table keeps the first
// reference interned under each key. The walk meets each reference once
// per path step, far more often than there are distinct references, so it
// interns through hash tables and the distinct keys are sorted once.
struct Interner {
  std::unordered_set<const ga::DiagramReference*, BuilderTables::ReferenceHash, BuilderTables::ReferenceKeyEqual>
      references;
  // The sources of relationship references, made here (the publication
  // holds them only inside the relationship's reference); they share its
  // texts.
  std::deque<ga::DiagramReference> made;
  std::unordered_set<SourceKey, SourceKeyHash> sources;

  void reference(const ga::DiagramReference& value) {
    if (const auto* relationship = std::get_if<ga::RelationshipReference>(&value)) {
      // The relationship's source, as its qualified name.
      ga::DiagramReference source{ga::QualifiedReference{relationship->document, relationship->source_qualified_name,
                                                         relationship->source_domain}};
      if (!references.contains(&source)) references.insert(&made.emplace_back(std::move(source)));
    }
    if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&value)) {
      sources.insert(SourceKey{anchor->document, range_array(anchor->range)});
    }
    references.insert(&value);
  }
  void occurrence(const ga::DiagramOccurrenceIdentity& value) {
    for (const ga::DiagramReference& step : value.semantic_path) reference(step);
  }
  void occurrences(const std::vector<ga::DiagramOccurrenceIdentity>& values) {
    for (const auto& value : values) occurrence(value);
  }
  void source(const ga::SourceReference& value) { sources.insert(SourceKey{value.uri, range_array(value.range)}); }
  void type_entries(const std::vector<ga::DiagramTypeTarget>& entries) {
    for (const auto& entry : entries) reference(entry.reference);
  }
  void candidate(const ga::DiagramResolvedTarget& target) {
    reference(target.reference);
    if (const auto* one = std::get_if<ga::DiagramOccurrenceIdentity>(&target.occurrence)) occurrence(*one);
    if (const auto* many = std::get_if<std::vector<ga::DiagramOccurrenceIdentity>>(&target.occurrence)) {
      occurrences(*many);
    }
  }

  void node(const ga::PublishedDiagramNode& node) {
    reference(node.reference);
    if (node.typing.variant == 1 || node.typing.variant == 2) type_entries(node.typing.types);
    if (node.typing.variant == 3) {
      for (const auto& candidate : node.typing.candidates) reference(candidate);
    }
    if (node.owner) occurrence(*node.owner);
    source(node.source);
    for (const auto& compartment : node.compartments) occurrences(compartment.members);
  }

  void metadata(const ga::DiagramViewMetadata& metadata) {
    switch (metadata.kind) {
      case DiagramViewKind::GeneralView: occurrences(metadata.roots); break;
      case DiagramViewKind::InterconnectionView:
        occurrences(metadata.parts);
        occurrences(metadata.ports);
        occurrences(metadata.connectors);
        for (const auto& family : metadata.port_families) {
          type_entries(family.general);
          type_entries(family.types);
          occurrences(family.connectors);
        }
        break;
      case DiagramViewKind::ActionFlowView:
        occurrences(metadata.actions);
        occurrences(metadata.control_nodes);
        break;
      case DiagramViewKind::StateTransitionView:
        occurrences(metadata.states);
        occurrences(metadata.initial_nodes);
        occurrences(metadata.final_nodes);
        break;
      case DiagramViewKind::SequenceView:
        occurrences(metadata.participants);
        occurrences(metadata.messages);
        break;
      case DiagramViewKind::BrowserView:
        occurrences(metadata.roots);
        for (const auto& row : metadata.rows) occurrence(row.node);
        break;
      case DiagramViewKind::GridView:
        occurrences(metadata.grid_rows);
        occurrences(metadata.columns);
        for (const auto& cell : metadata.cells) {
          occurrence(cell.row);
          occurrence(cell.column);
          occurrence(cell.origin);
        }
        break;
      case DiagramViewKind::GeometryView:
        occurrences(metadata.elements);
        occurrences(metadata.primitives);
        break;
    }
  }

  void scene(const ga::DiagramScene& scene) {
    if (scene.kind == DiagramViewKind::StateTransitionView) {
      if (scene.frame) source(scene.frame->source);
      for (const auto& vertex : scene.vertices) source(vertex.navigation);
      for (const auto& transition : scene.transitions) {
        source(transition.navigation);
        if (transition.trigger.variant == 1) source(transition.trigger.source);
        if (transition.guard.variant == 1) source(transition.guard.source);
        if (transition.effect.variant == 1) source(transition.effect.source);
      }
    } else if (scene.kind == DiagramViewKind::SequenceView) {
      for (const auto& message : scene.messages) source(message.navigation);
    }
  }

  void reason(const ga::DiagramIncompleteReason& reason) {
    std::visit(
        [this](const auto& body) {
          using Body = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::UnsupportedSyntax>) {
            for (const auto& diagnostic : body.diagnostics) source(diagnostic.source);
          } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceOrderingCycle>) {
            for (const auto& step : body.witness) {
              occurrence(step.source);
              occurrence(step.target);
              occurrences(step.events);
            }
          } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceContentOmitted>) {
            occurrences(body.elements);
          } else if constexpr (requires { body.exposure; }) {
            reference(body.exposure);
          }
        },
        reason.value);
  }

  void publication(const ga::DiagramPublication& publication) {
    reference(publication.selected_view.reference);
    source(publication.selected_view.source);
    occurrences(publication.exposed_roots);
    for (const auto& node : publication.nodes) this->node(node);
    for (const auto& relationship : publication.relationships) {
      if (relationship.provenance == ga::DiagramProvenance::Implied) continue;
      reference(relationship.reference);
      reference(relationship.source);
      if (const auto* resolved = std::get_if<ga::DiagramResolvedTarget>(&relationship.target)) candidate(*resolved);
      if (const auto* many = std::get_if<std::vector<ga::DiagramResolvedTarget>>(&relationship.target)) {
        for (const auto& one : *many) candidate(one);
      }
      if (relationship.location) source(*relationship.location);
    }
    for (const auto& edge : publication.edges) {
      reference(edge.reference);
      reference(edge.source);
      reference(edge.target);
      if (edge.navigation) source(*edge.navigation);
    }
    metadata(publication.metadata);
    scene(publication.scene);
    for (const auto& reason : publication.incomplete_reasons) this->reason(reason);
  }
};

bool names_a_document(const ga::DiagramReference& reference) {
  return !std::holds_alternative<ga::ToolingElementIdReference>(reference);
}

template <typename Key>
std::optional<std::uint64_t> position_of(const std::vector<Key>& keys, const Key& key) {
  auto found = std::lower_bound(keys.begin(), keys.end(), key);
  if (found == keys.end() || !(*found == key)) return std::nullopt;
  return static_cast<std::uint64_t>(found - keys.begin());
}

}  // namespace

// The hash of a reference's interning key, from its texts' kept hashes.
std::size_t BuilderTables::ReferenceHash::operator()(const ga::DiagramReference* reference) const noexcept {
  return std::visit(
      [&](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        std::size_t h = mix(reference->index(), domain_code(value.source_domain));
        if constexpr (std::is_same_v<Value, ga::QualifiedReference>) {
          h = mix(mix(h, value.document.hash()), value.qualified_name.hash());
        } else if constexpr (std::is_same_v<Value, ga::ToolingElementIdReference>) {
          h = mix(h, std::hash<std::string_view>{}(value.element_id));
        } else if constexpr (std::is_same_v<Value, ga::SourceAnchorReference>) {
          h = mix(mix(h, value.document.hash()), value.owner_qualified_name ? value.owner_qualified_name->hash() : 0);
          for (const std::uint32_t at : range_array(value.range)) h = mix(h, at);
        } else {
          h = mix(mix(mix(h, value.document.hash()), value.source_qualified_name.hash()), value.ordinal);
        }
        return h;
      },
      *reference);
}

// Equal interning keys; equal references always have them, and a
// reference's texts shared with another compare without being read.
bool BuilderTables::ReferenceKeyEqual::operator()(const ga::DiagramReference* a, const ga::DiagramReference* b) const {
  return *a == *b || reference_key_of(*a) == reference_key_of(*b);
}

std::size_t BuilderTables::OccurrenceHash::operator()(const ga::DiagramOccurrenceIdentity* occurrence) const noexcept {
  std::size_t h = occurrence->semantic_path.size();
  for (const ga::DiagramReference& step : occurrence->semantic_path) h = mix(h, ReferenceHash{}(&step));
  return h;
}

bool BuilderTables::OccurrenceKeyEqual::operator()(const ga::DiagramOccurrenceIdentity* a,
                                                   const ga::DiagramOccurrenceIdentity* b) const {
  return std::equal(a->semantic_path.begin(), a->semantic_path.end(), b->semantic_path.begin(), b->semantic_path.end(),
                    [](const ga::DiagramReference& x, const ga::DiagramReference& y) {
                      return ReferenceKeyEqual{}(&x, &y);
                    });
}

ReferenceKey reference_key_of(const ga::DiagramReference& reference) {
  ReferenceKey key;
  key.variant = static_cast<std::uint8_t>(reference.index());
  std::visit(
      [&key](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        key.source_domain = domain_code(value.source_domain);
        if constexpr (std::is_same_v<Value, ga::QualifiedReference>) {
          key.document = value.document;
          key.text = value.qualified_name;
        } else if constexpr (std::is_same_v<Value, ga::ToolingElementIdReference>) {
          key.text = value.element_id;
        } else if constexpr (std::is_same_v<Value, ga::SourceAnchorReference>) {
          key.document = value.document;
          if (value.owner_qualified_name) key.owner = std::string_view(*value.owner_qualified_name);
          key.name = ga::metaclass_name(value.metaclass);
          key.range = range_array(value.range);
        } else {
          key.document = value.document;
          key.text = value.source_qualified_name;
          key.name = ga::relationship_kind_name(value.relationship_kind);
          key.ordinal = value.ordinal;
        }
      },
      reference);
  return key;
}


common::Result<BuilderTables, std::string> build_tables(const ga::DiagramPublication& publication) {
  Interner interner;
  interner.publication(publication);

  // Documents: those of the references, then one per source URI with the
  // domain of the first reference (in key order) naming that URI. One pass
  // over the references gives every URI its first domain.
  // Keys in their order; the first in that order naming a URI gives it its
  // domain.
  std::vector<std::pair<ReferenceKey, const ga::DiagramReference*>> references;
  references.reserve(interner.references.size());
  for (const ga::DiagramReference* reference : interner.references) {
    references.emplace_back(reference_key_of(*reference), reference);
  }
  interner.references = {};
  std::sort(references.begin(), references.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_set<DocumentKey, DocumentKeyHash> document_set;
  std::unordered_map<std::string_view, std::uint8_t> first_domain;
  for (const auto& [key, value] : references) {
    if (names_a_document(*value)) {
      document_set.insert(DocumentKey{key.document, key.source_domain});
      first_domain.emplace(key.document, key.source_domain);
    }
  }
  std::vector<SourceKey> sources(interner.sources.begin(), interner.sources.end());
  std::sort(sources.begin(), sources.end());
  for (const SourceKey& source : sources) {
    auto found = first_domain.find(source.uri);
    document_set.insert(DocumentKey{source.uri, found == first_domain.end() ? std::uint8_t{0} : found->second});
  }
  std::vector<DocumentKey> documents(document_set.begin(), document_set.end());
  std::sort(documents.begin(), documents.end());

  BuilderTables tables;
  tables.document_keys.assign(documents.begin(), documents.end());
  tables.documents.reserve(tables.document_keys.size());
  for (const DocumentKey& key : tables.document_keys) {
    tables.documents.push_back(DiagramDocument{std::string(key.uri), static_cast<SourceDomain>(key.source_domain)});
  }

  tables.source_keys = std::move(sources);
  tables.sources.reserve(tables.source_keys.size());
  for (const SourceKey& key : tables.source_keys) {
    // The first document of the URI: the documents are sorted by URI, then
    // domain, so it is the first key not below (uri, 0).
    auto first = std::lower_bound(tables.document_keys.begin(), tables.document_keys.end(), DocumentKey{key.uri, 0});
    if (first == tables.document_keys.end() || first->uri != key.uri) {
      return "source document `" + std::string(key.uri) + "` was not interned";
    }
    tables.sources.push_back(DiagramSource{static_cast<std::uint64_t>(first - tables.document_keys.begin()), key.range});
  }

  tables.references.reserve(references.size());
  for (const auto& [key, value] : references) tables.references.push_back(*value);

  tables.reference_positions.reserve(tables.references.size());
  for (std::size_t i = 0; i < tables.references.size(); ++i) tables.reference_positions.emplace(&tables.references[i], i);
  tables.node_positions.reserve(publication.nodes.size());
  for (std::size_t i = 0; i < publication.nodes.size(); ++i) {
    tables.node_positions.insert_or_assign(&publication.nodes[i].occurrence, i);
  }
  return tables;
}

StepResult source_index_of(const BuilderTables& tables, const ga::SourceReference& source) {
  if (auto found = position_of(tables.source_keys, SourceKey{source.uri, range_array(source.range)})) return *found;
  return "diagram source `" + source.uri + "` was not interned";
}

StepResult reference_index_of(const BuilderTables& tables, const ga::DiagramReference& reference) {
  if (auto found = tables.reference_positions.find(&reference); found != tables.reference_positions.end()) {
    return found->second;
  }
  return std::string("diagram semantic reference was not interned");
}

StepResult node_index_of_occurrence(const BuilderTables& tables, const ga::DiagramOccurrenceIdentity& occurrence) {
  const auto found = tables.node_positions.find(&occurrence);
  if (found == tables.node_positions.end()) return std::string("diagram occurrence is outside the projected node set");
  return found->second;
}

StepResult document_index_of(const BuilderTables& tables, std::string_view uri, SourceDomain domain) {
  if (auto found = position_of(tables.document_keys, DocumentKey{uri, domain_code(domain)})) return *found;
  return "diagram document `" + std::string(uri) + "` was not interned";
}

}  // namespace velmar::diagram
