#pragma once

// The interning tables of one product build: the three index spaces
// (documents, sources, references) and the node table, filled from the
// whole publication before anything is projected and only read after.
//
// The publication shares each reference's texts between the places that
// name it, so a reference is first found by what it is made of (which
// shared texts, which range, kind and ordinal: its identity), without
// reading a text. Only a reference met for the first time is keyed by its
// texts, once. Each distinct reference met anywhere, on a node's path too,
// is a step; a node is found by the steps of its path. Document URIs are
// numbered once, and every order the tables keep compares those numbers,
// never the URI texts. Lookups never insert.

#include <array>
#include <compare>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/generator_api/diagram_publication.hpp"

namespace velmar::diagram {

// The interning form of a reference. Fields a variant does not use stay
// empty, so comparing all fields in this order is the order of each
// variant's own fields: variant, source domain, document, the text (the
// qualified name, element id or source qualified name), the owner
// qualified name (absent first), the metaclass or relationship-kind name,
// the range, the ordinal; last, for grid cells' exact matching only,
// whether that name is of a metaclass or kind held as `Other`. The texts
// are views of the publication's own, which outlives the tables.
struct ReferenceKey {
  std::uint8_t variant = 0;
  std::uint8_t source_domain = 0;
  std::string_view document;
  std::string_view text;
  std::optional<std::string_view> owner;
  std::string_view name;
  std::array<std::uint32_t, 4> range{};
  std::uint32_t ordinal = 0;
  bool other_name = false;

  friend bool operator==(const ReferenceKey&, const ReferenceKey&) = default;
  friend std::strong_ordering operator<=>(const ReferenceKey&, const ReferenceKey&) = default;
};

using NodeKey = std::vector<ReferenceKey>;

ReferenceKey reference_key_of(const generator_api::DiagramReference& reference);

// What a reference is made of, by address: its shared texts (or, for a
// text it holds alone, that text's own place), its numbers and codes. Two
// references of one identity are equal; equal references of different
// identities meet in their `StepKey`.
struct ReferenceIdentity {
  const void* document = nullptr;
  const void* text = nullptr;
  const void* owner = nullptr;
  const void* name = nullptr;
  std::array<std::uint32_t, 4> range{};
  std::uint32_t ordinal = 0;
  std::uint8_t variant = 0;
  std::uint8_t source_domain = 0;
  std::uint8_t code = 0;
  friend bool operator==(const ReferenceIdentity&, const ReferenceIdentity&) = default;
};
struct ReferenceIdentityHash {
  std::size_t operator()(const ReferenceIdentity& identity) const noexcept;
};

// A text with its hash (a shared text's kept one).
struct HashedText {
  std::string_view text;
  std::size_t hash = 0;
  friend bool operator==(const HashedText& a, const HashedText& b) { return a.hash == b.hash && a.text == b.text; }
};
struct HashedTextHash {
  std::size_t operator()(const HashedText& text) const noexcept { return text.hash; }
};

// A step's interning key: `ReferenceKey` with the document as its URI's
// number and the text and owner as their texts' numbers (the owner 0 when
// absent, else its number + 1); texts and URIs are numbered in first-met
// order, and ranked in text order once all are met.
struct StepKey {
  std::uint8_t variant = 0;
  std::uint8_t source_domain = 0;
  std::uint32_t uri = 0;
  std::uint32_t text = 0;
  std::uint32_t owner = 0;
  std::string_view name;
  std::array<std::uint32_t, 4> range{};
  std::uint32_t ordinal = 0;
  friend bool operator==(const StepKey&, const StepKey&) = default;
};
struct StepKeyHash {
  std::size_t operator()(const StepKey& key) const noexcept;
};

// A source by its URI's number and range.
struct SourceSlot {
  std::uint32_t uri = 0;
  std::array<std::uint32_t, 4> range{};
  friend bool operator==(const SourceSlot&, const SourceSlot&) = default;
};
struct SourceSlotHash {
  std::size_t operator()(const SourceSlot& slot) const noexcept;
};

inline constexpr std::uint32_t kNotInterned = 0xffffffffU;

struct BuilderTables {
  // The lookups point into the tables' own containers: moved, never copied.
  BuilderTables() = default;
  BuilderTables(BuilderTables&&) noexcept = default;
  BuilderTables& operator=(BuilderTables&&) noexcept = default;
  BuilderTables(const BuilderTables&) = delete;
  BuilderTables& operator=(const BuilderTables&) = delete;

  std::vector<DiagramDocument> documents;
  std::vector<DiagramSource> sources;
  // Position i is the reference whose index is i: the publication's own,
  // or one of `made`.
  std::vector<const generator_api::DiagramReference*> references;
  // The sources of relationship references the publication holds only
  // inside the relationship's reference; they share its texts.
  std::deque<generator_api::DiagramReference> made;

  // URIs: the number of a text by its content and by its shared text's
  // place; a number's rank in URI order; a document's index by (rank,
  // domain) as rank * 256 + domain.
  std::unordered_map<std::string_view, std::uint32_t> uri_numbers;
  std::unordered_map<const void*, std::uint32_t> uri_numbers_by_place;
  std::vector<std::uint32_t> uri_rank;
  std::unordered_map<std::uint32_t, std::uint32_t> document_positions;
  // The numbers of the key texts of references.
  std::unordered_map<HashedText, std::uint32_t, HashedTextHash> text_numbers;
  std::unordered_map<SourceSlot, std::uint32_t, SourceSlotHash> source_positions;

  // Steps: by identity and by key; each step's reference index, or
  // `kNotInterned` for a step named only on paths.
  std::unordered_map<ReferenceIdentity, std::uint32_t, ReferenceIdentityHash> steps_by_identity;
  std::unordered_map<StepKey, std::uint32_t, StepKeyHash> steps_by_key;
  std::vector<std::uint32_t> step_reference;

  // Nodes by the steps of their occurrence's path (the later node of equal
  // paths); the paths are views of `node_paths`.
  std::vector<char32_t> node_paths;
  std::unordered_map<std::u32string_view, std::uint64_t> node_positions;
  // The path of the lookup under way.
  mutable std::vector<char32_t> lookup_path;
};

using StepResult = common::Result<std::uint64_t, std::string>;

// Fills the tables from the whole publication (interning cannot fail; only
// the source records can: a source whose document is missing). The tables
// view the publication's texts: it must outlive them.
common::Result<BuilderTables, std::string> build_tables(const generator_api::DiagramPublication& publication);

StepResult source_index_of(const BuilderTables& tables, const generator_api::SourceReference& source);
StepResult source_index_of(const BuilderTables& tables, std::string_view uri, const generator_api::SourceRange& range);
StepResult reference_index_of(const BuilderTables& tables, const generator_api::DiagramReference& reference);
StepResult node_index_of_occurrence(const BuilderTables& tables, const generator_api::DiagramOccurrenceIdentity& occurrence);
// The index of the document (uri, domain), or "diagram document `<uri>`
// was not interned".
StepResult document_index_of(const BuilderTables& tables, const common::SharedText& uri, SourceDomain domain);

}  // namespace velmar::diagram
