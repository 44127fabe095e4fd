#include <algorithm>
#include <cmath>
#include <tuple>

#include "velmar/lyrix/alg_spore/spore_phases.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix::spore {

namespace {

// a < b by more than 1e-4; NaN is larger than every number.
bool clearly_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return b - a > 1e-4;
}

bool overlap_across(const DlkRectangle& n, const DlkRectangle& g) {
  return clearly_less(n.x, g.x + g.width) && clearly_less(g.x, n.x + n.width);
}

struct ScanEvent {
  double at;
  bool end;
  std::size_t node;
};

}  // namespace

void spore_scanline_overlaps(const std::vector<SporeNode>& nodes, JavaHashSet<PointPair>& overlaps) {
  std::vector<ScanEvent> events;
  events.reserve(2 * nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    events.push_back({nodes[i].rect.y, false, i});
    events.push_back({nodes[i].rect.y + nodes[i].rect.height, true, i});
  }
  // Along y; at one coordinate the ends first, so boxes that only touch
  // are never open together.
  java_sort(events, [](const ScanEvent& a, const ScanEvent& b) {
    const int by_place = order::total_compare(a.at, b.at);
    if (by_place != 0) return by_place;
    return a.end == b.end ? 0 : (a.end ? -1 : 1);
  });

  // The open boxes by (rect x, base centre x, base centre y); equal keys
  // stay in the order they opened.
  auto key_less = [&nodes](std::size_t a, std::size_t b) {
    const SporeNode& p = nodes[a];
    const SporeNode& q = nodes[b];
    return std::make_tuple(order::total_key(p.rect.x), order::total_key(p.base_center.x),
                           order::total_key(p.base_center.y)) <
           std::make_tuple(order::total_key(q.rect.x), order::total_key(q.base_center.x),
                           order::total_key(q.base_center.y));
  };
  std::vector<std::size_t> open;
  for (const ScanEvent& event : events) {
    const std::size_t n = event.node;
    if (event.end) {
      auto [first, last] = std::equal_range(open.begin(), open.end(), n, key_less);
      const auto own = std::find(first, last, n);
      if (own != last) open.erase(own);
      continue;
    }
    open.insert(std::upper_bound(open.begin(), open.end(), n, key_less), n);
    // From the left: stop at the first box after a run of overlapping ones
    // that does not overlap (or at the new box itself).
    bool previous_overlapped = false;
    for (const std::size_t g : open) {
      if (g != n && overlap_across(nodes[n].rect, nodes[g].rect)) {
        overlaps.insert(PointPair{nodes[n].base_center, nodes[g].base_center});
        previous_overlapped = true;
      } else if (previous_overlapped) {
        break;
      }
    }
  }
}

}  // namespace velmar::lyrix::spore
