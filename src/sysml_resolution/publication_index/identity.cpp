#include "publication_index/identity.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <iterator>
#include <mutex>
#include <span>
#include <unordered_map>

#include "velmar/common/quick_hash.hpp"
#include "core/keyed.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/identity_group.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using identity_impl::counted_size;
using identity_impl::decimal_digits;
using identity_impl::kIdentityLimit;

// The decimal digits of `value`, written to end at `end`; returns where
// they start.
char* decimal_before(char* end, std::uint64_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// L(text) ":" text, the count written in place and appended with the text
// (a segment per element: each part is one append).
void append_counted(std::string& buffer, std::string_view text) {
  char head[21];
  char* const end = head + sizeof head;
  end[-1] = ':';
  const char* const start = decimal_before(end - 1, text.size());
  buffer.append(start, static_cast<std::size_t>(end - start));
  buffer.append(text);
}

// L ":" at `at`, for a part of `length` bytes; returns where the part goes.
char* write_count(char* at, std::size_t length) noexcept {
  const std::size_t digits = decimal_digits(length);
  decimal_before(at + digits, length);
  at[digits] = ':';
  return at + digits + 1;
}

// L(text) ":" text at `at`; returns the end.
char* write_counted(char* at, std::string_view text) noexcept {
  at = write_count(at, text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// L(kind) ":" kind per element kind, written once: the part every segment
// starts with (a segment per element of every build).
std::string_view counted_kind_name(lower::ElementKind kind) {
  static const std::array<std::string, lower::kElementKindCount> counted = [] {
    std::array<std::string, lower::kElementKindCount> texts;
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      append_counted(texts[k], lower::element_kind_name(static_cast<lower::ElementKind>(k)));
    }
    return texts;
  }();
  const auto code = static_cast<std::uint8_t>(kind);
  // A byte that names no kind has the empty name.
  return code < counted.size() ? std::string_view(counted[code]) : std::string_view("0:");
}

}  // namespace

// Named, not file-local: the memo of a base's roots, declared in the
// header, keeps a list of sibling counts.
namespace identity_impl {
struct SiblingKey {
  std::optional<ElementIdx> owner;
  lower::DocumentIdx document = 0;
  lower::ElementKind kind = lower::ElementKind::Namespace;
  lower::TextId name = 0;
  friend bool operator==(const SiblingKey&, const SiblingKey&) = default;
};

// A sibling key and the number of its elements a base holds.
struct SiblingCount {
  SiblingKey key;
  std::uint32_t count = 0;
};
}  // namespace identity_impl

namespace {

using identity_impl::SiblingCount;
using identity_impl::SiblingKey;

// The 32-bit words of a key of one group's own tables, hashed with the
// table's seed. These tables live for one build and only find their keys
// (equality decides): a quick seeded hash serves them, at a few multiplies
// a key instead of a keyed stream hash's hundreds of instructions (a key
// per named element of every build).
template <std::size_t N>
std::uint64_t quick_words_hash(std::uint64_t seed, const std::array<std::uint32_t, N>& words) noexcept {
  char bytes[N * 4];
  std::memcpy(bytes, words.data(), sizeof bytes);
  return common::quick_text_hash(seed, std::string_view(bytes, sizeof bytes));
}

// An optional element or class id as one word: 0 for none, else id + 1
// (ids stay below 2^32 - 1: a count past it fails the build first).
std::uint32_t optional_word(std::optional<std::uint64_t> id) noexcept {
  return id ? static_cast<std::uint32_t>(*id + 1) : 0;
}


struct SiblingKeyHash {
  std::uint64_t seed = common::quick_hash_seed();
  std::uint64_t operator()(const SiblingKey& value) const noexcept {
    return quick_words_hash<4>(seed, {optional_word(value.owner), value.document,
                                      static_cast<std::uint32_t>(value.kind), value.name});
  }
};

struct PathKeyHash {
  std::uint64_t seed = common::quick_hash_seed();
  std::uint64_t operator()(const ElementIdentityKey& value) const noexcept {
    return quick_words_hash<3>(seed, {value.document, optional_word(value.owner), value.name});
  }
};

}  // namespace

// The lookup of an index's own elements (from its `first` on, at
// e - first), made on first use.
struct IdentityLookup {
  std::once_flag made;
  /// The lowest element of each text, hashed by the text under the index's
  /// `lookup_key`.
  lower::IdHashIndex table;
  /// Per element, the next higher element with the same text.
  std::vector<std::optional<ElementIdx>> same_identity;
  /// Per element, the byte length of its text.
  std::vector<std::uint32_t> lengths;
};

bool append_identity_segment(const lower::FrozenLoweredModel& model, ElementIdx e,
                             const lower::LayeredRows<std::uint32_t>& sibling_ordinals, std::string& buffer) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return false;
  const lower::ElementRow& row = elements[e];
  // The segment is sized first and written in place: one growth of the
  // buffer per segment rather than one per part (a segment per element of
  // every build).
  const std::string_view kind = counted_kind_name(row.kind);
  std::string_view name;
  char tag = 'n';
  std::uint64_t ordinal = 0;
  if (row.name_state == lower::NameState::Interned) {
    const auto text = model.texts.text(row.name);
    if (!text || e >= sibling_ordinals.size()) return false;
    name = *text;
    ordinal = sibling_ordinals[e];
  } else {
    if (!row.anonymous_ordinal) return false;
    tag = row.name_state == lower::NameState::Synthetic ? 'm' : 'a';
    ordinal = *row.anonymous_ordinal;
  }
  const bool named = tag == 'n';
  const std::size_t ordinal_digits = decimal_digits(ordinal);
  const std::size_t size =
      kind.size() + 1 + (named ? counted_size(name.size()) : 0) + counted_size(ordinal_digits);
  const std::size_t start = buffer.size();
  buffer.resize(start + size);
  char* at = buffer.data() + start;
  std::memcpy(at, kind.data(), kind.size());
  at += kind.size();
  *at++ = tag;
  if (named) at = write_counted(at, name);
  at = write_count(at, ordinal_digits);
  decimal_before(at + ordinal_digits, ordinal);
  return true;
}

bool write_identity_text(const lower::FrozenLoweredModel& model,
                         const lower::LayeredRows<std::uint32_t>& sibling_ordinals, ElementIdx e,
                         std::string& buffer) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return false;
  std::vector<ElementIdx> chain{e};
  while (const auto owner = elements[chain.back()].owner) {
    if (*owner >= elements.size() || chain.size() > elements.size()) return false;
    chain.push_back(*owner);
  }
  const lower::DocumentIdx document = elements[chain.back()].document;
  if (document >= model.positions.size()) return false;
  buffer.append(kIdentityPrefix);
  append_counted(buffer, model.positions[document].identity);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!append_identity_segment(model, *it, sibling_ordinals, buffer)) return false;
  }
  return true;
}

std::optional<ElementIdx> IdentityIndex::element_at(std::uint32_t p) const noexcept {
  if (!ordered || p >= element_count) return std::nullopt;
  if (!ranked) return p < order_rows.size() ? std::optional<ElementIdx>(order_rows[p]) : std::nullopt;
  // The run holding the position: the last one starting at or before it.
  const auto it = std::upper_bound(runs.begin(), runs.end(), p,
                                   [](std::uint32_t position, const OrderRun& run) { return position < run.start; });
  if (it == runs.begin()) return std::nullopt;
  const OrderRun& run = *(it - 1);
  if (p - run.start >= run.size) return std::nullopt;
  const std::uint32_t at = run.from + (p - run.start);
  if (run.own) return at < order_rows.size() ? std::optional<ElementIdx>(order_rows[at]) : std::nullopt;
  return ranked->element_at(at);
}

std::uint32_t IdentityIndex::rank_of(ElementIdx e) const noexcept {
  if (e >= element_count) return kNoRank;
  if (!ranked) return e < rank_rows.size() ? rank_rows[e] : kNoRank;
  if (e >= ranked_elements) return e - ranked_elements < rank_rows.size() ? rank_rows[e - ranked_elements] : kNoRank;
  const std::uint32_t held = ranked->rank_of(e);
  if (held == kNoRank) return kNoRank;
  // The base run holding its base position, moved as that run moved.
  const auto it = std::upper_bound(base_runs.begin(), base_runs.end(), held,
                                   [&](std::uint32_t position, std::uint32_t r) { return position < runs[r].from; });
  if (it == base_runs.begin()) return kNoRank;
  const OrderRun& run = runs[*(it - 1)];
  if (held - run.from >= run.size) return kNoRank;
  return run.start + (held - run.from);
}

std::vector<ElementIdx> identity_order(const IdentityIndex& index) {
  std::vector<ElementIdx> order;
  if (!index.ranked) {
    if (index.ordered) order = index.order_rows;
    return order;
  }
  order.reserve(index.ordinal_count());
  for (std::uint32_t p = 0; p < index.ordinal_count(); ++p) {
    const auto e = index.element_at(p);
    if (!e) throw InternalError("identities: a position of the order without its element");
    order.push_back(*e);
  }
  return order;
}

std::vector<std::uint32_t> identity_ranks(const IdentityIndex& index) {
  if (!index.ranked) return index.rank_rows;
  std::vector<std::uint32_t> ranks(index.element_count);
  for (ElementIdx e = 0; e < index.element_count; ++e) ranks[e] = index.rank_of(e);
  return ranks;
}

namespace identity_impl {

// The levels of ranked bases an index reads its order and ranks through;
// over more, it holds them flat.
constexpr std::uint32_t kMaxRankedDepth = 2;

// The counted form of a URI, as an identity text carries it.
std::string counted_uri(std::string_view uri) {
  std::string text;
  append_counted(text, uri);
  return text;
}

// The groups of the elements `first` .. end - 1: the elements of each URI, in
// the order their URIs first appear. A root in a missing document fails
// the build (as its text cannot be written). `library_document_count`
// documents are the library's, which no element from `first` on is in but
// those of the `continued` one. An element owned by one before `first` is
// one of the continued document's (a live member of a layer's frozen
// element), or any with `owned_below` (an index whose build checked them).
std::optional<StorageError> form_groups(const lower::FrozenLoweredModel& model, std::uint32_t first, std::uint32_t end,
                                        std::uint32_t library_document_count, std::vector<IdentityGroup>& groups,
                                        std::optional<lower::DocumentIdx> continued = std::nullopt,
                                        bool owned_below = false) {
  const auto& elements = model.tables.elements;
  std::unordered_map<std::string_view, std::uint32_t> group_of_uri;
  std::vector<std::uint32_t> group_of_document(model.positions.size(), UINT32_MAX);
  for (ElementIdx e = first; e < end; ++e) {
    const lower::ElementRow& row = elements[e];
    if (row.owner && *row.owner < first && !owned_below && row.document != continued) {
      throw InternalError("identities: a library element owns a workspace element");
    }
    if (row.document >= model.positions.size()) return StorageError::invalid();
    if (row.document < library_document_count && row.document != continued) {
      throw InternalError("identities: a workspace element in a library document");
    }
    std::uint32_t& g = group_of_document[row.document];
    if (g == UINT32_MAX) {
      const auto [it, inserted] =
          group_of_uri.try_emplace(model.positions[row.document].identity, static_cast<std::uint32_t>(groups.size()));
      if (inserted) groups.push_back(IdentityGroup{counted_uri(model.positions[row.document].identity), {}, {}, {}});
      g = it->second;
    }
    groups[g].elements.push_back(e);
  }
  return std::nullopt;
}

// The root elements of a base document's run of the order: per root its
// offset in the run (ascending, the first 0) and its segment, and the
// roots' sibling counts by key. Made from the base and the model built on
// it; every model built on one base holds the base's rows unchanged.
struct ContinuedRoots {
  lower::DocumentIdx document = 0;
  RangeRow run;
  std::vector<std::uint32_t> offsets;
  std::vector<std::string> segments;
  std::vector<SiblingCount> counts;
};

}  // namespace identity_impl

struct ContinuedRootsMemo {
  std::mutex mutex;
  std::shared_ptr<const identity_impl::ContinuedRoots> made;
};

// A run of one base document's elements in the base's order, by counted
// URI.
struct DocumentRun {
  std::string key;
  std::uint32_t start = 0;  ///< into the base's order
  std::uint32_t size = 0;
  lower::DocumentIdx document = 0;
};

struct DocumentRunsMemo {
  std::mutex mutex;
  /// The runs of the base's first `documents` documents, sorted by key.
  std::shared_ptr<const std::vector<DocumentRun>> made;
  std::uint32_t documents = 0;
};

namespace identity_impl {

// The runs of `base`'s first `document_count` documents (those with
// elements), by counted URI, each with its start in the base's order: from
// the base's memo when a build on it made them already. Every model built
// on the base holds the base's documents and rows unchanged, so the runs
// are the same for each.
std::shared_ptr<const std::vector<DocumentRun>> document_runs_of(const lower::FrozenLoweredModel& model,
                                                                 const IdentityIndex& base,
                                                                 const DocumentIndex& documents,
                                                                 std::uint32_t first, std::uint32_t document_count) {
  DocumentRunsMemo* memo = base.document_runs.get();
  std::unique_lock<std::mutex> held;
  if (memo != nullptr) {
    held = std::unique_lock<std::mutex>(memo->mutex);
    if (memo->made && memo->documents == document_count) return memo->made;
  }
  auto runs = std::make_shared<std::vector<DocumentRun>>();
  for (lower::DocumentIdx d = 0; d < document_count; ++d) {
    const RangeRow row = documents.document_elements[d];
    if (row.end > row.start) runs->push_back({counted_uri(model.positions[d].identity), 0, row.end - row.start, d});
  }
  std::stable_sort(runs->begin(), runs->end(), [](const DocumentRun& a, const DocumentRun& b) { return a.key < b.key; });
  std::uint32_t at = 0;
  for (DocumentRun& run : *runs) {
    run.start = at;
    at += run.size;
  }
  if (at != first) throw InternalError("identities: the library's document runs leave its order");
  // (Without the order, its ranks place the runs: a run's first and last
  // elements, found among its document's, rank at its ends.)
  if (base.ordered) {
    const auto& elements = model.tables.elements;
    const auto base_at = [&](std::uint32_t p) {
      const auto e = base.element_at(p);
      if (!e) throw InternalError("identities: a position past the library's order");
      return *e;
    };
    for (const DocumentRun& run : *runs) {
      const lower::DocumentIdx d_first = elements[base_at(run.start)].document;
      const lower::DocumentIdx d_last = elements[base_at(run.start + run.size - 1)].document;
      if (d_first != d_last || counted_uri(model.positions[d_first].identity) != run.key) {
        throw InternalError("identities: a library document's elements are not one run of its order");
      }
    }
  }
  std::shared_ptr<const std::vector<DocumentRun>> made = std::move(runs);
  if (memo != nullptr) {
    memo->made = made;
    memo->documents = document_count;
  }
  return made;
}

// The roots of `document`'s run `run` of `base`'s order, from the base's
// memo when it made them already (a build on the base asks for those of
// one document, again at every keystroke).
std::shared_ptr<const ContinuedRoots> continued_roots_of(const lower::FrozenLoweredModel& model,
                                                         const IdentityIndex& base, lower::DocumentIdx document,
                                                         RangeRow run) {
  ContinuedRootsMemo* memo = base.continued_roots.get();
  std::unique_lock<std::mutex> held;
  if (memo != nullptr) {
    held = std::unique_lock<std::mutex>(memo->mutex);
    if (memo->made && memo->made->document == document && memo->made->run == run) return memo->made;
  }
  auto roots = std::make_shared<ContinuedRoots>();
  roots->document = document;
  roots->run = run;
  const auto& elements = model.tables.elements;
  std::unordered_map<SiblingKey, std::uint32_t, SiblingKeyHash> counts;
  for (std::uint32_t i = run.start; i < run.end; ++i) {
    const auto e = base.element_at(i);
    if (!e) throw InternalError("identities: a position past the library's order");
    const lower::ElementRow& row = elements[*e];
    if (row.owner) continue;
    roots->offsets.push_back(i - run.start);
    std::string segment;
    if (!append_identity_segment(model, *e, base.sibling_ordinals, segment)) {
      throw InternalError("identities: a segment of an indexed root element cannot be written");
    }
    roots->segments.push_back(std::move(segment));
    if (row.name_state == lower::NameState::Interned) ++counts[SiblingKey{row.owner, row.document, row.kind, row.name}];
  }
  if (run.end > run.start && (roots->offsets.empty() || roots->offsets.front() != 0)) {
    throw InternalError("identities: a library document's run does not start at a root element");
  }
  roots->counts.reserve(counts.size());
  for (const auto& [key, count] : counts) roots->counts.push_back(SiblingCount{key, count});
  if (memo != nullptr) memo->made = roots;
  return roots;
}

// Sets `local_of` for the group's elements (at e - first, their positions
// in the group).
void place_locals(const IdentityGroup& group, std::uint32_t first, std::vector<std::uint32_t>& local_of) {
  const auto count = static_cast<std::uint32_t>(group.elements.size());
  for (std::uint32_t l = 0; l < count; ++l) local_of[group.elements[l] - first] = l;
}

// Fills the sibling ordinals of the group's elements (disjoint from every
// other group's), each key's count starting from `counted_before` (the
// siblings a base holds of a continued document), checks their owners and
// makes the group's order (by `order_group`). `local_of` maps an element to its position in its group;
// it is kept for the elements from `first` on only (at e - first), as no
// group holds an earlier one.
void rank_group(const lower::FrozenLoweredModel& model, IdentityGroup& group, IdentityIndex& index,
                std::uint32_t first, std::vector<std::uint32_t>& local_of,
                std::span<const SiblingCount> counted_before,
                std::span<const ElementIdx> frozen_owners = {}) {
  const auto& elements = model.tables.elements;
  const auto n = static_cast<std::uint32_t>(elements.size());
  const auto count = static_cast<std::uint32_t>(group.elements.size());
  place_locals(group, first, local_of);

  // 1. Sibling ordinals. The keyed table holds ids into a vector of keys
  // (no node per element).
  {
    const SiblingKeyHash hash;
    lower::IdHashIndex slots;
    slots.reserve(count);
    std::vector<SiblingKey> keys;
    std::vector<std::uint32_t> counts;
    for (const SiblingCount& before : counted_before) {
      slots.insert(hash(before.key), static_cast<std::uint32_t>(keys.size()));
      keys.push_back(before.key);
      counts.push_back(before.count);
    }
    for (const ElementIdx e : group.elements) {
      const lower::ElementRow& row = elements[e];
      if (row.name_state != lower::NameState::Interned) continue;
      const SiblingKey key{row.owner, row.document, row.kind, row.name};
      const std::uint64_t h = hash(key);
      std::optional<std::uint32_t> k = slots.find(h, [&](std::uint32_t i) { return keys[i] == key; });
      if (!k) {
        k = static_cast<std::uint32_t>(keys.size());
        keys.push_back(key);
        counts.push_back(0);
        slots.insert(h, *k);
      }
      std::uint32_t& c = counts[*k];
      if (c == kIdentityLimit) {
        group.error = StorageError::capacity();
        return;
      }
      index.sibling_ordinals.edit(e) = c++;
    }
  }

  // 2. The owners: each in range, below its member, in the group (or one
  // of the base's `frozen_owners`, ascending) and in the member's document.
  for (const ElementIdx e : group.elements) {
    const lower::ElementRow& row = elements[e];
    if (!row.owner) continue;
    const ElementIdx o = *row.owner;
    if (o >= n || o >= e || (o < first && !std::binary_search(frozen_owners.begin(), frozen_owners.end(), o)) ||
        elements[o].document != row.document) {
      group.error = StorageError::invalid();
      return;
    }
  }

  // 3. The order.
  order_group(model, group, index, first, local_of);
}

// The path classes of the group's elements, whose owners are checked:
// elements whose owners' classes, documents and names agree share a class;
// sets the unique-path marks (1 for an element alone in its class).
void mark_unique_paths(const lower::FrozenLoweredModel& model, const IdentityGroup& group,
                       const std::vector<std::uint32_t>& local_of, std::vector<std::uint8_t>& unique) {
  const auto& elements = model.tables.elements;
  const auto count = static_cast<std::uint32_t>(group.elements.size());
  const PathKeyHash hash;
  lower::IdHashIndex classes;
  classes.reserve(count);
  std::vector<ElementIdentityKey> keys;
  std::vector<std::uint32_t> members;
  std::vector<std::optional<std::uint32_t>> class_of(count);
  for (std::uint32_t l = 0; l < count; ++l) {
    const ElementIdx e = group.elements[l];
    const lower::ElementRow& row = elements[e];
    std::optional<std::uint64_t> owner_class;
    if (row.owner) {
      if (!class_of[local_of[*row.owner]]) continue;
      owner_class = *class_of[local_of[*row.owner]];
    }
    if (row.name_state != lower::NameState::Interned) continue;
    const ElementIdentityKey key{row.document, owner_class, row.name};
    const std::uint64_t h = hash(key);
    std::optional<std::uint32_t> k = classes.find(h, [&](std::uint32_t i) { return keys[i] == key; });
    if (!k) {
      k = static_cast<std::uint32_t>(members.size());
      keys.push_back(key);
      members.push_back(0);
      classes.insert(h, *k);
    }
    ++members[*k];
    class_of[l] = *k;
  }
  for (std::uint32_t l = 0; l < count; ++l) {
    unique[group.elements[l]] = class_of[l] && members[*class_of[l]] == 1 ? 1 : 0;
  }
}

// The lookup's rows of the group's elements (from `first` on, at
// e - first): their texts' lengths and lookup hashes, the same-identity
// chains and the heads of the chains (the lowest element of each text).
// The group is indexed already (its ordinals and owners checked).
//
// The identity texts as a tree: an element's text is its owner's (or, for
// a root, the group's prefix) and its own segment, so equal texts are equal
// (parent class, segment) pairs and each class is kept as its segment, its
// length and the hash state after its text. The texts are never written
// out: a chain of elements nested thousands deep costs what its segments
// hold.
void lookup_rows(const lower::FrozenLoweredModel& model, const IdentityGroup& group, const IdentityIndex& index,
                 std::uint32_t first, const std::vector<std::uint32_t>& local_of, IdentityLookup& lookup,
                 std::vector<std::uint64_t>& hashes, std::vector<std::uint8_t>& heads) {
  const auto& elements = model.tables.elements;
  const auto count = static_cast<std::uint32_t>(group.elements.size());
  // Class 0 is the group's prefix ("element/v1" and the counted URI).
  std::vector<std::uint32_t> class_parent{0};
  std::vector<RangeRow> class_bytes{RangeRow{}};  ///< per class its segment in `segments`
  std::vector<std::uint64_t> class_length;
  std::vector<common::SipHasher13> class_state;
  class_parent.reserve(std::size_t{count} + 1);
  class_bytes.reserve(std::size_t{count} + 1);
  class_length.reserve(std::size_t{count} + 1);
  class_state.reserve(std::size_t{count} + 1);
  // The lookup hash of a text from the state after its bytes.
  const auto text_hash = [](common::SipHasher13 state) {
    state.write_u8(0xFF);
    return state.finish();
  };
  {
    common::SipHasher13 prefix(index.lookup_key);
    prefix.write(kIdentityPrefix).write(group.key);
    class_state.push_back(prefix);
    class_length.push_back(kIdentityPrefix.size() + group.key.size());
  }
  // (parent class, segment) -> class, hashed as the text's lookup hash
  // (the state after the parent's text and the segment), which each new
  // class keeps; each class's segment is kept once, in one buffer.
  std::vector<std::uint64_t> class_hash;
  class_hash.reserve(std::size_t{count} + 1);
  class_hash.push_back(text_hash(class_state.front()));
  std::string segments;
  const auto segment_of = [&](std::uint32_t c) {
    return std::string_view(segments).substr(class_bytes[c].start, class_bytes[c].end - class_bytes[c].start);
  };
  lower::IdHashIndex classes_by_key;
  classes_by_key.reserve(count);
  std::vector<std::uint32_t> class_of(count, 0);
  // An owner before `first` (a layer's frozen element owning live ones) is
  // a class of its whole text, which no element of the group joins.
  std::vector<std::pair<ElementIdx, std::uint32_t>> owner_classes;
  const auto class_of_owner = [&](ElementIdx o) {
    for (const auto& [owner, c] : owner_classes) {
      if (owner == o) return c;
    }
    std::string text;
    if (!write_identity_text(model, index.sibling_ordinals, o, text)) {
      throw InternalError("identities: the text of an indexed element's owner cannot be written");
    }
    common::SipHasher13 state(index.lookup_key);
    state.write(text);
    const auto c = static_cast<std::uint32_t>(class_parent.size());
    class_parent.push_back(0);
    class_bytes.push_back(RangeRow{});
    class_length.push_back(text.size());
    class_state.push_back(state);
    class_hash.push_back(text_hash(state));
    owner_classes.emplace_back(o, c);
    return c;
  };
  for (std::uint32_t l = 0; l < count; ++l) {
    const ElementIdx k = group.elements[l];
    const auto owner = elements[k].owner;
    const std::uint32_t parent =
        !owner ? 0 : *owner < first ? class_of_owner(*owner) : class_of[local_of[*owner - first]];
    // The segment is written where a new class keeps it, and taken back
    // when its class exists already.
    const std::size_t start = segments.size();
    if (!append_identity_segment(model, k, index.sibling_ordinals, segments)) {
      throw InternalError("identities: a segment of an indexed element cannot be written");
    }
    const std::string_view segment = std::string_view(segments).substr(start);
    // The hash state after the text, which a new class keeps, gives the
    // text's lookup hash.
    common::SipHasher13 state = class_state[parent];
    state.write(segment);
    const std::uint64_t h = text_hash(state);
    const auto found = classes_by_key.find(
        h, [&](std::uint32_t c) { return class_parent[c] == parent && segment_of(c) == segment; });
    if (found) {
      segments.resize(start);
      class_of[l] = *found;
      continue;
    }
    const auto c = static_cast<std::uint32_t>(class_parent.size());
    class_parent.push_back(parent);
    class_bytes.push_back(RangeRow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(segments.size())});
    // The order checked every length against 32 bits.
    class_length.push_back(class_length[parent] + segment.size());
    class_state.push_back(state);
    class_hash.push_back(h);
    classes_by_key.insert(h, c);
    class_of[l] = c;
  }
  const auto class_count = static_cast<std::uint32_t>(class_parent.size());

  // Lengths, hashes and the same-identity chains, from the last element
  // down; the lowest element of each text heads its chain.
  std::vector<std::optional<ElementIdx>> lowest(class_count);
  for (std::uint32_t l = count; l-- > 0;) {
    const ElementIdx e = group.elements[l];
    const std::uint32_t c = class_of[l];
    lookup.lengths[e - first] = static_cast<std::uint32_t>(class_length[c]);
    hashes[e - first] = class_hash[c];
    if (lowest[c]) {
      lookup.same_identity[e - first] = *lowest[c];
      heads[*lowest[c] - first] = 0;
    }
    lowest[c] = e;
    heads[e - first] = 1;
  }
}

// The rows of elements `first` .. n - 1 over `index`, whose rows of the
// elements below `first` are given (a library's, whose documents' URIs no
// later document repeats). `documents` (with `first` above 0) is the
// library's document index, whose runs place the later documents' elements
// in the order. The library's ordinals, order and ranks are read in place:
// the order is the library's runs (each one document's elements, moved by
// one amount) and the runs of the later documents' groups among them, and
// only the later elements' ranks are held (but over a library of
// `kMaxRankedDepth` levels, whose tables are then copied flat).
// With `ranks_only`, the index holds the ranks (and the lookup key) alone.
//
// With `continued`, a document of the library that the model continues with
// some of the later elements (root elements of their own and what they
// own), that document's group holds those elements alone: their sibling
// counts start from the library's root elements of the document, and their
// order is merged with the library's run of the document. Every identity in
// a document starts with its root element's segment, and segments are
// prefix-free, so each root element's subtree is one run of the document's
// order and two runs follow their roots' segments: the merged run is the
// library's runs and the later ones by root segment; the library's elements
// in it are ranked by their place in it. None when a later root element's
// segment is a library one's (the two subtrees' texts could then
// interleave) or the library keeps no order: the whole model is indexed
// then.
std::optional<Indexed<IdentityIndex>> build(const lower::FrozenLoweredModel& model, const IdentityIndex* library,
                                            const std::shared_ptr<const void>& library_owner,
                                            const DocumentIndex* library_documents, std::uint32_t first,
                                            std::uint32_t library_document_count, bool ranks_only,
                                            std::optional<lower::DocumentIdx> continued = std::nullopt,
                                            const LayeredRangeTable<std::uint32_t>* library_children = nullptr) {
  const auto& elements = model.tables.elements;
  if (elements.size() > kIdentityLimit) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(elements.size());
  if (first > n) return StorageError::invalid();
  if (library != nullptr && (library->element_count != first || (!ranks_only && !library->ordered))) {
    throw InternalError("identities: a library index that does not rank or order its elements");
  }
  if (continued) {
    if (library == nullptr || *continued >= library_document_count || library->ordinal_count() != first ||
        library->sibling_ordinals.size() != first) {
      return std::nullopt;
    }
  }
  // The later elements of the continued document are whole subtrees of
  // their own: root elements, or members of library elements (a layer's
  // frozen packages and their live members), none of whose members in the
  // library shares a sibling key with one of them (the library's ordinals
  // of its members then stand, and no text of the library's is a later
  // one's).
  std::vector<ElementIdx> frozen_owners;
  if (continued) {
    bool later_root = false;
    for (ElementIdx e = first; e < n; ++e) {
      const lower::ElementRow& row = elements[e];
      if (row.document != *continued) continue;
      if (!row.owner) later_root = true;
      if (!row.owner || *row.owner >= first) continue;
      if (frozen_owners.empty() || frozen_owners.back() != *row.owner) frozen_owners.push_back(*row.owner);
    }
    std::sort(frozen_owners.begin(), frozen_owners.end());
    frozen_owners.erase(std::unique(frozen_owners.begin(), frozen_owners.end()), frozen_owners.end());
    if (!frozen_owners.empty()) {
      if (later_root || !library->ordered || library_children == nullptr || library_children->row_count() < first) {
        return std::nullopt;
      }
      for (ElementIdx e = first; e < n; ++e) {
        const lower::ElementRow& row = elements[e];
        if (!row.owner || *row.owner >= first || row.name_state != lower::NameState::Interned) continue;
        for (const std::uint32_t m : library_children->row(*row.owner)) {
          const lower::ElementRow& sibling = elements[m];
          if (sibling.name_state == lower::NameState::Interned && sibling.kind == row.kind &&
              sibling.name == row.name) {
            return std::nullopt;
          }
        }
      }
    }
  }

  // The library's document runs, by counted URI, each with its start in the
  // library's order (the keys of the library's runs are its memo's, held
  // here; those of the groups the groups').
  struct Run {
    std::string_view key;
    const std::vector<ElementIdx>* elements = nullptr;  ///< a group's order; null for a library run
    std::uint32_t start = 0;                            ///< into the library's order
    std::uint32_t size = 0;
    lower::DocumentIdx document = 0;                    ///< a library run's document
    bool pieced = false;                                ///< the continued document's: its pieces
  };
  std::shared_ptr<const std::vector<DocumentRun>> library_document_runs;
  std::vector<Run> library_runs;
  if (library != nullptr) {
    library_document_runs = document_runs_of(model, *library, *library_documents, first, library_document_count);
    library_runs.reserve(library_document_runs->size());
    for (const DocumentRun& run : *library_document_runs) {
      library_runs.push_back({run.key, nullptr, run.start, run.size, run.document});
    }
  }

  // The continued document's run in the library's order (empty when the
  // library holds none of its elements) and its root elements there: their
  // places in the run and their sibling counts.
  RangeRow continued_run;
  std::shared_ptr<const ContinuedRoots> base_roots;
  if (continued) {
    const auto found = std::find_if(library_runs.begin(), library_runs.end(),
                                    [&](const Run& run) { return run.document == *continued; });
    if (found != library_runs.end()) {
      continued_run = RangeRow{found->start, found->start + found->size};
      library_runs.erase(found);
    }
    base_roots = continued_roots_of(model, *library, *continued, continued_run);
  }
  const std::span<const SiblingCount> base_counts =
      base_roots ? std::span<const SiblingCount>(base_roots->counts) : std::span<const SiblingCount>();

  IdentityIndex index;
  index.element_count = n;
  index.ordered = !ranks_only;
  // The texts hold the sibling ordinals: the groups read them, even for the
  // ranks alone. The library's are read in place.
  if (library != nullptr) index.sibling_ordinals = lower::LayeredRows<std::uint32_t>::over(library->sibling_ordinals);
  index.sibling_ordinals.reserve(n);
  index.sibling_ordinals.resize(n);
  index.lookup_key = library != nullptr ? library->lookup_key : common::random_sip_key();
  index.first = first;
  if (!ranks_only) {
    index.lookup = std::make_shared<IdentityLookup>();
    if (library != nullptr) index.library = std::shared_ptr<const IdentityIndex>(library_owner, library);
  }

  std::vector<IdentityGroup> groups;
  if (const auto failed = form_groups(model, first, n, library_document_count, groups, continued)) return *failed;
  std::optional<std::size_t> continued_group;
  for (std::size_t g = 0; g < groups.size() && continued; ++g) {
    if (elements[groups[g].elements.front()].document == *continued) continued_group = g;
  }
  std::vector<std::uint32_t> local_of(n - first, 0);
  const auto lowest = run_pass_jobs(groups.size(), true, [&](std::size_t g) {
    const bool continues = continued_group && g == *continued_group;
    rank_group(model, groups[g], index, first, local_of,
               continues ? std::span<const SiblingCount>(base_counts) : std::span<const SiblingCount>(),
               continues ? std::span<const ElementIdx>(frozen_owners) : std::span<const ElementIdx>());
    return !groups[g].error.has_value();
  });
  if (lowest) return *groups[*lowest].error;
  std::vector<std::uint32_t>().swap(local_of);

  // The continued document's order: the library's root runs and the later
  // ones, by their roots' segments, as pieces: a stretch of the library's
  // run (offsets into it) or of the later elements' order.
  struct Piece {
    bool later = false;
    std::uint32_t from = 0;
    std::uint32_t size = 0;
  };
  std::vector<Piece> continued_pieces;
  std::vector<ElementIdx> later;
  const bool pieced = continued && continued_run.end > continued_run.start;
  if (pieced && !frozen_owners.empty()) {
    // The members of the frozen owners, each with what it owns a stretch of
    // the later order, go where their texts fall in the library's run:
    // before the first of its texts above theirs (found by halving, the
    // texts written from the ordinals), the run's order being that of its
    // texts' bytes.
    if (continued_group) later = std::move(groups[*continued_group].order);
    const auto top = [&](ElementIdx e) {
      const auto owner = elements[e].owner;
      return owner && *owner < first;
    };
    std::vector<std::uint32_t> later_tops;
    for (std::uint32_t i = 0; i < later.size(); ++i) {
      if (top(later[i])) later_tops.push_back(i);
    }
    if (!later.empty() && (later_tops.empty() || later_tops.front() != 0)) {
      throw InternalError("identities: a group's order does not start at a member of its frozen owner");
    }
    if (frozen_owners.size() > 1) {
      // The group's order takes the members of every frozen owner as
      // members of one, by their own segments: their stretches go by their
      // whole texts instead. Two members of one segment under different
      // owners would have shared a class (and their members' stretches):
      // the whole model is indexed then.
      std::vector<std::pair<std::string, std::uint32_t>> stretches;
      stretches.reserve(later_tops.size());
      for (std::size_t k = 0; k < later_tops.size(); ++k) {
        const std::uint32_t i = later_tops[k];
        const std::uint32_t end =
            k + 1 < later_tops.size() ? later_tops[k + 1] : static_cast<std::uint32_t>(later.size());
        for (std::uint32_t j = i + 1; j < end; ++j) {
          if (top(later[j])) return std::nullopt;
        }
        std::string text;
        if (!write_identity_text(model, index.sibling_ordinals, later[i], text)) {
          throw InternalError("identities: a segment of an indexed element cannot be written");
        }
        stretches.emplace_back(std::move(text), k);
      }
      std::vector<std::string> segments;
      for (const std::uint32_t i : later_tops) {
        std::string segment;
        if (!append_identity_segment(model, later[i], index.sibling_ordinals, segment)) {
          throw InternalError("identities: a segment of an indexed element cannot be written");
        }
        segments.push_back(std::move(segment));
      }
      std::sort(segments.begin(), segments.end());
      if (std::adjacent_find(segments.begin(), segments.end()) != segments.end()) return std::nullopt;
      std::sort(stretches.begin(), stretches.end());
      std::vector<ElementIdx> sorted;
      sorted.reserve(later.size());
      std::vector<std::uint32_t> sorted_tops;
      for (const auto& [text, k] : stretches) {
        const std::uint32_t end =
            k + 1 < later_tops.size() ? later_tops[k + 1] : static_cast<std::uint32_t>(later.size());
        sorted_tops.push_back(static_cast<std::uint32_t>(sorted.size()));
        sorted.insert(sorted.end(), later.begin() + later_tops[k], later.begin() + end);
      }
      later = std::move(sorted);
      later_tops = std::move(sorted_tops);
    }
    const std::uint32_t base_size = continued_run.end - continued_run.start;
    std::string base_text;
    const auto text_at = [&](std::uint32_t p) -> const std::string& {
      const auto e = library->element_at(continued_run.start + p);
      base_text.clear();
      if (!e || !write_identity_text(model, index.sibling_ordinals, *e, base_text)) {
        throw InternalError("identities: an element of the library's run cannot be written");
      }
      return base_text;
    };
    std::uint32_t b = 0;  // into the library's run
    std::string top_text;
    for (std::size_t k = 0; k < later_tops.size(); ++k) {
      top_text.clear();
      if (!write_identity_text(model, index.sibling_ordinals, later[later_tops[k]], top_text)) {
        throw InternalError("identities: a segment of an indexed element cannot be written");
      }
      std::uint32_t low = b;
      std::uint32_t high = base_size;
      while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (text_at(mid) < top_text) {
          low = mid + 1;
        } else {
          high = mid;
        }
      }
      // A library text that starts with the member's would share its
      // subtree: the whole model is indexed then.
      if (low < base_size && text_at(low).starts_with(top_text)) return std::nullopt;
      if (low > b) continued_pieces.push_back(Piece{false, b, low - b});
      b = low;
      const std::uint32_t end =
          k + 1 < later_tops.size() ? later_tops[k + 1] : static_cast<std::uint32_t>(later.size());
      if (!continued_pieces.empty() && continued_pieces.back().later &&
          continued_pieces.back().from + continued_pieces.back().size == later_tops[k]) {
        continued_pieces.back().size += end - later_tops[k];
      } else {
        continued_pieces.push_back(Piece{true, later_tops[k], end - later_tops[k]});
      }
    }
    if (b < base_size) continued_pieces.push_back(Piece{false, b, base_size - b});
  } else if (pieced) {
    const std::vector<std::uint32_t>& roots = base_roots->offsets;
    const std::uint32_t base_size = continued_run.end - continued_run.start;
    if (continued_group) later = std::move(groups[*continued_group].order);
    std::vector<std::uint32_t> later_roots;
    for (std::uint32_t i = 0; i < later.size(); ++i) {
      if (!elements[later[i]].owner) later_roots.push_back(i);
    }
    if (!later.empty() && (later_roots.empty() || later_roots.front() != 0)) {
      throw InternalError("identities: a group's order does not start at a root element");
    }
    std::vector<std::string> later_segments;
    later_segments.reserve(later_roots.size());
    for (const std::uint32_t r : later_roots) {
      std::string text;
      if (!append_identity_segment(model, later[r], index.sibling_ordinals, text)) {
        throw InternalError("identities: a segment of an indexed root element cannot be written");
      }
      later_segments.push_back(std::move(text));
    }
    std::size_t b = 0;  // into the base's roots
    std::size_t l = 0;  // into later_roots
    const auto base_end = [&](std::size_t r) { return r + 1 < roots.size() ? roots[r + 1] : base_size; };
    const auto later_end = [&](std::size_t r) {
      return r + 1 < later_roots.size() ? later_roots[r + 1] : static_cast<std::uint32_t>(later.size());
    };
    while (b < roots.size() || l < later_roots.size()) {
      bool take_later = b == roots.size();
      if (!take_later && l < later_roots.size()) {
        const int c = later_segments[l].compare(base_roots->segments[b]);
        if (c == 0) return std::nullopt;
        take_later = c < 0;
      }
      if (take_later) {
        // The later roots up to the next base root's place, in one piece.
        std::size_t until = l + 1;
        while (until < later_roots.size() &&
               (b == roots.size() || later_segments[until].compare(base_roots->segments[b]) < 0)) {
          ++until;
        }
        continued_pieces.push_back(Piece{true, later_roots[l], later_end(until - 1) - later_roots[l]});
        l = until;
      } else {
        // The library's runs up to the next later root's place, in one piece.
        std::size_t until = b + 1;
        while (until < roots.size() &&
               (l == later_roots.size() || base_roots->segments[until].compare(later_segments[l]) < 0)) {
          ++until;
        }
        continued_pieces.push_back(Piece{false, roots[b], base_end(until - 1) - roots[b]});
        b = until;
      }
    }
  }
  if (ranks_only) index.sibling_ordinals = lower::LayeredRows<std::uint32_t>();
  if (!ranks_only) index.continued_roots = std::make_shared<ContinuedRootsMemo>();
  index.document_runs = std::make_shared<DocumentRunsMemo>();

  // The order: one run per group by its counted URI, among the library's
  // runs (which stand) when there is a library; the ranks follow.
  std::vector<Run> runs;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (pieced && continued_group && g == *continued_group) continue;
    runs.push_back(Run{groups[g].key, &groups[g].order, 0, static_cast<std::uint32_t>(groups[g].order.size())});
  }
  // The continued document's run (its later elements may be none).
  const std::string continued_key = pieced ? counted_uri(model.positions[*continued].identity) : std::string();
  if (pieced) {
    runs.push_back(Run{continued_key, &later, 0,
                       continued_run.end - continued_run.start + static_cast<std::uint32_t>(later.size()),
                       *continued, true});
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.key < b.key; });
  if (library != nullptr) {
    std::vector<Run> all;
    all.reserve(library_runs.size() + runs.size());
    std::merge(library_runs.begin(), library_runs.end(), runs.begin(), runs.end(), std::back_inserter(all),
               [](const Run& a, const Run& b) { return a.key < b.key; });
    runs = std::move(all);
  }
  if (library != nullptr) {
    index.ranked = std::shared_ptr<const IdentityIndex>(library_owner, library);
    index.ranked_elements = first;
    index.depth = library->depth + 1;
  }
  index.rank_rows.assign(n - first, kNoRank);
  std::uint32_t shift = 0;
  // A stretch of the library's order from its position `start` stands,
  // moved by one amount: joined to the run before when that one is the
  // library's stretch before it in its order.
  const auto place_base = [&](std::uint32_t start, std::uint32_t size) {
    IdentityIndex::OrderRun* last = index.runs.empty() ? nullptr : &index.runs.back();
    if (last != nullptr && !last->own && last->from + last->size == start) {
      last->size += size;
    } else {
      index.base_runs.push_back(static_cast<std::uint32_t>(index.runs.size()));
      index.runs.push_back(IdentityIndex::OrderRun{shift, size, start, false});
    }
    shift += size;
  };
  // Elements of the model's own, a run of their own.
  const auto place_own = [&](std::span<const ElementIdx> placed) {
    const auto size = static_cast<std::uint32_t>(placed.size());
    index.runs.push_back(IdentityIndex::OrderRun{shift, size, static_cast<std::uint32_t>(index.order_rows.size()), true});
    if (!ranks_only) index.order_rows.insert(index.order_rows.end(), placed.begin(), placed.end());
    for (std::uint32_t i = 0; i < size; ++i) {
      const ElementIdx x = placed[i];
      if (x < first) throw InternalError("identities: a library element in a run of the model's own");
      index.rank_rows[x - first] = shift + i;
    }
    shift += size;
  };
  for (const Run& run : runs) {
    if (run.elements == nullptr) {
      place_base(run.start, run.size);
    } else if (run.pieced) {
      for (const Piece& piece : continued_pieces) {
        if (piece.later) {
          place_own(std::span<const ElementIdx>(later).subspan(piece.from, piece.size));
        } else {
          place_base(continued_run.start + piece.from, piece.size);
        }
      }
    } else {
      place_own(*run.elements);
    }
  }
  if (shift != n) throw InternalError("identities: the order leaves out elements");
  if (library == nullptr) {
    // Flat: the runs are the whole order.
    index.runs.clear();
    index.base_runs.clear();
  } else if (index.depth > kMaxRankedDepth) {
    // Flat over a base of many levels: no reader goes through all of them,
    // and the levels under it are let go of.
    index.rank_rows = identity_ranks(index);
    if (!ranks_only) index.order_rows = identity_order(index);
    index.runs.clear();
    index.base_runs.clear();
    index.ranked.reset();
    index.ranked_elements = 0;
    index.depth = 0;
  }
  // A build on this index reads its ordinals in place.
  index.sibling_ordinals.freeze();
  return index;
}

}  // namespace identity_impl

Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model) {
  return *identity_impl::build(model, nullptr, nullptr, nullptr, 0, 0, false);
}

Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model, const LibraryBase& library) {
  return index_identities(model, library, IdentityTables::All);
}

Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model, const LibraryBase& library,
                                        IdentityTables tables) {
  const bool ranks_only = tables == IdentityTables::RanksOnly;
  if (!library) return *identity_impl::build(model, nullptr, nullptr, nullptr, 0, 0, ranks_only);
  return *identity_impl::build(model, &library.index->identities.get(), library.index, &library.index->documents,
                               library.elements, library.documents, ranks_only);
}

Indexed<IdentityIndex> index_continued_identities(const lower::FrozenLoweredModel& model, const LibraryBase& base,
                                                  lower::DocumentIdx continued, IdentityTables tables) {
  const bool ranks_only = tables == IdentityTables::RanksOnly;
  if (base) {
    auto built = identity_impl::build(model, &base.index->identities.get(), base.index, &base.index->documents,
                                      base.elements, base.documents, ranks_only, continued,
                                      &base.index->elements->children_by_owner);
    if (built) {
#ifndef NDEBUG
      // Checked builds: the tables are those of the whole model's index.
      if (built->ok()) {
        auto whole = identity_impl::build(model, nullptr, nullptr, nullptr, 0, 0, ranks_only);
        if (!whole->ok()) throw InternalError("identities: the whole model fails where a continued build does not");
        const IdentityIndex& have = built->value();
        const IdentityIndex& want = whole->value();
        if (identity_ranks(have) != identity_ranks(want) || identity_order(have) != identity_order(want) ||
            have.sibling_ordinals != want.sibling_ordinals) {
          throw InternalError("identities: a continued document's identities differ from the whole model's");
        }
      }
#endif
      return std::move(*built);
    }
  }
  return *identity_impl::build(model, nullptr, nullptr, nullptr, 0, 0, ranks_only);
}

namespace {

// The index's lookup, made by its first reader: the class tree of each
// group's texts over the index's own elements (whose ordinals and owners
// the build checked), and the lowest element of each text inserted from
// the last element down.
const IdentityLookup& lookup_of(const IdentityIndex& index, const lower::FrozenLoweredModel& model) {
  IdentityLookup& lookup = *index.lookup;
  std::call_once(lookup.made, [&] {
    const std::uint32_t n = index.element_count;
    const std::uint32_t first = index.first;
    if (n > model.tables.elements.size() || first > n || index.sibling_ordinals.size() != n) {
      throw InternalError("identities: the lookup is read over another model");
    }
    std::vector<identity_impl::IdentityGroup> groups;
    if (identity_impl::form_groups(model, first, n, 0, groups, std::nullopt, true)) {
      throw InternalError("identities: an indexed element is in a missing document");
    }
    lookup.lengths.assign(n - first, 0);
    lookup.same_identity.assign(n - first, std::nullopt);
    std::vector<std::uint32_t> local_of(n - first, 0);
    std::vector<std::uint64_t> hashes(n - first, 0);
    std::vector<std::uint8_t> heads(n - first, 0);
    (void)run_pass_jobs(groups.size(), true, [&](std::size_t g) {
      identity_impl::place_locals(groups[g], first, local_of);
      identity_impl::lookup_rows(model, groups[g], index, first, local_of, lookup, hashes, heads);
      return true;
    });
    lookup.table.reserve(n - first);
    for (ElementIdx e = n; e-- > first;) {
      if (heads[e - first] != 0) lookup.table.insert(hashes[e - first], e);
    }
  });
  return lookup;
}

// The index and the libraries below it, the lowest first.
std::vector<const IdentityIndex*> levels_of(const IdentityIndex& index) {
  std::vector<const IdentityIndex*> levels;
  for (const IdentityIndex* level = &index; level != nullptr; level = level->library.get()) levels.push_back(level);
  std::reverse(levels.begin(), levels.end());
  return levels;
}

// A lookup table per element of the whole model, each level's rows from
// its own lookup; empty for an index of the ranks alone.
template <class Row, class Rows>
std::vector<Row> gather_rows(const IdentityIndex& index, const lower::FrozenLoweredModel& model, Rows rows) {
  std::vector<Row> all;
  if (!index.lookup) return all;
  for (const IdentityIndex* level : levels_of(index)) {
    if (level->first != all.size()) throw InternalError("identities: a library's lookup leaves out elements");
    const auto& own = rows(lookup_of(*level, model));
    all.insert(all.end(), own.begin(), own.end());
  }
  return all;
}

}  // namespace

std::vector<ElementIdx> find_elements_by_identity(const IdentityIndex& index, const lower::FrozenLoweredModel& model,
                                                  std::string_view identity) {
  std::vector<ElementIdx> found;
  if (!index.lookup) return found;
  // A candidate's text is written again and compared; a text that cannot
  // be written matches nothing. Each level holds the texts of its own
  // elements (no text is in two: the URIs differ).
  std::string scratch;
  for (const IdentityIndex* level = &index; level != nullptr; level = level->library.get()) {
    const IdentityLookup& lookup = lookup_of(*level, model);
    const std::uint32_t first = level->first;
    const auto holds_text = [&](ElementIdx e) {
      if (e < first || e - first >= lookup.lengths.size() || lookup.lengths[e - first] != identity.size()) return false;
      scratch.clear();
      scratch.reserve(identity.size());
      return write_identity_text(model, level->sibling_ordinals, e, scratch) && scratch == identity;
    };
    const std::optional<ElementIdx> lowest = lookup.table.find(hash_text_key(level->lookup_key, identity), holds_text);
    if (!lowest) continue;
    for (std::optional<ElementIdx> e = lowest; e; e = lookup.same_identity[*e - first]) found.push_back(*e);
    break;
  }
  return found;
}

std::optional<std::string> element_identity_text(const IdentityIndex& index, const lower::FrozenLoweredModel& model,
                                                 ElementIdx e) {
  if (e >= index.sibling_ordinals.size()) return std::nullopt;
  std::string text;
  if (!write_identity_text(model, index.sibling_ordinals, e, text)) return std::nullopt;
  return text;
}

std::vector<std::optional<ElementIdx>> same_identity_chains(const IdentityIndex& index,
                                                            const lower::FrozenLoweredModel& model) {
  return gather_rows<std::optional<ElementIdx>>(
      index, model, [](const IdentityLookup& lookup) -> const auto& { return lookup.same_identity; });
}

std::vector<std::uint32_t> identity_lengths(const IdentityIndex& index, const lower::FrozenLoweredModel& model) {
  return gather_rows<std::uint32_t>(index, model,
                                    [](const IdentityLookup& lookup) -> const auto& { return lookup.lengths; });
}

std::size_t identity_lookup_size(const IdentityIndex& index, const lower::FrozenLoweredModel& model) {
  if (!index.lookup) return 0;
  std::size_t size = 0;
  for (const IdentityIndex* level : levels_of(index)) size += lookup_of(*level, model).table.size();
  return size;
}

std::vector<std::uint8_t> unique_name_paths(const IdentityIndex& index, const lower::FrozenLoweredModel& model) {
  std::vector<std::uint8_t> unique;
  if (!index.lookup) return unique;
  // No path class spans two URIs, so the classes of the whole model are
  // those of each level's groups.
  const std::uint32_t n = index.element_count;
  if (n > model.tables.elements.size()) throw InternalError("identities: the paths are read over another model");
  std::vector<identity_impl::IdentityGroup> groups;
  if (identity_impl::form_groups(model, 0, n, 0, groups)) {
    throw InternalError("identities: an indexed element is in a missing document");
  }
  unique.assign(n, 0);
  std::vector<std::uint32_t> local_of(n, 0);
  for (const identity_impl::IdentityGroup& group : groups) {
    identity_impl::place_locals(group, 0, local_of);
    identity_impl::mark_unique_paths(model, group, local_of, unique);
  }
  return unique;
}

std::optional<std::uint32_t> ordinal_of(const IdentityIndex& index, ElementIdx e) noexcept {
  const std::uint32_t rank = index.rank_of(e);
  if (rank == kNoRank) return std::nullopt;
  return rank + 1;
}

std::optional<ElementIdx> element_of_ordinal(const IdentityIndex& index, std::uint32_t ordinal) noexcept {
  if (ordinal == 0) return std::nullopt;
  return index.element_at(ordinal - 1);
}

}  // namespace velmar::sysml_resolution::index
