/*
 * Builds the layout options for a diagram's root from constant key and value tables and the
 * caller's overrides. The fixed pairs go in first, then the pairs of the one preset picked by
 * number, then the overrides in list order, so a caller has the last word on every key. The tables
 * are only read, and each call fills a set of its own.
 */
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "velmar/diagram/layout/layout_operations.hpp"

namespace velmar::diagram {

namespace {

using OptionPair = std::pair<std::string_view, std::string_view>;

// None of these keys occurs in a preset, so only an override can touch them again. The array size
// must match the pairs: a larger one would add a pair with an empty key.
constexpr std::array<OptionPair, 5> kFixedOptions = {{
    {"dur.algorithm", "layered"},
    {"dur.edgeRouting", "ORTHOGONAL"},
    {"dur.layered.nodePlacement.strategy", "NETWORK_SIMPLEX"},
    {"dur.separateConnectedComponents", "true"},
    {"dur.json.edgeCoords", "ROOT"},
}};

constexpr std::array<OptionPair, 9> kGeneralPreset = {{
    {"dur.direction", "DOWN"},
    {"dur.spacing.nodeNode", "40"},
    {"dur.layered.spacing.nodeNodeBetweenLayers", "64"},
    {"dur.spacing.edgeNode", "20"},
    {"dur.spacing.edgeEdge", "16"},
    {"dur.layered.crossingMinimization.strategy", "LAYER_SWEEP"},
    {"dur.aspectRatio", "1.4"},
    {"dur.padding", "[top=100,left=100,bottom=100,right=100]"},
    {"rer.areruvu.dur.portConstraints", "FIXED_SIDE"},
}};

constexpr std::array<OptionPair, 10> kInterconnectionPreset = {{
    {"dur.hierarchyHandling", "INCLUDE_CHILDREN"},
    {"dur.direction", "RIGHT"},
    {"dur.spacing.nodeNode", "36"},
    {"dur.layered.spacing.nodeNodeBetweenLayers", "88"},
    {"dur.spacing.edgeNode", "24"},
    {"dur.spacing.edgeEdge", "14"},
    {"dur.layered.crossingMinimization.strategy", "LAYER_SWEEP"},
    {"dur.padding", "[top=20,left=20,bottom=20,right=20]"},
    {"rer.areruvu.dur.portConstraints", "FIXED_ORDER"},
    {"rer.areruvu.dur.portAlignment.default", "CENTER"},
}};

// Sets no direction, and neither does the action flow preset; the key is in the result only if an
// override brings it.
constexpr std::array<OptionPair, 9> kStateTransitionPreset = {{
    {"dur.hierarchyHandling", "INCLUDE_CHILDREN"},
    {"dur.layered.crossingMinimization.strategy", "LAYER_SWEEP"},
    {"dur.layered.cycleBreaking.strategy", "DEPTH_FIRST"},
    {"dur.layered.spacing.nodeNodeBetweenLayers", "28"},
    {"dur.spacing.nodeNode", "20"},
    {"dur.spacing.edgeNode", "14"},
    {"dur.spacing.edgeEdge", "10"},
    {"dur.spacing.edgeLabel", "4"},
    {"dur.padding", "[top=36,left=18,bottom=18,right=18]"},
}};

constexpr std::array<OptionPair, 5> kActionFlowPreset = {{
    {"dur.layered.crossingMinimization.strategy", "LAYER_SWEEP"},
    {"dur.spacing.edgeNode", "80"},
    {"dur.spacing.edgeEdge", "60"},
    {"dur.spacing.edgeLabel", "12"},
    {"dur.padding", "[top=80,left=80,bottom=80,right=80]"},
}};

// The tables differ in length, so a span carries them; they have static storage, so it stays valid
// after the return.
std::span<const OptionPair> preset_options(std::uint8_t preset) {
  switch (preset) {
    case 0: return kGeneralPreset;
    case 1: return kInterconnectionPreset;
    case 2: return kStateTransitionPreset;
    // Every number from 3 up lands here, 7 as well as 3.
    default: return kActionFlowPreset;
  }
}

}  // namespace

diagram_layout::LayoutOptions root_layout_options(std::uint8_t preset,
                                                const std::vector<LayoutOptionOverride>& overrides) {
  const std::span<const OptionPair> presets = preset_options(preset);
  diagram_layout::LayoutOptions options;
  // Room for the most pairs possible: preset 1 with two overrides gives 5 + 10 + 2 = 17.
  options.reserve(kFixedOptions.size() + presets.size() + overrides.size());
  for (const auto& [key, value] : kFixedOptions) options.set(key, std::string(value));
  for (const auto& [key, value] : presets) options.set(key, std::string(value));
  for (const LayoutOptionOverride& entry : overrides) {
    if (entry.value) {
      options.set(entry.key, *entry.value);
    } else {
      // An entry without a value takes the key out, even a fixed one.
      options.remove(entry.key);
    }
  }
  return options;
}

}  // namespace velmar::diagram
