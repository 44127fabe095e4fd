// Which projected occurrence a reference stands for: by the element it
// names, ranked by the names and steps the occurrences share with the
// reference, or by a qualified name's longest proper prefix.

#include <algorithm>
#include <numeric>
#include <tuple>

#include "publication/diagram/projection_state.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace lookup_impl {

// Resolves references to projected nodes through indexes built once over the final node list.
// `index_nodes` fills the lookup maps, the key ranks and each node's step names; the two lookups
// below read only those. Both cut the reference text into segments and compare them with step
// names, then use the number of leading path steps shared with the referring occurrence to choose
// among nodes. Since the indexes hold positions into `nodes`, they must be rebuilt whenever that
// list is reordered or changed.
std::uint32_t shared_prefix(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::uint32_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The declared names of a path's steps, unnamed steps left out.
std::vector<std::string_view> step_names(const ProjectionState& state, const std::vector<std::uint32_t>& steps) {
  std::vector<std::string_view> out;
  for (const std::uint32_t step : steps) {
    const auto* name = state.name_of(step);
    // Both an element without a summary (null) and one without a name (empty optional) are
    // skipped, so the result can be shorter than the path and must not be indexed by step
    // position.
    if (name != nullptr && *name) out.emplace_back(**name);
  }
  return out;
}

// How many leading segments are found in order among the names.
std::uint32_t ordered_matches(const std::vector<std::string_view>& segments, const std::vector<std::string_view>& names) {
  std::uint32_t count = 0;
  std::size_t cursor = 0;
  for (const std::string_view segment : segments) {
    while (cursor < names.size() && names[cursor] != segment) ++cursor;
    // A segment that is not found uses up the remaining names, so nothing after it counts:
    // segments a, c, b against names a, b, c give 2, while x, a against a gives 0.
    if (cursor == names.size()) break;
    ++count;
    ++cursor;
  }
  return count;
}

}  // namespace lookup_impl

std::uint32_t last_step(const DiagramOccurrenceIdentity& path) {
  // The query's entry catches this error and answers with an internal failure.
  if (path.steps.empty()) throw index::InternalError("a diagram occurrence path is never empty");
  return path.steps.back();
}

// The result views into `text`, which has to outlive it. `$::A::B` gives A and B; an empty text
// gives no segments.
std::vector<std::string_view> qualified_name_segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // The bound is inclusive because a text ending in "::" leaves `at` equal to the size, where
  // `substr` still yields an empty segment.
  while (at <= text.size()) {
    const std::size_t next = text.find("::", at);
    const std::string_view segment = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (!segment.empty() && segment != "$") out.push_back(segment);
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  return out;
}

void ProjectionState::index_nodes() {
  position_of.clear();
  positions_by_element.clear();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    // `emplace` keeps the first position should a path occur twice.
    position_of.emplace(nodes[i].occurrence.steps, i);
    positions_by_element[nodes[i].element].push_back(i);
  }
  std::vector<std::uint32_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return nodes[a].occurrence.key < nodes[b].occurrence.key;
  });
  key_rank.assign(nodes.size(), 0);
  // Inverts the permutation: `order[r]` is the node at rank r, while `key_rank` is asked by node.
  for (std::uint32_t r = 0; r < order.size(); ++r) key_rank[order[r]] = r;
  step_names.assign(nodes.size(), {});
  nodes_by_last_name.clear();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    step_names[i] = lookup_impl::step_names(*this, nodes[i].occurrence.steps);
    // The last name may belong to an ancestor: a path a, b, (unnamed) is filed under b.
    if (!step_names[i].empty()) nodes_by_last_name[step_names[i].back()].push_back(i);
  }
}

OccurrenceTarget best_matching_occurrences(const ProjectionState& state, const std::vector<std::uint32_t>& steps,
                                           std::uint32_t element, const std::optional<std::string>& reference) {
  namespace impl = lookup_impl;
  OccurrenceTarget out;
  out.element = element;
  const auto found = state.positions_by_element.find(element);
  // With no node for the element, the answer still carries `element`; a successful match resets it
  // to 0 further down.
  if (found == state.positions_by_element.end() || found->second.empty()) return out;
  const std::vector<std::string_view> segments =
      reference ? qualified_name_segments(*reference) : std::vector<std::string_view>{};
  struct Ranked {
    std::uint32_t score = 0;
    std::uint32_t shared = 0;
    bool extends = false;
    // Whether the steps after the shared ones are named by the reference's
    // segments, exactly: `a.g` written in `b` is `b.a.g`, not `b.f.a.g`.
    bool reads_as_written = false;
    std::uint32_t node = 0;
  };
  std::vector<Ranked> ranked;
  for (const std::uint32_t node : found->second) {
    const auto& path = state.nodes[node].occurrence.steps;
    Ranked r;
    r.node = node;
    r.score = segments.empty() ? 0 : impl::ordered_matches(segments, state.step_names[node]);
    r.shared = impl::shared_prefix(path, steps);
    // True when exactly one step follows the shared ones: from steps {1, 2}, both {1, 2, 7} and
    // {1, 9} qualify, but {1, 2} itself does not.
    r.extends = path.size() == std::size_t{r.shared} + 1;
    // The length test comes first, so that `std::equal` never reads past the end of the segments.
    r.reads_as_written = !segments.empty() && path.size() - r.shared == segments.size() &&
                         std::equal(path.begin() + r.shared, path.end(), segments.begin(),
                                    [&](std::uint32_t step, std::string_view segment) {
                                      const auto* name = state.name_of(step);
                                      return name != nullptr && *name && **name == segment;
                                    });
    ranked.push_back(r);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    // The occurrence only fixes the order among equals, making the output reproducible; the tie
    // test below leaves it out, or no two nodes could ever tie.
    return std::tie(a.score, a.shared, a.extends, a.reads_as_written, state.nodes[a.node].occurrence) <
           std::tie(b.score, b.shared, b.extends, b.reads_as_written, state.nodes[b.node].occurrence);
  });
  const Ranked& best = ranked.back();
  for (const Ranked& r : ranked) {
    if (std::tie(r.score, r.shared, r.extends, r.reads_as_written) ==
        std::tie(best.score, best.shared, best.extends, best.reads_as_written)) {
      out.occurrences.push_back(state.nodes[r.node].occurrence);
    }
  }
  out.form = out.occurrences.size() == 1 ? target_form::kOne : target_form::kSeveral;
  out.element = 0;
  return out;
}

std::optional<std::uint32_t> occurrence_for_qualified_name(const ProjectionState& state,
                                                           const std::vector<std::uint32_t>& steps,
                                                           const std::optional<std::string>& text) {
  namespace impl = lookup_impl;
  if (!text) return std::nullopt;
  const std::vector<std::string_view> segments = qualified_name_segments(*text);
  // A single segment has no proper prefix to try.
  if (segments.size() < 2) return std::nullopt;
  // Longest prefix first: for `A::B::C`, nodes ending in the names A, B are tried, and only if
  // there are none, nodes ending in A.
  for (std::size_t k = segments.size() - 1; k >= 1; --k) {
    // The nodes whose last k step names are the first k segments: among
    // those whose last name is segment k - 1.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;  // (score, node)
    const auto named = state.nodes_by_last_name.find(segments[k - 1]);
    if (named == state.nodes_by_last_name.end()) continue;
    for (const std::uint32_t i : named->second) {
      const auto& n = state.step_names[i];
      // The size test guards the iterator arithmetic `n.end() - k`.
      if (n.size() < k || !std::equal(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(k),
                                      n.end() - static_cast<std::ptrdiff_t>(k))) {
        continue;
      }
      candidates.emplace_back(impl::shared_prefix(state.nodes[i].occurrence.steps, steps), i);
    }
    if (candidates.empty()) continue;
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
      return std::tie(a.first, state.nodes[a.second].occurrence) < std::tie(b.first, state.nodes[b.second].occurrence);
    });
    // After the ascending sort the two best are adjacent. A tie ends the search instead of falling
    // back to a shorter prefix.
    if (candidates.size() >= 2 && candidates[candidates.size() - 2].first == candidates.back().first) {
      return std::nullopt;
    }
    return candidates.back().second;
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::model::diagram
