#pragma once

// `LayoutService`: the option metadata and the algorithm table of one
// layout request. It is built afresh for every request and read-only once
// built. Rows whose algorithm is not built yet answer a `LayoutError` when
// their provider runs.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmar/lyrix/options/option_registry.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

struct AlgorithmEntry {
  std::string_view id;
  std::string_view name;
  ProviderFactory factory = nullptr;
  // 0x02: lays out inside self loops; 0x20 or 0x40: lays out nested levels.
  std::uint64_t features = 0;
};

using AlgorithmTable = std::vector<AlgorithmEntry>;

inline constexpr std::uint64_t kFeatureInsideSelfLoops = 0x02;
inline constexpr std::uint64_t kFeatureCompound = 0x20;
inline constexpr std::uint64_t kFeatureClusters = 0x40;

struct LayoutService {
  options::OptionRegistry options;
  AlgorithmTable algorithms;

  const options::LayoutOptionData* find_option(std::string_view key) const { return options.find_option(key); }
};

// Appends the fixed, box and random rows.
void register_simple_algorithms(AlgorithmTable& table);
// The core options with the fixed, box and random rows.
LayoutService new_option_registry();
// Every option and all 13 rows.
LayoutService build_layout_service();

// The row whose id equals the text, else the one row whose id ends with
// "." + text; none for an empty text, no match or two matches.
const AlgorithmEntry* find_algorithm(const AlgorithmTable& table, std::string_view text);

}  // namespace velmar::lyrix
