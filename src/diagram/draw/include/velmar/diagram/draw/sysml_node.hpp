#pragma once

// One SysML node of a general view as an SVG group: the border, the
// header band, the keyword, name and typing lines, the disclosure toggle,
// the hidden-relationship badge and the compartment sections, all placed
// by the node metrics that the layout sized the node with.

#include <optional>
#include <string>
#include <vector>

#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/node/node_metrics.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

struct NodeDrawRequest {
  std::string class_prefix;
  std::optional<std::string> dash_pattern;  // absent: "none"
  std::string class_suffix;
  double corner_radius = 0.0;
  bool is_definition = false;
  bool is_container = false;
  std::string element_name;
  std::string stroke_color;
  const Theme* theme = &LIGHT_THEME;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  NodeDisclosure disclosure;
  bool selected = false;
};

[[nodiscard]] SvgElement draw_sysml_node(const CompartmentsWire& compartments, NodeDrawRequest request);

// The plus (collapsed) or minus (expanded) glyph of a disclosure box.
[[nodiscard]] std::vector<std::string> disclosure_glyph_paths(const NodeRect& box, bool expanded);
[[nodiscard]] SvgElement draw_disclosure_toggle(const NodeRect& target, bool expanded, std::string_view name,
                                                const Theme& theme);

// The notation a drawn element follows, lowest first.
enum class ElementNotation : std::uint8_t { Definition, Usage, ReferenceUsage, Namespace, Annotation, Unsupported };
[[nodiscard]] ElementNotation classify_element_notation(const AttributeMap& attributes);
// The same from an interconnection part's notation facts.
[[nodiscard]] ElementNotation classify_element_notation(const InterconnectionPartFacts& part);
// The node class a drawn element's group carries for its notation
// ("viz-node--container" for a container, whatever its notation).
[[nodiscard]] std::string_view node_notation_class(bool container, ElementNotation notation);

}  // namespace velmar::diagram
