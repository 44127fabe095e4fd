/*
 * Arranges the children of a node in rows from left to right and then sizes the node to fit them.
 * The row width is estimated from the summed areas of the boxes, widened by how much those areas
 * vary, and is at least the widest box. `simple_mode` sorts the children and fills rows directly,
 * while `group_mode` first packs boxes into nested groups by area and places those with
 * `place_box_group`. When expanding, both stretch the boxes to fill their rows, which can happen
 * only after all rows are known.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/box_groups.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

struct Settings {
  double spacing = 0.0;
  Spacing padding;
  bool expand = false;
  bool interactive = false;
  double aspect_ratio = 1.3;
};

// A ratio that is not positive (or not a number) acts as 1.3.
double usable_aspect_ratio(double ratio) { return ratio > 0.0 ? ratio : 1.3; }

struct Statistics {
  double max_width = 0.0;
  double total_area = 0.0;
  double deviation = 0.0;
  double count = 0.0;
};

// Uses the sample deviation, dividing by count - 1. Areas 100, 200 and 300 have mean 200 and
// squares summing to 20000, so the deviation is 100.
Statistics statistics(const std::vector<double>& widths, const std::vector<double>& areas) {
  Statistics out;
  for (const double width : widths) out.max_width = order::max_keep(out.max_width, width);
  for (const double area : areas) out.total_area += area;
  out.count = static_cast<double>(areas.size());
  const double mean = out.total_area / out.count;
  double squares = 0.0;
  for (const double area : areas) squares += (area - mean) * (area - mean);
  // A single box gives 0 / 0, which is nan. The row width code tests for that and falls back to
  // the widest box.
  out.deviation = std::sqrt(squares / (out.count - 1.0));
  return out;
}

// A row ends where the next one starts, so only its first index is kept. The height is filled in
// when the row closes, for use by the expanding pass.
struct Row {
  std::size_t start = 0;
  double height = 0.0;
};

void simple_mode(DlkGraph& graph, NodeId node, const Settings& settings) {
  PropertyMap& options = graph.node(node).properties;
  KVector minimum;
  if (options.get_or_insert(option_property::node_size_constraints).contains(SizeConstraint::MINIMUM_SIZE)) {
    minimum = options.get_or_insert(option_property::node_size_minimum);
    if (options.get_or_insert(option_property::node_size_options).contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
      // The negated test also catches nan. A minimum of (0, 50) becomes (20, 50).
      if (!(minimum.x > 0.0)) minimum.x = 20.0;
      if (!(minimum.y > 0.0)) minimum.y = 20.0;
    }
  }
  const Spacing& padding = settings.padding;
  const double spacing = settings.spacing;

  // Each child's sort figures are read once, beside its id.
  std::vector<std::pair<BoxOrderKey, NodeId>> keyed;
  keyed.reserve(graph.node(node).children.size());
  for (const NodeId child : graph.node(node).children) keyed.emplace_back(box_order_key(graph, child), child);
  // The stable sort keeps children with equal keys in their original order.
  std::stable_sort(keyed.begin(), keyed.end(), [&settings](const auto& a, const auto& b) {
    return box_order(a.first, b.first, settings.interactive);
  });
  std::vector<NodeId> boxes;
  boxes.reserve(keyed.size());
  for (const auto& entry : keyed) boxes.push_back(entry.second);
  std::vector<double> widths;
  std::vector<double> areas;
  for (const NodeId box : boxes) {
    // Must come before the measuring below, since it may change the size. The sort keys above were
    // taken before this step.
    resize_node_by_constraints(graph, box);
    const DlkNode& record = graph.node(box);
    widths.push_back(record.width);
    areas.push_back(record.width * record.height);
  }
  const Statistics stats = statistics(widths, areas);
  // Estimates the area to cover, adds strips for the padding, then applies the ratio. Areas 100,
  // 200 and 300 give 600 + 100 * 3 = 900. With padding 5 on each side, `b` is 10 * 30 + 900 =
  // 1200, `c` is about 1785 at ratio 1.3, and the estimate is about 42.
  const double a = stats.total_area + stats.deviation * stats.count;
  const double b = (padding.bottom + padding.top) * std::sqrt(a) + a;
  const double c = (std::sqrt(b) * padding.right + b) * settings.aspect_ratio;
  const double estimate = std::sqrt(c);
  // The widest box is the lower bound, so a box at the start of a row always fits and the first
  // row is never left empty.
  const double row_width = (std::isnan(estimate) ? stats.max_width : std::max(stats.max_width, estimate)) +
                           padding.left;

  double x = padding.left;
  double y = padding.top;
  double row_height = 0.0;
  // Starts with the padding alone, which is the width a node without children gets.
  double broadest = padding.left + padding.right;
  std::vector<Row> rows{Row{0, 0.0}};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    DlkNode& record = graph.node(boxes[i]);
    const double w = record.width;
    const double h = record.height;
    // Only the box's right edge counts, not the spacing after it. With a row width of 50, no
    // padding and spacing 10, three boxes of width 20 would start at 0, 30 and 60: the second ends
    // at exactly 50 and stays, the third opens a new row.
    if (x + w > row_width) {
      // The closing row's height has to be stored and added to `y` before `row_height` is cleared
      // for the next row.
      rows.back().height = row_height;
      rows.push_back(Row{i, 0.0});
      y = y + (row_height + spacing);
      broadest = order::max_keep(broadest, padding.left + padding.right + w);
      row_height = 0.0;
      x = padding.left;
    }
    record.x = x;
    record.y = y;
    broadest = order::max_keep(broadest, w + x + padding.right);
    row_height = order::max_keep(row_height, h);
    x = x + (w + spacing);
  }
  const double width = order::max_keep(broadest, minimum.x);
  // `y` is still the top of the last row here, so that row's height is added now. No spacing
  // follows it.
  const double height = padding.bottom + (y + row_height);

  if (settings.expand) {
    // The last row was never closed in the loop, so its height is set here, and it takes up
    // whatever the minimum still lacks. A content height of 80 with a minimum of 100 and a last
    // row of 30 makes that row 50 high.
    rows.back().height = height < minimum.y ? minimum.y - height + row_height : row_height;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t end = r + 1 < rows.size() ? rows[r + 1].start : boxes.size();
      double row_x = padding.left;
      for (std::size_t i = rows[r].start; i < end; ++i) {
        const NodeId box = boxes[i];
        DlkNode& record = graph.node(box);
        const double old_width = record.width;
        const double old_height = record.height;
        record.height = rows[r].height;
        // Each box takes the height of its row, but only the last one is widened, up to the right
        // padding. With a total width of 100, `row_x` at 60 and a right padding of 5, it becomes
        // 35 wide.
        if (i + 1 == end) {
          record.width = width - row_x - padding.right;
          const auto alignment = record.properties.get_or_insert(option_property::content_alignment);
          const double width_gain = record.width - old_width;
          const double height_gain = record.height - old_height;
          double dx = 0.0;
          double dy = 0.0;
          // Contents move only when the box grew. A gain of 30 shifts them by 15 for `H_CENTER`,
          // by 30 for `H_RIGHT` and not at all otherwise. Centre wins if both flags are set.
          if (width_gain > 0.0) {
            if (alignment.contains(ContentAlignment::H_CENTER)) {
              dx = width_gain / 2.0;
            } else if (alignment.contains(ContentAlignment::H_RIGHT)) {
              dx = width_gain;
            }
          }
          if (height_gain > 0.0) {
            if (alignment.contains(ContentAlignment::V_CENTER)) {
              dy = height_gain / 2.0;
            } else if (alignment.contains(ContentAlignment::V_BOTTOM)) {
              dy = height_gain;
            }
          }
          if (dx != 0.0 || dy != 0.0) translate_contents(graph, box, dx, dy);
        }
        row_x = row_x + (graph.node(box).width + spacing);
      }
    }
  }
  resize_node(graph, node, width, order::max_keep(minimum.y, height), false, true);
}

// Places the members of a group in rows; returns the group's size.
KVector place_box_group(DlkGraph& graph, BoxGroups& groups, BoxItemId group, double spacing, const Spacing& padding,
                        double min_width, double min_height, bool expand, double aspect_ratio) {
  const std::vector<BoxItemId> members = groups.item(group).members;
  std::vector<double> widths;
  std::vector<double> areas;
  for (const BoxItemId member : members) {
    // Nested groups are left out, as they got their size when they were packed.
    if (!groups.item(member).is_group) resize_node_by_constraints(graph, groups.item(member).node);
    widths.push_back(groups.width(graph, member));
    areas.push_back(groups.area(graph, member));
  }
  const Statistics stats = statistics(widths, areas);
  // Unlike `simple_mode`, padding has no part in the estimate. Areas 100, 200 and 300 give 30 at
  // ratio 1 and 60 at ratio 4, so a larger ratio makes longer rows.
  const double estimate = std::sqrt(aspect_ratio * (stats.total_area + stats.deviation * stats.count));
  const double row_width = std::isnan(estimate) ? stats.max_width : std::max(stats.max_width, estimate);

  double x = padding.left;
  double y = padding.top;
  double row_height = 0.0;
  double broadest = padding.left + padding.right;
  std::vector<Row> rows{Row{0, 0.0}};
  std::vector<BoxItemId> current_row;
  std::vector<BoxItemId> row_ends;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const BoxItemId member = members[i];
    const double w = groups.width(graph, member);
    const double h = groups.height(graph, member);
    if (x + w > row_width + padding.left) {
      rows.back().height = row_height;
      rows.push_back(Row{i, 0.0});
      // Row ends are needed only for `set_width`, which is called only when expanding. The index
      // test guards `members[i - 1]`.
      if (expand && i > 0) {
        row_ends.push_back(members[i - 1]);
        current_row.clear();
      }
      y = y + (row_height + spacing);
      broadest = order::max_keep(broadest, padding.left + padding.right + w);
      row_height = 0.0;
      x = padding.left;
    }
    // Adds to the positions the nodes already have inside their own group, so inner groups must be
    // placed before outer ones, and each group just once.
    groups.translate(graph, member, x, y);
    current_row.push_back(member);
    broadest = order::max_keep(broadest, w + x + padding.right);
    row_height = order::max_keep(row_height, h);
    x = x + (w + spacing);
  }
  {
    // These lists are appended to and not replaced, so placing the same group twice would enter
    // its members twice.
    BoxGroups::Item& record = groups.item(group);
    record.last_row.insert(record.last_row.end(), current_row.begin(), current_row.end());
    record.row_ends.insert(record.row_ends.end(), row_ends.begin(), row_ends.end());
    // The loop recorded the ends of closed rows only; the last row's end is added here.
    if (!members.empty()) record.row_ends.push_back(members.back());
  }
  const double width = order::max_keep(broadest, min_width);
  const double height = y + row_height + padding.bottom;

  if (expand) {
    rows.back().height = height < min_height ? min_height - height + row_height : row_height;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t end = r + 1 < rows.size() ? rows[r + 1].start : members.size();
      double row_x = padding.left;
      for (std::size_t i = rows[r].start; i < end; ++i) {
        const BoxItemId member = members[i];
        groups.set_height(graph, member, rows[r].height);
        if (i + 1 == end) {
          // Read before `set_width`, because a node's width changes at once and the gain would
          // come out as zero.
          const double old_width = groups.width(graph, member);
          const double new_width = width - row_x - padding.right;
          groups.set_width(graph, member, new_width);
          // Contents are centred in the gain whatever the content alignment option says: from 100
          // to 130 they move by 15.
          groups.translate_contents(graph, member, (new_width - old_width) / 2.0);
          // Uses `new_width` because `groups.width` would still answer the old stored size for a
          // nested group.
          row_x = row_x + (new_width + spacing);
        } else {
          row_x = row_x + (groups.width(graph, member) + spacing);
        }
      }
    }
  }
  return {width, order::max_keep(height, min_height)};
}

// Inner groups get a default `Spacing`; the node's own padding goes only to the outermost group in
// `group_mode`.
BoxItemId pack_group(DlkGraph& graph, BoxGroups& groups, std::vector<BoxItemId> members, const Settings& settings,
                     double min_width, double min_height, double aspect_ratio) {
  const BoxItemId group = groups.add_group(std::move(members));
  const KVector size = place_box_group(graph, groups, group, settings.spacing, Spacing{}, min_width, min_height,
                                       settings.expand, aspect_ratio);
  // Has to be stored before the group is used as a box, because `width`, `height`, `area` and
  // later stretching all read it.
  groups.item(group).size = size;
  return group;
}

// A zero height gives infinity, which puts members of positive total area in one row, or nan for 0
// / 0, which makes `place_box_group` use the widest member.
double ratio_of(const DlkGraph& graph, const BoxGroups& groups, BoxItemId id) {
  return groups.width(graph, id) / groups.height(graph, id);
}

// A binary min-heap of boxes by area, sifting only on strict order.
class AreaHeap {
 public:
  AreaHeap(const DlkGraph& graph, const BoxGroups& groups) : graph_(graph), groups_(groups) {}

  bool empty() const { return heap_.empty(); }
  BoxItemId head() const { return heap_.front(); }

  void push(BoxItemId id) {
    heap_.push_back(id);
    std::size_t index = heap_.size() - 1;
    while (index > 0) {
      const std::size_t parent = (index - 1) / 2;
      if (!less(heap_[index], heap_[parent])) break;
      std::swap(heap_[index], heap_[parent]);
      index = parent;
    }
  }

  // Needs a heap that is not empty. The last box moves to the root and sinks; between children of
  // equal area the left one is taken, so the order is repeatable.
  BoxItemId poll() {
    const BoxItemId top = heap_.front();
    heap_.front() = heap_.back();
    heap_.pop_back();
    std::size_t index = 0;
    while (true) {
      const std::size_t left = 2 * index + 1;
      if (left >= heap_.size()) break;
      std::size_t child = left;
      const std::size_t right = left + 1;
      if (right < heap_.size() && less(heap_[right], heap_[left])) child = right;
      if (!less(heap_[child], heap_[index])) break;
      std::swap(heap_[child], heap_[index]);
      index = child;
    }
    return top;
  }

 private:
  // Areas are read afresh at each comparison, so a box must not change size while it is in the
  // heap. `group_mode` keeps to this by packing only boxes it has already polled.
  bool less(BoxItemId a, BoxItemId b) const { return order::total_less(groups_.area(graph_, a), groups_.area(graph_, b)); }

  const DlkGraph& graph_;
  const BoxGroups& groups_;
  std::vector<BoxItemId> heap_;
};

void group_mode(DlkGraph& graph, NodeId node, const Settings& settings, PackingMode mode) {
  PropertyMap& options = graph.node(node).properties;
  const Spacing& padding = settings.padding;
  const KVector minimum = options.get_or_insert(option_property::node_size_minimum);
  // The minimum covers the whole node, so the padding is taken off: a minimum of 100 with 10 on
  // both sides leaves 80. It does not go below zero.
  const double min_width = std::max(minimum.x - padding.left - padding.right, 0.0);
  const double min_height = std::max(minimum.y - padding.top - padding.bottom, 0.0);

  BoxGroups groups;
  std::vector<BoxItemId> boxes = create_node_boxes(graph, groups, graph.node(node).children);
  auto by_area = [&](BoxItemId a, BoxItemId b) {
    return order::total_less(groups.area(graph, a), groups.area(graph, b));
  };

  std::vector<BoxItemId> top_level;
  if (mode == PackingMode::GROUP_DEC) {
    std::stable_sort(boxes.begin(), boxes.end(), [&](BoxItemId a, BoxItemId b) { return by_area(b, a); });
    std::vector<BoxItemId> candidates;
    double candidate_area = 0.0;
    std::optional<BoxItemId> reference;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const BoxItemId box = boxes[i];
      const double area = groups.area(graph, box);
      // A box larger than half the reference stands alone and becomes the new reference; smaller
      // ones wait as candidates. With areas 100, 40, 20 and 10, the 40 and 20 wait until their sum
      // of 60 exceeds 50 and are then packed, and the group becomes the reference.
      if (!reference || area > groups.area(graph, *reference) / 2.0) {
        top_level.push_back(box);
        reference = box;
        continue;
      }
      const bool had_candidates = !candidates.empty();
      candidates.push_back(box);
      candidate_area += area;
      const bool last = i + 1 == boxes.size();
      // `had_candidates` makes sure that a group has at least two members, even when the last box
      // forces the packing.
      if (had_candidates && (last || candidate_area > groups.area(graph, *reference) / 2.0)) {
        const double ratio = ratio_of(graph, groups, *reference);
        const BoxItemId group =
            pack_group(graph, groups, std::move(candidates), settings, min_width, min_height, ratio);
        top_level.push_back(group);
        reference = group;
        // A vector that was moved from has no specified contents, so it is cleared before reuse.
        candidates.clear();
        candidate_area = 0.0;
      }
    }
    // At most one box is left here: a last box that had no other candidate to join.
    top_level.insert(top_level.end(), candidates.begin(), candidates.end());
  } else if (mode == PackingMode::GROUP_INC) {
    std::stable_sort(boxes.begin(), boxes.end(), by_area);
    double sum = 0.0;
    for (const BoxItemId box : boxes) {
      const double area = groups.area(graph, box);
      // Boxes join while they are at most twice the sum so far. With areas 10, 15, 20 and 100, the
      // first three reach 45, and 100 exceeds 90, so they are packed in the proportions of the
      // large box.
      if (top_level.empty() || area <= 2.0 * sum) {
        top_level.push_back(box);
        sum += area;
        continue;
      }
      const double ratio = ratio_of(graph, groups, box);
      const BoxItemId group = pack_group(graph, groups, std::move(top_level), settings, min_width, min_height, ratio);
      top_level = {group, box};
      // Counts the group by its packed area, gaps included, and not by the sum of its members.
      sum = groups.area(graph, group) + area;
    }
  } else {
    AreaHeap heap(graph, groups);
    for (const BoxItemId box : boxes) heap.push(box);
    std::vector<BoxItemId> row;
    std::vector<double> sums;
    while (!heap.empty()) {
      const double half = groups.area(graph, heap.head()) / 2.0;
      // `row` holds polled boxes in the order taken and `sums` their running areas. Packing starts
      // when the next box has more than twice the area of the first one. With areas 10, 20, 30 and
      // 100, half of 30 is 15, which exceeds 10, so 10 and 20 are packed.
      if (row.size() >= 2 && half > sums[0]) {
        std::size_t j = row.size() - 1;
        for (std::size_t k = 0; k + 1 < row.size(); ++k) {
          // Looks for the shortest prefix that reaches half the next box, or else takes the whole
          // row. `sums[0]` is below `half`, so at least two boxes are packed, and each round
          // leaves fewer boxes, which makes the loop end.
          if (sums[k] >= half) {
            j = k;
            break;
          }
        }
        // Read before the group is pushed, since that may put another box at the head.
        const double ratio = ratio_of(graph, groups, heap.head());
        std::vector<BoxItemId> members(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(j + 1));
        const BoxItemId group = pack_group(graph, groups, std::move(members), settings, min_width, min_height, ratio);
        heap.push(group);
        // Boxes beyond the prefix go back to compete again with the new group.
        for (std::size_t k = j + 1; k < row.size(); ++k) heap.push(row[k]);
        row.clear();
        sums.clear();
      } else {
        const BoxItemId box = heap.poll();
        const double area = groups.area(graph, box);
        sums.push_back(sums.empty() ? area : sums.back() + area);
        row.push_back(box);
      }
    }
    top_level = std::move(row);
  }

  // The outermost group is placed last, with the node's own padding and aspect ratio. It may be
  // empty, and the size then comes from the padding and the minimum.
  const BoxItemId top = groups.add_group(std::move(top_level));
  const KVector size = place_box_group(graph, groups, top, settings.spacing, padding, min_width, min_height,
                                       settings.expand, settings.aspect_ratio);
  groups.item(top).size = size;
  resize_node(graph, node, size.x, size.y, false, true);
}

}  // namespace

LayoutStatus box_provider_layout(DlkGraph& graph, NodeId node) {
  PropertyMap& options = graph.node(node).properties;
  Settings settings;
  settings.spacing = detail::to_single(options.get(option_property::spacing_node_node_box));
  settings.padding = *options.get_or_insert(option_property::padding_box);
  settings.expand = options.get(option_property::expand_nodes);
  settings.interactive = options.get(option_property::interactive);
  const PackingMode mode = options.get(option_property::box_packing_mode);
  settings.aspect_ratio = usable_aspect_ratio(options.get(option_property::aspect_ratio_box));
  // Every mode other than `SIMPLE` goes to `group_mode`, where any that is neither `GROUP_DEC` nor
  // `GROUP_INC` uses the heap.
  if (mode == PackingMode::SIMPLE) {
    simple_mode(graph, node, settings);
  } else {
    group_mode(graph, node, settings, mode);
  }
  return {};
}

// The layout function is a template argument, so each provider is bound to its function at compile
// time.
std::unique_ptr<LayoutProvider> make_fixed_provider() { return make_function_provider<&fixed_provider_layout>(); }
std::unique_ptr<LayoutProvider> make_box_provider() { return make_function_provider<&box_provider_layout>(); }
std::unique_ptr<LayoutProvider> make_random_provider() { return make_function_provider<&random_provider_layout>(); }
std::unique_ptr<LayoutProvider> make_topdown_packing_provider() {
  return make_function_provider<&topdown_packing_layout>();
}

}  // namespace velmar::lyrix
