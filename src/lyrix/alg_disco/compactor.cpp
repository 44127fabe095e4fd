/*
 * Packs the components of a graph onto one grid of equal cells and writes back where each one
 * goes. The bounding boxes give a common cell size, each component is rasterised into a polyomino
 * at that size, and the polyominoes are sorted and placed one by one on a shared grid. Each is
 * tested against those placed before it, so the sort order shapes the result. Offsets come last,
 * because they count from the used area, which is known only once everything is placed.
 */
#include "velmar/lyrix/alg_disco/compactor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/segment_rectangle.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::disco {

namespace op = option_property;

namespace {

std::int32_t rounded_up(double value) {
  const std::int32_t t = saturating_i32(value);
  return t < value && t < std::numeric_limits<std::int32_t>::max() ? t + 1 : t;
}

std::int32_t clamped_cells(double value) {
  // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined
  // behaviour.
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

bool touches(const DiscoElement& element, const DlkRectangle& cell) {
  const std::vector<KVector>& points = element.points;
  // A shape whose box keeps clear of the cell can neither cross it nor
  // lie in it (the margin covers the rounding of the box).
  const double margin = 1e-9 * (std::abs(cell.x) + std::abs(cell.y) + cell.width + cell.height + 1.0);
  if (element.position.x > cell.x + cell.width + margin || element.position.y > cell.y + cell.height + margin ||
      element.position.x + element.size.x < cell.x - margin ||
      element.position.y + element.size.y < cell.y - margin) {
    return false;
  }
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (segment_intersects_rect(cell, points[k], points[(k + 1) % points.size()])) return true;
  }
  // With no edge meeting the cell, the shape counts only if all its points lie strictly inside. A
  // cell wholly within a larger shape fails here and is not marked. An empty point list would
  // pass, so component_polyomino skips shapes with fewer than two points first.
  for (const KVector& point : points) {
    if (!(cell.x < point.x && point.x < cell.x + cell.width && cell.y < point.y && point.y < cell.y + cell.height)) {
      return false;
    }
  }
  return true;
}

// reserve_area on the part of the range inside the grid.
void reserve_inside(CellGrid& grid, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  // Both ends are inclusive. On a grid 4 wide and 3 high, (-2, 1) to (9, 1) becomes (0, 1) to (3,
  // 1); a range wholly outside comes out reversed and reserves nothing.
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min<std::int64_t>(x2, static_cast<std::int64_t>(grid.width()) - 1);
  y2 = std::min<std::int64_t>(y2, static_cast<std::int64_t>(grid.height()) - 1);
  if (x2 < x1 || y2 < y1) return;
  grid.reserve_area(static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2),
                    static_cast<std::int32_t>(y2));
}

// Spacing stored, else the default (then stored); another type reads as
// zeros.
Spacing stored_padding(PropertyMap& map) {
  if (map.has(op::padding_disco) && !map.get_if_set(op::padding_disco)) return Spacing{};
  return map.get_or_insert(op::padding_disco).value_or(Spacing{});
}

int distinct_directions(const Polyomino& polyomino) {
  // Indexed by the enum's value, so the directions must keep values from 0 to 3.
  bool seen[4] = {false, false, false, false};
  for (const PolyominoExtension& band : polyomino.extensions) seen[static_cast<int>(band.direction)] = true;
  return static_cast<int>(seen[0]) + seen[1] + seen[2] + seen[3];
}

}  // namespace

Polyomino component_polyomino(const DiscoGraph& graph, std::size_t index, double cell_width, double cell_height) {
  const DiscoComponent& component = graph.components.at(index);
  // These bounds include component.offset, but the shape positions used below do not. Grid and
  // shapes line up only while the offset is still zero, as it is before compact_disco_components
  // sets it.
  const ComponentBounds bounds = bounding_box_of_components(component, graph.elements);
  const std::int32_t cols = rounded_up(bounds.width / cell_width);
  const std::int32_t rows = rounded_up(bounds.height / cell_height);
  Polyomino polyomino;
  polyomino.grid = CellGrid(cols, rows);
  polyomino.component = index;
  polyomino.cell_width = cell_width;
  polyomino.cell_height = cell_height;
  // The surplus of whole cells over the box is split evenly between both sides: a box 10 wide with
  // cells of 4 takes 3 columns, 12 in all, so the grid starts 1 left of the box.
  const double origin_x = bounds.x + (bounds.width - cols * cell_width) / 2.0;
  const double origin_y = bounds.y + (bounds.height - rows * cell_height) / 2.0;

  double top = origin_y;
  for (std::int32_t j = 0; j < rows; ++j) {
    double left = origin_x;
    for (std::int32_t i = 0; i < cols; ++i) {
      const DlkRectangle cell{left, top, cell_width, cell_height};
      for (const std::size_t element : component.elements) {
        const DiscoElement& shape = graph.elements.at(element);
        if (shape.points.size() < 2 || !touches(shape, cell)) continue;
        polyomino.grid.set(i, j, false, true);
        break;
      }
      left += cell_width;
    }
    top += cell_height;
  }

  for (const std::size_t element : component.elements) {
    const DiscoElement& shape = graph.elements.at(element);
    for (const DiscoExtension& extension : shape.extensions) {
      const double ex = shape.position.x + extension.offset.x - origin_x;
      const double ey = shape.position.y + extension.offset.y - origin_y;
      const std::int32_t cx = saturating_i32(ex / cell_width);
      const std::int32_t cy = saturating_i32(ey / cell_height);
      // An end on the far edge of a box of whole cells would lie one past
      // the grid: it is kept to the grid.
      switch (extension.direction) {
        case ExtensionDirection::EAST:
        case ExtensionDirection::WEST: {
          // Last row of the band, inclusive. With cells 4 high, a band from ey = 3 with width 6
          // starts in row 0 and ends at 9 / 4, row 2.
          const std::int32_t end = std::min(saturating_i32((ey + extension.width) / cell_height), rows - 1);
          // Stored with its unclipped start row, even if clipping leaves no cell to reserve; the
          // placing order later counts these entries.
          polyomino.extensions.push_back({cy, extension.direction, end});
          if (extension.direction == ExtensionDirection::WEST) {
            if (cx >= 0) reserve_inside(polyomino.grid, 0, cy, cx, end);
          } else if (cx <= cols - 1) {
            reserve_inside(polyomino.grid, cx, cy, cols - 1, end);
          }
          break;
        }
        case ExtensionDirection::NORTH:
        case ExtensionDirection::SOUTH: {
          const std::int32_t end = std::min(saturating_i32((ex + extension.width) / cell_width), cols - 1);
          polyomino.extensions.push_back({cx, extension.direction, end});
          if (extension.direction == ExtensionDirection::SOUTH) {
            reserve_inside(polyomino.grid, cx, cy, end, static_cast<std::int64_t>(rows) - 1);
          } else {
            reserve_inside(polyomino.grid, cx, 0, end, cy);
          }
          break;
        }
      }
    }
  }
  return polyomino;
}

std::string compact_disco_components(DiscoGraph& graph) {
  const std::size_t n = graph.components.size();
  std::vector<ComponentBounds> bounds;
  bounds.reserve(n);
  double sum_extents = 0.0;
  double sum_areas = 0.0;
  for (const DiscoComponent& component : graph.components) {
    bounds.push_back(bounding_box_of_components(component, graph.elements));
    sum_extents += bounds.back().width + bounds.back().height;
    sum_areas += bounds.back().width * bounds.back().height;
  }
  // The cell size c solves (100 n - 1) c^2 - T c - A = 0.
  const double factor = 100.0 * static_cast<double>(n) - 1.0;
  // Positive root of the equation above. One component of 30 by 20 gives T = 50, A = 600 and
  // factor 99, so the root term is sqrt(2500 + 237600) = 490 and the cell size 540 / 198, about
  // 2.73. With no components both sums are 0, the size is zero, and no polyomino is built that
  // would divide by it.
  const double numerator = sum_extents + std::sqrt(sum_extents * sum_extents + 4.0 * sum_areas * factor);
  const double denominator = 2.0 * factor;
  const double cell = denominator != 0.0 ? numerator / denominator : numerator;
  double ratio = graph.properties.get_f64_if_set(op::aspect_ratio_disco).value_or(1.0);
  // A ratio that is not positive would give cells of no or negative size.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) ratio = 1.0;
  // The shorter cell side stays at the computed size and the other is stretched: size 3 gives 6 by
  // 3 for ratio 2, and 3 by 6 for ratio 0.5.
  const double cell_width = ratio > 1.0 ? ratio * cell : cell;
  const double cell_height = ratio > 1.0 ? cell : cell / ratio;

  std::vector<Polyomino> polyominoes;
  polyominoes.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    polyominoes.push_back(component_polyomino(graph, k, cell_width, cell_height));
    graph.components[k].rank = static_cast<std::int64_t>(k);
  }
  if (graph.properties.get(op::polyomino_fill)) {
    for (Polyomino& polyomino : polyominoes) polyomino.grid.fill_holes();
  }

  std::int64_t width_cells = 0;
  std::int64_t height_cells = 0;
  if (n > 0) {
    for (const Polyomino& polyomino : polyominoes) {
      width_cells += polyomino.grid.width();
      height_cells += polyomino.grid.height();
    }
    // Twice the summed widths, with the first component counted once more: widths 3 and 5 give 2 *
    // (3 + 5 + 3) = 22. The sums are 64-bit because many int32 widths could overflow 32 bits.
    width_cells = 2 * (width_cells + polyominoes[0].grid.width());
    height_cells = 2 * (height_cells + polyominoes[0].grid.height());
  }
  double grid_width = static_cast<double>(width_cells);
  double grid_height = static_cast<double>(height_cells);
  if (ratio > 1.0) {
    grid_width = std::ceil(ratio * grid_width);
  } else {
    grid_height = std::ceil(grid_height / ratio);
  }
  CellGrid grid(clamped_cells(grid_width), clamped_cells(grid_height));

  // Three stable sorts, the last one deciding first: fewest extension
  // directions, then fewest extensions, then the largest min^2 + max.
  std::vector<std::size_t> placing(n);
  for (std::size_t k = 0; k < n; ++k) placing[k] = k;
  auto size_key = [&](std::size_t k) {
    // The square of the shorter side dominates, so compact shapes go first: 3 by 3 scores 9 + 3 =
    // 12, 2 by 5 only 4 + 5 = 9. The square of an int32 still fits in 64 bits.
    const std::int64_t w = polyominoes[k].grid.width();
    const std::int64_t h = polyominoes[k].grid.height();
    return std::min(w, h) * std::min(w, h) + std::max(w, h);
  };
  java_sort(placing, [&](std::size_t a, std::size_t b) {
    const std::int64_t ka = size_key(a);
    const std::int64_t kb = size_key(b);
    return ka > kb ? -1 : (ka < kb ? 1 : 0);
  });
  java_sort(placing, [&](std::size_t a, std::size_t b) {
    const std::size_t ea = polyominoes[a].extensions.size();
    const std::size_t eb = polyominoes[b].extensions.size();
    return ea < eb ? -1 : (ea > eb ? 1 : 0);
  });
  java_sort(placing, [&](std::size_t a, std::size_t b) {
    return distinct_directions(polyominoes[a]) - distinct_directions(polyominoes[b]);
  });

  // One traversal object serves the whole loop, while x and y restart at (0, 0) for each
  // polyomino.
  CandidateTraversal traversal;
  for (std::size_t i = 0; i < placing.size(); ++i) {
    Polyomino& polyomino = polyominoes[placing[i]];
    std::int32_t x = 0;
    std::int32_t y = 0;
    while (grid.collides(polyomino, x, y)) std::tie(x, y) = next_polyomino_candidate(traversal, x, y, polyomino, i);
    grid.place(polyomino, x, y);
  }

  const CellBounds used = grid.occupied_bounds();
  const Spacing padding = stored_padding(graph.properties);
  graph.width = cell_width * used.width + padding.left + padding.right;
  graph.height = cell_height * used.height + padding.top + padding.bottom;

  std::vector<Polyomino> placed;
  placed.reserve(n);
  // Moved in placing order, so placed[i] belongs to component placing[i]. The entries of
  // polyominoes must not be read after this.
  for (const std::size_t k : placing) placed.push_back(std::move(polyominoes[k]));
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Polyomino& polyomino = placed[i];
    DiscoComponent& component = graph.components[placing[i]];
    const ComponentBounds& box = bounds[placing[i]];
    // Cells count from the used area's corner, not the grid's. With cells 4 wide, cells_x = 2, a
    // grid 3 wide, a box 10 wide at x = 5 and left padding 12, the x offset is 8 + 1 - 5 + 12 =
    // 16, which moves the box to 21.
    const double cells_x = static_cast<double>(static_cast<std::int64_t>(polyomino.placement_x) - used.x);
    const double cells_y = static_cast<double>(static_cast<std::int64_t>(polyomino.placement_y) - used.y);
    // Centred in its cells, inside the padding.
    component.offset = {cell_width * cells_x + (polyomino.grid.width() * cell_width - box.width) / 2.0 - box.x +
                            padding.left,
                        cell_height * cells_y + (polyomino.grid.height() * cell_height - box.height) / 2.0 - box.y +
                            padding.top};
  }
  std::string text = "[";
  const std::vector<std::string> texts = polyomino_texts(placed);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += ", ";
    text += texts[i];
  }
  text += "]";
  return text;
}

}  // namespace velmar::lyrix::disco
