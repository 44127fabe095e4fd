#pragma once

// The interning tables of one product build: the three index spaces
// (documents, sources, references) and the node table, filled from the
// whole publication before anything is projected and only read after.
// Documents and sources are sorted vectors searched by binary search;
// references (in key order) and nodes are found by hash. Lookups never
// insert.

#include <array>
#include <compare>
#include <cstdint>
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

struct SourceKey {
  std::string_view uri;
  std::array<std::uint32_t, 4> range{};
  friend bool operator==(const SourceKey&, const SourceKey&) = default;
  friend std::strong_ordering operator<=>(const SourceKey&, const SourceKey&) = default;
};
struct DocumentKey {
  std::string_view uri;
  std::uint8_t source_domain = 0;
  friend bool operator==(const DocumentKey&, const DocumentKey&) = default;
  friend std::strong_ordering operator<=>(const DocumentKey&, const DocumentKey&) = default;
};

struct BuilderTables {
  // The hash lookups point into the tables' own vectors: moved, never copied.
  BuilderTables() = default;
  BuilderTables(BuilderTables&&) noexcept = default;
  BuilderTables& operator=(BuilderTables&&) noexcept = default;
  BuilderTables(const BuilderTables&) = delete;
  BuilderTables& operator=(const BuilderTables&) = delete;

  std::vector<DiagramDocument> documents;
  std::vector<DiagramSource> sources;
  // Position i is the reference whose index is i.
  std::vector<generator_api::DiagramReference> references;
  std::vector<DocumentKey> document_keys;    // sorted; position = index
  std::vector<SourceKey> source_keys;        // sorted; position = index
  // A reference's index by its interning key; a node's by its occurrence's
  // path of keys (the later node of equal paths). The keys point into
  // `references` and into the publication.
  struct ReferenceHash {
    std::size_t operator()(const generator_api::DiagramReference* reference) const noexcept;
  };
  struct ReferenceKeyEqual {
    bool operator()(const generator_api::DiagramReference* a, const generator_api::DiagramReference* b) const;
  };
  struct OccurrenceHash {
    std::size_t operator()(const generator_api::DiagramOccurrenceIdentity* occurrence) const noexcept;
  };
  struct OccurrenceKeyEqual {
    bool operator()(const generator_api::DiagramOccurrenceIdentity* a,
                    const generator_api::DiagramOccurrenceIdentity* b) const;
  };
  std::unordered_map<const generator_api::DiagramReference*, std::uint64_t, ReferenceHash, ReferenceKeyEqual>
      reference_positions;
  std::unordered_map<const generator_api::DiagramOccurrenceIdentity*, std::uint64_t, OccurrenceHash,
                     OccurrenceKeyEqual>
      node_positions;
};

using StepResult = common::Result<std::uint64_t, std::string>;

// Fills the tables from the whole publication (interning cannot fail; only
// the source records can: a source whose document is missing). The tables
// view the publication's texts: it must outlive them.
common::Result<BuilderTables, std::string> build_tables(const generator_api::DiagramPublication& publication);

StepResult source_index_of(const BuilderTables& tables, const generator_api::SourceReference& source);
StepResult reference_index_of(const BuilderTables& tables, const generator_api::DiagramReference& reference);
StepResult node_index_of_occurrence(const BuilderTables& tables, const generator_api::DiagramOccurrenceIdentity& occurrence);
// The index of the document (uri, domain), or "diagram document `<uri>`
// was not interned".
StepResult document_index_of(const BuilderTables& tables, std::string_view uri, SourceDomain domain);

}  // namespace velmar::diagram
