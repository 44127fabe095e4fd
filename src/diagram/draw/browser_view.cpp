/*
 * Draws the browser tree of a prepared view as one SVG group and hands it on to be written as a
 * document. Rows come from the catalog's browser data or, when that has none, from the prepared
 * nodes. A first pass settles which rows a collapsed parent hides. A second pass draws the visible
 * ones from top to bottom, each as a band, an optional toggle, a label and a right-aligned kind.
 * The count of drawn rows, not the row's index, sets the vertical position, the band colour and
 * the final bounds.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

namespace {
namespace browser_parts {

// The indentation level: the row's depth in hierarchy mode, else the
// number of non-empty pieces of its qualified name less one.
double row_depth(const BrowserTreeRow& row, bool hierarchy) {
  // The qualified name plays no part here, so in hierarchy mode the caller's depth has to agree
  // with the parent ids.
  if (hierarchy) return row.depth;
  const std::string& name = row.qualified_name;
  std::size_t pieces = 0;
  std::size_t start = 0;
  // Empty pieces are not counted: "A::B::C" has three pieces and gives 2, while "::A" has one and
  // gives 0. The loop ends at the break once no further separator is found; a trailing "::" leaves
  // start equal to the size, which find accepts.
  while (start <= name.size()) {
    const std::size_t end = name.find("::", start);
    const std::size_t stop = end == std::string::npos ? name.size() : end;
    if (stop > start) ++pieces;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return pieces == 0 ? 0.0 : static_cast<double>(pieces - 1);
}

// The result views a string literal, so it stays valid after the argument is gone. An unknown or
// empty visibility yields an empty prefix, and the match is case-sensitive.
std::string_view visibility_prefix(const std::string& visibility) {
  if (visibility == "Public") return "+ ";
  if (visibility == "Private") return "- ";
  if (visibility == "Protected") return "# ";
  return {};
}

}  // namespace browser_parts
}  // namespace

// Hiding passes down the tree in one forward pass, which relies on parents standing before their
// children. With rows A, B under A and C under B, and A collapsed, B is hidden by the set and C
// because B is already hidden. Outside hierarchy mode the collapsed set is ignored and every row
// shows.
std::vector<bool> browser_row_visibility(std::span<const BrowserTreeRow> rows, bool hierarchy,
                                         const std::unordered_set<std::string>& collapsed) {
  std::vector<bool> visible(rows.size(), true);
  if (!hierarchy) return visible;
  // The last position so far of each row id: the nearest earlier row that
  // a later row's parent id names.
  std::unordered_map<std::string, std::size_t> last_by_id;
  last_by_id.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const std::string& parent = rows[p].parent_id;
    if (!parent.empty()) {
      const auto found = last_by_id.find(parent);
      const bool parent_hidden = found != last_by_id.end() && !visible[found->second];
      // A collapsed parent id hides the row even when no earlier row has that id; an unknown
      // parent that is not collapsed leaves it visible.
      visible[p] = !parent_hidden && !collapsed.contains(parent);
    }
    // Recorded after the lookup, so a row that names itself as parent does not find its own entry.
    // A repeated id overwrites the older position.
    last_by_id.insert_or_assign(rows[p].row.id, p);
  }
  return visible;
}

RenderedView render_browser_view(const PreparedView& prepared, const Theme& theme, double available_width) {
  using namespace browser_parts;
  const BrowserMeta& meta = prepared.catalog.browser;
  // Declared at function scope because rows may refer to it until the drawing is done. A row list
  // that is present but empty is used as it is and draws no rows.
  std::vector<BrowserTreeRow> default_rows;
  if (!meta.rows) default_rows = browser_rows_of_nodes(prepared.nodes);
  const std::vector<BrowserTreeRow>& rows = meta.rows ? *meta.rows : default_rows;
  const bool hierarchy = meta.hierarchy;
  const std::unordered_set<std::string> collapsed(meta.collapsed_row_ids.begin(), meta.collapsed_row_ids.end());
  // Infinity and NaN become 0 here, before the clamp, and so end at the minimum width of 520. A
  // finite 800 gives 680, and 1040 or more gives 920.
  if (!std::isfinite(available_width)) available_width = 0.0;
  const double width = std::max(std::min(available_width - 120.0, 920.0), 520.0);
  const std::string width_text = format_svg_number(width);
  const std::string kind_x = format_svg_number(width - 14.0);

  SvgElement root = draw_catalog_view_root(prepared, "Browser View", theme, !hierarchy, "provisional SysML notation");

  SvgElement group = new_svg_element("g").with_svg_attribute("class", "browser-view-rows");
  const std::vector<bool> visible = browser_row_visibility(rows, hierarchy, collapsed);
  const RowNodeIndex node_index(prepared.nodes);
  // Counts visible rows so that hidden ones leave no gap: the first three drawn rows sit at 88,
  // 116 and 144. With a band height of 25, the step of 28 leaves 3 units between bands.
  std::size_t drawn = 0;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    if (!visible[j]) continue;
    const BrowserTreeRow& row = rows[j];
    const double top = 88.0 + 28.0 * static_cast<double>(drawn);
    const double depth = row_depth(row, hierarchy);
    const bool has_children = row.has_children;
    // The fallback id uses the position in the full list, so collapsing other rows does not change
    // it.
    std::string node_id = node_index.resolve(row.row, "browser-row", j);
    const std::string band(drawn % 2 == 0 ? theme.background : theme.surface);
    ++drawn;
    SvgElement row_group = new_svg_element("g")
                               .with_svg_attribute("class", "browser-row")
                               .with_svg_attribute("data-node-id", node_id)
                               .with_svg_attribute("transform", "translate(52," + format_svg_number(top) + ")");
    // The data-original attributes repeat the stroke and width set in the style below, so both
    // places must change together.
    row_group.with_svg_child(new_svg_element("rect")
                                 .with_svg_attribute("class", "node-background")
                                 .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
                                 .with_svg_attribute("data-original-width", "1px")
                                 .with_svg_attribute("width", width_text)
                                 .with_svg_attribute("height", "25")
                                 .with_svg_attribute("rx", "4")
                                 .with_svg_style("fill", band)
                                 .with_svg_style("stroke", std::string(theme.stroke))
                                 .with_svg_style("stroke-width", "1px")
                                 .with_svg_style("opacity", "0.9"));
    if (has_children) {
      const bool unloaded = row.members == "unloaded";
      // An unloaded row counts as closed even if its id is not in the collapsed set, and only such
      // a row carries data-browser-load. The same flag picks aria-expanded and the glyph, which
      // keeps the two in step.
      const bool closed = unloaded || collapsed.contains(node_id);
      SvgElement toggle =
          new_svg_element("g").with_svg_attribute("class", "browser-toggle general-node-toggle sysml-disclosure");
      if (unloaded) toggle.with_svg_attribute("data-browser-load", row.key);
      toggle.with_svg_attribute("role", "button")
          .with_svg_attribute("tabindex", "0")
          .with_svg_attribute("aria-expanded", closed ? "false" : "true")
          .with_svg_child(new_svg_element("text")
                              .with_svg_number_attribute("x", depth * 16.0 + 8.0)
                              .with_svg_attribute("y", "18")
                              .with_svg_style("font-size", "11px")
                              .with_svg_style("font-weight", "700")
                              .with_svg_style("fill", std::string(theme.muted_text))
                              .with_svg_style("cursor", "pointer")
                              .with_svg_text(closed ? "\xE2\x96\xB8" : "\xE2\x96\xBE"));
      row_group.with_svg_child(std::move(toggle));
    }
    const std::string marker = row.membership == "inherited" ? "^" : "";
    // The inherited marker counts towards the limit of 48, while the visibility prefix is added
    // after the cut and does not.
    const std::string label =
        std::string(visibility_prefix(row.visibility)) + truncate_text(marker + row.label, 48);
    // A row with children shifts its label by 12 to clear the toggle. At depth 2 the toggle is at
    // 40 and the label at 58, or at 46 without a toggle.
    row_group.with_svg_child(new_svg_element("text")
                                 .with_svg_number_attribute("x", depth * 16.0 + 14.0 + (has_children ? 12.0 : 0.0))
                                 .with_svg_attribute("y", "18")
                                 .with_svg_style("font-size", "11px")
                                 .with_svg_style("font-weight", "600")
                                 .with_svg_style("fill", std::string(theme.text))
                                 .with_svg_text(label));
    row_group.with_svg_child(new_svg_element("text")
                                 .with_svg_attribute("x", kind_x)
                                 .with_svg_attribute("y", "18")
                                 .with_svg_attribute("text-anchor", "end")
                                 .with_svg_style("font-size", "10px")
                                 .with_svg_style("fill", std::string(theme.muted_text))
                                 .with_svg_text(metaclass_keyword_label(
                                     truncate_text(row.kind, 24))));
    group.with_svg_child(std::move(row_group));
  }
  root.with_svg_child(std::move(group));
  // The rows' left offset of 52 plus a margin of 80. A width of 680 with three drawn rows gives
  // bounds of 812 by 252.
  const double max_x = width + 52.0 + 80.0;
  const double max_y = 28.0 * static_cast<double>(drawn) + 88.0 + 80.0;
  return {std::move(root), SvgBounds{0.0, 0.0, max_x, max_y}};
}

std::string draw_browser_view(const PreparedView& prepared, const Theme& theme, double width) {
  return write_rendered_view(theme, prepared.title, render_browser_view(prepared, theme, width), std::nullopt);
}

}  // namespace velmar::diagram
