// The implied redefinitions that need settled names: parameters by
// position, inherited results and objectives, and the arguments of
// constructor expressions.
//
// Each pass walks the elements of a range. Over the workspace's range the
// general types of an element may be library elements, whose parameter
// lists, inherited members and feature lists the pass over the library's
// range left (the library's general types never lead out of the library).

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "resolve/pass_support.hpp"
#include "core/graph.hpp"
#include "lower/kinds.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/inherited_members.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using pass_support::has_element;
using pass_support::in_details;
using pass_support::kind_conforms;
using pass_support::range_or_whole;
using pass_support::RangeSlots;

// Per element of the range its generals in first-occurrence order, no
// repeats: one flat table whose row `e - first` is element e's, so that the
// pass makes no list per element. A pair whose source is outside the range
// belongs to another part of the model. Outside the unnamed namespace: the
// memos' states, declared in the header, hold these lists.
class GeneralLists {
 public:
  GeneralLists() = default;
  GeneralLists(ElementIdx first, std::vector<std::uint32_t> starts, std::vector<ElementIdx> values)
      : first_(first), starts_(std::move(starts)), values_(std::move(values)) {}
  [[nodiscard]] [[gnu::always_inline]] std::span<const ElementIdx> at(ElementIdx e) const {
    if (e < first_ || e - first_ + 1 >= starts_.size()) [[unlikely]] outside();
    const std::uint32_t row = e - first_;
    return std::span<const ElementIdx>(values_.data() + starts_[row], starts_[row + 1] - starts_[row]);
  }
  // Row `local` (element `first + local`) where a loop over the table's own
  // rows knows it lies in the table: no bounds test per row.
  [[nodiscard]] [[gnu::always_inline]] std::span<const ElementIdx> row(std::size_t local) const {
    return std::span<const ElementIdx>(values_.data() + starts_[local], starts_[local + 1] - starts_[local]);
  }
  // Each row ascending (its entries are distinct).
  void sort_rows() {
    for (std::size_t row = 0; row + 1 < starts_.size(); ++row) {
      if (starts_[row + 1] - starts_[row] < 2) continue;
      // A row holds an element's few generals.
      index::sort_short_row(values_.data() + starts_[row], values_.data() + starts_[row + 1]);
    }
  }
  [[nodiscard]] std::size_t size() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }
  // The flat layout, rows counted from the first element.
  [[nodiscard]] std::span<const std::uint32_t> starts() const noexcept { return starts_; }
  [[nodiscard]] std::span<const ElementIdx> values() const noexcept { return values_; }
  [[nodiscard]] GeneralSets sets() && { return GeneralSets(std::move(starts_), std::move(values_)); }

 private:
  // Out of line, so that the lookup itself stays small enough to inline.
  [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void outside() {
    throw index::InternalError("a pass over part of the model met an element outside that part");
  }
  ElementIdx first_ = 0;
  std::vector<std::uint32_t> starts_;
  std::vector<ElementIdx> values_;
};

namespace {

Indexed<GeneralLists> general_lists_in(std::size_t n, const PassRange& range, const GeneralizationPairs& pairs) {
  const ElementIdx first = range.elements.begin;
  const std::size_t size = range.elements.size();
  if (pairs.size() > UINT32_MAX) return StorageError::capacity();
  // Counted, placed in pair order, then each row kept to its first
  // occurrences (rows are short: a scan of the row kept so far is cheap).
  // `starts[i + 1]` counts row i, then holds where it starts, and moves to
  // where it ends as its generals are placed. A source below the range
  // wraps past its size.
  std::vector<std::uint32_t> starts(size + 1, 0);
  const bool inside = range.elements.end <= n;
  for (const auto& [s, g] : pairs) {
    const std::size_t local = static_cast<ElementIdx>(s - first);
    if (local < size && inside) {
      ++starts[local + 1];
    } else if (s >= n) {
      return StorageError::invalid();
    } else if (local < size) {
      ++starts[local + 1];
    }
  }
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t count = starts[i + 1];
    starts[i + 1] = start;
    start += count;
  }
  std::vector<ElementIdx> values(start);
  for (const auto& [s, g] : pairs) {
    const std::size_t local = static_cast<ElementIdx>(s - first);
    if (local < size) values[starts[local + 1]++] = g;
  }
  std::uint32_t kept = 0;
  std::uint32_t begin = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t end = starts[i + 1];
    starts[i] = kept;
    if (end - begin == 1) {
      values[kept++] = values[begin];
    } else if (end - begin == 2) {
      const ElementIdx a = values[begin];
      const ElementIdx b = values[begin + 1];
      values[kept++] = a;
      if (b != a) values[kept++] = b;
    } else {
      for (std::uint32_t j = begin; j < end; ++j) {
        const ElementIdx g = values[j];
        std::uint32_t k = starts[i];
        while (k < kept && values[k] != g) ++k;
        if (k == kept) values[kept++] = g;
      }
    }
    begin = end;
  }
  starts[size] = kept;
  values.resize(kept);
  return GeneralLists(first, std::move(starts), std::move(values));
}

// Per element of the range its generals ascending and distinct (row
// e - first).
Indexed<GeneralSets> general_sets_in(std::size_t n, const PassRange& range, const GeneralizationPairs& pairs) {
  auto lists = general_lists_in(n, range, pairs);
  if (!lists.ok()) return lists.error();
  lists.value().sort_rows();
  return std::move(lists.value()).sets();
}

// A walk of inherited members that a pass reads only at the general types
// of a few elements of the range (it keeps no walk for later ranges) is
// made over the part of the range those read: the generals and their
// ancestors, and the elements that declare a member the part looks up (its
// own, the members it redefines, the results of its library generals).
// The rest of the range is walked empty, and the walk ends with the part's
// last element. The part's results are those of the whole walk when no
// finishing order of the part can change them: the part has no cycle, no
// member is declared twice in it, and every member an element looks up
// that another element of the part declares is declared by one of its
// ancestors (finished before it in any order). Otherwise no narrowed input
// is made.
//
// The part's elements are walked alone, in their order: each takes the
// next position from the range's first on (a general in the range is
// named by its position; one before the range stands as it is). The rest
// of the range is never read, as no element of the part has a general
// there; walking it empty would cost a step per element of the range.
struct NarrowedWalk {
  std::vector<std::vector<std::uint32_t>> sets;
  DeclaredMembers declared;
  // The walk ends past the last position.
  ElementIdx end = 0;
  ElementIdx first = 0;
  // The part's elements, ascending: position `first + k` is element k's.
  std::vector<ElementIdx> elements;
  // Where the walk holds the result of `e`: its own index before the
  // range, its position in the part, or past the walk (no result).
  [[nodiscard]] ElementIdx position(ElementIdx e) const {
    if (e < first) return e;
    const auto at = std::lower_bound(elements.begin(), elements.end(), e);
    if (at == elements.end() || *at != e) return UINT32_MAX;
    return first + static_cast<ElementIdx>(at - elements.begin());
  }
};

template <typename Generals>
std::optional<NarrowedWalk> narrowed_walk(ElementIdx first, std::size_t size, const Generals& generals_of,
                                          const DeclaredMembers& declared, const RedefinitionPairs& pairs,
                                          const InheritedWalk* library, std::span<const ElementIdx> reads) {
  const auto in_range = [&](ElementIdx e) { return e >= first && e - first < size; };
  // The declarer of each member; a member declared twice is marked, and a
  // part that looks it up is not narrowed.
  constexpr std::uint32_t kNone = UINT32_MAX;
  constexpr std::uint32_t kSeveral = UINT32_MAX - 1;
  // (member, declarer) by member: the members declared in the range are
  // few beside the model's elements, which a slot per member would span.
  std::vector<std::pair<ElementIdx, std::uint32_t>> declarers;
  for (std::uint32_t i = 0; i < size; ++i) {
    if (declared.declared[i]) declarers.emplace_back(*declared.declared[i], i);
  }
  std::sort(declarers.begin(), declarers.end());
  std::size_t kept_declarers = 0;
  for (std::size_t at = 0; at < declarers.size(); ++at) {
    if (kept_declarers != 0 && declarers[kept_declarers - 1].first == declarers[at].first) {
      declarers[kept_declarers - 1].second = kSeveral;
    } else {
      declarers[kept_declarers++] = declarers[at];
    }
  }
  declarers.resize(kept_declarers);
  const auto declarer_of = [&](ElementIdx member) {
    const auto at = std::lower_bound(declarers.begin(), declarers.end(), std::pair<ElementIdx, std::uint32_t>(member, 0));
    return at != declarers.end() && at->first == member ? at->second : kNone;
  };
  std::vector<std::uint8_t> in_part(size, 0);
  std::vector<std::uint32_t> part;
  const auto add = [&](ElementIdx e) {
    if (!in_range(e) || in_part[e - first] != 0) return;
    in_part[e - first] = 1;
    part.push_back(e - first);
  };
  bool several = false;
  const auto add_declarers = [&](ElementIdx member) {
    const std::uint32_t local = declarer_of(member);
    if (local == kSeveral) several = true;
    if (local < size) add(first + local);
  };
  // The members an element looks up besides those of its generals' results.
  const auto for_each_key = [&](std::uint32_t local, auto&& visit) {
    for (const ElementIdx g : generals_of(local)) {
      if (g >= first || library == nullptr) continue;
      const InheritedMember* r = library->result(g);
      if (r != nullptr && r->tag == InheritedMember::Tag::Unique) visit(r->member);
    }
    if (!declared.declared[local]) return;
    const ElementIdx v = *declared.declared[local];
    visit(v);
    for (auto it = pairs.lower_bound({v, 0}); it != pairs.end() && it->first == v; ++it) {
      if (it->second != v) visit(it->second);
    }
  };
  for (const ElementIdx e : reads) add(e);
  for (std::size_t at = 0; at < part.size(); ++at) {
    const std::uint32_t local = part[at];
    for (const ElementIdx g : generals_of(local)) add(g);
    for_each_key(local, add_declarers);
  }
  if (several) return std::nullopt;
  std::sort(part.begin(), part.end());
  // No cycle: a search of the part that meets an element still open stops.
  std::vector<std::uint8_t> state(size, 0);  // 0 new, 1 open, 2 done
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  for (const std::uint32_t root : part) {
    if (state[root] != 0) continue;
    stack.emplace_back(root, 0);
    state[root] = 1;
    while (!stack.empty()) {
      auto& [local, next] = stack.back();
      const auto direct = generals_of(local);
      if (next < direct.size()) {
        const ElementIdx g = direct[next++];
        if (!in_range(g) || g - first == local) continue;
        if (state[g - first] == 1) return std::nullopt;
        if (state[g - first] == 0) {
          state[g - first] = 1;
          stack.emplace_back(g - first, 0);
        }
        continue;
      }
      state[local] = 2;
      stack.pop_back();
    }
  }
  std::vector<std::uint32_t> marks(size, 0);
  std::uint32_t walk = 0;
  std::vector<std::uint32_t> queue;
  const auto is_ancestor = [&](std::uint32_t of, std::uint32_t ancestor) {
    ++walk;
    queue.assign(1, of);
    marks[of] = walk;
    for (std::size_t at = 0; at < queue.size(); ++at) {
      for (const ElementIdx g : generals_of(queue[at])) {
        if (!in_range(g) || marks[g - first] == walk) continue;
        if (g - first == ancestor) return true;
        marks[g - first] = walk;
        queue.push_back(g - first);
      }
    }
    return false;
  };
  for (const std::uint32_t local : part) {
    bool kept = true;
    for_each_key(local, [&](ElementIdx member) {
      const std::uint32_t other = declarer_of(member);
      if (kept && other < size && other != local && !is_ancestor(local, other)) kept = false;
    });
    if (!kept) return std::nullopt;
  }
  const std::size_t walked = part.size();
  NarrowedWalk narrowed{std::vector<std::vector<std::uint32_t>>(walked), DeclaredMembers(walked),
                        static_cast<ElementIdx>(first + walked), first, {}};
  // The position of each element of the part.
  std::vector<std::uint32_t> position_of(size, 0);
  for (std::uint32_t k = 0; k < walked; ++k) position_of[part[k]] = k;
  narrowed.elements.reserve(walked);
  for (std::uint32_t k = 0; k < walked; ++k) {
    const std::uint32_t local = part[k];
    narrowed.elements.push_back(first + local);
    std::vector<std::uint32_t>& row = narrowed.sets[k];
    for (const ElementIdx g : generals_of(local)) {
      // A general past the range is not walked either way.
      if (g < first) {
        row.push_back(g);
      } else if (in_range(g)) {
        row.push_back(first + position_of[g - first]);
      }
    }
    narrowed.declared.declared[k] = declared.declared[local];
    narrowed.declared.conflict[k] = declared.conflict[local];
  }
  return narrowed;
}

// A walk a pass leaves for later ranges (a capture) holds the result of
// every element of its range, but only the elements that reach a declarer
// through their generals (the declarers, and what specialises them
// directly or not) can inherit anything: every other element's generals
// reach no declarer either, so its result is none, and it declares nothing
// another element could override. The walk is made over the reaching elements
// alone, in their order, each general of theirs named by its position
// among them (a general that reaches no declarer would give nothing and
// is left out), and laid out over the whole range after, the others none.
// The search from each start meets the reaching elements in the order the
// walk of every element meets them: a search from another element never
// reaches one. Only for a range without an earlier walk: past one, its
// results are the library's, which reach further.
// The generals are given in the flat layout of the range's rows (row
// `e - first` is `values[starts[e - first] .. starts[e - first + 1])`).
Indexed<InheritedWalk> reaching_walk(ElementIdx first, std::span<const std::uint32_t> starts,
                                     std::span<const ElementIdx> values, const DeclaredMembers& declared,
                                     const RedefinitionPairs& pairs) {
  const std::size_t size = starts.empty() ? 0 : starts.size() - 1;
  const auto local_of = [&](ElementIdx g) { return static_cast<std::size_t>(static_cast<ElementIdx>(g - first)); };
  // What specialises each element of the range.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reversed;
  reversed.reserve(values.size());
  for (std::uint32_t local = 0; local < size; ++local) {
    for (std::uint32_t k = starts[local]; k < starts[local + 1]; ++k) {
      if (local_of(values[k]) < size) reversed.emplace_back(static_cast<std::uint32_t>(local_of(values[k])), local);
    }
  }
  index::CompressedGraph specifics = index::compress_graph(static_cast<std::uint32_t>(size), reversed);
  decltype(reversed)().swap(reversed);
  // The declarers and everything below them.
  constexpr std::uint32_t kOutside = UINT32_MAX;
  std::vector<std::uint32_t> position(size, kOutside);
  std::vector<std::uint32_t> queue;
  for (std::uint32_t local = 0; local < size; ++local) {
    if (!declared.declared[local] && declared.conflict[local] == 0) continue;
    position[local] = 0;
    queue.push_back(local);
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (const std::uint32_t specific : specifics.successors(queue[at])) {
      if (position[specific] != kOutside) continue;
      position[specific] = 0;
      queue.push_back(specific);
    }
  }
  specifics = index::CompressedGraph();
  // Positions in element order, and the part's generals by position.
  std::vector<std::uint32_t> part;
  part.reserve(queue.size());
  for (std::uint32_t local = 0; local < size; ++local) {
    if (position[local] == kOutside) continue;
    position[local] = static_cast<std::uint32_t>(part.size());
    part.push_back(local);
  }
  std::vector<std::uint32_t>().swap(queue);
  std::vector<std::uint32_t> part_starts(part.size() + 1, 0);
  std::vector<std::uint32_t> part_generals;
  DeclaredMembers part_declared(part.size());
  for (std::uint32_t k = 0; k < part.size(); ++k) {
    const std::uint32_t local = part[k];
    for (std::uint32_t j = starts[local]; j < starts[local + 1]; ++j) {
      const std::size_t g = local_of(values[j]);
      if (g < size && position[g] != kOutside) part_generals.push_back(first + position[g]);
    }
    part_starts[k + 1] = static_cast<std::uint32_t>(part_generals.size());
    part_declared.declared[k] = declared.declared[local];
    part_declared.conflict[k] = declared.conflict[local];
  }
  auto walked = walk_inherited_members(part_declared, part_starts, part_generals, pairs, first,
                                       static_cast<std::uint32_t>(first + part.size()), nullptr);
  if (!walked.ok()) return walked.error();
  InheritedWalk out;
  out.first = first;
  out.results.assign(size, InheritedMember{});
  for (std::uint32_t k = 0; k < part.size(); ++k) out.results[part[k]] = walked.value().results[k];
  out.overrides = std::move(walked.value().overrides);
  return out;
}

// The walk a pass reads, over general types laid out as `starts` and
// `values`: over the narrowed sets where the pass narrowed them, over the
// elements that reach a declaration for a capture made without an earlier
// walk (compared with the walk of every element in checked builds), else
// over every element of `first .. end - 1`.
Indexed<InheritedWalk> pass_walk(const std::optional<NarrowedWalk>& narrowed, bool reaching_only,
                                 std::span<const std::uint32_t> starts, std::span<const std::uint32_t> values,
                                 const DeclaredMembers& declared, const RedefinitionPairs& redefinitions,
                                 ElementIdx first, ElementIdx end, const InheritedWalk* library, const char* where) {
  if (narrowed) {
    return walk_inherited_members(narrowed->declared, narrowed->sets, redefinitions, first, narrowed->end, library);
  }
  const auto whole = [&] { return walk_inherited_members(declared, starts, values, redefinitions, first, end, library); };
  if (!reaching_only) return whole();
  auto walk = reaching_walk(first, starts, values, declared, redefinitions);
#ifndef NDEBUG
  if (walk.ok()) {
    auto walked = whole();
    if (!walked.ok() || walked.value() != walk.value()) {
      throw index::InternalError(std::string(where) + ": the walk of the reaching elements is not that of every element");
    }
  }
#else
  (void)where;
#endif
  return walk;
}

// Per owner of a range its parameters in element order, one table of the
// same shape: row `e - first` is element e's.
using ParameterLists = GeneralLists;

// The effective parameter lists: own parameters first, then, per general in
// order, the general's parameters from the own count on that are not listed
// yet. Depth first with an explicit stack; a general still open (a cycle)
// contributes nothing. The elements before the range are finished, with the
// lists of `earlier`. The lists share one value buffer, in the order the
// walk finishes them: row `e - first` is element e's.
struct EffectiveLists {
  ElementIdx first = 0;
  std::vector<index::RangeRow> rows;
  std::vector<ElementIdx> values;
  [[nodiscard]] std::span<const ElementIdx> at(ElementIdx e) const {
    if (e < first || e - first >= rows.size()) {
      throw index::InternalError("a pass over part of the model met an element outside that part");
    }
    const index::RangeRow& row = rows[e - first];
    return std::span(values).subspan(row.start, row.end - row.start);
  }
};

// With `roots`, only the lists of the roots and of what they reach are
// made (the others stay empty), and none when the walk meets a cycle: the
// lists of a part without one do not depend on the order it is walked in.
// `made`, with roots, gets 1 for each element (`e - first`) whose list was
// made.
std::optional<EffectiveLists> effective_parameter_lists_of(std::size_t n, const PassRange& range,
                                                           const ParameterLists& own,
                                                           const GeneralLists& generals,
                                                           const LibraryParameters* earlier,
                                                           const std::vector<ElementIdx>* roots = nullptr,
                                                           std::vector<std::uint8_t>* made = nullptr) {
  const std::uint32_t first = range.elements.begin;
  EffectiveLists effective;
  effective.first = first;
  effective.rows.assign(range.elements.size(), {});
  std::vector<ElementIdx>& values = effective.values;
  RangeSlots<std::uint8_t> state(range.elements, 0);  // 0 new, 1 open, 2 done
  const auto state_of = [&](ElementIdx g) -> std::uint8_t { return g < first ? 2 : state.at(g); };
  // One stack for every root: it is empty again after each.
  std::vector<std::pair<ElementIdx, std::size_t>> stack;
  const std::size_t root_count = roots != nullptr ? roots->size() : range.elements.size();
  for (std::size_t k = 0; k < root_count; ++k) {
    const ElementIdx root = roots != nullptr ? (*roots)[k] : static_cast<ElementIdx>(first + k);
    if (state.at(root) != 0) continue;
    stack.emplace_back(root, 0);
    state.at(root) = 1;
    while (!stack.empty()) {
      auto& [e, next] = stack.back();
      const std::span<const ElementIdx> direct = generals.at(e);
      if (next < direct.size()) {
        const ElementIdx g = direct[next++];
        if (g < n && state_of(g) == 0) {
          state.at(g) = 1;
          stack.emplace_back(g, 0);
        } else if (roots != nullptr && g < n && g != e && state_of(g) == 1) {
          return std::nullopt;
        }
        continue;
      }
      // The list grows at the end of the buffer; the rows it copies from
      // are read by position, as the buffer may move while it grows.
      const auto start = static_cast<std::uint32_t>(values.size());
      const std::span<const ElementIdx> mine = own.at(e);
      values.insert(values.end(), mine.begin(), mine.end());
      const std::size_t own_count = mine.size();
      const auto add = [&](ElementIdx q) {
        if (std::find(values.begin() + start, values.end(), q) == values.end()) values.push_back(q);
      };
      for (const ElementIdx g : direct) {
        if (g >= n || g == e || state_of(g) != 2) continue;
        if (g < first) {
          const std::span<const ElementIdx> inherited = index::index_range_row(earlier->effective, g);
          for (std::size_t j = own_count; j < inherited.size(); ++j) add(inherited[j]);
          continue;
        }
        const index::RangeRow row = effective.rows[g - first];
        for (std::size_t j = row.start + own_count; j < row.end; ++j) add(values[j]);
      }
      if (values.size() > UINT32_MAX) throw index::InternalError("effective parameter lists: too many entries");
      effective.rows[e - first] = {start, static_cast<std::uint32_t>(values.size())};
      state.at(e) = 2;
      stack.pop_back();
    }
  }
  if (roots != nullptr && made != nullptr) {
    made->resize(range.elements.size());
    for (std::size_t k = 0; k < range.elements.size(); ++k) {
      (*made)[k] = state.at(first + static_cast<ElementIdx>(k)) == 2 ? 1 : 0;
    }
  }
  return effective;
}

// The elements of the range that state a redefinition of their own.
RangeSlots<std::uint8_t> stated_redefiners(const lower::LoweredTables& t, const PassRange& range) {
  RangeSlots<std::uint8_t> marks(range.elements, 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind == ReferenceKind::Redefinition && marks.holds(row.element)) marks.at(row.element) = 1;
  }
  return marks;
}

// The invocations of the range that are no constructor expressions.
RangeSlots<std::uint8_t> invocation_marks(const lower::FrozenLoweredModel& model, const PassRange& range) {
  const auto& t = model.tables;
  RangeSlots<std::uint8_t> marks(range.elements, 0);
  const std::vector<std::uint8_t> constructors = constructor_expression_marks(model, range);
  for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
    const ElementIdx x = t.invocations[k].expression;
    if (marks.holds(x) && constructors[x - range.elements.begin] == 0) marks.at(x) = 1;
  }
  return marks;
}

// Per owner of the range its parameters in element order. The own results
// it reads are handed to `keep` when given.
Indexed<ParameterLists> parameter_lists_in(const lower::FrozenLoweredModel& model, const PassRange& range,
                                           std::optional<OwnResultMembers>* keep = nullptr) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  constexpr std::uint8_t kNoFeature = 254;
  RangeSlots<std::uint8_t> roles(range.elements, kNoFeature);
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (entry.kind != lower::membership_kind::kFeature) continue;
    if (!has_element(t, entry.member) || !in_details(t, entry.member)) return StorageError::invalid();
    roles.at(entry.member) = index::effective_membership_role(t.elements, entry);
  }
  auto results = own_result_members(model, &range);
  if (!results.ok()) return results.error();
  RangeSlots<std::uint8_t> is_result(range.elements, 0);
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const auto& r = results.value().result[e - range.elements.begin];
    if (r && results.value().conflict[e - range.elements.begin] == 0 && *r < n) is_result.at(*r) = 1;
  }
  // (owner, parameter) in element order, counted into rows by owner.
  std::vector<std::pair<ElementIdx, ElementIdx>> found;
  RangeSlots<std::uint32_t> counts(range.elements, 0);
  for (ElementIdx p = range.elements.begin; p < range.elements.end; ++p) {
    if (roles.at(p) == kNoFeature || !t.elements[p].owner) continue;
    if (roles.at(p) == lower::membership_role::kReturnParameter || is_result.at(p) != 0) continue;
    if (!in_details(t, p)) return StorageError::invalid();
    const lower::ElementDetail& d = t.details[p];
    const bool role_parameter = roles.at(p) == lower::membership_role::kSubject ||
                                roles.at(p) == lower::membership_role::kStakeholder ||
                                roles.at(p) == lower::membership_role::kActor;
    const bool argument = d.argument_marker == 1;
    if (!role_parameter && !argument && d.direction == lower::feature_direction::kNone) continue;
    const ElementIdx owner = *t.elements[p].owner;
    if (!has_element(t, owner)) return StorageError::invalid();
    ++counts.at(owner);
    found.emplace_back(owner, p);
  }
  const std::size_t size = range.elements.size();
  std::vector<std::uint32_t> starts(size + 1, 0);
  for (std::size_t i = 0; i < size; ++i) starts[i + 1] = starts[i] + counts.at(range.elements.begin + i);
  std::vector<ElementIdx> values(found.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (const auto& [owner, p] : found) values[next[owner - range.elements.begin]++] = p;
  if (keep != nullptr) *keep = std::move(results).value();
  return ParameterLists(range.elements.begin, std::move(starts), std::move(values));
}

// Rows as one range table, row e for element e (the range starts at 0):
// `row_of(e)` gives row e, read twice: once to lay the rows out, once to
// copy each into its place (most rows hold one value or none, for which
// an insert at the end costs more than the copy).
template <class RowOf>
index::RangeTable<ElementIdx> table_of_rows(std::size_t count, RowOf row_of) {
  index::RangeTable<ElementIdx> table;
  table.rows.resize(count);
  std::uint32_t at = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const auto size = static_cast<std::uint32_t>(row_of(e).size());
    table.rows[e] = {at, at + size};
    at += size;
  }
  table.values.resize(at);
  for (std::size_t e = 0; e < count; ++e) {
    const auto row = row_of(e);
    std::copy(row.begin(), row.end(), table.values.begin() + table.rows[e].start);
  }
  return table;
}

// The general sets as one range table, row e for element `first + e`: the
// sets' flat layout is that table already (rows in order, each after the
// one before), so its values are copied at once.
index::RangeTable<ElementIdx> table_of_sets(const GeneralSets& sets) {
  index::RangeTable<ElementIdx> table;
  const std::span<const std::uint32_t> starts = sets.starts();
  if (starts.empty()) return table;
  const std::uint32_t base = starts.front();
  table.rows.resize(sets.size());
  for (std::size_t row = 0; row < sets.size(); ++row) table.rows[row] = {starts[row] - base, starts[row + 1] - base};
  const std::span<const std::uint32_t> values = sets.values().subspan(base, starts.back() - base);
  table.values.assign(values.begin(), values.end());
  return table;
}

}  // namespace

Indexed<OwnResultMembers> own_result_members(const lower::FrozenLoweredModel& model, const PassRange* scope) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX || t.details.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  const std::uint32_t first = range.elements.begin;
  OwnResultMembers out{std::vector<std::optional<ElementIdx>>(range.elements.size()),
                       std::vector<std::uint8_t>(range.elements.size(), 0), first};
  const auto record = [&](ElementIdx owner, ElementIdx result) {
    if (!range.elements.holds(owner)) {
      throw index::InternalError("own_result_members: a result belongs to an element outside the range");
    }
    auto& slot = out.result[owner - first];
    if (!slot) {
      slot = result;
    } else if (*slot != result) {
      out.conflict[owner - first] = 1;
    }
  };
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (!has_element(t, entry.member) || !in_details(t, entry.member)) return StorageError::invalid();
    if (entry.role != lower::membership_role::kReturnParameter) continue;
    const auto& owner = t.elements[entry.member].owner;
    if (!owner) continue;
    if (!has_element(t, *owner)) return StorageError::invalid();
    record(*owner, entry.member);
  }
  // Over the whole model every detail row counts (one past the elements is
  // invalid storage); over a range its elements' rows.
  const std::size_t details_end = range.after_library() || range.elements.end < n ? range.elements.end : t.details.size();
  for (std::size_t j = first; j < details_end && j < t.details.size(); ++j) {
    if (!t.details[j].result_feature) continue;
    if (!has_element(t, j)) return StorageError::invalid();
    record(static_cast<ElementIdx>(j), *t.details[j].result_feature);
  }
  return out;
}

Indexed<std::vector<std::vector<ElementIdx>>> collect_parameter_lists(const lower::FrozenLoweredModel& model) {
  const PassRange range = whole_model_range(model.tables);
  auto lists = parameter_lists_in(model, range);
  if (!lists.ok()) return lists.error();
  std::vector<std::vector<ElementIdx>> out(range.elements.size());
  for (ElementIdx e = 0; e < range.elements.end; ++e) {
    const std::span<const ElementIdx> list = lists.value().at(e);
    out[e].assign(list.begin(), list.end());
  }
  return out;
}

// A pair a pass asked the stated redefinitions about, and their answer.
// Outside the unnamed namespace, as the general lists are.
struct AskedRedefinition {
  std::pair<ElementIdx, ElementIdx> pair;
  bool stated = false;
};

namespace {

// Whether the stated redefinitions answer every question a memo's call
// asked as they answered it then.
bool answers_stand(std::span<const AskedRedefinition> asked, const ElementPairSet& redefinitions) {
  return std::all_of(asked.begin(), asked.end(), [&](const AskedRedefinition& a) {
    return redefinitions.contains(a.pair) == a.stated;
  });
}

}  // namespace

// What the pass read in its last call over a range (see
// `ParameterPassMemo`): the facts and library lists it was made with, its
// general lists, which rows it read (those of the behavioural elements with
// parameters and of every element whose list it made), which
// redefinitions it asked the stated ones about and what they answered, and
// what it gave.
struct ParameterPassMemo::State {
  const ParameterPassFacts* facts = nullptr;
  const LibraryParameters* library = nullptr;
  GeneralLists lists;
  std::vector<std::uint8_t> read;
  using Asked = AskedRedefinition;
  std::vector<Asked> asked;
  std::vector<ImpliedRelationship> links;
};

namespace {

// Whether a call over `generals` and `redefinitions` reads what the last
// call read (its facts and library lists being the same). The last call
// made its lists from the roots, which a general past the range (of any
// row) would have kept it from.
bool reads_as_before(const ParameterPassMemo::State& last, const GeneralLists& generals,
                     const ElementPairSet& redefinitions, const PassRange& range, std::size_t n) {
  if (generals.size() != last.lists.size() || last.read.size() != range.elements.size()) return false;
  for (const ElementIdx g : generals.values()) {
    if (g >= range.elements.end && g < n) return false;
  }
  // (Both tables span the range, as the read marks do.)
  for (std::size_t k = 0; k < last.read.size(); ++k) {
    if (last.read[k] == 0) continue;
    if (!std::ranges::equal(generals.row(k), last.lists.row(k))) return false;
  }
  return answers_stand(last.asked, redefinitions);
}

// The same test over the pairs themselves, without the general lists of
// the whole range: one pass over the pairs follows each row the last call
// read through its kept row (a general met again is a repeat, any other
// must be the row's next), and each such row must end where its kept row
// does. False as well where the lists could not be made (a pair's source
// past the model), so that the call reports it.
bool pairs_read_as_before(const ParameterPassMemo::State& last, const GeneralizationPairs& pairs,
                          const ElementPairSet& redefinitions, const PassRange& range, std::size_t n) {
  const ElementIdx first = range.elements.begin;
  const std::size_t size = range.elements.size();
  if (last.lists.size() != size || last.read.size() != size || pairs.size() > UINT32_MAX) return false;
  std::vector<std::uint32_t> matched(size, 0);
  for (const auto& [s, g] : pairs) {
    if (s >= n) return false;
    const std::size_t local = static_cast<ElementIdx>(s - first);
    if (local >= size) continue;
    if (g >= range.elements.end && g < n) return false;
    if (last.read[local] == 0) continue;
    const std::span<const ElementIdx> row = last.lists.row(local);
    std::uint32_t& at = matched[local];
    if (std::find(row.begin(), row.begin() + at, g) != row.begin() + at) continue;
    if (at == row.size() || row[at] != g) return false;
    ++at;
  }
  for (std::size_t local = 0; local < size; ++local) {
    if (last.read[local] != 0 && matched[local] != last.lists.row(local).size()) return false;
  }
  return answers_stand(last.asked, redefinitions);
}

}  // namespace

// What the positional parameter pass reads of the model alone over a range.
// A failure of the parameter lists is kept, to be given where the pass
// would have met it.
struct ParameterPassFacts {
  PassRange range;
  std::optional<StorageError> error;
  ParameterLists own;
  RangeSlots<std::uint8_t> invoked;
  RangeSlots<std::uint8_t> redefining;
  // The own results of the range, which the lists read (the result pass
  // and the callees of invocations read them too).
  std::optional<OwnResultMembers> results;
};

std::shared_ptr<const ParameterPassFacts> parameter_pass_facts(const lower::FrozenLoweredModel& model,
                                                               const PassRange* scope) {
  auto facts = std::make_shared<ParameterPassFacts>();
  facts->range = range_or_whole(model.tables, scope);
  auto lists = parameter_lists_in(model, facts->range, &facts->results);
  if (!lists.ok()) {
    facts->error = lists.error();
    return facts;
  }
  facts->own = std::move(lists).value();
  facts->invoked = invocation_marks(model, facts->range);
  facts->redefining = stated_redefiners(model.tables, facts->range);
  return facts;
}

const OwnResultMembers* parameter_pass_results(const ParameterPassFacts& facts, const PassRange& range) {
  return facts.results && facts.range == range ? &*facts.results : nullptr;
}

Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(const lower::FrozenLoweredModel& model,
                                                                        const GeneralizationPairs& pairs,
                                                                        const ElementPairSet& redefinitions,
                                                                        const PassOptions<LibraryParameters>& options) {
  const PassRange* scope = options.range;
  const LibraryParameters* library = options.library;
  LibraryParameters* capture = options.capture;
  // The library's lists are asked for before anything is read of the model.
  const PassRange range = range_or_whole(model.tables, scope);
  if (range.after_library() && (library == nullptr || library->effective.rows.size() != range.elements.begin)) {
    throw index::InternalError("imply_parameter_redefinitions: a pass over the workspace needs the library's lists");
  }
  const auto facts = parameter_pass_facts(model, scope);
  return imply_parameter_redefinitions(model, pairs, redefinitions, *facts, {.library = library, .capture = capture});
}

Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(const lower::FrozenLoweredModel& model,
                                                                        const GeneralizationPairs& pairs,
                                                                        const ElementPairSet& redefinitions,
                                                                        const ParameterPassFacts& facts,
                                                                        const ParameterPassOptions& options) {
  const LibraryParameters* library = options.library;
  LibraryParameters* capture = options.capture;
  GeneralSets* sets = options.sets;
  ParameterPassMemo* memo = options.memo;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  const PassRange& range = facts.range;
  const ElementIdx first = range.elements.begin;
  if (range.after_library() && (library == nullptr || library->effective.rows.size() != first)) {
    throw index::InternalError("imply_parameter_redefinitions: a pass over the workspace needs the library's lists");
  }
  if (capture != nullptr || sets != nullptr) memo = nullptr;
  // Where the rows the last call read stand, its links are given without
  // the general lists of the whole range being made (in builds with checks
  // the lists are made and the test over them must agree).
  if (memo != nullptr && memo->state && memo->state->facts == &facts && memo->state->library == library &&
      !facts.error && pairs_read_as_before(*memo->state, pairs, redefinitions, range, n)) {
    ++memo->reused;
#ifndef NDEBUG
    auto lists = general_lists_in(n, range, pairs);
    if (!lists.ok() || !reads_as_before(*memo->state, lists.value(), redefinitions, range, n)) {
      throw index::InternalError("imply_parameter_redefinitions: the pairs stand where the lists do not");
    }
    auto whole = imply_parameter_redefinitions(model, pairs, redefinitions, facts, {.library = library});
    if (!whole.ok() || whole.value() != memo->state->links) {
      throw index::InternalError("imply_parameter_redefinitions: the kept links differ from those of the whole pass");
    }
#endif
    return memo->state->links;
  }
  auto generals = general_lists_in(n, range, pairs);
  if (!generals.ok()) return generals.error();
  if (facts.error) return *facts.error;
  // The last call's relationships, where this one reads what it read.
  if (memo != nullptr && memo->state && memo->state->facts == &facts && memo->state->library == library &&
      reads_as_before(*memo->state, generals.value(), redefinitions, range, n)) {
    ++memo->reused;
#ifndef NDEBUG
    auto whole = imply_parameter_redefinitions(model, pairs, redefinitions, facts, {.library = library});
    if (!whole.ok() || whole.value() != memo->state->links) {
      throw index::InternalError("imply_parameter_redefinitions: the kept links differ from those of the whole pass");
    }
#endif
    return memo->state->links;
  }
  // What the call records of its reads for the next call.
  ParameterPassMemo* const record = memo != nullptr && memo->update ? memo : nullptr;
  const auto& own = facts.own;
  const auto& mc = pass_support::MetaclassCodes::get();
  const pass_support::KindBits<2> behavioural_kind({mc.behavior, mc.step});
  const auto behavioural = [&](ElementIdx e) { return behavioural_kind.conforms_any(t.elements[e].kind); };
  // The lists are read at the behavioural generals of the behavioural
  // elements with parameters: a pass that leaves no lists makes only those
  // (and what they inherit from), unless a general lies past the range.
  std::optional<EffectiveLists> made;
  // Which lists the roots' walk made, for the memo.
  std::vector<std::uint8_t> lists_made;
  // The loops below walk the range's rows of both tables, which span the
  // range.
  if (own.size() != range.elements.size() || generals.value().size() != range.elements.size()) {
    throw index::InternalError("imply_parameter_redefinitions: the parameter lists are not the range's");
  }
  if (capture == nullptr) {
    std::vector<ElementIdx> roots;
    bool inside = true;
    for (ElementIdx l = first; l < range.elements.end && inside; ++l) {
      const std::span<const ElementIdx> direct = generals.value().row(l - first);
      for (const ElementIdx g : direct) {
        if (g >= range.elements.end && g < n) inside = false;
      }
      if (own.row(l - first).empty() || !behavioural(l)) continue;
      for (const ElementIdx g : direct) {
        if (g != l && g >= first && g < range.elements.end && behavioural(g)) roots.push_back(g);
      }
    }
    if (inside) {
      made = effective_parameter_lists_of(n, range, own, generals.value(), library, &roots,
                                          record != nullptr ? &lists_made : nullptr);
    }
  }
  // Only lists made from the roots say what the call read.
  const bool from_roots = made.has_value();
  if (!made) made = effective_parameter_lists_of(n, range, own, generals.value(), library);
  const EffectiveLists& effective = *made;
  const auto effective_of = [&](ElementIdx g) -> std::span<const ElementIdx> {
    return g < first ? index::index_range_row(library->effective, g) : effective.at(g);
  };
  if (capture != nullptr) {
    // Laid out in element order: the rows before the range empty.
    index::RangeTable<ElementIdx>& table = capture->effective;
    table.rows.assign(range.elements.end, {});
    table.values.clear();
    table.values.reserve(effective.values.size());
    for (ElementIdx e = first; e < range.elements.end; ++e) {
      const std::span<const ElementIdx> list = effective.at(e);
      const auto start = static_cast<std::uint32_t>(table.values.size());
      table.values.insert(table.values.end(), list.begin(), list.end());
      table.rows[e] = {start, static_cast<std::uint32_t>(table.values.size())};
    }
  }
  // Invocation arguments count only the callee's `in` and `inout`
  // parameters: gathered once per callee into one buffer (many invocations
  // share their callees).
  std::vector<ElementIdx> inputs;
  std::unordered_map<ElementIdx, index::RangeRow> input_rows;
  const auto inputs_of = [&](ElementIdx g) -> std::span<const ElementIdx> {
    const auto [row, fresh] = input_rows.try_emplace(g);
    if (fresh) {
      const auto start = static_cast<std::uint32_t>(inputs.size());
      for (const ElementIdx q : effective_of(g)) {
        if (!in_details(t, q) || t.details[q].direction != lower::feature_direction::kOut) inputs.push_back(q);
      }
      row->second = {start, static_cast<std::uint32_t>(inputs.size())};
    }
    return std::span(inputs).subspan(row->second.start, row->second.end - row->second.start);
  };
  const RangeSlots<std::uint8_t>& invoked = facts.invoked;
  const RangeSlots<std::uint8_t>& redefining = facts.redefining;
  std::vector<ImpliedRelationship> out;
  std::vector<ParameterPassMemo::State::Asked> asked;
  for (ElementIdx l = first; l < range.elements.end; ++l) {
    const std::span<const ElementIdx> mine = own.row(l - first);
    if (mine.empty() || !behavioural(l)) continue;
    const bool invocation = invoked.at(l) != 0;
    for (const ElementIdx g : generals.value().row(l - first)) {
      if (g == l) continue;
      if (g >= n) return StorageError::invalid();
      if (!behavioural(g)) continue;
      const std::span<const ElementIdx> positions = invocation ? inputs_of(g) : effective_of(g);
      for (std::size_t j = 0; j < mine.size() && j < positions.size(); ++j) {
        const ElementIdx p = mine[j];
        const ElementIdx q = positions[j];
        if (p == q || redefining.at(p) != 0) continue;
        if (in_details(t, p) && t.details[p].is_named_argument && invocation) continue;
        const bool stated = redefinitions.contains({p, q});
        if (record != nullptr) asked.push_back({{p, q}, stated});
        if (!stated) out.push_back({ReferenceKind::Redefinition, p, q});
      }
    }
  }
  finish_relationships(out);
  if (record != nullptr) {
    memo->state.reset();
    if (from_roots) {
      auto kept = std::make_shared<ParameterPassMemo::State>();
      kept->facts = &facts;
      kept->library = library;
      kept->read = std::move(lists_made);
      for (ElementIdx l = first; l < range.elements.end; ++l) {
        if (!own.row(l - first).empty() && behavioural(l)) kept->read[l - first] = 1;
      }
      kept->asked = std::move(asked);
      kept->links = out;
      kept->lists = std::move(generals).value();
      memo->state = std::move(kept);
    }
  }
  // The lists in first-occurrence order are done with: sorted, they are
  // the sets of the same pairs.
  if (sets != nullptr) {
    generals.value().sort_rows();
    *sets = std::move(generals.value()).sets();
  }
  return out;
}

Indexed<GeneralSets> general_sets_of(const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs,
                                     const PassRange* scope) {
  return general_sets_in(model.tables.elements.size(), range_or_whole(model.tables, scope), pairs);
}

Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions(const lower::FrozenLoweredModel& model,
                                                                      const GeneralizationPairs& pairs,
                                                                      const ElementPairSet& redefinitions,
                                                                      const PassOptions<InheritedWalk>& options) {
  const PassRange* scope = options.range;
  const InheritedWalk* library = options.library;
  InheritedWalk* capture = options.capture;
  auto sets = general_sets_of(model, pairs, scope);
  if (!sets.ok()) return sets.error();
  return derive_result_redefinitions_from_sets(model, sets.value(), redefinitions,
                                               {.range = scope, .library = library, .capture = capture});
}

Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions_from_sets(
    const lower::FrozenLoweredModel& model, const GeneralSets& general_sets, const ElementPairSet& redefinitions,
    const PassOptions<InheritedWalk>& options, const ParameterPassFacts* facts) {
  const PassRange* scope = options.range;
  const InheritedWalk* library = options.library;
  InheritedWalk* capture = options.capture;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  const PassRange range = range_or_whole(t, scope);
  const ElementIdx first = range.elements.begin;
  if (general_sets.size() != range.elements.size()) {
    throw index::InternalError("derive_result_redefinitions: the general sets are not the range's");
  }
  // The own results the parameter facts of the same range hold already.
  const OwnResultMembers* kept = facts != nullptr ? parameter_pass_results(*facts, range) : nullptr;
  std::optional<Indexed<OwnResultMembers>> made;
  if (kept == nullptr) {
    made.emplace(own_result_members(model, &range));
    if (!made->ok()) return made->error();
  }
  const OwnResultMembers& own_results = kept != nullptr ? *kept : made->value();
  DeclaredMembers declared(range.elements.size());
  for (std::size_t i = 0; i < range.elements.size(); ++i) {
    if (!own_results.result[i]) continue;
    if (auto recorded = declared.record(i, *own_results.result[i]); !recorded.ok()) return recorded.error();
    if (own_results.conflict[i] != 0) declared.conflict[i] = 1;
  }
  const auto& mc = pass_support::MetaclassCodes::get();
  const pass_support::KindBits<2> callable_kind({mc.function, mc.expression});
  const auto callable = [&](ElementIdx e) { return callable_kind.conforms_any(t.elements[e].kind); };
  // The results are read at the generals of the callables with a result.
  std::optional<NarrowedWalk> narrowed;
  if (capture == nullptr) {
    std::vector<ElementIdx> reads;
    for (ElementIdx e = first; e < range.elements.end; ++e) {
      const auto& r = own_results.result[e - first];
      if (!r || own_results.conflict[e - first] != 0 || !callable(e)) continue;
      for (const std::uint32_t g : general_sets[e - first]) {
        if (g != e && range.elements.holds(g)) reads.push_back(g);
      }
    }
    const auto generals_of = [&](std::uint32_t local) { return general_sets[local]; };
    narrowed = narrowed_walk(first, range.elements.size(), generals_of, declared, redefinitions, library, reads);
  }
  // The whole walk reads the sets in place; a capture without an earlier
  // walk is made over the elements that reach a result.
  Indexed<InheritedWalk> walk =
      pass_walk(narrowed, capture != nullptr && library == nullptr, general_sets.starts(), general_sets.values(),
                declared, redefinitions, first, range.elements.end, library, "derive_result_redefinitions");
  if (!walk.ok()) return walk.error();
  const auto result_of = [&](ElementIdx g) -> const InheritedMember* {
    return g < first ? library->result(g) : walk.value().result(narrowed ? narrowed->position(g) : g);
  };
  std::vector<ImpliedRelationship> out;
  for (ElementIdx e = first; e < range.elements.end; ++e) {
    const auto& r = own_results.result[e - first];
    if (!r || own_results.conflict[e - first] != 0 || !callable(e)) continue;
    for (const std::uint32_t g : general_sets[e - first]) {
      if (g == e) continue;
      const InheritedMember* m = g < n ? result_of(g) : nullptr;
      if (m == nullptr) return StorageError::invalid();
      if (!callable(g)) continue;
      if (m->tag != InheritedMember::Tag::Unique || m->member == *r) continue;
      if (!redefinitions.contains({*r, m->member})) out.push_back({ReferenceKind::Redefinition, *r, m->member});
    }
  }
  if (capture != nullptr) *capture = std::move(walk).value();
  finish_relationships(out);
  return out;
}

// What the objective pass read in its last call (see `ObjectivePassMemo`):
// the range and library walk it was made over, which rows of the range it
// read (the owners of objectives and the part its walk covered) and their
// generals as (specific, general) pairs ascending and distinct, the members
// the walk looked up (ascending) with the stated redefinitions each takes
// part in as the redefining side, which pairs it asked the stated
// redefinitions about and what they answered, and what it gave.
struct ObjectivePassMemo::State {
  PassRange range;
  const InheritedWalk* library = nullptr;
  std::vector<std::uint8_t> read;
  std::vector<std::pair<ElementIdx, ElementIdx>> generals;
  std::vector<ElementIdx> keys;
  std::vector<std::pair<ElementIdx, ElementIdx>> key_pairs;
  using Asked = AskedRedefinition;
  std::vector<Asked> asked;
  std::vector<ImpliedRelationship> links;
};

namespace {

// The stated redefinitions of `keys` (each ascending) in that order.
std::vector<std::pair<ElementIdx, ElementIdx>> pairs_of_keys(const ElementPairSet& redefinitions,
                                                             std::span<const ElementIdx> keys) {
  std::vector<std::pair<ElementIdx, ElementIdx>> out;
  for (const ElementIdx v : keys) {
    for (auto it = redefinitions.lower_bound({v, 0}); it != redefinitions.end() && it->first == v; ++it) {
      out.push_back(*it);
    }
  }
  return out;
}

// Whether a call over `pairs` and `redefinitions` reads what the last call
// read. Only the pairs of the rows it read are gathered (not the lists of
// the whole range); a pair the pass would refuse makes the call walk, and
// report it.
bool objective_reads_stand(const ObjectivePassMemo::State& last, const GeneralizationPairs& pairs,
                           const ElementPairSet& redefinitions, const PassRange& range,
                           const InheritedWalk* library, std::size_t n) {
  if (last.range != range || last.library != library || pairs.size() > UINT32_MAX) return false;
  const ElementIdx first = range.elements.begin;
  std::vector<std::pair<ElementIdx, ElementIdx>> now;
  now.reserve(last.generals.size());
  for (const auto& [s, g] : pairs) {
    if (s >= n) return false;
    const std::size_t local = static_cast<ElementIdx>(s - first);
    if (local < last.read.size() && last.read[local] != 0) now.emplace_back(s, g);
  }
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  if (now != last.generals) return false;
  if (pairs_of_keys(redefinitions, last.keys) != last.key_pairs) return false;
  return answers_stand(last.asked, redefinitions);
}

}  // namespace

Indexed<std::vector<ImpliedRelationship>> derive_objective_redefinitions(const lower::FrozenLoweredModel& model,
                                                                         const GeneralizationPairs& pairs,
                                                                         const ElementPairSet& redefinitions,
                                                                         const PassOptions<InheritedWalk>& options,
                                                                         ObjectivePassMemo* memo) {
  const PassRange* scope = options.range;
  const InheritedWalk* library = options.library;
  InheritedWalk* capture = options.capture;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  const PassRange range = range_or_whole(t, scope);
  const ElementIdx first = range.elements.begin;
  if (capture != nullptr) memo = nullptr;
  // The last call's relationships, where this one reads what it read.
  if (memo != nullptr && memo->state &&
      objective_reads_stand(*memo->state, pairs, redefinitions, range, library, n)) {
    ++memo->reused;
#ifndef NDEBUG
    auto whole = derive_objective_redefinitions(model, pairs, redefinitions, {.range = scope, .library = library});
    if (!whole.ok() || whole.value() != memo->state->links) {
      throw index::InternalError("derive_objective_redefinitions: the kept links differ from those of the whole pass");
    }
#endif
    return memo->state->links;
  }
  if (memo != nullptr) memo->state.reset();
  std::vector<ImpliedRelationship> out;
  // The owned objectives of the range, ascending: found once, read by each
  // step below. (An objective without an owner gives nothing, but the
  // pass still reads the pairs.)
  std::vector<ElementIdx> objectives;
  bool any = false;
  for (ElementIdx q = first; q < range.elements.end; ++q) {
    if (t.elements[q].kind != ElementKind::ObjectiveRequirement) continue;
    any = true;
    if (t.elements[q].owner) objectives.push_back(q);
  }
  if (!any && capture == nullptr) return out;
  auto lists = general_lists_in(n, range, pairs);
  if (!lists.ok()) return lists.error();
  lists.value().sort_rows();
  const GeneralLists& generals = lists.value();
  DeclaredMembers declared(range.elements.size());
  for (const ElementIdx q : objectives) {
    const ElementIdx owner = *t.elements[q].owner;
    if (owner >= n) return StorageError::invalid();
    if (!range.elements.holds(owner)) {
      throw index::InternalError("derive_objective_redefinitions: an objective's owner lies outside the range");
    }
    if (auto recorded = declared.record(owner - first, q); !recorded.ok()) return recorded.error();
  }
  // The objectives are read at the generals of their owners.
  // (The walk asks for rows of the range alone.)
  const auto generals_of = [&](std::uint32_t local) { return generals.row(local); };
  std::optional<NarrowedWalk> narrowed;
  if (capture == nullptr) {
    std::vector<ElementIdx> reads;
    for (const ElementIdx q : objectives) {
      const ElementIdx o = *t.elements[q].owner;
      for (const std::uint32_t g : generals.at(o)) {
        if (g != o && range.elements.holds(g)) reads.push_back(g);
      }
    }
    narrowed = narrowed_walk(first, range.elements.size(), generals_of, declared, redefinitions, library, reads);
  }
  // The whole walk reads the lists in place; a capture without an earlier
  // walk is made over the elements that reach an objective.
  Indexed<InheritedWalk> walk =
      pass_walk(narrowed, capture != nullptr && library == nullptr, generals.starts(), generals.values(), declared,
                redefinitions, first, range.elements.end, library, "derive_objective_redefinitions");
  if (!walk.ok()) return walk.error();
  static const std::array<sysml_source::MetaclassKind, 8> kCases{
      sysml_source::kind_from_name("CaseDefinition"),
      sysml_source::kind_from_name("CaseUsage"),
      sysml_source::kind_from_name("AnalysisCaseDefinition"),
      sysml_source::kind_from_name("AnalysisCaseUsage"),
      sysml_source::kind_from_name("VerificationCaseDefinition"),
      sysml_source::kind_from_name("VerificationCaseUsage"),
      sysml_source::kind_from_name("UseCaseDefinition"),
      sysml_source::kind_from_name("UseCaseUsage")};
  const auto result_of = [&](ElementIdx g) -> const InheritedMember* {
    return g < first ? library->result(g) : walk.value().result(narrowed ? narrowed->position(g) : g);
  };
  std::vector<ObjectivePassMemo::State::Asked> asked;
  for (const ElementIdx q : objectives) {
    const ElementIdx o = *t.elements[q].owner;
    for (const std::uint32_t g : generals.at(o)) {
      if (g == o) continue;
      const InheritedMember* m = g < n ? result_of(g) : nullptr;
      if (m == nullptr) return StorageError::invalid();
      const auto code = lower::metaclass_kind_of(t.elements[g].kind);
      if (std::find(kCases.begin(), kCases.end(), code) == kCases.end()) continue;
      if (m->tag != InheritedMember::Tag::Unique || m->member == q) continue;
      const bool stated = redefinitions.contains({q, m->member});
      if (memo != nullptr) asked.push_back({{q, m->member}, stated});
      if (!stated) out.push_back({ReferenceKind::Redefinition, q, m->member});
    }
  }
  if (capture != nullptr) *capture = std::move(walk).value();
  finish_relationships(out);
  // Only a narrowed walk says what the call read (the whole walk reads
  // every row).
  if (memo != nullptr && narrowed) {
    auto kept = std::make_shared<ObjectivePassMemo::State>();
    kept->range = range;
    kept->library = library;
    kept->read.assign(range.elements.size(), 0);
    for (const ElementIdx q : objectives) kept->read[*t.elements[q].owner - first] = 1;
    for (std::size_t k = 0; k < narrowed->elements.size(); ++k) {
      kept->read[narrowed->elements[k] - first] = 1;
      if (narrowed->declared.declared[k]) kept->keys.push_back(*narrowed->declared.declared[k]);
    }
    for (std::size_t local = 0; local < kept->read.size(); ++local) {
      if (kept->read[local] == 0) continue;
      for (const ElementIdx g : generals.row(local)) {
        kept->generals.emplace_back(static_cast<ElementIdx>(first + local), g);
      }
    }
    std::sort(kept->keys.begin(), kept->keys.end());
    kept->keys.erase(std::unique(kept->keys.begin(), kept->keys.end()), kept->keys.end());
    kept->key_pairs = pairs_of_keys(redefinitions, kept->keys);
    kept->asked = std::move(asked);
    kept->links = out;
    memo->state = std::move(kept);
  }
  return out;
}

Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions(
    const lower::FrozenLoweredModel& model, std::span<const ConstructorRecord> constructors,
    const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const PassOptions<LibraryVisitorFeatures>& options) {
  const PassRange* scope = options.range;
  const LibraryVisitorFeatures* library = options.library;
  LibraryVisitorFeatures* capture = options.capture;
  if (constructors.empty() && capture == nullptr) return std::vector<ImpliedRelationship>();
  const auto& t = model.tables;
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  if (range.after_library() && (library == nullptr || library->visited.size() != range.elements.begin)) {
    throw index::InternalError("imply_visitor_redefinitions: a pass over the workspace needs the library's features");
  }
  auto sets = general_sets_of(model, pairs, scope);
  if (!sets.ok()) return sets.error();
  const std::vector<std::pair<ElementIdx, ElementIdx>> sorted(redefinitions.begin(), redefinitions.end());
  return imply_visitor_redefinitions_from_sets(model, constructors, sets.value(), sorted,
                                               {.range = scope, .library = library, .capture = capture});
}

Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions_from_sets(
    const lower::FrozenLoweredModel& model, std::span<const ConstructorRecord> constructors,
    const GeneralSets& general_sets, std::span<const std::pair<ElementIdx, ElementIdx>> redefinitions,
    const PassOptions<LibraryVisitorFeatures>& options) {
  const PassRange* scope = options.range;
  const LibraryVisitorFeatures* library = options.library;
  LibraryVisitorFeatures* capture = options.capture;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  std::vector<ImpliedRelationship> out;
  if (constructors.empty() && capture == nullptr) return out;
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  const ElementIdx first = range.elements.begin;
  if (range.after_library() && (library == nullptr || library->visited.size() != first)) {
    throw index::InternalError("imply_visitor_redefinitions: a pass over the workspace needs the library's features");
  }
  if (general_sets.size() != range.elements.size()) {
    throw index::InternalError("imply_visitor_redefinitions: the general sets are not the range's");
  }
  const auto generals_of = [&](ElementIdx g) -> std::span<const std::uint32_t> {
    if (g < first) return library->generals.row(g);
    return general_sets[g - first];
  };
  // The arguments of each constructor expression, in element order.
  // (A mark per element says which owners are constructor expressions, so
  // that only their arguments look the map up.)
  std::map<ElementIdx, std::vector<ElementIdx>> arguments;
  std::vector<std::uint8_t> constructing(n, 0);
  for (const ConstructorRecord& record : constructors) {
    arguments.try_emplace(record.expression);
    if (record.expression < n) constructing[record.expression] = 1;
  }
  for (ElementIdx j = first; j < range.elements.end; ++j) {
    const auto& owner = t.elements[j].owner;
    if (!owner || (*owner < n && constructing[*owner] == 0)) continue;
    if (!in_details(t, j) || t.details[j].argument_marker == 2) continue;
    if (const auto it = arguments.find(*owner); it != arguments.end()) it->second.push_back(j);
  }
  // The public features of every owner of the range, ascending: counted
  // into one row per owner (its start and end in `public_features`), each
  // row then sorted in place.
  const auto public_feature = [](const lower::MembershipEntry& entry) {
    return entry.kind == lower::membership_kind::kFeature && entry.visibility <= 1;
  };
  RangeSlots<std::pair<std::uint32_t, std::uint32_t>> own(range.elements, {0, 0});
  // A feature of the range owned by a package before it (a layer's frozen
  // package owning a live usage) is no constructed type's: packages are
  // not types.
  const auto owner_in_range = [&](const lower::MembershipEntry& entry) -> std::optional<ElementIdx> {
    const auto& owner = t.elements[entry.member].owner;
    if (!owner) return std::nullopt;
    if (!own.holds(*owner) && *owner < first &&
        (t.elements[*owner].kind == ElementKind::Package || t.elements[*owner].kind == ElementKind::LibraryPackage)) {
      return std::nullopt;
    }
    return *owner;
  };
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (!public_feature(entry)) continue;
    if (!has_element(t, entry.member)) return StorageError::invalid();
    if (const auto owner = owner_in_range(entry)) ++own.at(*owner).second;
  }
  std::vector<ElementIdx> public_features(place_counted_rows(own));
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (!public_feature(entry)) continue;
    if (const auto owner = owner_in_range(entry)) public_features[own.at(*owner).second++] = entry.member;
  }
  for (ElementIdx e = first; e < range.elements.end; ++e) {
    // Most elements own one public feature or none: their rows stand.
    auto& row = own.at(e);
    if (row.second - row.first < 2) continue;
    const auto begin = public_features.begin() + row.first;
    const auto end = public_features.begin() + row.second;
    std::sort(begin, end);
    row.second = static_cast<std::uint32_t>(std::unique(begin, end) - public_features.begin());
  }
  const auto own_of = [&](ElementIdx g) -> std::span<const ElementIdx> {
    if (g < first) return library->public_features.row(g);
    const auto& row = own.at(g);
    return std::span<const ElementIdx>(public_features).subspan(row.first, row.second - row.first);
  };
  // What an element redefines: the range's own pairs, the library's for
  // its elements.
  const auto redefined_by = [&](ElementIdx e, std::set<ElementIdx>& into) {
    if (e < first) {
      const auto& list = library->redefinitions;
      auto it = std::lower_bound(list.begin(), list.end(), std::pair<ElementIdx, ElementIdx>{e, 0});
      for (; it != list.end() && it->first == e; ++it) into.insert(it->second);
      return;
    }
    auto it = std::lower_bound(redefinitions.begin(), redefinitions.end(), std::pair<ElementIdx, ElementIdx>{e, 0});
    for (; it != redefinitions.end() && it->first == e; ++it) into.insert(it->second);
  };
  // Feature lists: own features, then each general's list, less what an
  // entry redefines; post-order with an explicit stack, memoised. Past the
  // library the walk goes on from where the library's constructors left it:
  // their lists and visits are read in place, and only the walk's own are
  // kept here (a library list is never made again, so the two never hold
  // the same element).
  std::map<ElementIdx, std::vector<ElementIdx>> features;
  std::vector<std::uint8_t> visited(n, 0);
  const std::map<ElementIdx, std::vector<ElementIdx>>* library_features =
      range.after_library() ? &library->features : nullptr;
  const std::span<const std::uint8_t> library_visited =
      range.after_library() ? std::span<const std::uint8_t>(library->visited) : std::span<const std::uint8_t>();
  const auto list_of = [&](ElementIdx g) -> const std::vector<ElementIdx>* {
    if (library_features != nullptr) {
      if (const auto it = library_features->find(g); it != library_features->end()) return &it->second;
    }
    const auto it = features.find(g);
    return it != features.end() ? &it->second : nullptr;
  };
  const auto was_visited = [&](ElementIdx g) {
    return visited[g] != 0 || (g < library_visited.size() && library_visited[g] != 0);
  };
  const auto compute = [&](ElementIdx start) {
    std::vector<std::pair<ElementIdx, bool>> stack{{start, false}};
    while (!stack.empty()) {
      const auto [g, finish] = stack.back();
      stack.pop_back();
      if (!finish) {
        if (g >= n || list_of(g) != nullptr || was_visited(g)) continue;
        visited[g] = 1;
        stack.emplace_back(g, true);
        const auto supers = generals_of(g);
        for (auto it = supers.rbegin(); it != supers.rend(); ++it) {
          if (*it < n && list_of(*it) == nullptr && !was_visited(*it)) stack.emplace_back(*it, false);
        }
        continue;
      }
      const auto mine = own_of(g);
      std::vector<ElementIdx> list(mine.begin(), mine.end());
      for (const std::uint32_t d : generals_of(g)) {
        const std::vector<ElementIdx>* inherited = list_of(d);
        if (inherited == nullptr) continue;
        for (const ElementIdx e : *inherited) {
          if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
        }
      }
      std::set<ElementIdx> redefined;
      for (const ElementIdx e : list) redefined_by(e, redefined);
      std::erase_if(list, [&](ElementIdx e) { return redefined.contains(e); });
      features[g] = std::move(list);
    }
  };
  for (const ConstructorRecord& record : constructors) {
    compute(record.type);
    const auto args = arguments.find(record.expression);
    const std::vector<ElementIdx>* list = list_of(record.type);
    if (args == arguments.end() || list == nullptr) continue;
    for (std::size_t j = 0; j < args->second.size() && j < list->size(); ++j) {
      const ElementIdx a = args->second[j];
      if (t.details[a].is_named_argument) continue;
      const ElementIdx feature = (*list)[j];
      if (a != feature && !std::binary_search(redefinitions.begin(), redefinitions.end(), std::pair{a, feature})) {
        out.push_back({ReferenceKind::Redefinition, a, feature});
      }
    }
  }
  if (capture != nullptr) {
    // Everything a pass over what follows the range reads of it.
    capture->generals = table_of_sets(general_sets);
#ifndef NDEBUG
    if (capture->generals != table_of_rows(general_sets.size(), [&](std::size_t row) { return general_sets[row]; })) {
      throw index::InternalError("imply_visitor_redefinitions: the sets' table is not that of their rows");
    }
#endif
    capture->public_features = table_of_rows(range.elements.size(), [&](std::size_t row) {
      return own_of(first + static_cast<ElementIdx>(row));
    });
    capture->redefinitions.clear();
    for (const auto& pair : redefinitions) {
      if (range.elements.holds(pair.first)) capture->redefinitions.push_back(pair);
    }
    // What the walk read in place of an earlier part belongs to what it
    // leaves as well.
    if (library_features != nullptr) features.insert(library_features->begin(), library_features->end());
    for (std::size_t g = 0; g < library_visited.size(); ++g) {
      if (library_visited[g] != 0) visited[g] = 1;
    }
    capture->features = std::move(features);
    capture->visited.assign(visited.begin(), visited.begin() + range.elements.end);
  }
  finish_relationships(out);
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
