/*
 * Fills the service that the engine works with, pairing the option registry with a table of layout
 * algorithms, and looks algorithms up by id. The table is built in two stages: three simple
 * algorithms that need no more than the base service, then the others on top. Lookup takes a full
 * id or an unambiguous ending of one.
 */
#include "velmar/lyrix/engine/layout_service.hpp"

#include <array>
#include <memory>
#include <string>

#include "velmar/lyrix/alg_force/force_provider.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/alg_disco/disco_provider.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/alg_spore/spore_phases.hpp"
#include "velmar/lyrix/alg_mrtree/mrtree_provider.hpp"
#include "velmar/lyrix/alg_radial/radial_provider.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

// Rows refer to these ids by position, so a new id belongs at the end, with the array size raised
// to match.
constexpr std::array<std::string_view, 13> kIds = {
    "rer.areruvu.dur.fixed",           "rer.areruvu.dur.box",          "rer.areruvu.dur.random",
    "rer.areruvu.dur.layered",         "rer.areruvu.dur.force",        "rer.areruvu.dur.stress",
    "rer.areruvu.dur.radial",          "rer.areruvu.dur.rectpacking",  "rer.areruvu.dur.mrtree",
    "rer.areruvu.dur.topdownpacking",  "rer.areruvu.dur.sporeCompaction", "rer.areruvu.dur.sporeOverlap",
    "rer.areruvu.dur.disco",
};

AlgorithmEntry row(std::size_t index, std::string_view name, ProviderFactory factory, std::uint64_t features) {
  return AlgorithmEntry{kIds[index], name, factory, features};
}

}  // namespace

void register_simple_algorithms(AlgorithmTable& table) {
  table.push_back(row(0, "DLK Fixed", &make_fixed_provider, 0));
  table.push_back(row(1, "DLK Box", &make_box_provider, 0));
  table.push_back(row(2, "Randomizer", &make_random_provider, 0));
}

// Already a usable service, but with only the fixed, box and random algorithms.
LayoutService new_option_registry() {
  LayoutService service{options::OptionRegistry::build(), {}};
  register_simple_algorithms(service.algorithms);
  return service;
}

LayoutService build_layout_service() {
  LayoutService service = new_option_registry();
  AlgorithmTable& table = service.algorithms;
  table.push_back(row(3, "DLK Layered", &make_layered_provider, 127));
  table.push_back(row(4, "DLK Force", &make_force_provider, 12));
  table.push_back(row(5, "DLK Stress", &make_stress_provider, 0));
  table.push_back(row(6, "DLK Radial", &make_radial_provider, 0));
  table.push_back(row(7, "DLK Rectangle Packing", &rectpacking::make_rectpacking_provider, 0));
  table.push_back(row(8, "DLK Mr. Tree", &make_mrtree_provider, 128));
  table.push_back(row(9, "DLK Top-down Packing", &make_topdown_packing_provider, 0));
  table.push_back(row(10, "DLK SPOrE Compaction", &spore::make_spore_compaction_provider, 0));
  table.push_back(row(11, "DLK SPOrE Overlap Removal", &spore::make_spore_overlap_provider, 0));
  table.push_back(row(12, "DLK DisCo", &disco::make_disco_provider, 0));
  return service;
}

// The pointer leads into the table and holds only while the table is not changed.
const AlgorithmEntry* find_algorithm(const AlgorithmTable& table, std::string_view text) {
  if (text.empty() || table.empty()) return nullptr;
  for (const AlgorithmEntry& entry : table) {
    // Exact ids are tried over the whole table first, so a full id never competes with endings.
    if (entry.id == text) return &entry;
  }
  const AlgorithmEntry* found = nullptr;
  for (const AlgorithmEntry& entry : table) {
    const std::string_view id = entry.id;
    // An ending must be shorter than the id, which also keeps the index below from wrapping.
    if (id.size() <= text.size() || !id.ends_with(text)) continue;
    // Endings count only from a dot on: "layered" and "dur.layered" both find the layered
    // algorithm, but "packing" finds nothing, since a "t" or "n" precedes it.
    if (id[id.size() - text.size() - 1] != '.') continue;
    // A second match makes the text ambiguous, and no entry is preferred.
    if (found != nullptr) return nullptr;
    found = &entry;
  }
  return found;
}

}  // namespace velmar::lyrix
