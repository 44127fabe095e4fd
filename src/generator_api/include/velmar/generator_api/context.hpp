#pragma once

// The generator query context: one analysed publication seen read-only,
// its elements in a table built once (with each element's children, so a
// walk down the tree is a lookup per step), and the two registries that
// make handles work. A handle ("h:" and 64 lower-case hex digits) is the
// only way a caller names an element or a diagram view; it is valid only
// in the context that issued it, and only after that context returned it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_api/vocabulary.hpp"
#include "velmar/sysml_query/model_queries.hpp"

namespace velmar::generator_api {

using ElementOrdinal = std::uint32_t;

/// Why a query has no answer. The alternative's position is the variant
/// number generators receive.
struct GeneratorQueryError {
  struct UnknownHandle {
    std::string handle;
    friend bool operator==(const UnknownHandle&, const UnknownHandle&) = default;
  };
  struct ResultLimit {
    std::uint64_t actual = 0;
    std::uint64_t limit = 0;
    friend bool operator==(const ResultLimit&, const ResultLimit&) = default;
  };
  struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct Unresolved {
    std::string text;
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
  };
  struct Ambiguous {
    std::string text;
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  struct Incomplete {
    friend bool operator==(const Incomplete&, const Incomplete&) = default;
  };
  using Value = std::variant<UnknownHandle, ResultLimit, Unsupported, Unresolved, Ambiguous, Incomplete>;
  Value value;

  static GeneratorQueryError unknown_handle(std::string_view handle) { return {UnknownHandle{std::string(handle)}}; }
  static GeneratorQueryError result_limit(std::uint64_t actual, std::uint64_t limit) {
    return {ResultLimit{actual, limit}};
  }
  static GeneratorQueryError unsupported(std::string text) { return {Unsupported{std::move(text)}}; }
  static GeneratorQueryError unresolved(std::string text) { return {Unresolved{std::move(text)}}; }
  static GeneratorQueryError ambiguous(std::string text) { return {Ambiguous{std::move(text)}}; }
  static GeneratorQueryError incomplete() { return {Incomplete{}}; }

  [[nodiscard]] std::uint8_t variant_number() const noexcept { return static_cast<std::uint8_t>(value.index()); }
  friend bool operator==(const GeneratorQueryError&, const GeneratorQueryError&) = default;
};
static_assert(std::variant_size_v<GeneratorQueryError::Value> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<5, GeneratorQueryError::Value>, GeneratorQueryError::Incomplete>);

/// The display text: "unknown or expired element handle `h`", "query
/// returned N elements; the configured limit is L", "immutable semantic
/// query is unsupported: ...", "... is unresolved: ...", "... is
/// ambiguous: ...", "immutable semantic publication is incomplete".
[[nodiscard]] std::string fmt_generator_query_error(const GeneratorQueryError& error);
/// The structural form, naming the variant and its fields
/// (`ResultLimit { actual: 3, limit: 2 }`).
[[nodiscard]] std::string debug_generator_query_error(const GeneratorQueryError& error);

template <typename T>
using QueryResult = common::Result<T, GeneratorQueryError>;

/// One element as the context keeps it, from the publication's listing.
struct GeneratorElementEntry {
  std::optional<std::string> name;
  SourceRange range;
  ElementOrdinal owner = 0;
  ElementOrdinal ordinal = 0;
  std::uint32_t document = 0;  ///< 1-based
  std::uint8_t metaclass_kind = 255;
  std::uint8_t library = 0;  ///< the document's `SourceDomain`; 0 a workspace document
};

/// The element record of every answer that names elements, in transfer
/// order.
struct GeneratorElement {
  std::string handle;
  std::string identity;
  Metaclass metaclass;
  std::optional<std::string> name;
  std::string qualified_name;
  bool library = false;
  friend bool operator==(const GeneratorElement&, const GeneratorElement&) = default;
};

/// By qualified name, then metaclass name, then identity, each by bytes.
[[nodiscard]] int compare_generator_elements(const GeneratorElement& a, const GeneratorElement& b);
/// A stable sort of a list by `compare_generator_elements`.
void sort_generator_elements(std::vector<GeneratorElement>& elements);

/// "h:" and the hex of SHA-256 over "velmar-generator-handle-v2", a zero
/// byte and the identity bytes.
[[nodiscard]] std::string element_handle_digest(std::string_view identity);
/// "h:" and the hex of SHA-256 over "velmar-generator-diagram-handle-v1",
/// a zero byte, the view's identity, a zero byte and the kind's name.
[[nodiscard]] std::string diagram_handle_digest(std::string_view view_identity, DiagramViewKind kind);
/// "p:" and the hex of SHA-256 over "velmar-diagram-presentation-v1", a
/// zero byte and the bytes.
[[nodiscard]] std::string presentation_digest(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string hex_digest_lower(std::span<const std::uint8_t, 32> digest);

/// The diagram metaclass of a model metaclass: FlowConnectionDefinition and
/// FlowConnectionUsage are FlowDefinition and FlowUsage; every other code
/// by its name (`Other` holding a name outside the vocabulary).
[[nodiscard]] Metaclass element_metaclass(std::uint8_t metaclass_kind);

/// The name of a view kind ("GeneralView", ...).
[[nodiscard]] std::string_view diagram_view_kind_name(DiagramViewKind kind);

class GeneratorQueryContext;
using SharedGeneratorQueryContext = std::shared_ptr<const GeneratorQueryContext>;

/// Builds a context over `publication`: the element table in one pass over
/// the publication's listing, each element's children in listing order,
/// both registries empty. Incomplete when the listing cannot be had.
[[nodiscard]] QueryResult<SharedGeneratorQueryContext> new_generator_query_context(
    sysml_query::SharedPublication publication, std::string model_digest, std::string_view velmar_version,
    std::uint64_t result_limit);

class GeneratorQueryContext {
 public:
  struct Private;
  GeneratorQueryContext(Private, sysml_query::SharedPublication publication, std::string model_digest,
                        std::string velmar_version, std::uint64_t result_limit);
  GeneratorQueryContext(const GeneratorQueryContext&) = delete;
  GeneratorQueryContext& operator=(const GeneratorQueryContext&) = delete;

  [[nodiscard]] const std::string& model_digest() const noexcept { return model_digest_; }
  [[nodiscard]] const std::string& velmar_version() const noexcept { return velmar_version_; }
  [[nodiscard]] const sysml_query::SemanticPublication& publication() const noexcept { return *publication_; }
  [[nodiscard]] std::uint64_t result_limit() const noexcept { return result_limit_; }
  [[nodiscard]] std::uint8_t publication_flags() const noexcept { return publication_flags_; }

  /// The entry of an ordinal; null when the context has none.
  [[nodiscard]] const GeneratorElementEntry* entry(ElementOrdinal ordinal) const noexcept;
  /// Every entry, in the publication's listing order.
  [[nodiscard]] std::span<const GeneratorElementEntry> entries() const noexcept { return entries_; }
  /// The entries owned by `ordinal`, in listing order (a lookup, not a scan).
  [[nodiscard]] std::span<const ElementOrdinal> children(ElementOrdinal ordinal) const noexcept;

  /// The element record of one element; registers its handle. Unresolved
  /// "element identity `…` is not in the publication" without an entry.
  [[nodiscard]] QueryResult<GeneratorElement> issue_generator_element(ElementOrdinal ordinal) const;
  /// The records of `ordinals` in order, or the first failure.
  [[nodiscard]] QueryResult<std::vector<GeneratorElement>> issue_generator_elements(
      std::span<const ElementOrdinal> ordinals) const;
  /// The ordinal a handle this context issued stands for; UnknownHandle
  /// otherwise. A diagram handle stands for its view element.
  [[nodiscard]] QueryResult<ElementOrdinal> resolve_element_handle(std::string_view handle) const;
  [[nodiscard]] bool handle_is_known(std::string_view handle) const;
  /// Registers a diagram handle: with the view element's ordinal, then
  /// (after that lock is released) with its kind.
  void register_diagram_handle(const std::string& handle, ElementOrdinal view, DiagramViewKind kind) const;
  /// Registers an element handle without building its record.
  void register_element_handle(const std::string& handle, ElementOrdinal ordinal) const;
  /// The kind a diagram handle was listed with; none for any other text.
  [[nodiscard]] std::optional<DiagramViewKind> view_kind_of(std::string_view handle) const;
  /// The connector record of a connection, interface or connector element;
  /// null for any other. The records are read once, on first use.
  [[nodiscard]] const sysml_query::ConnectorProjectionRecord* connector_of(ElementOrdinal ordinal) const;
  /// How many handles each registry holds.
  [[nodiscard]] std::size_t handle_count() const;
  [[nodiscard]] std::size_t view_kind_count() const;

 private:
  friend QueryResult<SharedGeneratorQueryContext> new_generator_query_context(sysml_query::SharedPublication,
                                                                               std::string, std::string_view,
                                                                               std::uint64_t);
  void build_tables(std::vector<GeneratorElementEntry> entries);

  std::string model_digest_;
  std::string velmar_version_;
  sysml_query::SharedPublication publication_;
  /// In listing order; `position_[ordinal]` is an entry's place (UINT32_MAX
  /// for an ordinal without one).
  std::vector<GeneratorElementEntry> entries_;
  std::vector<std::uint32_t> position_;
  /// Children by owner: `child_ordinals_[child_first_[i] .. child_first_[i+1])`
  /// for the owner at position i.
  std::vector<std::uint32_t> child_first_;
  std::vector<ElementOrdinal> child_ordinals_;
  std::uint64_t result_limit_ = 0;
  std::uint8_t publication_flags_ = 0;

  // The two registries; each lock is taken for one lookup or insertion and
  // never while the other is held.
  mutable std::once_flag connectors_once_;
  mutable std::vector<sysml_query::ConnectorProjectionRecord> connectors_;
  mutable std::unordered_map<ElementOrdinal, std::uint32_t> connector_position_;

  mutable std::mutex handle_mutex_;
  mutable std::unordered_map<std::string, ElementOrdinal> handle_index_;
  mutable std::mutex view_kind_mutex_;
  mutable std::unordered_map<std::string, DiagramViewKind> view_kind_index_;
};

}  // namespace velmar::generator_api
