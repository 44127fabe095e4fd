#include "resolve/closures.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include <tbb/task_arena.h>

#include "resolve/end_features.hpp"
#include "core/pass_collection.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/epoch_marks.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

struct SupertypeClosure::Gathered {
  ClosureKind kind = ClosureKind::Specialization;
  bool follow_aliases = false;
  // The element the edges were gathered from (a base's count, or the first
  // element), and the node count of the rows they were counted into.
  std::uint32_t first = 0;
  std::uint32_t nodes = 0;
  // As counted: over a base, their sources numbered from `first`.
  index::UnfilledVector<std::pair<ElementIdx, ElementIdx>> edges;
};

namespace {

// Marks of one walk over the components, cleared in constant time: a walk
// that visits k components costs k, not the number of components (a model
// of n nested elements asks n such walks). Kept per thread and reused.
class VisitMarks {
 public:
  explicit VisitMarks(std::uint32_t count) : state_(local()) {
    state_.marks.reserve(count);
    state_.marks.clear();
  }
  /// Marks `c`; false when it was marked already in this walk.
  bool mark(std::uint32_t c) noexcept { return state_.marks.mark(c); }
  /// The walk's stack, empty, kept with the marks: most walks are a few
  /// steps, and a stack of their own would cost them an allocation.
  std::vector<std::uint32_t>& stack() noexcept {
    state_.stack.clear();
    return state_.stack;
  }

 private:
  struct State {
    EpochMarks marks;
    std::vector<std::uint32_t> stack;
  };
  static State& local() {
    thread_local State state;
    return state;
  }
  State& state_;
};

}  // namespace

bool closure_takes(ClosureKind closure, ReferenceKind kind) noexcept {
  switch (closure) {
    case ClosureKind::Specialization:
      return kind == ReferenceKind::Specialization;
    case ClosureKind::Conjugation:
      return kind == ReferenceKind::Specialization || kind == ReferenceKind::Conjugation;
    case ClosureKind::TypeRelationship:
      switch (kind) {
        case ReferenceKind::FeatureTyping:
        case ReferenceKind::Specialization:
        case ReferenceKind::Conjugation:
        case ReferenceKind::Subsetting:
        case ReferenceKind::Redefinition:
        case ReferenceKind::ReferenceSubsetting:
        case ReferenceKind::CrossSubsetting:
        case ReferenceKind::MetadataAnnotation:
        case ReferenceKind::SatisfySource:
        // `entry a;`, `do a;`, `exit a;`: the state's subaction performs
        // (reference-subsets) the action it names.
        case ReferenceKind::EntryActionBinding:
        case ReferenceKind::DoActionBinding:
        case ReferenceKind::ExitActionBinding:
        // An included use case usage performs the use case it names.
        case ReferenceKind::IncludeUseCase:
        // A verified requirement usage references the requirement it names.
        case ReferenceKind::VerifyRequirementTarget:
          return true;
        default:
          return false;
      }
  }
  return false;
}

SupertypeClosure::SupertypeClosure() : search_(no_search()), rows_(no_rows()) {}

const std::shared_ptr<const SupertypeClosure::Search>& SupertypeClosure::no_search() {
  static const std::shared_ptr<const Search> none = std::make_shared<const Search>();
  return none;
}

const std::shared_ptr<const SupertypeClosure::Rows>& SupertypeClosure::no_rows() {
  static const std::shared_ptr<const Rows> none = std::make_shared<const Rows>();
  return none;
}

std::span<const ElementIdx> SupertypeClosure::direct_supertypes(ElementIdx e) const noexcept {
  if (e < known_) return base_->direct_supertypes(e);
  if (e >= count_) return {};
  return rows_->direct.successors(e - known_);
}

bool SupertypeClosure::on_cycle(ElementIdx e) const noexcept {
  return e < element_count() && component_cyclic(component_of(e));
}

bool SupertypeClosure::component_reaches(std::uint32_t from, std::uint32_t to) const {
  const std::uint32_t count = component_count();
  if (from >= count || to >= count) return false;
  if (from == to) return component_cyclic(from);
  if (from < to) return false;
  // A component comes after every component it reaches: most walks end at
  // the first step, when a successor is `to` or none lies above it, without
  // the marks of a walk.
  bool above = false;
  for (const std::uint32_t d : component_successors(from)) {
    if (d == to) return true;
    above |= d > to;
  }
  if (!above) return false;
  VisitMarks seen(count);
  std::vector<std::uint32_t>& stack = seen.stack();
  stack.push_back(from);
  while (!stack.empty()) {
    const std::uint32_t c = stack.back();
    stack.pop_back();
    for (const std::uint32_t d : component_successors(c)) {
      if (d == to) return true;
      if (d < to || !seen.mark(d)) continue;
      stack.push_back(d);
    }
  }
  return false;
}

bool SupertypeClosure::reaches(ElementIdx a, ElementIdx b) const {
  const std::uint32_t n = element_count();
  if (a >= n || b >= n) return false;
  return component_reaches(component_of(a), component_of(b));
}

std::uint8_t& SupertypeReachMemo::answer(Answers& answers, std::uint32_t offset) {
  const std::size_t page = offset >> kPageBits;
  if (page >= answers.pages.size()) answers.pages.resize(page + 1);
  std::unique_ptr<std::uint8_t[]>& slots = answers.pages[page];
  if (!slots) slots = std::make_unique<std::uint8_t[]>(std::size_t{1} << kPageBits);
  return slots[offset & ((1u << kPageBits) - 1)];
}

bool SupertypeReachMemo::reaches(ElementIdx a, ElementIdx b) {
  const std::uint32_t n = closure_.element_count();
  if (a >= n || b >= n) return false;
  const std::uint32_t from = closure_.component_of(a);
  const std::uint32_t to = closure_.component_of(b);
  if (from == to) return closure_.component_cyclic(from);
  if (from < to) return false;
  constexpr std::uint8_t kUnknown = 0;
  constexpr std::uint8_t kYes = 1;
  constexpr std::uint8_t kNo = 2;
  Answers& answers = targets_[to];
  if (const std::uint8_t known = answer(answers, from - to); known != kUnknown) return known == kYes;
  // A walk in post-order: a component's answer is known once each of its
  // successors above the target is answered (a successor below it reaches
  // nothing at or above it). Each frame keeps the successor it waits on.
  stack_.assign(1, {from, 0});
  while (!stack_.empty()) {
    auto& [c, next] = stack_.back();
    const auto successors = closure_.component_successors(c);
    std::uint8_t found = kNo;
    bool waits = false;
    for (; next < successors.size(); ++next) {
      const std::uint32_t d = successors[next];
      if (d == to) {
        found = kYes;
        break;
      }
      if (d < to) continue;
      const std::uint8_t theirs = answer(answers, d - to);
      if (theirs == kYes) {
        found = kYes;
        break;
      }
      if (theirs == kUnknown) {
        waits = true;
        break;
      }
    }
    if (waits) {
      const std::uint32_t d = successors[next];
      stack_.push_back({d, 0});
      continue;
    }
    answer(answers, c - to) = found;
    stack_.pop_back();
  }
  return answer(answers, from - to) == kYes;
}

std::vector<ElementIdx> SupertypeClosure::supertype_list(ElementIdx e) const {
  std::vector<ElementIdx> list;
  if (e >= element_count()) return list;
  const std::uint32_t start = component_of(e);
  VisitMarks seen(component_count());
  std::vector<std::uint32_t>& stack = seen.stack();
  stack.push_back(start);
  seen.mark(start);
  if (component_cyclic(start)) {
    for (const ElementIdx m : component_members(start)) {
      if (m != e) list.push_back(m);
    }
  }
  while (!stack.empty()) {
    const std::uint32_t c = stack.back();
    stack.pop_back();
    for (const std::uint32_t d : component_successors(c)) {
      if (!seen.mark(d)) continue;
      const auto members = component_members(d);
      list.insert(list.end(), members.begin(), members.end());
      stack.push_back(d);
    }
  }
  std::sort(list.begin(), list.end());
  return list;
}

std::size_t SupertypeClosure::own_bytes() const noexcept {
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  const Search& search = *search_;
  const Rows& rows = *rows_;
  return sizeof(*this) + sizeof(Search) + sizeof(Rows) + bytes(rows.direct.offsets) + bytes(rows.direct.targets) +
         bytes(search.components.component_of) + bytes(search.components.starts) +
         bytes(search.components.members) + bytes(search.components.cyclic) + bytes(rows.successor_offsets) +
         bytes(rows.successors) + bytes(search.cyclic) + bytes(search.entered_after) +
         (gathered_ != nullptr ? sizeof(Gathered) + bytes(gathered_->edges) : 0);
}

bool SupertypeClosure::same_search(const SupertypeClosure& other) const noexcept {
  if (base_ != other.base_ || known_ != other.known_ || known_components_ != other.known_components_ ||
      count_ != other.count_ || in_order_ != other.in_order_) {
    return false;
  }
  const Search& a = *search_;
  const Search& b = *other.search_;
  const bool same_components = &a == &b || (a.components.component_of == b.components.component_of &&
                                            a.components.starts == b.components.starts &&
                                            a.components.members == b.components.members &&
                                            a.components.cyclic == b.components.cyclic && a.cyclic == b.cyclic &&
                                            a.entered_after == b.entered_after);
  const Rows& x = *rows_;
  const Rows& y = *other.rows_;
  return same_components &&
         (&x == &y || (x.direct.offsets == y.direct.offsets && x.direct.targets == y.direct.targets &&
                       x.successor_offsets == y.successor_offsets && x.successors == y.successors));
}

bool operator==(const SupertypeClosure& a, const SupertypeClosure& b) noexcept {
  if (a.element_count() != b.element_count()) return false;
  // A closure that extends the other by no element answers as it does.
  if ((a.base_.get() == &b && a.known_ == a.count_) || (b.base_.get() == &a && b.known_ == b.count_)) return true;
  if (a.base_ == b.base_ && a.known_ == b.known_) {
    const index::CompressedGraph& x = a.rows_->direct;
    const index::CompressedGraph& y = b.rows_->direct;
    return a.rows_ == b.rows_ || (x.offsets == y.offsets && x.targets == y.targets);
  }
  for (ElementIdx e = 0; e < a.element_count(); ++e) {
    const auto x = a.direct_supertypes(e);
    const auto y = b.direct_supertypes(e);
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
  }
  return true;
}

bool SupertypeClosure::extends_with(const SupertypeClosure* base, std::uint32_t n,
                                    std::span<const std::pair<ElementIdx, ElementIdx>> later_edges) const noexcept {
  const std::uint32_t known = base != nullptr ? base->element_count() : 0;
  const index::CompressedGraph& direct = rows_->direct;
  if (base_.get() != base || known_ != known || known > n || element_count() != n ||
      direct.targets.size() != later_edges.size() || direct.offsets.size() != std::size_t{n - known_} + 1) {
    return false;
  }
  std::size_t at = 0;
  for (ElementIdx v = known_; v < n; ++v) {
    for (const ElementIdx to : direct.successors(v - known_)) {
      if (at >= later_edges.size() || later_edges[at].first != v || later_edges[at].second != to) return false;
      ++at;
    }
  }
  return at == later_edges.size();
}

bool SupertypeClosure::extends_with(const SupertypeClosure* base, std::uint32_t n,
                                    const index::CompressedGraph& later) const noexcept {
  const std::uint32_t known = base != nullptr ? base->element_count() : 0;
  const index::CompressedGraph& direct = rows_->direct;
  return base_.get() == base && known_ == known && known <= n && element_count() == n &&
         direct.offsets == later.offsets && direct.targets == later.targets;
}

Indexed<SupertypeClosure> closure_from_edges(std::uint32_t n, std::vector<std::pair<ElementIdx, ElementIdx>> edges) {
  for (const auto& [from, to] : edges) {
    if (from >= n || to >= n) return StorageError::invalid();
  }
  if (edges.size() > UINT32_MAX) return StorageError::capacity();
  return closure_from_graph(index::compress_unique_graph(n, edges));
}

Indexed<SupertypeClosure> closure_from_graph(index::CompressedGraph direct) {
  SupertypeClosure closure;
  const auto search = std::make_shared<SupertypeClosure::Search>();
  const auto rows = std::make_shared<SupertypeClosure::Rows>();
  rows->direct = std::move(direct);
  search->components = index::strongly_connected_components(rows->direct, nullptr, &search->entered_after);
  closure.count_ = rows->direct.node_count();
  closure.search_ = search;
  closure.rows_ = rows;
  closure.add_component_rows(*search, *rows);
  return closure;
}

namespace {

// Sorts a gathered row of components in place (a row gathers a few) and
// drops its repeats; returns its new end.
std::uint32_t* sort_unique_row(std::uint32_t* first, std::uint32_t* last) {
  index::sort_short_row(first, last);
  return std::unique(first, last);
}

}  // namespace

void SupertypeClosure::append_component_row(std::uint32_t local, std::vector<std::uint32_t>& gathered,
                                            Rows& rows) {
  const std::uint32_t c = known_components_ + local;
  const std::uint32_t* const offsets = rows.direct.offsets.data();
  const ElementIdx* const targets = rows.direct.targets.data();
  const std::uint32_t known = known_;
  auto& successors = rows.successors;
  auto& successor_offsets = rows.successor_offsets;
  // A base that extends none holds every component of its elements itself:
  // read in place rather than through a call per supertype.
  const std::uint32_t* const base_component = base_ != nullptr && base_->known_ == 0 && !base_->in_order_
                                                  ? base_->search_->components.component_of.data()
                                                  : nullptr;
  const auto component = [&](ElementIdx s) {
    if (s >= known) return known_components_ + own_component(s - known);
    return base_component != nullptr ? base_component[s] : base_->component_of(s);
  };
  const std::span<const ElementIdx> members = own_members(local);
  // Most components are one element with one or two supertypes: its row is
  // those supertypes' components, ordered by a comparison. The rows are
  // read straight from the arrays: this runs once per component on every
  // search.
  if (members.size() == 1 && !own_cyclic(local)) {
    const std::uint32_t v = members.front() - known;
    const std::uint32_t from = offsets[v];
    const std::uint32_t to = offsets[v + 1];
    if (to - from <= 1) {
      if (to != from) successors.push_back(component(targets[from]));
      successor_offsets.push_back(static_cast<std::uint32_t>(successors.size()));
      return;
    }
    // Not cyclic: neither supertype lies in its own component.
    if (to - from == 2) {
      const std::uint32_t a = component(targets[from]);
      const std::uint32_t b = component(targets[from + 1]);
      successors.push_back(std::min(a, b));
      if (a != b) successors.push_back(std::max(a, b));
      successor_offsets.push_back(static_cast<std::uint32_t>(successors.size()));
      return;
    }
  }
  gathered.clear();
  for (const ElementIdx m : members) {
    const std::uint32_t v = m - known;
    for (std::uint32_t at = offsets[v]; at < offsets[v + 1]; ++at) {
      const std::uint32_t d = component(targets[at]);
      if (d != c) gathered.push_back(d);
    }
  }
  // A row gathers a few components.
  const std::uint32_t* const end = sort_unique_row(gathered.data(), gathered.data() + gathered.size());
  successors.insert(successors.end(), static_cast<const std::uint32_t*>(gathered.data()), end);
  successor_offsets.push_back(static_cast<std::uint32_t>(successors.size()));
}

namespace {

// The successor rows of every own component, written in place: `out` has
// room for one entry per edge of the members (no row holds more), and
// `row_ends` one per component. `component` maps a supertype to its
// component. Returns the end of what was written.
template <typename Component>
std::uint32_t* write_component_rows(const index::Components& components, const index::CompressedGraph& direct,
                                    std::uint32_t known, std::uint32_t known_components, Component component,
                                    std::uint32_t* const out_begin, std::uint32_t* row_ends) {
  const std::uint32_t count = components.count();
  const std::uint32_t* const starts = components.starts.data();
  const std::uint32_t* const members = components.members.data();
  const std::uint8_t* const cyclic = components.cyclic.data();
  const std::uint32_t* const offsets = direct.offsets.data();
  const ElementIdx* const targets = direct.targets.data();
  std::uint32_t* out = out_begin;
  for (std::uint32_t local = 0; local < count; ++local) {
    const std::uint32_t first = starts[local];
    const std::uint32_t last = starts[local + 1];
    // Most components are one element with one or two supertypes, none in
    // its own component (it is not cyclic): the row is those supertypes'
    // components, ordered by a comparison.
    if (last - first == 1 && cyclic[local] == 0) {
      const std::uint32_t v = members[first] - known;
      const std::uint32_t from = offsets[v];
      const std::uint32_t to = offsets[v + 1];
      if (to - from <= 2) {
        if (to - from == 1) {
          *out++ = component(targets[from]);
        } else if (to - from == 2) {
          const std::uint32_t a = component(targets[from]);
          const std::uint32_t b = component(targets[from + 1]);
          *out++ = std::min(a, b);
          if (a != b) *out++ = std::max(a, b);
        }
        row_ends[local] = static_cast<std::uint32_t>(out - out_begin);
        continue;
      }
    }
    const std::uint32_t c = known_components + local;
    std::uint32_t* const row = out;
    for (std::uint32_t k = first; k < last; ++k) {
      const std::uint32_t v = members[k] - known;
      for (std::uint32_t at = offsets[v]; at < offsets[v + 1]; ++at) {
        const std::uint32_t d = component(targets[at]);
        if (d != c) *out++ = d;
      }
    }
    out = sort_unique_row(row, out);
    row_ends[local] = static_cast<std::uint32_t>(out - out_begin);
  }
  return out;
}

}  // namespace

void SupertypeClosure::add_component_rows(Search& search, Rows& rows) {
  const index::Components& components = search.components;
  const std::uint32_t count = components.count();
  auto& successors = rows.successors;
  auto& successor_offsets = rows.successor_offsets;
  // The rows are written in place into room for every edge of the own
  // elements, then cut to what they hold.
  const std::size_t rows_before = successor_offsets.size();
  const std::size_t before = successors.size();
  successor_offsets.resize(rows_before + count);
  successors.resize(before + rows.direct.targets.size());
  std::uint32_t* const out = successors.data() + before;
  std::uint32_t* const row_ends = successor_offsets.data() + rows_before;
  const std::uint32_t known = known_;
  std::uint32_t* end = nullptr;
  if (base_ == nullptr) {
    const std::uint32_t* const own = components.component_of.data();
    end = write_component_rows(components, rows.direct, 0, 0, [own](ElementIdx s) { return own[s]; }, out,
                               row_ends);
  } else {
    // A base that extends none holds every component of its elements
    // itself: read in place rather than through a call per supertype.
    const std::uint32_t* const own = components.component_of.data();
    const std::uint32_t* const base_component =
        base_->known_ == 0 ? base_->search_->components.component_of.data() : nullptr;
    const SupertypeClosure* const base = base_.get();
    end = write_component_rows(
        components, rows.direct, known, known_components_,
        [own, base_component, base, known](ElementIdx s) {
          if (s >= known) return own[s - known];
          return base_component != nullptr ? base_component[s] : base->component_of(s);
        },
        out, row_ends);
  }
  if (before != 0) {
    for (std::uint32_t local = 0; local < count; ++local) row_ends[local] += static_cast<std::uint32_t>(before);
  }
  successors.resize(before + static_cast<std::size_t>(end - out));
  // Few components are cyclic: the flags are searched for the next one
  // rather than read one by one.
  const std::uint8_t* const flags = components.cyclic.data();
  for (std::uint32_t local = 0; local < count; ++local) {
    const void* const next = std::memchr(flags + local, 1, count - local);
    if (next == nullptr) break;
    local = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(next) - flags);
    const auto members = components.members_of(local);
    search.cyclic.insert(search.cyclic.end(), members.begin(), members.end());
  }
  std::sort(search.cyclic.begin(), search.cyclic.end());
}

Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                         std::vector<std::pair<ElementIdx, ElementIdx>> later_edges) {
  if (base == nullptr) return StorageError::invalid();
  const std::uint32_t known = base->element_count();
  if (known > n) return StorageError::invalid();
  for (const auto& [from, to] : later_edges) {
    if (from < known || from >= n || to >= n) return StorageError::invalid();
  }
  if (later_edges.size() > UINT32_MAX) return StorageError::capacity();
  // The rows are counted by source, numbered from `known`.
  for (auto& edge : later_edges) edge.first -= known;
  return extend_closure(std::move(base), n, index::compress_unique_graph(n - known, later_edges));
}

Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                         index::CompressedGraph later) {
  if (base == nullptr) return StorageError::invalid();
  const std::uint32_t known = base->element_count();
  if (known > n || later.node_count() != n - known) return StorageError::invalid();
  for (const ElementIdx to : later.targets) {
    if (to >= n) return StorageError::invalid();
  }
  SupertypeClosure closure;
  const auto search = std::make_shared<SupertypeClosure::Search>();
  const auto rows = std::make_shared<SupertypeClosure::Rows>();
  closure.known_ = known;
  closure.known_components_ = base->component_count();
  closure.count_ = n;
  search->cyclic = base->cyclic();
  closure.base_ = std::move(base);
  // The graph among the later elements alone (numbered from `known`): no
  // base element reaches a later one, so the base's components stand and
  // the later ones are those of that graph, completed in the same order a
  // search of the whole graph completes them. Its rows are the later rows
  // less their edges into the base, written in place.
  index::CompressedGraph among;
  among.offsets.resize(later.offsets.size());
  among.targets.resize(later.targets.size());
  std::uint32_t kept = 0;
  for (std::uint32_t v = 0; v < n - known; ++v) {
    for (std::uint32_t at = later.offsets[v]; at < later.offsets[v + 1]; ++at) {
      const ElementIdx to = later.targets[at];
      if (to >= known) among.targets[kept++] = to - known;
    }
    among.offsets[v + 1] = kept;
  }
  among.targets.resize(kept);
  rows->direct = std::move(later);
  index::Components components = index::strongly_connected_components(among, nullptr, &search->entered_after);
  for (std::uint32_t& c : components.component_of) c += closure.known_components_;
  for (ElementIdx& m : components.members) m += known;
  search->components = std::move(components);
  closure.search_ = search;
  closure.rows_ = rows;
  closure.add_component_rows(*search, *rows);
  closure.keep_order_alone(*search);
  return closure;
}

void SupertypeClosure::keep_order_alone(Search& search) {
  if (base_ == nullptr || in_order_) return;
  index::Components& components = search.components;
  const std::uint32_t count = count_ - known_;
  if (components.count() != count || search.entered_after.size() != count) return;
  for (std::uint32_t local = 0; local < count; ++local) {
    if (components.component_of[local] != known_components_ + local || search.entered_after[local] != local ||
        components.cyclic[local] != 0) {
      return;
    }
  }
  // Each component then holds the element of its own place: the members
  // are the elements in order, and the rest follows from the place alone.
  decltype(components.component_of)().swap(components.component_of);
  decltype(components.starts)().swap(components.starts);
  decltype(components.cyclic)().swap(components.cyclic);
  decltype(search.entered_after)().swap(search.entered_after);
  in_order_ = true;
}

namespace {

// Two closures' rows are compared in runs of this many: a run whose rows
// have the same sizes and targets in both stands as a whole.
constexpr std::uint32_t kRowRun = 64;

// Whether the `kRowRun` rows from the one at `was` / `now` have the same
// sizes in two offset tables: every offset after the first moved by the
// amount the first one moved. The offsets are compared four at a time: the
// rows of every closure are compared so on every name iteration.
bool same_row_sizes(const std::uint32_t* was, const std::uint32_t* now) noexcept {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  static_assert(kRowRun % 4 == 0);
  const std::uint32_t shift = now[0] - was[0];
  const Lanes by = {shift, shift, shift, shift};
  Lanes moved = {0, 0, 0, 0};
  for (std::uint32_t k = 1; k <= kRowRun; k += 4) {
    Lanes a;
    Lanes b;
    std::memcpy(&a, was + k, sizeof(Lanes));
    std::memcpy(&b, now + k, sizeof(Lanes));
    moved |= (b - a) ^ by;
  }
  return (moved[0] | moved[1] | moved[2] | moved[3]) == 0;
}

}  // namespace

std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous, const SupertypeClosure* base,
                                               std::uint32_t n,
                                               std::span<const std::pair<ElementIdx, ElementIdx>> later_edges) {
  const std::uint32_t known = previous.known_;
  if (known > n || later_edges.size() > UINT32_MAX) return std::nullopt;
  // Edges out of order, repeated, or from an element outside the own ones
  // cannot be the edges of a search.
  for (std::size_t at = 0; at < later_edges.size(); ++at) {
    const auto& [from, to] = later_edges[at];
    if (from < known || from >= n || to >= n) return std::nullopt;
    if (at > 0 && (later_edges[at - 1].first > from ||
                   (later_edges[at - 1].first == from && later_edges[at - 1].second >= to))) {
      return std::nullopt;
    }
  }
  index::CompressedGraph later;
  later.offsets.reserve(std::size_t{n - known} + 1);
  later.targets.reserve(later_edges.size());
  std::size_t at = 0;
  for (ElementIdx v = known; v < n; ++v) {
    for (; at < later_edges.size() && later_edges[at].first == v; ++at) later.targets.push_back(later_edges[at].second);
    later.offsets.push_back(static_cast<std::uint32_t>(later.targets.size()));
  }
  return update_closure(previous, base, n, std::move(later));
}

std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous, const SupertypeClosure* base,
                                               std::uint32_t n, const index::CompressedGraph& later) {
  return SupertypeClosure::updated(previous, base, n, later, nullptr);
}

std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous, const SupertypeClosure* base,
                                               std::uint32_t n, index::CompressedGraph&& later) {
  return SupertypeClosure::updated(previous, base, n, later, &later);
}

std::optional<SupertypeClosure> SupertypeClosure::updated(const SupertypeClosure& previous,
                                                          const SupertypeClosure* base, std::uint32_t n,
                                                          const index::CompressedGraph& later,
                                                          index::CompressedGraph* taken) {
  const std::uint32_t known = previous.known_;
  if (previous.base_.get() != base || (base != nullptr && base->element_count() != known) ||
      previous.element_count() != n ||
      (!previous.in_order_ && previous.search_->entered_after.size() != std::size_t{n - known}) ||
      later.node_count() != n - known) {
    return std::nullopt;
  }
  // Whether the search of `previous` passed over an edge from `from` to
  // `to`, had it been there: `to` is a base element, or its component was
  // completed before `from` was entered (so it is not `from`'s own).
  const auto passed_over = [&](ElementIdx from, ElementIdx to) {
    if (to < known) return true;
    const std::uint32_t local = previous.own_component(to - known);
    return to != from && local < previous.own_entered_after(from - known);
  };
  // Per own component, whether its members' edges differ. Most rows stand:
  // they are compared in place before the two are walked.
  std::vector<std::uint8_t> differs(previous.own_component_count(), 0);
  const Rows& was = *previous.rows_;
  const std::uint32_t* const was_offsets = was.direct.offsets.data();
  const std::uint32_t* const now_offsets = later.offsets.data();
  const ElementIdx* const was_targets = was.direct.targets.data();
  const ElementIdx* const now_targets = later.targets.data();
  // A run of rows whose offsets are all moved by the same amount and whose
  // targets are the same stands as a whole.
  constexpr std::uint32_t kRun = kRowRun;
  for (ElementIdx v = known; v < n; ++v) {
    const std::uint32_t local_v = v - known;
    if ((local_v & (kRun - 1)) == 0 && n - v >= kRun) {
      if (same_row_sizes(was_offsets + local_v, now_offsets + local_v) &&
          std::equal(was_targets + was_offsets[local_v], was_targets + was_offsets[local_v + kRun],
                     now_targets + now_offsets[local_v])) {
        v += kRun - 1;
        continue;
      }
    }
    const std::uint32_t was_from = was_offsets[local_v];
    const std::uint32_t was_size = was_offsets[local_v + 1] - was_from;
    const std::uint32_t now_from = now_offsets[local_v];
    if (now_offsets[local_v + 1] - now_from == was_size &&
        std::equal(was_targets + was_from, was_targets + was_from + was_size, now_targets + now_from)) {
      continue;
    }
    const std::span<const ElementIdx> before(was_targets + was_from, was_size);
    const std::span<const ElementIdx> now(now_targets + now_from, now_offsets[local_v + 1] - now_from);
    // Both lists ascend: one walk finds the targets in only one of them.
    std::size_t i = 0;
    std::size_t k = 0;
    bool changed = false;
    while (i < before.size() || k < now.size()) {
      ElementIdx to = 0;
      if (k == now.size() || (i < before.size() && before[i] < now[k])) {
        to = before[i++];
      } else if (i == before.size() || now[k] < before[i]) {
        to = now[k++];
      } else {
        ++i;
        ++k;
        continue;
      }
      if (!passed_over(v, to)) return std::nullopt;
      changed = true;
    }
    if (changed) differs[previous.own_component(v - known)] = 1;
  }

  // The components, their numbering, the cyclic elements and the entry
  // counts stand: they are shared, not copied. Only the rows are made.
  SupertypeClosure closure;
  closure.base_ = previous.base_;
  closure.known_ = known;
  closure.known_components_ = previous.known_components_;
  closure.count_ = n;
  closure.search_ = previous.search_;
  closure.in_order_ = previous.in_order_;
  const auto rows = std::make_shared<Rows>();
  closure.rows_ = rows;
  // The rows are read below only through the closure's own copy.
  if (taken != nullptr) {
    rows->direct = std::move(*taken);
  } else {
    rows->direct = later;
  }
  // The rows of the components whose edges stand are copied as they are, a
  // run of them at once, their offsets moved by what the rows made again
  // before them added or dropped.
  const std::uint32_t count = previous.own_component_count();
  auto& successors = rows->successors;
  auto& successor_offsets = rows->successor_offsets;
  successor_offsets.reserve(std::size_t{count} + 1);
  successors.reserve(was.successors.size());
  const auto& offsets = was.successor_offsets;
  std::vector<std::uint32_t> gathered;
  for (std::uint32_t local = 0; local < count;) {
    if (differs[local] != 0) {
      closure.append_component_row(local, gathered, *rows);
      ++local;
      continue;
    }
    // The run ends at the next component whose edges differ (few do),
    // searched for rather than read flag by flag.
    const void* const next = std::memchr(differs.data() + local + 1, 1, count - local - 1);
    const std::uint32_t end =
        next == nullptr ? count : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(next) - differs.data());
    const auto first = was.successors.begin() + offsets[local];
    const auto last = was.successors.begin() + offsets[end];
    // Unsigned, so that a shift down wraps and adds back correctly.
    const std::uint32_t shift = static_cast<std::uint32_t>(successors.size()) - offsets[local];
    successors.insert(successors.end(), first, last);
    // The run's offsets are written in one pass into room made for them.
    const std::size_t at = successor_offsets.size();
    successor_offsets.resize(at + (end - local));
    std::uint32_t* const moved = successor_offsets.data() + at;
    const std::uint32_t* const was = offsets.data() + local + 1;
    for (std::uint32_t k = 0; k < end - local; ++k) moved[k] = was[k] + shift;
    local = end;
  }
  return closure;
}

namespace {

// Per element tables of the alias walks, kept per thread between closures
// and handed back as they were lent (every entry none or unknown): a
// closure over a frozen library gathers the edges of a few later elements,
// and two tables filled over every element each time cost more than that.
struct AliasScratch {
  std::vector<ElementIdx> bindings;
  std::vector<ElementIdx> ends;
  // The entries written since the tables were lent.
  std::vector<ElementIdx> bound;
  std::vector<ElementIdx> ended;
};

// The end of every alias chain, decided once per alias: the first element
// that is no alias, or none when the chain has no binding, leaves the table
// or runs into a cycle.
class AliasChainEnds {
 public:
  static constexpr ElementIdx kNone = UINT32_MAX;

  explicit AliasChainEnds(lower::LayeredView<lower::ElementRow> elements) : elements_(elements), scratch_(local()) {
    if (scratch_.bindings.size() < elements_.size()) scratch_.bindings.resize(elements_.size(), kNone);
  }
  AliasChainEnds(const AliasChainEnds&) = delete;
  AliasChainEnds& operator=(const AliasChainEnds&) = delete;
  // The tables go back as they were lent, on every way out.
  ~AliasChainEnds() {
    for (const ElementIdx e : scratch_.bound) scratch_.bindings[e] = kNone;
    for (const ElementIdx e : scratch_.ended) scratch_.ends[e] = kUnknown;
    scratch_.bound.clear();
    scratch_.ended.clear();
  }

  void bind(ElementIdx alias, ElementIdx target) {
    scratch_.bindings[alias] = target;
    scratch_.bound.push_back(alias);
  }
  [[nodiscard]] ElementIdx binding(ElementIdx e) const { return scratch_.bindings[e]; }
  /// The aliases bound so far, in the order they were bound.
  [[nodiscard]] const std::vector<ElementIdx>& bound() const noexcept { return scratch_.bound; }

  [[nodiscard]] ElementIdx end_of(ElementIdx start) {
    if (start >= elements_.size()) return kNone;
    if (elements_[start].kind != ElementKind::Alias) return start;
    // The ends are marked per element only once an alias is met: most
    // closures follow none.
    std::vector<ElementIdx>& ends = scratch_.ends;
    if (ends.size() < elements_.size()) ends.resize(elements_.size(), kUnknown);
    path_.clear();
    ElementIdx at = start;
    ElementIdx answer = kNone;
    while (true) {
      if (at >= elements_.size()) break;
      if (elements_[at].kind != ElementKind::Alias) {
        answer = at;
        break;
      }
      if (ends[at] == kVisiting) break;
      if (ends[at] != kUnknown) {
        answer = ends[at];
        break;
      }
      ends[at] = kVisiting;
      scratch_.ended.push_back(at);
      path_.push_back(at);
      at = scratch_.bindings[at];
      if (at == kNone) break;
    }
    for (const ElementIdx p : path_) ends[p] = answer;
    return answer;
  }

 private:
  static constexpr ElementIdx kUnknown = UINT32_MAX - 1;
  static constexpr ElementIdx kVisiting = UINT32_MAX - 2;
  static AliasScratch& local() {
    thread_local AliasScratch scratch;
    return scratch;
  }
  lower::LayeredView<lower::ElementRow> elements_;
  AliasScratch& scratch_;
  std::vector<ElementIdx> path_;
};

}  // namespace

namespace {

// The kinds a closure of the kind follows, one entry per code of a kind:
// the gathering tests every reference row and derived relationship
// against it, with one load.
using TakenKinds = std::array<std::uint8_t, 256>;
TakenKinds taken_kinds(ClosureKind closure) noexcept {
  static_assert(lower::kReferenceKindCount <= 256);
  TakenKinds taken{};
  for (std::size_t k = 0; k < lower::kReferenceKindCount; ++k) {
    taken[k] = closure_takes(closure, static_cast<ReferenceKind>(k)) ? 1 : 0;
  }
  return taken;
}

// Edges are appended through a pointer into room made for a block of rows
// at a time, then cut to what the block gave: a push per edge tests the
// capacity each time, and most rows a closure reads give an edge.
constexpr std::size_t kEdgeBlock = 4096;
// The room is left unwritten until the edges are written into it: the
// list grows by a block of rows at a time, and filling each block first
// would write every row twice.
using EdgeList = index::UnfilledVector<std::pair<ElementIdx, ElementIdx>>;
std::pair<ElementIdx, ElementIdx>* room_for(EdgeList& edges, std::size_t more) {
  const std::size_t size = edges.size();
  if (edges.capacity() - size < more) edges.reserve(std::max(edges.capacity() * 2, size + more));
  edges.resize(size + more);
  return edges.data() + size;
}
void cut_at(EdgeList& edges, const std::pair<ElementIdx, ElementIdx>* end) {
  edges.resize(static_cast<std::size_t>(end - edges.data()));
}

// How many rows make the gathering of a closure's edges worth running in
// ranges on the pool, and the rows of a range.
constexpr std::size_t kParallelGatherRows = std::size_t{1} << 17;
constexpr std::size_t kGatherRangeRows = std::size_t{1} << 15;

// The (element, supertype) edges a closure of the kind follows, of the
// elements from `first` on; `InvalidStorage` for an element or supertype
// outside the element table.
Indexed<EdgeList> gather_closure_edges(ClosureKind kind, const ClosureInputs& in, bool follow_aliases,
                                       std::uint32_t first) {
  const std::size_t size = in.elements.size();
  if (size > UINT32_MAX - 3) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  if (in.outcomes.size() < in.references.size()) return StorageError::invalid();
  EdgeList edges;
  const TakenKinds taken = taken_kinds(kind);
  const auto takes = [&taken](ReferenceKind k) { return taken[static_cast<std::uint8_t>(k)] != 0; };

  if (first > n || in.first_reference > in.references.size()) return StorageError::invalid();
  // Room for the rows read: over a frozen library, the later ones only.
  // A few rows are given room for all of them, many for about half.
  const std::size_t read = in.references.size() - in.first_reference;
  const bool in_turn = read < kParallelGatherRows || tbb::this_task_arena::max_concurrency() < 2;
  edges.reserve((read < kParallelGatherRows ? read : read / 2) + in.derived.size() +
                (in.pairs != nullptr ? in.pairs->size() : 0));
  AliasChainEnds alias_ends(in.elements);
  if (follow_aliases) {
    const auto bind = [&](std::size_t r) {
      const lower::ReferenceRow& row = in.references[r];
      if (row.kind != ReferenceKind::AliasBinding || !in.outcomes[r].is_resolved()) return true;
      if (row.element >= n) return false;
      alias_ends.bind(row.element, in.outcomes[r].target);
      return true;
    };
    if (in.alias_rows != nullptr) {
      for (const std::uint32_t r : *in.alias_rows) {
        if (r >= in.references.size() || !bind(r)) return StorageError::invalid();
      }
    } else {
      for (std::size_t r = 0; r < in.references.size(); ++r) {
        if (!bind(r)) return StorageError::invalid();
      }
    }
    // The bound aliases' edges, in element order: the few bound aliases
    // are sorted rather than every element's binding read.
    std::vector<ElementIdx> aliases;
    for (const ElementIdx e : alias_ends.bound()) {
      if (e >= first) aliases.push_back(e);
    }
    std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
    for (const ElementIdx e : aliases) {
      if (alias_ends.binding(e) >= n) return StorageError::invalid();
      edges.emplace_back(e, alias_ends.binding(e));
    }
  }

  // The rows read, as one run when they lie in one layer: most closures
  // read every reference, and a row read through the layers costs a test
  // of its own.
  const auto take = [&](const auto& rows, std::size_t offset) {
    for (std::size_t block = in.first_reference; block < in.references.size(); block += kEdgeBlock) {
      const std::size_t end = std::min(in.references.size(), block + kEdgeBlock);
      auto* out = room_for(edges, end - block);
      for (std::size_t r = block; r < end; ++r) {
        const lower::ReferenceRow& row = rows[r - offset];
        if (!takes(row.kind) || !in.outcomes[r].is_resolved()) continue;
        ElementIdx target = in.outcomes[r].target;
        if (row.element >= n || target >= n) return false;
        if (follow_aliases && in.elements[target].kind == ElementKind::Alias) {
          target = alias_ends.end_of(target);
          if (target == AliasChainEnds::kNone) continue;
        }
        *out++ = {row.element, target};
      }
      cut_at(edges, out);
    }
    return true;
  };
  // Many rows are read in ranges side by side, each range's edges kept
  // apart with the places of those that name an alias, and joined in
  // range order: the aliases' ends are then followed in that order, as a
  // read of all rows in turn follows them, so the edges are the same.
  struct GatheredRange {
    EdgeList edges;
    std::vector<std::uint32_t> aliased;
  };
  const auto take_range = [&](const auto& rows, std::size_t offset, std::size_t from, std::size_t to,
                              GatheredRange& out) {
    auto* const first_edge = room_for(out.edges, to - from);
    auto* edge = first_edge;
    for (std::size_t r = from; r < to; ++r) {
      const lower::ReferenceRow& row = rows[r - offset];
      if (!takes(row.kind) || !in.outcomes[r].is_resolved()) continue;
      const ElementIdx target = in.outcomes[r].target;
      if (row.element >= n || target >= n) return false;
      if (follow_aliases && in.elements[target].kind == ElementKind::Alias) {
        out.aliased.push_back(static_cast<std::uint32_t>(edge - first_edge));
      }
      *edge++ = {row.element, target};
    }
    cut_at(out.edges, edge);
    return true;
  };
  const auto run = in.references.subspan(in.first_reference).contiguous();
  if (in_turn) {
    if (!(run ? take(*run, in.first_reference) : take(in.references, 0))) return StorageError::invalid();
  } else {
    std::vector<GatheredRange> ranges((read + kGatherRangeRows - 1) / kGatherRangeRows);
    const auto failed = index::run_pass_jobs(ranges.size(), true, [&](std::size_t k) {
      const std::size_t from = in.first_reference + k * kGatherRangeRows;
      const std::size_t to = std::min(in.references.size(), from + kGatherRangeRows);
      return run ? take_range(*run, in.first_reference, from, to, ranges[k])
                 : take_range(in.references, 0, from, to, ranges[k]);
    });
    if (failed) return StorageError::invalid();
    std::size_t total = edges.size();
    for (const GatheredRange& range : ranges) total += range.edges.size();
    edges.reserve(total);
    for (GatheredRange& range : ranges) {
      std::size_t next = 0;
      for (std::size_t i = 0; i < range.edges.size(); ++i) {
        auto edge = range.edges[i];
        if (next < range.aliased.size() && range.aliased[next] == i) {
          ++next;
          edge.second = alias_ends.end_of(edge.second);
          if (edge.second == AliasChainEnds::kNone) continue;
        }
        edges.push_back(edge);
      }
      EdgeList().swap(range.edges);
    }
  }
  {
    auto* out = room_for(edges, in.derived.size());
    for (const ImpliedRelationship& relation : in.derived) {
      if (!takes(relation.kind) || relation.source < first) continue;
      if (relation.source >= n || relation.target >= n) return StorageError::invalid();
      *out++ = {relation.source, relation.target};
    }
    cut_at(edges, out);
  }
  if (in.pairs != nullptr) {
    auto* out = room_for(edges, in.pairs->size());
    for (const auto& [element, general] : *in.pairs) {
      if (element < first) continue;
      if (element >= n || general >= n) return StorageError::invalid();
      *out++ = {element, general};
    }
    cut_at(edges, out);
  }
  return edges;
}

// In builds with assertions, an updated closure is compared with the one a
// search of its edges makes.
template <typename Search>
void check_update([[maybe_unused]] const SupertypeClosure& updated, [[maybe_unused]] Search&& search) {
#ifndef NDEBUG
  auto searched = search();
  if (!searched.ok() || !updated.same_search(searched.value())) {
    throw index::InternalError("an updated supertype closure differs from a search of its edges");
  }
#endif
}

}  // namespace

Indexed<SupertypeClosure> build_supertype_closure(ClosureKind kind, const ClosureInputs& in, bool follow_aliases) {
  const std::size_t size = in.elements.size();
  if (size > UINT32_MAX - 3) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  // Over a frozen library only the later elements' edges are gathered.
  const std::uint32_t first = in.base != nullptr ? in.base->element_count() : in.first_element;
  auto gathered = gather_closure_edges(kind, in, follow_aliases, first);
  if (!gathered.ok()) return gathered.error();
  EdgeList edges = std::move(gathered).value();
  // The rows of the edges over `nodes` nodes. A closure handed in (the
  // previous iteration's, else the alternate) that keeps the edges it was
  // counted from, gathered for the same closure, gives its rows where the
  // edges stand: only the rows of the sources whose edges differ are
  // counted again.
  const auto count_rows = [&](std::uint32_t nodes) -> index::CompressedGraph {
    for (const SupertypeClosure* candidate : {in.previous, in.alternate}) {
      if (candidate == nullptr) continue;
      const SupertypeClosure::Gathered* const was = candidate->gathered_.get();
      if (was == nullptr || was->kind != kind || was->follow_aliases != follow_aliases || was->first != first ||
          was->nodes != nodes || candidate->base_.get() != in.base.get()) {
        continue;
      }
      auto made = index::recompress_unique_graph(nodes, was->edges, candidate->own_rows(), edges);
      if (!made) continue;
#ifndef NDEBUG
      // Builds with checks count every row and compare.
      const index::CompressedGraph counted = index::compress_unique_graph(nodes, edges);
      if (counted.offsets != made->offsets || counted.targets != made->targets) {
        throw index::InternalError("the rows counted again where the edges differ differ from a count of all edges");
      }
#endif
      return std::move(*made);
    }
    return index::compress_unique_graph(nodes, edges);
  };
  // The result keeps the edges its rows were counted from, for the next
  // iteration's closure. Over a frozen library it keeps none: a workspace's
  // edges can be as many as its elements (hundreds of thousands in a deep
  // or large workspace, alive in every closure a build holds), and its few
  // iterations gain little from counting again only what changed.
  const bool keep_edges = in.base == nullptr;
  const auto keeping_edges = [&](SupertypeClosure closure, std::uint32_t nodes) {
    if (!keep_edges) return closure;
    auto kept = std::make_shared<SupertypeClosure::Gathered>();
    kept->kind = kind;
    kept->follow_aliases = follow_aliases;
    kept->first = first;
    kept->nodes = nodes;
    kept->edges = std::move(edges);
    closure.gathered_ = std::move(kept);
    return closure;
  };
  const auto kept_with_edges = [&](Indexed<SupertypeClosure> made, std::uint32_t nodes) -> Indexed<SupertypeClosure> {
    if (!made.ok()) return made;
    return keeping_edges(std::move(made).value(), nodes);
  };
  if (in.base != nullptr) {
    // The edges are counted into rows by source once, numbered from
    // `first`, and the rows serve the comparison, the update and the
    // search alike. They are checked and renumbered in one pass; a library
    // element's edge is reported before a target outside the table.
    bool outside = false;
    for (auto& edge : edges) {
      if (edge.first < first) throw index::InternalError("a library element gained a supertype in a workspace build");
      outside |= edge.second >= n;
      edge.first -= first;
    }
    if (outside) return StorageError::invalid();
    if (edges.size() > UINT32_MAX) return StorageError::capacity();
    const std::uint32_t nodes = n - first;
    index::CompressedGraph later = count_rows(nodes);
    // Most iterations of a fixed point follow the edges of the one before:
    // its closure stands, and the components are not searched again.
    for (const SupertypeClosure* candidate : {in.previous, in.alternate}) {
      if (candidate != nullptr && candidate->extends_with(in.base.get(), n, later)) {
        return keeping_edges(*candidate, nodes);
      }
    }
    for (const SupertypeClosure* candidate : {in.previous, in.alternate}) {
      if (candidate == nullptr) continue;
      if (auto updated = update_closure(*candidate, in.base.get(), n, std::move(later))) {
        check_update(*updated, [&] { return extend_closure(in.base, n, updated->own_rows()); });
        return keeping_edges(std::move(*updated), nodes);
      }
    }
    return kept_with_edges(extend_closure(in.base, n, std::move(later)), nodes);
  }
  if (in.memo != nullptr && in.library != 0 && in.library <= n) {
    // The library's edges come first among the sorted edges and reach
    // only library elements: its part is the memo's.
    std::vector<std::pair<ElementIdx, ElementIdx>> library_edges;
    std::vector<std::pair<ElementIdx, ElementIdx>> later_edges;
    for (const auto& edge : edges) (edge.first < in.library ? library_edges : later_edges).push_back(edge);
    auto base = in.memo->library_closure(kind, in.library, library_edges);
    if (!base.ok()) return base.error();
    if (base.value()) return extend_closure(std::move(base).value(), n, std::move(later_edges));
  }
  if (in.previous != nullptr || in.alternate != nullptr) {
    // The gathered edges lie in the table.
    if (edges.size() > UINT32_MAX) return StorageError::capacity();
    // The edges are counted into rows once, and the rows serve the
    // comparison, the update and the search alike.
    index::CompressedGraph direct = count_rows(n);
    for (const SupertypeClosure* candidate : {in.previous, in.alternate}) {
      if (candidate != nullptr && candidate->extends_with(nullptr, n, direct)) return keeping_edges(*candidate, n);
    }
    // Most name iterations add a few edges to completed components.
    for (const SupertypeClosure* candidate : {in.previous, in.alternate}) {
      if (candidate == nullptr) continue;
      if (auto updated = update_closure(*candidate, nullptr, n, std::move(direct))) {
        check_update(*updated, [&] {
          return closure_from_edges(n, std::vector<std::pair<ElementIdx, ElementIdx>>(edges.begin(), edges.end()));
        });
        return keeping_edges(std::move(*updated), n);
      }
    }
    return kept_with_edges(closure_from_graph(std::move(direct)), n);
  }
  // The gathered edges lie in the table.
  if (edges.size() > UINT32_MAX) return StorageError::capacity();
  return kept_with_edges(closure_from_graph(index::compress_unique_graph(n, edges)), n);
}

Indexed<std::vector<ElementIdx>> later_cycle_elements(ClosureKind kind, const ClosureInputs& inputs,
                                                      bool follow_aliases) {
  const std::uint32_t first = inputs.first_element;
  if (inputs.elements.size() > UINT32_MAX - 3 || first > inputs.elements.size()) return StorageError::invalid();
  auto gathered = gather_closure_edges(kind, inputs, follow_aliases, first);
  if (!gathered.ok()) return gathered.error();
  // The later elements' closure, numbered from `first`: an edge into a
  // leading element leaves every cycle.
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (const auto& [from, to] : gathered.value()) {
    if (to >= first) edges.emplace_back(from - first, to - first);
  }
  // Only the components are needed, not their rows.
  const auto n = static_cast<std::uint32_t>(inputs.elements.size()) - first;
  for (const auto& [from, to] : edges) {
    if (from >= n || to >= n) return StorageError::invalid();
  }
  if (edges.size() > UINT32_MAX) return StorageError::capacity();
  const index::Components components =
      index::strongly_connected_components(index::compress_unique_graph(n, edges));
  std::vector<ElementIdx> cyclic;
  for (std::uint32_t c = 0; c < components.count(); ++c) {
    if (components.cyclic[c] == 0) continue;
    for (const std::uint32_t m : components.members_of(c)) cyclic.push_back(m + first);
  }
  std::sort(cyclic.begin(), cyclic.end());
  return cyclic;
}

namespace {

// `closure_changes` of two closures over different bases: breadth first
// from the elements whose direct supertypes differ over the reversed edges
// of `after` (an element below `first` reaches none).
// (`changed` holds one zero byte per element, and is returned marked.)
std::vector<std::uint8_t> changes_along_subtypes(const SupertypeClosure& before, const SupertypeClosure& after,
                                                 ElementIdx first, std::vector<std::uint8_t> changed) {
  const std::uint32_t n = after.element_count();
  std::vector<ElementIdx> queue;
  for (ElementIdx e = first; e < n; ++e) {
    const auto a = before.direct_supertypes(e);
    const auto b = after.direct_supertypes(e);
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
      changed[e] = 1;
      queue.push_back(e);
    }
  }
  mark_subtypes_reaching(after, first, changed, std::move(queue));
  return changed;
}

}  // namespace

void mark_subtypes_reaching(const SupertypeClosure& closure, ElementIdx first, std::vector<std::uint8_t>& marks,
                            std::vector<ElementIdx> queue) {
  if (queue.empty()) return;
  const auto n = static_cast<std::uint32_t>(marks.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reversed;
  for (ElementIdx e = first; e < n; ++e) {
    for (const ElementIdx s : closure.direct_supertypes(e)) {
      if (s >= first) reversed.emplace_back(s, e);
    }
  }
  const index::CompressedGraph subtypes = index::compress_graph(n, reversed);
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (const ElementIdx sub : subtypes.successors(queue[at])) {
      if (marks[sub] != 0) continue;
      marks[sub] = 1;
      queue.push_back(sub);
    }
  }
}

// The reversed direct rows of a closure that holds its elements itself:
// per element, the elements that have it as a direct supertype. One per
// thread, for the rows it was last brought up to date with: the closures
// of a fixed point's iterations differ in a few rows, and the table is
// patched where they differ rather than made again. It is kept as the
// lists of the rows it was made from, in which the sources whose rows
// changed since are passed over, and those sources' rows as they are now,
// reversed apart: a patch costs what changed, and a walk that visits an
// element reads both. Once too many rows changed, it is made again.
struct SupertypeClosure::Subtypes {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // The rows the table stands for, while a closure still holds them.
  std::weak_ptr<const Rows> rows;
  std::uint32_t nodes = 0;
  // The lists of the rows the table was made from, each ascending.
  std::vector<std::uint32_t> offsets{0};
  std::vector<ElementIdx> sources;
  // Per element, 1 when its row may differ from the one the lists were
  // made from; those elements, in the order they were marked.
  std::vector<std::uint8_t> moved;
  std::vector<ElementIdx> moved_list;
  // The rows of the moved elements as they are now, as (supertype, source)
  // pairs chained per supertype: per supertype the last of its pairs
  // (`kNone` for one none leads to), per pair the one before it of the
  // same supertype.
  std::vector<std::pair<ElementIdx, ElementIdx>> moved_pairs;
  std::vector<std::uint32_t> before_pair;
  std::vector<std::uint32_t> first_moved;
  // Scratch of the patches and walks.
  std::vector<std::uint32_t> changed_rows;
  EpochMarks marks;
  std::vector<ElementIdx> queue;

  // Calls `visit` with every subtype of `e`, in no particular order.
  template <typename Visit>
  void for_each_subtype(ElementIdx e, Visit&& visit) const {
    for (std::uint32_t at = offsets[e]; at < offsets[e + 1]; ++at) {
      if (moved[sources[at]] == 0) visit(sources[at]);
    }
    for (std::uint32_t at = first_moved[e]; at != kNone; at = before_pair[at]) visit(moved_pairs[at].second);
  }
  void make(const index::CompressedGraph& direct);
  // False, and nothing changed, when too many rows have moved since the
  // lists were made.
  bool patch(const index::CompressedGraph& now, std::span<const std::uint32_t> changed);

  static Subtypes& local() {
    thread_local Subtypes subtypes;
    return subtypes;
  }
};

namespace {

// Appends to `out` the nodes from `start` on whose rows differ between two
// tables over the same nodes, ascending; false once more than `most` do
// (what was appended then stands). Most rows stand, in long runs: a run of
// rows whose offsets are all moved by the same amount holds rows of the
// same sizes, and is passed over at once when its targets are the same
// too. The rows of the other runs are compared one by one.
bool differing_rows(const index::CompressedGraph& was_rows, const index::CompressedGraph& now_rows,
                    std::uint32_t start, std::size_t most, std::vector<std::uint32_t>& out) {
  const std::uint32_t n = now_rows.node_count();
  const std::vector<ElementIdx>& was = was_rows.targets;
  const std::vector<ElementIdx>& now = now_rows.targets;
  const std::uint32_t* const was_at = was_rows.offsets.data();
  const std::uint32_t* const now_at = now_rows.offsets.data();
  constexpr std::uint32_t kRun = kRowRun;
  std::size_t found = 0;
  for (std::uint32_t v0 = start; v0 < n; v0 += std::min(kRun, n - v0)) {
    const std::uint32_t rows = std::min(kRun, n - v0);
    bool alike = true;
    if (rows == kRun) {
      alike = same_row_sizes(was_at + v0, now_at + v0);
    } else {
      const std::uint32_t shift = now_at[v0] - was_at[v0];
      for (std::uint32_t k = 1; k <= rows; ++k) alike &= now_at[v0 + k] - was_at[v0 + k] == shift;
    }
    if (alike &&
        std::equal(was.begin() + was_at[v0], was.begin() + was_at[v0 + rows], now.begin() + now_at[v0])) {
      continue;
    }
    for (std::uint32_t v = v0; v < v0 + rows; ++v) {
      const std::uint32_t from = was_at[v];
      const std::uint32_t size = was_at[v + 1] - from;
      const std::uint32_t other = now_at[v];
      bool differs = now_at[v + 1] - other != size;
      for (std::uint32_t k = 0; k < size && !differs; ++k) differs = was[from + k] != now[other + k];
      if (!differs) continue;
      if (++found > most) return false;
      out.push_back(v);
    }
  }
  return true;
}

// Past this share of the rows differing (one in `kPatchShare`), the
// subtypes are made again rather than patched.
constexpr std::uint32_t kPatchShare = 8;
// A pass over fewer components than this from the lowest changed one
// costs less than bringing the subtypes up to date and walking them.
constexpr std::uint32_t kShortPass = 2048;

}  // namespace

void SupertypeClosure::Subtypes::make(const index::CompressedGraph& direct) {
  const std::uint32_t n = direct.node_count();
  for (const ElementIdx e : moved_list) moved[e] = 0;
  moved_list.clear();
  for (const auto& pair : moved_pairs) first_moved[pair.first] = kNone;
  moved_pairs.clear();
  before_pair.clear();
  if (nodes != n || moved.size() != n) {
    moved.assign(n, 0);
    first_moved.assign(n, kNone);
  }
  nodes = n;
  // Counted per supertype one place up, then written by source in
  // ascending order, so that every list ascends: the start of the list
  // after each serves as its cursor, and stands at its end once it is
  // written.
  offsets.assign(std::size_t{n} + 2, 0);
  for (const ElementIdx to : direct.targets) ++offsets[to + 2];
  for (std::uint32_t e = 1; e <= n; ++e) offsets[e + 1] += offsets[e];
  sources.resize(direct.targets.size());
  std::uint32_t* const cursor = offsets.data() + 1;
  const std::uint32_t* const rows = direct.offsets.data();
  const ElementIdx* const targets = direct.targets.data();
  for (ElementIdx v = 0; v < n; ++v) {
    for (std::uint32_t at = rows[v]; at < rows[v + 1]; ++at) sources[cursor[targets[at]]++] = v;
  }
  offsets.pop_back();
}

bool SupertypeClosure::Subtypes::patch(const index::CompressedGraph& now, std::span<const std::uint32_t> changed) {
  std::size_t more = 0;
  for (const std::uint32_t v : changed) more += moved[v] == 0 ? 1 : 0;
  if (moved_list.size() + more > nodes / kPatchShare) return false;
  for (const std::uint32_t v : changed) {
    if (moved[v] != 0) continue;
    moved[v] = 1;
    moved_list.push_back(v);
  }
  // The moved rows are reversed again as a whole: they are few.
  for (const auto& pair : moved_pairs) first_moved[pair.first] = kNone;
  moved_pairs.clear();
  before_pair.clear();
  for (const ElementIdx v : moved_list) {
    for (const ElementIdx to : now.successors(v)) {
      before_pair.push_back(first_moved[to]);
      first_moved[to] = static_cast<std::uint32_t>(moved_pairs.size());
      moved_pairs.emplace_back(to, v);
    }
  }
  return true;
}

SupertypeClosure::Subtypes* SupertypeClosure::subtypes(const SupertypeClosure* was,
                                                       std::span<const std::uint32_t> changed) const {
  if (base_ != nullptr || known_ != 0) return nullptr;
  Subtypes& subtypes = Subtypes::local();
  const std::shared_ptr<const Rows> last = subtypes.rows.lock();
  if (last == rows_) return &subtypes;
  const index::CompressedGraph& now = rows_->direct;
  const std::uint32_t n = now.node_count();
  bool patched = false;
  if (last != nullptr && subtypes.nodes == n && last->direct.node_count() == n) {
    // The rows that differ from those the table stands for: handed in when
    // they were compared with those already.
    if (was == nullptr || was->rows_ != last) {
      subtypes.changed_rows.clear();
      if (differing_rows(last->direct, now, 0, n / kPatchShare, subtypes.changed_rows)) {
        patched = subtypes.patch(now, subtypes.changed_rows);
      }
    } else {
      patched = subtypes.patch(now, changed);
    }
  }
  if (!patched) subtypes.make(now);
  subtypes.rows = rows_;
#ifndef NDEBUG
  // Builds with checks make the lists afresh and compare.
  Subtypes made;
  made.make(now);
  std::vector<ElementIdx> listed;
  for (ElementIdx e = 0; e < n; ++e) {
    listed.clear();
    subtypes.for_each_subtype(e, [&](ElementIdx sub) { listed.push_back(sub); });
    std::sort(listed.begin(), listed.end());
    const auto fresh = std::span<const ElementIdx>(made.sources.data() + made.offsets[e],
                                                   made.offsets[e + 1] - made.offsets[e]);
    if (!std::equal(listed.begin(), listed.end(), fresh.begin(), fresh.end())) {
      throw index::InternalError("the patched subtypes of a closure differ from its reversed rows");
    }
  }
#endif
  return &subtypes;
}

bool mark_reaching_by_subtypes(const SupertypeClosure& closure, ElementIdx first, std::span<const ElementIdx> seeds,
                               std::vector<std::uint8_t>& marks) {
  const std::uint32_t count = closure.component_count();
  const std::uint32_t n = closure.element_count();
  if (closure.base_ != nullptr || closure.known_ != 0) return false;
  std::uint32_t lowest = count;
  for (const ElementIdx e : seeds) {
    if (e >= first && e < n) lowest = std::min(lowest, closure.component_of(e));
  }
  if (lowest == count) return true;
  if (count - lowest < kShortPass) return false;
  SupertypeClosure::Subtypes* const found = closure.subtypes(nullptr, {});
  if (found == nullptr) return false;
  SupertypeClosure::Subtypes& subtypes = *found;
  // Every element walked is marked in the walk's own marks: those given may
  // hold elements that reach no seed, whose subtypes are walked all the
  // same. An element is marked in `marks` with its component when the
  // component's first member is not below `first`, as the pass marks it.
  EpochMarks& seen = subtypes.marks;
  seen.reserve(n);
  seen.clear();
  std::vector<ElementIdx>& queue = subtypes.queue;
  queue.clear();
  for (const ElementIdx e : seeds) {
    if (e >= first && e < n && seen.mark(e)) queue.push_back(e);
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    subtypes.for_each_subtype(queue[at], [&](ElementIdx sub) {
      if (seen.mark(sub)) queue.push_back(sub);
    });
  }
  for (const ElementIdx e : queue) {
    if (e < first || e >= marks.size()) continue;
    if (closure.component_members(closure.component_of(e)).front() < first) continue;
    marks[e] = 1;
  }
  return true;
}

bool closure_changes_stay_above(const SupertypeClosure* before, const SupertypeClosure& after,
                                ElementIdx first) noexcept {
  const std::uint32_t n = after.element_count();
  return before != nullptr && before->element_count() == n && first <= n;
}

std::vector<std::uint8_t> closure_changes(const SupertypeClosure* before, const SupertypeClosure& after,
                                          ElementIdx first) {
  return closure_changes(before, after, first, {});
}

std::vector<std::uint8_t> closure_changes(const SupertypeClosure* before, const SupertypeClosure& after,
                                          ElementIdx first, std::vector<std::uint8_t>&& room) {
  const std::uint32_t n = after.element_count();
  std::vector<std::uint8_t> changed;
  if (room.size() == n) {
    changed = std::move(room);
#ifndef NDEBUG
    if (std::any_of(changed.begin(), changed.end(), [](std::uint8_t mark) { return mark != 0; })) {
      throw index::InternalError("closure_changes: the room handed holds a mark");
    }
#endif
  } else {
    changed.assign(n, 0);
  }
  if (!closure_changes_stay_above(before, after, first)) {
    std::fill(changed.begin(), changed.end(), 1);
    return changed;
  }
  // Two closures over the same base differ in their own rows only; those
  // are compared as they are stored.
  const std::uint32_t known = after.known_;
  const bool shared = before->base_ == after.base_ && before->known_ == known;
  const ElementIdx start = shared ? std::max(first, known) : first;
  const SupertypeClosure::Rows& was_rows = *before->rows_;
  const SupertypeClosure::Rows& now_rows = *after.rows_;
  // A copy shares its rows with what it was copied from.
  if (shared && (&was_rows == &now_rows || (was_rows.direct.offsets == now_rows.direct.offsets &&
                                            was_rows.direct.targets == now_rows.direct.targets))) {
    return changed;
  }
  if (!shared) return changes_along_subtypes(*before, after, first, std::move(changed));
  std::vector<std::uint32_t> rows_changed;
  rows_changed.reserve(64);
  differing_rows(was_rows.direct, now_rows.direct, start - known, std::numeric_limits<std::size_t>::max(),
                 rows_changed);
  if (rows_changed.empty()) return changed;
  const std::uint32_t own = after.known_components_;
  const std::uint32_t count = after.own_component_count();
  // The first own component with a changed member: no component before it
  // reaches one (every component comes after those it reaches).
  std::uint32_t lowest = count;
  for (const std::uint32_t v : rows_changed) lowest = std::min(lowest, after.own_component(v));
  // Everything that reaches a changed element, in one pass over the own
  // components in the order the search completed them: a component comes
  // after every component it reaches, so it reaches a changed element when
  // one of its members changed or a component it reaches does. A base
  // component reaches no own element, and an element below `first` none at
  // or above it, so no path to a changed element leads through either.
  // The members of the components that do are marked from `start` on as
  // the pass finds them; the others are unmarked already.
  const auto pass = [&](std::vector<std::uint8_t>& marks) {
    // Per own component from the lowest changed one on, whether it reaches
    // a changed element: marked first for the components of the changed
    // elements themselves.
    std::vector<std::uint8_t> reaches(count - lowest, 0);
    for (const std::uint32_t v : rows_changed) reaches[after.own_component(v) - lowest] = 1;
    const std::uint32_t* const offsets = now_rows.successor_offsets.data();
    const std::uint32_t* const successors = now_rows.successors.data();
    const std::uint32_t from = own + lowest;
    for (std::uint32_t local = lowest; local < count; ++local) {
      if (reaches[local - lowest] == 0) {
        for (std::uint32_t at = offsets[local]; at < offsets[local + 1]; ++at) {
          const std::uint32_t d = successors[at];
          if (d >= from && reaches[d - from] != 0) {
            reaches[local - lowest] = 1;
            break;
          }
        }
        if (reaches[local - lowest] == 0) continue;
      }
      for (const ElementIdx m : after.own_members(local)) {
        if (m >= start) marks[m] = 1;
      }
    }
  };
  // From far below the last component, a walk over the subtypes of the
  // changed elements costs what it marks instead (and the same elements
  // reach them: a component's members reach each other). Elements below
  // `start` are walked through unmarked, as the pass reads their
  // components. Where the rows were compared from the first on, the
  // subtypes, when they stand for the rows of `before`, are patched with
  // the rows found to differ.
  SupertypeClosure::Subtypes* const subtypes =
      count - lowest < kShortPass ? nullptr
      : start == 0               ? after.subtypes(before, rows_changed)
                                 : after.subtypes(nullptr, {});
  if (subtypes == nullptr) {
    pass(changed);
    return changed;
  }
  std::vector<ElementIdx>& queue = subtypes->queue;
  queue.clear();
  for (const std::uint32_t v : rows_changed) {
    changed[v] = 1;
    queue.push_back(v);
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    subtypes->for_each_subtype(queue[at], [&](ElementIdx sub) {
      if (changed[sub] != 0) return;
      changed[sub] = sub >= start ? 1 : 2;
      queue.push_back(sub);
    });
  }
  for (const ElementIdx e : queue) {
    if (e < start) changed[e] = 0;
  }
#ifndef NDEBUG
  // Builds with checks make the pass as well and compare.
  std::vector<std::uint8_t> passed(n, 0);
  pass(passed);
  if (passed != changed) throw index::InternalError("closure_changes: the walk over the subtypes differs from the pass");
#endif
  return changed;
}

Indexed<EndFeatureEdges> gather_end_feature_edges(const lower::LoweredTables& tables,
                                                  std::span<const ReferenceOutcome> outcomes,
                                                  std::span<const ImpliedRelationship> derived) {
  if (outcomes.size() != tables.references.size()) return StorageError::invalid();
  const auto takes = end_features_follow;
  EndFeatureEdges edges;
  // Room for every row that may give a pair: most do, and the list then
  // grows without being moved.
  edges.generals.reserve(tables.references.size() + derived.size());
  for (std::size_t r = 0; r < tables.references.size(); ++r) {
    const lower::ReferenceRow& row = tables.references[r];
    if (!takes(row.kind) || !outcomes[r].is_resolved()) continue;
    edges.generals.emplace_back(row.element, outcomes[r].target);
    if (row.kind == ReferenceKind::Redefinition) edges.redefinitions.emplace_back(row.element, outcomes[r].target);
  }
  for (const ImpliedRelationship& relation : derived) {
    if (takes(relation.kind)) edges.generals.emplace_back(relation.source, relation.target);
  }
  return edges;
}

std::vector<ImpliedRelationship> end_redefinitions_as_relationships(const std::vector<RelationEdge>& found) {
  std::vector<ImpliedRelationship> result;
  result.reserve(found.size());
  for (const RelationEdge& edge : found) {
    result.push_back(ImpliedRelationship{ReferenceKind::Redefinition, edge.source, edge.target});
  }
  normalize_implied_relationships(result);
  return result;
}

Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(const lower::LoweredTables& tables,
                                                                    const EndFeatureEdges& edges) {
  std::vector<ImpliedRelationship> result;
  if (tables.ownership_links.empty()) return result;
  if (tables.elements.size() > UINT32_MAX) return StorageError::capacity();
  const index::PairSet redefinitions(edges.redefinitions.begin(), edges.redefinitions.end());
  auto found = index::resolve_end_features(static_cast<std::uint32_t>(tables.elements.size()),
                                           tables.ownership_links, edges.generals, redefinitions);
  if (!found.ok()) return found.error();
  return end_redefinitions_as_relationships(found.value());
}


namespace {

// The library's pairs and the later ones, each in their order.
struct SplitEndFeatureEdges {
  std::vector<std::pair<ElementIdx, ElementIdx>> library_pairs;
  index::EdgePairs later_pairs;
  std::vector<std::pair<ElementIdx, ElementIdx>> library_redefinitions;
  index::PairSet later_redefinitions;
};

SplitEndFeatureEdges split_end_feature_edges(const EndFeatureEdges& edges, std::uint32_t library) {
  SplitEndFeatureEdges split;
  // The library's pairs lead: room for all of them at once.
  split.library_pairs.reserve(edges.generals.size());
  for (const auto& pair : edges.generals) {
    (pair.first < library ? split.library_pairs : split.later_pairs).push_back(pair);
  }
  for (const auto& pair : edges.redefinitions) {
    if (pair.first < library) split.library_redefinitions.push_back(pair);
    else split.later_redefinitions.insert(pair);
  }
  auto& library_redefinitions = split.library_redefinitions;
  std::sort(library_redefinitions.begin(), library_redefinitions.end());
  library_redefinitions.erase(std::unique(library_redefinitions.begin(), library_redefinitions.end()),
                              library_redefinitions.end());
  return split;
}

}  // namespace

Indexed<std::shared_ptr<const index::EndFeatureBase>> library_end_feature_base(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, LibraryMemo& memo, std::uint32_t library,
    const index::LaterEndWalk* walked) {
  if (library == 0 || tables.ownership_links.empty() || tables.elements.size() > UINT32_MAX ||
      library > tables.elements.size()) {
    return std::shared_ptr<const index::EndFeatureBase>();
  }
  auto edges = gather_end_feature_edges(tables, outcomes, derived);
  if (!edges.ok()) return edges.error();
  const SplitEndFeatureEdges split = split_end_feature_edges(edges.value(), library);
  return memo.library_end_features(library, tables.ownership_links, split.library_pairs, split.library_redefinitions,
                                   walked);
}

namespace {

// The end-feature pairs of the references from `first_reference` and of
// `derived`, and the redefinitions among those references: every source at
// or past `first` (one before it is a broken invariant).
struct LaterEndFeaturePairs {
  index::EdgePairs pairs;
  index::PairSet redefinitions;
};

Indexed<LaterEndFeaturePairs> later_end_feature_pairs(const lower::LoweredTables& tables,
                                                      std::span<const ReferenceOutcome> outcomes,
                                                      std::uint32_t first_reference,
                                                      std::span<const ImpliedRelationship> derived, std::uint32_t first) {
  LaterEndFeaturePairs later;
  for (std::size_t r = first_reference; r < tables.references.size(); ++r) {
    const lower::ReferenceRow& row = tables.references[r];
    if (!end_features_follow(row.kind) || !outcomes[r].is_resolved()) continue;
    if (row.element < first) return StorageError::invalid();
    later.pairs.emplace_back(row.element, outcomes[r].target);
    if (row.kind == ReferenceKind::Redefinition) later.redefinitions.insert({row.element, outcomes[r].target});
  }
  for (const ImpliedRelationship& relation : derived) {
    if (!end_features_follow(relation.kind)) continue;
    if (relation.source < first) return StorageError::invalid();
    later.pairs.emplace_back(relation.source, relation.target);
  }
  return later;
}

}  // namespace

Indexed<std::vector<ImpliedRelationship>> end_feature_relationships_from(
    const index::EndFeatureBase& base, const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::uint32_t first_reference, std::span<const ImpliedRelationship> derived) {
  if (tables.ownership_links.empty()) return std::vector<ImpliedRelationship>{};
  if (outcomes.size() != tables.references.size() || first_reference > tables.references.size() ||
      tables.elements.size() > UINT32_MAX) {
    return StorageError::invalid();
  }
  auto later = later_end_feature_pairs(tables, outcomes, first_reference, derived, base.first);
  if (!later.ok()) return later.error();
  auto found = index::resolve_end_features_from(base, static_cast<std::uint32_t>(tables.elements.size()),
                                                tables.ownership_links, std::move(later.value().pairs),
                                                later.value().redefinitions);
  if (!found.ok()) return found.error();
  return end_redefinitions_as_relationships(found.value());
}

Indexed<std::vector<ImpliedRelationship>> end_feature_relationships_kept(
    const std::shared_ptr<const index::EndFeatureBase>& base, const lower::LoweredTables& tables,
    std::span<const ReferenceOutcome> outcomes, std::uint32_t first_reference,
    std::span<const ImpliedRelationship> derived, std::shared_ptr<const index::LaterEndWalk>& kept) {
  if (tables.ownership_links.empty()) return std::vector<ImpliedRelationship>{};
  if (base == nullptr || outcomes.size() != tables.references.size() || first_reference > tables.references.size() ||
      tables.elements.size() > UINT32_MAX) {
    return StorageError::invalid();
  }
  auto later = later_end_feature_pairs(tables, outcomes, first_reference, derived, base->first);
  if (!later.ok()) return later.error();
  index::EdgePairs& later_pairs = later.value().pairs;
  index::PairSet& later_redefinitions = later.value().redefinitions;
  const auto n = static_cast<std::uint32_t>(tables.elements.size());
  if (kept == nullptr || !kept->reads(base.get(), n, tables.ownership_links, later_pairs, later_redefinitions)) {
    auto walked = index::walk_later_end_features(base, n, tables.ownership_links, std::move(later_pairs),
                                                 std::move(later_redefinitions));
    if (!walked.ok()) return walked.error();
    kept = std::make_shared<const index::LaterEndWalk>(std::move(walked).value());
  }
  std::vector<ImpliedRelationship> result = end_redefinitions_as_relationships(kept->sorted_edges());
#ifndef NDEBUG
  // In builds with checks, the walk kept gives what a walk from the base
  // gives.
  auto walked = end_feature_relationships_from(*base, tables, outcomes, first_reference, derived);
  if (!walked.ok() || walked.value() != result) {
    throw index::InternalError("end features: the kept walk from the base differs from a walk from it");
  }
#endif
  return result;
}

Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(const lower::LoweredTables& tables,
                                                                    const EndFeatureEdges& edges, LibraryMemo* memo,
                                                                    std::uint32_t library) {
  if (memo == nullptr || library == 0 || tables.ownership_links.empty() || tables.elements.size() > UINT32_MAX ||
      library > tables.elements.size()) {
    return end_feature_relationships(tables, edges);
  }
  SplitEndFeatureEdges split = split_end_feature_edges(edges, library);
  auto base = memo->library_end_features(library, tables.ownership_links, split.library_pairs,
                                         split.library_redefinitions);
  if (!base.ok()) return base.error();
  if (!base.value()) return end_feature_relationships(tables, edges);
  auto later_pairs = std::move(split.later_pairs);
  const auto& later_redefinitions = split.later_redefinitions;
  auto found = index::resolve_end_features_from(*base.value(), static_cast<std::uint32_t>(tables.elements.size()),
                                                tables.ownership_links, std::move(later_pairs), later_redefinitions);
  if (!found.ok()) return found.error();
  return end_redefinitions_as_relationships(found.value());
}

Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(const lower::LoweredTables& tables,
                                                                    std::span<const ReferenceOutcome> outcomes,
                                                                    std::span<const ImpliedRelationship> derived,
                                                                    LibraryMemo* memo, std::uint32_t library) {
  if (tables.ownership_links.empty()) return std::vector<ImpliedRelationship>{};
  auto edges = gather_end_feature_edges(tables, outcomes, derived);
  if (!edges.ok()) return edges.error();
  return end_feature_relationships(tables, edges.value(), memo, library);
}

}  // namespace velmar::sysml_resolution::resolve
