/*
 * Lays elements out as a near-square grid of equal cards inside a dashed frame, each card showing
 * a shortened name and kind. The cards come from the view's metadata or, if that has none, from
 * the prepared nodes. render_geometry_view returns the drawing with its bounds, and
 * draw_geometry_view turns that into a document string. Cell size, margins and bounds are separate
 * literals that must agree with each other.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

RenderedView render_geometry_view(const PreparedView& prepared, const Theme& theme) {
  const GeometryMeta& meta = prepared.catalog.geometry;
  // Owns the fallback cards, so it must live as long as the elements reference below. A card list
  // that is present but empty is still used, and draws no cards.
  std::vector<GeometryCard> node_cards;
  if (!meta.cards) node_cards = geometry_cards_of_nodes(prepared.nodes);
  const std::vector<GeometryCard>& elements = meta.cards ? *meta.cards : node_cards;
  const std::size_t count = elements.size();
  // Rounds the square root up so the grid is at least as wide as it is high: 7 cards give 3
  // columns, 10 give 4. The minimum of 1 keeps the divisions by columns valid when there are no
  // cards.
  const std::size_t columns =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
  // Integer division rounded up, so a partly filled last row counts: 10 cards in 4 columns give 13
  // / 4 = 3 rows. No cards give 0 rows.
  const std::size_t rows = (count + columns - 1) / columns;

  // What the view draws: no shapes, one card per element.
  SvgElement root = draw_catalog_view_root(prepared, "Geometry View", theme, meta.provisional, "one card per element");
  SvgElement scene = new_svg_element("g")
                         .with_svg_attribute("class", "geometry-view-scene")
                         .with_svg_attribute("transform", "translate(64,88)");
  // Each cell is 128 by 72, with 12 units added on every side, so 3 columns make the frame 408
  // wide. With no cards a frame 24 high remains.
  scene.with_svg_child(new_svg_element("rect")
                           .with_svg_number_attribute("width", static_cast<double>(columns) * 128.0 + 24.0)
                           .with_svg_number_attribute("height", static_cast<double>(rows) * 72.0 + 24.0)
                           .with_svg_attribute("rx", "8")
                           .with_svg_style("fill", "none")
                           .with_svg_style("stroke", std::string(theme.lane_stroke))
                           .with_svg_style("stroke-dasharray", "8,6"));
  const RowNodeIndex node_index(prepared.nodes);
  for (std::size_t i = 0; i < count; ++i) {
    const GeometryCard& element = elements[i];
    // Cards fill row by row. With 3 columns, card 5 lands in column 2 of row 1, at x 268 and y 84
    // relative to the scene.
    const double x = static_cast<double>(i % columns) * 128.0 + 12.0;
    const double y = static_cast<double>(i / columns) * 72.0 + 12.0;
    // A card is 108 by 56, which leaves gaps of 20 and 16 within its cell. Both texts are centred
    // on x 54, half the card width, so that value must follow any change of width. The truncation
    // limits keep long text near the card's size.
    scene.with_svg_child(
        new_svg_element("g")
            .with_svg_attribute("class", "geometry-object")
            .with_svg_attribute("data-node-id", node_index.resolve(element.row, "geometry-node", i))
            .with_svg_attribute("transform", "translate(" + format_svg_number(x) + "," + format_svg_number(y) + ")")
            .with_svg_child(new_svg_element("rect")
                                .with_svg_attribute("class", "node-background")
                                .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
                                .with_svg_attribute("data-original-width", "1.5px")
                                .with_svg_attribute("width", "108")
                                .with_svg_attribute("height", "56")
                                .with_svg_attribute("rx", "6")
                                .with_svg_style("fill", std::string(theme.surface))
                                .with_svg_style("stroke", std::string(theme.stroke))
                                .with_svg_style("stroke-width", "1.5px"))
            .with_svg_child(new_svg_element("text")
                                .with_svg_attribute("x", "54")
                                .with_svg_attribute("y", "24")
                                .with_svg_attribute("text-anchor", "middle")
                                .with_svg_style("font-size", "10px")
                                .with_svg_style("font-weight", "700")
                                .with_svg_style("fill", std::string(theme.text))
                                .with_svg_text(truncate_text(element.row.name, 16)))
            .with_svg_child(new_svg_element("text")
                                .with_svg_attribute("x", "54")
                                .with_svg_attribute("y", "42")
                                .with_svg_attribute("text-anchor", "middle")
                                .with_svg_style("font-size", "8px")
                                .with_svg_style("fill", std::string(theme.muted_text))
                                .with_svg_text(truncate_text(element.kind, 18))));
  }
  // The scene is moved into the root, so every card has to be added before this point.
  root.with_svg_child(std::move(scene));
  // Covers the scene offset of 64, the frame's extra 24 and 56 to spare on the right. For 3
  // columns that is 528, with the frame ending at 472.
  const double max_x = static_cast<double>(columns) * 128.0 + 144.0;
  // The same sum downwards: offset 88, the extra 24 and 96 to spare. Three rows give 424, with the
  // frame ending at 328.
  const double max_y = static_cast<double>(rows) * 72.0 + 208.0;
  return {std::move(root), SvgBounds{0.0, 0.0, max_x, max_y}};
}

std::string draw_geometry_view(const PreparedView& prepared, const Theme& theme) {
  return write_rendered_view(theme, prepared.title, render_geometry_view(prepared, theme), std::nullopt);
}

}  // namespace velmar::diagram
