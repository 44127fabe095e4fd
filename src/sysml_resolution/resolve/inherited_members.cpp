/*
 * Computes, by an iterative walk over general types, which single member an element ends up with,
 * and filters a map down to entries keyed by function-like or expression-like elements. The
 * resolve functions run one walk that numbers elements from 0 and starts either at listed elements
 * or over a range. The walk functions run a second one over a slice, indexing their tables by
 * element less `first` and reading everything below from an earlier walk. Both visit an element
 * twice, first to queue its generals and then to compute its result, so override sets are ready
 * before the elements that read them.
 */
#include "resolve/inherited_members.hpp"

#include <algorithm>

#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve {
namespace inherited_impl {

inline constexpr sysml_source::MetaclassKind kFunctionMetaclass = 93;
inline constexpr sysml_source::MetaclassKind kExpressionMetaclass = 100;

// An element moves from unvisited to entered to finished and never back. Only a finished one has a
// result to read; one that is merely entered is still waiting for its generals, which is how a
// cycle shows itself.
constexpr std::uint8_t kUnvisited = 0;
constexpr std::uint8_t kEntered = 1;
constexpr std::uint8_t kFinished = 2;

// What the generals' members, less the redundant ones, give: one member, or
// an ambiguity (several, or a general that was ambiguous itself), or none.
InheritedMember inherited_from(const std::set<std::uint32_t>& candidates, bool ambiguous) {
  // The ambiguous flag wins even when exactly one candidate is left, so an ambiguity in a general
  // passes down until an element declares a member of its own.
  if (ambiguous || candidates.size() > 1) return InheritedMember::ambiguous();
  if (candidates.size() == 1) return InheritedMember::unique(*candidates.begin());
  return InheritedMember();
}

// The walk shared by both entry points; `generals_of(p)` gives the general
// types of p ascending and distinct.
template <class Generals>
index::Indexed<std::vector<InheritedMember>> walk(const DeclaredMembers& declared, std::size_t n,
                                                  const RedefinitionPairs& pairs, Generals generals_of,
                                                  std::uint64_t first, std::uint64_t end,
                                                  std::span<const std::uint32_t> starts) {
  std::vector<InheritedMember> results(n);
  // States, results and override sets are shared by all starts, so an element reached from an
  // earlier start is not computed again.
  std::vector<std::uint8_t> state(n, kUnvisited);
  std::vector<std::pair<std::uint64_t, bool>> stack;  // (position, finish)
  OverrideMap overrides;
  std::vector<std::uint32_t> scratch;
  const auto run_from = [&](std::uint64_t s) -> std::optional<index::StorageError> {
    if (s >= n || state[s] != kUnvisited) return std::nullopt;
    stack.emplace_back(s, false);
    while (!stack.empty()) {
      // The pair is copied out, since the entry is gone after `pop_back` and later pushes may move
      // the stack's storage.
      const auto [position, finish] = stack.back();
      stack.pop_back();
      if (position > UINT32_MAX) return index::StorageError::capacity();
      const auto p = static_cast<std::uint32_t>(position);
      if (!finish) {
        // Several elements may have queued the same general before it was entered; the later
        // copies are dropped here.
        if (state[p] != kUnvisited) continue;
        state[p] = kEntered;
        // The finishing entry goes below the generals pushed next, so it is popped only once they
        // are all done.
        stack.emplace_back(p, true);
        generals_of(p, scratch);
        // Pushed in reverse so that the lowest general is walked first: for generals 3 and 7, 7 is
        // pushed, then 3, and 3 is popped. The order matters in a cycle: if 1 and 2 are each
        // other's general and 1 is the start, 2 finishes without 1, then 1 reads the result of 2.
        for (auto it = scratch.rbegin(); it != scratch.rend(); ++it) {
          if (*it < n && state[*it] == kUnvisited) stack.emplace_back(*it, false);
        }
        continue;
      }
      // Read again because the generals walked since the first visit have reused `scratch`.
      generals_of(p, scratch);
      InheritedMember result;
      // Conflicting declarations are settled before the declared slot is looked at, as that slot
      // still holds the first member. No override set is recorded in this case.
      if (p < declared.conflict.size() && declared.conflict[p] != 0) {
        result = InheritedMember::ambiguous();
      } else if (p < declared.declared.size() && declared.declared[p]) {
        const std::uint32_t v = *declared.declared[p];
        InheritedCandidateSource source;
        source.pairs = &pairs;
        source.relatives = scratch;
        source.states = state;
        source.results = results;
        source.key = v;
        std::set<std::uint32_t> overridden;
        // Adding the known set of each direct member makes the new set transitive without a
        // further search. If 30 is declared here, 20 is inherited and 20 overrides 10, the set of
        // 30 becomes 20 and 10. A member with no set yet adds only itself.
        for (const std::uint32_t c : collect_inherited_members(std::move(source))) {
          overridden.insert(c);
          if (const auto entry = overrides.find(c); entry != overrides.end()) {
            overridden.insert(entry->second.begin(), entry->second.end());
          }
        }
        // When two elements declare the same member, the set made by the one that finishes later
        // replaces the other.
        overrides[v] = std::move(overridden);
        result = InheritedMember::unique(v);
      } else {
        std::set<std::uint32_t> candidates;
        bool ambiguous = false;
        for (const std::uint32_t g : scratch) {
          // Skips generals outside the table and those still on the walk, whose results are only
          // the default value.
          if (g >= n || state[g] != kFinished) continue;
          if (results[g].tag == InheritedMember::Tag::Unique) candidates.insert(results[g].member);
          if (results[g].tag == InheritedMember::Tag::Ambiguous) ambiguous = true;
        }
        // With candidates 10 and 20, where 20 overrides 10, only 20 is left and the result is
        // unique. Two candidates that override each other are both removed, which leaves none.
        for (const std::uint32_t x : collect_redundant_inherited_members(candidates, overrides)) candidates.erase(x);
        result = inherited_from(candidates, ambiguous);
      }
      results[p] = result;
      state[p] = kFinished;
    }
    return std::nullopt;
  };
  for (const std::uint32_t s : starts) {
    if (auto error = run_from(s)) return *error;
  }
  // A range reaching past 32-bit positions fails before anything is walked.
  if (end > first && end - 1 > UINT32_MAX) return index::StorageError::capacity();
  for (std::uint64_t s = first; s < end && s < n; ++s) {
    if (auto error = run_from(s)) return *error;
  }
  return results;
}

}  // namespace inherited_impl

index::Indexed<bool> DeclaredMembers::record(std::uint64_t element, std::uint32_t member) {
  if (element > UINT32_MAX) return index::StorageError::capacity();
  if (element >= declared.size() || element >= conflict.size()) return index::StorageError::invalid();
  auto& slot = declared[element];
  // Recording 9, 9 and then 12 for one element keeps 9 in the slot and sets the conflict mark at
  // the third call. A conflict is still a successful record; the walks turn the mark into an
  // ambiguous result.
  if (!slot) {
    slot = member;
  } else if (*slot != member) {
    conflict[element] = 1;
  }
  return true;
}

std::vector<std::uint32_t> collect_inherited_members(InheritedCandidateSource source) {
  std::vector<std::uint32_t> keys;
  if (source.relatives) {
    for (const ElementIdx p : *source.relatives) {
      // Both spans are checked before they are read, so a relative beyond either is passed over
      // like an unfinished one.
      if (p >= source.states.size() || source.states[p] != inherited_impl::kFinished || p >= source.results.size()) {
        continue;
      }
      const InheritedMember& slot = source.results[p];
      if (slot.tag != InheritedMember::Tag::Unique || slot.member == source.key) continue;
      keys.push_back(slot.member);
    }
    source.relatives.reset();
  }
  if (source.pairs != nullptr) {
    // Pairs are ordered by redefining member first, so those of one key lie together. With pairs
    // (5,2), (5,8) and (6,1), key 5 yields 2 and 8 and the loop stops at 6.
    for (auto it = source.pairs->lower_bound({source.key, 0}); it != source.pairs->end() && it->first == source.key;
         ++it) {
      if (it->second != source.key) keys.push_back(it->second);
    }
  }
  return keys;
}

std::vector<std::uint32_t> collect_redundant_inherited_members(const std::set<std::uint32_t>& candidates,
                                                               const OverrideMap& overrides) {
  std::vector<std::uint32_t> redundant;
  for (const std::uint32_t x : candidates) {
    for (const std::uint32_t y : candidates) {
      if (y == x) continue;
      const auto entry = overrides.find(y);
      // The sets are already transitive, so one lookup is enough, and the break lists `x` once
      // however many candidates override it.
      if (entry != overrides.end() && entry->second.contains(x)) {
        redundant.push_back(x);
        break;
      }
    }
  }
  return redundant;
}

index::Indexed<std::vector<InheritedMember>> resolve_inherited_members(const DeclaredMembers& declared,
                                                                       const index::TypeIndex& types,
                                                                       const RedefinitionPairs& explicit_pairs,
                                                                       std::span<const std::uint32_t> starts) {
  const std::size_t n = declared.declared.size();
  const auto generals_of = [&](std::uint32_t p, std::vector<std::uint32_t>& out) {
    out.clear();
    // The edge table may list one general once per relation: distinct targets.
    for (const index::TypeEdge& edge : types.direct_supertype_edges.row(p)) out.push_back(edge.target);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  // The range 0 to 0 is empty, so only the listed starts are walked, along with the generals they
  // reach.
  return inherited_impl::walk(declared, n, explicit_pairs, generals_of, 0, 0, starts);
}

index::Indexed<std::vector<InheritedMember>> resolve_inherited_members_in_range(
    const DeclaredMembers& declared, const std::vector<std::set<std::uint32_t>>& generals,
    const RedefinitionPairs& explicit_pairs, std::uint64_t first, std::uint64_t end) {
  const std::size_t n = declared.declared.size();
  const auto generals_of = [&](std::uint32_t p, std::vector<std::uint32_t>& out) {
    out.clear();
    // A set is already ascending and distinct, so no sorting is needed. An element past the end of
    // `generals` has no general types.
    if (p < generals.size()) out.assign(generals[p].begin(), generals[p].end());
  };
  return inherited_impl::walk(declared, n, explicit_pairs, generals_of, first, end, {});
}

namespace {

// The walk of both forms of the general types: `general_count` entries,
// entry `p - first` read through `generals_of`.
template <class GeneralsOf>
index::Indexed<InheritedWalk> walk_over(const DeclaredMembers& declared, std::size_t general_count,
                                        const GeneralsOf& generals_of, const RedefinitionPairs& pairs,
                                        std::uint32_t first, std::uint32_t end, const InheritedWalk* earlier) {
  using inherited_impl::kEntered;
  using inherited_impl::kFinished;
  using inherited_impl::kUnvisited;
  if (end < first) return index::StorageError::invalid();
  // `result_of` reads `earlier` by plain element number and without a null check, so for a range
  // not starting at 0 the earlier walk must begin at 0 and end exactly at `first`.
  if (first != 0 && (earlier == nullptr || earlier->first != 0 || earlier->results.size() != first)) {
    throw index::InternalError("walk_inherited_members: the earlier walk does not cover the elements before the range");
  }
  const std::size_t size = end - first;
  if (declared.declared.size() < size || declared.conflict.size() < size || general_count < size) {
    return index::StorageError::invalid();
  }
  InheritedWalk out;
  out.first = first;
  out.results.assign(size, InheritedMember{});
  std::vector<std::uint8_t> state(size, kUnvisited);
  // Elements below the range count as finished; those at or past `end` stay unvisited for good, so
  // they are never queued and contribute nothing.
  const auto state_of = [&](std::uint32_t p) -> std::uint8_t {
    if (p < first) return kFinished;
    return p < end ? state[p - first] : kUnvisited;
  };
  // Valid only for an element that `state_of` reports as finished; one at or past `end` would
  // index beyond the results.
  const auto result_of = [&](std::uint32_t p) -> const InheritedMember& {
    return p < first ? earlier->results[p] : out.results[p - first];
  };
  const auto overrides_of = [&](std::uint32_t member) -> const std::set<std::uint32_t>* {
    // A set made in this range takes precedence over an earlier one for the same member.
    if (const auto it = out.overrides.find(member); it != out.overrides.end()) return &it->second;
    return earlier != nullptr ? earlier->override_set(member) : nullptr;
  };
  std::vector<std::pair<std::uint32_t, bool>> stack;  // (position, finish)
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint8_t> redundant;
  const auto run_from = [&](std::uint32_t s) {
    if (state_of(s) != kUnvisited) return;
    stack.emplace_back(s, false);
    while (!stack.empty()) {
      const auto [p, finish] = stack.back();
      stack.pop_back();
      const std::span<const std::uint32_t> direct = generals_of(p - first);
      if (!finish) {
        if (state_of(p) != kUnvisited) continue;
        state[p - first] = kEntered;
        stack.emplace_back(p, true);
        for (auto it = direct.rbegin(); it != direct.rend(); ++it) {
          if (*it >= first && *it < end && state_of(*it) == kUnvisited) stack.emplace_back(*it, false);
        }
        continue;
      }
      InheritedMember result;
      if (declared.conflict[p - first] != 0) {
        result = InheritedMember::ambiguous();
      } else if (declared.declared[p - first]) {
        const std::uint32_t v = *declared.declared[p - first];
        // Borrows the `candidates` buffer under another name; the two branches exclude each other,
        // so neither sees the other's contents.
        std::vector<std::uint32_t>& keys = candidates;
        keys.clear();
        for (const std::uint32_t g : direct) {
          if (state_of(g) != kFinished) continue;
          const InheritedMember& slot = result_of(g);
          if (slot.tag == InheritedMember::Tag::Unique && slot.member != v) keys.push_back(slot.member);
        }
        for (auto it = pairs.lower_bound({v, 0}); it != pairs.end() && it->first == v; ++it) {
          if (it->second != v) keys.push_back(it->second);
        }
        std::set<std::uint32_t> overridden;
        for (const std::uint32_t c : keys) {
          overridden.insert(c);
          if (const auto* entry = overrides_of(c)) overridden.insert(entry->begin(), entry->end());
        }
        out.overrides[v] = std::move(overridden);
        result = InheritedMember::unique(v);
      } else {
        // The generals' members, distinct, in the room kept for them: most
        // elements have one or none, which nothing can make redundant.
        candidates.clear();
        bool ambiguous = false;
        for (const std::uint32_t g : direct) {
          if (state_of(g) != kFinished) continue;
          const InheritedMember& slot = result_of(g);
          if (slot.tag == InheritedMember::Tag::Unique) candidates.push_back(slot.member);
          if (slot.tag == InheritedMember::Tag::Ambiguous) ambiguous = true;
        }
        // Two generals that pass on the same member must count once, or a diamond in the hierarchy
        // would look ambiguous. Flags in `redundant` follow the positions of this sorted list.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // A candidate another one overrides is redundant; the others stay.
        std::size_t kept = 0;
        if (candidates.size() > 1) {
          redundant.assign(candidates.size(), 0);
          for (std::size_t x = 0; x < candidates.size(); ++x) {
            for (std::size_t y = 0; y < candidates.size(); ++y) {
              if (y == x) continue;
              const auto* entry = overrides_of(candidates[y]);
              if (entry != nullptr && entry->contains(candidates[x])) {
                redundant[x] = 1;
                break;
              }
            }
          }
          for (std::size_t x = 0; x < candidates.size(); ++x) kept += redundant[x] == 0 ? 1 : 0;
        } else {
          kept = candidates.size();
        }
        if (ambiguous || kept > 1) {
          result = InheritedMember::ambiguous();
        } else if (kept == 1) {
          // With a single candidate `redundant` was not refilled and may hold flags of another
          // element, so the size is tested first. With more, `kept` being 1 guarantees that the
          // search stops inside the list.
          std::size_t x = 0;
          while (candidates.size() > 1 && redundant[x] != 0) ++x;
          result = InheritedMember::unique(candidates[x]);
        }
      }
      out.results[p - first] = result;
      state[p - first] = kFinished;
    }
  };
  for (std::uint32_t s = first; s < end; ++s) run_from(s);
  // Holds only the override sets made in this range; those of `earlier` were read in place and not
  // copied.
  return out;
}

}  // namespace

index::Indexed<InheritedWalk> walk_inherited_members(const DeclaredMembers& declared,
                                                    std::span<const std::vector<std::uint32_t>> generals,
                                                    const RedefinitionPairs& pairs, std::uint32_t first,
                                                    std::uint32_t end, const InheritedWalk* earlier) {
  return walk_over(
      declared, generals.size(), [&](std::size_t local) { return std::span<const std::uint32_t>(generals[local]); },
      pairs, first, end, earlier);
}

index::Indexed<InheritedWalk> walk_inherited_members(const DeclaredMembers& declared,
                                                    std::span<const std::uint32_t> starts,
                                                    std::span<const std::uint32_t> values,
                                                    const RedefinitionPairs& pairs, std::uint32_t first,
                                                    std::uint32_t end, const InheritedWalk* earlier) {
  // The table has one more start than it has elements, the last closing the final list. Starts 0,
  // 2, 2, 5 describe three elements with 2, 0 and 3 values.
  const std::size_t count = starts.empty() ? 0 : starts.size() - 1;
  return walk_over(
      declared, count,
      [&](std::size_t local) { return values.subspan(starts[local], starts[local + 1] - starts[local]); }, pairs,
      first, end, earlier);
}

void retain_callable_entries(std::map<std::uint32_t, std::vector<std::uint32_t>>& entries,
                             lower::LayeredView<lower::ElementRow> elements) {
  for (auto it = entries.begin(); it != entries.end();) {
    bool keep = false;
    // A key outside the element table leaves `keep` false, so its entry is dropped without reading
    // a row.
    if (it->first < elements.size()) {
      const auto metaclass = lower::metaclass_kind_of(elements[it->first].kind);
      keep = sysml_source::metaclass_conforms(metaclass, inherited_impl::kFunctionMetaclass) ||
             sysml_source::metaclass_conforms(metaclass, inherited_impl::kExpressionMetaclass);
    }
    // `erase` returns the following entry, so each branch advances the iterator once and the loop
    // header has no increment.
    it = keep ? std::next(it) : entries.erase(it);
  }
}

}  // namespace velmar::sysml_resolution::resolve
