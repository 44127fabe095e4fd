// Interning a publication into the builder's tables, and the lookups the
// projection steps read them with.

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "builder_tables.hpp"

namespace velmar::diagram {

namespace {

namespace ga = generator_api;

// The order of the four numbers matters: arrays compare element by element, so sorting slots by
// this array puts them by start line, start character, end line, then end character.
std::array<std::uint32_t, 4> range_array(const ga::SourceRange& range) {
  return {range.start_line, range.start_character, range.end_line, range.end_character};
}

std::uint8_t domain_code(SourceDomain domain) { return static_cast<std::uint8_t>(domain); }

// Folds one value into a running hash. The shifted seed makes the result depend on order, so the
// same numbers in other fields generally hash apart.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A reference's identity and its document, read from the reference alone:
// the places of its shared texts are taken, their texts not read.
struct Identified {
  ReferenceIdentity identity;
  // Kept beside the identity, which holds only the place of the string, because numbering a URI
  // also needs its view. It stays null for a tooling element id.
  const common::SharedText* document = nullptr;
};

// Equal identities imply equal keys, but not the reverse: the same text stored at two places gives
// two identities. A miss by identity therefore proves nothing and has to be followed by a lookup
// by key. The identity holds addresses, so what it points to must stay in place as long as the
// identity is used.
Identified identity_of(const ga::DiagramReference& reference) {
  Identified out;
  ReferenceIdentity& identity = out.identity;
  identity.variant = static_cast<std::uint8_t>(reference.index());
  std::visit(
      [&](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        identity.source_domain = domain_code(value.source_domain);
        if constexpr (std::is_same_v<Value, ga::QualifiedReference>) {
          out.document = &value.document;
          identity.text = &value.qualified_name.str();
        } else if constexpr (std::is_same_v<Value, ga::ToolingElementIdReference>) {
          // This is the address of the string inside the reference itself, so two references with
          // the same element id have different identities and meet only through their key.
          identity.text = &value.element_id;
        } else if constexpr (std::is_same_v<Value, ga::SourceAnchorReference>) {
          out.document = &value.document;
          if (value.owner_qualified_name) identity.owner = &value.owner_qualified_name->str();
          identity.code = static_cast<std::uint8_t>(value.metaclass.code());
          // One code covers all "other" metaclasses, so the place of the text has to join the
          // identity to keep two of them apart. Relationship kinds are treated alike below.
          if (value.metaclass.is_other()) identity.name = &value.metaclass.other_text();
          identity.range = range_array(value.range);
        } else {
          out.document = &value.document;
          identity.text = &value.source_qualified_name.str();
          identity.code = static_cast<std::uint8_t>(value.relationship_kind.code());
          if (value.relationship_kind.is_other()) identity.name = &value.relationship_kind.other_text();
          identity.ordinal = value.ordinal;
        }
      },
      reference);
  if (out.document != nullptr) identity.document = &out.document->str();
  return out;
}

// The texts of a reference's key: the text (qualified name, element id or
// source qualified name), the owner and the metaclass or kind name.
struct KeyTexts {
  HashedText text;
  // Absent and empty are different owners, hence the optional: the key gives an absent owner 0 and
  // an empty one its text number plus 1.
  std::optional<HashedText> owner;
  std::string_view name;
};

HashedText hashed(const common::SharedText& text) { return HashedText{text.view(), text.hash()}; }

// Unlike identity_of, this reads the content of the texts, so the callers come here only after a
// lookup by identity has failed.
KeyTexts key_texts_of(const ga::DiagramReference& reference) {
  KeyTexts out;
  std::visit(
      [&](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, ga::QualifiedReference>) {
          out.text = hashed(value.qualified_name);
        } else if constexpr (std::is_same_v<Value, ga::ToolingElementIdReference>) {
          // An element id is no shared text, so its hash is computed here. It goes into the same
          // text_numbers map as the shared texts, so both ways of hashing have to agree for equal
          // texts to get one number.
          out.text = HashedText{value.element_id, std::hash<std::string_view>{}(value.element_id)};
        } else if constexpr (std::is_same_v<Value, ga::SourceAnchorReference>) {
          // An anchor has no text of its own and takes the empty one, which is numbered like any
          // other. The text number of a key is thus always a valid index into the text ranks.
          out.text = HashedText{{}, std::hash<std::string_view>{}({})};
          if (value.owner_qualified_name) out.owner = hashed(*value.owner_qualified_name);
          out.name = ga::metaclass_name(value.metaclass);
        } else {
          out.text = hashed(value.source_qualified_name);
          out.name = ga::relationship_kind_name(value.relationship_kind);
        }
      },
      reference);
  return out;
}

// The key of a reference from its identity and its texts' numbers.
StepKey step_key_of(const ReferenceIdentity& identity, std::uint32_t uri, std::uint32_t text, std::uint32_t owner,
                    std::string_view name) {
  // The metaclass or kind code of the identity is left out, because the name stands for it in the
  // key. The owner comes in already shifted by one: owner text number 4 is passed as 5, and 0
  // means no owner.
  StepKey key;
  key.variant = identity.variant;
  key.source_domain = identity.source_domain;
  key.uri = uri;
  key.text = text;
  key.owner = owner;
  key.name = name;
  key.range = identity.range;
  key.ordinal = identity.ordinal;
  return key;
}

// The number of a text already met, by content.
std::optional<std::uint32_t> known_text(const BuilderTables& tables, const HashedText& text) {
  if (auto found = tables.text_numbers.find(text); found != tables.text_numbers.end()) return found->second;
  return std::nullopt;
}

// The URI number of a reference's document: by the shared text's place,
// else by its content (absent: not met).
std::optional<std::uint32_t> known_uri(const BuilderTables& tables, const common::SharedText& uri) {
  // The lookup by place spares hashing the URI. A URI equal in content but stored elsewhere misses
  // here and is found by the second lookup; its place is not remembered, as the tables are const.
  if (auto found = tables.uri_numbers_by_place.find(&uri.str()); found != tables.uri_numbers_by_place.end()) {
    return found->second;
  }
  if (auto found = tables.uri_numbers.find(uri.view()); found != tables.uri_numbers.end()) return found->second;
  return std::nullopt;
}

// The step of a reference, or absent when no reference of its key was met.
std::optional<std::uint32_t> known_step(const BuilderTables& tables, const ga::DiagramReference& reference) {
  // The reading twin of Interner::step_of, which adds nothing. Both must build the key by the same
  // conventions (URI 0 without a document, owner number plus 1), or references interned by one
  // would not be found by the other.
  const Identified identified = identity_of(reference);
  if (auto found = tables.steps_by_identity.find(identified.identity); found != tables.steps_by_identity.end()) {
    return found->second;
  }
  std::uint32_t uri = 0;
  if (identified.document != nullptr) {
    const auto number = known_uri(tables, *identified.document);
    // A URI without a number can be in no key, so the search ends here. The same holds for the
    // text and the owner below.
    if (!number) return std::nullopt;
    uri = *number;
  }
  const KeyTexts texts = key_texts_of(reference);
  const auto text = known_text(tables, texts.text);
  if (!text) return std::nullopt;
  std::uint32_t owner = 0;
  if (texts.owner) {
    const auto number = known_text(tables, *texts.owner);
    if (!number) return std::nullopt;
    owner = *number + 1;
  }
  const StepKey key = step_key_of(identified.identity, uri, *text, owner, texts.name);
  if (auto found = tables.steps_by_key.find(key); found != tables.steps_by_key.end()) return found->second;
  return std::nullopt;
}

// The walk of the filling step. It meets each reference once per path
// step, far more often than there are distinct references: a reference of
// an identity met before costs one lookup by address, its texts are read
// only when its identity is new, and each distinct text and key is
// ordered once, at the end.
struct Interner {
  BuilderTables& tables;
  struct Step {
    const ga::DiagramReference* reference = nullptr;
    // Holds numbers in order of first meeting, not ranks; build_tables turns them into ranks once
    // all texts are known.
    StepKey key;
    // False for a step that was only numbered by step_of. Such a step gets no place in the
    // reference table.
    bool interned = false;
  };
  // Indexed by step number. An entry is added exactly when steps_by_key gains a key, so the size
  // of this vector is the next free number.
  std::vector<Step> steps;
  std::unordered_set<SourceSlot, SourceSlotHash> sources;
  // The URI of the source met last, which the next one mostly shares.
  std::string_view last_uri;
  // The sentinel marks the memory as empty. Without it a first source with an empty URI would
  // equal the empty last_uri and get a number that was never given out.
  std::uint32_t last_uri_number = kNotInterned;

  std::uint32_t uri_number(std::string_view uri) {
    if (last_uri_number != kNotInterned && uri == last_uri) return last_uri_number;
    // The size is read before the insertion, so numbers run without gaps from 0: the third
    // distinct URI gets 2. The rank tables are indexed by these numbers and depend on that. Texts
    // and steps are numbered in the same way.
    const auto [at, fresh] =
        tables.uri_numbers.try_emplace(uri, static_cast<std::uint32_t>(tables.uri_numbers.size()));
    last_uri = uri;
    last_uri_number = at->second;
    return at->second;
  }
  std::uint32_t uri_number(const common::SharedText& uri) {
    if (auto found = tables.uri_numbers_by_place.find(&uri.str()); found != tables.uri_numbers_by_place.end()) {
      return found->second;
    }
    const std::uint32_t number =
        tables.uri_numbers.try_emplace(uri.view(), static_cast<std::uint32_t>(tables.uri_numbers.size()))
            .first->second;
    // Remembers the place even when the content was already numbered, so the next reference
    // sharing this text needs no lookup by content.
    tables.uri_numbers_by_place.emplace(&uri.str(), number);
    return number;
  }
  std::uint32_t text_number(const HashedText& text) {
    return tables.text_numbers.try_emplace(text, static_cast<std::uint32_t>(tables.text_numbers.size()))
        .first->second;
  }

  // Gives the step number of a reference, making a new one when its key is new. It does not enter
  // the reference into the table: the walk calls intern for that, while the node paths in
  // build_tables use step_of alone.
  std::uint32_t step_of(const ga::DiagramReference& value) {
    const Identified identified = identity_of(value);
    if (auto found = tables.steps_by_identity.find(identified.identity); found != tables.steps_by_identity.end()) {
      return found->second;
    }
    const KeyTexts texts = key_texts_of(value);
    // A reference without a document uses 0, which is also the number of the first URI. The two do
    // not clash, because the variant is part of the key too.
    const std::uint32_t uri = identified.document != nullptr ? uri_number(*identified.document) : 0;
    const std::uint32_t text = text_number(texts.text);
    const std::uint32_t owner = texts.owner ? text_number(*texts.owner) + 1 : 0;
    const StepKey key = step_key_of(identified.identity, uri, text, owner, texts.name);
    const auto [by_key, new_key] = tables.steps_by_key.try_emplace(key, static_cast<std::uint32_t>(steps.size()));
    if (new_key) steps.push_back(Step{&value, key, false});
    // Runs for a known key as well: a copy of a reference with its texts at other places gets its
    // own identity entry, leading to the same step.
    tables.steps_by_identity.emplace(identified.identity, by_key->second);
    return by_key->second;
  }
  // A reference of the table: the first one interned under its key.
  void intern(std::uint32_t step, const ga::DiagramReference& value) {
    // Later references of the same key change nothing, so the table points to the first one in
    // walk order. That reference must outlive the tables' use of its address.
    if (steps[step].interned) return;
    steps[step].interned = true;
    steps[step].reference = &value;
  }

  void reference(const ga::DiagramReference& value) {
    // A relationship reference names its source only by text, so the source is entered as a
    // qualified reference of its own.
    if (const auto* relationship = std::get_if<ga::RelationshipReference>(&value)) {
      // The relationship's source, as its qualified name.
      ReferenceIdentity source;
      source.document = &relationship->document.str();
      source.text = &relationship->source_qualified_name.str();
      source.source_domain = domain_code(relationship->source_domain);
      const auto found = tables.steps_by_identity.find(source);
      if (found == tables.steps_by_identity.end() || !steps[found->second].interned) {
        // Made references live in the tables because the steps keep pointers to them, so adding to
        // this container must not move its elements. If the same source is already known from
        // texts at other places, the made one falls on the existing step and intern ignores it.
        const ga::DiagramReference& made = tables.made.emplace_back(ga::QualifiedReference{
            relationship->document, relationship->source_qualified_name, relationship->source_domain});
        intern(step_of(made), made);
      }
    }
    if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&value)) {
      // An anchor's range counts as a source too, so it gets an entry in the source table even if
      // no SourceReference names it.
      sources.insert(SourceSlot{uri_number(anchor->document), range_array(anchor->range)});
    }
    intern(step_of(value), value);
  }
  void occurrence(const ga::DiagramOccurrenceIdentity& value) {
    // Interns each step of the path, not just the last: a path of three references can add three
    // entries.
    for (const ga::DiagramReference& step : value.semantic_path) reference(step);
  }
  void occurrences(const std::vector<ga::DiagramOccurrenceIdentity>& values) {
    for (const auto& value : values) occurrence(value);
  }
  void source(const ga::SourceReference& value) {
    // The cast selects the overload that compares with the last URI; a run of sources from one
    // document then costs a string comparison each instead of a hash lookup.
    sources.insert(SourceSlot{uri_number(std::string_view(value.uri)), range_array(value.range)});
  }
  void type_entries(const std::vector<ga::DiagramTypeTarget>& entries) {
    for (const auto& entry : entries) reference(entry.reference);
  }
  void candidate(const ga::DiagramResolvedTarget& target) {
    reference(target.reference);
    // The occurrence may hold one identity, several, or something else; in the last case only the
    // target's reference is interned.
    if (const auto* one = std::get_if<ga::DiagramOccurrenceIdentity>(&target.occurrence)) occurrence(*one);
    if (const auto* many = std::get_if<std::vector<ga::DiagramOccurrenceIdentity>>(&target.occurrence)) {
      occurrences(*many);
    }
  }

  // The node's own occurrence path is not walked here. build_tables numbers its steps after the
  // table is fixed, so a step found only there gets a step number but no table entry.
  void node(const ga::PublishedDiagramNode& node) {
    reference(node.reference);
    // Variants 1 and 2 carry types and 3 carries candidates; for any other variant the typing adds
    // nothing.
    if (node.typing.variant == 1 || node.typing.variant == 2) type_entries(node.typing.types);
    if (node.typing.variant == 3) {
      for (const auto& candidate : node.typing.candidates) reference(candidate);
    }
    if (node.owner) occurrence(*node.owner);
    source(node.source);
    for (const auto& compartment : node.compartments) occurrences(compartment.members);
  }

  void metadata(const ga::DiagramViewMetadata& metadata) {
    // Reads just the lists that belong to the kind. A list filled for another kind is ignored, and
    // references found only there will fail in the later lookups.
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

  // Adds sources only, never references, and only for the two scene kinds tested here; a scene of
  // another kind adds nothing.
  void scene(const ga::DiagramScene& scene) {
    if (scene.kind == DiagramViewKind::StateTransitionView) {
      if (scene.frame) source(scene.frame->source);
      for (const auto& vertex : scene.vertices) source(vertex.navigation);
      for (const auto& transition : scene.transitions) {
        source(transition.navigation);
        // Trigger, guard and effect have a source to read only in variant 1.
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

  // The order of the walk decides the numbers and which of several equal references is kept. It
  // does not decide the order of the table, which is sorted by key afterwards.
  void publication(const ga::DiagramPublication& publication) {
    reference(publication.selected_view.reference);
    source(publication.selected_view.source);
    occurrences(publication.exposed_roots);
    for (const auto& node : publication.nodes) this->node(node);
    for (const auto& relationship : publication.relationships) {
      // An implied relationship adds neither references nor its location; they are in the tables
      // only if something else in the publication names them.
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

}  // namespace

// Builds the key from the texts themselves, without numbers or tables, so it also works for a
// reference that was never interned. Fields that a variant lacks keep their defaults.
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


// Places are multiplied apart (their low bits are alike: aligned, close).
std::size_t ReferenceIdentityHash::operator()(const ReferenceIdentity& identity) const noexcept {
  const auto at = [](const void* place) { return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(place)); };
  // Each field has its own odd multiplier, so the same address in two fields does not cancel out
  // under the exclusive or. A null place contributes 0.
  std::size_t h = at(identity.text) * 0x9e3779b97f4a7c15ULL;
  h ^= at(identity.document) * 0xc2b2ae3d27d4eb4fULL;
  h ^= at(identity.owner) * 0x165667b19e3779f9ULL;
  h ^= at(identity.name) * 0x27d4eb2f165667c5ULL;
  h ^= (static_cast<std::size_t>(identity.range[0]) << 32 | identity.range[1]) * 0xff51afd7ed558ccdULL;
  h ^= (static_cast<std::size_t>(identity.range[2]) << 32 | identity.range[3]) * 0xc4ceb9fe1a85ec53ULL;
  // Packs the small fields side by side: ordinal 2, variant 3, domain 1 and code 5 give
  // 0x02030105.
  h ^= (static_cast<std::size_t>(identity.ordinal) << 24 | identity.variant << 16 | identity.source_domain << 8 |
        identity.code);
  // Folds the high bits, where multiplication mixes best, into the low ones, which a hash table
  // may use to pick its bucket.
  return h ^ (h >> 29);
}

std::size_t StepKeyHash::operator()(const StepKey& key) const noexcept {
  // Texts enter by their numbers, so hashing a key reads no string but the short name.
  std::size_t h = mix(mix(mix(key.variant, key.source_domain), key.uri), key.text);
  h = mix(mix(mix(h, key.owner), key.ordinal), std::hash<std::string_view>{}(key.name));
  for (const std::uint32_t at : key.range) h = mix(h, at);
  return h;
}

std::size_t SourceSlotHash::operator()(const SourceSlot& slot) const noexcept {
  std::size_t h = slot.uri;
  for (const std::uint32_t at : slot.range) h = mix(h, at);
  return h;
}

namespace {

// The rank of each number in the text order of its texts.
template <typename Map>
std::vector<std::uint32_t> ranks_of(const Map& numbers, const auto& text_of) {
  std::vector<std::pair<std::string_view, std::uint32_t>> texts;
  texts.reserve(numbers.size());
  for (const auto& [text, number] : numbers) texts.emplace_back(text_of(text), number);
  std::sort(texts.begin(), texts.end());
  std::vector<std::uint32_t> rank(texts.size(), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) rank[texts[i].second] = static_cast<std::uint32_t>(i);
  return rank;
}

// A reference's key with every text as its rank, packed in key order:
// variant, domain and URI; text and owner; then the name, the range and
// the ordinal.
struct RankedKey {
  std::uint64_t head = 0;
  std::uint64_t texts = 0;
  std::uint32_t name = 0;
  std::uint64_t range_start = 0;
  std::uint64_t range_end = 0;
  std::uint32_t ordinal = 0;
  // Carried along to find the step again after sorting; the comparison leaves it out.
  std::uint32_t step = 0;
};
// Compares integers only. This gives the order of the texts because each text was replaced by its
// rank beforehand.
bool operator<(const RankedKey& a, const RankedKey& b) {
  if (a.head != b.head) return a.head < b.head;
  if (a.texts != b.texts) return a.texts < b.texts;
  if (a.name != b.name) return a.name < b.name;
  if (a.range_start != b.range_start) return a.range_start < b.range_start;
  if (a.range_end != b.range_end) return a.range_end < b.range_end;
  return a.ordinal < b.ordinal;
}
// Comparing two packed values equals comparing high first, then low: (2, 5) is below (3, 0).
std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return std::uint64_t{high} << 32 | low; }

}  // namespace

// Works in a fixed order: walk the publication to number everything, rank the texts, sort the
// references, derive documents from references and sources, sort the sources, and last number the
// node paths. Each stage reads results of the ones before. The tables keep addresses into the
// publication, which therefore has to outlive them. The error text is returned only when a source
// finds no document.
common::Result<BuilderTables, std::string> build_tables(const ga::DiagramPublication& publication) {
  BuilderTables tables;
  {
    // About one identity per node path step and per relationship and edge.
    const std::size_t expected = publication.nodes.size() * 4 + publication.relationships.size() * 2 +
                                 publication.edges.size() * 2;
    tables.steps_by_identity.reserve(expected);
    tables.steps_by_key.reserve(expected / 2);
    tables.text_numbers.reserve(expected / 2);
  }
  Interner interner{tables};
  interner.publication(publication);

  // URIs and texts ranked by their text, each text once.
  // (The URIs in text order stay: documents and sources read them by rank.)
  std::vector<std::pair<std::string_view, std::uint32_t>> uris(tables.uri_numbers.begin(), tables.uri_numbers.end());
  std::sort(uris.begin(), uris.end());
  // Indexed by URI number and giving the rank, while uris is indexed by rank and gives the text
  // and the number. The code below converts in both directions, so keep the two apart.
  tables.uri_rank.assign(uris.size(), 0);
  for (std::size_t rank = 0; rank < uris.size(); ++rank) tables.uri_rank[uris[rank].second] = static_cast<std::uint32_t>(rank);
  const auto& rank_of = tables.uri_rank;
  const std::vector<std::uint32_t> text_rank =
      ranks_of(tables.text_numbers, [](const HashedText& text) { return text.text; });

  // The references in key order; their metaclass and kind names (a few
  // distinct ones) ranked too.
  const auto& steps = interner.steps;
  std::unordered_map<std::string_view, std::uint32_t> name_numbers;
  for (const auto& step : steps) {
    // The filter must be the same as in the ranking loop below, which looks up each name and uses
    // the result unchecked.
    if (step.interned) name_numbers.try_emplace(step.key.name, static_cast<std::uint32_t>(name_numbers.size()));
  }
  const std::vector<std::uint32_t> name_rank = ranks_of(name_numbers, [](std::string_view name) { return name; });
  std::vector<RankedKey> ranked;
  ranked.reserve(steps.size());
  for (std::uint32_t step = 0; step < steps.size(); ++step) {
    if (!steps[step].interned) continue;
    const StepKey& key = steps[step].key;
    // Variant, domain and rank take separate bits: the domain has 8 bits from bit 32, the variant
    // starts at bit 40. An element id has URI 0 and reads the rank of that URI, which exists
    // because the walk always interns the selected view's source. The value is the same for all
    // element ids, so it does not affect their order.
    ranked.push_back(RankedKey{std::uint64_t{key.variant} << 40 | std::uint64_t{key.source_domain} << 32 |
                                   rank_of[key.uri],
                               pair_of(text_rank[key.text], key.owner == 0 ? 0 : text_rank[key.owner - 1] + 1),
                               name_rank[name_numbers.find(key.name)->second], pair_of(key.range[0], key.range[1]),
                               pair_of(key.range[2], key.range[3]),
                               key.ordinal, step});
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::uint32_t> order;
  order.reserve(ranked.size());
  for (const RankedKey& key : ranked) order.push_back(key.step);
  ranked = {};
  // Maps a step number to its position in the reference table; steps that have none keep the
  // sentinel.
  tables.step_reference.assign(steps.size(), kNotInterned);
  tables.references.reserve(order.size());
  for (const std::uint32_t step : order) {
    tables.step_reference[step] = static_cast<std::uint32_t>(tables.references.size());
    tables.references.push_back(steps[step].reference);
  }

  // Documents: those of the references, then one per source URI with the
  // domain of the first reference (in key order) naming that URI. A
  // document's code is its URI's rank * 256 + its domain, so codes sort as
  // (URI, domain) do.
  constexpr std::uint32_t kNoDomain = 0x100;
  std::vector<std::uint32_t> first_domain(uris.size(), kNoDomain);
  std::vector<std::uint32_t> document_codes;
  for (const std::uint32_t step : order) {
    const StepKey& key = steps[step].key;
    if (key.variant == 1) continue;  // a tooling element id names no document
    // With rank 3 and domain 2 the code is 770; dividing by 256 gives back 3 and the remainder 2.
    document_codes.push_back(rank_of[key.uri] * 256 + key.source_domain);
    if (first_domain[key.uri] == kNoDomain) first_domain[key.uri] = key.source_domain;
  }
  std::vector<SourceSlot> sources(interner.sources.begin(), interner.sources.end());
  interner.sources = {};
  for (SourceSlot& source : sources) {
    // first_domain is indexed by URI number, so it must be read before the next statement replaces
    // the number with the rank. A URI that no reference names gets domain 0.
    const std::uint32_t domain = first_domain[source.uri] == kNoDomain ? 0 : first_domain[source.uri];
    source.uri = rank_of[source.uri];
    // Adds a document for the source's URI, so the search for it further down has something to
    // find.
    document_codes.push_back(source.uri * 256 + domain);
  }
  std::sort(document_codes.begin(), document_codes.end());
  // Removes neighbours only, so it relies on the sort just before.
  document_codes.erase(std::unique(document_codes.begin(), document_codes.end()), document_codes.end());
  tables.documents.reserve(document_codes.size());
  tables.document_positions.reserve(document_codes.size());
  for (const std::uint32_t code : document_codes) {
    tables.document_positions.emplace(code, static_cast<std::uint32_t>(tables.documents.size()));
    tables.documents.push_back(
        DiagramDocument{std::string(uris[code / 256].first), static_cast<SourceDomain>(code % 256)});
  }

  // Sources in (URI, range) order, each with the first document of its URI
  // (the documents are sorted by URI, then domain). Their slots go back to
  // URI numbers for the lookups.
  std::sort(sources.begin(), sources.end(), [](const SourceSlot& a, const SourceSlot& b) {
    return a.uri != b.uri ? a.uri < b.uri : a.range < b.range;
  });
  tables.sources.reserve(sources.size());
  tables.source_positions.reserve(sources.size());
  for (const SourceSlot& source : sources) {
    // Looks for the smallest code of the URI. With codes 512, 514 and 770, a source of rank 3
    // searches for 768 and lands on 770 at position 2; 770 / 256 is 3, so the document matches.
    auto first = std::lower_bound(document_codes.begin(), document_codes.end(), source.uri * 256);
    if (first == document_codes.end() || *first / 256 != source.uri) {
      return "source document `" + std::string(uris[source.uri].first) + "` was not interned";
    }
    // Translates the rank back to the URI number, because source_position builds its slot from
    // uri_numbers.
    tables.source_positions.emplace(SourceSlot{uris[source.uri].second, source.range},
                                    static_cast<std::uint32_t>(tables.sources.size()));
    tables.sources.push_back(
        DiagramSource{static_cast<std::uint64_t>(first - document_codes.begin()), source.range});
  }

  // Nodes by the steps of their paths; a step met only on a path is no
  // reference of the table.
  std::vector<std::size_t> ends;
  ends.reserve(publication.nodes.size());
  for (const ga::PublishedDiagramNode& node : publication.nodes) {
    for (const ga::DiagramReference& step : node.occurrence.semantic_path) {
      // Uses step_of without intern: the reference table is finished, and a new step here may only
      // get a number. Each number is stored as one character, so a whole path can be hashed and
      // compared as a string.
      tables.node_paths.push_back(static_cast<char32_t>(interner.step_of(step)));
    }
    ends.push_back(tables.node_paths.size());
  }
  // The loop above may have added steps. They need an entry too, since reference_index_of indexes
  // this vector with any known step.
  tables.step_reference.resize(interner.steps.size(), kNotInterned);
  tables.node_positions.reserve(publication.nodes.size());
  std::size_t begin = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // Views are taken only now that the buffer is complete, as growing it could move the data and
    // leave earlier views dangling. If two nodes have the same path, the later position replaces
    // the earlier.
    tables.node_positions.insert_or_assign(std::u32string_view(tables.node_paths.data() + begin, ends[i] - begin), i);
    begin = ends[i];
  }
  return tables;
}

namespace {

std::optional<std::uint32_t> source_position(const BuilderTables& tables, std::string_view uri,
                                             const ga::SourceRange& range) {
  const auto number = tables.uri_numbers.find(uri);
  if (number == tables.uri_numbers.end()) return std::nullopt;
  // The range must match exactly; a range inside an interned one is not found.
  const auto found = tables.source_positions.find(SourceSlot{number->second, range_array(range)});
  if (found == tables.source_positions.end()) return std::nullopt;
  return found->second;
}

}  // namespace

StepResult source_index_of(const BuilderTables& tables, const ga::SourceReference& source) {
  if (auto found = source_position(tables, source.uri, source.range)) return *found;
  return "diagram source `" + source.uri + "` was not interned";
}

StepResult source_index_of(const BuilderTables& tables, std::string_view uri, const ga::SourceRange& range) {
  if (auto found = source_position(tables, uri, range)) return *found;
  return "diagram source `" + std::string(uri) + "` was not interned";
}

StepResult reference_index_of(const BuilderTables& tables, const ga::DiagramReference& reference) {
  // Two conditions have to hold: the key was met, and it has a place in the table. A step known
  // only from a node's path passes the first and fails the second.
  if (const auto step = known_step(tables, reference); step && tables.step_reference[*step] != kNotInterned) {
    return tables.step_reference[*step];
  }
  return std::string("diagram semantic reference was not interned");
}

// Turns the occurrence into the same string of step numbers that build_tables stored and looks it
// up whole. The result is the node's position in the publication's node list.
StepResult node_index_of_occurrence(const BuilderTables& tables, const ga::DiagramOccurrenceIdentity& occurrence) {
  // A scratch buffer kept in the tables to avoid an allocation per call. Even though the tables
  // are const here, calls on the same tables write to it and must not overlap.
  std::vector<char32_t>& path = tables.lookup_path;
  path.clear();
  for (const ga::DiagramReference& step : occurrence.semantic_path) {
    const auto known = known_step(tables, step);
    // A step without a number is on no node's path, so the rest need not be looked up.
    if (!known) return std::string("diagram occurrence is outside the projected node set");
    path.push_back(static_cast<char32_t>(*known));
  }
  const auto found = tables.node_positions.find(std::u32string_view(path.data(), path.size()));
  if (found == tables.node_positions.end()) return std::string("diagram occurrence is outside the projected node set");
  return found->second;
}

StepResult document_index_of(const BuilderTables& tables, const common::SharedText& uri, SourceDomain domain) {
  if (const auto number = known_uri(tables, uri)) {
    // Document codes are built from ranks, so the URI number is converted first. The domain must
    // match as well: a known URI asked for with a domain it has no document for gives the error
    // below.
    const auto found = tables.document_positions.find(tables.uri_rank[*number] * 256 + domain_code(domain));
    if (found != tables.document_positions.end()) return found->second;
  }
  return "diagram document `" + uri.str() + "` was not interned";
}

}  // namespace velmar::diagram
