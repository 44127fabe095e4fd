// The identity index's order: the walk of the identity classes, formed
// from the segments' parts without writing or hashing the texts.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "publication_index/identity_group.hpp"

namespace velmar::sysml_resolution::index::identity_impl {
namespace {

// The parts of an element's segment as `append_identity_segment` writes
// them: its kind's name (counted), its tag, its name (named elements,
// counted) and its ordinal (its digits counted), and the segment's size.
struct SegmentParts {
  std::uint8_t kind_rank = 0;  ///< the byte order of the counted kind names
  std::string_view kind_name;
  std::string_view name;
  char tag = 'n';
  std::uint64_t ordinal = 0;
  std::size_t ordinal_digits = 0;
  std::size_t size = 0;
};

int compare_counts(std::uint64_t a, std::uint64_t b) noexcept;

// Per kind byte, the rank of its counted name among all of them in byte
// order (equal forms, as of the bytes that name no kind, share a rank):
// segments of two kinds order as these do, the counted forms being
// prefix-free. Made once.
std::uint8_t kind_rank(std::uint8_t code) noexcept {
  static const std::array<std::uint8_t, 256> ranks = [] {
    const auto name_of = [](std::uint32_t k) {
      return lower::is_element_kind(static_cast<std::uint8_t>(k))
                 ? lower::element_kind_name(static_cast<lower::ElementKind>(k))
                 : std::string_view();
    };
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view x = name_of(a);
      const std::string_view y = name_of(b);
      if (const int c = compare_counts(x.size(), y.size())) return c < 0;
      return x < y;
    };
    std::array<std::uint32_t, 256> codes{};
    std::iota(codes.begin(), codes.end(), 0u);
    std::stable_sort(codes.begin(), codes.end(), less);
    std::array<std::uint8_t, 256> out{};
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (i > 0 && less(codes[i - 1], codes[i])) ++rank;
      out[codes[i]] = static_cast<std::uint8_t>(rank);
    }
    return out;
  }();
  return ranks[code];
}

// The parts of `e`'s segment; false when it cannot be written.
bool segment_parts(const lower::FrozenLoweredModel& model, ElementIdx e,
                   const lower::LayeredRows<std::uint32_t>& sibling_ordinals, SegmentParts& parts) {
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return false;
  const lower::ElementRow& row = elements[e];
  const auto kind = static_cast<std::uint8_t>(row.kind);
  // A byte that names no kind has the empty name.
  parts.kind_name = lower::is_element_kind(kind) ? lower::element_kind_name(row.kind) : std::string_view();
  parts.kind_rank = kind_rank(kind);
  parts.name = {};
  parts.tag = 'n';
  if (row.name_state == lower::NameState::Interned) {
    const auto text = model.texts.text(row.name);
    if (!text || e >= sibling_ordinals.size()) return false;
    parts.name = *text;
    parts.ordinal = sibling_ordinals[e];
  } else {
    if (!row.anonymous_ordinal) return false;
    parts.tag = row.name_state == lower::NameState::Synthetic ? 'm' : 'a';
    parts.ordinal = *row.anonymous_ordinal;
  }
  parts.ordinal_digits = decimal_digits(parts.ordinal);
  parts.size = counted_size(parts.kind_name.size()) + 1 + (parts.tag == 'n' ? counted_size(parts.name.size()) : 0) +
               counted_size(parts.ordinal_digits);
  return true;
}

// The digits of `value` and ':', as a count is written, at the end of
// `buffer`.
std::string_view count_form(std::uint64_t value, char (&buffer)[24]) noexcept {
  char* const end = buffer + sizeof buffer;
  char* at = end - 1;
  *at = ':';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string_view(at, static_cast<std::size_t>(end - at));
}

// The byte order of two counts as written ("12:" before "5:"); counts of
// the same number of digits order as their values.
int compare_counts(std::uint64_t a, std::uint64_t b) noexcept {
  if (a == b) return 0;
  if (decimal_digits(a) == decimal_digits(b)) return a < b ? -1 : 1;
  char x[24];
  char y[24];
  return count_form(a, x).compare(count_form(b, y));
}

// The byte order of two segments (below zero, zero or above), from their
// parts, without writing them. Each part's form is prefix-free among the
// forms it is compared with (a count and its ':'; the text it counts, once
// the counts agree; the one tag byte), so the first part that differs
// orders the segments as its forms do.
int compare_segments(const SegmentParts& a, const SegmentParts& b) noexcept {
  if (a.kind_rank != b.kind_rank) return a.kind_rank < b.kind_rank ? -1 : 1;
  if (a.tag != b.tag) return static_cast<unsigned char>(a.tag) < static_cast<unsigned char>(b.tag) ? -1 : 1;
  if (a.tag == 'n') {
    if (const int c = compare_counts(a.name.size(), b.name.size())) return c;
    if (const int c = a.name.compare(b.name)) return c;
  }
  if (const int c = compare_counts(a.ordinal_digits, b.ordinal_digits)) return c;
  return a.ordinal < b.ordinal ? -1 : (a.ordinal > b.ordinal ? 1 : 0);
}

}  // namespace

// The group's order: the walk of the tree of identity classes, each
// class's children formed when the walk reaches it. The elements a class's
// members own are its children's candidates; those whose segments are equal
// make one class (their texts are equal), and the classes follow the byte
// order of their segments; a class's members (by index) come before the
// classes below it. So only the segments of elements that have siblings
// among the candidates are compared, from their parts (never written): an
// element that is its class's only candidate takes a class of its own
// without a comparison, and no table of classes is kept.
// The texts' lengths are checked on the way (each element's is its
// owner's, or the prefix's, and its segment's); the owners are checked
// already.
void order_group(const lower::FrozenLoweredModel& model, IdentityGroup& group, const IdentityIndex& index,
                 std::uint32_t first, const std::vector<std::uint32_t>& local_of) {
  const auto& elements = model.tables.elements;
  const auto count = static_cast<std::uint32_t>(group.elements.size());
  // Per element its parent: 0 for a root (the prefix), else its owner's
  // position + 1. The members of an owner before `first` (a layer's frozen
  // element owning live ones: the group's only such owner, a continued
  // document being ranked as a group per owner) stand under the prefix
  // too, their texts' common start.
  const auto parent_of = [&](std::uint32_t l) -> std::uint32_t {
    const auto owner = elements[group.elements[l]].owner;
    return owner && *owner >= first ? local_of[*owner - first] + 1 : 0;
  };
  const std::uint64_t prefix_length = kIdentityPrefix.size() + group.key.size();
  // The failure of the first element (in element order) whose segment
  // cannot be written or whose text passes 32 bits; the walk meets them in
  // its own order, so this pass names the one to report.
  const auto fail = [&] {
    std::vector<std::uint32_t> lengths(count);
    SegmentParts parts;
    for (std::uint32_t l = 0; l < count; ++l) {
      if (!segment_parts(model, group.elements[l], index.sibling_ordinals, parts)) {
        group.error = StorageError::invalid();
        return;
      }
      const std::uint32_t parent = parent_of(l);
      const std::uint64_t length = (parent == 0 ? prefix_length : lengths[parent - 1]) + parts.size;
      if (length > kIdentityLimit) {
        group.error = StorageError::capacity();
        return;
      }
      lengths[l] = static_cast<std::uint32_t>(length);
    }
    throw InternalError("identities: the class tree's walk fails where no element does");
  };
  // The elements by parent (a counting sort, each row ascending).
  std::vector<std::uint32_t> child_start(std::size_t{count} + 2, 0);
  for (std::uint32_t l = 0; l < count; ++l) ++child_start[std::size_t{parent_of(l)} + 1];
  for (std::uint32_t p = 0; p <= count; ++p) child_start[std::size_t{p} + 1] += child_start[p];
  std::vector<std::uint32_t> children(count);
  {
    std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
    for (std::uint32_t l = 0; l < count; ++l) children[fill[parent_of(l)]++] = l;
  }

  // The walk: a stack of classes, each a run of `members` (ascending); a
  // class's child classes are pushed last to first, so that the first is
  // walked next.
  // Every element joins `members` once, as its class is formed, when its
  // segment's parts are read (once) and its text's length is checked.
  std::vector<std::uint32_t> lengths(count);
  std::vector<std::uint32_t> members(count);
  std::uint32_t formed = 0;
  std::vector<RangeRow> stack;
  std::vector<std::uint32_t> gathered;
  std::vector<SegmentParts> parts_of;
  std::vector<std::uint32_t> sorted;
  // Forms the classes of `candidates` (ascending), whose parent's text is
  // `parent_length` bytes long; false when a segment cannot be written or a
  // text passes 32 bits.
  const auto push_classes = [&](std::span<const std::uint32_t> candidates, std::uint64_t parent_length) {
    const std::uint32_t start = formed;
    parts_of.resize(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::uint32_t l = candidates[i];
      if (!segment_parts(model, group.elements[l], index.sibling_ordinals, parts_of[i])) return false;
      const std::uint64_t length = parent_length + parts_of[i].size;
      if (length > kIdentityLimit) return false;
      lengths[l] = static_cast<std::uint32_t>(length);
    }
    if (candidates.size() == 1) {
      members[formed++] = candidates.front();
      stack.push_back(RangeRow{start, start + 1});
      return true;
    }
    sorted.resize(candidates.size());
    std::iota(sorted.begin(), sorted.end(), 0u);
    // By segment, equal ones (one class) in element order.
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int c = compare_segments(parts_of[a], parts_of[b]);
      return c < 0 || (c == 0 && a < b);
    });
    for (const std::uint32_t i : sorted) members[formed++] = candidates[i];
    const std::size_t first_class = stack.size();
    for (std::size_t i = 0; i < sorted.size();) {
      std::size_t j = i + 1;
      while (j < sorted.size() && compare_segments(parts_of[sorted[j]], parts_of[sorted[i]]) == 0) ++j;
      stack.push_back(RangeRow{start + static_cast<std::uint32_t>(i), start + static_cast<std::uint32_t>(j)});
      i = j;
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_class), stack.end());
    return true;
  };
  const auto children_of = [&](std::uint32_t parent) {
    return std::span<const std::uint32_t>(children.data() + child_start[parent],
                                          child_start[std::size_t{parent} + 1] - child_start[parent]);
  };
  group.order.resize(count);
  std::uint32_t placed = 0;
  if (const auto roots = children_of(0); !roots.empty() && !push_classes(roots, prefix_length)) return fail();
  while (!stack.empty()) {
    const RangeRow run = stack.back();
    stack.pop_back();
    for (std::uint32_t i = run.start; i < run.end; ++i) group.order[placed++] = group.elements[members[i]];
    // The members of a class share their text, so their children's
    // parent length is one.
    const std::uint64_t parent_length = lengths[members[run.start]];
    if (run.end - run.start == 1) {
      const auto candidates = children_of(members[run.start] + 1);
      if (!candidates.empty() && !push_classes(candidates, parent_length)) return fail();
      continue;
    }
    // The children of several members interleave.
    gathered.clear();
    for (std::uint32_t i = run.start; i < run.end; ++i) {
      const auto more = children_of(members[i] + 1);
      gathered.insert(gathered.end(), more.begin(), more.end());
    }
    std::sort(gathered.begin(), gathered.end());
    if (!gathered.empty() && !push_classes(gathered, parent_length)) return fail();
  }
  if (placed != count) throw InternalError("identities: the class tree's walk leaves out an element");
}

}  // namespace velmar::sysml_resolution::index::identity_impl
