/*
 * Builds a text identity for each model element, a counted document URI followed by one segment
 * per ancestor from the root down to the element, and the tables that find, order and number
 * elements by that text. The steps in build depend on each other: sibling ordinals go into the
 * segments, segments form the texts, and the texts feed both the hash lookup and the sort. With a
 * library, its rows are copied and only the elements from `first` on are computed. The texts are
 * dropped once build returns, so later queries write them again from the model and the stored
 * sibling ordinals and need the model the index was built from.
 */
#include "velmar/sysml_resolution/index/identity.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "velmar/sysml_resolution/index/keyed.hpp"
#include "velmar/sysml_resolution/index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// Counts, element indices and text offsets are stored in 32 bits, so build compares against this
// and returns a capacity error before a value could be cut short.
constexpr std::uint64_t kIdentityLimit = std::numeric_limits<std::uint32_t>::max();

void append_decimal(std::string& buffer, std::uint64_t value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615. The digits come out lowest
  // first and are pushed in reverse, and the do-while makes 0 print as "0".
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) buffer.push_back(digits[--count]);
}

// L(text) ":" text
void append_counted(std::string& buffer, std::string_view text) {
  // The length in front keeps fields apart even when the text itself holds a colon or digits:
  // "a:b" becomes "3:a:b".
  append_decimal(buffer, text.size());
  buffer.push_back(':');
  buffer.append(text);
}

// Elements that agree in all four fields are told apart only by their sibling ordinal. Roots have
// no owner, so the document is what separates same-named roots.
struct SiblingKey {
  std::optional<ElementIdx> owner;
  lower::DocumentIdx document = 0;
  lower::ElementKind kind = lower::ElementKind::Namespace;
  lower::TextId name = 0;
  friend bool operator==(const SiblingKey&, const SiblingKey&) = default;
};
struct SiblingKeyHash {
  common::SipKey key = common::random_sip_key();
  std::size_t operator()(const SiblingKey& value) const noexcept {
    common::SipHasher13 hasher(key);
    // Adding 1 after widening to 64 bits keeps "no owner" (0) distinct from owner 0 (1), without
    // wrapping for the largest index.
    hasher.write_u64(value.owner ? std::uint64_t{*value.owner} + 1 : 0)
        .write_u32(value.document)
        .write_u8(static_cast<std::uint8_t>(value.kind))
        .write_u32(value.name);
    return hasher.finish();
  }
};

}  // namespace

// A segment is the counted kind name, a letter for the naming form, then counted fields. With a
// kind name "Part", the name "wheel" and ordinal 0 it reads "4:Partn5:wheel1:0". On false the
// buffer keeps whatever was already appended, so the caller has to discard it.
bool append_identity_segment(const lower::FrozenLoweredModel& model, ElementIdx e,
                             const std::vector<std::uint32_t>& sibling_ordinals, std::string& buffer) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return false;
  const lower::ElementRow& row = elements[e];
  append_counted(buffer, lower::element_kind_name(row.kind));
  if (row.name_state == lower::NameState::Interned) {
    const auto name = model.texts.text(row.name);
    if (!name || e >= sibling_ordinals.size()) return false;
    buffer.push_back('n');
    append_counted(buffer, *name);
    // The count must stand before the digits but is known only once they are written, so they are
    // written at the end, lifted out and appended again: ordinal 12 becomes "2:12".
    const std::size_t before = buffer.size();
    append_decimal(buffer, sibling_ordinals[e]);
    const std::string digits = buffer.substr(before);
    buffer.resize(before);
    append_counted(buffer, digits);
    return true;
  }
  // An element without an interned name is identified by its anonymous ordinal; without one there
  // is nothing to write.
  if (!row.anonymous_ordinal) return false;
  // The letters differ from each other and from 'n', so a synthetic and an anonymous element with
  // the same ordinal still get different texts.
  buffer.push_back(row.name_state == lower::NameState::Synthetic ? 'm' : 'a');
  std::string digits;
  append_decimal(digits, *row.anonymous_ordinal);
  append_counted(buffer, digits);
  return true;
}

// Follows owner links from the element up to its root, then writes the segments in reverse so that
// the root comes first. The document comes from the root. The text is appended to the buffer,
// which is not cleared first.
bool write_identity_text(const lower::FrozenLoweredModel& model, const std::vector<std::uint32_t>& sibling_ordinals,
                         ElementIdx e, std::string& buffer) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return false;
  std::vector<ElementIdx> chain{e};
  while (const auto owner = elements[chain.back()].owner) {
    // A chain longer than the element table must have visited some element twice, so this also
    // ends the walk on a cycle of owners.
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

namespace identity_impl {

// The counted form of a URI, as an identity text carries it.
std::string counted_uri(std::string_view uri) {
  std::string text;
  append_counted(text, uri);
  return text;
}

// The rows of elements `first` .. n - 1 over `index`, whose rows of the
// elements below `first` are given (a library's): none of the later
// elements shares a sibling key, a path class or an identity text with an
// earlier one. `documents` (with `first` above 0) is the library's
// document index, whose runs place the later documents' elements in the
// order.
Indexed<IdentityIndex> build(const lower::FrozenLoweredModel& model, const IdentityIndex* library,
                             const DocumentIndex* library_documents, std::uint32_t first,
                             std::uint32_t library_document_count) {
  const auto& elements = model.tables.elements;
  if (elements.size() > kIdentityLimit) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(elements.size());
  if (first > n) return StorageError::invalid();
  // The local tables class_of, offsets, root_of and root_rank have w rows and are read at e -
  // first, while the tables of `index` have n rows and are read at e itself.
  const std::uint32_t w = n - first;
  IdentityIndex index;
  if (library != nullptr) {
    index.sibling_ordinals.reserve(n);
    index.sibling_ordinals.assign(library->sibling_ordinals.begin(), library->sibling_ordinals.end());
  }
  index.sibling_ordinals.resize(n, 0);
  for (ElementIdx e = first; e < n; ++e) {
    // The steps below subtract `first` from an owner's index to reach the local tables. With
    // `first` at 100, an owner of 40 would wrap to a huge row number, so this must be ruled out
    // before they run.
    if (elements[e].owner && *elements[e].owner < first) {
      throw InternalError("identities: a library element owns a workspace element");
    }
  }

  // 1. Sibling ordinals.
  {
    std::unordered_map<SiblingKey, std::uint32_t, SiblingKeyHash> counts;
    for (ElementIdx e = first; e < n; ++e) {
      const lower::ElementRow& row = elements[e];
      // Elements that are not interned keep the 0 from the resize; their segments use the
      // anonymous ordinal instead.
      if (row.name_state != lower::NameState::Interned) continue;
      std::uint32_t& count = counts[SiblingKey{row.owner, row.document, row.kind, row.name}];
      if (count == kIdentityLimit) return StorageError::capacity();
      // Ordinals follow element order: three siblings with the same key get 0, 1 and 2.
      index.sibling_ordinals[e] = count++;
    }
  }

  // 2. Path classes: elements whose owners' classes, documents and names
  // agree share a class.
  {
    // Unlike the sibling key, this key leaves out the kind and uses the owner's class in place of
    // the owner. Two packages named P in one document therefore share a class, and a child X in
    // each of them shares one as well, so neither X has a unique path.
    std::unordered_map<ElementIdentityKey, std::uint32_t, ElementIdentityKeyHash> classes;
    std::vector<std::uint32_t> members;
    std::vector<std::optional<std::uint32_t>> class_of(w);
    for (ElementIdx l = first; l < n; ++l) {
      const lower::ElementRow& row = elements[l];
      std::optional<std::uint64_t> owner_class;
      if (row.owner) {
        const ElementIdx o = *row.owner;
        // An owner must come before its members and lie in the same document. Both this step and
        // the writing of the texts rely on that order, because they read the owner's result while
        // handling the member.
        if (o >= n || o >= l || elements[o].document != row.document) return StorageError::invalid();
        // An element below an owner without a class gets none either, so its path is later marked
        // as not unique.
        if (!class_of[o - first]) continue;
        owner_class = *class_of[o - first];
      }
      if (row.name_state != lower::NameState::Interned) continue;
      // The next free class number is the current size of `members`. If the key is already present
      // the stored number is kept, so a counter is added only on insertion.
      const auto [it, inserted] =
          classes.try_emplace(ElementIdentityKey{row.document, owner_class, row.name}, members.size());
      if (inserted) members.push_back(0);
      if (members[it->second] == kIdentityLimit) return StorageError::capacity();
      ++members[it->second];
      class_of[l - first] = it->second;
    }
    if (library != nullptr) {
      index.unique_paths.reserve(n);
      index.unique_paths.assign(library->unique_paths.begin(), library->unique_paths.end());
    }
    // The table must hold exactly `first` rows here, so that the pushes below put later element l
    // at row first + l.
    index.unique_paths.resize(first, 0);
    for (ElementIdx l = 0; l < w; ++l) {
      index.unique_paths.push_back(class_of[l] && members[*class_of[l]] == 1 ? 1 : 0);
    }
  }

  // 3. Every identity text, each owner's text copied before its members'.
  std::string texts;
  // The leading 0 lets a text span two neighbouring entries: texts of 5 and 7 bytes give 0, 5, 12.
  std::vector<std::uint32_t> offsets{0};
  offsets.reserve(std::size_t{w} + 1);
  for (ElementIdx k = first; k < n; ++k) {
    const auto owner = elements[k].owner;
    bool written = false;
    if (owner) {
      const std::size_t start = offsets[*owner - first];
      const std::size_t length = offsets[*owner - first + 1] - start;
      // The owner's text is already complete in this same buffer, so copying it and adding one
      // segment gives the member's text without another walk up the chain.
      texts.append(texts, start, length);
      written = append_identity_segment(model, k, index.sibling_ordinals, texts);
    } else {
      written = write_identity_text(model, index.sibling_ordinals, k, texts);
    }
    if (!written) return StorageError::invalid();
    if (texts.size() > kIdentityLimit) return StorageError::capacity();
    offsets.push_back(static_cast<std::uint32_t>(texts.size()));
  }
  // The views point into `texts`, which must not change from here on.
  const auto text_of = [&](ElementIdx e) {
    return std::string_view(texts).substr(offsets[e - first], offsets[e - first + 1] - offsets[e - first]);
  };

  // 4. The lookup and the same-identity chains, from the last element down.
  // A library text never equals a later one (the URIs differ), so a stored
  // library element is never the match.
  if (library != nullptr) {
    index.identity_lengths.reserve(n);
    index.identity_lengths.assign(library->identity_lengths.begin(), library->identity_lengths.end());
    index.same_identity.reserve(n);
    index.same_identity.assign(library->same_identity.begin(), library->same_identity.end());
    // The copied table was filled with hashes made under the library's key, so that key has to
    // come along; a new one would make the library's entries impossible to find.
    index.lookup = library->lookup;
    index.lookup_key = library->lookup_key;
  } else {
    index.lookup_key = common::random_sip_key();
  }
  index.identity_lengths.resize(n);
  index.same_identity.resize(n, std::nullopt);
  index.lookup.reserve(n);
  // Testing before the decrement lets the unsigned index stop at `first`, even when that is 0.
  // Going downwards leaves the lowest element in the lookup: if 5, 8 and 9 share a text, 9 is
  // inserted, 8 links to 9, 5 links to 8, and the lookup holds 5.
  for (ElementIdx e = n; e-- > first;) {
    const std::string_view text = text_of(e);
    index.identity_lengths[e] = static_cast<std::uint32_t>(text.size());
    const std::uint64_t hash = hash_text_key(index.lookup_key, text);
    // The range test must come before text_of, which has no offsets for a library element that the
    // table may offer as a candidate.
    if (std::uint32_t* stored = index.lookup.find_stored(
            hash, [&](ElementIdx other) { return other >= first && other < n && text_of(other) == text; })) {
      // The link has to be read from the slot before the slot is overwritten with this element.
      index.same_identity[e] = *stored;
      *stored = e;
    } else {
      index.lookup.insert(hash, e);
    }
  }

  // 5. Order and rank. Every field of an identity is length-prefixed, so no
  // root's text is a proper prefix of another's: two texts under different
  // root texts compare as those root texts do, and texts under equal root
  // texts by what follows. The roots are ranked first, then each element
  // sorts by its root's rank and its own suffix, which keeps the long
  // shared prefixes (the URIs) out of most comparisons.
  std::vector<ElementIdx> root_of(w);
  std::vector<ElementIdx> roots;
  for (ElementIdx e = first; e < n; ++e) {
    const auto owner = elements[e].owner;
    // Owners come first, so the owner's root is already known and one read replaces a walk up the
    // chain.
    root_of[e - first] = owner ? root_of[*owner - first] : e;
    if (!owner) roots.push_back(e);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [&](ElementIdx a, ElementIdx b) { return identity_text_less(text_of(a), text_of(b)); });
  std::vector<std::uint32_t> root_rank(w, 0);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Roots with equal texts share a rank, so their descendants are sorted together by suffix.
    // Sorted roots A, A, B get ranks 0, 0 and 2; the gap does no harm because ranks are only
    // compared.
    root_rank[roots[i] - first] = i > 0 && text_of(roots[i]) == text_of(roots[i - 1])
                                      ? root_rank[roots[i - 1] - first]
                                      : static_cast<std::uint32_t>(i);
  }
  const auto root_length = [&](ElementIdx e) {
    const ElementIdx r = root_of[e - first] - first;
    return offsets[r + 1] - offsets[r];
  };
  const auto suffix_of = [&](ElementIdx e) { return text_of(e).substr(root_length(e)); };
  std::vector<ElementIdx> order(w);
  std::iota(order.begin(), order.end(), first);
  // The stable sort keeps elements with equal identity texts in element order, which makes the
  // result repeatable.
  std::stable_sort(order.begin(), order.end(), [&](ElementIdx a, ElementIdx b) {
    const std::uint32_t ra = root_rank[root_of[a - first] - first];
    const std::uint32_t rb = root_rank[root_of[b - first] - first];
    if (ra != rb) return ra < rb;
    return identity_text_less(suffix_of(a), suffix_of(b));
  });
  if (library == nullptr) {
    index.order = std::move(order);
    index.rank.resize(n);
    // Rank is the inverse of order: an order of 2, 0, 1 gives element 2 rank 0, element 0 rank 1
    // and element 1 rank 2.
    for (std::uint32_t p = 0; p < n; ++p) index.rank[index.order[p]] = p;
    return index;
  }

  // The elements of one document form one run of the order, and the runs
  // follow their documents' counted URIs (every text starts with one). The
  // library's runs stand; each later document's run goes where its URI
  // sorts among them.
  struct Run {
    // Keys compare as plain strings with the count included, so a URI of 10 bytes ("10:...") comes
    // before one of 9 bytes ("9:...").
    std::string key;
    bool library = false;
    std::uint32_t start = 0;  ///< into the library's order, or into `order`
    std::uint32_t size = 0;
  };
  std::vector<Run> library_runs;
  for (lower::DocumentIdx d = 0; d < library_document_count; ++d) {
    const RangeRow row = library_documents->document_elements[d];
    // Documents without elements get no run. The start stays 0 until the runs are sorted and their
    // sizes can be summed.
    if (row.end > row.start) library_runs.push_back({counted_uri(model.positions[d].identity), true, 0, row.end - row.start});
  }
  std::stable_sort(library_runs.begin(), library_runs.end(), [](const Run& a, const Run& b) { return a.key < b.key; });
  std::uint32_t at = 0;
  for (Run& run : library_runs) {
    run.start = at;
    at += run.size;
  }
  // The sizes must add up to the library's whole order; otherwise the copies below would leave
  // elements out or read beyond its end.
  if (at != library->order.size()) throw InternalError("identities: the library's document runs leave its order");
  for (const Run& run : library_runs) {
    // Runs are never empty, so run.size - 1 cannot wrap.
    const lower::DocumentIdx d_first = elements[library->order[run.start]].document;
    const lower::DocumentIdx d_last = elements[library->order[run.start + run.size - 1]].document;
    if (d_first != d_last || counted_uri(model.positions[d_first].identity) != run.key) {
      throw InternalError("identities: a library document's elements are not one run of its order");
    }
  }
  std::vector<Run> later_runs;
  for (std::uint32_t p = 0; p < w;) {
    const lower::DocumentIdx d = elements[order[p]].document;
    if (d < library_document_count) throw InternalError("identities: a workspace element in a library document");
    std::uint32_t q = p;
    while (q < w && elements[order[q]].document == d) ++q;
    later_runs.push_back({counted_uri(model.positions[d].identity), false, p, q - p});
    p = q;
  }
  std::vector<Run> runs;
  runs.reserve(library_runs.size() + later_runs.size());
  // The merge needs both lists sorted by key: library_runs was sorted above, and later_runs
  // follows the sorted `order`. On equal keys the library's run goes first.
  std::merge(library_runs.begin(), library_runs.end(), later_runs.begin(), later_runs.end(), std::back_inserter(runs),
             [](const Run& a, const Run& b) { return a.key < b.key; });
  index.order.reserve(n);
  index.rank.resize(n);
  for (const Run& run : runs) {
    const auto shift = static_cast<std::uint32_t>(index.order.size());
    if (run.library) {
      const auto from = library->order.begin() + run.start;
      index.order.insert(index.order.end(), from, from + run.size);
      // Every element of a library run moves by the same distance. With library runs of 3 and 2
      // elements and a later run of 4 between them, the second run starts at 3, lands at 7, and
      // its ranks grow by 4. Library runs keep their relative order, so the difference is never
      // negative.
      const std::uint32_t moved = shift - run.start;
      for (std::uint32_t i = 0; i < run.size; ++i) {
        const ElementIdx x = library->order[run.start + i];
        index.rank[x] = library->rank[x] + moved;
      }
    } else {
      for (std::uint32_t i = 0; i < run.size; ++i) {
        const ElementIdx x = order[run.start + i];
        index.order.push_back(x);
        index.rank[x] = shift + i;
      }
    }
  }
  return index;
}

}  // namespace identity_impl

Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model) {
  return identity_impl::build(model, nullptr, nullptr, 0, 0);
}

Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model, const LibraryBase& library) {
  // Without a usable library the whole model is indexed from element 0.
  if (!library) return index_identities(model);
  return identity_impl::build(model, &library.index->identities, &library.index->documents, library.elements,
                              library.documents);
}

// Returns the matching elements in ascending order, or an empty list when none matches.
std::vector<ElementIdx> find_elements_by_identity(const IdentityIndex& index, const lower::FrozenLoweredModel& model,
                                                  std::string_view identity) {
  std::vector<ElementIdx> found;
  // A candidate's text is written again and compared; a text that cannot
  // be written matches nothing.
  std::string scratch;
  const auto holds_text = [&](ElementIdx e) {
    // The stored length rejects most wrong candidates before any text has to be rebuilt.
    if (e >= index.identity_lengths.size() || index.identity_lengths[e] != identity.size()) return false;
    scratch.clear();
    scratch.reserve(identity.size());
    return write_identity_text(model, index.sibling_ordinals, e, scratch) && scratch == identity;
  };
  // Only the first hit is compared with the identity. The rest of the chain needs no check,
  // because build links only elements whose texts are equal.
  for (std::optional<ElementIdx> e = index.lookup.find(hash_text_key(index.lookup_key, identity), holds_text); e;
       e = *e < index.same_identity.size() ? index.same_identity[*e] : std::nullopt) {
    found.push_back(*e);
  }
  return found;
}

std::optional<std::string> element_identity_text(const IdentityIndex& index, const lower::FrozenLoweredModel& model,
                                                 ElementIdx e) {
  if (e >= index.sibling_ordinals.size() || e >= index.identity_lengths.size()) return std::nullopt;
  std::string text;
  text.reserve(index.identity_lengths[e]);
  if (!write_identity_text(model, index.sibling_ordinals, e, text)) return std::nullopt;
  return text;
}

// Ordinals are ranks counted from 1, so rank 0 is ordinal 1 and 0 never names an element.
std::optional<std::uint32_t> ordinal_of(const IdentityIndex& index, ElementIdx e) noexcept {
  if (e >= index.rank.size() || index.rank[e] == kNoRank) return std::nullopt;
  return index.rank[e] + 1;
}

// The inverse of ordinal_of. Zero is refused before the subtraction, which would otherwise wrap.
std::optional<ElementIdx> element_of_ordinal(const IdentityIndex& index, std::uint32_t ordinal) noexcept {
  if (ordinal == 0 || ordinal > index.order.size()) return std::nullopt;
  return index.order[ordinal - 1];
}

}  // namespace velmar::sysml_resolution::index
