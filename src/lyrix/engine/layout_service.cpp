#include "velmar/lyrix/engine/layout_service.hpp"

#include <array>
#include <memory>
#include <string>

#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/alg_mrtree/mrtree_provider.hpp"
#include "velmar/lyrix/alg_radial/radial_provider.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

// A row whose algorithm is not built: its provider answers a LayoutError.
class PendingProvider final : public LayoutProvider {
 public:
  explicit PendingProvider(std::string_view id) : id_(id) {}
  LayoutStatus layout(DlkGraph&, NodeId) override {
    return LayoutError("TODO: layout algorithm " + std::string(id_) + " is not ported yet");
  }

 private:
  std::string_view id_;
};

constexpr std::array<std::string_view, 13> kIds = {
    "rer.areruvu.dur.fixed",           "rer.areruvu.dur.box",          "rer.areruvu.dur.random",
    "rer.areruvu.dur.layered",         "rer.areruvu.dur.force",        "rer.areruvu.dur.stress",
    "rer.areruvu.dur.radial",          "rer.areruvu.dur.rectpacking",  "rer.areruvu.dur.mrtree",
    "rer.areruvu.dur.topdownpacking",  "rer.areruvu.dur.sporeCompaction", "rer.areruvu.dur.sporeOverlap",
    "rer.areruvu.dur.disco",
};

template <std::size_t Row>
std::unique_ptr<LayoutProvider> pending_factory() {
  return std::make_unique<PendingProvider>(kIds[Row]);
}

AlgorithmEntry row(std::size_t index, std::string_view name, ProviderFactory factory, std::uint64_t features) {
  return AlgorithmEntry{kIds[index], name, factory, features};
}

}  // namespace

void register_simple_algorithms(AlgorithmTable& table) {
  table.push_back(row(0, "DLK Fixed", &make_fixed_provider, 0));
  table.push_back(row(1, "DLK Box", &make_box_provider, 0));
  table.push_back(row(2, "Randomizer", &make_random_provider, 0));
}

LayoutService new_option_registry() {
  LayoutService service{options::OptionRegistry::build(), {}};
  register_simple_algorithms(service.algorithms);
  return service;
}

LayoutService build_layout_service() {
  LayoutService service = new_option_registry();
  AlgorithmTable& table = service.algorithms;
  table.push_back(row(3, "DLK Layered", &make_layered_provider, 127));
  table.push_back(row(4, "DLK Force", &pending_factory<4>, 12));
  table.push_back(row(5, "DLK Stress", &pending_factory<5>, 0));
  table.push_back(row(6, "DLK Radial", &make_radial_provider, 0));
  table.push_back(row(7, "DLK Rectangle Packing", &pending_factory<7>, 0));
  table.push_back(row(8, "DLK Mr. Tree", &make_mrtree_provider, 128));
  table.push_back(row(9, "DLK Top-down Packing", &make_topdown_packing_provider, 0));
  table.push_back(row(10, "DLK SPOrE Compaction", &pending_factory<10>, 0));
  table.push_back(row(11, "DLK SPOrE Overlap Removal", &pending_factory<11>, 0));
  table.push_back(row(12, "DLK DisCo", &pending_factory<12>, 0));
  return service;
}

const AlgorithmEntry* find_algorithm(const AlgorithmTable& table, std::string_view text) {
  if (text.empty() || table.empty()) return nullptr;
  for (const AlgorithmEntry& entry : table) {
    if (entry.id == text) return &entry;
  }
  const AlgorithmEntry* found = nullptr;
  for (const AlgorithmEntry& entry : table) {
    const std::string_view id = entry.id;
    if (id.size() <= text.size() || !id.ends_with(text)) continue;
    if (id[id.size() - text.size() - 1] != '.') continue;
    if (found != nullptr) return nullptr;
    found = &entry;
  }
  return found;
}

}  // namespace velmar::lyrix
