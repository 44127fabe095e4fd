#pragma once

// Directed graphs over element indices and what the index derives from them
// without recursion and in linear time per result: strongly connected
// components (one iterative search) and, per component, the sorted set of
// everything reachable, computed over the components in reverse
// topological order so each set is built once from its successors' sets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmar::sysml_resolution::index {

/// An allocator whose vectors leave the entries they grow by unwritten
/// (an entry given a value still gets it). For tables sized once and then
/// written entry by entry: a search of tens of thousands of nodes would
/// otherwise write each of its tables twice.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() noexcept = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  // An entry of plain data (an index, a pair of them) is made by writing
  // it: the room made for one is left as it is.
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    if constexpr (!(std::is_trivially_copy_constructible_v<U> && std::is_trivially_destructible_v<U>)) {
      ::new (static_cast<void*>(at)) U;
    }
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
/// A table whose room is left unwritten as it grows (see
/// `UnfilledAllocator`), copied in one block: the allocator's entry by
/// entry construction would copy a table of plain data one entry at a
/// time, and a closure handed on copies tables of one entry per element.
template <class T>
class UnfilledVector : public std::vector<T, UnfilledAllocator<T>> {
  using Base = std::vector<T, UnfilledAllocator<T>>;

 public:
  using Base::Base;
  UnfilledVector() = default;
  UnfilledVector(const UnfilledVector& other) : Base() { copy_from(other); }
  UnfilledVector(UnfilledVector&&) noexcept = default;
  UnfilledVector& operator=(const UnfilledVector& other) {
    if (this != &other) copy_from(other);
    return *this;
  }
  UnfilledVector& operator=(UnfilledVector&&) noexcept = default;

 private:
  void copy_from(const UnfilledVector& other) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Emptied first, so that room made anew does not carry the old
      // entries over; the room the copy takes is left unwritten until it
      // is copied into.
      this->clear();
      this->resize(other.size());
      if (!other.empty()) std::memcpy(this->data(), other.data(), other.size() * sizeof(T));
    } else {
      Base::operator=(other);
    }
  }
};

/// Sorts a row of a few entries in place (an element's supertypes, a
/// gathered row of components): by insertion while it is short, else by
/// `std::sort`.
template <class T>
void sort_short_row(T* first, T* last) {
  if (last - first > 24) {
    std::sort(first, last);
    return;
  }
  for (T* at = first + 1; at < last; ++at) {
    const T moved = *at;
    if (!(moved < *(at - 1))) continue;
    T* hole = at;
    for (; hole > first && moved < *(hole - 1); --hole) *hole = *(hole - 1);
    *hole = moved;
  }
}

/// Adjacency in compressed rows: the successors of v are
/// targets[offsets[v] .. offsets[v + 1]). Every target is below the node
/// count.
struct CompressedGraph {
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint32_t> targets;
  [[nodiscard]] std::uint32_t node_count() const noexcept { return static_cast<std::uint32_t>(offsets.size() - 1); }
  [[nodiscard]] std::span<const std::uint32_t> successors(std::uint32_t v) const noexcept {
    return std::span<const std::uint32_t>(targets.data() + offsets[v], offsets[v + 1] - offsets[v]);
  }
};

/// Sorts `pairs` ascending (first, then second) and drops repeats: the
/// order and result of `std::sort` then `std::unique`, with each pair
/// compared as one 64-bit number.
void sort_unique_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

/// The graph of `n` nodes with the given (source, target) edges (both
/// below n), successors in edge order.
[[nodiscard]] CompressedGraph compress_graph(std::uint32_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);

/// The graph of `n` nodes with the given (source, target) edges (both
/// below n), each node's successors ascending and without repeats: what
/// `sort_unique_pairs` then `compress_graph` make, in one count of the
/// edges by source.
[[nodiscard]] CompressedGraph compress_unique_graph(std::uint32_t n,
                                                    std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);

/// What `compress_unique_graph(n, edges)` makes, made from `before`, which
/// `compress_unique_graph(n, before_edges)` made: the two lists are walked
/// side by side and only the rows of the sources whose edges differ are
/// counted again, the others copied as they stand. None when the lists
/// differ in too many places for that to pay (or `before` is not over n
/// nodes). The lists need not be sorted: a name iteration gathers the edges
/// of its closure in the order the one before gathered them, and changes a
/// few of them.
[[nodiscard]] std::optional<CompressedGraph> recompress_unique_graph(
    std::uint32_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> before_edges,
    const CompressedGraph& before, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);

/// The components in the order the search completes them: every component
/// comes after all components it reaches (sinks first).
struct Components {
  UnfilledVector<std::uint32_t> component_of;  ///< per node
  UnfilledVector<std::uint32_t> starts;        ///< per component, into `members`; one extra at the end
  UnfilledVector<std::uint32_t> members;       ///< ascending inside each component
  /// Per component: more than one member, or a node with an edge to itself.
  UnfilledVector<std::uint8_t> cyclic;
  [[nodiscard]] std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(cyclic.size()); }
  [[nodiscard]] std::span<const std::uint32_t> members_of(std::uint32_t c) const noexcept {
    return std::span<const std::uint32_t>(members.data() + starts[c], starts[c + 1] - starts[c]);
  }
};

/// Tarjan's search with an explicit stack. With `base`, the components of
/// the first `base->component_of.size()` nodes, none of which has an edge
/// to a later node: they are taken as they stand and the search starts
/// after them, which gives what a search of the whole graph gives. With
/// `entered_after`, per node searched (at v less the base's node count) the
/// number of components completed when the search entered it.
[[nodiscard]] Components strongly_connected_components(const CompressedGraph& graph,
                                                       const Components* base = nullptr,
                                                       std::vector<std::uint32_t>* entered_after = nullptr);
/// The same with the entry counts in a table whose room is left unwritten
/// until the search writes each count (it writes one per node searched).
[[nodiscard]] Components strongly_connected_components(const CompressedGraph& graph, const Components* base,
                                                       UnfilledVector<std::uint32_t>* entered_after);

/// Per component, the nodes reachable from its members by one edge or more,
/// ascending: a component's own members belong to it only when it is
/// cyclic. Stored in compressed rows.
struct ReachableSets {
  std::vector<std::uint32_t> offsets{0};  ///< per component; one extra at the end
  std::vector<std::uint32_t> values;
  [[nodiscard]] std::span<const std::uint32_t> of_component(std::uint32_t c) const noexcept {
    return std::span<const std::uint32_t>(values.data() + offsets[c], offsets[c + 1] - offsets[c]);
  }
};
[[nodiscard]] ReachableSets reachable_sets(const CompressedGraph& graph, const Components& components);

}  // namespace velmar::sysml_resolution::index
