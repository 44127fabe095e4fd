/*
 * Holds the pieces that catalog views share: matching rows to prepared nodes, the title and badge
 * at the top, short labels, default rows and cards, and the last step to a document. A row is tied
 * to a node by id first and by label second, so that what is drawn carries the node's own id. The
 * default builders turn each prepared node into one row or card in the same order. The last step
 * converts a view's corner bounds to an origin and size before the document is written.
 */
#include <algorithm>
#include <utility>

#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

// Keeps a pointer to the caller's vector and positions within it, so the vector must outlive the
// index and must not be reordered or shortened meanwhile. Because emplace leaves an existing key
// alone, the first node wins when ids or labels repeat.
RowNodeIndex::RowNodeIndex(const std::vector<PreparedNode>& nodes) : nodes_(&nodes) {
  first_by_id_.reserve(nodes.size());
  first_by_label_.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    first_by_id_.emplace(nodes[i].id, i);
    first_by_label_.emplace(nodes[i].label, i);
  }
}

// Tries the node with the row's id, then the node whose label equals the row's name, then the
// row's own id. With none of these the id is made up from prefix and index, such as
// "browser-row-3", so the result is unique only if the caller varies the index.
std::string RowNodeIndex::resolve(const CatalogRowName& row, std::string_view prefix, std::size_t index) const {
  if (auto found = first_by_id_.find(row.id); found != first_by_id_.end()) return (*nodes_)[found->second].id;
  if (auto found = first_by_label_.find(row.name); found != first_by_label_.end()) return (*nodes_)[found->second].id;
  if (!row.id.empty()) return row.id;
  return std::string(prefix) + "-" + std::to_string(index);
}

// Builds a whole index for a single lookup, which costs a pass over the nodes. Code that resolves
// many rows should keep one RowNodeIndex, as render_browser_view does.
std::string resolve_row_node_id(const CatalogRowName& row, const std::vector<PreparedNode>& nodes,
                                std::string_view prefix, std::size_t index) {
  return RowNodeIndex(nodes).resolve(row, prefix, index);
}

SvgElement draw_catalog_view_title(const PreparedView& prepared, std::string_view fallback, const Theme& theme) {
  return new_svg_element("text")
      .with_svg_attribute("x", "24")
      .with_svg_attribute("y", "28")
      .with_svg_style("font-size", "14px")
      .with_svg_style("font-weight", "700")
      .with_svg_style("fill", std::string(theme.text))
      .with_svg_text(prepared.title.empty() ? std::string(fallback) : prepared.title);
}

// The badge text is used only when provisional is set. The title's baseline is at 28 and the badge
// spans 42 to 66, so a view's own content has to start below that.
SvgElement draw_catalog_view_root(const PreparedView& prepared, std::string_view fallback, const Theme& theme,
                                  bool provisional, std::string_view badge) {
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  root.with_svg_child(draw_catalog_view_title(prepared, fallback, theme));
  if (provisional) root.with_svg_child(draw_provisional_view_badge(theme, badge));
  return root;
}

SvgElement draw_provisional_view_badge(const Theme& theme, std::string_view text) {
  return new_svg_element("g")
      .with_svg_attribute("class", "provisional-view-badge")
      .with_svg_child(new_svg_element("rect")
                          .with_svg_attribute("x", "22")
                          .with_svg_attribute("y", "42")
                          .with_svg_attribute("width", "176")
                          .with_svg_attribute("height", "24")
                          .with_svg_attribute("rx", "5")
                          .with_svg_style("fill", std::string(theme.background))
                          .with_svg_style("stroke", std::string(theme.edge_stroke))
                          .with_svg_style("stroke-dasharray", "4,3"))
      .with_svg_child(new_svg_element("text")
                          .with_svg_attribute("x", "34")
                          .with_svg_attribute("y", "58")
                          .with_svg_style("font-size", "10px")
                          .with_svg_style("fill", std::string(theme.muted_text))
                          .with_svg_text(std::string(text)));
}

// Takes the last non-empty piece, so "A::B::" gives "B". Text without such a piece, like "::", is
// used whole. Either way the result is cut with a limit of 10.
std::string short_qualified_name(std::string_view text) {
  std::string_view last;
  bool found = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find("::", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      last = piece;
      found = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return truncate_text(found ? last : text, 10);
}

std::string relationship_kind_label(std::string_view kind) {
  // Both specialization kinds share one plain word without guillemets. Other non-empty kinds are
  // shown as given between guillemets, and an empty kind gives an empty label.
  if (const EdgeKind named = edge_kind_of(kind); named == EdgeKind::Specializes || named == EdgeKind::Specialization) {
    return "specializes";
  }
  if (kind.empty()) return {};
  return "\xC2\xAB" + std::string(kind) + "\xC2\xBB";
}

std::vector<BrowserTreeRow> browser_rows_of_nodes(const std::vector<PreparedNode>& nodes) {
  std::vector<BrowserTreeRow> rows;
  rows.reserve(nodes.size());
  for (const PreparedNode& node : nodes) {
    BrowserTreeRow row;
    // The row name keeps an empty label as it is, while the displayed label becomes "Unnamed"; the
    // placeholder thus takes no part in matching. Parent and qualified name are not set here.
    row.row = {node.id, node.label};
    row.label = node.label.empty() ? std::string("Unnamed") : node.label;
    row.kind = node.kind;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GeometryCard> geometry_cards_of_nodes(const std::vector<PreparedNode>& nodes) {
  std::vector<GeometryCard> cards;
  cards.reserve(nodes.size());
  for (const PreparedNode& node : nodes) cards.push_back({{node.id, node.label}, node.kind});
  return cards;
}

std::string write_rendered_view(const Theme& theme, std::string_view title, RenderedView view,
                                std::optional<SvgElement> marker) {
  // Each side is raised to at least 1, so an empty or inverted extent still gives a positive size
  // for the viewBox.
  const DocumentBounds bounds{view.bounds.min_x, view.bounds.min_y, std::max(view.bounds.max_x - view.bounds.min_x, 1.0),
                              std::max(view.bounds.max_y - view.bounds.min_y, 1.0)};
  return write_svg_document(theme, title, bounds, std::move(marker), std::move(view.element));
}

}  // namespace velmar::diagram
