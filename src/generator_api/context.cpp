/*
 * Turns a semantic publication into an indexed context that answers element queries and issues
 * handles. new_generator_query_context copies the listed elements into entries, and build_tables
 * lays position and child tables over them, which entry and children then read without a lock.
 * Issuing an element hashes its identity into a handle and registers it, and
 * resolve_element_handle finds just the handles registered on that same context. The handle map
 * and the view-kind map have a mutex each, and the connector table is built on first use, so const
 * queries may fill them. Digest, ordering and error-text helpers complete it.
 */
#include "velmar/generator_api/context.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "velmar/common/sha256.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::generator_api {

namespace {

// Indexed by the numeric value of DiagramViewKind, so the order must follow that enumeration. The
// names also go into diagram handles, and changing one changes the handles made from it.
constexpr std::array<std::string_view, kDiagramViewKindCount> view_kind_names = {
    "GeneralView",  "InterconnectionView", "ActionFlowView", "StateTransitionView",
    "SequenceView", "BrowserView",         "GridView",       "GeometryView"};

// Hashes the domain, a NUL, then the parts with a NUL between them, and puts the prefix before the
// hex text unhashed. The domain keeps one identity from giving the same digest for two purposes,
// and the separator keeps the parts "ab", "c" apart from "a", "bc".
std::string domain_digest(std::string_view prefix, std::string_view domain, std::initializer_list<std::string_view> parts) {
  std::string bytes(domain);
  bytes.push_back('\0');
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) bytes.push_back('\0');
    first = false;
    bytes.append(part);
  }
  const auto digest = common::sha256_digest(bytes);
  return std::string(prefix) + common::lower_hex(digest);
}

// Reduces the library's result, whose size is unspecified, to -1, 0 or 1. Bytes compare as
// unsigned, so valid UTF-8 sorts by code point whatever the locale.
int compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string fmt_generator_query_error(const GeneratorQueryError& error) {
  using E = GeneratorQueryError;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, E::UnknownHandle>) {
          return "unknown or expired element handle `" + v.handle + "`";
        } else if constexpr (std::is_same_v<T, E::ResultLimit>) {
          return "query returned " + std::to_string(v.actual) + " elements; the configured limit is " +
                 std::to_string(v.limit);
        } else if constexpr (std::is_same_v<T, E::Unsupported>) {
          return "immutable semantic query is unsupported: " + v.text;
        } else if constexpr (std::is_same_v<T, E::Unresolved>) {
          return "immutable semantic query is unresolved: " + v.text;
        } else if constexpr (std::is_same_v<T, E::Ambiguous>) {
          return "immutable semantic query is ambiguous: " + v.text;
        } else {
          // The final branch takes whichever alternative has no branch of its own, so a newly
          // added one would read as incomplete until it is given one here and in the debug form
          // below.
          return "immutable semantic publication is incomplete";
        }
      },
      error.value);
}

std::string debug_generator_query_error(const GeneratorQueryError& error) {
  using E = GeneratorQueryError;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, E::UnknownHandle>) {
          return "UnknownHandle(\"" + v.handle + "\")";
        } else if constexpr (std::is_same_v<T, E::ResultLimit>) {
          return "ResultLimit { actual: " + std::to_string(v.actual) + ", limit: " + std::to_string(v.limit) + " }";
        } else if constexpr (std::is_same_v<T, E::Unsupported>) {
          return "Unsupported(\"" + v.text + "\")";
        } else if constexpr (std::is_same_v<T, E::Unresolved>) {
          return "Unresolved(\"" + v.text + "\")";
        } else if constexpr (std::is_same_v<T, E::Ambiguous>) {
          return "Ambiguous(\"" + v.text + "\")";
        } else {
          return "Incomplete";
        }
      },
      error.value);
}

// Qualified name decides first, then the metaclass name, then the identity. Each comparison yields
// nonzero on a difference, which ends the chain; zero means that all three agree.
int compare_generator_elements(const GeneratorElement& a, const GeneratorElement& b) {
  if (const int c = compare_bytes(a.qualified_name, b.qualified_name)) return c;
  if (const int c = compare_bytes(metaclass_name(a.metaclass), metaclass_name(b.metaclass))) return c;
  return compare_bytes(a.identity, b.identity);
}

void sort_generator_elements(std::vector<GeneratorElement>& elements) {
  // Stability matters for elements that agree on all three keys: they keep the order they arrived
  // in.
  std::stable_sort(elements.begin(), elements.end(), [](const GeneratorElement& a, const GeneratorElement& b) {
    return compare_generator_elements(a, b) < 0;
  });
}

std::string hex_digest_lower(std::span<const std::uint8_t, 32> digest) { return common::lower_hex(digest); }

std::string element_handle_digest(std::string_view identity) {
  return domain_digest("h:", "velmar-generator-handle-v2", {identity});
}

// The kind's name is hashed along with the view, so one view shown as two kinds has two handles.
std::string diagram_handle_digest(std::string_view view_identity, DiagramViewKind kind) {
  return domain_digest("h:", "velmar-generator-diagram-handle-v1", {view_identity, diagram_view_kind_name(kind)});
}

std::string presentation_digest(std::span<const std::uint8_t> bytes) {
  return domain_digest("p:", "velmar-diagram-presentation-v1",
                       {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

// A code outside the table gives an empty name instead of reading past the array.
std::string_view diagram_view_kind_name(DiagramViewKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  return code < view_kind_names.size() ? view_kind_names[code] : std::string_view();
}

// The two flow connection kinds are mapped by hand before the lookup by name. The range test has
// to precede kind_name, and a code past the table becomes an "other" metaclass with an empty name.
Metaclass element_metaclass(std::uint8_t metaclass_kind) {
  if (metaclass_kind == sysml_source::metaclass::FlowConnectionDefinition) return MetaclassCode::FlowDefinition;
  if (metaclass_kind == sysml_source::metaclass::FlowConnectionUsage) return MetaclassCode::FlowUsage;
  if (metaclass_kind >= sysml_source::kMetaclassCount) return Metaclass::other("");
  return metaclass_from_name(sysml_source::kind_name(metaclass_kind));
}

// A tag that the constructor asks for. It is defined here alone, so code elsewhere cannot create
// one, while make_shared can still call the constructor from the factory below.
struct GeneratorQueryContext::Private {};

GeneratorQueryContext::GeneratorQueryContext(Private, sysml_query::SharedPublication publication,
                                             std::string model_digest, std::string velmar_version,
                                             std::uint64_t result_limit)
    : model_digest_(std::move(model_digest)),
      velmar_version_(std::move(velmar_version)),
      publication_(std::move(publication)),
      result_limit_(result_limit) {}

void GeneratorQueryContext::build_tables(std::vector<GeneratorElementEntry> entries) {
  // A later record of the same ordinal replaces the earlier one.
  ElementOrdinal top = 0;
  for (const GeneratorElementEntry& entry : entries) top = std::max(top, entry.ordinal);
  // position_ maps an ordinal to its index in entries_, with UINT32_MAX for an ordinal that is not
  // listed. Widening before adding 1 keeps the largest ordinal from wrapping to zero. An empty
  // listing still gets one slot, marked absent.
  position_.assign(std::size_t{top} + 1, UINT32_MAX);
  entries_.reserve(entries.size());
  for (GeneratorElementEntry& entry : entries) {
    std::uint32_t& at = position_[entry.ordinal];
    // A repeated ordinal overwrites in place, so it keeps the earlier record's position: ordinals
    // 5, 7, 5 leave two entries, the later 5 followed by 7.
    if (at != UINT32_MAX) {
      entries_[at] = std::move(entry);
    } else {
      at = static_cast<std::uint32_t>(entries_.size());
      entries_.push_back(std::move(entry));
    }
  }
  // Children by owner position, in listing order: count, then place.
  child_first_.assign(entries_.size() + 1, 0);
  for (const GeneratorElementEntry& entry : entries_) {
    // Owner 0 means no owner here. Elements without a listed owner appear in no child range but
    // can still be looked up by ordinal.
    if (entry.owner == 0 || entry.owner >= position_.size() || position_[entry.owner] == UINT32_MAX) continue;
    ++child_first_[position_[entry.owner] + 1];
  }
  for (std::size_t i = 1; i < child_first_.size(); ++i) child_first_[i] += child_first_[i - 1];
  child_ordinals_.assign(child_first_.back(), 0);
  // Write cursors are a copy of the starts, leaving child_first_ intact for readers.
  std::vector<std::uint32_t> next(child_first_.begin(), child_first_.end() - 1);
  for (const GeneratorElementEntry& entry : entries_) {
    // Must skip exactly what the counting pass skipped, or the cursors would run into a
    // neighbour's range.
    if (entry.owner == 0 || entry.owner >= position_.size() || position_[entry.owner] == UINT32_MAX) continue;
    child_ordinals_[next[position_[entry.owner]]++] = entry.ordinal;
  }
}

QueryResult<SharedGeneratorQueryContext> new_generator_query_context(sysml_query::SharedPublication publication,
                                                                     std::string model_digest,
                                                                     std::string_view velmar_version,
                                                                     std::uint64_t result_limit) {
  if (!publication) return common::failure(GeneratorQueryError::incomplete());
  std::vector<sysml_query::SortedElementRecord> listed = sysml_query::publication_sorted_elements(*publication);
  std::vector<GeneratorElementEntry> entries;
  entries.reserve(listed.size());
  for (sysml_query::SortedElementRecord& record : listed) {
    GeneratorElementEntry entry;
    entry.name = std::move(record.name);
    entry.range = {record.location.start_line, record.location.start_character, record.location.end_line,
                   record.location.end_character};
    entry.owner = record.owner;
    entry.ordinal = record.ordinal;
    entry.document = record.location.document;
    entry.metaclass_kind = record.metaclass;
    entry.library = record.source_domain;
    entries.push_back(std::move(entry));
  }
  // Read before the call below moves the publication into the context, after which the pointer is
  // empty.
  const std::uint8_t flags = publication->completeness_flags;
  auto context = std::make_shared<GeneratorQueryContext>(GeneratorQueryContext::Private{}, std::move(publication),
                                                         std::move(model_digest), std::string(velmar_version),
                                                         result_limit);
  context->publication_flags_ = flags;
  // The tables are filled before the context is handed out, so readers never meet them half built.
  context->build_tables(std::move(entries));
  return SharedGeneratorQueryContext(std::move(context));
}

const GeneratorElementEntry* GeneratorQueryContext::entry(ElementOrdinal ordinal) const noexcept {
  if (ordinal >= position_.size() || position_[ordinal] == UINT32_MAX) return nullptr;
  return &entries_[position_[ordinal]];
}

// The span points into the context's own table and is valid only while the context lives. An
// unknown ordinal and an element without children both give an empty span.
std::span<const ElementOrdinal> GeneratorQueryContext::children(ElementOrdinal ordinal) const noexcept {
  if (ordinal >= position_.size() || position_[ordinal] == UINT32_MAX) return {};
  const std::uint32_t at = position_[ordinal];
  return std::span<const ElementOrdinal>(child_ordinals_).subspan(child_first_[at], child_first_[at + 1] - child_first_[at]);
}

QueryResult<GeneratorElement> GeneratorQueryContext::issue_generator_element(ElementOrdinal ordinal) const {
  const GeneratorElementEntry* found = entry(ordinal);
  // Fetched before the presence test because the failure text names the identity, which may be
  // empty.
  std::string identity = sysml_query::publication_element_identity(*publication_, ordinal).value_or("");
  if (found == nullptr) {
    return common::failure(
        GeneratorQueryError::unresolved("element identity `" + identity + "` is not in the publication"));
  }
  std::string handle = element_handle_digest(identity);
  // Without this step the returned handle would not resolve. The handle depends on the identity
  // alone, so issuing an element again registers the same text once more instead of adding a
  // second entry.
  register_element_handle(handle, ordinal);
  GeneratorElement out;
  out.handle = std::move(handle);
  out.identity = std::move(identity);
  out.metaclass = element_metaclass(found->metaclass_kind);
  out.name = found->name;
  out.qualified_name = sysml_query::publication_element_qualified_name(*publication_, ordinal).value_or("");
  out.library = found->library != 0;
  return out;
}

QueryResult<std::vector<GeneratorElement>> GeneratorQueryContext::issue_generator_elements(
    std::span<const ElementOrdinal> ordinals) const {
  std::vector<GeneratorElement> out;
  out.reserve(ordinals.size());
  for (const ElementOrdinal ordinal : ordinals) {
    auto issued = issue_generator_element(ordinal);
    // The first failure discards the list, though handles issued before it stay registered.
    if (!issued) return common::failure(std::move(issued).error());
    out.push_back(std::move(issued).value());
  }
  return out;
}

void GeneratorQueryContext::register_element_handle(const std::string& handle, ElementOrdinal ordinal) const {
  const std::lock_guard lock(handle_mutex_);
  handle_index_.insert_or_assign(handle, ordinal);
}

void GeneratorQueryContext::register_diagram_handle(const std::string& handle, ElementOrdinal view,
                                                    DiagramViewKind kind) const {
  // This call has released the handle mutex by the time the view-kind mutex is taken, so the two
  // are not held together here.
  register_element_handle(handle, view);
  const std::lock_guard lock(view_kind_mutex_);
  view_kind_index_.insert_or_assign(handle, kind);
}

QueryResult<ElementOrdinal> GeneratorQueryContext::resolve_element_handle(std::string_view handle) const {
  {
    const std::lock_guard lock(handle_mutex_);
    const auto found = handle_index_.find(std::string(handle));
    if (found != handle_index_.end()) return found->second;
  }
  return common::failure(GeneratorQueryError::unknown_handle(handle));
}

bool GeneratorQueryContext::handle_is_known(std::string_view handle) const {
  const std::lock_guard lock(handle_mutex_);
  return handle_index_.contains(std::string(handle));
}

// Nothing is returned for a handle registered as a plain element, which is still a resolvable
// handle.
std::optional<DiagramViewKind> GeneratorQueryContext::view_kind_of(std::string_view handle) const {
  const std::lock_guard lock(view_kind_mutex_);
  const auto found = view_kind_index_.find(std::string(handle));
  if (found == view_kind_index_.end()) return std::nullopt;
  return found->second;
}

const sysml_query::ConnectorProjectionRecord* GeneratorQueryContext::connector_of(ElementOrdinal ordinal) const {
  // Concurrent first callers wait until one of them has filled both tables; later calls go
  // straight to the lookup. With a repeated ordinal, emplace keeps the first record. The returned
  // pointer stays good because the vector is not changed afterwards.
  std::call_once(connectors_once_, [&] {
    connectors_ = sysml_query::collect_model_connectors(*publication_);
    for (std::uint32_t i = 0; i < connectors_.size(); ++i) connector_position_.emplace(connectors_[i].ordinal, i);
  });
  const auto found = connector_position_.find(ordinal);
  return found == connector_position_.end() ? nullptr : &connectors_[found->second];
}

std::size_t GeneratorQueryContext::handle_count() const {
  const std::lock_guard lock(handle_mutex_);
  return handle_index_.size();
}

std::size_t GeneratorQueryContext::view_kind_count() const {
  const std::lock_guard lock(view_kind_mutex_);
  return view_kind_index_.size();
}

}  // namespace velmar::generator_api
