#pragma once

// What the edge-label processors read of a graph's options: the space
// between an edge and its labels and between two labels, and the layout
// direction.

#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

struct LabelSpacing {
  double edge_label = 0.0;
  double label_label = 0.0;
  Direction direction = Direction::UNDEFINED;
  // Layers stacked top to bottom (DOWN or UP).
  bool vertical = false;
};

inline LabelSpacing label_spacing(const PropertyMap& options) {
  LabelSpacing spacing;
  spacing.edge_label = options.get(option_property::spacing_edge_label_layered);
  spacing.label_label = options.get(option_property::spacing_label_label);
  spacing.direction = options.get(option_property::direction);
  spacing.vertical = spacing.direction == Direction::DOWN || spacing.direction == Direction::UP;
  return spacing;
}

}  // namespace velmar::lyrix
